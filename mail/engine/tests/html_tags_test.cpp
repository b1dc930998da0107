// Tags, attribute items, link targets, body fragments and colours.
#include "mail/engine/html_tags.h"

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

#include "foundation/settings_types.h"
#include "mail/engine/colors_alike.h"

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Exercises string routines that find, rewrite and remove HTML tags without building a tree. A tag
// travels as its inner text, without the angle brackets; it can be split into items, changed and
// joined again. Tag names match in either letter case. The last test covers the colour comparison.
TEST(HtmlTags, LooksLikeHtml) {
  EXPECT_TRUE(LooksLikeHTML(QStringLiteral("<html><p>x</html>")));
  EXPECT_TRUE(LooksLikeHTML(QStringLiteral("<body>x</BODY>")));
  EXPECT_FALSE(LooksLikeHTML(QStringLiteral("<html> only")));
  EXPECT_FALSE(LooksLikeHTML(QStringLiteral("<body><html>")));
}

TEST(HtmlTags, GetAndSetTag) {
  const QString html = QStringLiteral("<html><Body bgcolor=red>x</body></html>");
  EXPECT_EQ(GetHTMLTag(QStringLiteral("BODY"), html), u"Body bgcolor=red");
  EXPECT_EQ(GetHTMLTag(QStringLiteral("B"), html), u"Body bgcolor=red");  // a tag starting "<B"
  EXPECT_EQ(GetHTMLTag(QStringLiteral("IMG"), html), u"");
  EXPECT_EQ(GetHTMLTag(QStringLiteral("P"), QStringLiteral("a <p class=x")), u"p class=x");

  // Three outcomes: an existing tag is replaced whole, so bgcolor is lost; a missing one goes in
  // right after the body tag; without a body tag nothing changes.
  QString rewritten = html;
  SetHTMLTag(QStringLiteral("BODY"), QStringLiteral("text=blue"), rewritten);
  EXPECT_EQ(rewritten, u"<html><BODY text=blue>x</body></html>");
  QString inserted = html;
  SetHTMLTag(QStringLiteral("BASEFONT"), QStringLiteral("size=3"), inserted);
  EXPECT_EQ(inserted, u"<html><Body bgcolor=red><BASEFONT size=3>x</body></html>");
  QString untouched = QStringLiteral("<p>x</p>");
  SetHTMLTag(QStringLiteral("BASEFONT"), QStringLiteral("size=3"), untouched);
  EXPECT_EQ(untouched, u"<p>x</p>");
}

TEST(HtmlTags, AttributeItems) {
  QStringList items;
  // Spaces and line ends separate items, a tab does not, and a space inside quotes is kept.
  SplitTagItems(QStringLiteral("IMG  src=\"a b.png\"\r\nalt=x\tborder=0 "), u' ', items);
  EXPECT_EQ(items, (QStringList{u"IMG"_s, u"src=\"a b.png\""_s, u"alt=x\tborder=0"_s}));
  items.clear();
  // With a semicolon as separator quotes give no protection, so the font name is cut in two.
  SplitTagItems(QStringLiteral("color: red; font-family: \"A; B\"; x"), u';', items);
  EXPECT_EQ(items, (QStringList{u"color: red"_s, u"font-family: \"A"_s, u"B\""_s, u"x"_s}));

  const struct {
    const char* item;
    const char* name;
    const char* value;
  } attributes[] = {
      {"src=\"x.png\"/", "src", "\"x.png\""},
      {"\"alt=a=b", "alt", "a=b"},
      {"nowrap", "nowrap", ""},
      {"width=", "width", ""},
  };
  // The cut is at the first =, so alt=a=b gives a=b. A leading quote and a closing slash are
  // dropped.
  for (const auto& a : attributes) {
    QString name;
    QString value;
    SplitAttribute(QString::fromUtf8(a.item), name, value);
    EXPECT_EQ(name, QString::fromUtf8(a.name)) << a.item;
    EXPECT_EQ(value, QString::fromUtf8(a.value)) << a.item;
  }
  QString name;
  QString value;
  SplitStyleItem(QStringLiteral(" \"font-size : 12px "), name, value);
  EXPECT_EQ(name, u"font-size");
  EXPECT_EQ(value, u"12px");
  EXPECT_EQ(JoinTagItems(QStringLiteral("A"), {u"href=x"_s, u"id=y"_s}), u"A href=x id=y");
  EXPECT_EQ(JoinTagItems(QStringLiteral("BR"), {}), u"BR");
}

TEST(HtmlTags, SetAttributeKeepsTheValueInItsQuotes) {
  QStringList items{u"face=Arial"_s, u"SIZE=2"_s};
  // SIZE=2 is found despite its capitals and replaced in place, so the order of items stays.
  SetHTMLAttribute(items, QStringLiteral("size"), QStringLiteral("3"));
  // Quotes in the value become &quot;, so it can't end early and start an attribute of its own.
  SetHTMLAttribute(items, QStringLiteral("color"), QStringLiteral("x\" onload=\"alert(1)"));
  EXPECT_EQ(items, (QStringList{u"face=Arial"_s, u"size=\"3\""_s, u"color=\"x&quot; onload=&quot;alert(1)\""_s}));
}

