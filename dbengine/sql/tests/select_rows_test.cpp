// SELECT over one table: WHERE conditions answered by filters or row by
// row, result columns and their names, live and canned results, parameters,
// cancelling, SELECT ... INTO and the limits of the select list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/sql/source_table.h"
#include "dbengine/sql/tests/select_fixture.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_marks.h"

namespace orvane::select_tests {
namespace {

class SelectRowsTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    // id is the primary key, name has an index, qty has none.
    CreateTable("items",
                {{"id", dtInteger}, {"name", dtString, 20}, {"qty", dtInteger}, {"price", dtFloat}},
                {{std::int64_t{1}, std::string("apple"), std::int64_t{10}, 1.5},
                 {std::int64_t{2}, std::string("pear"), std::int64_t{0}, 2.25},
                 {std::int64_t{3}, std::string("plum"), kNull, 0.5},
                 {std::int64_t{4}, std::string("fig"), std::int64_t{7}, kNull},
                 {std::int64_t{5}, kNull, std::int64_t{3}, 4.0}},
                {{"", {1}, true}, {"ByName", {2}, false}});
  }
};

struct TRowsCase {
  std::string_view Sql;
  std::vector<std::string> Rows;  // in result order
};

TEST_F(SelectRowsTest, WhereConditionsSelectTheRowsInPrimaryKeyOrder) {
  const std::vector<TRowsCase> cases = {
      {"SELECT id FROM items", {"1", "2", "3", "4", "5"}},
      {"SELECT id FROM items WHERE id = 3", {"3"}},
      {"SELECT id FROM items WHERE id >= 2 AND id < 4", {"2", "3"}},
      {"SELECT id FROM items WHERE name = 'pear'", {"2"}},
      {"SELECT id FROM items WHERE qty > 5", {"1", "4"}},
      {"SELECT id FROM items WHERE qty > 5 OR name = 'plum'", {"1", "3", "4"}},
      {"SELECT id FROM items WHERE NOT (qty > 5)", {"2", "3", "5"}},
      {"SELECT id FROM items WHERE qty IS NULL", {"3"}},
      {"SELECT id FROM items WHERE name IS NOT NULL AND price IS NULL", {"4"}},
      {"SELECT id FROM items WHERE qty BETWEEN 3 AND 10", {"1", "4", "5"}},
      {"SELECT id FROM items WHERE id IN (5, 1, 9)", {"1", "5"}},
      {"SELECT id FROM items WHERE name LIKE 'p%'", {"2", "3"}},
      {"SELECT id FROM items WHERE name LIKE '%i%'", {"4"}},
      {"SELECT id FROM items WHERE qty * 2 = price * 4 - 2", {}},
      {"SELECT id FROM items WHERE price * 2 > qty", {"2", "5"}},
      {"SELECT id FROM items WHERE 1 = 0", {}},
      {"SELECT id FROM items WHERE 1 = 1 AND id = 2", {"2"}},
      {"SELECT id, name FROM items WHERE id = 5", {"5|NULL"}},
  };
  for (const TRowsCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(Select(row.Sql), row.Rows);
    EXPECT_EQ(Select(row.Sql, true), row.Rows);
  }
}

