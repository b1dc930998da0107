// The evaluator end to end: filter texts parsed, verified, prepared and
// evaluated over an in-memory cursor, NULLs included; short-circuits seen
// through the column reads they avoid; conditional functions, CAST,
// predicates and sub-selects on their own.
#include "dbengine/expressions/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dbengine/core/engine_error.h"
#include "evaluation_fixture.h"

namespace orvane {
namespace {

using testing_support::MatchingRecords;
using testing_support::ParseVerified;
using testing_support::PrepareFilter;
using testing_support::TextOf;
using testing_support::TFakeCursor;
using testing_support::ValueOf;
using std::nullopt;

// Holds one cursor with a small contact table. Filter tests go through MatchingRecords or
// PrepareFilter and thus use a prepared tree, while Value evaluates the verified tree directly, so
// both kinds of tree are exercised.
class EvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cursor.Fields = {{"Name", dtString, 0, 31, 0},   {"Qty", dtInteger, 0, 4, 0},
                     {"Price", dtFloat, 0, 8, 0},    {"Born", dtDate, 0, 4, 0},
                     {"Active", dtBoolean, 0, 2, 0}, {"Notes", dtString, 0, 101, 0}};
    // The values stand in the order of Fields. Record 2 is NULL in all columns but Name, and
    // record 3 is NULL in Name, so both sides of the NULL rules have a row. The expected lists
    // below are indexes into this table, so a changed value or order changes them too.
    Cursor.Records = {
        {"Kowalski", "5", "12.5", "1980-05-01", "TRUE", "red green blue"},
        {"kowal", "0", "3", "1999-12-31", "FALSE", "green"},
        {"Nowak", nullopt, nullopt, nullopt, nullopt, nullopt},
        {nullopt, "-3", "0.5", "2024-02-29", "TRUE", "blue sky"},
        {"Abc%def", "100", "100.25", "2000-01-01", "FALSE", "skyline"},
    };
  }

  // Evaluates a verified (not prepared) expression at record Record.
  TExpTokenHolder Value(std::string_view Text, std::size_t Record = 0) {
    // The context is not boolean here, because these texts may also yield numbers, strings or
    // dates.
    TExpTokenHolder tree = ParseVerified(Cursor, Text, false);
    testing_support::EvaluateAt(Cursor, *tree, Record);
    return tree;
  }

  // Field is 0-based, so 2 is Price. The range check covers the time before the first read, when
  // the counter vector is still empty.
  int ReadsOf(std::size_t Field) const {
    return Field < Cursor.Reads.size() ? Cursor.Reads[Field] : 0;
  }

  TFakeCursor Cursor;
};

// Expected is in ascending order, as MatchingRecords visits the records from first to last and the
// vectors are compared element by element.
struct TFilterCase {
  const char* Filter;
  std::vector<std::size_t> Expected;
};

