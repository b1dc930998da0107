// TConversionProgress: which tables of a 2.0 identity the conversion has
// restructured but not yet filled (their data step: passwords re-encoded,
// texts made HTML, uids cut).  A restructured table already reads as 3.0, so
// without this note a conversion killed between the two steps would leave a
// half converted table that the next run passes over.
//
// The note is the small plain table `upgrade_progress` (one row per table
// name) in the identity folder, so that filling a table and crossing it off
// commit in one transaction: a crash leaves either both or neither.
//
// Contract:
// - Session and database names are those of the identity's database; the
//   table is made on first use and deleted by Drop.
// - Note adds the name (committed at once) unless it is listed; Pending
//   answers whether it is listed.  CrossOff deletes its rows through the
//   caller's transaction (the table must be among the transaction's).
// - Failures propagate.
#pragma once

#include <string>

#include "datalayer/vl_database.h"

namespace vl {

inline constexpr char kConversionProgressTable[] = "upgrade_progress";

class TConversionProgress {
 public:
  TConversionProgress(const std::string& SessionName, const std::string& DatabaseName);

  bool Pending(const std::string& TableName);
  void Note(const std::string& TableName);
  void CrossOff(const std::string& TableName);
  void Drop();

 private:
  bool Find(const std::string& TableName);

  TVlTable Table_;
};

}  // namespace vl
