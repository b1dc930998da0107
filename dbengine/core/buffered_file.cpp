#include "dbengine/core/buffered_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/known_file_bytes.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/spare_vectors.h"
#include "dbengine/core/unit_spill_file.h"

namespace orvane {

// How the cache works (the contract is in buffered_file.h):
// - The cache holds each unit at most once, in a table by unit number
//   (buffer_table.h): a lookup costs the same whatever the cache holds.
//   A hit on the unit after the last one found asks the processor to
//   prefetch the following buffers, so scans in unit order do not wait for
//   memory on each unit; any other hit asks for the whole pool block of the
//   buffer found (object and data) when it is small, so that a lookup waits
//   for memory once rather than for the object and then its data.
// - Every cached buffer is in one of two use lists, newest first: the free
//   list holds buffers that were clean and unpinned when they last turned so
//   (released, loaded, written), the busy list the others (handed out,
//   modified).  A hit moves no buffer: it marks the buffer used, and the
//   searches below give a used buffer a second round at the head of its list
//   (an approximation of least recently used that costs a hit no memory
//   beyond its own buffer).  Only buffers that are neither modified nor
//   pinned are ever recycled or freed.  A victim is the oldest unused buffer
//   of the free list; one found busy there (pinned or modified since) moves
//   to the busy list, so each search costs O(1) amortised whatever the busy
//   buffers.  A full
//   cache whose buffers are all busy writes its modified units first; inside
//   a transaction, where nothing of the transaction reaches the table file
//   before its commit, it spills one (below) instead, and grows by
//   GetGrowStep only when none can spill (an in-memory file, or every
//   modified buffer pinned).  TrimBuffers
//   brings it back to GetMaxBufferCount later, in a transaction by freeing
//   unmodified buffers and spilling modified ones.
// - Spilling: a disk file inside a transaction that must make room and has
//   no clean unpinned buffer writes the oldest unused modified unpinned unit
//   of the busy list, as its file image (enciphered like the table file), to
//   a spill file of its own in the session's private folder (created
//   exclusively, mode 0600), remembers the unit's spill offset (a hashed
//   table, spill_slots.h: a miss looks it up in one step) and reuses the
//   buffer.  Images appended at the end of the spill file are gathered in
//   memory and written kSpillRunBytes at once, so spilling scattered units
//   one by one costs one write per run of that size; which unit spills is
//   the same, and a read of the spill file takes gathered images from
//   memory.  Once units went back and forth as often as the spill file
//   holds units (kSpillRoundTripsBeforeMapping at least), the spill file
//   is mapped into memory (spill_mapping.h), its room reserved on the
//   device first, so a spill or read-back there is a copy; bytes the
//   mapping could not reach go by positioned reads and writes (a full
//   device fails the growth, then such a write with 9218).  A unit read
//   back from the spill file is clean and keeps its spill slot: evicted
//   unchanged it costs no second write.  A miss on a spilled unit reads
//   the spill file; read-ahead lays spilled units over what it read from
//   the table file.  Spilled units count as modified
//   units: FlushBuffers writes them in place, after which the spill file is
//   deleted; FreeAllBuffers (rollback, close) drops them and deletes the
//   spill file.  In-memory files never spill.
// - Dropping the units for a refill (DropUnitsForRefill: a table emptied in
//   memory inside its transaction) drops them as FreeAllBuffers does but
//   keeps up to kReusableBuffers unpinned buffer objects outside the cache;
//   a new buffer is one of them, initialised as a fresh one, while any is
//   left.
// - A unit can be changed only through a buffer GetBuffer handed out, so the
//   cache notes the units it hands out (a bitmap, unit_number_set.h) and
//   looks only at those (and the ones still modified or pinned after the
//   last flush) for modified units, in ascending order without a sort.
// - Modified units are written in spans, one write per span: units at most
//   kFlushGapBytes apart share a span, the units between them written back
//   as the file holds them (read first, under the same file lock); a span
//   longer than kMaxFlushWriteBytes is split (one area of that size, never
//   zeroed where units and reads cover it, is reused for the spans of a
//   flush, so a large flush does not fault in a fresh image of everything
//   it writes).  Every write to the file marks the owning table as written
//   since it was opened.  Spilled units whose cached copy is not newer
//   join the same spans, their images copied from the spill file (read at
//   once when it is at most kSpillReadAtOnceBytes and its units lie
//   scattered, else one read per run of units that follow each other there
//   and in the table file).  Bytes offered with OfferKnownBytes stand in
//   for the reads of the units between, which are never units the flush
//   writes, so the file still holds them as offered.
// - File images: in a kind whose UnitsSaveAsHeld, a buffer holds the file's
//   image of its unit (HoldsFileImage) from the moment it is loaded from the
//   table file (not from the spill file) or written there by a flush, until
//   anything changes it: becoming modified, a new size, a new load or
//   initialisation, or ForgetFileImage from a writer that leaves it
//   unmodified.  Inside a transaction, GetBuffer keeps a copy of such a
//   buffer's bytes the first time it hands it out (BeforeImage), at most
//   kBeforeImageBytes per file: the old bytes of a unit the transaction then
//   changes, for the commit's journal, without reading the file.  A copy is
//   found through its unit's buffer, so a unit that left the cache since
//   (spilled, recycled) has none and the journal reads the file for it.  The
//   copies go when the file is written (FlushBuffers) or its units dropped;
//   their blocks go back to spares for the process (at most
//   kBeforeImageBytes in all) when the units are dropped.  A flush takes the
//   units between the modified ones from buffers holding their file image
//   and reads only the others.  With engine checks on, both uses read the
//   file too and check that it holds those bytes.
// - Read-ahead: a miss with read-ahead reads the run of units that
//   GetReadAheadCount allows in one transfer.  In a kind whose
//   SeeksReadIntoRoomOnly, a miss that does not continue the last read
//   reads ahead only into the free room of the cache; a miss continues it
//   when it lies within the run's length after its last unit (going
//   backward, before its first).  When the run is the missed unit alone,
//   the units GetScatteredReadAhead names that neither the cache nor the
//   spill file holds are read first (units at most four apart share a read)
//   and cached clean and unpinned, under the same change check.
// - A miss first asks the cursor to check the table's change counter, which
//   another process may have moved: in lazy change detection, and in strict
//   detection when the call found the counter unmoved without taking the
//   read mark (a cursor that checked under its read mark answers at once).
// - Faults of the cache itself (unit 0, a lookup that ends with another
//   unit, a victim missing from the table, a modified pinned buffer in a full
//   flush) raise RaiseCorrupt of the file kind.  Short reads and writes
//   raise 9217 and 9218; on any failure the read window is emptied, the read
//   and write areas are released and the file's handle lock is left.
// - Invariants, checked with engine checks on (engine_checks.h): the table
//   holds each cached buffer under its number; the two use lists together
//   link every cached buffer once, Prior and Next agreeing, each buffer in
//   the list its mark names; a flush leaves no unit of its list modified.

namespace {

// The most bytes one read of units moves.
inline constexpr std::int64_t kMaxUnitTransferBytes = 64LL * 1024 * 1024;
// A flush reads a spill file of at most this many bytes in one read when
// its units lie scattered over it.
inline constexpr std::int64_t kSpillReadAtOnceBytes = 16LL << 20;

// An area this small stays for the next read: reads of a unit or two at a
// time then cost no allocation and no zeroing.
constexpr std::size_t kKeptReadAreaBytes = 4096;

// Copies the Count bytes at Bytes over the start of Buffer's data, at most
// its size.
void CopyOverStart(TBuffer& Buffer, const std::uint8_t* Bytes, std::size_t Count) {
  const std::size_t copied = std::min(Count, Buffer.Size());
  if (copied > 0) std::memcpy(Buffer.Data(), Bytes, copied);
}

// Leaves the file's handle lock, empties the read window and releases an
// area larger than kKeptReadAreaBytes when the scope ends, also on failure.
class TTransferScope {
 public:
  TTransferScope(std::vector<std::uint8_t>& Area, std::int64_t* WindowSize)
      : Area_(Area), WindowSize_(WindowSize) {}
  ~TTransferScope() {
    if (WindowSize_ != nullptr) *WindowSize_ = 0;
    if (Area_.capacity() > kKeptReadAreaBytes) std::vector<std::uint8_t>().swap(Area_);
  }
  TTransferScope(const TTransferScope&) = delete;
  TTransferScope& operator=(const TTransferScope&) = delete;

