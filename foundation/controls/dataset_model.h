// TDataSetModel: a Qt table model that is a data link of a dataset.
//
// Contract:
// - Columns are the dataset's visible fields in field order; the header is the
//   field's display label.  Rows are the dataset's records in its order, plus
//   the new record while the dataset inserts one (at the place the dataset
//   shows it).
// - Cells: DisplayRole is the field's DisplayText; EditRole its Text; boolean
//   fields show a check state (CheckStateRole) instead of a text; numbers are
//   right-aligned.  Texts are converted between the dataset's code page
//   (Windows-1250 for the program's tables) and QString here and nowhere else.
// - Cells are read in windows of records by number (TDataSet::ReadWindow): the
//   dataset keeps its current record and state and fires no scroll event, so
//   views paint without moving the data.  The row of a record being edited or
//   inserted shows the edit.
// - Dataset notifications become model signals: a changed record or field
//   becomes dataChanged; entering and leaving the insert state, and a deleted
//   record, become row insertions and removals; opening, closing, a new layout
//   and any change the model cannot attribute become a reset.  The current
//   record's row is reported by currentRowChanged (-1 when the dataset cannot
//   tell).
// - setData moves the dataset to the row, edits, sets the value (EditRole
//   through the field's SetText, CheckStateRole for booleans) and posts; a
//   failure cancels the edit, leaves by editFailed with the message, and
//   answers false (a silent abort only answers false).
// - Row keys (for views that mark rows by a key list): after SetKeyField the
//   integer value of that field (the dataset's first field when the name is
//   empty) is read with each row's cells; RowKey answers it, false for a row
//   without one (no such field, NULL, unreadable).
// - VisitRow and VisitRows let a view read any field of rows' records
//   without moving the dataset.  RecordsRead counts the records read for cells, keys and
//   VisitRow, so that tests and benchmarks can see how much a view reads.
// - Main thread only.  No exception leaves the model's Qt interface; MoveTo
//   and VisitRow, called by views, let dataset errors pass to them.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"

namespace vl {

class TDataSetModel : public QAbstractTableModel, public orvane::TDataLink {
  Q_OBJECT

 public:
  explicit TDataSetModel(QObject* Parent = nullptr);
  ~TDataSetModel() override;

  orvane::TField* FieldAt(int Column) const;
  // The current record's row, -1 when unknown or none.
  int CurrentRow() const { return CurrentRow_; }

  // Reads row keys from the named field (the first field when empty).
  void SetKeyField(const std::string& Name);
  bool RowKey(int Row, std::int32_t& Key) const;
  // Runs Visit while the dataset's fields read Row's record (the dataset does
  // not move); false, without calling Visit, when there is no such row.
  // Exceptions of the dataset and of Visit pass through.
  bool VisitRow(int Row, const std::function<void()>& Visit) const;
  // Runs Visit(Row) for each existing row from First to First + Count - 1,
  // in order, while the dataset's fields read that row's record; records
  // that follow one another are read in one window.  Answers the number of
  // rows visited.  Exceptions of the dataset and of Visit pass through.
  int VisitRows(int First, int Count, const std::function<void(int Row)>& Visit) const;
  std::int64_t RecordsRead() const { return RecordsRead_; }
  // Moves the dataset to Row's record (an edit is posted or cancelled
  // first); dataset errors pass through.
  void MoveTo(int Row);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;

  // Text in a code page (1250, 28592, 65001; any other as Latin-1) and back;
  // characters the code page lacks become "?".
  static QString DecodeText(const std::string& Text, std::uint16_t CodePage);
  static std::string EncodeText(const QString& Text, std::uint16_t CodePage);

 signals:
  void editFailed(const QString& Message);
  void currentRowChanged(int Row);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int Distance) override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(orvane::TField* Field) override;

 private:
  struct TCell {
    QString Display;
    std::int8_t Check = -1;  // -1: no check box; else Qt::CheckState
  };
  struct TBlock {
    std::vector<TCell> Cells;  // rows x columns
    std::vector<std::int64_t> Keys;  // one per row when keys are read; kNoKey for none
    int Rows = 0;
  };
  static constexpr std::int64_t kNoKey = std::numeric_limits<std::int64_t>::min();

  void Reset();
  // Brings row count and rows in line with the dataset after a change.
  void Sync();
  int DataSetRows() const;
  void UpdateCurrentRow();
  // The row shown from the dataset's own current record (the edited or new
  // one), -1 when none.
  int LiveRow() const;
  // The dataset's record number of a row that is not the live one.
  int RecNoOfRow(int Row) const;
  TCell ReadCell(orvane::TField& Field) const;
  std::int64_t ReadKey() const;
  void ResolveKeyField();
  const TBlock* CachedBlock(int Row, int& InBlock) const;
  const TCell* CachedCell(int Row, int Column) const;
  QString EditText(int Row, int Column) const;
  void EmitAllChanged();

  static constexpr int kBlockRows = 64;
  static constexpr std::size_t kMaxBlocks = 64;

  std::vector<orvane::TField*> Columns_;
  int Rows_ = 0;
  int CurrentRow_ = -1;
  int InsertRow_ = -1;
  // The row of a deleted record while its removal is announced.
  int RemovedRow_ = -1;
  std::uint16_t CodePage_ = 1250;
  bool KeysWanted_ = false;
  std::string KeyFieldName_;
  orvane::TField* KeyField_ = nullptr;
  mutable std::int64_t RecordsRead_ = 0;
  mutable std::unordered_map<int, TBlock> Blocks_;
};

}  // namespace vl
