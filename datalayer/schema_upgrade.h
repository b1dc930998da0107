// The columns and indexes that 3.0 identities gained after their first
// release, brought in when an identity is opened.
//
// Contract:
// - Table is a closed engine table component bound to the identity's
//   database, named `spam_log`, `sms` or `mail_folders`; Password is the
//   identity's table password ("" for none).
// - EnsureSpamLogTable creates `spam_log` as the schema has it when it is
//   missing; otherwise it adds the missing of `account_id`, `uid`,
//   `from_address` and `FromAddressIndex`.  EnsureSMSColumns adds, to an
//   existing `sms` only, the missing of `msg_id`, `status`,
//   `received_date`, `price`, `currency`, `MsgIdIndex` and `StatusIndex`.
//   EnsureFolderNameIndex adds `FolderNameIndex` to `mail_folders`.
// - Each restructures only when it added something, with the table's own
//   header settings (locale 1045, user version 3.0) and without a data-loss
//   handler: these additions drop no record, so a record that would be
//   dropped means damage and the call raises with the table unchanged.
//   Failures propagate.
// - UpgradeTables converts the one table of a 2.0 identity that Table names
//   (closed, exclusive) to its 3.0 layout under Password ("" for none):
//   `signatures` and `safe_categories` are made anew (the latter with its
//   four categories, stamped Now); any other table that does not read as
//   3.0 gets the additions of previous_schema.h, lower-case field names, an
//   uncompressed unnamed primary index, locale 1045 and user version 3.0,
//   and then its data step (conversion_data_steps.h).  The restructure has
//   no data-loss handler (a record it would drop fails the call with the
//   table unchanged).  The data step runs in one transaction together with
//   crossing the table off the conversion progress (conversion_progress.h),
//   which notes the table before its restructure: a table restructured by
//   an earlier, interrupted run is filled now.  A table that reads as 3.0
//   and is not noted is left alone.  Failures propagate.
// - AddMissingSchemaParts adds to the table's refreshed definitions the
//   named columns and indexes of Schema that it lacks (names in any letter
//   case) and answers whether it added any.
#pragma once

#include <string>
#include <vector>

#include "datalayer/identity_schema.h"
#include "dbengine/sql/table_component.h"

namespace vl {

bool AddMissingSchemaParts(orvane::TORVANETable& Table, const TSchemaTable& Schema,
                           const std::vector<std::string>& Columns, const std::vector<std::string>& Indexes);
void EnsureSpamLogTable(orvane::TORVANETable& Table, const std::string& Password);
void EnsureSMSColumns(orvane::TORVANETable& Table, const std::string& Password);
void EnsureFolderNameIndex(orvane::TORVANETable& Table, const std::string& Password);
void UpgradeTables(orvane::TORVANETable& Table, const std::string& Password, double Now);

}  // namespace vl
