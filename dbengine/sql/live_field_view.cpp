// The fields of a live SELECT result: the source table's own cursor shows
// the select list, one field per result column in its order and under its
// name.  Edits through the cursor reach the table: a plain column is the
// table's field itself; a calculated column is computed from the record as
// it is read and is never written.
#include <utility>
#include <vector>

#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

void TDataQuery::BuildLiveFieldView() {
  TSourceTable& source = *SourceTables.front();
  TFilteredCursor& cursor = *source.Cursor;
  std::vector<TCursorFieldDef> view;
  view.reserve(ResultFields.size());
  for (const auto& column : ResultFields) {
    TCursorFieldDef def;
    if (column->IsExpression) {
      def.Field = CalculatedColumnField(*column);
      def.Field.Calculated = true;
      def.Expression = CopyExpression(column->Expression.get());
    } else {
      // The table's field (column numbers name the table's fields), with
      // the origin its copy carries.
      const TCursorFieldDef* field = cursor.FindColumnField(column->FieldNo);
      if (field == nullptr) RaiseInternalError("Internal error: result column " + column->ResultName + " not found");
      def = *field;
      def.OriginFieldNo = static_cast<std::int16_t>(column->FieldNo);
    }
    def.Field.FieldNo = static_cast<std::int16_t>(column->ColumnNumber);
    def.Field.Name = column->ResultName;
    view.push_back(std::move(def));
  }
  cursor.SetFieldDefs(std::move(view), TTableCursor::TFieldDefsKind::fdTableView);
  source.RecordBuffer.assign(cursor.GetRecordSize(), 0);
}

}  // namespace orvane