// Comparisons of an integer column with an integer constant are decided on
// the record image; the same comparison on "column + 0", which the general
// evaluator answers, must select the same rows: NULLs, the types' extremes,
// a constant on the left, AND / OR trees and IS [NOT] NULL.
TEST_F(SelectRowsTest, ComparisonsOnRecordImagesAgreeWithTheGeneralEvaluator) {
  CreateTable("numbers", {{"id", dtInteger}, {"s", dtSmallInt}, {"w", dtWord}, {"i", dtInteger}, {"l", dtLargeInt}},
              {{std::int64_t{1}, std::int64_t{-32768}, std::int64_t{0}, std::int64_t{-2147483647 - 1},
                std::int64_t{-9007199254740993}},
               {std::int64_t{2}, std::int64_t{32767}, std::int64_t{65535}, std::int64_t{2147483647},
                std::int64_t{9007199254740993}},
               {std::int64_t{3}, kNull, kNull, kNull, kNull},
               {std::int64_t{4}, std::int64_t{0}, std::int64_t{1}, std::int64_t{0}, std::int64_t{0}},
               {std::int64_t{5}, std::int64_t{-1}, std::int64_t{40000}, std::int64_t{-1}, std::int64_t{-1}}},
              {{"", {1}, true}});
  const std::vector<std::string_view> conditions = {
      "s < 0", "s >= -32768", "s <> 0", "s = 32767", "w > 32767", "w <= 1", "w = 40000", "i > 0",
      "i < -2147483647", "i <> -1", "l > 9007199254740992", "l < -9007199254740992", "l = 0",
      "0 < i", "65535 = w", "-1 >= s", "i IS NULL", "w IS NOT NULL", "s <> 5 AND i >= -1",
      "s = 32767 OR l < 0", "(i > 0 OR w = 1) AND l <> 0", "i = 0 OR i IS NULL", "s > 100000",
      "i < 3.5", "l >= 2.5"};
  for (const std::string_view condition : conditions) {
    const std::string general =
        std::regex_replace(std::string(condition), std::regex("\\b([swil])\\b"), "($1 + 0)");
    ASSERT_NE(general, condition);
    SCOPED_TRACE(std::string(condition) + " against " + general);
    const std::vector<std::string> expected = Select("SELECT id FROM numbers WHERE " + general);
    EXPECT_EQ(Select("SELECT id FROM numbers WHERE " + std::string(condition)), expected);
  }
}

// Records stored out of key order, and a slot freed by a deletion taken by a
// later row: a canned result comes in primary key order, or in RecordID order
// when the key is not shown or the table has none, whatever order the
// records are read in.
TEST_F(SelectRowsTest, CannedRowsFollowTheKeyNotTheStoredOrder) {
  CreateTable("keyed", {{"id", dtInteger}, {"tag", dtString, 8}, {"n", dtInteger}},
              {{std::int64_t{5}, std::string("e"), std::int64_t{50}},
               {std::int64_t{3}, std::string("c"), std::int64_t{30}},
               {std::int64_t{1}, std::string("a"), std::int64_t{10}},
               {std::int64_t{4}, std::string("d"), std::int64_t{40}},
               {std::int64_t{2}, std::string("b"), std::int64_t{20}}},
              {{"", {1}, true}, {"ByTag", {2}, false}});
  CreateTable("plain", {{"tag", dtString, 8}, {"n", dtInteger}},
              {{std::string("a"), std::int64_t{1}}, {std::string("b"), std::int64_t{2}},
               {std::string("c"), std::int64_t{3}}});
  Change("DELETE FROM plain WHERE n = 1");
  Change("INSERT INTO plain (tag, n) VALUES ('d', 4)");
  const std::vector<TRowsCase> cases = {
      {"SELECT id FROM keyed", {"1", "2", "3", "4", "5"}},
      {"SELECT id, n FROM keyed WHERE n > 15", {"2|20", "3|30", "4|40", "5|50"}},
      {"SELECT n, id FROM keyed WHERE tag >= 'b' AND tag < 'e'", {"20|2", "30|3", "40|4"}},
      {"SELECT tag FROM keyed WHERE n <> 30", {"e", "a", "d", "b"}},
      {"SELECT n FROM plain", {"2", "3", "4"}},
      {"SELECT tag FROM plain WHERE n > 2", {"c", "d"}},
  };
  for (const TRowsCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(Select(row.Sql), row.Rows);
  }
}

TEST_F(SelectRowsTest, CalculatedColumnsAreComputedPerRow) {
  EXPECT_EQ(Select("SELECT id * 10 + qty, UPPER(name) || '!' FROM items WHERE id <= 2"),
            (std::vector<std::string>{"20|APPLE!", "20|PEAR!"}));
  TFilteredCursor& result = Run("SELECT '' AS e, 'abc' AS s FROM items WHERE id = 1");
  EXPECT_EQ(result.GetFieldDef(1).Size, 512);
  EXPECT_EQ(result.GetFieldDef(2).Size, 3);
}

