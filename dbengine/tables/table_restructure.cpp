/*
 * Changes the definition of an existing table by one of three routes, chosen by comparing the
 * stored definition with the wanted one. A full copy moves the live records into a work table
 * whose files then replace the old ones. An index rebuild works on a backed-up index file and
 * refills the changed indexes, while a header-only change just rewrites descriptors under a
 * journal. AlterTable opens its own exclusive cursor, completes the new definition from the old
 * and then picks the route. In the first two routes the caller's data-lost callback can stop the
 * work, and the table then keeps its old content.
 */
#include "dbengine/tables/table_restructure.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/write_journal.h"

namespace orvane {
namespace {

// Both numbers stand in an index's field list for key parts that are not fields, so they have no
// descriptor to look up and are not renumbered when fields move.
constexpr std::int16_t kRecordIDNumber = -1;
constexpr std::int16_t kRecordHashNumber = -2;
// The larger physical size of the old and new field, plus one byte, has to fit in this.
constexpr std::size_t kValueBufferSize = 1024;

// The cursor a restructure works through, with the steps of index building
// it shares.
class TRestructureCursor : public TEditCursor {
 public:
  using TEditCursor::TEditCursor;
  using TEditCursor::BackupIndexFile;
  using TEditCursor::DeleteRecordTextWords;
  using TEditCursor::DoProgressStep;
  using TEditCursor::FreeIndexPages;
  using TEditCursor::StoredRecordTexts;
};

// Fills in what the new definition leaves to the table.
void CompleteDefinition(const TTableDefinition& Old, TTableDefinition& New) {
  // Here -1 means "not given", so the stored counter carries over.
  if (New.Header.LastAutoIncValue == -1) New.Header.LastAutoIncValue = Old.Header.LastAutoIncValue;
  if (!New.StopWords) New.StopWords = Old.StopWords;
  // An empty set counts as "not given", so a definition cannot ask for an empty set this way: it
  // gets the old one.
  if (New.SpaceChars == TCharSet{}) New.SpaceChars = Old.SpaceChars;
  if (New.IncludeChars == TCharSet{}) New.IncludeChars = Old.IncludeChars;
}

// The result points into Fields and is good only while that vector stays unchanged; nullptr means
// no field has the number.
const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& Fields, std::int16_t Number) {
  for (const TFieldDescriptor& field : Fields) {
    if (field.FieldNo == Number) return &field;
  }
  return nullptr;
}

// Works on copies, so the callers' lists keep their order. Order does not matter but repeats do:
// {a, b} equals {b, a}, while {a, a, b} and {a, b} differ in length. Sorting and matching use the
// same comparison, without which equal words could end up at different places.
bool SameWords(std::vector<std::string> A, std::vector<std::string> B) {
  const auto less = [](const std::string& X, const std::string& Y) { return AnsiCompareTextShort(X, Y) < 0; };
  std::sort(A.begin(), A.end(), less);
  std::sort(B.begin(), B.end(), less);
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [](const std::string& X, const std::string& Y) { return AnsiCompareTextShort(X, Y) == 0; });
}

// Dereferences both stop word lists, so CompleteDefinition must have filled the new one first.
bool TextParamsDiffer(const TTableDefinition& Old, const TTableDefinition& New) {
  return !SameWords(*Old.StopWords, *New.StopWords) || Old.SpaceChars != New.SpaceChars ||
         Old.IncludeChars != New.IncludeChars;
}

// Tests run from the widest change to the narrowest, since a full copy also builds the indexes and
// an index rebuild also stores the header. Fields are compared by position: numbers 1, 2 turned
// into 2, 1 differ at the first place and lead to a full copy. A password difference matters only
// if the new table is encrypted.
TRestructureKind ChooseRestructure(const TTableDefinition& Old, const TTableDefinition& New) {
  const TTableHeaderSettings& o = Old.Header;
  const TTableHeaderSettings& n = New.Header;
  if (o.Encrypted != n.Encrypted || (n.Encrypted && o.Password != n.Password) ||
      o.IndexPageSize != n.IndexPageSize || o.BlobBlockSize != n.BlobBlockSize || o.LocaleID != n.LocaleID ||
      Old.Fields.size() != New.Fields.size()) {
    return TRestructureKind::FullCopy;
  }
  for (std::size_t i = 0; i < Old.Fields.size(); ++i) {
    if (FieldDefsDiffer(Old.Fields[i], New.Fields[i])) return TRestructureKind::FullCopy;
  }
  // The index counts are compared first because the loop below uses one slot number for both
  // lists.
  if (Old.Indexes.size() != New.Indexes.size() || TextParamsDiffer(Old, New) ||
      IndexDefsDiffer(Old.TextIndex, New.TextIndex, Old.Fields, New.Fields)) {
    return TRestructureKind::IndexRebuild;
  }
  for (std::size_t slot = 0; slot < Old.Indexes.size(); ++slot) {
    if (IndexDefsDiffer(Old.Indexes[slot], New.Indexes[slot], Old.Fields, New.Fields)) {
      return TRestructureKind::IndexRebuild;
    }
  }
  return TRestructureKind::HeaderOnly;
}

