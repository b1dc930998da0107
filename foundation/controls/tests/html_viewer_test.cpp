// The HTML views against a web server on loopback: remote content off and
// on, the disk cache, picture hand-over, local files outside the allowed
// folders, charsets, find, printing, navigation and its events.
#include "foundation/controls/vl_html_viewer.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "foundation/controls/tests/dialog_closer.h"
#include "foundation/controls/vl_find_dialog.h"
#include "foundation/controls/vl_ie_viewer.h"
#include "foundation/controls/vl_image_mgr.h"
#include "foundation/ht_disk_cache.h"
#include "foundation/named_charset.h"
#include "foundation/tests/qt_printers.h"
#include "foundation/tests/test_http_server.h"

namespace vl {
namespace {

using test::DialogCloser;
using test::Pump;
using test::TestHttpServer;
using test::WaitFor;

// Encodes a one-colour square in memory. PNG is lossless, so a test may compare a decoded pixel
// with the colour exactly; the default of 12 pixels leaves room for the pixel at (4, 4) that Shows
// reads.
QByteArray Png(const QColor& colour, int size = 12) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Replaces a file that already exists. A failed open is recorded as a fatal failure, but
// ASSERT_TRUE returns from this helper only, so the calling test goes on. QFile's destructor
// closes the file, so the bytes are on disk when the caller continues.
void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
  file.write(bytes);
}

// The picture the view holds for url (the missing mark while it has none).
QImage Picture(THtmlBrowser& view, const QUrl& url) {
  // If the document holds nothing under url, resource() asks the view to load it, so even a look
  // can start a load. A value that is no image comes out as a null QImage.
  return view.document()->resource(QTextDocument::ImageResource, url).value<QImage>();
}

// One pixel stands for the whole picture. The width test keeps (4, 4) inside the square test
// pictures, and a null picture gives false, so this can be polled with WaitFor before a picture
// has arrived.
bool Shows(THtmlBrowser& view, const QUrl& url, const QColor& colour) {
  const QImage picture = Picture(view, url);
  return !picture.isNull() && picture.width() > 4 && picture.pixelColor(4, 4) == colour;
}

// The server is shared by the whole suite, so a test that counts requests puts a tag of its own in
// the query of its addresses and counts only the requests that carry it. A new test needs a tag
// not used elsewhere. Folder, cache and viewer are made anew for each test.
class HTMLViewerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TestHttpServer>();
    server_->TrustTestCA();
    server_->AddFile(QStringLiteral("red.png"), Png(Qt::red));
    server_->AddFile(QStringLiteral("green.png"), Png(Qt::green));
    server_->AddFile(QStringLiteral("blue.png"), Png(Qt::blue));
    server_->AddFile(QStringLiteral("page.html"), "<html><body><p>Strona z sieci</p></body></html>");
  }
  // Frees the server when the suite ends instead of leaving it to static destruction after main
  // has returned.
  static void TearDownTestSuite() { server_.reset(); }

  // A fatal failure here keeps the test body from running, so the tests may take a ready server
  // and a valid folder for granted.
  void SetUp() override {
    ASSERT_TRUE(server_->Ready());
    ASSERT_TRUE(dir_.isValid());
    // The cache lies in this test's own temporary folder, so no entry carries over from one test
    // to the next.
    cache_ = std::make_unique<ThtDiskCache>(dir_.filePath(QStringLiteral("cache")));
    viewer_.SetDiskCache(cache_.get());
    viewer_.resize(500, 400);
  }

  // Shows html and waits for the document to complete.
  // Shows html and waits for the document to complete and to be laid out
  // (which asks for its pictures).
  static void Show(THtmlBrowser& view, const QString& html) {
    view.resize(500, 400);
    view.show();
    // A failed assertion in Show ends Show only; the calling test runs on and will usually fail at
    // its own checks too.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.ShowHTML(html);
    ASSERT_TRUE(WaitFor([&view] { return !view.Busy(); }));
    // repaint() paints at once instead of through the event loop, so a test can look at the
    // outcome as soon as Show returns.
    view.viewport()->repaint();
  }

  // Builds a page with one img per name and the tag as its text. Name red.png with tag on gives a
  // source that ends in /files/red.png?on.
  QString ImagePage(const QStringList& names, const QString& tag) const {
    QString html = QStringLiteral("<html><body><p>%1</p>").arg(tag);
    for (const QString& name : names) {
      html += QStringLiteral("<img src=\"%1\">").arg(server_->Url(QStringLiteral("/files/") + name + QStringLiteral("?") + tag));
    }
    return html + QStringLiteral("</body></html>");
  }

  // Must build the same address as ImagePage, because the document keeps its pictures by URL and
  // Shows looks them up with this one.
  QUrl ImageUrl(const QString& name, const QString& tag) const {
    return QUrl(server_->Url(QStringLiteral("/files/") + name + QStringLiteral("?") + tag));
  }

  static std::unique_ptr<TestHttpServer> server_;
  // Members are destroyed in reverse order: the viewer goes first, while the cache it holds by
  // plain pointer still exists, and the folder with the cache's files goes last. Keep this order
  // when adding members.
  QTemporaryDir dir_;
  std::unique_ptr<ThtDiskCache> cache_;
  TVlHTMLViewer viewer_;
};

