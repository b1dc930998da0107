// The verifier: binding through the owner's resolver, result types, the
// boolean rewriting of filters, date literals, CAST sizes and the error texts
// with their positions.
#include "dbengine/expressions/expression_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/expressions/tests/parse_helpers.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {
namespace {

// The values ResolveColumn copies into a column node. Size is the node's data size, and for
// strings it includes the terminator: the size cases below work out when Name, with 31, holds 30
// characters.
struct TFakeField {
  std::uint16_t FieldNo;
  TDataType Type;
  std::uint8_t SubType;
  std::uint32_t Size;
  std::uint8_t Scale;
};

// A table cursor's resolver: names looked up among its fields (ignoring the
// qualifier, which it empties).
class TFakeResolver : public TColumnResolver {
 public:
  // The keys must match Node.Name exactly, since std::map compares case. Numbering starts at 1, so
  // a FieldNo of 0 still means an unbound column. Several expected sizes, subtypes and scales
  // below derive from these entries, so changing one here moves them too.
  std::map<std::string, TFakeField> Fields{
      {"Name", {1, dtString, stNone, 31, 0}},      {"Code", {2, dtString, stFixedString, 11, 0}},
      {"Active", {3, dtBoolean, 0, 2, 0}},         {"Qty", {4, dtInteger, 0, 4, 0}},
      {"Small", {5, dtSmallInt, 0, 2, 0}},         {"W", {6, dtWord, 0, 2, 0}},
      {"Big", {7, dtLargeInt, 0, 8, 0}},           {"Price", {8, dtFloat, stMoney, 8, 0}},
      {"Amount", {9, dtFloat, 0, 8, 0}},           {"Dec", {10, dtBcd, 0, 34, 2}},
      {"Born", {11, dtDate, 0, 4, 0}},             {"At", {12, dtTime, 0, 4, 0}},
      {"Stamp", {13, dtTimeStamp, 0, 8, 0}},       {"Memo1", {14, dtBlob, stMemo, 513, 0}},
      {"Memo2", {15, dtBlob, stMemo, 513, 0}},     {"Blob1", {16, dtBlob, 0, 513, 0}},
      {"Blob2", {17, dtBlob, 0, 513, 0}},          {"Pic", {18, dtBlob, stGraphic, 513, 0}},
      {"Bin", {19, dtBytes, 0, 8, 0}},             {"Wide", {20, dtString, stWideString, 21, 0}},
      {"Id", {21, dtInteger, stAutoInc, 4, 0}},    {"a", {22, dtString, 0, 4, 0}},
      {"Stamp2", {23, dtTimeStamp, 0, 8, 0}},      {"Born2", {24, dtDate, 0, 4, 0}},
  };
  // The table names in the order AddAutoIncSource received them, so a test can check both the name
  // and the number of requests.
  std::vector<std::string> AutoIncTables;
  TExpressionObject AutoIncSource;

  TExpressionObject SubQuery;  // an IN sub-select's statement: one integer column

  bool ResolveColumn(TExpToken& Node) override {
    // The sub-select node is recognised by the address of its statement and not by name. This has
    // to come before the map lookup: such a node carries its SQL in Text and leaves Name empty, so
    // the lookup would reject it.
    if (Node.Query == &SubQuery) {
      Node.DataType = dtInteger;
      Node.SetDataSize(4);
      return true;
    }
    const auto found = Fields.find(Node.Name);
    // Returning false is what turns into the "Expected column name but instead found Nope" error
    // when the verifier is the caller.
    if (found == Fields.end()) return false;
    Node.FieldNo = found->second.FieldNo;
    Node.DataType = found->second.Type;
    Node.SubType = found->second.SubType;
    Node.SetDataSize(found->second.Size);
    Node.Scale = found->second.Scale;
    Node.TableName.clear();
    return true;
  }
  // One shared source is returned whatever the table, so tests compare its address to see that the
  // verifier stored the resolver's answer in the node.
  TExpressionObject* AddAutoIncSource(std::string_view TableName) override {
    AutoIncTables.emplace_back(TableName);
    return &AutoIncSource;
  }
};

class VerifierTest : public ::testing::Test {
 protected:
  // The verifier starts without an owner. The code, names and context set here come back in the
  // raised errors: Context supplies the " in filter expression" ending, and the table and database
  // names are checked in the error table below.
  VerifierTest() : Verifier(nullptr) {
    Verifier.ErrorCode = ORVANE_INVALIDFILTER;
    Verifier.TableName = "customers";
    Verifier.DatabaseName = "db";
    Verifier.Context = "filter expression";
    Verifier.SetColumnResolver(&Resolver);
  }

