#include "dbengine/tables/table_optimize.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_definition.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_optimize_stream.h"
#include "dbengine/tables/table_preload.h"

namespace orvane {

namespace {

// Progress of the source cursor by record: a percentage when it has grown
// by the progress step, and 100 at the end.
class TRecordProgress {
 public:
  TRecordProgress(TEditCursor& Cursor, std::int64_t Total)
      : Cursor_(Cursor), Total_(Total), Step_(std::max<int>(1, Cursor.GetProgressStep())) {}
  void Report(std::int64_t Done) {
    const int percent = Total_ <= 0 ? 100 : static_cast<int>(std::min<std::int64_t>(Done, Total_) * 100 / Total_);
    if (Cursor_.OnProgress && (percent >= Last_ + Step_ || (percent == 100 && Last_ != 100))) {
      Last_ = percent;
      Cursor_.OnProgress(percent);
    }
  }

 private:
  TEditCursor& Cursor_;
  std::int64_t Total_;
  int Step_;
  int Last_ = -1000;
};

// Copies every live record of Source, in the order of its current index,
// into the open work cursor; a deleted record the index leads to is counted
// as a key and not written.  With SourceCached the source's files are wholly
// in its caches and stay there; otherwise what the caches hold is dropped
// with each batch written.
TIndexCopyCount CopyInIndexOrder(TEditCursor& Source, TEditCursor& Work, bool SourceCached, TRecordProgress& Progress) {
  const std::uint16_t size = Source.GetRecordSize();
  std::vector<std::uint8_t> image(size, 0);
  std::vector<std::uint8_t> record(Work.GetRecordSize(), 0);
  TIndexCopyCount count;
  std::int32_t& written = count.Written;
  Source.SetToBegin();
  while (Source.GetNextRecord(image.data()) == 0) {
    ++count.Keys;
    if (image[record_image::Status] == kRecordDeleted) continue;
    Work.InitRecord(record.data());
    for (int i = 1; i <= Source.GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Source.GetPhysicalFieldDef(i);
      if (field.DataType != dtBlob) {
        std::memcpy(record.data() + field.Offset, image.data() + field.Offset, 1u + field.PhysicalSize);
        continue;
      }
      bool isNull = true;
      Source.GetPhysicalField(i, image.data(), isNull, nullptr);
      if (isNull) {
        Work.PutPhysicalField(i, record.data(), false, nullptr);
        continue;
      }
      const std::uint32_t length = Source.OpenBlob(i, image.data(), kBlobModeRead, true, true);
      std::vector<std::uint8_t> bytes(length);
      if (length > 0) Source.GetBlob(i, image.data(), 0, bytes.data(), length, true);
      Source.FreeBlob(i, image.data(), true);
      Work.OpenBlob(i, record.data(), kBlobModeWrite, true, false);
      Work.TruncateBlob(i, record.data(), 0, true);
      if (length > 0) Work.PutBlob(i, record.data(), 0, bytes.data(), length, true);
    }
    TTableCursor::SetRecordID(record.data(), TTableCursor::GetRecordID(image.data()));
    TTableCursor::SetRecordHash(record.data(), TTableCursor::GetRecordHash(image.data()));
    // The source's indexes already keep the keys unique.
    Work.AppendRecord(record.data(), {.KeepAutoInc = true, .SkipUniqueCheck = true, .ComputeHash = false});
    Work.FreeAllBlobs(true);
    Progress.Report(++written);
    if (written % WorkTableBatchRecords() == 0) {
      WriteOutWorkTable(Work);
      // Each record and value of the source is read once: what its caches
      // hold is mostly done with (a unit read ahead and not yet reached is
      // read again).
      if (!SourceCached) Source.GetTable()->DiscardBuffers({.Trim = true});
    }
  }
  return count;
}

}  // namespace

std::int32_t OptimizeTable(TEditCursor& Cursor, std::string_view IndexName, bool NoBackup) {
  CommitPendingTransaction(Cursor);
  Cursor.CheckClosed();
  Cursor.CheckExclusive();
  Cursor.CheckWritable();
  TTableFolder& folder = *Cursor.GetDirectory();
  Cursor.OpenCursor();
  std::string work;
  try {
    if (IndexName.empty()) {
      Cursor.SelectIndex(0);
    } else {
      Cursor.SetIndexName(IndexName);
    }
    Cursor.CheckWritable();
    const TTableDefinition definition = CurrentDefinition(Cursor);
    work = NewWorkTableName(folder);
    BuildWorkTable(folder, work, definition);
    std::int32_t written = 0;
    {
      TEditCursor target(&folder);
      OpenWorkCursor(target, work, Cursor.GetDisplayName());
      // The work table is no one else's and goes when the run fails: its
      // writes gather in one transaction, forced to disk once at the end.
      TSharedTable& workTable = *target.GetTable();
      workTable.StartTransaction();
      try {
        // The source's indexes keep the keys unique: every index is built
        // from its sorted keys after the copy.
        TDeferredIndexKeys deferred(target, true);
        deferred.Expect(Cursor.GetTable()->GetDataFile()->GetRecordCount());
        const std::int32_t count = Cursor.GetTable()->GetDataFile()->GetRecordCount();
        TRecordProgress progress(Cursor, count);
        // Streamed where the files fit in memory; else record by record
        // through the caches, read in large runs first where they hold the
        // whole table (the index visits the records in any order).
        const std::optional<TIndexCopyCount> streamed =
            StreamInIndexOrder(Cursor, target, deferred, [&](std::int64_t Done) { progress.Report(Done); });
        const TIndexCopyCount copied =
            streamed ? *streamed : CopyInIndexOrder(Cursor, target, PreloadTableUnits(Cursor), progress);
        written = copied.Written;
        progress.Report(std::max<std::int64_t>(written, 1));
        if (copied.Keys != count || written != count) {
          const std::int32_t given = copied.Keys != count ? copied.Keys : written;
          Cursor.DoLog("Optimization of table " + Cursor.GetDisplayName() + " stopped: the index gave " +
                       std::to_string(given) + " of " + std::to_string(count) +
                       " records, the table must be repaired first");
          Cursor.RaiseError(ORVANE_INDEXCORRUPT);
        }
        deferred.BuildAll();
        target.SetLastAutoIncValue(Cursor.GetLastAutoIncValue());
        target.SetLastRecordID(Cursor.GetLastRecordID());
        workTable.CommitTransaction({.ForceFlush = true, .EndTransaction = true});
      } catch (...) {
        // Dropped unwritten, so that the work table can go.
        Quietly([&] { workTable.EndTransaction(); });
        throw;
      }
      workTable.FlushBuffers({.Headers = {.Data = true, .Index = true, .Blob = workTable.HasBlobFields()},
                              .ForceSystemFlush = true});
      target.CloseCursor(false);
    }
    Cursor.CloseCursor(false);
    ReplaceTableFiles(Cursor, work, !NoBackup && !folder.IsInMemory());
    return written;
  } catch (...) {
    Quietly([&] { Cursor.CloseCursor(true); });
    if (!work.empty()) Quietly([&] { folder.DeleteTableFiles(work); });
    throw;
  }
}

}  // namespace orvane
