// TRecordColumn: where a column of a fixed size (neither text nor BLOB)
// lies in its cursor's record images, taken once so that each row's value
// is copied into an expression node without finding the column again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

struct TRecordColumn {
  // Takes the place of Column's field in Cursor's records; nothing (false)
  // for a text, a BLOB or no stored field.
  bool Take(const TTableCursor& Cursor, const TExpToken& Column) {
    Size = 0;
    if (Column.FieldNo == 0) return false;
    const TFieldDescriptor& field = Cursor.GetFieldDef(Column.FieldNo);
    if (field.DataType == dtString || field.DataType == dtBlob || field.PhysicalSize == 0) return false;
    Offset = field.Offset;
    Size = field.PhysicalSize;
    DataType = Column.DataType;
    return true;
  }

  // Reads the column of Record into Node as TTableCursor::ReadColumnForExpression
  // would, where Node already holds a value of the column's type and size
  // (read once that way); false, Node untouched, where it does not.
  bool ReadInto(const std::uint8_t* Record, TExpToken& Node) const {
    if (Size == 0 || Node.Size != Size || Node.ValueCapacity() < Size || Node.DataType != DataType) return false;
    Node.IsNull = Record[Offset] == 0;
    // The common sizes copy as one load and store each.
    std::uint8_t* to = Node.Value();
    const std::uint8_t* from = Record + Offset + 1;
    switch (Size) {
      case 4:
        std::memcpy(to, from, 4);
        break;
      case 8:
        std::memcpy(to, from, 8);
        break;
      case 2:
        std::memcpy(to, from, 2);
        break;
      default:
        std::memcpy(to, from, Size);
        break;
    }
    return true;
  }

  std::size_t Offset = 0;  // the field's not-NULL byte; its value follows
  std::uint16_t Size = 0;  // 0: nothing taken
  std::uint8_t DataType = 0;
};

}  // namespace orvane
