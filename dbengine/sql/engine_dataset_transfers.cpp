// TORVANEDataSet: delimited text and table streams moved through a cursor of
// the dataset's table (contract in engine_dataset.h).
#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/sql/progress_bridge.h"
#include "dbengine/sql/stream.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {
namespace {

// The columns of a transfer: every field, or the named ones (nullptr for a
// name the cursor lacks); none for an import whose header line names them.
std::vector<const TFieldDescriptor*> TransferColumns(TFilteredCursor& Cursor, const TTextTransfer& Transfer,
                                                     bool Import) {
  std::vector<const TFieldDescriptor*> columns;
  // Left empty because the names come from the file's first line; the cursor is told so by the
  // Headers flag passed beside the list.
  if (Import && Transfer.Headers) return columns;
  if (!Transfer.Fields) {
    // Cursor fields are numbered from 1.
    for (int i = 1; i <= Cursor.GetFieldCount(); ++i) columns.push_back(&Cursor.GetFieldDef(i));
    return columns;
  }
  for (const std::string& name : *Transfer.Fields) {
    // An unknown name keeps its place as nullptr so that later columns don't shift. Id, Foo, Name
    // without a field Foo gives Id, nullptr, Name, and the third column still goes to Name.
    columns.push_back(Cursor.HasField(name) ? &Cursor.FindFieldDef(name) : nullptr);
  }
  return columns;
}

}  // namespace

// Wraps each transfer so that the dataset and the cursor agree again afterwards. Body may move the
// cursor freely. Reread is true for transfers that change the table, whose records must be fetched
// again, and false for those that only read it.
void TORVANEDataSet::RunTransfer(bool Reread, const std::function<void()>& Body) {
  if (Active()) CheckBrowseMode();
  const auto showCursorRecord = [&] {
    // The transfer can also run while the dataset is inactive, and then there is no view to bring
    // up to date.
    if (!Active()) return;
    // The dataset's idea of the cursor position is outdated after Body, so it is discarded before
    // the cursor is sent back to the active record.
    CursorPosChanged();
    UpdateCursorPos();
    if (Reread) Resync(0);
  };
  try {
    Body();
  } catch (...) {
    // A failed import may already have added records, so the view is brought up to date here as
    // well. The exception that goes on is the one from Body.
    Quietly(showCursorRecord);
    throw;
  }
  showCursorRecord();
}

// Returns the count reported by the cursor. An error comes out as an exception, not as a partial
// count.
std::int64_t TORVANEDataSet::ImportTableWith(TFilteredCursor& Cursor, const TTextTransfer& Transfer) {
  std::int64_t count = 0;
  RunTransfer(true, [&] {
    // Lives only as long as Body, so progress is no longer bridged when the view is reread.
    const TProgressBridge bridge(Cursor, *this, OnImportProgress);
    const std::vector<const TFieldDescriptor*> columns = TransferColumns(Cursor, Transfer, true);
    count = Cursor.ImportTable(Transfer.FileName, Transfer.Delimiter, columns, Transfer.DateFormat,
                               Transfer.TimeFormat, Transfer.DecimalSeparator, Transfer.Headers);
  });
  return count;
}

std::int64_t TORVANEDataSet::ExportTableWith(TFilteredCursor& Cursor, const TTextTransfer& Transfer) {
  std::int64_t count = 0;
  RunTransfer(false, [&] {
    const TProgressBridge bridge(Cursor, *this, OnExportProgress);
    const std::vector<const TFieldDescriptor*> columns = TransferColumns(Cursor, Transfer, false);
    // The column list is filled with or without Headers, unlike in an import, since the names to
    // write must come from the table.
    count = Cursor.ExportTable(Transfer.FileName, Transfer.Delimiter, columns, Transfer.DateFormat,
                               Transfer.TimeFormat, Transfer.DecimalSeparator, Transfer.Headers);
  });
  return count;
}

// The stream is read from its start, whatever its position, and held in memory as a whole before
// the cursor gets it.
void TORVANEDataSet::LoadFromStreamWith(TFilteredCursor& Cursor, TStream& Stream) {
  RunTransfer(true, [&] {
    const TProgressBridge bridge(Cursor, *this, OnLoadFromStreamProgress);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(Stream.Size()));
    Stream.SetPosition(0);
    Stream.ReadBuffer(image.data(), image.size());
    Cursor.LoadFromStream(image, 0);
  });
}

void TORVANEDataSet::SaveToStreamWith(TFilteredCursor& Cursor, TStream& Stream) {
  RunTransfer(false, [&] {
    const TProgressBridge bridge(Cursor, *this, OnSaveToStreamProgress);
    // The image is complete before the stream is emptied, so if the cursor fails to produce it,
    // the stream keeps its old contents.
    const std::vector<std::uint8_t> image = Cursor.SaveToStream(0);
    Stream.SetSize(0);
    // Writing starts at the beginning, so the stream ends up holding the image and nothing else.
    Stream.SetPosition(0);
    Stream.WriteBuffer(image.data(), image.size());
  });
}

// One check covers a missing cursor and one of another kind, since the cast gives null for both.
// The public transfers below call it first, so they raise on a closed dataset before any work
// starts.
TFilteredCursor& TORVANEDataSet::OpenTransferCursor() {
  auto* cursor = dynamic_cast<TFilteredCursor*>(Cursor_);
  if (!Active() || cursor == nullptr) DatabaseError(kDataSetClosed);
  return *cursor;
}

std::int64_t TORVANEDataSet::ImportTable(const TTextTransfer& Transfer) {
  return ImportTableWith(OpenTransferCursor(), Transfer);
}

std::int64_t TORVANEDataSet::ExportTable(const TTextTransfer& Transfer) {
  return ExportTableWith(OpenTransferCursor(), Transfer);
}

void TORVANEDataSet::LoadFromStream(TStream& Stream) { LoadFromStreamWith(OpenTransferCursor(), Stream); }

void TORVANEDataSet::SaveToStream(TStream& Stream) { SaveToStreamWith(OpenTransferCursor(), Stream); }

}  // namespace orvane