// The data-lost protocol: answers whether the work goes on.
class TLossReport {
 public:
  // Takes the caller's cursor, not the working one, because OnDataLost is set there.
  explicit TLossReport(const TEditCursor& Caller) : Caller_(Caller) {}
  bool HasCallback() const { return static_cast<bool>(Caller_.OnDataLost); }
  // Without a callback the loss is accepted and work goes on. With one, proceed starts as true, so
  // a callback that leaves it alone agrees. Once quiet is set, the last answer serves for later
  // losses too: proceed false with quiet true makes each later call return false unasked.
  bool Report(TDataLostCause Cause, std::string_view Context) {
    if (!HasCallback()) return true;
    if (!StopAsking_) {
      bool proceed = true;
      bool quiet = false;
      Caller_.OnDataLost(Cause, Context, proceed, quiet);
      Continue_ = proceed;
      StopAsking_ = quiet;
    }
    return Continue_;
  }

 private:
  const TEditCursor& Caller_;
  bool Continue_ = true;
  bool StopAsking_ = false;
};

// Copies the record out so that its buffer can be released at once. The image may turn out to be a
// deleted record, so callers must ask IsLive before using it; a second failed read raises an
// error.
void ReadLiveImage(TRestructureCursor& Cursor, std::int32_t Slot, std::vector<std::uint8_t>& Image) {
  TRecord* record = nullptr;
  // A first read may report a change; one retry.
  if (!Cursor.ReadRecord(Slot, true, kReadAheadForward, false, record) &&
      !Cursor.ReadRecord(Slot, true, kReadAheadForward, false, record)) {
    EngineErrors().RaiseError(ORVANE_FILECORRUPT, {.DatabaseName = Cursor.GetDirectory()->GetLocation(),
                                                   .TableName = Cursor.GetDisplayName()});
  }
  Image.assign(record->Data(), record->Data() + record->Size());
  Cursor.ReleaseRecord(record);
}

// The first byte carries the deleted mark; testing for an empty image first keeps that read in
// bounds.
bool IsLive(const std::vector<std::uint8_t>& Image) { return !Image.empty() && Image[0] != kRecordDeleted; }

// ---- header only ----------------------------------------------------------------------------

void StoreDefinitions(TRestructureCursor& Cursor, const TTableDefinition& New,
                      const std::vector<int>& Rebuilt) {
  // Runs inside the caller's journal, which makes the descriptor and header writes one unit. Field
  // positions count from 1, index slots from 0.
  TSharedTable& table = *Cursor.GetTable();
  TIndexFile& index = *table.GetIndexFile();
  for (std::size_t i = 0; i < New.Fields.size(); ++i) Cursor.SetFieldDef(static_cast<int>(i + 1), New.Fields[i]);
  for (std::size_t slot = 0; slot < New.Indexes.size(); ++slot) {
    // A rebuilt slot got its new descriptor before its keys were filled in, so it is left as it
    // is.
    if (std::find(Rebuilt.begin(), Rebuilt.end(), static_cast<int>(slot)) == Rebuilt.end()) {
      index.UpdateIndexDescriptor(static_cast<int>(slot), New.Indexes[slot]);
    }
  }
  if (std::find(Rebuilt.begin(), Rebuilt.end(), kTextIndexNumber) == Rebuilt.end()) {
    index.UpdateIndexDescriptor(kTextIndexNumber, New.TextIndex);
  }
  table.SetHeaderInfo(New.Header);
}

