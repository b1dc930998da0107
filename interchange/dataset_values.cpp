/*
 * Turns a possibly absent field of a dataset's current row into a plain value. What OptionalColumn
 * returns, null included, can go straight into the readers below, since each tests the pointer
 * before it touches the field.
 */
#include "interchange/dataset_values.h"

#include <optional>

#include "dbengine/sql/dataset.h"
#include "foundation/named_charset.h"

namespace vl {

const orvane::TField& RequiredColumn(const orvane::TDataSet& dataSet, std::string_view name) {
  return dataSet.FieldByName(name);
}

const orvane::TField* OptionalColumn(const orvane::TDataSet& dataSet, std::string_view name) {
  return dataSet.FindField(name);
}

QString ColumnText(const orvane::TField* field) {
  if (field == nullptr) return QString();
  // The lookup runs once, on the first call that has a field, and later calls reuse its result.
  static const std::optional<NamedCharset> windows1250 = NamedCharset::Find("windows-1250");
  const std::string bytes = field->AsString();
  return windows1250->Decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

double ColumnDateTime(const orvane::TField* field) { return field == nullptr ? 0.0 : field->AsDateTime(); }

bool ColumnBoolean(const orvane::TField* field) { return field != nullptr && field->AsBoolean(); }

bool ColumnHasValue(const orvane::TField* field) { return field != nullptr && !field->IsNull(); }

}  // namespace vl
