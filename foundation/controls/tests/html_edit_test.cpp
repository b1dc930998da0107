// The HTML editor: highlighting, content in and out, commands and their
// queries, picture copies.
#include "foundation/controls/vl_html_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include "foundation/controls/tests/dialog_closer.h"
#include "foundation/controls/vl_find_dialog.h"
#include "foundation/html_routines.h"
#include "foundation/settings_types.h"
#include "foundation/tests/qt_printers.h"
#include "foundation/tests/test_http_server.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

using test::DialogCloser;
using test::WaitFor;

// Runs an HTML editor through loading, highlighting, formatting commands, clipboard, pictures and
// files, and checks each result through the editor's queries, its document or the bytes it writes.
// A fixture test normally starts with Load, which returns once the completion callback from SetUp
// has raised completed_, then picks a character range with Select and issues commands on it.
// Select and HighlightedRuns both speak in document positions, so their numbers can be compared
// with offsets in toPlainText. The two plain TEST cases do without the fixture: one calls a static
// parser, the other uses an editor that has never loaded anything.
class HTMLEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_.resize(400, 300);
    // The font is pinned because it ends up in the generated BODY style, and the golden text of
    // GetHTMLIsTheBodyWithTheSavedHeadStyles names DejaVu Sans at 10pt.
    editor_.document()->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    editor_.OnDocumentComplete = [this](const QUrl&) { ++completed_; };
  }

  // Loads html and waits for the document-complete event.
  void Load(const QString& html) {
    // Completion arrives later through the event loop, so the wait compares with the count before
    // this load. In a test's second Load the count is already 1, and only a rise to 2 ends the
    // wait.
    const int before = completed_;
    editor_.SetHTML(html);
    // A failing ASSERT leaves only Load, not the calling test, which then goes on with an editor
    // that was not made editable.
    ASSERT_EQ(completed_, before);  // never inside SetHTML
    ASSERT_TRUE(WaitFor([&] { return completed_ > before; }));
    editor_.SetEditable(true);
  }

  // The first setPosition moves anchor and caret together, the second only the caret, so the range
  // is [from, to) and equal values give a bare caret. A paragraph break counts as one position.
  void Select(int from, int to) {
    QTextCursor cursor(editor_.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor_.setTextCursor(cursor);
  }

  // Start positions of the yellow-on-black runs, in document order.
  QList<int> HighlightedRuns() const {
    // A fragment is a stretch of equal format inside one block, so a hit counts once, by its first
    // character. Two hits directly next to each other would merge into one entry.
    QList<int> runs;
    for (QTextBlock block = editor_.document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.background().color() == QColor(Qt::yellow) && format.foreground().color() == QColor(Qt::black)) {
          runs.append(it.fragment().position());
        }
      }
    }
    return runs;
  }

  TVlHTMLEdit editor_;
  int completed_ = 0;
  QTemporaryDir dir_;
};

