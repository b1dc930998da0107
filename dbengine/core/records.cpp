/*
 * Reads, inserts, changes and deletes records in a data file's numbered slots, working on cached
 * buffers that stay pinned for the length of a call. Deleted slots form a chain through their link
 * field, headed by the file's first free record; deletion pushes onto it and insertion pops from
 * it. A read hands out a stamp of record ID and hash, and a later change or deletion must present
 * it, so a record altered in between is refused.
 */
#include "dbengine/core/records.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {

namespace {

// Unpins a record buffer when the scope ends.
class TPinnedRecord {
 public:
  explicit TPinnedRecord(TDataFile& File) : File_(File) {}
  // Runs on each way out of the scope, also when no buffer was obtained and Buffer may still be
  // null.
  ~TPinnedRecord() { File_.ReleaseBuffer(Buffer); }
  // A copy would release the same buffer twice.
  TPinnedRecord(const TPinnedRecord&) = delete;
  TPinnedRecord& operator=(const TPinnedRecord&) = delete;

  TRecord* Record() const { return static_cast<TRecord*>(Buffer); }

  TBuffer* Buffer = nullptr;

 private:
  TDataFile& File_;
};

// The live record RecNo of the file; false when the cache was dropped.
bool GetRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo, TPinnedRecord& Pinned) {
  // In a file of 10 units, 0 and 11 are refused. The status is not tested here: a deleted slot is
  // returned too, and CheckStamp turns it away before a change.
  if (RecNo < 1 || RecNo > File.GetUnitCount()) File.RaiseCorrupt();
  return File.GetBuffer(Cursor, 0, RecNo, false, 0, Pinned.Buffer);
}

void CheckStamp(TDataFile& File, const TRecord& Record, const TRecordStamp& Stamp) {
  const TMD5Digest stored = Record.GetRecordHash();
  // The deleted test is needed because DeleteRecord leaves the ID and hash in place, so an old
  // stamp would still match them. Changed field data shows up in the hash.
  if (Record.IsDeleted() || Record.GetRecordID() != Stamp.RecordID ||
      !DigestsEqual(stored, Stamp.Hash)) {
    File.RaiseError(ORVANE_KEYORRECDELETED);
  }
}

void StoreFieldData(TRecord& Record, std::span<const std::uint8_t> FieldData) {
  // Also keeps the unsigned subtraction below from wrapping around.
  if (Record.Size() <= record_image::FieldData) return;
  std::uint8_t* fields = Record.Data() + record_image::FieldData;
  const std::size_t room = Record.Size() - record_image::FieldData;
  const std::size_t count = std::min(room, FieldData.size());
  // Clearing comes first so that short data leaves no old bytes behind, which the hash would
  // cover: with room for 20 bytes, 12 given are followed by 8 zeros, while 30 given are cut to 20.
  // FieldData must therefore not point into this record.
  std::memset(fields, 0, room);
  if (count > 0) std::memcpy(fields, FieldData.data(), count);
  Record.Modified = true;
}

}  // namespace

// ---- TRecord ---------------------------------------------------------------------

TRecord::TRecord(TDataFile* File, TUnitStorage Storage) : TBuffer(File, Storage), DataFile_(File) {}

TRecord::TRecord(TDataFile* File, std::size_t Size, TUnitStorage Storage)
    : TBuffer(File, Size, Storage), DataFile_(File) {}

void TRecord::LoadFrom(std::uint8_t* Image, std::size_t ImageSize) {
  const std::size_t size = std::min(Size(), ImageSize);
  if (DataFile_->GetEncrypted() && DataFile_->Table() != nullptr && size > 0) {
    // Decrypts in the caller's image, before the base class loads it.
    DataFile_->Table()->DecryptBuffer(Image, size);
  }
  TBuffer::LoadFrom(Image, ImageSize);
}

void TRecord::SaveTo(std::uint8_t* Image, std::size_t ImageSize) {
  TBuffer::SaveTo(Image, ImageSize);
  const std::size_t size = std::min(Size(), ImageSize);
  if (DataFile_->GetEncrypted() && DataFile_->Table() != nullptr && size > 0) {
    // Encryption works on the image after it has been filled, so the record in memory stays
    // readable.
    DataFile_->Table()->EncryptBuffer(Image, size);
  }
}

bool TRecord::ImageTo(std::uint8_t* Image, std::size_t ImageSize) const {
  // The bytes in memory differ from those of an encrypted file, so no plain copy can stand for its
  // image.
  if (DataFile_->GetEncrypted() || Size() != ImageSize) return false;
  std::memcpy(Image, Data(), ImageSize);
  return true;
}

std::uint8_t TRecord::GetStatus() const { return Data()[record_image::Status]; }

void TRecord::SetStatus(std::uint8_t Value) {
  Data()[record_image::Status] = Value;
  Modified = true;
}

std::int32_t TRecord::GetNextFree() const {
  // The link field has two uses: a deleted record keeps the next free slot there, a live one its
  // own number. Only the first may be followed as a chain.
  return IsDeleted() ? static_cast<std::int32_t>(LoadLE32(Data() + record_image::Link)) : 0;
}

