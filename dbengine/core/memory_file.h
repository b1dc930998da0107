// A file kept in the process's memory: in-memory databases and temporary
// tables.
//
// Contract:
// - The content lives in 65,536-byte blocks: byte n lies in block n / 65,536
//   at offset n % 65,536.  A block's bytes are undefined when added and are
//   never read past the end, which moves only over bytes written or zeroed.
//   Blocks come from and go back to the process's spare slabs
//   (spare_slabs.h), so a temporary table dropped leaves its memory for the
//   next one rather than to the system.
//   The capacity (bytes held in blocks) is a multiple of 65,536 and never
//   shrinks except to 0 (CreateFile, SetCapacity(0)).  A cut leaves the bytes
//   past the new end as they were; a write or cut beyond the end zeroes the
//   gap it leaves, so the file reads as on disk.
// - A memory file holds at most kMaxMemoryFileSize (2^31 - 1) bytes: a write or
//   cut that would reach beyond it, at a negative position, with a negative
//   count or a null buffer, or for which memory runs out, answers -1 and
//   changes nothing.
// - The content outlives every handle: closing the last handle keeps it; the
//   open-file table decides when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/core/base_file.h"

namespace orvane {

inline constexpr std::int32_t kMemoryFileBlockSize = 65536;
inline constexpr std::int64_t kMaxMemoryFileSize = 0x7FFFFFFF;

class TMemoryFile : public TBaseFile {
 public:
  TMemoryFile(TDataEngine* Engine, std::string_view FileName);
  ~TMemoryFile() override;

  std::int32_t CreateFile() override;
  std::int32_t Read(std::int32_t Handle, void* Buffer, std::int32_t Count) override;
  std::int32_t Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) override;

  // Bytes of 0 or less frees every block.  Otherwise rounds Bytes up to a
  // multiple of the block size and appends blocks until the capacity reaches
  // it.  False (capacity unchanged) beyond the size limit or
  // when memory runs out.
  bool SetCapacity(std::int64_t Bytes);
  std::int64_t Capacity() const;

 private:
  void CopyOut(std::int64_t Position, std::uint8_t* Buffer, std::int32_t Count) const;
  void CopyIn(std::int64_t Position, const std::uint8_t* Buffer, std::int32_t Count);
  void ZeroRange(std::int64_t From, std::int64_t To);

  // Gives every block back to the spare slabs.
  void ReleaseBlocks();
  std::uint8_t* Block(std::size_t Index) const { return reinterpret_cast<std::uint8_t*>(Blocks_[Index].get()); }

  std::vector<std::unique_ptr<std::byte[]>> Blocks_;
};

}  // namespace orvane
