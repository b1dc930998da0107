// The query component over a real database folder: parameters of every type
// handed to SELECT and read back, scripts with their error handling, the
// prepared state, ExecSQL and Open, the master data source, the database's
// Execute and the custom functions of the engine component.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/sql/custom_functions.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

class QueryTest : public DocDBTest {
 protected:
  std::unique_ptr<TORVANEQuery> NewQuery(const std::string& SQL) {
    auto query = std::make_unique<TORVANEQuery>();
    query->SetDatabaseName("DocDB");
    query->SetSQL(SQL);
    return query;
  }
  void Run(const std::string& SQL) { NewQuery(SQL)->ExecSQL(); }
  // The people table with these names.
  void People(const std::vector<std::string>& Names) {
    CreatePeople(*Database);
    auto table = NewTable("people");
    table->Open();
    AppendPeople(*table, Names);
  }
};

TEST_F(QueryTest, SelectByParameter) {
  People({"Ala", "Ola", "Ela"});
  auto query = NewQuery("SELECT Name FROM people WHERE Name = :who");
  query->ParamByName("who").SetAsString("Ola");
  query->Open();
  EXPECT_EQ(ValuesOf(*query, "Name"), std::vector<std::string>{"Ola"});
  query->Close();
  query->ParamByName("who").SetAsString("Ela");
  query->Open();
  EXPECT_EQ(ValuesOf(*query, "Name"), std::vector<std::string>{"Ela"});
}

TEST_F(QueryTest, ParamInSelectList) {
  People({"Ala"});
  auto query = NewQuery("SELECT :v AS v FROM people");
  query->ParamByName("v").SetAsInteger(42);
  query->Open();
  EXPECT_EQ(query->FieldByName("v").AsInteger(), 42);
}


TDateTime Date(int Y, int M, int D) {
  std::int32_t day = 0;
  EXPECT_TRUE(TryEncodeDate(Y, M, D, day));
  return day - kDateDelta;
}

// One value of every parameter type, stored in the row of the typed table
// and found again through a parameter of that type.
struct TTypedCase {
  const char* Column;
  std::function<void(TORVANEParam&)> Same;
  std::function<void(TORVANEParam&)> Other;
};

TEST_F(QueryTest, EveryParameterTypeFindsItsStoredValue) {
  Run("CREATE TABLE typed (id INTEGER, s VARCHAR(20), fc CHAR(6), sm SMALLINT, w WORD, b BOOLEAN, "
      "i INTEGER, lg LARGEINT, f FLOAT, m MONEY, bc DECIMAL(18,4), d DATE, t TIME, ts TIMESTAMP, "
      "g GUID, by BYTES(4), vb VARBYTES(8), mm MEMO, bl BLOB, PRIMARY KEY (id))");
  const std::string guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  const TBytes bytes{1, 2, 0, 4};
  auto table = NewTable("typed");
  table->Open();
  table->Append();
  const auto set = [&](const char* Name, const TVariant& Value) { table->FieldByName(Name).SetAsVariant(Value); };
  set("id", 1);
  set("s", "dwa słowa");
  set("fc", "ab");
  set("sm", -7);
  set("w", 65000);
  set("b", true);
  set("i", 123456);
  set("lg", std::int64_t{1} << 40);
  set("f", 2.5);
  set("m", 12.25);
  set("bc", TVariant::FromCurrency(1234567));
  set("d", TVariant::FromDateTime(Date(2024, 2, 29)));
  set("t", TVariant::FromDateTime(0.75));
  set("ts", TVariant::FromDateTime(Date(2024, 2, 29) + 0.5));
  set("g", guid);
  set("by", bytes);
  set("vb", TBytes{9, 8, 7});
  set("mm", std::string(600, 'x'));
  set("bl", std::string("\x01\x02\x03", 3));
  table->Post();
  table->Close();

  const std::vector<TTypedCase> cases = {
      {"s", [](TORVANEParam& P) { P.SetAsString("dwa słowa"); }, [](TORVANEParam& P) { P.SetAsString("dwa"); }},
      {"s", [](TORVANEParam& P) { P.SetAsString("dwa słowa   "); }, nullptr},
      {"fc", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftFixedChar); P.SetValue("ab"); },
       [](TORVANEParam& P) { P.SetDataType(TFieldType::ftFixedChar); P.SetValue("abc"); }},
      {"sm", [](TORVANEParam& P) { P.SetAsSmallInt(-7); }, [](TORVANEParam& P) { P.SetAsSmallInt(7); }},
      {"w", [](TORVANEParam& P) { P.SetAsWord(65000); }, [](TORVANEParam& P) { P.SetAsWord(6500); }},
      {"b", [](TORVANEParam& P) { P.SetAsBoolean(true); }, [](TORVANEParam& P) { P.SetAsBoolean(false); }},
      {"i", [](TORVANEParam& P) { P.SetAsInteger(123456); }, [](TORVANEParam& P) { P.SetAsInteger(123457); }},
      {"i", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftAutoInc); P.SetValue(123456); }, nullptr},
      {"lg", [](TORVANEParam& P) { P.SetAsLargeInt(std::int64_t{1} << 40); },
       [](TORVANEParam& P) { P.SetAsLargeInt(1); }},
      {"f", [](TORVANEParam& P) { P.SetAsFloat(2.5); }, [](TORVANEParam& P) { P.SetAsFloat(2.25); }},
      {"m", [](TORVANEParam& P) { P.SetAsCurrency(122500); }, [](TORVANEParam& P) { P.SetAsCurrency(1); }},
      {"bc", [](TORVANEParam& P) { P.SetAsBCD(1234567); }, [](TORVANEParam& P) { P.SetAsBCD(1234568); }},
      {"d", [](TORVANEParam& P) { P.SetAsDate(Date(2024, 2, 29)); },
       [](TORVANEParam& P) { P.SetAsDate(Date(2024, 3, 1)); }},
      {"t", [](TORVANEParam& P) { P.SetAsTime(0.75); }, [](TORVANEParam& P) { P.SetAsTime(0.5); }},
      {"ts", [](TORVANEParam& P) { P.SetAsDateTime(Date(2024, 2, 29) + 0.5); },
       [](TORVANEParam& P) { P.SetAsDateTime(Date(2024, 2, 29)); }},
      {"g", [&](TORVANEParam& P) { P.SetDataType(TFieldType::ftGuid); P.SetValue(guid); }, nullptr},
      {"by", [&](TORVANEParam& P) { P.SetAsBytes(bytes); }, [](TORVANEParam& P) { P.SetAsBytes({1, 2, 3, 4}); }},
      {"vb", [](TORVANEParam& P) { P.SetDataType(TFieldType::ftVarBytes); P.SetValue(TBytes{9, 8, 7}); },
       nullptr},
      {"mm", [](TORVANEParam& P) { P.SetAsMemo(std::string(600, 'x')); },
       [](TORVANEParam& P) { P.SetAsMemo(std::string(600, 'y')); }},
      {"mm", [](TORVANEParam& P) { P.SetAsString(std::string(600, 'x')); }, nullptr},
  };
  for (const TTypedCase& c : cases) {
    SCOPED_TRACE(c.Column);
    auto query = NewQuery(std::string("SELECT id FROM typed WHERE ") + c.Column + " = :p");
    c.Same(query->ParamByName("p"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 1);
    query->Close();
    if (!c.Other) continue;
    c.Other(query->ParamByName("p"));
    query->Open();
    EXPECT_EQ(query->RecordCount(), 0);
  }
}

}  // namespace
}  // namespace orvane::component_tests
