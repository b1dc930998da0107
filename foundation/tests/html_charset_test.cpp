// Charset of HTML documents: detection, decoding and 8-bit output.
#include "foundation/html_charset.h"

#include <gtest/gtest.h>

#include "foundation/named_charset.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Checks the way of an HTML document from bytes to text and back to 8-bit output: finding the
// charset it names, decoding by it, falling back when that fails, and encoding as windows-1250.
// The two sample texts are encoded on the spot through NamedCharset, so decoding is tested against
// bytes whose text is known.
const QString kCyrillic = QStringLiteral("Привет, мир");
const QString kPolish = QStringLiteral("Zażółć gęślą jaźń");

// The charset must be one that Find knows, as its result is used unchecked.
QByteArray Encoded(const char* charset, const QString& text) { return NamedCharset::Find(charset)->Encode(text); }

TEST(HTMLCharset, NamedByMarkOrMeta) {
  struct Case {
    QByteArray bytes;
    QByteArray charset;
  };
  // Tag and attribute case, quotes and blanks around "=" make no difference, and a name from a
  // META element is returned in the document's own spelling.
  const Case cases[] = {
      {"\xEF\xBB\xBF<html>", "utf-8"},
      {"\xFF\xFE<\0h\0", "UTF-16LE"},
      {"\xFE\xFF\0<\0h", "UTF-16BE"},
      {"<html><head><meta charset=\"utf-8\"></head>", "utf-8"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">", "windows-1251"},
      {"<meta http-equiv=content-type content='text/html;charset = ISO-8859-2'>", "ISO-8859-2"},
      {"<meta name=x content=y><p>charset=koi8-r</p>", ""},  // not inside a META element
      {"<html><body>x</body></html>", ""},
      {QByteArray(kCharsetScanLength, ' ') + "<meta charset=utf-8>", ""},  // too far in
  };
  for (const Case& c : cases) EXPECT_EQ(HTMLDocumentCharset(c.bytes), c.charset) << c.bytes.toStdString();
}

TEST(HTMLCharset, DecodesByTheNamedCharset) {
  const QString head = QStringLiteral("<meta charset=%1><p>");
  struct Case {
    const char* charset;
    QString text;
  };
  const Case cases[] = {
      {"utf-8", kCyrillic},
      {"windows-1251", kCyrillic},
      {"koi8-r", kCyrillic},
      {"iso-8859-2", kPolish},
      {"windows-1250", kPolish},
  };
  for (const Case& c : cases) {
    // The document names the same charset it is then encoded in. Its head is plain ASCII and has
    // the same bytes in each of these charsets.
    const QString document = head.arg(QString::fromLatin1(c.charset)) + c.text;
    EXPECT_EQ(DecodeHTMLDocument(Encoded(c.charset, document)), document) << c.charset;
  }
  // Byte-order marks are dropped.
  QByteArray utf16("\xFF\xFE");
  const QString text = QStringLiteral("<p>") + kCyrillic;
  // utf16() gives two-byte units in the machine's own order, which agrees with the FF FE mark on
  // little-endian machines.
  utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  EXPECT_EQ(DecodeHTMLDocument(utf16), text);
  EXPECT_EQ(DecodeHTMLDocument("\xEF\xBB\xBF" + text.toUtf8()), text);
}

TEST(HTMLCharset, UnnamedUnknownOrInvalidFallsBackWithoutLoss) {
  EXPECT_EQ(DecodeHTMLDocument(Encoded("windows-1250", kPolish)), kPolish);
  EXPECT_EQ(DecodeHTMLDocument("<meta charset=no-such-charset>" + Encoded("windows-1250", kPolish)),
            QStringLiteral("<meta charset=no-such-charset>") + kPolish);
  // Invalid UTF-8 keeps the valid characters around the bad byte.
  const QString decoded = DecodeHTMLDocument("<meta charset=utf-8>" + kCyrillic.toUtf8() + "\xFF" + "x");
  EXPECT_TRUE(decoded.contains(kCyrillic));
  EXPECT_TRUE(decoded.endsWith(QLatin1Char('x')));
}

TEST(HTMLCharset, EightBitOutputKeepsEveryCharacter) {
  EXPECT_EQ(EncodeHTMLCp1250(QStringLiteral("<b>") + kPolish), "<b>" + Encoded("windows-1250", kPolish));
  // windows-1250 has no Д (U+0414), so it becomes the decimal reference 1044, while the euro sign
  // has its own byte, 80.
  EXPECT_EQ(EncodeHTMLCp1250(QStringLiteral("Дa €")), QByteArray("&#1044;a \x80"));
  // This character, U+1F600, is two units in a QString; they must yield one reference, not two.
  EXPECT_EQ(EncodeHTMLCp1250(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("&#128512;"));  // beyond U+FFFF
}

}  // namespace
}  // namespace vl
