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
// - PSUpdateRecord applies a provider's change (Delta) to one record: the
//   dataset's OnUpdateRecord first (true when it answers uaApplied); else the
//   update object's statement for the kind (none or empty: false), its
//   parameters filled from Delta by FillProviderParams and run through
//   PSExecuteStatement; no row affected raises "Record not found or changed
//   by another user".
// - PSGetUpdateException wraps a failure of applying a change: an engine
//   error keeps its code; other exceptions get code 0.
// - PSReset re-reads an open dataset's records from its table.
// - The table's default order is the index IndexName names, else the one
//   serving IndexFieldNames (an error in finding it gives none), else the
//   first primary and then the first unique index, each only when all of its
//   fields are fields of the dataset; a copy (the caller's) or nullptr.
// - The table's PSGetIndexDefs copies every index definition whose options
//   share a flag with Types (every one when Types is 0).
// - The table's PSSetParams with values: opens the table and sets its range
//   to the values (by name, or unnamed ones into the key fields in turn) for
//   both ends; without values: an open table's range goes.  Then PSReset.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/engine_dataset.h"

namespace orvane {

class TDataSet;
class TIndexDef;
class TIndexDefs;
class TORVANEDBDataSet;
class TORVANEParams;
class TORVANEQuery;
class TORVANETable;

// The failure of applying one change: the engine's code (0 for another
// failure), the code of the failure before it (0 for none) and the original.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string Message, int ErrorCode, int PreviousError, std::exception_ptr Original)
      : EDatabaseError(std::move(Message)),
        ErrorCode_(ErrorCode),
        PreviousError_(PreviousError),
        Original_(std::move(Original)) {}

  int ErrorCode() const { return ErrorCode_; }
  int PreviousError() const { return PreviousError_; }
  const std::exception_ptr& OriginalException() const { return Original_; }

 private:
  int ErrorCode_;
  int PreviousError_;
  std::exception_ptr Original_;
};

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
bool PSUpdateRecord(TORVANEDBDataSet& DataSet, TUpdateKind UpdateKind, TDataSet& Delta);
std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception_ptr& E, const EUpdateError* Prev);
void PSReset(TORVANEDataSet& DataSet);

// The table: its name as the command text, and the fields of the first
// unique index whose fields are all fields of the dataset (";"-separated).
std::string PSGetTableName(const TORVANETable& Table);
void PSSetCommandText(TORVANETable& Table, std::string_view Text);
std::string PSGetKeyFields(TORVANETable& Table);
std::unique_ptr<TIndexDef> PSGetDefaultOrder(TORVANETable& Table);
std::unique_ptr<TIndexDefs> PSGetIndexDefs(TORVANETable& Table, unsigned Types);
void PSSetParams(TORVANETable& Table, const TORVANEParams& Params);

}  // namespace orvane