  // Parses with the verifier's current owner and verifies with NULL operands allowed. The verifier
  // gets a raw pointer while the holder keeps the root, so a rewrite of the root has to happen
  // inside that same node. An engine error is not caught here and fails the calling test.
  TExpTokenHolder Verified(std::string_view Text, bool BooleanContext = true,
                           std::uint8_t Flags = kFilterParseFlags | pfAggregates) {
    TExpTokenHolder tree = testing::ParseFilter(Text, Flags, Verifier.Owner);
    Verifier.Verify(tree.get(), BooleanContext, true);
    return tree;
  }

  // Returns the context of the error Verify raised, or nullopt when the text was accepted. Parsing
  // stays outside the try block, so a syntax error in a test's text escapes and is not mistaken
  // for a verifier error.
  std::optional<TErrorContext> ErrorOf(std::string_view Text, bool BooleanContext = true,
                                       std::uint8_t Flags = kFilterParseFlags | pfAggregates) {
    TExpTokenHolder tree = testing::ParseFilter(Text, Flags, Verifier.Owner);
    try {
      Verifier.Verify(tree.get(), BooleanContext, true);
    } catch (const EORVANEEngineError& error) {
      return error.Context();
    }
    return std::nullopt;
  }

  TFakeResolver Resolver;
  TExpressionVerifier Verifier;
};

// ---------------------------------------------------------------------------
// Binding and typing.

TEST_F(VerifierTest, ColumnsAreBoundThroughTheResolver) {
  // Both sides take number and type from the resolver, while the comparison itself becomes a
  // boolean of size 2. The parent links must hold after verification as well, with the root's left
  // null.
  TExpTokenHolder tree = Verified("Qty > Small");
  EXPECT_EQ(tree->DataType, dtBoolean);
  EXPECT_EQ(tree->Size, 2u);
  EXPECT_EQ(tree->Left->FieldNo, 4);
  EXPECT_EQ(tree->Left->DataType, dtInteger);
  EXPECT_EQ(tree->Right->DataType, dtSmallInt);
  EXPECT_EQ(tree->Left->Parent, tree.get());
  EXPECT_EQ(tree->Right->Parent, tree.get());
  EXPECT_EQ(tree->Parent, nullptr);
}

TEST_F(VerifierTest, WithoutAResolverColumnsStayUnbound) {
  // With no resolver even an unknown name passes: the column keeps field number 0 and type 0, and
  // the comparison with 1 is not refused for lack of a type.
  Verifier.SetColumnResolver(nullptr);
  TExpTokenHolder tree = Verified("Nope = 1");
  EXPECT_EQ(tree->Left->FieldNo, 0);
  EXPECT_EQ(tree->Left->DataType, 0);
}

TEST_F(VerifierTest, BareBooleanOperandsBecomeComparisonsWithTrue) {
  // The root node turns into the "=" and the column moves down into Left. The caller's pointer
  // therefore stays valid, but what it points to is now a comparison, and the moved column's
  // Parent must lead back to it.
  TExpTokenHolder tree = Verified("Active");
  ASSERT_EQ(tree->Kind, ekBinary);
  EXPECT_EQ(tree->Operator, opEqual);
  EXPECT_EQ(tree->Text, "=");
  EXPECT_EQ(tree->DataType, dtBoolean);
  EXPECT_TRUE(tree->Arguments.empty());
  ASSERT_NE(tree->Left.get(), nullptr);
  EXPECT_EQ(tree->Left->Kind, ekColumn);
  EXPECT_EQ(tree->Left->Name, "Active");
  EXPECT_EQ(tree->Left->Parent, tree.get());
  EXPECT_EQ(tree->Right->Kind, ekConstant);
  EXPECT_EQ(tree->Right->Text, "TRUE");
  EXPECT_EQ(tree->Right->Value()[0], 1);
  EXPECT_EQ(testing::Dump(tree.get()), "(= Active true)");

  // The rewrite reaches the operands of AND and NOT too, and does not ask for a boolean column:
  // the integer Qty also ends up as "= true".
  tree = Verified("Active AND Qty");
  EXPECT_EQ(testing::Dump(tree.get()), "(AND (= Active true) (= Qty true))");
  tree = Verified("NOT Active");
  EXPECT_EQ(testing::Dump(tree.get()), "(NOT (= Active true))");
  // An argument of a function is left alone.
  tree = Verified("IF(Active, 1, 2) = 1");
  EXPECT_EQ(tree->Left->GetArgument(0)->Kind, ekColumn);
  // Outside a boolean context nothing is rewritten.
  tree = Verified("Active", false);
  EXPECT_EQ(tree->Kind, ekColumn);
}

TEST_F(VerifierTest, DateLiteralsTakeTheTypeTheyAreComparedWith) {
  // The literal is converted during verification, so its value holds the 4-byte day number that
  // TryEncodeDate gives for the same date and no longer the characters.
  TExpTokenHolder tree = Verified("Born = '2008-01-31'");
  EXPECT_EQ(tree->Right->DataType, dtDate);
  EXPECT_EQ(tree->Right->Size, 4u);
  std::int32_t day = 0;
  ASSERT_TRUE(TryEncodeDate(2008, 1, 31, day));
  std::int32_t stored = 0;
  std::memcpy(&stored, tree->Right->Value(), 4);
  EXPECT_EQ(stored, day);
  tree = Verified("'10:30' < At");
  EXPECT_EQ(tree->Left->DataType, dtTime);
  // Argument 0 is the tested value and argument 1 the packed list. Every item takes the type of
  // Stamp, including '2009-01-01', which has no time part.
  tree = Verified("Stamp IN ('2008-01-31 10:00', '2009-01-01')");
  const TValueListView items(*tree->GetArgument(1));
  ASSERT_EQ(items.Count(), 2u);
  EXPECT_EQ(items.Value(0).DataType, dtTimeStamp);
  EXPECT_EQ(items.Value(1).DataType, dtTimeStamp);

  // February has no 30th, so the literal cannot be read as a date. The error points at its opening
  // quote: "Born = " fills columns 1 to 7, which puts the quote in column 8.
  const auto error = ErrorOf("Born = '2008-02-30'");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorText(),
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2008-02-30' in "
            "filter expression");
  EXPECT_EQ(error->Column, 8u);
}

