/*
 * Keeps a table file's header as a raw little-endian image and reads and changes the fields
 * directly in it, so the header travels to and from disk as one block. Setters touch memory only
 * and raise the modified mark; WriteHeader later moves the change counter on, writes the image and
 * clears the mark. RefreshHeader and ChangedOnDisk compare the held counter with the one on disk
 * to notice the writes of other sessions.
 */
#include "dbengine/core/headered_file.h"

#include <cstring>
#include <limits>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {

THeaderedFile::THeaderedFile(TDataTable* Table, TDataEngine* Engine, const TTableFileKind& Kind)
    : TBufferedFile(Table, Engine), Kind_(Kind) {}

void THeaderedFile::SetHeader16(std::size_t Offset, std::uint16_t Value) {
  if (Header16(Offset) == Value) return;
  StoreLE16(Header_.data() + Offset, Value);
  HeaderModified_ = true;
}

void THeaderedFile::SetHeader32(std::size_t Offset, std::uint32_t Value) {
  if (Header32(Offset) == Value) return;
  StoreLE32(Header_.data() + Offset, Value);
  HeaderModified_ = true;
}

void THeaderedFile::CopyHeader(std::uint8_t* Dest) const {
  std::memcpy(Dest, Header_.data(), Header_.size());
}

void THeaderedFile::RaiseCorrupt() const { RaiseError(Kind_.CorruptCode); }

void THeaderedFile::SetFirstFreeUnit(std::int32_t Unit) {
  SetHeader32(kFirstFreeOffset, static_cast<std::uint32_t>(Unit));
}

void THeaderedFile::IncUnitCount() {
  // The unit count is the next unit number less one: moving the number from 5 to 6 raises the
  // count from 4 to 5.
  StoreLE32(Header_.data() + kNextUnitOffset, Header32(kNextUnitOffset) + 1);
  HeaderModified_ = true;
}

bool THeaderedFile::CanGrowAfter(std::int64_t Appended) {
  const TDataEngine* engine = Engine();
  const std::int64_t maxSize = engine != nullptr ? engine->MaxTableFileSize : kDefaultMaxTableFileSize;
  // Both sums run in 64 bits, so a large Appended cannot wrap round and pass the limits.
  return GetEndOffset() + Appended * static_cast<std::int64_t>(GetUnitSize()) <= maxSize &&
         static_cast<std::int64_t>(GetNextUnitNo()) + Appended < std::numeric_limits<std::int32_t>::max();
}

void THeaderedFile::ReadHeader() {
  // The read goes to a local array first, so an error raised midway leaves Header_ and its mark
  // untouched.
  std::array<std::uint8_t, kTableFileHeaderSize> image{};
  ReadArea(0, image.data(), image.size(), HeaderEnciphered());
  Header_ = image;
  HeaderModified_ = false;
}

void THeaderedFile::RestoreHeader(const std::array<std::uint8_t, kTableFileHeaderSize>& Image) {
  if constexpr (kEngineChecks) {
    std::array<std::uint8_t, kTableFileHeaderSize> onDisk{};
    ReadArea(0, onDisk.data(), onDisk.size(), HeaderEnciphered());
    ORVANE_CHECK(onDisk == Image, "a restored header is the one on disk");
  }
  Header_ = Image;
  HeaderModified_ = false;
}

bool THeaderedFile::RefreshHeader() {
  const std::uint32_t before = GetChangeCount();
  std::uint32_t onDisk = 0;
  // Every write of the header moves the counter on: an unmodified image whose
  // counter is the one on disk is the image on disk.
  if (!HeaderModified_ && ReadMappedCounter(onDisk) && onDisk == before) return false;
  // The image on disk replaces the held one, so header changes not yet written are dropped.
  ReadHeader();
  return GetChangeCount() != before;
}

bool THeaderedFile::ReadMappedCounter(std::uint32_t& Counter) {
  std::array<std::uint8_t, sizeof(std::uint32_t)> counter{};
  static_assert(kChangeCountOffset == 0);
  if (HeaderEnciphered() || File() == nullptr || !File()->ReadMappedStart(counter.data(), counter.size())) {
    return false;
  }
  Counter = LoadLE32(counter.data());
  return true;
}

bool THeaderedFile::ChangedOnDisk() {
  std::uint32_t counter = 0;
  if (ReadMappedCounter(counter)) return counter != GetChangeCount();
  std::array<std::uint8_t, kTableFileHeaderSize> image{};
  ReadArea(0, image.data(), image.size(), HeaderEnciphered());
  return LoadLE32(image.data() + kChangeCountOffset) != GetChangeCount();
}

bool THeaderedFile::WriteHeader(bool Force) {
  if (!Force && !HeaderModified_) return false;
  // Counter and mark byte belong to the image and must be set before it goes out. A forced write
  // of an unmodified header moves the counter too, but stores 0 in the mark byte.
  StoreLE32(Header_.data() + kChangeCountOffset, GetChangeCount() + 1);
  Header_[Kind_.ModifiedMarkOffset] = HeaderModified_ ? 1 : 0;
  StampHeader();
  WriteArea(0, Header_.data(), Header_.size(), HeaderEnciphered());
  MarkTableWritten();
  // Cleared only after the write: had it raised, the header would still count as modified and a
  // later call would write it.
  HeaderModified_ = false;
  FlushIfForced();
  return true;
}

std::int64_t THeaderedFile::WholeUnits(std::int64_t Start, std::int64_t UnitSize,
                                       std::int64_t& Partial) {
  Partial = 0;
  const std::int64_t size = GetSize();
  if (size <= Start || UnitSize <= 0) return 0;
  // With Start 2560, units of 4096 and a size of 11000, 8440 bytes lie behind Start: 2 whole units
  // and a Partial of 248.
  Partial = (size - Start) % UnitSize;
  return (size - Start) / UnitSize;
}

void THeaderedFile::CutPartialUnit(std::int64_t Bytes) {
  {
    TFileLockScope lock(*this);
    // The empty write at this position ends the file there, which drops the last Bytes bytes.
    Seek(kFileSeekFromEnd, -Bytes);
    Write(nullptr, 0);
  }
  FlushIfForced();
  MarkTableWritten();
}

void THeaderedFile::MarkHeaderChanged() { MarkHeaderChanged(1); }

void THeaderedFile::MarkHeaderChanged(std::uint32_t Times) {
  if (Times == 0) return;
  StoreLE32(Header_.data() + kChangeCountOffset, GetChangeCount() + Times);
  HeaderModified_ = true;
  MarkTableWritten();
}

}  // namespace orvane
