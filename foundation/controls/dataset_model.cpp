/*
 * Keeps a Qt table in step with a dataset by comparing the row count last announced to the views
 * with the count the dataset now reports. Notifications lead to Reset, which rebuilds the lot, to
 * Sync, which turns the difference into row signals, or to a smaller update of one row. Reads map
 * a row to a record number with RecNoOfRow and take cells from blocks cached on first use, except
 * for the row LiveRow names, whose values come straight from the dataset's fields. InsertRow_,
 * RemovedRow_ and CurrentRow_ steer that mapping, so they must change in step with Rows_ and Qt's
 * begin and end calls.
 */
#include "foundation/controls/dataset_model.h"

#include <algorithm>
#include <cstdlib>

#include "dbengine/sql/exception_handling.h"
#include "foundation/code_pages.h"

namespace vl {

using orvane::TDataSet;
using orvane::TDataSetState;
using orvane::TField;
using orvane::TFieldType;

namespace {

bool IsBoolean(const TField& Field) { return Field.DataType() == TFieldType::ftBoolean; }

// Answers false for a null dataset; Sync relies on this, as it asks before any null check of its
// own.
bool Inserting(const TDataSet* DataSet) {
  return DataSet != nullptr && DataSet->State() == TDataSetState::dsInsert;
}

bool EditingRecord(const TDataSet* DataSet) {
  return DataSet != nullptr && DataSet->State() == TDataSetState::dsEdit;
}

}  // namespace

TDataSetModel::TDataSetModel(QObject* Parent) : QAbstractTableModel(Parent) {}

TDataSetModel::~TDataSetModel() = default;

// ---- texts ---------------------------------------------------------------------------------------

QString TDataSetModel::DecodeText(const std::string& Text, std::uint16_t CodePage) {
  switch (CodePage) {
    case 65001:
      return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    case 1250:
    case 28592: {
      // These code pages use one byte per character, so the length is known beforehand and the
      // loop fills every uninitialized slot.
      QString result(static_cast<qsizetype>(Text.size()), Qt::Uninitialized);
      QChar* out = result.data();
      for (const char c : Text) {
        const auto byte = static_cast<std::uint8_t>(c);
        *out++ = QChar(CodePage == 1250 ? Cp1250ToUnicode(byte) : Iso88592ToUnicode(byte));
      }
      return result;
    }
    default:
      return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
  }
}

std::string TDataSetModel::EncodeText(const QString& Text, std::uint16_t CodePage) {
  if (CodePage == 65001) return Text.toStdString();
  std::string result;
  result.reserve(static_cast<std::size_t>(Text.size()));
  for (const QChar ch : Text) {
    std::uint8_t byte = '?';
    const char16_t code = ch.unicode();
    if (CodePage == 1250) {
      if (!UnicodeToCp1250(code, byte)) byte = '?';
    } else if (CodePage == 28592) {
      if (!UnicodeToIso88592(code, byte)) byte = '?';
    } else if (code < 256) {
      byte = static_cast<std::uint8_t>(code);
    }
    result.push_back(static_cast<char>(byte));
  }
  return result;
}

// ---- rows and columns ----------------------------------------------------------------------------

int TDataSetModel::DataSetRows() const {
  // A negative RecordCount counts as zero. The record being inserted is added on top: 10 stored
  // records give 11 rows while inserting. A failing dataset shows as an empty table, since views
  // call for this indirectly and must not see an exception.
  TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr) return 0;
  try {
    const int count = std::max(dataSet->RecordCount(), 0);
    return count + (Inserting(dataSet) ? 1 : 0);
  } catch (...) {
    return 0;
  }
}

// Emits only when the row differs from the last one reported. While inserting, the row comes from
// InsertRow_ and not from RecNo. Record numbers start at 1, so RecNo 5 is row 4, and a RecNo of 0
// or less gives -1.
void TDataSetModel::UpdateCurrentRow() {
  TDataSet* dataSet = DataSet();
  int row = -1;
  if (Active() && dataSet != nullptr && !dataSet->IsEmpty()) {
    if (InsertRow_ >= 0) {
      row = InsertRow_;
    } else {
      const int recNo = dataSet->RecNo();
      row = recNo > 0 ? recNo - 1 : -1;
    }
  }
  if (row == CurrentRow_) return;
  CurrentRow_ = row;
  emit currentRowChanged(row);
}

