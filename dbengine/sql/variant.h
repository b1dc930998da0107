// TVariant: the one value type of the dataset layer.  Field values, locate keys,
// lookup results and parameter values travel as TVariant; the Qt edge turns it
// into QVariant.
//
// Kinds: Empty (unassigned), Null, Boolean, Integer (64-bit), Float (double),
// Currency (64-bit count of ten-thousandths), DateTime (days since 1899-12-30,
// the fraction the time of day), String (bytes in the table's code page),
// Bytes, and Array (a list of values, for several key fields at once).
//
// Conversions (As…): numbers convert among themselves (Float to Integer rounds
// half away from zero, out-of-range values fail), Boolean is 1 / 0, Strings are
// read with the engine's fixed format conventions ("." decimals, ISO dates) and
// a text that is not a value raises EConvertError; Empty converts to 0, false
// or the empty text; every other impossible conversion (Null or an Array to a
// number, Bytes to a date) raises EVariantTypeCastError naming both kinds.
// AsString of Null is the empty text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/core/number_routines.h"

namespace orvane {

enum class TVarType : std::uint8_t {
  varEmpty, varNull, varBoolean, varInteger, varFloat, varCurrency, varDate, varString, varBytes,
  varArray
};

class EVariantTypeCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TBytes = std::vector<std::uint8_t>;

class TVariant {
 public:
  TVariant() = default;
  TVariant(bool Value) : Value_(Value) {}
  TVariant(int Value) : Value_(static_cast<std::int64_t>(Value)) {}
  TVariant(std::int64_t Value) : Value_(Value) {}
  TVariant(double Value) : Value_(Value) {}
  TVariant(const char* Value) : Value_(std::string(Value)) {}
  TVariant(std::string Value) : Value_(std::move(Value)) {}
  TVariant(std::string_view Value) : Value_(std::string(Value)) {}
  TVariant(TBytes Value) : Value_(std::move(Value)) {}
  TVariant(std::vector<TVariant> Items) : Value_(TArray{std::move(Items)}) {}

  static TVariant Null() { return TVariant(TNull{}); }
  static TVariant FromCurrency(Currency Value) { return TVariant(TCurrency{Value}); }
  static TVariant FromDateTime(TDateTime Value) { return TVariant(TDate{Value}); }

  TVarType Type() const { return static_cast<TVarType>(Value_.index()); }
  bool IsEmpty() const { return Type() == TVarType::varEmpty; }
  bool IsNull() const { return Type() == TVarType::varNull; }
  // Null or Empty: no value.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return Type() == TVarType::varArray; }

  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  TBytes AsBytes() const;
  // The items of an Array; any other value as a list of itself.
  std::vector<TVariant> AsArray() const;
  std::size_t ArrayCount() const;
  const TVariant& Item(std::size_t Index) const;

  // Same kind and value; numbers of different kinds compare by value.
  bool operator==(const TVariant& Other) const;

  static std::string_view TypeName(TVarType Type);

 private:
  struct TNull {
    bool operator==(const TNull&) const = default;
  };
  struct TCurrency {
    Currency Value;
    bool operator==(const TCurrency&) const = default;
  };
  struct TDate {
    TDateTime Value;
    bool operator==(const TDate&) const = default;
  };
  struct TArray {
    std::vector<TVariant> Items;
    bool operator==(const TArray& Other) const;
  };
  explicit TVariant(TNull Value) : Value_(Value) {}
  explicit TVariant(TCurrency Value) : Value_(Value) {}
  explicit TVariant(TDate Value) : Value_(Value) {}
  [[noreturn]] void CastError(TVarType Target) const;
  bool IsNumber() const;

  std::variant<std::monostate, TNull, bool, std::int64_t, double, TCurrency, TDate, std::string,
               TBytes, TArray>
      Value_;
};

}  // namespace orvane
