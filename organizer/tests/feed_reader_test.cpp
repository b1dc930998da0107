// The feed reader's fragments built from documents (no network): the
// header and item forms, item selection, encodings, the layer, failure
// handling, and what a hostile feed can no longer put into the page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "organizer/feed_html_filter.h"
#include "organizer/rdf_feed.h"
#include "organizer/rdf_list.h"
#include "organizer/tests/feed_samples.h"

namespace vl {
namespace {

// Writes small feed documents to a temporary file, loads them into a TRDF and checks the HTML
// fragment it builds. Options and Location are set before the load; when they change later,
// BuildHTML runs again on the document already held. Some tests compare the whole fragment, others
// look for pieces of it, and the hostile feed is checked tag by tag. The last tests call the link
// check and the feed list directly, without a document.
const QString kBullet = QStringLiteral("<FONT face=\"Webdings\" size=2>4</FONT>");

class FeedReaderTest : public ::testing::Test {
 protected:
  // Loads the document into the feed through a file, as the page's cache does.
  bool Load(TRDF& feed, const QByteArray& document) {
    // The name is the same for every load in a test. Opening it WriteOnly truncates it, so nothing
    // of a longer earlier document stays behind the new one.
    const QString name = dir_.filePath(QStringLiteral("feed.rss"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) return false;
    // Closing flushes the buffered bytes; the feed opens the file by name and could otherwise read
    // a shorter document.
    file.close();
    return feed.LoadXMLFromFile(name);
  }
  QString Build(TRDF& feed, const QByteArray& document) {
    // A failed expectation does not stop the test, so HTML() is returned either way. Load tells
    // only that the file was read: malformed XML passes here too, and Valid() is what shows the
    // parse failed.
    EXPECT_TRUE(Load(feed, document));
    return feed.HTML();
  }

  QTemporaryDir dir_;
};

// The items go in unescaped, so callers write the XML escapes themselves. The channel title T is
// not what the header shows; that comes from Location().Name.
QByteArray Rss(const QByteArray& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><title>T</title>" + items + "</channel></rss>";
}

// Title, link and description are inserted raw, which lets a test pass child elements, CDATA or
// broken values. An empty description leaves the element out altogether instead of adding an empty
// one.
QByteArray Item(const QByteArray& title, const QByteArray& link, const QByteArray& description = {}) {
  return "<item><title>" + title + "</title><link>" + link + "</link>" +
         (description.isEmpty() ? QByteArray() : "<description>" + description + "</description>") + "</item>";
}

TEST_F(FeedReaderTest, HeaderAndItemsOfAnRssFeed) {
  TRDF feed;
  feed.Location().Name = QString::fromUtf8("Wiadomości & więcej");
  feed.SetDescrSize(1);
  // The header's link is the image's link, as the channel has none of its own here. Only the first
  // item has a description, so both item forms appear in one fragment.
  const QByteArray document =
      Rss("<image><url>https://x.example/logo.png</url><link>https://x.example/</link></image>" +
          Item("Pierwszy", "https://x.example/1", "Opis") + Item("Drugi", "https://x.example/2"));
  // The size 2 font closes after the first item's link, the description gets its own font in the
  // size set above, and the second item follows outside both. Line ends are \n\r, in that order.
  const QString expected =
      QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet +
      QString::fromUtf8("<a href=\"https://x.example/\"><B>Wiadomości &amp; więcej</B></a><BR>\n\r</FONT>") +
      QStringLiteral("<FONT face=\"Tahoma\" size=2>") + kBullet +
      QStringLiteral("<A href=\"https://x.example/1\"><U>Pierwszy</U></A><BR></FONT>\n\r") +
      QStringLiteral("<FONT face=\"Tahoma\" size=1>Opis<BR><BR></FONT>\n\r") + kBullet +
      QStringLiteral("<A href=\"https://x.example/2\"><U>Drugi</U></A><BR>\n\r");
  EXPECT_EQ(Build(feed, document), expected);
  EXPECT_TRUE(feed.Valid());
  EXPECT_EQ(feed.Encoding(), "utf-8");

  // Without descriptions the titles lose their <U>, and with images on the header holds the logo.
  // No new load is needed, only BuildHTML.
  feed.SetIncludeDescription(false);
  feed.SetImages(true);
  feed.BuildHTML();
  EXPECT_TRUE(feed.HTML().contains(
      QStringLiteral("<a href=\"https://x.example/\"><img src=\"https://x.example/logo.png\"></a><BR>")));
  EXPECT_TRUE(feed.HTML().endsWith(kBullet + QStringLiteral("<A href=\"https://x.example/2\">Drugi</A><BR>\n\r")));

  feed.Location().FavIcon = QStringLiteral("https://x.example/favicon.ico");
  feed.BuildHTML();
  EXPECT_TRUE(feed.HTML().contains(QString::fromUtf8(
      "<a href=\"https://x.example/\"><img src=\"https://x.example/favicon.ico\" align=\"center\" border=0/></a>"
      "&nbsp;<a href=\"https://x.example/\"><b>Wiadomości &amp; więcej</b></a><br>\n\r</FONT>")));
}

TEST_F(FeedReaderTest, ItemSelection) {
  TRDF feed;
  feed.SetMaxCount(3);
  std::vector<QString> offered;
  // The handler sets the flag to true to let an item in. Recording each call shows which items got
  // as far as being offered, not just which were shown.
  feed.OnReadInfo = [&](TRDF&, const QString& title, const QString& url, bool& read) {
    offered.push_back(title + u'|' + url);
    read = title != u"skipped";
  };
  const QString html = Build(
      feed, Rss(Item("a", "https://x/1") + Item("", "https://x/2") + Item("twice", "https://x/1") +
                Item("skipped", "https://x/3") + Item("b", "https://x/4") + Item("c", "https://x/5") +
                Item("d", "https://x/6") +
                "<item><title>nested</title><atom:link href=\"https://x/prefixed\"/></item>"));
  // The empty title and the repeated link are not offered and do not count;
  // the one the handler refuses does not count either.
  EXPECT_EQ(offered, (std::vector<QString>{"a|https://x/1", "skipped|https://x/3", "b|https://x/4", "c|https://x/5"}));
  // The three links are a, b and c. With c the maximum of 3 is reached, so d is not even offered
  // to the handler.
  EXPECT_EQ(html.count(QStringLiteral("<A href=")), 3);
  EXPECT_FALSE(html.contains(u"prefixed"));
}

TEST_F(FeedReaderTest, AtomLinksComeFromTheLastLinkElementsHref) {
  TRDF feed;
  feed.SetIncludeDescription(false);
  const QString html = Build(feed,
                             "<feed><entry><title>e</title><link href=\"https://a/1\"/><link href=\"https://a/2\"/>"
                             "</entry><entry><title>f</title><link>https://a/3</link></entry></feed>");
  EXPECT_TRUE(html.contains(QStringLiteral("<A href=\"https://a/2\">e</A>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<A href=\"https://a/3\">f</A>")));
  EXPECT_FALSE(html.contains(u"https://a/1"));
  EXPECT_EQ(TRDF::ChildText(*[] {
              // The document is static so that it outlives the lambda: the node from FirstChild is
              // still used after the lambda has returned.
              static TRef<TXmlDDocument> document(new TXmlDDocument());
              document->LoadXML("<e><link href=\"h\"/><title/></e>");
              return document->FirstChild();
            }(),
                            "link", "href"),
            "h");
}

TEST_F(FeedReaderTest, DeclaredEncodings) {
  struct TCase {
    QByteArray Declaration;
    QByteArray Encoding;
  };
  // The name is found in single quotes, double quotes or none, with spaces before it, and is
  // reported in lower case. A declaration without an encoding, or no declaration at all, gives an
  // empty name.
  const TCase cases[] = {
      {"<?xml version=\"1.0\" encoding='iso-8859-2' standalone=\"yes\"?>", "iso-8859-2"},
      {"<?xml version=\"1.0\" encoding=\"Windows-1250\"?>", "windows-1250"},
      {"<?xml version=\"1.0\"?>", ""},
      {"<?xml encoding=  UTF-8 ?>", "utf-8"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    // A new feed for each case, so an encoding found earlier cannot pass for the result of a
    // document that declares none.
    TRDF feed;
    Build(feed, c.Declaration + "<rss/>");
    EXPECT_EQ(feed.Encoding(), c.Encoding) << c.Declaration.constData();
  }
}

TEST_F(FeedReaderTest, SampleFeedsInTheirEncodings) {
  for (const test::TFeedSample& sample : test::FeedSamples()) {
    SCOPED_TRACE(sample.FileName);
    TRDF feed;
    const QString html = Build(feed, sample.Document);
    EXPECT_TRUE(feed.Valid());
    for (qsizetype i = 0; i < sample.Titles.size(); ++i) {
      // Descriptions are on by default, hence the <U>. The two-argument arg fills both places in
      // one pass, so a percent sign in a link is not taken for a place marker.
      EXPECT_TRUE(html.contains(QStringLiteral("<A href=\"%1\"><U>%2</U></A>").arg(sample.Links[i], sample.Titles[i])))
          << html.toStdString();
    }
  }
  TRDF rss;
  // Markup in CDATA and markup written with entities both come out as tags, as the two RSS
  // descriptions show.
  EXPECT_TRUE(Build(rss, test::FeedSamples()[0].Document)
                  .contains(QStringLiteral("<p>Opis <b>pierwszy</b></p><BR><BR>")));
  EXPECT_TRUE(rss.HTML().contains(QString::fromUtf8("Drugi <i>opis</i> ...<BR><BR>")));
  TRDF rdf;
  EXPECT_TRUE(Build(rdf, test::FeedSamples()[1].Document).contains(QString::fromUtf8("Święto &amp; noc<BR><BR>")));
  TRDF atom;
  EXPECT_TRUE(Build(atom, test::FeedSamples()[2].Document).contains(QString::fromUtf8("Krótko „cytat”<BR><BR>")));
}

TEST_F(FeedReaderTest, TheBuiltInFeedIsReadAsUtf8WhateverItDeclares) {
  TRDF feed;
  feed.Location().URL = QString::fromLatin1(kUtf8FeedURL);
  feed.SetIncludeDescription(false);
  // The bytes are UTF-8 although the declaration names another encoding; obeying it would turn
  // each two-byte letter into two characters. The title's &amp;amp; becomes &amp; in the XML
  // parser, then & as text, and is escaped once for the page.
  EXPECT_TRUE(Build(feed, "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><rss><channel>" +
                              Item("Zażółć &amp;amp; więcej", "https://p/1") + "</channel></rss>")
                  .contains(QString::fromUtf8(">Zażółć &amp; więcej</A>")));
}

TEST_F(FeedReaderTest, LayerAroundTheItems) {
  TRDF feed;
  feed.SetUseLayer(true);
  feed.SetExpand(false);
  feed.SetIncludeDescription(false);
  feed.Location().Name = QStringLiteral("N");
  // The quotes and the ampersand need different escapes in the two places the address is used. In
  // onclick it sits in a script string inside an attribute, so ' becomes \' and & becomes &amp;;
  // in the id only & changes. Once the browser has undone both, rolldown gets exactly the id of
  // the hidden DIV.
  feed.Location().URL = QStringLiteral("https://l.example/rss?a='1'&b=2");
  const QString html = Build(feed, Rss(Item("t", "https://l/1")));
  EXPECT_EQ(html, QStringLiteral("<DIV style=\"cursor: hand;\">") + kBullet +
                      QStringLiteral("<a onclick=\"rolldown('https://l.example/rss?a=\\'1\\'&amp;b=2');\"><B>N</B></a>"
                                     "\n\r</DIV><DIV id=\"https://l.example/rss?a='1'&amp;b=2\" style=\"display: none\">") +
                      kBullet + QStringLiteral("<A href=\"https://l/1\">t</A><BR>\n\r</DIV>"));
}

TEST_F(FeedReaderTest, FailuresKeepTheFragment) {
  TRDF feed;
  const QString first = Build(feed, Rss(Item("a", "https://x/1")));
  // Stops the test here if the first document failed, since the comparisons below mean something
  // only with a fragment from a good one.
  ASSERT_TRUE(feed.Valid());
  // Malformed XML: Valid false, the fragment as it was.
  EXPECT_EQ(Build(feed, "<rss><channel><item><title>b</title></item><item x></rss>"), first);
  EXPECT_FALSE(feed.Valid());
  // A document without nodes.
  Build(feed, "   ");
  EXPECT_FALSE(feed.Valid());
  EXPECT_EQ(feed.HTML(), first);
  // A document without a channel keeps the fragment and adds its items.
  Build(feed, "<list><item><title>c</title><link>https://x/2</link></item></list>");
  // A good document makes the feed valid again after the two failures.
  EXPECT_TRUE(feed.Valid());
  EXPECT_TRUE(feed.HTML().startsWith(first));
  EXPECT_TRUE(feed.HTML().contains(u"https://x/2"));
  // An unreadable file changes nothing.
  EXPECT_FALSE(feed.LoadXMLFromFile(dir_.filePath(QStringLiteral("missing.rss"))));
  // Valid still speaks of the last document read, because a file that cannot be opened does not
  // reset it.
  EXPECT_TRUE(feed.Valid());
}

TEST_F(FeedReaderTest, SavedXmlReadsBackTheSame) {
  TRDF feed;
  Build(feed, test::FeedSamples()[1].Document);
  const QString name = dir_.filePath(QStringLiteral("cache.rss"));
  ASSERT_TRUE(feed.SaveXMLToFile(name));
  TRDF again;
  ASSERT_TRUE(again.LoadXMLFromFile(name));
  EXPECT_EQ(again.XML(), feed.XML());
  // Both feeds keep their default settings, so equal XML must give equal fragments.
  EXPECT_EQ(again.HTML(), feed.HTML());
  // Saving does not create missing folders; it reports false.
  EXPECT_FALSE(feed.SaveXMLToFile(dir_.filePath(QStringLiteral("no/such/folder/x.rss"))));
}

// A feed that tries to put its own commands, scripts and markup into the page.
TEST_F(FeedReaderTest, AHostileFeedLeavesOnlyWebLinksAndTheSafeSubset) {
  // Each item takes another way in: elements in the title, schemes in mixed case or behind a
  // space, CDATA, doubly escaped markup, a quote that would end the href, a scheme spelled with a
  // character reference, comments, SVG and unbalanced tags.
  const QByteArray hostileItems[] = {
      Item("<b onmouseover=\"x\">bold</b><script>alert(1)</script>", "velmo:tasks:1"),
      Item("t2", "javascript:alert(1)", "<a href=\"velmo:newmsg\">x</a><a href='JAVASCRIPT:alert(1)'>y</a>"),
      Item("t3", " file:///etc/passwd", "<![CDATA[<img src=x onerror=alert(1)><iframe src=\"velmo:info\"></iframe>]]>"),
      Item("&lt;a href=&quot;velmo:mail&quot;&gt;t4&lt;/a&gt;", "https://ok.example/4\" onclick=\"x",
           "&lt;p style=&quot;x&quot; onclick=&quot;velmo:y&quot;&gt;text&lt;/p&gt;&lt;style&gt;a{}&lt;/style&gt;"),
      Item("t5", "https://ok.example/5", "<![CDATA[<a href=\"https://ok.example/5\" onclick=\"velmo:x\" target=_top>"
                                         "go</a><form action=\"file:///x\"><input></form><A HREF=\"&#118;elmo:x\">z</A>"
                                         "<!-- <a href=\"velmo:c\"> --><svg><a xlink:href=\"velmo:s\">s</a></svg>]]>"),
      Item("t6", "https://ok.example/6", "<![CDATA[<b><i>open tags</p></b></u><a href=\"http://ok.example/z\">]]>"),
  };
  QByteArray items;
  for (const QByteArray& item : hostileItems) items += item;
  TRDF feed;
  // The name, address and icon of the location are tried as well, since they reach the header
  // without passing through the document.
  feed.Location().Name = QStringLiteral("<a href=\"velmo:x\">name</a>");
  feed.Location().URL = QStringLiteral("https://ok.example/rss\"><script>");
  feed.Location().FavIcon = QStringLiteral("file:///etc/icon.png");
  feed.SetUseLayer(false);
  const QString html = Build(feed, Rss("<image><url>javascript:1</url><link>velmo:calendar</link></image>" + items));
  ASSERT_TRUE(feed.Valid());
  // Those schemes may stand in escaped text, never in markup.
  QString markup;
  // Collects only what stands between < and >. For "a<b x>c" the split gives "a" and "b x>c";
  // mid(1) drops the first piece and section keeps "b x". Escaped text holds no < and so is left
  // out.
  for (const QString& piece : html.split(u'<').mid(1)) markup += piece.section(u'>', 0, 0);
  for (const char* scheme : {"velmo:", "javascript:", "file:"})
    EXPECT_FALSE(markup.contains(QLatin1String(scheme), Qt::CaseInsensitive)) << scheme << "\n" << html.toStdString();
  const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z]+)([^>]*)>"));
  // The comparison is case-sensitive on purpose of the two lists: the page's own tags are in
  // capitals, those let through from descriptions in small letters, and a tag in neither list
  // fails.
  const QStringList page = {"FONT", "A", "U", "B", "BR"};
  const QStringList subset = {"p", "br", "b", "strong", "i", "em", "u", "a"};
  for (auto match = tag.globalMatch(html); match.hasNext();) {
    const auto m = match.next();
    const QString name = m.captured(2);
    EXPECT_TRUE(page.contains(name) || subset.contains(name)) << m.captured(0).toStdString();
    const QString attributes = m.captured(3).trimmed();
    // Apart from FONT, an opening tag may carry nothing but one http or https href. The pattern is
    // anchored at both ends and allows no quote inside the value, so a second attribute fails it.
    if (m.captured(1).isEmpty() && !attributes.isEmpty() && name != u"FONT") {
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^href=\"https?://[^\"<>]*\"$")).match(attributes).hasMatch())
          << m.captured(0).toStdString();
    }
  }
  // The link holds a quote and is refused, so the title stands without an <A>, its markup shown as
  // text.
  EXPECT_TRUE(html.contains(QStringLiteral("<U>&lt;a href=&quot;velmo:mail&quot;&gt;t4&lt;/a&gt;</U><BR>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<U>t2</U><BR>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://ok.example/5\">go</a>")));
  // The stray </p> and </u> are dropped, </b> first closes the <i> opened inside it, and the <a>
  // left open is closed at the end.
  EXPECT_TRUE(html.contains(QStringLiteral("<b><i>open tags</i></b><a href=\"http://ok.example/z\"></a>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<p>text</p>")));
  // The content of a script goes with its tag and is not left behind as text.
  EXPECT_FALSE(html.contains(u"alert"));
}

