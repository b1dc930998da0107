/*
 * Translates operator codes of aggregate functions into the aggregate kinds stored in select
 * items, and records a select item's column name, which doubles as its alias while none is set.
 */
#include "dbengine/sql/query_records.h"

#include "dbengine/expressions/exp_token.h"

namespace orvane {

std::uint8_t AggregateKindOf(std::uint8_t Operator) {
  switch (Operator) {
    case opSum: return akSum;
    case opRunSum: return akRunSum;
    case opCount: return akCount;
    case opMin: return akMin;
    case opMax: return akMax;
    case opAvg: return akAvg;
    case opStdDev: return akStdDev;
    default: return akNone;
  }
}

void TResultField::SetColumnName(const std::string& Name) {
  if (Name == ColumnName) return;
  ColumnName = Name;
  if (AliasName.empty() && Name != "*") AliasName = Name;
}

}  // namespace orvane
