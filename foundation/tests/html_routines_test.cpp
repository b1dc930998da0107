// Colour texts, head insertion, tag removal and file: URLs.
#include "foundation/html_routines.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/settings_types.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Runs tables of input and expected output through the colour, head, tag and file address
// functions. The two colour functions undo each other for plain colours, which the round trip test
// uses. InsertIntoHead returns a new text, while RemoveHTMLTag changes the string it is given and
// reports whether it cut something. FileURLToPath answers an address it cannot map with an empty
// path.
TEST(ColorToHTML, WritesRedGreenBlueInUpperCaseHex) {
  struct Case {
    std::int32_t color;
    const char* html;
  };
  // With FF in the top byte the low byte picks a system colour: 0xFF00000D is entry 13 and gives
  // "#3399FF". The casts are needed because these literals do not fit a signed 32-bit integer, and
  // braces refuse a narrowing conversion.
  const Case cases[] = {
      {0, "#000000"},
      {RGBColor(0x12, 0xAB, 0xEF), "#12ABEF"},
      {RGBColor(255, 0, 0), "#FF0000"},
      {RGBColor(0, 0, 255), "#0000FF"},
      {kColorNone, "#FFFFFF"},                            // top byte ignored
      {static_cast<std::int32_t>(0xFF000005), "#FFFFFF"},  // system colour: window
      {static_cast<std::int32_t>(0xFF00000D), "#3399FF"},  // system colour: highlight
      {static_cast<std::int32_t>(0xFF000008), "#000000"},  // system colour: window text
  };
  for (const Case& c : cases) EXPECT_EQ(ColorToHTML(c.color), QString::fromLatin1(c.html)) << c.html;
}

TEST(HTMLColorToColor, NamesHexAndSpecialValues) {
  struct Case {
    const char* text;
    std::int32_t color;
  };
  // Names match in any case, and an empty text gives 0, the same as black. In the hex form the
  // characters two to seven are read as three pairs, so "x0000ff" gives 00, 00, FF.
  const Case cases[] = {
      {"", 0},
      {"transparent", kColorNone},
      {"TransParent", kColorNone},
      {"black", 0},
      {"Maroon", RGBColor(128, 0, 0)},
      {"purple", RGBColor(128, 0, 128)},
      {"fuchsia", RGBColor(255, 0, 255)},
      {"aqua", RGBColor(0, 255, 255)},
      {"silver", RGBColor(192, 192, 192)},
      {"#12abEF", RGBColor(0x12, 0xAB, 0xEF)},
      {"x0000ff", RGBColor(0, 0, 255)},      // the first character is not checked
      {"#00ff00;junk", RGBColor(0, 255, 0)},  // characters behind the seventh ignored
  };
  for (const Case& c : cases) EXPECT_EQ(HTMLColorToColor(QString::fromLatin1(c.text)), c.color) << c.text;
}

TEST(HTMLColorToColor, RoundTripsEveryComponent) {
  // Steps of 17 reach both ends, since 15 * 17 = 255. For v = 17 the colour is (17, 238, 8),
  // written "#11EE08", so components below 16 must keep their leading zero.
  for (int v = 0; v < 256; v += 17) {
    const std::int32_t color = RGBColor(v, 255 - v, v / 2);
    EXPECT_EQ(HTMLColorToColor(ColorToHTML(color)), color);
  }
}

TEST(HTMLColorToColor, UnreadableTextsThrow) {
  // "#-12345" and "# 12345" have the right length, but their first pairs are "-1" and " 1". A
  // number parser that takes signs or spaces would let them pass. "rgb(1,2,3)" is long enough and
  // fails because "gb" is not hex.
  for (const char* text : {"#fff", "#12345", "#12g456", "#-12345", "# 12345", "orange", "rgb(1,2,3)"}) {
    EXPECT_THROW(HTMLColorToColor(QString::fromLatin1(text)), std::invalid_argument) << text;
  }
}