// No record or key is touched. If storing fails the journal is abandoned and the error goes on to
// AlterTable.
void UpdateHeaderOnly(TRestructureCursor& Cursor, const TTableDefinition& New) {
  TSharedTable& table = *Cursor.GetTable();
  TWriteJournal journal(table);
  table.FlushBuffers({});
  journal.Begin();
  try {
    StoreDefinitions(Cursor, New, {});
    journal.Commit({.Data = true, .Index = true});
  } catch (...) {
    journal.Abandon();
    throw;
  }
}

// ---- full copy ------------------------------------------------------------------------------

// The new definition with fields and index keys numbered by position, as the
// new table stores them.
TTableDefinition ByPosition(const TTableDefinition& New) {
  // Fields numbered 3, 1 become 1, 2, and an index on field 1 becomes an index on field 2. The
  // caller's definition keeps its own numbers, which TRecordCopy still needs to match new fields
  // to old ones.
  TTableDefinition made = New;
  std::map<std::int16_t, std::int16_t> position;
  for (std::size_t i = 0; i < made.Fields.size(); ++i) {
    // The old number has to be recorded before the next line overwrites it.
    position[made.Fields[i].FieldNo] = static_cast<std::int16_t>(i + 1);
    made.Fields[i].FieldNo = static_cast<std::int16_t>(i + 1);
  }
  const auto renumber = [&](TIndexDescriptor& Index) {
    for (std::size_t k = 0; k < Index.FieldCount; ++k) {
      const std::int16_t number = Index.FieldNumbers[k];
      if (number != kRecordIDNumber && number != kRecordHashNumber) Index.FieldNumbers[k] = position[number];
    }
  };
  for (TIndexDescriptor& index : made.Indexes) renumber(index);
  renumber(made.TextIndex);
  return made;
}

// Carries live records over in slot order, turning each field into its new position and type.
// Field values go through Value_ and BLOBs through Blob_, both reused from field to field.
class TRecordCopy {
 public:
  TRecordCopy(TEditCursor& Caller, TRestructureCursor& Old, TRestructureCursor& Work, const TTableDefinition& Shape,
              const TTableDefinition& New)
      : Loss_(Caller), Old_(Old), Work_(Work), Shape_(Shape) {
    // The old field at each new position (0: a new field).
    for (std::size_t i = 0; i < Shape.Fields.size(); ++i) {
      // Fields are matched by number, not by name. With old fields 1, 2, 3 and new fields numbered
      // 3, 1 this gives {2, 0, 1}: the first old field goes to position 2, the second is dropped,
      // the third goes to position 1.
      NewPosition_.push_back(0);
      for (std::size_t j = 0; j < New.Fields.size(); ++j) {
        if (New.Fields[j].FieldNo == Shape.Fields[i].FieldNo) NewPosition_.back() = static_cast<int>(j + 1);
      }
    }
  }

  // False when the data-lost callback stopped the copy.
  bool Run() {
    TDataFile& data = *Old_.GetTable()->GetDataFile();
    const auto lastSlot = static_cast<std::int32_t>(data.GetUnitCount());
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> record(Work_.GetRecordSize());
    // Starts far below any percentage, so it cannot be mistaken for progress already reported.
    int lastReported = -1000;
    TPassReadAhead readAhead(Old_, kSlotPassReadAhead);
    for (std::int32_t slot = 1; slot <= lastSlot; ++slot) {
      ReadLiveImage(Old_, slot, image);
      if (IsLive(image)) {
        // Brings the image to the cursor's record size before fields are read from it; bytes added
        // by the resize are zero.
        image.resize(Old_.GetRecordSize());
        if (!CopyRecord(image, record)) return false;
      }
      // Counts slots, not copied records, so deleted slots move the batch on too.
      if (slot % WorkTableBatchRecords() == 0) {
        WriteOutWorkTable(Work_);
        // The old table is read once, in slot order: what it cached is done with.
        Old_.GetTable()->DiscardBuffers({.Trim = true});
      }
      Old_.DoProgressStep(slot, lastSlot, lastReported);
    }
    // An empty table never enters the loop; this single step of one still reports the end.
    if (lastReported != 100) Old_.DoProgressStep(1, 1, lastReported);
    return true;
  }

