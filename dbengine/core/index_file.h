// TIndexFile: the buffered file over a table's index file (layout in
// index_file_format.h): the header, the 32 index descriptor slots and the
// B-tree pages (index_pages.h) of the table's indexes.
//
// Contract:
// - The data file is opened first: the page size and the cipher context come
//   from the table.  Open checks, in this order: a page size that is not a
//   multiple of 8 from 1,024 to 16,384 (8961); the version (below 7: 12035,
//   else 12036 when not 6); the signature digest (the current or the default
//   signature, else 12036); a secondary index count above 30 (8961).  Then the
//   descriptors are read and the cache is set up.
// - CreateFile makes an empty file in memory: version 6, the current
//   signature's digest, next page number 1, every slot zero.  The table lays
//   down slot 0 (DefaultPrimaryIndex or its own primary) and slot 31
//   (TextIndexDefinition) before it writes the header and descriptors.
// - The header and the descriptors are written only by WriteHeader and
//   WriteIndexDescriptors; both are enciphered when the table is encrypted
//   (the images in memory stay plain).  Every change marks them modified.
// - Definition operations refuse what the format cannot hold: 9993 a second
//   primary index, 9487 a 31st secondary index, more than 128 key fields or
//   a key size (without the RecordID tail) outside 1..4,106 or above a third
//   of the page's room, so that every page holds at least two entries,
//   10010 / 10022 / 10027 a missing, badly formed or duplicate secondary
//   name, 12292 a BLOB key field.  They check before they change anything.
// - VerifyHeader raises 8961 at the first fault of the header and the
//   descriptors; CheckHeader reports every fault through the cursor's log
//   and, unless VerifyOnly, mends what can be mended; false when anything
//   was found.
// - Every error names the table and its database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/core/headered_file.h"
#include "dbengine/core/index_file_format.h"

namespace orvane {

class TPage;

// The key size of an index over the table's fields: the sum of (key size + 1)
// of its key fields, without the RecordID tail of a non-unique index.  0 when
// a key field is missing from the table.
std::uint32_t ComputeKeySize(TDataTable& Table, const TIndexDescriptor& Descriptor);

class TIndexFile final : public THeaderedFile {
 public:
  TIndexFile(TDataTable* Table, TDataEngine* Engine);
  ~TIndexFile() override;

  void Open() override;
  // Clears the descriptor slots, then closes.
  void Close() override;
  void CreateFile() override;

  TOwnedBuffer CreateBuffer(std::int32_t InitArg) override;
  std::int32_t GetMaxBufferCount() const override;
  std::uint32_t GetUnitSize() const override { return PageSize_; }
  std::uint32_t GetUnitDataSize() const override;
  // A page's SaveTo writes its whole page.
  bool SaveWritesWholeUnit() const override { return true; }
  std::int64_t GetFirstUnitOffset() const override { return kFirstIndexPageOffset; }
  void Empty() override;
  void VerifyHeader() override;
  bool CheckHeader(TDataCursor* Cursor, bool VerifyOnly) override;

  // The page size taken from the table when the file was opened or created.
  std::uint32_t GetPageSize() const { return PageSize_; }

  // The pinned page Number of index IndexNo (GetBuffer with the page's
  // settings).  A page that failed to unpack raises 8965 on every later
  // request until it leaves the cache.  False when the cache was dropped.
  bool GetPage(TDataCursor* Cursor, int IndexNo, std::int32_t Number, TPage*& Page);

  // Header.
  bool DescriptorsModified() const { return DescriptorsModified_; }
  std::int32_t GetRootPage(int Slot) const;
  void SetRootPage(int Slot, std::int32_t Page);
  std::int32_t GetDataRootPage(int Slot) const;
  void SetDataRootPage(int Slot, std::int32_t Page);
  std::int32_t GetFirstFreePage() const { return GetFirstFreeUnit(); }
  void SetFirstFreePage(std::int32_t Page) { SetFirstFreeUnit(Page); }
  std::int32_t GetNextPageNo() const { return GetNextUnitNo(); }
  int GetIndexCount() const;
  void SetIndexCount(int Count);

  // Descriptors.
  void ReadIndexDescriptors();
  bool WriteIndexDescriptors(bool Force);
  // Slot 0..31; anything else raises 8965.
  const TIndexDescriptor& GetIndexDescriptor(int Slot) const;
  bool HasDefaultPrimary() const;
  bool IndexNameExists(std::string_view Name) const;
  void SetPrimaryIndex(const TIndexDescriptor& Descriptor);
  void AddIndex(const TIndexDescriptor& Descriptor);
  void SetIndexDescriptor(int Slot, const TIndexDescriptor& Descriptor);
  // Copies the name, the per-field descending flags and the field numbers.
  void UpdateIndexDescriptor(int Slot, const TIndexDescriptor& Descriptor);
  void DeleteIndexDescriptor(int Slot, bool Remove);

 private:
  [[noreturn]] void RaiseNamed(std::uint16_t Code, std::string_view FieldName,
                               std::string_view IndexName) const;
  void LoadPageSize();
  void CheckSlot(int Slot) const;
  void CheckKeyFields(const TIndexDescriptor& Descriptor, std::string_view IndexName) const;
  void StoreDefinition(int Slot, const TIndexDescriptor& Descriptor, bool ForceUnique);
  bool IsValidPage(std::int64_t Page) const;
  bool RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair);

  std::array<TIndexDescriptor, kIndexSlotCount> Slots_{};
  bool DescriptorsModified_ = false;
  std::uint32_t PageSize_ = 0;
};

}  // namespace orvane
