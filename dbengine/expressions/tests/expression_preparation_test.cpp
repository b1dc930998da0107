// Preparation: constant folding into the compared column's type, the prefix
// rewriting of a trailing "*" or "%", case-insensitive marks, the original
// tree left untouched, and the small tree tests and rewrites.
#include "dbengine/expressions/expression_preparation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbengine/core/conversion_error.h"
#include "dbengine/expressions/type_families.h"
#include "evaluation_fixture.h"

namespace orvane {
namespace {

using testing_support::MatchingRecords;
using testing_support::ParseVerified;
using testing_support::PrepareFilter;
using testing_support::TextOf;
using testing_support::TFakeCursor;
using testing_support::ValueOf;

// Supplies a small in-memory table that the filters are verified against and run over.
// MatchingRecords answers with record positions starting at 0, so the order of the records matters
// to the tests.
class PreparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cursor.Fields = {{"Name", dtString, 0, 31, 0},  {"Qty", dtInteger, 0, 4, 0},
                     {"Small", dtSmallInt, 0, 2, 0}, {"Amount", dtBcd, 0, 34, 2},
                     {"Born", dtDate, 0, 4, 0},      {"Active", dtBoolean, 0, 2, 0}};
    // Values are texts in the order of Fields. The last two names differ by a backslash, a%b and
    // a\%b, which lets the escape tests tell a literal % from a literal backslash.
    Cursor.Records = {{"Kowalski", "2", "7", "1.50", "1980-05-01", "TRUE"},
                      {"a%b", "3", "-7", "2.00", "2000-01-01", "FALSE"},
                      {"a\\%b", "0", "0", "0", "2000-01-02", "FALSE"}};
  }

  TFakeCursor Cursor;
};

// The first three members are the filter and its options; the others describe the root node
// expected after preparation.
struct TPrefixCase {
  const char* Filter;
  bool CaseInsensitive;
  bool NoPartialCompare;
  std::uint8_t Kind;
  std::uint8_t Operator;
  // Counts characters after the escapes are removed; 0 means the whole text is compared.
  std::uint32_t PrefixLength;
  const char* Constant;  // nullptr: the right side is not a string constant
  // Not a copy of the CaseInsensitive option. UPPER on both sides sets the mark without the
  // option, while LIKE 'Ab%' leaves it clear even with the option on.
  bool NodeCaseInsensitive;
};