 private:
  // Returns false only when the copy must stop; a record dropped with the callback's consent
  // returns true. BLOBs are opened in the work cursor before the record is appended, so both ways
  // of failing must free them.
  bool CopyRecord(std::vector<std::uint8_t>& Image, std::vector<std::uint8_t>& Record) {
    Work_.InitRecord(Record.data());
    for (std::size_t i = 0; i < Shape_.Fields.size(); ++i) {
      if (!CopyField(static_cast<int>(i + 1), Image.data(), Record.data())) {
        Work_.FreeUnpostedBlobs();
        return false;
      }
    }
    // The record keeps its old ID, which is why the last ID is also carried over after the copy.
    TTableCursor::SetRecordID(Record.data(), TTableCursor::GetRecordID(Image.data()));
    try {
      Work_.AppendRecord(Record.data());
    } catch (const EORVANEEngineError& error) {
      Work_.FreeUnpostedBlobs();
      // Only the record's own faults drop it; anything else ends the copy.
      const std::uint16_t code = error.ErrorCode();
      const bool keyFault = code == ORVANE_KEYVIOL;
      const bool checkFault = code == ORVANE_MINVALERR || code == ORVANE_MAXVALERR || code == ORVANE_REQDERR;
      // A lost field without a callback is accepted, but a lost record is not: the error is thrown
      // on and the whole copy fails.
      if ((!keyFault && !checkFault) || !Loss_.HasCallback()) throw;
      return keyFault ? Loss_.Report(TDataLostCause::dlKeyViolation, error.Context().IndexName())
                      : Loss_.Report(TDataLostCause::dlValidityCheckFail, error.Context().FieldName());
    }
    return true;
  }

  // False when the copy must stop.
  bool CopyField(int OldPosition, std::uint8_t* Image, std::uint8_t* Record) {
    const TFieldDescriptor& from = Shape_.Fields[static_cast<std::size_t>(OldPosition - 1)];
    const int to = NewPosition_[static_cast<std::size_t>(OldPosition - 1)];
    // Reported before the null test, so a deleted field counts as a loss for each live record,
    // even one where it holds no value.
    if (to == 0) return Loss_.Report(TDataLostCause::dlFieldDeletion, from.Name);
    const TFieldDescriptor& target = Work_.GetFieldDef(to);
    bool isNull = true;
    // This first call has no buffer and only asks whether the value is null; the value itself is
    // fetched further down.
    Old_.GetField(OldPosition, Image, isNull, nullptr);
    if (isNull) {
      // The null is put explicitly; otherwise the field would keep what InitRecord gave it.
      Work_.PutField(to, Record, false, true, nullptr);
      return true;
    }
    if (from.DataType == dtBlob) {
      if (target.DataType != dtBlob) return Loss_.Report(TDataLostCause::dlFieldConversion, from.Name);
      // An empty BLOB takes the same path with size 0 and skips just the read and the write. The
      // old BLOB is freed as soon as it is copied, while the new one stays open until the record
      // is appended or its BLOBs are freed.
      const std::uint32_t size = Old_.OpenBlob(OldPosition, Image, kBlobModeRead, false, true);
      Blob_.resize(size);
      if (size > 0) Old_.GetBlob(OldPosition, Image, 0, Blob_.data(), size, false);
      Old_.FreeBlob(OldPosition, Image, false);
      Work_.OpenBlob(to, Record, kBlobModeWrite, false, false);
      Work_.TruncateBlob(to, Record, 0, false);
      if (size > 0) Work_.PutBlob(to, Record, 0, Blob_.data(), size, false);
      return true;
    }
    // One buffer for every value; what a conversion reads or writes starts zeroed.
    std::fill_n(Value_.begin(), std::max<std::size_t>(from.PhysicalSize, target.PhysicalSize) + 1, 0);
    // The conversion works in place: Value_ holds the old value and then the new one. That is why
    // the larger of the two sizes was cleared: from 20 to 50 bytes, 51 are zeroed.
    Old_.GetField(OldPosition, Image, isNull, Value_.data());
    if (!ConvertFieldValue(from.DataType, from.PhysicalSize, from.PhysicalScale, target.DataType,
                           target.PhysicalSize, target.PhysicalScale, std::span<std::uint8_t>(Value_))) {
      // The field keeps the new field's default.
      return Loss_.Report(TDataLostCause::dlFieldConversion, from.Name);
    }
    Work_.PutField(to, Record, false, true, Value_.data());
    return true;
  }

