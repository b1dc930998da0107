/*
 * Builds a query the first time a SQL text and live flag are asked for, then passes new and cached
 * ones alike through the same close-and-prepare step.
 */
#include "datalayer/statement_cache.h"

namespace vl {

TStatementCache::TStatementCache(orvane::TComponent& Owner, std::string DatabaseName, std::string SessionName)
    : Owner_(Owner), DatabaseName_(std::move(DatabaseName)), SessionName_(std::move(SessionName)) {}

TStatementCache::~TStatementCache() { Clear(); }

TVlQuery& TStatementCache::Get(std::string_view SQL, bool RequestLive) {
  auto [found, made] = Queries_.try_emplace({std::string(SQL), RequestLive}, nullptr);
  if (made) {
    try {
      auto* query = new TVlQuery(&Owner_);
      // Stored before the setters run, so the handler can delete it when one throws; a throwing
      // constructor leaves null there.
      found->second = query;
      query->SetSessionName(SessionName_);
      query->SetDatabaseName(DatabaseName_);
      query->SetRequestLive(RequestLive);
      query->SetSQL(SQL);
    } catch (...) {
      delete found->second;
      Queries_.erase(found);
      throw;
    }
  }
  TVlQuery& query = *found->second;
  query.Close();
  if (!query.Prepared()) query.Prepare();
  return query;
}

void TStatementCache::Clear() {
  for (auto& [key, query] : Queries_) delete query;
  Queries_.clear();
}

}  // namespace vl