std::unique_ptr<TestHttpServer> HTMLViewerTest::server_;

TEST_F(HTMLViewerTest, RemoteContentOffMakesNoRequest) {
  // The page offers two remote things, a picture and a style sheet. Both addresses carry the tag
  // off, so the single count below covers both.
  Show(viewer_, ImagePage({QStringLiteral("red.png")}, QStringLiteral("off")) +
                    QStringLiteral("<link rel=stylesheet href=\"%1\">").arg(server_->Url(QStringLiteral("/files/x.css?off"))));
  viewer_.show();
  // That something does not happen cannot be waited for, so the event loop runs for a fixed time
  // in which a wrong request would reach the server.
  Pump(300);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("off")), 0);
  EXPECT_TRUE(viewer_.PendingImages().isEmpty());
  EXPECT_FALSE(Shows(viewer_, ImageUrl(QStringLiteral("red.png"), QStringLiteral("off")), Qt::red));
  EXPECT_TRUE(cache_->Entries().empty());
}

// Three views share one cache: the first fills it, the second must live from it, and the third
// meets an entry of the wrong type. The request count tells the cases apart: 1, still 1, then 2.
TEST_F(HTMLViewerTest, RemotePicturesAreFetchedCachedAndThenTakenFromTheCache) {
  viewer_.SetAllowRemoteContent(true);
  const QUrl url = ImageUrl(QStringLiteral("red.png"), QStringLiteral("on"));
  Show(viewer_, ImagePage({QStringLiteral("red.png")}, QStringLiteral("on")));
  // The download may already be over by now; the server's count below shows there was one.
  ASSERT_TRUE(WaitFor([&] { return Shows(viewer_, url, Qt::red); }));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("red.png?on")), 1);
  // The size is asserted first, as the next line would otherwise index an empty list.
  ASSERT_EQ(cache_->Entries().size(), 1u);
  EXPECT_EQ(cache_->Entries()[0].DocType, ImgType);

  // Another view with the same cache shows it at once, without a request.
  TVlHTMLViewer second;
  second.SetDiskCache(cache_.get());
  second.SetAllowRemoteContent(true);
  Show(second, ImagePage({QStringLiteral("red.png")}, QStringLiteral("on")));
  // There is no WaitFor here on purpose: a cached picture has to be in place by the time Show
  // returns.
  EXPECT_TRUE(Shows(second, url, Qt::red));
  EXPECT_TRUE(second.PendingImages().isEmpty());
  Pump(150);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("red.png?on")), 1);

  // A file cached as a document is fetched again.
  cache_->RemoveURL(url.toString());
  // AddEntry hands back in fileName the path for the entry's content, and the test fills that file
  // itself.
  QString fileName;
  cache_->AddEntry(url.toString(), QString(), fileName, false, HTMLType);
  // The planted picture is blue while the server's is red, so a red picture in the third view
  // proves that the HTMLType entry was passed over.
  WriteFile(fileName, Png(Qt::blue));
  TVlHTMLViewer third;
  third.SetDiskCache(cache_.get());
  third.SetAllowRemoteContent(true);
  Show(third, ImagePage({QStringLiteral("red.png")}, QStringLiteral("on")));
  ASSERT_TRUE(WaitFor([&] { return Shows(third, url, Qt::red); }));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("red.png?on")), 2);
}

