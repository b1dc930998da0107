/*
 * Converts descriptor records between raw bytes and structs for two file layouts. Reading checks
 * size and signature, and for format 3.0 the checksums, before it decodes any field, so the field
 * helpers can index without bounds checks of their own. Composing starts from a zero-filled buffer
 * and fills it in offset order, because each checksum covers the bytes before it. Numbers are
 * assembled byte by byte, which makes the result independent of the machine's byte order.
 */
#include "datalayer/descriptor_record.h"

#include <cstring>

#include "foundation/text_codec.h"

namespace vl {
namespace {

// Field offsets and sizes of format 3.0.
constexpr int kSignatureSize = 16;
// Each offset is the previous offset plus its size: 16 + 10 = 26, 26 + 37 = 63, 63 + 42 = 105. A
// changed size therefore moves every later field and both checksums.
constexpr int kVersionAt = 16, kVersionSize = 10;
constexpr int kPasswordAt = 26, kPasswordSize = 37;
constexpr int kOwnerAt = 63, kOwnerSize = 42;
constexpr int kLanguageAt = 105;
constexpr int kLastBackupAt = 109;
constexpr int kLastCompactAt = 117;
constexpr int kChecksum1At = 125;
constexpr int kFlagAt = 129;
constexpr int kChecksum2At = 130;

// Format 2.0.
constexpr int kOld2PasswordAt = 16, kOld2PasswordSize = 11;
// Version and owner keep the sizes of format 3.0, so only their offsets are listed: 27 + 10 = 37,
// 37 + 42 = 79.
constexpr int kOld2VersionAt = 27;
constexpr int kOld2OwnerAt = 37;
constexpr int kOld2LanguageAt = 79;
constexpr int kOld2LastBackupAt = 83;
constexpr int kOld2SignatureChars = 15;

std::uint32_t ByteSum(const QByteArray& Bytes, int Count) {
  std::uint32_t sum = 0;
  // The cast matters where char is signed: byte 0xE9 must add 233, not -23. The largest sum, 130
  // bytes of 255, is 33150 and cannot overflow.
  for (int i = 0; i < Count; ++i) sum += static_cast<std::uint8_t>(Bytes[i]);
  return sum;
}

std::uint32_t ReadU32(const QByteArray& Bytes, int At) {
  std::uint32_t value = 0;
  // Goes from the highest byte down: 15 04 00 00 (hex) gives 0x0415, which is 1045.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(Bytes[At + i]);
  return value;
}

double ReadDouble(const QByteArray& Bytes, int At) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(Bytes[At + i]);
  double value = 0;
  // Copies the bit pattern; a cast from the integer would convert its numeric value instead.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The text of a field: up to its first zero, else the whole field.
QByteArray ReadText(const QByteArray& Bytes, int At, int Size) {
  QByteArray field = Bytes.mid(At, Size);
  const qsizetype zero = field.indexOf('\0');
  if (zero >= 0) field.truncate(zero);
  return field;
}

// Decoded text can hold a zero byte or exceed the field, so it is cut at the first zero and then
// at Width.
QByteArray CutField(QByteArray Decoded, int Width) {
  const qsizetype zero = Decoded.indexOf('\0');
  if (zero >= 0) Decoded.truncate(zero);
  Decoded.truncate(Width);
  return Decoded;
}

void PutText(QByteArray& Bytes, int At, int Size, const QByteArray& Text) {
  // Writes no terminator: it relies on the zero-filled buffer and leaves at least the last byte of
  // the field untouched. "3.0" in the 10-byte version field leaves seven zeros.
  const QByteArray cut = Text.left(Size - 1);
  std::memcpy(Bytes.data() + At, cut.constData(), static_cast<std::size_t>(cut.size()));
}

void PutU32(QByteArray& Bytes, int At, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

void PutDouble(QByteArray& Bytes, int At, double Value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  for (int i = 0; i < 8; ++i) Bytes[At + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

QByteArray PasswordField(const QByteArray& Password, int Width) {
  // With Width 10, a 12-byte password loses its last two bytes and a 3-byte one gains seven
  // blanks.
  return Password.left(Width).leftJustified(Width, ' ');
}

std::optional<TDescr3Record> ReadDescr3Record(const QByteArray& Bytes) {
  if (Bytes.size() < kDescr3ShortSize) return std::nullopt;
  if (ReadText(Bytes, 0, kSignatureSize) != kDescriptorSignature) return std::nullopt;
  if (ReadU32(Bytes, kChecksum1At) != ByteSum(Bytes, kChecksum1At)) return std::nullopt;
  TDescr3Record record;
  record.Version = ReadText(Bytes, kVersionAt, kVersionSize);
  record.Password = CutField(DecryptString(ReadText(Bytes, kPasswordAt, kPasswordSize)), kDescr3PasswordWidth);
  record.Owner = ReadText(Bytes, kOwnerAt, kOwnerSize);
  record.Language = static_cast<std::int32_t>(ReadU32(Bytes, kLanguageAt));
  record.LastBackup = ReadDouble(Bytes, kLastBackupAt);
  record.LastCompact = ReadDouble(Bytes, kLastCompactAt);
  // Set explicitly because the struct's default is true, while the short layout has no flag.
  record.LargeFileSupport = false;
  // 129 bytes skip this block, 131 bytes fail the size test inside, and 134 or more go on to the
  // second checksum.
  if (Bytes.size() > kDescr3ShortSize) {
    if (Bytes.size() < kDescr3Size) return std::nullopt;
    if (ReadU32(Bytes, kChecksum2At) != ByteSum(Bytes, kChecksum2At)) return std::nullopt;
    record.LargeFileSupport = Bytes[kFlagAt] != 0;
  }
  return record;
}

QByteArray ComposeDescr3Record(const TDescr3Record& Record) {
  QByteArray bytes(kDescr3Size, '\0');
  PutText(bytes, 0, kSignatureSize, kDescriptorSignature);
  PutText(bytes, kVersionAt, kVersionSize, Record.Version);
  // Padding comes before encryption, so the length of the stored form does not reveal or depend on
  // the password's length.
  PutText(bytes, kPasswordAt, kPasswordSize, EncryptString(PasswordField(Record.Password, kDescr3PasswordWidth)));
  PutText(bytes, kOwnerAt, kOwnerSize, Record.Owner);
  PutU32(bytes, kLanguageAt, static_cast<std::uint32_t>(Record.Language));
  PutDouble(bytes, kLastBackupAt, Record.LastBackup);
  PutDouble(bytes, kLastCompactAt, Record.LastCompact);
  // Must follow every field below offset 125 and precede checksum 2, whose sum includes these four
  // bytes and the flag.
  PutU32(bytes, kChecksum1At, ByteSum(bytes, kChecksum1At));
  bytes[kFlagAt] = Record.LargeFileSupport ? 1 : 0;
  PutU32(bytes, kChecksum2At, ByteSum(bytes, kChecksum2At));
  return bytes;
}

std::optional<TDescr2Record> ReadDescr2Record(const QByteArray& Bytes) {
  if (Bytes.size() < kDescr2Size) return std::nullopt;
  // Both sides are cut to 15 characters, so the sixteenth byte of the signature field is not
  // compared.
  if (Bytes.left(kOld2SignatureChars) != QByteArray(kDescriptorSignature).left(kOld2SignatureChars)) {
    return std::nullopt;
  }
  TDescr2Record record;
  record.Password =
      CutField(DecryptLegacyString(ReadText(Bytes, kOld2PasswordAt, kOld2PasswordSize)), kDescr2PasswordWidth);
  record.Version = ReadText(Bytes, kOld2VersionAt, kVersionSize);
  record.Owner = ReadText(Bytes, kOld2OwnerAt, kOwnerSize);
  record.Language = static_cast<std::int32_t>(ReadU32(Bytes, kOld2LanguageAt));
  record.LastBackup = ReadDouble(Bytes, kOld2LastBackupAt);
  return record;
}

}  // namespace vl
