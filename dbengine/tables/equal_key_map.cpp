// Keys and their slots by hash (contract in equal_key_map.h).
#include "dbengine/tables/equal_key_map.h"

#include <cstring>

namespace orvane {

namespace {

constexpr std::size_t kFirstEntries = 64;

std::uint64_t HashOf(const std::uint8_t* Key, std::uint16_t Length) {
  // FNV-1a over the bytes, then a multiplication that spreads them to the
  // high bits the table takes.
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (std::uint16_t i = 0; i < Length; ++i) hash = (hash ^ Key[i]) * 0x100000001B3ULL;
  return hash * 0x9E3779B97F4A7C15ULL;
}

// The table holds at least twice the expected keys (at most half in use).
std::size_t EntriesFor(std::size_t ExpectedKeys) {
  std::size_t entries = kFirstEntries;
  while (entries < 2 * ExpectedKeys) entries *= 2;
  return entries;
}

}  // namespace

TEqualKeyMap::TEqualKeyMap(std::uint16_t KeyLength, std::size_t ExpectedKeys)
    : KeyLength_(KeyLength), Stride_(2 + (KeyLength + 3u) / 4u),
      Table_(EntriesFor(ExpectedKeys) * Stride_, 0), Mask_(Table_.size() / Stride_ - 1) {}

bool TEqualKeyMap::SameKey(const std::uint32_t* Entry, const std::uint8_t* Key) const {
  return std::memcmp(Entry + 2, Key, KeyLength_) == 0;
}

std::size_t TEqualKeyMap::Home(const std::uint8_t* Key) const {
  return static_cast<std::size_t>(HashOf(Key, KeyLength_) >> 32) & Mask_;
}

void TEqualKeyMap::Prefetch(const std::uint8_t* Key) const { __builtin_prefetch(Entry(Home(Key))); }

std::size_t TEqualKeyMap::Probe(const std::uint8_t* Key) const {
  std::size_t at = Home(Key);
  while (Entry(at)[1] != 0 && !SameKey(Entry(at), Key)) at = (at + 1) & Mask_;
  return at;
}

void TEqualKeyMap::Grow() {
  std::vector<std::uint32_t> old(Table_.size() * 2, 0);
  old.swap(Table_);
  Mask_ = Table_.size() / Stride_ - 1;
  const std::uint32_t* last = old.data() + Last_ * Stride_;
  for (const std::uint32_t* entry = old.data(); entry < old.data() + old.size(); entry += Stride_) {
    if (entry[1] == 0) continue;
    const std::size_t at = Probe(reinterpret_cast<const std::uint8_t*>(entry + 2));
    std::memcpy(Entry(at), entry, Stride_ * sizeof(std::uint32_t));
    if (entry == last) Last_ = at;
  }
}

void TEqualKeyMap::Add(const std::uint8_t* Key, std::int32_t Slot) {
  if (!Usable_) return;
  ++Entries_;
  if (Distinct_ > 0 && SameKey(Entry(Last_), Key)) {
    std::uint32_t* entry = Entry(Last_);
    // The last key's slots are the last ones of Slots_.
    if (entry[1] == 1) {
      Slots_.push_back(static_cast<std::int32_t>(entry[0]));
      entry[0] = static_cast<std::uint32_t>(Slots_.size() - 1);
    }
    Slots_.push_back(Slot);
    ++entry[1];
    return;
  }
  const std::size_t at = Probe(Key);
  std::uint32_t* entry = Entry(at);
  if (entry[1] != 0) {
    // The key was added before another one: the entries are not in key order.
    Usable_ = false;
    return;
  }
  entry[0] = static_cast<std::uint32_t>(Slot);
  entry[1] = 1;
  std::memcpy(entry + 2, Key, KeyLength_);
  Last_ = at;
  ++Distinct_;
  // At most half the entries in use.
  if (2 * Distinct_ > Mask_ + 1) Grow();
}

std::span<const std::int32_t> TEqualKeyMap::Find(const std::uint8_t* Key) const {
  if (!Usable_) return {};
  const std::uint32_t* entry = Entry(Probe(Key));
  // A signed and an unsigned integer of one size may name the same object.
  if (entry[1] == 0) return {};
  if (entry[1] == 1) return {reinterpret_cast<const std::int32_t*>(entry), 1};
  return {Slots_.data() + entry[0], entry[1]};
}

}  // namespace orvane
