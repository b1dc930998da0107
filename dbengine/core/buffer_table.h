// TBufferTable: the cached buffers of one table file, found by unit number.
//
// Contract:
// - Owns the buffers it holds, at most one per unit number (numbers > 0).
//   Find, Insert and Remove cost O(1) on average, whatever the numbers.
// - Open addressing with linear probing over slots that keep the unit number
//   beside the buffer, so a lookup compares numbers in the slot array and
//   touches no buffer but the one it answers.  Units are placed in groups of
//   eight consecutive numbers on eight consecutive slots, the groups spread by
//   a multiplicative hash: a scan's next unit usually lies in the next slot,
//   and numbers in a stride (every 64th unit) do not pile up on one slot.
// - The slots at most half full; the table doubles when an insert would pass
//   that and never shrinks but in Clear.  Removing shifts the following
//   entries of the probe run back, so no slot is ever marked deleted.
// - Walks (ForEach) visit the buffers in no particular order.
// - Slot arrays of kSpareSlotArrayBytes and more that a table lets go (when
//   it grows, clears or goes) wait, up to kSpareSlotBytes in all, for the
//   next table of the process that needs one (spare_vectors.h), so that a
//   table opened again or a cache filled again writes over memory the
//   process already holds instead of faulting in fresh pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/core/spare_vectors.h"
#include "dbengine/core/unit_pool.h"

namespace orvane {

inline constexpr std::size_t kSpareSlotArrayBytes = 64 * 1024;
inline constexpr std::size_t kSpareSlotBytes = 32 * 1024 * 1024;

class TBufferTable {
 public:
  TBufferTable();
  ~TBufferTable();
  TBufferTable(const TBufferTable&) = delete;
  TBufferTable& operator=(const TBufferTable&) = delete;

  // The buffer of unit Number, or nullptr.
  TBuffer* Find(std::int32_t Number) const {
    for (std::size_t at = Home(Number);; at = (at + 1) & Mask_) {
      const TSlot& slot = Slots_[at];
      if (slot.Buffer == nullptr) return nullptr;
      if (slot.Number == Number) return slot.Buffer;
    }
  }
  // The buffer of unit Number when it stands in its home slot, or nullptr:
  // a look that touches only the slot array (for prefetching).
  TBuffer* FindAtHome(std::int32_t Number) const {
    const TSlot& slot = Slots_[Home(Number)];
    return slot.Number == Number ? slot.Buffer : nullptr;
  }
  // Starts loading the home slot of unit Number (a hint, no answer).
  void PrefetchHome(std::int32_t Number) const { __builtin_prefetch(&Slots_[Home(Number)]); }
  // Takes Buffer under its Number; false (Buffer freed) when the number is
  // already held.
  bool Insert(TOwnedBuffer Buffer);
  // Hands back the buffer held under Buffer's number when it is Buffer, or
  // nullptr when the table does not hold it.
  TOwnedBuffer Remove(const TBuffer* Buffer);
  // Grows the slots at once for Count buffers in all, so that filling the
  // table up to Count doubles it no more (a hint: never shrinks it).
  void Reserve(std::size_t Count);
  // Frees every buffer and goes back to the smallest size.
  void Clear();
  // Empties the table, keeping its size: up to Most of the buffers go to
  // Into (appended), the others are freed.
  void EmptyInto(std::vector<TOwnedBuffer>& Into, std::size_t Most);

  std::size_t Size() const { return Count_; }
  // The slots held (twice the most buffers held before the next doubling).
  std::size_t SlotCount() const { return Slots_.size(); }
  // The bytes of the slot arrays the process keeps spare.
  static std::size_t SpareBytes();
  template <class TVisit>
  void ForEach(TVisit&& Visit) const {
    for (const TSlot& slot : Slots_) {
      if (slot.Buffer != nullptr) Visit(slot.Buffer);
    }
  }

 private:
  struct TSlot {
    std::int32_t Number = 0;
    TBuffer* Buffer = nullptr;  // owned; nullptr for a free slot
  };

  std::size_t Home(std::int32_t Number) const {
    const auto number = static_cast<std::uint32_t>(Number);
    const std::uint64_t group = (static_cast<std::uint64_t>(number >> 3) * 0x9E3779B97F4A7C15ULL) >> GroupShift_;
    return static_cast<std::size_t>((group << 3) | (number & 7U)) & Mask_;
  }
  void Resize(std::size_t SlotCount);
  // An array of Count free slots, a spare one when the process keeps one
  // that fits; Slots goes to the spares when it may.
  static TSpareVectors<TSlot>& Spares();
  static std::vector<TSlot> TakeSlots(std::size_t Count);
  static void GiveBackSlots(std::vector<TSlot> Slots) noexcept;
  void Place(TBuffer* Buffer, std::int32_t Number);

  std::vector<TSlot> Slots_;
  std::size_t Mask_ = 0;
  int GroupShift_ = 0;
  std::size_t Count_ = 0;
};

}  // namespace orvane
