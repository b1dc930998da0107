// A prepared query's default fields across a close and a re-open: fields that
// nobody changed since the last open are joined again as they are; a change
// to a field (while closed or while open), to the definitions or to the
// statement makes the re-open restore them.  Either way they are what a fresh query shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/sql/blob_fields.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane::component_tests {
namespace {

// Every setting of every field and its value in the current record.
std::vector<std::string> Shown(const TDataSet& Query) {
  // Each field becomes one string, so two queries compare equal only when they have the same
  // number of fields, in the same order, with the same settings and values.
  std::vector<std::string> shown;
  for (TField* field : Query.Fields()) {
    // The lookup dataset and the four handlers enter only as 1 or 0 for set or not set; which
    // dataset or function it is does not show. A handler left over from before the close therefore
    // appears as a 1 where the fresh query has 0.
    std::string text = std::to_string(field->Index()) + " " + field->FieldName() + " " +
                       std::string(FieldTypeName(field->DataType())) + " no " + std::to_string(field->FieldNo()) +
                       " kind " + std::to_string(static_cast<int>(field->FieldKind())) + " size " +
                       std::to_string(field->Size()) + " req " + std::to_string(field->Required()) + " ro " +
                       std::to_string(field->ReadOnly()) + " vis " + std::to_string(field->Visible()) + " label " +
                       field->DisplayLabel() + " width " + std::to_string(field->DisplayWidth()) + " origin " +
                       field->Origin() + " name " + field->Name() + " keys " + field->KeyFields() + "/" +
                       field->LookupKeyFields() + "/" + field->LookupResultField() + " lookup " +
                       std::to_string(field->LookupDataSet() != nullptr) + " handlers " +
                       std::to_string(field->OnGetText != nullptr) + std::to_string(field->OnSetText != nullptr) +
                       std::to_string(field->OnValidate != nullptr) + std::to_string(field->OnChange != nullptr);
    // The cast gives null for a field of another type, so only boolean fields get this part, and
    // only blob fields the next one.
    if (const auto* boolean = dynamic_cast<const TBooleanField*>(field)) text += " values " + boolean->DisplayValues();
    if (const auto* blob = dynamic_cast<const TBlobField*>(field)) {
      text += " modified " + std::to_string(blob->Modified());
    }
    // The value is added for data fields alone. A Name still turned to fkCalculated after the
    // re-open would thus differ twice: in its kind number and in the missing value.
    if (field->FieldKind() == TFieldKind::fkData) text += " = " + field->DisplayText();
    shown.push_back(text);
  }
  return shown;
}

// The fields of the last open, in the order of kNarrow's columns.
using TKept = std::vector<TField*>;
// Positions in TKept, which must follow the column order of kNarrow. The cast of F[kDone] to a
// boolean field and of F[kNote] to a blob field throws if the two fall out of step.
enum : std::size_t { kId, kName, kDone, kNote };

constexpr const char* kNarrow = "SELECT ID, Name, Done, Note FROM keyed WHERE ID = :id";

class KeptDefaultFieldsTest : public DocDBTest {
 protected:
  void SetUp() override {
    DocDBTest::SetUp();
    TORVANEQuery script;
    script.SetDatabaseName("DocDB");
    // Run in order, as the tables must exist before their rows. Only twin's row 2 is needed, the
    // id asked for after the change; its 'Ewa' against keyed's 'Ola' tells which table a row came
    // from.
    for (const char* sql : {"CREATE TABLE keyed (ID INTEGER, Name VARCHAR(20) DESCRIPTION 'Given name', "
                            "Done BOOLEAN, Note MEMO, PRIMARY KEY (ID))",
                            "INSERT INTO keyed (ID, Name, Done, Note) VALUES (1, 'Ala', TRUE, 'first')",
                            "INSERT INTO keyed (ID, Name, Done, Note) VALUES (2, 'Ola', FALSE, 'second')",
                            // The same columns under other origins.
                            "CREATE TABLE twin (ID INTEGER, Name VARCHAR(20) DESCRIPTION 'Given name', "
                            "Done BOOLEAN, Note MEMO, PRIMARY KEY (ID))",
                            "INSERT INTO twin (ID, Name, Done, Note) VALUES (2, 'Ewa', TRUE, 'twin')"}) {
      script.SetSQL(sql);
      script.ExecSQL();
    }
  }

