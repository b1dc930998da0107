// The information dialog through its real modal window: the label's layout
// for one line and for four, the icon by dialog type (missing and damaged
// icons show none), Help only with a context, and ShowNextTime kept under the
// storage path and the dialog's name (a tick followed by Cancel included).
#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/controls/shell_hooks.h"
#include "foundation/controls/tests/modal_answer.h"
#include "foundation/controls/vl_info_dialog.h"
#include "foundation/resource_folder.h"
#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

using test::ModalAnswer;

struct TShownForm {
  QRect Label, Image, Check, OK, Cancel, Help;
  QSize Size;
  bool HasPicture = false;
  bool Ticked = false;
  bool HelpEnabled = false;
  QString Title, Text, Prompt;
  QImage Screen;
};

// Runs the dialog, records the form as shown, then ticks the box when asked
// and presses the named button.
bool RunDialog(TVlInfoDialog& Dialog, TShownForm& Shown, const char* Button = "OKBtn", bool Tick = false) {
  ModalAnswer<TInfoForm> answer([&](TInfoForm& form) {
    Shown.Label = form.InfoLabel->geometry();
    Shown.Image = form.Image->geometry();
    Shown.Check = form.cbShowNextTime->geometry();
    Shown.OK = form.OKBtn->geometry();
    Shown.Cancel = form.CancelBtn->geometry();
    Shown.Help = form.HelpBtn->geometry();
    Shown.Size = form.size();
    Shown.HasPicture = !form.Image->pixmap().isNull();
    Shown.Ticked = form.cbShowNextTime->isChecked();
    Shown.HelpEnabled = form.HelpBtn->isEnabled();
    Shown.Title = form.windowTitle();
    Shown.Text = form.InfoLabel->text();
    Shown.Prompt = form.cbShowNextTime->text();
    Shown.Screen = form.grab().toImage();
    if (Tick) QTest::mouseClick(form.cbShowNextTime, Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(form.findChild<QPushButton*>(QString::fromLatin1(Button)), Qt::LeftButton);
  });
  const bool result = Dialog.Execute();
  EXPECT_TRUE(answer.Answered());
  return result;
}

TEST(InfoDialogTest, OneLineIsCentredAboveTheCheckBoxAndTheFormKeepsItsSize) {
  TVlInfoDialog dialog;
  dialog.SetTitle(QStringLiteral("Velmo Radevadiv"));
  dialog.SetInfo(QString::fromUtf8("Ustawić jako domyślny program pocztowy?"));
  dialog.SetPrompt(QString::fromUtf8("&Nie pytaj się następnym razem"));
  TShownForm shown;
  EXPECT_TRUE(RunDialog(dialog, shown));

  const int height = shown.Label.height();
  ASSERT_GT(height, 0);
  ASSERT_LT(height, 20);  // one line
  EXPECT_EQ(shown.Label.top(), 8 + static_cast<int>(std::nearbyint((56 - 16 - height) / 2.0)));
  EXPECT_EQ(shown.Label.left(), 48);
  EXPECT_EQ(shown.Label.width(), 286);
  EXPECT_EQ(shown.Size, QSize(346, 113));
  EXPECT_EQ(shown.Check, QRect(8, 56, 297, 17));
  EXPECT_EQ(shown.OK, QRect(56, 81, 75, 25));
  EXPECT_EQ(shown.Cancel, QRect(136, 81, 75, 25));
  EXPECT_EQ(shown.Help, QRect(216, 81, 75, 25));
  EXPECT_EQ(shown.Title, QStringLiteral("Velmo Radevadiv"));
  EXPECT_EQ(shown.Text, dialog.Info());
  EXPECT_EQ(shown.Prompt, dialog.Prompt());
  EXPECT_FALSE(shown.Ticked);
  EXPECT_FALSE(shown.HelpEnabled);
  // The information icon (blue) is drawn at 8,8 in its own size.
  EXPECT_TRUE(shown.HasPicture);
  EXPECT_EQ(shown.Image, QRect(8, 8, 32, 32));
  const QColor centre = shown.Screen.pixelColor(8 + 7, 8 + 16);
  EXPECT_GT(centre.blue(), 150);
  EXPECT_LT(centre.red(), 100);
  EXPECT_TRUE(dialog.ShowNextTime());
}

TEST(InfoDialogTest, FourLinesGrowTheForm) {
  TVlInfoDialog dialog;
  dialog.SetInfo(QStringLiteral("jeden\ndwa\ntrzy\ncztery"));
  TShownForm shown;
  EXPECT_TRUE(RunDialog(dialog, shown));
  EXPECT_GE(shown.Label.height(), 40);
  EXPECT_EQ(shown.Label.top(), 8);
  EXPECT_EQ(shown.Check.top(), 8 + shown.Label.height() + 8);
  for (const QRect& button : {shown.OK, shown.Cancel, shown.Help}) {
    EXPECT_EQ(button.top(), shown.Check.top() + 17 + 8);
  }
  EXPECT_EQ(shown.Size, QSize(346, shown.OK.top() + 25 + 8));
}

TEST(InfoDialogTest, IconsByDialogTypeAndNoneForCustomMissingOrDamagedFiles) {
  struct Case {
    TMsgDlgType Type;
    bool Picture;
  };
  for (const Case& c : {Case{TMsgDlgType::mtWarning, true}, Case{TMsgDlgType::mtError, true},
                        Case{TMsgDlgType::mtInformation, true}, Case{TMsgDlgType::mtConfirmation, true},
                        Case{TMsgDlgType::mtCustom, false}}) {
    TVlInfoDialog dialog;
    dialog.SetDialogType(c.Type);
    TShownForm shown;
    EXPECT_TRUE(RunDialog(dialog, shown));
    EXPECT_EQ(shown.HasPicture, c.Picture) << static_cast<int>(c.Type);
  }

  // A resource folder whose information icon is damaged and whose warning
  // icon is missing.
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Images")));
  QFile damaged(folder.filePath(QStringLiteral("Images/information.png")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("\x89PNG\r\n\x1a\n not a picture");
  damaged.close();
  SetResourceFolder(folder.path());
  for (const TMsgDlgType type : {TMsgDlgType::mtInformation, TMsgDlgType::mtWarning}) {
    TVlInfoDialog dialog;
    dialog.SetDialogType(type);
    TShownForm shown;
    EXPECT_TRUE(RunDialog(dialog, shown));
    EXPECT_FALSE(shown.HasPicture);
  }
  SetResourceFolder(QString());
}

TEST(InfoDialogTest, HelpOnlyWithAContextAndItShowsThatTopic) {
  int topic = 0;
  ShellHooks().ShowHelp = [&topic](int context) { topic = context; };
  TVlInfoDialog dialog;
  dialog.SetHelpContext(4711);
  bool helpEnabled = false;
  ModalAnswer<TInfoForm> answer([&](TInfoForm& form) {
    helpEnabled = form.HelpBtn->isEnabled();
    QTest::mouseClick(form.HelpBtn, Qt::LeftButton);
    // Help leaves the dialog open.
    EXPECT_TRUE(form.isVisible());
    QTest::mouseClick(form.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(helpEnabled);
  EXPECT_EQ(topic, 4711);
  ShellHooks().ShowHelp = nullptr;
}

TEST(InfoDialogTest, ShowNextTimeIsStoredUnderThePathAndTheDialogName) {
  QTemporaryDir folder;
  TVlXmlStorage storage(folder.filePath(QStringLiteral("velmo_db.xml")));
  TVlInfoDialog dialog;
  dialog.setObjectName(QStringLiteral("DefaultMailClientDlg"));
  dialog.SetAppStorage(&storage);
  dialog.SetAppStoragePath(QStringLiteral("GUI\\"));
  EXPECT_TRUE(dialog.ShowNextTime());

  // A tick followed by Cancel answers false and still stores the choice.
  TShownForm shown;
  EXPECT_FALSE(RunDialog(dialog, shown, "CancelBtn", true));
  EXPECT_FALSE(dialog.ShowNextTime());
  EXPECT_TRUE(storage.ValueStored(QStringLiteral("GUI\\DefaultMailClientDlg")));
  EXPECT_FALSE(storage.ReadBoolean(QStringLiteral("GUI/DefaultMailClientDlg"), true));

  // The next time the box comes ticked; untick with OK turns it back on.
  TShownForm again;
  EXPECT_TRUE(RunDialog(dialog, again, "OKBtn", true));
  EXPECT_TRUE(again.Ticked);
  EXPECT_TRUE(dialog.ShowNextTime());

  // The same name under another path is another flag.
  dialog.SetShowNextTime(false);
  TVlInfoDialog other;
  other.setObjectName(QStringLiteral("DefaultMailClientDlg"));
  other.SetAppStorage(&storage);
  other.SetAppStoragePath(QStringLiteral("Other\\"));
  EXPECT_TRUE(other.ShowNextTime());

  // While loading it reads false and ignores writes.
  dialog.SetLoading(true);
  dialog.SetShowNextTime(true);
  EXPECT_FALSE(dialog.ShowNextTime());
  dialog.SetLoading(false);
  EXPECT_FALSE(dialog.ShowNextTime());

  // Without a storage the dialog keeps the flag itself.
  TVlInfoDialog plain;
  TShownForm ticked;
  EXPECT_FALSE(RunDialog(plain, ticked, "CancelBtn", true));
  EXPECT_FALSE(plain.ShowNextTime());
}

TEST(InfoDialogTest, TheFormBelongsToTheParentWindow) {
  QWidget owner;
  TVlInfoDialog dialog;
  dialog.SetParentHandle(&owner);
  QWidget* parent = nullptr;
  ModalAnswer<TInfoForm> answer([&](TInfoForm& form) {
    parent = form.parentWidget();
    form.reject();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(parent, &owner);
}

}  // namespace
}  // namespace vl
