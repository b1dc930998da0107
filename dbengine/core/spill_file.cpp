/*
 * Keeps a file's bytes in memory while a shared budget allows it and moves them to a disk file
 * when it does not. Until then the base file tracks handles, positions and size while a separate
 * memory file holds the data; afterwards the physical file's methods take over. Most operations
 * take the handle lock and choose between the two by the spilled flag, which a write sets and
 * creating the file anew clears.
 */
#include "dbengine/core/spill_file.h"

#include <algorithm>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {

namespace {

using HandleGuard = std::lock_guard<std::recursive_mutex>;

// Rounds up to whole blocks: 0 stays 0, 1 byte costs one block, and one byte past a block costs
// two.
std::int64_t WholeBlocks(std::int64_t Bytes) {
  return (Bytes + kMemoryFileBlockSize - 1) / kMemoryFileBlockSize * kMemoryFileBlockSize;
}

}  // namespace

bool TMemoryBudget::Take(std::int64_t Bytes) {
  std::int64_t used = Used_.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads used, so the limit is tested again against the current total.
    // Subtracting from the limit avoids the overflow that used + Bytes could run into.
    if (Bytes > Limit() - used) return false;
  } while (!Used_.compare_exchange_weak(used, used + Bytes, std::memory_order_relaxed));
  return true;
}

TSpillFile::TSpillFile(TDataEngine* Engine, std::string_view FileName, TMemoryBudget& Budget)
    : TPhysicalFile(Engine, FileName), Budget_(Budget), Memory_(nullptr, FileName) {
  MemoryHandle_ = Memory_.CreateFile();
}

TSpillFile::~TSpillFile() { ReleaseMemory(); }

bool TSpillFile::Spilled() const {
  HandleGuard guard(HandleLock_);
  return Spilled_;
}

// Charges the budget only for blocks beyond those already reserved: with two blocks held, an end
// inside the third takes one more. On false nothing has been reserved, and Write turns to the
// disk.
bool TSpillFile::ReserveUpTo(std::int64_t End) {
  const std::int64_t wanted = WholeBlocks(End);
  if (wanted <= Reserved_) return true;
  if (End > kMaxMemoryFileSize) return false;
  if (!Budget_.Take(wanted - Reserved_)) return false;
  Reserved_ = wanted;
  return true;
}

// The memory is emptied before its reservation goes back, so the budget isn't offered to others
// early. Zeroing Reserved_ makes a repeated call, such as the destructor's after a spill, give
// back nothing.
void TSpillFile::ReleaseMemory() {
  Memory_.SetCapacity(0);
  Memory_.Seek(MemoryHandle_, 0, kFileSeekFromStart);
  Memory_.Write(MemoryHandle_, nullptr, 0);
  Budget_.Give(Reserved_);
  Reserved_ = 0;
}

// Copies the contents block by block; a size of two and a half blocks takes two full transfers and
// a half one. On failure the partial file is closed and deleted, and the memory copy stays in use.
bool TSpillFile::Spill() {
  const TOSHandle handle = OSCreateFile(FileName_, {.Temporary = Temporary(), .Hidden = Hidden(), .CreateNew = true});
  if (handle == kInvalidOSHandle) {
    EngineErrors().SetLastOSError();
    return false;
  }
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kMemoryFileBlockSize));
  for (std::int64_t at = 0; at < Size_; at += kMemoryFileBlockSize) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kMemoryFileBlockSize, Size_ - at));
    Memory_.Seek(MemoryHandle_, at, kFileSeekFromStart);
    if (Memory_.Read(MemoryHandle_, chunk.data(), count) != count ||
        OSWriteFileAt(handle, at, chunk.data(), count) != count) {
      EngineErrors().SetLastOSError();
      OSCloseFile(handle);
      OSDeleteFile(FileName_);
      return false;
    }
  }
  // The state switches only once every byte is on disk, and the memory is released last.
  OSHandle_ = handle;
  Position_ = 0;
  OpenedReadOnly_ = false;
  Spilled_ = true;
  ReleaseMemory();
  return true;
}

std::int64_t TSpillFile::GetSize() {
  HandleGuard guard(HandleLock_);
  return Spilled_ ? TPhysicalFile::GetSize() : TBaseFile::GetSize();
}

