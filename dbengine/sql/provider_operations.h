// The provider operations of the engine datasets: what a data provider would
// call to run statements, transactions and key lookups through a dataset.
// No part of the program has a provider, so nothing calls them; they are
// plain functions over the dataset components.
//
// Contract:
// - Database-bound datasets: a statement runs through the dataset's database
//   (TORVANEDatabase::Execute) while reason 6 holds it, the reason's earlier
//   state restored afterwards; a transaction started holds reason 6 until it
//   ends, and ending lets the reason go also when the end fails.
// - InTransaction asks the session of SessionName (none: "Session name '%s'
//   is not valid") for its database of DatabaseName, connected and inside a
//   transaction.
// - FillProviderParams gives each parameter the value of the dataset field of
//   its name: a name beginning "OLD_" (any case) the field's old value, any
//   other its new value, or the old one when no new one is assigned.
//   Parameters without a field keep their values.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class TDataSet;
class TORVANEDBDataSet;
class TORVANEParams;
class TORVANEQuery;
class TORVANETable;

bool PSIsSQLBased(const TORVANEDBDataSet& DataSet);
bool PSIsSQLSupported(const TORVANEDBDataSet& DataSet);
std::string PSGetQuoteChar(const TORVANEDBDataSet& DataSet);
bool PSInTransaction(const TORVANEDBDataSet& DataSet);
void PSStartTransaction(TORVANEDBDataSet& DataSet);
void PSEndTransaction(TORVANEDBDataSet& DataSet, bool Commit);
// With ResultSet, a new query (the caller's) runs the statement and stays
// open on a SELECT's result.
int PSExecuteStatement(TORVANEDBDataSet& DataSet, std::string_view SQL, const TORVANEParams* Params,
                       std::unique_ptr<TORVANEQuery>* ResultSet = nullptr);
void FillProviderParams(TDataSet& DataSet, TORVANEParams& Params);

// The table: its name as the command text, and the fields of the first
// unique index whose fields are all fields of the dataset (";"-separated).
std::string PSGetTableName(const TORVANETable& Table);
void PSSetCommandText(TORVANETable& Table, std::string_view Text);
std::string PSGetKeyFields(TORVANETable& Table);

}  // namespace orvane