TEST_F(VerifierTest, FunctionsAreTyped) {
  // String sizes count one terminator for the whole result. REPEAT(Name, 3) is 3 * 30 + 1 = 91,
  // CONCAT(Name, 'xy') is 31 + 3 - 1 = 33, and VARCHAR(20) needs 21. Where one of several values
  // is chosen the largest size wins: 'one' needs 4 and 'many' 5, so the CASE has 5. SUM widens its
  // argument, SmallInt to Integer and Integer to LargeInt, and MIN(Id) drops the stAutoInc
  // subtype.
  const struct {
    const char* Text;
    TDataType Type;
    std::uint8_t SubType;
    std::uint32_t Size;
  } cases[] = {
      {"COUNT(*)", dtInteger, 0, 4},
      {"MIN(Id)", dtInteger, 0, 4},
      {"MAX(Name)", dtString, 0, 31},
      {"SUM(Small)", dtInteger, 0, 4},
      {"SUM(Qty)", dtLargeInt, 0, 8},
      {"AVG(Dec)", dtBcd, 0, 34},
      {"SUM(NULL)", dtFloat, 0, 8},
      {"STDDEV(Qty)", dtFloat, 0, 8},
      {"UPPER(Memo1)", dtBlob, stMemo, 513},
      {"LOWER(Code)", dtString, stFixedString, 11},
      {"SUBSTRING(Name FROM 2 FOR 3)", dtString, 0, 31},
      {"REPEAT(Name, 3)", dtString, 0, 91},
      {"REPLACE('a' WITH 'b' IN Name)", dtString, 0, 31},
      {"POSITION('a' IN Name)", dtInteger, 0, 4},
      {"LENGTH(Memo1)", dtInteger, 0, 4},
      {"TRIM(BOTH ' ' FROM Code)", dtString, stFixedString, 11},
      {"CONCAT(Name, 'xy')", dtString, 0, 33},
      {"CONCAT(Memo1, Name)", dtBlob, stMemo, 543},
      {"CAST(Qty AS VARCHAR(20))", dtString, 0, 21},
      {"CAST(Name AS DATE)", dtDate, 0, 4},
      {"CAST(Qty AS DECIMAL(10, 3))", dtBcd, 0, 34},
      {"CAST(Qty AS GUID)", dtString, stGuid, 39},
      {"CAST(Name AS BYTES(16))", dtBytes, 0, 16},
      {"EXTRACT(MONTH FROM Stamp)", dtInteger, 0, 4},
      {"ABS(Price)", dtFloat, stMoney, 8},
      {"ROUND(Dec, 1)", dtBcd, 0, 34},
      {"MOD(Small, W)", dtInteger, 0, 4},
      {"MOD(Small, Big)", dtLargeInt, 0, 8},
      {"SQRT(Qty)", dtFloat, 0, 8},
      {"FLOOR(Amount)", dtLargeInt, 0, 8},
      {"IF(Qty > 1, Small, Big)", dtLargeInt, 0, 8},
      {"COALESCE(a, 'abcdef')", dtString, 0, 7},
      {"IFNULL(Qty, Dec, 2)", dtBcd, 0, 34},
      {"CASE Qty WHEN 1 THEN 'one' ELSE 'many' END", dtString, 0, 5},
      {"TEXTOCCURS('x' IN Name)", dtInteger, 0, 4},
  };
  for (const auto& c : cases) {
    // Passing false for the boolean context keeps the function at the root. With true, a bare
    // function could be wrapped in "= TRUE", and the checks below would then see the comparison's
    // type.
    TExpTokenHolder tree = Verified(c.Text, false);
    EXPECT_EQ(tree->DataType, c.Type) << c.Text;
    EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
    EXPECT_EQ(tree->Size, c.Size) << c.Text;
  }
  // The scale comes from the second number of DECIMAL(10, 3). The table above has no column for
  // it, so it is checked separately.
  EXPECT_EQ(Verified("CAST(Qty AS DECIMAL(10, 3))", false)->Scale, 3);
}

