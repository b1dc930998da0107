// Table names compare without regard to case, also where a table's files
// are spelt in one case only (this platform's file names are not caseless):
// statements, table components and the folder's own operations find the
// files whatever case names them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

class TableNameCaseTest : public DocDBTest {
 protected:
  void SetUp() override {
    DocDBTest::SetUp();
    CreatePeople(*Database);
  }
  void Exec(const std::string& SQL) {
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(SQL);
    query.ExecSQL();
  }
  std::int64_t Count(const std::string& SQL) {
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(SQL);
    query.Open();
    return query.Fields()[0]->AsLargeInt();
  }
  bool FileExists(const std::string& Name) { return std::filesystem::exists(Folder + "/" + Name); }
};

TEST_F(TableNameCaseTest, StatementsAndComponentsFindTheFilesInAnyCase) {
  Exec("INSERT INTO PEOPLE (Name, City) VALUES ('Anna', 'Opole')");
  Exec("INSERT INTO People (Name, City) VALUES ('Piotr', 'Nysa')");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PEOPLE P WHERE P.City='Opole'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM people"), 2);
  const auto table = NewTable("PeoPle");
  EXPECT_TRUE(table->Exists());
  table->Open();
  EXPECT_EQ(table->RecordCount(), 2);
  table->Close();
  // No second set of files was made under the other spelling.
  EXPECT_FALSE(FileExists("PEOPLE.dat"));
  EXPECT_TRUE(FileExists("people.dat"));
  EXPECT_FALSE(NewTable("peoples")->Exists());
}

TEST_F(TableNameCaseTest, DropAndRenameFindTheFilesInAnyCase) {
  Exec("RENAME TABLE PEOPLE TO Persons");
  EXPECT_FALSE(FileExists("people.dat"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM PERSONS"), 0);
  Exec("DROP TABLE PERSONS");
  EXPECT_FALSE(NewTable("persons")->Exists());
  EXPECT_FALSE(NewTable("Persons")->Exists());
}

}  // namespace
}  // namespace orvane::component_tests
