// Table verification and repair of TEditCursor (contract in edit_cursor.h).
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/core/sql_literals.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/blob_chain_check.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_leaf_walk.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_file_copies.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_preload.h"
#include "dbengine/tables/table_verify_keys.h"
#include "dbengine/tables/units_on_disk.h"

namespace orvane {

namespace {

constexpr const char* kIndexesFixed = "Invalid indexes fixed";
constexpr std::int32_t kHighestValue = std::numeric_limits<std::int32_t>::max();
// Slots a verification reads between two drops of the record and BLOB units it read.
constexpr std::int32_t kVerifiedStretch = 4096;

// Holds one record of the cursor's table pinned and gives it back.
class TRecordHold {
 public:
  // The passes walk the slots upwards: reads fetch the following records too.
  TRecordHold(TTableCursor& Cursor, std::int32_t Slot) : Cursor_(Cursor) {
    // A read answers false only when another process dropped the cache.
    if (!Cursor_.ReadRecord(Slot, true, kReadAheadForward, false, Record_) &&
        !Cursor_.ReadRecord(Slot, true, kReadAheadForward, false, Record_)) {
      Cursor_.RaiseError(ORVANE_FILECORRUPT);
    }
  }
  ~TRecordHold() { Cursor_.ReleaseRecord(Record_); }
  TRecordHold(const TRecordHold&) = delete;
  TRecordHold& operator=(const TRecordHold&) = delete;
  TRecord* operator->() const { return Record_; }
  TRecord& operator*() const { return *Record_; }

 private:
  TTableCursor& Cursor_;
  TRecord* Record_ = nullptr;
};

// Stepped progress of one phase: a percentage when it has grown by the
// cursor's progress step since the last one, and 100 at the end.
class TPhaseProgress {
 public:
  TPhaseProgress(TTableCursor& Cursor, std::string Text) : Cursor_(Cursor), Text_(std::move(Text)) {
    Step_ = std::max<int>(1, Cursor.GetProgressStep());
  }
  void Report(int Percent) {
    if (!Cursor_.OnSteppedProgress) return;
    if (Percent >= Last_ + Step_ || (Percent == 100 && Last_ != 100)) {
      Last_ = Percent;
      Cursor_.OnSteppedProgress(Text_, Percent);
    }
  }
  void Report(std::int64_t Done, std::int64_t Total) {
    Report(Total <= 0 ? 100 : static_cast<int>(Done * 100 / Total));
  }

 private:
  TTableCursor& Cursor_;
  std::string Text_;
  int Step_ = 100;
  int Last_ = std::numeric_limits<int>::min() / 2;
};

// The record IDs met: a bit per ID up to a bound set at the start (the
// header's last ID, within reason), a hash set for any above it.
class TRecordIDSet {
 public:
  explicit TRecordIDSet(std::int64_t Bound)
      : Bits_(static_cast<std::size_t>(std::clamp<std::int64_t>(Bound, 0, kMostBits)) + 1) {}
  bool Contains(std::int32_t ID) const {
    return Dense(ID) ? Bits_[static_cast<std::size_t>(ID)] : Others_.count(ID) != 0;
  }
  void Add(std::int32_t ID) {
    if (Dense(ID)) {
      Bits_[static_cast<std::size_t>(ID)] = true;
    } else {
      Others_.insert(ID);
    }
  }

 private:
  static constexpr std::int64_t kMostBits = std::int64_t{1} << 24;
  bool Dense(std::int32_t ID) const { return ID > 0 && static_cast<std::size_t>(ID) < Bits_.size(); }
  std::vector<bool> Bits_;
  std::unordered_set<std::int32_t> Others_;
};

std::string RecordText(std::int32_t Slot, std::int32_t ID) {
  return "physical record # " + std::to_string(Slot) + " (logical record ID of " + std::to_string(ID);
}

std::int32_t LoadInt(const std::uint8_t* At) { return static_cast<std::int32_t>(LoadLE32(At)); }
void StoreInt(std::uint8_t* At, std::int32_t Value) { StoreLE32(At, static_cast<std::uint32_t>(Value)); }

// One run of RepairTable on the open cursor.
class TTableRepair {
 public:
  TTableRepair(TEditCursor& Cursor, bool VerifyOnly, bool FromUpgrade, bool ForceIndexRebuild)
      : Cursor_(Cursor),
        Table_(Cursor.GetTable()),
        Data_(Table_->GetDataFile()),
        VerifyOnly_(VerifyOnly),
        FromUpgrade_(FromUpgrade),
        // Verification rebuilds nothing, so it always checks the indexes.
        Force_(ForceIndexRebuild && !VerifyOnly) {}

