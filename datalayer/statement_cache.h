// TStatementCache: the data module's ad-hoc statements, each a query of its
// own that is prepared once and then run again with new parameter values,
// instead of one scratch query parsed anew (and its result table made anew)
// at every run.
//
// Contract:
// - Get answers the closed query for that SQL text (and live flag), made on
//   the first call (owned by the cache's owner, bound to the database and
//   session names) and prepared whenever it is not (a database that
//   disconnected lets its queries go).  Its parameters keep the values of
//   the last run; the caller sets every one it uses.
// - Clear frees every query.  Main thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "datalayer/vl_database.h"

namespace vl {

class TStatementCache {
 public:
  TStatementCache(orvane::TComponent& Owner, std::string DatabaseName, std::string SessionName);
  ~TStatementCache();
  TStatementCache(const TStatementCache&) = delete;
  TStatementCache& operator=(const TStatementCache&) = delete;

  TVlQuery& Get(std::string_view SQL, bool RequestLive = false);
  void Clear();

 private:
  orvane::TComponent& Owner_;
  std::string DatabaseName_;
  std::string SessionName_;
  std::map<std::pair<std::string, bool>, TVlQuery*> Queries_;
};

}  // namespace vl