TEST_F(SelectRowsTest, ResultColumnsGetUniqueNames) {
  struct TNameCase {
    std::string Sql;
    std::vector<std::string> Names;
  };
  const std::vector<TNameCase> cases = {
      {"SELECT id AS a, qty AS a, price AS a FROM items", {"a", "a_1", "a_2"}},
      {"SELECT id AS RecordID, name AS recordhash FROM items", {"RecordID_1", "recordhash_1"}},
      {"SELECT id, id, id * 2, qty + 1 FROM items", {"id", "id_1", "Expression", "Expression_1"}},
      {"SELECT *, id FROM items", {"id", "name", "qty", "price", "id_1"}},
      {"SELECT i.* FROM items i", {"id", "name", "qty", "price"}},
      {"SELECT id AS a_1, qty AS a, price AS a FROM items", {"a_1", "a", "a_2"}},
      {"SELECT id AS " + std::string(60, 'x') + ", qty AS " + std::string(60, 'x') + " FROM items",
       {std::string(60, 'x'), std::string(58, 'x') + "_1"}},
  };
  for (const TNameCase& row : cases) {
    SCOPED_TRACE(std::string(row.Sql));
    EXPECT_EQ(NamesOf(Run(row.Sql)), row.Names);
  }
}

TEST_F(SelectRowsTest, BindingErrorsNameTheFault) {
  std::string wide = "SELECT ";
  for (int i = 0; i < 1025; ++i) wide += (i > 0 ? ", id" : "id");
  wide += " FROM items";
  std::string fits = "SELECT ";
  for (int i = 0; i < 1024; ++i) fits += (i > 0 ? ", id" : "id");
  fits += " FROM items";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {wide, "Maximum number of columns (1024) exceeded"},
      {"SELECT '" + std::string(513, 'z') + "' FROM items", "Maximum field size (512) exceeded for column expression"},
      {"SELECT name || '" + std::string(500, 'z') + "' FROM items", "Maximum field size (512) exceeded"},
      {"SELECT NULL FROM items", "Invalid column expression"},
      {"SELECT * AS x FROM items", "Invalid use of column correlation name x"},
      {"SELECT nothing FROM items", "Expected column name but instead found nothing"},
      {"SELECT id FROM items WHERE id IN (SELECT id, qty FROM items)",
       "The number of columns in an IN sub-query cannot be more than 1"},
      {"SELECT a.id FROM items a, items A", "Duplicate table or table correlation name A"},
      {"SELECT id FROM missing", "missing"},
  };
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql.substr(0, 80));
    const std::string error = PrepareError(sql);
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
  EXPECT_EQ(PrepareError(fits), "(no error)");
  EXPECT_EQ(PrepareError("SELECT '" + std::string(512, 'z') + "' FROM items"), "(no error)");
}

TEST_F(SelectRowsTest, LiveResultIsTheTablesOwnCursorAndCannedResultsAreCopies) {
  TQueryStatement& live = NewStatement();
  live.RequestLive = true;
  live.Prepare("SELECT * FROM items WHERE qty > 2");
  TFilteredCursor* result = nullptr;
  ASSERT_TRUE(live.Execute(result));
  EXPECT_TRUE(live.ResultIsLive());
  EXPECT_EQ(result, live.Query().SourceTables.front()->Cursor);
  EXPECT_EQ(RowsOf(*result).size(), 3u);
  EXPECT_EQ(live.RowsAffected, 3u);
  // An edit through the live result reaches the table.
  std::vector<std::uint8_t> record(result->GetRecordSize(), 0);
  result->InitRecord(record.data());
  Put(*result, 1, record.data(), std::int64_t{6});
  Put(*result, 3, record.data(), std::int64_t{99});
  result->AppendRecord(record.data(), {.Reposition = true});
  EXPECT_EQ(Select("SELECT id, qty FROM items WHERE id = 6"), (std::vector<std::string>{"6|99"}));

  for (const char* sql : {"SELECT DISTINCT id FROM items", "SELECT * FROM items a, items b WHERE a.id = b.id",
                          "SELECT * FROM items WHERE id IN (SELECT id FROM items)",
                          "SELECT qty, COUNT(*) FROM items GROUP BY qty", "SELECT id, qty FROM items ORDER BY qty"}) {
    SCOPED_TRACE(sql);
    TQueryStatement& canned = NewStatement();
    canned.RequestLive = true;
    canned.Prepare(sql);
    ASSERT_TRUE(canned.Execute(result));
    EXPECT_FALSE(canned.ResultIsLive());
    EXPECT_NE(result->GetTable(), canned.Query().SourceTables.front()->Cursor->GetTable());
  }
}

