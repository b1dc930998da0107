// TBufferedFile: a table file read and written in fixed-size units (records,
// index pages, BLOB blocks) through a cache of TBuffer objects.  How the cache
// picks victims, spills, reads ahead and writes is told with its code
// (buffered_file.cpp).
//
// Contract:
// - Units are numbered from 1; unit n lies at GetFirstUnitOffset() +
//   (n - 1) x GetUnitSize().  A buffer holds GetUnitDataSize() bytes of one
//   unit; LoadFrom and SaveTo convert between a unit's file image and the
//   buffer (this is where a table file deciphers and enciphers its units).
// - GetBuffer hands out the pinned buffer of a unit; every successful call is
//   paired with ReleaseBuffer.  Asking for unit count + 1 appends a zeroed,
//   modified unit that exists only in the cache until it is flushed.  A false
//   answer means that another process changed the table and the caches were
//   dropped: the caller starts its operation again.  Dropping a cache
//   (FreeAllBuffers) frees pinned buffers too, so a caller releases what it
//   holds before a call that may drop the cache.
// - Only buffers that are neither modified nor pinned are recycled or freed.
//   Inside a transaction nothing of it reaches the table file before its
//   commit: a full cache puts modified units in a spill file of its own in
//   the session's private folder; FlushBuffers writes them in place and
//   FreeAllBuffers (rollback, close) drops them.
// - Faults of the cache itself raise RaiseCorrupt of the file kind; short
//   reads and writes raise 9217 and 9218.
// - The caches take no lock of their own: a session, with its open tables,
//   is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/buffer_table.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/spill_slots.h"
#include "dbengine/core/table_services.h"
#include "dbengine/core/unit_number_set.h"

namespace orvane {

class TBufferedFile;
class TUnitSpillFile;
class TKnownFileBytes;

// The most bytes one write of a flush moves.
inline constexpr std::int64_t kMaxFlushWriteBytes = 1024 * 1024;
// Modified units at most this far apart are written in one span.
inline constexpr std::int64_t kFlushGapBytes = 8192;
// The most units a miss reads for a cursor beyond the one missed when they
// do not follow it (GetScatteredReadAhead).
inline constexpr std::int32_t kMaxScatteredReadAhead = 32;
// The most buffer objects a file keeps for its next units when its units
// are dropped for a refill (DropUnitsForRefill).
inline constexpr std::size_t kReusableBuffers = 64;
// The most bytes of before-images (BeforeImage) a file keeps.
inline constexpr std::int64_t kBeforeImageBytes = 16LL << 20;
// Before-images are kept in blocks of this size.
inline constexpr std::int64_t kBeforeImageBlockBytes = 64 * 1024;

// What a file knows of its units that are newer in memory than on disk:
// how many of its buffers are modified, and a count that moves each time a
// buffer becomes modified, a unit is spilled, the file is written or its
// cache is dropped.  A reader that took unit images from the file at one
// value of Changes, with Modified at 0 and nothing spilled, may keep using
// them while Changes stays there.
// Changes take their values from one count for the whole process, so a file
// object made where another was never repeats a value that one showed.
struct TUnitChangeTally {
  std::int64_t Modified = 0;
  std::uint64_t Changes = NextUnitChange();

  static std::uint64_t NextUnitChange() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  void Moved() { Changes = NextUnitChange(); }
};

// A buffer's modified flag, used as a bool; setting and clearing it keeps
// the tally of the buffer's file (none for a buffer of no file).
class TModifiedFlag {
 public:
  explicit TModifiedFlag(TUnitChangeTally* Tally) : Tally_(Tally) {}
  ~TModifiedFlag() { *this = false; }
  TModifiedFlag(const TModifiedFlag&) = delete;
  TModifiedFlag& operator=(const TModifiedFlag& Other) { return *this = static_cast<bool>(Other); }
  TModifiedFlag& operator=(bool Value) {
    if (Value) FileImage_ = false;
    if (Value == Set_) return *this;
    Set_ = Value;
    if (Tally_ != nullptr) {
      Tally_->Modified += Value ? 1 : -1;
      if (Value) Tally_->Moved();
    }
    return *this;
  }
  operator bool() const { return Set_; }
  // Whether the buffer holds exactly the bytes the file holds for its unit
  // (TBufferedFile::UnitsSaveAsHeld); becoming modified clears it.
  bool FileImage() const { return FileImage_; }
  void SetFileImage(bool Value) { FileImage_ = Value; }

