// The header settings a restructure of an identity table gives it: the
// table's own values kept, the encryption that Password asks for.
//
// Contract:
// - KeptTableSettings reads the closed table's locale, user version,
//   description, index page and BLOB block sizes, last autoinc value and
//   full-text settings; encryption is on exactly when Password is not empty.
// - UpgradedTableSettings is the same with locale 1045 and user version 3.0,
//   as the tables the program restructures get.
// - TablePassword answers the password the table stands under ("" for a
//   plain one); it opens the table for a moment (the password is shown
//   only while open).
#pragma once

#include <string>

#include "dbengine/sql/table_component.h"

namespace vl {

orvane::TTableCreateSettings KeptTableSettings(orvane::TORVANETable& Table, const std::string& Password);
orvane::TTableCreateSettings UpgradedTableSettings(orvane::TORVANETable& Table, const std::string& Password);
std::string TablePassword(orvane::TORVANETable& Table);
// Restructures the closed table to its own definitions and header values
// under Password ("" for none).  No record may be lost: one that would be
// makes the call raise with the table unchanged.
void ChangeTablePassword(orvane::TORVANETable& Table, const std::string& Password);

}  // namespace vl
