// Custom functions called through the engine's hook: the record-like value
// layout with indicator bytes and offsets, the parameter descriptors (names,
// types, sizes), trailing blanks of string arguments, long texts handed as a
// memo reference with a full pointer, results, and NULL for a failing or
// missing hook.
#include "dbengine/expressions/custom_function_calls.h"

#include <gtest/gtest.h>

#include "dbengine/core/data_engine.h"
#include "evaluation_fixture.h"

namespace orvane {
namespace {

using testing_support::ParseVerified;
using testing_support::TextOf;
using testing_support::TFakeCursor;
using testing_support::ValueOf;

// What the hook saw of one argument.
struct TSeenArgument {
  TFieldDescriptor Descriptor;
  // 0 for a NULL argument, 1 for one with a value.
  std::uint8_t Indicator = 0;
  std::vector<std::uint8_t> Bytes;  // PhysicalSize bytes after the indicator
};

// Holds copies of what the hook was given, so the tests can look at it after the call has
// returned.
struct TSeenCall {
  std::string Name;
  std::uint16_t Count = 0;
  std::uint8_t ResultType = 0;
  std::uint16_t MaxCount = 0;
  std::vector<TSeenArgument> Arguments;
};

// Builds a description from pairs of data type and subtype, one for each argument in order.
TCustomFunctionDescription Function(std::string Name, std::uint8_t ResultType,
                                    std::vector<std::pair<std::uint8_t, std::uint8_t>> Arguments) {
  TCustomFunctionDescription function;
  function.Name = std::move(Name);
  function.ResultType = ResultType;
  function.ArgumentCount = static_cast<std::uint8_t>(Arguments.size());
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    function.Arguments[i].DataType = Arguments[i].first;
    function.Arguments[i].SubType = Arguments[i].second;
  }
  return function;
}

// Registers three functions and a hook that records each call before answering it. Echo returns
// its text, Mix answers 42 and Fails throws.
class CustomFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expressions reach the engine, and with it the custom functions, through the cursor.
    Cursor.Engine = &Engine;
    Engine.SetFunctionsProviderHook([](std::vector<TCustomFunctionDescription>& Functions, std::uint16_t) {
      Functions.push_back(Function("Echo", dtString, {{dtString, 0}}));
      Functions.push_back(Function("Mix", dtInteger, {{dtString, 0}, {dtInteger, 0}, {dtString, 0}}));
      Functions.push_back(Function("Fails", dtInteger, {{dtInteger, 0}}));
    });
    // Loading takes the functions from the provider hook, so that hook must be set first.
    Engine.LoadCustomFunctions();
    Engine.SetCustomFunctionHook([this](std::string_view Name, std::uint16_t Count,
                                        std::optional<std::vector<std::uint8_t>>& Result,
                                        std::uint8_t ResultType, const std::uint8_t* Values,
                                        std::uint16_t MaxCount, const TFieldDescriptor* Descriptors) {
      TSeenCall call;
      call.Name = std::string(Name);
      call.Count = Count;
      call.ResultType = ResultType;
      call.MaxCount = MaxCount;
      for (std::uint16_t i = 0; i < Count; ++i) {
        TSeenArgument argument;
        argument.Descriptor = Descriptors[i];
        // Offset points to the indicator byte and the value starts one byte later.
        argument.Indicator = Values[Descriptors[i].Offset];
        const std::uint8_t* value = Values + Descriptors[i].Offset + 1;
        argument.Bytes.assign(value, value + Descriptors[i].PhysicalSize);
        call.Arguments.push_back(argument);
      }
      // Recorded before any answer is given, so a call that throws is counted too.
      Calls.push_back(call);
      // The names arrive in upper case although they were registered as "Fails" and "Echo".
      if (Name == "FAILS") throw std::runtime_error("the function failed");
      if (Name == "ECHO") {
        // Leaving Result empty is how a hook returns NULL.
        if (Calls.back().Arguments[0].Indicator == 0) return;  // no result
        const auto& bytes = Calls.back().Arguments[0].Bytes;
        // The length is bounded by the buffer, so a text without a terminator is not read past its
        // end. The result is passed back without one.
        const std::size_t length = strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Result = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        return;
      }
      const std::int32_t answer = 42;
      Result = std::vector<std::uint8_t>(sizeof answer);
      std::memcpy(Result->data(), &answer, sizeof answer);
      (void)ResultType;
    });
    Cursor.Fields = {{"Name", dtString, 0, 31, 0}, {"Qty", dtInteger, 0, 4, 0}};
    Cursor.Records = {{"Kowalski", "7"}};
  }
  // Parses the text and evaluates it on the only record. The returned tree holds the result and
  // keeps the argument nodes alive for later checks.
  TExpTokenHolder Eval(std::string_view Text) {
    TExpTokenHolder tree = ParseVerified(Cursor, Text, false);
    testing_support::EvaluateAt(Cursor, *tree, 0);
    return tree;
  }

  // Declared before Cursor, which points to it, so the engine is destroyed after the cursor.
  TDataEngine Engine;
  TFakeCursor Cursor;
  std::vector<TSeenCall> Calls;
};

