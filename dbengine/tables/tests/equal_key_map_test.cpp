// The map of equal keys: slots by key in the order added, keys absent,
// growth past the first table or a table sized beforehand, the dense form
// and its move to the hash table, and entries out of key order refused.
#include "dbengine/tables/equal_key_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using TKey = std::array<std::uint8_t, 5>;

TKey KeyOf(std::uint32_t Value, std::uint8_t Marker = 1) {
  return {Marker, static_cast<std::uint8_t>(Value >> 24), static_cast<std::uint8_t>(Value >> 16),
          static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
}

// Entries laid out as an index leaf's: a longer key, whose bytes past the
// map's take no part, then the slot.
constexpr std::size_t kSlotAt = 9;
constexpr std::size_t kStride = kSlotAt + 10;
void PutEntry(std::uint8_t* Entry, const TKey& Key, std::int32_t Slot) {
  std::copy(Key.begin(), Key.end(), Entry);
  const auto slot = static_cast<std::uint32_t>(Slot);
  for (std::size_t b = 0; b < 4; ++b) Entry[kSlotAt + b] = static_cast<std::uint8_t>(slot >> (8 * b));
}

// Adds each key with its slot: one Add each, or all of them in one AddEntries.
void AddAll(TEqualKeyMap& Map, const std::vector<std::pair<TKey, std::int32_t>>& Entries, bool Together) {
  if (!Together) {
    for (const auto& [key, slot] : Entries) Map.Add(key.data(), slot);
    return;
  }
  std::vector<std::uint8_t> leaf(Entries.size() * kStride, 0xAB);
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    PutEntry(leaf.data() + i * kStride, Entries[i].first, Entries[i].second);
  }
  ASSERT_TRUE(Map.AddEntries(leaf.data(), kStride, kSlotAt, Entries.size(), 0x7FFFFFFF));
}

std::vector<std::int32_t> SlotsOf(const TEqualKeyMap& Map, const TKey& Key) {
  const auto slots = Map.Find(Key.data());
  return {slots.begin(), slots.end()};
}

TEST(EqualKeyMapTest, FindsEverySlotOfAKeyInTheOrderAdded) {
  struct TCase {
    std::string Name;
    std::vector<std::uint32_t> Keys;  // in key order, one entry each
  };
  const std::vector<TCase> cases = {
      {"none", {}},
      {"one", {7}},
      {"unique", {1, 2, 3, 4, 5}},
      {"duplicates", {1, 1, 1, 2, 3, 3}},
      {"one key many times", {9, 9, 9, 9, 9, 9, 9}},
      {"many keys, past the first table", [] {
         std::vector<std::uint32_t> keys;
         for (std::uint32_t k = 0; k < 5000; ++k) {
           for (std::uint32_t n = 0; n <= k % 3; ++n) keys.push_back(k * 17);
         }
         return keys;
       }()},
  };
  // Each map sized for no key, for too few and for every entry, its keys
  // added one by one or together.
  for (const TCase& row : cases) {
    for (const std::size_t sizedFor : {std::size_t{0}, std::size_t{2}, row.Keys.size()}) {
      for (const bool together : {false, true}) {
        SCOPED_TRACE(row.Name + ", sized for " + std::to_string(sizedFor) + (together ? ", together" : ""));
        TEqualKeyMap map(5, sizedFor);
        std::map<std::uint32_t, std::vector<std::int32_t>> expected;
        std::vector<std::pair<TKey, std::int32_t>> entries;
        std::int32_t slot = 100;
        for (const std::uint32_t key : row.Keys) {
          entries.emplace_back(KeyOf(key), ++slot);
          expected[key].push_back(slot);
        }
        AddAll(map, entries, together);
        ASSERT_TRUE(map.Usable());
        EXPECT_EQ(map.EntryCount(), row.Keys.size());
        for (const auto& [key, slots] : expected) {
          EXPECT_EQ(SlotsOf(map, KeyOf(key)), slots) << key;
          // The same value under another first byte (a NULL part) is another key.
          EXPECT_TRUE(SlotsOf(map, KeyOf(key, 0)).empty()) << key;
        }
        for (const std::uint32_t absent : {0u, 8u, 100000u, 0xFFFFFFFFu}) {
          if (expected.count(absent) == 0) {
            EXPECT_TRUE(SlotsOf(map, KeyOf(absent)).empty()) << absent;
          }
        }
      }
    }
  }
}