// An edit is taken to be on CurrentRow_, so that field must be up to date before cells are read
// during an edit.
int TDataSetModel::LiveRow() const {
  if (InsertRow_ >= 0) return InsertRow_;
  return EditingRecord(DataSet()) ? CurrentRow_ : -1;
}

int TDataSetModel::RecNoOfRow(int Row) const {
  if (RemovedRow_ >= 0) {
    // While a deleted record's row is being removed, the other rows already
    // show the records that now stand under their numbers.
    if (Row == RemovedRow_) return 0;
    // With row 3 being removed, row 2 is record 3 as before, while row 4, once record 5, now reads
    // record 4.
    return Row < RemovedRow_ ? Row + 1 : Row;
  }
  // The new row has no number of its own among the stored records, so rows below it are one
  // behind: with the new row at 3, row 2 is record 3 and row 4 is record 4.
  return InsertRow_ >= 0 && Row > InsertRow_ ? Row : Row + 1;
}

TField* TDataSetModel::FieldAt(int Column) const {
  if (Column < 0 || Column >= static_cast<int>(Columns_.size())) return nullptr;
  return Columns_[static_cast<std::size_t>(Column)];
}

// Field pointers, cached blocks and the insert row all belong to the previous state of the
// dataset, so they are dropped together inside the reset bracket, before views can ask for cells
// again.
void TDataSetModel::Reset() {
  beginResetModel();
  Columns_.clear();
  KeyField_ = nullptr;
  Blocks_.clear();
  InsertRow_ = -1;
  TDataSet* dataSet = DataSet();
  if (Active() && dataSet != nullptr) {
    CodePage_ = dataSet->CodePage();
    for (TField* field : dataSet->Fields()) {
      if (field->Visible()) Columns_.push_back(field);
    }
    ResolveKeyField();
    if (Inserting(dataSet)) {
      InsertRow_ = std::max(dataSet->RecNo() - 1, 0);
    }
  }
  Rows_ = DataSetRows();
  // Keeps the insert row within the table; with no rows at all it becomes -1, meaning none.
  if (InsertRow_ >= Rows_) InsertRow_ = Rows_ - 1;
  endResetModel();
  // UpdateCurrentRow never computes -2, so currentRowChanged is emitted after every reset, even
  // when the row number is the same. It comes after endResetModel so that receivers find the new
  // rows in place.
  CurrentRow_ = -2;
  UpdateCurrentRow();
}

void TDataSetModel::EmitAllChanged() {
  // Without rows or columns there is no valid corner index to announce.
  if (Rows_ > 0 && !Columns_.empty()) {
    emit dataChanged(index(0, 0), index(Rows_ - 1, static_cast<int>(Columns_.size()) - 1));
  }
}

void TDataSetModel::Sync() {
  TDataSet* dataSet = DataSet();
  // Any record may have changed or shifted its number, so nothing cached is kept, whichever branch
  // follows.
  Blocks_.clear();
  const int rows = DataSetRows();
  const bool inserting = Inserting(dataSet);
  if (inserting && InsertRow_ < 0) {
    // The new record stands where the dataset shows it: at the end while
    // appending, else before the record that was current.
    const bool atEnd = dataSet->CurrentBookmarkFlag() == orvane::TBookmarkFlag::bfEOF || CurrentRow_ < 0;
    // With 10 rows and row 4 current, the new row is 4 and the old row 4 becomes 5, which
    // RecNoOfRow maps to record 5 as before. When appending, the new row is 10.
    const int row = atEnd ? Rows_ : std::min(CurrentRow_, Rows_);
    // Entering the insert state should add exactly one row; any other difference means more has
    // changed than one insertion can describe.
    if (rows != Rows_ + 1) {
      Reset();
      return;
    }
    beginInsertRows(QModelIndex(), row, row);
    InsertRow_ = row;
    Rows_ = rows;
    endInsertRows();
  } else if (!inserting && InsertRow_ >= 0) {
    // With 10 records and one being inserted, Rows_ is 11. A count of 10 now means the insert was
    // cancelled; 11 means it was posted, so the row stays and only its mapping changes.
    if (rows == Rows_ - 1) {
      // Cancelled: the new row goes.
      beginRemoveRows(QModelIndex(), InsertRow_, InsertRow_);
      InsertRow_ = -1;
      Rows_ = rows;
      endRemoveRows();
    } else if (rows != Rows_) {
      Reset();
      return;
    }
    // From here the row is an ordinary record read through the cache, and the rows below it get
    // their plain numbers back.
    InsertRow_ = -1;
    EmitAllChanged();
  } else if (rows == Rows_ - 1 && CurrentRow_ >= 0 && CurrentRow_ < Rows_) {
    // A deleted record: the rows after it move up.
    RemovedRow_ = CurrentRow_;
    // CurrentRow_ still holds the position from before the deletion. Receivers of the announcement
    // may read cells while Rows_ has the old count and the dataset is already one record shorter,
    // which is why RemovedRow_ is set around this call.
    beginRemoveRows(QModelIndex(), CurrentRow_, CurrentRow_);
    RemovedRow_ = -1;
    Rows_ = rows;
    endRemoveRows();
    EmitAllChanged();
  } else if (rows == Rows_) {
    EmitAllChanged();
  } else {
    Reset();
    return;
  }
  // Comes last because the branches above need the old CurrentRow_, and because receivers of the
  // signal should find the row count already settled.
  UpdateCurrentRow();
}