  bool Run() {
    Log(std::string(VerifyOnly_ ? "Verification of table " : "Repair of table ") + Cursor_.GetDisplayName() +
        " started at " + SqlDateTimeToStr(kSqlTimeFormat24, Now()));
    CheckHeaders();
    Slots_ = static_cast<std::int32_t>(UnitsOnDisk(*Data_));
    LoadTextIndexParams();
    TextFields_ = Cursor_.TextIndexFields();
    // A record layout that the header check reported but could not mend
    // leaves no record that can be read safely.
    if (LayoutFits()) {
      RecordPass();
      if (!VerifyOnly_) GiveNewIDs();
      if (Blobs_ && !Blobs_->CheckFreeChain(VerifyOnly_)) Result_ = false;
      if (IndexesValid_ && !Force_) CheckIndexTrees();
      if (Force_ || !IndexesValid_) RebuildIndexes();
      if (!VerifyOnly_) LinkDeletedRecords();
      if (!VerifyOnly_ && Blobs_) Blobs_->RebuildFreeChain();
      CheckHeaderValues();
    }
    Log(std::string(VerifyOnly_ ? "Verification of table " : "Repair of table ") + Cursor_.GetDisplayName() +
        " completed at " + SqlDateTimeToStr(kSqlTimeFormat24, Now()));
    return Result_;
  }

 private:
  void Log(const std::string& Text) { Cursor_.DoLog(Text); }
  // A finding: the verification text, with Fixed added in a repair.
  void Finding(const std::string& Text, std::string_view Fixed = ", error fixed") {
    FindingAs(Text, Text + std::string(Fixed));
  }
  void FindingAs(const std::string& VerifyText, const std::string& RepairText) {
    Result_ = false;
    Log(VerifyOnly_ ? VerifyText : RepairText);
  }
  std::string Phase(const char* Verifying, const char* Repairing) const {
    return VerifyOnly_ ? Verifying : Repairing;
  }

  void CheckHeaders() {
    TPhaseProgress progress(Cursor_, Phase("Verifying headers", "Repairing headers"));
    progress.Report(0);
    const bool dataOK = Data_->CheckHeader(&Cursor_, VerifyOnly_);
    if (!dataOK && !VerifyOnly_) Reopen();
    const bool indexOK = Table_->GetIndexFile()->CheckHeader(&Cursor_, VerifyOnly_);
    bool blobOK = true;
    if (Table_->HasBlobFields()) {
      blobOK = Table_->GetBlobFile()->CheckHeader(&Cursor_, VerifyOnly_);
      Blobs_.emplace(Cursor_);
      if (VerifyOnly_) Blobs_->ReadWhole();
    }
    Result_ = dataOK && indexOK && blobOK;
    IndexesValid_ = indexOK;
    progress.Report(100);
  }

  bool LayoutFits() const {
    for (int i = 1; i <= Table_->GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Cursor_.GetPhysicalFieldDef(i);
      if (field.Offset < kRecordHeaderSize ||
          field.Offset + 1u + field.PhysicalSize > Cursor_.GetRecordSize() ||
          (field.DataType == dtBlob && field.Offset + blob_area::Size > Cursor_.GetRecordSize())) {
        return false;
      }
    }
    return true;
  }

  // A mended data header can change the record layout the cursor copied
  // when it opened: the header goes to disk and the cursor opens again.
  void Reopen() {
    Table_->FlushBuffers({.Headers = {.Data = true}});
    // Closing drops the callbacks; the run keeps reporting through them.
    auto onProgress = Cursor_.OnProgress;
    auto onSteppedProgress = Cursor_.OnSteppedProgress;
    auto onLog = Cursor_.OnLog;
    auto onDataLost = Cursor_.OnDataLost;
    Cursor_.CloseCursor(false);
    Cursor_.OpenCursor();
    Cursor_.OnProgress = std::move(onProgress);
    Cursor_.OnSteppedProgress = std::move(onSteppedProgress);
    Cursor_.OnLog = std::move(onLog);
    Cursor_.OnDataLost = std::move(onDataLost);
    Table_ = Cursor_.GetTable();
    Data_ = Table_->GetDataFile();
  }