TEST_F(VerifierTest, ArithmeticIsTypedAndSized) {
  // Division of two integers gives a float, while MOD stays an integer. A binary operator widens
  // SmallInt and Word to Integer, but the unary minus keeps SmallInt and its size of 2. Money
  // survives both multiplication and negation. Name + Memo1 is 31 + 513 - 1 = 543, the same rule
  // as for two strings.
  const struct {
    const char* Text;
    TDataType Type;
    std::uint8_t SubType;
    std::uint32_t Size;
  } cases[] = {
      {"5 / 2", dtFloat, 0, 8},
      {"5 MOD 2", dtInteger, 0, 4},
      {"Born - Born2", dtInteger, 0, 4},
      {"Stamp - Stamp2", dtFloat, 0, 8},
      {"Born + 1", dtDate, 0, 4},
      {"'a' + 'b'", dtString, 0, 3},  // 2 + 2 - 1: "ab" and its terminator
      {"Name + Memo1", dtBlob, stMemo, 543},
      {"Price * 2", dtFloat, stMoney, 8},
      {"Dec + Qty", dtBcd, 0, 34},
      {"Small + W", dtInteger, 0, 4},
      {"-Small", dtSmallInt, 0, 2},
      {"-Price", dtFloat, stMoney, 8},
  };
  for (const auto& c : cases) {
    TExpTokenHolder tree = Verified(c.Text, false);
    EXPECT_EQ(tree->DataType, c.Type) << c.Text;
    EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
    EXPECT_EQ(tree->Size, c.Size) << c.Text;
  }
  // The product keeps the scale of Dec, which the resolver set to 2; the integer factor does not
  // change it.
  EXPECT_EQ(Verified("Dec * 2", false)->Scale, 2);
}

TEST_F(VerifierTest, NullIfReceivesAScratchArgument) {
  // Verification appends a third argument to the two that were written: a boolean of size 2 with
  // no text. Code that walks the arguments of a verified NULLIF must expect three.
  TExpTokenHolder tree = Verified("NULLIF(Qty, 0)", false);
  ASSERT_EQ(tree->Arguments.size(), 3u);
  EXPECT_EQ(tree->GetArgument(2)->DataType, dtBoolean);
  EXPECT_EQ(tree->GetArgument(2)->Size, 2u);
  EXPECT_TRUE(tree->GetArgument(2)->Text.empty());
  // Verifying again adds no second one.
  Verifier.Verify(tree.get(), false, true);
  EXPECT_EQ(tree->Arguments.size(), 3u);
}

TEST_F(VerifierTest, ExtractReadsAStringLiteralAsADateOrTime) {
  // EXTRACT has no second operand whose type the literal could take, so the literal is read on its
  // own: '2008-05-01' becomes a date and '10:20' a time. Text that is neither raises the same
  // error as a bad literal in a comparison.
  TExpTokenHolder tree = Verified("EXTRACT(YEAR FROM '2008-05-01')", false);
  EXPECT_EQ(tree->GetArgument(0)->DataType, dtDate);
  tree = Verified("EXTRACT(HOUR FROM '10:20')", false);
  EXPECT_EQ(tree->GetArgument(0)->DataType, dtTime);
  const auto error = ErrorOf("EXTRACT(YEAR FROM 'abc')", false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorText(),
            "Expected NULL, Date, Time, or Timestamp expression but instead found 'abc' in filter expression");
}

