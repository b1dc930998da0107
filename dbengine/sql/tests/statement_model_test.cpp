// The records of the statement model: table names and their databases,
// correlation and column names, the correlation-name list, and plan-line
// wrapping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "dbengine/sql/plan_text.h"
#include "dbengine/sql/source_alias_list.h"
#include "dbengine/sql/tests/statement_fixture.h"

namespace orvane::statement_tests {
namespace {

class StatementModelTest : public StatementTest {};

TEST_F(StatementModelTest, TableNamesGiveTheTableAndItsDatabase) {
  char pattern[] = "/tmp/orvane-model-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  TDataDirectory* folder = Session->OpenDirectory("Dane", std::string(pattern) + "/", false, false);
  TQueryStatement& onMemory = NewStatement();
  auto* onFolderStatement = new TQueryStatement(folder);  // the folder frees it
  TQueryStatement& onFolder = *onFolderStatement;

  struct TCase {
    TQueryStatement* Statement;
    std::string_view Name;
    std::string Database;
    std::string_view Table;
  };
  const std::vector<TCase> cases = {
      {&onMemory, "Customers", "Memory", "Customers"},
      {&onFolder, "Customers", pattern, "Customers"},
      {&onFolder, "Memory\\Customers", "Memory", "Customers"},
      {&onFolder, "\\memory\\Customers.dat", "Memory", "Customers"},
      {&onMemory, "C:/Data/Customers.dat", "C:/Data", "Customers"},
      {&onMemory, "/srv/dane/Customers.dat", "/srv/dane", "Customers"},
      {&onMemory, "/srv/dane//Customers.DAT", "/srv/dane", "Customers"},
      {&onMemory, "\\srv\\dane\\Customers", "/srv/dane", "Customers"},
      {&onMemory, ".\\Customers.idx", ".", "Customers.idx"},
      {&onMemory, "/Customers.dat", "/", "Customers"},
      {&onMemory, "Archiwum\\Customers", "Archiwum", "Customers"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(std::string(row.Name));
    TSourceTable table(&row.Statement->Query());
    table.SetTableName(row.Name);
    EXPECT_EQ(table.DatabaseName, row.Database);
    EXPECT_EQ(table.TableName, row.Table);
    EXPECT_EQ(table.CorrelationName, row.Table);
  }
  Session->CloseDirectory(folder);
  std::filesystem::remove_all(pattern);
}

TEST_F(StatementModelTest, SettingTheTableNameAgainKeepsTheEarlierDatabase) {
  TSourceTable table(&NewStatement().Query());
  table.SetTableName("/srv/dane/Customers.dat");
  table.SetCorrelationName("c");
  table.SetTableName("Customers");
  EXPECT_EQ(table.DatabaseName, "/srv/dane");
  EXPECT_EQ(table.CorrelationName, "c");
  table.SetTableName("Orders");
  EXPECT_EQ(table.DatabaseName, "Memory");
  EXPECT_EQ(table.CorrelationName, "c");
  table.SetCorrelationName(std::string(300, 'x'));
  EXPECT_EQ(table.CorrelationName.size(), 255u);
}

TEST_F(StatementModelTest, ColumnNamesBecomeAliasesUntilOneIsSet) {
  TResultField field(nullptr);
  field.SetColumnName("*");
  EXPECT_EQ(field.AliasName, "");
  field.SetColumnName("Name");
  EXPECT_EQ(field.AliasName, "Name");
  field.SetColumnName("City");
  EXPECT_EQ(field.ColumnName, "City");
  EXPECT_EQ(field.AliasName, "Name");
  EXPECT_TRUE(field.DefaultAlias);
}

TEST(SourceAliasStringListTest, SortsAndFindsWithoutRegardToCase) {
  TSourceAliasStringList list;
  list.Add("zeta");
  list.Add("Alfa");
  list.Add("\xA3\xF3" "d\x9F");  // "Łódź" in cp1250
  list.SetSorted(true);
  EXPECT_EQ(list.Strings(0), "Alfa");
  int index = -1;
  EXPECT_TRUE(list.Find("ALFA", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.Find("\xA3\xD3" "D\x8F", index));  // "ŁÓDŹ"
  EXPECT_FALSE(list.Find("beta", index));
  EXPECT_EQ(index, 1);

  // Ignored duplicates keep the first entry; accepted ones are found at the
  // first equal entry.
  EXPECT_EQ(list.Add("ZETA"), 2);
  EXPECT_EQ(list.Count(), 3);
  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("ZETA");
  list.Add("Zeta");
  EXPECT_EQ(list.Count(), 5);
  EXPECT_TRUE(list.Find("zeta", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(list.Strings(1), "\xA3\xF3" "d\x9F");
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("alfa"), std::invalid_argument);
  EXPECT_EQ(list.Count(), 5);
}

TEST(PlanTextTest, LinesWrapAtEightyColumnsOutsideQuotes) {
  const std::string a70(70, 'a');
  const std::string a85(85, 'a');
  struct TCase {
    std::string Text;
    std::string Wrapped;
  };
  const std::vector<TCase> cases = {
      {"", ""},
      {"short line", "short line"},
      {std::string(80, 'x'), std::string(80, 'x')},
      // A blank that would be the 81st character ends the line.
      {std::string(80, 'x') + "   next", std::string(80, 'x') + "\r\nnext"},
      // After the last blank, comma or hyphen within the limit.
      {a70 + " bbbbbbbbbb cc", a70 + " \r\nbbbbbbbbbb cc"},
      {a70 + ",bbbbbbbbbbcc", a70 + ",\r\nbbbbbbbbbbcc"},
      {a70 + "-bbbbbbbbbbcc", a70 + "-\r\nbbbbbbbbbbcc"},
      // No place to cut: the line runs on to the first one.
      {a85 + " tail", a85 + "\r\ntail"},
      // Nothing is cut inside quotes.
      {a70 + " 'quoted, text' end", a70 + " \r\n'quoted, text' end"},
      {"x '" + a85 + " y' z", "x \r\n'" + a85 + " y'\r\nz"},
      {"\"" + a70 + " b c d e f g\" tail", "\"" + a70 + " b c d e f g\"\r\ntail"},
      // Line ends in the text end lines; CR LF joins them.
      {"one\ntwo\r\nthree\rfour", "one\r\ntwo\r\nthree\r\nfour"},
      // Blanks at the end that pass the limit make no empty line.
      {std::string(81, 'x') + "    ", std::string(81, 'x')},
      {"end  ", "end  "},
  };
  for (const TCase& row : cases) {
    EXPECT_EQ(WrapPlanLine(row.Text), row.Wrapped) << row.Text;
  }
  // Every line of a long plan line stays within the limit.
  std::string words;
  for (int i = 0; i < 100; ++i) words += "word" + std::to_string(i) + (i % 3 == 0 ? ", " : " ");
  const std::string wrapped = WrapPlanLine(words);
  std::size_t start = 0;
  while (start < wrapped.size()) {
    const std::size_t end = wrapped.find("\r\n", start);
    const std::size_t length = (end == std::string::npos ? wrapped.size() : end) - start;
    EXPECT_LE(length, 80u);
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

}  // namespace
}  // namespace orvane::statement_tests