// The colour and weight of the text of block n.
QColor BlockColour(const THtmlBrowser& view, int n) {
  // Reads the first fragment only, which is enough for paragraphs of one format. Text without a
  // colour of its own gives the default brush's black, so it differs from red.
  return view.document()->findBlockByNumber(n).begin().fragment().charFormat().foreground().color();
}
bool BlockBold(const THtmlBrowser& view, int n) {
  return view.document()->findBlockByNumber(n).begin().fragment().charFormat().fontWeight() >= QFont::Bold;
}

// The page links base.css, which in turn imports more.css. The second address is known only after
// the first sheet has arrived, so a complete document needs two downloads in a row.
TEST_F(HTMLViewerTest, WebStyleSheetsComeThroughTheLoaderAndTheCache) {
  server_->AddFile(QStringLiteral("more.css"), "p.d { font-weight: bold }");
  server_->AddFile(QStringLiteral("base.css"),
                   "@import url(\"" + server_->Url(QStringLiteral("/files/more.css?sheets")).toUtf8() +
                       "\");\np.c { color: #ff0000 }");
  // Class c is coloured by the linked sheet and class d made bold by the imported one. Block 0
  // therefore tests the outer sheet and block 1 the import.
  const QString page = QStringLiteral(
                           "<html><head><link rel=stylesheet type=\"text/css\" href=\"%1\"></head>"
                           "<body><p class=c>czerwony</p><p class=d>gruby</p></body></html>")
                           .arg(server_->Url(QStringLiteral("/files/base.css?sheets")));

  // Remote content off: no request, no style.
  Show(viewer_, page);
  Pump(150);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("sheets")), 0);
  EXPECT_NE(BlockColour(viewer_, 0), QColor(Qt::red));

  // On: the document completes styled by both sheets, each fetched once and cached as text.
  viewer_.SetAllowRemoteContent(true);
  int completions = 0;
  viewer_.OnDocumentComplete = [&completions](const QUrl&) { ++completions; };
  Show(viewer_, page);
  // One completion, although two sheets came in one after the other: the event must wait for both
  // and not be repeated for each.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(viewer_.PendingStyleSheets(), 0);
  EXPECT_EQ(BlockColour(viewer_, 0), QColor(Qt::red));
  EXPECT_TRUE(BlockBold(viewer_, 1));
  // The first paragraph must stay normal, or the bold of block 1 could come from a rule applied to
  // everything.
  EXPECT_FALSE(BlockBold(viewer_, 0));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("base.css?sheets")), 1);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("more.css?sheets")), 1);
  ASSERT_EQ(cache_->Entries().size(), 2u);
  for (const auto& entry : cache_->Entries()) EXPECT_EQ(entry.DocType, TextType);

  // Another view with the cache is styled at once, without a request.
  TVlHTMLViewer second;
  second.SetDiskCache(cache_.get());
  second.SetAllowRemoteContent(true);
  Show(second, page);
  EXPECT_EQ(BlockColour(second, 0), QColor(Qt::red));
  EXPECT_TRUE(BlockBold(second, 1));
  // Both sheet addresses contain the tag, so 2 is the one request for each from the first view;
  // the second view added none.
  EXPECT_EQ(server_->RequestCount(QStringLiteral("sheets")), 2);
}

TEST_F(HTMLViewerTest, MissingAndSlowStyleSheetsDoNotHoldTheDocument) {
  viewer_.SetAllowRemoteContent(true);
  // A short wait lets the view give up the slow sheet soon. It has to be set before Show, which
  // waits until the view is no longer busy.
  viewer_.StyleSheetWait = 300;
  const QString slow = QStringLiteral("<link rel=stylesheet type=\"text/css\" href=\"%1\">")
                           .arg(server_->Url(QStringLiteral("/slow/200000?late-sheet")));
  const QString missing = QStringLiteral("<link rel=stylesheet type=\"text/css\" href=\"%1\">")
                              .arg(server_->Url(QStringLiteral("/files/missing.css?gone")));
  Show(viewer_, QStringLiteral("<html><head>%1%2</head><body><p>tekst</p></body></html>").arg(missing, slow));
  // Zero shows that the slow sheet was dropped when the wait ran out, not left running behind a
  // finished document.
  EXPECT_EQ(viewer_.PendingStyleSheets(), 0);
  EXPECT_EQ(viewer_.toPlainText(), QStringLiteral("tekst"));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("gone")), 1);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("late-sheet")), 1);
  EXPECT_TRUE(cache_->Entries().empty());

  // A new document stops the sheets of the one before.
  viewer_.StyleSheetWait = kStyleSheetWait;
  // ShowHTML is called directly because Show would wait for this document to finish, and the test
  // needs it unfinished.
  viewer_.ShowHTML(QStringLiteral("<html><head>%1</head><body><p>pierwszy</p></body></html>").arg(slow));
  ASSERT_TRUE(WaitFor([this] { return viewer_.PendingStyleSheets() == 1; }));
  Show(viewer_, QStringLiteral("<p>drugi</p>"));
  EXPECT_EQ(viewer_.PendingStyleSheets(), 0);
  EXPECT_EQ(viewer_.toPlainText(), QStringLiteral("drugi"));
}

