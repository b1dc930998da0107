// Fuzzes a table filter from text to result: parse, verify, prepare, and
// evaluate over every record of a small in-memory cursor (strings, numbers,
// dates, booleans, NULLs), with a custom function registered in the engine.
// Every input must either give a value for each record or raise one of the
// engine's errors (engine error, conversion error, floating-point error);
// anything else, a crash, a leak or an unbounded allocation is a finding.
//
// Input: the first byte holds the filter options (bit 0 case-insensitive,
// bit 1 no partial comparison, bit 2 verify outside a boolean context); the
// rest is the filter text, at most 512 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/conversion_error.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/expressions/scalar_functions.h"
#include "dbengine/expressions/tests/evaluation_fixture.h"

using namespace orvane;
using orvane::testing_support::TFakeCursor;

namespace {

constexpr std::size_t kMaxTextLength = 512;

TFakeCursor& Cursor() {
  static TFakeCursor* cursor = [] {
    auto* made = new TFakeCursor;
    made->Fields = {{"Name", dtString, 0, 31, 0},    {"Qty", dtInteger, 0, 4, 0},
                    {"Small", dtSmallInt, 0, 2, 0},   {"Price", dtFloat, 0, 8, 0},
                    {"Amount", dtBcd, 0, 34, 2},      {"Born", dtDate, 0, 4, 0},
                    {"At", dtTime, 0, 4, 0},          {"Stamp", dtTimeStamp, 0, 8, 0},
                    {"Active", dtBoolean, 0, 2, 0},   {"Notes", dtBlob, stMemo, 1, 0},
                    {"Big", dtLargeInt, 0, 8, 0}};
    made->Records = {
        {"Kowalski", "5", "-7", "12.5", "1.25", "1980-05-01", "10:20:30", "2021-01-03 13:45:10.250",
         "TRUE", "red green blue", "9000000000"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", "-2147483648", "-32768", "-0.5", "-99999.99", "9999-12-31", "23:59:59.999",
         "0001-01-01 00:00:00", "FALSE", "", "-9223372036854775808"},
    };
    made->LastAutoInc = 17;
    made->AutoIncSource = made;
    return made;
  }();
  return *cursor;
}

void RegisterEngine() {
  static TDataEngine* engine = [] {
    auto* made = new TDataEngine;
    made->SetFunctionsProviderHook([](std::vector<TCustomFunctionDescription>& Functions,
                                      std::uint16_t) {
      TCustomFunctionDescription echo;
      echo.Name = "Echo";
      echo.ResultType = dtString;
      echo.ArgumentCount = 1;
      echo.Arguments[0].DataType = dtString;
      Functions.push_back(echo);
    });
    made->LoadCustomFunctions();
    made->SetCustomFunctionHook([](std::string_view, std::uint16_t Count,
                                   std::optional<std::vector<std::uint8_t>>& Result, std::uint8_t,
                                   const std::uint8_t* Values, std::uint16_t,
                                   const TFieldDescriptor* Descriptors) {
      if (Count == 0 || Values[Descriptors[0].Offset] == 0) return;
      const std::uint8_t* value = Values + Descriptors[0].Offset + 1;
      if (Descriptors[0].DataType != dtString) throw std::runtime_error("not a string");
      const std::size_t length =
          strnlen(reinterpret_cast<const char*>(value), Descriptors[0].PhysicalSize);
      Result = std::vector<std::uint8_t>(value, value + length);
    });
    SetDataEngine(made);
    return made;
  }();
  (void)engine;
}

void Run(std::string_view Text, std::uint8_t Options) {
  TFakeCursor& cursor = Cursor();
  TExpressionParser parser(&cursor);
  parser.ErrorCode = 10051;
  parser.Context = "filter expression";
  parser.SetText(Text);
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
  if (!parser.IsToken(ttEnd)) return;
  TExpressionVerifier verifier(&cursor);
  verifier.ErrorCode = 10051;
  verifier.Context = "filter expression";
  verifier.SetColumnResolver(&cursor);
  verifier.Verify(tree.get(), (Options & 4) == 0, true);
  TExpTokenHolder prepared(PrepareExpression(tree.get(), &cursor, &TFakeCursor::ReadColumn, 0,
                                             (Options & 1) != 0, (Options & 2) != 0));
  for (TExpToken* root : {prepared.get(), tree.get()}) {
    for (std::size_t record = 0; record < cursor.Records.size(); ++record) {
      cursor.Current = record;
      EvaluateExpression(root, nullptr, &cursor, &TFakeCursor::ReadColumn, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1 || Size > kMaxTextLength + 1) return 0;
  RegisterEngine();
  const std::string_view text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  try {
    Run(text, Data[0]);
  } catch (const EORVANEEngineError&) {
  } catch (const EConvertError&) {
  } catch (const EFloatingPointError&) {
  }
  Cursor().TextSearchCalls.clear();
  return 0;
}
