#include "dbengine/sql/provider_operations.h"

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/table_component.h"

namespace orvane {

namespace {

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

}  // namespace

bool PSIsSQLBased(const TORVANEDBDataSet& /*DataSet*/) { return false; }

bool PSIsSQLSupported(const TORVANEDBDataSet& /*DataSet*/) { return true; }

std::string PSGetQuoteChar(const TORVANEDBDataSet& /*DataSet*/) { return "\""; }

bool PSInTransaction(const TORVANEDBDataSet& DataSet) {
  TORVANESession& session = EngineComponent()->GetSession(DataSet.SessionName());
  TORVANEDatabase* database = session.FindDatabase(DataSet.DatabaseName());
  return database != nullptr && database->Connected() && database->InTransaction();
}

void PSStartTransaction(TORVANEDBDataSet& DataSet) {
  DataSet.SetDatabaseFlag(kReasonProvider, true);
  try {
    DataSet.Database()->StartTransaction();
  } catch (...) {
    DataSet.SetDatabaseFlag(kReasonProvider, false);
    throw;
  }
}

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

void FillProviderParams(TDataSet& DataSet, TORVANEParams& Params) {
  for (std::size_t i = 0; i < Params.Count(); ++i) {
    TORVANEParam& param = Params.Items(i);
    const bool old = StartsWithOld(param.Name());
    TField* field = DataSet.FindField(old ? std::string_view(param.Name()).substr(4) : param.Name());
    if (field == nullptr) continue;
    TVariant value = old ? field->OldValue() : field->Value();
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
  for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
    const auto& index = Table.IndexDefs()[i];
    if ((index.Options() & ixUnique) == 0) continue;
    std::vector<TField*> fields;
    bool all = true;
    std::string names = index.Fields();
    std::size_t start = 0;
    while (start <= names.size()) {
      const std::size_t end = std::min(names.find(';', start), names.size());
      if (Table.FindField(names.substr(start, end - start)) == nullptr && Table.Fields().Count() > 0) all = false;
      start = end + 1;
    }
    if (all) return names;
  }
  return {};
}

}  // namespace orvane