TEST_F(HTMLEditTest, ThreeHitsHighlightedInOrderAndScrolledToTheLast) {
  QString html = QStringLiteral("<body><p>Kot pierwszy</p>");
  for (int i = 0; i < 60; ++i) html += QStringLiteral("<p>linia %1</p>").arg(i);
  html += QStringLiteral("<p>drugi KOTek</p>");
  for (int i = 0; i < 60; ++i) html += QStringLiteral("<p>wiersz %1</p>").arg(i);
  html += QStringLiteral("<p>trzeci kot</p>");
  // These paragraphs behind the last hit give the view room to scroll. Without them the scroll bar
  // would reach its end before that hit could stand at the top.
  for (int i = 0; i < 60; ++i) html += QStringLiteral("<p>koniec %1</p>").arg(i);
  html += QStringLiteral("</body>");
  Load(html);
  editor_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor_));
  const QString text = editor_.toPlainText();
  // These searches are case-sensitive, so each spelling finds its own hit, while the highlighter
  // below is given only "kot" and has to match all three. The filler words contain no "kot" in any
  // case.
  const QList<int> expected = {static_cast<int>(text.indexOf(QStringLiteral("Kot"))),
                               static_cast<int>(text.indexOf(QStringLiteral("KOT"))),
                               static_cast<int>(text.lastIndexOf(QStringLiteral("kot")))};

  DialogCloser closer;
  editor_.HighlightSearchText(QStringLiteral("kot"), true);
  QApplication::processEvents();
  EXPECT_TRUE(closer.Texts.isEmpty());
  EXPECT_EQ(HighlightedRuns(), expected);
  // Only the three letters inside "KOTek" are marked.
  QTextCursor after(editor_.document());
  // A cursor's charFormat describes the character before it. Offset 4 into "KOTek" therefore reads
  // the "e", the first letter after the marked "KOT".
  after.setPosition(expected[1] + 4);
  EXPECT_NE(after.charFormat().background().color(), QColor(Qt::yellow));

  // The last hit stands at the top of the view, and the picture shows it.
  QTextCursor last(editor_.document());
  last.setPosition(expected[2]);
  EXPECT_GT(editor_.verticalScrollBar()->value(), 0);
  // cursorRect is measured in viewport coordinates, so a top near 0 means the first visible line;
  // two pixels of slack are allowed.
  EXPECT_NEAR(editor_.cursorRect(last).top(), 0, 2);
  const QImage shot = editor_.viewport()->grab().toImage();
  int yellowTop = 0;
  int yellowBelow = 0;
  // Yellow is counted separately above and below y = 30. The earlier hits are scrolled out
  // upwards, so yellow belongs only in the top strip, and any below it would be a stray mark or a
  // wrong scroll position.
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (shot.pixelColor(x, y) != QColor(Qt::yellow)) continue;
      (y < 30 ? yellowTop : yellowBelow) += 1;
    }
  }
  EXPECT_GT(yellowTop, 20);
  EXPECT_EQ(yellowBelow, 0);

  // Highlighting again marks the same runs; nothing new appears.
  HighlightText(editor_, QStringLiteral("kot"));
  EXPECT_EQ(HighlightedRuns(), expected);
}

TEST_F(HTMLEditTest, NoHitGivesExactlyOneWarningBox) {
  DialogCloser closer;
  editor_.HighlightSearchText(QStringLiteral("kot"), true);  // no document yet
  Load(QStringLiteral("<p>pies</p>"));
  editor_.HighlightSearchText(QStringLiteral("kot"), true);
  editor_.HighlightSearchText(QStringLiteral("kot"), false);
  HighlightText(editor_, QStringLiteral("kot"));
  // Four searches without a hit leave two boxes in all. This has to be an ASSERT, since the lines
  // below read index 1.
  ASSERT_EQ(closer.Texts.size(), 2);
  EXPECT_EQ(closer.Texts[1], QStringLiteral("Zakończono przeszukiwanie dokumentu."));
  EXPECT_EQ(closer.Titles[1], QStringLiteral("Velmo Radevadiv"));
  EXPECT_EQ(closer.Icons[1], QMessageBox::Warning);
}

TEST_F(HTMLEditTest, FindDialogHighlightsAndCloses) {
  Load(QStringLiteral("<p>ala ma kota, kot ma ale</p>"));
  editor_.ShowFindDialog();
  ASSERT_NE(editor_.FindDialog(), nullptr);
  EXPECT_TRUE(editor_.FindDialog()->isVisible());
  EXPECT_TRUE(editor_.FindDialog()->Down());
  editor_.FindDialog()->SetFindText(QStringLiteral("KOT"));
  QTest::mouseClick(editor_.FindDialog()->findChild<QPushButton*>(QStringLiteral("FindNextButton")), Qt::LeftButton);
  EXPECT_FALSE(editor_.FindDialog()->isVisible());
  // One click marks every hit, not just the next one: "kot" inside "kota" at 7 and the separate
  // word at 13, both found although the search text is in capitals.
  EXPECT_EQ(HighlightedRuns().size(), 2);
}

