// Test scaffolding for filters: a scratch folder with an engine and a
// session, and a table "Rekordy" with a field of every keyed type and an
// index of every kind:
//   ID integer        unique primary index
//   I  integer        non-unique index ByI
//   S  smallint       descending index BySDesc
//   L  largeint       no index
//   F  float          index ByF
//   T  text(12)       case-sensitive index ByT
//   C  text(12)       case-insensitive index ByC
//   N  text(12)       descending case-sensitive index ByNDesc
//   B  boolean        index ByB
//   D  date           composite index ByDI (D, I)
//   U  integer        no index
// Rows go in through the filtered cursor; the oracle evaluates a filter text
// on every live record with the expression layer alone.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane::filter_tests {

using testing::CodeOf;

inline constexpr int kId = 1;
inline constexpr int kI = 2;
inline constexpr int kS = 3;
inline constexpr int kL = 4;
inline constexpr int kF = 5;
inline constexpr int kT = 6;
inline constexpr int kC = 7;
inline constexpr int kN = 8;
inline constexpr int kB = 9;
inline constexpr int kD = 10;
inline constexpr int kU = 11;

// Index slots.
inline constexpr int kById = 0;
inline constexpr int kByI = 1;
inline constexpr int kBySDesc = 2;
inline constexpr int kByF = 3;
inline constexpr int kByT = 4;
inline constexpr int kByC = 5;
inline constexpr int kByNDesc = 6;
inline constexpr int kByB = 7;
inline constexpr int kByDI = 8;

struct TRow {
  std::int32_t Id = 0;
  std::optional<std::int32_t> I;
  std::optional<std::int16_t> S;
  std::optional<std::int64_t> L;
  std::optional<double> F;
  std::optional<std::string> T;
  std::optional<std::string> C;
  std::optional<std::string> N;
  std::optional<bool> B;
  std::optional<std::int32_t> D;  // day number
  std::optional<std::int32_t> U;
};

inline std::vector<TFieldDescriptor> RowFields() {
  struct TSpec {
    const char* Name;
    std::uint8_t Type;
    std::uint16_t Size;
  };
  const TSpec specs[] = {{"ID", dtInteger, 0}, {"I", dtInteger, 0},  {"S", dtSmallInt, 0},
                         {"L", dtLargeInt, 0}, {"F", dtFloat, 0},    {"T", dtString, 12},
                         {"C", dtString, 12},  {"N", dtString, 12},  {"B", dtBoolean, 0},
                         {"D", dtDate, 0},     {"U", dtInteger, 0}};
  std::vector<TFieldDescriptor> fields;
  std::uint16_t offset = 25;
  for (const TSpec& spec : specs) {
    TFieldDescriptor field;
    field.Name = spec.Name;
    field.DataType = spec.Type;
    field.Size = spec.Size;
    field.FieldNo = static_cast<std::int16_t>(fields.size() + 1);
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + 1 + field.PhysicalSize);
    fields.push_back(field);
  }
  return fields;
}

struct TKeySpec {
  std::int16_t FieldNo;
  bool Descending = false;
};

inline TIndexDescriptor RowIndex(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                 std::vector<TKeySpec> Keys, bool Unique, bool CaseInsensitive) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.CaseInsensitive = CaseInsensitive;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k].FieldNo;
    index.FieldDescending[k] = Keys[k].Descending ? 1 : 0;
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k].FieldNo - 1)]) + 1u;
  }
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

inline std::vector<TIndexDescriptor> RowIndexes(const std::vector<TFieldDescriptor>& Fields) {
  return {RowIndex(Fields, "", {{kId}}, true, false),
          RowIndex(Fields, "ByI", {{kI}}, false, false),
          RowIndex(Fields, "BySDesc", {{kS, true}}, false, false),
          RowIndex(Fields, "ByF", {{kF}}, false, false),
          RowIndex(Fields, "ByT", {{kT}}, false, false),
          RowIndex(Fields, "ByC", {{kC}}, false, true),
          RowIndex(Fields, "ByNDesc", {{kN, true}}, false, false),
          RowIndex(Fields, "ByB", {{kB}}, false, false),
          RowIndex(Fields, "ByDI", {{kD}, {kI}}, false, false)};
}

