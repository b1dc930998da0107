// A session's random run of statements against a model of its one table
// (k, v, a MEMO, a BLOB and a GRAPHIC column): INSERT ... VALUES, INSERT ...
// SELECT copying the table's own values, UPDATE, DELETE, SELECTs computed
// from the memo, the caller's transactions, and statements whose commit is
// made to fail (commit_faults.h).  After every statement the session reads
// the model's rows; every few statements, and at the end, a new session
// opens the folder and must read them too: nothing reported done is lost and
// nothing failed is kept.  No process is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/sql/tests/commit_faults.h"
#include "dbengine/sql/tests/statement_session_fixture.h"

namespace orvane::select_tests {
namespace {

constexpr std::uint32_t kSeeds = 8;
constexpr int kStatementsPerSeed = 60;
constexpr int kStatementsPerReopen = 12;
// Keys INSERT ... VALUES gives stay below this; each copy adds a multiple.
constexpr int kCopyStep = 1000;

using TValue = std::optional<std::string>;

struct TModelRow {
  int V = 0;
  TValue M, B, G;
};
using TModel = std::map<int, TModelRow>;

std::string Literal(const TValue& Value) { return Value ? "CAST('" + *Value + "' AS MEMO)" : "NULL"; }

class StatementSessionModelTest : public StatementSessionTest {
 protected:
  std::uint32_t Pick(std::uint32_t Count) { return std::uniform_int_distribution<std::uint32_t>(0, Count - 1)(Random); }
  bool Chance(std::uint32_t Percent) { return Pick(100) < Percent; }

  // NULL, or letters over one block or several.
  TValue RandomValue() {
    if (Chance(20)) return std::nullopt;
    std::string text(Chance(50) ? 1 + Pick(60) : 600 + Pick(3000), 'a');
    for (char& c : text) c = static_cast<char>('a' + Pick(26));
    return text;
  }

  // The model as the session must read it, each row as StoredRows gives it.
  static std::vector<TStoredRow> Rows(const TModel& Model) {
    std::vector<TStoredRow> rows;
    for (const auto& [k, row] : Model) rows.push_back({std::to_string(k), std::to_string(row.V), row.M, row.B, row.G});
    return rows;
  }

  // The rows the session reads are the model's; a difference prints the
  // statements so far.
  void ExpectRows(const TModel& Model) {
    const std::vector<TStoredRow> have = StoredRows(Folder, "t");
    const std::vector<TStoredRow> want = Rows(Model);
    EXPECT_TRUE(have == want) << Difference(have, want) << " after\n" << Log;
  }

  // Where two row lists part first.
  static std::string Difference(const std::vector<TStoredRow>& Have, const std::vector<TStoredRow>& Want) {
    const auto text = [](const TStoredRow& Row) {
      std::string line;
      for (const TValue& value : Row) {
        line += (value ? value->substr(0, 12) + "(" + std::to_string(value->size()) + ")" : "NULL") + " ";
      }
      return line;
    };
    for (std::size_t i = 0; i < std::max(Have.size(), Want.size()); ++i) {
      if (i < Have.size() && i < Want.size() && Have[i] == Want[i]) continue;
      return "row " + std::to_string(i) + " reads " + (i < Have.size() ? text(Have[i]) : "nothing") + "where " +
             (i < Want.size() ? text(Want[i]) : "nothing") + " is due";
    }
    return "no difference";
  }

  // A statement of the run with what it makes of Model when it succeeds.
  struct TStep {
    std::string Sql;
    TModel After;
    // An INSERT ... SELECT, UPDATE or DELETE that changes rows: outside the
    // caller's transaction it commits them itself, a commit a fault fails.
    bool CommitsRows = false;
  };

  TStep InsertValues(const TModel& Model) {
    TStep step{.Sql = {}, .After = Model};
    const int k = NextKey++;
    // The BLOB and GRAPHIC values come from memos (Update).
    const TModelRow row{static_cast<int>(Pick(100)), RandomValue(), std::nullopt, std::nullopt};
    step.Sql = "INSERT INTO t (k, v, m) VALUES (" + std::to_string(k) + ", " + std::to_string(row.V) + ", " +
               Literal(row.M) + ")";
    step.After[k] = row;
    return step;
  }

  // The table's own values copied into it, under keys of their own.
  TStep CopyWithin(const TModel& Model) {
    TStep step{.Sql = {}, .After = Model};
    const int offset = kCopyStep * NextCopy++;
    const int least = static_cast<int>(Pick(100));
    step.Sql = "INSERT INTO t (k, v, m, b, g) SELECT k + " + std::to_string(offset) +
               ", v, m, b, g FROM t WHERE k < " + std::to_string(kCopyStep) + " AND v >= " + std::to_string(least);
    for (const auto& [k, row] : Model) {
      if (k >= kCopyStep || row.V < least) continue;
      step.After[k + offset] = row;
      step.CommitsRows = true;
    }
    return step;
  }

