// The engine's file abstraction: every table, backup and lock file is read and
// written through a TBaseFile, either a TPhysicalFile over an operating-system
// file (physical_file.h) or a TMemoryFile kept in the process's memory
// (memory_file.h).
//
// Contract:
// - One file object exists per file name and kind; the engine's open-file
//   table (data_engine.h) creates it, hands it to every opener and frees it.
//   Each opener gets its own handle number (1, 2, ... never reused while the
//   object lives) and passes it with every call.
// - Nothing here raises an engine error.  Open, create, rename and delete
//   answer a handle number or 0 on success and a negated engine error code on
//   failure; Read and Write answer the byte count, or -1 on failure (bad
//   arguments included); an unknown handle number makes Read, Write and Seek
//   answer 0 and change nothing.
// - The base class keeps the handle list with one position per handle and a
//   logical size; its Read and Write only move positions and the size (the
//   memory file adds the bytes).  Seek answers the new position, or -1 for an
//   unknown origin or a position that would be negative (nothing changes).
// - Locks: the handle lock (recursive) guards the handle list, positions and
//   size and every read, write and seek; callers that seek and then transfer
//   hold it across both (LockHandles/UnlockHandles), because a physical file
//   shares one position among all its handles.  The region lock guards the
//   byte-range lock list that memory files keep.
// - Region locks of this base (used by memory files) are exclusive ranges
//   kept sorted by start offset; a range that overlaps a held one is refused;
//   an unlock names the start offset of a held range.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

class TDataEngine;

// Seek origins of Seek.
inline constexpr int kFileSeekFromStart = 0;
inline constexpr int kFileSeekFromCurrent = 1;
inline constexpr int kFileSeekFromEnd = 2;

// One byte range locked in this process: End = Start + Length - 1.
struct TLockRegionEntry {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::int64_t Length = 0;
};

// One open handle and its position.
struct TFileHandleEntry {
  std::int32_t Handle = 0;
  std::int64_t Position = 0;
};

class TBaseFile {
 public:
  TBaseFile(TDataEngine* Engine, std::string_view FileName);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  virtual std::int64_t GetSize();
  // A new handle on an emptied file, or a negative code.
  virtual std::int32_t CreateFile();
  // A new handle, or a negative code.
  virtual std::int32_t OpenFile();
  // Drops the handle; an unknown handle is ignored.
  virtual void CloseFile(std::int32_t Handle);
  virtual std::int32_t RenameFile(std::string_view NewName);
  virtual std::int32_t DeleteFile();
  virtual std::int32_t Read(std::int32_t Handle, void* Buffer, std::int32_t Count);
  // Count 0 cuts the file at the handle's position.
  virtual std::int32_t Write(std::int32_t Handle, const void* Buffer, std::int32_t Count);
  virtual bool Flush();
  virtual std::int64_t Seek(std::int32_t Handle, std::int64_t Offset, int Origin);
  // True when the range is now locked by this call; false when it overlaps a
  // held range or is not a range (Length below 1, negative Offset, overflow).
  virtual bool LockRegion(std::int64_t Offset, std::int64_t Length);
  // True when a held range starting at Offset was released (Length is not compared).
  virtual bool UnlockRegion(std::int64_t Offset, std::int64_t Length);
  // Takes a range over Enclosed held ranges that lie wholly inside it (the
  // caller's own), which become part of it; false when any other held range
  // overlaps it or the count differs.
  virtual bool LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed);
  // Releases a part of one held range; the rest on either side stays held.
  virtual bool UnlockRegionPart(std::int64_t Offset, std::int64_t Length);
  // Releases every byte of Runs ((offset, length), ascending, disjoint), each
  // covered wholly by held ranges, in as few system calls as it can; false,
  // nothing released, where that is not so or not done here (the caller
  // then releases them one by one).
  virtual bool UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& Runs);
  // Copies the file's first Bytes as they stand on disk now, without a system
  // call once the file is mapped, when it can be (physical files; the bytes
  // another process wrote are seen at once).  False where it can't: the
  // caller then reads them.
  virtual bool ReadMappedStart(void* Dest, std::size_t Bytes);

  void LockHandles() { HandleLock_.lock(); }
  void UnlockHandles() { HandleLock_.unlock(); }
  void LockRegions() { RegionLock_.lock(); }
  void UnlockRegions() { RegionLock_.unlock(); }

  // Index of Handle in the handle list, or -1.
  int FindHandle(std::int32_t Handle) const;
  // True when a region starts at Offset; Index is its position, or where such
  // a region would be inserted.
  bool FindRegion(std::int64_t Offset, int& Index) const;

  TDataEngine* Engine() const { return Engine_; }
  const std::string& FileName() const { return FileName_; }
  void SetFileName(std::string_view Name) { FileName_ = std::string(Name); }
  std::int32_t OpenCount() const;
  // The position of an open handle (-1 for an unknown handle).
  std::int64_t HandlePosition(std::int32_t Handle) const;

  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool Value) { Exclusive_ = Value; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value) { ReadOnly_ = Value; }
  bool ReadOnlyAttribute() const { return ReadOnlyAttribute_; }
  bool Temporary() const { return Temporary_; }
  void SetTemporary(bool Value) { Temporary_ = Value; }
  bool Hidden() const { return Hidden_; }
  void SetHidden(bool Value) { Hidden_ = Value; }
  bool CreateNew() const { return CreateNew_; }
  void SetCreateNew(bool Value) { CreateNew_ = Value; }

 protected:
  // Position of the handle at Index (caller holds the handle lock).
  std::int64_t& PositionAt(int Index) { return Handles_[static_cast<std::size_t>(Index)].Position; }
  // A new handle entry at position 0 (caller holds the handle lock), or the
  // negated code of running out of handle numbers.
  std::int32_t AddHandle();

  TDataEngine* Engine_;
  mutable std::recursive_mutex HandleLock_;
  mutable std::recursive_mutex RegionLock_;
  std::atomic<bool> Exclusive_{false};
  std::atomic<bool> ReadOnly_{false};
  std::atomic<bool> ReadOnlyAttribute_{false};
  std::atomic<bool> Temporary_{false};
  std::atomic<bool> Hidden_{false};
  std::atomic<bool> CreateNew_{false};
  std::string FileName_;
  std::int64_t Size_ = 0;

 private:
  std::vector<TLockRegionEntry> Regions_;
  std::vector<TFileHandleEntry> Handles_;
  std::int32_t LastHandle_ = 0;
};

}  // namespace orvane
