// Index management of TEditCursor (contract in edit_cursor.h).
#include <algorithm>
#include <cstring>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/file_copy.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/write_journal.h"

namespace orvane {

namespace {

// Selects, adds and drops the indexes of an edit cursor's table. Adding copies the index file to a
// backup, appends the descriptor, inserts a key for each live record, then deletes the records
// with duplicate keys under a write journal; an error or a refusal puts the backup in place again.
// Dropping frees the tree's pages and the descriptor under a journal, and rebuilds index 0 when
// that was the one dropped. Keys and trees belong to the cursor's current index, so each step
// calls SetCurrentIndex before it builds a key or touches a tree.
std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// The root is depth 1, so FreeIndexPages raises ORVANE_INDEXCORRUPT at depth 65 instead of
// recursing without end through a child pointer that leads back up.
constexpr int kMaxTreeDepth = 64;

}  // namespace

// Index 0 is not counted: searches by name run from 0 to this count inclusive, and right after
// AddIndex the count is the new index's number.
int TEditCursor::GetIndexCount() { return GetTable()->GetIndexFile()->GetIndexCount(); }

bool TEditCursor::IsDefaultPrimaryIndex() { return GetTable()->GetIndexFile()->HasDefaultPrimary(); }

bool TEditCursor::IsUniqueIndex(int Number) {
  return GetTable()->GetIndexFile()->GetIndexDescriptor(Number).Unique;
}

void TEditCursor::SelectIndex(int Number) {
  if (Number == CurrentIndex().Number) return;
  Synced([&] {
    // The range is dropped while the index it was set on is still current.
    ResetRange();
    SetCurrentIndex(Number);
    RefreshView();
    TNavigableCursor::Reposition();
    return 0;
  });
}

void TEditCursor::SetIndexName(std::string_view Name) {
  if (!IsPhysicalOrder() && CurrentIndex().Number != kNoIndexChosen &&
      AnsiCompareTextShort(CurrentIndex().Name, Name) == 0) {
    return;
  }
  TIndexFile& file = *GetTable()->GetIndexFile();
  const int count = file.GetIndexCount();
  for (int i = 0; i <= count; ++i) {
    if (AnsiCompareTextShort(file.GetIndexDescriptor(i).Name, Name) == 0) {
      SelectIndex(i);
      return;
    }
  }
  RaiseError(ORVANE_INVALIDINDEXNAME, {}, Name);
}

// Reports when the percentage has moved a whole step since the last report, and 100 once even if
// the step is not complete. A GetProgressStep of 30 gives a step of 100 / 30 = 3: reports at 0, 3,
// 6 up to 99, then 100.
void TEditCursor::DoProgressStep(std::int64_t Done, std::int64_t Total, int& LastReported) {
  if (!OnProgress || Total <= 0) return;
  const int percent = static_cast<int>(Done * 100 / Total);
  const int step = GetProgressStep() == 0 ? 1 : std::max(1, 100 / GetProgressStep());
  if (percent >= LastReported + step || (percent == 100 && LastReported != 100)) {
    LastReported = percent;
    OnProgress(percent);
  }
}

// Fills the newest index by a scan in slot order, so of several records with one unique key the
// lowest slot keeps it and the others go to Doomed. Nothing is deleted here. False means that
// OnDataLost refused; the keys inserted so far stay, and the caller must restore the index file.
bool TEditCursor::BuildIndexKeys(bool DeleteDuplicates, std::vector<std::int32_t>& Doomed) {
  TDataFile& data = *GetTable()->GetDataFile();
  const int newIndex = GetIndexCount();
  const auto lastSlot = static_cast<std::int32_t>(data.GetUnitCount());
  bool stopAsking = false;
  int lastReported = -1000;
  std::vector<std::uint8_t> image;
  TKeyBuffer key{};
  for (std::int32_t slot = 1; slot <= lastSlot; ++slot) {
    TRecordStamp stamp;
    // A failed read is tried once more; only a second failure counts as corruption.
    if (!orvane::ReadRecord(data, this, slot, image, stamp) &&
        !orvane::ReadRecord(data, this, slot, image, stamp)) {
      RaiseError(ORVANE_FILECORRUPT);
    }
    if (image.empty() || image[0] == kRecordDeleted) {
      DoProgressStep(slot, lastSlot, lastReported);
      continue;
    }
    image.resize(GetRecordSize());
    SetCurrentIndex(newIndex);
    BuildKey(image.data(), key.data());
    TIndexTree tree(*this);
    // Only unique indexes need the check: a non-unique key ends in the RecordID.
    if (CurrentIndex().Unique && tree.KeyExists(key.data())) {
      bool remove = DeleteDuplicates || stopAsking;
      if (!remove) {
        if (!OnDataLost) {
          // Records are never deleted unless someone decided so.
          tree.RaiseDuplicateKey();
        }
        std::string text;
        try {
          // Raised and caught at once, only to get the message text for the handler.
          tree.RaiseDuplicateKey();
        } catch (const EORVANEEngineError& error) {
          text = error.what();
        }
        bool proceed = true;
        bool quiet = false;
        OnDataLost(TDataLostCause::dlKeyViolation, text, proceed, quiet);
        if (!proceed) return false;
        // A quiet answer dooms all later duplicates without asking again.
        stopAsking = quiet;
        remove = true;
      }
      Doomed.push_back(slot);
    } else {
      tree.InsertKey(key.data(), slot);
    }
    DoProgressStep(slot, lastSlot, lastReported);
  }
  // With no slots the loop reports nothing; 1 of 1 gives the closing 100 percent.
  if (lastReported != 100) DoProgressStep(1, 1, lastReported);
  return true;
}

// Takes each record out of the text index, the first KeepIndexes indexes, the blobs and the data
// file, in that order, since the words and keys are worked out from a record image that must still
// be whole. The caller holds the journal that covers these writes.
void TEditCursor::DeleteDoomedRecords(const std::vector<std::int32_t>& Doomed, int KeepIndexes) {
  TDataFile& data = *GetTable()->GetDataFile();
  std::vector<std::uint8_t> image;
  TKeyBuffer key{};
  for (const std::int32_t slot : Doomed) {
    TRecordStamp stamp;
    if (!orvane::ReadRecord(data, this, slot, image, stamp) &&
        !orvane::ReadRecord(data, this, slot, image, stamp)) {
      RaiseError(ORVANE_FILECORRUPT);
    }
    image.resize(GetRecordSize());
    SetRecordNumber(image.data(), slot);
    // Its words go before its memos do.
    DeleteRecordTextWords(StoredRecordTexts(image.data(), slot, true), GetRecordID(image.data()));
    // The caller passes the count that includes the new index: if that is number 3, indexes 0, 1
    // and 2 lose the key, and 3 is left out because BuildIndexKeys never inserted it there.
    for (int i = 0; i < KeepIndexes; ++i) {
      SetCurrentIndex(i);
      BuildKey(image.data(), key.data());
      TIndexTree(*this).DeleteKey(key.data());
    }
    if (GetBlobFieldCount() > 0) {
      EmptyRecordBlobs(image.data());
      AssignBlobStamps(image.data());
      WriteModifiedBlobs(image.data());
      FreeAllBlobs(false);
    }
    // FreeRecord works on the cursor's own TRecord, not on the image copy, and that record must be
    // handed back with ReleaseRecord.
    TRecord* record = nullptr;
    if (!ReadRecord(slot, false, 0, false, record) && !ReadRecord(slot, false, 0, false, record)) {
      RaiseError(ORVANE_FILECORRUPT);
    }
    FreeRecord(*record);
    ReleaseRecord(record);
    data.DecRecordCount();
  }
}

void TEditCursor::BackupIndexFile() {
  // Copied through the table's own handle: an exclusively opened index file
  // can't be opened a second time.
  TSharedTable& table = *GetTable();
  // Changes still in the buffers must reach the file first, or the copy would lack them.
  table.FlushBuffers({});
  TDataEngine& engine = GetDirectory()->Engine();
  TEngineFile backup(&engine);
  backup.FileName = GetDirectory()->Folder() + table.TableName() + engine.TableIndexBackupExtension;
  backup.InMemory = GetDirectory()->IsInMemory();
  // A backup left from an earlier run is replaced.
  if (backup.FileExists()) backup.Delete();
  backup.CreateFile();
  try {
    CopyFileContent(*table.GetIndexFile(), backup);
    backup.Flush();
  } catch (...) {
    // Failures while removing the incomplete backup are swallowed so that the copy error is the
    // one reported.
    try {
      backup.Close();
      backup.Delete();
    } catch (...) {
    }
    throw;
  }
  backup.Close();
}

// Answers false when the user refused to lose records, with the index file restored. Descriptor is
// taken by value because its key length and field count are worked out here, whatever the caller
// put in them.
bool TEditCursor::AddSecondaryIndex(TIndexDescriptor Descriptor, bool DeleteDuplicates) {
  if (!ResultCursor || PhysicalOrder) GetDirectory()->CommitIfActive();
  CheckExclusive();
  CheckWritable();
  TSharedTable& table = *GetTable();
  TIndexFile& index = *table.GetIndexFile();
  // The key length from the key fields.
  std::uint32_t length = 0;
  std::uint8_t fields = 0;
  for (std::size_t k = 0; k < kMaxKeyFields && Descriptor.FieldNumbers[k] != 0; ++k) {
    const TFieldDescriptor* field = table.FindFieldDef(Descriptor.FieldNumbers[k]);
    if (field == nullptr) RaiseError(ORVANE_INVALIDIDXDESC, {}, Descriptor.Name);
    // One byte more per field for its null marker. LoadCurrentIndex adds up the same sizes and
    // raises ORVANE_INDEXCORRUPT when the stored length differs, so both must change together.
    length += FieldKeySize(*field) + 1u;
    ++fields;
  }
  if (length == 0 || length > kMaxKeySize || length > (index.GetPageSize() - kPageHeaderSize) / 3) {
    RaiseError(ORVANE_INVALIDKEY, {}, Descriptor.Name);
  }
  // Added after the size check, so the limits apply to the field parts alone. A single field with
  // a 4-byte key makes 5 bytes when unique and 9 when not.
  if (!Descriptor.Unique) length += kKeyRecordIDSize;
  Descriptor.KeyLength = static_cast<std::uint16_t>(length);
  Descriptor.FieldCount = fields;

  const int remembered = CurrentIndex().Number;
  BackupIndexFile();
  // Puts the index file back as it was before the call.
  const auto restore = [&] {
    // Discarded before the restore so that no page of the abandoned index survives in the buffers,
    // and again afterwards so that headers and descriptors are read from the restored file.
    table.DiscardBuffers({.Trim = true});
    table.RestoreIndexFile(GetDirectory(), {.DeleteBackup = true});
    table.DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDescriptors = true});
  };
  bool completed = true;
  try {
    index.AddIndex(Descriptor);
    std::vector<std::int32_t> doomed;
    if (table.GetDataFile()->GetRecordCount() > 0) completed = BuildIndexKeys(DeleteDuplicates, doomed);
    if (completed) {
      // The journal starts only now: until here just the index file has changed, which the backup
      // covers, while deleting records also writes data and blobs.
      TWriteJournal journal(table);
      journal.Begin();
      try {
        if (!doomed.empty()) DeleteDoomedRecords(doomed, GetIndexCount());
        journal.Commit({.Data = true, .Index = true, .Blob = !doomed.empty()});
      } catch (...) {
        journal.Abandon();
        throw;
      }
      // Success keeps the index file as it is now and only removes the backup.
      table.RestoreIndexFile(GetDirectory(), {.KeepCurrent = true, .DeleteBackup = true});
    } else {
      restore();
    }
  } catch (...) {
    // A failing restore must not replace the error being rethrown.
    Quietly([&] { restore(); });
    try {
      ResetRange();
      SetCurrentIndex(remembered == kNoIndexChosen ? 0 : remembered);
      RefreshView();
      SetToBegin();
    } catch (...) {
    }
    throw;
  }
  ResetRange();
  SetCurrentIndex(remembered == kNoIndexChosen ? 0 : remembered);
  RefreshView();
  SetToBegin();
  SaveChangeCounters();
  return completed;
}

