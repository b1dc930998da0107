// The streamed copy of an optimisation (contract in table_optimize_stream.h).
#include "dbengine/tables/table_optimize_stream.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/index_leaf_walk.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_preload.h"
#include "dbengine/tables/unit_appender.h"
#include "dbengine/tables/units_on_disk.h"

namespace orvane {

namespace {

std::int32_t LoadInt(const std::uint8_t* At) { return static_cast<std::int32_t>(LoadLE32(At)); }
void StoreInt(std::uint8_t* At, std::int32_t Value) { StoreLE32(At, static_cast<std::uint32_t>(Value)); }

// Units 1..Count of a file, read in runs of large reads and deciphered as
// its cache would decipher them.
class TUnitImages {
 public:
  TUnitImages() = default;
  TUnitImages(TBufferedFile& File, std::int64_t Count)
      : Count_(Count),
        UnitSize_(File.GetUnitSize()),
        Bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(Count) * UnitSize_)) {
    ReadUnitRun(File, 1, Count, Bytes_.get());
  }
  std::int64_t Count() const { return Count_; }
  std::uint8_t* Unit(std::int32_t Number) const {
    return Bytes_.get() + static_cast<std::size_t>(Number - 1) * UnitSize_;
  }

 private:
  std::int64_t Count_ = 0;
  std::size_t UnitSize_ = 0;
  std::unique_ptr<std::uint8_t[]> Bytes_;
};

// A work-table batch of units, within what a flush writes at once.
std::size_t StreamRunBytes(const TBufferedFile& File) {
  const std::size_t unit = File.GetUnitSize();
  return std::clamp<std::size_t>(static_cast<std::size_t>(WorkTableBatchRecords()) * unit, unit,
                                 std::max<std::size_t>(kMaxFlushWriteBytes, unit));
}

// The record slots the current index of Cursor leads to, in its order (a
// walk that ends early gives the slots met so far).
std::vector<std::int32_t> SlotsInIndexOrder(TTableCursor& Cursor, std::int64_t Expected) {
  std::vector<std::int32_t> slots;
  slots.reserve(static_cast<std::size_t>(std::max<std::int64_t>(Expected, 0)));
  WalkIndexLeaves(Cursor, Cursor.GetRootPage(), [&](const TPage& Leaf) {
    for (int key = 1; key <= Leaf.GetKeyCount(); ++key) slots.push_back(Leaf.GetKeyPointer(key));
    return true;
  });
  return slots;
}

class TStreamedCopy {
 public:
  TStreamedCopy(TEditCursor& Source, TEditCursor& Work, TDeferredIndexKeys& Keys)
      : Source_(Source), Work_(Work), Keys_(Keys), WorkData_(*Work.GetTable()->GetDataFile()), Records_(WorkData_, StreamRunBytes(WorkData_)) {
    SourceBlobs_ = Source.GetTable()->HasBlobFields() ? Source.GetTable()->GetBlobFile() : nullptr;
    if (SourceBlobs_ != nullptr && !SourceBlobs_->Opened) SourceBlobs_ = nullptr;
    if (TBlobFile* blobs = Work.GetTable()->GetBlobFile(); Work.GetTable()->HasBlobFields() && blobs->Opened) {
      WorkBlobs_ = blobs;
      Blocks_.emplace(*blobs, StreamRunBytes(*blobs));
    }
  }

  // False when the source's files are more than its caches would hold, or
  // a field's area lies outside the record.
  bool Fits() {
    for (int i = 1; i <= Source_.GetFieldCount(); ++i) {
      const TFieldDescriptor& field = Source_.GetPhysicalFieldDef(i);
      const std::size_t area = field.DataType == dtBlob ? blob_area::Size : 1u + field.PhysicalSize;
      if (field.Offset < record_image::FieldData || field.Offset + area > Source_.GetRecordSize()) return false;
    }
    TDataFile& data = *Source_.GetTable()->GetDataFile();
    if (UnitsOnDisk(data) > static_cast<std::int64_t>(data.Capacity())) return false;
    return SourceBlobs_ == nullptr || UnitsOnDisk(*SourceBlobs_) <= static_cast<std::int64_t>(SourceBlobs_->Capacity());
  }

