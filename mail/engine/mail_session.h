// The database session of a mail task: one per worker and one for the
// coordinator, each on its own thread, over the identity's folder.
//
// Contract (NewMailSession): an active session of that name whose private
// folder is the program's temporary folder; when a table needs the database
// password, it is read from the folder's descriptor ("velmo_db.dat") and
// added, and the engine retries; without one the open fails.
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "datalayer/vl_database.h"

namespace vl {

std::unique_ptr<TVlSession> NewMailSession(const std::string& SessionName, const QString& DatabaseFolder);
// A connected database of the session on the folder.
std::unique_ptr<TVlDatabase> OpenMailDatabase(const std::string& SessionName, const std::string& DatabaseName,
                                              const QString& DatabaseFolder);

}  // namespace vl
