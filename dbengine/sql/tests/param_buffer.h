// Parameter values laid out as the query component lays them out for
// TQueryStatement::SetParams: per parameter a flag byte and the value, a memo
// or BLOB value as a reference to bytes that stay the caller's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/sql/query_statement.h"

namespace orvane::testing {

class TParamBuffer {
 public:
  void AddFixed(std::uint8_t Type, const void* Value, std::uint32_t Size, bool Null = false) {
    Add(Type, 0, Size, Null ? nullptr : Value, Size);
  }
  void AddReference(std::uint8_t SubType, std::string_view Bytes, bool Null = false) {
    TMemoParamReference reference;
    reference.Length = static_cast<std::uint32_t>(Bytes.size());
    reference.Text = Null ? nullptr : Bytes.data();
    Add(dtBlob, SubType, 0, &reference, sizeof reference);
    Descriptors.back().Size = sizeof reference;
    if (Null) Data[Descriptors.back().Offset] = 0;
  }

  // A text as a string parameter (its size counts the terminator).
  void AddText(const std::string& Text) {
    AddFixed(dtString, Text.c_str(), static_cast<std::uint32_t>(Text.size() + 1));
  }
  void SetInto(TQueryStatement& Statement) const { Statement.SetParams(Descriptors, Data); }

  std::vector<TParamDescriptor> Descriptors;
  std::vector<std::uint8_t> Data;

 private:
  void Add(std::uint8_t Type, std::uint8_t SubType, std::uint32_t Size, const void* Value,
           std::size_t Bytes) {
    TParamDescriptor descriptor;
    descriptor.Number = static_cast<std::uint16_t>(Descriptors.size() + 1);
    descriptor.DataType = Type;
    descriptor.SubType = SubType;
    descriptor.Size = Size;
    descriptor.Offset = static_cast<std::uint32_t>(Data.size());
    Descriptors.push_back(descriptor);
    Data.push_back(Value != nullptr ? 1 : 0);
    const std::size_t at = Data.size();
    Data.resize(at + Bytes, 0);
    if (Value != nullptr) std::memcpy(Data.data() + at, Value, Bytes);
  }
};

}  // namespace orvane::testing
