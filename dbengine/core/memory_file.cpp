/*
 * Keeps a file's content in blocks while TBaseFile does the bookkeeping of handles, positions and
 * size. Read and Write check their arguments, let the base call settle the byte count n, then copy
 * n bytes ending at the position that call leaves. Blocks_ must cover the range before a copy
 * starts, so Write grows the capacity first. HandleLock_ is recursive because Write and CreateFile
 * hold it while calling SetCapacity, which takes it again.
 */
#include "dbengine/core/memory_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dbengine/core/spare_slabs.h"

namespace orvane {

namespace {

using HandleGuard = std::lock_guard<std::recursive_mutex>;

constexpr std::int64_t kBlock = kMemoryFileBlockSize;
static_assert(kBlock == kUnitSlabBytes, "memory file blocks are spare slabs");

}  // namespace

TMemoryFile::TMemoryFile(TDataEngine* Engine, std::string_view FileName)
    : TBaseFile(Engine, FileName) {}

// The blocks go back to the spare slabs here; left to the vector, they would simply be freed.
TMemoryFile::~TMemoryFile() { ReleaseBlocks(); }

// Takes no lock: SetCapacity already holds it. The clear drops the moved-from pointers, which
// Capacity would otherwise still count.
void TMemoryFile::ReleaseBlocks() {
  for (auto& block : Blocks_) GiveSlab(std::move(block));
  Blocks_.clear();
}

std::int64_t TMemoryFile::Capacity() const {
  HandleGuard guard(HandleLock_);
  return static_cast<std::int64_t>(Blocks_.size()) * kBlock;
}

bool TMemoryFile::SetCapacity(std::int64_t Bytes) {
  HandleGuard guard(HandleLock_);
  if (Bytes <= 0) {
    ReleaseBlocks();
    return true;
  }
  if (Bytes > kMaxMemoryFileSize) return false;
  // Rounds up to whole blocks: 65,536 bytes give 1, 65,537 give 2. The size limit tested above
  // keeps the sum from overflowing.
  const auto wanted = static_cast<std::size_t>((Bytes + kBlock - 1) / kBlock);
  if (wanted <= Blocks_.size()) return true;
  const std::size_t had = Blocks_.size();
  try {
    Blocks_.reserve(wanted);
    while (Blocks_.size() < wanted) {
      // Left as it comes: no byte past the end is read, and the end moves
      // only over bytes written or zeroed (Write).
      Blocks_.push_back(TakeSlab());  // room reserved: does not throw
    }
  } catch (const std::bad_alloc&) {
    // Hands back just the blocks this call added, so a failed growth leaves the old content and
    // capacity as they were.
    while (Blocks_.size() > had) {
      GiveSlab(std::move(Blocks_.back()));
      Blocks_.pop_back();
    }
    return false;
  }
  return true;
}

std::int32_t TMemoryFile::CreateFile() {
  HandleGuard guard(HandleLock_);
  SetCapacity(0);
  return TBaseFile::CreateFile();
}

// Copies block by block without a bounds check, so the caller must keep the range within the
// capacity. Ten bytes at position 65,530 take 6 from the end of block 0 and 4 from the start of
// block 1.
void TMemoryFile::CopyOut(std::int64_t Position, std::uint8_t* Buffer, std::int32_t Count) const {
  while (Count > 0) {
    const auto block = static_cast<std::size_t>(Position / kBlock);
    const std::int64_t offset = Position % kBlock;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, kBlock - offset));
    std::memcpy(Buffer, Block(block) + offset, static_cast<std::size_t>(n));
    Buffer += n;
    Position += n;
    Count -= n;
  }
}

void TMemoryFile::CopyIn(std::int64_t Position, const std::uint8_t* Buffer, std::int32_t Count) {
  while (Count > 0) {
    const auto block = static_cast<std::size_t>(Position / kBlock);
    const std::int64_t offset = Position % kBlock;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, kBlock - offset));
    std::memcpy(Block(block) + offset, Buffer, static_cast<std::size_t>(n));
    Buffer += n;
    Position += n;
    Count -= n;
  }
}

// Does nothing when From is at or past To. To is held to the capacity, so no block beyond the last
// is touched.
void TMemoryFile::ZeroRange(std::int64_t From, std::int64_t To) {
  To = std::min(To, static_cast<std::int64_t>(Blocks_.size()) * kBlock);
  while (From < To) {
    const auto block = static_cast<std::size_t>(From / kBlock);
    const std::int64_t offset = From % kBlock;
    const std::int64_t n = std::min(To - From, kBlock - offset);
    std::memset(Block(block) + offset, 0, static_cast<std::size_t>(n));
    From += n;
  }
}

std::int32_t TMemoryFile::Read(std::int32_t Handle, void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  if (Count < 0 || (Count > 0 && Buffer == nullptr)) return -1;
  const std::int32_t n = TBaseFile::Read(Handle, Buffer, Count);
  if (n <= 0) return n;
  CopyOut(PositionAt(index) - n, static_cast<std::uint8_t*>(Buffer), n);
  return n;
}

std::int32_t TMemoryFile::Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  const std::int64_t position = PositionAt(index);
  // Count is known to be 0 or more when it is subtracted. Subtracting it from the limit, not
  // adding it to the position, rules out overflow: 10 bytes may start at 2,147,483,637 at the
  // latest.
  if (Count < 0 || (Count > 0 && Buffer == nullptr) || position < 0 ||
      position > kMaxMemoryFileSize - Count) {
    return -1;
  }
  const std::int64_t oldSize = Size_;
  if (Count == 0) {
    // Cut at the position: the bytes dropped stay until the file grows over
    // them again.
    if (!SetCapacity(position)) return -1;
    if (position > oldSize) ZeroRange(oldSize, position);
    return TBaseFile::Write(Handle, Buffer, 0);
  }
  // Growing comes before the base call, so running out of memory leaves size and position unmoved.
  // A write within the old size relies on the blocks already covering it.
  if (position + Count > oldSize && !SetCapacity(position + Count)) return -1;
  // The gap a write beyond the end leaves reads as zeros, as on disk.
  if (position > oldSize) ZeroRange(oldSize, position);
  const std::int32_t n = TBaseFile::Write(Handle, Buffer, Count);
  if (n <= 0) return n;
  CopyIn(PositionAt(index) - n, static_cast<const std::uint8_t*>(Buffer), n);
  return n;
}

}  // namespace orvane
