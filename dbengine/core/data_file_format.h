// The on-disk layout of a table's data file.  All integers little-endian; a
// short string of N is a length byte followed by N bytes (unused bytes zero).
//
// File:
//   offset 0                        512 bytes   header, never enciphered
//   offset 512                      768 x F     field descriptors, field 1 first
//                                               (one enciphered area when the
//                                               table is encrypted)
//   offset 512 + 768 x F            R x n       records 1..n (records.h)
// where F is the field count and R the record size.
//
// Header (512 bytes):
//     0  4  change counter: +1 at every header write and MarkHeaderChanged
//     4  4  reserved, zero
//     8  1  format version, 6
//     9 16  MD5 of the engine signature the file was created under
//    25  4  first free record (head of the deleted-record chain), 0 = none
//    29  4  next record number (records in the file + 1)
//    33  4  last RecordID issued
//    37  4  last auto-increment value
//    41  4  record count (live records)
//    45  2  record size: a multiple of 8, at least 32, at most 65,528
//    47  2  field count, 1..1024
//    49  2  BLOB field count, 0..128
//    51  4  BLOB block size of the BLOB file
//    55  4  last BLOB revision issued
//    59  4  page size of the index file
//    63  8  last update time: double, local date-time (days since 1899-12-30)
//           minus 693,594 (add 693,594 on reading)
//    71 101 table description, short string of 100
//   172  1  encrypted flag
//   173 16  password check value (zero when not encrypted)
//   189  4  locale identifier (0 = the engine's default)
//   193  2  user major version
//   195  2  user minor version
//   197  1  the header-modified mark at the time of writing (ignored on reading)
//   198 314 reserved, zero
//
// Field descriptor (768 bytes):
//     0  2  field number (signed): 1..F = position; -1, -2 the system fields
//     2 61  name, short string of 60
//    63 101 description, short string of 100
//   164  1  data type          165  1  subtype
//   166  2  declared size      168  1  declared scale
//   169  2  physical size      171  1  physical scale
//   172  2  offset of the field's area (null byte) in the record
//   174  1  required           175  1  character case (0 none, 1 lower, 2 upper)
//   176 101 minimum value text  277 101 maximum value text
//   378 101 default value text (short strings of 100)
//   479  1  compression level of BLOB fields
//   480  1  calculated (result sets only; 0 in table files)
//   481  4  not significant in table files (written as zeros)
//   485  1  hidden (result sets only: an internal column; 0 in table files)
//   486 282 not significant in table files (written as zeros)
//
// Record layout: the first field's area starts at 25; each area is one null
// byte plus the field's physical size; the record size is the end of the last
// area rounded up to a multiple of 8.  Sizes and offsets are 16-bit on disk,
// so a layout that would end beyond 65,528 bytes is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/core/field_descriptor.h"

namespace orvane {

inline constexpr std::size_t kDataHeaderSize = 512;
inline constexpr std::size_t kFieldDescriptorSize = 768;
inline constexpr std::uint16_t kMaxFieldCount = 1024;
inline constexpr std::uint16_t kMaxBlobFieldCount = 128;
inline constexpr std::uint32_t kFirstFieldOffset = 25;
inline constexpr std::uint32_t kRecordAlignment = 8;
inline constexpr std::uint32_t kMinRecordSize = 32;
inline constexpr std::uint32_t kMaxRecordSize = 65528;
inline constexpr double kStoredDateTimeDelta = 693594.0;

// Header offsets.
namespace data_header {
inline constexpr std::size_t ChangeCount = 0;
inline constexpr std::size_t Version = 8;
inline constexpr std::size_t Signature = 9;
inline constexpr std::size_t FirstFree = 25;
inline constexpr std::size_t NextRecordNo = 29;
inline constexpr std::size_t LastRecordID = 33;
inline constexpr std::size_t LastAutoInc = 37;
inline constexpr std::size_t RecordCount = 41;
inline constexpr std::size_t RecordSize = 45;
inline constexpr std::size_t FieldCount = 47;
inline constexpr std::size_t BlobFieldCount = 49;
inline constexpr std::size_t BlobBlockSize = 51;
inline constexpr std::size_t LastBlobRevision = 55;
inline constexpr std::size_t IndexPageSize = 59;
inline constexpr std::size_t LastUpdated = 63;
inline constexpr std::size_t Description = 71;
inline constexpr std::size_t DescriptionMax = 100;
inline constexpr std::size_t Encrypted = 172;
inline constexpr std::size_t PasswordCheck = 173;
inline constexpr std::size_t LocaleID = 189;
inline constexpr std::size_t UserMajorVersion = 193;
inline constexpr std::size_t UserMinorVersion = 195;
inline constexpr std::size_t ModifiedMark = 197;
}  // namespace data_header

// Field descriptor offsets.
namespace field_desc {
inline constexpr std::size_t FieldNo = 0;
inline constexpr std::size_t Name = 2;
inline constexpr std::size_t NameMax = 60;
inline constexpr std::size_t Description = 63;
inline constexpr std::size_t TextMax = 100;
inline constexpr std::size_t DataType = 164;
inline constexpr std::size_t SubType = 165;
inline constexpr std::size_t Size = 166;
inline constexpr std::size_t Scale = 168;
inline constexpr std::size_t PhysicalSize = 169;
inline constexpr std::size_t PhysicalScale = 171;
inline constexpr std::size_t Offset = 172;
inline constexpr std::size_t Required = 174;
inline constexpr std::size_t CharCase = 175;
inline constexpr std::size_t MinValue = 176;
inline constexpr std::size_t MaxValue = 277;
inline constexpr std::size_t DefaultValue = 378;
inline constexpr std::size_t Compression = 479;
inline constexpr std::size_t Calculated = 480;
inline constexpr std::size_t Hidden = 485;
inline constexpr std::size_t StoredEnd = 481;
}  // namespace field_desc

// Little-endian integers at a byte address (inline: record, key and header
// fields go through them on every row).
inline std::uint16_t LoadLE16(const std::uint8_t* P) {
  return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}
inline std::uint32_t LoadLE32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}
inline void StoreLE16(std::uint8_t* P, std::uint16_t Value) {
  P[0] = static_cast<std::uint8_t>(Value);
  P[1] = static_cast<std::uint8_t>(Value >> 8);
}
inline void StoreLE32(std::uint8_t* P, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}
double LoadLEDouble(const std::uint8_t* P);
void StoreLEDouble(std::uint8_t* P, double Value);

// A short string of at most Max characters at P (length byte first).  Reading
// takes as many characters as the length byte says (up to 255: every short
// string of a header or descriptor has 255 bytes behind its length byte inside
// its 512- or 768-byte image); writing cuts the text at Max and zero-fills the
// rest of the field.
std::string LoadShortString(const std::uint8_t* P);
void StoreShortString(std::uint8_t* P, std::string_view Text, std::size_t Max);

// One descriptor to and from its 768-byte image.  Packing writes zeros into
// the bytes that table files do not interpret.
void PackFieldDescriptor(const TFieldDescriptor& Descriptor, std::uint8_t* Image);
void UnpackFieldDescriptor(const std::uint8_t* Image, TFieldDescriptor& Descriptor);

}  // namespace orvane
