/*
 * Carries out a call to an application-registered function from within expression evaluation. The
 * arguments are evaluated into their own nodes first, then packed into one contiguous byte area
 * with a parallel array of descriptors, and both are handed to the engine. The bytes that come
 * back are copied into the calling node, which becomes NULL when the call cannot be made or yields
 * nothing. Evaluation must finish before packing, because the sizes and buffer addresses of the
 * argument nodes are read during packing.
 */
#include "dbengine/expressions/custom_function_calls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_hooks.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/type_families.h"

namespace orvane {

namespace {

constexpr std::size_t kMaxParameterNameLength = 60;
constexpr std::uint16_t kCustomFunctionMaxCount = 1023;

// Clears the value bytes as well as setting the flag, so no earlier result stays in the buffer.
// Size is kept, and the minimum keeps the clearing inside the allocated buffer.
void SetNullResult(TExpToken& Node) {
  const std::uint32_t size = std::min(Node.Size, Node.ValueCapacity());
  std::memset(Node.Value(), 0, size);
  Node.IsNull = true;
}

// Changes only the bytes a to z, whatever the locale; other bytes, including those of multi-byte
// characters, pass through unchanged.
std::string UpperAscii(std::string_view Name) {
  std::string upper(Name);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper;
}

// Writes one argument's area (indicator byte, then the value) at Area.
void WriteArgumentArea(const TExpToken& Argument, std::uint8_t* Area) {
  // The value starts one byte into the area, so it is generally unaligned and has to be written
  // bytewise.
  std::uint8_t* value = Area + 1;
  Argument.GetParamValue(value);
  bool present = !Argument.IsNull;
  // Long strings report dtBlob here and skip the trimming, since their area holds a reference and
  // not text. For short ones "ab  " becomes "ab" with indicator 1, and three blanks become an
  // empty text with indicator 0. Only the copy is altered, never the argument node.
  if (Argument.ParamDataType() == dtString && Argument.SubType != stFixedString) {
    const std::uint32_t size = Argument.ParamSize();
    std::size_t length = size == 0 ? 0 : strnlen(reinterpret_cast<const char*>(value), size);
    while (length > 0 && value[length - 1] == ' ') value[--length] = 0;
    if (length == 0) present = false;
  }
  Area[0] = present ? 1 : 0;
}

// Result must not be empty, because back() is read for strings; the caller turns an empty result
// into NULL beforehand.
void StoreResult(TExpToken& Node, const std::vector<std::uint8_t>& Result) {
  std::uint64_t size = Result.size();
  const bool isString = Node.DataType == dtString;
  // The three bytes "abc" need size 4 to make room for the terminator, while "abc" already
  // followed by a zero byte stays at 4.
  if (isString && Result.back() != 0) ++size;
  size = std::max<std::uint64_t>(size, FixedValueSize(Node.DataType));
  // The check sees the 64-bit size, before the cast below narrows it to 32 bits.
  CheckTextResultSize(size, "a custom function");
  Node.SetDataSize(static_cast<std::uint32_t>(size));
  // Clearing first supplies the string terminator and zero-fills a fixed-size value for which the
  // hook returned too few bytes.
  std::memset(Node.Value(), 0, Node.Size);
  std::memcpy(Node.Value(), Result.data(), Result.size());
  Node.IsNull = false;
}

}  // namespace

std::string CustomParameterName(const TExpToken& Call, const TExpToken& Argument,
                                std::uint32_t Index) {
  std::string name;
  if (Argument.Kind == ekColumn) {
    // The table the call or, failing that, the column is bound to names the
    // parameter; an unbound column keeps its qualifier.
    std::string table = Argument.TableName;
    // The cast gives null both for a missing Source and for one that is not a source table, so
    // either case falls through to the call's binding.
    auto* bound = dynamic_cast<TExpressionSourceTable*>(Argument.Source);
    if (bound == nullptr) bound = dynamic_cast<TExpressionSourceTable*>(Call.Source);
    if (bound != nullptr) table = bound->GetSourceTableName();
    name = table + "_" + Argument.Name + "_" + std::to_string(Index);
  } else {
    name = "Param_" + std::to_string(Index);
  }
  if (name.size() > kMaxParameterNameLength) name.resize(kMaxParameterNameLength);
  return name;
}

void EvaluateCustomFunction(TExpToken& Node, const std::uint8_t* RecordBuffer,
                            TExpressionObject* Owner, TColumnReader ColumnReader,
                            std::uint32_t Locale) {
  TDataEngine* engine = Owner != nullptr ? Owner->ExpressionEngine() : nullptr;
  const TCustomFunctionDescription* function =
      engine == nullptr ? nullptr : engine->FindCustomFunction(Node.Text);
  if (function == nullptr) {
    SetNullResult(Node);
    return;
  }

  TEvaluationContext context;
  context.RecordBuffer = RecordBuffer;
  context.Owner = Owner;
  context.ColumnReader = ColumnReader;
  context.Locale = Locale;
  const std::uint16_t count = function->ArgumentCount;
  // The declared count governs the call: arguments beyond it are neither evaluated nor passed.
  std::vector<TExpToken*> arguments(count, nullptr);
  for (std::uint16_t i = 0; i < count; ++i) {
    arguments[i] = Node.GetArgument(i);
    if (arguments[i] == nullptr) {
      // Fewer arguments than declared: the call cannot be made.
      SetNullResult(Node);
      return;
    }
    EvaluateNode(*arguments[i], context);
  }

  std::uint64_t valuesSize = 0;
  // Each area takes the value plus its indicator byte. An integer of size 4 followed by a string
  // of size 11 needs 5 + 12 = 17 bytes, with offsets 0 and 5.
  for (const TExpToken* argument : arguments) valuesSize += std::uint64_t{argument->ParamSize()} + 1;
  // At least one element is allocated here and for the descriptors, so a function without
  // arguments still receives valid pointers.
  std::vector<std::uint8_t> values(std::max<std::uint64_t>(valuesSize, 1), 0);
  std::vector<TFieldDescriptor> descriptors(std::max<std::uint16_t>(count, 1));
  std::uint64_t offset = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const TExpToken& argument = *arguments[i];
    // Tested before the offset is narrowed to 16 bits; a wrapped offset would point the descriptor
    // at another argument's area.
    if (offset > UINT16_MAX) {
      // The descriptors cannot address the area: no call.
      SetNullResult(Node);
      return;
    }
    TFieldDescriptor& descriptor = descriptors[i];
    descriptor.FieldNo = static_cast<std::int16_t>(i + 1);
    descriptor.Name = CustomParameterName(Node, argument, i + 1u);
    descriptor.DataType = argument.ParamDataType();
    descriptor.SubType = argument.ParamSubType();
    descriptor.PhysicalSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(argument.ParamSize(), UINT16_MAX));
    descriptor.PhysicalScale = argument.Scale;
    descriptor.Offset = static_cast<std::uint16_t>(offset);
    WriteArgumentArea(argument, values.data() + offset);
    offset += std::uint64_t{argument.ParamSize()} + 1;
  }

  std::optional<std::vector<std::uint8_t>> result;
  try {
    engine->DoCustomFunction(UpperAscii(Node.Text), count, result, Node.DataType, values.data(),
                             kCustomFunctionMaxCount, descriptors.data());
  } catch (...) {
    // Also discards a result the hook had stored before it threw, so the test below treats both
    // failures alike.
    result.reset();
  }
  if (!result.has_value() || result->empty()) {
    SetNullResult(Node);
    return;
  }
  StoreResult(Node, *result);
}

}  // namespace orvane
