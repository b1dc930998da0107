// The provider operations of the dataset components, called directly (no
// part of the program has a provider): one table of calls and what each
// answers or leaves behind.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/provider_operations.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/update_object.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

// Runs the provider functions against tables and a query, and turns what each call returns or
// leaves behind into a string that is compared with the expected one. The single test builds the
// datasets, then a list of cases whose functions run one after another in the final loop. The
// cases share the datasets, so their order counts: a transaction, a parameter value or an update
// object set in one case can be what the next one starts from.
class ProviderOperationsTest : public DocDBTest {};

// An update object with a statement text per update kind.
class TTextUpdateObject : public TORVANEDataSetUpdateObject {
 public:
  std::map<TUpdateKind, std::string> Texts;
  TORVANEDBDataSet* GetDataSet() const override { return DataSet_; }
  void SetDataSet(TORVANEDBDataSet* DataSet) override { DataSet_ = DataSet; }
  std::string GetSQL(TUpdateKind UpdateKind) const override {
    // A kind without a text gives the empty string, not an error. The PSUpdateRecord case relies
    // on this: its ukDelete call has no statement to run and answers 0.
    const auto found = Texts.find(UpdateKind);
    return found == Texts.end() ? std::string() : found->second;
  }

 private:
  // Not owned. The dataset clears it through SetDataSet when it is destroyed or gives up the
  // update object, so this object must outlive a dataset bound to it.
  TORVANEDBDataSet* DataSet_ = nullptr;
};

// "name/fields/descending fields/options" of an index definition, "-" for none.
std::string Describe(const TIndexDef* Def) {
  if (Def == nullptr) return "-";
  // "/Name;ID/Name/0" thus reads as an index without a name on Name and ID, with Name descending
  // and options 0.
  return Def->Name() + "/" + Def->Fields() + "/" + Def->DescFields() + "/" + std::to_string(Def->Options());
}

std::string Names(const TIndexDefs& Defs) {
  std::string names;
  // The brackets keep an index without a name visible: "[][ByName]" is the unnamed key followed by
  // ByName.
  for (int i = 0; i < Defs.Count(); ++i) names += "[" + Defs[i].Name() + "]";
  return names;
}