// The node of an IN sub-select is bound like a column and compared by "=".
TEST_F(VerifierTest, SubSelectsAreBoundThroughTheResolver) {
  // Builds the IN node by hand, without the parser. Pointing Query at the resolver's SubQuery is
  // what makes ResolveColumn answer Integer for the second argument, and the line and column set
  // here are the ones the error must report. SetArgument takes ownership of both children.
  const auto build = [this](const char* ValueColumn) {
    auto in = std::make_unique<TExpToken>();
    in->Kind = ekPredicate;
    in->Operator = opInSubSelect;
    in->Text = "IN";
    auto value = std::make_unique<TExpToken>();
    value->Kind = ekColumn;
    value->Name = value->Text = ValueColumn;
    value->Line = 1;
    value->Column = 1;
    in->SetArgument(0, std::move(value));
    auto select = std::make_unique<TExpToken>();
    select->Kind = ekColumn;
    select->Text = "SELECT id FROM orders";
    select->Query = &Resolver.SubQuery;
    select->Line = 1;
    select->Column = 12;
    in->SetArgument(1, std::move(select));
    return in;
  };
  TExpTokenHolder tree = build("Qty");
  Verifier.Verify(tree.get(), true, true);
  EXPECT_EQ(tree->DataType, dtBoolean);
  EXPECT_EQ(tree->GetArgument(1)->DataType, dtInteger);
  EXPECT_EQ(tree->GetArgument(1)->Parent, tree.get());
  tree = build("Born");
  // Born is a date and the sub-select yields an integer, so Verify must throw. ADD_FAILURE records
  // the missing exception. The message shows the statement's text without quotes, unlike a string
  // literal, and the position is that of the select node, column 12.
  try {
    Verifier.Verify(tree.get(), true, true);
    ADD_FAILURE() << "a date against an integer sub-select";
  } catch (const EORVANEEngineError& error) {
    EXPECT_EQ(error.Context().ErrorText(),
              "Expected NULL, Date, or Timestamp expression but instead found SELECT id FROM orders in "
              "filter expression");
    EXPECT_EQ(error.Context().Column, 12u);
  }
}

TEST_F(VerifierTest, LastAutoIncAsksTheResolverForItsTable) {
  // The table name is needed while verifying, to ask the resolver for a source, which is why the
  // argument must be a constant and a column such as Name is refused. Comparing the whole vector
  // also proves that the resolver was asked exactly once.
  TExpTokenHolder tree = Verified("LASTAUTOINC('orders')", false);
  EXPECT_EQ(Resolver.AutoIncTables, std::vector<std::string>{"orders"});
  EXPECT_EQ(tree->Source, &Resolver.AutoIncSource);
  EXPECT_EQ(tree->DataType, dtInteger);
  const auto error = ErrorOf("LASTAUTOINC(Name)", false);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorText(), "Expected constant value but instead found Name in filter expression");
}

// ---------------------------------------------------------------------------
// Errors.

