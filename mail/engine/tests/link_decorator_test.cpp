// URL and e-mail links in plain text.
#include "mail/engine/link_decorator.h"

#include <chrono>

#include <gtest/gtest.h>

#include "foundation/tests/qt_printers.h"

#include "mail/engine/html_entities.h"

namespace vl {
namespace {

// Feeds plain text to LinkifyURLs and LinkifyEmails and compares the HTML they return, then times
// them on very long lines. The pieces mask chooses which parts of a URL its label shows, while the
// target keeps the whole URL; this mask leaves out scheme and port.
constexpr int kComposerPieces = lpHost | lpPath | lpQuery;

TEST(LinkDecorator, UrlTargetsAndLinkTexts) {
  const struct {
    const char* text;
    int pieces;
    const char* html;
  } cases[] = {
      {"zobacz www.x.pl/a/b?q=1 teraz", kComposerPieces,
       "zobacz <a href=\"http://www.x.pl/a/b?q=1\">www.x.pl/a/b?q=1</a> teraz"},
      {"HTTPS://x.pl:8080/a?b#c", kComposerPieces, "<a href=\"HTTPS://x.pl:8080/a?b#c\">x.pl/a?b#c</a>"},
      {"https://x.pl:8080/a#c", kComposerPieces, "<a href=\"https://x.pl:8080/a#c\">x.pl/a</a>"},
      {"ftp://x.pl:21/f", lpScheme | lpHost | lpPort | lpPath, "<a href=\"ftp://x.pl:21/f\">ftp://x.pl:21/f</a>"},
      {"www.x.pl", lpScheme | lpHost, "<a href=\"http://www.x.pl\">http://www.x.pl</a>"},
      {"http://a.b/?x=1&y=\"><script>", kComposerPieces,
       "<a href=\"http://a.b/?x=1&amp;y=&quot;&gt;&lt;script&gt;\">a.b/?x=1&amp;y=&quot;&gt;&lt;script&gt;</a>"},
      {"a < b", kComposerPieces, "a &lt; b"},
      {"http://localhost/", kComposerPieces, "http://localhost/"},
  };
  for (const auto& c : cases) {
    bool linked = false;
    const QString html = LinkifyURLs(QString::fromUtf8(c.text), c.pieces, EscapeHtml, &linked);
    EXPECT_EQ(html, QString::fromUtf8(c.html)) << c.text;
    EXPECT_EQ(linked, html.contains(u"<a href")) << c.text;
  }
}

// The encoder turns "..." into one ellipsis character. In the target that would change the
// address, so only the label gets it.
TEST(LinkDecorator, EscaperAppliesToTextAndLabelsButNotTargets) {
  EXPECT_EQ(LinkifyURLs(QStringLiteral("a b www.x.pl/a...b"), kComposerPieces, EncodeHtmlEntities),
            u"a&#160;b&#160;<a href=\"http://www.x.pl/a...b\">www.x.pl/a&#8230;b</a>");
}

TEST(LinkDecorator, Emails) {
  bool linked = false;
  EXPECT_EQ(LinkifyEmails(QStringLiteral("pisz: jan.k@x.pl, a@b.c?subject=x"), EscapeHtml, &linked),
            u"pisz: <a href=\"mailto:jan.k@x.pl\">jan.k@x.pl</a>, "
            u"<a href=\"mailto:a@b.c?subject=x\">a@b.c?subject=x</a>");
  EXPECT_TRUE(linked);
  // linked is still true from the call above, so this also checks that the function writes false.
  EXPECT_EQ(LinkifyEmails(QStringLiteral("nic <tu>"), EscapeHtml, &linked), u"nic &lt;tu&gt;");
  EXPECT_FALSE(linked);
}

// Long hostile lines must not make the patterns crawl.
TEST(LinkDecorator, LongLinesStayFast) {
  // Long runs that fail at the end, or thousands of possible starts. A pattern that rescans the
  // rest from each of 60000 positions would take about 1.8 billion steps.
  const QString lines[] = {
      QString(60000, u'a') + QStringLiteral("@!"),   QString(60000, u'a') + QStringLiteral("@b"),
      QStringLiteral("www.") + QString(60000, u'a'), QStringLiteral("http://a.b") + QString(60000, u'/') + u'!',
      QStringLiteral("http://").repeated(8000),      QStringLiteral("a.b@").repeated(15000),
  };
  for (const QString& line : lines) {
    const auto start = std::chrono::steady_clock::now();
    LinkifyURLs(line, kComposerPieces, EscapeHtml);
    LinkifyEmails(line, EscapeHtml);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2)) << line.left(20).toStdString();
  }
}

}  // namespace
}  // namespace vl