TEST_F(HTMLViewerTest, TwoPicturesAreHandedOverInTwoTicks) {
  viewer_.SetAllowRemoteContent(true);
  // Set before Show, so that no tick at the normal interval can hand over a picture before the
  // test looks at the queue.
  viewer_.ImageTimer().setInterval(3600 * 1000);  // the test ticks by hand
  Show(viewer_, ImagePage({QStringLiteral("red.png"), QStringLiteral("green.png")}, QStringLiteral("ticks")));
  ASSERT_TRUE(WaitFor([this] { return viewer_.FinishedImages().size() == 2; }));
  EXPECT_TRUE(viewer_.PendingImages().isEmpty());
  // The downloads may finish in either order, so the addresses are read from the queue, before the
  // first tick shortens it, and the expected colour is derived from each file name.
  const QUrl first = viewer_.FinishedImages()[0]->Source;
  const QUrl second = viewer_.FinishedImages()[1]->Source;
  viewer_.ProcessFinishedImage();
  EXPECT_TRUE(Shows(viewer_, first, first.path().contains(QStringLiteral("red")) ? QColor(Qt::red) : QColor(Qt::green)));
  // Only one picture may pass per tick, so the second address must show neither colour yet.
  EXPECT_FALSE(Shows(viewer_, second, Qt::red) || Shows(viewer_, second, Qt::green));
  EXPECT_EQ(viewer_.FinishedImages().size(), 1);
  // The timer has to run on while a picture is still queued and stop once the queue is empty, as
  // the check after the second tick shows.
  EXPECT_TRUE(viewer_.ImageTimer().isActive());
  viewer_.ProcessFinishedImage();
  EXPECT_TRUE(Shows(viewer_, second, second.path().contains(QStringLiteral("red")) ? QColor(Qt::red) : QColor(Qt::green)));
  EXPECT_FALSE(viewer_.ImageTimer().isActive());
}

// Five slow addresses and one missing file make six downloads, of which none yields a picture.
// Each must be asked for exactly once, at most two at a time, and leave the missing mark behind.
TEST_F(HTMLViewerTest, FailedPicturesAreDroppedAndDownloadsRunAFewAtATime) {
  viewer_.SetAllowRemoteContent(true);
  viewer_.MaxParallelImages = 2;
  QString html = QStringLiteral("<p>few</p>");
  for (int i = 0; i < 5; ++i) {
    html += QStringLiteral("<img src=\"%1\">").arg(server_->Url(QStringLiteral("/slow/3000?few%1").arg(i)));
  }
  html += QStringLiteral("<img src=\"%1\">").arg(server_->Url(QStringLiteral("/files/missing.png?few")));
  Show(viewer_, html);
  int most = 0;
  // The condition also takes samples: each time WaitFor evaluates it, it counts the running
  // managers and keeps the highest number seen.
  ASSERT_TRUE(WaitFor([&] {
    int running = 0;
    for (const TVlImageMgr* manager : viewer_.PendingImages()) running += manager->Running() ? 1 : 0;
    most = std::max(most, running);
    // Both lists have to be empty, since a download that is over moves from the pending to the
    // finished pictures before it is handed over.
    return viewer_.PendingImages().isEmpty() && viewer_.FinishedImages().isEmpty();
  }));
  // Exactly 2 is asked for, not just at most 2: a view that loaded one picture after another would
  // fail as well.
  EXPECT_EQ(most, 2);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("few")), 6);
  Pump(300);  // failed pictures (an error, a body that is no picture) are not tried again
  EXPECT_EQ(server_->RequestCount(QStringLiteral("few")), 6);
  EXPECT_EQ(Picture(viewer_, ImageUrl(QStringLiteral("missing.png"), QStringLiteral("few"))), MissingImageMark());
  EXPECT_EQ(Picture(viewer_, QUrl(server_->Url(QStringLiteral("/slow/3000?few0")))), MissingImageMark());
  EXPECT_TRUE(cache_->Entries().empty());
}

