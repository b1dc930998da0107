#include "dbengine/core/unit_spill_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/temp_files.h"

namespace orvane {

TUnitSpillFile::~TUnitSpillFile() {
  Map_.Release();
  if (Handle_ >= 0) OSCloseFile(Handle_);
  if (!Name_.empty()) OSDeleteFile(Name_);
}

bool TUnitSpillFile::Create(TDataEngine& Engine, const std::string& Folder) {
  std::string name;
  if (MakeTempFileName(Engine, Folder, ".spl", name, false) != 0) return false;
  // The name was reserved by an exclusive create of mode 0600.
  const TOSHandle handle = OSOpenFile(name, {.Exclusive = true, .Temporary = true});
  if (handle < 0) {
    OSDeleteFile(name);
    return false;
  }
  Name_ = name;
  Handle_ = handle;
  End_ = 0;
  return true;
}

bool TUnitSpillFile::Read(std::int64_t Offset, std::uint8_t* Image, std::size_t Size) const {
  // The images not written yet are the file's last bytes.
  const std::int64_t end = Offset + static_cast<std::int64_t>(Size);
  if (!Pending_.empty() && end > PendingStart_) {
    const std::int64_t from = std::max(Offset, PendingStart_);
    std::memcpy(Image + (from - Offset), Pending_.data() + (from - PendingStart_),
                static_cast<std::size_t>(end - from));
    Size = static_cast<std::size_t>(from - Offset);
    if (Size == 0) return true;
  }
  if (Map_.Holds(Offset, Size)) {
    std::memcpy(Image, Map_.At(Offset), Size);
    return true;
  }
  return OSReadFileAt(Handle_, Offset, Image, static_cast<std::int32_t>(Size)) == static_cast<std::int32_t>(Size);
}

std::uint8_t* TUnitSpillFile::ReadBack(std::int64_t Offset, std::size_t Size) {
  ReadImage_.resize(Size);
  return Read(Offset, ReadImage_.data(), Size) ? ReadImage_.data() : nullptr;
}

bool TUnitSpillFile::Write(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size) {
  // The mapping comes once units went back and forth as often as the spill
  // file holds units (a spill written once and read once at the commit
  // costs less without it), then covers the whole spill file and grows in
  // large steps.
  const std::int64_t end = std::max(Offset + static_cast<std::int64_t>(Size), End_);
  const std::int64_t roundTripsToMap =
      std::max<std::int64_t>(kSpillRoundTripsBeforeMapping, End_ / std::max<std::int64_t>(UnitSize_, 1));
  const bool mapped = RoundTrips_ >= roundTripsToMap || Map_.MappedBytes() > 0;
  if (!mapped) {
    if (Gather(Offset, Image, Size)) return true;
    // Gathered images are written before bytes that would follow or cover
    // them; then a new gathering may start.
    if (Offset + static_cast<std::int64_t>(Size) > PendingStart_) {
      if (!WritePending()) return false;
      if (Gather(Offset, Image, Size)) return true;
    }
  } else if (!WritePending()) {
    return false;
  }
  if (mapped && Map_.Reach(Handle_, Name_, end, 64LL * UnitSize_)) {
    std::memcpy(Map_.At(Offset), Image, Size);
    return true;
  }
  return OSWriteFileAt(Handle_, Offset, Image, static_cast<std::int32_t>(Size)) == static_cast<std::int32_t>(Size);
}

bool TUnitSpillFile::Gather(std::int64_t Offset, const std::uint8_t* Image, std::size_t Size) {
  const auto pendingEnd = PendingStart_ + static_cast<std::int64_t>(Pending_.size());
  if (Pending_.empty()) {
    // Only images appended at the end start a gathering.
    if (Offset != End_ || Size > static_cast<std::size_t>(kSpillRunBytes)) return false;
    PendingStart_ = Offset;
  } else if (Offset < PendingStart_ || Offset > pendingEnd ||
             Offset + static_cast<std::int64_t>(Size) - PendingStart_ > kSpillRunBytes) {
    return false;
  }
  const auto at = static_cast<std::size_t>(Offset - PendingStart_);
  if (Pending_.capacity() < static_cast<std::size_t>(kSpillRunBytes)) {
    Pending_.reserve(static_cast<std::size_t>(kSpillRunBytes));
  }
  if (at + Size > Pending_.size()) Pending_.resize(at + Size);
  std::memcpy(Pending_.data() + at, Image, Size);
  return true;
}

bool TUnitSpillFile::WritePending() {
  if (Pending_.empty()) return true;
  const auto size = static_cast<std::int32_t>(Pending_.size());
  if (OSWriteFileAt(Handle_, PendingStart_, Pending_.data(), size) != size) return false;
  PendingStart_ += size;
  Pending_.clear();
  return true;
}

}  // namespace orvane
