// The on-disk layout of a table's index file.  All integers little-endian; a
// short string of N is a length byte followed by N bytes (unused bytes zero).
//
// File:
//   offset 0        512 bytes      header (one enciphered buffer when the table
//                                  is encrypted)
//   offset 512      24,576 bytes   32 index descriptor slots of 768 bytes (one
//                                  enciphered area when the table is encrypted)
//   offset 25,088   P x n          pages 1..n, page k at 25,088 + (k - 1) x P
// where P is the index page size of the data-file header: a multiple of 8
// from 1,024 to 16,384.
//
// Header (512 bytes):
//     0   4  change counter: +1 at every header write and MarkHeaderChanged
//     4   4  reserved, zero
//     8   1  format version, 6
//     9  16  MD5 of the engine signature the file was created under
//    25   4  first free page (head of the free-page chain), 0 = none
//    29   4  next page number (pages in the file + 1)
//    33   1  secondary index count, 0..30
//    34 128  root page of each slot, 32 x 32-bit (0 = empty tree)
//   162 128  data root page of each slot: first page of its raw chain (0 = none)
//   290   1  the header-modified mark at the time of writing (ignored on reading)
//   291 221  reserved, zero
//
// Slots: 0 the primary index, 1..30 the secondary indexes in creation order
// (1..secondary count in use), 31 the full-text index "Sys Text".
//
// Index descriptor (768 bytes):
//     0  61  name, short string of 60 (empty for the primary index)
//    61   2  key length in bytes
//    63  63  reserved, zero
//   126   1  descending (whole index)     127  1  case-insensitive
//   128   1  unique                       129  1  key compression (0..3)
//   130   1  key field count, 1..128
//   131 128  per-field descending flags: byte 130 + k for key field k (1-based)
//   259 256  key field numbers, 128 x signed 16-bit: key field k at 257 + 2k;
//            -1 RecordID, -2 RecordHash, unused entries 0
//   515   1  no record counts: inner pages keep no per-entry record counts
//   516   1  reserved, written 0
//   517   1  repair mark (only while a repair runs)
//   518 250  reserved, zero
//
// Key: per key field an indicator byte (1 value, 0 null) and the field's key
// bytes (index_keys.h); a non-unique index appends the record's RecordID as
// 4 sortable bytes (IntToKeyBytes), so every key is distinct.  The key size
// (without that tail) is 1..4,106 and at most a third of (P - 13).
//
// Page (P bytes, one enciphered buffer when the table is encrypted):
//     0   1  page type: 0 inner root, 1 inner, 2 leaf, 3 leaf root, 4 raw
//     1   2  key count
//     3   4  prior page on the same level (0 = none)
//     7   4  next page on the same level, of a raw chain or of the free chain
//    11   2  used space: bytes of the packed entries of a compressed leaf, else 0
//    13  ..  packed entries (raw page: free-form bytes)
// Packed entries (K = key length; P and T at most 254):
//   inner                key (K), child page (4), record count (4, absent
//                        when the index keeps no record counts)
//   leaf, icNone         key (K), record number (4)
//   leaf, icDuplicateByte  P (1), key bytes P..K-1, record number (4); P is
//                        the prefix shared with the previous key (readers take
//                        the first entry's P as no shared prefix)
//   leaf, icTrailingByte T (1), key bytes 0..K-T-1, record number (4); in a
//                        non-unique index bytes 0..K-T-5, the key's last 4
//                        bytes, record number; T zero bytes dropped before the
//                        tail (restored as zeros)
//   leaf, icFull         P (1), T (1), key bytes P..K-T-1, record number (4);
//                        non-unique with K - P >= 5: bytes P..K-T-5, the last
//                        4 bytes, record number
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kIndexHeaderSize = 512;
inline constexpr std::size_t kIndexDescriptorSize = 768;
inline constexpr int kIndexSlotCount = 32;
inline constexpr std::size_t kIndexDescriptorAreaSize = kIndexDescriptorSize * kIndexSlotCount;
inline constexpr std::int64_t kFirstIndexPageOffset =
    static_cast<std::int64_t>(kIndexHeaderSize + kIndexDescriptorAreaSize);

inline constexpr int kPrimaryIndexSlot = 0;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kTextIndexSlot = 31;
// Index numbers of pages that belong to no index (no key settings).
inline constexpr int kUnownedPageIndex = 128;
inline constexpr int kFreePageIndex = 255;

