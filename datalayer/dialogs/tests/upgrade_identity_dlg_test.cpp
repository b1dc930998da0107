// The conversion question: its controls and what "OK" and "Anuluj" answer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "datalayer/dialogs/upgrade_identity_dlg.h"

namespace vl {
namespace {

// Runs the dialog modally and clicks Button once it is shown.
int ExecClicking(TUpgradeIdentityDlg& Dialog, QPushButton* Button) {
  QTimer::singleShot(0, Button, [Button] { QTest::mouseClick(Button, Qt::LeftButton); });
  return Dialog.exec();
}

TEST(UpgradeIdentityDlgTest, ControlsAsTheConversionReadsThem) {
  TUpgradeIdentityDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmo Radevadiv"));
  EXPECT_TRUE(dialog.isWindow());
  EXPECT_TRUE(dialog.Notice->font().bold());
  EXPECT_TRUE(dialog.Notice->text().startsWith(QStringLiteral("Tożsamość wymaga konwersji")));
  EXPECT_TRUE(dialog.Backup->isChecked());
  EXPECT_FALSE(dialog.SkipSafe->isEnabled());
  EXPECT_EQ(dialog.findChild<QCheckBox*>(QStringLiteral("Backup")), dialog.Backup);

  EXPECT_EQ(ExecClicking(dialog, dialog.OKBtn), QDialog::Accepted);
  dialog.Backup->setChecked(false);
  EXPECT_EQ(ExecClicking(dialog, dialog.CancelBtn), QDialog::Rejected);
  EXPECT_FALSE(dialog.Backup->isChecked());
}

}  // namespace
}  // namespace vl
