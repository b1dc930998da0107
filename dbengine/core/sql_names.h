// Names the SQL layer shows: the words of query plans and the SQL type name of
// an engine field type.  Unknown codes give the empty text.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/core/field_types.h"

namespace orvane {

// 0 "UN-OPTIMIZED", 1 "PARTIALLY-OPTIMIZED", 2 "OPTIMIZED".
std::string OptimizationLevelText(int Level);
// 0 "CARTESIAN JOIN", 1 "INNER JOIN", 2 "LEFT OUTER JOIN".
std::string JoinKindText(int Kind);
// 1 "UNION", 2 "UNION ALL", 3 "INTERSECT", 4 "INTERSECT ALL", 5 "EXCEPT",
// 6 "EXCEPT ALL".
std::string SetOperationText(int Kind);

// The SQL type name of a field: "VARCHAR(20)", "CHAR(30)", "WIDECHAR(10)",
// "GUID", "DATE", "MEMO", "GRAPHIC", "BLOB", "BOOLEAN", "SMALLINT", "AUTOINC",
// "INTEGER", "MONEY", "FLOAT", "DECIMAL(0,<Scale>)", "BYTES(<Size>)", "TIME",
// "TIMESTAMP", "WORD", "VARBYTES(<Size>)", "LARGEINT".  String sizes are field
// sizes that count the terminating zero, so the text shows Size - 1.
std::string SqlTypeText(TDataType DataType, std::uint8_t SubType, std::uint16_t Size,
                        std::uint8_t Scale);

}  // namespace orvane
