// The letter spin edit's edge cases as one table: stepping with the button
// and the arrow keys (ends, Increment), typing (refused characters beep and
// drop, lower case until leaving), EditorEnabled, ReadOnly, the Polish and
// "<>|" alphabets, an empty alphabet, and leaving the control; then pasting,
// Tab, and the button's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/controls/spin_char.h"
#include "foundation/controls/tests/type_text.h"

namespace vl {
namespace {

// The order of the letters is the order of stepping: Ł stands between L and M, and Ż comes last,
// after Ź.
const QString kPolish = QString::fromUtf8("ABCĆDEFGHIJKLŁMNOPQRSŚTUVWXYZŹŻ");

// Replaces the beep with a counter, so a test can tell a refused key from one that was accepted or
// silently ignored.
class CountingSpinChar : public TSpinChar {
 public:
  using TSpinChar::TSpinChar;
  int Beeps = 0;

 protected:
  void Beep() override { ++Beeps; }
};

// Shows the control in a window next to a plain line edit, which gives the focus somewhere to go.
// Each test gets a new window; both children are parented to it and go with it, so the raw
// pointers are not deleted.
class SpinCharTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&Window);
    Spin = new CountingSpinChar(&Window);
    Other = new QLineEdit(&Window);
    layout->addWidget(Spin);
    layout->addWidget(Other);
    Window.show();
    // Widgets receive keyboard focus only in the active window; without this the setFocus calls
    // and the focus checks below could have no effect.
    QApplication::setActiveWindow(&Window);
    Spin->setFocus();
  }

  // Runs one step: "up" / "down" (the button), "Up" / "Down" (the keys),
  // "type:<text>", "backspace", "enter", "leave", "letter:<c>", "text:<t>"
  // (set as it is, cursor at the end).
  void Step(const QString& step) {
    // Everything after the first colon is the argument: "type:c" gives "c", and "text:" gives an
    // empty string, which clears the control. "letter:" needs at least one character, because its
    // first one is taken.
    const QString arg = step.section(u':', 1);
    if (step == QLatin1String("up")) {
      QTest::mouseClick(Spin->UpButton(), Qt::LeftButton);
    } else if (step == QLatin1String("down")) {
      QTest::mouseClick(Spin->DownButton(), Qt::LeftButton);
    } else if (step == QLatin1String("Up")) {
      QTest::keyClick(Spin, Qt::Key_Up);
    } else if (step == QLatin1String("Down")) {
      QTest::keyClick(Spin, Qt::Key_Down);
    } else if (step.startsWith(QLatin1String("type:"))) {
      test::TypeText(Spin, arg);
    } else if (step == QLatin1String("backspace")) {
      QTest::keyClick(Spin, Qt::Key_Backspace);
    } else if (step == QLatin1String("enter")) {
      QTest::keyClick(Spin, Qt::Key_Return);
    } else if (step == QLatin1String("leave")) {
      // The focus goes away and comes straight back, so that leaving is handled and later steps
      // still find the control focused.
      Other->setFocus();
      Spin->setFocus();
    } else if (step.startsWith(QLatin1String("letter:"))) {
      Spin->SetLetter(arg.front());
    } else if (step.startsWith(QLatin1String("text:"))) {
      Spin->setText(arg);
    } else {
      // A misspelt step is reported but does not stop the run; the trace set in EdgeCases adds the
      // case name.
      ADD_FAILURE() << "unknown step " << step.toStdString();
    }
  }

  QWidget Window;
  CountingSpinChar* Spin = nullptr;
  QLineEdit* Other = nullptr;
};