 private:
  std::vector<std::uint8_t>& Area_;
  std::int64_t* WindowSize_;
};

// Fills in Area, the image of the span of the units a flush writes,
// First..Last (ascending, each with its Number), the units between them as
// the file holds them: only those holes, not the units the caller writes
// over them.  A hole unit whose cached buffer holds its file image is copied
// from there; the others are read, holes closer than kHoleJoinBytes in one
// read.  Bytes a short read (past the file's end) leaves are zeroed.  Bytes
// Known holds are copied instead of read.
template <class TUnit>
void ReadSpanHoles(TBufferedFile& File, const TUnit* First, const TUnit* Last, std::uint8_t* Area,
                   const TKnownFileBytes* Known) {
  const TKnownFileBytes::TReader readFile = [&File](std::int64_t Offset, std::size_t Size, std::uint8_t* Into) {
    if (File.Seek(kFileSeekFromStart, Offset) != Offset) File.RaiseError(ORVANE_READERR);
    const auto size = static_cast<std::int32_t>(Size);
    const std::int32_t got = std::max(File.Read(Into, size, true), 0);
    if (got < size) std::memset(Into + got, 0, static_cast<std::size_t>(size - got));
  };
  constexpr std::int64_t kHoleJoinBytes = 64 * 1024;
  const std::int64_t unitSize = File.GetUnitSize();
  const std::int32_t spanFirst = First->Number;
  const auto imageOf = [&](std::int32_t Number) {
    return Area + (static_cast<std::int64_t>(Number) - spanFirst) * unitSize;
  };
  const auto offsetOf = [&](std::int32_t Number) {
    return File.GetFirstUnitOffset() + (static_cast<std::int64_t>(Number) - 1) * unitSize;
  };
  // The runs of hole units no buffer gives, [start, end) each, ascending.
  std::vector<std::pair<std::int32_t, std::int32_t>> unknown;
  const auto addUnknown = [&unknown](std::int32_t Start, std::int32_t End) {
    if (!unknown.empty() && unknown.back().second == Start) {
      unknown.back().second = End;
    } else {
      unknown.emplace_back(Start, End);
    }
  };
  const bool cachedImages = File.UnitsSaveAsHeld();
  for (const TUnit* at = First; at < Last; ++at) {
    const std::int32_t start = at[0].Number + 1;
    const std::int32_t end = at[1].Number;
    if (start < end && !cachedImages) {
      addUnknown(start, end);
      continue;
    }
    for (std::int32_t number = start; number < end;) {
      const std::int32_t copied = File.CopyCachedFileImages(number, end - number, imageOf(number));
      if constexpr (kEngineChecks) {
        if (copied > 0) {
          std::vector<std::uint8_t> held(static_cast<std::size_t>(copied * unitSize));
          readFile(offsetOf(number), held.size(), held.data());
          ORVANE_CHECK(std::memcmp(held.data(), imageOf(number), held.size()) == 0,
                       "a buffer holding its file image holds the file's bytes");
        }
      }
      number += copied;
      if (number < end) addUnknown(number, number + 1);
      ++number;
    }
  }
  for (std::size_t i = 0; i < unknown.size();) {
    const std::int32_t start = unknown[i].first;
    std::int32_t end = unknown[i].second;  // one past the read's last unit
    for (++i; i < unknown.size() && (static_cast<std::int64_t>(unknown[i].first) - end) * unitSize <= kHoleJoinBytes;
         ++i) {
      end = unknown[i].second;
    }
    const std::int64_t offset = offsetOf(start);
    std::uint8_t* into = imageOf(start);
    const auto size = static_cast<std::size_t>((static_cast<std::int64_t>(end) - start) * unitSize);
    if (Known != nullptr) {
      Known->Fill(offset, size, into, readFile);
    } else {
      readFile(offset, size, into);
    }
  }
}

// Blocks of before-images that files let go, for the next file that keeps
// some.
TSpareVectors<std::uint8_t>& BeforeImageSpares() {
  static auto* spares = new TSpareVectors<std::uint8_t>(kBeforeImageBlockBytes, kBeforeImageBytes);
  return *spares;
}

// Flush lists of at least this many bytes that files let go are kept, up to
// kSpareFlushListBytes in all, for the next large flush.
constexpr std::size_t kSpareFlushListMinBytes = 256 * 1024;
constexpr std::size_t kSpareFlushListBytes = 16 * 1024 * 1024;

template <class TUnit>
TSpareVectors<TUnit>& FlushListSpares() {
  static auto* spares = new TSpareVectors<TUnit>(kSpareFlushListMinBytes, kSpareFlushListBytes);
  return *spares;
}

// Prefetching for scans: the data of the unit this many places on, the
// buffer object of the unit that many, the slot of the unit that many; at
// most this many data bytes.
constexpr std::size_t kPrefetchDataAhead = 6;
constexpr std::size_t kPrefetchObjectAhead = 12;
constexpr std::size_t kPrefetchSlotAhead = 20;
constexpr std::size_t kCacheLineBytes = 64;
constexpr std::size_t kPrefetchDataBytes = 1024;
// The most bytes of a block a lookup out of unit order asks for at once.
constexpr std::size_t kPrefetchBlockBytes = 512;

// A buffer's cache marks.
constexpr std::uint8_t kInCache = 1;     // held by the file's cache
constexpr std::uint8_t kInFreeList = 2;  // in the free use list, else the busy one
constexpr std::uint8_t kUsed = 4;        // handed out since it last moved in its list

}  // namespace

// ---- TBuffer ---------------------------------------------------------------

TBuffer::TBuffer(TBufferedFile* File, TUnitStorage Storage)
    : TBuffer(File, File != nullptr ? File->GetUnitDataSize() : 0, Storage) {}

TBuffer::TBuffer(TBufferedFile* File, std::size_t Size, TUnitStorage Storage)
    : Modified(File != nullptr ? File->ChangeTally() : nullptr), File_(File), Pool_(Storage.Pool) {
  if (Storage.Data != nullptr && Storage.Capacity > 0) {
    Data_ = Storage.Data;
    Allocated_ = Storage.Capacity;
    if (!Storage.Filled) std::memset(Data_, 0, Allocated_);
  }
  SetSize(Size);
}

void TBuffer::Reserve(std::size_t Capacity) {
  if (Capacity <= Allocated_ && Data_ != nullptr) return;
  const std::size_t size = Size_;
  const std::size_t allocated = std::max<std::size_t>(Capacity, 1);
  // Only the bytes beyond the old block are zeroed: the rest is copied over.
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(allocated);
  const std::size_t kept = Data_ != nullptr ? std::min(Allocated_, allocated) : 0;
  if (kept > 0) std::memcpy(grown.get(), Data_, kept);
  std::memset(grown.get() + kept, 0, allocated - kept);
  Heap_ = std::move(grown);
  Data_ = Heap_.get();
  Allocated_ = allocated;
  Size_ = size;
}

void TBuffer::ReserveForOverwrite(std::size_t Capacity) {
  Modified.SetFileImage(false);
  if (Capacity <= Allocated_ && Data_ != nullptr) return;
  const std::size_t allocated = std::max<std::size_t>(Capacity, 1);
  Heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(allocated);
  Data_ = Heap_.get();
  Allocated_ = allocated;
}

void TBuffer::NoteIfVictim() {
  if ((CacheMarks_ & kInCache) != 0 && File_ != nullptr) File_->NoteVictimCandidate(this);
}

void TBuffer::Assign(const TBuffer& Other) {
  Modified = Other.Modified;
  Modified.SetFileImage(false);
  BeforeImageRound_ = 0;
  Number = Other.Number;
  const std::size_t count = std::min(Size_, Other.Size_);
  if (count > 0) std::memcpy(Data_, Other.Data_, count);
  NoteIfVictim();
}

void TBuffer::SetData(const void* Source) {
  if (Size_ > 0) std::memcpy(Data_, Source, Size_);
  Modified = true;
}

void TBuffer::GetData(void* Dest) const {
  if (Size_ > 0) std::memcpy(Dest, Data_, Size_);
}

void TBuffer::Initialize(std::int32_t /*Arg*/) {
  std::memset(Data_, 0, Allocated_);
  InitializeKeepingBytes();
}

void TBuffer::InitializeKeepingBytes() {
  Modified = false;
  Modified.SetFileImage(false);
  BeforeImageRound_ = 0;
  NoteIfVictim();
}

void TBuffer::LoadFrom(std::uint8_t* Image, std::size_t ImageSize) {
  const std::size_t count = std::min(Size_, ImageSize);
  if (count > 0) std::memcpy(Data_, Image, count);
  Modified = false;
  Modified.SetFileImage(false);
  NoteIfVictim();
}

void TBuffer::SaveTo(std::uint8_t* Image, std::size_t ImageSize) {
  const std::size_t count = std::min(Size_, ImageSize);
  if (count > 0) std::memcpy(Image, Data_, count);
  Modified = false;
  NoteIfVictim();
}

bool TBuffer::ImageTo(std::uint8_t*, std::size_t) const { return false; }

bool TBuffer::SameAs(const TBuffer& Other) const {
  return Size_ == Other.Size_ && (Size_ == 0 || std::memcmp(Data_, Other.Data_, Size_) == 0);
}

bool TBuffer::SameData(const void* Bytes) const {
  return Size_ == 0 || std::memcmp(Data_, Bytes, Size_) == 0;
}

void TBuffer::Pin() {
  if (PinCount < std::numeric_limits<std::uint16_t>::max()) ++PinCount;
}

void TBuffer::Release() {
  if (PinCount > 0) --PinCount;
  NoteIfVictim();
}

// ---- TBufferedFile: the file -------------------------------------------------

TBufferedFile::TBufferedFile(TDataTable* Table, TDataEngine* Engine)
    : TEngineFile(Engine), Table_(Table) {}

TBufferedFile::~TBufferedFile() {
  // Derived classes close the file in their destructors; the buffers go here.
  FreeList_ = {};
  BusyList_ = {};
  Units_.Clear();
  DropSpill();
}

std::string TBufferedFile::GetFileName() const {
  return Table_ != nullptr ? Table_->GetTableName() : TEngineFile::GetFileName();
}

std::string TBufferedFile::GetErrorDatabaseName() const {
  return Table_ != nullptr ? Table_->GetDatabaseName() : std::string();
}

void TBufferedFile::Open() {
  if (Opened) return;
  Tally_.Moved();
  TEngineFile::Open();
}

void TBufferedFile::Close() {
  if (Opened) {
    FreeAllBuffers();
    TEngineFile::Close();
  }
}

void TBufferedFile::CreateFile() { TEngineFile::CreateFile(); }

TDataSession* TBufferedFile::Session() const {
  return Table_ != nullptr ? Table_->GetSession() : nullptr;
}

void TBufferedFile::MarkTableWritten() {
  if (Table_ != nullptr) Table_->SetWrittenSinceOpen(true);
}

void TBufferedFile::FlushIfForced() {
  const TDataSession* session = Session();
  if (session != nullptr && session->ForceBufferFlush) Flush();
}

std::int64_t TBufferedFile::GetEndOffset() const {
  return GetFirstUnitOffset() + std::max<std::int64_t>(GetUnitCount(), 0) *
                                    static_cast<std::int64_t>(GetUnitSize());
}

std::int32_t TBufferedFile::GetReadAheadCount(TDataCursor* /*Cursor*/, int /*Direction*/) {
  return 1;
}

std::int32_t TBufferedFile::ComputeMaxBufferCount(std::int32_t MaxMemory,
                                                  std::int32_t MaxCount) const {
  const std::int64_t dataSize = GetUnitDataSize();
  std::int64_t count = dataSize == 0
                           ? MaxCount
                           : static_cast<std::int64_t>(MaxMemory) /
                                 (dataSize + static_cast<std::int64_t>(sizeof(TBuffer)));
  count = std::min<std::int64_t>(count, MaxCount);
  return static_cast<std::int32_t>(std::max<std::int64_t>(count, 1));
}

void TBufferedFile::ResetCache() {
  Capacity_ = static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
  ReadAheadLimit = std::max(GetReadAheadLimit(), 1);
}

void TBufferedFile::Empty() {
  FreeAllBuffers();
  {
    TFileLockScope lock(*this);
    Seek(kFileSeekFromStart, GetFirstUnitOffset());
    Write(nullptr, 0);
  }
  FlushIfForced();
  MarkTableWritten();
}

// ---- TBufferedFile: the lists ------------------------------------------------

void TBufferedFile::LinkAtHead(TBuffer* Buffer, bool Free) {
  TUseList& list = Free ? FreeList_ : BusyList_;
  Buffer->CacheMarks_ = static_cast<std::uint8_t>((Buffer->CacheMarks_ & kInCache) | (Free ? kInFreeList : 0));
  Buffer->Prior = nullptr;
  Buffer->Next = list.Head;
  if (list.Head != nullptr) list.Head->Prior = Buffer;
  list.Head = Buffer;
  if (list.Tail == nullptr) list.Tail = Buffer;
  ++list.Count;
}

void TBufferedFile::Unlink(TBuffer* Buffer) {
  TUseList& list = (Buffer->CacheMarks_ & kInFreeList) != 0 ? FreeList_ : BusyList_;
  ORVANE_CHECK(list.Count > 0 && (Buffer->Prior != nullptr || list.Head == Buffer) &&
                   (Buffer->Next != nullptr || list.Tail == Buffer),
               "a buffer leaves the use list it is in");
  if (Buffer->Prior != nullptr) Buffer->Prior->Next = Buffer->Next;
  else list.Head = Buffer->Next;
  if (Buffer->Next != nullptr) Buffer->Next->Prior = Buffer->Prior;
  else list.Tail = Buffer->Prior;
  Buffer->Next = Buffer->Prior = nullptr;
  --list.Count;
}

void TBufferedFile::MoveToHead(TBuffer* Buffer, bool Free) {
  Unlink(Buffer);
  LinkAtHead(Buffer, Free);
}

void TBufferedFile::NoteVictimCandidate(TBuffer* Buffer) {
  if (Buffer->Modified || Buffer->PinCount > 0 || (Buffer->CacheMarks_ & kInFreeList) != 0) return;
  MoveToHead(Buffer, true);
}

void TBufferedFile::CheckListCounts() const {
  ORVANE_CHECK(FreeList_.Count + BusyList_.Count == Units_.Size(),
               "every cached buffer is once in the table and once in a use list");
}

void TBufferedFile::CheckLists() const {
  if constexpr (kEngineChecks) {
    CheckListCounts();
    CheckChangeTally();
    Units_.ForEach([this](const TBuffer* Buffer) {
      ORVANE_CHECK((Buffer->CacheMarks_ & kInCache) != 0 && Units_.Find(Buffer->Number) == Buffer,
                   "the table finds each cached buffer under its number");
    });
    for (const bool free : {true, false}) {
      const TUseList& list = free ? FreeList_ : BusyList_;
      std::size_t walked = 0;
      const TBuffer* prior = nullptr;
      for (const TBuffer* buffer = list.Head; buffer != nullptr; buffer = buffer->Next) {
        ORVANE_CHECK(buffer->Prior == prior && walked < list.Count &&
                         ((buffer->CacheMarks_ & kInFreeList) != 0) == free && (buffer->CacheMarks_ & kInCache) != 0,
                     "a use list is linked both ways and holds each of its buffers once");
        prior = buffer;
        ++walked;
      }
      ORVANE_CHECK(walked == list.Count && list.Tail == prior, "a use list ends at its tail");
    }
  }
}

void TBufferedFile::InsertCached(TOwnedBuffer Buffer) {
  TBuffer* raw = Buffer.get();
  raw->CacheMarks_ = kInCache;
  if (!Units_.Insert(std::move(Buffer))) RaiseCorrupt();
  LinkAtHead(raw, false);
}

TOwnedBuffer TBufferedFile::RemoveCached(TBuffer* Buffer) {
  TOwnedBuffer owned = Units_.Remove(Buffer);
  if (owned == nullptr) RaiseCorrupt();
  Unlink(Buffer);
  Buffer->CacheMarks_ = 0;
  return owned;
}

std::int32_t TBufferedFile::ReadUnitImages(std::int32_t First, std::int32_t Count,
                                           std::uint8_t* Images) {
  const std::int64_t unitSize = GetUnitSize();
  if (unitSize <= 0 || First <= 0 || Count <= 0) return 0;
  const std::int64_t count = std::min<std::int64_t>(Count, std::max<std::int64_t>(kMaxUnitTransferBytes / unitSize, 1));
  const std::int64_t offset = GetFirstUnitOffset() + (static_cast<std::int64_t>(First) - 1) * unitSize;
  std::int32_t bytesRead = 0;
  {
    TFileLockScope lock(*this);
    if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_READERR);
    bytesRead = Read(Images, static_cast<std::int32_t>(count * unitSize), true);
  }
  return static_cast<std::int32_t>(bytesRead / unitSize);
}

