// Keys and their slots by hash (contract in equal_key_map.h).
#include "dbengine/tables/equal_key_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "dbengine/core/data_file_format.h"

namespace orvane {

namespace {

constexpr std::size_t kFirstEntries = 64;

// Spreads every bit of Word over the high half (a finalizer of 64-bit
// hashes: xor-shifts and two odd multipliers).
std::uint64_t Mixed(std::uint64_t Word) {
  Word ^= Word >> 33;
  Word *= 0xFF51AFD7ED558CCDULL;
  Word ^= Word >> 33;
  Word *= 0xC4CEB9FE1A85EC53ULL;
  return Word ^ (Word >> 33);
}

std::uint32_t Load32(const std::uint8_t* At) {
  std::uint32_t word;
  std::memcpy(&word, At, sizeof word);
  return word;
}

std::uint64_t Load64(const std::uint8_t* At) {
  std::uint64_t word;
  std::memcpy(&word, At, sizeof word);
  return word;
}

// A key of at most 8 bytes as one word that takes every byte: from 4 bytes
// on two loads that overlap, at places fixed by Length.  Of one length,
// equal words are equal keys.
std::uint64_t ShortKeyWord(const std::uint8_t* Key, std::uint16_t Length) {
  if (Length >= 4) return (std::uint64_t{Load32(Key + Length - 4)} << 32) | Load32(Key);
  std::uint64_t word = 0;
  for (std::uint16_t i = 0; i < Length; ++i) word |= std::uint64_t{Key[i]} << (8 * i);
  return word;
}

// The words of a longer key, 8 bytes at a time, the last 8 taken from its end.
std::uint64_t LongKeyWord(const std::uint8_t* Key, std::uint16_t Length) {
  std::uint64_t word = Length;
  std::size_t at = 0;
  for (; at + 8 <= Length; at += 8) word = Mixed(word ^ Load64(Key + at));
  if (at < Length) word = Mixed(word ^ Load64(Key + Length - 8));
  return word;
}

// The table holds at least twice the expected keys (at most half in use).
std::size_t EntriesFor(std::size_t ExpectedKeys) {
  std::size_t entries = kFirstEntries;
  while (entries < 2 * ExpectedKeys) entries *= 2;
  return entries;
}

}  // namespace

TEqualKeyMap::TEqualKeyMap(std::uint16_t KeyLength, std::size_t ExpectedKeys)
    : KeyLength_(KeyLength), Stride_(2 + (KeyLength + 3u) / 4u), ExpectedKeys_(ExpectedKeys),
      Dense_(KeyLength <= kShortKey && ExpectedKeys > 0) {
  if (Dense_) {
    // Address space only: the words are written as the keys reach them.
    DenseWords_.reserve(kDenseSpread * ExpectedKeys);
    return;
  }
  Table_.assign(EntriesFor(ExpectedKeys) * Stride_, 0);
  Mask_ = Table_.size() / Stride_ - 1;
}

std::uint64_t TEqualKeyMap::WordOf(const std::uint8_t* Key) const {
  return KeyLength_ <= kShortKey ? ShortKeyWord(Key, KeyLength_) : LongKeyWord(Key, KeyLength_);
}

bool TEqualKeyMap::SameKey(const std::uint32_t* Entry, const std::uint8_t* Key, std::uint64_t Word) const {
  const auto* stored = reinterpret_cast<const std::uint8_t*>(Entry + 2);
  if (KeyLength_ <= kShortKey) return ShortKeyWord(stored, KeyLength_) == Word;
  return std::memcmp(stored, Key, KeyLength_) == 0;
}

std::size_t TEqualKeyMap::Home(std::uint64_t Word) const {
  return static_cast<std::size_t>(Mixed(Word) >> 32) & Mask_;
}

void TEqualKeyMap::Prefetch(const std::uint8_t* Key) const {
  if (Dense_) {
    const std::uint64_t at = DenseWord(Key) - DenseBase_;
    if (at < DenseWords_.size()) __builtin_prefetch(DenseWords_.data() + at);
    return;
  }
  __builtin_prefetch(Entry(Home(WordOf(Key))));
}

std::size_t TEqualKeyMap::Probe(const std::uint8_t* Key, std::uint64_t Word) const {
  std::size_t at = Home(Word);
  while (Entry(at)[1] != 0 && !SameKey(Entry(at), Key, Word)) at = (at + 1) & Mask_;
  return at;
}

void TEqualKeyMap::Grow() {
  std::vector<std::uint32_t> old(Table_.size() * 2, 0);
  old.swap(Table_);
  Mask_ = Table_.size() / Stride_ - 1;
  const std::uint32_t* last = old.data() + Last_ * Stride_;
  for (const std::uint32_t* entry = old.data(); entry < old.data() + old.size(); entry += Stride_) {
    if (entry[1] == 0) continue;
    const auto* key = reinterpret_cast<const std::uint8_t*>(entry + 2);
    const std::size_t at = Probe(key, WordOf(key));
    std::memcpy(Entry(at), entry, Stride_ * sizeof(std::uint32_t));
    if (entry == last) Last_ = at;
  }
}

inline bool TEqualKeyMap::AddDense(const std::uint8_t* Key, std::int32_t Slot) {
  const std::uint64_t word = DenseWord(Key);
  if (DenseWords_.empty()) DenseBase_ = word;
  // A key below the first wraps past every place.
  const std::uint64_t at = word - DenseBase_;
  if (Slot <= 0 || at >= kDenseSpread * ExpectedKeys_) {
    LeaveDense();
    return false;
  }
  ++Entries_;
  if (at < DenseWords_.size() && DenseWords_[at] != 0) {
    std::uint32_t& stored = DenseWords_[at];
    if (at != DenseLast_) {
      // The key was added before another one: the entries are not in key order.
      Usable_ = false;
      return true;
    }
    // The last key's slots are the last ones of Slots_.
    if ((stored & kRunTag) == 0) {
      Runs_.push_back({static_cast<std::uint32_t>(Slots_.size()), 1});
      Slots_.push_back(static_cast<std::int32_t>(stored));
      stored = kRunTag | static_cast<std::uint32_t>(Runs_.size() - 1);
    }
    Slots_.push_back(Slot);
    ++Runs_[stored & ~kRunTag].Count;
    return true;
  }
  // Keys in order: the next word, or past a gap of absent keys.
  if (at == DenseWords_.size()) {
    DenseWords_.push_back(static_cast<std::uint32_t>(Slot));
  } else {
    if (at > DenseWords_.size()) DenseWords_.resize(at + 1);
    DenseWords_[at] = static_cast<std::uint32_t>(Slot);
  }
  DenseLast_ = at;
  ++Distinct_;
  return true;
}

void TEqualKeyMap::LeaveDense() {
  Dense_ = false;
  Table_.assign(EntriesFor(ExpectedKeys_) * Stride_, 0);
  Mask_ = Table_.size() / Stride_ - 1;
  Distinct_ = 0;
  std::array<std::uint8_t, kShortKey> key{};
  for (std::size_t at = 0; at < DenseWords_.size(); ++at) {
    const std::uint32_t stored = DenseWords_[at];
    if (stored == 0) continue;
    const std::uint64_t word = DenseBase_ + at;
    for (std::uint16_t i = 0; i < KeyLength_; ++i) {
      key[i] = static_cast<std::uint8_t>(word >> (8 * (KeyLength_ - 1 - i)));
    }
    if ((stored & kRunTag) != 0) {
      const TRun& run = Runs_[stored & ~kRunTag];
      Insert(key.data(), run.First, run.Count);
    } else {
      Insert(key.data(), stored, 1);
    }
  }
  // Last_ is the highest key's entry: the last key's where they came in
  // key order, and a key found again elsewhere makes the map unusable.
  std::vector<std::uint32_t>().swap(DenseWords_);
  std::vector<TRun>().swap(Runs_);
}

void TEqualKeyMap::Insert(const std::uint8_t* Key, std::uint32_t Slot, std::uint32_t Count) {
  const std::size_t at = Probe(Key, WordOf(Key));
  std::uint32_t* entry = Entry(at);
  entry[0] = Slot;
  entry[1] = Count;
  std::memcpy(entry + 2, Key, KeyLength_);
  Last_ = at;
  ++Distinct_;
  // At most half the entries in use.
  if (2 * Distinct_ > Mask_ + 1) Grow();
}

void TEqualKeyMap::AddEntry(const std::uint8_t* Key, std::int32_t Slot) {
  if (!Usable_) return;
  if (Dense_ && AddDense(Key, Slot)) return;
  ++Entries_;
  const std::uint64_t word = WordOf(Key);
  if (Distinct_ > 0 && SameKey(Entry(Last_), Key, word)) {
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
  if (Entry(Probe(Key, word))[1] != 0) {
    // The key was added before another one: the entries are not in key order.
    Usable_ = false;
    return;
  }
  Insert(Key, static_cast<std::uint32_t>(Slot), 1);
}

bool TEqualKeyMap::AddEntries(const std::uint8_t* First, std::size_t Stride, std::size_t SlotAt, std::size_t Count,
                              std::int64_t MaxSlot) {
  const std::uint8_t* entry = First;
  const std::uint8_t* const end = First + Count * Stride;
  const auto slotOf = [SlotAt](const std::uint8_t* Entry) {
    return static_cast<std::int32_t>(LoadLE32(Entry + SlotAt));
  };
  // Slots 1 .. slotsBelow: a slot's 4 bytes read as a signed number.
  const std::uint64_t slotsBelow =
      static_cast<std::uint64_t>(std::clamp<std::int64_t>(MaxSlot, 0, std::numeric_limits<std::int32_t>::max()));
  // The run of entries from Entry on whose keys (Length bytes) are Want,
  // Want + 1, ... and whose slots lie within, at most Most of them: their
  // slots go to Out in turn.  Answers how many.
  const auto denseRun = [Stride, SlotAt, slotsBelow]<std::uint16_t Length>(
                            const std::uint8_t* Entry, std::size_t Most, std::uint64_t Want, std::uint32_t* Out) {
    std::size_t n = 0;
    for (; n < Most; ++n, Entry += Stride) {
      const std::uint32_t slot = LoadLE32(Entry + SlotAt);
      // Slot 0 wraps past slotsBelow.
      if (std::uint64_t{slot} - 1u >= slotsBelow || BigEndianWord(Entry, Length) != Want + n) break;
      Out[n] = slot;
    }
    return n;
  };
  while (entry != end && Usable_) {
    // A dense map takes the run of distinct keys that follow one another
    // from the last one on, in a loop of its own: what Add does for each.
    // Its words are written in place, within the room the constructor
    // reserved, and cut back to the run taken.
    if (Dense_ && !DenseWords_.empty()) {
      const std::size_t from = DenseWords_.size();
      const std::size_t limit = kDenseSpread * ExpectedKeys_;
      const std::size_t left = static_cast<std::size_t>(end - entry) / Stride;
      const std::size_t most = from < limit ? std::min(left, limit - from) : 0;
      std::size_t taken = 0;
      if (most > 0) {
        DenseWords_.resize(from + most);
        std::uint32_t* out = DenseWords_.data() + from;
        const std::uint64_t want = DenseBase_ + from;
        switch (KeyLength_) {
          case 1: taken = denseRun.template operator()<1>(entry, most, want, out); break;
          case 2: taken = denseRun.template operator()<2>(entry, most, want, out); break;
          case 3: taken = denseRun.template operator()<3>(entry, most, want, out); break;
          case 4: taken = denseRun.template operator()<4>(entry, most, want, out); break;
          case 5: taken = denseRun.template operator()<5>(entry, most, want, out); break;
          case 6: taken = denseRun.template operator()<6>(entry, most, want, out); break;
          case 7: taken = denseRun.template operator()<7>(entry, most, want, out); break;
          default: taken = denseRun.template operator()<8>(entry, most, want, out); break;
        }
        DenseWords_.resize(from + taken);
        entry += taken * Stride;
      }
      if (taken != 0) {
        DenseLast_ = from + taken - 1;
        Distinct_ += taken;
        Entries_ += taken;
      }
      if (entry == end) break;
    }
    const std::int32_t slot = slotOf(entry);
    if (slot < 1 || slot > MaxSlot) return false;
    Add(entry, slot);
    entry += Stride;
  }
  return true;
}

std::span<const std::int32_t> TEqualKeyMap::Find(const std::uint8_t* Key) const {
  if (!Usable_) return {};
  if (Dense_) {
    const std::uint64_t at = DenseWord(Key) - DenseBase_;
    if (at >= DenseWords_.size()) return {};
    const std::uint32_t& stored = DenseWords_[at];
    if (stored == 0) return {};
    if ((stored & kRunTag) == 0) return {reinterpret_cast<const std::int32_t*>(&stored), 1};
    const TRun& run = Runs_[stored & ~kRunTag];
    return {Slots_.data() + run.First, run.Count};
  }
  const std::uint32_t* entry = Entry(Probe(Key, WordOf(Key)));
  // A signed and an unsigned integer of one size may name the same object.
  if (entry[1] == 0) return {};
  if (entry[1] == 1) return {reinterpret_cast<const std::int32_t*>(entry), 1};
  return {Slots_.data() + entry[0], entry[1]};
}

}  // namespace orvane