std::int32_t TSpillFile::CreateFile() {
  HandleGuard guard(HandleLock_);
  // Refused while any handle is open, since starting over would discard the contents under it.
  if (OpenCount() > 0) return -ORVANE_OSEACCES;
  if (Spilled_) {
    // Only a closed spilled file is created again: it starts over in memory.
    OSDeleteFile(FileName_);
    Spilled_ = false;
  }
  ReleaseMemory();
  return TBaseFile::CreateFile();
}

std::int32_t TSpillFile::OpenFile() {
  HandleGuard guard(HandleLock_);
  return Spilled_ ? TPhysicalFile::OpenFile() : TBaseFile::OpenFile();
}

void TSpillFile::CloseFile(std::int32_t Handle) {
  HandleGuard guard(HandleLock_);
  if (Spilled_) {
    TPhysicalFile::CloseFile(Handle);
  } else {
    TBaseFile::CloseFile(Handle);
  }
}

std::int32_t TSpillFile::RenameFile(std::string_view NewName) {
  HandleGuard guard(HandleLock_);
  return Spilled_ ? TPhysicalFile::RenameFile(NewName) : TBaseFile::RenameFile(NewName);
}

std::int32_t TSpillFile::DeleteFile() {
  HandleGuard guard(HandleLock_);
  if (Spilled_) return TPhysicalFile::DeleteFile();
  ReleaseMemory();
  Size_ = 0;
  return 0;
}

std::int32_t TSpillFile::Read(std::int32_t Handle, void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  if (Spilled_) return TPhysicalFile::Read(Handle, Buffer, Count);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  if (Count < 0 || (Count > 0 && Buffer == nullptr)) return -1;
  // The one memory handle serves every caller's handle, so it is placed at the caller's own
  // position before each transfer.
  Memory_.Seek(MemoryHandle_, PositionAt(index), kFileSeekFromStart);
  const std::int32_t done = Memory_.Read(MemoryHandle_, Buffer, Count);
  if (done > 0) PositionAt(index) += done;
  return done;
}

std::int32_t TSpillFile::Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) {
  HandleGuard guard(HandleLock_);
  if (Spilled_) return TPhysicalFile::Write(Handle, Buffer, Count);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  const std::int64_t position = PositionAt(index);
  if (Count < 0 || (Count > 0 && Buffer == nullptr) || position < 0) return -1;
  // An empty write needs no reservation. A refused reservation or a short memory write falls
  // through to the spill below, but a failed empty write answers -1 without spilling.
  if (Count == 0 || ReserveUpTo(position + Count)) {
    Memory_.Seek(MemoryHandle_, position, kFileSeekFromStart);
    // The base keeps the handle's position and the size.
    if (Memory_.Write(MemoryHandle_, Buffer, Count) == Count) return TBaseFile::Write(Handle, Buffer, Count);
    if (Count == 0) return -1;
  }
  if (!Spill()) return -1;
  // Spill leaves the position at 0, so the offset of the pending write is restored before it goes
  // to disk.
  Position_ = position;
  return TPhysicalFile::Write(Handle, Buffer, Count);
}

bool TSpillFile::Flush() {
  HandleGuard guard(HandleLock_);
  return Spilled_ ? TPhysicalFile::Flush() : true;
}

std::int64_t TSpillFile::Seek(std::int32_t Handle, std::int64_t Offset, int Origin) {
  HandleGuard guard(HandleLock_);
  return Spilled_ ? TPhysicalFile::Seek(Handle, Offset, Origin) : TBaseFile::Seek(Handle, Offset, Origin);
}

// Region locks go to the base file before and after a spill alike, so a lock taken in memory is
// released through the same code once the data is on disk.
bool TSpillFile::LockRegion(std::int64_t Offset, std::int64_t Length) {
  return TBaseFile::LockRegion(Offset, Length);
}

bool TSpillFile::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
  return TBaseFile::UnlockRegion(Offset, Length);
}

bool TSpillFile::LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) {
  return TBaseFile::LockRegionEnclosing(Offset, Length, Enclosed);
}

bool TSpillFile::UnlockRegionPart(std::int64_t Offset, std::int64_t Length) {
  return TBaseFile::UnlockRegionPart(Offset, Length);
}

}  // namespace orvane