// Each argument takes one indicator byte plus its physical size, and the next one follows without
// padding. A column, a computed number and a text constant cover the different ways of naming a
// parameter.
TEST_F(CustomFunctionTest, ArgumentsAreLaidOutLikeARecord) {
  TExpTokenHolder tree = Eval("Mix(Name, Qty + 1, 'ab  ')");
  EXPECT_FALSE(tree->IsNull);
  EXPECT_EQ(ValueOf<std::int32_t>(*tree), 42);
  ASSERT_EQ(Calls.size(), 1u);
  const TSeenCall& call = Calls[0];
  EXPECT_EQ(call.Name, "MIX");
  EXPECT_EQ(call.Count, 3);
  EXPECT_EQ(call.ResultType, dtInteger);
  EXPECT_EQ(call.MaxCount, 1023);
  ASSERT_EQ(call.Arguments.size(), 3u);

  const TFieldDescriptor& name = call.Arguments[0].Descriptor;
  EXPECT_EQ(name.FieldNo, 1);
  // A column argument is named after the cursor, the column and its position, counted from 1.
  EXPECT_EQ(name.Name, "Contacts_Name_1");
  EXPECT_EQ(name.DataType, dtString);
  EXPECT_EQ(name.PhysicalSize, 31);
  EXPECT_EQ(name.Offset, 0);
  EXPECT_EQ(name.Size, 0);
  EXPECT_EQ(call.Arguments[0].Indicator, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(call.Arguments[0].Bytes.data()), "Kowalski");

  const TFieldDescriptor& qty = call.Arguments[1].Descriptor;
  EXPECT_EQ(qty.FieldNo, 2);
  // Qty + 1 is not a plain column, so only the position is left to name it.
  EXPECT_EQ(qty.Name, "Param_2");
  EXPECT_EQ(qty.DataType, dtInteger);
  EXPECT_EQ(qty.PhysicalSize, 4);
  EXPECT_EQ(qty.Offset, 32);  // 1 + 31
  std::int32_t value = 0;
  std::memcpy(&value, call.Arguments[1].Bytes.data(), sizeof value);
  // Qty is 7 in the record, so the hook receives the computed 8.
  EXPECT_EQ(value, 8);

  const TFieldDescriptor& text = call.Arguments[2].Descriptor;
  EXPECT_EQ(text.Offset, 37);  // 32 + 1 + 4
  EXPECT_EQ(text.Name, "Param_3");
  EXPECT_EQ(call.Arguments[2].Indicator, 1);
  // The constant was 'ab  '; its trailing blanks are gone before the hook sees it.
  EXPECT_STREQ(reinterpret_cast<const char*>(call.Arguments[2].Bytes.data()), "ab");
}

