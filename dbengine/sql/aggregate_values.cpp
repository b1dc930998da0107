// The values of aggregate columns in result rows: what one candidate row
// contributes, how it merges into its group row, and how a group row is
// finished.
//
// Contract:
// - A row's contribution: SUM, RUNSUM and AVG hold the value widened to the
//   column's type (smallint and word to integer, integer to largeint); AVG
//   holds 1 in its hidden count; STDDEV holds the value as the running mean
//   in its hidden float column, 0 as the sum of squared deviations in its own
//   column and 1 in its hidden count; COUNT holds 1, or 0 for a NULL value
//   (COUNT(*) always 1); MIN and MAX hold the value.  A NULL value leaves
//   every column but COUNT NULL.
// - Merging adds, compares or combines; a group value that is still NULL
//   takes the first value that is not.  A sum never wraps: an addition that
//   leaves the column's range raises 11950 naming the column.  STDDEV
//   combines means and squared deviations (no cancellation, never NaN).
// - Finishing divides AVG (integer types by division truncated toward zero,
//   BCD through currency, rounded) and takes the square root of the sample
//   variance for STDDEV (0 for one value); then the post-aggregate
//   expressions are evaluated on the finished row.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/value_conversion.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

namespace {

bool FieldIsNull(const std::uint8_t* Row, const TFieldDescriptor& Field) { return Row[Field.Offset] == 0; }

template <typename T>
T LoadValue(const std::uint8_t* Value) {
  T value{};
  std::memcpy(&value, Value, sizeof value);
  return value;
}

template <typename T>
T Load(const std::uint8_t* Row, const TFieldDescriptor& Field) {
  return LoadValue<T>(Row + Field.Offset + 1);
}

template <typename T>
void Store(std::uint8_t* Row, const TFieldDescriptor& Field, T Value) {
  std::memcpy(Row + Field.Offset + 1, &Value, sizeof Value);
  Row[Field.Offset] = 1;
}

void SetNull(std::uint8_t* Row, const TFieldDescriptor& Field) {
  Row[Field.Offset] = 0;
  std::memset(Row + Field.Offset + 1, 0, Field.PhysicalSize);
}

void CopyField(const std::uint8_t* From, std::uint8_t* To, const TFieldDescriptor& Field) {
  std::memcpy(To + Field.Offset, From + Field.Offset, 1u + Field.PhysicalSize);
}

// Writes a value of Type (Size bytes, Scale) into Field, converted to the
// field's type when the two differ; texts keep no bytes after their
// terminator.  The common widenings are done directly.
void StoreValue(std::uint8_t* Row, const TFieldDescriptor& Field, std::uint8_t Type, std::uint32_t Size,
                std::uint8_t Scale, const std::uint8_t* Value) {
  if (Type == Field.DataType && (Type != dtBcd || Scale == Field.Scale)) {
    if (Type == dtString) {
      const std::size_t length = strnlen(reinterpret_cast<const char*>(Value), std::min<std::size_t>(Size, Field.PhysicalSize - 1u));
      std::memset(Row + Field.Offset + 1, 0, Field.PhysicalSize);
      std::memcpy(Row + Field.Offset + 1, Value, length);
    } else {
      std::memcpy(Row + Field.Offset + 1, Value, std::min<std::size_t>(Size, Field.PhysicalSize));
    }
    Row[Field.Offset] = 1;
    return;
  }
  if (Field.DataType == dtInteger && (Type == dtSmallInt || Type == dtWord)) {
    const std::int32_t widened =
        Type == dtSmallInt ? LoadValue<std::int16_t>(Value) : static_cast<std::int32_t>(LoadValue<std::uint16_t>(Value));
    Store(Row, Field, widened);
    return;
  }
  if (Field.DataType == dtLargeInt && Type == dtInteger) {
    Store<std::int64_t>(Row, Field, LoadValue<std::int32_t>(Value));
    return;
  }
  std::array<std::uint8_t, 2 * kConversionBufferSize> work{};
  const std::size_t room = std::max<std::size_t>(Field.PhysicalSize, kConversionBufferSize);
  if (room >= work.size()) {
    SetNull(Row, Field);
    return;
  }
  std::memcpy(work.data(), Value, std::min<std::size_t>(Size, room));
  if (!ConvertFieldValue(Type, Size, Scale, Field.DataType,
                         Field.DataType == dtString ? Field.PhysicalSize : DataTypeSize(Field.DataType, Field.SubType),
                         Field.Scale, std::span(work.data(), room + 1))) {
    SetNull(Row, Field);
    return;
  }
  StoreValue(Row, Field, Field.DataType, Field.PhysicalSize, Field.Scale, work.data());
}

void StoreNodeValue(std::uint8_t* Row, const TFieldDescriptor& Field, const TExpToken& Node) {
  StoreValue(Row, Field, Node.DataType, std::min(Node.Size, Node.ValueCapacity()), Node.Scale, Node.Value());
}

Currency BcdCurrency(const std::uint8_t* Row, const TFieldDescriptor& Field) {
  TBcd value{};
  std::memcpy(&value, Row + Field.Offset + 1, sizeof value);
  return BcdToCurrency(value);
}

// Compares two non-NULL values of one field.
int CompareFieldValues(const std::uint8_t* A, const std::uint8_t* B, const TFieldDescriptor& Field,
                       std::uint32_t Locale) {
  const auto order = [](auto X, auto Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
  switch (Field.DataType) {
    case dtString: {
      const auto* a = reinterpret_cast<const char*>(A + Field.Offset + 1);
      const auto* b = reinterpret_cast<const char*>(B + Field.Offset + 1);
      return LocaleCompareStr(Locale, std::string_view(a, strnlen(a, Field.PhysicalSize)),
                              std::string_view(b, strnlen(b, Field.PhysicalSize)), false);
    }
    case dtSmallInt: return order(Load<std::int16_t>(A, Field), Load<std::int16_t>(B, Field));
    case dtWord:
    case dtBoolean: return order(Load<std::uint16_t>(A, Field), Load<std::uint16_t>(B, Field));
    case dtInteger:
    case dtDate:
    case dtTime: return order(Load<std::int32_t>(A, Field), Load<std::int32_t>(B, Field));
    case dtLargeInt: return order(Load<std::int64_t>(A, Field), Load<std::int64_t>(B, Field));
    case dtFloat:
    case dtTimeStamp: return order(Load<double>(A, Field), Load<double>(B, Field));
    case dtBcd: return order(BcdCurrency(A, Field), BcdCurrency(B, Field));
    default: return std::memcmp(A + Field.Offset + 1, B + Field.Offset + 1, Field.PhysicalSize);
  }
}

// Adds the value of Field in Row to Total (same field layout); false when
// the sum leaves the type's range.
bool AddAggregateValue(std::uint8_t* Total, const std::uint8_t* Row, const TFieldDescriptor& Field) {
  switch (Field.DataType) {
    case dtInteger:
    case dtDate:
    case dtTime: {
      std::int32_t sum = 0;
      if (__builtin_add_overflow(Load<std::int32_t>(Total, Field), Load<std::int32_t>(Row, Field), &sum)) return false;
      Store(Total, Field, sum);
      return true;
    }
    case dtLargeInt: {
      std::int64_t sum = 0;
      if (__builtin_add_overflow(Load<std::int64_t>(Total, Field), Load<std::int64_t>(Row, Field), &sum)) return false;
      Store(Total, Field, sum);
      return true;
    }
    case dtFloat:
    case dtTimeStamp: {
      const double sum = Load<double>(Total, Field) + Load<double>(Row, Field);
      if (!std::isfinite(sum)) return false;
      Store(Total, Field, sum);
      return true;
    }
    case dtBcd: {
      Currency sum = 0;
      if (__builtin_add_overflow(BcdCurrency(Total, Field), BcdCurrency(Row, Field), &sum)) return false;
      TBcd value{};
      if (!CurrencyToBcd(Field.Scale, value, sum)) return false;
      std::memcpy(Total + Field.Offset + 1, &value, sizeof value);
      Total[Field.Offset] = 1;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void TDataQuery::RaiseAggregateOverflow(const TResultField& Column) {
  RaiseInternalError("The value of the column " + Column.ResultName + " is out of range");
}

void TDataQuery::StoreContributions(std::uint8_t* Row) {
  TFilteredCursor& result = *ResultCursor_;
  for (const auto& column : ResultFields) {
    if (column->AggregateKind == akNone) continue;
    const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
    if (column->CountStar) {
      Store<std::int32_t>(Row, field, 1);
      continue;
    }
    // The value: a plain column's straight from its source record, else
    // the argument evaluated.
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    std::uint8_t scale = 0;
    const std::uint8_t* value = nullptr;
    bool isNull = false;
    if (!column->IsExpression && column->SourceTable != nullptr) {
      const TFieldDescriptor& source = column->SourceTable->Cursor->GetFieldDef(column->FieldNo);
      const std::uint8_t* area = column->SourceTable->RecordBuffer.data() + source.Offset;
      isNull = area[0] == 0;
      type = source.DataType;
      size = source.PhysicalSize;
      scale = source.Scale;
      value = area + 1;
    } else {
      TExpToken& argument = *column->Expression->GetArgument(0);
      EvaluateExpression(&argument, nullptr, this, &TDataQuery::ReadSourceColumn, LocaleID);
      isNull = argument.IsNull;
      type = argument.DataType;
      size = std::min(argument.Size, argument.ValueCapacity());
      scale = argument.Scale;
      value = argument.Value();
    }
    if (isNull) {
      if (column->AggregateKind == akCount) {
        Store<std::int32_t>(Row, field, 0);
      } else {
        SetNull(Row, field);
      }
      continue;
    }
    switch (column->AggregateKind) {
      case akCount:
        Store<std::int32_t>(Row, field, 1);
        break;
      case akStdDev: {
        Store<double>(Row, field, 0.0);
        Store<double>(Row, result.GetPhysicalFieldDef(column->SumFieldNo),
                      static_cast<double>(NumericValueToFloat(type, value)));
        Store<std::int32_t>(Row, result.GetPhysicalFieldDef(column->CountFieldNo), 1);
        break;
      }
      case akAvg:
        StoreValue(Row, field, type, size, scale, value);
        Store<std::int32_t>(Row, result.GetPhysicalFieldDef(column->CountFieldNo), 1);
        break;
      default:
        StoreValue(Row, field, type, size, scale, value);
        break;
    }
  }
}

void TDataQuery::MergeAggregates(const std::uint8_t* NewRow, std::uint8_t* GroupRow) {
  TFilteredCursor& result = *ResultCursor_;
  for (const auto& column : ResultFields) {
    const std::uint8_t kind = column->AggregateKind;
    if (kind == akNone) continue;
    const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
    if (FieldIsNull(NewRow, field)) continue;
    const TFieldDescriptor* count = column->CountFieldNo != 0 ? &result.GetPhysicalFieldDef(column->CountFieldNo) : nullptr;
    const TFieldDescriptor* mean = column->SumFieldNo != 0 ? &result.GetPhysicalFieldDef(column->SumFieldNo) : nullptr;
    if (FieldIsNull(GroupRow, field)) {
      CopyField(NewRow, GroupRow, field);
      if (count != nullptr) CopyField(NewRow, GroupRow, *count);
      if (mean != nullptr) CopyField(NewRow, GroupRow, *mean);
      continue;
    }
    switch (kind) {
      case akMin:
      case akMax: {
        const int order = CompareFieldValues(NewRow, GroupRow, field, LocaleID);
        if ((kind == akMin && order < 0) || (kind == akMax && order > 0)) CopyField(NewRow, GroupRow, field);
        break;
      }
      case akStdDev: {
        // Two partial groups: counts n, means m and squared deviations q.
        const double na = Load<std::int32_t>(GroupRow, *count);
        const double nb = Load<std::int32_t>(NewRow, *count);
        const double ma = Load<double>(GroupRow, *mean);
        const double mb = Load<double>(NewRow, *mean);
        const double n = na + nb;
        const double delta = mb - ma;
        Store<double>(GroupRow, *mean, ma + delta * nb / n);
        Store<double>(GroupRow, field,
                      Load<double>(GroupRow, field) + Load<double>(NewRow, field) + delta * delta * na * nb / n);
        if (!AddAggregateValue(GroupRow, NewRow, *count)) RaiseAggregateOverflow(*column);
        break;
      }
      default:
        if (!AddAggregateValue(GroupRow, NewRow, field)) RaiseAggregateOverflow(*column);
        if (count != nullptr && !AddAggregateValue(GroupRow, NewRow, *count)) RaiseAggregateOverflow(*column);
        break;
    }
  }
}

void TDataQuery::FinishAggregates(std::uint8_t* Row) {
  TFilteredCursor& result = *ResultCursor_;
  for (const auto& column : ResultFields) {
    const std::uint8_t kind = column->AggregateKind;
    if (kind != akAvg && kind != akStdDev) continue;
    const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
    if (FieldIsNull(Row, field)) continue;
    const std::int32_t n = Load<std::int32_t>(Row, result.GetPhysicalFieldDef(column->CountFieldNo));
    if (kind == akStdDev) {
      const double variance = n > 1 ? Load<double>(Row, field) / (n - 1) : 0.0;
      Store<double>(Row, field, variance > 0 ? std::sqrt(variance) : 0.0);
      continue;
    }
    switch (field.DataType) {
      case dtInteger:
      case dtDate:
      case dtTime:
        Store<std::int32_t>(Row, field, n == 0 ? 0 : Load<std::int32_t>(Row, field) / n);
        break;
      case dtLargeInt:
        Store<std::int64_t>(Row, field, n == 0 ? 0 : Load<std::int64_t>(Row, field) / n);
        break;
      case dtFloat:
      case dtTimeStamp:
        Store<double>(Row, field, n == 0 ? 0.0 : Load<double>(Row, field) / n);
        break;
      case dtBcd: {
        const Currency sum = BcdCurrency(Row, field);
        Currency average = 0;
        if (n != 0) {
          // Rounded half away from zero.
          const Currency half = n / 2;
          average = (sum >= 0 ? sum + half : sum - half) / n;
        }
        TBcd value{};
        CurrencyToBcd(field.Scale, value, average);
        std::memcpy(Row + field.Offset + 1, &value, sizeof value);
        break;
      }
      default:
        break;
    }
  }
  EvaluatePostAggregates(Row);
}

void TDataQuery::EvaluatePostAggregates(std::uint8_t* Row) {
  if (!HasAggregateExpression) return;
  TFilteredCursor& result = *ResultCursor_;
  for (const auto& column : ResultFields) {
    if (!column->HasAggregates) continue;
    TExpToken& expression = *column->Expression;
    EvaluateExpression(&expression, Row, this, &TDataQuery::ReadResultColumn, LocaleID);
    const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
    if (expression.IsNull) {
      SetNull(Row, field);
    } else {
      StoreNodeValue(Row, field, expression);
    }
  }
}

void TDataQuery::ReadResultColumn(TExpressionObject* Owner, const std::uint8_t* RecordBuffer, TExpToken& Node) {
  auto* query = dynamic_cast<TDataQuery*>(Owner);
  if (query == nullptr || query->ResultCursor_ == nullptr || RecordBuffer == nullptr) return;
  const TFieldDescriptor& field = query->ResultCursor_->GetPhysicalFieldDef(Node.FieldNo);
  Node.IsNull = FieldIsNull(RecordBuffer, field);
  if (Node.IsNull) return;
  const std::uint32_t size = field.DataType == dtString ? field.PhysicalSize : DataTypeSize(field.DataType, field.SubType);
  Node.SetDataSize(size);
  std::memcpy(Node.Value(), RecordBuffer + field.Offset + 1, std::min<std::uint32_t>(size, field.PhysicalSize));
}

// RUNSUM: in the result's final order each row takes the running totals.
void TDataQuery::ApplyRunningSums() {
  TFilteredCursor& result = *ResultCursor_;
  std::vector<const TResultField*> columns;
  for (const auto& column : ResultFields) {
    if (column->AggregateKind == akRunSum) columns.push_back(column.get());
  }
  if (columns.empty()) return;
  std::vector<std::uint8_t> totals(result.GetRecordSize(), 0);
  result.SelectIndex(0);
  bool first = true;
  ForEachResultRow([&](std::uint8_t* Row) {
    for (const TResultField* column : columns) {
      const TFieldDescriptor& field = result.GetPhysicalFieldDef(column->ColumnNumber);
      if (first || FieldIsNull(totals.data(), field)) {
        CopyField(Row, totals.data(), field);
      } else if (!FieldIsNull(Row, field) && !AddAggregateValue(totals.data(), Row, field)) {
        RaiseAggregateOverflow(*column);
      }
      CopyField(totals.data(), Row, field);
    }
    first = false;
    return TRowChange::Modify;
  });
}

}  // namespace orvane
