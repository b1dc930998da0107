// Filter optimisation: grading, estimates, demotion and reordering as the
// node annotations show them, the records each answer reads, and the edge
// cases of conditions answered through the indexes.
#include "dbengine/tables/tests/filter_fixture.h"

namespace orvane::filter_tests {
namespace {

constexpr std::int32_t kRows = 600;

// I = ID mod 20 (NULL every 9th), S = ID mod 50 - 25, T from a few texts
// (NULL every 11th), C alternating cases, B every fourth, U = ID.
std::vector<TRow> OptimizerRows() {
  const char* const texts[] = {"ab", "abc", "abz", "ac", "b", "Ab", "a[", "a_"};
  std::vector<TRow> rows;
  for (std::int32_t id = 1; id <= kRows; ++id) {
    TRow row;
    row.Id = id;
    if (id % 9 != 0) row.I = id % 20;
    row.S = static_cast<std::int16_t>(id % 50 - 25);
    if (id % 11 != 0) row.T = texts[id % 8];
    row.C = id % 2 == 0 ? "Kot" : "kOT";
    row.B = id % 4 == 0;
    row.U = id;
    rows.push_back(row);
  }
  return rows;
}

class FilterOptimizerTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    MakeTable();
    AppendAll(OptimizerRows());
    // Deleted slots among the records.
    for (std::int32_t id = 5; id <= kRows; id += 37) DeleteId(id);
    Cursor->SetCurrentIndex(kPhysicalOrder);
    Cursor->Resync();
  }

  // Activates Text and answers how many records its activation read.
  std::uint64_t ReadsOf(const std::string& Text, const TFilterOptions& Options = {}) {
    TFilter* filter = Cursor->AddFilter(Text, Options);
    const std::uint64_t before = Cursor->FilterRecordReads();
    Cursor->ActivateFilter(filter);
    return Cursor->FilterRecordReads() - before;
  }

  std::vector<std::int32_t> Sorted(std::vector<std::int32_t> Ids) {
    std::sort(Ids.begin(), Ids.end());
    return Ids;
  }

  // The view's IDs against the oracle's, as sets (physical order).
  void ExpectView(const std::string& Text) {
    SCOPED_TRACE(Text);
    TFilter* filter = Cursor->AddFilter(Text, {.EstimateCosts = true});
    Cursor->ActivateFilter(filter);
    EXPECT_EQ(Sorted(ViewIds(*Cursor)), Sorted(Expected(Text, kPhysicalOrder)));
    Cursor->DropFilter(filter);
  }

  std::int64_t LiveCount() { return static_cast<std::int64_t>(Cursor->GetTotalRecordCount()); }
};

TEST_F(FilterOptimizerTest, TheLevelOfEachKindOfNode) {
  struct TCase {
    const char* Text;
    std::uint8_t Level;
  };
  const TCase cases[] = {
      {"I > 5", 2},
      {"S <= 3", 2},                           // descending index
      {"L = 7", 0},                            // no index
      {"T = 'ab*'", 2},                        // a prefix
      {"T <> 'ab*'", 1},                       // outside a prefix
      {"T LIKE 'a%'", 2},                      // a prefix after preparation
      {"T LIKE 'a_%'", 0},                     // a pattern
      {"I IN (1, 2, NULL)", 2},
      {"I NOT IN (1, 2)", 2},
      {"I BETWEEN 3 AND 7", 2},
      {"I NOT BETWEEN 3 AND NULL", 2},
      {"NOT (I = 5)", 1},
      {"NOT (L = 5)", 0},
      {"I > 5 AND L = 7", 1},
      {"I > 5 OR L = 7", 0},
      {"I > 5 OR T = 'a*'", 2},
      {"UPPER(C) = UPPER('kot')", 2},          // case-insensitive index
      {"UPPER(C) > UPPER('kot')", 2},
      {"LOWER(C) = LOWER('KOT')", 2},
      {"LOWER(C) > LOWER('KOT')", 0},          // the order of LOWER is scanned
      {"UPPER(T) = UPPER('ab')", 0},           // no case-insensitive index on T
      {"UPPER(C) = 'KOT'", 0},                 // not both sides case functions
      {"I > 2.5", 0},                          // a constant of another type
      {"T = 'abcdefghijklmnopq*'", 0},         // a prefix longer than the field
      {"B", 2},                                // B = TRUE through ByB
      {"1 = 1", 2},                            // no column
  };
  for (const TCase& c : cases) {
    for (const bool estimates : {false, true}) {
      TFilter* filter = Cursor->AddFilter(c.Text, {.EstimateCosts = estimates});
      EXPECT_EQ(filter->OptimizeLevel, c.Level) << c.Text << (estimates ? " with estimates" : "");
      Cursor->DropFilter(filter);
    }
  }
}

