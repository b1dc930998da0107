#include "dbengine/core/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>


#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_files.h"
#include "dbengine/core/temp_files.h"

namespace orvane {

namespace {

// Leaves the file's handle lock, empties the read window and releases an
// area when the scope ends, also on failure.
class TTransferScope {
 public:
  TTransferScope(std::vector<std::uint8_t>& Area, std::int64_t* WindowSize)
      : Area_(Area), WindowSize_(WindowSize) {}
  ~TTransferScope() {
    if (WindowSize_ != nullptr) *WindowSize_ = 0;
    std::vector<std::uint8_t>().swap(Area_);
  }
  TTransferScope(const TTransferScope&) = delete;
  TTransferScope& operator=(const TTransferScope&) = delete;

 private:
  std::vector<std::uint8_t>& Area_;
  std::int64_t* WindowSize_;
};

// How far from the last unit found a unit is looked for by its position in
// the ordered list.
constexpr std::int64_t kNearbyUnits = 64;
// Prefetching for scans: the data of the unit this many places on, the
// buffer object of the unit that many; at most this many data bytes.
constexpr std::size_t kPrefetchDataAhead = 6;
constexpr std::size_t kPrefetchObjectAhead = 12;
constexpr std::size_t kCacheLineBytes = 64;
constexpr std::size_t kPrefetchDataBytes = 512;

bool NumberLess(const std::unique_ptr<TBuffer>& Buffer, std::int32_t Number) {
  return Buffer->Number < Number;
}

}  // namespace

// ---- TBuffer ---------------------------------------------------------------

TBuffer::TBuffer(TBufferedFile* File) : TBuffer(File, File != nullptr ? File->GetUnitDataSize() : 0) {}

TBuffer::TBuffer(TBufferedFile* File, std::size_t Size) : File_(File) { SetSize(Size); }

void TBuffer::SetSize(std::size_t Value) {
  if (Value == Size_ && Data_ != nullptr) return;
  Reserve(Value);
  Size_ = Value;
}

void TBuffer::Reserve(std::size_t Capacity) {
  if (Capacity <= Allocated_ && Data_ != nullptr) return;
  const std::size_t size = Size_;
  const std::size_t allocated = std::max<std::size_t>(Capacity, 1);
  // Only the bytes beyond the old block are zeroed: the rest is copied over.
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(allocated);
  const std::size_t kept = Data_ != nullptr ? std::min(Allocated_, allocated) : 0;
  if (kept > 0) std::memcpy(grown.get(), Data_.get(), kept);
  std::memset(grown.get() + kept, 0, allocated - kept);
  Data_ = std::move(grown);
  Allocated_ = allocated;
  Size_ = size;
}

void TBuffer::NoteIfVictim() {
  if (!Modified && PinCount == 0 && File_ != nullptr) File_->NoteVictimCandidate();
}

void TBuffer::Assign(const TBuffer& Other) {
  Modified = Other.Modified;
  Number = Other.Number;
  const std::size_t count = std::min(Size_, Other.Size_);
  if (count > 0) std::memcpy(Data_.get(), Other.Data_.get(), count);
  NoteIfVictim();
}

void TBuffer::SetData(const void* Source) {
  if (Size_ > 0) std::memcpy(Data_.get(), Source, Size_);
  Modified = true;
}

void TBuffer::GetData(void* Dest) const {
  if (Size_ > 0) std::memcpy(Dest, Data_.get(), Size_);
}

void TBuffer::Initialize(std::int32_t /*Arg*/) {
  std::memset(Data_.get(), 0, Allocated_);
  Modified = false;
  NoteIfVictim();
}

void TBuffer::LoadFrom(std::uint8_t* Image, std::size_t ImageSize) {
  const std::size_t count = std::min(Size_, ImageSize);
  if (count > 0) std::memcpy(Data_.get(), Image, count);
  Modified = false;
  NoteIfVictim();
}

void TBuffer::SaveTo(std::uint8_t* Image, std::size_t ImageSize) {
  const std::size_t count = std::min(Size_, ImageSize);
  if (count > 0) std::memcpy(Image, Data_.get(), count);
  Modified = false;
  NoteIfVictim();
}

bool TBuffer::SameAs(const TBuffer& Other) const {
  return Size_ == Other.Size_ && (Size_ == 0 || std::memcmp(Data_.get(), Other.Data_.get(), Size_) == 0);
}

bool TBuffer::SameData(const void* Bytes) const {
  return Size_ == 0 || std::memcmp(Data_.get(), Bytes, Size_) == 0;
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
  Head_ = Tail_ = nullptr;
  ByNumber_.clear();
  Ordered_.clear();
  DropSpill();
}

std::string TBufferedFile::GetFileName() const {
  return Table_ != nullptr ? Table_->GetTableName() : TEngineFile::GetFileName();
}

std::string TBufferedFile::GetErrorDatabaseName() const {
  return Table_ != nullptr ? Table_->GetDatabaseName() : std::string();
}

void TBufferedFile::Open() {
  if (!Opened) TEngineFile::Open();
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

void TBufferedFile::LinkAtHead(TBuffer* Buffer) {
  Buffer->Prior = nullptr;
  Buffer->Next = Head_;
  if (Head_ != nullptr) Head_->Prior = Buffer;
  Head_ = Buffer;
  if (Tail_ == nullptr) Tail_ = Buffer;
  ++Linked_;
}

void TBufferedFile::Unlink(TBuffer* Buffer) {
  ORVANE_CHECK(Linked_ > 0 && (Buffer->Prior != nullptr || Head_ == Buffer) &&
                   (Buffer->Next != nullptr || Tail_ == Buffer),
               "a buffer leaves the use list it is in");
  if (Buffer->Prior != nullptr) Buffer->Prior->Next = Buffer->Next;
  else Head_ = Buffer->Next;
  if (Buffer->Next != nullptr) Buffer->Next->Prior = Buffer->Prior;
  else Tail_ = Buffer->Prior;
  Buffer->Next = Buffer->Prior = nullptr;
  --Linked_;
}

void TBufferedFile::CheckListCounts() const {
  ORVANE_CHECK(ByNumber_.size() == Ordered_.size() && Linked_ == Ordered_.size(),
               "every cached buffer is once in the ordered list, the map and the use list");
}

void TBufferedFile::CheckLists() const {
  if constexpr (kEngineChecks) {
    CheckListCounts();
    for (std::size_t i = 0; i < Ordered_.size(); ++i) {
      const TBuffer* buffer = Ordered_[i].get();
      ORVANE_CHECK(i == 0 || Ordered_[i - 1]->Number < buffer->Number,
                   "the ordered list ascends without duplicates");
      const auto found = ByNumber_.find(buffer->Number);
      ORVANE_CHECK(found != ByNumber_.end() && found->second == buffer,
                   "the map finds each cached buffer under its number");
    }
    std::size_t walked = 0;
    const TBuffer* prior = nullptr;
    for (const TBuffer* buffer = Head_; buffer != nullptr; buffer = buffer->Next) {
      ORVANE_CHECK(buffer->Prior == prior && walked < Ordered_.size(),
                   "the use list is linked both ways and holds each buffer once");
      prior = buffer;
      ++walked;
    }
    ORVANE_CHECK(walked == Ordered_.size() && Tail_ == prior, "the use list ends at its tail");
  }
}

void TBufferedFile::MoveToHead(TBuffer* Buffer) {
  if (Head_ == Buffer) return;
  Unlink(Buffer);
  LinkAtHead(Buffer);
}

void TBufferedFile::InsertOrdered(std::unique_ptr<TBuffer> Buffer) {
  const std::int32_t number = Buffer->Number;
  auto at = std::lower_bound(Ordered_.begin(), Ordered_.end(), number, NumberLess);
  if (at != Ordered_.end() && (*at)->Number == number) RaiseCorrupt();
  TBuffer* raw = Buffer.get();
  Ordered_.insert(at, std::move(Buffer));
  ByNumber_[number] = raw;
  ORVANE_CHECK(ByNumber_.size() == Ordered_.size(), "the map holds every cached buffer");
}

std::unique_ptr<TBuffer> TBufferedFile::RemoveOrdered(TBuffer* Buffer) {
  auto at = std::lower_bound(Ordered_.begin(), Ordered_.end(), Buffer->Number, NumberLess);
  if (at == Ordered_.end() || at->get() != Buffer) RaiseCorrupt();
  std::unique_ptr<TBuffer> owned = std::move(*at);
  Ordered_.erase(at);
  ByNumber_.erase(Buffer->Number);
  return owned;
}

TBuffer* TBufferedFile::FindCached(std::int32_t Number) const {
  // Units are mostly asked for near the last one found (scans, read-ahead
  // runs): guess the unit's place in the ordered list from there, which
  // touches only the buffer itself, before the hash map.
  const std::size_t count = Ordered_.size();
  std::int64_t guess = -1;
  if (OrderedHint_ < count) {
    const std::int64_t distance = static_cast<std::int64_t>(Number) - Ordered_[OrderedHint_]->Number;
    guess = static_cast<std::int64_t>(OrderedHint_) + distance;
    if (guess >= static_cast<std::int64_t>(count)) guess = -1;
    // A far guess in a sparse cache would touch an unrelated buffer.
    if (guess >= 0 && distance >= -kNearbyUnits && distance <= kNearbyUnits) {
      TBuffer* candidate = Ordered_[static_cast<std::size_t>(guess)].get();
      if (candidate->Number == Number) {
        OrderedHint_ = static_cast<std::size_t>(guess);
        PrefetchFollowing(OrderedHint_);
        return candidate;
      }
      guess = -1;
    }
  }
  // A cache that holds (nearly) every unit of a span puts unit n close to
  // place n - first: one look there costs less than the hash map's two.
  if (count > 0) {
    const std::int64_t first = Ordered_.front()->Number;
    const std::int64_t span = static_cast<std::int64_t>(Ordered_.back()->Number) - first + 1;
    const std::int64_t place = static_cast<std::int64_t>(Number) - first;
    if (span - static_cast<std::int64_t>(count) <= static_cast<std::int64_t>(count) / 16 && place >= 0 &&
        place < static_cast<std::int64_t>(count)) {
      TBuffer* candidate = Ordered_[static_cast<std::size_t>(place)].get();
      if (candidate->Number == Number) {
        OrderedHint_ = static_cast<std::size_t>(place);
        return candidate;
      }
    }
  }
  const auto found = ByNumber_.find(Number);
  if (found == ByNumber_.end()) return nullptr;
  // Where the list is dense the far guess was right: the next lookups start
  // from here (comparing the pointer touches no other buffer).
  if (guess >= 0 && Ordered_[static_cast<std::size_t>(guess)].get() == found->second) {
    OrderedHint_ = static_cast<std::size_t>(guess);
  }
  return found->second;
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

void TBufferedFile::PrefetchFollowing(std::size_t Index) const {
  // A scan asks for the following units soon: start loading the data of one
  // a few places on (its buffer object was prefetched some steps ago) and the
  // object of one further on, so the memory latency overlaps the caller's work.
  const std::size_t count = Ordered_.size();
  if (Index + kPrefetchDataAhead < count) {
    const TBuffer* next = Ordered_[Index + kPrefetchDataAhead].get();
    const std::uint8_t* data = next->Data();
    const std::size_t size = std::min(next->Size(), kPrefetchDataBytes);
    for (std::size_t at = 0; at < size; at += kCacheLineBytes) __builtin_prefetch(data + at);
    if (size > 0) __builtin_prefetch(data + size - 1);
    // Moving the unit to the head of the use list writes its neighbours there.
    if (next->Prior != nullptr) __builtin_prefetch(&next->Prior->Next, 1);
    if (next->Next != nullptr) __builtin_prefetch(&next->Next->Prior, 1);
  }
  if (Index + kPrefetchObjectAhead < count) {
    const auto* object = reinterpret_cast<const char*>(Ordered_[Index + kPrefetchObjectAhead].get());
    __builtin_prefetch(object);
    __builtin_prefetch(object + sizeof(TBuffer) - 1);
  }
}

void TBufferedFile::NoteTouched(std::int32_t Number) {
  if (TouchedOverflow_) return;
  if (Touched_.size() >= 2 * std::max<std::size_t>(Ordered_.size(), 32)) {
    TouchedOverflow_ = true;
    Touched_.clear();
    return;
  }
  Touched_.push_back(Number);
}

void TBufferedFile::CollectModified(std::vector<TBuffer*>& Out) const {
  Out.clear();
  if (TouchedOverflow_) {
    for (const auto& buffer : Ordered_) {
      if (buffer->Modified) Out.push_back(buffer.get());
    }
    return;
  }
  std::vector<std::int32_t> numbers = Touched_;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (const std::int32_t number : numbers) {
    TBuffer* buffer = FindCached(number);
    if (buffer != nullptr && buffer->Modified) Out.push_back(buffer);
  }
  if constexpr (kEngineChecks) {
    const auto modified = std::count_if(Ordered_.begin(), Ordered_.end(),
                                        [](const std::unique_ptr<TBuffer>& B) { return B->Modified; });
    ORVANE_CHECK(static_cast<std::size_t>(modified) == Out.size(),
                 "every modified unit was handed out since the last flush");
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

std::vector<std::int32_t> TBufferedFile::CachedNumbers() const {
  std::vector<std::int32_t> numbers;
  numbers.reserve(Ordered_.size());
  for (const auto& buffer : Ordered_) numbers.push_back(buffer->Number);
  return numbers;
}

bool TBufferedFile::InReadWindow(std::int32_t Number) const {
  if (ReadWindowSize_ <= 0) return false;
  const std::int64_t start = GetFirstUnitOffset() +
                             (static_cast<std::int64_t>(Number) - 1) * GetUnitSize();
  return start >= ReadWindowStart_ && start < ReadWindowStart_ + ReadWindowSize_;
}

// ---- TBufferedFile: buffers --------------------------------------------------

TBuffer* TBufferedFile::NewBuffer(std::int32_t InitArg, std::int32_t Number) {
  // The buffer is handed to a caller that pins it or loads it (and then says
  // whether it stays a victim), so initialising it keeps the victim mark.
  const bool noVictim = NoVictim_;
  std::unique_ptr<TBuffer> buffer = CreateBuffer();
  buffer->Initialize(InitArg);
  NoVictim_ = noVictim;
  buffer->SetNumber(Number);
  TBuffer* raw = buffer.get();
  InsertOrdered(std::move(buffer));
  LinkAtHead(raw);
  return raw;
}

TBuffer* TBufferedFile::FindVictim() {
  if (NoVictim_) return nullptr;
  for (TBuffer* buffer = Tail_; buffer != nullptr; buffer = buffer->Prior) {
    if (buffer->Modified || buffer->PinCount > 0) continue;
    // The busy buffers walked past move, in their order, to the head of the
    // use list, so the next search does not walk them again: a transaction's
    // many modified units cost one walk each, not one per miss.
    if (buffer != Tail_) {
      TBuffer* first = buffer->Next;
      TBuffer* last = Tail_;
      buffer->Next = nullptr;
      Tail_ = buffer;
      first->Prior = nullptr;
      last->Next = Head_;
      Head_->Prior = last;
      Head_ = first;
    }
    return buffer;
  }
  NoVictim_ = true;
  return nullptr;
}

std::vector<std::int32_t> TBufferedFile::SpilledNumbers() const {
  std::vector<std::int32_t> numbers;
  numbers.reserve(Spilled_.size());
  for (const auto& [number, offset] : Spilled_) numbers.push_back(number);
  return numbers;
}

void TBufferedFile::DropSpill() {
  Spilled_.clear();
  SpillEnd_ = 0;
  if (SpillHandle_ >= 0) OSCloseFile(SpillHandle_);
  SpillHandle_ = -1;
  if (!SpillName_.empty()) OSDeleteFile(SpillName_);
  SpillName_.clear();
}

void TBufferedFile::ReadSpilled(std::int64_t Offset, std::uint8_t* Image, std::size_t Size) const {
  if (OSReadFileAt(SpillHandle_, Offset, Image, static_cast<std::int32_t>(Size)) != static_cast<std::int32_t>(Size)) {
    RaiseError(ORVANE_READERR);
  }
}

TBuffer* TBufferedFile::SpillOneUnit() {
  if (InMemory || Engine() == nullptr) return nullptr;
  TBuffer* unit = Tail_;
  while (unit != nullptr && (!unit->Modified || unit->PinCount > 0 || InReadWindow(unit->Number))) {
    unit = unit->Prior;
  }
  if (unit == nullptr) return nullptr;
  if (SpillHandle_ < 0) {
    const TDataSession* session = Session();
    std::string name;
    if (MakeTempFileName(*Engine(), session != nullptr ? session->PrivateFolder : std::string(), ".spl",
                         name, false) != 0) {
      RaiseError(ORVANE_WRITEERR);
    }
    // The name was reserved by an exclusive create of mode 0600.
    const TOSHandle handle = OSOpenFile(name, {.Exclusive = true, .Temporary = true});
    if (handle < 0) {
      OSDeleteFile(name);
      RaiseError(ORVANE_WRITEERR);
    }
    SpillName_ = name;
    SpillHandle_ = handle;
    SpillEnd_ = 0;
  }
  const std::int64_t unitSize = GetUnitSize();
  std::vector<std::uint8_t>& image = SpillImage_;
  image.assign(static_cast<std::size_t>(unitSize), 0);
  const auto known = Spilled_.find(unit->Number);
  const std::int64_t offset = known != Spilled_.end() ? known->second : SpillEnd_;
  try {
    unit->SaveTo(image.data(), image.size());
    if (OSWriteFileAt(SpillHandle_, offset, image.data(), static_cast<std::int32_t>(image.size())) !=
        static_cast<std::int32_t>(image.size())) {
      RaiseError(ORVANE_WRITEERR);
    }
  } catch (...) {
    unit->Modified = true;  // still only in the cache
    throw;
  }
  if (known == Spilled_.end()) {
    Spilled_.emplace(unit->Number, offset);
    SpillEnd_ += unitSize;
  }
  NoteVictimCandidate();
  return unit;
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
  std::unique_ptr<TBuffer> owned = RemoveOrdered(victim);
  Unlink(victim);
  const bool noVictim = NoVictim_;
  victim->Initialize(InitArg);
  NoVictim_ = noVictim;
  victim->SetNumber(Number);
  InsertOrdered(std::move(owned));  // on failure the buffer goes, unlinked
  LinkAtHead(victim);
  return victim;
}

TBuffer* TBufferedFile::AcquireBuffer(std::int32_t InitArg, std::int32_t Number) {
  if (FindCached(Number) != nullptr) RaiseCorrupt();
  if (Ordered_.size() < Capacity_) return NewBuffer(InitArg, Number);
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
  std::unique_ptr<TBuffer> owned = RemoveOrdered(victim);
  Unlink(victim);
  return true;
}

void TBufferedFile::FreeAllBuffers() {
  Head_ = Tail_ = nullptr;
  Linked_ = 0;
  ByNumber_.clear();
  Ordered_.clear();
  FlushList_.clear();
  Touched_.clear();
  TouchedOverflow_ = false;
  NoVictim_ = false;
  DropSpill();
}

void TBufferedFile::TrimBuffers() {
  const auto maximum = static_cast<std::size_t>(std::max(GetMaxBufferCount(), 1));
  while (Ordered_.size() > maximum) {
    if (!FreeOneBuffer()) break;
  }
  Capacity_ = std::max(Ordered_.size(), maximum);
  CheckLists();
}

void TBufferedFile::ReleaseBuffer(TBuffer* Buffer) {
  if (Buffer != nullptr) Buffer->Release();
}

// ---- TBufferedFile: lookup, reading and writing ---------------------------------

bool TBufferedFile::GetBuffer(TDataCursor* Cursor, std::int32_t InitArg, std::int32_t Number,
                              bool ReadAhead, int Direction, TBuffer*& Buffer) {
  Buffer = nullptr;
  if (Number <= 0 || GetUnitSize() == 0) RaiseCorrupt();
  const std::int64_t unitCount = GetUnitCount();

  if (Number == unitCount + 1) {
    if (FindCached(Number) != nullptr) RaiseCorrupt();
    CheckCanGrow();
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

  TBuffer* found = nullptr;
  int depth = GetRecentScanDepth();
  for (TBuffer* recent = Head_; recent != nullptr && depth > 0; recent = recent->Next, --depth) {
    if (recent->Number == Number) {
      found = recent;
      break;
    }
  }
  if (found == nullptr) found = FindCached(Number);

  if (found == nullptr) {
    if (Cursor != nullptr && Cursor->CheckTableChanged()) return false;
    std::int32_t count = 1;
    if (ReadAhead && (Direction == kReadAheadForward || Direction == kReadAheadBackward)) {
      const std::int64_t available =
          Direction == kReadAheadForward ? GetUnitCount() - Number + 1 : Number;
      const std::int64_t wanted = std::max<std::int32_t>(GetReadAheadCount(Cursor, Direction), 1);
      count = static_cast<std::int32_t>(std::max<std::int64_t>(std::min(wanted, available), 1));
    }
    const auto spilled = Spilled_.find(Number);
    if (spilled != Spilled_.end()) {
      std::vector<std::uint8_t> image(GetUnitSize(), 0);
      ReadSpilled(spilled->second, image.data(), image.size());
      found = AcquireBuffer(InitArg, Number);
      try {
        found->LoadFrom(image.data(), image.size());
      } catch (...) {
        NoteVictimCandidate();
        throw;
      }
    } else {
      found = ReadUnits(InitArg, Number, Direction, count);
    }
  }

  if (found == nullptr || found->Number != Number) {
    NoteVictimCandidate();
    RaiseCorrupt();
  }
  MoveToHead(found);
  found->Pin();
  NoteTouched(Number);
  Buffer = found;
  CheckListCounts();
  return true;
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
  ReadArea_.assign(static_cast<std::size_t>(size), 0);
  const bool allowShort = (Exclusive || (Table_ != nullptr && Table_->GetInTransaction())) &&
                          Table_ != nullptr && Table_->GetWrittenSinceOpen();
  std::int32_t bytesRead = 0;
  {
    TFileLockScope lock(*this);
    if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_READERR);
    bytesRead = Read(ReadArea_.data(), static_cast<std::int32_t>(size), allowShort);
  }

  const std::int64_t units = bytesRead / unitSize;
  // Spilled units are newer than the table file.
  for (auto at = Spilled_.lower_bound(static_cast<std::int32_t>(firstNumber));
       at != Spilled_.end() && at->first < firstNumber + units; ++at) {
    ReadSpilled(at->second, ReadArea_.data() + (at->first - firstNumber) * unitSize,
                static_cast<std::size_t>(unitSize));
  }
  TBuffer* result = nullptr;
  const auto cacheUnit = [&](std::int64_t Index) {
    const auto number = static_cast<std::int32_t>(firstNumber + Index);
    std::uint8_t* image = ReadArea_.data() + Index * unitSize;
    TBuffer* buffer = FindCached(number);
    if (buffer == nullptr) {
      buffer = AcquireBuffer(InitArg, number);
      const bool noVictim = NoVictim_;
      buffer->LoadFrom(image, static_cast<std::size_t>(unitSize));
      // The asked-for unit is pinned by the caller; read-ahead units stay
      // clean and unpinned.
      if (number == Number) NoVictim_ = noVictim;
      else NoteVictimCandidate();
    } else if (!buffer->Modified && buffer->PinCount == 0) {
      buffer->LoadFrom(image, static_cast<std::size_t>(unitSize));
    }
    if (number == Number) result = buffer;
  };
  try {
    if (backward) {
      for (std::int64_t i = 0; i < units && firstNumber + i <= Number; ++i) cacheUnit(i);
    } else {
      for (std::int64_t i = units - 1; i >= 0; --i) cacheUnit(i);
    }
  } catch (...) {
    NoteVictimCandidate();  // a unit may be left clean and unpinned
    throw;
  }
  return result;
}

bool TBufferedFile::FlushBuffers(bool SkipPinned) {
  std::vector<TBuffer*> modified;
  CollectModified(modified);
  FlushList_.clear();
  for (TBuffer* buffer : modified) {
    if (InReadWindow(buffer->Number)) continue;
    if (buffer->PinCount > 0) {
      if (!SkipPinned) RaiseCorrupt();
      continue;
    }
    FlushList_.push_back(buffer);
  }
  const bool spilled = !Spilled_.empty();
  if (FlushList_.empty() && !spilled) {
    KeepTouchedAfterFlush();
    return false;
  }

  const std::int64_t unitSize = GetUnitSize();
  if (unitSize <= 0) RaiseCorrupt();
  if (spilled) {
    // Spilled units whose cached copy is not newer go in place from the
    // spill file; the others with the cached runs below.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(unitSize), 0);
    for (const auto& [number, spillOffset] : Spilled_) {
      const TBuffer* cached = FindCached(number);
      if (cached != nullptr && cached->Modified) continue;
      ReadSpilled(spillOffset, image.data(), image.size());
      const std::int64_t offset = GetFirstUnitOffset() + (static_cast<std::int64_t>(number) - 1) * unitSize;
      TFileLockScope lock(*this);
      if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_WRITEERR);
      Write(image.data(), static_cast<std::int32_t>(unitSize));
      MarkTableWritten();
    }
  }
  const std::int64_t maxRun = std::max<std::int64_t>(kMaxFlushWriteBytes / unitSize, 1);
  // Modified units at most kFlushGapBytes apart go in one write; the units
  // between them go back as the file holds them, read in the same span.
  const std::int64_t gapUnits = kFlushGapBytes / unitSize;
  TTransferScope scope(WriteArea_, nullptr);
  std::size_t first = 0;
  while (first < FlushList_.size()) {
    const std::int32_t firstNumber = FlushList_[first]->Number;
    std::size_t last = first;
    bool gaps = false;
    while (last + 1 < FlushList_.size() &&
           static_cast<std::int64_t>(FlushList_[last + 1]->Number) - firstNumber < maxRun &&
           static_cast<std::int64_t>(FlushList_[last + 1]->Number) - FlushList_[last]->Number - 1 <= gapUnits) {
      gaps = gaps || FlushList_[last + 1]->Number != FlushList_[last]->Number + 1;
      ++last;
    }
    const std::int64_t runSize =
        (static_cast<std::int64_t>(FlushList_[last]->Number) - firstNumber + 1) * unitSize;
    WriteArea_.assign(static_cast<std::size_t>(runSize), 0);
    const std::int64_t offset = GetFirstUnitOffset() + (static_cast<std::int64_t>(firstNumber) - 1) * unitSize;
    try {
      TFileLockScope lock(*this);
      if (gaps) {
        if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_READERR);
        Read(WriteArea_.data(), static_cast<std::int32_t>(runSize), true);
      }
      for (std::size_t i = first; i <= last; ++i) {
        FlushList_[i]->SaveTo(
            WriteArea_.data() + (static_cast<std::int64_t>(FlushList_[i]->Number) - firstNumber) * unitSize,
            static_cast<std::size_t>(unitSize));
      }
      if (Seek(kFileSeekFromStart, offset) != offset) RaiseError(ORVANE_WRITEERR);
      Write(WriteArea_.data(), static_cast<std::int32_t>(runSize));
    } catch (...) {
      // The run is not on disk: its units stay modified, so nothing is lost.
      for (std::size_t i = first; i <= last; ++i) FlushList_[i]->Modified = true;
      FlushList_.clear();
      throw;
    }
    NoteVictimCandidate();  // the run's units are clean and unpinned now
    MarkTableWritten();
    first = last + 1;
  }
  if constexpr (kEngineChecks) {
    for (const TBuffer* written : FlushList_) {
      ORVANE_CHECK(!written->Modified, "a flushed unit is clean");
    }
    CheckLists();
  }
  FlushList_.clear();
  if (spilled) DropSpill();
  KeepTouchedAfterFlush();
  return true;
}

void TBufferedFile::KeepTouchedAfterFlush() {
  std::vector<std::int32_t> kept;
  const auto keep = [&](const TBuffer& Buffer) {
    if (Buffer.Modified || Buffer.PinCount > 0) kept.push_back(Buffer.Number);
  };
  if (TouchedOverflow_) {
    for (const auto& buffer : Ordered_) keep(*buffer);
  } else {
    std::sort(Touched_.begin(), Touched_.end());
    Touched_.erase(std::unique(Touched_.begin(), Touched_.end()), Touched_.end());
    for (const std::int32_t number : Touched_) {
      if (const TBuffer* buffer = FindCached(number)) keep(*buffer);
    }
  }
  Touched_ = std::move(kept);
  TouchedOverflow_ = false;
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
  std::vector<std::uint8_t> enciphered;
  if (Encipher && Table_ != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    enciphered.assign(bytes, bytes + Size);
    Table_->EncryptBuffer(enciphered.data(), enciphered.size());
    Buffer = enciphered.data();
  }
  TFileLockScope lock(*this);
  if (Seek(kFileSeekFromStart, Offset) != Offset) RaiseError(ORVANE_WRITEERR);
  Write(Buffer, static_cast<std::int32_t>(Size));
}

}  // namespace orvane
