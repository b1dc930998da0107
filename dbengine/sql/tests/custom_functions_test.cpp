// Custom functions declared on the engine component and computed by its
// OnCustomFunction: results converted to the declared type, arguments as
// parameters (a 10 MB BLOB among them), names alike in case, and the
// declarations the engine refuses at start.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/custom_functions.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

// Checks custom functions from declaration to result by calling them in SQL over a table of one
// row. A test declares its functions on the engine, installs the handler that computes them, opens
// the database with OpenDocDB and then reads single results with ValueOf. Declarations come before
// the database is opened, because an active engine refuses to change them. The last test needs no
// database: it starts and stops the engine itself to try the limits on declarations.
class CustomFunctionsTest : public ComponentTest {
 protected:
  // Argument types are added in call order; with none given, the function is called with empty
  // parentheses.
  void Declare(const std::string& Name, TFieldType Result, std::vector<TFieldType> Arguments = {}) {
    TORVANEFunction& function = Engine->Functions().Add(Name);
    function.SetResultType(Result);
    for (TFieldType type : Arguments) function.Params().Add(type);
  }
  void OpenDocDB() {
    Database = NewDatabase("DocDB");
    Database->Open();
    CreatePeople(*Database);
    auto table = std::make_unique<TORVANETable>();
    table->SetDatabaseName("DocDB");
    table->SetTableName("people");
    table->Open();
    // A single row makes each SELECT of ValueOf yield one value. AppendPeople fills just Name and
    // City, so Age stays NULL, which the argument test relies on.
    AppendPeople(*table, {"Ala"});
  }
  // The one value of Expression over the people table; "NULL" for NULL.
  std::string ValueOf(const std::string& Expression, const std::function<void(TORVANEParams&)>& Fill = nullptr) {
    TORVANEQuery query;
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT " + Expression + " AS r FROM people");
    // The parameters are filled after the SQL is set and before Open runs it.
    if (Fill) Fill(query.Params());
    query.Open();
    TField& field = query.FieldByName("r");
    return field.IsNull() ? "NULL" : field.AsString();
  }
  void TearDown() override {
    // The database component goes before the base class finalizes the engine it works through.
    Database.reset();
    ComponentTest::TearDown();
  }

  std::unique_ptr<TORVANEDatabase> Database;
};

TEST_F(CustomFunctionsTest, ResultsAreConvertedToTheDeclaredType) {
  Declare("AsInt", TFieldType::ftInteger, {TFieldType::ftString});
  Declare("AsMemo", TFieldType::ftMemo, {TFieldType::ftInteger});
  Declare("Untouched", TFieldType::ftInteger);
  Declare("Twice", TFieldType::ftInteger);
  // Differs from the previous name in case alone, and both may be declared. The handler gets TWICE
  // for the call, and its result 5 reads the same as an integer or as text.
  Declare("TWICE", TFieldType::ftString);
  Declare("LongText", TFieldType::ftString, {TFieldType::ftInteger});
  Declare("Flag", TFieldType::ftBoolean, {TFieldType::ftFloat});
  Declare("Echo", TFieldType::ftFloat, {TFieldType::ftFloat});
  std::vector<std::string> names;
  Engine->SetOnCustomFunction([&](TORVANEEngine&, std::string_view Name, TORVANEParams& Args, TVariant& Result) {
    names.emplace_back(Name);
    // The handler is given names in upper case however they were declared or called, so the
    // comparisons below use that spelling.
    const std::string name(Name);
    if (name == "ASINT") Result = Args.Items(0).AsString();
    // 0 yields text, which a memo result accepts; any other argument yields the integer 7, which
    // it does not, and the query then reads NULL.
    if (name == "ASMEMO") Result = Args.Items(0).AsInteger() == 0 ? TVariant("memo text") : TVariant(7);
    if (name == "TWICE") Result = 5;
    if (name == "LONGTEXT") Result = std::string(static_cast<std::size_t>(Args.Items(0).AsInteger()), 'z');
    if (name == "FLAG") Result = Args.Items(0).AsFloat() > 1;
    if (name == "ECHO") Result = Args.Items(0).IsNull() ? TVariant::Null() : TVariant(Args.Items(0).AsFloat() * 2);
  });
  OpenDocDB();
  struct TCase {
    std::string Expression;
    std::string Expected;
  };
  // A result that cannot become the declared type gives NULL and no error, as 'abc' does for an
  // integer, and so does a Result the handler leaves alone. Text beyond 512 characters is cut:
  // LongText(600) returns 512 of them.
  const std::vector<TCase> cases = {
      {"AsInt('42')", "42"},
      {"AsInt('abc')", "NULL"},
      {"AsMemo(1)", "NULL"},
      {"AsMemo(0)", "memo text"},
      {"Untouched()", "NULL"},
      {"twice()", "5"},
      {"LongText(20)", std::string(20, 'z')},
      {"LongText(600)", std::string(512, 'z')},
      {"Flag(2.5)", "True"},
      {"Flag(0.5)", "False"},
      {"Echo(1.25)", "2.5"},
      {"Echo(NULL)", "NULL"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expression);
    EXPECT_EQ(ValueOf(c.Expression), c.Expected);
  }
  EXPECT_EQ(names.front(), "ASINT");
}

