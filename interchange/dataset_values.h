// Values of a dataset's current row for the format writers: texts of the
// program's tables (Windows-1250) as Unicode, date-times as values (days
// since 1899-12-30).  A column that may be missing reads as empty, 0 or
// false; a required one raises the dataset's error when missing.
#pragma once

#include <string_view>

#include <QString>

namespace orvane {
class TDataSet;
class TField;
}  // namespace orvane

namespace vl {

const orvane::TField& RequiredColumn(const orvane::TDataSet& dataSet, std::string_view name);
const orvane::TField* OptionalColumn(const orvane::TDataSet& dataSet, std::string_view name);

QString ColumnText(const orvane::TField* field);
double ColumnDateTime(const orvane::TField* field);
bool ColumnBoolean(const orvane::TField* field);
// False for NULL and for a missing column.
bool ColumnHasValue(const orvane::TField* field);

}  // namespace vl