  TLossReport Loss_;
  TRestructureCursor& Old_;
  TRestructureCursor& Work_;
  const TTableDefinition& Shape_;
  std::vector<int> NewPosition_;
  std::vector<std::uint8_t> Value_ = std::vector<std::uint8_t>(kValueBufferSize, 0);
  std::string Blob_;
};

bool CopyIntoNewTable(TEditCursor& Caller, TRestructureCursor& Old, const TTableDefinition& Shape,
                      const TTableDefinition& New, bool NoBackup) {
  // The old files stay untouched until the work table is complete, flushed and closed, so a stop
  // or an error before the swap costs only the work table. Returns false when the callback stopped
  // the copy.
  TTableFolder& folder = *Caller.GetDirectory();
  const TTableDefinition made = ByPosition(New);
  const std::string work = NewWorkTableName(folder);
  BuildWorkTable(folder, work, made);
  bool completed = false;
  try {
    {
      // The inner block ends the target cursor's life before the work table's files are swapped or
      // deleted.
      TRestructureCursor target(&folder);
      OpenWorkCursor(target, work, Caller.GetDisplayName());
      // The work table is no one else's until the swap: its records reach
      // its files at the end, in one go (a failure deletes it anyway).
      TSharedTable& newTable = *target.GetTable();
      newTable.StartTransaction();
      try {
        // Unique indexes take their keys at once: a duplicate is a loss of
        // the record that brings it.
        TDeferredIndexKeys deferred(target, false);
        TRecordCopy copy(Caller, Old, target, Shape, New);
        completed = copy.Run();
        if (completed) {
          // Keys held back during the copy have to be in the indexes before the commit below.
          deferred.BuildAll();
          // The counter is only ever raised here: with 120 reached by the copy, a wanted 100
          // changes nothing and a wanted 500 sets 500.
          if (newTable.GetDataFile()->GetLastAutoIncValue() < New.Header.LastAutoIncValue) {
            target.SetLastAutoIncValue(New.Header.LastAutoIncValue);
          }
          target.SetLastRecordID(Old.GetLastRecordID());
          newTable.CommitTransaction({.ForceFlush = true, .EndTransaction = true});
          newTable.FlushBuffers({.Headers = {.Data = true, .Index = true, .Blob = true}, .ForceSystemFlush = true});
        } else {
          // Ends without a commit, since the work table is deleted a few lines further on.
          newTable.EndTransaction();
        }
      } catch (...) {
        Quietly([&] { newTable.EndTransaction(); });
        throw;
      }
      target.CloseCursor(false);
    }
    // The old table's files cannot be replaced while this cursor has them open. AlterTable closes
    // the cursor once more on its way out.
    Old.CloseCursor(false);
    if (completed) {
      ReplaceTableFiles(Caller, work, !NoBackup && !folder.IsInMemory());
    } else {
      folder.DeleteTableFiles(work);
    }
  } catch (...) {
    Quietly([&] { folder.DeleteTableFiles(work); });
    throw;
  }
  return completed;
}

// ---- index rebuild ----------------------------------------------------------------------------

class TIndexRebuild {
 public:
  TIndexRebuild(TEditCursor& Caller, TRestructureCursor& Cursor, const TTableDefinition& Shape,
                const TTableDefinition& New)
      : Loss_(Caller), Cursor_(Cursor), Shape_(Shape), New_(New) {}

