// The composer's charset edges: lenient decoding, encoding with stand-ins.
#include "mail/engine/body_charset.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Runs bytes in several charsets through DecodeBodyText, then text through the two encoders, one
// for HTML and one for plain text. The unknown and empty charset names, and us-ascii with a high
// byte, must read as windows-1250, where B9 is ą.
TEST(BodyCharset, DecodesLeniently) {
  const struct {
    const char* charset;
    QByteArray bytes;
    const char* text;
  } cases[] = {
      {"utf-8", "\xC5\xBC\xC3\xB3\xC5\x82w", "żółw"},
      {"UTF-8", "\xC5\xBC\xFF", "żÿ"},
      {"windows-1250", "\xBF\xF3\xB3w", "żółw"},
      {"iso-8859-2", "\xB1\xB6", "ąś"},
      {"koi8-r", "\xF0\xD2\xC9", "При"},
      {"us-ascii", "a\xB9", "aą"},
      {"x-unknown", "\xB9", "ą"},
      {"", "\xB9", "ą"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBodyText(c.charset, c.bytes), QString::fromUtf8(c.text)) << c.charset;
  }
}

TEST(BodyCharset, EncodesWithStandIns) {
  // Windows-1250 holds ż and € but not 日, U+65E5 or 26085 in decimal, so HTML gets a numeric
  // reference.
  const QString text = QString::fromUtf8("ż€日");
  EXPECT_EQ(EncodeBodyHtml("windows-1250", text), QByteArray("\xBF\x80&#26085;"));
  EXPECT_EQ(EncodeBodyPlain("windows-1250", text), QByteArray("\xBF\x80?"));
  EXPECT_EQ(EncodeBodyHtml("iso-8859-2", text), QByteArray("\xBF&#8364;&#26085;"));
  EXPECT_EQ(EncodeBodyHtml("koi8-r", QString::fromUtf8("Приż")), QByteArray("\xF0\xD2\xC9&#380;"));
  EXPECT_EQ(EncodeBodyHtml("utf-8", text), text.toUtf8());
  // The emoji is two UTF-16 units, yet must give one question mark.
  EXPECT_EQ(EncodeBodyPlain("x-unknown", QString::fromUtf8("ą😀")), QByteArray("\xB9?"));
  EXPECT_TRUE(IsUtf8Charset("Utf-8"));
  EXPECT_FALSE(IsUtf8Charset("utf8"));
}

}  // namespace
}  // namespace vl