TEST_F(SpinCharTest, EdgeCases) {
  // One row of the table. Start is put in with setText and is not checked against Alfabet, which
  // lets a case begin from "5". Beeps is the total over all Steps.
  struct Case {
    const char* Name;
    QString Alfabet;
    int Increment;
    bool EditorEnabled;
    bool ReadOnly;
    QString Start;
    QStringList Steps;
    QString Expected;
    int Beeps;
  };
  const QString abc = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const QString lt = QStringLiteral("<>|");
  const auto u = [](const char* text) { return QString::fromUtf8(text); };
  // Stepping is expected to go by zero-based position. With Increment 2, Y at 24 would reach 26,
  // past Z at 25, so it stays Y instead of stopping at Z; E at 4 goes to 2 and then to A at 0. "5"
  // has no position: down leaves it, up gives the first letter. Steps stopped at an end make no
  // beep, while read-only ones beep each time.
  const std::vector<Case> cases = {
      {"up from Y", abc, 1, true, false, "Y", {"up"}, "Z", 0},
      {"up from Z stays", abc, 1, true, false, "Z", {"up", "Up"}, "Z", 0},
      {"down from A stays", abc, 1, true, false, "A", {"down", "Down"}, "A", 0},
      {"keys step", abc, 1, true, false, "B", {"Up", "Up", "Down"}, "C", 0},
      {"increment 2 past the end", abc, 2, true, false, "Y", {"up"}, "Y", 0},
      {"increment 2 down", abc, 2, true, false, "E", {"down", "Down"}, "A", 0},
      {"not in the alphabet: down does nothing", abc, 1, true, false, "5", {"down"}, "5", 0},
      {"not in the alphabet: up from position 0", abc, 1, true, false, "5", {"up"}, "A", 0},
      {"lower case until leaving", abc, 1, true, false, "", {"type:c"}, "c", 0},
      {"leaving upper-cases", abc, 1, true, false, "", {"type:c", "leave"}, "C", 0},
      {"a digit beeps", abc, 1, true, false, "B", {"type:5"}, "B", 1},
      {"carriage return beeps", abc, 1, true, false, "B", {"enter"}, "B", 1},
      {"backspace deletes", abc, 1, true, false, "B", {"text:B", "backspace"}, "", 0},
      {"empty text on leaving", abc, 1, true, false, "B", {"text:", "leave"}, "A", 0},
      {"outside the alphabet on leaving", abc, 1, true, false, "", {"text:" + u("Ż"), "leave"}, "A", 0},
      {"editor disabled refuses letters", abc, 1, false, false, "B", {"type:c"}, "B", 1},
      {"editor disabled refuses backspace", abc, 1, false, false, "B", {"text:B", "backspace"}, "B", 1},
      {"editor disabled still steps", abc, 1, false, false, "B", {"up", "Up"}, "D", 0},
      {"read-only beeps", abc, 1, true, true, "B", {"up", "down", "Up", "Down"}, "B", 4},
      {"polish: ł typed", kPolish, 1, true, false, "", {"type:" + u("ł")}, u("ł"), 0},
      {"polish: ł upper-cased on leaving", kPolish, 1, true, false, "", {"type:" + u("ł"), "leave"}, u("Ł"), 0},
      {"polish: ś ż ź accepted", kPolish, 1, true, false, "", {"type:" + u("śżź")}, u("śżź"), 0},
      {"polish: letter ż", kPolish, 1, true, false, "A", {"letter:" + u("ż")}, u("Ż"), 0},
      {"polish: up from Ł", kPolish, 1, true, false, u("Ł"), {"up"}, "M", 0},
      {"polish: down from Ł", kPolish, 1, true, false, u("Ł"), {"down"}, "L", 0},
      {"polish: up to Ż and no further", kPolish, 1, true, false, u("Ź"), {"up", "up"}, u("Ż"), 0},
      {"quotes: a refused", lt, 1, true, false, ">", {"type:a"}, ">", 1},
      {"quotes: letter A gives <", lt, 1, true, false, ">", {"letter:A"}, "<", 0},
      {"quotes: | typed", lt, 1, true, false, "", {"type:|"}, "|", 0},
      {"quotes: up from >", lt, 1, true, false, ">", {"up", "up"}, "|", 0},
      {"empty alphabet refuses typing", "", 1, true, false, "", {"type:a", "type: "}, "", 2},
      {"empty alphabet: letter gives #0", "", 1, true, false, "", {"letter:x"}, QString(QChar(u'\0')), 0},
      {"empty alphabet: leaving keeps it", "", 1, true, false, "", {"leave"}, "", 0},
  };
  // One control serves all cases, so every property a case depends on is set again here; otherwise
  // a read-only or disabled state would carry over to the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Spin->SetAlfabet(c.Alfabet);
    Spin->SetIncrement(c.Increment);
    Spin->SetEditorEnabled(c.EditorEnabled);
    Spin->setReadOnly(c.ReadOnly);
    Spin->setText(c.Start);
    // With the start text selected, an accepted key replaces it and a refused one must leave it:
    // "B" followed by a typed 5 stays "B".
    Spin->selectAll();
    Spin->setFocus();
    // Reset last, so that beeps from earlier cases or from the setup above are not counted.
    Spin->Beeps = 0;
    for (const QString& step : c.Steps) Step(step);
    EXPECT_EQ(Spin->text(), c.Expected) << Spin->text().toStdString();
    EXPECT_EQ(Spin->Beeps, c.Beeps);
  }
}