TEST(HTMLEditHeadStyles, ExtractedInOrderAsWritten) {
  struct Case {
    const char* html;
    const char* styles;
  };
  // Each expected string is the style and comment pieces of the head joined without separators, in
  // source order and with their tags' case kept. In the first row TITLE and META drop out, while
  // STYLE and the comment remain.
  const Case cases[] = {
      {"<html><head><title>t</title><STYLE>p{}</STYLE><meta x><!-- c --></head><body>x</body></html>",
       "<STYLE>p{}</STYLE><!-- c -->"},
      {"<head><!-- a --><style type=text/css>b{}</style></head><body>", "<!-- a --><style type=text/css>b{}</style>"},
      {"<head><style>p{}</style><style>q{}</head><body>", "<style>p{}</style>"},  // no </STYLE>: nothing from there
      {"<head><!-- open <style>x</style></head><body>", ""},                      // the comment never ends
      {"<head><style>p{}</style></head>", ""},                                    // no BODY
      {"<style>p{}</style><body>", ""},                                           // no HEAD
      {"<head></head><body><style>p{}</style></body>", ""},                       // styles of the body do not count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVlHTMLEdit::ExtractHeadStyles(QString::fromLatin1(c.html)), QString::fromLatin1(c.styles)) << c.html;
  }
}

TEST_F(HTMLEditTest, GetHTMLIsTheBodyWithTheSavedHeadStyles) {
  Load(QStringLiteral("<html><head><title>Tytuł</title><style>p { margin: 0 }</style><!-- uwaga --></head>"
                      "<body><p>Ala ma <b>kota</b> i Жука</p></body></html>"));
  // The head styles come back as they were written and the title is gone, whereas the body is the
  // text Qt generates from the document, with B turned into a span of weight 700. A change in Qt's
  // HTML writer would therefore show up here too.
  const QString golden = QStringLiteral(
      "<HEAD><style>p { margin: 0 }</style><!-- uwaga --></HEAD>"
      "<body style=\" font-family:'DejaVu Sans'; font-size:10pt; font-weight:400; font-style:normal;\">\n"
      "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
      "text-indent:0px;\">Ala ma <span style=\" font-weight:700;\">kota</span> i Жука</p></body>");
  EXPECT_EQ(editor_.GetHTML(), golden);

  // A later text without head styles keeps the first one's.
  Load(QStringLiteral("<html><head><style>q{}</style></head><body>x</body></html>"));
  Load(QStringLiteral("<p>bez stylów</p>"));
  // The load in between had a style of its own, q{}, and even that did not replace the styles
  // saved by the first load.
  EXPECT_EQ(editor_.SavedHeadStyles(), QStringLiteral("<style>p { margin: 0 }</style><!-- uwaga -->"));
  EXPECT_TRUE(editor_.GetHTML().startsWith(QStringLiteral("<HEAD><style>p { margin: 0 }</style><!-- uwaga --></HEAD><body")));
  EXPECT_TRUE(editor_.GetHTML().endsWith(QStringLiteral("bez stylów</p></body>")));
}

TEST_F(HTMLEditTest, LoadingDetachesTheCommandStateHandler) {
  int changes = 0;
  Load(QStringLiteral("<p>a</p>"));
  editor_.OnCommandStateChange = [&changes] { ++changes; };
  editor_.SetBold(true);
  QTest::keyClicks(&editor_, QStringLiteral("x"));
  EXPECT_GT(changes, 0);
  editor_.SetHTML(QStringLiteral("<p>b</p>"));
  // Checked straight after SetHTML, before any event runs: the handler is dropped by the call
  // itself, not on completion. Whoever wants it must assign it again after each load.
  // OnDocumentComplete is different and survives, which Load relies on.
  EXPECT_FALSE(editor_.OnCommandStateChange);
  EXPECT_TRUE(editor_.Busy());
  ASSERT_TRUE(WaitFor([this] { return !editor_.Busy(); }));
}

