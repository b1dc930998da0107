// Received HTML and subjects of hostile size: each routine reads its input a
// bounded number of times, so these end in well under a second; a search
// from the start for every tag, or over every inline part for every
// reference, would take hours, and the test's short timeout fails it (see
// radevadiv_test).  The answers are checked as well.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "foundation/tests/qt_printers.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/inline_parts.h"
#include "mail/engine/mail_text_routines.h"
#include "mail/engine/msg_body.h"

namespace vl {
namespace {

TEST(HostileHtmlSizes, FramesWithoutEndTagsAreRemovedInOnePass) {
  QString html = QStringLiteral("<IFRAME>").repeated(400000) + QStringLiteral("tekst");
  RemoveIFrames(html);
  EXPECT_EQ(html, QStringLiteral("tekst"));
}

TEST(HostileHtmlSizes, TheComposerStripsFramesInOnePass) {
  TMsgBody body;
  body.Format = kBodyHTML;
  body.Options = mboStripIFrames | mboTrimLines;
  body.Body = {"<html><body>", QByteArray("<iframe src=x>").repeated(250000) + "koniec", "</body></html>"};
  const QStringList lines = body.BuildHTMLText();
  EXPECT_TRUE(lines.contains(QStringLiteral("koniec")));
  EXPECT_FALSE(lines.join(QString()).contains(QStringLiteral("iframe"), Qt::CaseInsensitive));
}

TEST(HostileHtmlSizes, LinkTargetsAreRemovedInOnePass) {
  QStringList lines{QStringLiteral("<a target=x>").repeated(500000)};
  RemoveLinkTargets(lines);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], QStringLiteral("<a>").repeated(500000));
}

TEST(HostileHtmlSizes, ReplyPrefixesAreStrippedInOnePass) {
  const QString subject = QStringLiteral("Re[1]:").repeated(1600000) + QStringLiteral(" temat");
  EXPECT_EQ(StripReplyPrefixes(subject), QStringLiteral("temat"));
}

TEST(HostileHtmlSizes, EveryInlineReferenceFindsItsPartAtOnce) {
  constexpr int kParts = 100000;
  QStringList files;
  QStringList ids;
  QString head = QStringLiteral("<html><head><style>");
  QString body = QStringLiteral("<body>");
  for (int i = 0; i < kParts; ++i) {
    files << QStringLiteral("p%1.png").arg(i);
    ids << QStringLiteral("part%1@x").arg(i);
    // The last part is named most, so a search over every part reads them all.
    const int named = i % 2 == 0 ? kParts - 1 : i;
    head += QStringLiteral("b{background:url(cid:part%1@x)}").arg(named);
    body += QStringLiteral("<img src=\"cid:part%1@x\">").arg(named);
  }
  const QStringList lines = PointInlineParts(head + QStringLiteral("</style></head>") + body + QStringLiteral("</body>"),
                                             QStringLiteral("/tmp/parts"), files, ids);
  const QString text = lines.join(QString());
  EXPECT_FALSE(text.contains(QStringLiteral("cid:")));
  EXPECT_EQ(text.count(QStringLiteral("file:///tmp/parts/p99999.png")), kParts + 2);
  EXPECT_EQ(text.count(QStringLiteral("file:///tmp/parts/p99997.png")), 2);
}

}  // namespace
}  // namespace vl
