/*
 * Collects a table's header values into the settings a restructure runs with. The upgraded form
 * starts from the kept one and overrides three values, while the password change feeds the kept
 * one to AlterTable.
 */
#include "datalayer/table_restructure_settings.h"

namespace vl {

orvane::TTableCreateSettings KeptTableSettings(orvane::TORVANETable& Table, const std::string& Password) {
  orvane::TTableCreateSettings settings;
  settings.LocaleID = Table.GetLocaleID();
  settings.UserMajorVersion = Table.GetUserMajorVersion();
  settings.UserMinorVersion = Table.GetUserMinorVersion();
  settings.Description = Table.GetDescription();
  settings.IndexPageSize = Table.GetIndexPageSize();
  settings.BlobBlockSize = Table.GetBlobBlockSize();
  settings.LastAutoIncValue = Table.GetLastAutoIncValue();
  settings.TextIndexFields = Table.GetTextIndexFields();
  settings.TextIndexStopWords = Table.GetTextIndexStopWords();
  settings.TextIndexSpaceChars = Table.GetTextIndexSpaceChars();
  settings.TextIndexIncludeChars = Table.GetTextIndexIncludeChars();
  settings.Encrypted = !Password.empty();
  settings.Password = Password;
  return settings;
}

orvane::TTableCreateSettings UpgradedTableSettings(orvane::TORVANETable& Table, const std::string& Password) {
  orvane::TTableCreateSettings settings = KeptTableSettings(Table, Password);
  settings.LocaleID = 1045;
  settings.UserMajorVersion = 3;
  settings.UserMinorVersion = 0;
  return settings;
}

std::string TablePassword(orvane::TORVANETable& Table) {
  if (!Table.GetEncrypted()) return {};
  Table.Open();
  std::string password = Table.GetPassword();
  // The table is closed on return, even if the caller came with it open; a plain one has already
  // returned untouched.
  Table.Close();
  return password;
}

void ChangeTablePassword(orvane::TORVANETable& Table, const std::string& Password) {
  Table.Open();
  Table.Close();
  // Refreshed so that the restructure works from the table's present fields and indexes, not from
  // definitions set earlier on this component.
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
  // Drops the caller's handler for good; it is not put back afterwards.
  Table.OnDataLost = nullptr;
  Table.AlterTable(KeptTableSettings(Table, Password), true);
}

}  // namespace vl