TEST_F(HTMLViewerTest, ANewDocumentOrTheViewsEndStopsItsDownloads) {
  auto view = std::make_unique<TVlHTMLViewer>();
  view->SetAllowRemoteContent(true);
  Show(*view, QStringLiteral("<img src=\"%1\">").arg(server_->Url(QStringLiteral("/slow/200000?stop"))));
  // Waits until the server has seen the request, so the next document really interrupts a download
  // under way and not one that has yet to start.
  ASSERT_TRUE(WaitFor([] { return server_->RequestCount(QStringLiteral("stop")) == 1; }));
  Show(*view, QStringLiteral("<p>nowy</p>"));
  EXPECT_TRUE(view->PendingImages().isEmpty());
  Show(*view, QStringLiteral("<img src=\"%1\">").arg(server_->Url(QStringLiteral("/slow/200000?end"))));
  ASSERT_TRUE(WaitFor([] { return server_->RequestCount(QStringLiteral("end")) == 1; }));
  // Destroys the view in the middle of a download. Nothing is left to compare afterwards; the pump
  // only gives late network events time to arrive, and none of them may touch the view that is
  // gone.
  view.reset();
  Pump(200);
}

TEST_F(HTMLViewerTest, LocalFilesOutsideTheAllowedFoldersAreNeverRead) {
  const QString allowed = dir_.filePath(QStringLiteral("mail"));
  const QString outside = dir_.filePath(QStringLiteral("private"));
  QDir().mkpath(allowed);
  QDir().mkpath(outside);
  WriteFile(allowed + QStringLiteral("/inside.png"), Png(Qt::blue));
  WriteFile(outside + QStringLiteral("/secret.png"), Png(Qt::red));
  WriteFile(outside + QStringLiteral("/secret.html"), "<p>tajne</p>");
  // The link has an allowed path but its target lies outside, so a check of the path as written
  // would let it through.
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.png"), allowed + QStringLiteral("/link.png")));
  // The blank and the # matter: in a URL that is not escaped, # starts a fragment and would cut
  // the file name short, and with it the base for relative sources.
  const QString page = allowed + QStringLiteral("/message #1.html");
  // The secret picture is named in four ways: by a relative path with .., through the link, as a
  // file URL and as a plain absolute path. Only inside.png may appear.
  WriteFile(page,
            "<html><head><meta charset=utf-8></head><body><p>wiadomość</p>"
            "<img src=\"inside.png\"><img src=\"../private/secret.png\"><img src=\"link.png\">"
            "<img src=\"" + QUrl::fromLocalFile(outside + QStringLiteral("/secret.png")).toEncoded() + "\">"
            "<img src=\"" + QFile::encodeName(outside) + "/secret.png\">"
            "<a href=\"../private/secret.html\">link</a></body></html>");

  // No folder has been allowed explicitly; loading the page is enough for the picture beside it to
  // show.
  ASSERT_TRUE(viewer_.LoadFromFile(page));
  ASSERT_TRUE(WaitFor([this] { return !viewer_.Busy(); }));
  viewer_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer_));
  // The sources are resolved against the document's own base, which gives the addresses under
  // which it keeps its pictures.
  const QUrl base = viewer_.document()->baseUrl();
  EXPECT_TRUE(Shows(viewer_, base.resolved(QUrl(QStringLiteral("inside.png"))), Qt::blue));
  for (const QString& src : {QStringLiteral("../private/secret.png"), QStringLiteral("link.png"),
                             QUrl::fromLocalFile(outside + QStringLiteral("/secret.png")).toString(),
                             outside + QStringLiteral("/secret.png")}) {
    EXPECT_FALSE(Shows(viewer_, base.resolved(QUrl(src)), Qt::red)) << src.toStdString();
  }
  // Not a red pixel anywhere on the screen.
  const QImage shot = viewer_.viewport()->grab().toImage();
  int red = 0;
  // Blue is counted as well, because no red at all would also be true of a picture that was never
  // painted.
  int blue = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      red += shot.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
      blue += shot.pixelColor(x, y) == QColor(Qt::blue) ? 1 : 0;
    }
  }
  EXPECT_EQ(red, 0);
  EXPECT_GT(blue, 0);

  // The link out of the folder is not followed.
  bool offered = false;
  // The handler only notes the click and leaves its bool alone, so the decision not to follow the
  // link is the view's own.
  viewer_.OnHotSpotTargetClick = [&offered](const QString&, const QUrl&, bool&) { offered = true; };
  emit viewer_.anchorClicked(QUrl(QStringLiteral("../private/secret.html")));
  Pump(50);
  EXPECT_TRUE(offered);
  EXPECT_TRUE(viewer_.toPlainText().contains(QStringLiteral("wiadomość")));
  EXPECT_FALSE(viewer_.toPlainText().contains(QStringLiteral("tajne")));
  // A folder the owner adds is allowed.
  viewer_.AddAllowedFolder(outside);
  emit viewer_.anchorClicked(QUrl(QStringLiteral("../private/secret.html")));
  // The same link now works, so the folder was what stopped it before and not a wrong address.
  ASSERT_TRUE(WaitFor([this] { return viewer_.toPlainText().contains(QStringLiteral("tajne")); }));
}

