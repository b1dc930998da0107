// Test scaffolding for running SELECT statements: an engine with one session
// on a scratch database folder, tables made from a column list and rows of
// values, statements prepared and run, and results read back as texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/table_creation.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane::select_tests {

// A value of a test row: NULL, an integer, a float or a text.
using TCell = std::variant<std::monostate, std::int64_t, double, std::string>;
// A default-built TCell holds std::monostate, its first alternative, which Put turns into a NULL
// field.
inline const TCell kNull{};

// Tests fill this by position, so the member order is part of its use: {"b", dtBcd, 0, 0, 2} sets
// Size 0, SubType 0 and Scale 2, while {"x", dtInteger} leaves the rest at their defaults.
struct TTestColumn {
  std::string Name;
  std::uint8_t Type = dtInteger;
  std::uint16_t Size = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Scale = 0;  // decimals of BCD
};

struct TTestIndex {
  std::string Name;  // empty: the primary key
  // Column numbers counted from 1, in the order of the table's column list.
  std::vector<std::int16_t> Fields;
  // CreateTable makes an unnamed index unique whatever is given here.
  bool Unique = false;
  bool CaseInsensitive = false;
  // Holds for the whole index: CreateTable copies it to each of the index's fields.
  bool Descending = false;
};

// A field's value in a record as text: "NULL", the number, or the text.
inline std::string CellText(TTableCursor& Cursor, int FieldNo, const std::uint8_t* Buffer) {
  const TFieldDescriptor& field = Cursor.GetFieldDef(FieldNo);
  // At least 8 bytes, so the fixed-size number copies below stay inside the buffer for narrow
  // fields too, plus one zero byte that ends a string filling its whole field.
  std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, 8) + 1, 0);
  bool isNull = false;
  Cursor.GetField(FieldNo, Buffer, isNull, value.data());
  if (isNull) return "NULL";
  switch (field.DataType) {
    case dtString:
      return std::string(reinterpret_cast<const char*>(value.data()));
    case dtSmallInt: {
      std::int16_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      return std::to_string(v);
    }
    case dtWord:
    case dtBoolean: {
      std::uint16_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      return std::to_string(v);
    }
    // Dates and times come out as their raw stored integers, so a test compares them with the
    // numbers it inserted, such as 700000.
    case dtInteger:
    case dtDate:
    case dtTime: {
      std::int32_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      return std::to_string(v);
    }
    case dtLargeInt: {
      std::int64_t v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      return std::to_string(v);
    }
    case dtFloat:
    case dtTimeStamp: {
      double v = 0;
      std::memcpy(&v, value.data(), sizeof v);
      char text[64];
      // Ten significant digits hide the noise of the last binary places and drop trailing zeros:
      // 4.0 prints as 4 and 1e12 as 1e+12. Expected texts must be written in this form.
      std::snprintf(text, sizeof text, "%.10g", v);
      return text;
    }
    case dtBcd: {
      TBcd bcd{};
      std::memcpy(&bcd, value.data(), sizeof bcd);
      char text[64];
      // The currency value counts ten-thousandths, so 1.25 arrives as 12500 and is divided back;
      // decimals past the fourth do not show.
      std::snprintf(text, sizeof text, "%.10g", static_cast<double>(BcdToCurrency(bcd)) / 10000.0);
      return text;
    }
    case dtBytes:
    case dtVarBytes: {
      static constexpr char kDigits[] = "0123456789abcdef";
      std::string text = "0x";
      // Prints the full physical width, high half of each byte first, so unused bytes at the end
      // of the field appear in the text as well.
      for (std::size_t i = 0; i < field.PhysicalSize; ++i) {
        text += kDigits[value[i] >> 4];
        text += kDigits[value[i] & 15];
      }
      return text;
    }
    default:
      return "?";
  }
}

// Every record of a cursor from its beginning, as "v1|v2|...".
inline std::vector<std::string> RowsOf(TFilteredCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<std::uint8_t> buffer(Cursor.GetRecordSize(), 0);
  // Rewinding first makes the result independent of where the cursor stood; afterwards it is left
  // past its last record, and a second call reads the same rows again.
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == 0) {
    std::string row;
    for (int i = 1; i <= Cursor.GetFieldCount(); ++i) {
      if (i > 1) row += "|";
      row += CellText(Cursor, i, buffer.data());
    }
    rows.push_back(row);
  }
  return rows;
}