 private:
  TUnitChangeTally* Tally_;
  bool Set_ = false;
  bool FileImage_ = false;
};

// One cached unit.
class TBuffer {
 public:
  // Sized to File's unit data size.  A buffer made in a unit pool keeps its
  // data in Storage (zeroed here, unless Storage comes Filled) as long as it
  // fits there.
  explicit TBuffer(TBufferedFile* File, TUnitStorage Storage = {});
  // Sized to Size bytes (a kind that sizes its block itself).
  TBuffer(TBufferedFile* File, std::size_t Size, TUnitStorage Storage = {});
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Copies Modified, Number and as many data bytes as the smaller size holds.
  virtual void Assign(const TBuffer& Other);
  // Copies Size() bytes from Source; sets Modified.
  virtual void SetData(const void* Source);
  // Copies Size() bytes to Dest.
  virtual void GetData(void* Dest) const;
  // Zero-fills the whole allocated block and clears Modified.  Arg is the
  // caller's initialisation value (the index number for pages).
  virtual void Initialize(std::int32_t Arg);
  // Copies the unit from its file image of ImageSize bytes (at most Size()
  // bytes are taken); clears Modified.  The image may be changed in place.
  virtual void LoadFrom(std::uint8_t* Image, std::size_t ImageSize);
  // Copies the buffer into the unit's file image (at most ImageSize bytes);
  // clears Modified.
  virtual void SaveTo(std::uint8_t* Image, std::size_t ImageSize);
  // Writes all ImageSize bytes of the image SaveTo would write now, leaving
  // the buffer as it is; false (Image untouched) when the kind can't tell
  // them so: by default, for an enciphered unit, or for a buffer that does
  // not span the image.
  virtual bool ImageTo(std::uint8_t* Image, std::size_t ImageSize) const;

  bool SameAs(const TBuffer& Other) const;
  // Byte-wise equality of Size() bytes with Bytes.
  bool SameData(const void* Bytes) const;

  void SetNumber(std::int32_t Value) { Number = Value; }
  // Sets the logical size, growing the allocated block when needed.
  void SetSize(std::size_t Value) {
    if (Value != Size_) Modified.SetFileImage(false);
    if (Value > Allocated_ || Data_ == nullptr) Reserve(Value);
    Size_ = Value;
  }
  // Grows the allocated block to at least Capacity bytes (zeroed beyond the
  // old block), keeping the data and the logical size.
  void Reserve(std::size_t Capacity);
  // Like Reserve, for a caller that sets every byte afterwards: a grown
  // block is neither copied nor zeroed.
  void ReserveForOverwrite(std::size_t Capacity);
  std::size_t Size() const { return Size_; }
  std::size_t AllocatedSize() const { return Allocated_; }
  std::uint8_t* Data() { return Data_; }
  const std::uint8_t* Data() const { return Data_; }
  TBufferedFile* File() const { return File_; }
  // The pool the buffer was made in, nullptr for one made with new.
  TUnitPool* Pool() const { return Pool_; }

  void Pin();
  // Lowers the pin count, never below 0.
  void Release();

  TModifiedFlag Modified;
  // Whether the buffer's bytes are known to be the file's bytes of its unit:
  // set when the unit is read from the table file or written there, cleared
  // by any change made through the buffer (see the file's contract).
  bool HoldsFileImage() const { return Modified.FileImage(); }
  // Drops that knowledge: for a writer that changes the bytes without
  // marking the buffer modified.
  void ForgetFileImage() { Modified.SetFileImage(false); }

