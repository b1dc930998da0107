/*
 * Reads the pixel size of BMP, JPEG, PNG, GIF and icon pictures. The routines that take a path
 * open the file through FromFile and hand it to the reader for that kind. The BMP and JPEG readers
 * take the bytes apart themselves, while the other three share ReadByQt. A size that is found goes
 * through Checked, so both sides are either in range or 0.
 */
#include "mail/engine/image_size.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

#include <QFile>
#include <QImageReader>

namespace vl {
namespace {

constexpr int kMaxSide = 0xFFFF;

// The parameters are 64-bit, so a 32-bit header value is tested before it is narrowed.
TImageSize Checked(qint64 width, qint64 height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return {};
  return {static_cast<int>(width), static_cast<int>(height)};
}

// The caller must make sure that four bytes exist at this place. The bytes 80 02 00 00 give 640.
std::uint32_t LittleEndian32(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

bool ReadByte(QIODevice& device, std::uint8_t& byte) {
  char ch = 0;
  if (!device.getChar(&ch)) return false;
  byte = static_cast<std::uint8_t>(ch);
  return true;
}

bool ReadBigEndian16(QIODevice& device, int& value) {
  std::uint8_t high = 0;
  std::uint8_t low = 0;
  if (!ReadByte(device, high) || !ReadByte(device, low)) return false;
  value = (high << 8) | low;
  return true;
}

bool Skip(QIODevice& device, qint64 count) { return device.skip(count) == count; }

// Qt's reader of format, when the data starts like that kind of picture.
TImageSize ReadByQt(QIODevice& device, const char* format, int type) {
  // Peeking leaves the bytes in the device, so the Qt reader still starts at the signature.
  if (DetectImageType(device.peek(4)) != type) return {};
  QImageReader reader(&device, format);
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  return size.isValid() ? Checked(size.width(), size.height()) : TImageSize{};
}

TImageSize FromFile(const QString& path, const std::function<TImageSize(QIODevice&)>& read) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return read(file);
}

}  // namespace

int DetectImageType(const QByteArray& firstBytes) {
  const QByteArray head = firstBytes.left(4);
  if (head.startsWith("BM")) return 1;
  if (head == "GIF8") return 2;
  if (head == "\x89PNG") return 3;
  if (head.startsWith("\xFF\xD8")) return 4;
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  if (head == QByteArray("\x00\x00\x01\x00", 4)) return 5;
  if (head == QByteArray("II*\x00", 4) || head == QByteArray("MM\x00*", 4)) return 6;
  return 0;
}

TImageSize ReadBMPSize(QIODevice& device) {
  const QByteArray header = device.read(14 + 40);
  if (header.size() < 14 + 40 || !header.startsWith("BM")) return {};
  const auto width = static_cast<std::int32_t>(LittleEndian32(header, 18));
  const auto height = static_cast<std::int32_t>(LittleEndian32(header, 22));
  // A BMP stored from the top row down has a negative height: -480 gives 480. Widening first keeps
  // the lowest 32-bit value from overflowing.
  return Checked(width, std::llabs(static_cast<long long>(height)));
}

TImageSize ReadJPEGSize(QIODevice& device) {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  if (!ReadByte(device, first) || !ReadByte(device, second) || first != 0xFF || second != 0xD8) return {};
  for (;;) {
    std::uint8_t byte = 0;
    if (!ReadByte(device, byte) || byte != 0xFF) return {};
    // Starting at FF makes the loop read at least once, and it goes on over fill bytes.
    std::uint8_t marker = 0xFF;
    while (marker == 0xFF) {
      if (!ReadByte(device, marker)) return {};
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    int length = 0;
    if (!ReadBigEndian16(device, length) || length < 2) return {};
    if (marker == 0xC0 || marker == 0xC1) {
      int height = 0;
      int width = 0;
      if (!Skip(device, 1) || !ReadBigEndian16(device, height) || !ReadBigEndian16(device, width)) return {};
      return Checked(width, height);
    }
    // The length includes its own two bytes, already read: a segment of length 16 has 14 left to
    // skip.
    if (!Skip(device, length - 2)) return {};
  }
}

TImageSize ReadPNGSize(QIODevice& device) { return ReadByQt(device, "png", 3); }
TImageSize ReadGIFSize(QIODevice& device) { return ReadByQt(device, "gif", 2); }
TImageSize ReadIconSize(QIODevice& device) { return ReadByQt(device, "ico", 5); }

TImageSize GetBMPSize(const QString& path) { return FromFile(path, ReadBMPSize); }
TImageSize GetJPEGSize(const QString& path) { return FromFile(path, ReadJPEGSize); }
TImageSize GetPNGSize(const QString& path) { return FromFile(path, ReadPNGSize); }
TImageSize GetGIFSize(const QString& path) { return FromFile(path, ReadGIFSize); }
TImageSize GetIconSize(const QString& path) { return FromFile(path, ReadIconSize); }

}  // namespace vl
