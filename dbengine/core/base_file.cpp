/*
 * Keeps the bookkeeping of one file: open handles with their positions, a logical size, and a list
 * of locked byte ranges. Read, Write and Seek look up the handle and change only these numbers; no
 * bytes move here. The handle methods work under HandleLock_ and the range methods under
 * RegionLock_, so the two groups do not block each other. The range list stays sorted and free of
 * overlaps, which lets FindRegion search it and lets LockRegion decide by looking at two
 * neighbours.
 */
#include "dbengine/core/base_file.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/ordering_functions.h"
#include "dbengine/core/sorted_search.h"

namespace orvane {

namespace {

constexpr std::size_t kInitialRegionCapacity = 8192;
constexpr std::size_t kRegionCapacityStep = 1024;
constexpr std::size_t kInitialHandleCapacity = 64;

using HandleGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace

TBaseFile::TBaseFile(TDataEngine* Engine, std::string_view FileName)
    : Engine_(Engine), FileName_(FileName) {
  Handles_.reserve(kInitialHandleCapacity);
}

TBaseFile::~TBaseFile() = default;

std::int32_t TBaseFile::OpenCount() const {
  HandleGuard guard(HandleLock_);
  return static_cast<std::int32_t>(Handles_.size());
}

std::int64_t TBaseFile::HandlePosition(std::int32_t Handle) const {
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  return index < 0 ? -1 : Handles_[static_cast<std::size_t>(index)].Position;
}

// Every caller holds HandleLock_ around its use of the handle it finds, so
// this takes no lock of its own.
int TBaseFile::FindHandle(std::int32_t Handle) const {
  // The index found holds only while the lock is held, since closing another handle shifts the
  // entries behind it.
  for (std::size_t i = 0; i < Handles_.size(); ++i) {
    if (Handles_[i].Handle == Handle) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t TBaseFile::AddHandle() {
  // Numbers only go up, so a closed handle cannot come to mean a later opener. The limit is tested
  // before the increment, which would overflow.
  if (LastHandle_ == std::numeric_limits<std::int32_t>::max()) return -ORVANE_OSEMFILE;
  ++LastHandle_;
  Handles_.push_back(TFileHandleEntry{LastHandle_, 0});
  return LastHandle_;
}

std::int64_t TBaseFile::GetSize() {
  HandleGuard guard(HandleLock_);
  return Size_;
}

std::int32_t TBaseFile::OpenFile() {
  HandleGuard guard(HandleLock_);
  return AddHandle();
}

std::int32_t TBaseFile::CreateFile() {
  HandleGuard guard(HandleLock_);
  const std::int32_t handle = AddHandle();
  // Other handles keep their positions, which may now lie behind the new end; Read answers 0 for
  // them.
  if (handle > 0) Size_ = 0;
  return handle;
}

void TBaseFile::CloseFile(std::int32_t Handle) {
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index >= 0) Handles_.erase(Handles_.begin() + index);
}

std::int32_t TBaseFile::RenameFile(std::string_view NewName) {
  HandleGuard guard(HandleLock_);
  FileName_ = std::string(NewName);
  return 0;
}

std::int32_t TBaseFile::DeleteFile() { return 0; }

std::int32_t TBaseFile::Read(std::int32_t Handle, void* Buffer, std::int32_t Count) {
  (void)Buffer;
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  // An unknown handle is tested first and answers 0 even when Count is negative.
  if (Count < 0) return -1;
  std::int64_t& position = PositionAt(index);
  if (position < 0 || position > Size_) return 0;
  // With a size of 100 and a position of 90, a Count of 20 gives 10 and moves the position to 100;
  // the next read gives 0.
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(Count, Size_ - position));
  position += n;
  return n;
}

std::int32_t TBaseFile::Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) {
  (void)Buffer;
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  std::int64_t& position = PositionAt(index);
  // Subtracting on the right avoids the overflow that testing position + Count could cause.
  if (Count < 0 || position < 0 ||
      position > std::numeric_limits<std::int64_t>::max() - Count) {
    return -1;
  }
  // From a position behind the end this lengthens the file instead of cutting it.
  if (Count == 0) {
    Size_ = position;
    return 0;
  }
  // Overwriting inside the file leaves the size alone: at position 90 of 100, writing 5 bytes
  // keeps 100 and writing 20 makes it 110.
  Size_ = std::max(Size_, position + Count);
  position += Count;
  return Count;
}

bool TBaseFile::Flush() { return true; }

std::int64_t TBaseFile::Seek(std::int32_t Handle, std::int64_t Offset, int Origin) {
  HandleGuard guard(HandleLock_);
  const int index = FindHandle(Handle);
  if (index < 0) return 0;
  std::int64_t base = 0;
  switch (Origin) {
    case kFileSeekFromStart: base = 0; break;
    case kFileSeekFromCurrent: base = PositionAt(index); break;
    // GetSize takes the handle lock again, which works because the lock is recursive.
    case kFileSeekFromEnd: base = GetSize(); break;
    default: return -1;
  }
  std::int64_t target = 0;
  // The position is stored only after both tests, so a refused seek leaves it as it was. A target
  // behind the end is accepted.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  PositionAt(index) = target;
  return target;
}

bool TBaseFile::FindRegion(std::int64_t Offset, int& Index) const {
  // Binary search by start offset; the caller holds the region lock.
  return FindSorted(
      Regions_.size(), [&](std::size_t i) { return CompareLockRegionStart(Regions_[i].Start, Offset); }, Index);
}

bool TBaseFile::LockRegion(std::int64_t Offset, std::int64_t Length) {
  std::int64_t end = 0;
  // The end is inclusive: offset 10 with length 5 covers 10 to 14.
  if (Offset < 0 || Length < 1 || __builtin_add_overflow(Offset, Length - 1, &end)) return false;
  std::lock_guard<std::recursive_mutex> guard(RegionLock_);
  int index = 0;
  if (FindRegion(Offset, index)) return false;
  // Only the range before and the one at index can overlap. With 10-19 and 30-39 held, 20-29 fits
  // between them, while 25-30 is refused because the next range starts at 30.
  if (index > 0 && Regions_[static_cast<std::size_t>(index - 1)].End >= Offset) return false;
  if (static_cast<std::size_t>(index) < Regions_.size() &&
      Regions_[static_cast<std::size_t>(index)].Start <= end) {
    return false;
  }
  if (Regions_.capacity() == 0) {
    Regions_.reserve(kInitialRegionCapacity);
  } else if (Regions_.size() == Regions_.capacity()) {
    // Grows by a fixed step instead of leaving the growth to the vector.
    Regions_.reserve(Regions_.capacity() + kRegionCapacityStep);
  }
  Regions_.insert(Regions_.begin() + index, TLockRegionEntry{Offset, end, Length});
  return true;
}

bool TBaseFile::LockRegionEnclosing(std::int64_t Offset, std::int64_t Length, std::size_t Enclosed) {
  std::int64_t end = 0;
  if (Offset < 0 || Length < 1 || __builtin_add_overflow(Offset, Length - 1, &end)) return false;
  std::lock_guard<std::recursive_mutex> guard(RegionLock_);
  int index = 0;
  // The answer is not needed: a held range that starts at Offset is simply the first enclosed one.
  FindRegion(Offset, index);
  const auto first = Regions_.begin() + index;
  if (first != Regions_.begin() && std::prev(first)->End >= Offset) return false;
  auto last = first;
  while (last != Regions_.end() && last->Start <= end) {
    if (last->End > end) return false;
    ++last;
  }
  // All tests come before the first change, so a refusal leaves the list intact. With 10-19 and
  // 30-39 held, taking 10-49 with Enclosed 2 leaves the single entry 10-49; with Enclosed 1 it is
  // refused.
  if (static_cast<std::size_t>(last - first) != Enclosed) return false;
  if (first == last) {
    Regions_.insert(first, TLockRegionEntry{Offset, end, Length});
  } else {
    *first = TLockRegionEntry{Offset, end, Length};
    Regions_.erase(first + 1, last);
  }
  return true;
}

// Answers false without releasing anything, which sends the caller to release the ranges one by
// one.
bool TBaseFile::UnlockRegionRuns(const std::vector<std::pair<std::int64_t, std::int64_t>>& /*Runs*/) {
  return false;
}

bool TBaseFile::UnlockRegionPart(std::int64_t Offset, std::int64_t Length) {
  std::int64_t end = 0;
  if (Offset < 0 || Length < 1 || __builtin_add_overflow(Offset, Length - 1, &end)) return false;
  std::lock_guard<std::recursive_mutex> guard(RegionLock_);
  int index = 0;
  // Without an exact match, index is the insertion place, so the range that may contain Offset is
  // the one before it.
  if (!FindRegion(Offset, index)) --index;
  if (index < 0) return false;
  // A copy, because the erase below invalidates a reference into the list.
  const TLockRegionEntry whole = Regions_[static_cast<std::size_t>(index)];
  if (whole.Start > Offset || whole.End < end) return false;
  Regions_.erase(Regions_.begin() + index);
  // The right rest goes in first and the left rest then at the same index, which keeps the order.
  // Releasing 40-59 from 0-99 leaves 0-39 and 60-99, each of length 40.
  if (end < whole.End) {
    Regions_.insert(Regions_.begin() + index, TLockRegionEntry{end + 1, whole.End, whole.End - end});
  }
  if (Offset > whole.Start) {
    Regions_.insert(Regions_.begin() + index, TLockRegionEntry{whole.Start, Offset - 1, Offset - whole.Start});
  }
  return true;
}

bool TBaseFile::UnlockRegion(std::int64_t Offset, std::int64_t Length) {
  (void)Length;
  std::lock_guard<std::recursive_mutex> guard(RegionLock_);
  int index = 0;
  // Only the exact start of a held range matches; an offset inside one releases nothing.
  if (!FindRegion(Offset, index)) return false;
  Regions_.erase(Regions_.begin() + index);
  return true;
}

bool TBaseFile::ReadMappedStart(void*, std::size_t) { return false; }

}  // namespace orvane
