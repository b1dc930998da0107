// ORDER BY results the row loop cannot give in order: their rows are sorted
// in memory and appended to the result table in runs of records.  The rows
// must come out as a stable sort of the source would give them, whatever
// the memory for rows and results, and a run that fails leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// The source rows as the test knows them.
struct TSourceRow {
  std::int64_t Id = 0;
  std::optional<std::int64_t> K;
  std::optional<std::string> S;
  double F = 0;
  std::optional<std::int64_t> L;
};

class OrderedResultAppendTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    std::vector<std::vector<TCell>> cells;
    for (std::int64_t id = 1; id <= 2000; ++id) {
      TSourceRow row;
      row.Id = id;
      // Many equal keys, negative ones, and NULLs among them.
      if (id % 17 != 0) row.K = (id * 37) % 101 - 50;
      if (id % 13 != 0) {
        std::string text;
        for (std::int64_t rest = id * 7919 % 4093; text.size() < static_cast<std::size_t>(1 + id % 6); rest /= 3) {
          text += static_cast<char>('a' + rest % 5);
        }
        row.S = text;
      }
      row.F = static_cast<double>(id % 50 - 25) * 0.5;
      // Values that differ in their lowest bytes, past the first eight key bytes.
      if (id % 19 != 0) row.L = (id * 37 % 101 - 50) * 255;
      Rows.push_back(row);
      cells.push_back(
          {id, row.K ? TCell(*row.K) : kNull, row.S ? TCell(*row.S) : kNull, row.F, row.L ? TCell(*row.L) : kNull});
    }
    CreateTable("t", {{"id", dtInteger}, {"k", dtInteger}, {"s", dtString, 12}, {"f", dtFloat}, {"l", dtLargeInt}},
                cells);
  }

  // The rows of Columns in the order Before makes, rows it leaves equal in
  // source order.
  std::vector<std::string> Sorted(const std::function<bool(const TSourceRow&, const TSourceRow&)>& Before,
                                  const std::function<std::string(const TSourceRow&)>& Columns) const {
    std::vector<TSourceRow> rows = Rows;
    std::stable_sort(rows.begin(), rows.end(), Before);
    std::vector<std::string> texts;
    for (const TSourceRow& row : rows) texts.push_back(Columns(row));
    return texts;
  }

  std::vector<TSourceRow> Rows;
};

std::string Text(const std::optional<std::int64_t>& Value) { return Value ? std::to_string(*Value) : "NULL"; }
std::string Text(const std::optional<std::string>& Value) { return Value ? *Value : "NULL"; }
std::string Text(double Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", Value);
  return text;
}

// NULL before every value, as the keys order them.
template <class T>
bool NullFirstLess(const std::optional<T>& A, const std::optional<T>& B) {
  if (!A || !B) return !A && B;
  return *A < *B;
}

struct TBudgetReset {
  std::size_t Saved = ResultRowsInMemoryBudget();
  ~TBudgetReset() { SetResultRowsInMemoryBudgetForTests(Saved); }
};

TEST_F(OrderedResultAppendTest, RowsComeOutAsAStableSortWhateverTheMemoryForRowsAndResults) {
  struct TCase {
    std::string Sql;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT id, k FROM t ORDER BY k",
       Sorted([](const TSourceRow& A, const TSourceRow& B) { return NullFirstLess(A.K, B.K); },
              [](const TSourceRow& R) { return std::to_string(R.Id) + "|" + Text(R.K); })},
      {"SELECT id, k FROM t ORDER BY k DESC",
       Sorted([](const TSourceRow& A, const TSourceRow& B) { return NullFirstLess(B.K, A.K); },
              [](const TSourceRow& R) { return std::to_string(R.Id) + "|" + Text(R.K); })},
      {"SELECT l, id FROM t ORDER BY l",
       Sorted([](const TSourceRow& A, const TSourceRow& B) { return NullFirstLess(A.L, B.L); },
              [](const TSourceRow& R) { return Text(R.L) + "|" + std::to_string(R.Id); })},
      {"SELECT s, id FROM t ORDER BY s",
       Sorted([](const TSourceRow& A, const TSourceRow& B) { return NullFirstLess(A.S, B.S); },
              [](const TSourceRow& R) { return Text(R.S) + "|" + std::to_string(R.Id); })},
      {"SELECT f, k, id FROM t ORDER BY f, k",
       Sorted(
           [](const TSourceRow& A, const TSourceRow& B) {
             return A.F != B.F ? A.F < B.F : NullFirstLess(A.K, B.K);
           },
           [](const TSourceRow& R) { return Text(R.F) + "|" + Text(R.K) + "|" + std::to_string(R.Id); })},
  };
  TBudgetReset reset;
  // Rows sorted all at once, a row at a time, and some 30 rows at a time;
  // results in memory, spilled to disk past 64 KiB, and on disk from the start.
  for (const std::size_t rowMemory : {reset.Saved, std::size_t{1}, std::size_t{1000}}) {
    for (const std::int64_t resultMemory : {kDefaultTemporaryFileMemory, std::int64_t{65536}, std::int64_t{0}}) {
      SetResultRowsInMemoryBudgetForTests(rowMemory);
      Engine.TemporaryFileMemory.SetLimit(resultMemory);
      for (const TCase& test : cases) {
        SCOPED_TRACE(test.Sql + ", rows " + std::to_string(rowMemory) + ", results " + std::to_string(resultMemory));
        EXPECT_EQ(Select(test.Sql), test.Rows);
        EXPECT_LE(Engine.TemporaryFileMemory.Used(), resultMemory);
      }
      Statements.clear();
      EXPECT_EQ(Engine.TemporaryFileMemory.Used(), 0);
    }
  }
}

TEST_F(OrderedResultAppendTest, AWriteThatFailsMidwayFailsTheStatementAndLeavesNoRows) {
  TBudgetReset reset;
  SetResultRowsInMemoryBudgetForTests(1000);
  Engine.TemporaryFileMemory.SetLimit(0);
  const std::string privateFolder = Session->GetPrivateDir();
  const std::string sql = "SELECT id, k FROM t ORDER BY k";
  // The first writes of the result go through, a later one fails.
  for (const int allowed : {0, 3, 20}) {
    SCOPED_TRACE("writes allowed " + std::to_string(allowed));
    int writes = 0;
    SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view FileName) {
      if (Operation != TFileOperation::Write || FileName.rfind(privateFolder, 0) != 0) return true;
      return writes++ < allowed;
    });
    const std::string error = ErrorOf([&] { Run(sql); });
    SetFileFaultHookForTests(nullptr);
    EXPECT_NE(error, "(no error)");
    EXPECT_GT(writes, allowed);
    Statements.clear();
    // Nothing of the failed run stays, and the same statement then gives every row.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(privateFolder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(entry.is_regular_file() && name != Engine.LockFileName && name != kOwnerFileName) << entry.path();
    }
    EXPECT_EQ(Select(sql).size(), Rows.size());
    Statements.clear();
  }
}

}  // namespace
}  // namespace orvane::select_tests
