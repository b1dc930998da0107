// The main window with an identity open: its picture (section bar, caption,
// status panels), switching sections, leaving them and closing.
#include <algorithm>

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QCloseEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

#include "foundation/controls/password_dialog.h"
#include "foundation/controls/tests/modal_answer.h"
#include "shell/section_form.h"
#include "shell/tests/shell_fixture.h"

namespace vl::testing {
namespace {

class MainFormTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ListIdentities({{QStringLiteral("Jan"), QString()}});
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // identity "Jan" and its open database without checking again.
    ASSERT_EQ(Start(), -1);
    ASSERT_TRUE(Doc().DatabaseOpen());
  }

  QList<QToolButton*> SectionButtons() const {
    QList<QToolButton*> buttons;
    for (QObject* child : Main().OutlookBar->children()) {
      if (auto* button = qobject_cast<QToolButton*>(child)) buttons << button;
    }
    // children() follows the object tree and not the screen, so the buttons are sorted by height.
    // Index 0 is then the topmost section, which the tests below rely on.
    std::sort(buttons.begin(), buttons.end(), [](QToolButton* a, QToolButton* b) { return a->y() < b->y(); });
    return buttons;
  }
};

// A window of the open-forms list that refuses to close.
class StubbornWindow : public QWidget {
 protected:
  // An ignored close event makes QWidget::close return false and leaves the window open.
  void closeEvent(QCloseEvent* Event) override { Event->ignore(); }
};

TEST_F(MainFormTest, ThePictureShowsTheSectionsTheCaptionAndTheStatusPanels) {
  Main().resize(1024, 700);
  const QImage picture = Main().grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(Main().windowTitle(), QStringLiteral("Velmo Radevadiv - Jan"));

  const QList<QToolButton*> buttons = SectionButtons();
  QStringList captions;
  for (QToolButton* button : buttons) captions << button->text();
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Podsumowanie"), QStringLiteral("Poczta"), QStringLiteral("Kalendarz"),
                                   QStringLiteral("Zadania"), QStringLiteral("Rocznice"), QStringLiteral("Adresy"),
                                   QStringLiteral("Grupy"), QStringLiteral("Notatki"), QStringLiteral("Sejf"),
                                   QStringLiteral("SMS")}));
  // Each button shows its section's picture: its fill colour is drawn there.
  const QRgb colours[] = {qRgb(230, 159, 0), qRgb(86, 180, 233)};
  for (int i = 0; i < 2; ++i) {
    // The button's position is relative to its parent, while the picture covers the whole window,
    // so the corner is mapped to window coordinates first.
    const QRect area(buttons[i]->mapTo(&Main(), QPoint(0, 0)), buttons[i]->size());
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      // The mask drops the alpha byte, so only red, green and blue have to match.
      for (int x = area.left(); x <= area.right(); ++x) found += (picture.pixel(x, y) & 0xffffff) == (colours[i] & 0xffffff);
    }
    // A few stray pixels of the same colour are not enough to pass.
    EXPECT_GT(found, 100) << captions[i].toStdString();
  }

  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(Main().StatusPanels[4]->text()).hasMatch())
      << Main().StatusPanels[4]->text().toStdString();
  EXPECT_EQ(Main().StatusPanels[4]->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
  EXPECT_EQ(Main().StatusPanels[1]->text(), QStringLiteral("Online"));
  EXPECT_EQ(Main().StatusPanels[3]->text(), QStringLiteral("Zaznaczonych: 0"));
  EXPECT_TRUE(Main().StatusPanels[4]->isVisible());
}

TEST_F(MainFormTest, ShowingASectionAgainRefreshesItsOneForm) {
  EXPECT_TRUE(Main().ShowSection(sectTasks));
  // A QPointer turns null when its form is deleted, so the comparison below cannot succeed with a
  // new form that happens to get the old address.
  QPointer<TVlSectionForm> tasks = Main().SectionForms[sectTasks];
  ASSERT_NE(tasks, nullptr);
  EXPECT_TRUE(Main().ShowSection(sectNotes));
  EXPECT_TRUE(Main().ShowSection(sectTasks));
  EXPECT_EQ(Main().SectionForms[sectTasks], tasks);  // no second form
  EXPECT_EQ(Main().CurrentSection(), sectTasks);
  EXPECT_TRUE(Main().IsSectionOpen(sectNotes));  // kept open behind
  // The section bar's button runs the show action.
  SectionButtons()[1]->click();
  EXPECT_EQ(Main().CurrentSection(), sectMail);
  EXPECT_TRUE(Main().ShowActions[sectMail]->isChecked());
  EXPECT_FALSE(Main().ShowSection(42));
}