  void LoadTextIndexParams() {
    ParamsStored_ = Cursor_.GetParamRootPage() != 0;
    try {
      Cursor_.ReadTextIndexParams();
      return;
    } catch (const EORVANEEngineError&) {
    }
    Finding("Invalid or corrupt text indexing parameters in index");
    IndexesValid_ = false;
    ParamsBad_ = true;
  }

  void RecordPass() {
    const std::int32_t slots = Slots_;
    LastCounted_ = Data_->GetLastRecordID();
    Ids_.emplace(std::max<std::int64_t>(LastCounted_, slots));
    Cursor_.SetCurrentIndex(kPhysicalOrder);
    TPassReadAhead readAhead(Cursor_, kSlotPassReadAhead);
    TBlobPassReadAhead blobReadAhead(Cursor_, kPreloadRun);
    TPhaseProgress progress(Cursor_, Phase("Verifying record, index, and BLOB data",
                                           "Repairing record, index, and BLOB data"));
    if (!Force_ && IndexesValid_) LoadIndexKeys();
    if (VerifyOnly_) RecordRuns_.emplace(*Data_, slots, kVerifiedStretch);
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      std::int32_t id = 0;
      try {
        CheckRecord(slot, id);
      } catch (const EORVANEEngineError& error) {
        // A refused write of the files ends the run: the repair's copies go back.
        if (error.ErrorCode() == ORVANE_WRITEERR) throw;
        RecordError(error.what(), slot, id);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& error) {
        RecordError(error.what(), slot, id);
      }
      progress.Report(slot, slots);
      // A verification changes nothing: the records and values behind it
      // are done with, and the caches keep to one stretch of the files.
      if (VerifyOnly_ && slot % kVerifiedStretch == 0) DropReadUnits();
    }
    KeysBySlot_.clear();
    RecordRuns_.reset();
    progress.Report(100);
  }

  // The keys of each index by slot, where its leaves walk as a sound tree's
  // do and its pages fit the index cache; the records' keys are then
  // checked against them instead of by a descent each.
  void LoadIndexKeys() {
    const int count = Table_->GetIndexFile()->GetIndexCount();
    KeysBySlot_.resize(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
      Cursor_.SetCurrentIndex(i);
      TIndexKeysBySlot keys;
      bool usable = false;
      try {
        usable = keys.Load(Cursor_, Slots_) && keys.Sound();
      } catch (const EORVANEEngineError& error) {
        if (error.ErrorCode() == ORVANE_WRITEERR) throw;
      }
      if (!usable) continue;
      KeysBySlot_[static_cast<std::size_t>(i)].emplace(std::move(keys));
    }
  }

  void DropReadUnits() {
    Data_->FreeAllBuffers();
    Data_->TrimBuffers();
    if (TBlobFile* blobs = Table_->GetBlobFile(); blobs != nullptr && blobs->Opened) {
      blobs->FreeAllBuffers();
      blobs->TrimBuffers();
    }
  }

  // Each record whose ID was 0 or taken gets the next ID above both the
  // largest one met and the header's last one.
  void GiveNewIDs() {
    for (const std::int32_t slot : NewIDs_) {
      const std::int32_t last = std::max(LargestID_, Data_->GetLastRecordID());
      if (last == kHighestValue) Cursor_.RaiseError(ORVANE_FILECORRUPT);
      TRecordHold record(Cursor_, slot);
      record->SetRecordID(last + 1);
      record->Modified = true;
      Data_->SetLastRecordID(last + 1);
      LargestID_ = last + 1;
    }
  }

  void RecordError(const char* Message, std::int32_t Slot, std::int32_t ID) {
    Result_ = false;
    Log(std::string("Unexpected error '") + Message + "'" +
        (VerifyOnly_ ? " during verification for " : " during repair for ") + RecordText(Slot, ID) + "), " +
        (VerifyOnly_ ? "continuing with verification" : "continuing with repair"));
  }

