// A temporary disk file that starts in memory: the files of a canned SELECT
// result, which most often live a few microseconds and hold a few rows.
//
// Contract:
// - TMemoryBudget is the memory that every spill file of one engine may hold
//   together (Limit, in bytes; 0 keeps every file on disk).  A file takes
//   from it in whole 65,536-byte blocks as it grows and gives them back when
//   it spills, is emptied by CreateFile, deleted or freed.  Thread-safe.
// - TSpillFile behaves as a TPhysicalFile of its name.  Until it spills, its
//   bytes live in memory: nothing exists on disk, Flush does nothing,
//   DeleteFile and RenameFile touch no disk entry, each handle keeps its own
//   position.
// - A write that would grow it past what the budget gives spills it: the
//   file is created on disk new and owner-only (never over an existing entry
//   or through a link), all its bytes are written there and the memory goes
//   back; from then on it is a physical file (shared position).  A spill that
//   fails (the system refuses the create or the write) fails that write with
//   -1, the content stays in memory and nothing is left on disk.
// - Byte-range locks are the in-process ranges of TBaseFile both before and
//   after a spill: the file is created new in a folder of the process's own
//   and opened exclusively, so no other process takes part.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "dbengine/core/memory_file.h"
#include "dbengine/core/physical_file.h"

namespace orvane {

inline constexpr std::int64_t kDefaultTemporaryFileMemory = std::int64_t{64} << 20;

class TMemoryBudget {
 public:
  explicit TMemoryBudget(std::int64_t Limit) : Limit_(Limit) {}

  void SetLimit(std::int64_t Bytes) { Limit_.store(Bytes < 0 ? 0 : Bytes, std::memory_order_relaxed); }
  std::int64_t Limit() const { return Limit_.load(std::memory_order_relaxed); }
  std::int64_t Used() const { return Used_.load(std::memory_order_relaxed); }
  // Takes Bytes when Used + Bytes stays within the limit; false changes nothing.
  bool Take(std::int64_t Bytes);
  void Give(std::int64_t Bytes) { Used_.fetch_sub(Bytes, std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> Limit_;
  std::atomic<std::int64_t> Used_{0};
};

class TSpillFile : public TPhysicalFile {
 public:
  TSpillFile(TDataEngine* Engine, std::string_view FileName, TMemoryBudget& Budget);
  ~TSpillFile() override;

  // True once the content moved to the disk file.
  bool Spilled() const;

  std::int64_t GetSize() override;
  std::int32_t CreateFile() override;
  std::int32_t OpenFile() override;
  void CloseFile(std::int32_t Handle) override;
  std::int32_t RenameFile(std::string_view NewName) override;
  std::int32_t DeleteFile() override;
  std::int32_t Read(std::int32_t Handle, void* Buffer, std::int32_t Count) override;
  std::int32_t Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) override;
  bool Flush() override;
  std::int64_t Seek(std::int32_t Handle, std::int64_t Offset, int Origin) override;
  bool LockRegion(std::int64_t Offset, std::int64_t Length) override;
  bool UnlockRegion(std::int64_t Offset, std::int64_t Length) override;
  bool LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) override;
  bool UnlockRegionPart(std::int64_t Offset, std::int64_t Length) override;

 private:
  // Takes from the budget what holding End bytes needs; false when it can't.
  bool ReserveUpTo(std::int64_t End);
  // Frees the memory and gives it back to the budget.
  void ReleaseMemory();
  // Moves the content to a new owner-only disk file; false (nothing on disk)
  // when the system refuses.
  bool Spill();

  TMemoryBudget& Budget_;
  TMemoryFile Memory_;
  std::int32_t MemoryHandle_ = 0;
  std::int64_t Reserved_ = 0;
  bool Spilled_ = false;
};

}  // namespace orvane