// ---- notifications -------------------------------------------------------------------------------

void TDataSetModel::ActiveChanged() { Reset(); }

void TDataSetModel::LayoutChanged() { Reset(); }

void TDataSetModel::DataSetChanged() { Sync(); }

void TDataSetModel::EditingChanged() { Sync(); }

void TDataSetModel::DataSetScrolled(int /*Distance*/) {
  // A move can reveal a changed record count, which needs the full comparison. A plain move keeps
  // the cached blocks.
  if (DataSetRows() != Rows_) {
    Sync();
    return;
  }
  UpdateCurrentRow();
}

void TDataSetModel::RecordChanged(TField* Field) {
  const int row = LiveRow() >= 0 ? LiveRow() : CurrentRow_;
  if (row < 0 || row >= Rows_ || Columns_.empty()) return;
  // Drops the whole block holding the record so that it is read again on demand: row 70 is record
  // 71, in block 70 / 64 = 1, which covers records 65 to 128.
  Blocks_.erase((RecNoOfRow(row) - 1) / kBlockRows);
  int first = 0;
  int last = static_cast<int>(Columns_.size()) - 1;
  const auto it = std::find(Columns_.begin(), Columns_.end(), Field);
  // A null field, or one that is not among the columns, leaves the range at the whole row.
  if (Field != nullptr && it != Columns_.end()) first = last = static_cast<int>(it - Columns_.begin());
  emit dataChanged(index(row, first), index(row, last));
}

// ---- cells ---------------------------------------------------------------------------------------

TDataSetModel::TCell TDataSetModel::ReadCell(TField& Field) const {
  // Reads whichever record the fields stand on: the window's record inside a ReadWindow callback,
  // otherwise the current one. Errors are caught per cell, so one bad value does not lose the
  // block around it.
  TCell cell;
  try {
    if (IsBoolean(Field)) {
      cell.Check = static_cast<std::int8_t>(Field.AsBoolean() ? Qt::Checked : Qt::Unchecked);
    } else {
      cell.Display = DecodeText(Field.DisplayText(), CodePage_);
    }
  } catch (...) {
    // A value that can't be read shows as empty.
  }
  return cell;
}

void TDataSetModel::SetKeyField(const std::string& Name) {
  KeysWanted_ = true;
  KeyFieldName_ = Name;
  // Blocks read before this call hold no keys, or those of another field.
  Blocks_.clear();
  ResolveKeyField();
}

// Reset runs this again, since the pointer must come from the fields of the dataset as it is now
// open. The key field need not be a visible column.
void TDataSetModel::ResolveKeyField() {
  KeyField_ = nullptr;
  TDataSet* dataSet = DataSet();
  if (!KeysWanted_ || !Active() || dataSet == nullptr) return;
  if (!KeyFieldName_.empty()) {
    KeyField_ = dataSet->FindField(KeyFieldName_);
  } else if (dataSet->FieldCount() > 0) {
    KeyField_ = dataSet->Fields()[0];
  }
}

std::int64_t TDataSetModel::ReadKey() const {
  if (KeyField_ == nullptr) return kNoKey;
  try {
    if (KeyField_->IsNull()) return kNoKey;
    return KeyField_->AsInteger();
  } catch (...) {
    return kNoKey;
  }
}