namespace {

// An effect the compiler must keep, for the prefetching members below: their
// only work is prefetches, which the compiler counts as no effect, so once
// it sees their bodies from a caller in this file (nothing here is replaced
// at load time) it would drop the calls, prefetches and all.  Inlined, it is
// no instruction.
[[gnu::always_inline]] inline void KeepPrefetchCall() { asm(""); }

}  // namespace

void TBufferedFile::PrefetchBlock(const TBuffer* Found) const {
  KeepPrefetchCall();
  // A pool block holds the buffer object with its unit's data right behind
  // it: loading all of its lines at once makes their misses overlap instead
  // of the data's following the object's.  Blocks of large units (index
  // pages) are left alone: their readers touch few of the lines.
  const std::size_t span = UnitPool_.BlockBytes();
  if (span == 0 || span > kPrefetchBlockBytes) return;
  const auto* block = reinterpret_cast<const char*>(Found);
  for (std::size_t at = 0; at < span; at += kCacheLineBytes) __builtin_prefetch(block + at);
  __builtin_prefetch(block + span - 1);
}

namespace {

// The loads behind PrefetchUnitObject and PrefetchUnitData, kept here so that
// the scan's PrefetchFollowing takes them inline.  Forced inline: the
// compiler takes a local function whose only effect is a prefetch for one
// without effect and drops its calls, prefetch and all.
[[gnu::always_inline]] inline void PrefetchObjectAtHome(const TBufferTable& Units, std::int32_t Number) {
  if (const TBuffer* buffer = Units.FindAtHome(Number)) {
    const auto* object = reinterpret_cast<const char*>(buffer);
    __builtin_prefetch(object);
    __builtin_prefetch(object + sizeof(TBuffer) - 1);
  }
}

[[gnu::always_inline]] inline void PrefetchDataAtHome(const TBufferTable& Units, std::int32_t Number) {
  if (const TBuffer* buffer = Units.FindAtHome(Number)) {
    const std::uint8_t* data = buffer->Data();
    const std::size_t size = std::min(buffer->Size(), kPrefetchDataBytes);
    for (std::size_t at = 0; at < size; at += kCacheLineBytes) __builtin_prefetch(data + at);
    if (size > 0) __builtin_prefetch(data + size - 1);
  }
}

}  // namespace

