// TDataFile: the buffered file over a table's data file (layout in
// data_file_format.h): the header, which also carries the index page size
// and the BLOB block size, the field descriptors and the records.
//
// Contract:
// - CreateFile makes an empty file in memory (version 6, the current engine
//   signature's digest, next record number 1, header modified); the caller
//   sets the header values and the descriptors and writes them.
// - Open checks, in this order: version (below 6: 12035, above: 12036);
//   signature digest (the current or the default signature, else 12036);
//   field count above 1024, a record size that is not a multiple of 8 or lies
//   outside 32..65,528, or a BLOB field count above 128: 8961; then, for an
//   encrypted table, the password check value (the table raises 10498); then
//   the descriptors are read (each physical scale taken as its declared
//   scale) and the cache is set up.  So a damaged header never leads a
//   record access outside its buffer.  VerifyHeader makes the remaining
//   checks of the descriptors and the record layout (8961, 15878): among
//   them a known type and subtype, and a stored physical size that is the
//   one type and declared size give, so that a damaged descriptor never
//   leads a field access outside its record either.
// - SetFieldDescriptors lays down a new table's descriptors.  Offsets must
//   follow the record layout rule (8961 otherwise); a record that would reach
//   beyond 65,528 bytes raises 9477 and a 129th BLOB field 9498 (the file's
//   descriptors and header stay as they were).
// - The header and the descriptors are written only by WriteHeader and
//   WriteFieldDescriptors, after the records of a flush; both are marked
//   modified by every change.  The header is never enciphered; the
//   descriptors are enciphered as one area when the table is encrypted.
// - Every error names the table and its database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/headered_file.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/records.h"

namespace orvane {

class TDataFile final : public THeaderedFile {
 public:
  TDataFile(TDataTable* Table, TDataEngine* Engine);
  ~TDataFile() override;

  void Open() override;
  // Frees the descriptors, then closes.
  void Close() override;
  void CreateFile() override;

  TOwnedBuffer CreateBuffer(std::int32_t InitArg) override;
  TOwnedBuffer CreateBufferHolding(const std::uint8_t* Bytes, std::size_t Count) override;
  // Also not beyond the engine's record lock area.
  bool CanGrowAfter(std::int64_t Appended) override;
  std::int32_t GetMaxBufferCount() const override;
  std::int32_t GetReadAheadLimit() const override;
  std::uint32_t GetUnitSize() const override { return GetRecordSize(); }
  std::uint32_t GetUnitDataSize() const override { return GetRecordSize(); }
  std::int64_t GetFirstUnitOffset() const override;
  std::int32_t GetReadAheadCount(TDataCursor* Cursor, int Direction) override;
  bool SeeksReadIntoRoomOnly() const override { return true; }
  // A record is its file image unless the table is enciphered.
  bool UnitsSaveAsHeld() const override { return !GetEncrypted(); }
  // The cursor's records ahead, at most a quarter of the cache.
  std::int32_t GetScatteredReadAhead(TDataCursor* Cursor, int Direction, std::int32_t* Numbers) override;
  void Empty() override;
  void VerifyHeader() override;
  bool CheckHeader(TDataCursor* Cursor, bool VerifyOnly) override;

  bool DescriptorsModified() const { return DescriptorsModified_; }

  // Descriptors.
  void SetFieldDescriptors(const std::vector<TFieldDescriptor>& Descriptors);
  void ReadFieldDescriptors();
  bool WriteFieldDescriptors();
  // -1 and -2 give the system descriptors, 1..field count a descriptor;
  // anything else nullptr.
  const TFieldDescriptor* GetFieldDescriptor(int Index) const;
  const TFieldDescriptor* FindFieldByNumber(int Number) const;
  const TFieldDescriptor* FindFieldByName(std::string_view Name) const;
  // -1, -2, the position of the field with that name, or 0.
  int GetFieldNumber(std::string_view Name) const;
  // Copies number, name, subtype, description, required and the three texts
  // into the descriptor at Index (1..field count); type, sizes and offset stay.
  void UpdateFieldDescriptor(int Index, const TFieldDescriptor& Descriptor);
  // The positions (1..field count, ascending) of the auto-increment fields,
  // kept with the descriptors.
  const std::vector<int>& AutoIncFieldPositions() const { return AutoIncFields_; }

  // Header values.
  std::uint16_t GetFieldCount() const;
  void SetFieldCount(std::uint16_t Value);
  std::uint16_t GetBlobFieldCount() const;
  void SetBlobFieldCount(std::uint16_t Value);
  std::uint16_t GetRecordSize() const;
  void SetRecordSize(std::uint16_t Value);
  std::int32_t GetRecordCount() const;
  void SetRecordCount(std::int32_t Value);
  void IncRecordCount();
  void DecRecordCount();
  std::int32_t GetLastRecordID() const;
  void SetLastRecordID(std::int32_t Value);
  std::int32_t NextRecordID();
  std::int32_t GetLastAutoIncValue() const;
  void SetLastAutoIncValue(std::int32_t Value);
  std::int32_t NextBlobRevision();
  std::int32_t GetFirstFreeRecord() const { return GetFirstFreeUnit(); }
  void SetFirstFreeRecord(std::int32_t Value) { SetFirstFreeUnit(Value); }
  std::int32_t GetNextRecordNo() const { return GetNextUnitNo(); }
  std::uint32_t GetBlobBlockSize() const;
  void SetBlobBlockSize(std::uint32_t Value);
  std::uint32_t GetIndexPageSize() const;
  void SetIndexPageSize(std::uint32_t Value);
  std::uint32_t GetLocaleID() const;
  void SetLocaleID(std::uint32_t Value);
  std::uint16_t GetUserMajorVersion() const;
  void SetUserMajorVersion(std::uint16_t Value);
  std::uint16_t GetUserMinorVersion() const;
  void SetUserMinorVersion(std::uint16_t Value);
  std::string GetDescription() const;
  void SetDescription(std::string_view Value);
  // Days since 1899-12-30.
  double GetLastUpdated() const;
  bool GetEncrypted() const;
  void SetEncrypted(bool Value);
  std::array<std::uint8_t, 16> GetPasswordCheck() const;
  TMD5Digest GetSignatureDigest() const;
  void SetHeaderInfo(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                     std::int32_t LastAutoIncValue, std::uint32_t BlobBlockSize,
                     std::uint32_t IndexPageSize, std::string_view Description,
                     const std::array<std::uint8_t, 16>& PasswordCheck, bool Encrypted,
                     std::uint16_t UserMinorVersion);

 private:
  // The data header is never enciphered; it notes the time of each write.
  bool HeaderEnciphered() const override { return false; }
  void StampHeader() override;
  [[noreturn]] void RaiseHeaderError(std::uint16_t Code) const;
  void CheckLayout() const;
  void FreeDescriptors();
  void NoteAutoIncFields();
  bool RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair);

  std::vector<std::unique_ptr<TFieldDescriptor>> Descriptors_;
  std::vector<int> AutoIncFields_;
  bool DescriptorsModified_ = false;
  TFieldDescriptor RecordIDField_;
  TFieldDescriptor RecordHashField_;
};

}  // namespace orvane