// Answers the block holding Row's record, loading it if needed, and sets InBlock to the row's
// place in it. The pointer holds only until the cache next drops or clears blocks, so callers use
// it at once.
const TDataSetModel::TBlock* TDataSetModel::CachedBlock(int Row, int& InBlock) const {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return nullptr;
  const int recNo = RecNoOfRow(Row);
  if (recNo < 1) return nullptr;
  const int block = (recNo - 1) / kBlockRows;
  auto it = Blocks_.find(block);
  if (it == Blocks_.end()) {
    // The cache holds at most 64 blocks of 64 records, 4096 in all. Dropping by distance keeps the
    // neighbours of the area being painted.
    if (Blocks_.size() >= kMaxBlocks) {
      // Drop the block farthest from the one wanted.
      auto farthest = Blocks_.begin();
      for (auto b = Blocks_.begin(); b != Blocks_.end(); ++b) {
        if (std::abs(b->first - block) > std::abs(farthest->first - block)) farthest = b;
      }
      Blocks_.erase(farthest);
    }
    TBlock loaded;
    const std::size_t columns = Columns_.size();
    loaded.Cells.reserve(kBlockRows * columns);
    try {
      // Record numbers start at 1, so block 1 begins at record 65. Cells are appended record by
      // record in column order, the layout CachedCell computes with.
      loaded.Rows = dataSet->ReadWindow(block * kBlockRows + 1, kBlockRows, [&](int) {
        for (TField* field : Columns_) loaded.Cells.push_back(ReadCell(*field));
        if (KeysWanted_) loaded.Keys.push_back(ReadKey());
      });
    } catch (...) {
      // A failed block is not stored, so the next request tries again.
      return nullptr;
    }
    RecordsRead_ += loaded.Rows;
    it = Blocks_.emplace(block, std::move(loaded)).first;
  }
  // Record 71 in block 1 gives 71 - 1 - 64 = 6. The last block may be short, so a place beyond the
  // rows actually read has no cells.
  InBlock = recNo - 1 - block * kBlockRows;
  if (InBlock >= it->second.Rows) return nullptr;
  return &it->second;
}

const TDataSetModel::TCell* TDataSetModel::CachedCell(int Row, int Column) const {
  int inBlock = 0;
  const TBlock* block = CachedBlock(Row, inBlock);
  if (block == nullptr) return nullptr;
  // With 5 columns, place 6 and column 2 give cell 32. The column is not checked here; data has
  // already done so through FieldAt.
  return &block->Cells[static_cast<std::size_t>(inBlock) * Columns_.size() + static_cast<std::size_t>(Column)];
}

bool TDataSetModel::RowKey(int Row, std::int32_t& Key) const {
  if (Row < 0 || Row >= Rows_ || !Active() || !KeysWanted_) return false;
  std::int64_t key = kNoKey;
  // The live row's key is read from the fields, so it reflects a value not yet posted.
  if (Row == LiveRow()) {
    key = ReadKey();
  } else {
    int inBlock = 0;
    const TBlock* block = CachedBlock(Row, inBlock);
    if (block == nullptr || block->Keys.empty()) return false;
    key = block->Keys[static_cast<std::size_t>(inBlock)];
  }
  if (key == kNoKey) return false;
  Key = static_cast<std::int32_t>(key);
  return true;
}

bool TDataSetModel::VisitRow(int Row, const std::function<void()>& Visit) const {
  return VisitRows(Row, 1, [&](int) { Visit(); }) == 1;
}

int TDataSetModel::VisitRows(int First, int Count, const std::function<void(int Row)>& Visit) const {
  TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr) return 0;
  // The sum is formed in 64 bits, so a large Count cannot overflow before it is cut to the row
  // count.
  const int end = static_cast<int>(std::min<std::int64_t>(std::int64_t{First} + std::max(Count, 0), Rows_));
  const int live = LiveRow();
  int visited = 0;
  for (int row = std::max(First, 0); row < end;) {
    // The fields already stand on this record, so it needs no window and does not count in
    // RecordsRead.
    if (row == live) {
      Visit(row);
      ++visited;
      ++row;
      continue;
    }
    // Gathers rows with consecutive record numbers into one window, stopping at the live row. With
    // a new record at row 3, rows 0 to 5 become a window of records 1 to 3, a direct visit, and a
    // window of records 4 and 5.
    const int recNo = RecNoOfRow(row);
    int next = row + 1;
    while (next < end && next != live && RecNoOfRow(next) == recNo + (next - row)) ++next;
    if (recNo >= 1) {
      const int read = dataSet->ReadWindow(recNo, next - row, [&](int RecNo) { Visit(row + (RecNo - recNo)); });
      RecordsRead_ += read;
      visited += read;
    }
    row = next;
  }
  return visited;
}