TEST_F(HTMLEditTest, CommandsAgainstTheirQueries) {
  Load(QStringLiteral("<p>pierwszy akapit</p><p>drugi akapit</p>"));
  Select(0, 8);
  struct Toggle {
    const char* name;
    void (TVlHTMLEdit::*set)(bool);
    bool (TVlHTMLEdit::*get)() const;
  };
  // Each pass begins and ends with the attribute off on characters 0 to 8, so the three attributes
  // do not disturb each other.
  for (const Toggle& t : {Toggle{"bold", &TVlHTMLEdit::SetBold, &TVlHTMLEdit::GetBold},
                          Toggle{"italic", &TVlHTMLEdit::SetItalic, &TVlHTMLEdit::GetItalic},
                          Toggle{"underline", &TVlHTMLEdit::SetUnderline, &TVlHTMLEdit::GetUnderline}}) {
    EXPECT_FALSE((editor_.*t.get)()) << t.name;
    (editor_.*t.set)(true);
    EXPECT_TRUE((editor_.*t.get)()) << t.name;
    // Characters 4 to 7 carry the attribute and 8 to 11 do not; a mixed range has to read as not
    // set.
    Select(4, 12);  // half set, half not
    EXPECT_FALSE((editor_.*t.get)()) << t.name;
    // The full range must be selected again before clearing, or characters 0 to 3 would keep the
    // attribute.
    Select(0, 8);
    (editor_.*t.set)(false);
    EXPECT_FALSE((editor_.*t.get)()) << t.name;
  }

  editor_.SetFontName(QStringLiteral("Courier New"));
  EXPECT_EQ(editor_.GetFontName(), QStringLiteral("Courier New"));
  Select(4, 12);
  EXPECT_EQ(editor_.GetFontName(), QString());  // mixed
  Select(0, 8);
  for (int size = 1; size <= 7; ++size) {
    editor_.SetFontSize(size);
    EXPECT_EQ(editor_.GetFontSize(), size);
  }
  editor_.SetFontSize(8);  // not an HTML size: nothing changes
  EXPECT_EQ(editor_.GetFontSize(), 7);
  Select(4, 12);
  // Characters 4 to 7 have size 7 and the rest do not, so 0 stands for "no single size".
  EXPECT_EQ(editor_.GetFontSize(), 0);

  Select(0, 8);
  EXPECT_EQ(editor_.GetFontColor(), 0);
  editor_.SetFontColor(RGBColor(0x12, 0x80, 0xEF));
  EXPECT_EQ(editor_.GetFontColor(), RGBColor(0x12, 0x80, 0xEF));
  // The written colour fixes the channel order. Swapping red and blue in both setter and getter
  // would still pass the line above, but would give #ef8012 here.
  EXPECT_TRUE(editor_.GetHTML().contains(QStringLiteral("color:#1280ef")));
  Select(4, 12);
  EXPECT_EQ(editor_.GetFontColor(), 0);  // mixed colours read as black

  // Each value differs from the one before, so within the loop a command that did nothing would be
  // noticed at the next query.
  for (int alignment : {3, 1, 2, 0}) {
    editor_.SetAlignment(alignment);
    EXPECT_EQ(editor_.GetAlignment(), alignment);
  }
  editor_.SetAlignment(3);
  editor_.SetAlignment(4);  // sends nothing
  EXPECT_EQ(editor_.GetAlignment(), 3);

  // The first paragraph has 15 characters and its break sits at 15, so the second starts at 16 and
  // position 20 lies inside it. Touching part of a paragraph is enough to include it.
  Select(0, 20);  // both paragraphs
  editor_.InsertOrderedList();
  EXPECT_TRUE(editor_.GetOrderedList());
  EXPECT_FALSE(editor_.GetUnorderedList());
  // The same list object on both blocks means one list with two items, not two lists of one.
  EXPECT_EQ(editor_.document()->firstBlock().textList(), editor_.document()->lastBlock().textList());
  editor_.InsertUnorderedList();
  EXPECT_TRUE(editor_.GetUnorderedList());
  EXPECT_TRUE(editor_.GetHTML().contains(QStringLiteral("<ul")));
  // The command toggles: on another kind of list it converts, on its own kind it removes the list
  // and leaves plain paragraphs.
  editor_.InsertUnorderedList();
  EXPECT_FALSE(editor_.GetUnorderedList());
  EXPECT_EQ(editor_.document()->firstBlock().textList(), nullptr);

  Select(0, 0);
  editor_.Indent();
  editor_.Indent();
  EXPECT_EQ(editor_.textCursor().blockFormat().indent(), 2);
  editor_.Outdent();
  editor_.Outdent();
  // One step more than was indented: the level stops at 0 and does not turn negative.
  editor_.Outdent();
  EXPECT_EQ(editor_.textCursor().blockFormat().indent(), 0);

  editor_.InsertHorizontalRule();
  EXPECT_TRUE(editor_.GetHTML().contains(QStringLiteral("<hr")));
}