// A live result shows its select list: columns renamed, reordered, left out
// and calculated.  Changes and new records written through it reach the
// table; fields it leaves out take their defaults (NULL here).
TEST_F(SelectRowsTest, ALiveResultShowsItsSelectListAndItsEditsReachTheTable) {
  TQueryStatement& statement = NewStatement();
  statement.RequestLive = true;
  statement.Prepare("SELECT qty AS amount, name, id AS key, qty * 2 AS twice FROM items WHERE qty > 2");
  TFilteredCursor* result = nullptr;
  ASSERT_TRUE(statement.Execute(result));
  ASSERT_TRUE(statement.ResultIsLive());
  EXPECT_EQ(result, statement.Query().SourceTables.front()->Cursor);
  EXPECT_EQ(NamesOf(*result), (std::vector<std::string>{"amount", "name", "key", "twice"}));
  EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"10|apple|1|20", "7|fig|4|14", "3|NULL|5|6"}));
  EXPECT_EQ(result->GetCursorFieldDef(1).OriginText, "items.qty");
  EXPECT_TRUE(result->GetCursorFieldDef(4).OriginText.empty());
  EXPECT_TRUE(result->GetFieldDef(4).Calculated);
  // The statement's own names stay the table's.
  const TSourceTable& source = *statement.Query().SourceTables.front();
  EXPECT_EQ(source.FieldNumberOf("QTY"), 3);
  EXPECT_EQ(source.FieldNumberOf("amount"), 0);
  std::uint16_t first = 0;
  std::string firstName;
  ASSERT_TRUE(source.FirstField(first, firstName));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(firstName, "id");

  // Change the row of key 4 through the result: amount 70, a new name.
  std::vector<std::uint8_t> record(result->GetRecordSize(), 0);
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0 && CellText(*result, 3, record.data()) != "4") {
  }
  ASSERT_EQ(result->GetCurrentRecord(record.data(), true), 0);
  Put(*result, 1, record.data(), std::int64_t{70});
  Put(*result, 2, record.data(), std::string("figa"));
  // The calculated column follows the change at once and takes no value of its own.
  EXPECT_EQ(CellText(*result, 4, record.data()), "140");
  const std::int32_t one = 1;
  result->PutField(4, record.data(), false, false, &one);
  EXPECT_EQ(CellText(*result, 4, record.data()), "140");
  result->ModifyRecord(record.data());
  // A new row through the result.
  result->InitRecord(record.data());
  Put(*result, 3, record.data(), std::int64_t{6});
  Put(*result, 1, record.data(), std::int64_t{99});
  result->AppendRecord(record.data(), {.Reposition = true});
  EXPECT_EQ(Select("SELECT id, name, qty, price FROM items WHERE id >= 4"),
            (std::vector<std::string>{"4|figa|70|NULL", "5|NULL|3|4", "6|NULL|99|NULL"}));
  // The records' hashes are those of the stored records, as any cursor of
  // the table works them out (a check of the table finds nothing wrong).
  {
    TFilteredCursor plain(Folder);
    plain.SetTableName("items");
    plain.OpenCursor();
    std::vector<std::uint8_t> stored(plain.GetRecordSize(), 0);
    plain.SetToBegin();
    while (plain.GetNextRecord(stored.data()) == 0) {
      const TMD5Digest hash = plain.ComputeRecordHash(stored.data());
      EXPECT_EQ(std::memcmp(hash.Bytes, TTableCursor::GetRecordHash(stored.data()).Bytes, sizeof hash.Bytes), 0)
          << CellText(plain, 1, stored.data());
    }
  }

  // Run again: the WHERE filter over the view, the new rows included.
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"10|apple|1|20", "70|figa|4|140", "3|NULL|5|6", "99|NULL|6|198"}));
  // A filter and a locate of the cursor's own name the result's columns.
  TFilter* filter = result->AddFilter("twice > 100 AND key < 6", {});
  result->ActivateFilter(filter);
  EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"70|figa|4|140"}));
  result->DropFilter(filter);
}