 protected:
  // Initialize for a kind that reads no byte past Size() and writes or
  // zeroes every byte it adds when it grows: clears Modified, bytes untouched.
  void InitializeKeepingBytes();

 private:
  friend class TBufferedFile;
  // The file's marks (kInCache, kInFreeList, kUsed).
  std::uint8_t CacheMarks_ = 0;
  // The file's before-image round in which this buffer was offered for a
  // copy (0: none), and where its copy lies (-1: none was kept).
  std::uint32_t BeforeImageRound_ = 0;
  std::int32_t BeforeImagePlace_ = -1;

 public:
  std::uint16_t PinCount = 0;
  std::int32_t Number = 0;
  // The use list the buffer is in.
  TBuffer* Next = nullptr;
  TBuffer* Prior = nullptr;

 private:
  // Tells the file when this buffer is now clean and unpinned.
  void NoteIfVictim();

  TBufferedFile* File_;
  TUnitPool* Pool_;
  // The data: the pool's storage, or Heap_ once grown past it.
  std::uint8_t* Data_ = nullptr;
  std::unique_ptr<std::uint8_t[]> Heap_;
  std::size_t Allocated_ = 0;
  std::size_t Size_ = 0;
};

class TBufferedFile : public TEngineFile {
 public:
  TBufferedFile(TDataTable* Table, TDataEngine* Engine);
  // Frees the buffers; a table file is closed by its own class first.
  ~TBufferedFile() override;

  // Table files name their errors with the table's and database's names.
  std::string GetFileName() const override;
  std::string GetErrorDatabaseName() const override;

  // Opens only when not opened; Close frees every buffer first.
  void Open() override;
  void Close() override;
  void CreateFile() override;

  // The file kind; its buffers are made in UnitPool().  A new buffer is in
  // the state Initialize(InitArg) leaves, so that it is set up once.
  virtual TOwnedBuffer CreateBuffer(std::int32_t InitArg) = 0;
  // A new buffer as CreateBuffer(0) makes it, then holding the Count bytes
  // at Bytes (at most its size) in place of its first zeroes.
  virtual TOwnedBuffer CreateBufferHolding(const std::uint8_t* Bytes, std::size_t Count);
  [[noreturn]] virtual void RaiseCorrupt() const = 0;
  // Whether one more unit may be added once Appended more units have been
  // (0: now).  False for some Appended stays false for every larger one.
  virtual bool CanGrowAfter(std::int64_t Appended) = 0;
  // Raises 9479 when one more unit may not be added now.
  void CheckCanGrow();
  // A run of up to Count appends: when the file can take all of them, the
  // appends of the run skip CheckCanGrow; when it cannot, each one is
  // checked, so the same append fails as without the run.  EndAppendRun
  // closes it (TAppendRun does both).
  void BeginAppendRun(std::int64_t Count);
  void EndAppendRun() { GrowthCheckedTo_ = -1; }
  virtual void IncUnitCount() = 0;
  virtual std::int32_t GetMaxBufferCount() const = 0;
  virtual std::int32_t GetReadAheadLimit() const = 0;
  virtual std::uint32_t GetUnitSize() const = 0;
  virtual std::uint32_t GetUnitDataSize() const = 0;
  // Whether every buffer's SaveTo writes all GetUnitSize() bytes of its
  // image, whatever the buffer holds.
  virtual bool SaveWritesWholeUnit() const { return false; }
  // Whether a buffer of unit size is its unit's file image byte for byte
  // (LoadFrom and SaveTo copy, no cipher, no packing): only such a kind
  // marks file images (HoldsFileImage) and keeps before-images.
  virtual bool UnitsSaveAsHeld() const { return false; }
  virtual std::int64_t GetFirstUnitOffset() const = 0;
  virtual std::int64_t GetUnitCount() const = 0;
  virtual std::uint32_t GetChangeCount() const = 0;
  virtual int GetGrowStep() const = 0;
  // Units to read for Cursor in Direction: 1 here.
  virtual std::int32_t GetReadAheadCount(TDataCursor* Cursor, int Direction);
  // Whether a miss that does not continue the last read (a seek) reads
  // ahead only into free room of the cache: true for kinds whose readers
  // jump between units, so that a lookup in a full cache neither reads nor
  // recycles the neighbours it will not use.
  virtual bool SeeksReadIntoRoomOnly() const { return false; }
  // Units other than the one missed that Cursor will read next in Direction
  // though they do not follow it, into Numbers (at most
  // kMaxScatteredReadAhead): none here.
  virtual std::int32_t GetScatteredReadAhead(TDataCursor* /*Cursor*/, int /*Direction*/, std::int32_t* /*Numbers*/) {
    return 0;
  }
  // Sets the cache capacity to GetMaxBufferCount and ReadAheadLimit.
  virtual void ResetCache();
  virtual void ReadHeader() = 0;
  // Writes the header when modified or Force; answers whether it wrote.
  virtual bool WriteHeader(bool Force) = 0;
  virtual void MarkHeaderChanged() = 0;
  // Drops every unit: frees the buffers and cuts the file behind the header
  // area.  The file kinds then reset their header counters.
  virtual void Empty();
  virtual void VerifyHeader() = 0;
  virtual bool CheckHeader(TDataCursor* Cursor, bool VerifyOnly) = 0;
  // Re-reads the header; true when its change counter moved.
  virtual bool RefreshHeader() = 0;

