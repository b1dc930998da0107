// The layout of a ZLB archive file, and the checks an archive read from
// outside must pass before anything is taken from it.
//
// File layout (integers little-endian; "start" is the archive's first byte,
// 0 unless the archive was appended behind other bytes; offsets in entries
// count from start):
//   data       the stored bytes of every entry, one after another
//   registry   the entries, 550 bytes each, as one zlib stream (flag 1) or
//              raw (flag 0)
//   trailer    36 bytes at the end of the file:
//     0  4  CRC-32 of every byte from start up to the trailer
//     4  4  entry count
//     8  4  format version, 2 (1: read only, below)
//    12  4  registry size as stored
//    16  8  data size (registry position - start)
//    24  1  1 = the registry is a zlib stream
//    25 11  zero
//   A format-1 trailer has a 4-byte data size at 16 and the flag at 20.
// Entry (550 bytes; format 1: 532 bytes with 4-byte sizes, below):
//     0 256  file name: length byte + up to 255 characters (Windows-1250)
//   256 256  folder: length byte + text, "\" after each part; empty when
//            the archive saves no paths
//   512   8  uncompressed size          format 1: 512 4
//   520   8  compressed size (0: none)            516 4
//   528   8  encrypted size (0: none)             (absent, 0)
//   536   8  offset of the stored bytes           520 4
//   544   4  CRC-32 of the uncompressed bytes     524 4
//   548   1  storage mode: 0 compressed, 1 stored, 2 compressed then
//            encrypted, 3 stored then encrypted   528 1
//   549   1  compression level (0..3)             529 1, then 2 zero bytes
// The stored size of an entry is its encrypted size when not 0, else its
// compressed size when not 0, else its uncompressed size.  CRC-32 is zlib's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace vl {

inline constexpr int kZLBTrailerSize = 36;
inline constexpr int kZLBEntrySize = 550;
inline constexpr int kZLBEntrySize1 = 532;
inline constexpr std::uint32_t kZLBVersion = 2;

enum TZLBStorageMode : std::uint8_t { smCompressed = 0, smStored = 1, smCompressedEncrypted = 2, smStoredEncrypted = 3 };

struct TZLBTrailer {
  std::uint32_t Crc = 0;
  std::uint32_t Count = 0;
  std::uint32_t Version = kZLBVersion;
  std::uint32_t RegistrySize = 0;
  std::uint64_t DataSize = 0;
  bool RegistryCompressed = false;
};

struct TZLBEntry {
  QString Name;
  QString Folder;
  std::uint64_t UncompressedSize = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t EncryptedSize = 0;
  std::uint64_t Offset = 0;
  std::uint32_t Crc = 0;
  std::uint8_t Mode = smStored;
  std::uint8_t Level = 0;

  std::uint64_t StoredSize() const {
    return EncryptedSize != 0 ? EncryptedSize : CompressedSize != 0 ? CompressedSize : UncompressedSize;
  }
};

// The 36 bytes of a format-2 trailer.
QByteArray EncodeTrailer(const TZLBTrailer& Trailer);
// Reads 36 bytes of either format (a format-1 trailer is widened).  The
// version is always filled in; false when it is neither 1 nor 2.
bool DecodeTrailer(const char* Bytes, TZLBTrailer& Trailer);

// The 550 bytes of a format-2 entry (names longer than 255 bytes are cut).
QByteArray EncodeEntry(const TZLBEntry& Entry);
// Reads one entry of the given format; false when its name or folder holds
// a NUL byte or has a length byte beyond its field.
bool DecodeEntry(const char* Bytes, std::uint32_t Version, TZLBEntry& Entry);

// A name of one file: not empty, not "." or "..", no "/", "\", ":" or
// control character.
bool IsPlainEntryName(const QString& Name);
// Empty, or plain names each followed by "\" (or "/").
bool IsRelativeEntryFolder(const QString& Folder);

// Whether the entries could have been written by this format's writer into a
// data part of DataSize bytes: plain names and relative folders, a known
// mode, stored bytes inside the data part without overlapping each other,
// sizes that agree with the mode, and no more uncompressed bytes than zlib
// can make of the stored ones.
bool CheckEntries(const std::vector<TZLBEntry>& Entries, std::uint64_t DataSize);

// The most bytes deflate can make of Stored bytes.
std::uint64_t MaxInflatedSize(std::uint64_t Stored);

// CRC-32 of the bytes, going on from Crc (0 to begin).
std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Data, std::size_t Size);

}  // namespace vl
