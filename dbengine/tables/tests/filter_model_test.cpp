// The filter model test: random tables of every key kind with NULLs and
// deleted slots, random filters from a small grammar; whatever the options,
// chaining and order, the view is exactly the records the plain evaluation
// accepts, in the order of the cursor; on NULL-free tables with locale 0 it
// holds SQLite's rows for the same condition.
#include <sqlite3.h>

#include <set>

#include "dbengine/tables/tests/filter_fixture.h"
#include "dbengine/tables/tests/filter_grammar.h"

namespace orvane::filter_tests {
namespace {

constexpr std::int32_t kRows = 2500;
// Each filter runs in four variants, so one model case compares 60 * 4 = 240 views.
constexpr int kFiltersPerTable = 60;

// A copy of the live rows in an in-memory SQLite table "r".
class TSqliteCopy {
 public:
  TSqliteCopy() {
    EXPECT_EQ(sqlite3_open(":memory:", &Db_), SQLITE_OK);
    Exec("PRAGMA case_sensitive_like = ON");
    // The column order is the parameter order Insert binds by number, so a column added or moved
    // here has to change there too.
    Exec("CREATE TABLE r(ID INTEGER, I INTEGER, S INTEGER, L INTEGER, F REAL, T TEXT, C TEXT, "
         "N TEXT, B INTEGER, D INTEGER, U INTEGER)");
  }
  ~TSqliteCopy() { sqlite3_close(Db_); }

