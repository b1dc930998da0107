// TEqualKeyMap: the keys of an index cut to a fixed length, each with the
// slots of the records that carry it, found by one hash probe.  A join that
// seeks one index for equal keys once per outer row asks the map instead of
// descending the index every time.
//
// Contract:
// - Add takes the index's entries in key order: equal keys arrive next to
//   each other, and Find answers a key's slots in the order they were added.
//   A key that comes back after another key was added (entries out of key
//   order) makes the map unusable: Usable() answers false from then on.
// - Keys are compared as bytes over KeyLength: the map stands in for an
//   index only where that index's keys compare as bytes.
// - Keys of at most 8 bytes, in a map sized beforehand, are first kept
//   dense: a word per key value (the key's bytes read as a big-endian
//   number) from the first key added on, the slot itself in it.  A key
//   more than kDenseSpread values per expected key past the first, or below
//   it, turns the map into the hash table below, with every key kept.
// - The hash table keeps each distinct key with its slot beside it (a probe
//   touches one entry).  In either form only keys with several slots keep
//   them apart.  Memory grows with the entries, dense at most 4 x
//   kDenseSpread bytes per expected key, hashed about 2 x (8 + KeyLength)
//   bytes per distinct key, and 4 per further slot; the caller bounds the
//   entry count.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvane {

class TEqualKeyMap {
 public:
  // ExpectedKeys (at most the distinct keys to come, 0: unknown) sizes the
  // table once, so that it need not grow while the keys are added.
  explicit TEqualKeyMap(std::uint16_t KeyLength, std::size_t ExpectedKeys = 0);

  // Inline for a dense map's usual entry, the key right after the last one
  // (an index of distinct keys): a walk of an index adds every key.
  void Add(const std::uint8_t* Key, std::int32_t Slot);
  // Add of Count entries laid out Stride bytes apart from First, each a key
  // with its slot SlotAt bytes in, 4 bytes little-endian (the entries of an
  // index leaf), until the map is no longer Usable.  False, the entries
  // before it added, at the first slot outside 1 .. MaxSlot.
  bool AddEntries(const std::uint8_t* First, std::size_t Stride, std::size_t SlotAt, std::size_t Count,
                  std::int64_t MaxSlot);
  // The slots added under Key (KeyLength bytes); empty when none.  Valid
  // until the next Add.
  std::span<const std::int32_t> Find(const std::uint8_t* Key) const;

  // Starts loading the entry where Find(Key) looks first (a hint).
  void Prefetch(const std::uint8_t* Key) const;

  bool Usable() const { return Usable_; }
  std::uint16_t KeyLength() const { return KeyLength_; }
  std::size_t EntryCount() const { return Entries_; }
  // True while the map is in its dense form.
  bool Dense() const { return Dense_; }

  // Key values a dense map may span per expected key.
  static constexpr std::size_t kDenseSpread = 4;

 private:
  // A dense word with this bit names a run of Runs_ (a key of several
  // slots); without it, the key's one slot (0: no key).
  static constexpr std::uint32_t kRunTag = 0x80000000u;
  struct TRun {
    std::uint32_t First;  // in Slots_
    std::uint32_t Count;
  };
  // An entry of the table, Stride_ words: [0] the slot itself (one slot) or
  // where its slots start in Slots_, [1] the slot count (0: a free entry),
  // then the key bytes.
  std::uint32_t* Entry(std::size_t At) { return Table_.data() + At * Stride_; }
  const std::uint32_t* Entry(std::size_t At) const { return Table_.data() + At * Stride_; }
  // Keys of at most this many bytes are hashed and compared as one word.
  static constexpr std::uint16_t kShortKey = 8;
  // Key's bytes folded into the word its hash and, for a short key, its
  // compare take.
  std::uint64_t WordOf(const std::uint8_t* Key) const;
  bool SameKey(const std::uint32_t* Entry, const std::uint8_t* Key, std::uint64_t Word) const;
  // The entry where the probe for a key of Word starts.
  std::size_t Home(std::uint64_t Word) const;
  // The entry that holds Key (of Word), or the free entry where it would go.
  std::size_t Probe(const std::uint8_t* Key, std::uint64_t Word) const;
  void Grow();
  // Key's Length bytes (at most 8) as a big-endian number.
  static std::uint64_t BigEndianWord(const std::uint8_t* Key, std::uint16_t Length);
  // The key's bytes as a big-endian number (KeyLength_ <= 8).
  std::uint64_t DenseWord(const std::uint8_t* Key) const { return BigEndianWord(Key, KeyLength_); }
  // Add for every entry but the inline one.
  void AddEntry(const std::uint8_t* Key, std::int32_t Slot);
  // False when the key leaves the dense form: nothing was added.  Inline
  // (defined in equal_key_map.cpp, where AddEntry is its only caller).
  inline bool AddDense(const std::uint8_t* Key, std::int32_t Slot);
  // Adds a key's entry (its slot, or where its Count slots start) to the hash table.
  void Insert(const std::uint8_t* Key, std::uint32_t Slot, std::uint32_t Count);
  // Moves every dense key into the hash table.
  void LeaveDense();

  std::uint16_t KeyLength_;
  std::size_t Stride_;
  bool Usable_ = true;
  std::vector<std::uint32_t> Table_;
  std::size_t Mask_ = 0;
  std::size_t Distinct_ = 0;
  std::size_t Entries_ = 0;
  std::size_t Last_ = 0;  // the entry of the key added last
  std::vector<std::int32_t> Slots_;
  std::size_t ExpectedKeys_;
  bool Dense_ = false;
  std::uint64_t DenseBase_ = 0;   // the first key's word
  std::size_t DenseLast_ = 0;     // the last key added, from DenseBase_
  std::vector<std::uint32_t> DenseWords_;
  std::vector<TRun> Runs_;
};

inline std::uint64_t TEqualKeyMap::BigEndianWord(const std::uint8_t* Key, std::uint16_t Length) {
  const auto bigEndian = [](std::uint32_t Word) -> std::uint64_t {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(Word);
    return Word;
  };
  const auto load32 = [](const std::uint8_t* At) {
    std::uint32_t word;
    std::memcpy(&word, At, sizeof word);
    return word;
  };
  if (Length >= 4) {
    // The first four bytes, then those after them from the last four.
    const unsigned after = Length - 4u;
    const std::uint64_t tail = bigEndian(load32(Key + after)) & ((std::uint64_t{1} << (8 * after)) - 1);
    return (bigEndian(load32(Key)) << (8 * after)) | tail;
  }
  std::uint64_t word = 0;
  for (std::uint16_t i = 0; i < Length; ++i) word = (word << 8) | Key[i];
  return word;
}

inline void TEqualKeyMap::Add(const std::uint8_t* Key, std::int32_t Slot) {
  // Within the dense span, whose room the constructor reserved.
  const std::size_t size = DenseWords_.size();
  if (Dense_ && Usable_ && Slot > 0 && size != 0 && size < kDenseSpread * ExpectedKeys_ &&
      DenseWord(Key) - DenseBase_ == size) {
    DenseWords_.push_back(static_cast<std::uint32_t>(Slot));
    DenseLast_ = size;
    ++Distinct_;
    ++Entries_;
    return;
  }
  AddEntry(Key, Slot);
}

}  // namespace orvane