TEST(InsertIntoHead, PlacesTextByHeadHtmlOrNeither) {
  struct Case {
    const char* html;
    const char* expected;
  };
  // The text goes behind the '>' of the head tag. Without a head tag it is wrapped in a new HEAD
  // placed behind the html tag, and without that one too at the very front.
  const Case cases[] = {
      {"<html><head><title>t</title></head><body>x</body></html>",
       "<html><head>S<title>t</title></head><body>x</body></html>"},
      {"<HTML><Head lang=pl>h</HEAD></HTML>", "<HTML><Head lang=pl>Sh</HEAD></HTML>"},
      {"<head", "<headS"},  // no '>': at the end
      {"<html lang=pl><body>x</body></html>", "<html lang=pl><HEAD>S</HEAD><body>x</body></html>"},
      {"<html", "<html<HEAD>S</HEAD>"},
      {"<body>x</body>", "<HEAD>S</HEAD><body>x</body>"},
      {"", "<HEAD>S</HEAD>"},
      // <header> is a body element, not the head.
      {"<body><header>x</header></body>", "<HEAD>S</HEAD><body><header>x</header></body>"},
      {"<html><body><header>x</header></body></html>",
       "<html><HEAD>S</HEAD><body><header>x</header></body></html>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsertIntoHead(QString::fromLatin1(c.html), QStringLiteral("S")), QString::fromLatin1(c.expected))
        << c.html;
  }
}

TEST(RemoveHTMLTag, CutsTheFirstMatchingTagOnly) {
  // Given without '<' and '>'. Letter case does not count but every other character does, so the
  // quoted "X-UA-Compatible" in the third case is not a match.
  const QString tag = QStringLiteral("META http-equiv=X-UA-Compatible");
  struct Case {
    const char* html;
    bool removed;
    const char* expected;
  };
  const Case cases[] = {
      {"<head><meta http-equiv=x-ua-compatible content=\"IE=edge\"><title>t</title></head>", true,
       "<head><title>t</title></head>"},
      {"a<META HTTP-EQUIV=X-UA-Compatible>b<meta http-equiv=X-UA-Compatible>c", true,
       "ab<meta http-equiv=X-UA-Compatible>c"},
      {"<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">", false,
       "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"},
      {"x<meta http-equiv=X-UA-Compatible content=1", true, "x"},  // no '>': through the end
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, because the function edits it in place.
    QString html = QString::fromLatin1(c.html);
    EXPECT_EQ(RemoveHTMLTag(tag, html), c.removed) << c.html;
    EXPECT_EQ(html, QString::fromLatin1(c.expected)) << c.html;
  }
  QString html = QStringLiteral("<b>x</b>");
  // An empty tag text matches nothing: the result is false and the markup stays whole.
  EXPECT_FALSE(RemoveHTMLTag(QString(), html));
  EXPECT_EQ(html, QStringLiteral("<b>x</b>"));
}

TEST(FileURLToPath, GivesThePosixPathDecoded) {
  struct Case {
    QString url;
    QString path;
  };
  // The address is taken as plain text, so '?' and '#' stay part of the path. "%23" is decoded to
  // '#', while the lone '%' in "100%" is kept. The host may be missing or "localhost"; "server"
  // gives an empty path.
  const Case cases[] = {
      {QStringLiteral("file:///home/ala/list.html"), QStringLiteral("/home/ala/list.html")},
      {QStringLiteral("FILE:///tmp/a%23b.html"), QStringLiteral("/tmp/a#b.html")},
      {QStringLiteral("file:///tmp/%C5%BC%C3%B3%C5%82w%20x.gif"), QStringLiteral("/tmp/żółw x.gif")},
      {QStringLiteral("file:///tmp/żółw.gif"), QStringLiteral("/tmp/żółw.gif")},
      {QStringLiteral("file:///tmp/a?b#c"), QStringLiteral("/tmp/a?b#c")},
      {QStringLiteral("file:///tmp/100%"), QStringLiteral("/tmp/100%")},
      {QStringLiteral("file://localhost/etc/x"), QStringLiteral("/etc/x")},
      {QStringLiteral("file:///"), QStringLiteral("/")},
      {QStringLiteral("file://server/share/x"), QString()},
      {QStringLiteral("http://host/x"), QString()},
      {QStringLiteral("/tmp/x"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(FileURLToPath(c.url), c.path) << c.url.toStdString();
}

}  // namespace
}  // namespace vl