// Keys of each length, short (one word) and long: keys that differ in one
// byte only, at each place, are told apart, and each finds its own slot.
TEST(EqualKeyMapTest, KeysOfEveryLengthDifferingInOneByteAreToldApart) {
  for (const std::uint16_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24}) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Key 0 is all zeros; key p + 1 has 1 at place p: in key order.
    std::vector<std::vector<std::uint8_t>> keys(length + 1u, std::vector<std::uint8_t>(length, 0));
    for (std::uint16_t place = 0; place < length; ++place) keys[length - place][place] = 1;
    TEqualKeyMap map(length);
    for (std::size_t k = 0; k < keys.size(); ++k) map.Add(keys[k].data(), static_cast<std::int32_t>(k + 1));
    ASSERT_TRUE(map.Usable());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto slots = map.Find(keys[k].data());
      EXPECT_EQ(std::vector<std::int32_t>(slots.begin(), slots.end()),
                std::vector<std::int32_t>{static_cast<std::int32_t>(k + 1)})
          << k;
    }
    std::vector<std::uint8_t> absent(length, 2);
    EXPECT_TRUE(map.Find(absent.data()).empty());
  }
}

// Keys of each length up to a word, in a map sized beforehand, added
// together: runs of following values stay dense, and each key, with its
// highest and lowest byte counted, finds its own slot; a key past a gap, a
// key of several slots and the keys next to them are found as added.
TEST(EqualKeyMapTest, DenseKeysOfEveryShortLengthAddedTogetherFindTheirSlots) {
  for (std::uint16_t length = 1; length <= 8; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Values from just below a carry into the highest byte (or from 0 for
    // one byte): one, two, three, a gap, four twice, five, ...
    const std::uint64_t base = length == 1 ? 0 : (std::uint64_t{0x7F} << (8 * (length - 1))) - 3;
    const std::vector<std::uint64_t> values = {base,     base + 1, base + 2, base + 4, base + 5,
                                               base + 5, base + 6, base + 7, base + 8, base + 9};
    const std::size_t slotAt = length + 3u;
    const std::size_t stride = slotAt + 6;
    const auto keyOf = [length](std::uint64_t Value) {
      std::vector<std::uint8_t> key(length);
      for (std::uint16_t i = 0; i < length; ++i) key[i] = static_cast<std::uint8_t>(Value >> (8 * (length - 1 - i)));
      return key;
    };
    std::vector<std::uint8_t> leaf(values.size() * stride, 0xCD);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::vector<std::uint8_t> key = keyOf(values[i]);
      std::copy(key.begin(), key.end(), leaf.data() + i * stride);
      for (std::size_t b = 0; b < 4; ++b) leaf[i * stride + slotAt + b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
    }
    TEqualKeyMap map(length, values.size());
    // The first entry alone, then the rest in one call, as a leaf walk does.
    ASSERT_TRUE(map.AddEntries(leaf.data(), stride, slotAt, 1, 100));
    ASSERT_TRUE(map.AddEntries(leaf.data() + stride, stride, slotAt, values.size() - 1, 100));
    ASSERT_TRUE(map.Usable());
    EXPECT_TRUE(map.Dense());
    EXPECT_EQ(map.EntryCount(), values.size());
    std::map<std::uint64_t, std::vector<std::int32_t>> expected;
    for (std::size_t i = 0; i < values.size(); ++i) expected[values[i]].push_back(static_cast<std::int32_t>(i + 1));
    for (std::uint64_t value = base; value <= base + 10; ++value) {
      const auto slots = map.Find(keyOf(value).data());
      EXPECT_EQ(std::vector<std::int32_t>(slots.begin(), slots.end()),
                expected.count(value) != 0 ? expected[value] : std::vector<std::int32_t>{})
          << value - base;
    }
  }
}

// Keys as an index of a 4-byte integer column orders them (a NULL part
// first, then the values with the sign bit flipped), in a map sized for
// them: dense where their values lie close, otherwise moved to the hash
// table on the key that lies too far, every key found either way.
TEST(EqualKeyMapTest, AMapSizedBeforehandKeepsCloseKeysDenseAndMovesFarOnesToTheHashTable) {
  struct TEntry {
    std::uint32_t Value;
    std::uint8_t Marker = 1;
  };
  const auto value = [](std::int32_t V) { return TEntry{static_cast<std::uint32_t>(V) ^ 0x80000000u}; };
  struct TCase {
    std::string Name;
    std::vector<TEntry> Entries;  // in key order
    bool Dense;                   // at the end
  };
  const std::vector<TCase> cases = {
      {"across zero", {value(-3), value(-2), value(-2), value(-1), value(0), value(1), value(1), value(1), value(3)},
       true},
      {"below the lowest value", {value(-2147483647 - 1), value(-2147483647), value(-2147483646)}, true},
      {"up to the highest value", {value(2147483645), value(2147483646), value(2147483647), value(2147483647)}, true},
      {"the lowest and the highest value", {value(-2147483647 - 1), value(0), value(0), value(2147483647)}, false},
      {"a NULL part before the values", {{0x80000000u, 0}, {0x80000000u, 0}, value(1), value(2)}, false},
      {"the last place a dense map holds", {value(0), value(0), value(11)}, true},
      {"one past it", {value(0), value(0), value(12)}, false},
      {"several slots, then a key far on", {value(5), value(5), value(5), value(6), value(6), value(1000000)}, false},
  };
  for (const TCase& row : cases) {
    for (const bool together : {false, true}) {
      SCOPED_TRACE(row.Name + (together ? ", together" : ""));
      TEqualKeyMap map(5, row.Entries.size());
      std::map<TKey, std::vector<std::int32_t>> expected;
      std::vector<std::pair<TKey, std::int32_t>> entries;
      std::int32_t slot = 0;
      for (const TEntry& entry : row.Entries) {
        const TKey key = KeyOf(entry.Value, entry.Marker);
        entries.emplace_back(key, ++slot);
        expected[key].push_back(slot);
      }
      AddAll(map, entries, together);
      ASSERT_TRUE(map.Usable());
      EXPECT_EQ(map.Dense(), row.Dense);
      EXPECT_EQ(map.EntryCount(), row.Entries.size());
      for (const auto& [key, slots] : expected) EXPECT_EQ(SlotsOf(map, key), slots);
      // Values next to each key, and the same values under the other marker.
      for (const TEntry& entry : row.Entries) {
        for (const std::uint32_t near : {entry.Value - 1, entry.Value + 1}) {
          for (const std::uint8_t marker : {std::uint8_t{0}, std::uint8_t{1}}) {
            const TKey key = KeyOf(near, marker);
            if (expected.count(key) == 0) {
              EXPECT_TRUE(SlotsOf(map, key).empty()) << near;
            }
          }
        }
        const TKey other = KeyOf(entry.Value, entry.Marker ^ 1);
        if (expected.count(other) == 0) {
          EXPECT_TRUE(SlotsOf(map, other).empty()) << entry.Value;
        }
      }
    }
  }
}

// Entries added together stop at the first slot outside 1 .. MaxSlot: the
// ones before it are found, it and those after it are not.
TEST(EqualKeyMapTest, EntriesAddedTogetherStopAtASlotOutsideTheTable) {
  struct TCase {
    std::string Name;
    std::vector<std::int32_t> Slots;  // of keys 1, 2, 3, ... in turn
    std::size_t Taken;
  };
  const std::vector<TCase> cases = {
      {"every slot within", {1, 2, 3, 4}, 4},
      {"slot 0 in a dense run", {1, 2, 0, 4}, 2},
      {"a slot past the last", {1, 2, 3, 9}, 3},
      {"a negative slot first", {-1, 2}, 0},
  };
  for (const TCase& row : cases) {
    for (const std::size_t sizedFor : {std::size_t{0}, row.Slots.size()}) {
      SCOPED_TRACE(row.Name + ", sized for " + std::to_string(sizedFor));
      TEqualKeyMap map(5, sizedFor);
      std::vector<std::uint8_t> leaf(row.Slots.size() * kStride, 0);
      for (std::size_t i = 0; i < row.Slots.size(); ++i) {
        PutEntry(leaf.data() + i * kStride, KeyOf(static_cast<std::uint32_t>(i + 1)), row.Slots[i]);
      }
      EXPECT_EQ(map.AddEntries(leaf.data(), kStride, kSlotAt, row.Slots.size(), 8), row.Taken == row.Slots.size());
      for (std::size_t i = 0; i < row.Slots.size(); ++i) {
        const auto found = SlotsOf(map, KeyOf(static_cast<std::uint32_t>(i + 1)));
        EXPECT_EQ(found, i < row.Taken ? std::vector<std::int32_t>{row.Slots[i]} : std::vector<std::int32_t>{}) << i;
      }
    }
  }
}

// In either form, sized beforehand (dense) or not (hashed).
TEST(EqualKeyMapTest, AKeyThatComesBackAfterAnotherMakesTheMapUnusable) {
  for (const std::size_t sizedFor : {std::size_t{0}, std::size_t{8}}) {
    SCOPED_TRACE("sized for " + std::to_string(sizedFor));
    TEqualKeyMap map(5, sizedFor);
    map.Add(KeyOf(1).data(), 1);
    map.Add(KeyOf(2).data(), 2);
    EXPECT_TRUE(map.Usable());
    EXPECT_EQ(map.Dense(), sizedFor > 0);
    map.Add(KeyOf(1).data(), 3);
    EXPECT_FALSE(map.Usable());
    EXPECT_TRUE(SlotsOf(map, KeyOf(2)).empty());
  }
}

}  // namespace
}  // namespace orvane