TEST_F(FilterOptimizerTest, EstimatesCountTheRecordsOfEachCondition) {
  for (const char* text : {"I > 5", "S <= 3", "T = 'ab*'", "I IN (1, 2, NULL)", "I NOT BETWEEN 3 AND 7",
                           "UPPER(C) = UPPER('kot')", "I <> 5"}) {
    TFilter* filter = Cursor->AddFilter(text, {.EstimateCosts = true});
    EXPECT_EQ(filter->Expression()->OptimizeCount, Expected(text, kPhysicalOrder).size()) << text;
    EXPECT_GT(filter->Expression()->OptimizeCost, 0) << text;
    Cursor->DropFilter(filter);
  }
}

TEST_F(FilterOptimizerTest, BothIndexedSidesOfAnAndAreGradedAndTheCheaperGoesFirst) {
  // I > 5 holds far more records than T LIKE 'ac%'.
  TFilter* filter = Cursor->AddFilter("I > 5 AND T LIKE 'ac%'", {.EstimateCosts = true});
  const TExpToken& root = *filter->Expression();
  EXPECT_TRUE(filter->Reordered);
  ASSERT_EQ(root.Operator, opAnd);
  EXPECT_EQ(root.Left->Kind, ekStringCompare);
  EXPECT_EQ(root.Left->OptimizeLevel, 2);
  EXPECT_LT(root.Left->OptimizeCost, root.Right->OptimizeCost);
  EXPECT_EQ(root.OptimizeLevel, root.Right->OptimizeLevel == 2 ? 2 : 1);
  Cursor->ActivateFilter(filter);
  EXPECT_EQ(Sorted(ViewIds(*Cursor)), Sorted(Expected("I > 5 AND T LIKE 'ac%'", kPhysicalOrder)));
}

TEST_F(FilterOptimizerTest, AnAndReadsOnlyTheRecordsOfItsIndexedSide) {
  const std::size_t indexed = Expected("I = 7", kPhysicalOrder).size();
  ASSERT_GT(indexed, 0u);
  // Without estimates: the unindexed side is scanned over the indexed side's
  // records, whichever side it is written on.
  EXPECT_EQ(ReadsOf("L = 7 AND I = 7"), indexed);
  Cursor->DropFilter(nullptr);
  EXPECT_EQ(ReadsOf("I = 7 AND L = 7", {.EstimateCosts = true}), indexed);
  Cursor->DropFilter(nullptr);
  // An index answers alone without reading any record.
  EXPECT_EQ(ReadsOf("I = 7"), 0u);
  EXPECT_EQ(ReadsOf("NOT (I = 7) AND S > 0", {.EstimateCosts = true}), 0u);
  Cursor->DropFilter(nullptr);
  // An OR with an unindexed side is scanned as a whole.
  EXPECT_EQ(ReadsOf("I = 7 OR L = 7"), static_cast<std::uint64_t>(Cursor->GetRecordSlotCount()));
}