TEST_F(HTMLEditTest, ClipboardUndoAndLinks) {
  Load(QStringLiteral("<p>ala ma kota</p>"));
  Select(0, 0);
  EXPECT_FALSE(editor_.CanCopy());
  EXPECT_FALSE(editor_.CanCut());
  Select(0, 3);
  EXPECT_TRUE(editor_.CanCopy());
  EXPECT_TRUE(editor_.CanCut());
  editor_.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ala"));
  editor_.CutToClipboard();
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral(" ma kota"));
  EXPECT_TRUE(editor_.CanUndo());
  EXPECT_TRUE(editor_.CanPaste());
  editor_.PasteFromClipboard();
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("ala ma kota"));
  // Cut and paste are separate undo steps, so one Undo takes back the paste and leaves the cut in
  // place.
  editor_.Undo();
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral(" ma kota"));
  EXPECT_TRUE(editor_.CanRedo());
  editor_.Redo();
  EXPECT_EQ(editor_.toPlainText(), QStringLiteral("ala ma kota"));
  editor_.SetEditable(false);
  // The clipboard still holds text here; being read-only is enough to refuse a paste.
  EXPECT_FALSE(editor_.CanPaste());
  editor_.SetEditable(true);

  Select(7, 11);
  editor_.CreateLink(QStringLiteral("http://example.com/kot"));
  EXPECT_TRUE(editor_.GetHTML().contains(QStringLiteral("<a href=\"http://example.com/kot\">")));
  QTextCursor inLink(editor_.document());
  inLink.setPosition(9);
  EXPECT_EQ(inLink.charFormat().anchorHref(), QStringLiteral("http://example.com/kot"));

  // An empty address asks for one; a cancelled question changes nothing.
  DialogCloser closer;
  Select(0, 3);
  editor_.CreateLink(QString());
  ASSERT_EQ(closer.Texts.size(), 1);
  EXPECT_FALSE(editor_.GetHTML().contains(QStringLiteral("http://example.com/ala")));
  closer.Answer = QStringLiteral("http://example.com/ala");
  // The range 0 to 3 is still selected after the cancelled question, so the address now given in
  // Answer lands on "ala".
  editor_.CreateLink(QString());
  EXPECT_TRUE(editor_.GetHTML().contains(QStringLiteral("<a href=\"http://example.com/ala\">")));
}

TEST_F(HTMLEditTest, PicturesAreTemporaryCopiesThatDeleteTempImagesRemoves) {
  Load(QStringLiteral("<p>obrazki: </p>"));
  editor_.moveCursor(QTextCursor::End);
  QImage blue(8, 8, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const QString original = dir_.filePath(QStringLiteral("niebieski.png"));
  ASSERT_TRUE(blue.save(original));

  editor_.InsertImage(original, false);
  ASSERT_EQ(editor_.TempImages().size(), 1);
  const QString copy = editor_.TempImages()[0];
  // Canonical paths resolve symbolic links, so a mere link to the original would not pass as a
  // copy.
  EXPECT_NE(QFileInfo(copy).canonicalFilePath(), QFileInfo(original).canonicalFilePath());
  EXPECT_EQ(QImage(copy).pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_TRUE(editor_.GetHTML().contains(QUrl::fromLocalFile(copy).toString()));
  EXPECT_FALSE(editor_.GetHTML().contains(QStringLiteral("niebieski")));
  // The copy is allowed to show.
  const QImage shown = editor_.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(copy)).value<QImage>();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));

  // A picture on the clipboard: through the paste command and through Ctrl+V.
  QImage red(6, 6, QImage::Format_RGB32);
  red.fill(Qt::red);
  QApplication::clipboard()->setImage(red);
  EXPECT_TRUE(editor_.CanPaste());
  editor_.PasteFromClipboard();
  editor_.setFocus();
  QTest::keyClick(&editor_, Qt::Key_V, Qt::ControlModifier);
  // One inserted file and two pastes. Index 0 is the blue picture, so the loop over the red ones
  // starts at 1.
  ASSERT_EQ(editor_.TempImages().size(), 3);
  for (qsizetype i = 1; i < 3; ++i) {
    EXPECT_EQ(QImage(editor_.TempImages()[i]).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(editor_.GetHTML().contains(QUrl::fromLocalFile(editor_.TempImages()[i]).toString()));
  }

  // A copy that cannot be made is an error and inserts nothing.
  const QString before = editor_.GetHTML();
  EXPECT_THROW(editor_.InsertImage(dir_.filePath(QStringLiteral("brak.png")), false), EVelmoError);
  EXPECT_EQ(editor_.GetHTML(), before);

  const QStringList copies = editor_.TempImages();
  // Four, although only three pictures were inserted: the failed InsertImage has left its name in
  // the list as well. The list is copied beforehand because DeleteTempImages empties it.
  ASSERT_EQ(copies.size(), 4);
  editor_.DeleteTempImages();
  EXPECT_TRUE(editor_.TempImages().isEmpty());
  for (const QString& name : copies) EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(original));
}

