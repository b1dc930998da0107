// Without services of its owner, the parser takes custom functions and the
// table-file extension from its owner's engine.
#include <gtest/gtest.h>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/tests/parse_helpers.h"

namespace orvane {
namespace {

// Each test gets its own engine with one registered function and a table extension of its own, and
// an owner object that points at that engine. Parse passes this owner to the parser, so the engine
// settings reach the parser through the owner.
class EngineServicesTest : public ::testing::Test {
 protected:
  EngineServicesTest() {
    Engine.Hooks().OnFunctionsProvider = [](std::vector<TCustomFunctionDescription>& Functions,
                                            std::uint16_t) {
      TCustomFunctionDescription function;
      function.Name = "DaysLeft";
      function.ResultType = dtDate;
      function.ArgumentCount = 1;
      Functions.push_back(function);
    };
    // The provider hook has to be in place before this call, otherwise DaysLeft would not be known
    // when a test parses its text.
    Engine.LoadCustomFunctions();
    Engine.TableDataExtension = ".tab";
  }

  TExpTokenHolder Parse(std::string_view Text, std::uint8_t Flags = kFilterParseFlags) {
    return testing::ParseFilter(Text, Flags, &Owner);
  }

  TDataEngine Engine;
  // Declared after Engine because it holds Engine's address; members are destroyed in reverse
  // order, so the pointer stays valid for the owner's whole life.
  testing::TEngineOwner Owner{&Engine};
};

TEST_F(EngineServicesTest, RegisteredFunctionsAreCustomCalls) {
  // Registered as DaysLeft but written in capitals: the lookup ignores case, while the node keeps
  // the spelling of the text.
  TExpTokenHolder tree = Parse("DAYSLEFT(due + 1) > 3");
  const TExpToken* call = tree->Left.get();
  EXPECT_EQ(call->Kind, ekFunction);
  EXPECT_EQ(call->Operator, opCustomFunction);
  EXPECT_EQ(call->Name, "DAYSLEFT");
  EXPECT_EQ(call->DataType, dtDate);
  EXPECT_EQ(call->Size, 4u);
  EXPECT_EQ(testing::Dump(call), "(#98 (+ due i1))");
  // Built-in names come first; unknown names are columns.
  EXPECT_EQ(Parse("upper(x)")->Operator, opUpper);
  EXPECT_EQ(Parse("daysgone")->Kind, ekColumn);
}

TEST_F(EngineServicesTest, TheEnginesTableExtensionIsRemoved) {
  TExpTokenHolder tree = Parse("[data/orders.tab].id", pfQualifiedNames);
  EXPECT_EQ(tree->TableName, "orders");
  // The engine's extension is .tab, so .dat is an ordinary part of the name here.
  tree = Parse("[orders.dat].id", pfQualifiedNames);
  EXPECT_EQ(tree->TableName, "orders.dat");
}

TEST_F(EngineServicesTest, NothingIsACustomFunctionWithoutAnEngine) {
  // The process's engine object is not asked.
  SetDataEngine(&Engine);
  // Without an owner the same word parses as a column, and the next check shows .dat being removed
  // in place of the engine's .tab.
  EXPECT_EQ(testing::ParseFilter("DAYSLEFT")->Kind, ekColumn);
  EXPECT_EQ(testing::ParseFilter("[orders.dat].id", pfQualifiedNames)->TableName, "orders");
  // The global pointer must be cleared before the fixture destroys Engine, or later tests would
  // see a dangling engine.
  SetDataEngine(nullptr);
}

}  // namespace
}  // namespace orvane