void TBufferedFile::PrefetchFollowing(std::int32_t Number) const {
  KeepPrefetchCall();
  // Start loading the data of the unit a few places on (its buffer object was
  // prefetched some steps ago), the object of one further on (its slot was
  // prefetched) and the slot of one further still, so the memory latency
  // overlaps the caller's work.
  Units_.PrefetchHome(Number + static_cast<std::int32_t>(kPrefetchSlotAhead));
  PrefetchDataAtHome(Units_, Number + static_cast<std::int32_t>(kPrefetchDataAhead));
  PrefetchObjectAtHome(Units_, Number + static_cast<std::int32_t>(kPrefetchObjectAhead));
}

void TBufferedFile::PrefetchUnitObject(std::int32_t Number) const {
  KeepPrefetchCall();
  PrefetchObjectAtHome(Units_, Number);
}

void TBufferedFile::PrefetchUnitData(std::int32_t Number) const {
  KeepPrefetchCall();
  PrefetchDataAtHome(Units_, Number);
}

namespace {

// Room for the modified units of a cache, so that collecting them grows no
// vector: the tally never counts fewer modified buffers than the cache holds.
std::size_t ModifiedCountBound(const TUnitChangeTally& Tally, const TBufferTable& Units) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(Tally.Modified, 0, static_cast<std::int64_t>(Units.Size())));
}

}  // namespace

void TBufferedFile::CollectModified(std::vector<TBuffer*>& Out, std::vector<std::int32_t>* Pinned) const {
  Out.clear();
  Out.reserve(ModifiedCountBound(Tally_, Units_));
  // Units_.Find, not FindCached: the walk reads only the buffer objects, so
  // the prefetching meant for scans would load data nobody reads.
  Touched_.ForEachAscending([&](std::int32_t Number) {
    // Touched units mostly follow each other: start loading the slot of a
    // later one (their objects mostly lie in order, where the processor's
    // own prefetching finds them).
    Units_.PrefetchHome(Number + static_cast<std::int32_t>(kPrefetchSlotAhead));
    TBuffer* buffer = Units_.Find(Number);
    if (buffer == nullptr) return;
    if (buffer->Modified) {
      Out.push_back(buffer);
    } else if (Pinned != nullptr && buffer->PinCount > 0) {
      Pinned->push_back(Number);
    }
  });
  if constexpr (kEngineChecks) {
    std::size_t modified = 0;
    Units_.ForEach([&modified](const TBuffer* Buffer) { modified += Buffer->Modified ? 1 : 0; });
    ORVANE_CHECK(modified == Out.size(),
                 "every modified unit was handed out since the last flush");
  }
}

void TBufferedFile::CheckChangeTally() const {
  if constexpr (kEngineChecks) {
    std::int64_t modified = 0;
    Units_.ForEach([&modified](const TBuffer* Buffer) { modified += Buffer->Modified ? 1 : 0; });
    ORVANE_CHECK(modified <= Tally_.Modified, "the file's tally counts every modified buffer of its cache");
  }
}

std::vector<std::int32_t> TBufferedFile::ModifiedNumbers() const {
  std::vector<TBuffer*> modified;
  CollectModified(modified);
  std::vector<std::int32_t> numbers;
  numbers.reserve(modified.size());
  for (const TBuffer* buffer : modified) numbers.push_back(buffer->Number);
  return numbers;
}

std::vector<std::int32_t> TBufferedFile::ModifiedNumbersUpTo(std::int32_t Last, bool& MoreAfter) const {
  std::vector<std::int32_t> numbers;
  numbers.reserve(ModifiedCountBound(Tally_, Units_));
  MoreAfter = false;
  Touched_.ForEachAscendingWhile([&](std::int32_t Number) {
    const TBuffer* buffer = Units_.Find(Number);
    if (buffer == nullptr || !buffer->Modified) return true;
    if (Number > Last) {
      MoreAfter = true;
      return false;
    }
    numbers.push_back(Number);
    return true;
  });
  return numbers;
}

void TBufferedFile::ExpectMoreUnits(std::int64_t Count) {
  if (Count <= 0) return;
  const auto more = static_cast<std::size_t>(std::min<std::int64_t>(Count, std::numeric_limits<std::int32_t>::max()));
  Units_.Reserve(std::min(Units_.Size() + more, Capacity_));
}

