// The folder of a file an HTML view shows belongs to that document: pictures
// and links of any later document (a received message above all) never reach
// it, while the owner's folders stay allowed throughout.
#include "foundation/controls/vl_html_viewer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "foundation/tests/qt_printers.h"
#include "foundation/tests/test_http_server.h"

namespace vl {
namespace {

using test::Pump;
using test::WaitFor;

class DocumentAllowanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* folder : {"saved", "other", "mail"}) ASSERT_TRUE(QDir().mkpath(Path(folder)));
    Paint("saved/secret.png", Qt::red);
    Write("saved/secret.html", "<p>tajne</p>");
    Write("saved/page.html", "<p>zapisana</p><img src=\"secret.png\">");
    Paint("other/own.png", Qt::blue);
    Write("other/page.html", "<p>inna</p><img src=\"own.png\"><img src=\"../saved/secret.png\">");
    Paint("mail/part.png", Qt::green);
    viewer_.resize(400, 300);
    viewer_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer_));
  }

  QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  QUrl Url(const char* name) const { return QUrl::fromLocalFile(Path(name)); }

  // A picture of one colour.
  void Paint(const char* name, const QColor& colour) {
    QImage picture(12, 12, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(Path(name), "PNG"));
  }

  void Write(const char* name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // Waits for the document to complete and lays it out (which asks for its
  // pictures).
  void Settle() {
    ASSERT_TRUE(WaitFor([this] { return !viewer_.Busy(); }));
    viewer_.viewport()->repaint();
  }

  bool Shows(const QUrl& url, const QColor& colour) {
    const QImage picture = viewer_.document()->resource(QTextDocument::ImageResource, url).value<QImage>();
    return !picture.isNull() && picture.width() > 4 && picture.pixelColor(4, 4) == colour;
  }

  // Pixels of that colour on the screen.
  int OnScreen(const QColor& colour) {
    const QImage shot = viewer_.viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) count += shot.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
  }

  QTemporaryDir dir_;
  TVlHTMLViewer viewer_;
};

TEST_F(DocumentAllowanceTest, AMessageShownAfterASavedFileNeverReachesItsFolder) {
  ASSERT_TRUE(viewer_.LoadFromFile(Path("saved/page.html")));
  Settle();
  EXPECT_TRUE(Shows(Url("saved/secret.png"), Qt::red));

  const QString message = QStringLiteral("<p>wiadomość</p><img src=\"%1\"><a href=\"%2\">link</a>")
                              .arg(Url("saved/secret.png").toString(), Url("saved/secret.html").toString());
  viewer_.ShowHTML(message);
  Settle();
  EXPECT_FALSE(Shows(Url("saved/secret.png"), Qt::red));
  EXPECT_EQ(OnScreen(Qt::red), 0);
  // Nor does a link in it open a file there.
  viewer_.Navigate(Url("saved/secret.html"));
  Pump(50);
  EXPECT_FALSE(viewer_.toPlainText().contains(QStringLiteral("tajne")));
  EXPECT_TRUE(viewer_.toPlainText().contains(QStringLiteral("wiadomość")));

  // The same with the message's own base address in that folder.
  viewer_.ShowHTML(QStringLiteral("<img src=\"secret.png\">"), Url("saved/message.html"));
  Settle();
  EXPECT_FALSE(Shows(Url("saved/secret.png"), Qt::red));
  EXPECT_EQ(OnScreen(Qt::red), 0);
}

TEST_F(DocumentAllowanceTest, EachFileReachesItsOwnFolderAndTheOwnersOnly) {
  viewer_.AddAllowedFolder(Path("mail"));
  ASSERT_TRUE(viewer_.LoadFromFile(Path("saved/page.html")));
  Settle();
  ASSERT_TRUE(viewer_.LoadFromFile(Path("other/page.html")));
  Settle();
  EXPECT_TRUE(Shows(Url("other/own.png"), Qt::blue));
  EXPECT_FALSE(Shows(Url("saved/secret.png"), Qt::red));
  EXPECT_GT(OnScreen(Qt::blue), 0);
  EXPECT_EQ(OnScreen(Qt::red), 0);

  // A link of that file to the first one opens it, and then the first file's
  // pictures show again, the second one's no longer.
  viewer_.Navigate(QUrl(QStringLiteral("../saved/page.html")));
  EXPECT_FALSE(viewer_.toPlainText().contains(QStringLiteral("zapisana")));  // refused: not its folder
  viewer_.ResourcePolicy().AddAllowedFile(Path("saved/page.html"));
  viewer_.Navigate(QUrl(QStringLiteral("../saved/page.html")));
  ASSERT_TRUE(viewer_.toPlainText().contains(QStringLiteral("zapisana")));
  Settle();
  EXPECT_TRUE(Shows(Url("saved/secret.png"), Qt::red));
  viewer_.ShowHTML(QStringLiteral("<img src=\"%1\">").arg(Url("other/own.png").toString()));
  Settle();
  EXPECT_FALSE(Shows(Url("other/own.png"), Qt::blue));

  // The owner's folder stays allowed for every document.
  viewer_.ShowHTML(QStringLiteral("<img src=\"%1\">").arg(Url("mail/part.png").toString()));
  Settle();
  EXPECT_TRUE(Shows(Url("mail/part.png"), Qt::green));
  EXPECT_GT(OnScreen(Qt::green), 0);
}

}  // namespace
}  // namespace vl
