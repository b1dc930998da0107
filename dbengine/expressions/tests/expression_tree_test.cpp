// The node's value buffer and argument list, and the tree routines: copy,
// free, structural comparison, placement, aggregate names, numeric reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbengine/core/bcd.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/tests/parse_helpers.h"

namespace orvane {
namespace {

using testing::Dump;
using testing::ParseFilter;

// --- The node ---

TEST(ExpTokenBuffer, StartsAt1024GrowsAndShrinksBack) {
  TExpToken node;
  EXPECT_EQ(node.ValueCapacity(), 1024u);
  node.Value()[0] = 'k';
  // Above 1024 the buffer takes exactly the size asked for, without rounding up.
  node.SetDataSize(2000);
  EXPECT_EQ(node.ValueCapacity(), 2000u);
  EXPECT_EQ(node.Size, 2000u);
  EXPECT_EQ(node.Value()[0], 'k');  // kept bytes stay
  EXPECT_EQ(node.Value()[1999], 0);  // new bytes are zero
  // SetDataSize gives memory back once the data fits in 1024 bytes again. SetBufferSize, below,
  // behaves differently and keeps a larger buffer.
  node.SetDataSize(10);
  EXPECT_EQ(node.ValueCapacity(), 1024u);
  EXPECT_EQ(node.Size, 10u);
  EXPECT_EQ(node.Value()[0], 'k');

  node.SetBufferSize(3000);
  node.SetBufferSize(2000);  // above 1024 a buffer never shrinks
  EXPECT_EQ(node.ValueCapacity(), 3000u);
  // Zero is the exception to the no-shrink rule: it releases the buffer entirely, and the next
  // non-zero request starts again from the 1024 minimum.
  node.SetBufferSize(0);
  EXPECT_EQ(node.ValueCapacity(), 0u);
  node.SetBufferSize(1);
  EXPECT_EQ(node.ValueCapacity(), 1024u);
}

TEST(ExpTokenBuffer, SetDataSizeDoesNothingForTheSameSize) {
  TExpToken node;
  node.SetBufferSize(5000);
  // Size is set directly so that it disagrees with the 5000-byte buffer. A SetDataSize that did
  // not return early for an equal size would shrink the capacity to 1024.
  node.Size = 8;
  node.SetDataSize(8);
  EXPECT_EQ(node.ValueCapacity(), 5000u);
}

TEST(ExpTokenArguments, GrowWithEmptyEntries) {
  TExpToken node;
  auto argument = std::make_unique<TExpToken>();
  // The raw pointer is kept because ownership moves into the node on the next line. Comparing
  // addresses then shows that later growth moves the entry without replacing the node.
  TExpToken* third = argument.get();
  // Storing at index 3 of an empty list makes four entries, with 0 to 2 null. Reading past the
  // end, as with index 4 below, also gives null, so callers can't tell an empty entry from an
  // absent one by GetArgument alone.
  node.SetArgument(3, std::move(argument));
  ASSERT_EQ(node.Arguments.size(), 4u);
  EXPECT_EQ(node.GetArgument(0), nullptr);
  EXPECT_EQ(node.GetArgument(3), third);
  EXPECT_EQ(node.GetArgument(4), nullptr);
  node.SetArgument(1, std::make_unique<TExpToken>());
  EXPECT_EQ(node.Arguments.size(), 4u);
  EXPECT_EQ(node.GetArgument(3), third);
}

TEST(ExpTokenAssign, CopiesAllButThePositionAndTheOperands) {
  TExpToken source;
  TExpToken joined;
  source.Text = "x";
  source.Kind = ekBinary;
  source.Operator = opAdd;
  source.Name = "n";
  source.TableName = "t";
  source.FieldNo = 7;
  source.Depth = 3;
  // A value above 32 bits would come out as 0 if the count were narrowed on the way.
  source.OptimizeCount = 1ull << 40;
  source.DataType = dtString;
  // 1500 bytes exceed the default capacity of 1024, so the copy has to grow its own buffer before
  // it takes the bytes.
  source.SetDataSize(1500);
  std::memset(source.Value(), 'v', 1500);
  source.Line = 4;
  source.Column = 9;
  source.Left = std::make_unique<TExpToken>();
  // This link does not own its target, which lives on the stack here. Assign leaves it null in the
  // copy.
  source.SourceExpression = &joined;
  source.SetArgument(1, std::make_unique<TExpToken>());

  TExpToken copy;
  // A line of 1 differs from both the source's 4 and the default 0, so the check below can tell a
  // position that was kept from one that was copied or reset.
  copy.Line = 1;
  copy.Assign(source);
  EXPECT_EQ(copy.Text, "x");
  EXPECT_EQ(copy.Operator, opAdd);
  EXPECT_EQ(copy.TableName, "t");
  EXPECT_EQ(copy.FieldNo, 7);
  EXPECT_EQ(copy.Depth, 3u);
  EXPECT_EQ(copy.OptimizeCount, 1ull << 40);
  EXPECT_EQ(copy.Size, 1500u);
  EXPECT_EQ(copy.ValueCapacity(), 1500u);
  EXPECT_EQ(copy.Value()[1499], 'v');
  // Operands are never shared: they stay the copy's own (here none).
  EXPECT_EQ(copy.Left, nullptr);
  EXPECT_TRUE(copy.Arguments.empty());
  EXPECT_EQ(copy.Line, 1u);
  EXPECT_EQ(copy.Column, 0u);
  EXPECT_EQ(copy.SourceExpression, nullptr);

  // AssignValue is the narrower copy: it carries the value and its size but leaves the kind and
  // text of the target as they were.
  TExpToken value;
  value.AssignValue(source);
  EXPECT_EQ(value.Size, 1500u);
  EXPECT_EQ(value.Value()[0], 'v');
  EXPECT_EQ(value.Kind, 0);
  EXPECT_EQ(value.Text, "");
}

// A value assigned over a longer one reads back as itself: its Size bytes and,
// for a string, the terminator after them.
TEST(ExpTokenAssign, ShortValueOverALongOneReadsBackRight) {
  struct TCase {
    const char* Name;
    TDataType DataType;
    std::string Bytes;  // the value's Size bytes
    bool IsNull;
  };
  // The length 4 is given explicitly and the rest is padded with zeros up to kBcdValueSize, so the
  // value has the full stored size.
  const std::string bcd = std::string("\x03\x02\x12\x50", 4) + std::string(kBcdValueSize - 4, '\0');
  // Explicit lengths keep the zero bytes inside the values. In "string sized to its text" Size is
  // 3 and does not count a terminator, so the terminator has to be put after the Size bytes.
  const TCase cases[] = {
      {"string with its terminator", dtString, std::string("ab\0", 3), false},
      {"string sized to its text", dtString, "abc", false},
      {"empty string", dtString, std::string(1, '\0'), false},
      {"BCD", dtBcd, bcd, false},
      {"date", dtDate, std::string("\x01\x02\x03\x04", 4), false},
      {"NULL", dtInteger, std::string(4, '\0'), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExpToken longValue;
    longValue.DataType = dtString;
    longValue.SetDataSize(900);
    // Filling with 'z' makes leftovers visible: any byte of the long value that survives where it
    // matters shows up in the comparisons.
    std::memset(longValue.Value(), 'z', 900);

    TExpToken value;
    value.DataType = c.DataType;
    value.IsNull = c.IsNull;
    value.SetDataSize(static_cast<std::uint32_t>(c.Bytes.size()));
    std::memcpy(value.Value(), c.Bytes.data(), c.Bytes.size());

    TExpToken target;
    // The order matters: the target must first hold the 900 bytes, so that the second assignment
    // is the one that shortens it.
    target.AssignValue(longValue);
    target.AssignValue(value);
    EXPECT_EQ(target.DataType, c.DataType);
    EXPECT_EQ(target.IsNull, c.IsNull);
    // Fatal on a mismatch, because the next line reads Size bytes from the buffer.
    ASSERT_EQ(target.Size, c.Bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Value()), target.Size), c.Bytes);
    if (c.DataType == dtString) {
      // Read as a C string, the value must stop where the text does. Without a fresh terminator,
      // "abc" would read on into the old z bytes.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Value())), c.Bytes.c_str());
    }
  }
}

TEST(ExpTokenParam, LongStringsAndBlobsReachCustomFunctionsAsMemoReferences) {
  // A 600-character string is reported as a memo blob, and the parameter is then a small reference
  // instead of the text. The reference points into the node's own buffer, so it is valid only
  // while the node lives and its buffer stays unchanged.
  TExpTokenHolder longText = ParseFilter("'" + std::string(600, 'a') + "'");
  EXPECT_EQ(longText->ParamDataType(), dtBlob);
  EXPECT_EQ(longText->ParamSubType(), stMemo);
  // The size is checked fatally first, since GetParamValue writes that many bytes into the
  // reference.
  ASSERT_EQ(longText->ParamSize(), sizeof(TMemoParamReference));
  TMemoParamReference reference;
  longText->GetParamValue(&reference);
  EXPECT_EQ(reference.Length, 600u);
  EXPECT_EQ(reference.Text, reinterpret_cast<const char*>(longText->Value()));

  // At 512 characters a string still goes by value, and its 513 bytes include the terminator. The
  // '?' filling proves that the terminator is really written.
  TExpTokenHolder limit = ParseFilter("'" + std::string(512, 'a') + "'");
  EXPECT_EQ(limit->ParamDataType(), dtString);
  EXPECT_EQ(limit->ParamSize(), 513u);
  std::string bytes(513, '?');
  limit->GetParamValue(bytes.data());
  EXPECT_EQ(bytes, std::string(512, 'a') + '\0');

  // A blob is passed as a memo however short it is; five bytes are enough here.
  TExpToken blob;
  blob.DataType = dtBlob;
  blob.SetDataSize(5);
  EXPECT_EQ(blob.ParamDataType(), dtBlob);
  EXPECT_EQ(blob.ParamSubType(), stMemo);

  TExpTokenHolder number = ParseFilter("42");
  std::int32_t value = 0;
  ASSERT_EQ(number->ParamSize(), 4u);
  number->GetParamValue(&value);
  EXPECT_EQ(value, 42);
}

// --- Tree routines ---

TEST(ExpressionTree, SameExpressionComparesStructureNamesAndConstants) {
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
  TExpTokenHolder a = ParseFilter("a = 1");
  EXPECT_FALSE(SameExpression(a.get(), nullptr));
  // Names compare without regard to case, and spacing is lost in parsing. The next line shows that
  // constants must also agree in type: 1 and 1.0 differ though their values are equal.
  EXPECT_TRUE(SameExpression(a.get(), ParseFilter("A   =   1").get()));
  EXPECT_FALSE(SameExpression(a.get(), ParseFilter("a = 1.0").get()));
  EXPECT_FALSE(SameExpression(a.get(), ParseFilter("a = 2").get()));
  EXPECT_FALSE(SameExpression(a.get(), ParseFilter("a <> 1").get()));
  // Operand order counts. No attempt is made to recognise that the two sides of "=" could be
  // swapped, and the same holds for the order of IN items below.
  EXPECT_FALSE(SameExpression(a.get(), ParseFilter("1 = a").get()));
  EXPECT_TRUE(SameExpression(ParseFilter("x IN (1, 2)").get(), ParseFilter("x in (1,2)").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN (1, 2)").get(), ParseFilter("x IN (1)").get()));
  // Lists of literals compare item by item: value, type and NULL.
  EXPECT_TRUE(SameExpression(ParseFilter("x IN ('a', -1, NULL)").get(), ParseFilter("x IN ( 'a' , -1 , null )").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN (1, 2)").get(), ParseFilter("x IN (1, 3)").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN (1, 2)").get(), ParseFilter("x IN (1, 2.0)").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN (1, 2)").get(), ParseFilter("x IN (2, 1)").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN ('ab')").get(), ParseFilter("x IN ('ac')").get()));
  EXPECT_FALSE(SameExpression(ParseFilter("x IN (-1)").get(), ParseFilter("x IN (1)").get()));
}

TEST(ExpressionTree, NullConstantsCompareTheirBufferBytes) {
  TExpToken a;
  TExpToken b;
  for (TExpToken* node : {&a, &b}) {
    node->Kind = ekConstant;
    node->IsNull = true;
    node->DataType = dtInteger;
    node->SetDataSize(4);
  }
  EXPECT_TRUE(SameExpression(&a, &b));
  // Being NULL does not make two constants equal. One differing byte separates them, so code that
  // builds NULL constants has to leave the same bytes in the buffer if they are to match.
  b.Value()[2] = 1;
  EXPECT_FALSE(SameExpression(&a, &b));
}

TEST(ExpressionTree, EmptyArgumentEntriesMustMatch) {
  TExpToken a;
  TExpToken b;
  a.Kind = b.Kind = ekFunction;
  // Both lists end up with two entries, so the comparison can't be decided by length; it is the
  // empty entry 0 against a node that makes them differ.
  a.SetArgument(1, std::make_unique<TExpToken>());
  b.SetArgument(0, std::make_unique<TExpToken>());
  b.SetArgument(1, std::make_unique<TExpToken>());
  EXPECT_FALSE(SameExpression(&a, &b));
  b.Arguments[0] = nullptr;
  EXPECT_TRUE(SameExpression(&a, &b));
}

TEST(ExpressionTree, CopyIsDeepAndCarriesNoPositions) {
  TExpTokenHolder tree = ParseFilter("x BETWEEN 1 AND 2 OR UPPER(n) LIKE 'A%'");
  // Storing null at index 4 still extends the list to five entries, and the copy has to keep that
  // length.
  tree->Right->SetArgument(4, nullptr);  // an empty entry is copied as empty
  TExpTokenHolder copy = CopyExpression(tree.get());
  EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
  // Equal structure is not enough: each level is checked for a different address, down to the
  // x-like operand inside UPPER, so that freeing or changing one tree can't touch the other.
  EXPECT_NE(copy->Left.get(), tree->Left.get());
  EXPECT_NE(copy->Left->GetArgument(0), tree->Left->GetArgument(0));
  EXPECT_NE(copy->Right->GetArgument(0)->GetArgument(0),
            tree->Right->GetArgument(0)->GetArgument(0));
  EXPECT_EQ(copy->Right->Arguments.size(), 5u);
  EXPECT_EQ(copy->Right->GetArgument(4), nullptr);
  EXPECT_EQ(copy->Line, 0u);
  EXPECT_EQ(copy->Right->Column, 0u);
  EXPECT_EQ(Dump(copy.get()), Dump(tree.get()));
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

// Each node is freed exactly once, with its subtree: the counting node
// notes every destruction.
TEST(ExpressionTree, FreeingARootFreesEveryNodeOnce) {
  // Static because a local class can't use the automatic variables of the function around it.
  static int alive = 0;
  struct TCounted : TExpToken {
    TCounted() { ++alive; }
    // The nodes are held through base pointers, so the count returns to zero only if the virtual
    // destructor runs for each of them.
    ~TCounted() override { --alive; }
  };
  {
    auto root = std::make_unique<TCounted>();
    root->Left = std::make_unique<TCounted>();
    root->Right = std::make_unique<TCounted>();
    // Index 2 leaves entries 0 and 1 empty, so freeing also has to cope with null arguments.
    root->Right->SetArgument(2, std::make_unique<TCounted>());
    root->Right->Arguments[2]->Left = std::make_unique<TCounted>();
    EXPECT_EQ(alive, 5);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ExpressionTree, FreeingHandlesAnyHeight) {
  // Built by hand, far higher than the parser allows.
  TExpTokenHolder root;
  for (int i = 0; i < 200000; ++i) {
    auto node = std::make_unique<TExpToken>();
    node->Kind = ekUnary;
    // Each new node takes the whole chain so far as its left operand and then becomes the root,
    // giving a tree 200000 levels deep.
    node->Left = std::move(root);
    root = std::move(node);
  }
  // Reaching the next line is the real test. Freeing that used one nested destructor call per
  // level could exhaust the stack here.
  root.reset();
  EXPECT_EQ(root, nullptr);
}

TEST(ExpressionTree, LastPlacedOperandIsTheLaterOperandInTheSource) {
  TExpTokenHolder sum = ParseFilter("a + b");
  EXPECT_EQ(LastPlacedOperand(sum.get()), sum->Right.get());
  TExpTokenHolder lines = ParseFilter("(a\n + c) = b");
  EXPECT_EQ(LastPlacedOperand(lines.get())->Name, "b");
  // The line is compared before the column matters, and the search descends into the later
  // operand: the result is zz itself, not the sum that contains it.
  TExpTokenHolder laterLine = ParseFilter("x = (y\n\n + zz)");
  EXPECT_EQ(LastPlacedOperand(laterLine.get())->Name, "zz");
  // IS NULL's constant has no position: the tested value is the later one.
  TExpTokenHolder isNull = ParseFilter("a IS NULL");
  EXPECT_EQ(LastPlacedOperand(isNull.get()), isNull->Left.get());
  TExpTokenHolder negated = ParseFilter("NOT f = g");
  EXPECT_EQ(LastPlacedOperand(negated.get())->Name, "g");
  // A function's arguments are not searched, so a node without left or right operands is its own
  // answer.
  TExpTokenHolder function = ParseFilter("UPPER(x)");
  EXPECT_EQ(LastPlacedOperand(function.get()), function.get());
}

TEST(ExpressionTree, FindFirstColumnFollowsTheKindsLinks) {
  // Operands are visited left to right and function arguments are entered, so x inside UPPER comes
  // before y. The result points into the temporary tree, which lives just until the end of this
  // statement, so it must not be stored.
  EXPECT_EQ(FindFirstColumn(ParseFilter("1 + UPPER(x) + y").get())->Name, "x");
  EXPECT_EQ(FindFirstColumn(ParseFilter("NOT 1 = y").get())->Name, "y");
  EXPECT_EQ(FindFirstColumn(ParseFilter("3 BETWEEN 1 AND z").get())->Name, "z");
  // A tree made of constants alone gives null, so callers must test the result before using it.
  EXPECT_EQ(FindFirstColumn(ParseFilter("-(2) + 3").get()), nullptr);
  EXPECT_EQ(FindFirstColumn(nullptr), nullptr);
}

TEST(ExpressionTree, AggregateCodes) {
  // Case is ignored but the whole name must match: "SUMS" gives 0, the answer for whatever is not
  // an aggregate.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"SUM", 21}, {"runsum", 22}, {"count", 23}, {"Min", 24}, {"MAX", 25},
      {"avg", 26}, {"STDDEV", 27}, {"SUMS", 0},   {"", 0},     {"UPPER", 0}};
  for (const auto& [name, code] : cases) EXPECT_EQ(AggregateCode(name), code) << name;
}

TEST(ExpressionTree, NumericValues) {
  const std::int16_t small = -2;
  // Read as a signed 16-bit value this would come out as -1.
  const std::uint16_t word = 65535;
  const std::int32_t integer = -70000;
  const double real = 2.25;
  // The high half holds 5 and the low half 7, which tells a full 64-bit read from one that keeps
  // the low 32 bits.
  const std::int64_t large = (std::int64_t{5} << 32) + 7;
  EXPECT_EQ(NumericValueToFloat(dtSmallInt, &small), -2.0L);
  EXPECT_EQ(NumericValueToFloat(dtWord, &word), 65535.0L);
  EXPECT_EQ(NumericValueToFloat(dtInteger, &integer), -70000.0L);
  EXPECT_EQ(NumericValueToFloat(dtFloat, &real), 2.25L);
  EXPECT_EQ(NumericValueToFloat(dtLargeInt, &large), static_cast<long double>(large));
  // Text is not parsed as a number; a string type gives 0 whatever it contains.
  EXPECT_EQ(NumericValueToFloat(dtString, "12"), 0.0L);
  TBcd bcd;
  // Currency values are scaled by 10000, so -15000 stands for -1.5. The check is fatal because the
  // next line reads the result.
  ASSERT_TRUE(CurrencyToBcd(2, bcd, -15000));
  EXPECT_EQ(NumericValueToFloat(dtBcd, &bcd), -1.5L);

  EXPECT_EQ(NumericValueToInt(dtSmallInt, &small), -2);
  EXPECT_EQ(NumericValueToInt(dtWord, &word), 65535);
  EXPECT_EQ(NumericValueToInt(dtInteger, &integer), -70000);
  // The integer read keeps the low 32 bits, so the 5 in the high half is lost without an error.
  EXPECT_EQ(NumericValueToInt(dtLargeInt, &large), 7);
  // A float is not truncated to 2 but gives 0, so callers have to pick the float read for this
  // type.
  EXPECT_EQ(NumericValueToInt(dtFloat, &real), 0);
}

}  // namespace
}  // namespace orvane