TEST_F(HTMLEditTest, SaveToFileKeepsEveryCharacterAndLoadFromFileDecodes) {
  Load(QStringLiteral("<p>Zażółć Жук</p><p>drugi</p>"));
  const QString saved = dir_.filePath(QStringLiteral("body.html"));
  editor_.SaveToFile(saved);
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  EXPECT_FALSE(bytes.contains("<body"));
  // Polish letters are written as single bytes, ż as BF and ł as B3 for instance. Cyrillic has no
  // place in that encoding and becomes decimal references: Ж is U+0416, which is 1046.
  EXPECT_TRUE(bytes.contains("Za\xBF\xF3\xB3\xE6 &#1046;&#1091;&#1082;</p>\r\n<p"));
  // With every CR LF pair taken out, any line feed left would be a bare one. The replacement works
  // on a copy, since bytes is checked again below.
  EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "").contains('\n'));  // every line ends with CR LF
  EXPECT_TRUE(bytes.endsWith("\r\n"));

  ASSERT_TRUE(editor_.LoadFromFile(saved));
  ASSERT_TRUE(WaitFor([this] { return !editor_.Busy(); }));
  // (The line end behind the last paragraph reads as a blank.)
  EXPECT_EQ(editor_.toPlainText().trimmed(), QStringLiteral("Zażółć Жук\ndrugi"));
  // A missing file is reported by a false return when loading, whereas a failed save throws.
  EXPECT_FALSE(editor_.LoadFromFile(dir_.filePath(QStringLiteral("brak.html"))));
  EXPECT_THROW(editor_.SaveToFile(dir_.filePath(QStringLiteral("no/such/folder/x.html"))), std::runtime_error);
}

TEST(HTMLEditWithoutDocument, CommandsAndQueriesDoNothing) {
  TVlHTMLEdit editor;
  // GetDocument stays null until something is loaded, and each command and query has to cope with
  // that.
  EXPECT_EQ(editor.GetDocument(), nullptr);
  editor.SetBold(true);
  editor.SetFontSize(3);
  editor.InsertOrderedList();
  // With a document a missing picture throws; here the call must return quietly, and TempImages
  // below shows that it lists no name either.
  editor.InsertImage(QStringLiteral("/nonexistent.png"), false);
  // An empty address would normally open a question. No DialogCloser stands by here, so the call
  // has to return without asking.
  editor.CreateLink(QString());
  editor.Undo();
  EXPECT_FALSE(editor.GetBold());
  EXPECT_EQ(editor.GetFontSize(), 0);
  EXPECT_EQ(editor.GetFontName(), QString());
  EXPECT_EQ(editor.GetFontColor(), 0);
  EXPECT_FALSE(editor.CanPaste());
  EXPECT_EQ(editor.GetHTML(), QString());
  EXPECT_TRUE(editor.TempImages().isEmpty());
}

}  // namespace
}  // namespace vl