// Cutting the trailing blanks leaves nothing of '   ', so the indicator is 0. Echo then sets no
// result and the whole call is NULL.
TEST_F(CustomFunctionTest, BlankStringsArriveAsNull) {
  TExpTokenHolder tree = Eval("Echo('   ')");
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].Arguments[0].Indicator, 0);
  EXPECT_TRUE(tree->IsNull);

  TExpTokenHolder echoed = Eval("Echo('ab  ')");
  EXPECT_FALSE(echoed->IsNull);
  EXPECT_EQ(TextOf(*echoed), "ab");
}

// A text of 600 characters is not copied into the values. The argument is described as a memo, and
// its bytes hold a pointer and a length instead.
TEST_F(CustomFunctionTest, LongTextsArriveAsAMemoReferenceWithAFullPointer) {
  const std::string longText(600, 'x');
  TExpTokenHolder tree = Eval("Echo('" + longText + "')");
  ASSERT_EQ(Calls.size(), 1u);
  const TSeenArgument& argument = Calls[0].Arguments[0];
  EXPECT_EQ(argument.Descriptor.DataType, dtBlob);
  EXPECT_EQ(argument.Descriptor.SubType, stMemo);
  ASSERT_EQ(argument.Descriptor.PhysicalSize, sizeof(TMemoParamReference));
  TMemoParamReference reference;
  // Copied out because the byte vector holds raw bytes and not a TMemoParamReference object.
  std::memcpy(&reference, argument.Bytes.data(), sizeof reference);
  EXPECT_EQ(reference.Length, 600u);
  const TExpToken* constant = tree->GetArgument(0);
  // The pointer leads straight to the constant's own buffer, so it is valid only while the tree
  // lives.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(reference.Text), constant->Value());
  EXPECT_EQ(std::string(reference.Text, reference.Length), longText);
}

TEST_F(CustomFunctionTest, FailingOrMissingHookGivesNull) {
  // The exception thrown by the hook does not reach the caller; the node just becomes NULL.
  TExpTokenHolder failed = Eval("Fails(1)");
  EXPECT_TRUE(failed->IsNull);
  EXPECT_EQ(Calls.size(), 1u);

  // Parsed while the function is still registered, so the same tree can be evaluated again after
  // the hook and then the function are taken away.
  TExpTokenHolder tree = ParseVerified(Cursor, "Mix('a', 1, 'b')", false);
  Engine.SetCustomFunctionHook(nullptr);
  testing_support::EvaluateAt(Cursor, *tree, 0);
  EXPECT_TRUE(tree->IsNull);

  // A function the engine no longer knows is not called at all.
  Engine.FreeCustomFunctions();
  testing_support::EvaluateAt(Cursor, *tree, 0);
  EXPECT_TRUE(tree->IsNull);
}

TEST_F(CustomFunctionTest, ParameterNamesAreCutAtSixtyCharacters) {
  TExpToken call;
  call.Source = &Cursor;
  TExpToken column;
  column.Kind = ekColumn;
  column.Name = std::string(70, 'c');
  column.Source = &Cursor;
  // "Contacts_" has 9 characters, so 51 of the 70 letters fit into 60 and the position at the end
  // is lost.
  EXPECT_EQ(CustomParameterName(call, column, 1), ("Contacts_" + std::string(70, 'c')).substr(0, 60));
  column.Name = "Qty";
  column.TableName = "t";
  column.Source = nullptr;
  // The cursor of the call supplies the prefix even though the column has a table name. Without
  // that cursor, below, the table name t is used.
  EXPECT_EQ(CustomParameterName(call, column, 4), "Contacts_Qty_4");
  call.Source = nullptr;
  EXPECT_EQ(CustomParameterName(call, column, 4), "t_Qty_4");
  TExpToken constant;
  constant.Kind = ekConstant;
  EXPECT_EQ(CustomParameterName(call, constant, 12), "Param_12");
}

}  // namespace
}  // namespace orvane
