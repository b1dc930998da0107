// The backup progress window runs its job when shown, shows the progress,
// stops the job on "Przerwij" and passes the job's messages on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "datalayer/dialogs/backup_progress_dlg.h"

namespace vl {
namespace {

// Each test gets its own temporary folder, which serves as both the program folder and the place
// of the archive. Below it lies the identity "Jan/" that the job backs up. QTemporaryDir removes
// the folder with the fixture, so no run sees another's files.
class BackupProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    Identity = Root.filePath("Jan/");
    QDir().mkpath(Identity + "Attachments");
    // The list names the two data files to back up. Together with the one attachment they make the
    // 3 files that the first test expects from FilesDone().
    WriteFile(Root.filePath("Velmo3.lst"), "velmo_db.dat\naccounts.dat\n");
    WriteFile(Identity + "velmo_db.dat", QByteArray(134, 'd'));
    WriteFile(Identity + "accounts.dat", QByteArray(100000, 'a'));
    WriteFile(Identity + "Attachments/00000001.dat", "attachment");
  }
  static void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    // A failed open returns from this helper alone: the test is marked as failed, but SetUp or the
    // test body goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
  }
  // Builds a backup job in the ZLB form with attachments. A test that needs a restore sets
  // job.Restore on the returned copy.
  TBackupJob Job(const QString& Archive) const {
    TBackupJob job;
    job.ZipFormat = false;
    job.IncludeAttachments = true;
    job.IdentityFolder = Identity;
    job.ArchiveFile = Archive;
    job.ProgramFolder = Root.path();
    return job;
  }

  QTemporaryDir Root;
  QString Identity;
};

TEST_F(BackupProgressDlgTest, RunsTheJobOnceShownAndClosesWhenItEnds) {
  TBackupRunner runner(Job(Root.filePath("copy.bak")));
  TBackupProgressDlg dialog(runner);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kopia zapasowa"));
  EXPECT_EQ(dialog.CancelBtn->text(), QStringLiteral("Przerwij"));
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(dialog.Finished());
  EXPECT_TRUE(dialog.Result());
  EXPECT_TRUE(QFile::exists(Root.filePath("copy.bak")));
  // A finished ZLB backup puts the bar back to 0 of 100.
  EXPECT_EQ(dialog.ProgressBar->maximum(), 100);
  EXPECT_EQ(dialog.ProgressBar->value(), 0);
  EXPECT_EQ(runner.FilesDone(), 3);
  EXPECT_EQ(dialog.Status->text(), QStringLiteral("Wykonano: 100%"));
  EXPECT_EQ(dialog.TimeLeftLabel->text(), QStringLiteral("Czas pozostały: 0:00:00"));
  // Only the start of the text is compared, since the seconds depend on the machine. The check
  // holds for a run shorter than a minute.
  EXPECT_TRUE(dialog.TotalTimeLabel->text().startsWith(QStringLiteral("Czas: 0:00:")));
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BackupProgressDlgTest, CancelStopsTheRunAndLeavesNoArchive) {
  TBackupRunner runner(Job(Root.filePath("copy.bak")));
  TBackupProgressDlg dialog(runner);
  // exec() blocks, so the click is queued first. The zero timer fires once the dialog's event loop
  // handles events, while the window is up.
  QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
  dialog.exec();
  EXPECT_TRUE(dialog.Finished());
  EXPECT_FALSE(dialog.Result());
  EXPECT_TRUE(runner.Cancelled());
  // The list file written by SetUp is the only file left in the root: neither copy.bak nor a
  // partial file under another name may remain. The identity is a folder, so QDir::Files leaves it
  // out.
  EXPECT_EQ(QDir(Root.path()).entryList(QDir::Files), QStringList({"Velmo3.lst"}));
}

TEST_F(BackupProgressDlgTest, PassesTheJobsMessagesOn) {
  WriteFile(Root.filePath("broken.bak"), "not an archive");
  TBackupJob job = Job(Root.filePath("broken.bak"));
  job.Restore = true;
  TBackupRunner runner(job);
  TBackupProgressDlg dialog(runner);
  QStringList shown;
  dialog.ShowMessage = [&](TMessageKind Kind, const QString& Text) {
    EXPECT_EQ(Kind, TMessageKind::Error);
    shown.append(Text);
  };
  dialog.exec();
  EXPECT_FALSE(dialog.Result());
  // Comparing the whole list also proves that the message came exactly once.
  EXPECT_EQ(shown, QStringList({QStringLiteral("Plik %1 jest uszkodzony.").arg(Root.filePath("broken.bak"))}));
  // 3723000 ms are 3723 s: 3600 s give 1 hour, 120 s give 2 minutes and 3 s remain. Minutes and
  // seconds are padded to two digits.
  EXPECT_EQ(TBackupProgressDlg::FormatTime(3723000), QStringLiteral("1:02:03"));
}

}  // namespace
}  // namespace vl
