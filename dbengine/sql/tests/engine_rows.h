// Runs a SELECT through a statement handle and reads its result cursor:
// every record in the cursor's order, every field by the cursor's field
// definitions.  The canonical row form is that of sqlite_mirror.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane::select_tests {

// One value of a result record: Kind 0 NULL, 1 number, 2 text.
struct TResultValue {
  int Kind = 0;
  double Number = 0;
  std::string Text;
};

// Reads field FieldNo of Record; a type the readers here do not know gives
// the text "<type N>".
inline TResultValue ReadResultField(const TTableCursor& Cursor, int FieldNo, const std::uint8_t* Record) {
  const TFieldDescriptor& field = Cursor.GetFieldDef(FieldNo);
  TResultValue value;
  bool isNull = false;
  std::array<std::uint8_t, 1024> raw{};
  if (field.Size >= raw.size()) {
    value.Kind = 2;
    value.Text = "<size " + std::to_string(field.Size) + ">";
    return value;
  }
  Cursor.GetField(FieldNo, Record, isNull, raw.data());
  if (isNull) return value;
  value.Kind = 1;
  switch (field.DataType) {
    case dtString:
      value.Kind = 2;
      value.Text = reinterpret_cast<const char*>(raw.data());
      break;
    case dtSmallInt:
      value.Number = LoadUnaligned<std::int16_t>(raw.data());
      break;
    case dtWord:
    case dtBoolean:
      value.Number = LoadUnaligned<std::uint16_t>(raw.data());
      break;
    case dtInteger:
      value.Number = LoadUnaligned<std::int32_t>(raw.data());
      break;
    case dtLargeInt:
      value.Number = static_cast<double>(LoadUnaligned<std::int64_t>(raw.data()));
      break;
    case dtFloat:
      value.Number = LoadUnaligned<double>(raw.data());
      break;
    default:
      value.Kind = 2;
      value.Text = "<type " + std::to_string(field.DataType) + ">";
      break;
  }
  return value;
}

// Calls OnRow for every record of the result cursor, with its values.
inline void ForEachResultRow(TFilteredCursor& Cursor,
                             const std::function<void(const std::vector<TResultValue>&)>& OnRow) {
  std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
  std::vector<TResultValue> values(Cursor.GetFieldCount());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    for (int field = 1; field <= Cursor.GetFieldCount(); ++field) {
      values[static_cast<std::size_t>(field - 1)] = ReadResultField(Cursor, field, record.data());
    }
    OnRow(values);
  }
}

// How RunSelect runs a statement and reads its result.
struct TRunOptions {
  bool RequestLive = false;
  // The row loop walks the joined rows from the end (TDataQuery::WalkFromEnd).
  bool WalkFromEnd = false;
  // A canned result is read in the order its rows were stored, which is the
  // row loop's, rather than in its index's.
  bool StoredOrder = false;
};

// Prepares and runs Sql on Directory; OnRow sees every row of the result.
// True when the result is canned.  Engine errors pass through.
inline bool RunSelect(TDataDirectory* Directory, const std::string& Sql, const TRunOptions& Options,
                      const std::function<void(const std::vector<TResultValue>&)>& OnRow) {
  TQueryStatement statement(Directory);
  statement.RequestLive = Options.RequestLive;
  statement.Prepare(Sql);
  statement.Query().WalkFromEnd = Options.WalkFromEnd;
  TFilteredCursor* cursor = nullptr;
  statement.Execute(cursor);
  const bool canned = !statement.ResultIsLive();
  if (cursor == nullptr) return canned;
  if (canned && Options.StoredOrder) cursor->SelectIndex(kPhysicalOrder);
  ForEachResultRow(*cursor, OnRow);
  return canned;
}

inline void RunSelect(TDataDirectory* Directory, const std::string& Sql, bool RequestLive,
                      const std::function<void(const std::vector<TResultValue>&)>& OnRow) {
  RunSelect(Directory, Sql, TRunOptions{.RequestLive = RequestLive}, OnRow);
}

}  // namespace orvane::select_tests