TEST_F(SpinCharTest, DefaultsLetterAndCheckValue) {
  // This control has no parent and is never shown, so the values and checks here need neither a
  // window nor focus.
  TSpinChar fresh;
  EXPECT_EQ(fresh.text(), QStringLiteral("A"));
  EXPECT_EQ(fresh.Letter(), QChar(u'A'));
  EXPECT_EQ(fresh.Alfabet(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(fresh.Increment(), 1);
  EXPECT_TRUE(fresh.EditorEnabled());
  EXPECT_TRUE(fresh.AutoSelect());
  fresh.setText(QString());
  EXPECT_EQ(fresh.Letter(), QChar(u'\0'));
  // SetLetter upper-cases its argument before looking it up, but CheckValue does not: 'q' is then
  // outside the alphabet and the first letter is returned.
  fresh.SetLetter(QChar(u'q'));
  EXPECT_EQ(fresh.text(), QStringLiteral("Q"));
  EXPECT_EQ(fresh.CheckValue(QChar(u'q')), QChar(u'A'));  // case-sensitive
  EXPECT_TRUE(fresh.IsValidChar(QChar(u'\t')));
  EXPECT_FALSE(fresh.IsValidChar(QChar(u'\r')));
  fresh.SetEditorEnabled(false);
  EXPECT_TRUE(fresh.IsValidChar(QChar(u'\t')));  // Tab still passes
  EXPECT_FALSE(fresh.IsValidChar(QChar(u'\b')));
}

TEST_F(SpinCharTest, PastingAndCuttingNeedAnEnabledEditor) {
  QApplication::clipboard()->setText(QStringLiteral("K"));
  Spin->SetEditorEnabled(false);
  Spin->setText(QStringLiteral("B"));
  // Cutting acts only on a selection and pasting replaces it, so with "B" selected either one
  // would change the text if it got through.
  Spin->selectAll();
  QTest::keyClick(Spin, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(Spin, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Spin->text(), QStringLiteral("B"));

  Spin->SetEditorEnabled(true);
  Spin->selectAll();
  // The selected "B" is replaced, leaving "K" alone. The beep count, which runs from the start of
  // the test, shows that the refused shortcuts were silent too.
  QTest::keyClick(Spin, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Spin->text(), QStringLiteral("K"));
  EXPECT_EQ(Spin->Beeps, 0);
}

TEST_F(SpinCharTest, TabLeavesTheControlAndEnteringSelectsTheText) {
  Spin->SetEditorEnabled(false);
  Spin->setText(QStringLiteral("D"));
  QTest::keyClick(Spin, Qt::Key_Tab);
  EXPECT_TRUE(Other->hasFocus());
  // Any earlier selection is dropped first, so the one checked after the focus returns must come
  // from entering the control.
  Spin->deselect();
  Spin->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(Spin->selectedText(), QStringLiteral("D"));
  Spin->SetAutoSelect(false);
  Other->setFocus();
  Spin->deselect();
  // QLineEdit selects its text by itself when the focus arrives by Tab, so the check with
  // AutoSelect off uses another reason.
  Spin->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(Spin->selectedText().isEmpty());
}

TEST_F(SpinCharTest, TheButtonSitsAtTheRightEdgeAndTheHeightHasAFloor) {
  Spin->resize(80, 40);
  const QRect button = Spin->Button()->geometry();
  EXPECT_EQ(button.width(), TSpinChar::kButtonWidth);
  // QRect::right() is left + width - 1. For a width of 80 the button ends at column 76, leaving
  // columns 77 to 79 free.
  EXPECT_EQ(button.right(), Spin->width() - 4);
  EXPECT_EQ(button.top(), 2);
  // For a height of 40 the button covers rows 2 to 36, which leaves three rows free below it.
  EXPECT_EQ(button.height(), Spin->height() - 5);
  // The text margin is wider than the button by 2 pixels, which keeps the text from running under
  // it.
  EXPECT_EQ(Spin->textMargins().right(), TSpinChar::kButtonWidth + 2);
  // With the widget's own minimum removed, QWidget would accept a height of 3, so the floor has to
  // come from the control's handling of the resize.
  Spin->setMinimumHeight(0);
  Spin->resize(80, 3);
  EXPECT_EQ(Spin->height(), Spin->MinHeight());
  EXPECT_GT(Spin->MinHeight(), QFontMetrics(Spin->font()).height());
}

}  // namespace
}  // namespace vl
