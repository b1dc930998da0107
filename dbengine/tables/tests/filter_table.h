// The table of the filter tests and the filter fuzzer, "Rekordy": a field of
// every keyed type and an index of every kind:
//   ID integer        unique primary index
//   I  integer        non-unique index ByI
//   S  smallint       descending index BySDesc
//   L  largeint       no index
//   F  float          index ByF
//   T  text(12)       case-sensitive index ByT
//   C  text(12)       case-insensitive index ByC
//   N  text(12)       descending case-sensitive index ByNDesc
//   B  boolean        index ByB
//   D  date           composite index ByDI (D, I)
//   U  integer        no index
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane::filter_tests {

inline constexpr int kId = 1;
inline constexpr int kI = 2;
inline constexpr int kS = 3;
inline constexpr int kL = 4;
inline constexpr int kF = 5;
inline constexpr int kT = 6;
inline constexpr int kC = 7;
inline constexpr int kN = 8;
inline constexpr int kB = 9;
inline constexpr int kD = 10;
inline constexpr int kU = 11;

// Index slots.
inline constexpr int kById = 0;
inline constexpr int kByI = 1;
inline constexpr int kBySDesc = 2;
inline constexpr int kByF = 3;
inline constexpr int kByT = 4;
inline constexpr int kByC = 5;
inline constexpr int kByNDesc = 6;
inline constexpr int kByB = 7;
inline constexpr int kByDI = 8;

struct TRow {
  std::int32_t Id = 0;
  std::optional<std::int32_t> I;
  std::optional<std::int16_t> S;
  std::optional<std::int64_t> L;
  std::optional<double> F;
  std::optional<std::string> T;
  std::optional<std::string> C;
  std::optional<std::string> N;
  std::optional<bool> B;
  std::optional<std::int32_t> D;  // day number
  std::optional<std::int32_t> U;
};

inline std::vector<TFieldDescriptor> RowFields() {
  struct TSpec {
    const char* Name;
    std::uint8_t Type;
    std::uint16_t Size;
  };
  const TSpec specs[] = {{"ID", dtInteger, 0}, {"I", dtInteger, 0},  {"S", dtSmallInt, 0},
                         {"L", dtLargeInt, 0}, {"F", dtFloat, 0},    {"T", dtString, 12},
                         {"C", dtString, 12},  {"N", dtString, 12},  {"B", dtBoolean, 0},
                         {"D", dtDate, 0},     {"U", dtInteger, 0}};
  std::vector<TFieldDescriptor> fields;
  std::uint16_t offset = 25;
  for (const TSpec& spec : specs) {
    TFieldDescriptor field;
    field.Name = spec.Name;
    field.DataType = spec.Type;
    field.Size = spec.Size;
    field.FieldNo = static_cast<std::int16_t>(fields.size() + 1);
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + 1 + field.PhysicalSize);
    fields.push_back(field);
  }
  return fields;
}

struct TKeySpec {
  std::int16_t FieldNo;
  bool Descending = false;
};

inline TIndexDescriptor RowIndex(const std::vector<TFieldDescriptor>& Fields, std::string Name,
                                 std::vector<TKeySpec> Keys, bool Unique, bool CaseInsensitive) {
  TIndexDescriptor index;
  index.Name = std::move(Name);
  index.Unique = Unique;
  index.CaseInsensitive = CaseInsensitive;
  index.FieldCount = static_cast<std::uint8_t>(Keys.size());
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Keys.size(); ++k) {
    index.FieldNumbers[k] = Keys[k].FieldNo;
    index.FieldDescending[k] = Keys[k].Descending ? 1 : 0;
    length += FieldKeySize(Fields[static_cast<std::size_t>(Keys[k].FieldNo - 1)]) + 1u;
  }
  index.KeyLength = static_cast<std::uint16_t>(length + (Unique ? 0 : 4));
  return index;
}

inline std::vector<TIndexDescriptor> RowIndexes(const std::vector<TFieldDescriptor>& Fields) {
  return {RowIndex(Fields, "", {{kId}}, true, false),
          RowIndex(Fields, "ByI", {{kI}}, false, false),
          RowIndex(Fields, "BySDesc", {{kS, true}}, false, false),
          RowIndex(Fields, "ByF", {{kF}}, false, false),
          RowIndex(Fields, "ByT", {{kT}}, false, false),
          RowIndex(Fields, "ByC", {{kC}}, false, true),
          RowIndex(Fields, "ByNDesc", {{kN, true}}, false, false),
          RowIndex(Fields, "ByB", {{kB}}, false, false),
          RowIndex(Fields, "ByDI", {{kD}, {kI}}, false, false)};
}

inline void PutText(TFilteredCursor& C, int Field, std::uint8_t* Buffer,
                    const std::optional<std::string>& Text) {
  C.PutField(Field, Buffer, false, true, Text ? Text->c_str() : nullptr);
}
template <typename T>
inline void PutValue(TFilteredCursor& C, int Field, std::uint8_t* Buffer, const std::optional<T>& Value) {
  if (Value) {
    C.PutField(Field, Buffer, false, true, &*Value);
  } else {
    C.PutField(Field, Buffer, false, true, nullptr);
  }
}

inline std::vector<std::uint8_t> MakeRecord(TFilteredCursor& C, const TRow& Row) {
  std::vector<std::uint8_t> record(C.GetRecordSize(), 0);
  C.PutField(kId, record.data(), false, true, &Row.Id);
  PutValue(C, kI, record.data(), Row.I);
  PutValue(C, kS, record.data(), Row.S);
  PutValue(C, kL, record.data(), Row.L);
  PutValue(C, kF, record.data(), Row.F);
  PutText(C, kT, record.data(), Row.T);
  PutText(C, kC, record.data(), Row.C);
  PutText(C, kN, record.data(), Row.N);
  std::optional<std::uint16_t> flag;
  if (Row.B) flag = *Row.B ? 1 : 0;
  PutValue(C, kB, record.data(), flag);
  PutValue(C, kD, record.data(), Row.D);
  PutValue(C, kU, record.data(), Row.U);
  return record;
}

}  // namespace orvane::filter_tests