std::vector<std::int32_t> TBufferedFile::CachedNumbers() const {
  std::vector<std::int32_t> numbers;
  numbers.reserve(Units_.Size());
  Units_.ForEach([&numbers](const TBuffer* Buffer) { numbers.push_back(Buffer->Number); });
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void TBufferedFile::ReadScatteredAhead(std::int32_t InitArg, TDataCursor* Cursor, std::int32_t Number,
                                       int Direction) {
  std::array<std::int32_t, kMaxScatteredReadAhead> numbers{};
  const std::int32_t named = std::clamp(GetScatteredReadAhead(Cursor, Direction, numbers.data()), 0,
                                        kMaxScatteredReadAhead);
  if (named == 0) return;
  const std::int64_t unitCount = GetUnitCount();
  auto* end = std::remove_if(numbers.begin(), numbers.begin() + named, [&](std::int32_t Unit) {
    return Unit < 1 || Unit > unitCount || Unit == Number || Units_.Find(Unit) != nullptr || Spilled_.Contains(Unit);
  });
  std::sort(numbers.begin(), end);
  end = std::unique(numbers.begin(), end);
  // Units this close share one read (the few between them come along).
  constexpr std::int32_t kJoinGapUnits = 4;
  for (auto* at = numbers.begin(); at != end;) {
    auto* last = at;
    while (last + 1 != end && last[1] - last[0] <= kJoinGapUnits) ++last;
    TBuffer* first = ReadUnits(InitArg, *at, kReadAheadForward, *last - *at + 1);
    // ReadUnits leaves the unit it was asked for to its caller's pin.
    if (first != nullptr) NoteVictimCandidate(first);
    at = last + 1;
  }
}

std::int32_t TBufferedFile::LimitSeekReadAhead(std::int32_t Number, int Direction, std::int32_t Count) const {
  if (Count <= 1 || !SeeksReadIntoRoomOnly()) return Count;
  // Within one read's length past the last read (a scan that skips a few).
  const bool continues =
      LastReadLast_ > 0 && (Direction == kReadAheadBackward
                                ? Number < LastReadFirst_ && LastReadFirst_ - Number <= Count
                                : Number > LastReadLast_ && Number - LastReadLast_ <= Count);
  if (continues) return Count;
  const std::size_t room = Capacity_ > Units_.Size() ? Capacity_ - Units_.Size() : 0;
  return static_cast<std::int32_t>(std::clamp<std::size_t>(room, 1, static_cast<std::size_t>(Count)));
}

bool TBufferedFile::InReadWindow(std::int32_t Number) const {
  if (ReadWindowSize_ <= 0) return false;
  const std::int64_t start = GetFirstUnitOffset() +
                             (static_cast<std::int64_t>(Number) - 1) * GetUnitSize();
  return start >= ReadWindowStart_ && start < ReadWindowStart_ + ReadWindowSize_;
}

// ---- TBufferedFile: buffers --------------------------------------------------

TBuffer* TBufferedFile::NewBuffer(std::int32_t InitArg, std::int32_t Number) {
  // The buffer goes to the busy list: it is handed to a caller that pins it,
  // or loads it and then says whether it is a victim.
  TOwnedBuffer buffer;
  if (Reusable_.empty()) {
    buffer = CreateBuffer(InitArg);
  } else {
    buffer = std::move(Reusable_.back());
    Reusable_.pop_back();
    buffer->Initialize(InitArg);
  }
  buffer->SetNumber(Number);
  TBuffer* raw = buffer.get();
  InsertCached(std::move(buffer));
  return raw;
}

TOwnedBuffer TBufferedFile::CreateBufferHolding(const std::uint8_t* Bytes, std::size_t Count) {
  TOwnedBuffer buffer = CreateBuffer(0);
  CopyOverStart(*buffer, Bytes, Count);
  return buffer;
}

TBuffer* TBufferedFile::FindVictim() {
  // Each step moves a buffer to a head and takes its used mark, so a search
  // ends after at most two rounds and costs O(1) amortised.
  while (TBuffer* buffer = FreeList_.Tail) {
    if (buffer->Modified || buffer->PinCount > 0) {
      // Busy since it was noted: it comes back when it turns free again.
      MoveToHead(buffer, false);
    } else if ((buffer->CacheMarks_ & kUsed) != 0) {
      MoveToHead(buffer, true);
    } else {
      return buffer;
    }
  }
  return nullptr;
}

void TBufferedFile::LoadUnit(TBuffer* Buffer, std::uint8_t* Image, std::size_t ImageSize, bool Victim) {
  try {
    Buffer->LoadFrom(Image, ImageSize);
  } catch (...) {
    NoteVictimCandidate(Buffer);
    throw;
  }
  if (Victim) NoteVictimCandidate(Buffer);
}

void TBufferedFile::KeepBeforeImage(TBuffer* Buffer) {
  Buffer->BeforeImageRound_ = BeforeRound_;
  Buffer->BeforeImagePlace_ = -1;
  const std::int64_t unitSize = GetUnitSize();
  if (Buffer->Size() != static_cast<std::size_t>(unitSize) || unitSize > kBeforeImageBlockBytes ||
      !UnitsSaveAsHeld()) {
    return;
  }
  std::int64_t at = BeforeUsed_;
  if (at % kBeforeImageBlockBytes + unitSize > kBeforeImageBlockBytes) {
    at += kBeforeImageBlockBytes - at % kBeforeImageBlockBytes;
  }
  if (at + unitSize > kBeforeImageBytes) return;
  const auto block = static_cast<std::size_t>(at / kBeforeImageBlockBytes);
  if (block == BeforeBlocks_.size()) {
    std::vector<std::uint8_t> taken = BeforeImageSpares().Take(kBeforeImageBlockBytes);
    taken.resize(kBeforeImageBlockBytes);
    BeforeBlocks_.push_back(std::move(taken));
  }
  std::memcpy(BeforeBlocks_[block].data() + at % kBeforeImageBlockBytes, Buffer->Data(),
              static_cast<std::size_t>(unitSize));
  Buffer->BeforeImagePlace_ = static_cast<std::int32_t>(at);
  BeforeUsed_ = at + unitSize;
  ++BeforeCount_;
}

void TBufferedFile::DropBeforeImages() {
  if (BeforeCount_ == 0) return;
  BeforeCount_ = 0;
  BeforeUsed_ = 0;
  ++BeforeRound_;
  if (BeforeRound_ == 0) BeforeRound_ = 1;
}

std::int32_t TBufferedFile::CopyCachedFileImages(std::int32_t First, std::int32_t Count, std::uint8_t* Images) const {
  const std::size_t unitSize = GetUnitSize();
  std::int32_t copied = 0;
  for (; copied < Count; ++copied) {
    // The units ahead are copied next, or written past: the places of the
    // group of units two groups on (its first and last place, once per
    // group) and the block of a nearer unit (its place loaded) start loading.
    constexpr std::int32_t kGroup = 8;
    const std::int32_t number = First + copied;
    if (number % kGroup == 0) {
      Units_.PrefetchHome(number + 2 * kGroup);
      Units_.PrefetchHome(number + 3 * kGroup - 1);
    }
    if (const TBuffer* ahead = Units_.FindAtHome(number + static_cast<std::int32_t>(kPrefetchObjectAhead))) {
      PrefetchBlock(ahead);
    }
    const TBuffer* buffer = Units_.Find(number);
    if (buffer == nullptr || !buffer->HoldsFileImage()) break;
    std::memcpy(Images + static_cast<std::size_t>(copied) * unitSize, buffer->Data(), unitSize);
  }
  return copied;
}

std::vector<std::int32_t> TBufferedFile::SpilledNumbers() const {
  std::vector<std::int32_t> numbers;
  numbers.reserve(Spilled_.Size());
  for (const auto& [number, offset] : Spilled_.Ascending()) numbers.push_back(number);
  return numbers;
}

void TBufferedFile::DropSpill() {
  // A file that never spilled (most drops, and every refill of a held
  // result) holds no spill file or unit to let go.
  if (Spill_ == nullptr && Spilled_.Empty()) return;
  Spilled_.Clear();
  Spill_.reset();
}

const std::string& TBufferedFile::SpillFileName() const {
  static const std::string none;
  return Spill_ != nullptr ? Spill_->Name() : none;
}

std::size_t TBufferedFile::SpillMappedBytes() const { return Spill_ != nullptr ? Spill_->MappedBytes() : 0; }

void TBufferedFile::ReadSpilled(std::int64_t Offset, std::uint8_t* Image, std::size_t Size) const {
  if (Spill_ == nullptr || !Spill_->Read(Offset, Image, Size)) RaiseError(ORVANE_READERR);
}

TBuffer* TBufferedFile::SpillOneUnit() {
  if (InMemory || Engine() == nullptr) return nullptr;
  // Used units get a second round at the head; each is walked at most twice.
  TBuffer* unit = BusyList_.Tail;
  while (unit != nullptr) {
    TBuffer* prior = unit->Prior;
    if (unit->Modified && unit->PinCount == 0 && !InReadWindow(unit->Number)) {
      if ((unit->CacheMarks_ & kUsed) == 0) break;
      MoveToHead(unit, false);  // takes the used mark
      if (prior == nullptr) prior = unit;  // it was the head: walked again, now unused
    }
    unit = prior;
  }
  if (unit == nullptr) return nullptr;
  if (Spill_ == nullptr) OpenSpillFile();
  CollectSpillBatch(unit);
  SpillUnits(SpillBatch_);
  return unit;
}

void TBufferedFile::CollectSpillBatch(TBuffer* Oldest) {
  // The oldest unit and the unused modified units numbered right after it
  // that come next in the busy list (the units a transaction larger than
  // the cache appended), so that they spill in one write.
  const std::size_t unitSize = std::max<std::size_t>(GetUnitSize(), 1);
  const std::size_t most = std::max<std::size_t>(
      1, std::min(static_cast<std::size_t>(kSpillRunBytes) / unitSize, Capacity_ / 4));
  std::vector<TBuffer*>& batch = SpillBatch_;
  batch.assign(1, Oldest);
  for (TBuffer* unit = Oldest->Prior; unit != nullptr && batch.size() < most; unit = unit->Prior) {
    if (unit->Number != batch.back()->Number + 1 || !unit->Modified || unit->PinCount != 0 ||
        (unit->CacheMarks_ & kUsed) != 0 || InReadWindow(unit->Number)) {
      break;
    }
    batch.push_back(unit);
  }
}

void TBufferedFile::OpenSpillFile() {
  const TDataSession* session = Session();
  auto spill = std::make_unique<TUnitSpillFile>(GetUnitSize());
  if (!spill->Create(*Engine(), session != nullptr ? session->PrivateFolder : std::string())) {
    RaiseError(ORVANE_WRITEERR);
  }
  Spill_ = std::move(spill);
}

void TBufferedFile::SpillUnits(const std::vector<TBuffer*>& Batch) {
  // The spilled units' buffers go to other units: whoever kept them by the
  // count looks them up again.
  Tally_.Moved();
  const auto unitSize = static_cast<std::size_t>(GetUnitSize());
  std::vector<std::uint8_t>& image = SpillImage_;
  // A buffer shorter than its unit leaves the rest of the image zero.
  const auto save = [unitSize](TBuffer* Unit, std::uint8_t* Image) {
    if (Unit->Size() < unitSize) std::memset(Image + Unit->Size(), 0, unitSize - Unit->Size());
    Unit->SaveTo(Image, unitSize);
  };
  // Units spilled before go back to their place one by one; the others
  // follow each other at the end of the spill file, written at once.
  std::size_t fresh = 0;
  try {
    image.resize(Batch.size() * unitSize);
    for (TBuffer* unit : Batch) {
      const std::int64_t known = Spilled_.Find(unit->Number);
      if (known == TSpillSlots::kNone) {
        save(unit, image.data() + fresh++ * unitSize);
        continue;
      }
      std::uint8_t* last = image.data() + (Batch.size() - 1) * unitSize;
      save(unit, last);
      Spill_->NoteRoundTrip();
      WriteSpill(known, last, unitSize);
    }
    if (fresh > 0) WriteSpill(Spill_->End(), image.data(), fresh * unitSize);
  } catch (...) {
    // Still (or again) only in the cache, as far as anyone may tell.
    for (TBuffer* unit : Batch) unit->Modified = true;
    throw;
  }
  for (TBuffer* unit : Batch) {
    if (Spilled_.Insert(unit->Number, Spill_->End())) Spill_->Grow(static_cast<std::int64_t>(unitSize));
  }
}

void TBufferedFile::WriteSpill(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size) {
  if (!Spill_->Write(Offset, Image, Size)) RaiseError(ORVANE_WRITEERR);
}

TBuffer* TBufferedFile::RecycleBuffer(std::int32_t InitArg, std::int32_t Number) {
  TBuffer* victim = FindVictim();
  if (victim == nullptr && (Table_ == nullptr || !Table_->GetInTransaction())) {
    if (FlushBuffers(true)) victim = FindVictim();
  } else if (victim == nullptr) {
    victim = SpillOneUnit();
  }
  if (victim == nullptr) {
    Capacity_ += static_cast<std::size_t>(std::max(GetGrowStep(), 1));
    return NewBuffer(InitArg, Number);
  }
  TOwnedBuffer owned = RemoveCached(victim);
  victim->Initialize(InitArg);
  victim->SetNumber(Number);
  InsertCached(std::move(owned));  // on failure the buffer goes
  return victim;
}

TBuffer* TBufferedFile::AcquireBuffer(std::int32_t InitArg, std::int32_t Number) {
  // A new buffer's insertion raises for a unit already cached (InsertCached).
  if (Units_.Size() < Capacity_) return NewBuffer(InitArg, Number);
  if (Units_.Find(Number) != nullptr) RaiseCorrupt();
  return RecycleBuffer(InitArg, Number);
}

bool TBufferedFile::FreeOneBuffer() {
  TBuffer* victim = FindVictim();
  // A transaction's modified units reach the file only at its commit.
  if (victim == nullptr && (Table_ == nullptr || !Table_->GetInTransaction())) {
    if (FlushBuffers(true)) victim = FindVictim();
  } else if (victim == nullptr) {
    victim = SpillOneUnit();
  }
  if (victim == nullptr) return false;
  RemoveCached(victim);
  return true;
}

void TBufferedFile::FreeAllBuffers() { DropAllUnits(false); }

void TBufferedFile::DropUnitsForRefill() { DropAllUnits(true); }

void TBufferedFile::DropAllUnits(bool KeepBuffers) {
  BeforeCacheChange();
  KnownBytes_.reset();
  DropBeforeImages();
  for (std::vector<std::uint8_t>& block : BeforeBlocks_) BeforeImageSpares().GiveBack(std::move(block));
  BeforeBlocks_.clear();
  Tally_.Moved();
  FreeList_ = {};
  BusyList_ = {};
  if (KeepBuffers) {
    const std::size_t kept = Reusable_.size();
    Units_.EmptyInto(Reusable_, kReusableBuffers);
    // A pinned buffer is still someone's: it goes as FreeAllBuffers lets it go.
    std::erase_if(Reusable_, [](const TOwnedBuffer& Buffer) { return Buffer->PinCount > 0; });
    for (std::size_t i = kept; i < Reusable_.size(); ++i) {
      TBuffer& buffer = *Reusable_[i];
      buffer.Modified = false;
      buffer.Modified.SetFileImage(false);
      buffer.CacheMarks_ = 0;
      buffer.Next = buffer.Prior = nullptr;
    }
  } else {
    Reusable_.clear();
    Units_.Clear();
  }
  LastFound_ = 0;
  LastReadFirst_ = LastReadLast_ = 0;
  FlushList_.clear();
  Touched_.Clear();
  DropSpill();
}

void TBufferedFile::TrimBuffers() {
  BeforeCacheChange();
  const auto maximum = static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
  while (Units_.Size() > maximum) {
    if (!FreeOneBuffer()) break;
  }
  Capacity_ = std::max(Units_.Size(), maximum);
  CheckLists();
}

void TBufferedFile::CheckCanGrow() {
  if (!CanGrowAfter(0)) RaiseError(ORVANE_TABLEFULL);
}

void TBufferedFile::BeginAppendRun(std::int64_t Count) {
  // CanGrowAfter is monotone: the last append of the run fitting means
  // every one before it fits.
  const std::int64_t unitCount = GetUnitCount();
  GrowthCheckedTo_ = Count > 0 && CanGrowAfter(Count - 1) ? unitCount + Count - 1 : -1;
}

void TBufferedFile::ReleaseBuffer(TBuffer* Buffer) {
  if (Buffer != nullptr) Buffer->Release();
}

// ---- TBufferedFile: lookup, reading and writing ---------------------------------

const TBuffer* TBufferedFile::FindCachedInUse(std::int32_t Number, bool ForData) const {
  TBuffer* found = nullptr;
  if (ForData) {
    found = FindCached(Number);
  } else {
    found = Units_.Find(Number);
    Units_.PrefetchHome(Number + static_cast<std::int32_t>(kPrefetchSlotAhead));
    PrefetchObjectAtHome(Units_, Number + static_cast<std::int32_t>(kPrefetchObjectAhead));
  }
  if (found != nullptr) found->CacheMarks_ |= kUsed;
  return found;
}

bool TBufferedFile::GetBuffer(TDataCursor* Cursor, std::int32_t InitArg, std::int32_t Number,
                              bool ReadAhead, int Direction, TBuffer*& Buffer) {
  BeforeCacheChange();
  Buffer = nullptr;
  if (Number <= 0 || GetUnitSize() == 0) RaiseCorrupt();
  const std::int64_t unitCount = GetUnitCount();

  if (Number == unitCount + 1) {
    if (unitCount > GrowthCheckedTo_) CheckCanGrow();
    // Appends come in unit order: start loading the slot of a later one.
    Units_.PrefetchHome(Number + static_cast<std::int32_t>(kPrefetchSlotAhead));
    // A cached unit past the last one is a fault of the cache: AcquireBuffer raises it.
    TBuffer* appended = AcquireBuffer(InitArg, Number);
    // The unit exists nowhere else: it counts as modified, so that recycling
    // can never drop it before it has been written.
    appended->Modified = true;
    appended->Pin();
    NoteTouched(Number);
    IncUnitCount();
    Buffer = appended;
    return true;
  }

  TBuffer* found = FindCached(Number);
  // A hit marks the buffer used; a unit just read is the newest of its list.
  if (found != nullptr) found->CacheMarks_ |= kUsed;

  if (found == nullptr) {
    if (Cursor != nullptr && Cursor->CheckTableChanged()) return false;
    std::int32_t count = 1;
    if (ReadAhead && (Direction == kReadAheadForward || Direction == kReadAheadBackward)) {
      const std::int64_t available =
          Direction == kReadAheadForward ? GetUnitCount() - Number + 1 : Number;
      const std::int64_t wanted = std::max<std::int32_t>(GetReadAheadCount(Cursor, Direction), 1);
      count = static_cast<std::int32_t>(std::max<std::int64_t>(std::min(wanted, available), 1));
      count = LimitSeekReadAhead(Number, Direction, count);
      if (count == 1) ReadScatteredAhead(InitArg, Cursor, Number, Direction);
    }
    const std::int64_t spilled = Spilled_.Find(Number);
    if (spilled != TSpillSlots::kNone) {
      // The image is kept until the spill file goes.
      std::uint8_t* image = Spill_ != nullptr ? Spill_->ReadBack(spilled, GetUnitSize()) : nullptr;
      if (image == nullptr) RaiseError(ORVANE_READERR);
      Spill_->NoteRoundTrip();
      found = AcquireBuffer(InitArg, Number);
      LoadUnit(found, image, GetUnitSize(), false);
    } else {
      found = ReadUnits(InitArg, Number, Direction, count);
    }
  }

  if (found == nullptr || found->Number != Number) RaiseCorrupt();
  if (found->HoldsFileImage() && found->BeforeImageRound_ != BeforeRound_ && Table_ != nullptr &&
      Table_->GetInTransaction()) {
    KeepBeforeImage(found);
  }
  found->Pin();
  NoteTouched(Number);
  Buffer = found;
  CheckListCounts();
  return true;
}

TBuffer* TBufferedFile::AppendUnitHolding(const std::uint8_t* Bytes, std::size_t Count) {
  BeforeCacheChange();
  if (GetUnitSize() == 0) RaiseCorrupt();
  const std::int64_t unitCount = GetUnitCount();
  if (unitCount > GrowthCheckedTo_) CheckCanGrow();
  const auto number = static_cast<std::int32_t>(unitCount + 1);
  // Appends come in unit order: start loading the slot of a later one.
  Units_.PrefetchHome(number + static_cast<std::int32_t>(kPrefetchSlotAhead));
  TBuffer* appended = nullptr;
  if (Units_.Size() < Capacity_ && Reusable_.empty()) {
    TOwnedBuffer buffer = CreateBufferHolding(Bytes, Count);
    buffer->SetNumber(number);
    appended = buffer.get();
    InsertCached(std::move(buffer));  // raises for a unit already cached
  } else {
    appended = AcquireBuffer(0, number);
    CopyOverStart(*appended, Bytes, Count);
  }
  // As GetBuffer's append: modified from the start.
  appended->Modified = true;
  NoteTouched(number);
  IncUnitCount();
  CheckListCounts();
  return appended;
}

TBuffer* TBufferedFile::ReadUnits(std::int32_t InitArg, std::int32_t Number, int Direction,
                                  std::int32_t Count) {
  const std::int64_t unitSize = GetUnitSize();
  if (unitSize <= 0) RaiseCorrupt();
  const std::int64_t maxCount = std::max<std::int64_t>(kMaxUnitTransferBytes / unitSize, 1);
  std::int64_t count = std::clamp<std::int64_t>(Count, 1, maxCount);
  const bool backward = Direction == kReadAheadBackward;
  if (backward) count = std::min<std::int64_t>(count, Number);  // never before unit 1
  const std::int64_t size = count * unitSize;
  const std::int64_t firstNumber = backward ? Number - count + 1 : Number;
  const std::int64_t offset = GetFirstUnitOffset() + (firstNumber - 1) * unitSize;

  TTransferScope scope(ReadArea_, &ReadWindowSize_);
  ReadWindowStart_ = offset;
  ReadWindowSize_ = size;
  // Only whole units read are used: the area needs no zeroing.
  if (ReadArea_.size() < static_cast<std::size_t>(size)) ReadArea_.resize(static_cast<std::size_t>(size));
  const bool allowShort = (Exclusive || (Table_ != nullptr && Table_->GetInTransaction())) &&
                          Table_ != nullptr && Table_->GetWrittenSinceOpen();
  std::int32_t bytesRead = 0;
  {
    TFileLockScope lock(*this);
    if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_READERR);
    bytesRead = Read(ReadArea_.data(), static_cast<std::int32_t>(size), allowShort);
  }

  const std::int64_t units = bytesRead / unitSize;
  LastReadFirst_ = static_cast<std::int32_t>(firstNumber);
  LastReadLast_ = static_cast<std::int32_t>(firstNumber + std::max<std::int64_t>(units, 1) - 1);
  // Spilled units are newer than the table file.
  if (units > 0) {
    Spilled_.ForEachBetween(static_cast<std::int32_t>(firstNumber), static_cast<std::int32_t>(firstNumber + units - 1),
                            [&](std::int32_t Unit, std::int64_t Offset) {
                              ReadSpilled(Offset, ReadArea_.data() + (Unit - firstNumber) * unitSize,
                                          static_cast<std::size_t>(unitSize));
                            });
  }
  TBuffer* result = nullptr;
  const bool savesAsHeld = UnitsSaveAsHeld();
  const auto cacheUnit = [&](std::int64_t Index) {
    const auto number = static_cast<std::int32_t>(firstNumber + Index);
    std::uint8_t* image = ReadArea_.data() + Index * unitSize;
    TBuffer* buffer = Units_.Find(number);
    bool loaded = true;
    if (buffer == nullptr) {
      // The asked-for unit is pinned by the caller (it comes last, so no
      // other unit recycles it first); read-ahead units stay clean and
      // unpinned.
      buffer = AcquireBuffer(InitArg, number);
      LoadUnit(buffer, image, static_cast<std::size_t>(unitSize), number != Number);
    } else if (!buffer->Modified && buffer->PinCount == 0) {
      LoadUnit(buffer, image, static_cast<std::size_t>(unitSize), true);
    } else {
      loaded = false;
    }
    if (loaded && !Spilled_.Contains(number)) NoteFileImage(buffer, savesAsHeld);
    if (number == Number) result = buffer;
  };
  if (backward) {
    for (std::int64_t i = 0; i < units && firstNumber + i <= Number; ++i) cacheUnit(i);
  } else {
    for (std::int64_t i = units - 1; i >= 0; --i) cacheUnit(i);
  }
  return result;
}

