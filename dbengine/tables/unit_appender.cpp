// Units appended past the cache (contract in unit_appender.h).
#include "dbengine/tables/unit_appender.h"

#include <algorithm>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/table_services.h"

namespace orvane {

TUnitAppender::TUnitAppender(TBufferedFile& File, std::size_t RunBytes)
    : File_(File), UnitSize_(File.GetUnitSize()), RunBytes_(std::max<std::size_t>(RunBytes, UnitSize_)) {
  Pending_.reserve(RunBytes_);
}

std::uint8_t* TUnitAppender::Append(std::int32_t& Number) {
  // Flushing before the buffer would outgrow RunBytes_ keeps it inside the capacity reserved by
  // the constructor. With RunBytes 10000 and units of 4096 bytes, two units wait (8192) and the
  // third append writes them out first.
  if (Pending_.size() + UnitSize_ > RunBytes_) Flush();
  File_.CheckCanGrow();
  File_.IncUnitCount();
  Number = static_cast<std::int32_t>(File_.GetUnitCount());
  // Units of one run are numbered consecutively, so the first number alone places the whole run in
  // the file.
  if (Pending_.empty()) FirstPending_ = Number;
  Pending_.resize(Pending_.size() + UnitSize_);
  return Pending_.data() + Pending_.size() - UnitSize_;
}

void TUnitAppender::Flush() {
  if (Pending_.empty()) return;
  if (File_.TableEncrypted()) {
    for (std::size_t at = 0; at < Pending_.size(); at += UnitSize_) {
      File_.Table()->EncryptBuffer(Pending_.data() + at, UnitSize_);
    }
  }
  // Unit numbers start at 1: unit 5 of 4096 bytes begins 16384 bytes after the first unit.
  const std::int64_t offset =
      File_.GetFirstUnitOffset() + (static_cast<std::int64_t>(FirstPending_) - 1) * static_cast<std::int64_t>(UnitSize_);
  File_.WriteArea(offset, Pending_.data(), Pending_.size(), false);
  File_.MarkTableWritten();
  Pending_.clear();
}

}  // namespace orvane
