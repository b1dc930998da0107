// The progress an INSERT ... SELECT or an UPDATE reports: a report each time
// the rows walked reach another step of percent (the percentage of Done of
// Total rows being Done * 100 / Total, rounded down), and 100 at the end.
// An UPDATE's report sees the rows before the row just walked changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/tests/engine_sql_fixture.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {
namespace {

// A report: its percentage and the rows of the target with v = 1 another
// cursor sees when it came.
using TReport = std::pair<int, std::int32_t>;

struct TProgressCase {
  std::int32_t Rows;
  std::uint16_t ProgressSteps;  // the step is 100 / ProgressSteps percent
};

class ChangeProgressTest : public testing::EngineSqlTest {
 protected:
  // Runs Sql with every report noted.
  std::vector<TReport> Reports(const std::string& Sql, const std::string& Target) {
    TFilteredCursor target(Dir);
    target.SetTableName(Target);
    target.OpenCursor();
    std::vector<TReport> reports;
    TQueryStatement statement(Dir);
    statement.Prepare(Sql);
    statement.SetQueryProgressCallback([&](int Percent, bool& /*Abort*/) {
      reports.emplace_back(Percent, RowsDone(target));
    });
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(statement.Execute(result)) << Sql;
    target.CloseCursor(false);
    return reports;
  }

  static std::int32_t RowsDone(TFilteredCursor& Target) {
    Target.Refresh();
    std::vector<std::uint8_t> record(Target.GetRecordSize(), 0);
    std::int32_t done = 0;
    Target.SetToBegin();
    while (Target.GetNextRecord(record.data()) == 0) {
      bool isNull = true;
      std::int32_t v = 0;
      Target.GetField(2, record.data(), isNull, &v);
      if (!isNull && v == 1) ++done;
    }
    return done;
  }
};

// The reports of an UPDATE of each of Rows rows in steps of Step percent:
// each with the rows before the row walked changed, the last at the end
// with all of them.
std::vector<TReport> ExpectedReports(std::int32_t Rows, int Step) {
  std::vector<TReport> reports;
  int last = 0;
  for (std::int32_t done = 1; done <= Rows; ++done) {
    const int percent = std::min<int>(100, static_cast<int>(std::int64_t{done} * 100 / Rows));
    if (percent < last + Step) continue;
    reports.emplace_back(percent, done - 1);
    last = percent;
  }
  if (last < 100) reports.emplace_back(100, Rows);
  return reports;
}

std::vector<int> PercentagesOf(const std::vector<TReport>& Reports) {
  std::vector<int> percentages;
  for (const TReport& report : Reports) percentages.push_back(report.first);
  return percentages;
}

TEST_F(ChangeProgressTest, ReportsComeAtTheFirstRowOfEachStep) {
  const TProgressCase cases[] = {{7, 100}, {333, 20}, {250, 7}, {101, 3}, {97, 1}};
  const std::uint16_t steps = Session->ProgressSteps();
  int made = 0;
  for (const TProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " rows, " + std::to_string(c.ProgressSteps) + " steps");
    const std::string n = std::to_string(made++);
    Run("CREATE TABLE src" + n + " (id INTEGER, PRIMARY KEY (id))");
    Run("INSERT INTO src" + n + " VALUES (1)");
    for (std::int32_t rows = 1; rows < c.Rows; rows *= 2) {
      Run("INSERT INTO src" + n + " SELECT id + " + std::to_string(rows) + " FROM src" + n);
    }
    Run("DELETE FROM src" + n + " WHERE id > " + std::to_string(c.Rows));
    Run("CREATE TABLE ins" + n + " (id INTEGER, v INTEGER)");
    Run("CREATE TABLE upd" + n + " (id INTEGER, v INTEGER)");
    Run("INSERT INTO upd" + n + " SELECT id, 0 FROM src" + n);

    Session->SetProgressSteps(c.ProgressSteps);
    const std::vector<TReport> expected = ExpectedReports(c.Rows, 100 / c.ProgressSteps);
    EXPECT_EQ(Reports("UPDATE upd" + n + " SET v = 1", "upd" + n), expected);
    // A copied source's walk reports first, then the rows put in, at the
    // same percentages; rows put in stay unseen by another cursor until they
    // commit.  A live source is walked once, as the rows go in.
    const std::vector<int> once = PercentagesOf(expected);
    std::vector<int> percentages = once;
    percentages.insert(percentages.end(), once.begin(), once.end());
    EXPECT_EQ(PercentagesOf(Reports("INSERT INTO ins" + n + " SELECT DISTINCT id, 1 FROM src" + n, "ins" + n)),
              percentages);
    Run("EMPTY TABLE ins" + n);
    EXPECT_EQ(PercentagesOf(Reports("INSERT INTO ins" + n + " SELECT id, 1 FROM src" + n, "ins" + n)), once);
    Session->SetProgressSteps(steps);
  }
}

}  // namespace
}  // namespace orvane