// A WHERE filter scanned over record images read from the file in runs:
// each record's calculated columns are computed in room of their own, not
// over the next record of the run.
TEST_F(SelectRowsTest, ALiveResultsFilterScanKeepsEveryRecordOfARun) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t i = 0; i < 333; ++i) rows.push_back({i, std::int64_t{i % 7}});
  CreateTable("many", {{"n", dtInteger}, {"m", dtInteger}}, rows, {{"", {1}, true}});
  for (const char* sql : {"SELECT n, n * 2 FROM many WHERE m >= 0", "SELECT m + 1, n FROM many WHERE m + 0 >= 0"}) {
    SCOPED_TRACE(sql);
    TQueryStatement& statement = NewStatement();
    statement.RequestLive = true;
    statement.Prepare(sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result));
    ASSERT_TRUE(statement.ResultIsLive());
    EXPECT_EQ(RowsOf(*result).size(), 333u);
  }
}

TEST_F(SelectRowsTest, ARunWithNewParametersEqualsAFreshPrepare) {
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, name FROM items WHERE qty >= ? AND id <> ?");
  ASSERT_EQ(statement.ParamCount(), 2u);
  const auto run = [&](std::int32_t Low, std::int32_t Skip) {
    std::vector<TParamDescriptor> descriptors(2);
    std::vector<std::uint8_t> data(10, 0);
    for (int i = 0; i < 2; ++i) {
      descriptors[i].Number = static_cast<std::uint16_t>(i + 1);
      descriptors[i].DataType = dtInteger;
      descriptors[i].Size = 4;
      descriptors[i].Offset = static_cast<std::uint32_t>(i * 5);
      data[i * 5] = 1;
      const std::int32_t value = i == 0 ? Low : Skip;
      std::memcpy(data.data() + i * 5 + 1, &value, 4);
    }
    statement.SetParams(descriptors, data);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result));
    return RowsOf(*result);
  };
  EXPECT_EQ(run(5, 0), Select("SELECT id, name FROM items WHERE qty >= 5 AND id <> 0"));
  EXPECT_EQ(run(0, 4), Select("SELECT id, name FROM items WHERE qty >= 0 AND id <> 4"));
  EXPECT_EQ(run(100, 0), std::vector<std::string>{});
  EXPECT_EQ(run(3, 1), Select("SELECT id, name FROM items WHERE qty >= 3 AND id <> 1"));
}

