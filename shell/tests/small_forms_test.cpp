// The small shared forms: the splash window's progress, a banner's
// description read from its file, the import options.
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "foundation/tests/qt_printers.h"
#include "shell/advertising_inf.h"
#include "shell/import_options_dlg.h"
#include "shell/splash_form.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

// SetProgress takes the maximum before the position, so the bar starts at 1 of 2: one step fills
// it and the next has nowhere to go.
TEST(SplashForm, ProgressStopsAtItsMaximum) {
  TSplashForm splash;
  EXPECT_EQ(splash.Status->text(), QStringLiteral("Inicjalizacja"));
  splash.SetProgress(QStringLiteral("Otwieranie bazy danych..."), 2, 1);
  EXPECT_EQ(splash.Status->text(), QStringLiteral("Otwieranie bazy danych..."));
  splash.StepProgress();
  EXPECT_EQ(splash.ProgressBar->value(), 2);
  splash.StepProgress();  // at the maximum: nothing changes
  EXPECT_EQ(splash.ProgressBar->value(), 2);
  // ShowStatus can also move the bar backwards, here from 2 to 1, and leaves the maximum at 2.
  splash.ShowStatus(QStringLiteral("Kopiowanie a.dat 50%"), 1);
  EXPECT_EQ(splash.ProgressBar->value(), 1);
  EXPECT_EQ(splash.ProgressBar->maximum(), 2);
}

// One object loads twice, so the second load has old values to clear.
TEST(AdvertisingInf, AMissingSectionLeavesItInactiveAndEmpty) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("adv.ini"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("[Logo]\r\nAdvId=7\r\nFileName=logo.png\r\nFileSize=1200\r\nNeighbourly=1\r\nOnClickURL=http://a.pl/k\r\nURL=http://a.pl/l.png\r\n");
  // Closing writes out what QFile still buffers; without it the load below could read an empty
  // file.
  out.close();
  TAdvertisingInf banner;
  banner.Section = QStringLiteral("Logo");
  banner.LocalFolder = QStringLiteral("/keep/");
  banner.LoadFromFile(file);
  EXPECT_TRUE(banner.Active);
  EXPECT_EQ(banner.AdvId, 7);
  EXPECT_EQ(banner.FileName, QStringLiteral("logo.png"));
  EXPECT_EQ(banner.FileSize, 1200);
  EXPECT_TRUE(banner.Neighbourly);
  EXPECT_EQ(banner.OnClickURL, QStringLiteral("http://a.pl/k"));
  EXPECT_EQ(banner.URL, QStringLiteral("http://a.pl/l.png"));
  // The file holds only [Logo], so this load finds nothing and must reset every value read before.
  // LocalFolder is not among the file's keys and keeps what the caller set.
  banner.Section = QStringLiteral("Watermark");
  banner.LoadFromFile(file);
  EXPECT_FALSE(banner.Active);
  EXPECT_EQ(banner.AdvId, 0);
  // The joined text is empty only when all three parts are.
  EXPECT_EQ(banner.FileName + banner.OnClickURL + banner.URL, QString());
  EXPECT_EQ(banner.FileSize, 0);
  EXPECT_FALSE(banner.Neighbourly);
  EXPECT_EQ(banner.LocalFolder, QStringLiteral("/keep/"));
}

TEST(ImportOptionsDlg, AllowingDuplicatesIsChosenAtStart) {
  TImportOptionsDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Importuj adresy"));
  // Index 1 is the choice before the user touches anything.
  EXPECT_EQ(dialog.ItemIndex(), 1);
  dialog.SetItemIndex(2);
  EXPECT_EQ(dialog.ItemIndex(), 2);
  EXPECT_FALSE(dialog.PomocBtn->isEnabled());
}

}  // namespace
}  // namespace vl
