/*
 * Computes maxima, sums and counts over a dataset's rows and sets one field in all of them. These
 * functions pass a small visitor to ForEachRow, which does the walking, while TKeptPosition
 * restores the caller's row and controls even when a visitor throws. FieldValuesToStrings walks by
 * itself, without that guard, and ends on the first row.
 */
#include "datalayer/dataset_aggregates.h"

#include <algorithm>
#include <functional>

#include "datalayer/engine_text.h"

namespace vl {
namespace {

// Disables the controls and keeps the current row's bookmark; gives both
// back on the way out.
class TKeptPosition {
 public:
  explicit TKeptPosition(orvane::TDataSet& DataSet) : DataSet_(DataSet) {
    DataSet_.DisableControls();
    Bookmark_ = DataSet_.Bookmark();
  }
  ~TKeptPosition() {
    try {
      // The row is restored before the controls are enabled, so they come back on the caller's
      // row. Errors are swallowed because an exception leaving a destructor, above all during
      // unwinding, would end the program.
      if (!Bookmark_.empty() && DataSet_.BookmarkValid(Bookmark_)) DataSet_.GotoBookmark(Bookmark_);
    } catch (...) {
    }
    DataSet_.EnableControls();
  }
  TKeptPosition(const TKeptPosition&) = delete;
  TKeptPosition& operator=(const TKeptPosition&) = delete;

 private:
  orvane::TDataSet& DataSet_;
  orvane::TBookmark Bookmark_;
};

void ForEachRow(orvane::TDataSet& DataSet, const std::function<void()>& Visit) {
  if (DataSet.IsEmpty()) return;
  const TKeptPosition kept(DataSet);
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) Visit();
}

}  // namespace

std::int64_t MaxFieldValue(orvane::TDataSet& DataSet, std::string_view FieldName) {
  // Starting from 0 makes 0 the floor: values -5 and -2 give 0, while -5 and 7 give 7.
  std::int64_t largest = 0;
  ForEachRow(DataSet, [&] {
    const orvane::TField& field = DataSet.FieldByName(FieldName);
    if (!field.IsNull()) largest = std::max(largest, field.AsLargeInt());
  });
  return largest;
}

std::int64_t SumFieldValues(orvane::TDataSet& DataSet, std::string_view FieldName) {
  std::int64_t sum = 0;
  ForEachRow(DataSet, [&] {
    const orvane::TField& field = DataSet.FieldByName(FieldName);
    if (!field.IsNull()) sum += field.AsLargeInt();
  });
  return sum;
}

std::int64_t CountCheckedRows(orvane::TDataSet& MemoryData, std::string_view FlagField) {
  std::int64_t count = 0;
  ForEachRow(MemoryData, [&] {
    if (MemoryData.FieldByName(FlagField).AsBoolean()) ++count;
  });
  return count;
}

std::int64_t SumCheckedValues(orvane::TDataSet& MemoryData, std::string_view FlagField, std::string_view ValueField) {
  std::int64_t sum = 0;
  ForEachRow(MemoryData, [&] {
    const orvane::TField& value = MemoryData.FieldByName(ValueField);
    // A checked row with a null value adds nothing, though CountCheckedRows still counts it.
    if (MemoryData.FieldByName(FlagField).AsBoolean() && !value.IsNull()) sum += value.AsLargeInt();
  });
  return sum;
}

void SetFieldForAllRows(orvane::TDataSet& MemoryData, std::string_view FieldName, const orvane::TVariant& Value) {
  ForEachRow(MemoryData, [&] {
    // Each row is posted before the walk moves on, so an error midway leaves the earlier rows
    // already changed.
    MemoryData.Edit();
    MemoryData.FieldByName(FieldName).SetValue(Value);
    MemoryData.Post();
  });
}

void FieldValuesToStrings(orvane::TDataSet& Table, std::string_view FieldName, QStringList& Strings) {
  Strings.clear();
  for (Table.First(); !Table.Eof(); Table.Next()) Strings.append(FromCp1250(Table.FieldByName(FieldName).AsString()));
  Table.First();
}

}  // namespace vl
