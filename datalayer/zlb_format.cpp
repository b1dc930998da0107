/*
 * Converts the trailer and entries of an archive between structs and fixed-size byte records, and
 * judges whether decoded entries fit together. Writing always produces format 2, while reading
 * takes both formats, so the trailer is decoded first and its version selects the layout for each
 * entry. The decoders refuse only what a single record shows, an unknown version or a NUL in a
 * text; modes, sizes, paths and overlaps wait for CheckEntries, which needs the whole list and the
 * data size. The functions share no state.
 */
#include "datalayer/zlb_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "datalayer/engine_text.h"

namespace vl {
namespace {

constexpr int kTextField = 256;

// Shifting makes the result independent of the host's byte order; 0x1234 with Size 2 becomes 34
// 12. Bits above Size bytes are dropped silently.
void PutLE(char* Out, std::uint64_t Value, int Size) {
  for (int i = 0; i < Size; ++i) Out[i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLE(const char* In, int Size) {
  std::uint64_t value = 0;
  // The unsigned cast keeps bytes from 0x80 up from sign-extending over the higher bits.
  for (int i = Size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(In[i]);
  return value;
}

// Writes only the length byte and the text, so the caller must pass a zeroed field for the rest to
// be zero.
void PutText(char* Out, const QString& Text) {
  QByteArray bytes = ToCp1250(Text);
  if (bytes.size() > kTextField - 1) bytes.truncate(kTextField - 1);
  Out[0] = static_cast<char>(bytes.size());
  std::memcpy(Out + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool GetText(const char* In, QString& Text) {
  // Read as unsigned, the length is at most 255 and cannot reach past the 256-byte field.
  const auto length = static_cast<unsigned char>(In[0]);
  const QByteArray bytes(In + 1, length);
  if (bytes.contains('\0')) return false;
  Text = FromCp1250(bytes);
  return true;
}

bool IsPlainPart(const QString& Part) {
  if (Part.isEmpty() || Part == QLatin1String(".") || Part == QLatin1String("..")) return false;
  for (const QChar c : Part) {
    if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

}  // namespace

QByteArray EncodeTrailer(const TZLBTrailer& Trailer) {
  QByteArray bytes(kZLBTrailerSize, '\0');
  char* out = bytes.data();
  PutLE(out + 0, Trailer.Crc, 4);
  PutLE(out + 4, Trailer.Count, 4);
  // The constant is written rather than Trailer.Version, so a trailer read as format 1 goes out as
  // format 2.
  PutLE(out + 8, kZLBVersion, 4);
  PutLE(out + 12, Trailer.RegistrySize, 4);
  PutLE(out + 16, Trailer.DataSize, 8);
  out[24] = Trailer.RegistryCompressed ? 1 : 0;
  return bytes;
}

bool DecodeTrailer(const char* Bytes, TZLBTrailer& Trailer) {
  Trailer = TZLBTrailer();
  Trailer.Crc = static_cast<std::uint32_t>(GetLE(Bytes + 0, 4));
  Trailer.Count = static_cast<std::uint32_t>(GetLE(Bytes + 4, 4));
  Trailer.Version = static_cast<std::uint32_t>(GetLE(Bytes + 8, 4));
  Trailer.RegistrySize = static_cast<std::uint32_t>(GetLE(Bytes + 12, 4));
  // The fields up to here lie at the same offsets in both formats, which lets the version be read
  // before the layout is known.
  if (Trailer.Version == 1) {
    Trailer.DataSize = GetLE(Bytes + 16, 4);
    Trailer.RegistryCompressed = Bytes[20] != 0;
    return true;
  }
  if (Trailer.Version != kZLBVersion) return false;
  Trailer.DataSize = GetLE(Bytes + 16, 8);
  Trailer.RegistryCompressed = Bytes[24] != 0;
  return true;
}

QByteArray EncodeEntry(const TZLBEntry& Entry) {
  QByteArray bytes(kZLBEntrySize, '\0');
  char* out = bytes.data();
  PutText(out, Entry.Name);
  PutText(out + kTextField, Entry.Folder);
  PutLE(out + 512, Entry.UncompressedSize, 8);
  PutLE(out + 520, Entry.CompressedSize, 8);
  PutLE(out + 528, Entry.EncryptedSize, 8);
  PutLE(out + 536, Entry.Offset, 8);
  PutLE(out + 544, Entry.Crc, 4);
  out[548] = static_cast<char>(Entry.Mode);
  out[549] = static_cast<char>(Entry.Level);
  return bytes;
}

bool DecodeEntry(const char* Bytes, std::uint32_t Version, TZLBEntry& Entry) {
  Entry = TZLBEntry();
  if (!GetText(Bytes, Entry.Name) || !GetText(Bytes + kTextField, Entry.Folder)) return false;
  // EncryptedSize keeps the 0 from the reset, since this layout has no such field.
  if (Version == 1) {
    Entry.UncompressedSize = GetLE(Bytes + 512, 4);
    Entry.CompressedSize = GetLE(Bytes + 516, 4);
    Entry.Offset = GetLE(Bytes + 520, 4);
    Entry.Crc = static_cast<std::uint32_t>(GetLE(Bytes + 524, 4));
    Entry.Mode = static_cast<std::uint8_t>(Bytes[528]);
    Entry.Level = static_cast<std::uint8_t>(Bytes[529]);
    return true;
  }
  Entry.UncompressedSize = GetLE(Bytes + 512, 8);
  Entry.CompressedSize = GetLE(Bytes + 520, 8);
  Entry.EncryptedSize = GetLE(Bytes + 528, 8);
  Entry.Offset = GetLE(Bytes + 536, 8);
  Entry.Crc = static_cast<std::uint32_t>(GetLE(Bytes + 544, 4));
  Entry.Mode = static_cast<std::uint8_t>(Bytes[548]);
  Entry.Level = static_cast<std::uint8_t>(Bytes[549]);
  return true;
}

bool IsPlainEntryName(const QString& Name) { return IsPlainPart(Name); }

bool IsRelativeEntryFolder(const QString& Folder) {
  if (Folder.isEmpty()) return true;
  const QChar last = Folder.back();
  // The closing separator guarantees that the loop checks the last part too. A leading or doubled
  // separator gives an empty part and is refused.
  if (last != u'\\' && last != u'/') return false;
  QString part;
  for (const QChar c : Folder) {
    if (c == u'\\' || c == u'/') {
      if (!IsPlainPart(part)) return false;
      part.clear();
    } else {
      part += c;
    }
  }
  return true;
}

std::uint64_t MaxInflatedSize(std::uint64_t Stored) {
  constexpr std::uint64_t kRatio = 1032;  // deflate's largest expansion
  // Saturates, because a wrapped product would give a limit far too small.
  if (Stored > std::numeric_limits<std::uint64_t>::max() / kRatio) return std::numeric_limits<std::uint64_t>::max();
  return Stored * kRatio;
}

bool CheckEntries(const std::vector<TZLBEntry>& Entries, std::uint64_t DataSize) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(Entries.size());
  for (const TZLBEntry& entry : Entries) {
    if (!IsPlainEntryName(entry.Name) || !IsRelativeEntryFolder(entry.Folder) || entry.Level > 3) return false;
    switch (entry.Mode) {
      case smCompressed:
        // Even an empty file compresses to a non-empty zlib stream, so a compressed size of 0 is
        // refused.
        if (entry.CompressedSize == 0 || entry.EncryptedSize != 0 ||
            entry.UncompressedSize > MaxInflatedSize(entry.CompressedSize)) {
          return false;
        }
        break;
      case smStored:
        if (entry.CompressedSize != 0 || entry.EncryptedSize != 0) return false;
        break;
      case smCompressedEncrypted:
        if (entry.CompressedSize == 0 || entry.EncryptedSize == 0) return false;
        break;
      case smStoredEncrypted:
        if (entry.CompressedSize != 0 || entry.EncryptedSize == 0) return false;
        break;
      default:
        return false;
    }
    const std::uint64_t stored = entry.StoredSize();
    // Comparing by subtraction avoids the wrap that Offset + stored could suffer; once this
    // passes, the sum below is at most DataSize.
    if (entry.Offset > DataSize || stored > DataSize - entry.Offset) return false;
    ranges.emplace_back(entry.Offset, entry.Offset + stored);
  }
  std::sort(ranges.begin(), ranges.end());
  // After sorting, checking neighbours is enough: 0-10 and 10-15 pass, 0-10 and 8-12 fail. Gaps
  // are allowed, and an empty entry sorts before a longer one at the same offset.
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) return false;
  }
  return true;
}

std::uint32_t UpdateCrc32(std::uint32_t Crc, const void* Data, std::size_t Size) {
  const auto* bytes = static_cast<const Bytef*>(Data);
  while (Size > 0) {
    // zlib takes a uInt length, which can be narrower than size_t, so large buffers go in steps of
    // at most 1 GiB with the CRC carried over.
    const auto step = static_cast<uInt>(std::min<std::size_t>(Size, 1u << 30));
    Crc = static_cast<std::uint32_t>(::crc32(Crc, bytes, step));
    bytes += step;
    Size -= step;
  }
  return Crc;
}

}  // namespace vl
