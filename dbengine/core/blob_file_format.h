// The on-disk layout of a table's BLOB file.  All integers little-endian.
//
// File:
//   offset 0     512 bytes   header (one enciphered buffer when the table is
//                            encrypted)
//   offset 512   B x n       blocks 1..n, block k at 512 + (k - 1) x B
// where B is the BLOB block size of the data-file header: a multiple of 8
// from 64 to 65,536.
//
// Header (512 bytes):
//     0   4  change counter: +1 at every header write and MarkHeaderChanged
//     4   4  reserved, zero
//     8   1  format version, 6
//     9  16  MD5 of the engine signature the file was created under
//    25   4  first free block (head of the free-block chain), 0 = none
//    29   4  next block number (blocks in the file + 1)
//    33   1  the header-modified mark at the time of writing (ignored on reading)
//    34 478  reserved, zero
//
// Block (B bytes, enciphered as one buffer when the table is encrypted):
//     0   4  prior block of the chain (0 in the first block)
//     4   4  next block of the chain or of the free chain (0 = last)
//     8   2  bytes of data used in this block, at most B - 18
//    10   4  BLOB revision of the value that owns the block
//    14   4  BLOB size: the stored size of the whole value (first block only)
//    18  ..  data
//
// A record's BLOB field area (null byte + 8 bytes):
//     0   1  null indicator (0 = null)
//     1   4  first block of the value's chain (0 for an empty value)
//     5   4  BLOB revision of the value
//
// The stored value is the value's bytes, or the compression hook's output
// when the field's compression level is 1..9 and the value is not empty.  It
// runs through the chain in order; every block but the last is full.  A
// chain belongs to a record only while every block carries the record's
// revision.  Free blocks form a last-in, first-out chain through their next
// links; a freed block keeps no used bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

inline constexpr std::size_t kBlobHeaderSize = 512;
inline constexpr std::size_t kBlockHeaderSize = 18;
inline constexpr std::uint32_t kMinBlobBlockSize = 64;
inline constexpr std::uint32_t kMaxBlobBlockSize = 65536;
inline constexpr std::uint32_t kBlobBlockAlignment = 8;
// The largest value a BLOB field can hold (its stored size is 32-bit, and a
// value is kept in memory whole).
inline constexpr std::size_t kMaxBlobValueSize = 0x7FFFFFFF;

namespace blob_header {
inline constexpr std::size_t ChangeCount = 0;
inline constexpr std::size_t Version = 8;
inline constexpr std::size_t Signature = 9;
inline constexpr std::size_t FirstFreeBlock = 25;
inline constexpr std::size_t NextBlockNo = 29;
inline constexpr std::size_t ModifiedMark = 33;
}  // namespace blob_header

namespace block_header {
inline constexpr std::size_t PriorBlock = 0;
inline constexpr std::size_t NextBlock = 4;
inline constexpr std::size_t DataSize = 8;
inline constexpr std::size_t Revision = 10;
inline constexpr std::size_t BlobSize = 14;
}  // namespace block_header

namespace blob_area {
inline constexpr std::size_t Null = 0;
inline constexpr std::size_t FirstBlock = 1;
inline constexpr std::size_t Revision = 5;
inline constexpr std::size_t Size = 9;
}  // namespace blob_area

}  // namespace orvane
