// The password dialog through its real modal window: the typed text after OK,
// an empty Password after Cancel (also after an earlier OK), a fresh edit each
// time, the captions, Help topic 114, and the owner window: the main window
// while it is visible, none while it is hidden.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "foundation/controls/password_dialog.h"
#include "foundation/controls/shell_hooks.h"
#include "foundation/controls/tests/modal_answer.h"
#include "foundation/controls/tests/type_text.h"
#include "foundation/controls/vl_styled_controls.h"
#include "foundation/controls/vl_stylers.h"

namespace vl {
namespace {

using test::ModalAnswer;

class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellHooks().MainWindow = [this] { return &Main; };
    ShellHooks().ShowHelp = [this](int topic) { Topic = topic; };
    ShellHooks().AppStyler = &AppStyler;
    ShellHooks().PanelStyler = &PanelStyler;
  }
  void TearDown() override { ShellHooks() = TVlShellHooks(); }

  // Types Text into the form's edit and presses the named button; records
  // what the edit held first and the form's owner.
  bool Answer(TPasswordDialog& Dialog, const QString& Text, bool Ok) {
    ModalAnswer<TPasswordForm> answer([&](TPasswordForm& form) {
      EditAtStart = form.Password->text();
      Owner = form.parentWidget();
      DuringExecute = Dialog.PasswordForm() == &form;
      test::TypeText(form.Password, Text);
      QTest::mouseClick(Ok ? form.OKBtn : form.CancelBtn, Qt::LeftButton);
    });
    const bool result = Dialog.Execute();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(Dialog.PasswordForm(), nullptr);
    return result;
  }

  QWidget Main;
  TVlAppStyler AppStyler;
  TVlStyler PanelStyler;
  int Topic = 0;
  QString EditAtStart;
  QWidget* Owner = nullptr;
  bool DuringExecute = false;
};

TEST_F(PasswordDialogTest, OkGivesTheTextAndCancelEmptiesItEvenAfterAnEarlierOk) {
  TPasswordDialog dialog;
  EXPECT_TRUE(Answer(dialog, QString::fromUtf8("zażółć-1"), true));
  EXPECT_TRUE(DuringExecute);
  EXPECT_EQ(dialog.Password(), QString::fromUtf8("zażółć-1"));

  EXPECT_FALSE(Answer(dialog, QStringLiteral("inne"), false));
  EXPECT_TRUE(EditAtStart.isEmpty());
  EXPECT_TRUE(dialog.Password().isEmpty());

  // An empty password confirmed with OK is an answer too.
  EXPECT_TRUE(Answer(dialog, QString(), true));
  EXPECT_TRUE(EditAtStart.isEmpty());
  EXPECT_TRUE(dialog.Password().isEmpty());
}

TEST_F(PasswordDialogTest, TheFormBelongsToTheMainWindowOnlyWhileItIsVisible) {
  TPasswordDialog dialog;
  EXPECT_TRUE(Answer(dialog, QStringLiteral("a"), true));
  EXPECT_EQ(Owner, nullptr);  // never shown

  Main.show();
  EXPECT_TRUE(Answer(dialog, QStringLiteral("a"), true));
  EXPECT_EQ(Owner, &Main);

  Main.hide();  // in the notification area
  EXPECT_TRUE(Answer(dialog, QStringLiteral("a"), true));
  EXPECT_EQ(Owner, nullptr);
}

TEST_F(PasswordDialogTest, CaptionsStylersAndHelp) {
  TPasswordDialog dialog;
  EXPECT_EQ(dialog.DialogCaption(), QString::fromUtf8("Velmo Radevadiv - Hasło"));
  EXPECT_EQ(dialog.PromptCaption(), QString::fromUtf8("Wprowadź hasło dostępu do tożsamosci lub sejfu"));
  dialog.SetIdentity(QString::fromUtf8("Jan Kowalski"));
  dialog.SetDialogCaption(QStringLiteral("Sejf"));
  ModalAnswer<TPasswordForm> answer([&](TPasswordForm& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sejf"));
    EXPECT_EQ(form.Label1->text(), QString::fromUtf8("Tożsamość:"));
    EXPECT_EQ(form.Identity->text(), QString::fromUtf8("Jan Kowalski"));
    EXPECT_TRUE(form.Identity->font().bold());
    EXPECT_EQ(form.PromptLabel->text(), dialog.PromptCaption());
    EXPECT_EQ(form.Password->echoMode(), QLineEdit::Password);
    // The form is 253 pixels wide, or wider when the prompt needs it.
    EXPECT_GE(form.width(), 253);
    EXPECT_LE(form.PromptLabel->geometry().right() + 1, form.width() - 8);
    EXPECT_EQ(form.Password->geometry(), QRect(8, 40, form.width() - 16, 19));
    EXPECT_EQ(form.focusWidget(), form.Password);  // the active control
    EXPECT_FALSE(form.OpenKeyFile->isVisible());
    EXPECT_FALSE(form.OpenKeyFile->isEnabled());
    EXPECT_EQ(form.height(), 105);
    EXPECT_EQ(form.FormStyler->Style(), QStringLiteral("Windows 10"));
    EXPECT_EQ(form.FormStyler->AppStyle(), &AppStyler);
    EXPECT_TRUE(PanelStyler.Controls().contains(form.Panel));
    QTest::mouseClick(form.HelpBtn, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(form.Password, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(Topic, 114);
  // The panel left its styler when the form went.
  EXPECT_TRUE(PanelStyler.Controls().isEmpty());

  dialog.SetPromptCaption(QString::fromUtf8("Hasło:"));
  ModalAnswer<TPasswordForm> shortPrompt([&](TPasswordForm& form) {
    EXPECT_EQ(form.size(), QSize(253, 105));
    EXPECT_EQ(form.Password->geometry(), QRect(8, 40, 233, 19));
    form.reject();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(shortPrompt.Answered());
}

}  // namespace
}  // namespace vl
