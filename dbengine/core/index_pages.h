// TPage: the cached unit of the index file, one B-tree node of one index or
// one raw page of a data chain (page image in index_file_format.h).
//
// In memory the entries are unpacked into fixed-size slots of K + 10 bytes
// (K = the index's key length), so that searching and shifting cost no
// decoding:
//     0  K  the full key
//     K  4  pointer: child page (inner) or record number (leaf)
//   K+4  4  record count of the subtree (inner pages that keep counts)
//   K+8  1  P: leading bytes shared with the previous key (compressed leaves)
//   K+9  1  T: trailing zero bytes dropped (compressed leaves)
// Entries are numbered from 1.  Raw pages keep page size - 13 free-form bytes.
//
// Contract:
// - Initialize (IndexNo) takes the key settings from descriptor slot IndexNo
//   (0..31); any other number (128, 255: raw and free pages) gives none.
// - LoadFrom validates before it trusts: the page type, the key length (1 to
//   kMaxKeyLength), the key count against the room of the page, every P and T
//   and every packed entry's extent, the used space of a compressed leaf
//   against the bytes its entries take (0 elsewhere), and an inner page's
//   child pointers against the pages of the file.  A damaged page raises 8965
//   and stays empty and marked Damaged until it is initialised again, so no
//   later request sees part of it.
// - SaveTo packs the entries; a page whose packed entries do not fit its page
//   (one that IsFull and was not split) raises 8965 instead of writing beyond
//   it.  The first entry is always packed without a shared prefix.
// - A page that is not IsFull always fits its page: GetMaxKeyCount counts the
//   13-byte page header, and a compressed leaf is full only when its used
//   space exceeds page size - 13.
// - Entry operations take 1-based numbers; a number outside the page raises
//   8965 (GetKeyPointer and the record-count getters answer 0 on an empty
//   page, and the setters do nothing there).
// - Setters of header fields mark the page modified only when the value
//   changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/key_bytes.h"

namespace orvane {

class TIndexFile;

// The key settings a page takes from its index's descriptor.
struct TPageSettings {
  std::uint16_t KeyLength = 0;
  bool Unique = false;
  bool NoRecordCounts = false;
  std::uint8_t Compression = icNone;
};

// The settings of a descriptor.
TPageSettings PageSettingsOf(const TIndexDescriptor& Descriptor);

inline constexpr std::size_t kPageEntryExtra = 10;

// The zero bytes dropped from the end of a key of K bytes whose first Skip
// bytes the entry before supplies; a RecordID tail of TailSize bytes is kept.
inline std::uint16_t DroppedTrailingZeros(const std::uint8_t* Key, std::int32_t K, std::int32_t TailSize,
                                          std::int32_t Skip) {
  const std::int32_t span = K - Skip - TailSize;
  if (span < 1) return 0;
  return CountTrailingZeros(Key + (K - TailSize - 1), static_cast<std::uint16_t>(span));
}

// The bytes a compressed leaf entry of a K-byte key takes on disk.
inline std::int32_t PackedLeafEntrySize(std::uint8_t Compression, std::int32_t K, std::int32_t P, std::int32_t T) {
  switch (Compression) {
    case icDuplicateByte: return K - P + 5;
    case icTrailingByte: return K - T + 5;
    case icFull: return K - P - T + 6;
    default: return K + 4;
  }
}

class TPage final : public TBuffer {
 public:
  explicit TPage(TIndexFile* File, TUnitStorage Storage = {});
  // A page outside any file, of PageSize bytes with fixed settings (tools and
  // tests): nothing is enciphered and child pointers are not checked.
  TPage(std::uint32_t PageSize, const TPageSettings& Settings);

  void Assign(const TBuffer& Other) override;
  void Initialize(std::int32_t IndexNo) override;
  void LoadFrom(std::uint8_t* Image, std::size_t ImageSize) override;
  void SaveTo(std::uint8_t* Image, std::size_t ImageSize) override;
  // For a page of the image's size in a table without a cipher.
  bool ImageTo(std::uint8_t* Image, std::size_t ImageSize) const override;