// One prepared statement run with a parameter whose type, size or NULL-ness
// changes from run to run, folded into a key seek or compared row by row:
// each run equals the same query with the value written in.
TEST_F(SelectRowsTest, RunsWhoseParameterChangesItsTypeOrSizeEqualFreshPrepares) {
  struct TValue {
    std::string Literal;  // as written in the query text
    std::uint8_t DataType = dtInteger;
    std::vector<std::uint8_t> Bytes;  // empty: NULL
  };
  const auto integer = [](std::int32_t Value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &Value, 4);
    return TValue{std::to_string(Value), dtInteger, bytes};
  };
  const auto text = [](const std::string& Value) {
    return TValue{"'" + Value + "'", dtString, std::vector<std::uint8_t>(Value.c_str(), Value.c_str() + Value.size() + 1)};
  };
  const auto real = [](double Value) {
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &Value, 8);
    return TValue{std::to_string(Value), dtFloat, bytes};
  };
  const auto small = [](std::int16_t Value) {
    std::vector<std::uint8_t> bytes(2);
    std::memcpy(bytes.data(), &Value, 2);
    return TValue{std::to_string(Value), dtSmallInt, bytes};
  };
  const auto large = [](std::int64_t Value) {
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &Value, 8);
    return TValue{std::to_string(Value), dtLargeInt, bytes};
  };
  const TValue null{"NULL", dtInteger, {}};
  struct TCase {
    std::string Sql;  // ? is the parameter
    std::vector<TValue> Runs;
  };
  const std::vector<TCase> cases = {
      {"SELECT id FROM items WHERE name = ?", {text("pear"), text("plum"), text("apple"), text("fig"), text("plum")}},
      {"SELECT id FROM items WHERE qty >= ?", {integer(5), real(6.5), integer(0), null, integer(7), real(2.5)}},
      {"SELECT id FROM items WHERE id IN (1, ?) OR qty BETWEEN ? AND 9", {integer(3), integer(4), real(2.0)}},
      {"SELECT id, name FROM items WHERE id = ?", {integer(2), integer(3), real(4.0), real(2.5), null, integer(5)}},
      {"SELECT id FROM items WHERE id = ? + 1 AND qty >= 0", {integer(1), integer(3), integer(9), integer(2)}},
      {"SELECT id FROM items WHERE ? = id", {integer(1), integer(4), integer(2)}},
      {"SELECT id FROM items WHERE id IN (?, 5) AND qty > ?", {integer(1), integer(4), integer(2)}},
      {"SELECT id FROM items WHERE id >= ? AND id <= 4", {integer(2), real(3.5), integer(4)}},
      // Runs of one type other than the column's, each shaped to the column's type.
      {"SELECT id, name FROM items WHERE id = ?", {small(2), small(3), small(5), large(4), large(1), large(3)}},
      {"SELECT id FROM items WHERE qty >= ?", {small(5), small(0), small(7), large(6), large(2)}},
      {"SELECT id FROM items WHERE id = ?", {real(3.0), real(2.0), real(4.0)}},
  };
  for (const TCase& test : cases) {
    TQueryStatement& statement = NewStatement();
    statement.Prepare(test.Sql);
    for (const TValue& value : test.Runs) {
      std::string literal = test.Sql;
      for (std::size_t at = literal.find('?'); at != std::string::npos; at = literal.find('?', at)) {
        literal.replace(at, 1, value.Literal);
        at += value.Literal.size();
      }
      SCOPED_TRACE(literal);
      std::vector<TParamDescriptor> descriptors(statement.ParamCount());
      std::vector<std::uint8_t> data;
      for (std::size_t i = 0; i < descriptors.size(); ++i) {
        descriptors[i].Number = static_cast<std::uint16_t>(i + 1);
        descriptors[i].DataType = value.DataType;
        descriptors[i].Size = static_cast<std::uint32_t>(value.Bytes.empty() ? 4 : value.Bytes.size());
        descriptors[i].Offset = static_cast<std::uint32_t>(data.size());
        data.push_back(value.Bytes.empty() ? 0 : 1);
        std::vector<std::uint8_t> bytes = value.Bytes;
        bytes.resize(descriptors[i].Size, 0);
        data.insert(data.end(), bytes.begin(), bytes.end());
      }
      statement.SetParams(descriptors, data);
      TFilteredCursor* result = nullptr;
      ASSERT_TRUE(statement.Execute(result));
      EXPECT_EQ(RowsOf(*result), Select(literal));
    }
  }
}