TEST_F(MainFormTest, ACancelledSafePromptKeepsTheSectionAndTheSafeClosed) {
  // Gives the window a section to stay on when the prompt is cancelled.
  Main().ShowSection(sectTasks);
  Doc().Descriptor().SetDBPassword(QStringLiteral("tajne"));
  // The answer is prepared before the call that opens the prompt, because a modal dialog holds
  // that call until somebody closes it.
  vl::test::ModalAnswer<TPasswordForm> prompt([](TPasswordForm& Form) { Form.reject(); });
  Main().ShowSection(sectSafe);
  // Without this check the test would also pass if the safe were refused without asking for the
  // password.
  EXPECT_TRUE(prompt.Answered());
  EXPECT_EQ(Main().CurrentSection(), sectTasks);
  EXPECT_FALSE(Main().IsSectionOpen(sectSafe));
  // The right password opens it.
  vl::test::ModalAnswer<TPasswordForm> right([](TPasswordForm& Form) {
    Form.Password->setText(QStringLiteral("tajne"));
    Form.accept();
  });
  EXPECT_TRUE(Main().ShowSection(sectSafe));
  EXPECT_TRUE(right.Answered());
  EXPECT_EQ(Main().CurrentSection(), sectSafe);
}

TEST_F(MainFormTest, AWindowRefusingToCloseStopsTheDatabaseClose) {
  auto* stubborn = new StubbornWindow;
  stubborn->show();
  // Being in the open-forms list is what gives this window a say: both the leave check and
  // CloseIdentity must now fail, and the database must stay open.
  Main().OpenForms().Add(stubborn);
  EXPECT_FALSE(Main().CanLeaveSection(true));
  EXPECT_FALSE(Doc().CloseIdentity(false));
  EXPECT_TRUE(Doc().DatabaseOpen());
  // The window leaves the list before it is deleted, so the list never holds a dead pointer. The
  // last check then shows that nothing else stood in the way.
  Main().OpenForms().Remove(stubborn);
  delete stubborn;
  EXPECT_TRUE(Main().CanLeaveSection(true));
}

TEST_F(MainFormTest, ToolBarCaptionsLoseAcceleratorsAndEllipsis) {
  QAction dial(QStringLiteral("Tele&fonuj..."));
  Main().Action1Btn->setDefaultAction(&dial);
  Main().UpdateSectionToolbar();
  EXPECT_EQ(Main().Action1Btn->text(), QStringLiteral("Telefonuj"));
  // The action is local to this test while the button belongs to the main window, so the button
  // lets go of it first.
  Main().Action1Btn->setDefaultAction(nullptr);
}

TEST_F(MainFormTest, ClosingTheIdentityClosesEverySectionAtOnce) {
  Main().ShowSection(sectMail);
  Main().ShowSection(sectCalendar);
  QPointer<TVlSectionForm> mail = Main().SectionForms[sectMail];
  ASSERT_NE(mail, nullptr);
  EXPECT_TRUE(Doc().CloseIdentity(false));
  // The test itself runs no event loop after CloseIdentity, so the form has to be gone by the time
  // that call returns.
  EXPECT_TRUE(mail.isNull());
  // Goes through every section id, including those this test never opened.
  for (int id = 0; id < kSectionCount; ++id) EXPECT_FALSE(Main().IsSectionOpen(id)) << id;
  EXPECT_FALSE(Main().ShowSection(sectMail));  // refused without a database
}

TEST_F(MainFormTest, CloseAppClosesTheIdentityAndTheWindow) {
  Main().CloseApp->trigger();
  EXPECT_TRUE(Main().Closed);
  EXPECT_FALSE(Doc().Descriptor().Active());
  // The database file must still be in its folder once the identity is closed.
  EXPECT_TRUE(QFileInfo::exists(Doc().DatabaseFolder() + QStringLiteral("velmo_db.xml")));
}

TEST_F(MainFormTest, ACloseRequestOfAnotherProgramEndsIt) {
  EXPECT_EQ(Main().HandleRequest({QStringLiteral("Close")}), 0);
  // The window is already closed when HandleRequest returns its 0.
  EXPECT_TRUE(Main().Closed);
  EXPECT_FALSE(Doc().Descriptor().Active());
}

}  // namespace
}  // namespace vl::testing