  bool GetBuffer(TDataCursor* Cursor, std::int32_t InitArg, std::int32_t Number, bool ReadAhead,
                 int Direction, TBuffer*& Buffer);
  // Unpins a buffer from GetBuffer; nullptr is allowed.
  void ReleaseBuffer(TBuffer* Buffer);
  // Appends unit count + 1 holding the Count bytes at Bytes (at most its
  // size; zeroes after them): what GetBuffer's append, a copy of the bytes
  // and ReleaseBuffer leave, without the zeroing the copy overwrites.  The
  // unit is modified and not pinned; answers its buffer.
  TBuffer* AppendUnitHolding(const std::uint8_t* Bytes, std::size_t Count);
  // Writes the modified buffers; true when something was written.
  bool FlushBuffers(bool SkipPinned);
  // The file's bytes a caller has just read (known_file_bytes.h): the next
  // FlushBuffers takes the units between the modified ones from them, and
  // drops them.  The caller drops them itself when no flush comes before the
  // file's next write.
  void OfferKnownBytes(std::shared_ptr<const TKnownFileBytes> Bytes) { KnownBytes_ = std::move(Bytes); }
  void DropKnownBytes() { KnownBytes_.reset(); }
  void FreeAllBuffers();
  // Drops every unit as FreeAllBuffers does, for a file emptied in memory
  // that is about to take new units: up to kReusableBuffers of the unpinned
  // buffer objects stay with the file, and the next units it makes
  // (NewBuffer) take them, initialised as new ones, before making new ones.
  // FreeAllBuffers and Close free them.
  void DropUnitsForRefill();
  std::size_t ReusableBufferCount() const { return Reusable_.size(); }
  void TrimBuffers();
  // First-unit offset + unit count x unit size.
  std::int64_t GetEndOffset() const;

  TDataTable* Table() const { return Table_; }
  // The session of the owning table (nullptr when none).
  TDataSession* Session() const;
  // Marks the owning table as written since it was opened.
  void MarkTableWritten();
  // Flushes the file when the session's force-flush setting is on.
  void FlushIfForced();
  // True when the owning table is encrypted.
  bool TableEncrypted() const;