TEST_F(EvaluatorTest, FiltersSelectTheExpectedRecords) {
  // NULL compares as a value: Qty = NULL selects record 2, and Qty <> NULL the other four. A
  // trailing asterisk in an = comparison matches a prefix, and a lone one matches even the NULL
  // name. Price * 2 > 20 holds for 12.5 (25) and 100.25 (200.5). For the remainder case, 5 MOD 2
  // is 1, but -3 MOD 2 is not, so record 3 stays out.
  const TFilterCase cases[] = {
      {"Qty > 0", {0, 4}},
      {"Qty > 0 AND Price < 50", {0}},
      {"Qty = NULL", {2}},
      {"Qty IS NULL", {2}},
      {"Qty IS NOT NULL", {0, 1, 3, 4}},
      {"Qty <> NULL", {0, 1, 3, 4}},
      {"Active", {0, 3}},
      {"NOT Active", {1, 2, 4}},
      {"Active AND Qty", {0, 3}},
      {"Name = 'Kow*'", {0}},
      {"Name = 'Nowak' OR Name = '*'", {0, 1, 2, 3, 4}},
      {"Name <> '*'", {}},
      {"Name = 'kowal'", {1}},
      {"Name LIKE 'Kow%'", {0}},
      {"Name LIKE '%wa%'", {0, 1, 2}},
      {"Name NOT LIKE 'Kow%'", {1, 2, 3, 4}},
      {"Name LIKE 'Abc\\%%' ESCAPE '\\'", {4}},
      {"Name LIKE 'Abc\\%d%' ESCAPE '\\'", {4}},
      {"Name LIKE NULL", {}},
      {"Name NOT LIKE NULL", {0, 1, 2, 3, 4}},
      {"UPPER(Name) = UPPER('kowal')", {1}},
      {"Qty IN (0, 100)", {1, 4}},
      {"Qty NOT IN (0, 100)", {0, 2, 3}},
      {"Qty IN (1, NULL)", {2}},
      {"Qty BETWEEN 0 AND 5", {0, 1}},
      {"Qty NOT BETWEEN 0 AND NULL", {0, 1, 2, 3, 4}},
      {"Born >= '2000-01-01'", {3, 4}},
      {"Born < '1990-01-01' OR Qty < 0", {0, 3}},
      {"Price * 2 > 20", {0, 4}},
      {"Qty > 0 AND Price / 0 = 1", {}},
      {"Qty = 2.5 OR Qty = 5.0", {0}},
      {"EXTRACT(YEAR FROM Born) = 2024", {3}},
      {"LENGTH(Name) > 5", {0, 4}},
      {"LENGTH(Name) = 0", {3}},
      {"TEXTSEARCH('green' IN Notes)", {0, 1}},
      {"TEXTSEARCH('sky*' IN Notes)", {3, 4}},
      {"TEXTOCCURS('blue' IN Notes) = 1", {0, 3}},
      {"IF(Active, 1, 2) = 1", {0, 3}},
      {"IFNULL(Qty, 1, 2) = 1", {2}},
      {"COALESCE(Qty, 7) = 7", {2}},
      {"CASE WHEN Qty > 10 THEN 'big' WHEN Qty > 0 THEN 'small' ELSE 'none' END = 'small'", {0}},
      {"Qty MOD 2 = 1", {0}},
      {"Name + '!' = 'Nowak!'", {2}},
  };
  for (const TFilterCase& test : cases) {
    EXPECT_EQ(MatchingRecords(Cursor, test.Filter), test.Expected) << test.Filter;
  }
}