  TStep Update(const TModel& Model) {
    TStep step{.Sql = {}, .After = Model};
    const int from = static_cast<int>(Pick(static_cast<std::uint32_t>(NextKey)));
    const int to = from + static_cast<int>(Pick(5));
    const TValue memo = RandomValue();
    const std::uint32_t kind = Pick(5);
    const std::string sets[] = {"v = v + 1, m = m, b = g", "m = " + Literal(memo), "g = b, b = NULL", "b = m",
                                "g = m, v = v - 1"};
    step.Sql = "UPDATE t SET " + sets[kind] + " WHERE k BETWEEN " + std::to_string(from) + " AND " + std::to_string(to);
    for (auto& [k, row] : step.After) {
      if (k < from || k > to) continue;
      switch (kind) {
        case 0: ++row.V, row.B = row.G; break;
        case 1: row.M = memo; break;
        case 2: row.G = row.B, row.B = std::nullopt; break;
        case 3: row.B = row.M; break;
        default: row.G = row.M, --row.V; break;
      }
      step.CommitsRows = true;
    }
    return step;
  }

  TStep Delete(const TModel& Model) {
    TStep step{.Sql = {}, .After = Model};
    const int from = static_cast<int>(Pick(static_cast<std::uint32_t>(NextKey)));
    const int to = from + static_cast<int>(Pick(3));
    step.Sql = "DELETE FROM t WHERE k BETWEEN " + std::to_string(from) + " AND " + std::to_string(to);
    for (auto it = step.After.begin(); it != step.After.end();) {
      if (it->first < from || it->first > to) {
        ++it;
        continue;
      }
      it = step.After.erase(it);
      step.CommitsRows = true;
    }
    return step;
  }

  std::mt19937 Random;
  std::string Log;
  int NextKey = 1;
  int NextCopy = 1;
};

TEST_F(StatementSessionModelTest, EveryStatementReportedDoneIsKeptAndEveryFailedOneLeavesNothing) {
  int faults = 0;
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random.seed(seed);
    Log.clear();
    NextKey = 1;
    NextCopy = 1;
    Done("CREATE TABLE t (k INTEGER, v INTEGER, m MEMO, b BLOB, g GRAPHIC, PRIMARY KEY (k))");
    TModel committed;
    std::optional<TModel> pending;  // the caller's transaction running
    for (int i = 1; i <= kStatementsPerSeed && !HasFailure(); ++i) {
      TModel& model = pending ? *pending : committed;
      const std::uint32_t pick = Pick(100);
      if (pick < 8) {
        const char* sql = pending   ? (Chance(60) ? "COMMIT" : "ROLLBACK")
                          : Chance(50) ? "START TRANSACTION"
                                       : "START TRANSACTION WITH t";
        Log += std::string(sql) + "\n";
        Done(sql);
        if (!pending) {
          pending = committed;
        } else {
          if (std::string_view(sql) == "COMMIT") committed = *pending;
          pending.reset();
        }
      } else if (pick < 14) {
        // The memo is read as the result is built.
        const std::string sql = "SELECT k, UPPER(m) FROM t WHERE v >= " + std::to_string(Pick(100));
        Log += sql + "\n";
        Done(sql);
      } else {
        TStep step = pick < 35   ? InsertValues(model)
                     : pick < 60 ? CopyWithin(model)
                     : pick < 85 ? Update(model)
                                 : Delete(model);
        std::optional<TCommitFaultKind> kind;
        if (!pending && step.CommitsRows && Chance(25)) kind = kCommitFaultKinds[Pick(4)];
        Log += step.Sql.substr(0, 160) + (kind ? std::string("  -- with ") + NameOf(*kind) : "") + "\n";
        TRun run;
        {
          std::optional<TCommitFault> fault;
          if (kind) fault.emplace(*kind, OtherFolder, "t");
          run = Run(step.Sql);
        }
        if (kind) {
          ++faults;
          EXPECT_EQ(run.Error.rfind(MessageOf(*kind), 0), 0u) << run.Error << "\n" << Log;
          EXPECT_FALSE(Folder->InTransaction) << Log;
        } else {
          EXPECT_EQ(run.Error, "") << Log;
          model = step.After;
        }
      }
      ExpectRows(pending ? *pending : committed);
      if (i % kStatementsPerReopen == 0 || i == kStatementsPerSeed) {
        Log += "-- reopened\n";
        Reopen();
        pending.reset();
        ExpectRows(committed);
      }
    }
    Done("DROP TABLE t");
  }
  EXPECT_GT(faults, 10);
}

}  // namespace
}  // namespace orvane::select_tests
