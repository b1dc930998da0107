// The index check: a fixed set of indexes that every identity must have,
// checked at each open and re-created by the repair.
//
// Contract:
// - RestoreIndexes walks the identity tables in visiting order through
//   Table (a closed component bound to the identity's database and
//   session, whose name it sets): each is opened with the session's
//   passwords (an unopenable table raises) and its definitions refreshed.
//   A checked index that is missing is added to the definitions; a table
//   whose primary index is not on its key column loses all its index
//   definitions and gets the primary index and every checked one anew.
// - With Fix false nothing changes: false at the first table that lacks
//   something.  With Fix true such a table first has the rows that share a
//   key of its unique index merged (white_list and black_list one row per
//   address; spam_body and spam_subject one row per word, counts summed;
//   annivers_types one row per name, its anniversaries re-pointed), then it
//   is restructured with its own password and header settings (locale
//   1045, user version 3.0), without backup files.  A record the
//   restructure still drops is accepted and reported to Log (table, cause,
//   index), followed by the count of rows lost.  True when every table was
//   walked.
// - CheckedIndexNames answers the checked index names of a table (none for
//   most).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/table_component.h"

namespace vl {

using TRepairLog = std::function<void(const std::string& Line)>;

std::vector<std::string> CheckedIndexNames(std::string_view TableName);
bool RestoreIndexes(orvane::TORVANETable& Table, bool Fix, const TRepairLog& Log = {});

}  // namespace vl