  void CheckRecord(std::int32_t Slot, std::int32_t& ID) {
    // A verification reads the records in runs past the cache; a repair
    // holds each in the cache to mend it there.
    std::optional<TRecordHold> record;
    const std::uint8_t* image = nullptr;
    std::size_t size = Cursor_.GetRecordSize();
    if (RecordRuns_) {
      image = RecordRuns_->Unit(Slot);
      size = std::min<std::size_t>(size, Data_->GetUnitSize());
    } else {
      record.emplace(Cursor_, Slot);
      image = (*record)->Data();
      size = std::min<std::size_t>(size, (*record)->Size());
    }
    std::uint8_t* buffer = Cursor_.CurrentRecord();
    std::memset(buffer, 0, Cursor_.GetRecordSize());
    std::memcpy(buffer, image, size);
    bool changed = false;

    ID = TTableCursor::GetRecordID(buffer);
    if (ID == 0 || Ids_->Contains(ID)) {
      Finding("Record ID " + std::to_string(ID) + " for physical record # " + std::to_string(Slot) + " is invalid");
      if (VerifyOnly_) {
        LastCounted_ = LastCounted_ == kHighestValue ? 1 : LastCounted_ + 1;
        ID = LastCounted_;
        TTableCursor::SetRecordID(buffer, ID);
      } else {
        // The new ID comes after the pass, above every ID of the table, so
        // that it can't meet one of a later slot.
        NewIDs_.push_back(Slot);
        IndexesValid_ = false;
      }
    }
    if (ID != 0) {
      Ids_->Add(ID);
      LargestID_ = std::max(LargestID_, ID);
    }

    if (buffer[record_image::Status] == kRecordDeleted) {
      Deleted_.push_back(Slot);
      changed |= CheckDeletedBlobs(buffer, Slot, ID);
    } else {
      changed |= CheckLiveRecord(buffer, Slot, ID);
    }
    if (changed && record) {
      std::memcpy((*record)->Data(), buffer, size);
      (*record)->Modified = true;
    }
  }

  std::string BlobOffsetText(std::int32_t Slot, std::int32_t ID) const {
    return "Invalid BLOB offset into BLOB file for " + RecordText(Slot, ID);
  }

  // A deleted record owns no BLOB.
  bool CheckDeletedBlobs(std::uint8_t* Buffer, std::int32_t Slot, std::int32_t ID) {
    bool changed = false;
    for (int i = 1; i <= Table_->GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Cursor_.GetPhysicalFieldDef(i);
      if (field.DataType != dtBlob) continue;
      std::uint8_t* area = Buffer + field.Offset;
      if (area[blob_area::Null] == 0 && LoadInt(area + blob_area::FirstBlock) == 0) continue;
      FindingAs(BlobOffsetText(Slot, ID) + ")", BlobOffsetText(Slot, ID) + "), error fixed");
      SetBlobNull(area);
      changed = true;
    }
    return changed;
  }

  static void SetBlobNull(std::uint8_t* Area) {
    Area[blob_area::Null] = 0;
    StoreInt(Area + blob_area::FirstBlock, 0);
  }

  bool CheckLiveRecord(std::uint8_t* Buffer, std::int32_t Slot, std::int32_t ID) {
    bool changed = false;
    const TMD5Digest hash = Cursor_.ComputeRecordHash(Buffer);
    if (std::memcmp(hash.Bytes, Buffer + record_image::RecordHash, sizeof hash.Bytes) != 0) {
      Finding("Checksum for " + RecordText(Slot, ID) + ") is invalid and the data is most likely corrupted");
      TTableCursor::SetRecordHash(Buffer, hash);
      changed = true;
    }
    ++Live_;
    if (!Force_ && IndexesValid_) CheckRecordKeys(Buffer, Slot);
    bool indexedMemoDamaged = false;
    for (int i = 1; i <= Table_->GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Cursor_.GetPhysicalFieldDef(i);
      std::uint8_t* area = Buffer + field.Offset;
      if (field.DataType == dtInteger && field.SubType == stAutoInc) {
        if (area[0] != 0) LargestAutoInc_ = std::max(LargestAutoInc_, LoadInt(area + 1));
      } else if (field.DataType == dtBlob) {
        BlobDamaged_ = false;
        changed |= CheckLiveBlob(area, Slot, ID);
        indexedMemoDamaged |= BlobDamaged_ && IsTextField(field.FieldNo);
      }
    }
    if (indexedMemoDamaged) {
      // The words of the value as it was can't be read; a repair indexes
      // the value as mended.
      WordsUnchecked_ = true;
      if (!VerifyOnly_) IndexesValid_ = false;
    } else if (!Force_ && IndexesValid_ && !TextFields_.empty()) {
      CheckRecordWords(Buffer, Slot);
    }
    return changed;
  }

