/*
 * Keeps a persistent list of table names in a small table that is created when the first name is
 * noted. Find leaves the table open on the matching row; the public methods build on that and
 * close the table when they finish.
 */
#include "datalayer/conversion_progress.h"

namespace vl {

TConversionProgress::TConversionProgress(const std::string& SessionName, const std::string& DatabaseName) {
  Table_.SetSessionName(SessionName);
  Table_.SetDatabaseName(DatabaseName);
  Table_.SetTableName(kConversionProgressTable);
}

bool TConversionProgress::Find(const std::string& TableName) {
  if (!Table_.Active()) {
    if (!Table_.Exists()) return false;
    Table_.Open();
  }
  // The scan restarts at the first row on each call, which lets CrossOff repeat find and delete
  // until no duplicate is left.
  for (Table_.First(); !Table_.Eof(); Table_.Next()) {
    if (Table_.FieldByName("table_name").AsString() == TableName) return true;
  }
  return false;
}

bool TConversionProgress::Pending(const std::string& TableName) {
  const bool found = Find(TableName);
  Table_.Close();
  return found;
}

void TConversionProgress::Note(const std::string& TableName) {
  if (Pending(TableName)) return;
  if (!Table_.Exists()) {
    Table_.FieldDefs().Clear();
    Table_.FieldDefs().Add("table_name", orvane::TFieldType::ftString, 64);
    Table_.IndexDefs().Clear();
    Table_.CreateTable(orvane::TTableCreateSettings{});
  }
  Table_.Open();
  orvane::TORVANEDatabase& database = *Table_.Database();
  database.StartTransaction({kConversionProgressTable});
  try {
    Table_.Append();
    Table_.FieldByName("table_name").SetAsString(TableName);
    Table_.Post();
    database.Commit(true);
  } catch (...) {
    // A failed commit may already have ended the transaction, so the rollback is made conditional
    // before the original error goes on.
    if (database.InTransaction()) database.Rollback();
    Table_.Close();
    throw;
  }
  Table_.Close();
}

void TConversionProgress::CrossOff(const std::string& TableName) {
  while (Find(TableName)) Table_.Delete();
  Table_.Close();
}

void TConversionProgress::Drop() {
  Table_.Close();
  if (Table_.Exists()) Table_.DeleteTable();
}

}  // namespace vl