TEST_F(PreparationTest, ComparisonsWithTextsBecomeStringComparisons) {
  // 'Kow**' loses its whole trailing run and becomes the prefix "Kow" of length 3; with partial
  // compares off, 'Kow*' stays a literal text. 'Ab\%%' with an escape becomes "Ab%": the escaped %
  // is kept as a character and the last one is dropped. 'A_%' and '%b' are no plain prefixes and
  // remain LIKE predicates.
  const TPrefixCase cases[] = {
      {"Name = 'Kow*'", false, false, ekStringCompare, opEqual, 3, "Kow", false},
      {"Name <> 'Kow**'", false, false, ekStringCompare, opNotEqual, 3, "Kow", false},
      {"Name = 'Kow*'", false, true, ekStringCompare, opEqual, 0, "Kow*", false},
      {"Name = 'abc'", true, false, ekStringCompare, opEqual, 0, "abc", true},
      {"Name = 'abc'", false, false, ekBinary, opEqual, 0, "abc", false},
      {"Name = 'a*b'", false, false, ekBinary, opEqual, 0, "a*b", false},
      {"Name LIKE 'Ab%'", false, false, ekStringCompare, opEqual, 2, "Ab", false},
      {"Name NOT LIKE 'Ab%%'", false, false, ekStringCompare, opNotEqual, 2, "Ab", false},
      {"Name LIKE 'Ab\\%%' ESCAPE '\\'", false, false, ekStringCompare, opEqual, 3, "Ab%", false},
      {"Name LIKE 'a\\%b%' ESCAPE '\\'", false, false, ekStringCompare, opEqual, 3, "a%b", false},
      {"Name LIKE 'A_%'", false, false, ekPredicate, opLike, 0, nullptr, false},
      {"Name LIKE '%b'", false, false, ekPredicate, opLike, 0, nullptr, false},
      {"Name LIKE 'Ab%'", true, false, ekStringCompare, opEqual, 2, "Ab", false},
      {"UPPER(Name) = UPPER('abc')", false, false, ekBinary, opEqual, 0, nullptr, true},
      {"UPPER(Name) = LOWER('abc')", false, false, ekBinary, opEqual, 0, nullptr, false},
      {"UPPER(Name) IN (UPPER('a'), UPPER('b'))", false, false, ekPredicate, opInList, 0, nullptr, true},
      {"UPPER(Name) IN (UPPER('a'), 'b')", false, false, ekPredicate, opInList, 0, nullptr, false},
  };
  for (const TPrefixCase& test : cases) {
    SCOPED_TRACE(test.Filter);
    TExpTokenHolder tree = PrepareFilter(Cursor, test.Filter, test.CaseInsensitive, test.NoPartialCompare);
    EXPECT_EQ(tree->Kind, test.Kind);
    EXPECT_EQ(tree->Operator, test.Operator);
    EXPECT_EQ(tree->PrefixLength, test.PrefixLength);
    EXPECT_EQ(tree->CaseInsensitive, test.NodeCaseInsensitive);
    if (test.Constant != nullptr) {
      // ASSERT stops here on a missing node, since the next lines dereference it.
      ASSERT_NE(tree->Right.get(), nullptr);
      EXPECT_EQ(tree->Right->Kind, ekConstant);
      EXPECT_EQ(TextOf(*tree->Right), test.Constant);
      // A LIKE that was rewritten must have its text as the right operand, with nothing left in
      // the argument list.
      EXPECT_TRUE(tree->Arguments.empty());
    }
  }
}

TEST_F(PreparationTest, WildcardsOnlyMakeConstantComparisons) {
  // A pattern of wildcards alone leaves an empty prefix, which matches any of these names. The
  // filter becomes TRUE = TRUE or TRUE <> TRUE, so the operator alone decides whether all three
  // records match or none.
  const std::pair<const char*, std::uint8_t> cases[] = {{"Name = '*'", opEqual},
                                                        {"Name <> '***'", opNotEqual},
                                                        {"Name LIKE '%'", opEqual},
                                                        {"Name NOT LIKE '%%'", opNotEqual}};
  for (const auto& [filter, op] : cases) {
    SCOPED_TRACE(filter);
    TExpTokenHolder tree = PrepareFilter(Cursor, filter);
    EXPECT_EQ(tree->Kind, ekBinary);
    EXPECT_EQ(tree->Operator, op);
    for (const TExpToken* side : {tree->Left.get(), tree->Right.get()}) {
      ASSERT_NE(side, nullptr);
      EXPECT_EQ(side->Kind, ekConstant);
      EXPECT_EQ(side->DataType, dtBoolean);
      EXPECT_EQ(ValueOf<std::uint16_t>(*side), 1);
    }
    const std::size_t expected = op == opEqual ? Cursor.Records.size() : 0;
    EXPECT_EQ(MatchingRecords(Cursor, filter).size(), expected);
  }
}