// Frees the children before their page, which stays held meanwhile because its key pointers are
// still being read. Page 0, an empty tree, is nothing to free.
void TEditCursor::FreeIndexPages(std::int32_t Page, int Depth) {
  if (Page == 0) return;
  if (Depth > kMaxTreeDepth) RaiseError(ORVANE_INDEXCORRUPT);
  TPage* raw = nullptr;
  if (!ReadIndexPage(Page, raw) && !ReadIndexPage(Page, raw)) RaiseError(ORVANE_INDEXCORRUPT);
  TPageHold page(*this, raw);
  if (page->IsInner()) {
    for (int i = 1; i <= page->GetKeyCount(); ++i) FreeIndexPages(page->GetKeyPointer(i), Depth + 1);
  }
  page->SetPriorPage(0);
  FreePage(*GetTable()->GetIndexFile(), *page);
  page->Modified = true;
}

void TEditCursor::RemoveIndex(int Number, bool Rebuild) {
  TIndexFile& index = *GetTable()->GetIndexFile();
  const bool definedPrimary = Number == 0 && !index.HasDefaultPrimary();
  // A default primary index cannot be dropped; the call does nothing.
  if (Number == 0 && !definedPrimary) return;
  SetCurrentIndex(Number);
  FreeIndexPages(GetRootPage(), 1);
  SetRootPage(0);
  // Leaves the dropped index before its descriptor goes. SetCurrentIndex returns at once for the
  // number already current, so without this step RebuildPrimaryIndex would choose 0 and keep the
  // old key fields.
  SetCurrentIndex(kPhysicalOrder);
  index.DeleteIndexDescriptor(Number, true);
  if (definedPrimary && Rebuild) RebuildPrimaryIndex();
}

