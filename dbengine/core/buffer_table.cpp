#include "dbengine/core/buffer_table.h"

#include <bit>

#include "dbengine/core/buffered_file.h"

namespace orvane {

namespace {

constexpr std::size_t kSmallestSlotCount = 16;

}  // namespace

TBufferTable::TBufferTable() { Resize(kSmallestSlotCount); }

TBufferTable::~TBufferTable() {
  for (TSlot& slot : Slots_) TBufferDisposer()(slot.Buffer);
  GiveBackSlots(std::move(Slots_));
}

// The spare slot arrays of the process; never destroyed, so that tables
// destroyed at exit still find them.
TSpareVectors<TBufferTable::TSlot>& TBufferTable::Spares() {
  static auto* spares = new TSpareVectors<TSlot>(kSpareSlotArrayBytes, kSpareSlotBytes);
  return *spares;
}

std::vector<TBufferTable::TSlot> TBufferTable::TakeSlots(std::size_t Count) {
  std::vector<TSlot> slots = Spares().Take(Count);
  slots.assign(Count, TSlot{});
  return slots;
}

void TBufferTable::GiveBackSlots(std::vector<TSlot> Slots) noexcept { Spares().GiveBack(std::move(Slots)); }

std::size_t TBufferTable::SpareBytes() { return Spares().Bytes(); }

void TBufferTable::Resize(std::size_t SlotCount) {
  std::vector<TSlot> old = TakeSlots(SlotCount);
  old.swap(Slots_);
  Mask_ = SlotCount - 1;
  GroupShift_ = 64 - std::countr_zero(SlotCount / 8);
  for (const TSlot& slot : old) {
    if (slot.Buffer != nullptr) Place(slot.Buffer, slot.Number);
  }
  GiveBackSlots(std::move(old));
}

void TBufferTable::Place(TBuffer* Buffer, std::int32_t Number) {
  std::size_t at = Home(Number);
  while (Slots_[at].Buffer != nullptr) at = (at + 1) & Mask_;
  Slots_[at] = {Number, Buffer};
}

bool TBufferTable::Insert(TOwnedBuffer Buffer) {
  const std::int32_t number = Buffer->Number;
  // Growing first lets one walk of the probe run both look for the number
  // and find the free slot that ends the run.
  if (2 * (Count_ + 1) > Slots_.size()) Resize(2 * Slots_.size());
  std::size_t at = Home(number);
  for (; Slots_[at].Buffer != nullptr; at = (at + 1) & Mask_) {
    if (Slots_[at].Number == number) return false;
  }
  Slots_[at] = {number, Buffer.release()};
  ++Count_;
  return true;
}

void TBufferTable::Reserve(std::size_t Count) {
  std::size_t slots = Slots_.size();
  while (2 * Count > slots) slots *= 2;
  if (slots > Slots_.size()) Resize(slots);
}

TOwnedBuffer TBufferTable::Remove(const TBuffer* Buffer) {
  std::size_t at = Home(Buffer->Number);
  while (Slots_[at].Buffer != Buffer) {
    if (Slots_[at].Buffer == nullptr) return nullptr;
    at = (at + 1) & Mask_;
  }
  TOwnedBuffer owned(Slots_[at].Buffer);
  Slots_[at] = {};
  --Count_;
  // Entries after the hole that may not stand before their home move into it.
  std::size_t hole = at;
  for (std::size_t next = (hole + 1) & Mask_; Slots_[next].Buffer != nullptr; next = (next + 1) & Mask_) {
    const std::size_t home = Home(Slots_[next].Number);
    // The distance walked from home to next; the entry may fill the hole only
    // when the hole lies on that walk.
    if (((next - home) & Mask_) >= ((next - hole) & Mask_)) {
      Slots_[hole] = Slots_[next];
      Slots_[next] = {};
      hole = next;
    }
  }
  return owned;
}

void TBufferTable::Clear() {
  // An empty table of the smallest size is already what a clear leaves.
  if (Count_ == 0 && Slots_.size() == kSmallestSlotCount) return;
  for (TSlot& slot : Slots_) TBufferDisposer()(slot.Buffer);
  GiveBackSlots(std::move(Slots_));
  Slots_.clear();
  Count_ = 0;
  Resize(kSmallestSlotCount);
}

void TBufferTable::EmptyInto(std::vector<TOwnedBuffer>& Into, std::size_t Most) {
  // The walk ends at the last buffer: the slots after it are empty.
  for (std::size_t at = 0; Count_ > 0 && at < Slots_.size(); ++at) {
    TSlot& slot = Slots_[at];
    if (slot.Buffer == nullptr) continue;
    TOwnedBuffer owned(slot.Buffer);
    slot = {};
    --Count_;
    if (Into.size() < Most) Into.push_back(std::move(owned));
  }
  Count_ = 0;
}

}  // namespace orvane