  TIndexCopyCount Run(const std::function<void(std::int64_t)>& Progress) {
    TSharedTable& source = *Source_.GetTable();
    TDataFile& data = *source.GetDataFile();
    // The files are read past the caches: what the caches hold changed goes first.
    source.FlushBuffers({});
    const std::vector<std::int32_t> order = SlotsInIndexOrder(Source_, data.GetRecordCount());
    const TUnitImages records(data, UnitsOnDisk(data));
    if (SourceBlobs_ != nullptr) SourceBlocks_ = TUnitImages(*SourceBlobs_, UnitsOnDisk(*SourceBlobs_));
    std::vector<bool> taken(static_cast<std::size_t>(records.Count()) + 1, false);
    for (int i = 1; i <= Source_.GetFieldCount(); ++i) {
      if (Source_.GetPhysicalFieldDef(i).DataType == dtBlob) BlobOffsets_.push_back(Source_.GetPhysicalFieldDef(i).Offset);
    }
    TIndexKeeper keep(Work_);
    const int indexes = 1 + Work_.GetTable()->GetIndexFile()->GetIndexCount();
    std::int32_t written = 0;
    for (std::size_t at = 0; at < order.size(); ++at) {
      Prefetch(records, order, at);
      const std::int32_t slot = order[at];
      if (slot < 1 || slot > records.Count() || taken[static_cast<std::size_t>(slot)]) continue;
      const std::uint8_t* image = records.Unit(slot);
      if (image[record_image::Status] == kRecordDeleted) continue;
      taken[static_cast<std::size_t>(slot)] = true;
      std::int32_t number = 0;
      std::uint8_t* record = Records_.Append(number);
      std::memcpy(record + record_image::RecordID, image + record_image::RecordID,
                  record_image::FieldData - record_image::RecordID);
      for (int i = 1; i <= Source_.GetFieldCount(); ++i) {
        const TFieldDescriptor& field = Source_.GetPhysicalFieldDef(i);
        if (field.DataType == dtBlob) {
          CopyValue(image + field.Offset, record + field.Offset);
        } else {
          std::memcpy(record + field.Offset, image + field.Offset, 1u + field.PhysicalSize);
        }
      }
      // From the index the cursor is on, so that each record switches
      // indexes once less.
      const int current = Work_.CurrentIndex().Number;
      const int start = current >= 0 && current < indexes ? current : 0;
      for (int k = 0; k < indexes; ++k) {
        const int index = (start + k) % indexes;
        Work_.SetCurrentIndex(index);
        Work_.BuildKey(record, Key_.data());
        if (Keys_.Holds(index)) {
          Keys_.Add(Work_, index, Key_.data(), number);
        } else {
          TIndexTree(Work_).InsertKey(Key_.data(), number);
        }
      }
      Progress(++written);
    }
    Records_.Flush();
    if (Blocks_) Blocks_->Flush();
    WorkData_.SetRecordCount(written);
    return {static_cast<std::int32_t>(std::min<std::size_t>(order.size(), INT32_MAX)), written};
  }

 private:
  // The records and first BLOB blocks the copy takes in index order lie
  // anywhere in the images: the processor is asked for the record a few
  // places on, and for the first blocks of the record a few places nearer,
  // whose image was asked for earlier.
  void Prefetch(const TUnitImages& Records, const std::vector<std::int32_t>& Order, std::size_t At) const {
    constexpr std::size_t kRecordAhead = 16;
    constexpr std::size_t kBlockAhead = 8;
    if (At + kRecordAhead < Order.size()) {
      const std::int32_t slot = Order[At + kRecordAhead];
      if (slot >= 1 && slot <= Records.Count()) __builtin_prefetch(Records.Unit(slot));
    }
    if (At + kBlockAhead >= Order.size() || SourceBlocks_.Count() == 0) return;
    const std::int32_t slot = Order[At + kBlockAhead];
    if (slot < 1 || slot > Records.Count()) return;
    const std::uint8_t* image = Records.Unit(slot);
    for (const std::uint16_t offset : BlobOffsets_) {
      const std::int32_t block = LoadInt(image + offset + blob_area::FirstBlock);
      if (block >= 1 && block <= SourceBlocks_.Count()) __builtin_prefetch(SourceBlocks_.Unit(block));
    }
  }