TEST_F(CustomFunctionsTest, ArgumentsArriveAsParametersBlobsWhole) {
  Declare("BlobSum", TFieldType::ftLargeint, {TFieldType::ftBlob});
  Declare("Describe", TFieldType::ftString, {TFieldType::ftString, TFieldType::ftSmallint, TFieldType::ftMemo});
  Engine->SetOnCustomFunction([&](TORVANEEngine&, std::string_view Name, TORVANEParams& Args, TVariant& Result) {
    if (Name == "BLOBSUM") {
      const std::string bytes = Args.Items(0).AsBlob();
      std::int64_t sum = 0;
      // Read as unsigned, since bytes above 127 would count as negative where char is signed.
      for (unsigned char ch : bytes) sum += ch;
      // Joins length and byte sum in one number, so a lost or cut part of the value shows. For 10
      // MB it is about 10^16, too large for 32 bits, hence the ftLargeint result.
      Result = sum + static_cast<std::int64_t>(bytes.size()) * 1000000000;
      return;
    }
    std::string text;
    for (std::size_t i = 0; i < Args.Count(); ++i) {
      const TORVANEParam& arg = Args.Items(i);
      text += arg.Name() + ":" + std::string(FieldTypeName(arg.DataType())) + ":" +
              (arg.IsNull() ? "null" : std::to_string(arg.AsString().size())) + ";";
    }
    Result = text;
  });
  OpenDocDB();
  std::string blob(10 * 1024 * 1024, '\0');
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // Values run from 0 to 250: i = 1 gives 7 and i = 36 gives 252 % 251 = 1. Zeros recur every
    // 251 bytes, so a value ended at its first zero byte would fail the sum.
    blob[i] = static_cast<char>(i * 7 % 251);
    sum += static_cast<unsigned char>(blob[i]);
  }
  {
    TORVANETable table;
    table.SetDatabaseName("DocDB");
    table.SetTableName("people");
    table.Open();
    table.Edit();
    table.FieldByName("Notes").SetAsString(blob);
    table.Post();
  }
  EXPECT_EQ(ValueOf("BlobSum(Notes)"), std::to_string(sum + std::int64_t{10 * 1024 * 1024} * 1000000000));
  // An argument taken from a column is named by table, column and its position counted from 1. The
  // NULL Age still arrives with its type, and Notes comes as a Blob of 10 * 1024 * 1024 = 10485760
  // bytes although the parameter was declared ftMemo.
  EXPECT_EQ(ValueOf("Describe(Name, Age, Notes)"),
            "people_Name_1:String:3;people_Age_2:SmallInt:null;people_Notes_3:Blob:10485760;");
}

TEST_F(CustomFunctionsTest, EngineRefusesDeclarationsItCannotHold) {
  struct TCase {
    const char* Name;
    std::function<void(TORVANEFunctions&)> Declare;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"no result type", [](TORVANEFunctions& F) { F.Add("f"); }, "No function result type for function 'f'"},
      {"argument without type",
       [](TORVANEFunctions& F) {
         TORVANEFunction& f = F.Add("g");
         f.SetResultType(TFieldType::ftInteger);
         f.Params().Add(TFieldType::ftInteger);
         // Adding an untyped parameter is accepted here; the refusal comes when the engine starts.
         f.Params().Add(TFieldType::ftUnknown);
       },
       "Function parameter data type missing for function 'g'"},
      {"65 arguments",
       [](TORVANEFunctions& F) {
         TORVANEFunction& f = F.Add("wide");
         f.SetResultType(TFieldType::ftInteger);
         for (int i = 0; i < 65; ++i) f.Params().Add(TFieldType::ftInteger);
       },
       "Function 'wide' declares 65 parameters: at most 64 are allowed"},
      {"1024 functions",
       [](TORVANEFunctions& F) {
         for (int i = 0; i < 1024; ++i) F.Add("f" + std::to_string(i)).SetResultType(TFieldType::ftInteger);
       },
       "1024 custom functions are declared: the engine takes at most 1023"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list can change only while the engine is inactive, so it is stopped before the previous
    // case's declarations are cleared.
    Engine->SetActive(false);
    Engine->Functions().Clear();
    c.Declare(Engine->Functions());
    try {
      Engine->SetActive(true);
      // Ends the whole test, as FAIL returns from the function.
      FAIL() << "the engine started";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // A refused start must leave the engine inactive, which also lets the next case declare its
    // functions.
    EXPECT_FALSE(Engine->Active());
  }
  // The limits themselves are fine.
  Engine->Functions().Clear();
  for (int i = 0; i < 1023; ++i) Engine->Functions().Add("f" + std::to_string(i)).SetResultType(TFieldType::ftInteger);
  // f0 gets 64 parameters, so both limits are reached in one start: 1023 functions, one of them
  // with the most parameters allowed.
  TORVANEFunction& wide = Engine->Functions().Items(0);
  for (int i = 0; i < 64; ++i) wide.Params().Add(TFieldType::ftInteger);
  Engine->SetActive(true);
  EXPECT_TRUE(Engine->Active());
  EXPECT_EQ(Engine->DataEngine().CustomFunctionCount(), 1023);
  // Lookup ignores case but returns the function under its declared spelling; an unknown name
  // throws.
  EXPECT_EQ(Engine->Functions().FunctionByName("F5").Name(), "f5");
  EXPECT_THROW(Engine->Functions().FunctionByName("nope"), EDatabaseError);
  // Declarations change only while the engine is inactive.
  EXPECT_THROW(Engine->Functions().Add("late"), EDatabaseError);
  // The lock reaches below the list: neither a function's result type nor the type of one of its
  // parameters can be changed through a reference obtained before the start.
  EXPECT_THROW(wide.SetResultType(TFieldType::ftString), EDatabaseError);
  EXPECT_THROW(wide.Params().Items(0).SetDataType(TFieldType::ftString), EDatabaseError);
  Engine->SetActive(false);
}

}  // namespace
}  // namespace orvane::component_tests