TEST_F(HTMLViewerTest, DataAddressesShowAndOtherSchemesGoToTheOwner) {
  QList<QUrl> asked;
  // Answers cid:part1 only. For cid:other the handled flag stays false, and the view has to fall
  // back to the missing mark.
  viewer_.OnResourceRequest = [&asked](const QUrl& url, int type, QByteArray& content, bool& handled) {
    asked.append(url);
    if (type == QTextDocument::ImageResource && url.toString() == QStringLiteral("cid:part1")) {
      content = Png(Qt::green);
      handled = true;
    }
  };
  const QString html = QStringLiteral("<p>x</p><img src=\"data:image/png;base64,%1\"><img src=\"cid:part1\">"
                                      "<img src=\"cid:other\">")
                           .arg(QString::fromLatin1(Png(Qt::blue).toBase64()));
  Show(viewer_, html);
  const QUrl data(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(Png(Qt::blue).toBase64()));
  EXPECT_TRUE(Shows(viewer_, data, Qt::blue));
  EXPECT_TRUE(Shows(viewer_, QUrl(QStringLiteral("cid:part1")), Qt::green));
  EXPECT_EQ(Picture(viewer_, QUrl(QStringLiteral("cid:other"))), MissingImageMark());
  // Two questions, one for each cid address. The data address is decoded without asking, and the
  // look-ups by Shows and Picture above do not ask again.
  EXPECT_EQ(asked.size(), 2);

  // Without pictures nothing is shown and the owner is not asked.
  TVlHTMLViewer blind;
  blind.SetViewImages(false);
  // The copied handler still refers to the same list, so an unchanged size of 2 proves that the
  // blind view asked nothing.
  blind.OnResourceRequest = viewer_.OnResourceRequest;
  Show(blind, html);
  EXPECT_FALSE(Shows(blind, data, Qt::blue));
  EXPECT_FALSE(Shows(blind, QUrl(QStringLiteral("cid:part1")), Qt::green));
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(HTMLViewerTest, CyrillicTextStaysIntact) {
  const QString text = QStringLiteral("Съешь же ещё этих мягких французских булок");
  // A string is already Unicode, so this part tests the view without any charset; the loop then
  // adds the decoding of bytes.
  viewer_.LoadFromString(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
  EXPECT_EQ(viewer_.toPlainText(), text);
  for (const char* charset : {"windows-1251", "utf-8", "koi8-r"}) {
    const QString html = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">"
                                        "</head><body><p>%2</p></body></html>")
                             .arg(QString::fromLatin1(charset), text);
    const QString file = dir_.filePath(QString::fromLatin1(charset) + QStringLiteral(".html"));
    // The bytes are written in the charset that the page's meta tag names, so the text survives
    // only if the viewer follows that declaration.
    WriteFile(file, NamedCharset::Find(charset)->Encode(html));
    ASSERT_TRUE(viewer_.LoadFromFile(file));
    EXPECT_EQ(viewer_.toPlainText(), text) << charset;
    EXPECT_EQ(viewer_.FileName(), file);
  }
}

// The plain text is "Kot i pies.", a paragraph separator at position 11, and "Drugi kot." from 12
// on. That puts the two hits at 0 and 18 and the i of "Drugi" at 16.
TEST_F(HTMLViewerTest, FindSelectsHitsFromTheTopAndWarnsOnce) {
  viewer_.LoadFromString(QStringLiteral("<p>Kot i pies.</p><p>Drugi kot.</p>"));
  QTextCursor end(viewer_.document());
  end.movePosition(QTextCursor::End);
  viewer_.setTextCursor(end);  // no selection: the search starts at the top anyway
  viewer_.ShowFindDialog();
  TVlFindDialog* dialog = viewer_.FindDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetFindText(QStringLiteral("kot"));
  // Has to exist before the click that brings up the warning; it collects the text and icon of
  // message boxes for the checks below.
  DialogCloser closer;
  auto* next = dialog->findChild<QPushButton*>(QStringLiteral("FindNextButton"));
  QTest::mouseClick(next, Qt::LeftButton);
  // "kot" finds "Kot", since case is ignored until SetMatchCase turns it on.
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 0);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(viewer_.textCursor().selectedText(), QStringLiteral("kot"));
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 18);
  EXPECT_TRUE(closer.Texts.isEmpty());
  // The third click finds nothing more and must give exactly one warning.
  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_EQ(closer.Texts.size(), 1);
  EXPECT_EQ(closer.Texts[0], QStringLiteral("Zakończono przeszukiwanie dokumentu."));
  EXPECT_EQ(closer.Icons[0], QMessageBox::Warning);
  // Case and direction.
  dialog->SetMatchCase(true);
  // A fresh cursor stands at the top with no selection, so the next hit depends on the case option
  // and not on the last one.
  viewer_.setTextCursor(QTextCursor(viewer_.document()));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(closer.Texts.size(), 1);
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 18);  // "Kot" does not match
  dialog->SetDown(false);
  dialog->SetFindText(QStringLiteral("i"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 16);  // "Drugi", backwards from "kot"
}