  // Reads Size bytes at Offset under the handle lock (ORVANE_READERR when the
  // seek fails), then deciphers them with the table's cipher when Decipher.
  // For areas outside the cached units: headers and descriptors.
  void ReadArea(std::int64_t Offset, void* Buffer, std::size_t Size, bool Decipher);
  // Writes Size bytes at Offset under the handle lock (ORVANE_WRITEERR when the
  // seek fails), enciphering a copy first when Encipher; Buffer is not changed.
  void WriteArea(std::int64_t Offset, const void* Buffer, std::size_t Size, bool Encipher);

  std::size_t BufferCount() const { return Units_.Size(); }
  // Readies the cache's lookup for Count more units than it holds, as far
  // as its capacity goes: a caller about to add many units in a row.
  void ExpectMoreUnits(std::int64_t Count);
  std::size_t Capacity() const { return Capacity_; }
  // The cached unit numbers in ascending order.
  std::vector<std::int32_t> CachedNumbers() const;
  // The numbers of the modified cached units in ascending order.
  std::vector<std::int32_t> ModifiedNumbers() const;
  // The same, only those numbered up to Last: the walk stops at the first
  // modified unit past Last, and MoreAfter tells whether there is one.  For
  // a caller that needs only the units the file already holds (appended
  // units, past them, cost nothing each).
  std::vector<std::int32_t> ModifiedNumbersUpTo(std::int32_t Last, bool& MoreAfter) const;
  // The spilled unit numbers in ascending order, and the spill file's name
  // (empty when there is none).
  std::vector<std::int32_t> SpilledNumbers() const;
  const std::string& SpillFileName() const;
  // The bytes of the spill file mapped into memory (0 when none).
  std::size_t SpillMappedBytes() const;
  // The bytes the file held for unit Number when a buffer holding them was
  // first handed out in the running transaction (GetUnitSize() bytes), or
  // nullptr when none were kept.
  // The copy is found through the unit's buffer: a unit that left the cache
  // since (spilled or recycled) has none.
  const std::uint8_t* BeforeImage(std::int32_t Number) const {
    const TBuffer* buffer = BeforeCount_ == 0 ? nullptr : Units_.Find(Number);
    if (buffer == nullptr || buffer->BeforeImageRound_ != BeforeRound_ || buffer->BeforeImagePlace_ < 0) {
      return nullptr;
    }
    const auto place = static_cast<std::size_t>(buffer->BeforeImagePlace_);
    return BeforeBlocks_[place / kBeforeImageBlockBytes].data() + place % kBeforeImageBlockBytes;
  }
  // The copies kept in the running round (some may have lost their unit).
  std::size_t BeforeImageCount() const { return BeforeCount_; }
  // The GetUnitSize() bytes the next flush writes for unit Number, into
  // Dest: only for a unit whose cached buffer is modified and can tell its
  // image (TBuffer::ImageTo); false otherwise.
  bool ModifiedUnitImage(std::int32_t Number, std::uint8_t* Dest) const {
    const TBuffer* buffer = Units_.Find(Number);
    return buffer != nullptr && buffer->Modified && GetUnitSize() > 0 &&
           buffer->ImageTo(Dest, static_cast<std::size_t>(GetUnitSize()));
  }
  // The file's tally of units newer in memory than on disk.
  TUnitChangeTally* ChangeTally() { return &Tally_; }
  // True when no unit of the file is newer in its cache or its spill file
  // than in the file itself.
  bool FileHoldsNewest() const { return Tally_.Modified == 0 && Spilled_.Empty(); }
  // The count of Tally's changes (see TUnitChangeTally).
  std::uint64_t UnitChanges() const { return Tally_.Changes; }
  // Counts every modified buffer of the cache and raises an engine check
  // when the tally does not agree (buffers of the file outside the cache
  // count as well, so the tally may only be higher).
  void CheckChangeTally() const;
  // The cached buffer of a unit, or nullptr (no pin, no use-list change).
  TBuffer* FindCached(std::int32_t Number) const {
    TBuffer* found = Units_.Find(Number);
    if (found != nullptr) {
      // A scan asks for the following units next.
      if (Number == LastFound_ + 1) {
        PrefetchFollowing(Number);
      } else {
        PrefetchBlock(found);
      }
      LastFound_ = Number;
    }
    return found;
  }
  // As FindCached for a reader that takes what it needs of the unit at once
  // and keeps no hold on it (no pin, not noted as handed out): a hit counts
  // as a use for the cache's choice of victims, as GetBuffer's does.  With
  // ForData false the reader reads only buffer objects, so the look ahead
  // for the following units loads no data.
  const TBuffer* FindCachedInUse(std::int32_t Number, bool ForData = true) const;
  // As FindCached, without its note for the next look (a look aside from
  // the reader's own order).
  const TBuffer* PeekCached(std::int32_t Number) const { return Units_.Find(Number); }
  // As FindCached for a reader whose own hint loaded the unit a few steps
  // ago: the look is noted, nothing is prefetched.
  const TBuffer* FindCachedLoaded(std::int32_t Number) const {
    const TBuffer* found = Units_.Find(Number);
    if (found != nullptr) LastFound_ = Number;
    return found;
  }
  // Copies the file images of units First, First + 1, ... into Images
  // (GetUnitSize() bytes each, one after the other) while cached buffers
  // hold them (HoldsFileImage), at most Count; answers how many it copied:
  // unit First + the answer, when below Count, has no cached file image.
  std::int32_t CopyCachedFileImages(std::int32_t First, std::int32_t Count, std::uint8_t* Images) const;
  // Hints for a reader of unit Number a few steps from now, each meant a
  // step after the one before: the unit's place in the cache, its buffer
  // object (its place loaded), its data (its object loaded).  No answer, no
  // change; a unit away from its home place is passed over.
  void PrefetchUnitPlace(std::int32_t Number) const { Units_.PrefetchHome(Number); }
  void PrefetchUnitObject(std::int32_t Number) const;
  void PrefetchUnitData(std::int32_t Number) const;
  // Reads units First..First+Count-1 straight from the file into Images
  // (Count x GetUnitSize() bytes) in one transfer, past the cache: for a
  // caller that knows no unit is newer in the cache or the spill file than
  // in the file, and that the units are stored as they are held (not
  // enciphered).  Answers the number of whole units the file held.
  std::int32_t ReadUnitImages(std::int32_t First, std::int32_t Count, std::uint8_t* Images);
  // Called when Buffer may have become clean and unpinned: a cached one that
  // is moves to the head of the free list.
  void NoteVictimCandidate(TBuffer* Buffer);

