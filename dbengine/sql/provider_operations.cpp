/*
 * Lets a provider work on a dataset's database: run transactions and statements, ask a table for
 * its keys and indexes, set its parameters and apply changed records. The kReasonProvider flag is
 * set on the database link while the provider needs it, from PSStartTransaction to
 * PSEndTransaction or for the length of a single statement. PSUpdateRecord ties the parts
 * together: it takes the statement from the update object, fills its parameters from the delta and
 * runs it through PSExecuteStatement.
 */
#include "dbengine/sql/provider_operations.h"

#include <algorithm>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/update_object.h"

namespace orvane {

namespace {

constexpr std::string_view kRecordChanged = "Record not found or changed by another user";

// Compares without regard to ASCII case, so "old_Id" matches too. A bare "OLD_" also matches and
// leaves an empty field name.
bool StartsWithOld(std::string_view Name) {
  if (Name.size() < 4) return false;
  const std::string_view prefix = "OLD_";
  for (std::size_t i = 0; i < 4; ++i) {
    char ch = Name[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch != prefix[i]) return false;
  }
  return true;
}

// Whether every name of the ";"-separated list is a field of Table; with
// AnyWithoutFields also when Table has no field objects.
bool AllDataSetFields(TORVANETable& Table, std::string_view Names, bool AnyWithoutFields) {
  // A table without field objects cannot confirm any name, so the caller decides whether that
  // counts as a match.
  if (AnyWithoutFields && Table.Fields().Count() == 0) return true;
  std::size_t start = 0;
  // For "A;B" the names start at 0 and 2, and start 4 ends the loop. Because the test is <=, an
  // empty list or a trailing ";" still looks up an empty name.
  while (start <= Names.size()) {
    const std::size_t end = std::min(Names.find(';', start), Names.size());
    if (Table.FindField(Names.substr(start, end - start)) == nullptr) return false;
    start = end + 1;
  }
  return true;
}

// The first index definition with Option all of whose fields are fields of Table.
const TORVANEIndexDef* FirstIndexWith(TORVANETable& Table, unsigned Option, bool AnyWithoutFields) {
  for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
    const TORVANEIndexDef& index = Table.IndexDefs()[i];
    if ((index.Options() & Option) != 0 && AllDataSetFields(Table, index.Fields(), AnyWithoutFields)) {
      return &index;
    }
  }
  return nullptr;
}

}  // namespace

bool PSIsSQLBased(const TORVANEDBDataSet& /*DataSet*/) { return false; }

bool PSIsSQLSupported(const TORVANEDBDataSet& /*DataSet*/) { return true; }

std::string PSGetQuoteChar(const TORVANEDBDataSet& /*DataSet*/) { return "\""; }

bool PSInTransaction(const TORVANEDBDataSet& DataSet) {
  TORVANESession& session = EngineComponent()->GetSession(DataSet.SessionName());
  TORVANEDatabase* database = session.FindDatabase(DataSet.DatabaseName());
  // Connected is tested first, so a database that is known but closed answers false without being
  // asked for its transaction.
  return database != nullptr && database->Connected() && database->InTransaction();
}

// After success the flag stays set until PSEndTransaction clears it; only a failed start clears it
// here.
void PSStartTransaction(TORVANEDBDataSet& DataSet) {
  DataSet.SetDatabaseFlag(kReasonProvider, true);
  try {
    DataSet.Database()->StartTransaction();
  } catch (...) {
    DataSet.SetDatabaseFlag(kReasonProvider, false);
    throw;
  }
}

// The flag is cleared whether the commit or rollback succeeds, throws or finds no database;
// otherwise it would outlast the transaction.
void PSEndTransaction(TORVANEDBDataSet& DataSet, bool Commit) {
  try {
    if (TORVANEDatabase* database = DataSet.Database()) {
      if (Commit) {
        database->Commit(true);
      } else {
        database->Rollback();
      }
    }
  } catch (...) {
    DataSet.SetDatabaseFlag(kReasonProvider, false);
    throw;
  }
  DataSet.SetDatabaseFlag(kReasonProvider, false);
}

int PSExecuteStatement(TORVANEDBDataSet& DataSet, std::string_view SQL, const TORVANEParams* Params,
                       std::unique_ptr<TORVANEQuery>* ResultSet) {
  // Remembers whether the flag was already set, as it is inside a provider transaction. In that
  // case it must stay set afterwards, since PSEndTransaction is the one to clear it.
  const bool held = DataSet.SetDatabaseFlag(kReasonProvider, true);
  int rows = 0;
  try {
    TORVANEQuery* query = nullptr;
    if (ResultSet != nullptr) {
      *ResultSet = std::make_unique<TORVANEQuery>();
      query = ResultSet->get();
    }
    const TORVANEParams* given = Params != nullptr && Params->Count() > 0 ? Params : nullptr;
    rows = DataSet.Database()->Execute(SQL, given, query);
  } catch (...) {
    if (!held) DataSet.SetDatabaseFlag(kReasonProvider, false);
    throw;
  }
  if (!held) DataSet.SetDatabaseFlag(kReasonProvider, false);
  return rows;
}

// Matches parameters to fields by name: "OLD_Id" takes the old value of Id, "Id" its current one.
// Parameters without a matching field keep what they have.
void FillProviderParams(TDataSet& DataSet, TORVANEParams& Params) {
  for (std::size_t i = 0; i < Params.Count(); ++i) {
    TORVANEParam& param = Params.Items(i);
    const bool old = StartsWithOld(param.Name());
    TField* field = DataSet.FindField(old ? std::string_view(param.Name()).substr(4) : param.Name());
    if (field == nullptr) continue;
    TVariant value = old ? field->OldValue() : field->Value();
    // An empty current value means the field was not changed in the delta, so the old value still
    // holds.
    if (!old && value.IsEmpty()) value = field->OldValue();
    param.SetDataType(field->DataType());
    param.SetValue(value);
  }
}