  // A parameter that is never bound is NULL in SQLite, so an absent value is stored as NULL simply
  // by skipping its bind.
  void Insert(const TRow& Row) {
    sqlite3_stmt* insert = Prepare("INSERT INTO r VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_bind_int(insert, 1, Row.Id);
    const auto integer = [&](int Column, auto Value) {
      if (Value) sqlite3_bind_int64(insert, Column, static_cast<std::int64_t>(*Value));
    };
    const auto text = [&](int Column, const std::optional<std::string>& Value) {
      // Length -1 makes SQLite read up to the terminating zero, and SQLITE_TRANSIENT makes it take
      // its own copy of the text.
      if (Value) sqlite3_bind_text(insert, Column, Value->c_str(), -1, SQLITE_TRANSIENT);
    };
    integer(2, Row.I);
    integer(3, Row.S);
    integer(4, Row.L);
    if (Row.F) sqlite3_bind_double(insert, 5, *Row.F);
    text(6, Row.T);
    text(7, Row.C);
    text(8, Row.N);
    integer(9, Row.B);
    integer(10, Row.D);
    integer(11, Row.U);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }

  // A condition SQLite cannot compile gives an empty set; Prepare has already recorded the failure
  // with the SQL and the message.
  std::set<std::int32_t> Ids(const std::string& Where) {
    std::set<std::int32_t> ids;
    sqlite3_stmt* select = Prepare("SELECT ID FROM r WHERE " + Where);
    if (select == nullptr) return ids;
    while (sqlite3_step(select) == SQLITE_ROW) ids.insert(sqlite3_column_int(select, 0));
    sqlite3_finalize(select);
    return ids;
  }

 private:
  void Exec(const std::string& Sql) {
    EXPECT_EQ(sqlite3_exec(Db_, Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << Sql;
  }
  // The caller owns the statement and must finalize it, since sqlite3_close refuses to close a
  // connection with open statements. On an error the result is null.
  sqlite3_stmt* Prepare(const std::string& Sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(Db_, Sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << Sql << ": " << sqlite3_errmsg(Db_);
    return statement;
  }

  sqlite3* Db_ = nullptr;
};

struct TModelCase {
  std::uint32_t Seed;
  std::uint32_t Locale;
  bool Nulls;
};

void PrintTo(const TModelCase& Case, std::ostream* Out) {
  *Out << "seed " << Case.Seed << ", locale " << Case.Locale << (Case.Nulls ? ", NULLs" : "");
}

class FilterModelTest : public FilterTest, public ::testing::WithParamInterface<TModelCase> {};

// Keeps the order of Ordered and uses Other for membership only: {5, 2, 9} with {9, 5} gives {5,
// 9}.
std::vector<std::int32_t> Intersect(const std::vector<std::int32_t>& Ordered,
                                    const std::vector<std::int32_t>& Other) {
  const std::set<std::int32_t> keep(Other.begin(), Other.end());
  std::vector<std::int32_t> result;
  for (std::int32_t id : Ordered) {
    if (keep.count(id) != 0) result.push_back(id);
  }
  return result;
}

TEST_P(FilterModelTest, TheViewIsWhatThePlainEvaluationAccepts) {
  const TModelCase model = GetParam();
  MakeTable(model.Locale);
  const TGrammarSettings settings{
      .PolishTexts = model.Locale != 0, .NullPercent = model.Nulls ? 12u : 0u, .RowCount = kRows};
  // Rows, deletions, filters and index picks all draw from this one sequence, so an extra or moved
  // draw changes everything generated after it for the same seed.
  TRandomChoices choices(model.Seed);
  std::vector<TRow> rows;
  for (std::int32_t id = 1; id <= kRows; ++id) rows.push_back(RandomRow(choices, settings, id));
  AppendAll(rows);
  // Deleted slots among the records.
  std::set<std::int32_t> deleted;
  Dir->StartTransaction({});
  for (std::int32_t id = 1; id <= kRows; ++id) {
    if (!choices.Chance(10)) continue;
    DeleteId(id);
    deleted.insert(id);
  }
  Dir->Commit({.EndTransaction = true});
  Cursor->Resync();
  // Of the cases below, seeds 2 and 4 meet this condition; the others are held to the plain
  // evaluation alone.
  const bool withSqlite = model.Locale == 0 && !model.Nulls;
  TSqliteCopy sqlite;
  if (withSqlite) {
    for (const TRow& row : rows) {
      if (deleted.count(row.Id) == 0) sqlite.Insert(row);
    }
  }

  for (int f = 0; f < kFiltersPerTable; ++f) {
    const TGeneratedFilter filter = GenerateFilter(choices, settings, 3);
    const TGeneratedFilter base = GenerateFilter(choices, settings, 1);
    // A draw of 9 selects the physical order; any other draw is itself the index number.
    const std::uint32_t pick = choices.Next(10);
    const int index = pick == 9 ? kPhysicalOrder : static_cast<int>(pick);
    SCOPED_TRACE("filter " + filter.Text + " on index " + std::to_string(index));
    Cursor->SetCurrentIndex(index);
    Cursor->Resync();
    // Computed once per filter, outside the variant loop, because neither estimates nor chaining
    // may change which records are accepted or their order.
    const std::vector<std::int32_t> expected = Expected(filter.Text, index);
    const std::vector<std::int32_t> chainedExpected = Intersect(expected, Expected(base.Text, index));
    // Bit 0 turns estimates on and bit 1 chaining: 0 is neither, 1 estimates, 2 chaining, 3 both.
    for (int variant = 0; variant < 4; ++variant) {
      const bool estimates = (variant & 1) != 0;
      const bool chained = (variant & 2) != 0;
      SCOPED_TRACE(std::string(estimates ? "with" : "without") + " estimates" +
                   (chained ? ", chained after " + base.Text : ""));
      TFilter* first = nullptr;
      if (chained) {
        // The base filter is active before the tested one is added as chained, so the view must
        // hold the records both accept.
        first = Cursor->AddFilter(base.Text, {.EstimateCosts = estimates});
        Cursor->ActivateFilter(first);
      }
      TFilter* tested = Cursor->AddFilter(filter.Text, {.Chained = chained, .EstimateCosts = estimates});
      Cursor->ActivateFilter(tested);
      const std::vector<std::int32_t>& want = chained ? chainedExpected : expected;
      EXPECT_EQ(Cursor->GetRecordCount(), want.size());
      EXPECT_EQ(ViewIds(*Cursor), want);
      if (variant == 3) {
        EXPECT_EQ(ViewIds(*Cursor, true), want);
      }
      // Every variant adds its own filters, so this one's, a chained base included, must be gone
      // before the next begins.
      Cursor->DropFilter(nullptr);
    }
    if (withSqlite) {
      // The SELECT has no ORDER BY, so only membership is compared. The plain evaluation itself is
      // checked here, not the view, which was already compared with it above.
      const std::set<std::int32_t> expectedSet(expected.begin(), expected.end());
      EXPECT_EQ(sqlite.Ids(filter.Sql), expectedSet) << "SQL: " << filter.Sql;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, FilterModelTest,
    ::testing::Values(TModelCase{1, 0, true}, TModelCase{2, 0, false}, TModelCase{3, 1045, true},
                      TModelCase{4, 0, false}, TModelCase{5, 1045, true}, TModelCase{6, 0, true}),
    [](const ::testing::TestParamInfo<TModelCase>& Info) {
      // Test names must be unique and purely alphanumeric, hence no separators; the third case
      // becomes Seed3Locale1045WithNulls.
      return "Seed" + std::to_string(Info.param.Seed) + "Locale" + std::to_string(Info.param.Locale) +
             (Info.param.Nulls ? "WithNulls" : "NullFree");
    });

}  // namespace
}  // namespace orvane::filter_tests