  bool IsTextField(std::int16_t FieldNo) const {
    return std::find(TextFields_.begin(), TextFields_.end(), FieldNo) != TextFields_.end();
  }

  // Every indexed word of the record's texts must lead to the record.
  void CheckRecordWords(const std::uint8_t* Buffer, std::int32_t Slot) {
    try {
      IndexesValid_ = Cursor_.VerifyRecordTextWords(Buffer, Slot, WordKeys_);
    } catch (const EORVANEEngineError& error) {
      if (error.ErrorCode() == ORVANE_WRITEERR) throw;
      IndexesValid_ = false;
    }
  }

  bool CheckLiveBlob(std::uint8_t* Area, std::int32_t Slot, std::int32_t ID) {
    std::int32_t first = LoadInt(Area + blob_area::FirstBlock);
    if (first == 0) return false;
    if (Area[blob_area::Null] == 0) {
      FindingAs(BlobOffsetText(Slot, ID) + ")", BlobOffsetText(Slot, ID) + "), error fixed");
      SetBlobNull(Area);
      BlobDamaged_ = true;
      return true;
    }
    if (!Blobs_ || first < 0 || first > Blobs_->BlockCount()) {
      FindingAs(BlobOffsetText(Slot, ID) + ")", BlobOffsetText(Slot, ID) + "), error fixed");
      first = 0;
      BlobDamaged_ = true;
    } else if (!Blobs_->VerifyBlob(VerifyOnly_, first, FromUpgrade_, ID, Slot,
                                   LoadInt(Area + blob_area::Revision))) {
      Result_ = false;
      BlobDamaged_ = true;
    }
    if (first == LoadInt(Area + blob_area::FirstBlock)) return false;
    StoreInt(Area + blob_area::FirstBlock, first);
    return true;
  }

  // Every index must lead to the record from its key.
  void CheckRecordKeys(const std::uint8_t* Buffer, std::int32_t Slot) {
    try {
      const int count = Table_->GetIndexFile()->GetIndexCount();
      // From the index the cursor is on, so that each record switches
      // indexes once less.
      const int current = Cursor_.CurrentIndex().Number;
      const int start = current >= 0 && current <= count ? current : 0;
      for (int k = 0; k <= count && IndexesValid_; ++k) {
        const int i = (start + k) % (count + 1);
        Cursor_.SetCurrentIndex(i);
        Cursor_.BuildKey(Buffer, Key_.data());
        const auto index = static_cast<std::size_t>(i);
        IndexesValid_ = index < KeysBySlot_.size() && KeysBySlot_[index]
                            ? KeysBySlot_[index]->Holds(Cursor_, Key_.data(), Slot)
                            : TIndexTree(Cursor_).VerifyKey(Key_.data(), Slot);
      }
    } catch (const EORVANEEngineError& error) {
      if (error.ErrorCode() == ORVANE_WRITEERR) throw;
      IndexesValid_ = false;
    }
  }

  // Each tree holds exactly the live records; with none, every tree is empty.
  void CheckIndexTrees() {
    const int count = Table_->GetIndexFile()->GetIndexCount();
    TPhaseProgress progress(Cursor_, Phase("Verifying index data", "Repairing index data"));
    try {
      for (int i = 0; i <= count && IndexesValid_; ++i) {
        Cursor_.SetCurrentIndex(i);
        const std::int32_t root = Cursor_.GetRootPage();
        if (Live_ == 0) {
          IndexesValid_ = root == 0;
        } else {
          IndexesValid_ = TIndexTree(Cursor_).VerifyIndexPage(root, nullptr, Live_,
                                                              Slots_);
        }
        if (count > 0) progress.Report(i, count);
      }
      if (IndexesValid_ && !TextFields_.empty() && !WordsUnchecked_) IndexesValid_ = TextTreeHoldsOnlyTheWords();
    } catch (const EORVANEEngineError& error) {
      if (error.ErrorCode() == ORVANE_WRITEERR) throw;
      IndexesValid_ = false;
    }
    if (count > 0) progress.Report(100);
  }

