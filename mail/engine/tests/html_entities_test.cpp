// HTML entities: the table, its order, numeric entities as Unicode.
#include "mail/engine/html_entities.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Checks text against its entity form in both directions, then a round trip. Encoding turns spaces
// into &#160; and three dots into &#8230;, leaves Polish letters alone and doesn't escape the
// ampersands it adds itself.
TEST(HtmlEntities, EncodeFollowsTheTableOrder) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"a & b", "a&#160;&amp;&#160;b"},
      {"<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
      {"© € ¶ µ ¦ ± ® § ™ « »",
       "&copy;&#160;&euro;&#160;&para;&#160;&micro;&#160;&brvbar;&#160;&plusmn;&#160;&reg;"
       "&#160;&sect;&#160;&trade;&#160;&laquo;&#160;&raquo;"},
      {"’”„", "&#8217;&#8221;&#8222;"},
      {"a...b|c", "a&#8230;b|c"},
      {"&amp;", "&amp;amp;"},
      {"zażółć ĄĘ", "zażółć&#160;ĄĘ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeHtmlEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.encoded)) << c.text;
  }
}

// Numbers that are no character stay as written: 0, 55296, the first surrogate, and 1114112, one
// past the last code point. Names are case-sensitive and need their semicolon, except when &nbsp
// is the whole text.
TEST(HtmlEntities, DecodeNamedAndNumeric) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"&lt;b&gt;&#65;", "<b>A"},
      {"&nbsp", " "},
      {"x&nbsp", "x&nbsp"},
      {"&#322;&#8222;&#8230;", "ł„..."},
      {"&#128512;", "😀"},
      {"&#0;&#1114112;&#55296;&#12a;&#;", "&#0;&#1114112;&#55296;&#12a;&#;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&LT;&unknown;&amp", "&LT;&unknown;&amp"},
      {"AT&T &lt;b&gt;", "AT&T <b>"},
      {"&brvbar;&euro;&#8364;", "¦€€"},
      {"a & b", "a & b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeHtmlEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.decoded)) << c.text;
  }
}

TEST(HtmlEntities, EncodedTextDecodesBack) {
  // Holds markup, quotes, spaces and symbols, each encoded by a different entry, to show that
  // decoding undoes them together.
  const QString text = QString::fromUtf8("Zażółć <gęślą> \"jaźń\" & © 1 ± 2 ’x”„ « » ™ €");
  EXPECT_EQ(DecodeHtmlEntities(EncodeHtmlEntities(text)), text);
}

// Unlike the full encoder, this leaves ©, spaces and letters untouched.
TEST(HtmlEntities, EscapeOnlyTheFourMarkupCharacters) {
  EXPECT_EQ(EscapeHtml(QString::fromUtf8("<a href=\"x\">&© ą</a>")),
            QString::fromUtf8("&lt;a href=&quot;x&quot;&gt;&amp;© ą&lt;/a&gt;"));
}

}  // namespace
}  // namespace vl