TEST_F(VerifierTest, ErrorsNameWhatWasExpectedAndWhere) {
  const struct {
    const char* Text;
    const char* Message;
    std::uint32_t Line, Column;
  } cases[] = {
      {"Name = 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5", 1, 8},
      {"Nope > 1", "Expected column name but instead found Nope", 1, 1},
      {"Qty +\n 'a' > 1",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, "
       "Time, or "
       "Timestamp expression but instead found 'a'",
       2, 2},
      {"Blob1 = Blob2", "Expected NULL expression but instead found Blob2", 1, 9},
      {"Pic > Blob1",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
       "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead "
       "found Pic",
       1, 1},
      {"Wide = 'x'",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression but instead found Wide",
       1, 1},
      {"Active AND 5 > 'x'",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
       "but instead found 'x'",
       1, 16},
      {"NOT Qty + 1", "Expected NULL, Boolean expression but instead found +", 1, 9},
      {"IF(Qty > 1, NULL, NULL) = 1",
       "At least one of the IF expression arguments must be a non-NULL value", 1, 13},
      {"COALESCE(NULL, '') = 1",
       "At least one of the COALESCE expression arguments must be a non-NULL value", 1, 10},
      {"CAST(Qty AS CHAR(0)) = 'x'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Qty AS CHAR(513)) = 'x'",
       "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
      {"CAST(Qty AS WIDECHAR(257)) = 'x'",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression but instead found CAST",
       1, 1},
      {"CAST(Qty AS DECIMAL(10, 5)) = 1",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0", 1,
       25},
      {"CAST(Born AS INTEGER) = 1",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, or BCD expression but instead found Born",
       1, 6},
      {"TEXTSEARCH('x' IN 'y')", "Expected column name but instead found 'y'", 1, 19},
      {"REPEAT(Name, 100000000) = 'x'", "Repeat count is too large", 1, 14},
      {"Qty LIKE 'x%'",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty", 1, 1},
  };
  for (const auto& c : cases) {
    const auto error = ErrorOf(c.Text);
    // The assertion guards the dereferences below. It ends the test at the first text that raises
    // no error, so the later cases are not run then.
    ASSERT_TRUE(error) << c.Text;
    EXPECT_EQ(error->Code, ORVANE_INVALIDFILTER) << c.Text;
    EXPECT_EQ(error->ErrorText(), std::string(c.Message) + " in filter expression") << c.Text;
    EXPECT_EQ(error->Line, c.Line) << c.Text;
    EXPECT_EQ(error->Column, c.Column) << c.Text;
    EXPECT_EQ(error->TableName(), "customers");
    EXPECT_EQ(error->DatabaseName(), "db");
  }
}

TEST_F(VerifierTest, AcceptedPairs) {
  // These pairs mark the edges of the refusals above: two memos compare although two plain BLOBs
  // do not, and booleans compare with integers. "Qty + Born > Born" depends on the sum being a
  // date, and "Stamp - At > 0" on the difference being a float.
  for (const char* text : {"Memo1 = 'x'", "Memo1 = Memo2", "'x' = Memo1", "Active = 1", "Qty = Active",
                           "Born = Stamp", "Bin = Bin", "Bin > 'x'", "Qty + Born > Born",
                           "Stamp - At > 0", "Dec / Amount > 1",
                           "Qty = NULL", "Qty IS NOT NULL"}) {
    EXPECT_FALSE(ErrorOf(text)) << text;
  }
  // A CAST of NULL to a wide string is accepted (comparing it is not).
  EXPECT_EQ(Verified("CAST(NULL AS WIDECHAR(10))", false)->Size, 11u);
  EXPECT_TRUE(ErrorOf("CAST(NULL AS WIDECHAR(10)) = 'x'"));
  // Untyped operands pass only with AllowNull.
  TExpTokenHolder tree = testing::ParseFilter("Qty + NULL > 1");
  EXPECT_NO_THROW(Verifier.Verify(tree.get(), true, true));
  // The text is parsed again so that the second run starts from a tree the first has not typed.
  // The last argument is the sole difference between the two runs, so the exception must come from
  // the ban on untyped operands.
  tree = testing::ParseFilter("Qty + NULL > 1");
  EXPECT_THROW(Verifier.Verify(tree.get(), true, false), EORVANEEngineError);
}

// Custom functions: each argument must be comparable with its declared type.
class CustomFunctionTest : public VerifierTest {
 protected:
  // The provider has to be in place before LoadCustomFunctions, which collects the descriptions
  // from it. The owner is set on the verifier because Verified and ErrorOf hand that same owner to
  // the parser, which then knows the function as well.
  CustomFunctionTest() {
    Engine.Hooks().OnFunctionsProvider = [](std::vector<TCustomFunctionDescription>& Functions,
                                            std::uint16_t) {
      TCustomFunctionDescription function;
      // The tests write DAYSLEFT, so the lookup has to ignore case for them to pass.
      function.Name = "DaysLeft";
      function.ResultType = dtInteger;
      function.ArgumentCount = 1;
      function.Arguments[0] = {dtDate, 0};
      Functions.push_back(function);
    };
    Engine.LoadCustomFunctions();
    Verifier.Owner = &Owner;
  }

  TDataEngine Engine;
  // Declared after Engine because it is initialised with the engine's address; members are built
  // in declaration order and destroyed in reverse, so the engine outlives its owner object.
  testing::TEngineOwner Owner{&Engine};
};

TEST_F(CustomFunctionTest, ArgumentsAreCheckedAgainstTheDeclaredTypes) {
  // The declared type is a date, yet a timestamp is accepted: an argument must be comparable with
  // the declared type, not equal to it. Born + 1 passes because the sum is itself a date. An
  // integer is not comparable with a date, so Qty is refused.
  EXPECT_FALSE(ErrorOf("DAYSLEFT(Stamp) > 3"));
  TExpTokenHolder tree = Verified("DAYSLEFT(Born + 1)", false);
  EXPECT_EQ(tree->DataType, dtInteger);
  const auto error = ErrorOf("DAYSLEFT(Qty) > 3");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorText(),
            "Expected NULL, Date, or Timestamp expression but instead found Qty in filter expression");
  EXPECT_EQ(error->Column, 10u);
  // An owner may supply its own lookup instead of the engine's.
  bool asked = false;
  // When the lookup returns false, no declared types are known to check against, so the text that
  // failed above now verifies. The flag shows that this lookup was really consulted.
  Verifier.FindCustomFunction = [&asked](std::string_view, TCustomFunctionDescription&) {
    asked = true;
    return false;
  };
  EXPECT_FALSE(ErrorOf("DAYSLEFT(Qty) > 3"));
  EXPECT_TRUE(asked);
}

// Untyped, NULL and odd arguments anywhere: a tree verifies or raises the
// engine error, and nothing else happens.
TEST_F(VerifierTest, OddArgumentsNeverBreakTheWalk) {
  // The list does not say which texts are accepted. Either outcome passes, so a rule may become
  // stricter or looser without a change here, as long as it ends in a typed tree or the engine
  // error.
  const char* texts[] = {
      "UPPER(NULL) = 'x'", "SUBSTRING(NULL FROM NULL FOR NULL) = 'x'", "CAST(NULL AS DATE) = Born",
      "MOD(NULL, NULL) = 1", "COALESCE(NULL, 1) = 1", "CASE WHEN NULL THEN NULL ELSE 1 END = 1",
      "REPEAT('ab', -5) = ''", "EXTRACT(YEAR FROM NULL) = 1", "LASTAUTOINC(NULL) = 1",
      "NULL = NULL", "NOT NULL", "-NULL = 1", "NULL + NULL = 1", "NULL LIKE NULL",
      "NULL BETWEEN NULL AND NULL", "NULL IN (NULL, 1)", "MIN(NULL) > 1", "AVG(Born) > Born",
      "IF(NULL, NULL, 1) = 1", "NULLIF(NULL, 1) = 1", "CAST(Memo1 AS CHAR(5)) = 'x'",
      "CAST(Blob1 AS BLOB) IS NULL", "CAST(Bin AS VARBYTES(4)) = Bin", "TRIM(LEADING NULL FROM NULL) = 'x'",
      "CONCAT(NULL, NULL) = 'x'", "ROUND(NULL TO NULL) = 1", "RAND(NULL) > 0", "POWER(NULL TO 2) > 0",
      "CAST(Qty AS VARCHAR(Qty)) = 'x'", "CAST(Qty AS DECIMAL(Qty, Qty)) = 1", "'' = ''",
      "TEXTSEARCH(NULL IN Name)", "TEXTOCCURS(Name IN Name) > 0", "Qty IN (Name)",
  };
  for (const char* text : texts) {
    TExpTokenHolder tree = testing::ParseFilter(text, kFilterParseFlags | pfAggregates);
    try {
      Verifier.Verify(tree.get(), true, true);
      // Each text is verified as a filter, so a tree that passes must have a boolean root, whether
      // from a comparison or predicate or from the rewrite.
      EXPECT_EQ(tree->DataType, dtBoolean) << text;
    } catch (const EORVANEEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), ORVANE_INVALIDFILTER) << text;
    } catch (...) {
      // Reached for an exception of another type. It is recorded with its text and the loop goes
      // on, so one run shows all the texts that misbehave.
      ADD_FAILURE() << text << " raised something else";
    }
  }
}