TEST_F(EvaluatorTest, FilterOptionsChangeTextComparisons) {
  // Ignoring case, Kow* also reaches kowal. The next line has no asterisk, so the whole name must
  // be equal and Kowalski drops out.
  EXPECT_EQ(MatchingRecords(Cursor, "Name = 'Kow*'", true), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(MatchingRecords(Cursor, "Name = 'KOWAL'", true), (std::vector<std::size_t>{1}));
  // With partial comparison turned off the asterisk is an ordinary character, and no name contains
  // it.
  EXPECT_EQ(MatchingRecords(Cursor, "Name = 'Kow*'", false, true), (std::vector<std::size_t>{}));
}

TEST_F(EvaluatorTest, AndOrAndInListsEvaluateOnlyWhatTheyNeed) {
  TExpTokenHolder andTree = PrepareFilter(Cursor, "Qty > 0 AND Price > 0");
  testing_support::EvaluateAt(Cursor, *andTree, 1);  // Qty = 0
  EXPECT_EQ(ValueOf<std::uint16_t>(*andTree), 0);
  EXPECT_EQ(ReadsOf(2), 0) << "Price must not be read when Qty > 0 is false";

  TExpTokenHolder orTree = PrepareFilter(Cursor, "Qty > 0 OR Price > 0");
  testing_support::EvaluateAt(Cursor, *orTree, 0);
  EXPECT_EQ(ValueOf<std::uint16_t>(*orTree), 1);
  // The read counters add up over the whole test, so zero here also confirms that the AND tree
  // above has not read Price.
  EXPECT_EQ(ReadsOf(2), 0);

  // The second element equals 2, which settles the result before Price is reached.
  TExpTokenHolder inTree = Value("2 IN (1, 2, Price)");
  EXPECT_EQ(ValueOf<std::uint16_t>(*inTree), 1);
  EXPECT_EQ(ReadsOf(2), 0);

  // NULL is passed over and 5 is taken, so Price is left unread although its type still shapes the
  // result.
  TExpTokenHolder coalesce = Value("COALESCE(NULL, 5, Price)");
  // The result takes the widest argument's type (Price: float).
  EXPECT_EQ(NumericValueToFloat(coalesce->DataType, coalesce->Value()), 5.0L);
  EXPECT_FALSE(coalesce->IsNull);
  EXPECT_EQ(ReadsOf(2), 0);

  // IF also accepts THEN and ELSE in place of commas. Qty is 5 in record 0, so the ELSE branch
  // with Price is not evaluated.
  TExpTokenHolder ifTree = Value("IF(Qty > 0 THEN 1 ELSE Price)");
  EXPECT_EQ(ReadsOf(2), 0);
  EXPECT_FALSE(ifTree->IsNull);
}

TEST_F(EvaluatorTest, DivisionByZeroIsNullNotAnError) {
  // The match on 2 stands before the division, so the result is true whatever the last element
  // gives.
  TExpTokenHolder tree = Value("2 IN (1, 2, 1 / 0)");
  EXPECT_EQ(ValueOf<std::uint16_t>(*tree), 1);
  EXPECT_TRUE(Value("5 / 0")->IsNull);
  EXPECT_TRUE(Value("5 MOD 0")->IsNull);
}

TEST_F(EvaluatorTest, ConditionalFunctionsAndCast) {
  // With three arguments, IFNULL returns the second when the first is NULL and the third
  // otherwise.
  EXPECT_EQ(ValueOf<std::int32_t>(*Value("IFNULL(NULL, 1, 2)")), 1);
  EXPECT_EQ(ValueOf<std::int32_t>(*Value("IFNULL(5, 1, 2)")), 2);
  // A NULL boolean stores 0 and chooses the ELSE branch.
  EXPECT_EQ(ValueOf<std::int32_t>(*Value("IF(Active, 1, 2)", 2)), 2);

  // Equal arguments give NULL, different ones give the first argument. A NULL first argument, as
  // in record 2 below, gives NULL as well.
  TExpTokenHolder same = Value("NULLIF(3, 3)");
  EXPECT_TRUE(same->IsNull);
  TExpTokenHolder different = Value("NULLIF(3, 4)");
  EXPECT_FALSE(different->IsNull);
  EXPECT_EQ(ValueOf<std::int32_t>(*different), 3);
  EXPECT_TRUE(Value("NULLIF(Qty, 3)", 2)->IsNull);

  EXPECT_TRUE(Value("COALESCE(Qty, Price)", 2)->IsNull);
  // No branch applies and there is no ELSE, so the result is NULL.
  EXPECT_TRUE(Value("CASE WHEN FALSE THEN 1 END")->IsNull);
  // In this form the value after CASE is compared with each WHEN in turn; 2 equals the second one,
  // which gives y.
  TExpTokenHolder chosen = Value("CASE 2 WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE 'z' END");
  EXPECT_EQ(TextOf(*chosen), "y");
  EXPECT_FALSE(chosen->IsNull);

  // The text is not a number as a whole, so the cast yields NULL where one might expect an error
  // or 12.
  EXPECT_TRUE(Value("CAST('12x' AS INTEGER)")->IsNull);
  TExpTokenHolder truncated = Value("CAST(3.7 AS INTEGER)");
  EXPECT_FALSE(truncated->IsNull);
  // The fraction is dropped: rounding 3.7 would have given 4.
  EXPECT_EQ(ValueOf<std::int32_t>(*truncated), 3);
}

TEST_F(EvaluatorTest, ConditionsReadTheWholeStoredValue) {
  // An integer condition is true when any of its 32 bits is set, not only the
  // low 16 (65536 has its low 16 bits clear).
  Cursor.Records[0][1] = "65536";
  EXPECT_EQ(ValueOf<std::int32_t>(*Value("IF(Qty, 1, 2)")), 1);
  EXPECT_EQ(TextOf(*Value("CASE WHEN Qty THEN 'yes' ELSE 'no' END")), "yes");
  // Each Value call parses and reads anew, so the changed record takes effect at once.
  Cursor.Records[0][1] = "0";
  EXPECT_EQ(ValueOf<std::int32_t>(*Value("IF(Qty, 1, 2)")), 2);
}

TEST_F(EvaluatorTest, PredicatesAreNeverNull) {
  const char* const texts[] = {"NULL IN (1, 2)", "Qty BETWEEN 1 AND 10", "Name LIKE 'x%'",
                               "5 BETWEEN 1 AND NULL"};
  for (const char* text : texts) {
    // In record 2 Qty is NULL. The predicates still answer with a plain false and a clear IsNull
    // flag, even for 5 BETWEEN 1 AND NULL, where the lower bound alone would hold.
    TExpTokenHolder tree = Value(text, 2);
    EXPECT_FALSE(tree->IsNull) << text;
    EXPECT_EQ(ValueOf<std::uint16_t>(*tree), 0) << text;
  }
  EXPECT_EQ(ValueOf<std::uint16_t>(*Value("NULL NOT IN (1, 2)")), 1);
  // A NULL on the left equals a NULL in the list, in line with Qty IN (1, NULL) selecting record
  // 2.
  EXPECT_EQ(ValueOf<std::uint16_t>(*Value("NULL IN (1, NULL)")), 1);
  EXPECT_EQ(ValueOf<std::uint16_t>(*Value("5 NOT BETWEEN 1 AND NULL")), 1);
}

TEST_F(EvaluatorTest, ColumnWithoutReaderRaises11949) {
  TExpTokenHolder tree = ParseVerified(Cursor, "Qty > 1");
  try {
    // No column reader is passed, so the first column that has to be read raises the error.
    EvaluateExpression(tree.get(), nullptr, &Cursor, nullptr, 0);
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11949);
    EXPECT_NE(error.Message().find("Internal error: Column \"Qty\" specified illegally"),
              std::string::npos)
        << error.Message();
  }
}

