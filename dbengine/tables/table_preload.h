// Reading a table's files in large runs for a pass over all of it.
//
// The BLOB file reads one block per miss on its own; TBlobPassReadAhead lets
// it read up to Blocks following blocks at once while a pass walks chains
// that mostly run upwards through the file.
//
// PreloadTableUnits brings every record and BLOB block of the cursor's open
// table into the caches in runs of large reads, file by file, when the
// file's cache holds all of its units; a pass that then visits them in
// another order (an index's) finds them there instead of reading each one
// alone.  It answers whether both files are now wholly cached.  Reads go
// through the caches' own path, so an enciphered table is deciphered as
// usual; a cache dropped by another process ends the preload early.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvane {

class TBlobFile;
class TBufferedFile;
class TDataCursor;
class TDataFile;
class TTableCursor;

class TBlobPassReadAhead {
 public:
  TBlobPassReadAhead(TTableCursor& Cursor, std::int32_t Blocks);
  ~TBlobPassReadAhead();
  TBlobPassReadAhead(const TBlobPassReadAhead&) = delete;
  TBlobPassReadAhead& operator=(const TBlobPassReadAhead&) = delete;

 private:
  TBlobFile* File_ = nullptr;
  std::int32_t Kept_ = 1;
};

// Units a preload or a pass reads at once.
inline constexpr std::int32_t kPreloadRun = 256;

bool PreloadTableUnits(TTableCursor& Cursor);

// Reads units First..First+Count-1 of File into Images (Count x unit size
// bytes) in large reads past the cache, deciphered as the cache would
// decipher them; for a pass that knows no unit is newer in the cache than
// in the file, over units the file holds (else 9217).
void ReadUnitRun(TBufferedFile& File, std::int64_t First, std::int64_t Count, std::uint8_t* Images);

// The units of File a pass past the cache reads at once: about 64 KB, at
// least a preload's worth.
std::int32_t PassRunUnits(const TBufferedFile& File);

// True when a pass may read File's units past its cache: the file holds the
// newest bytes of every unit (none newer in the cache or the spill file) and
// the table is not enciphered.
bool PassMayReadPastCache(const TBufferedFile& File);

// Units of a file read a run at a time for a pass upwards through it.
class TUnitRunReader {
 public:
  // Runs of RunUnits units, none beyond unit Last.
  TUnitRunReader(TBufferedFile& File, std::int64_t Last, std::int32_t RunUnits);
  // The image of unit Number (1..Last), valid until the next call.
  const std::uint8_t* Unit(std::int64_t Number);
  // True when unit Number is in the run at hand.
  bool Holds(std::int64_t Number) const { return Number >= First_ && Number < First_ + Count_; }

 private:
  TBufferedFile& File_;
  std::int64_t Last_;
  std::int64_t RunUnits_;
  std::size_t UnitSize_;
  std::int64_t First_ = 0;
  std::int64_t Count_ = 0;
  std::vector<std::uint8_t> Images_;
};

// The record images of a pass upwards through a data file in stored order.
// A record the cache holds is copied from its buffer, as a cache hit would
// hand it out (no file read, no read mark, no change check).  The others are
// read a run at a time past the cache; such a run serves a slot only while the
// file vouches that no unit is newer in its cache or spill file than on
// disk, nothing changed the file's units since the run was read (its unit
// change count and its header's change counter stand where they stood) and
// the table is not enciphered; otherwise it answers false and the caller
// reads the record through the cache.  A run is read only for the slot
// right after the one asked last, so scattered reads stay with the cache.
// Before a run is read, Cursor (when given) takes the table's read mark and
// checks for other sessions' changes, as a cache miss would; a change found
// there answers false.
class TRecordRunReader {
 public:
  // Copies record Slot into Dest (Size bytes, zero beyond the unit) as the
  // cache would hold it: a live record's link carries its slot.
  bool Read(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot, std::uint8_t* Dest, std::size_t Size);
  // The image of record Slot where it lies (its cache buffer or the run at
  // hand), at least Size bytes, for a look before a copy: valid until the
  // next call or change of the table, its link not yet set to the slot.
  // nullptr where Read would answer false or the image is shorter than Size.
  const std::uint8_t* Peek(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot, std::size_t Size);
  // Copies Image, Peek's or PeekCached's answer for Slot with that Size, into
  // Dest as Read would.
  static void CopyPeeked(const std::uint8_t* Image, std::int32_t Slot, std::uint8_t* Dest, std::size_t Size);
  // Peek's answer for a slot the cache holds, Units the file's unit count;
  // nullptr for any other (Peek then decides).
  const std::uint8_t* PeekCached(TDataFile& File, std::int32_t Slot, std::int64_t Units, std::size_t Size);
  // Copies record Slot into Dest as Read would when the cache holds it
  // (PeekCached); false, Dest untouched, when it does not.  Reads nothing.
  // A slot noted by NoteLoadedAhead is found without the cache's prefetch.
  bool ReadCached(TDataFile& File, std::int32_t Slot, std::uint8_t* Dest, std::size_t Size);
  // Notes that the reader's look or hint ahead has just loaded record Slot's
  // memory (its buffer object and data), so that ReadCached, a few reads
  // on, asks the processor for nothing more.  A memory of the last slots
  // noted only: a later slot may take the place of an earlier one.
  void NoteLoadedAhead(std::int32_t Slot) { LoadedAhead_[static_cast<std::uint32_t>(Slot) % kLoadedAheadSlots] = Slot; }
  // The image of record Slot in the run at hand while it is current, or
  // nullptr: no read, no change (a look aside from the pass's own order).
  const std::uint8_t* AtHand(const TDataFile& File, std::int32_t Slot) {
    return RunCurrent(File) && Run_->Holds(Slot) ? Run_->Unit(Slot) : nullptr;
  }

 private:
  bool RunCurrent(const TDataFile& File) const;
  // The image of Slot and the bytes it holds (Held), or nullptr.
  const std::uint8_t* Locate(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot, std::size_t Size,
                             std::size_t& Held);
  // PeekCached; with SkipLoaded, a slot noted by NoteLoadedAhead is found
  // without the cache's prefetch.
  const std::uint8_t* FindCachedImage(TDataFile& File, std::int32_t Slot, std::int64_t Units, std::size_t Size,
                                      bool SkipLoaded);

  std::unique_ptr<TUnitRunReader> Run_;
  const TDataFile* File_ = nullptr;
  std::uint64_t UnitChanges_ = 0;
  std::uint32_t HeaderChanges_ = 0;
  std::int64_t Units_ = 0;
  std::int32_t LastSlot_ = 0;
  // The slots NoteLoadedAhead noted last, each at its slot modulo the count.
  static constexpr std::uint32_t kLoadedAheadSlots = 32;
  std::array<std::int32_t, kLoadedAheadSlots> LoadedAhead_{};
};

}  // namespace orvane
