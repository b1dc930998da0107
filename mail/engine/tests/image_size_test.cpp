// Picture kinds and sizes from tiny crafted files, and the IMG element.
#include "mail/engine/image_size.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include "mail/engine/image_tag.h"

namespace vl {
namespace {

// Takes ints so that values above 0x7F can be listed; an initializer list of char would reject
// them as narrowing.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

// The cast to unsigned makes the shift well defined for negative values: -480 is FFFFFE20 and
// gives 20 FE FF FF.
QByteArray LittleEndian32(std::int32_t value) {
  QByteArray bytes;
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
  return bytes;
}

// Puts the width at offset 18 and the height at 22, in 54 bytes altogether. Cutting it to 25 bytes
// therefore loses the last byte of the height.
QByteArray BmpHeader(std::int32_t width, std::int32_t height) {
  QByteArray header = QByteArray("BM") + QByteArray(16, '\0');
  header += LittleEndian32(width) + LittleEndian32(height) + QByteArray(28, '\0');
  return header;
}

// Lets Qt write the file, so the readers are also tried on data not laid out by hand. The ICO case
// needs Qt's plugin for that format.
QByteArray Encoded(const char* format, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

// A one-frame GIF of the given size.
QByteArray Gif(int width, int height) {
  QByteArray gif("GIF89a");
  // Low byte first, so 7 is 07 00. The size follows the six-byte signature, and a file cut to 8
  // bytes has its width but no height.
  const QByteArray size = Bytes({width & 0xFF, width >> 8, height & 0xFF, height >> 8});
  gif += size + Bytes({0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C, 0, 0, 0, 0}) + size +
         Bytes({0, 2, 2, 0x44, 1, 0, 0x3B});
  return gif;
}

using Reader = TImageSize (*)(QIODevice&);

// QBuffer wants a pointer to a non-const array, hence the copy. The reader gets the device open
// and at its start.
TImageSize Read(Reader reader, const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return reader(buffer);
}

TEST(ImageSize, DetectsKinds) {
  EXPECT_EQ(DetectImageType("BMxx"), 1);
  EXPECT_EQ(DetectImageType("GIF89a"), 2);
  EXPECT_EQ(DetectImageType("\x89PNG\r\n"), 3);
  EXPECT_EQ(DetectImageType("\xFF\xD8\xFF\xE0"), 4);
  // The length is given because a plain literal would end at its first NUL and arrive empty.
  EXPECT_EQ(DetectImageType(QByteArray("\0\0\1\0", 4)), 5);
  EXPECT_EQ(DetectImageType(QByteArray("II*\0", 4)), 6);
  EXPECT_EQ(DetectImageType(QByteArray("MM\0*", 4)), 6);
  // From here on nothing matches: a wrong version digit, a signature cut short and no bytes at all
  // must each answer 0.
  EXPECT_EQ(DetectImageType("GIF7"), 0);
  EXPECT_EQ(DetectImageType("B"), 0);
  EXPECT_EQ(DetectImageType(QByteArray()), 0);
}

// A reader answers both sides or 0 for both, never half a size. The expected widths and heights
// differ, so swapped sides would be noticed.
TEST(ImageSize, SizesRightOrZero) {
  const QByteArray jpegStart = Bytes({0xFF, 0xD8});
  // A segment's length counts its own two bytes: 6 is 2 plus the four letters. Lengths 0 and 1 are
  // thus impossible, and the cases that use them must give 0 even though a good frame header
  // follows.
  const QByteArray app0 = Bytes({0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'});
  // The height comes before the width: 01 2C is 300, 02 58 is 600. The first seven bytes end after
  // the height, which makes the truncated case.
  const QByteArray sof0 = Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x2C, 0x02, 0x58});  // 300 high, 600 wide
  const QByteArray png = Encoded("PNG", 7, 9);
  const QByteArray ico = Encoded("ICO", 16, 24);
  // The BMP limits: a negative height means rows stored from the top, so -480 gives 480, but -2^31
  // has no positive counterpart in 32 bits and gives 0, as does 70000, above 65535.
  const struct {
    const char* name;
    Reader reader;
    QByteArray bytes;
    int width;
    int height;
  } cases[] = {
      {"bmp", ReadBMPSize, BmpHeader(640, 480), 640, 480},
      {"bmp top-down", ReadBMPSize, BmpHeader(640, -480), 640, 480},
      {"bmp height -2^31", ReadBMPSize, BmpHeader(640, INT32_MIN), 0, 0},
      {"bmp negative width", ReadBMPSize, BmpHeader(-5, 5), 0, 0},
      {"bmp beyond 16 bits", ReadBMPSize, BmpHeader(70000, 5), 0, 0},
      {"bmp truncated", ReadBMPSize, BmpHeader(640, 480).left(25), 0, 0},
      {"bmp wrong magic", ReadBMPSize, "XM" + BmpHeader(640, 480).mid(2), 0, 0},
      {"bmp written by Qt", ReadBMPSize, Encoded("BMP", 5, 3), 5, 3},
      {"jpeg", ReadJPEGSize, jpegStart + app0 + Bytes({0xFF, 0xFF}) + sof0, 600, 300},
      {"jpeg restart markers", ReadJPEGSize, jpegStart + Bytes({0xFF, 0xD0, 0xFF, 0x01}) + sof0, 600, 300},
      {"jpeg sof1", ReadJPEGSize, jpegStart + Bytes({0xFF, 0xC1, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20}), 32, 16},
      {"jpeg zero-length segment", ReadJPEGSize, jpegStart + Bytes({0xFF, 0xE1, 0x00, 0x00}) + sof0, 0, 0},
      {"jpeg one-byte segment", ReadJPEGSize, jpegStart + Bytes({0xFF, 0xE1, 0x00, 0x01}) + sof0, 0, 0},
      {"jpeg long segment", ReadJPEGSize, jpegStart + Bytes({0xFF, 0xE1, 0xFF, 0xFF}) + sof0, 0, 0},
      {"jpeg no marker", ReadJPEGSize, jpegStart + Bytes({0x00}) + sof0, 0, 0},
      {"jpeg truncated sof", ReadJPEGSize, jpegStart + sof0.left(7), 0, 0},
      {"jpeg only start", ReadJPEGSize, jpegStart, 0, 0},
      {"jpeg fill to end", ReadJPEGSize, jpegStart + QByteArray(100, '\xFF'), 0, 0},
      {"png", ReadPNGSize, png, 7, 9},
      {"png truncated", ReadPNGSize, png.left(20), 0, 0},
      {"png given a gif", ReadPNGSize, Gif(7, 9), 0, 0},
      {"gif", ReadGIFSize, Gif(7, 9), 7, 9},
      {"gif truncated", ReadGIFSize, Gif(7, 9).left(8), 0, 0},
      {"icon", ReadIconSize, ico, 16, 24},
      {"icon truncated", ReadIconSize, ico.left(5), 0, 0},
      {"empty", ReadJPEGSize, QByteArray(), 0, 0},
  };
  for (const auto& c : cases) {
    const TImageSize size = Read(c.reader, c.bytes);
    EXPECT_EQ(size.Width, c.width) << c.name;
    EXPECT_EQ(size.Height, c.height) << c.name;
  }
}

TEST(ImageSize, FilesAndImageTags) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The space and the Polish letters make the path differ from its encoded URL, so the URL check
  // below passes only if the address is decoded back to a file name.
  const QString png = dir.filePath(QStringLiteral("zdjęcie 1.png"));
  QFile file(png);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Encoded("PNG", 12, 4));
  file.close();
  EXPECT_EQ(GetPNGSize(png).Width, 12);
  // A file of another kind and a missing file both answer 0 instead of raising an error.
  EXPECT_EQ(GetJPEGSize(png).Width, 0);
  EXPECT_EQ(GetBMPSize(dir.filePath(QStringLiteral("missing.bmp"))).Width, 0);