// The bytes of a BLOB field of a record, read through its handle; nullopt
// for NULL.
inline std::optional<std::string> BlobBytes(TFilteredCursor& Cursor, int FieldNo, std::uint8_t* Record) {
  bool isNull = false;
  // No data buffer is passed because just the NULL flag is wanted here; the bytes come through the
  // blob calls below, which need the blob opened first and freed last. An empty BLOB gives an
  // empty string, distinct from nullopt.
  Cursor.GetField(FieldNo, Record, isNull, nullptr);
  if (isNull) return std::nullopt;
  Cursor.OpenBlob(FieldNo, Record, kBlobModeRead, false, false);
  std::string bytes(Cursor.GetBlobSize(FieldNo, Record, false), '\0');
  Cursor.GetBlob(FieldNo, Record, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
  Cursor.FreeBlob(FieldNo, Record, false);
  return bytes;
}

// A record with every field: a BLOB field's bytes (nullopt for NULL), any
// other field as CellText gives it.
using TStoredRow = std::vector<std::optional<std::string>>;

// Every record of a table of Directory, in the order of its primary index.
inline std::vector<TStoredRow> StoredRows(TDataDirectory* Directory, const std::string& Table) {
  TFilteredCursor cursor(Directory);
  cursor.SetTableName(Table);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  std::vector<TStoredRow> rows;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    // The reference holds until the next emplace_back, which may move the rows; it is used within
    // this round of the loop and no longer.
    TStoredRow& row = rows.emplace_back();
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
      // CellText has no case for BLOBs and would give "?". The two kinds of field also differ in
      // how NULL looks: nullopt for a BLOB, the text "NULL" for the others.
      if (cursor.GetFieldDef(i).DataType == dtBlob) {
        row.push_back(BlobBytes(cursor, i, record.data()));
      } else {
        row.push_back(CellText(cursor, i, record.data()));
      }
    }
  }
  cursor.CloseCursor(false);
  return rows;
}

// For comparing results whose order is not fixed. Being a multiset it keeps duplicates, so a row
// returned twice instead of once still shows as a difference.
inline std::multiset<std::string> AsSet(const std::vector<std::string>& Rows) {
  return {Rows.begin(), Rows.end()};
}

// The field names of a cursor.
inline std::vector<std::string> NamesOf(TFilteredCursor& Cursor) {
  std::vector<std::string> names;
  for (int i = 1; i <= Cursor.GetFieldCount(); ++i) names.push_back(Cursor.GetCursorFieldDef(i).Field.Name);
  return names;
}