  // Copies the BLOB field area Source, with the value it refers to, into
  // the area Target of the work record (zero).
  void CopyValue(const std::uint8_t* Source, std::uint8_t* Target) {
    if (Source[blob_area::Null] == 0) return;
    ReadStored(LoadInt(Source + blob_area::FirstBlock), LoadInt(Source + blob_area::Revision));
    const std::int32_t revision = WorkData_.NextBlobRevision();
    StoreInt(Target + blob_area::Revision, revision);
    if (Stored_.empty()) return;
    if (!Blocks_) Source_.RaiseError(ORVANE_MEMOCORRUPT);
    const std::size_t dataSize = WorkBlobs_->GetUnitDataSize();
    std::int32_t first = 0;
    for (std::size_t at = 0; at < Stored_.size(); at += dataSize) {
      std::int32_t number = 0;
      std::uint8_t* block = Blocks_->Append(number);
      if (first == 0) first = number;
      const std::size_t chunk = std::min(dataSize, Stored_.size() - at);
      // Blocks of a chain are appended one after another.
      StoreInt(block + block_header::PriorBlock, number == first ? 0 : number - 1);
      StoreInt(block + block_header::NextBlock, at + chunk < Stored_.size() ? number + 1 : 0);
      StoreLE16(block + block_header::DataSize, static_cast<std::uint16_t>(chunk));
      StoreInt(block + block_header::Revision, revision);
      StoreLE32(block + block_header::BlobSize, number == first ? static_cast<std::uint32_t>(Stored_.size()) : 0);
      std::memcpy(block + kBlockHeaderSize, Stored_.data() + at, chunk);
    }
    Target[blob_area::Null] = 1;
    StoreInt(Target + blob_area::FirstBlock, first);
  }

  // The stored bytes of the source chain from First under Revision, checked
  // as a read of the value checks them.
  void ReadStored(std::int32_t First, std::int32_t Revision) {
    Stored_.clear();
    if (First == 0) return;
    if (SourceBlobs_ == nullptr) Source_.RaiseError(ORVANE_MEMOCORRUPT);
    TBlobFile& file = *SourceBlobs_;
    const std::int64_t blocks = SourceBlocks_.Count();
    const std::size_t dataSize = file.GetUnitDataSize();
    std::size_t total = 0;
    std::int32_t number = First;
    std::int32_t prior = 0;
    for (std::int64_t steps = 1;; ++steps) {
      if (number < 1 || number > blocks || steps > blocks) file.RaiseCorrupt();
      const std::uint8_t* block = SourceBlocks_.Unit(number);
      const std::uint16_t used = LoadLE16(block + block_header::DataSize);
      // A block of another revision: the record and its value disagree.
      if (LoadInt(block + block_header::Revision) != Revision) file.RaiseCorrupt();
      if (LoadInt(block + block_header::PriorBlock) != prior || used > dataSize) file.RaiseCorrupt();
      if (steps == 1) {
        total = LoadLE32(block + block_header::BlobSize);
        if (total > kMaxBlobValueSize ||
            static_cast<std::uint64_t>(total) > static_cast<std::uint64_t>(blocks) * dataSize) {
          file.RaiseCorrupt();
        }
        Stored_.reserve(total);
      }
      const std::size_t missing = total - Stored_.size();
      if (missing == 0) return;
      if (used == 0) file.RaiseCorrupt();
      const std::size_t take = std::min<std::size_t>(used, missing);
      Stored_.insert(Stored_.end(), block + kBlockHeaderSize, block + kBlockHeaderSize + take);
      if (Stored_.size() == total) return;
      const std::int32_t next = LoadInt(block + block_header::NextBlock);
      if (next == 0) file.RaiseError(ORVANE_ENDOFBLOB);
      prior = number;
      number = next;
    }
  }

  TEditCursor& Source_;
  TEditCursor& Work_;
  TDeferredIndexKeys& Keys_;
  TDataFile& WorkData_;
  TUnitAppender Records_;
  TBlobFile* SourceBlobs_ = nullptr;
  TBlobFile* WorkBlobs_ = nullptr;
  TUnitImages SourceBlocks_;
  // The offsets of the BLOB fields' areas in a record.
  std::vector<std::uint16_t> BlobOffsets_;
  std::optional<TUnitAppender> Blocks_;
  std::vector<std::uint8_t> Stored_;
  TKeyBuffer Key_{};
};

}  // namespace

std::optional<TIndexCopyCount> StreamInIndexOrder(TEditCursor& Source, TEditCursor& Work, TDeferredIndexKeys& Keys,
                                               const std::function<void(std::int64_t)>& Progress) {
  if (!Work.TextIndexFields().empty()) return std::nullopt;
  TStreamedCopy copy(Source, Work, Keys);
  if (!copy.Fits()) return std::nullopt;
  return copy.Run(Progress);
}

}  // namespace orvane
