// Aggregates over every row of a dataset, and filling a field in every row.
//
// Contract:
// - MaxFieldValue, SumFieldValues, CountCheckedRows, SumCheckedValues and
//   SetFieldForAllRows walk the dataset from its first row with its controls
//   disabled, having taken a bookmark first, and return to that row
//   afterwards while it is still valid (also when the walk fails); an empty
//   dataset gives 0 without moving.
// - MaxFieldValue: the largest non-null value of the integer field and 0
//   (0 for an empty set or only negative values).  SumFieldValues: the sum
//   of the non-null values.  CountCheckedRows: the rows whose boolean field
//   is true.  SumCheckedValues: the sum of the non-null ValueField over the
//   rows whose FlagField is true.  SetFieldForAllRows: every row edited, the
//   field set, posted.
// - FieldValuesToStrings clears Strings, adds the field's text of every row
//   and returns to the first row.
#pragma once

#include <cstdint>
#include <string_view>

#include <QStringList>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/variant.h"

namespace vl {

std::int64_t MaxFieldValue(orvane::TDataSet& DataSet, std::string_view FieldName);
std::int64_t SumFieldValues(orvane::TDataSet& DataSet, std::string_view FieldName);
std::int64_t CountCheckedRows(orvane::TDataSet& MemoryData, std::string_view FlagField);
std::int64_t SumCheckedValues(orvane::TDataSet& MemoryData, std::string_view FlagField, std::string_view ValueField);
void SetFieldForAllRows(orvane::TDataSet& MemoryData, std::string_view FieldName, const orvane::TVariant& Value);
void FieldValuesToStrings(orvane::TDataSet& Table, std::string_view FieldName, QStringList& Strings);

}  // namespace vl