  std::int32_t ReadAheadLimit = 1;

 protected:
  // A kind whose readers leave values in the cache to take them later sets
  // this; SettleCacheReaders then runs before anything hands out, loads,
  // recycles, writes or drops a unit of the file, and clears it.
  bool CacheReadersPending = false;
  virtual void SettleCacheReaders() {}
  void BeforeCacheChange() {
    ++CacheChanges_;
    if (CacheReadersPending) SettleCacheReaders();
  }
  // Moves at every BeforeCacheChange: while it stays, every cached unit is
  // as it was.
  std::uint64_t CacheChanges() const { return CacheChanges_; }

  // Where the file kind makes its buffers.
  TUnitPool& UnitPool() { return UnitPool_; }
  // M div (unit data size + the size of one buffer object), or C for a unit
  // data size of 0; then at most C and at least 1.
  std::int32_t ComputeMaxBufferCount(std::int32_t MaxMemory, std::int32_t MaxCount) const;

 private:
  std::uint64_t CacheChanges_ = 0;

  TBuffer* AcquireBuffer(std::int32_t InitArg, std::int32_t Number);
  TBuffer* NewBuffer(std::int32_t InitArg, std::int32_t Number);
  TBuffer* RecycleBuffer(std::int32_t InitArg, std::int32_t Number);
  // The oldest unused clean unpinned buffer, or nullptr.
  TBuffer* FindVictim();
  // LoadFrom, then the buffer is noted as a victim when Victim (and always
  // when the load fails, which may leave it clean and unpinned).
  void LoadUnit(TBuffer* Buffer, std::uint8_t* Image, std::size_t ImageSize, bool Victim);
  void NoteTouched(std::int32_t Number) { Touched_.Insert(Number); }
  // Marks Buffer, just loaded from or written to the table file, as holding
  // its unit's file image when the kind allows it (SavesAsHeld: the kind's
  // UnitsSaveAsHeld, asked once by a caller that notes many).
  void NoteFileImage(TBuffer* Buffer, bool SavesAsHeld) const {
    if (SavesAsHeld && Buffer->Size() == GetUnitSize()) Buffer->Modified.SetFileImage(true);
  }
  // Keeps Buffer's bytes as its unit's before-image (see the contract).
  void KeepBeforeImage(TBuffer* Buffer);
  void DropBeforeImages();
  // The modified cached buffers in ascending unit order; with Pinned, the
  // numbers of the noted buffers that are pinned but clean.
  void CollectModified(std::vector<TBuffer*>& Out, std::vector<std::int32_t>* Pinned = nullptr) const;
  // After a flush: only Kept (pinned clean units) and the units of Written
  // still modified or pinned stay noted.
  void KeepTouchedAfterFlush(std::vector<std::int32_t>& Kept, const std::vector<TBuffer*>& Written);
  bool FreeOneBuffer();
  // FreeAllBuffers, or DropUnitsForRefill with KeepBuffers.
  void DropAllUnits(bool KeepBuffers);
  TBuffer* ReadUnits(std::int32_t InitArg, std::int32_t Number, int Direction, std::int32_t Count);
  // Loads the units GetScatteredReadAhead names that the cache and the spill
  // file do not hold, in ascending order, clean and unpinned.
  void ReadScatteredAhead(std::int32_t InitArg, TDataCursor* Cursor, std::int32_t Number, int Direction);
  // Takes Buffer into the cache at the head of the busy list.
  void InsertCached(TOwnedBuffer Buffer);
  // Takes Buffer out of the cache and its use list.
  TOwnedBuffer RemoveCached(TBuffer* Buffer);
  // The use lists: the free list when Free, else the busy list.
  void LinkAtHead(TBuffer* Buffer, bool Free);
  void Unlink(TBuffer* Buffer);
  void MoveToHead(TBuffer* Buffer, bool Free);
  bool InReadWindow(std::int32_t Number) const;
  // Count cut for a miss on Number in Direction that seeks (see
  // SeeksReadIntoRoomOnly): at most the free room of the cache, at least 1.
  std::int32_t LimitSeekReadAhead(std::int32_t Number, int Direction, std::int32_t Count) const;
  // Asks the processor to load the buffers that follow unit Number.
  void PrefetchFollowing(std::int32_t Number) const;
  // Asks the processor to load the block of a buffer found out of unit order.
  void PrefetchBlock(const TBuffer* Found) const;
  // Writes the oldest unused modified unpinned unit, with the run of such
  // units numbered after it that follow it in the busy list, to the spill
  // file and answers its now clean buffer, or nullptr when it may not spill.
  TBuffer* SpillOneUnit();
  // Fills SpillBatch_.
  void CollectSpillBatch(TBuffer* Oldest);
  void OpenSpillFile();
  // Writes Batch's images to the spill file and leaves them clean; on a
  // failure every unit not written stays modified.
  void SpillUnits(const std::vector<TBuffer*>& Batch);
  void WriteSpill(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size);
  // A unit a flush writes: its cached buffer, or else (Cached nullptr) its
  // image at SpillOffset in the spill file.
  struct TFlushUnit {
    std::int32_t Number = 0;
    TBuffer* Cached = nullptr;
    std::int64_t SpillOffset = 0;
  };
  // Fills FlushList_ for FlushBuffers, ascending: the modified cached units
  // it may write and the spilled units whose cached copy is not newer.
  void CollectFlushList(const std::vector<TBuffer*>& Modified, bool SkipPinned);
  // The whole spill file read at once when FlushList_ would otherwise read
  // it in many small pieces (nullptr: read each piece where it lies).
  std::unique_ptr<std::uint8_t[]> ReadSpillForFlush() const;
  void ReadSpilled(std::int64_t Offset, std::uint8_t* Image, std::size_t Size) const;
  void DropSpill();
  // The invariants above: the counts after every change of the lists (a
  // moment), the whole lists after a bulk change (a walk).
  void CheckListCounts() const;
  void CheckLists() const;