TEST(VerifierTexts, TypeAndKindLists) {
  // NULL leads the list even when no type bit is set. NULL with one type is joined by a plain
  // comma, and "or" appears once two or more types follow it.
  EXPECT_EQ(TExpressionVerifier::TypeListText(TypeBit(dtBoolean), SubTypeBit(0)), "NULL, Boolean expression");
  EXPECT_EQ(TExpressionVerifier::TypeListText(0, 0), "NULL expression");
  EXPECT_EQ(TExpressionVerifier::TypeListText(TypeBit(dtDate) | TypeBit(dtTime) | TypeBit(dtTimeStamp),
                                              SubTypeBit(0)),
            "NULL, Date, Time, or Timestamp expression");
  // Kind lists have no leading NULL and place "or" differently: two kinds already read "column
  // name, or constant value", where NULL and Boolean have a comma alone.
  EXPECT_EQ(TExpressionVerifier::KindListText(ekColumnName | ekConstantValue), "column name, or constant value");
  EXPECT_EQ(TExpressionVerifier::KindListText(ekColumnName), "column name");
  EXPECT_EQ(TExpressionVerifier::KindListText(ekUnaryOperator | ekBinaryOperator | ekFunctionName),
            "unary operator, binary operator, or function name");
}

// ---------------------------------------------------------------------------
// The result-type table of the binary operators.