void TRecord::SetNextFree(std::int32_t Value) {
  StoreLE32(Data() + record_image::Link, static_cast<std::uint32_t>(Value));
  Modified = true;
}

void TRecord::SetRecordNumber(std::int32_t Value) {
  std::uint8_t* link = Data() + record_image::Link;
  // An unchanged number leaves the record untouched. Unlike the other setters, this one does not
  // set Modified itself.
  if (LoadLE32(link) == static_cast<std::uint32_t>(Value)) return;
  StoreLE32(link, static_cast<std::uint32_t>(Value));
  ForgetFileImage();
}

std::int32_t TRecord::GetRecordID() const {
  return static_cast<std::int32_t>(LoadLE32(Data() + record_image::RecordID));
}

void TRecord::SetRecordID(std::int32_t Value) {
  StoreLE32(Data() + record_image::RecordID, static_cast<std::uint32_t>(Value));
  Modified = true;
}

TMD5Digest TRecord::GetRecordHash() const {
  TMD5Digest digest{};
  std::memcpy(digest.Bytes, Data() + record_image::RecordHash, sizeof digest.Bytes);
  return digest;
}

void TRecord::SetRecordHash(const TMD5Digest& Value) {
  std::memcpy(Data() + record_image::RecordHash, Value.Bytes, sizeof Value.Bytes);
  Modified = true;
}

TMD5Digest TRecord::ComputeHash() const {
  TMD5Digest digest{};
  const std::size_t size = Size() > record_image::FieldData ? Size() - record_image::FieldData : 0;
  // Covers the bytes from FieldData to the end; a record no longer than that offset hashes zero
  // bytes.
  MD5DigestBuffer(Data() + std::min(Size(), record_image::FieldData), size, digest);
  return digest;
}

// ---- record routines -------------------------------------------------------------

bool ReadRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                std::vector<std::uint8_t>& Image, TRecordStamp& Stamp) {
  TPinnedRecord pinned(File);
  if (!GetRecord(File, Cursor, RecNo, pinned)) return false;
  const TRecord& record = *pinned.Record();
  // The image and stamp are copies, so they stay usable after the pin ends.
  Image.assign(record.Data(), record.Data() + record.Size());
  Stamp.RecordID = record.GetRecordID();
  Stamp.Hash = record.GetRecordHash();
  return true;
}

bool InsertRecord(TDataFile& File, TDataCursor* Cursor, std::span<const std::uint8_t> FieldData,
                  std::int32_t& RecNo) {
  RecNo = File.GetFirstFreeOrNext();
  TPinnedRecord pinned(File);
  // One past the last unit is allowed, since an insert may append: with 10 units, 11 passes and 12
  // is corrupt.
  if (RecNo < 1 || RecNo > File.GetUnitCount() + 1) File.RaiseCorrupt();
  if (!File.GetBuffer(Cursor, 0, RecNo, false, 0, pinned.Buffer)) return false;
  TRecord& record = *pinned.Record();
  // A slot taken from the chain must be a deleted record; anything else means
  // the chain is damaged, and a live record must never be overwritten.
  if (File.GetFirstFreeRecord() != 0 && !record.IsDeleted()) File.RaiseCorrupt();
  // Must come before SetStatus, as GetNextFree answers 0 for a live record and the rest of the
  // chain would be lost. With a chain of 7 then 3, filling slot 7 makes 3 the head.
  File.SetFirstFreeRecord(record.GetNextFree());

  record.SetStatus(kRecordLive);
  StoreFieldData(record, FieldData);
  record.SetNextFree(RecNo);
  const std::int32_t recordID = File.NextRecordID();
  record.SetRecordID(recordID);
  // Computed after the field data is stored, so that it describes the new content.
  record.SetRecordHash(record.ComputeHash());
  File.IncRecordCount();
  return true;
}

bool ModifyRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                  const TRecordStamp& Stamp, std::span<const std::uint8_t> FieldData) {
  TPinnedRecord pinned(File);
  if (!GetRecord(File, Cursor, RecNo, pinned)) return false;
  TRecord& record = *pinned.Record();
  // Checked before the first change, so a stale stamp leaves the record as it was.
  CheckStamp(File, record, Stamp);
  StoreFieldData(record, FieldData);
  record.SetRecordHash(record.ComputeHash());
  return true;
}

bool DeleteRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                  const TRecordStamp& Stamp) {
  TPinnedRecord pinned(File);
  if (!GetRecord(File, Cursor, RecNo, pinned)) return false;
  TRecord& record = *pinned.Record();
  CheckStamp(File, record, Stamp);
  record.SetStatus(kRecordDeleted);
  // Links to the old head before the head moves; the other way round the record would point to
  // itself. With head 3, deleting record 7 links 7 to 3 and makes 7 the head.
  record.SetNextFree(File.GetFirstFreeRecord());
  File.SetFirstFreeRecord(RecNo);
  File.DecRecordCount();
  return true;
}

}  // namespace orvane