  // The text index is a sound tree whose leaves hold exactly the word keys
  // the records gave: no key of a word or record that is gone.
  bool TextTreeHoldsOnlyTheWords() {
    Cursor_.SetCurrentIndex(kTextIndexNumber);
    const std::int32_t root = Cursor_.GetRootPage();
    if (WordKeys_ == 0) return root == 0;
    if (!TIndexTree(Cursor_).VerifyIndexPage(root, nullptr, -1, Slots_)) return false;
    // The tree is sound: count the keys of its leaves.
    std::int64_t keys = 0;
    const bool walked = WalkIndexLeaves(Cursor_, root, [&](const TPage& Leaf) {
      keys += Leaf.GetKeyCount();
      return true;
    });
    return walked && keys == WordKeys_;
  }

  void RebuildIndexes() {
    if (VerifyOnly_) {
      Finding("Indexes do not match record data and are invalid");
      return;
    }
    if (!Force_) Log("Indexes do not match record data and are invalid, starting to fix indexes");
    ClearIndexes();
    TIndexFile& index = *Table_->GetIndexFile();
    const int count = index.GetIndexCount();
    const auto slots = Slots_;
    TPhaseProgress progress(Cursor_, Force_ ? "Rebuilding indexes" : "Repairing indexes");
    TPassReadAhead readAhead(Cursor_, kSlotPassReadAhead);
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      TRecordHold record(Cursor_, slot);
      if (record->IsDeleted()) {
        progress.Report(slot, slots);
        continue;
      }
      std::uint8_t* buffer = Cursor_.CurrentRecord();
      std::memcpy(buffer, record->Data(), std::min<std::size_t>(record->Size(), Cursor_.GetRecordSize()));
      bool duplicate = false;
      for (int i = 0; i <= count && !duplicate; ++i) {
        if (!index.GetIndexDescriptor(i).Unique) continue;
        Cursor_.SetCurrentIndex(i);
        Cursor_.BuildKey(buffer, Key_.data());
        duplicate = TIndexTree(Cursor_).KeyExists(Key_.data());
      }
      if (duplicate) {
        DeleteDuplicate(*record, slot);
      } else {
        for (int i = 0; i <= count; ++i) {
          Cursor_.SetCurrentIndex(i);
          Cursor_.BuildKey(buffer, Key_.data());
          TIndexTree(Cursor_).InsertKey(Key_.data(), slot);
        }
        // Emptying the index file took the words too.
        if (!TextFields_.empty()) Cursor_.IndexRecordTextWords(buffer, slot);
      }
      progress.Report(slot, slots);
    }
    progress.Report(100);
    if (!Force_) FindingAs(kIndexesFixed, kIndexesFixed);
  }

  // Empties the index file, keeping (or, when they were damaged, resetting)
  // the text-index parameters it holds.
  void ClearIndexes() {
    TLocaleStringList stopWords;
    TCharSet spaceChars{};
    TCharSet includeChars{};
    if (ParamsBad_) {
      stopWords.SetLocale(Cursor_.GetLocaleID());
      GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    } else {
      stopWords = Cursor_.GetTextIndexStopWords();
      spaceChars = Cursor_.GetTextIndexSpaceChars();
      includeChars = Cursor_.GetTextIndexIncludeChars();
    }
    Cursor_.SetCurrentIndex(kPhysicalOrder);
    Table_->EmptyIndexFile();
    if (ParamsBad_ || ParamsStored_) {
      Cursor_.SetTextIndexParams(&stopWords, spaceChars, includeChars);
      Cursor_.WriteTextIndexParams();
    }
  }

  // A record whose key a unique index already holds goes, with its BLOBs.
  void DeleteDuplicate(TRecord& Record, std::int32_t Slot) {
    const std::int32_t id = Record.GetRecordID();
    const std::string text =
        "Error rebuilding index keys for " + RecordText(Slot, id) + "), error fixed but physical record deleted";
    FindingAs(text, text);
    for (int i = 1; i <= Table_->GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Cursor_.GetPhysicalFieldDef(i);
      if (field.DataType == dtBlob) SetBlobNull(Record.Data() + field.Offset);
    }
    if (Blobs_) Blobs_->Release(Slot);
    Record.SetStatus(kRecordDeleted);
    Record.Modified = true;
    Deleted_.insert(std::upper_bound(Deleted_.begin(), Deleted_.end(), Slot), Slot);
    --Live_;
  }

  // Every deleted slot once on the free-record chain, the highest first.
  void LinkDeletedRecords() {
    Cursor_.SetFreeRecordHead(0);
    for (const std::int32_t slot : Deleted_) {
      TRecordHold record(Cursor_, slot);
      Cursor_.FreeRecord(*record);
    }
  }

