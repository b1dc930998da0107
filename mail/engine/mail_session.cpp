/*
 * Opens the session and the database connection of a mail task. The two are tied by SessionName
 * alone, so both calls need the same name, session first.
 */
#include "mail/engine/mail_session.h"

#include <QDir>

#include "datalayer/db_descr3.h"
#include "datalayer/engine_text.h"
#include "foundation/known_folders.h"

namespace vl {

std::unique_ptr<TVlSession> NewMailSession(const std::string& SessionName, const QString& DatabaseFolder) {
  auto session = std::make_unique<TVlSession>();
  session->SetSessionName(SessionName);
  session->SetPrivateDir(ToCp1250String(GetTempDir()));
  TVlSession* raw = session.get();
  // The handler lives inside the session, so it holds a raw pointer to it; moving the unique_ptr
  // out does not change that address. The folder is copied because the handler can run after this
  // function has returned.
  session->OnPassword = [raw, DatabaseFolder](orvane::TORVANESession&, bool& Continue) {
    // Refuse first, so an empty password ends the attempt.
    Continue = false;
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(QDir(DatabaseFolder).filePath(QStringLiteral("velmo_db.dat")));
    descriptor.SetOpenMode(omReadOnly);
    descriptor.Open();
    const QString password = descriptor.DBPassword();
    descriptor.Close();
    if (password.isEmpty()) return;
    raw->AddPassword(ToCp1250String(password));
    Continue = true;
  };
  session->Open();
  return session;
}

std::unique_ptr<TVlDatabase> OpenMailDatabase(const std::string& SessionName, const std::string& DatabaseName,
                                              const QString& DatabaseFolder) {
  auto database = std::make_unique<TVlDatabase>();
  database->SetSessionName(SessionName);
  database->SetDatabaseName(DatabaseName);
  database->SetDirectory(ToCp1250String(DatabaseFolder));
  database->Open();
  return database;
}

}  // namespace vl