TEST(HtmlTags, ImagesAndLinkTargets) {
  EXPECT_TRUE(HTMLHasImages({u"<body background=\"x.gif\">"_s}));
  EXPECT_TRUE(HTMLHasImages({u"<p>"_s, u"<img src=x>"_s}));
  // The word background counts inside a tag, not in the text between tags.
  EXPECT_FALSE(HTMLHasImages({u"<body bgcolor=red>"_s, u"<p>background</p>"_s}));

  // The second tag is spread over two items, which come back joined, so four lines become three.
  // Tags p and abbr keep their target.
  QStringList lines{u"<p target=x><a href=\"a\" TARGET=\"_blank\">a</a>"_s, u"<A\r"_s, u"target=_top href=b>b</A>"_s,
                    u"<abbr target=x>"_s};
  RemoveLinkTargets(lines);
  EXPECT_EQ(lines, (QStringList{u"<p target=x><a href=\"a\">a</a>"_s, u"<A href=b>b</A>"_s, u"<abbr target=x>"_s}));
}

TEST(HtmlTags, FindNextTagByName) {
  const QString text = QStringLiteral("<abbr><A href=1>x</a><a\nname=2><b>");
  qsizetype position = 0;
  QString tag;
  ASSERT_TRUE(FindNextTag(QStringLiteral("a"), text, position, tag));
  EXPECT_EQ(position, 6);
  EXPECT_EQ(tag, u"A href=1");
  // The position is left on the < of the tag found, here 6 after the six characters of <abbr>, so
  // a caller steps past it before searching on.
  position += 1;
  ASSERT_TRUE(FindNextTag(QStringLiteral("a"), text, position, tag));
  EXPECT_EQ(tag, u"a\nname=2");
  position += 1;
  EXPECT_FALSE(FindNextTag(QStringLiteral("a"), text, position, tag));
  // A failed search leaves the tag from the last hit in place.
  EXPECT_EQ(tag, u"a\nname=2");
  position = 1;
  ASSERT_TRUE(FindNextTag(QString(), text, position, tag));
  EXPECT_EQ(tag, u"A href=1");
  position = 0;
  // A tag without its > isn't found here, though GetHTMLTag accepts one.
  EXPECT_FALSE(FindNextTag(QStringLiteral("p"), QStringLiteral("<p class=x"), position, tag));
}

TEST(HtmlTags, RemovingTagsAndFrames) {
  QString html = QStringLiteral("<meta a><p><META b><meta");
  // The unfinished tag at the end is removed and counted as well.
  EXPECT_EQ(RemoveEveryHTMLTag(QStringLiteral("META"), html), 3);
  EXPECT_EQ(html, u"<p>");
  // The first frame goes with its content; the second has no end tag and loses just the tag
  // itself.
  QString frames = QStringLiteral("a<IFRAME src=x>in</iframe>b<iframe src=y/>c");
  RemoveIFrames(frames);
  EXPECT_EQ(frames, u"abc");
  // A non-breaking space right after a closing font tag is moved inside it.
  QStringList lines{u"<FONT>x</font>&NBSP;</div>"_s, u"</FONT>&nbsp;</DIV>"_s};
  FixFontNbsp(lines);
  EXPECT_EQ(lines, (QStringList{u"<FONT>x&nbsp;</FONT></DIV>"_s, u"&nbsp;</FONT></DIV>"_s}));
  QStringList trimmed{u" \tx \r"_s, u"\x01y"_s};
  TrimAllLines(trimmed);
  EXPECT_EQ(trimmed, (QStringList{u"x"_s, u"y"_s}));
}

TEST(HtmlTags, InsertBodyFragment) {
  const QString document = QStringLiteral("<html><body>a</BODY></html>");
  EXPECT_EQ(InsertHTMLBody(document, QStringLiteral("<html><body class=x>b</body></html>")),
            u"<html><body>ab</BODY></html>");
  EXPECT_EQ(InsertHTMLBody(document, QStringLiteral("<b>c</b>")), u"<html><body>a<b>c</b></BODY></html>");
  // A fragment whose body is never closed adds nothing.
  EXPECT_EQ(InsertHTMLBody(document, QStringLiteral("<body>open")), u"<html><body>a</BODY></html>");
  // Without a closing body tag in the document, the fragment is appended whole, its own tags
  // included.
  EXPECT_EQ(InsertHTMLBody(QStringLiteral("<p>a"), QStringLiteral("<body>b</body>")), u"<p>a<body>b</body>");
}

TEST(HtmlColors, ColorsAlikeByThreshold) {
  const std::int32_t grey = RGBColor(100, 100, 100);
  EXPECT_TRUE(ColorsAlike(grey, RGBColor(104, 96, 100), 2));  // t = 5
  // The difference must be below t: 4 passed above, 5 fails here. A threshold of 0 therefore
  // rejects even equal colours.
  EXPECT_FALSE(ColorsAlike(grey, RGBColor(105, 100, 100), 2));
  EXPECT_FALSE(ColorsAlike(grey, grey, 0));
  EXPECT_TRUE(ColorsAlike(RGBColor(255, 255, 255), RGBColor(1, 1, 1), 101));                    // t kept at 255
  EXPECT_TRUE(ColorsAlike(static_cast<std::int32_t>(0xFF000005), RGBColor(255, 255, 254), 1));  // window colour
}

}  // namespace
}  // namespace vl