  void CheckHeaderValues() {
    const std::int32_t lastID = VerifyOnly_ ? LastCounted_ : Data_->GetLastRecordID();
    if (lastID < LargestID_ || lastID == kHighestValue) {
      Finding("Invalid next available record ID of " + std::to_string(lastID));
      if (!VerifyOnly_) Data_->SetLastRecordID(LargestID_);
    }
    const std::int32_t lastAutoInc = Data_->GetLastAutoIncValue();
    if (lastAutoInc < LargestAutoInc_ || lastAutoInc == kHighestValue) {
      Finding("Invalid next available auto-increment value of " + std::to_string(lastAutoInc));
      if (!VerifyOnly_) Data_->SetLastAutoIncValue(LargestAutoInc_);
    }
    const std::int32_t recordCount = Data_->GetRecordCount();
    if (recordCount != Live_) {
      Finding("Invalid total record count of " + std::to_string(recordCount));
      if (!VerifyOnly_) Data_->SetRecordCount(Live_);
    }
  }

  TEditCursor& Cursor_;
  // The open table; a repair of the data header opens it again.
  TSharedTable* Table_;
  TDataFile* Data_;
  const bool VerifyOnly_;
  const bool FromUpgrade_;
  const bool Force_;
  bool Result_ = true;
  bool IndexesValid_ = true;
  bool ParamsBad_ = false;
  bool ParamsStored_ = false;
  // The fields of the text index, the word keys its records give, whether
  // some record's words could not be read, whether the last BLOB checked
  // was damaged.
  std::vector<std::int16_t> TextFields_;
  std::int64_t WordKeys_ = 0;
  bool WordsUnchecked_ = false;
  bool BlobDamaged_ = false;
  std::optional<TBlobChainCheck> Blobs_;
  // During the record pass: the keys of the indexes that could be read
  // whole, and in a verification the records read in runs.
  std::vector<std::optional<TIndexKeysBySlot>> KeysBySlot_;
  std::optional<TUnitRunReader> RecordRuns_;
  std::optional<TRecordIDSet> Ids_;
  std::vector<std::int32_t> Deleted_;
  std::vector<std::int32_t> NewIDs_;
  std::int32_t LastCounted_ = 0;
  std::int32_t LargestID_ = 0;
  std::int32_t LargestAutoInc_ = 0;
  std::int32_t Live_ = 0;
  std::int32_t Slots_ = 0;
  TKeyBuffer Key_{};
};

}  // namespace

bool TEditCursor::RepairTable(bool VerifyOnly, bool FromUpgrade, bool ForceIndexRebuild) {
  GetDirectory()->CommitIfActive();
  CheckClosed();
  CheckExclusive();
  if (!VerifyOnly && ReadOnly) RaiseError(ORVANE_OSEACCES);
  // Verification runs read-only, so that it can't change a byte; the
  // caller's options come back when the run ends.
  struct TOptionsKept {
    TEditCursor& Cursor;
    bool ReadOnly = Cursor.ReadOnly;
    bool NoIndexSelection = Cursor.NoIndexSelection;
    ~TOptionsKept() {
      Cursor.ReadOnly = ReadOnly;
      Cursor.NoIndexSelection = NoIndexSelection;
    }
  } kept{*this};
  ReadOnly = ReadOnly || VerifyOnly;
  NoIndexSelection = true;
  OpenCursor();
  const bool withBlobFile = GetTable()->HasBlobFields();
  bool copied = false;
  try {
    if (!VerifyOnly) {
      if (ReadOnlyFile()) RaiseError(ORVANE_OSEACCES);
      CopyTableFiles(*GetTable());
      copied = true;
    }
    const bool result = TTableRepair(*this, VerifyOnly, FromUpgrade, ForceIndexRebuild).Run();
    if (!VerifyOnly) {
      GetTable()->FlushBuffers({.Headers = {.Data = true, .Index = true, .Blob = withBlobFile},
                                .ForceSystemFlush = true});
    }
    CloseCursor(false);
    return result;
  } catch (...) {
    // A header repair that could not open the table again leaves none.
    Quietly([&] {
      if (copied && GetTable() != nullptr) GetTable()->DiscardBuffers({.Trim = true});
    });
    Quietly([&] { CloseCursor(true); });
    if (copied) Quietly([&] { RestoreTableFiles(*GetDirectory(), GetTableName(), withBlobFile); });
    throw;
  }
}

}  // namespace orvane