TEST_F(PreparationTest, EscapedWildcardsInPrefixesMatchLiterally) {
  // The prefix is the literal a%b, which record 2 does not start with because a backslash follows
  // its a.
  EXPECT_EQ(MatchingRecords(Cursor, "Name LIKE 'a\\%b%' ESCAPE '\\'"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(MatchingRecords(Cursor, "Name LIKE 'a\\\\%' ESCAPE '\\'"), (std::vector<std::size_t>{2}));
}

TEST_F(PreparationTest, ConstantsFoldToTheComparedColumnsType) {
  TExpTokenHolder sum = PrepareFilter(Cursor, "Qty > 2 + 3");
  ASSERT_EQ(sum->Right->Kind, ekConstant);
  EXPECT_EQ(sum->Right->DataType, dtInteger);
  EXPECT_EQ(ValueOf<std::int32_t>(*sum->Right), 5);
  EXPECT_FALSE(sum->Right->Clamped);

  // 100000 does not fit a smallint, so the constant is stored as the limit 32767 and Clamped
  // records that this is not the value written in the filter.
  TExpTokenHolder clamped = PrepareFilter(Cursor, "Small < 100000");
  EXPECT_EQ(clamped->Right->DataType, dtSmallInt);
  EXPECT_EQ(clamped->Right->Size, 2u);
  EXPECT_EQ(ValueOf<std::int16_t>(*clamped->Right), 32767);
  EXPECT_TRUE(clamped->Right->Clamped);

  // Folding also applies to a constant on the left, and the minus sign is worked into the value.
  TExpTokenHolder negative = PrepareFilter(Cursor, "-5 < Qty");
  ASSERT_EQ(negative->Left->Kind, ekConstant);
  EXPECT_EQ(ValueOf<std::int32_t>(*negative->Left), -5);

  // With no column in it the whole tree folds to one node: 1 = 2 is 0, and its negation is 1.
  TExpTokenHolder whole = PrepareFilter(Cursor, "NOT (1 = 2)");
  EXPECT_EQ(whole->Kind, ekConstant);
  EXPECT_EQ(ValueOf<std::uint16_t>(*whole), 1);

  TExpTokenHolder date = PrepareFilter(Cursor, "Born > '1990-01-01'");
  EXPECT_EQ(date->Right->DataType, dtDate);
}

TEST_F(PreparationTest, FoldingKeepsWhatAConversionWouldChange) {
  // A fraction compared with an integer column, and TRUE compared with an
  // integer (a bare integer in a filter), keep their own types so the
  // comparison answers as it does unprepared.
  EXPECT_EQ(MatchingRecords(Cursor, "Qty = 2.5"), (std::vector<std::size_t>{}));
  // Quantities are 2, 3 and 0. Had 2.5 been cut to 2, record 0 would match as well.
  EXPECT_EQ(MatchingRecords(Cursor, "Qty >= 2.5"), (std::vector<std::size_t>{1}));
  // The bare column stands for a comparison with TRUE, where 2 and 3 both count as true. Turning
  // TRUE into the integer 1 would match no record here.
  EXPECT_EQ(MatchingRecords(Cursor, "Qty"), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(MatchingRecords(Cursor, "Qty = 2.0"), (std::vector<std::size_t>{0}));
}

// A folded lone constant given a new value (a parameter's next run) takes the
// compared column's type again, whether or not the value is already of it.
TEST_F(PreparationTest, RefoldedConstantsTakeTheComparedColumnsTypeAgain) {
  // NewType and NewValue play the part of the next run's parameter; the remaining members are what
  // the folded constant must then hold.
  struct TCase {
    const char* Filter;
    std::uint8_t NewType;
    std::int64_t NewValue;
    std::uint8_t FoldedType;
    std::int64_t FoldedValue;
    bool Clamped;
  };
  const TCase cases[] = {
      {"Qty > 2", dtInteger, 9, dtInteger, 9, false},
      {"Qty > 2", dtSmallInt, -3, dtInteger, -3, false},
      {"Qty > 2", dtLargeInt, 1234567, dtInteger, 1234567, false},
      {"Small < 7", dtSmallInt, 5, dtSmallInt, 5, false},
      {"Small < 7", dtInteger, 100000, dtSmallInt, 32767, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Filter) + " with type " + std::to_string(test.NewType));
    // The verified tree has to outlive the folded list, whose Source entries point at its nodes.
    TExpTokenHolder verified = ParseVerified(Cursor, test.Filter);
    std::vector<TFoldedConstant> folded;
    TExpTokenHolder prepared(
        PrepareExpression(verified.get(), &Cursor, &TFakeCursor::ReadColumn, 0, false, false, &folded));
    ASSERT_EQ(folded.size(), 1u);
    ASSERT_EQ(folded[0].Source, verified->Right.get());
    TExpToken& source = *verified->Right;
    source.SetBufferSize(folded[0].Constant->ValueCapacity());
    // The source node is overwritten in place, type included, as a new parameter value of another
    // type would do.
    source.DataType = test.NewType;
    source.IsNull = false;
    const std::uint32_t size = FixedValueSize(test.NewType);
    source.SetDataSize(size);
    // Copies the low bytes of the 64-bit value, which works because the first bytes are the low
    // ones on a little-endian machine.
    std::memcpy(source.Value(), &test.NewValue, size);
    ASSERT_TRUE(RefoldConstants(folded, &Cursor, &TFakeCursor::ReadColumn, 0));
    const TExpToken& constant = *folded[0].Constant;
    EXPECT_EQ(constant.DataType, test.FoldedType);
    EXPECT_EQ(constant.Size, FixedValueSize(test.FoldedType));
    EXPECT_EQ(constant.Clamped, test.Clamped);
    std::int64_t value = 0;
    std::memcpy(&value, constant.Value(), constant.Size);
    // The bytes are read into a zeroed 64-bit value, so a negative one looks positive at first: -3
    // in four bytes reads as 4,294,967,293, bit 31 is set, and subtracting 2^32 gives -3. The size
    // test keeps the shift below 64 for 8-byte values.
    if (constant.Size < sizeof value && (value >> (constant.Size * 8 - 1)) != 0) {
      value -= std::int64_t{1} << (constant.Size * 8);  // sign-extended
    }
    EXPECT_EQ(value, test.FoldedValue);
  }
}

TEST_F(PreparationTest, FoldingErrorsPassToTheCaller) {
  // The filter passes parsing and verification; it is the conversion to the BCD column during
  // folding that throws. A BCD overflow is not clamped as the smallint one is.
  TExpTokenHolder verified = ParseVerified(Cursor, "Amount > 1e30");
  EXPECT_THROW(PrepareExpression(verified.get(), &Cursor, &TFakeCursor::ReadColumn, 0, false, false),
               EConvertError);
}

TEST_F(PreparationTest, OriginalTreeIsLeftUnchanged) {
  TExpTokenHolder verified = ParseVerified(Cursor, "Name LIKE 'Ab%' AND Qty > 2 * 3 AND Name = 'K*'");
  // Taken before preparation as the reference, because the verified tree itself is what might be
  // altered.
  TExpTokenHolder before(CopyExpression(verified.get()));
  TExpTokenHolder prepared(PrepareExpression(verified.get(), &Cursor, &TFakeCursor::ReadColumn, 0, false, false));
  EXPECT_TRUE(SameExpression(before.get(), verified.get()));
  // Guards against an empty test: the filter has a LIKE prefix, a sum to fold and a trailing "*",
  // so the prepared tree must differ.
  EXPECT_FALSE(SameExpression(prepared.get(), verified.get()));
}

TEST_F(PreparationTest, CaseListsStayListsAndNiladicFunctionsStayCalls) {
  EXPECT_EQ(MatchingRecords(Cursor, "CASE WHEN Qty > 2 THEN 'big' ELSE 'small' END = 'big'"),
            (std::vector<std::size_t>{1}));
  // The tested side is prepared, not folded: the call is made for every record.
  TExpTokenHolder tree = PrepareFilter(Cursor, "CURRENT_DATE > Born");
  const TExpToken* call = tree->Left.get();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Kind, ekFunction);
  EXPECT_EQ(call->Operator, opCurrentDate);
}

TEST_F(PreparationTest, ComparisonRewrites) {
  TExpTokenHolder tree = ParseVerified(Cursor, "5 < Qty");
  // The raw pointer lets the test see that the operand node itself was moved to the right side and
  // not replaced by a copy.
  TExpToken* five = tree->Left.get();
  ReverseComparison(*tree);
  EXPECT_EQ(tree->Operator, opGreater);
  EXPECT_EQ(tree->Right.get(), five);
  // MirrorComparison changes the operator alone and leaves the operands. Equality reads the same
  // in both directions, and opAnd, being no comparison, passes through unchanged.
  for (const auto& [from, to] : {std::pair{opGreaterOrEqual, opLessOrEqual}, std::pair{opEqual, opEqual},
                                 std::pair{opNotEqual, opNotEqual}, std::pair{opAnd, opAnd}}) {
    TExpToken node;
    node.Operator = from;
    MirrorComparison(node);
    EXPECT_EQ(node.Operator, to);
  }

  TExpTokenHolder chain = ParseVerified(Cursor, "(Qty > 1 AND Small > 2) AND Name = 'x'");
  TExpToken* inner = chain->Left.get();
  TExpToken* a = inner->Left.get();
  TExpToken* c = chain->Right.get();
  // The two nodes sit at different depths, so each Parent link is set by hand first. After the
  // exchange the owning slots and the Parent links must both have changed over.
  a->Parent = inner;
  c->Parent = chain.get();
  ExchangeNodes(*a, *c);
  EXPECT_EQ(inner->Left.get(), c);
  EXPECT_EQ(chain->Right.get(), a);
  EXPECT_EQ(a->Parent, chain.get());
  EXPECT_EQ(c->Parent, inner);

  TExpTokenHolder root;
  // An empty root simply becomes the first condition; the second call puts an AND node on top,
  // with the old root as its left side.
  AddAndCondition(root, ParseVerified(Cursor, "Qty > 1"));
  TExpToken* first = root.get();
  AddAndCondition(root, ParseVerified(Cursor, "Small > 1"));
  EXPECT_EQ(root->Operator, opAnd);
  EXPECT_EQ(root->Kind, ekBinary);
  EXPECT_EQ(root->DataType, dtBoolean);
  EXPECT_EQ(root->Left.get(), first);
}

TEST_F(PreparationTest, TreeTests) {
  // The flags are the expected answers for the whole tree. A unary minus on a column is no NOT,
  // and the search text 'a' counts as a constant.
  struct TCase {
    const char* Text;
    bool Column, Constant, Not, TextSearch;
  };
  const TCase cases[] = {
      {"Qty > 1", true, true, false, false},
      {"NOT (Qty > 1)", true, true, true, false},
      {"-Qty > 1", true, true, false, false},
      {"1 = 2", false, true, false, false},
      {"TEXTSEARCH('a' IN Name) AND Active", true, true, false, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Text);
    TExpTokenHolder tree = ParseVerified(Cursor, test.Text);
    EXPECT_EQ(ContainsColumn(tree.get()), test.Column);
    EXPECT_EQ(ContainsConstant(tree.get()), test.Constant);
    EXPECT_EQ(ContainsNot(tree.get()), test.Not);
    EXPECT_EQ(ContainsTextSearch(tree.get()), test.TextSearch);
  }
  // Built by hand as a string comparison over SUM(column). The column counts as unaggregated when
  // tested by itself but not when reached through the SUM, and ContainsAggregate is expected to
  // answer false for the string comparison above it.
  TExpToken compare;
  compare.Kind = ekStringCompare;
  compare.Left = std::make_unique<TExpToken>();
  TExpToken& sum = *compare.Left;
  sum.Kind = ekFunction;
  sum.Operator = opSum;
  sum.SetArgument(0, std::make_unique<TExpToken>());
  TExpToken& column = *sum.Arguments[0];
  column.Kind = ekColumn;
  EXPECT_TRUE(ContainsAggregate(&sum));
  EXPECT_FALSE(ContainsUnaggregatedColumn(&sum));
  EXPECT_TRUE(ContainsUnaggregatedColumn(&column));
  EXPECT_FALSE(ContainsAggregate(&compare));

  // The third argument is false here, where the expression yields a text and not a condition.
  TExpTokenHolder upper = ParseVerified(Cursor, "UPPER(Name)", false);
  EXPECT_TRUE(IsCaseFunctionOfColumn(upper.get()));
  TExpTokenHolder upperText = ParseVerified(Cursor, "UPPER('a')", false);
  EXPECT_TRUE(IsCaseFunction(upperText.get()));
  EXPECT_FALSE(IsCaseFunctionOfColumn(upperText.get()));
}

}  // namespace
}  // namespace orvane
