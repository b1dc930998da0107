#include "dbengine/tables/table_preload.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

TBlobPassReadAhead::TBlobPassReadAhead(TTableCursor& Cursor, std::int32_t Blocks) {
  TBlobFile* blobs = Cursor.GetTable()->GetBlobFile();
  if (blobs == nullptr || !blobs->Opened) return;
  File_ = blobs;
  Kept_ = blobs->ReadAheadLimit;
  blobs->ReadAheadLimit = std::max(Blocks, Kept_);
}

TBlobPassReadAhead::~TBlobPassReadAhead() {
  if (File_ != nullptr) File_->ReadAheadLimit = Kept_;
}

namespace {

// Every unit 1..Count of File not yet cached is read with those following
// it; Read(n) reads unit n and answers false when the cache was dropped.
template <typename TRead>
bool PreloadFile(const TBufferedFile& File, std::int64_t Count, TRead&& Read) {
  if (Count > static_cast<std::int64_t>(File.Capacity())) return false;
  for (std::int64_t unit = 1; unit <= Count; ++unit) {
    if (File.FindCached(static_cast<std::int32_t>(unit)) != nullptr) continue;
    if (!Read(static_cast<std::int32_t>(unit))) return false;
  }
  return true;
}

}  // namespace

bool PreloadTableUnits(TTableCursor& Cursor) {
  TSharedTable& table = *Cursor.GetTable();
  TDataFile& data = *table.GetDataFile();
  bool whole = false;
  {
    TPassReadAhead readAhead(Cursor, kPreloadRun);
    whole = PreloadFile(data, data.GetUnitCount(), [&](std::int32_t Slot) {
      TRecord* record = nullptr;
      if (!Cursor.ReadRecord(Slot, true, kReadAheadForward, false, record)) return false;
      Cursor.ReleaseRecord(record);
      return true;
    });
  }
  TBlobFile* blobs = table.GetBlobFile();
  if (!whole || blobs == nullptr || !blobs->Opened) return whole;
  TBlobPassReadAhead readAhead(Cursor, kPreloadRun);
  return PreloadFile(*blobs, blobs->GetUnitCount(), [&](std::int32_t Block) {
    TBlock* block = nullptr;
    if (!Cursor.ReadBlock(Block, true, block, kPreloadRun)) return false;
    Cursor.ReleaseBlock(block);
    return true;
  });
}

void ReadUnitRun(TBufferedFile& File, std::int64_t First, std::int64_t Count, std::uint8_t* Images) {
  const std::size_t unitSize = File.GetUnitSize();
  for (std::int64_t done = 0; done < Count;) {
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(Count - done, 1 << 30));
    const std::int32_t read = File.ReadUnitImages(static_cast<std::int32_t>(First + done), wanted,
                                                  Images + static_cast<std::size_t>(done) * unitSize);
    if (read <= 0) File.RaiseError(ORVANE_READERR);
    done += read;
  }
  if (!File.TableEncrypted()) return;
  for (std::int64_t unit = 0; unit < Count; ++unit) {
    File.Table()->DecryptBuffer(Images + static_cast<std::size_t>(unit) * unitSize, unitSize);
  }
}

std::int32_t PassRunUnits(const TBufferedFile& File) {
  const auto unitSize = std::max<std::int64_t>(File.GetUnitSize(), 1);
  return static_cast<std::int32_t>(std::max<std::int64_t>(kPreloadRun, 65536 / unitSize));
}

bool PassMayReadPastCache(const TBufferedFile& File) { return File.FileHoldsNewest() && !File.TableEncrypted(); }

TUnitRunReader::TUnitRunReader(TBufferedFile& File, std::int64_t Last, std::int32_t RunUnits)
    : File_(File), Last_(Last), RunUnits_(std::max(RunUnits, 1)), UnitSize_(File.GetUnitSize()) {}

const std::uint8_t* TUnitRunReader::Unit(std::int64_t Number) {
  if (Number < 1 || Number > Last_) File_.RaiseError(ORVANE_READERR);
  if (Number < First_ || Number >= First_ + Count_) {
    const std::int64_t count = std::min(RunUnits_, Last_ - Number + 1);
    // A failed read leaves no run.
    Count_ = 0;
    Images_.resize(static_cast<std::size_t>(count) * UnitSize_);
    ReadUnitRun(File_, Number, count, Images_.data());
    First_ = Number;
    Count_ = count;
  }
  return Images_.data() + static_cast<std::size_t>(Number - First_) * UnitSize_;
}

bool TRecordRunReader::RunCurrent(const TDataFile& File) const {
  return Run_ != nullptr && File_ == &File && UnitChanges_ == File.UnitChanges() &&
         HeaderChanges_ == File.GetChangeCount() && Units_ == File.GetUnitCount();
}