  // max-width comes from the picture itself, 12 pixels here, whatever width is asked for. An empty
  // width or height is left out, and so is max-width when no size can be read.
  EXPECT_EQ(ImageStyle(png, QStringLiteral("100%"), QString()), u"border=0;width:100%;max-width:12px;");
  const QString url = QUrl::fromLocalFile(png).toString(QUrl::FullyEncoded);
  EXPECT_EQ(ImageStyle(url, QString(), QStringLiteral("5px")), u"border=0;height:5px;max-width:12px;");
  EXPECT_EQ(ImageStyle(QStringLiteral("x.tif"), QString(), QString()), u"border=0;");
  // A link of nothing but a space adds no A element.
  EXPECT_EQ(ImageTag(QStringLiteral("a.tif"), QStringLiteral(" "), 3, QString(), QString()),
            u"<IMG src=\"a.tif\" align=left style=\"border=0;\"/>");
  // Quotes are escaped in both attributes and & in the link, so a name or an address can't end its
  // attribute early.
  EXPECT_EQ(ImageTag(QStringLiteral("a\".tif"), QStringLiteral("http://x/?a=1&b=\"2"), 9, QString(), QString()),
            u"<A href=\"http://x/?a=1&amp;b=&quot;2\"><IMG src=\"a&quot;.tif\" align=center style=\"border=0;\"/></A>");
}

}  // namespace
}  // namespace vl