std::string PSGetTableName(const TORVANETable& Table) { return Table.TableName(); }

void PSSetCommandText(TORVANETable& Table, std::string_view Text) {
  if (!Text.empty()) Table.SetTableName(Text);
}

std::string PSGetKeyFields(TORVANETable& Table) {
  Table.IndexDefs().Update();
  // A table without field objects accepts the first unique index; without a suitable index the
  // result is an empty string.
  const TORVANEIndexDef* index = FirstIndexWith(Table, ixUnique, true);
  return index != nullptr ? index->Fields() : std::string();
}

// Tries the table's chosen index name, then its index field names, then a primary and last a
// unique index. An index counts only if all its fields are fields of the table. The caller gets
// its own copy, or null when nothing fits.
std::unique_ptr<TIndexDef> PSGetDefaultOrder(TORVANETable& Table) {
  Table.IndexDefs().Update();
  const TORVANEIndexDef* chosen = nullptr;
  try {
    if (!Table.IndexName().empty()) {
      chosen = &Table.IndexDefs().Find(Table.IndexName());
    } else if (!Table.IndexFieldNames().empty()) {
      chosen = Table.IndexDefs().IndexForFields(Table.IndexFieldNames(), false);
    }
    if (chosen != nullptr && !AllDataSetFields(Table, chosen->Fields(), false)) chosen = nullptr;
  } catch (const std::exception&) {
    chosen = nullptr;
  }
  if (chosen == nullptr) chosen = FirstIndexWith(Table, ixPrimary, false);
  if (chosen == nullptr) chosen = FirstIndexWith(Table, ixUnique, false);
  if (chosen == nullptr) return nullptr;
  auto order = std::make_unique<TIndexDef>(nullptr);
  order->SetName(chosen->Name());
  order->SetFields(chosen->Fields());
  order->SetDescFields(chosen->DescFields());
  order->SetOptions(chosen->Options());
  return order;
}

std::unique_ptr<TIndexDefs> PSGetIndexDefs(TORVANETable& Table, unsigned Types) {
  Table.IndexDefs().Update();
  auto defs = std::make_unique<TIndexDefs>(nullptr);
  for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
    const TORVANEIndexDef& index = Table.IndexDefs()[i];
    // Types 0 takes every index; otherwise one shared option bit is enough.
    if (Types != 0 && (index.Options() & Types) == 0) continue;
    defs->Add(index.Name(), index.Fields(), index.Options(), index.DescFields());
  }
  return defs;
}

void PSSetParams(TORVANETable& Table, const TORVANEParams& Params) {
  if (Params.Count() > 0) {
    Table.Open();
    const auto fillBound = [&] {
      for (std::size_t i = 0; i < Params.Count(); ++i) {
        const TORVANEParam& param = Params.Items(i);
        TField& field = param.Name().empty() ? Table.KeyFieldAt(static_cast<int>(i))
                                             : Table.FieldByName(param.Name());
        param.AssignTo(field);
      }
    };
    // Both ends of the range get the same values, so the table shows just the records equal to the
    // parameters. The values are assigned twice because each end is filled separately. Nameless
    // parameters go to the key field at their position.
    Table.SetRangeStart();
    fillBound();
    Table.SetRangeEnd();
    fillBound();
    Table.ApplyRange();
  } else if (Table.Active()) {
    Table.CancelRange();
  }
  PSReset(Table);
}

void PSReset(TORVANEDataSet& DataSet) {
  if (DataSet.Active()) DataSet.Refresh();
}

std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception_ptr& E, const EUpdateError* Prev) {
  const int previous = Prev != nullptr ? Prev->ErrorCode() : 0;
  // Rethrowing is how the type behind the exception pointer is found. Only the engine's own error
  // supplies a code; the others report 0, and E is passed on in each case.
  try {
    std::rethrow_exception(E);
  } catch (const EORVANEEngineError& error) {
    return std::make_unique<EUpdateError>(error.Message(), error.ErrorCode(), previous, E);
  } catch (const std::exception& error) {
    return std::make_unique<EUpdateError>(error.what(), 0, previous, E);
  } catch (...) {
    return std::make_unique<EUpdateError>("Unknown error", 0, previous, E);
  }
}

bool PSUpdateRecord(TORVANEDBDataSet& DataSet, TUpdateKind UpdateKind, TDataSet& Delta) {
  if (DataSet.OnUpdateRecord) {
    // The action starts as uaFail, so a handler that leaves it alone does not count as having
    // applied the record.
    TUpdateAction action = TUpdateAction::uaFail;
    DataSet.OnUpdateRecord(DataSet, Delta, UpdateKind, action);
    if (action == TUpdateAction::uaApplied) return true;
  }
  TORVANEDataSetUpdateObject* updateObject = DataSet.UpdateObject();
  if (updateObject == nullptr) return false;
  const std::string text = updateObject->GetSQL(UpdateKind);
  if (text.empty()) return false;
  TORVANEParams params;
  TSQLScanState scan;
  params.ParseSQL(text, scan, true);
  FillProviderParams(Delta, params);
  // No affected row means the record no longer matches the statement's conditions, so it is
  // reported as an error and not as applied.
  if (PSExecuteStatement(DataSet, text, &params) == 0) DatabaseError(kRecordChanged);
  return true;
}

}  // namespace orvane