TEST_F(ProviderOperationsTest, DirectCalls) {
  // Declared before the tables and so destroyed after them, since a table that is still bound
  // reaches back into it when it goes away.
  TTextUpdateObject updateObject;
  CreatePeople(*Database);
  auto table = NewTable("people");
  auto closed = NewTable("people");
  // The change a provider hands over: a record of another table being
  // edited, whose old and new values fill the statement's parameters.
  CreateTable(*Database, "delta", PeopleFields(), {IndexOn(PeopleFields(), "", {1}, true)});
  auto delta = NewTable("delta");
  delta->Open();
  AppendPeople(*delta, {"Ala", "Zenon"});
  table->Open();
  // Ala gets ID 1 and Ola ID 2; the cases that look up a key or read an ID count on these numbers.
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
  // The functions capture by reference and run only in the loop below, so they see the state left
  // by the cases before them. The expected strings are built here, before any case has run.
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
           // The transaction is already committed, so the flag is set by hand to make the query
           // look as if it still held one. The call then throws, and the "/0" of the answer shows
           // that the flag is cleared even so.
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
         // The edit is left unposted so that the record has two values: Name yields the new
         // Alicja, old_Name the stored Ala. Missing matches no field and keeps its 9. Cancel then
         // leaves Ala in place for later cases.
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
         // Setting parameters closes the open query, hence the 0, and finds n although the value
         // is named N. The Ola stored here is what the PSExecute case then runs with, giving ID 2.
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
      {"query PSGetDefaultOrder",
       [&] {
         std::string answers;
         // Only the first text yields an order: the qualifier and the quotes are dropped, and the
         // direction goes into the descending fields. A column number, a missing ORDER BY and an
         // expression each give no index.
         for (const char* text : {"SELECT ID, Name FROM people p ORDER BY p.Name DESC, \"ID\" ASC",
                                  "SELECT Name FROM people ORDER BY 1", "SELECT Name FROM people",
                                  "SELECT Name FROM people ORDER BY UPPER(Name)"}) {
           query->SetSQL(text);
           answers += Describe(query->PSGetDefaultOrder().get()) + " ";
         }
         return answers;
       },
       "/Name;ID/Name/0 - - - "},
      {"table PSGetDefaultOrder",
       [&] {
         std::string answers = Describe(PSGetDefaultOrder(*table).get()) + " ";
         table->SetIndexName("ByName");
         answers += Describe(PSGetDefaultOrder(*table).get()) + " ";
         // Choosing by field finds the same index as choosing by name, so the answer is
         // ByName/Name//10 twice.
         table->SetIndexFieldNames("Name");
         answers += Describe(PSGetDefaultOrder(*table).get()) + " ";
         table->SetIndexName("");
         // A closed table without field objects has no field for any index.
         return answers + Describe(PSGetDefaultOrder(*closed).get());
       },
       "/ID//3 ByName/Name//10 ByName/Name//10 -"},
      {"table PSGetIndexDefs",
       [&] {
         return Names(*PSGetIndexDefs(*table, 0)) + Names(*PSGetIndexDefs(*table, ixPrimary)) +
                Names(*PSGetIndexDefs(*table, ixCaseInsensitive));
       },
       "[][ByName][][ByName]"},
      {"table PSSetParams",
       [&] {
         TORVANEParams byName;
         byName.Add("Name").SetAsString("Ola");
         closed->SetIndexName("ByName");
         // Opens the closed table and limits it to the records that match the parameters on the
         // current index, here Ola alone.
         PSSetParams(*closed, byName);
         std::string answers = std::to_string(closed->Active()) + ":";
         for (const std::string& name : ValuesOf(*closed, "Name")) answers += name + " ";
         TORVANEParams byKey;
         // A parameter without a name still applies to the key field: 1 selects Ala. The empty set
         // that follows lifts the limit, and both names come back.
         byKey.Add("").SetAsInteger(1);
         closed->SetIndexName("");
         PSSetParams(*closed, byKey);
         for (const std::string& name : ValuesOf(*closed, "Name")) answers += name + " ";
         PSSetParams(*closed, TORVANEParams());
         for (const std::string& name : ValuesOf(*closed, "Name")) answers += name + " ";
         closed->Close();
         return answers;
       },
       "1:Ola Ala Ala Ola "},
      {"PSReset",
       [&] {
         PSReset(*closed);
         table->First();
         table->Edit();
         table->FieldByName("City").SetAsString("Nysa");
         PSReset(*table);  // posts the edit, then reads the records again
         // A second table reads the stored record, so Nysa there proves that the edit was posted
         // and not just kept in the first table's buffer.
         auto check = NewTable("people");
         check->Open();
         return std::to_string(static_cast<int>(table->State())) + "/" + check->FieldByName("City").AsString();
       },
       std::to_string(static_cast<int>(TDataSetState::dsBrowse)) + "/Nysa"},
      {"PSGetUpdateException",
       [&] {
         std::exception_ptr engineError;
         try {
           Database->Execute("SELECT * FROM missing");
         } catch (...) {
           engineError = std::current_exception();
         }
         // Its code 7 must reappear as the previous error of the new exception. Without a previous
         // error, and with an exception that is not the engine's, both codes are 0.
         const EUpdateError previous("earlier", 7, 0, nullptr);
         const auto fromEngine = PSGetUpdateException(engineError, &previous);
         const auto other = PSGetUpdateException(std::make_exception_ptr(std::runtime_error("inna")), nullptr);
         return std::to_string(fromEngine->ErrorCode() != 0) + "/" + std::to_string(fromEngine->PreviousError()) +
                "/" + std::to_string(fromEngine->OriginalException() == engineError) + "/" +
                std::to_string(std::string_view(fromEngine->Message()).find("missing") != std::string::npos) +
                " " + other->Message() + "/" + std::to_string(other->ErrorCode()) + "/" +
                std::to_string(other->PreviousError());
       },
       "1/7/1/1 inna/0/0"},
      {"update object bound to one dataset",
       [&] {
         auto other = NewTable("people");
         other->AssignUpdateObject(&updateObject);
         table->AssignUpdateObject(&updateObject);
         const bool moved = other->UpdateObject() == nullptr && updateObject.GetDataSet() == table.get();
         other->AssignUpdateObject(&updateObject);
         other.reset();
         const bool released = updateObject.GetDataSet() == nullptr;
         // Left bound to table for the PSUpdateRecord case that follows.
         table->AssignUpdateObject(&updateObject);
         return std::to_string(moved) + std::to_string(released);
       },
       "11"},
      {"PSUpdateRecord",
       [&] {
         updateObject.Texts[TUpdateKind::ukModify] = "UPDATE people SET Name = :Name WHERE Name = :OLD_Name";
         delta->First();
         delta->Edit();
         delta->FieldByName("Name").SetAsString("Alicja");
         std::string answers;
         std::vector<std::string> handled;
         // The handler is asked before the update object. It marks only the insert as applied, so
         // that call answers 1 without a statement; delete finds no text and answers 0; modify
         // runs the UPDATE and answers 1. That makes "101" with three calls handled.
         table->OnUpdateRecord = [&](TDataSet&, TDataSet&, TUpdateKind Kind, TUpdateAction& Action) {
           handled.push_back(std::to_string(static_cast<int>(Kind)));
           if (Kind == TUpdateKind::ukInsert) Action = TUpdateAction::uaApplied;
         };
         answers += std::to_string(PSUpdateRecord(*table, TUpdateKind::ukInsert, *delta));  // the handler's
         answers += std::to_string(PSUpdateRecord(*table, TUpdateKind::ukDelete, *delta));  // no text
         answers += std::to_string(PSUpdateRecord(*table, TUpdateKind::ukModify, *delta));  // the statement
         table->OnUpdateRecord = nullptr;
         answers += " " + std::to_string(handled.size()) + " ";
         try {
           // The first run renamed Ala to Alicja, while the old value in delta is still Ala. The
           // WHERE now matches no record, and that is raised as an error.
           PSUpdateRecord(*table, TUpdateKind::ukModify, *delta);  // "Ala" is gone now
         } catch (const EDatabaseError& e) {
           answers += e.Message();
         }
         delta->Cancel();
         table->Refresh();
         // Without an update object the same call answers 0 and changes nothing.
         table->AssignUpdateObject(nullptr);
         return answers + " " + std::to_string(PSUpdateRecord(*table, TUpdateKind::ukModify, *delta)) + " " +
                ValuesOf(*table, "Name").front();
       },
       "101 3 Record not found or changed by another user 0 Alicja"},
  };
  // A wrong answer does not stop the loop, and the trace names the call. A case that failed
  // halfway can make later ones fail through the shared state, so look at the first failure first.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Call);
    EXPECT_EQ(c.Run(), c.Answer);
  }
}

}  // namespace
}  // namespace orvane::component_tests