  bool Run(bool NoBackup) {
    // Index pages are changed outside the journal, with the backup file as the way back; the
    // journal covers the later record drops and the definitions.
    TSharedTable& table = *Cursor_.GetTable();
    TTableFolder* folder = Cursor_.GetDirectory();
    Cursor_.BackupIndexFile();
    const auto restore = [&] {
      // The first discard drops cached pages of the abandoned index before the file is put back;
      // the second makes headers and descriptors be read again from the restored file.
      table.DiscardBuffers({.Trim = true});
      table.RestoreIndexFile(folder, {.DeleteBackup = true});
      table.DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDescriptors = true});
    };
    try {
      ReplaceDescriptors();
      // Refused records are only noted during the fill and dropped once the whole table has been
      // passed. A stop halfway therefore needs just the index file restored, as no record has been
      // removed yet.
      std::vector<std::int32_t> unindexable;
      if (!FillIndexes(unindexable)) {
        restore();
        return false;
      }
      TWriteJournal journal(table);
      journal.Begin();
      try {
        // The drops come before the new definitions and share their journal, so neither is kept
        // without the other.
        for (const std::int32_t slot : unindexable) DropUnindexableRecord(slot);
        StoreDefinitions(Cursor_, New_, Marked_);
        journal.Commit({.Data = true, .Index = true, .Blob = !unindexable.empty()});
      } catch (...) {
        // The journal is given up first; the outer handler then restores the index file.
        journal.Abandon();
        throw;
      }
      table.RestoreIndexFile(folder, {.KeepCurrent = true, .DeleteBackup = NoBackup});
    } catch (...) {
      Quietly(restore);
      throw;
    }
    return true;
  }

 private:
  bool IsMarked(int Slot) const { return std::find(Marked_.begin(), Marked_.end(), Slot) != Marked_.end(); }

  // The page calls act on the cursor's current index, so the slot must be selected first. Root
  // page 0 leaves an empty tree for the fill to start from.
  void ClearIndex(int Slot) {
    Cursor_.SetCurrentIndex(Slot);
    Cursor_.FreeIndexPages(Cursor_.GetRootPage(), 1);
    Cursor_.SetRootPage(0);
  }

  void ReplaceDescriptors() {
    TIndexFile& index = *Cursor_.GetTable()->GetIndexFile();
    // Both values are highest slot numbers, not sizes, as slots start at 0. From four entries to
    // two, they are 3 and 1: slots 3 and 2 are removed, highest first so the numbers still to go
    // stay valid, and slots 0 and 1 are compared.
    const int oldCount = static_cast<int>(Shape_.Indexes.size()) - 1;
    const int newCount = static_cast<int>(New_.Indexes.size()) - 1;
    for (int slot = oldCount; slot > newCount; --slot) Cursor_.RemoveIndex(slot, false);
    for (int slot = 0; slot <= newCount; ++slot) {
      const auto at = static_cast<std::size_t>(slot);
      // The slot test comes first because the old list has no entry beyond oldCount.
      if (slot <= oldCount && !IndexDefsDiffer(Shape_.Indexes[at], New_.Indexes[at], Shape_.Fields, New_.Fields)) {
        continue;
      }
      // A slot beyond the old ones has no pages to free.
      if (slot <= oldCount) ClearIndex(slot);
      index.SetIndexDescriptor(slot, New_.Indexes[at]);
      Marked_.push_back(slot);
    }
    index.SetIndexCount(newCount);
    if (TextParamsDiffer(Shape_, New_) ||
        IndexDefsDiffer(Shape_.TextIndex, New_.TextIndex, Shape_.Fields, New_.Fields)) {
      // Stop words and character sets decide which words are indexed, so a change in them empties
      // the text index even when its descriptor is the same.
      ClearIndex(kTextIndexNumber);
      index.SetIndexDescriptor(kTextIndexNumber, New_.TextIndex);
      TLocaleStringList words;
      words.SetLocale(New_.Header.LocaleID);
      for (const std::string& word : *New_.StopWords) words.Add(word);
      Cursor_.SetTextIndexParams(&words, New_.SpaceChars, New_.IncludeChars);
      Marked_.push_back(kTextIndexNumber);
    }
    // The cursor's copy of the current index is stale now.
    Cursor_.SetCurrentIndex(kPhysicalOrder);
  }

  // Keys of every live record into the marked indexes (the words too when
  // the text index is marked); records a unique index refuses are noted in
  // Unindexable.  False when stopped.
  bool FillIndexes(std::vector<std::int32_t>& Unindexable) {
    TDataFile& data = *Cursor_.GetTable()->GetDataFile();
    const auto lastSlot = static_cast<std::int32_t>(data.GetUnitCount());
    std::vector<std::uint8_t> image;
    TKeyBuffer key{};
    int lastReported = -1000;
    TPassReadAhead readAhead(Cursor_, kSlotPassReadAhead);
    for (std::int32_t slot = 1; slot <= lastSlot; ++slot) {
      ReadLiveImage(Cursor_, slot, image);
      if (IsLive(image)) {
        image.resize(Cursor_.GetRecordSize());
        bool refused = false;
        // Unique indexes are checked in a pass of their own before any key goes in. If slot 1
        // accepts a record and slot 2 refuses it, no key is left behind in slot 1.
        for (const int slotNo : Marked_) {
          if (slotNo == kTextIndexNumber) continue;
          Cursor_.SetCurrentIndex(slotNo);
          if (!Cursor_.CurrentIndex().Unique) continue;
          Cursor_.BuildKey(image.data(), key.data());
          TIndexTree tree(Cursor_);
          // The marked indexes started empty, so this finds keys of earlier slots only. When slots
          // 5 and 9 share a key, 5 stays and 9 is refused.
          if (!tree.KeyExists(key.data())) continue;
          // Records are never dropped unless someone decided so.
          if (!Loss_.HasCallback()) tree.RaiseDuplicateKey();
          if (!Loss_.Report(TDataLostCause::dlKeyViolation, New_.Indexes[static_cast<std::size_t>(slotNo)].Name)) {
            return false;
          }
          refused = true;
          // One refusal is enough, so a record that clashes in several indexes is reported once.
          break;
        }
        if (refused) {
          Unindexable.push_back(slot);
        } else {
          for (const int slotNo : Marked_) {
            if (slotNo == kTextIndexNumber) continue;
            Cursor_.SetCurrentIndex(slotNo);
            Cursor_.BuildKey(image.data(), key.data());
            TIndexTree(Cursor_).InsertKey(key.data(), slot);
          }
          if (IsMarked(kTextIndexNumber)) Cursor_.IndexRecordTextWords(image.data(), slot);
        }
      }
      Cursor_.DoProgressStep(slot, lastSlot, lastReported);
    }
    if (lastReported != 100) Cursor_.DoProgressStep(1, 1, lastReported);
    return true;
  }

  // Removes a record that the new indexes do not hold: its keys in the
  // indexes kept as they were (its words too, read before its memos go),
  // its BLOB values, its slot.
  void DropUnindexableRecord(std::int32_t Slot) {
    std::vector<std::uint8_t> image;
    ReadLiveImage(Cursor_, Slot, image);
    image.resize(Cursor_.GetRecordSize());
    TTableCursor::SetRecordNumber(image.data(), Slot);
    // A marked text index never received this record's words, so there is nothing to delete from
    // it.
    if (!IsMarked(kTextIndexNumber)) {
      Cursor_.DeleteRecordTextWords(Cursor_.StoredRecordTexts(image.data(), Slot, true),
                                    TTableCursor::GetRecordID(image.data()));
    }
    TKeyBuffer key{};
    // Marked indexes are skipped because the fill left this record out of them. The others still
    // hold its key, and their unchanged definition builds the same key again.
    for (int slotNo = 0; slotNo < static_cast<int>(New_.Indexes.size()); ++slotNo) {
      if (IsMarked(slotNo)) continue;
      Cursor_.SetCurrentIndex(slotNo);
      Cursor_.BuildKey(image.data(), key.data());
      TIndexTree(Cursor_).DeleteKey(key.data());
    }
    if (Cursor_.GetBlobFieldCount() > 0) {
      Cursor_.EmptyRecordBlobs(image.data());
      Cursor_.AssignBlobStamps(image.data());
      Cursor_.WriteModifiedBlobs(image.data());
      Cursor_.FreeAllBlobs(false);
    }
    TRecord* record = nullptr;
    // The image above is a copy; freeing the slot needs the record itself, read again after the
    // BLOB work, with one retry.
    if (!Cursor_.ReadRecord(Slot, false, 0, false, record) && !Cursor_.ReadRecord(Slot, false, 0, false, record)) {
      EngineErrors().RaiseError(ORVANE_FILECORRUPT, {.DatabaseName = Cursor_.GetDirectory()->GetLocation(),
                                                     .TableName = Cursor_.GetDisplayName()});
    }
    Cursor_.FreeRecord(*record);
    Cursor_.ReleaseRecord(record);
    // Adjusted within the same journal as the freed slot, so the count and the records change
    // together.
    Cursor_.GetTable()->GetDataFile()->DecRecordCount();
  }

  TLossReport Loss_;
  TRestructureCursor& Cursor_;
  const TTableDefinition& Shape_;
  const TTableDefinition& New_;
  // Slots given a new descriptor, with kTextIndexNumber for the text index. ReplaceDescriptors
  // fills it, and the fill, the drops and StoreDefinitions all depend on it.
  std::vector<int> Marked_;
};

}  // namespace