void TBufferedFile::CollectFlushList(const std::vector<TBuffer*>& Modified, bool SkipPinned) {
  FlushList_.clear();
  std::vector<std::pair<std::int32_t, std::int64_t>> spilled;
  if (!Spilled_.Empty()) spilled = Spilled_.Ascending();
  // At most every unit of both: the list is filled without growing, a
  // large one in memory an earlier flush let go.
  const std::size_t most = Modified.size() + spilled.size();
  if (FlushList_.capacity() < most) {
    FlushListSpares<TFlushUnit>().GiveBack(std::move(FlushList_));
    FlushList_ = FlushListSpares<TFlushUnit>().Take(most);
  }
  auto nextSpilled = spilled.begin();
  // Modified holds every modified cached unit: a spilled unit among them is
  // newer in the cache and goes from there, or not at all.
  const auto takeSpilledBefore = [&](std::int64_t Number) {
    for (; nextSpilled != spilled.end() && nextSpilled->first < Number; ++nextSpilled) {
      FlushList_.push_back({nextSpilled->first, nullptr, nextSpilled->second});
    }
    if (nextSpilled != spilled.end() && nextSpilled->first == Number) ++nextSpilled;
  };
  for (TBuffer* buffer : Modified) {
    takeSpilledBefore(buffer->Number);
    if (InReadWindow(buffer->Number)) continue;
    if (buffer->PinCount > 0) {
      if (!SkipPinned) RaiseCorrupt();
      continue;
    }
    FlushList_.push_back({buffer->Number, buffer, 0});
  }
  takeSpilledBefore(std::numeric_limits<std::int64_t>::max());
}