// Counts the records afresh while it inserts their keys: the count starts at 0 and grows by one
// for each slot that is not deleted.
void TEditCursor::RebuildPrimaryIndex() {
  TDataFile& data = *GetTable()->GetDataFile();
  data.SetRecordCount(0);
  const auto lastSlot = static_cast<std::int32_t>(data.GetUnitCount());
  std::vector<std::uint8_t> image;
  TKeyBuffer key{};
  SetCurrentIndex(0);
  for (std::int32_t slot = 1; slot <= lastSlot; ++slot) {
    TRecordStamp stamp;
    if (!orvane::ReadRecord(data, this, slot, image, stamp) &&
        !orvane::ReadRecord(data, this, slot, image, stamp)) {
      RaiseError(ORVANE_FILECORRUPT);
    }
    if (image.empty() || image[0] == kRecordDeleted) continue;
    image.resize(GetRecordSize());
    data.IncRecordCount();
    BuildKey(image.data(), key.data());
    TIndexTree(*this).InsertKey(key.data(), slot);
  }
}

void TEditCursor::DeleteIndex(std::string_view Name) {
  CheckExclusive();
  CheckWritable();
  TSharedTable& table = *GetTable();
  TIndexFile& index = *table.GetIndexFile();
  // Blanks and control characters around either name are ignored, unlike in SetIndexName.
  const std::string_view wanted = Trimmed(Name);
  int number = -1;
  for (int i = 0; i <= index.GetIndexCount() && number < 0; ++i) {
    if (AnsiCompareTextShort(Trimmed(index.GetIndexDescriptor(i).Name), wanted) == 0) number = i;
  }
  if (number < 0) RaiseError(ORVANE_INVALIDINDEXNAME, {}, Name);
  ResetRange();
  TWriteJournal journal(table);
  table.FlushBuffers({});
  journal.Begin();
  try {
    RemoveIndex(number, true);
    // Data is committed too, because rebuilding index 0 rewrites the record count.
    journal.Commit({.Data = true, .Index = true});
  } catch (...) {
    journal.Abandon();
    throw;
  }
  // The index that was current may be the one dropped, so the cursor goes to index 0.
  SetCurrentIndex(0);
  RefreshView();
  SetToBegin();
  SaveChangeCounters();
}

}  // namespace orvane