QString TDataSetModel::EditText(int Row, int Column) const {
  TField* field = FieldAt(Column);
  if (field == nullptr) return {};
  std::string text;
  // The editor's text is read afresh and not cached, as it is wanted for single cells. A row that
  // cannot be visited leaves the text empty.
  try {
    VisitRow(Row, [&] { text = field->Text(); });
  } catch (...) {
    return {};
  }
  return DecodeText(text, CodePage_);
}

int TDataSetModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : Rows_; }

int TDataSetModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= Rows_ || !Active()) return {};
  TField* field = FieldAt(Index.column());
  if (field == nullptr) return {};
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::CheckStateRole: {
      // Declared outside the branch because the cell pointer may refer to it until the answer is
      // built.
      TCell live;
      const TCell* cell = nullptr;
      if (Index.row() == LiveRow()) {
        live = ReadCell(*field);
        cell = &live;
      } else {
        cell = CachedCell(Index.row(), Index.column());
      }
      if (cell == nullptr) return {};
      if (Role == Qt::CheckStateRole) {
        // Check decides which role answers: a text cell has no check state and a boolean cell no
        // text, so a view never draws both.
        return cell->Check < 0 ? QVariant() : QVariant(static_cast<int>(cell->Check));
      }
      return cell->Check < 0 ? QVariant(cell->Display) : QVariant();
    }
    case Qt::EditRole:
      return IsBoolean(*field) ? QVariant() : QVariant(EditText(Index.row(), Index.column()));
    case Qt::TextAlignmentRole:
      return field->Alignment() == orvane::TAlignment::taRightJustify
                 ? QVariant(static_cast<int>(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant();
    default:
      return {};
  }
}

QVariant TDataSetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  TField* field = FieldAt(Section);
  return field != nullptr ? QVariant(DecodeText(field->DisplayLabel(), CodePage_)) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TField* field = FieldAt(Index.column());
  if (field != nullptr && !ReadOnly() && field->CanModify()) {
    // Booleans are toggled by their check box and are not marked editable, so no text editor opens
    // on them.
    result |= IsBoolean(*field) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
  }
  return result;
}

// ---- editing -------------------------------------------------------------------------------------

void TDataSetModel::MoveTo(int Row) {
  TDataSet* dataSet = DataSet();
  // Moving to the current or live row does nothing, which keeps a pending edit there from being
  // ended.
  if (dataSet == nullptr || !Active() || Row == CurrentRow_ || Row == LiveRow()) return;
  dataSet->CheckBrowseMode();
  // The record number is taken only after CheckBrowseMode has ended the edit. With a new record at
  // row 3, row 5 is record 5 while inserting, but record 6 once it is posted and Sync has cleared
  // InsertRow_.
  dataSet->SetRecNo(RecNoOfRow(Row));
}

bool TDataSetModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  TDataSet* dataSet = DataSet();
  TField* field = FieldAt(Index.column());
  if (!Index.isValid() || dataSet == nullptr || field == nullptr || !Active() || ReadOnly()) return false;
  const bool check = Role == Qt::CheckStateRole && IsBoolean(*field);
  if (!check && Role != Qt::EditRole) return false;
  try {
    // Must precede Edit, which works on the dataset's current record.
    MoveTo(Index.row());
    dataSet->Edit();
    if (check) {
      field->SetAsBoolean(Value.toInt() == Qt::Checked);
    } else {
      field->SetText(EncodeText(Value.toString(), CodePage_));
    }
    dataSet->Post();
    return true;
  } catch (const orvane::EAbort&) {
  } catch (const std::exception& e) {
    // Cancel may fail too; its error is swallowed so that the first message is the one reported.
    try {
      dataSet->Cancel();
    } catch (...) {
    }
    emit editFailed(DecodeText(e.what(), CodePage_));
    return false;
  } catch (...) {
  }
  // Reached after EAbort or an exception of an unknown type: the edit is dropped without a
  // message.
  try {
    dataSet->Cancel();
  } catch (...) {
  }
  return false;
}

}  // namespace vl
