// Records: the units of a table's data file, and the rules for adding,
// changing and deleting them.
//
// Record image (record size bytes; one enciphered buffer when the table is
// encrypted):
//     0  1  status: 1 deleted (on the free chain); every other value is live
//     1  4  link: for a deleted record the next deleted record (0 ends the
//           chain); in a live record 0 or the record's own number
//     5  4  RecordID, the record's identity for life (system field "RecordID")
//     9 16  RecordHash: MD5 of bytes 25 to the end as last posted
//    25 ..  one area per field: null byte (0 null, 1 value) + physical size
// Record n lies at 512 + 768 x field count + (n - 1) x record size.
//
// Deleted records form a last-in, first-out chain through their links,
// headed by the header's first free record; an insert takes the head of the
// chain, or appends when the chain is empty.
//
// Contract of the routines: each works through the data file's cache and
// answers false when the cache was dropped because another process changed
// the table (nothing was changed; the caller starts again).  A record that
// was changed or deleted since the caller read it raises 8708; a record
// number outside the file raises the data file's corrupt-buffer error 8962.
// Field data is the record image from offset 25; a shorter source leaves the
// rest of the record zero, a longer one is cut at the record size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/md5.h"

namespace orvane {

class TDataFile;

namespace record_image {
inline constexpr std::size_t Status = 0;
inline constexpr std::size_t Link = 1;
inline constexpr std::size_t RecordID = 5;
inline constexpr std::size_t RecordHash = 9;
inline constexpr std::size_t FieldData = 25;
}  // namespace record_image

inline constexpr std::uint8_t kRecordLive = 0;
inline constexpr std::uint8_t kRecordDeleted = 1;

// A record buffer of the data file.  The data file guarantees a record size
// of at least 32 bytes, so the fixed part always lies inside the buffer.
class TRecord final : public TBuffer {
 public:
  explicit TRecord(TDataFile* File, TUnitStorage Storage = {});
  // Sized to Size bytes, File's unit data size (known to the caller).
  TRecord(TDataFile* File, std::size_t Size, TUnitStorage Storage = {});

  // Deciphers the image in place when the table is encrypted, then copies it.
  void LoadFrom(std::uint8_t* Image, std::size_t ImageSize) override;
  // Copies the buffer into the image, then enciphers the image in place.
  void SaveTo(std::uint8_t* Image, std::size_t ImageSize) override;
  // The plain copy, for a record of the image's size in a table without a
  // cipher.
  bool ImageTo(std::uint8_t* Image, std::size_t ImageSize) const override;

  std::uint8_t GetStatus() const;
  void SetStatus(std::uint8_t Value);
  bool IsDeleted() const { return GetStatus() == kRecordDeleted; }
  // The link of a deleted record, else 0.
  std::int32_t GetNextFree() const;
  void SetNextFree(std::int32_t Value);
  // Keeps a number in a live record's link without marking the buffer
  // modified (a changed link is no longer the file's image).
  void SetRecordNumber(std::int32_t Value);
  std::int32_t GetRecordID() const;
  void SetRecordID(std::int32_t Value);
  TMD5Digest GetRecordHash() const;
  void SetRecordHash(const TMD5Digest& Value);
  // The MD5 of bytes 25 to the end of the buffer.
  TMD5Digest ComputeHash() const;

 private:
  TDataFile* DataFile_;
};

// What a reader keeps of a record to notice later changes by others.
struct TRecordStamp {
  std::int32_t RecordID = 0;
  TMD5Digest Hash{};
};

// Copies record RecNo's image into Image and its stamp into Stamp.
bool ReadRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                std::vector<std::uint8_t>& Image, TRecordStamp& Stamp);
// Adds a record with FieldData at the first free slot or at the end; RecNo
// is the slot it got.
bool InsertRecord(TDataFile& File, TDataCursor* Cursor, std::span<const std::uint8_t> FieldData,
                  std::int32_t& RecNo);
// Replaces the field data of a live record that still carries Stamp.
bool ModifyRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                  const TRecordStamp& Stamp, std::span<const std::uint8_t> FieldData);
// Deletes a live record that still carries Stamp and heads the free chain with it.
bool DeleteRecord(TDataFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                  const TRecordStamp& Stamp);

}  // namespace orvane
