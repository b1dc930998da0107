/*
 * Resolves a statement's target table to a directory and a cursor, which Open and Close then work
 * on. The constructor splits the name through a temporary TSourceTable and opens a second
 * directory only when the database differs from the statement's location. Exists asks the
 * directory, so it needs no open cursor.
 */
#include "dbengine/sql/statement_target.h"

#include "dbengine/core/quietly.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/source_table.h"

namespace orvane {

namespace {

constexpr std::string_view kMemoryDatabase = "Memory";

}  // namespace

TStatementTarget::TStatementTarget(TDataQuery& Query) : Query_(Query) {
  // A source table reads the name as SQL writes it: folder and extension aside.
  TSourceTable name(&Query);
  name.SetTableName(Query.TableName);
  TableName_ = name.TableName;
  TQueryStatement& statement = *Query.Statement;
  Directory_ = statement.Directory();
  // With location "/db" and extension ".dat", the target "/db/t.dat" gives database "/db" and
  // stays in the statement's directory, while "/old/t.dat" opens one for "/old".
  if (!name.DatabaseName.empty() && name.DatabaseName != statement.GetLocation()) {
    TEngineSession& session = *statement.GetSession();
    OpenedDirectory_ = name.DatabaseName == kMemoryDatabase
                           ? session.OpenDirectory(kMemoryDatabase, "", false, false)
                           : session.OpenDirectory(name.DatabaseName, name.DatabaseName, false, false);
    Directory_ = OpenedDirectory_;
  }
  Cursor_ = std::make_unique<TFilteredCursor>(Directory_);
  Cursor_->SetTableName(TableName_);
}

TStatementTarget::~TStatementTarget() {
  Quietly([&] { Close(); });
  // The cursor is built on the directory, so it must go before that directory is closed.
  Cursor_.reset();
  if (OpenedDirectory_ != nullptr) {
    TEngineSession* session = Query_.Statement->GetSession();
    Quietly([&] { session->CloseDirectory(OpenedDirectory_); });
  }
}

bool TStatementTarget::Exists() const { return Directory_->TableExists(TableName_, {}); }

void TStatementTarget::Open(bool Exclusive) {
  // Closing first lets a repeated call reopen the cursor with another Exclusive value.
  Close();
  Cursor_->Exclusive = Exclusive;
  Cursor_->OpenCursor();
}

void TStatementTarget::Close() {
  if (Cursor_ != nullptr && Cursor_->IsOpen()) Cursor_->CloseCursor(false);
}

}  // namespace orvane