std::unique_ptr<std::uint8_t[]> TBufferedFile::ReadSpillForFlush() const {
  const std::int64_t spillEnd = Spill_ != nullptr ? Spill_->End() : 0;
  if (spillEnd <= 0 || spillEnd > kSpillReadAtOnceBytes || Spill_->MapsWhole()) return nullptr;
  // The reads one per run would take, each of at least 16 KiB on average
  // or else one read of the whole file.
  constexpr std::int64_t kPieceBytes = 16 * 1024;
  const std::int64_t unitSize = GetUnitSize();
  std::int64_t pieces = 0;
  const TFlushUnit* prior = nullptr;
  for (const TFlushUnit& unit : FlushList_) {
    if (unit.Cached != nullptr) {
      prior = nullptr;
      continue;
    }
    if (prior == nullptr || unit.Number != prior->Number + 1 || unit.SpillOffset != prior->SpillOffset + unitSize) {
      ++pieces;
    }
    prior = &unit;
  }
  if (pieces * kPieceBytes <= spillEnd) return nullptr;
  auto whole = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(spillEnd));
  ReadSpilled(0, whole.get(), static_cast<std::size_t>(spillEnd));
  return whole;
}

bool TBufferedFile::FlushBuffers(bool SkipPinned) {
  BeforeCacheChange();
  // Offered bytes serve this flush only: its writes make them stale.
  const std::shared_ptr<const TKnownFileBytes> offered = std::move(KnownBytes_);
  KnownBytes_.reset();
  DropBeforeImages();
  Tally_.Moved();
  std::vector<TBuffer*> modified;
  std::vector<std::int32_t> kept;
  CollectModified(modified, &kept);
  CollectFlushList(modified, SkipPinned);
  const bool spilled = !Spilled_.Empty();
  if (FlushList_.empty()) {
    if (spilled) DropSpill();
    KeepTouchedAfterFlush(kept, modified);
    return spilled;
  }

  const std::int64_t unitSize = GetUnitSize();
  if (unitSize <= 0) RaiseCorrupt();
  const std::unique_ptr<std::uint8_t[]> wholeSpill = spilled ? ReadSpillForFlush() : nullptr;
  const std::int64_t maxRun = std::max<std::int64_t>(kMaxFlushWriteBytes / unitSize, 1);
  // Units at most kFlushGapBytes apart go in one write; the units between
  // them go back as the file holds them, read in the same span.
  const std::int64_t gapUnits = kFlushGapBytes / unitSize;
  // Every byte of a run is written by a unit's SaveTo, a spill image or a
  // hole read when the file kind's SaveTo writes whole units, or its
  // buffers span the whole unit image (a shorter buffer's image is zeroed
  // first); otherwise the run starts zeroed.
  const bool savesWholeUnit = SaveWritesWholeUnit();
  const bool savesAsHeld = UnitsSaveAsHeld();
  const bool unitsFillImage = savesWholeUnit || GetUnitDataSize() == GetUnitSize();
  const std::int64_t areaUnits =
      std::min<std::int64_t>(maxRun, static_cast<std::int64_t>(FlushList_.back().Number) - FlushList_.front().Number + 1);
  const auto area = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(areaUnits * unitSize));
  std::size_t first = 0;
  while (first < FlushList_.size()) {
    const std::int32_t firstNumber = FlushList_[first].Number;
    std::size_t last = first;
    bool gaps = false;
    while (last + 1 < FlushList_.size() &&
           static_cast<std::int64_t>(FlushList_[last + 1].Number) - firstNumber < maxRun &&
           static_cast<std::int64_t>(FlushList_[last + 1].Number) - FlushList_[last].Number - 1 <= gapUnits) {
      gaps = gaps || FlushList_[last + 1].Number != FlushList_[last].Number + 1;
      ++last;
    }
    const std::int64_t runSize =
        (static_cast<std::int64_t>(FlushList_[last].Number) - firstNumber + 1) * unitSize;
    if (!unitsFillImage) std::memset(area.get(), 0, static_cast<std::size_t>(runSize));
    const std::int64_t offset = GetFirstUnitOffset() + (static_cast<std::int64_t>(firstNumber) - 1) * unitSize;
    try {
      TFileLockScope lock(*this);
      if (gaps) ReadSpanHoles(*this, FlushList_.data() + first, FlushList_.data() + last, area.get(), offered.get());
      for (std::size_t i = first; i <= last;) {
        const TFlushUnit& unit = FlushList_[i];
        std::uint8_t* image = area.get() + (static_cast<std::int64_t>(unit.Number) - firstNumber) * unitSize;
        if (unit.Cached != nullptr) {
          if (unitsFillImage && !savesWholeUnit && unit.Cached->Size() < static_cast<std::size_t>(unitSize)) {
            std::memset(image, 0, static_cast<std::size_t>(unitSize));
          }
          unit.Cached->SaveTo(image, static_cast<std::size_t>(unitSize));
          ++i;
          continue;
        }
        // Spill images that follow each other in both files come at once.
        std::size_t end = i + 1;
        while (end <= last && FlushList_[end].Cached == nullptr &&
               FlushList_[end].Number == FlushList_[end - 1].Number + 1 &&
               FlushList_[end].SpillOffset == FlushList_[end - 1].SpillOffset + unitSize) {
          ++end;
        }
        const auto size = static_cast<std::size_t>(static_cast<std::int64_t>(end - i) * unitSize);
        if (wholeSpill != nullptr) {
          std::memcpy(image, wholeSpill.get() + unit.SpillOffset, size);
        } else {
          ReadSpilled(unit.SpillOffset, image, size);
        }
        i = end;
      }
      if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_WRITEERR);
      Write(area.get(), static_cast<std::int32_t>(runSize));
    } catch (...) {
      // The run is not on disk: its units stay modified (or spilled), so
      // nothing is lost.
      for (std::size_t i = first; i <= last; ++i) {
        if (FlushList_[i].Cached != nullptr) FlushList_[i].Cached->Modified = true;
      }
      FlushList_.clear();
      throw;
    }
    // The run's cached units are clean and unpinned now, and hold what the
    // file holds: they join the free list.
    for (std::size_t i = first; i <= last; ++i) {
      TBuffer* written = FlushList_[i].Cached;
      if (written != nullptr) {
        NoteFileImage(written, savesAsHeld);
        NoteVictimCandidate(written);
      }
    }
    MarkTableWritten();
    first = last + 1;
  }
  if constexpr (kEngineChecks) {
    for (const TFlushUnit& written : FlushList_) {
      ORVANE_CHECK(written.Cached == nullptr || !written.Cached->Modified, "a flushed unit is clean");
    }
    CheckLists();
  }
  // The written units are clean and unpinned now, so they stay noted no
  // more: only the other modified buffers (pinned, or in the read window)
  // go on to KeepTouchedAfterFlush, which so reads no written buffer again.
  // The list's cached units are modified's written ones, in the same order:
  // without spilled units, a list as long as modified wrote every one.
  if (!spilled && FlushList_.size() == modified.size()) {
    modified.clear();
  } else {
    std::size_t unwritten = 0;
    std::size_t listed = 0;
    for (TBuffer* buffer : modified) {
      while (listed < FlushList_.size() && FlushList_[listed].Cached == nullptr) ++listed;
      if (listed < FlushList_.size() && FlushList_[listed].Cached == buffer) {
        ++listed;
      } else {
        modified[unwritten++] = buffer;
      }
    }
    modified.resize(unwritten);
  }
  // A large list goes to the spares; a small one stays for the next flush.
  if (FlushList_.capacity() * sizeof(TFlushUnit) >= kSpareFlushListMinBytes) {
    FlushListSpares<TFlushUnit>().GiveBack(std::exchange(FlushList_, {}));
  } else {
    FlushList_.clear();
  }
  if (spilled) DropSpill();
  KeepTouchedAfterFlush(kept, modified);
  return true;
}