TEST(BinaryResultType, Table) {
  // Short names keep the table readable. The types are grouped by family so that both operand
  // orders can be listed, since the order matters for some operators: a timestamp minus a date is
  // a float.
  constexpr TDataType S = dtString, D = dtDate, B = dtBlob, L = dtBoolean, I16 = dtSmallInt,
                      I32 = dtInteger, F = dtFloat, C = dtBcd, Y = dtBytes, T = dtTime,
                      TS = dtTimeStamp, W = dtWord, I64 = dtLargeInt;
  // A Result of 0 means that the operator has no type for this pair. Two SmallInts already add up
  // to an Integer, a LargeInt on either side makes the result LargeInt, and a float wins over a
  // BCD. Dates take whole numbers but not floats, and two dates can be subtracted but not added.
  const struct {
    std::uint8_t Op;
    TDataType Left, Right, Result;
  } cases[] = {
      // Comparisons, AND and OR are boolean whatever the operands.
      {opEqual, S, S, L}, {opLess, D, TS, L}, {opAnd, L, L, L}, {opOr, L, I32, L},
      // +
      {opAdd, S, S, S}, {opAdd, S, B, B}, {opAdd, B, S, B}, {opAdd, B, B, B},
      {opAdd, D, I32, D}, {opAdd, I16, D, D}, {opAdd, T, I64, T}, {opAdd, TS, W, TS},
      {opAdd, I16, I16, I32}, {opAdd, I16, W, I32}, {opAdd, W, I32, I32}, {opAdd, I32, I32, I32},
      {opAdd, I16, I64, I64}, {opAdd, I64, I32, I64}, {opAdd, I64, I64, I64},
      {opAdd, F, I32, F}, {opAdd, I64, F, F}, {opAdd, F, C, F}, {opAdd, C, I16, C},
      {opAdd, I64, C, C}, {opAdd, C, C, C}, {opAdd, C, F, F},
      {opAdd, D, D, 0}, {opAdd, D, F, 0}, {opAdd, S, I32, 0}, {opAdd, L, L, 0}, {opAdd, Y, Y, 0},
      // -
      {opSubtract, D, D, I32}, {opSubtract, D, I32, D}, {opSubtract, T, T, I32},
      {opSubtract, T, I16, T}, {opSubtract, TS, D, F}, {opSubtract, TS, T, F},
      {opSubtract, TS, TS, F}, {opSubtract, TS, I64, TS}, {opSubtract, W, W, I32},
      {opSubtract, C, I32, C}, {opSubtract, F, C, F}, {opSubtract, T, D, 0}, {opSubtract, S, S, 0},
      // *
      {opMultiply, I16, I32, I32}, {opMultiply, I32, I64, I64}, {opMultiply, C, I32, C},
      {opMultiply, C, F, F}, {opMultiply, D, I32, 0}, {opMultiply, S, S, 0},
      // /
      {opDivide, I32, I32, F}, {opDivide, I16, I64, F}, {opDivide, I32, F, F}, {opDivide, I32, C, C},
      {opDivide, F, C, F}, {opDivide, F, I16, F}, {opDivide, C, I32, C}, {opDivide, C, C, C},
      {opDivide, C, F, F}, {opDivide, D, I32, 0},
      // MOD
      {opMod, I16, I16, I32}, {opMod, W, I32, I32}, {opMod, I64, I16, I64}, {opMod, I32, I64, I64},
      {opMod, F, I32, 0}, {opMod, C, C, 0},
  };
  for (const auto& c : cases) {
    // The operator code is a std::uint8_t, which a stream would print as a character, hence the
    // conversions to int.
    EXPECT_EQ(TExpressionVerifier::BinaryResultType(c.Op, c.Left, c.Right), c.Result)
        << "operator " << int(c.Op) << " with " << int(c.Left) << " and " << int(c.Right);
  }
}

TEST(BinaryResultSubType, MemoAndMoney) {
  // Makes a node with just the two members set here. The temporaries dereferenced in the calls
  // below live until the end of the full expression, so the references stay valid during the call.
  const auto node = [](TDataType Type, std::uint8_t SubType) {
    auto n = std::make_unique<TExpToken>();
    n->DataType = Type;
    n->SubType = SubType;
    return n;
  };
  // Joining a string with a BLOB gives a memo even when the BLOB itself has subtype 0. Two strings
  // give no subtype.
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opAdd, *node(dtString, 0), *node(dtBlob, 0)), stMemo);
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opAdd, *node(dtBlob, stMemo), *node(dtString, 0)), stMemo);
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opAdd, *node(dtString, 0), *node(dtString, 0)), 0);
  // Money carries through multiplication and division from either side, even against a BCD.
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opMultiply, *node(dtFloat, stMoney), *node(dtInteger, 0)),
            stMoney);
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opDivide, *node(dtBcd, 0), *node(dtFloat, stMoney)), stMoney);
  // MOD drops the money subtype, and so does adding a date, a pair for which the table above has
  // no result type.
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opMod, *node(dtFloat, stMoney), *node(dtInteger, 0)), 0);
  EXPECT_EQ(TExpressionVerifier::BinaryResultSubType(opAdd, *node(dtFloat, stMoney), *node(dtDate, 0)), 0);
}

}  // namespace
}  // namespace orvane