  TDataTable* Table_;
  TUnitChangeTally Tally_;
  std::vector<std::uint8_t> ReadArea_;
  std::int64_t ReadWindowSize_ = 0;
  std::int64_t ReadWindowStart_ = 0;
  // The use lists, newest first.
  struct TUseList {
    TBuffer* Head = nullptr;
    TBuffer* Tail = nullptr;
    std::size_t Count = 0;
  };
  TUseList FreeList_;
  TUseList BusyList_;
  // The memory of the cached buffers (declared before the table that holds
  // them, so that it outlives them).
  TUnitPool UnitPool_;
  // Every cached buffer, owned here.
  TBufferTable Units_;
  // Buffer objects of dropped units that the next units take
  // (DropUnitsForRefill); after the pool, so that it outlives them.
  std::vector<TOwnedBuffer> Reusable_;
  // The unit count up to which an append needs no CheckCanGrow, set by
  // BeginAppendRun (-1: every append checks).
  std::int64_t GrowthCheckedTo_ = -1;
  // The last unit FindCached answered (a scan asks for the next one).
  mutable std::int32_t LastFound_ = 0;
  // The first and last unit of the last read of units (0: none since the
  // cache was dropped): a miss next to them continues that read.
  std::int32_t LastReadFirst_ = 0;
  std::int32_t LastReadLast_ = 0;
  std::size_t Capacity_ = 1;
  std::vector<TFlushUnit> FlushList_;
  // Units handed out since the last flush, and the ones a flush left
  // modified or pinned: a superset of the modified cached units.  Mutable:
  // walking it in order sorts its word list.
  mutable TUnitNumberSet Touched_;
  // Spilled unit number -> offset in the spill file.
  TSpillSlots Spilled_;
  // The units and the file image a spill writes, kept between spills.
  std::vector<TBuffer*> SpillBatch_;
  std::vector<std::uint8_t> SpillImage_;
  std::shared_ptr<const TKnownFileBytes> KnownBytes_;
  // The spill file, from the first spill until the spilled units are
  // written or dropped.
  std::unique_ptr<TUnitSpillFile> Spill_;
  // Before-images: a buffer of the running round (BeforeImageRound_) finds
  // its copy at its place in BeforeBlocks_ (block x kBeforeImageBlockBytes
  // + offset in the block; no copy crosses a block); BeforeUsed_ is the
  // place of the next copy, BeforeCount_ the copies made.  The round moves
  // whenever the copies go; the blocks stay for the next transaction until
  // the units are dropped.
  std::vector<std::vector<std::uint8_t>> BeforeBlocks_;
  std::int64_t BeforeUsed_ = 0;
  std::size_t BeforeCount_ = 0;
  std::uint32_t BeforeRound_ = 1;
};

// An append run of a file (BeginAppendRun) for the life of the object.
class TAppendRun {
 public:
  TAppendRun(TBufferedFile& File, std::int64_t Count) : File_(File) { File_.BeginAppendRun(Count); }
  ~TAppendRun() { File_.EndAppendRun(); }
  TAppendRun(const TAppendRun&) = delete;
  TAppendRun& operator=(const TAppendRun&) = delete;

 private:
  TBufferedFile& File_;
};

}  // namespace orvane