TEST_F(SelectRowsTest, ARunSeesWhatAnotherSessionWroteAndGivesBackEveryReadMark) {
  TEngineSession other(&Engine);
  other.SetPrivateDir(Scratch.Subfolder("other"));
  TDataDirectory* folder = other.OpenDirectory("Inne", Scratch.Subfolder("data"), false, false);
  const auto write = [&](std::string_view Sql) {
    TQueryStatement statement(folder);
    statement.Prepare(Sql);
    TFilteredCursor* none = nullptr;
    EXPECT_TRUE(statement.Execute(none)) << Sql;
  };
  // A self-join puts two cursors on one table: both see the change.
  const std::vector<std::string> sqls = {"SELECT id FROM items WHERE qty >= 3",
                                         "SELECT a.id FROM items a INNER JOIN items b ON b.id = a.id WHERE a.qty >= 3"};
  for (const std::string& sql : sqls) {
    SCOPED_TRACE(sql);
    TQueryStatement& statement = NewStatement();
    statement.Prepare(sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(statement.Execute(result));
    EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"1", "4", "5"}));
    write("INSERT INTO items (id, name, qty) VALUES (9, 'kiwi', 4)");
    write("UPDATE items SET qty = 0 WHERE id = 4");
    ASSERT_TRUE(statement.Execute(result));
    EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"1", "5", "9"}));
    for (const auto& source : statement.Query().SourceTables) {
      EXPECT_EQ(source->Cursor->GetTable()->LockState()->Marks(), 0);
    }
    write("DELETE FROM items WHERE id = 9");
    write("UPDATE items SET qty = 7 WHERE id = 4");
  }
  other.CloseDirectory(folder);
}

// Conditions the general evaluator answers ("m + 0") and conditions decided
// on the record images where they lie ("m") report and cancel alike: the
// record that reaches 50% is the 100th (n = 99), and it is kept out.
TEST_F(SelectRowsTest, ACancelledRunKeepsTheRowsSoFarAndAnswersFalse) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t i = 0; i < 200; ++i) rows.push_back({i, std::int64_t{i % 7}});
  CreateTable("many", {{"n", dtInteger}, {"m", dtInteger}}, rows, {{"", {1}, true}});
  Session->SetProgressSteps(10);
  const struct {
    std::string_view Where;
    std::size_t Kept;  // of the rows n < 99
    std::size_t All;
  } cases[] = {{"m + 0 >= 0", 99, 200}, {"m >= 0", 99, 200}, {"m + 0 = 3", 14, 29}, {"m = 3", 14, 29}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Where));
    TQueryStatement& statement = NewStatement();
    statement.Prepare("SELECT n FROM many WHERE " + std::string(test.Where));
    std::vector<int> reports;
    statement.SetQueryProgressCallback([&](int Percent, bool& Abort) {
      reports.push_back(Percent);
      Abort = Percent >= 50;
    });
    TFilteredCursor* result = nullptr;
    EXPECT_FALSE(statement.Execute(result));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(RowsOf(*result).size(), test.Kept);
    EXPECT_EQ(reports, (std::vector<int>{10, 20, 30, 40, 50}));
    // The next run starts afresh and runs to the end.
    statement.SetQueryProgressCallback(nullptr);
    EXPECT_TRUE(statement.Execute(result));
    EXPECT_EQ(RowsOf(*result).size(), test.All);
  }
}

TEST_F(SelectRowsTest, SelectIntoCreatesTheNamedTable) {
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, name AS label INTO copied FROM items WHERE qty > 0");
  TFilteredCursor* result = nullptr;
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(NamesOf(*result), (std::vector<std::string>{"id", "label"}));
  // A second run fills the same table afresh: emptied at once, or inside a
  // transaction row by row, so that a rollback brings the rows back.
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(RowsOf(*result).size(), 3u);
  const auto run = [&](std::string_view Sql) {
    TQueryStatement& other = NewStatement();
    other.Prepare(Sql);
    TFilteredCursor* none = nullptr;
    other.Execute(none);
  };
  run("START TRANSACTION");
  Insert("items", {{std::int64_t{6}, std::string("kiwi"), std::int64_t{2}, 1.0}});
  ASSERT_TRUE(statement.Execute(result));
  EXPECT_EQ(RowsOf(*result).size(), 4u);
  run("ROLLBACK");
  Statements.clear();
  EXPECT_EQ(Select("SELECT * FROM copied"), (std::vector<std::string>{"1|apple", "4|fig", "5|NULL"}));
}