namespace {

// Copies a record image into Dest (Size bytes, zero beyond Held) as a read
// through the cache hands it out: a live record's link carries its slot.  A
// unit written in this session holds whatever link its writer left (zero, or
// a slot of a free chain), never its own slot, so the link is always set here.
void CopyRecordImage(const std::uint8_t* Image, std::size_t Held, std::int32_t Slot, std::uint8_t* Dest,
                     std::size_t Size) {
  const std::size_t copied = std::min(Size, Held);
  std::memcpy(Dest, Image, copied);
  if (copied < Size) std::memset(Dest + copied, 0, Size - copied);
  if (Dest[record_image::Status] != kRecordDeleted) {
    StoreLE32(Dest + record_image::Link, static_cast<std::uint32_t>(Slot));
  }
}

}  // namespace

const std::uint8_t* TRecordRunReader::Locate(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot,
                                             std::size_t Size, std::size_t& Held) {
  if (Slot < 1 || Slot > File.GetUnitCount() || Size <= record_image::FieldData) return nullptr;
  const bool following = Slot == LastSlot_ + 1;
  LastSlot_ = Slot;
  // A unit the cache holds is its newest image (deciphered, modified or not):
  // it answers as a cache hit does, asking nothing of the file or of other
  // sessions.
  if (const TBuffer* cached = File.FindCached(Slot)) {
    Held = cached->Size();
    return cached->Data();
  }
  if (!PassMayReadPastCache(File)) return nullptr;
  const bool current = RunCurrent(File);
  if (!(current && Run_->Holds(Slot)) && !following) return nullptr;
  if (!(current && Run_->Holds(Slot)) && Cursor != nullptr) {
    // A change another session made drops the caches and moves the counters.
    if (Cursor->CheckTableChanged() || !PassMayReadPastCache(File) || Slot > File.GetUnitCount()) {
      Run_.reset();
      return nullptr;
    }
  }
  if (!current) {
    File.CheckChangeTally();
    Run_ = std::make_unique<TUnitRunReader>(File, File.GetUnitCount(), PassRunUnits(File));
    File_ = &File;
    UnitChanges_ = File.UnitChanges();
    HeaderChanges_ = File.GetChangeCount();
    Units_ = File.GetUnitCount();
  }
  Held = std::min<std::size_t>(File.GetUnitDataSize(), File.GetUnitSize());
  return Run_->Unit(Slot);
}

bool TRecordRunReader::Read(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot, std::uint8_t* Dest,
                            std::size_t Size) {
  std::size_t held = 0;
  const std::uint8_t* image = Locate(File, Cursor, Slot, Size, held);
  if (image == nullptr) return false;
  CopyRecordImage(image, held, Slot, Dest, Size);
  return true;
}

const std::uint8_t* TRecordRunReader::Peek(TDataFile& File, TDataCursor* Cursor, std::int32_t Slot,
                                           std::size_t Size) {
  std::size_t held = 0;
  const std::uint8_t* image = Locate(File, Cursor, Slot, Size, held);
  return image != nullptr && held >= Size ? image : nullptr;
}

void TRecordRunReader::CopyPeeked(const std::uint8_t* Image, std::int32_t Slot, std::uint8_t* Dest,
                                  std::size_t Size) {
  CopyRecordImage(Image, Size, Slot, Dest, Size);
}

// Inline: a join's reads and a scan's peeks take it for every record.
[[gnu::always_inline]] inline const std::uint8_t* TRecordRunReader::FindCachedImage(TDataFile& File, std::int32_t Slot,
                                                                                    std::int64_t Units, std::size_t Size,
                                                                                    bool SkipLoaded) {
  if (Slot < 1 || Slot > Units || Size <= record_image::FieldData) return nullptr;
  // A record the reader's hint loaded needs no prefetch of its own or of
  // the records after it.
  const bool loaded = SkipLoaded && LoadedAhead_[static_cast<std::uint32_t>(Slot) % kLoadedAheadSlots] == Slot;
  const TBuffer* cached = loaded ? File.FindCachedLoaded(Slot) : File.FindCached(Slot);
  if (cached == nullptr) return nullptr;
  LastSlot_ = Slot;
  return cached->Size() >= Size ? cached->Data() : nullptr;
}

const std::uint8_t* TRecordRunReader::PeekCached(TDataFile& File, std::int32_t Slot, std::int64_t Units,
                                                 std::size_t Size) {
  return FindCachedImage(File, Slot, Units, Size, false);
}

bool TRecordRunReader::ReadCached(TDataFile& File, std::int32_t Slot, std::uint8_t* Dest, std::size_t Size) {
  const std::uint8_t* cached = FindCachedImage(File, Slot, File.GetUnitCount(), Size, true);
  if (cached == nullptr) return false;
  CopyPeeked(cached, Slot, Dest, Size);
  return true;
}

}  // namespace orvane