// Fixture for the SELECT tests. SetUp builds engine, session and folder in that order, the helpers
// create tables and run statements on Folder, and each statement is kept in Statements until
// TearDown. A derived fixture that creates tables in its own SetUp has to call this one first,
// since Folder is null until then.
class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Scratch.Valid());
    Engine.LoadLocales();
    Engine.Start();
    Session = std::make_unique<TEngineSession>(&Engine);
    Session->SetPrivateDir(Scratch.Subfolder("private"));
    Folder = Session->OpenDirectory("Dane", Scratch.Subfolder("data"), false, false);
  }
  // Undoes SetUp backwards: the statements work on Folder, which came from the session, and the
  // session works on the engine, so each goes before what it uses.
  void TearDown() override {
    Statements.clear();
    Session.reset();
    Engine.Stop();
  }

  void CreateTable(const std::string& Name, const std::vector<TTestColumn>& Columns,
                   const std::vector<std::vector<TCell>>& Rows, const std::vector<TTestIndex>& Indexes = {},
                   const std::string& Password = {}) {
    std::vector<TFieldDescriptor> fields;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
      TFieldDescriptor field;
      field.FieldNo = static_cast<std::int16_t>(i + 1);
      field.Name = Columns[i].Name;
      field.DataType = Columns[i].Type;
      field.Size = Columns[i].Size;
      field.SubType = Columns[i].SubType;
      field.Scale = Columns[i].Scale;
      fields.push_back(field);
    }
    std::vector<TIndexDescriptor> indexes;
    // Puts a default descriptor in front unless the caller's list starts with an unnamed index, so
    // the primary index takes the first place either way. {{"ByX", {1}}} becomes two entries,
    // {{"", {1}, true}, {"byk", {2}}} stays at two. An unnamed index therefore belongs at the head
    // of the list.
    if (Indexes.empty() || !Indexes.front().Name.empty()) indexes.emplace_back();
    for (const TTestIndex& wanted : Indexes) {
      TIndexDescriptor index;
      index.Name = wanted.Name;
      index.Unique = wanted.Unique || wanted.Name.empty();
      index.CaseInsensitive = wanted.CaseInsensitive;
      index.Descending = wanted.Descending;
      for (const std::int16_t field : wanted.Fields) {
        // FieldCount is the next free slot here and is raised on the following line, so both
        // arrays are filled at the same position.
        index.FieldDescending[index.FieldCount] = wanted.Descending ? 1 : 0;
        index.FieldNumbers[index.FieldCount++] = field;
      }
      indexes.push_back(index);
    }
    TTableHeaderSettings settings;
    settings.LocaleID = 0;
    settings.BlobBlockSize = 512;
    settings.IndexPageSize = 4096;
    if (!Password.empty()) {
      settings.Encrypted = true;
      settings.Password = Password;
    }
    CreateTableFiles(*Folder, Name, settings, fields, indexes, {});
    Insert(Name, Rows);
  }

  // The tables of the join tests, of integer columns x and y: a (1,10),
  // (2,20), (3,30); b (1,100), (1,101), (3,300), (4,400) with the index ByX
  // on x; c (1,7), (2,8).
  void CreateJoinTables() {
    const std::vector<TTestColumn> columns = {{"x", dtInteger}, {"y", dtInteger}};
    CreateTable("a", columns, {{std::int64_t{1}, std::int64_t{10}}, {std::int64_t{2}, std::int64_t{20}},
                               {std::int64_t{3}, std::int64_t{30}}});
    // x holds 1 twice, so ByX must not be unique.
    CreateTable("b", columns, {{std::int64_t{1}, std::int64_t{100}}, {std::int64_t{1}, std::int64_t{101}},
                               {std::int64_t{3}, std::int64_t{300}}, {std::int64_t{4}, std::int64_t{400}}},
                {{"ByX", {1}, false}});
    CreateTable("c", columns, {{std::int64_t{1}, std::int64_t{7}}, {std::int64_t{2}, std::int64_t{8}}});
  }

  void Insert(const std::string& Name, const std::vector<std::vector<TCell>>& Rows) {
    TFilteredCursor cursor(Folder);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    for (const std::vector<TCell>& row : Rows) {
      // The one buffer serves all rows, so it is reset before each; otherwise a row shorter than
      // the table would carry over values of the row before.
      cursor.InitRecord(record.data());
      for (std::size_t i = 0; i < row.size(); ++i) Put(cursor, static_cast<int>(i + 1), record.data(), row[i]);
      cursor.AppendRecord(record.data());
    }
  }

  // Converts a cell to the field's stored form and puts it in the record. The branch order
  // matters: text is copied as it is for any field type, and BCD is tested before integers because
  // a BCD column takes both integer and float cells.
  static void Put(TFilteredCursor& Cursor, int FieldNo, std::uint8_t* Record, const TCell& Cell) {
    const TFieldDescriptor& field = Cursor.GetFieldDef(FieldNo);
    std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, 8) + 1, 0);
    if (std::holds_alternative<std::monostate>(Cell)) {
      Cursor.PutField(FieldNo, Record, false, true, nullptr);
      return;
    }
    if (const auto* text = std::get_if<std::string>(&Cell)) {
      // Longer text is cut so that the buffer's last zero byte survives.
      std::memcpy(value.data(), text->data(), std::min(text->size(), value.size() - 1));
    } else if (field.DataType == dtBcd) {
      const double d = std::holds_alternative<double>(Cell) ? std::get<double>(Cell)
                                                            : static_cast<double>(std::get<std::int64_t>(Cell));
      TBcd bcd{};
      // Goes through ten-thousandths, rounded to the nearest: 2.75 becomes 27500 and is then
      // stored with the field's own Scale.
      CurrencyToBcd(field.Scale, bcd, static_cast<Currency>(std::llround(d * 10000.0)));
      std::memcpy(value.data(), &bcd, sizeof bcd);
    } else if (const auto* number = std::get_if<std::int64_t>(&Cell)) {
      const std::int64_t v = *number;
      switch (field.DataType) {
        case dtSmallInt: { const auto s = static_cast<std::int16_t>(v); std::memcpy(value.data(), &s, 2); break; }
        case dtLargeInt: std::memcpy(value.data(), &v, 8); break;
        case dtFloat:
        case dtTimeStamp: { const double d = static_cast<double>(v); std::memcpy(value.data(), &d, 8); break; }
        // Takes the remaining types as 32-bit values, among them integer, word, date and time. The
        // casts cut a number that does not fit the field.
        default: { const auto i = static_cast<std::int32_t>(v); std::memcpy(value.data(), &i, 4); break; }
      }
    } else {
      // Writes the eight bytes of a double, so outside BCD a float cell belongs in a float or
      // timestamp column.
      const double d = std::get<double>(Cell);
      std::memcpy(value.data(), &d, 8);
    }
    Cursor.PutField(FieldNo, Record, false, true, value.data());
  }

  // Each statement has its own heap object, so the reference stays good when the vector grows, and
  // a cursor from Run can be read while its statement is still held.
  TQueryStatement& NewStatement() {
    Statements.push_back(std::make_unique<TQueryStatement>(Folder));
    return *Statements.back();
  }

  // Gives a prepared statement's one parameter the integer Value.
  static void SetIntegerParam(TQueryStatement& Statement, std::int32_t Value) {
    TParamDescriptor descriptor;
    descriptor.Number = 1;
    descriptor.DataType = dtInteger;
    descriptor.Size = 4;
    // All five bytes start as 1 and the value overwrites the last four, which leaves a leading
    // byte of 1 before the integer.
    std::vector<std::uint8_t> data(5, 1);
    std::memcpy(data.data() + 1, &Value, 4);
    Statement.SetParams({&descriptor, 1}, data);
  }

  // Prepares and runs Sql; the result cursor of the run.
  TFilteredCursor& Run(std::string_view Sql, bool RequestLive = false, bool Plan = false) {
    TQueryStatement& statement = NewStatement();
    statement.RequestLive = RequestLive;
    statement.GeneratePlan = Plan;
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    // EXPECT is used because ASSERT needs a function returning void; the throw below then stops a
    // test that has no cursor to read. Engine errors raised by Prepare or Execute pass through to
    // the caller, which ErrorOf relies on.
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    if (result == nullptr) throw std::runtime_error("no result cursor for " + std::string(Sql));
    return *result;
  }

  std::vector<std::string> Select(std::string_view Sql, bool RequestLive = false) {
    return RowsOf(Run(Sql, RequestLive));
  }

  // The rows of Sql run with the statement's MaxRowCount set.
  std::vector<std::string> SelectLimited(std::string_view Sql, std::int32_t MaxRowCount) {
    TQueryStatement& statement = NewStatement();
    statement.SetMaxRowCount(MaxRowCount);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    if (result == nullptr) throw std::runtime_error("no result cursor for " + std::string(Sql));
    return RowsOf(*result);
  }

  // Prepares and runs an INSERT, UPDATE, DELETE or transaction statement;
  // its RowsAffected.
  std::uint32_t Change(std::string_view Sql, bool Plan = false) {
    TQueryStatement& statement = NewStatement();
    statement.GeneratePlan = Plan;
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    // A statement that changes data must leave the cursor pointer null.
    EXPECT_EQ(result, nullptr) << Sql;
    return statement.RowsAffected;
  }

  // The engine message of the error Action raises, "(no error)" otherwise.
  static std::string ErrorOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EORVANEEngineError& error) {
      return GetErrorMessage(error.ErrorCode(), error.Context());
    }
    return "(no error)";
  }

  // Stops after Prepare, so a fault that arises while rows are processed does not show here; such
  // tests wrap Run in ErrorOf.
  std::string PrepareError(std::string_view Sql) {
    return ErrorOf([&] { NewStatement().Prepare(Sql); });
  }

  // Members are destroyed in reverse order, so the scratch folder, declared first, outlives the
  // engine, the session and the statements.
  testing::TTempFolder Scratch;
  TDataEngine Engine;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Folder = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> Statements;
};

}  // namespace orvane::select_tests