// In "Kotek i kot." the first hit lies inside a longer word at 0, while the separate word starts
// at 8. The two positions tell the option off from on.
TEST_F(HTMLViewerTest, FindHonoursTheWholeWordOption) {
  viewer_.LoadFromString(QStringLiteral("<p>Kotek i kot.</p>"));
  viewer_.ShowFindDialog();
  TVlFindDialog* dialog = viewer_.FindDialog();
  ASSERT_NE(dialog, nullptr);
  // The views hide the option; it is off until set.
  EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("WholeWordBox"))->isHidden());
  EXPECT_FALSE(dialog->WholeWord());
  dialog->SetFindText(QStringLiteral("kot"));
  auto* next = dialog->findChild<QPushButton*>(QStringLiteral("FindNextButton"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 0);  // inside "Kotek"
  dialog->SetWholeWord(true);
  viewer_.setTextCursor(QTextCursor(viewer_.document()));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(viewer_.textCursor().selectionStart(), 8);
  EXPECT_EQ(viewer_.textCursor().selectedText(), QStringLiteral("kot"));
}

TEST_F(HTMLViewerTest, PagesTwoToThreePrintedToPdfGiveTwoPages) {
  QString html;
  // 400 paragraphs fill at least the four pages checked below, so pages 2 to 3 leave something out
  // at both ends.
  for (int i = 0; i < 400; ++i) html += QStringLiteral("<p>Wiersz %1 wydruku</p>").arg(i);
  viewer_.LoadFromString(html);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString pdf = dir_.filePath(QStringLiteral("out.pdf"));
  printer.setOutputFileName(pdf);
  EXPECT_GE(viewer_.PrintPageCount(printer), 4);
  viewer_.PrintPages(printer, 2, 3);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // Each page object in the PDF has this type entry. The line break in the pattern keeps the page
  // tree's "/Type /Pages" from being counted.
  EXPECT_EQ(bytes.count("/Type /Page\n"), 2);
}