inline constexpr int kMaxKeyFields = 128;
inline constexpr std::size_t kIndexNameMax = 60;
// The largest key size without the RecordID tail of a non-unique index.
inline constexpr std::uint16_t kMaxKeySize = 4106;
inline constexpr std::uint16_t kKeyRecordIDSize = 4;
// The longest key any index can have: the largest key size plus the tail.
// Every buffer that holds a key is at least this long.
inline constexpr std::uint16_t kMaxKeyLength = kMaxKeySize + kKeyRecordIDSize;
inline constexpr std::uint32_t kMinIndexPageSize = 1024;
inline constexpr std::uint32_t kMaxIndexPageSize = 16384;
inline constexpr std::uint32_t kIndexPageAlignment = 8;

inline constexpr std::string_view kTextIndexName = "Sys Text";
inline constexpr std::uint16_t kTextIndexKeyLength = 68;
inline constexpr std::int16_t kRecordIDFieldNo = -1;
inline constexpr std::int16_t kRecordHashFieldNo = -2;

namespace index_header {
inline constexpr std::size_t ChangeCount = 0;
inline constexpr std::size_t Version = 8;
inline constexpr std::size_t Signature = 9;
inline constexpr std::size_t FirstFreePage = 25;
inline constexpr std::size_t NextPageNo = 29;
inline constexpr std::size_t IndexCount = 33;
inline constexpr std::size_t RootPages = 34;
inline constexpr std::size_t DataRootPages = 162;
inline constexpr std::size_t ModifiedMark = 290;
}  // namespace index_header

namespace index_desc {
inline constexpr std::size_t Name = 0;
inline constexpr std::size_t KeyLength = 61;
inline constexpr std::size_t Descending = 126;
inline constexpr std::size_t CaseInsensitive = 127;
inline constexpr std::size_t Unique = 128;
inline constexpr std::size_t Compression = 129;
inline constexpr std::size_t FieldCount = 130;
inline constexpr std::size_t FieldDescending = 131;  // key field k at 130 + k
inline constexpr std::size_t FieldNumbers = 259;     // key field k at 257 + 2k
inline constexpr std::size_t NoRecordCounts = 515;
inline constexpr std::size_t RepairMark = 517;
}  // namespace index_desc

// Key compression of an index's leaf pages.
inline constexpr std::uint8_t icNone = 0;
inline constexpr std::uint8_t icDuplicateByte = 1;
inline constexpr std::uint8_t icTrailingByte = 2;
inline constexpr std::uint8_t icFull = 3;

// The engine's definition of one index, as kept in a descriptor slot.
struct TIndexDescriptor {
  std::string Name;  // at most 60 characters; empty for the primary index
  std::uint16_t KeyLength = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  std::uint8_t Compression = icNone;
  std::uint8_t FieldCount = 0;
  std::array<std::uint8_t, kMaxKeyFields> FieldDescending{};
  std::array<std::int16_t, kMaxKeyFields> FieldNumbers{};
  bool NoRecordCounts = false;
  bool RepairMark = false;
};

// One descriptor to and from its 768-byte image; packing writes zeros into
// the reserved bytes.
void PackIndexDescriptor(const TIndexDescriptor& Descriptor, std::uint8_t* Image);
void UnpackIndexDescriptor(const std::uint8_t* Image, TIndexDescriptor& Descriptor);

// The primary index a table has while it defines none of its own: unique,
// one key field RecordID, key length 5.
TIndexDescriptor DefaultPrimaryIndex();
// The full-text index definition of slot 31 without key fields.
TIndexDescriptor TextIndexDefinition();

namespace page_header {
inline constexpr std::size_t PageType = 0;
inline constexpr std::size_t KeyCount = 1;
inline constexpr std::size_t PriorPage = 3;
inline constexpr std::size_t NextPage = 7;
inline constexpr std::size_t UsedSpace = 11;
}  // namespace page_header

inline constexpr std::size_t kPageHeaderSize = 13;

// Page types.
inline constexpr std::uint8_t ptInnerRoot = 0;
inline constexpr std::uint8_t ptInner = 1;
inline constexpr std::uint8_t ptLeaf = 2;
inline constexpr std::uint8_t ptLeafRoot = 3;
inline constexpr std::uint8_t ptRaw = 4;

}  // namespace orvane
