// THeaderedFile: what the data, index and BLOB files of a table share about
// their 512-byte header: the image held in memory, its modified mark, and
// the fields all three keep at the same places (the change counter in bytes
// 0-3, which moves on with every write of the header and with every change
// made inside a transaction, so that other sessions see the file changed;
// the format version at byte 8; the head of the chain of free units at 25 and
// the next unit number at 29), with what follows from them: the unit count,
// growing by a unit, the corrupt-file error of the kind.
//
// Contract:
// - ReadHeader reads the image (deciphered when HeaderEnciphered) and clears
//   the modified mark; a failed read leaves the image as it was.
//   RefreshHeader reads it again and answers whether the counter moved; an
//   unmodified plain header whose counter on the file's shared mapping is
//   the one held is kept without a read (no system call).
//   RestoreHeader takes an image copied earlier as the one held, unmodified,
//   without reading: the caller vouches that it is the image on disk
//   (checked against the file in a checking build).
//   ChangedOnDisk answers whether the counter on disk differs from the one
//   held, keeping the held image as it is: a plain header's counter comes
//   from the file's shared mapping (no system call), else the image is read
//   in one transfer.
// - WriteHeader writes a modified header, or any with Force: the counter
//   moves on, the byte at the file's modified-mark offset tells whether the
//   header was modified, StampHeader adds what a file notes of the time,
//   then the image goes to offset 0 (enciphered when HeaderEnciphered); the
//   table counts as written and the file is flushed when its session forces
//   flushing.  Answers whether it wrote.
// - MarkHeaderChanged moves the counter on and marks the header modified
//   without writing (a change inside a transaction); with Times, as that
//   many calls would.
// - SetHeader16 and SetHeader32 mark the header modified only when the value
//   changes.
// - The file kind gives its modified-mark offset and its cache tuning (how
//   many recently used units a look-up scans before the hash map, and how
//   many units the cache grows by) once, at construction.
// - WholeUnits answers how many whole units of UnitSize bytes the file holds
//   behind Start, and in Partial the bytes of a cut unit behind them;
//   CutPartialUnit drops such bytes from the end of the file (a repair).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_file_format.h"

namespace orvane {

inline constexpr std::size_t kTableFileHeaderSize = 512;

// What a kind of table file tells its base once.
struct TTableFileKind {
  std::size_t ModifiedMarkOffset = 0;
  std::uint16_t CorruptCode = 0;  // the engine error of a damaged file
  int GrowStep = 0;
};

class THeaderedFile : public TBufferedFile {
 public:
  THeaderedFile(TDataTable* Table, TDataEngine* Engine, const TTableFileKind& Kind);

  int GetGrowStep() const override { return Kind_.GrowStep; }
  [[noreturn]] void RaiseCorrupt() const override;
  // One unit read ahead, unless a kind reads more.
  std::int32_t GetReadAheadLimit() const override { return 1; }
  std::int64_t GetUnitCount() const override {
    return static_cast<std::int64_t>(Header32(kNextUnitOffset)) - 1;
  }
  void IncUnitCount() override;
  // Not when the file would pass the engine's file size limit or the unit
  // numbers are used up.
  bool CanGrowAfter(std::int64_t Appended) override;
  std::uint32_t GetChangeCount() const override { return Header32(kChangeCountOffset); }
  void ReadHeader() override;
  bool RefreshHeader() override;
  void RestoreHeader(const std::array<std::uint8_t, kTableFileHeaderSize>& Image);
  bool ChangedOnDisk();
  bool WriteHeader(bool Force) override;
  void MarkHeaderChanged() override;
  void MarkHeaderChanged(std::uint32_t Times);

  // The header image as held in memory.
  void CopyHeader(std::uint8_t* Dest) const;
  const std::array<std::uint8_t, kTableFileHeaderSize>& HeaderImage() const { return Header_; }
  bool HeaderModified() const { return HeaderModified_; }
  std::uint8_t GetVersion() const { return Header_[kVersionOffset]; }

  // The head of the free units' chain (0: none) and the number the next
  // unit at the end will have; an allocation takes the first, else the next.
  std::int32_t GetFirstFreeUnit() const { return static_cast<std::int32_t>(Header32(kFirstFreeOffset)); }
  void SetFirstFreeUnit(std::int32_t Unit);
  std::int32_t GetNextUnitNo() const { return static_cast<std::int32_t>(Header32(kNextUnitOffset)); }
  std::int32_t GetFirstFreeOrNext() const {
    const std::int32_t firstFree = GetFirstFreeUnit();
    return firstFree != 0 ? firstFree : GetNextUnitNo();
  }

 protected:
  static constexpr std::size_t kChangeCountOffset = 0;
  static constexpr std::size_t kVersionOffset = 8;
  static constexpr std::size_t kFirstFreeOffset = 25;
  static constexpr std::size_t kNextUnitOffset = 29;

  // Whether the image is enciphered on disk: with the table's cipher, unless
  // a file says otherwise.
  virtual bool HeaderEnciphered() const { return TableEncrypted(); }
  // Called by WriteHeader just before the image is written.
  virtual void StampHeader() {}

  std::uint16_t Header16(std::size_t Offset) const { return LoadLE16(Header_.data() + Offset); }
  std::uint32_t Header32(std::size_t Offset) const { return LoadLE32(Header_.data() + Offset); }
  void SetHeader16(std::size_t Offset, std::uint16_t Value);
  void SetHeader32(std::size_t Offset, std::uint32_t Value);

  std::int64_t WholeUnits(std::int64_t Start, std::int64_t UnitSize, std::int64_t& Partial);
  void CutPartialUnit(std::int64_t Bytes);

  std::array<std::uint8_t, kTableFileHeaderSize> Header_{};
  bool HeaderModified_ = false;

 private:
  // The counter from the file's shared mapping; false for an enciphered
  // header or a file that cannot be mapped.
  bool ReadMappedCounter(std::uint32_t& Counter);

  TTableFileKind Kind_;
};

}  // namespace orvane
