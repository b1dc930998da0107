// Test scaffolding for a session's run of statements on a scratch folder:
// each statement in a handle of its own, freed once it ran (so a table no
// cursor holds is closed and the next statement reads it from its files),
// a second session on the same folder, and the folder opened afresh by a new
// session, as after the program was started again.  Lock waits are short: a
// refused lock fails in a fraction of a second.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {

class StatementSessionTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    Engine.TableReadLockRetryCount = kLockRetries;
    Engine.TableWriteLockRetryCount = kLockRetries;
    Engine.TableTransLockRetryCount = kLockRetries;
    Other = std::make_unique<TEngineSession>(&Engine);
    OtherFolder = Other->OpenDirectory("Dane", Scratch.Subfolder("data"), false, false);
  }
  void TearDown() override {
    Other.reset();
    SelectTest::TearDown();
  }

  struct TRun {
    std::string Error;  // the engine message of a failure, "" otherwise
    std::uint32_t Rows = 0;
  };

  TRun Run(std::string_view Sql) {
    TRun run;
    try {
      TQueryStatement statement(Folder);
      statement.Prepare(Sql);
      TFilteredCursor* result = nullptr;
      statement.Execute(result);
      run.Rows = result != nullptr ? result->GetRecordCount() : statement.RowsAffected;
    } catch (const EORVANEEngineError& error) {
      run.Error = GetErrorMessage(error.ErrorCode(), error.Context());
    }
    return run;
  }

  // Runs Sql, which must succeed; its rows.
  std::uint32_t Done(std::string_view Sql) {
    const TRun run = Run(Sql);
    EXPECT_EQ(run.Error, "") << Sql;
    return run.Rows;
  }

  // The folder as a new session opens it; a transaction still running is
  // rolled back as the session goes.
  void Reopen() {
    Statements.clear();
    Session = std::make_unique<TEngineSession>(&Engine);
    Session->SetPrivateDir(Scratch.Subfolder("private"));
    Folder = Session->OpenDirectory("Dane", Scratch.Subfolder("data"), false, false);
  }

  static constexpr std::uint16_t kLockRetries = 20;

  std::unique_ptr<TEngineSession> Other;
  TDataDirectory* OtherFolder = nullptr;
};

}  // namespace orvane::select_tests