TEST(FeedHtmlFilterTest, WebLinks) {
  // Outer spaces are trimmed, while the scheme matches in any case and keeps its spelling. The
  // refused links below include a missing host, missing slashes, inner white space, quotes, angle
  // brackets and a backslash.
  EXPECT_EQ(SafeWebLink(QStringLiteral("  HTTPS://x.example/a?b=1  ")), QStringLiteral("HTTPS://x.example/a?b=1"));
  for (const char* link : {"velmo:mail", "javascript:x", "file:///x", "http://", "http://a b", "http://a\tb", "ftp://x",
                           "//x.example", "https:x.example", "", "https://x/\">velmo:x", "https://x/<b>", "https://x\\y"})
    EXPECT_EQ(SafeWebLink(QString::fromLatin1(link)), QString()) << link;
}

TEST(FeedListTest, AnEmptyListReportsAtOnceAndClearEndsARetrieval) {
  TRDFList list;
  int reports = 0;
  list.OnRetrieve = [&](TRDFList&) { ++reports; };
  // With nothing to fetch the report comes from within the call itself, exactly once, so a caller
  // that waits for it is not left waiting.
  list.RetrieveAll();
  EXPECT_FALSE(list.Retrieving());
  EXPECT_EQ(reports, 1);
  TRDF* feed = list.Add();
  feed->Location().URL = QStringLiteral("https://127.0.0.1:9/never");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), feed);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Retrieving());
}

}  // namespace
}  // namespace vl
