/*
 * Declares an application's own SQL functions and carries each call from the engine to the
 * application's handler and back. Declarations are held as a collection of functions with
 * parameters, and each change to them first asks the collection whether the engine is inactive.
 * The engine pulls the declarations through a provider hook that turns them into descriptors. At
 * run time a second hook unpacks the raw argument bytes, runs the handler and converts its variant
 * to the declared result type. Both hooks capture the engine component, so it must outlive their
 * use.
 */
#include "dbengine/sql/custom_functions.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/core/bcd.h"
#include "dbengine/core/calendar.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/type_families.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/field_type_mapping.h"
#include "dbengine/sql/query_component_messages.h"
#include "dbengine/sql/query_params.h"

namespace orvane {

namespace {

constexpr std::size_t kMaxFunctionNameLength = 128;

// Parameter BLOB types are caught before the general mapping, so they share the one engine type.
// An answer of 0 means no engine type, which BuildDescriptors turns into an error.
std::uint8_t DeclaredEngineType(TFieldType Type) { return IsParamBlobType(Type) ? dtBlob : EngineTypeOf(Type); }

// A value in the engine form of its kind: type, scale and bytes.
struct TEngineValue {
  TDataType Type = 0;
  std::uint8_t Scale = 0;
  std::vector<std::uint8_t> Bytes;
};

// Copies the object's raw bytes, so T must be trivially copyable. Callers spell T out because its
// size becomes the source size of the later conversion.
template <typename T>
TEngineValue Fixed(TDataType Type, T Value, std::uint8_t Scale = 0) {
  TEngineValue value{Type, Scale, std::vector<std::uint8_t>(sizeof Value)};
  std::memcpy(value.Bytes.data(), &Value, sizeof Value);
  return value;
}

// The handler's result in the engine form of its kind; nothing for a kind
// without one.
std::optional<TEngineValue> EngineFormOf(const TVariant& Result) {
  switch (Result.Type()) {
    case TVarType::varInteger: {
      const std::int64_t number = Result.AsLargeInt();
      // The smallest integer type that holds the number is chosen: 2147483647 stays dtInteger in 4
      // bytes, 2147483648 becomes dtLargeInt in 8.
      if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
        return Fixed<std::int32_t>(dtInteger, static_cast<std::int32_t>(number));
      }
      return Fixed<std::int64_t>(dtLargeInt, number);
    }
    case TVarType::varFloat: return Fixed<double>(dtFloat, Result.AsFloat());
    case TVarType::varCurrency: {
      TBcd bcd{};
      if (!CurrencyToBcd(4, bcd, Result.AsCurrency())) return std::nullopt;
      return Fixed<TBcd>(dtBcd, bcd, 4);
    }
    case TVarType::varDate: {
      TTimeStamp stamp;
      if (!TryDateTimeToTimeStamp(Result.AsDateTime(), stamp)) return std::nullopt;
      return Fixed<double>(dtTimeStamp, TimeStampToMSecs(stamp));
    }
    case TVarType::varBoolean: return Fixed<std::uint16_t>(dtBoolean, Result.AsBoolean() ? 1 : 0);
    case TVarType::varString: {
      const std::string text = Result.AsString();
      TEngineValue value{dtString, 0, std::vector<std::uint8_t>(text.begin(), text.end())};
      // The terminator counts in the source size: "abc" gives 4 bytes, and an empty text still
      // gives 1.
      value.Bytes.push_back(0);
      return value;
    }
    default: return std::nullopt;
  }
}

// Result converted to the declared engine type; nothing when it does not
// convert.
std::optional<std::vector<std::uint8_t>> ConvertResult(const TVariant& Result, TDataType Declared) {
  if (Declared == dtBlob) {
    if (Result.Type() != TVarType::varString) return std::nullopt;
    // The bytes of the text: a terminator would become part of the value.
    const std::string text = Result.AsString();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  std::optional<TEngineValue> value = EngineFormOf(Result);
  if (!value.has_value()) return std::nullopt;
  const auto sourceSize = static_cast<std::uint32_t>(value->Bytes.size());
  // 0 stands for a type without a fixed size; apart from dtString, such a target takes the
  // source's size below.
  std::uint32_t targetSize = FixedValueSize(Declared);
  if (Declared == dtString) {
    // A text needs no more room than it has, up to the field limit plus terminator. Another kind
    // may grow when written as text, so it gets the full room.
    targetSize = value->Type == dtString ? std::min<std::uint32_t>(sourceSize, kMaxFieldSize + 1)
                                         : kMaxFieldSize + 1;
  } else if (targetSize == 0) {
    targetSize = sourceSize;
  }
  // The conversion works in place, so the buffer must hold the larger of both forms. An integer
  // turned into text starts as 4 bytes but needs kMaxFieldSize + 1.
  std::vector<std::uint8_t> buffer(std::max(sourceSize, targetSize), 0);
  std::memcpy(buffer.data(), value->Bytes.data(), sourceSize);
  if (!ConvertFieldValue(value->Type, sourceSize, value->Scale, Declared, targetSize,
                         Declared == dtBcd ? 4 : 0, buffer)) {
    return std::nullopt;
  }
  buffer.resize(targetSize);
  if (Declared == dtString) {
    // Drops the unused room after the text and ends it with one terminator: 42 as text comes back
    // as 3 bytes. The search is bounded by targetSize because a cut text may fill the buffer.
    buffer.resize(strnlen(reinterpret_cast<const char*>(buffer.data()), targetSize));
    buffer.push_back(0);
  }
  return buffer;
}

}  // namespace

// ---- declarations ---------------------------------------------------------------------------------

void TORVANEFunctionParam::SetDataType(TFieldType Value) {
  Function_.CheckInactive();
  DataType_ = Value;
}

TORVANEFunctionParam& TORVANEFunctionParams::Add(TFieldType DataType) {
  Function_.CheckInactive();
  // Held by pointer, so references handed out stay valid when the vector grows.
  Items_.push_back(std::make_unique<TORVANEFunctionParam>(Function_));
  Items_.back()->SetDataType(DataType);
  return *Items_.back();
}

void TORVANEFunctionParams::Clear() {
  Function_.CheckInactive();
  Items_.clear();
}

void TORVANEFunctionParams::Assign(const TORVANEFunctionParams& Source) {
  Clear();
  for (const auto& item : Source.Items_) Add(item->DataType());
}

TORVANEFunction::TORVANEFunction(TORVANEFunctions& Collection, std::string_view Name)
    : Collection_(Collection), Name_(Name), Params_(*this) {}

void TORVANEFunction::CheckInactive() const { Collection_.CheckInactive(); }

// Finds the function whose ResultType_ counts for this name. With "Total" declared before "TOTAL",
// setting the second's result type changes the first's field. A function whose name the collection
// does not hold falls back on itself.
TORVANEFunction& TORVANEFunction::Carrier() const {
  TORVANEFunction* found = Collection_.FindFunction(Name_);
  return found != nullptr ? *found : const_cast<TORVANEFunction&>(*this);
}

void TORVANEFunction::SetName(std::string_view Value) {
  CheckInactive();
  Name_ = std::string(Value);
}

TFieldType TORVANEFunction::ResultType() const { return Carrier().ResultType_; }

void TORVANEFunction::SetResultType(TFieldType Value) {
  CheckInactive();
  Carrier().ResultType_ = Value;
}

void TORVANEFunction::Assign(const TORVANEFunction& Source) {
  CheckInactive();
  Name_ = Source.Name_;
  // Source's type is read through its carrier but stored in this function's own field, so the copy
  // holds the type that was in effect at the source.
  ResultType_ = Source.ResultType();
  Params_.Assign(Source.Params_);
}

TORVANEFunction& TORVANEFunctions::Add(std::string_view Name) {
  CheckInactive();
  Items_.push_back(std::make_unique<TORVANEFunction>(*this, Name));
  return *Items_.back();
}

void TORVANEFunctions::Delete(std::size_t Index) {
  CheckInactive();
  // Index must be below Count(); unlike Items, erase does not check it.
  Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TORVANEFunctions::Clear() {
  CheckInactive();
  Items_.clear();
}

void TORVANEFunctions::Assign(const TORVANEFunctions& Source) {
  // Clear would otherwise destroy the very items about to be copied.
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.Items_) Add().Assign(*item);
}

TORVANEFunction* TORVANEFunctions::FindFunction(std::string_view Name) const {
  for (const auto& item : Items_) {
    if (AnsiCompareTextShort(item->Name(), Name) == 0) return item.get();
  }
  return nullptr;
}

TORVANEFunction& TORVANEFunctions::FunctionByName(std::string_view Name) const {
  TORVANEFunction* function = FindFunction(Name);
  // DatabaseErrorFmt has to throw here, since the next line dereferences the pointer.
  if (function == nullptr) DatabaseErrorFmt(kFunctionNotFound, Name);
  return *function;
}

void TORVANEFunctions::CheckInactive() const {
  if (Engine_.Active()) DatabaseError(kEngineActive);
}

std::uint16_t TORVANEFunctions::BuildDescriptors(std::vector<TCustomFunctionDescription>& Table,
                                                 std::uint16_t MaxCount) const {
  if (Items_.size() > MaxCount) {
    DatabaseErrorFmt(kTooManyFunctions, std::to_string(Items_.size()), std::to_string(MaxCount));
  }
  // Collected apart from Table, so an error in a later function leaves Table as it was.
  std::vector<TCustomFunctionDescription> built;
  built.reserve(Items_.size());
  for (const auto& function : Items_) {
    TCustomFunctionDescription& description = built.emplace_back();
    description.Name = function->Name().substr(0, kMaxFunctionNameLength);
    // Read through the carrier, so functions named alike get one result type, while each keeps its
    // own arguments.
    const TFieldType result = function->ResultType();
    description.ResultType = DeclaredEngineType(result);
    description.ResultSubType = EngineSubTypeOf(result);
    if (description.ResultType == 0) DatabaseErrorFmt(kNoFunctionResultType, function->Name());
    const std::size_t count = function->Params().Count();
    // Must come before the loop, which indexes Arguments by j, and before the count is narrowed to
    // 8 bits.
    if (count > kMaxCustomFunctionArguments) {
      DatabaseErrorFmt(kTooManyFunctionArguments, function->Name(), std::to_string(count),
                       std::to_string(kMaxCustomFunctionArguments));
    }
    description.ArgumentCount = static_cast<std::uint8_t>(count);
    for (std::size_t j = 0; j < count; ++j) {
      const TFieldType type = function->Params().Items(j).DataType();
      description.Arguments[j].DataType = DeclaredEngineType(type);
      description.Arguments[j].SubType = EngineSubTypeOf(type);
      if (description.Arguments[j].DataType == 0) DatabaseErrorFmt(kFunctionParamTypeMissing, function->Name());
    }
  }
  Table.insert(Table.end(), built.begin(), built.end());
  return static_cast<std::uint16_t>(built.size());
}

// ---- the engine component's side ------------------------------------------------------------------

TORVANEFunctions& TORVANEEngine::Functions() {
  if (Functions_ == nullptr) {
    Functions_ = std::make_unique<TORVANEFunctions>(*this);
    // Registered along with the collection on first use. The count is dropped because the
    // descriptors are already appended to Table.
    DataEngine_->SetFunctionsProviderHook(
        [this](std::vector<TCustomFunctionDescription>& Table, std::uint16_t MaxCount) {
          Functions_->BuildDescriptors(Table, MaxCount);
        });
  }
  return *Functions_;
}

void TORVANEEngine::SetOnCustomFunction(TCustomFunctionEvent Handler) {
  OnCustomFunction_ = std::move(Handler);
  if (!OnCustomFunction_) {
    DataEngine_->SetCustomFunctionHook(nullptr);
    return;
  }
  // The hook captures the component, not the handler, so each call reads the handler set at that
  // moment.
  DataEngine_->SetCustomFunctionHook(
      [this](std::string_view Name, std::uint16_t ArgumentCount, std::optional<std::vector<std::uint8_t>>& Result,
             std::uint8_t ResultType, const std::uint8_t* Values, std::uint16_t /*MaxCount*/,
             const TFieldDescriptor* ArgumentDescriptors) {
        DispatchCustomFunction(*this, Name, ArgumentCount, Result, ResultType, Values, ArgumentDescriptors);
      });
}

void DispatchCustomFunction(TORVANEEngine& Engine, std::string_view Name, std::uint16_t ArgumentCount,
                            std::optional<std::vector<std::uint8_t>>& Result, std::uint8_t ResultType,
                            const std::uint8_t* Values, const TFieldDescriptor* ArgumentDescriptors) {
  // Cleared first, so that each early return, a failed conversion or an exception from the handler
  // leaves no result.
  Result.reset();
  if (!Engine.OnCustomFunction()) return;
  TORVANEParams arguments(&Engine);
  arguments.LoadEngineArgs(ArgumentCount, ArgumentDescriptors, Values);
  TVariant value = TVariant::Null();
  Engine.OnCustomFunction()(Engine, Name, arguments, value);
  if (value.IsClear()) return;
  if (auto bytes = ConvertResult(value, ResultType); bytes.has_value()) Result = std::move(*bytes);
}

}  // namespace orvane
