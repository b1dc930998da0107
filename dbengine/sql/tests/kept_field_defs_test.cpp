// A prepared query's field definitions across a close and a re-open: kept as
// they are while neither the statement nor the definitions changed since they
// last matched the result, read again from the result otherwise.  Either way
// the definitions and the rows are those of a fresh query.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

class KeptFieldDefsTest : public DocDBTest {
 protected:
  // Every definition "name:type:size:number" and whether it is an internal
  // calculated one, then every field of every row "name=value".
  static std::vector<std::string> Shown(TDataSet& Query) {
    std::vector<std::string> shown;
    for (int i = 0; i < Query.FieldDefs().Count(); ++i) {
      const TFieldDef& def = Query.FieldDefs().Items(i);
      shown.push_back(def.Name() + ":" + std::string(FieldTypeName(def.DataType())) + ":" +
                      std::to_string(def.Size()) + ":" + std::to_string(def.FieldNo()) +
                      (def.InternalCalcField() ? ":calc" : ""));
    }
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string row;
      for (int i = 0; i < Query.FieldCount(); ++i) {
        row += Query.Fields()[i]->FieldName() + "=" + Query.Fields()[i]->AsString() + " ";
      }
      shown.push_back(row);
    }
    return shown;
  }
};

constexpr const char* kNarrow = "SELECT ID, Name FROM keyed WHERE ID = :id";
constexpr const char* kWide = "SELECT ID, Name, Note FROM keyed WHERE ID = :id";

TEST_F(KeptFieldDefsTest, AReopenKeepsTheDefinitionsOnlyWhileNeitherTheStatementNorTheyChanged) {
  TORVANEQuery script;
  script.SetDatabaseName("DocDB");
  const auto run = [&](const char* SQL) {
    script.SetSQL(SQL);
    script.ExecSQL();
  };
  run("CREATE TABLE keyed (ID INTEGER, Name VARCHAR(20), Note VARCHAR(200), PRIMARY KEY (ID))");
  run("INSERT INTO keyed (ID, Name, Note) VALUES (1, 'Ala', 'first')");
  run("INSERT INTO keyed (ID, Name, Note) VALUES (2, 'Ola', 'second')");
  const std::vector<std::string> narrow = {"ID:Integer:0:1", "Name:String:20:2", "ID=2 Name=Ola "};
  struct TReopen {
    const char* What;
    std::function<void(TORVANEQuery&)> Change;
    std::vector<std::string> Shown;
  };
  const auto def = [](TORVANEQuery& Query) -> TFieldDef& { return Query.FieldDefs().Find("Name"); };
  const std::vector<TReopen> reopens = {
      {"nothing changed", [](TORVANEQuery&) {}, narrow},
      {"another text", [](TORVANEQuery& Q) { Q.SetSQL(kWide); },
       {"ID:Integer:0:1", "Name:String:20:2", "Note:String:200:3", "ID=2 Name=Ola Note=second "}},
      {"prepared again", [](TORVANEQuery& Q) { Q.UnPrepare(); Q.Prepare(); }, narrow},
      {"a definition's size", [&](TORVANEQuery& Q) { def(Q).SetSize(2); }, narrow},
      {"a definition's size in an update", [&](TORVANEQuery& Q) { Q.FieldDefs().InUpdate([&] { def(Q).SetSize(2); }); },
       narrow},
      {"a definition's name", [&](TORVANEQuery& Q) { def(Q).SetName("Label"); }, narrow},
      {"a definition's type", [&](TORVANEQuery& Q) { def(Q).SetDataType(TFieldType::ftInteger); }, narrow},
      {"a definition's number", [&](TORVANEQuery& Q) { def(Q).SetFieldNo(1); }, narrow},
      {"a definition made internal calculated", [&](TORVANEQuery& Q) { def(Q).SetInternalCalcField(true); }, narrow},
      {"a definition assigned another's values",
       [&](TORVANEQuery& Q) { def(Q) = Q.FieldDefs().Find("ID"); }, narrow},
      {"a definition deleted", [](TORVANEQuery& Q) { Q.FieldDefs().Delete(1); }, narrow},
      {"a definition added", [](TORVANEQuery& Q) { Q.FieldDefs().Add("Extra", TFieldType::ftInteger); }, narrow},
      // Last: the table stays so.  The prepared statement holds the table.
      {"the table's column made wider",
       [&](TORVANEQuery& Q) {
         Q.UnPrepare();
         run("ALTER TABLE keyed REDEFINE Name VARCHAR(30)");
       },
       {"ID:Integer:0:1", "Name:String:30:2", "ID=2 Name=Ola "}},
  };
  for (const TReopen& reopen : reopens) {
    SCOPED_TRACE(reopen.What);
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(kNarrow);
    query.Prepare();
    query.ParamByName("id").SetAsInteger(1);
    query.Open();
    EXPECT_EQ(Shown(query), (std::vector<std::string>{"ID:Integer:0:1", "Name:String:20:2", "ID=1 Name=Ala "}));
    query.Close();

    query.ParamByName("id").SetAsInteger(2);
    reopen.Change(query);
    query.Open();
    EXPECT_EQ(Shown(query), reopen.Shown);
    // And once more as it now stands.
    query.Close();
    query.Open();
    EXPECT_EQ(Shown(query), reopen.Shown);
    query.Close();
  }
}

}  // namespace
}  // namespace orvane::component_tests
