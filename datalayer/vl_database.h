// The program's names for the engine's dataset components, and two helpers
// that run an ad-hoc query.  Every subsystem reaches the database through
// these classes; they add nothing to the engine's components.
//
// Contract:
// - OpenQuery makes a query without owner, bound to the database and session
//   names, with SQLText as its SQL, and opens it; the caller owns it.  A
//   failure raises the engine's error and leaves nothing behind.
// - GetLastIdentity answers the last auto-increment value the session drew
//   in that database ("select @@Identity"), 0 when there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/engine_blob_stream.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/table_component.h"

namespace vl {

class TVlSession : public orvane::TORVANESession {
 public:
  using orvane::TORVANESession::TORVANESession;
};

class TVlDatabase : public orvane::TORVANEDatabase {
 public:
  using orvane::TORVANEDatabase::TORVANEDatabase;
};

class TVlTable : public orvane::TORVANETable {
 public:
  using orvane::TORVANETable::TORVANETable;
};

class TVlQuery : public orvane::TORVANEQuery {
 public:
  using orvane::TORVANEQuery::TORVANEQuery;
};

class TVlBlobStream : public orvane::TORVANEBlobStream {
 public:
  using orvane::TORVANEBlobStream::TORVANEBlobStream;
};

std::unique_ptr<TVlQuery> OpenQuery(std::string_view SQLText, std::string_view DatabaseName,
                                    std::string_view SessionName);
std::int32_t GetLastIdentity(std::string_view DatabaseName, std::string_view SessionName);

}  // namespace vl