// The name is not compared, so renaming a field alone needs no copy. A subtype change counts only
// from stAutoInc being newly set on a plain field; taking it away does not.
bool FieldDefsDiffer(const TFieldDescriptor& Old, const TFieldDescriptor& New) {
  const auto textDiffers = [](const std::string& A, const std::string& B) { return AnsiCompareTextShort(A, B) != 0; };
  return Old.FieldNo != New.FieldNo || Old.DataType != New.DataType || Old.PhysicalSize != New.PhysicalSize ||
         Old.PhysicalScale != New.PhysicalScale || Old.Required != New.Required || Old.CharCase != New.CharCase ||
         Old.Compression != New.Compression || (New.SubType == stAutoInc && Old.SubType == stNone) ||
         textDiffers(Old.DefaultValue, New.DefaultValue) || textDiffers(Old.MinValue, New.MinValue) ||
         textDiffers(Old.MaxValue, New.MaxValue);
}

// Index names are left out, so a rename only rewrites the descriptor. A change in a key field's
// own definition counts as a change of the index.
bool IndexDefsDiffer(const TIndexDescriptor& Old, const TIndexDescriptor& New,
                     const std::vector<TFieldDescriptor>& OldFields,
                     const std::vector<TFieldDescriptor>& NewFields) {
  if (Old.KeyLength != New.KeyLength || Old.FieldCount != New.FieldCount ||
      Old.CaseInsensitive != New.CaseInsensitive || Old.Unique != New.Unique || Old.Compression != New.Compression) {
    return true;
  }
  for (std::size_t k = 0; k < New.FieldCount && k < kMaxKeyFields; ++k) {
    const std::int16_t number = New.FieldNumbers[k];
    if (Old.FieldNumbers[k] != number || Old.FieldDescending[k] != New.FieldDescending[k]) return true;
    if (number == kRecordIDNumber || number == kRecordHashNumber) continue;
    const TFieldDescriptor* oldField = FieldNumbered(OldFields, number);
    const TFieldDescriptor* newField = FieldNumbered(NewFields, number);
    // A key that names a field absent from the new definition is an error, not a difference.
    if (newField == nullptr) {
      EngineErrors().RaiseError(ORVANE_OUTOFRANGE, {.FieldName = std::to_string(number)});
    }
    if (oldField == nullptr || FieldDefsDiffer(*oldField, *newField)) return true;
  }
  return false;
}

