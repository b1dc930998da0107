// What the identity tables gained from format 2.0 to 3.0: the columns and
// indexes the conversion adds, the memo columns it compresses, the column it
// widens and the column it drops.  The 2.0 layout of a table is its 3.0
// layout less these changes.
//
// Contract:
// - FindTableAdditions answers the changes of one table (names in any letter
//   case), nullptr for a table the conversion adds nothing to.  Column and
//   index names are those of the 3.0 schema (identity_schema.h).
// - PreviousSchemaTable gives the 2.0 layout of a 3.0 table: the added
//   columns and indexes left out, the compressed memo columns plain (the
//   dropped column is not known to the 3.0 schema and stays absent).  The
//   tables a 2.0 identity did not hold (`spam_log`, `signatures`,
//   `safe_categories`) and the later additions of `spam_log` and `sms` are
//   not its concern.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datalayer/identity_schema.h"

namespace vl {

struct TTableAdditions {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<std::string> Indexes;
  // Memo columns compressed at level 6.
  std::vector<std::string> Compressed;
  // String columns given a new size (column, characters).
  std::vector<std::pair<std::string, int>> Resized;
  // Columns the 3.0 layout no longer has.
  std::vector<std::string> Dropped;
};

inline constexpr std::uint8_t kConvertedMemoLevel = 6;

const TTableAdditions* FindTableAdditions(std::string_view TableName);
TSchemaTable PreviousSchemaTable(const TSchemaTable& Table);

}  // namespace vl
