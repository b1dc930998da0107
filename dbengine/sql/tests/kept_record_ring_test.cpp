// A query's record ring across a close and a re-open: the ring the close
// kept is taken again when the re-open's ring has as many buffers of the same
// size, and made fresh when another SQL text, calculated fields or a link's
// buffer count change it.  The rows read are a fresh query's either way.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/sql/data_link.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane::component_tests {
namespace {

// Counts the record buffers it makes.
class TBufferCountingQuery : public TORVANEQuery {
 public:
  int BuffersMade = 0;

 protected:
  TRecordBuffer AllocRecordBuffer() override {
    ++BuffersMade;
    return TORVANEQuery::AllocRecordBuffer();
  }
};

class KeptRecordRingTest : public DocDBTest {
 protected:
  static void Run(const std::string& SQL) {
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(SQL);
    query.ExecSQL();
  }
  // Every field of every row, "name=value" joined by spaces, then the count.
  static std::vector<std::string> Rows(TDataSet& Query) {
    std::vector<std::string> rows;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string row;
      for (int i = 0; i < Query.FieldCount(); ++i) {
        row += Query.Fields()[i]->FieldName() + "=" + Query.Fields()[i]->AsString() + " ";
      }
      rows.push_back(row);
    }
    rows.push_back("count " + std::to_string(Query.RecordCount()));
    return rows;
  }
};

constexpr const char* kNarrow = "SELECT ID, Name FROM keyed WHERE ID = :id";
constexpr const char* kWide = "SELECT ID, Name, Note FROM keyed WHERE ID = :id";

// Persistent fields ID and Name and a calculated Label of Name in brackets.
void AddCalculatedLabel(TDataSet& Query) {
  for (const char* const name : {"ID", "Name"}) {
    const TFieldDef& def = Query.FieldDefs().Find(name);
    TField* field = NewFieldOfType(def.DataType(), &Query).release();
    field->SetFieldName(name);
    if (def.Size() > 0) field->SetSize(def.Size());
    field->SetDataSet(&Query);
  }
  auto* label = new TStringField(&Query);
  label->SetFieldName("Label");
  label->SetFieldKind(TFieldKind::fkCalculated);
  label->SetSize(60);
  label->SetDataSet(&Query);
  Query.OnCalcFields = [](TDataSet& D) {
    D.FieldByName("Label").SetAsString("[" + D.FieldByName("Name").AsString() + "]");
  };
}

TEST_F(KeptRecordRingTest, AReopenTakesTheKeptRingOnlyWhenItsBuffersAndTheirSizeAreUnchanged) {
  Run("CREATE TABLE keyed (ID INTEGER, Name VARCHAR(20), Note VARCHAR(200), PRIMARY KEY (ID))");
  for (const char* const row : {"1, 'Ala', 'first'", "2, 'Ola', 'second'", "3, 'Ela', 'third'"}) {
    Run(std::string("INSERT INTO keyed (ID, Name, Note) VALUES (") + row + ")");
  }
  struct TReopen {
    const char* What;
    std::function<void(TBufferCountingQuery&, TDataLink&)> Change;
    int BuffersMade;  // by the re-open: 0 when it takes the kept ring
    std::vector<std::string> Rows;
  };
  const std::vector<TReopen> reopens = {
      {"the same text", [](TBufferCountingQuery&, TDataLink&) {}, 0, {"ID=2 Name=Ola ", "count 1"}},
      {"the same text, no row", [](TBufferCountingQuery& Q, TDataLink&) { Q.ParamByName("id").SetAsInteger(9); },
       0, {"count 0"}},
      {"a text of wider rows", [](TBufferCountingQuery& Q, TDataLink&) { Q.SetSQL(kWide); }, 2,
       {"ID=2 Name=Ola Note=second ", "count 1"}},
      {"a calculated field added", [](TBufferCountingQuery& Q, TDataLink&) { AddCalculatedLabel(Q); }, 2,
       {"ID=2 Name=Ola Label=[Ola] ", "count 1"}},
      {"a link showing three records", [](TBufferCountingQuery&, TDataLink& L) { L.SetBufferCount(3); }, 4,
       {"ID=2 Name=Ola ", "count 1"}},
  };
  for (const TReopen& reopen : reopens) {
    SCOPED_TRACE(reopen.What);
    TBufferCountingQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL(kNarrow);
    query.Prepare();
    TDataSource source;
    source.SetDataSet(&query);
    TDataLink link;
    link.SetDataSource(&source);
    query.ParamByName("id").SetAsInteger(1);
    query.Open();
    EXPECT_EQ(Rows(query), (std::vector<std::string>{"ID=1 Name=Ala ", "count 1"}));
    query.Close();

    query.ParamByName("id").SetAsInteger(2);
    reopen.Change(query, link);
    query.BuffersMade = 0;
    query.Open();
    ASSERT_EQ(query.BuffersMade, reopen.BuffersMade);
    EXPECT_EQ(Rows(query), reopen.Rows);
    // And once more as it now stands: the ring of this open is kept.
    query.Close();
    query.BuffersMade = 0;
    query.Open();
    EXPECT_EQ(query.BuffersMade, 0);
    EXPECT_EQ(Rows(query), reopen.Rows);
    query.Close();
  }
}

}  // namespace
}  // namespace orvane::component_tests