  const TPageSettings& Settings() const { return Settings_; }
  std::uint32_t PageSize() const { return PageSize_; }
  // Bytes an entry takes in memory: key length + 10.
  std::size_t EntrySize() const { return Settings_.KeyLength + kPageEntryExtra; }
  bool Damaged() const { return Damaged_; }

  std::uint8_t GetPageType() const { return PageType_; }
  void SetPageType(std::uint8_t Value);
  std::uint16_t GetKeyCount() const { return KeyCount_; }
  // Sizes the entry area to Count entries.
  void SetKeyCount(std::uint16_t Count);
  std::int32_t GetPriorPage() const { return PriorPage_; }
  void SetPriorPage(std::int32_t Value);
  std::int32_t GetNextPage() const { return NextPage_; }
  void SetNextPage(std::int32_t Value);
  std::int32_t GetUsedSpace() const { return UsedSpace_; }
  // Sizes the data to page size - 13 (raw pages).
  void SetFullSize();

  bool IsLeaf() const { return PageType_ == ptLeaf || PageType_ == ptLeafRoot; }
  bool IsInner() const { return PageType_ == ptInnerRoot || PageType_ == ptInner; }
  bool IsRaw() const { return PageType_ == ptRaw; }
  bool IsCompressedLeaf() const { return IsLeaf() && Settings_.Compression != icNone; }
  bool KeepsRecordCounts() const { return IsInner() && !Settings_.NoRecordCounts; }

  // Entries.
  std::uint8_t* GetKeyBuffer(int Index) {
    CheckIndex(Index);
    return Entry(Index);
  }
  const std::uint8_t* GetKeyBuffer(int Index) const {
    CheckIndex(Index);
    return Entry(Index);
  }
  // Index is the 0-based insertion point; afterwards the new entry's number.
  void InsertKey(const void* Key, int& Index);
  void ReplaceKey(const void* Key, int Index);
  // Removes entry Index and clips Index to the new key count.
  void DeleteKey(int& Index);
  // Adds an entry after the last one (keys that come in order): Key, its
  // Pointer and, on an inner page that keeps them, Records.  The page is then
  // what InsertKey at the end, SetKeyPointer, SetKeyRecordCount and
  // RecompressKey would make it.  False, and the page unchanged, when the
  // entry would make the page IsFull.
  bool AppendEntry(const void* Key, std::int32_t Pointer, std::int32_t Records);
  // Adds the first of Count sorted entries that fit to an uncompressed leaf:
  // entry i is the key at Entries + i * (key length + 4), then its 32-bit
  // pointer.  Answers how many it took; the page is then what AppendEntry of
  // each of them would make it.
  std::size_t AppendPlainLeafEntries(const std::uint8_t* Entries, std::size_t Count);
  // Read on every entry of a leaf walk: inline, so that its index check
  // folds into the caller's.  0 on an empty page.
  std::int32_t GetKeyPointer(int Index) const {
    if (KeyCount_ == 0) return 0;
    CheckIndex(Index);
    return static_cast<std::int32_t>(LoadLE32(Entry(Index) + Settings_.KeyLength));
  }
  void SetKeyPointer(int Index, std::int32_t Value);
  std::int32_t GetKeyRecordCount(int Index) const;
  void SetKeyRecordCount(int Index, std::int32_t Value);
  void IncKeyRecordCount(int Index);
  void DecKeyRecordCount(int Index);
  std::int64_t GetTotalRecordCount() const;
  std::int64_t GetRecordsBefore(int Index) const;
  std::uint8_t GetPrefixCount(int Index) const;
  std::uint8_t GetTrailingCount(int Index) const;