TEST_F(FilterOptimizerTest, ADearIndexConditionIsDemotedBesideACheapOne) {
  TFilter* filter = Cursor->AddFilter("I > -1000 AND U = 77", {.EstimateCosts = true});
  const TExpToken& root = *filter->Expression();
  // U = 77 has no index; ID is not in the filter: demote I's condition only
  // when reading U's records is cheaper, which it is not (U is scanned).
  EXPECT_EQ(root.OptimizeLevel, 1);
  Cursor->DropFilter(filter);

  filter = Cursor->AddFilter("I > -1000 AND ID = 77", {.EstimateCosts = true});
  const TExpToken& demoting = *filter->Expression();
  ASSERT_EQ(demoting.Left->Operator, opEqual);  // reordered: ID = 77 first
  EXPECT_EQ(demoting.Left->OptimizeLevel, 2);
  EXPECT_EQ(demoting.Right->OptimizeLevel, 0);  // demoted
  EXPECT_EQ(demoting.Right->OptimizeCount, 1u);
  EXPECT_EQ(demoting.Right->OptimizeCost, Cursor->GetRecordSize());
  EXPECT_EQ(demoting.Depth, 1u);
  EXPECT_EQ(demoting.Left->Depth, 2u);
  EXPECT_EQ(demoting.Left->Parent, &demoting);
  const std::uint64_t before = Cursor->FilterRecordReads();
  Cursor->ActivateFilter(filter);
  EXPECT_EQ(Cursor->FilterRecordReads() - before, 1u);
  EXPECT_EQ(ViewIds(*Cursor), std::vector<std::int32_t>{77});
}

TEST_F(FilterOptimizerTest, TheBestConditionOfANestedChainMovesToTheLeft) {
  TFilter* filter =
      Cursor->AddFilter("(L = 1 AND U > 3) AND (T <> 'zz' AND ID = 12)", {.EstimateCosts = true});
  EXPECT_TRUE(filter->Reordered);
  const TExpToken* left = filter->Expression();
  while (left->Operator == opAnd) left = left->Left.get();
  EXPECT_EQ(left->Left->Name, "ID");
  Cursor->ActivateFilter(filter);
  EXPECT_EQ(ViewIds(*Cursor).size(), 0u);
  EXPECT_EQ(Cursor->FilterRecordReads(), 1u);
}

TEST_F(FilterOptimizerTest, ConditionEdgeCasesSelectWhatTheScanSelects) {
  for (const char* text : {
           "I <> 5",                        // keeps the NULL records
           "I > NULL", "I < NULL", "I >= NULL", "I <= NULL",
           "T < NULL", "T > NULL", "T >= NULL", "T <= NULL", "T >= ''",
           "S > 5", "S < -3", "S >= 0 AND S <= 4",  // a descending index
           "T = 'ab*'", "T <> 'ab*'", "T = 'a[*'",
           "NOT (I = 5)",
           "I BETWEEN NULL AND NULL", "I NOT BETWEEN NULL AND 5", "I NOT BETWEEN 3 AND NULL",
           "I BETWEEN 7 AND 3", "T BETWEEN NULL AND 'ab'",
           "I = NULL", "I <> NULL", "T = NULL", "T <> NULL",
           "UPPER(C) < UPPER('kot')", "UPPER(C) >= UPPER('l')", "LOWER(C) = LOWER('KOT')",
           "LOWER(C) <= LOWER('KOT')",
           "B", "NOT B", "B IN (TRUE, NULL)",
           "T = 'abcdefghijklmnop'", "T < 'abcdefghijklmnop'",
       }) {
    ExpectView(text);
  }
  // A prefix search reads exactly the texts that begin so.
  Cursor->AddFilter("T = 'ab*'", {});
  Cursor->ActivateFilter(nullptr);
  for (const std::int32_t id : ViewIds(*Cursor)) {
    const std::string text = *OptimizerRows()[static_cast<std::size_t>(id - 1)].T;
    EXPECT_TRUE(text == "ab" || text == "abc" || text == "abz") << text;
  }
}

TEST_F(FilterOptimizerTest, ABareBooleanColumnWithoutAnIndexIsScanned) {
  Cursors.clear();
  std::vector<TIndexDescriptor> indexes = RowIndexes(RowFields());
  indexes.erase(indexes.begin() + kByB);
  FilterTest::TearDown();
  FilterTest::SetUp();
  MakeTable(0, true, indexes);
  AppendAll(OptimizerRows());
  TFilter* filter = Cursor->AddFilter("B", {.EstimateCosts = true});
  EXPECT_EQ(filter->OptimizeLevel, 0);
  Cursor->ActivateFilter(filter);
  EXPECT_EQ(Cursor->FilterRecordReads(), static_cast<std::uint64_t>(kRows));
  EXPECT_EQ(Cursor->GetRecordCount(), static_cast<std::uint32_t>(kRows / 4));
}

}  // namespace
}  // namespace orvane::filter_tests