// The caller's cursor must be closed, exclusive and writable; it supplies names, folder and
// callbacks while a second cursor does the work. Definition is taken by value because it is
// completed here. A result with Completed false means the callback stopped the work, which is not
// raised as an error.
TRestructureResult AlterTable(TEditCursor& Cursor, TTableDefinition Definition, bool NoBackup) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckClosed();
  Cursor.CheckExclusive();
  Cursor.CheckWritable();
  TTableFolder& folder = *Cursor.GetDirectory();
  CheckTableDefinition(folder.Engine(), folder.GetLocation(), Cursor.GetDisplayName(), Definition);

  TRestructureCursor old(&folder);
  old.SetTableName(Cursor.GetTableName());
  old.SetDisplayName(Cursor.GetDisplayName());
  old.Exclusive = true;
  old.OnProgress = Cursor.OnProgress;
  old.OpenCursor();
  TRestructureResult result;
  try {
    const TTableDefinition shape = CurrentDefinition(old);
    // Must come before the choice; otherwise settings left out by the caller would look like
    // changes, and the stop words could be unset when compared.
    CompleteDefinition(shape, Definition);
    result.Kind = ChooseRestructure(shape, Definition);
    switch (result.Kind) {
      case TRestructureKind::FullCopy:
        result.Completed = CopyIntoNewTable(Cursor, old, shape, Definition, NoBackup);
        break;
      case TRestructureKind::IndexRebuild:
        result.Completed = TIndexRebuild(Cursor, old, shape, Definition).Run(NoBackup);
        break;
      case TRestructureKind::HeaderOnly:
        // This route reports no losses and cannot be stopped, so Completed keeps its initial
        // value.
        UpdateHeaderOnly(old, Definition);
        break;
    }
  } catch (...) {
    Quietly([&] { old.CloseCursor(false); });
    throw;
  }
  old.CloseCursor(false);
  return result;
}

}  // namespace orvane
