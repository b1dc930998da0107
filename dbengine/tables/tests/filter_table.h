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
#include "dbengine/testing/table_layout.h"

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
  using testing::Field;
  return testing::LayOut({Field("ID", dtInteger), Field("I", dtInteger), Field("S", dtSmallInt),
                          Field("L", dtLargeInt), Field("F", dtFloat), Field("T", dtString, 12),
                          Field("C", dtString, 12), Field("N", dtString, 12), Field("B", dtBoolean),
                          Field("D", dtDate), Field("U", dtInteger)});
}

inline std::vector<TIndexDescriptor> RowIndexes(const std::vector<TFieldDescriptor>& Fields) {
  using testing::MakeIndex;
  return {MakeIndex(Fields, "", {{kId}}, true),
          MakeIndex(Fields, "ByI", {{kI}}, false),
          MakeIndex(Fields, "BySDesc", {{kS, true}}, false),
          MakeIndex(Fields, "ByF", {{kF}}, false),
          MakeIndex(Fields, "ByT", {{kT}}, false),
          MakeIndex(Fields, "ByC", {{kC}}, false, true),
          MakeIndex(Fields, "ByNDesc", {{kN, true}}, false),
          MakeIndex(Fields, "ByB", {{kB}}, false),
          MakeIndex(Fields, "ByDI", {{kD}, {kI}}, false)};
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
