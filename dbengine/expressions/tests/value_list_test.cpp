// Value lists: the items keep what their constants held, and a look-up
// answers what comparing with each item by "=" answers, for every kind of
// value, NULL, a float that is no number and texts under a locale.
#include "dbengine/expressions/value_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_operators.h"

namespace orvane {
namespace {

// Builds constant nodes by hand, gathers them into value lists with the builder, and checks what
// the finished list node gives back, both as items loaded through the view and as answers to
// look-ups. The random test takes item-by-item comparison with ValuesEqual as its reference. A
// list comes about in a fixed order: add the constants, store the builder into a node, then read
// or search that node.
constexpr std::uint32_t kPolish = 0x0415;

// Nothing checks that T suits Type, so the caller must pair them: dtInteger goes with a 4-byte
// std::int32_t.
template <class T>
TExpTokenHolder Fixed(std::uint8_t Type, T Value) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekConstant;
  node->DataType = Type;
  node->SetDataSize(sizeof Value);
  std::memcpy(node->Value(), &Value, sizeof Value);
  return node;
}

// The size counts the terminator, so "abc" takes 4 bytes and an empty text 1.
TExpTokenHolder Text(const std::string& Value) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekConstant;
  node->DataType = dtString;
  node->SetDataSize(static_cast<std::uint32_t>(Value.size() + 1));
  std::memcpy(node->Value(), Value.c_str(), Value.size() + 1);
  return node;
}

TExpTokenHolder Null(std::uint8_t Type) {
  auto node = std::make_unique<TExpToken>();
  node->Kind = ekConstant;
  node->DataType = Type;
  node->IsNull = true;
  return node;
}

// A random constant of one of the kinds a list may hold.
TExpTokenHolder RandomConstant(std::mt19937& Random) {
  // The range -3..3 is narrow so that items and probes of different types often meet, such as
  // integer 1 and float 1.0.
  const int small = static_cast<int>(Random() % 7) - 3;
  switch (Random() % 9) {
    case 0: return Fixed<std::int32_t>(dtInteger, small);
    case 1: return Fixed<std::int64_t>(dtLargeInt, small);
    case 2: return Fixed<std::int16_t>(dtSmallInt, static_cast<std::int16_t>(small));
    // One float in eight is NaN; the others are halves from -1.5 to 1.5, so some equal a whole
    // number and some fall between two.
    case 3: return Fixed<double>(dtFloat, Random() % 8 == 0 ? std::numeric_limits<double>::quiet_NaN() : small / 2.0);
    case 4: return Fixed<std::uint16_t>(dtBoolean, static_cast<std::uint16_t>(Random() % 2));
    case 5: return Fixed<std::int32_t>(dtDate, 700000 + small);
    case 6: return Null(Random() % 2 == 0 ? dtInteger : 0);
    default: {
      // The texts differ by case, by one byte above 127 or by length, where comparing under a
      // locale can part from comparing bytes.
      static const char* const kTexts[] = {"kat", "KAT", "k\xE1t", "kot", "", "ko"};
      return Text(kTexts[Random() % 6]);
    }
  }
}

TEST(ValueList, ItemsKeepTheirValuesTextsAndPlaces) {
  TValueListBuilder builder;
  TExpTokenHolder number = Fixed<std::int32_t>(dtInteger, -7);
  number->Text = "-7";
  number->Line = 3;
  number->Column = 14;
  builder.Add(*number);
  TExpTokenHolder text = Text("abc");
  text->Text = "'abc'";
  builder.Add(*text);
  // This constant is destroyed at the end of the statement, so the list cannot lean on it later.
  builder.Add(*Null(0));
  TExpToken list;
  builder.StoreInto(list);
  EXPECT_EQ(list.Kind, ekValueList);
  const TValueListView items(list);
  ASSERT_EQ(items.Count(), 3u);
  TExpToken loaded;
  items.Load(0, loaded);
  std::int32_t value = 0;
  std::memcpy(&value, loaded.Value(), sizeof value);
  EXPECT_EQ(loaded.Kind, ekConstant);
  EXPECT_EQ(loaded.DataType, dtInteger);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(loaded.Text, "-7");
  EXPECT_EQ(loaded.Line, 3u);
  EXPECT_EQ(loaded.Column, 14u);
  items.Load(1, loaded);
  EXPECT_EQ(loaded.Size, 4u);
  EXPECT_STREQ(reinterpret_cast<const char*>(loaded.Value()), "abc");
  EXPECT_EQ(items.Text(1), "'abc'");
  items.Load(2, loaded);
  EXPECT_TRUE(loaded.IsNull);
  EXPECT_FALSE(SameValueLists(list, TExpToken()));
}

TEST(ValueList, ALookUpAnswersAsComparingWithEachItemDoes) {
  // A fixed seed makes the same rounds come back on each run, so the round number in a failure is
  // enough to find it again.
  std::mt19937 random(74);
  for (int round = 0; round < 400; ++round) {
    TValueListBuilder builder;
    std::vector<TExpTokenHolder> constants;
    const std::size_t count = 1 + random() % 40;
    for (std::size_t i = 0; i < count; ++i) {
      constants.push_back(RandomConstant(random));
      builder.Add(*constants.back());
    }
    TExpToken list;
    builder.StoreInto(list);
    // One list node is asked under both locales in turn, so nothing kept from the first may spoil
    // the answers for the second.
    for (const std::uint32_t locale : {0u, kPolish}) {
      for (int probe = 0; probe < 30; ++probe) {
        const TExpTokenHolder tested = RandomConstant(random);
        const bool expected = std::any_of(constants.begin(), constants.end(), [&](const TExpTokenHolder& Item) {
          return ValuesEqual(ViewOf(*tested), ViewOf(*Item), locale);
        });
        ASSERT_EQ(ValueListHolds(list, ViewOf(*tested), locale), expected) << "round " << round;
      }
    }
  }
}

TEST(ValueList, ANewListInTheNodeIsSortedAnew) {
  TValueListBuilder first;
  for (const int value : {5, 1, 9}) first.Add(*Fixed<std::int32_t>(dtInteger, value));
  TExpToken list;
  first.StoreInto(list);
  const TExpTokenHolder nine = Fixed<std::int32_t>(dtInteger, 9);
  // This look-up must come before the second store: whatever the node keeps from it has to go with
  // the old list, or 9 would still be found below.
  EXPECT_TRUE(ValueListHolds(list, ViewOf(*nine), 0));
  TValueListBuilder second;
  for (const int value : {2, 4}) second.Add(*Fixed<std::int32_t>(dtInteger, value));
  second.StoreInto(list);
  EXPECT_FALSE(ValueListHolds(list, ViewOf(*nine), 0));
  EXPECT_TRUE(ValueListHolds(list, ViewOf(*Fixed<std::int32_t>(dtInteger, 4)), 0));
}

}  // namespace
}  // namespace orvane