void TBufferedFile::KeepTouchedAfterFlush(std::vector<std::int32_t>& Kept, const std::vector<TBuffer*>& Written) {
  for (const TBuffer* buffer : Written) {
    if (buffer->Modified || buffer->PinCount > 0) Kept.push_back(buffer->Number);
  }
  Touched_.Clear();
  for (const std::int32_t number : Kept) Touched_.Insert(number);
}

bool TBufferedFile::TableEncrypted() const { return Table_ != nullptr && Table_->GetEncrypted(); }

void TBufferedFile::ReadArea(std::int64_t Offset, void* Buffer, std::size_t Size, bool Decipher) {
  if (Size == 0) return;
  {
    TFileLockScope lock(*this);
    if (Seek(kFileSeekFromStart, Offset) != Offset) RaiseError(ORVANE_READERR);
    Read(Buffer, static_cast<std::int32_t>(Size), false);
  }
  if (Decipher && Table_ != nullptr) Table_->DecryptBuffer(Buffer, Size);
}

void TBufferedFile::WriteArea(std::int64_t Offset, const void* Buffer, std::size_t Size, bool Encipher) {
  if (Size == 0) return;
  Tally_.Moved();
  std::vector<std::uint8_t> enciphered;
  if (Encipher && Table_ != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    enciphered.assign(bytes, bytes + Size);
    Table_->EncryptBuffer(enciphered.data(), enciphered.size());
    Buffer = enciphered.data();
  }
  KnownBytes_.reset();
  TFileLockScope lock(*this);
  if (Seek(kFileSeekFromStart, Offset) != Offset) RaiseError(ORVANE_WRITEERR);
  Write(Buffer, static_cast<std::int32_t>(Size));
}

}  // namespace orvane
