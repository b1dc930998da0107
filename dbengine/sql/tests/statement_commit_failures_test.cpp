// INSERT ... SELECT, UPDATE and DELETE in a transaction of their own whose
// commit fails, by every failure a commit can meet: the session sees the
// error, nothing of the statement stays, the folder is in no transaction
// afterwards, and the statements after it are kept as they report, in the
// session and in the folder as a new session opens it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/tests/commit_faults.h"
#include "dbengine/sql/tests/statement_session_fixture.h"

namespace orvane::select_tests {
namespace {

class StatementCommitFailureTest : public StatementSessionTest {
 protected:
  // The rows of t as the session reads them, each "k|v".
  std::vector<std::string> RowsOfT() { return Select("SELECT k, v FROM t ORDER BY k"); }

  // The model's rows, each "k|v".
  std::vector<std::string> Expected() const {
    std::vector<std::string> rows;
    for (const auto& [k, v] : Model) rows.push_back(std::to_string(k) + "|" + std::to_string(v));
    return rows;
  }

  std::map<int, int> Model;
};

TEST_F(StatementCommitFailureTest, AFailedCommitRollsTheStatementBackAndTheStatementsAfterItAreKept) {
  Done("CREATE TABLE t (k INTEGER, v INTEGER, PRIMARY KEY (k))");
  for (int k = 1; k <= 5; ++k) {
    Done("INSERT INTO t (k, v) VALUES (" + std::to_string(k) + ", " + std::to_string(k) + ")");
    Model[k] = k;
  }
  const std::vector<std::string> statements = {
      "INSERT INTO t (k, v) SELECT k + 1000, v FROM t WHERE k <= 5",
      "UPDATE t SET v = v + 100",
      "DELETE FROM t WHERE k <= 3",
  };
  int next = 100;
  for (const TCommitFaultKind kind : kCommitFaultKinds) {
    for (const std::string& sql : statements) {
      SCOPED_TRACE(std::string(NameOf(kind)) + ": " + sql);
      TRun failed;
      {
        const TCommitFault fault(kind, OtherFolder, "t");
        failed = Run(sql);
      }
      EXPECT_EQ(failed.Error.rfind(MessageOf(kind), 0), 0u) << failed.Error;
      EXPECT_EQ(failed.Rows, 0u);
      EXPECT_FALSE(Folder->InTransaction);
      EXPECT_EQ(RowsOfT(), Expected());
      // The statements after it are committed as they report.
      ++next;
      EXPECT_EQ(Done("INSERT INTO t (k, v) VALUES (" + std::to_string(next) + ", 0)"), 1u);
      EXPECT_EQ(Done("UPDATE t SET v = v + 1 WHERE k = " + std::to_string(next)), 1u);
      Model[next] = 1;
      EXPECT_EQ(RowsOfT(), Expected());
      Reopen();
      EXPECT_EQ(RowsOfT(), Expected());
    }
  }
}

}  // namespace
}  // namespace orvane::select_tests
