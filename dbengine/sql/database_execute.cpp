// TORVANEDatabase::Execute: one script run through a query component.
#include <memory>

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/query_component.h"

namespace orvane {

// Opens the database first if needed. A query passed in is closed and keeps the new session,
// database name and SQL afterwards.
int TORVANEDatabase::Execute(std::string_view SQL, const TORVANEParams* Params, TORVANEQuery* Query) {
  Open();
  std::unique_ptr<TORVANEQuery> own;
  if (Query == nullptr) {
    own = std::make_unique<TORVANEQuery>();
    Query = own.get();
  }
  Query->Close();
  Query->SetSessionName(SessionName());
  Query->SetDatabaseName(DatabaseName());
  Query->SetSQL(SQL);
  if (Params != nullptr) Query->Params().Assign(*Params);
  Query->ExecSQL();
  // The count is read before the function's own query is freed on return.
  return Query->RowsAffected();
}

}  // namespace orvane