  // What a fresh query of Query's text, parameters and settings shows.
  static std::vector<std::string> Fresh(TORVANEQuery& Query) {
    // A new query has no fields from an earlier open, so what it shows is the expected result. It
    // takes over only the query's own settings, text and parameters: a change made to a field or a
    // definition does not reach it, while a new text or labels turned off do.
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetRequestLive(Query.RequestLive());
    query.SetAutoDisplayLabels(Query.AutoDisplayLabels());
    query.SetSQL(Query.SQL());
    // Comes after the text is set, because the text is what gives the query its parameters.
    query.Params().AssignValues(Query.Params());
    query.Open();
    // The strings are copies, so they outlive this local query and its fields.
    return Shown(query);
  }
};

// Each case opens a query twice, changes one thing while it is open or closed, and re-opens it for
// another row. With a display width set to 3, for example, the re-open must show the width of the
// fresh query and not the 3.
TEST_F(KeptDefaultFieldsTest, AReopenShowsTheFieldsOfAFreshQueryWhateverChangedBetween) {
  // Declared ahead of the loop's queries so that it outlives them: some cases leave a field
  // pointing at it as its lookup dataset.
  TORVANEQuery other;
  struct TReopen {
    const char* What;
    // Run on the fields of the first open: while it is open, or after the close.
    std::function<void(TORVANEQuery&, const TKept&)> Change;
    // Picks the moment of the change: false runs it after the close, when the fields have left the
    // query.
    bool WhileOpen = false;
    const char* SQL = kNarrow;
    // A live result with display labels from the table's descriptions.
    bool Live = false;
  };
  const auto label = [](TORVANEQuery&, const TKept& F) { F[kName]->SetDisplayLabel("Imię"); };
  // A case that leaves out the later members changes things after the close, on kNarrow and
  // without a live result.
  const std::vector<TReopen> reopens = {
      {"nothing", [](TORVANEQuery&, const TKept&) {}},
      {"a display label", label},
      {"a display label while open", label, true},
      {"hidden", [](TORVANEQuery&, const TKept& F) { F[kName]->SetVisible(false); }},
      {"a display width", [](TORVANEQuery&, const TKept& F) { F[kName]->SetDisplayWidth(3); }},
      {"a display width while open", [](TORVANEQuery&, const TKept& F) { F[kName]->SetDisplayWidth(3); }, true},
      {"required", [](TORVANEQuery&, const TKept& F) { F[kName]->SetRequired(true); }},
      {"read-only", [](TORVANEQuery&, const TKept& F) { F[kName]->SetReadOnly(true); }},
      {"an origin", [](TORVANEQuery&, const TKept& F) { F[kName]->SetOrigin("elsewhere"); }},
      {"renamed", [](TORVANEQuery&, const TKept& F) { F[kName]->SetFieldName("Other"); }},
      {"a size", [](TORVANEQuery&, const TKept& F) { F[kName]->SetSize(5); }},
      {"a kind", [](TORVANEQuery&, const TKept& F) { F[kName]->SetFieldKind(TFieldKind::fkCalculated); }},
      {"key fields", [](TORVANEQuery&, const TKept& F) { F[kName]->SetKeyFields("ID"); }},
      {"lookup key fields", [](TORVANEQuery&, const TKept& F) { F[kName]->SetLookupKeyFields("ID"); }},
      {"a lookup result field", [](TORVANEQuery&, const TKept& F) { F[kName]->SetLookupResultField("ID"); }},
      {"a lookup dataset", [&](TORVANEQuery&, const TKept& F) { F[kName]->SetLookupDataSet(&other); }},
      {"a component name", [](TORVANEQuery&, const TKept& F) { F[kName]->SetName("NameField"); }},
      {"a get-text handler",
       [](TORVANEQuery&, const TKept& F) { F[kName]->OnGetText = [](TField&, std::string& T, bool) { T = "x"; }; }},
      {"a set-text handler",
       [](TORVANEQuery&, const TKept& F) { F[kName]->OnSetText = [](TField&, std::string_view) {}; }},
      {"a validate handler", [](TORVANEQuery&, const TKept& F) { F[kName]->OnValidate = [](TField&) {}; }},
      {"a change handler while open", [](TORVANEQuery&, const TKept& F) { F[kName]->OnChange = [](TField&) {}; },
       true},
      {"display values",
       [](TORVANEQuery&, const TKept& F) { dynamic_cast<TBooleanField&>(*F[kDone]).SetDisplayValues("Y;N"); }},
      {"joined to another dataset and left",
       [&](TORVANEQuery&, const TKept& F) {
         // Ends with no dataset, just as the close left the field, so the dataset pointer alone
         // cannot tell that the field was away; the width of 7 would be the trace left behind.
         F[kName]->SetDataSet(&other);
         F[kName]->SetDisplayWidth(7);
         F[kName]->SetDataSet(nullptr);
       }},
      {"a definition's size", [](TORVANEQuery& Q, const TKept&) { Q.FieldDefs().Find("Name").SetSize(2); }},
      {"a statement of the same columns",
       [](TORVANEQuery& Q, const TKept&) { Q.SetSQL("SELECT ID, Name, Done, Note FROM keyed WHERE ID >= :id"); }},
      {"the same columns of another table",
       [](TORVANEQuery& Q, const TKept&) { Q.SetSQL("SELECT ID, Name, Done, Note FROM twin WHERE ID = :id"); },
       false, kNarrow, true},
      {"a statement of other columns",
       [](TORVANEQuery& Q, const TKept&) { Q.SetSQL("SELECT Done, Name, ID FROM keyed WHERE ID = :id"); }},
      {"prepared again", [](TORVANEQuery& Q, const TKept&) { Q.UnPrepare(); Q.Prepare(); }},
      {"a parameter's type", [](TORVANEQuery& Q, const TKept&) { Q.ParamByName("p").SetAsFloat(5.5); }, false,
       "SELECT ID, Name, Done, Note FROM keyed WHERE ID = :id AND ID <> :p"},
      {"display labels turned off", [](TORVANEQuery& Q, const TKept&) { Q.SetAutoDisplayLabels(false); }, false,
       kNarrow, true},
      {"a memo marked modified",
       [](TORVANEQuery&, const TKept& F) { dynamic_cast<TBlobField&>(*F[kNote]).SetModified(true); }},
  };
  for (const TReopen& reopen : reopens) {
    SCOPED_TRACE(reopen.What);
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetRequestLive(reopen.Live);
    query.SetAutoDisplayLabels(reopen.Live);
    query.SetSQL(reopen.SQL);
    query.Prepare();
    query.ParamByName("id").SetAsInteger(1);
    // Only the case about a parameter's type has p in its text. Neither 5 nor the later 5.5 equals
    // an id in the table, so the condition on p never drops the row asked for.
    if (query.Params().FindParam("p") != nullptr) query.ParamByName("p").SetAsInteger(5);
    query.Open();
    // An open with the fields kept from the last one, so that both kinds of
    // open are seen before the change.
    query.Close();
    query.Open();
    // Copies the pointers, because the close empties the query's own list while the changes made
    // after it still need the fields.
    const TKept kept(query.Fields().begin(), query.Fields().end());
    if (reopen.WhileOpen) reopen.Change(query, kept);
    query.Close();
    if (!reopen.WhileOpen) reopen.Change(query, kept);
    // Set after the change, which may have replaced the text or prepared it again. Asking for row
    // 2 instead of 1 also shows that kept fields read the new record and not the old one.
    query.ParamByName("id").SetAsInteger(2);
    query.Open();
    const std::vector<std::string> fresh = Fresh(query);
    EXPECT_EQ(Shown(query), fresh);
    query.Close();
    // Nothing changed since the last open, so this one starts from fields that were just restored
    // or joined again, and they must show the same once more.
    query.Open();
    EXPECT_EQ(Shown(query), fresh);
  }
}

// Compares a change counter of each field besides its settings, since a setting changed and then
// put back would look the same in the shown text.
TEST_F(KeptDefaultFieldsTest, AnUnchangedReopenCallsNoSetterOfItsFields) {
  // A result has no origins; a live result has its table's.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetRequestLive(live);
    query.SetAutoDisplayLabels(false);
    query.SetSQL(kNarrow);
    query.ParamByName("id").SetAsInteger(1);
    query.Open();
    EXPECT_EQ(query.FieldByName("Name").Origin(), live ? "keyed.Name" : "");
    const std::vector<std::string> shown = Shown(query);
    std::vector<std::uint32_t> changes;
    for (TField* field : query.Fields()) changes.push_back(field->SettingsChanges());
    // Two rounds, so that the second re-open starts from fields that have already been through
    // one. The counters are compared with those of the first open both times and may not creep up.
    for (int reopen = 0; reopen < 2; ++reopen) {
      query.Close();
      query.Open();
      EXPECT_EQ(Shown(query), shown);
      std::vector<std::uint32_t> now;
      for (TField* field : query.Fields()) now.push_back(field->SettingsChanges());
      EXPECT_EQ(now, changes);
    }
  }
}

TEST_F(KeptDefaultFieldsTest, AClosePutsOnlyTheDefaultFieldsAwayFromTheList) {
  // Listed while open without joining: not the dataset's to put away.
  TIntegerField listed(nullptr);
  // Declared after the listed field and so destroyed before it.
  TORVANEQuery query;
  query.SetDatabaseName("DocDB");
  query.SetSQL(kNarrow);
  query.ParamByName("id").SetAsInteger(1);
  query.Open();
  // Taken while the query is open, as the close removes this field from the list.
  TField* id = query.Fields()[kId];
  query.Fields().Add(&listed);
  query.Close();
  // Five fields were listed before the close, the four of kNarrow and the added one. The check
  // stops the test if the count is wrong, before the next line indexes the list.
  ASSERT_EQ(query.FieldCount(), 1);
  EXPECT_EQ(query.Fields()[0], &listed);
  // The default field still exists after the close but no longer belongs to the query, which is
  // what lets a later open join it again.
  EXPECT_EQ(id->DataSet(), nullptr);
  // The test owns this field, a local variable, so it takes it off the list itself before the
  // query is destroyed.
  query.Fields().Remove(&listed);
}

}  // namespace
}  // namespace orvane::component_tests