TEST_F(HTMLViewerTest, WebPagesLoadInTheBackgroundThroughTheCache) {
  viewer_.SetAllowRemoteContent(true);
  QList<bool> processing;
  viewer_.OnProcessing = [&processing](bool busy) { processing.append(busy); };
  viewer_.LoadFromString(QStringLiteral("<p>start</p>"));
  const QUrl page(server_->Url(QStringLiteral("/files/page.html?web")));
  emit viewer_.anchorClicked(page);
  EXPECT_TRUE(viewer_.Processing());  // the call returned before the page arrived
  EXPECT_TRUE(viewer_.toPlainText().contains(QStringLiteral("start")));
  ASSERT_TRUE(WaitFor([this] { return viewer_.toPlainText().contains(QStringLiteral("Strona z sieci")); }));
  // Exactly one start and one end: loading the string before did not report any processing.
  EXPECT_EQ(processing, (QList<bool>{true, false}));
  EXPECT_EQ(viewer_.document()->baseUrl(), page);
  // From the cache next time; fetched anew on reload.
  viewer_.LoadFromString(QStringLiteral("<p>start</p>"));
  viewer_.Navigate(page);
  // Checked without waiting, because a cached page has to be shown before Navigate returns.
  EXPECT_TRUE(viewer_.toPlainText().contains(QStringLiteral("Strona z sieci")));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("page.html?web")), 1);
  // The second argument asks for a reload, which goes past the cache and brings the count to 2.
  viewer_.Navigate(page, true);
  ASSERT_TRUE(WaitFor([this] { return !viewer_.Processing(); }));
  EXPECT_EQ(server_->RequestCount(QStringLiteral("page.html?web")), 2);
  // The owner may take a link itself.
  viewer_.OnHotSpotTargetClick = [](const QString&, const QUrl&, bool& handled) { handled = true; };
  viewer_.LoadFromString(QStringLiteral("<p>start</p>"));
  emit viewer_.anchorClicked(page);
  Pump(100);
  EXPECT_TRUE(viewer_.toPlainText().contains(QStringLiteral("start")));
}

TEST_F(HTMLViewerTest, BrowserEventsOfTheEmbeddedViewer) {
  TVlIEViewer viewer;
  QStringList events;
  viewer.OnNavigateComplete2 = [&events](const QUrl&) { events << QStringLiteral("navigate"); };
  viewer.OnDocumentComplete = [&events](const QUrl&) { events << QStringLiteral("complete"); };
  viewer.LoadFromStrings({QStringLiteral("<p>"), QStringLiteral("<a href=\"#dol\">w dół</a></p>")});
  // Loading only starts here: events come later from the event loop, so the view is busy and
  // nothing has been reported yet.
  EXPECT_TRUE(events.isEmpty());
  EXPECT_TRUE(viewer.Busy());
  ASSERT_TRUE(WaitFor([&viewer] { return !viewer.Busy(); }));
  EXPECT_EQ(events, (QStringList{QStringLiteral("navigate"), QStringLiteral("complete")}));

  // A cancelled navigation goes nowhere.
  QList<QUrl> asked;
  viewer.SetAllowRemoteContent(true);
  viewer.OnBeforeNavigate2 = [&asked](const QUrl& url, bool& cancel) {
    asked.append(url);
    cancel = true;
  };
  const QUrl page(server_->Url(QStringLiteral("/files/page.html?cancel")));
  emit viewer.anchorClicked(page);
  Pump(100);
  // The owner is asked once, and the cancel flag stops the navigation before any request goes out.
  EXPECT_EQ(asked, QList<QUrl>{page});
  EXPECT_FALSE(viewer.Fetching());
  EXPECT_EQ(server_->RequestCount(QStringLiteral("cancel")), 0);
  // Offline: nothing from the web even when allowed.
  viewer.OnBeforeNavigate2 = nullptr;
  viewer.SetOffline(true);
  emit viewer.anchorClicked(page);
  Pump(100);
  EXPECT_EQ(server_->RequestCount(QStringLiteral("cancel")), 0);

  // Keys reach the owner first.
  int keys = 0;
  // The comma counts every key and then returns whether it was F5, so one key is taken by the
  // owner and the other is left to the view.
  viewer.OnTranslateAccelerator = [&keys](QKeyEvent& event) { return ++keys, event.key() == Qt::Key_F5; };
  QTest::keyClick(&viewer, Qt::Key_F5);
  QTest::keyClick(&viewer, Qt::Key_A);
  EXPECT_EQ(keys, 2);

  // Zoom steps stay in their range.
  viewer.SetZoom(9);
  // Values outside the range are moved to the nearer end: 9 to the highest step and -1 to the
  // lowest.
  EXPECT_EQ(viewer.Zoom(), TVlIEViewer::ZoomRangeHigh());
  viewer.SetZoom(-1);
  EXPECT_EQ(viewer.Zoom(), TVlIEViewer::ZoomRangeLow());
  viewer.SetDownloadOptions(0);
  // Options of 0 contain no flag for pictures, so they are switched off.
  EXPECT_FALSE(viewer.ViewImages());
}

}  // namespace
}  // namespace vl