inline std::string MakeScratchFolder() {
  std::string pattern = "/tmp/orvane-filter-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern + "/";
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = MakeScratchFolder();
    ASSERT_FALSE(Folder.empty());
    Engine.LoadLocales();
    Engine.MaxTableIndexBufferSize = 64 << 20;
    Engine.MaxTableDataBufferSize = 64 << 20;
    Engine.MaxTableIndexBufferCount = 1 << 16;
    Engine.MaxTableDataBufferCount = 1 << 16;
    Engine.Start();
    SetDataEngine(&Engine);
    Session = std::make_unique<TEngineSession>(&Engine);
    Dir = Session->OpenDirectory("Dane", Folder, false, false);
  }
  void TearDown() override {
    Cursors.clear();
    Cursor = nullptr;
    Session.reset();
    SetDataEngine(nullptr);
    Engine.Stop();
    std::filesystem::remove_all(Folder);
  }

  // Creates the table with the given locale and opens Cursor on it.
  void MakeTable(std::uint32_t Locale = 0, bool Exclusive = true,
                 std::vector<TIndexDescriptor> Indexes = {}) {
    Fields = RowFields();
    if (Indexes.empty()) Indexes = RowIndexes(Fields);
    TTableHeaderSettings settings;
    settings.LocaleID = Locale;
    settings.IndexPageSize = 1024;
    {
      TSharedTable table(Dir);
      table.SetTableName("Rekordy");
      table.CreateFiles(settings, Fields, Indexes, nullptr);
      table.Close(false, false);
    }
    Cursor = &OpenCursor(Dir, Exclusive);
  }

  TFilteredCursor& OpenCursor(TDataDirectory* Directory, bool Exclusive) {
    Cursors.push_back(std::make_unique<TFilteredCursor>(Directory));
    TFilteredCursor& cursor = *Cursors.back();
    cursor.SetTableName("Rekordy");
    cursor.Exclusive = Exclusive;
    cursor.OpenCursor();
    return cursor;
  }

  static void PutText(TFilteredCursor& C, int Field, std::uint8_t* Buffer,
                      const std::optional<std::string>& Text) {
    C.PutField(Field, Buffer, false, true, Text ? Text->c_str() : nullptr);
  }
  template <typename T>
  static void PutValue(TFilteredCursor& C, int Field, std::uint8_t* Buffer, const std::optional<T>& Value) {
    if (Value) {
      C.PutField(Field, Buffer, false, true, &*Value);
    } else {
      C.PutField(Field, Buffer, false, true, nullptr);
    }
  }

  static std::vector<std::uint8_t> MakeRecord(TFilteredCursor& C, const TRow& Row) {
    std::vector<std::uint8_t> record(C.GetRecordSize(), 0);
    C.PutField(kId, record.data(), false, true, &Row.Id);
    PutValue(C, kI, record.data(), Row.I);
    PutValue(C, kS, record.data(), Row.S);
    PutValue(C, kL, record.data(), Row.L);
    PutValue(C, kF, record.data(), Row.F);
    PutText(C, kT, record.data(), Row.T);
    PutText(C, kC, record.data(), Row.C);
    PutText(C, kN, record.data(), Row.N);
    std::optional<std::uint16_t> flag;
    if (Row.B) flag = *Row.B ? 1 : 0;
    PutValue(C, kB, record.data(), flag);
    PutValue(C, kD, record.data(), Row.D);
    PutValue(C, kU, record.data(), Row.U);
    return record;
  }

  // Appends through C (Cursor by default); Reposition enters the record into
  // the cursor's view.
  void Append(const TRow& Row, bool Reposition = false, TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = MakeRecord(c, Row);
    c.AppendRecord(record.data(), Reposition, false, false, false, true);
  }

  // Appends many rows in one transaction.
  void AppendAll(const std::vector<TRow>& Rows) {
    Dir->StartTransaction({});
    for (const TRow& row : Rows) Append(row);
    Dir->Commit(false, true);
    Cursor->Resync();
  }

  // Positions C on the record with that ID (through the primary index, the
  // cursor's view aside) and deletes it.
  void DeleteId(std::int32_t Id, bool Reposition = false, TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = RecordOf(c, Id);
    c.DeleteRecord(record.data(), Reposition);
  }

  void ModifyId(std::int32_t Id, const TRow& Row, bool Reposition = false,
                TFilteredCursor* C = nullptr) {
    TFilteredCursor& c = C != nullptr ? *C : *Cursor;
    std::vector<std::uint8_t> record = RecordOf(c, Id);
    ASSERT_EQ(c.StartEdit(record.data()), 0);
    std::vector<std::uint8_t> changed = MakeRecord(c, Row);
    std::memcpy(changed.data(), record.data(), 25);
    c.ModifyRecord(changed.data(), true, false, Reposition);
  }

  // Stands C on the record with that ID through a located search by value
  // of the primary key field and answers its buffer.
  static std::vector<std::uint8_t> RecordOf(TFilteredCursor& C, std::int32_t Id) {
    std::vector<std::uint8_t> values(C.GetRecordSize(), 0);
    C.PutField(kId, values.data(), false, true, &Id);
    std::vector<std::uint8_t> out(C.GetRecordSize(), 0);
    const int own = C.CurrentIndex().Number;
    // LocateByIndex through the primary index, whatever the cursor's view.
    const bool found = C.LocateByIndex(kById, values.data(), out.data(), 0, false, 1);
    EXPECT_EQ(C.CurrentIndex().Number, own);
    EXPECT_TRUE(found) << "no record " << Id;
    return out;
  }

  static std::int32_t IdOf(TFilteredCursor& C, const std::uint8_t* Record) {
    bool isNull = true;
    std::int32_t id = 0;
    C.GetField(kId, Record, isNull, &id);
    return id;
  }

  // The IDs of C's view in its order, read forward.
  static std::vector<std::int32_t> ViewIds(TFilteredCursor& C) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(buffer.data()) == 0) ids.push_back(IdOf(C, buffer.data()));
    return ids;
  }

  // The same, read backward.
  static std::vector<std::int32_t> ViewIdsBackward(TFilteredCursor& C) {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.SetToEnd();
    while (C.GetPriorRecord(buffer.data()) == 0) ids.push_back(IdOf(C, buffer.data()));
    std::reverse(ids.begin(), ids.end());
    return ids;
  }

  // The oracle: the IDs of the live records in the order of index Index for
  // which Text (parsed, verified and prepared like a filter text, with the
  // same options) evaluates to TRUE, NULL counting as false.
  std::vector<std::int32_t> Expected(const std::string& Text, int Index,
                                     const TFilterOptions& Options = {}) {
    TFilteredCursor& scan = *Cursors.emplace_back(std::make_unique<TFilteredCursor>(Dir));
    scan.SetTableName("Rekordy");
    // Beside an exclusive cursor of the same folder.
    scan.NotCounted = true;
    scan.OpenCursor();
    scan.SetCurrentIndex(Index);
    scan.Resync();
    TExpressionParser& parser = *scan.GetParser();
    parser.SetText(Text, 1, 1);
    parser.NextToken();
    TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
    scan.GetVerifier()->Verify(tree.get(), true, true);
    TExpTokenHolder prepared(PrepareExpression(tree.get(), &scan,
                                               &TTableCursor::ReadColumnForExpression,
                                               scan.GetLocaleID(), Options.CaseInsensitive,
                                               Options.NoPartialCompare));
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(scan.GetRecordSize(), 0);
    scan.SetToBegin();
    while (scan.GetNextRecord(buffer.data()) == 0) {
      EvaluateExpression(prepared.get(), buffer.data(), &scan,
                         &TTableCursor::ReadColumnForExpression, scan.GetLocaleID());
      if (!prepared->IsNull && StoredValueIsTrue(*prepared)) ids.push_back(IdOf(scan, buffer.data()));
    }
    Cursors.pop_back();
    return ids;
  }

  std::string Folder;
  TDataEngine Engine;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Dir = nullptr;
  std::vector<TFieldDescriptor> Fields;
  std::vector<std::unique_ptr<TFilteredCursor>> Cursors;
  TFilteredCursor* Cursor = nullptr;
};

}  // namespace orvane::filter_tests