TEST_F(EvaluatorTest, TreeCanBeEvaluatedAgainAfterAnError) {
  TExpTokenHolder tree = PrepareFilter(Cursor, "Qty > 1");
  EXPECT_THROW(EvaluateExpression(tree.get(), nullptr, &Cursor, nullptr, 0), EORVANEEngineError);
  // The same tree is used again after the exception, this time with a reader. Qty is 5, so a
  // correct result shows that the failed run left nothing behind that disturbs the next.
  testing_support::EvaluateAt(Cursor, *tree, 0);
  EXPECT_EQ(ValueOf<std::uint16_t>(*tree), 1);
}

// A sub-query that answers with a fixed number of rows and records the
// predicate it was given.
class TFakeSubQuery : public TExpressionObject, public TExpressionSubQuery {
 public:
  // Keeps a reference, so the result cursor must outlive the sub-query.
  explicit TFakeSubQuery(TFakeCursor& Result) : Result_(Result) {}
  void ApplySubQueryFilter(TExpToken& Node) override {
    ++Calls;
    Predicate = &Node;
  }
  TDataCursor* GetResultCursor() override { return &Result_; }
  int Calls = 0;
  TExpToken* Predicate = nullptr;

 private:
  TFakeCursor& Result_;
};

TEST_F(EvaluatorTest, SubSelectAsksItsQueryForMatchingRows) {
  // Declared before subQuery, which refers to it, and is therefore destroyed after it.
  TFakeCursor result;
  TFakeSubQuery subQuery(result);
  // The tree is built by hand, which allows the evaluator to be tested without a SQL layer.
  for (const std::uint8_t op : {opInSubSelect, opNotInSubSelect}) {
    TExpTokenHolder tree = std::make_unique<TExpToken>();
    TExpToken* node = tree.get();
    node->Kind = ekPredicate;
    node->Operator = op;
    node->DataType = dtBoolean;
    auto value = std::make_unique<TExpToken>();
    value->Kind = ekConstant;
    auto subSelect = std::make_unique<TExpToken>();
    subSelect->Kind = ekColumn;
    subSelect->Query = &subQuery;
    node->SetArgument(0, std::move(value));
    node->SetArgument(1, std::move(subSelect));
    for (const std::uint32_t rows : {0u, 3u}) {
      result.RecordCount = rows;
      // Neither a cursor nor a column reader is given. The sub-select node has the kind of a
      // column, so the call works because the evaluator goes to its Query and does not try to read
      // it.
      EvaluateExpression(node, nullptr, nullptr, nullptr, 0);
      const bool in = rows > 0;
      // IN is true when rows came back, NOT IN when none did: for NOT IN with 0 rows both
      // comparisons are false, hence equal, and 1 is expected.
      EXPECT_EQ(ValueOf<std::uint16_t>(*node), (op == opInSubSelect) == in ? 1 : 0);
      EXPECT_EQ(subQuery.Predicate, node);
    }
  }
  // Two operators times two row counts, with one filter call per evaluation.
  EXPECT_EQ(subQuery.Calls, 4);

  // A sub-select node without a statement is refused, not dereferenced.
  TExpTokenHolder tree = std::make_unique<TExpToken>();
  TExpToken* node = tree.get();
  node->Kind = ekPredicate;
  node->Operator = opInSubSelect;
  node->SetArgument(0, std::make_unique<TExpToken>());
  auto orphan = std::make_unique<TExpToken>();
  orphan->Kind = ekColumn;
  // Query is left unset on this node, which is what the evaluator has to detect.
  node->SetArgument(1, std::move(orphan));
  try {
    EvaluateExpression(node, nullptr, nullptr, nullptr, 0);
    FAIL() << "no error";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), 11950);
  }
}

TEST_F(EvaluatorTest, ConcatenationSizesItsResult) {
  TExpTokenHolder tree = Value("'ab' + 'cd'");
  EXPECT_EQ(TextOf(*tree), "abcd");
  // Four characters and the terminator.
  EXPECT_EQ(tree->Size, 5u);
}

}  // namespace
}  // namespace orvane
