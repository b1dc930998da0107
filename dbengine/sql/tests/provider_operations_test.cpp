// The provider operations of the dataset components, called directly (no
// part of the program has a provider): one table of calls and what each
// answers or leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/provider_operations.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

class ProviderOperationsTest : public DocDBTest {};

TEST_F(ProviderOperationsTest, DirectCalls) {
  CreatePeople(*Database);
  auto table = NewTable("people");
  table->Open();
  AppendPeople(*table, {"Ala", "Ola"});
  auto query = std::make_unique<TORVANEQuery>();
  query->SetDatabaseName("DocDB");
  query->SetSQL("SELECT ID, Name FROM \"people\" WHERE Name = :n");

  struct TCase {
    const char* Call;
    std::function<std::string()> Run;
    std::string Answer;
  };
  std::unique_ptr<TORVANEQuery> result;
  const std::vector<TCase> cases = {
      {"PSIsSQLBased", [&] { return std::to_string(PSIsSQLBased(*table)); }, "0"},
      {"PSIsSQLSupported", [&] { return std::to_string(PSIsSQLSupported(*table)); }, "1"},
      {"PSGetQuoteChar", [&] { return PSGetQuoteChar(*table); }, "\""},
      {"PSInTransaction before", [&] { return std::to_string(PSInTransaction(*table)); }, "0"},
      {"PSStartTransaction", [&] { PSStartTransaction(*query); return std::to_string(query->DatabaseReasons()); },
       std::to_string(1 << kReasonProvider)},
      {"PSInTransaction during", [&] { return std::to_string(PSInTransaction(*table)); }, "1"},
      {"PSEndTransaction rollback",
       [&] { PSEndTransaction(*query, false); return std::to_string(Database->InTransaction()) + "/" +
                                                    std::to_string(query->DatabaseReasons()); },
       "0/0"},
      {"PSEndTransaction without one",
       [&] {
         PSStartTransaction(*query);
         PSEndTransaction(*query, true);
         try {
           query->SetDatabaseFlag(kReasonProvider, true);
           PSEndTransaction(*query, true);
         } catch (const EDatabaseError& e) {
           return e.Message() + "/" + std::to_string(query->DatabaseReasons());
         }
         return std::string("no error");
       },
       "Database 'DocDB' has no active transaction/0"},
      {"PSExecuteStatement",
       [&] {
         TORVANEParams params;
         params.Add("n").SetAsString("Ola");
         return std::to_string(PSExecuteStatement(*query, "SELECT ID FROM people WHERE Name = :n", &params)) +
                "/" + std::to_string(query->DatabaseReasons());
       },
       "1/0"},
      {"PSExecuteStatement with a result set",
       [&] {
         const int rows = PSExecuteStatement(*query, "SELECT Name FROM people", nullptr, &result);
         return std::to_string(rows) + "/" + result->FieldByName("Name").AsString();
       },
       "2/Ala"},
      {"FillProviderParams",
       [&] {
         table->First();
         table->Edit();
         table->FieldByName("Name").SetAsString("Alicja");
         TORVANEParams params;
         params.Add("Name");
         params.Add("old_Name");
         params.Add("Missing").SetAsInteger(9);
         FillProviderParams(*table, params);
         table->Cancel();
         return params.Items(0).AsString() + "/" + params.Items(1).AsString() + "/" + params.Items(2).AsString();
       },
       "Alicja/Ala/9"},
      {"table PSGetTableName", [&] { return PSGetTableName(*table); }, "people"},
      {"table PSGetKeyFields", [&] { return PSGetKeyFields(*table); }, "ID"},
      {"table PSSetCommandText",
       [&] {
         auto other = NewTable("people");
         PSSetCommandText(*other, "");
         PSSetCommandText(*other, "notes");
         return other->TableName();
       },
       "notes"},
      {"query PSGetTableName", [&] { return query->PSGetTableName(); }, "people"},
      {"query PSGetParams", [&] { return query->PSGetParams().Items(0).Name(); }, "n"},
      {"query PSSetParams",
       [&] {
         TORVANEParams values;
         values.Add("N").SetAsString("Ola");
         query->ParamByName("n").SetAsString("Ala");
         query->Open();
         query->PSSetParams(values);
         return std::to_string(query->Active()) + "/" + query->ParamByName("n").AsString();
       },
       "0/Ola"},
      {"query PSExecute",
       [&] { query->PSExecute(); return query->FieldByName("ID").AsString(); }, "2"},
      {"query PSSetCommandText",
       [&] {
         query->Close();
         query->PSSetCommandText("");
         query->PSSetCommandText("UPDATE people SET Age = 1");
         return query->PSGetTableName();
       },
       "people"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Call);
    EXPECT_EQ(c.Run(), c.Answer);
  }
}

}  // namespace
}  // namespace orvane::component_tests