// A result fills as one transaction of its table: larger than the buffer
// cache, it spills and still reads back whole, in order, and in its files once
// the run is over.
TEST_F(SelectRowsTest, AResultLargerThanTheCacheReadsBackWhole) {
  std::vector<std::vector<TCell>> rows;
  std::vector<std::string> expected;
  for (std::int64_t i = 0; i < 3000; ++i) {
    const std::string text = "row-" + std::to_string(i * 7919 % 3000);
    rows.push_back({i, text});
    expected.push_back(std::to_string(i) + "|" + text);
  }
  CreateTable("big", {{"n", dtInteger}, {"s", dtString, 24}}, rows, {{"", {1}, true}});
  Engine.MaxTableDataBufferCount = 2;
  Engine.MaxTableIndexBufferCount = 2;
  for (const std::string_view sql : {"SELECT n, s FROM big WHERE n >= 0", "SELECT n, s INTO copied FROM big"}) {
    SCOPED_TRACE(sql);
    TFilteredCursor& result = Run(sql);
    EXPECT_FALSE(result.GetTable()->GetInTransaction());
    EXPECT_EQ(RowsOf(result), expected);
  }
  Statements.clear();
  EXPECT_EQ(Select("SELECT * FROM copied"), expected);
}

// A run that fails part way adds none of its rows; the next run fills the
// same table whole.
TEST_F(SelectRowsTest, AFailedRunLeavesNoPartOfItsRows) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t i = 0; i < 200; ++i) rows.push_back({i, std::int64_t{i % 7}});
  CreateTable("many", {{"n", dtInteger}, {"m", dtInteger}}, rows, {{"", {1}, true}});
  Session->SetProgressSteps(10);
  const auto failedRun = [&](std::string_view Sql) -> TQueryStatement& {
    TQueryStatement& statement = NewStatement();
    statement.Prepare(Sql);
    statement.SetQueryProgressCallback([](int Percent, bool&) {
      if (Percent >= 50) throw std::runtime_error("stopped by the caller");
    });
    TFilteredCursor* result = nullptr;
    EXPECT_THROW(statement.Execute(result), std::runtime_error) << Sql;
    statement.SetQueryProgressCallback(nullptr);
    return statement;
  };
  for (const std::string_view sql : {"SELECT n FROM many WHERE m + 0 >= 0", "SELECT n INTO copied FROM many"}) {
    SCOPED_TRACE(sql);
    TFilteredCursor* result = nullptr;
    ASSERT_TRUE(failedRun(sql).Execute(result));
    EXPECT_EQ(RowsOf(*result).size(), 200u);
    EXPECT_EQ(result->GetRecordCount(), 200u);
  }
  Statements.clear();
  // A failed SELECT ... INTO leaves its table empty, not half filled.
  failedRun("SELECT n INTO halfway FROM many");
  Statements.clear();
  EXPECT_EQ(Select("SELECT n FROM halfway"), std::vector<std::string>{});
  EXPECT_EQ(Select("SELECT n FROM copied").size(), 200u);
}

TEST_F(SelectRowsTest, MaxRowCountLimitsTheRows) {
  EXPECT_EQ(SelectLimited("SELECT id FROM items", 2), (std::vector<std::string>{"1", "2"}));
}

TEST_F(SelectRowsTest, TransactionStatementsCheckTheFoldersState) {
  const auto run = [&](std::string_view Sql) {
    return ErrorOf([&] {
      TQueryStatement& statement = NewStatement();
      statement.Prepare(Sql);
      TFilteredCursor* result = nullptr;
      statement.Execute(result);
      EXPECT_EQ(result, nullptr);
    });
  };
  EXPECT_EQ(run("COMMIT"), "SQL execution error - No transaction in progress for Dane database");
  EXPECT_EQ(run("ROLLBACK"), "SQL execution error - No transaction in progress for Dane database");
  EXPECT_EQ(run("START TRANSACTION"), "(no error)");
  EXPECT_TRUE(Folder->InTransaction);
  EXPECT_EQ(run("START TRANSACTION"), "SQL execution error - Transaction already in progress for Dane database");
  EXPECT_EQ(run("ROLLBACK"), "(no error)");
  EXPECT_FALSE(Folder->InTransaction);
  EXPECT_EQ(run("START TRANSACTION WITH items"), "(no error)");
  EXPECT_EQ(run("COMMIT FLUSH"), "(no error)");
  EXPECT_FALSE(Folder->InTransaction);
}

}  // namespace
}  // namespace orvane::select_tests