  // Capacity and compression upkeep.
  int GetMaxKeyCount() const;
  bool IsFull() const;
  void RecompressKey(int Index, bool Inserting);
  void RecalcUsedSpace();
  std::uint16_t CommonPrefix(int A, int B) const;
  std::uint16_t TrailingZeros(int Index, int Skip) const;
  // The bytes entry Index takes packed.
  std::int32_t PackedSize(int Index) const;
  // A compressed leaf whose entry 1, as it holds its key now, carries the
  // counts a first key gets (no shared prefix, its own trailing zeros) and
  // whose used space is that entry's packed size alone: what RecompressKey
  // and RecalcUsedSpace would leave on a page of that one entry.  Inline: a
  // key written over a one-key page checks it on every write.
  bool OnlyEntryPackedAsFirstKey() const {
    if (!IsCompressedLeaf() || KeyCount_ == 0 || EntrySize() > Size()) return false;
    const std::int32_t k = Settings_.KeyLength;
    const std::uint8_t* entry = Data();
    const std::uint8_t compression = Settings_.Compression;
    const bool trailing = compression == icTrailingByte || compression == icFull;
    const std::int32_t t = trailing ? DroppedTrailingZeros(entry, k, HasTail() ? kKeyRecordIDSize : 0, 0) : 0;
    return entry[k + 8] == 0 && entry[k + 9] == t && UsedSpace_ == PackedLeafEntrySize(compression, k, 0, t);
  }

 private:
  // Entries are read on every step of a search: these stay inline.
  std::uint8_t* Entry(int Index) { return Data() + static_cast<std::size_t>(Index - 1) * EntrySize(); }
  const std::uint8_t* Entry(int Index) const {
    return Data() + static_cast<std::size_t>(Index - 1) * EntrySize();
  }
  void CheckIndex(int Index) const {
    if (Index < 1 || Index > KeyCount_ || static_cast<std::size_t>(Index) * EntrySize() > Size()) {
      RaiseCorruptPage();
    }
  }
  [[noreturn]] void RaiseCorruptPage() const;
  // SaveTo's image, the buffer left as it is.
  void WriteImage(std::uint8_t* Image, std::size_t ImageSize) const;
  bool Enciphered() const;
  [[noreturn]] void FailLoad();
  // A non-unique key ends in the record's RecordID.
  bool HasTail() const { return !Settings_.Unique && Settings_.KeyLength >= 5; }
  // Keeps room for Count entries, at least a full page's, so inserts do not
  // reallocate the entry area one entry at a time.
  void ReserveEntries(std::size_t Count);
  void UnpackEntries(const std::uint8_t* Area, std::size_t AreaSize, std::uint16_t Count,
                     std::int32_t StoredUsed);
  std::size_t PackEntries(std::uint8_t* Area, std::size_t AreaSize) const;
  // PackEntries of an inner page or an uncompressed leaf.
  std::size_t PackPlainEntries(std::uint8_t* Area, std::size_t AreaSize) const;
  void SetEntryCounts(int Index, std::uint8_t P, std::uint8_t T);
  // The stored record counts of entries 1..Last of an inner page.
  std::int64_t SumRecordCounts(int Last) const;

  TIndexFile* IndexFile_;
  std::uint32_t PageSize_ = 0;
  TPageSettings Settings_{};
  std::uint8_t PageType_ = 0;
  std::uint16_t KeyCount_ = 0;
  std::int32_t PriorPage_ = 0;
  std::int32_t NextPage_ = 0;
  std::int32_t UsedSpace_ = 0;
  bool Damaged_ = false;
};

// Allocates a page for index IndexNo at the head of the free chain, else at
// the end of the file, initialised with the index's settings and marked
// modified; the page comes back pinned.  A free-chain head that is no page of
// the file, a page on the chain that still holds keys, or a chain link that
// is no page of the file raises 8965.  False when the cache was dropped.
bool AllocatePage(TIndexFile& File, TDataCursor* Cursor, int IndexNo, TPage*& Page);
// Puts a page at the head of the free chain: its next link becomes the old
// head and its key count 0.
void FreePage(TIndexFile& File, TPage& Page);

}  // namespace orvane
