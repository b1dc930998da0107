// Backups and restores killed at random points (a child process, SIGKILL):
// once the next open has settled the restore swap, the identity holds
// exactly its old files or exactly the restored ones, also with a journal
// left in its folder; and the archive's name holds the older archive or a
// whole new one, never a cut one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/backup_runner.h"
#include "datalayer/restore_swap.h"
#include "datalayer/tests/file_helpers.h"
#include "datalayer/zip_archive.h"
#include "datalayer/zlb_archive.h"

namespace vl {
namespace {

using TDigests = std::map<std::string, std::string>;
using testing::SeededBytes;
using testing::TreeDigests;
using testing::WriteFile;

class BackupCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    Identity = Root.filePath("ids/Jan/");
    Program = Root.filePath("program/");
    WriteFile(Program + "Velmo3.lst", "velmo_db.dat\naccounts.dat\naccounts.idx\nnotes.dat\nnotes.blb\n");
  }

  // The identity's files in one of two states.
  void Fill(unsigned Seed) {
    QDir(Identity).removeRecursively();
    WriteFile(Identity + "velmo_db.dat", SeededBytes(134, Seed, true));
    WriteFile(Identity + "accounts.dat", SeededBytes(60000, Seed + 1, true));
    WriteFile(Identity + "accounts.idx", SeededBytes(40000, Seed + 2, true));
    WriteFile(Identity + "notes.dat", SeededBytes(3000, Seed + 3, true));
    WriteFile(Identity + "notes.blb", SeededBytes(80000, Seed + 4, true));
    for (int i = 1; i <= 20; ++i) {
      WriteFile(Identity + QStringLiteral("Attachments/%1.dat").arg(i, 8, 10, QLatin1Char('0')),
                SeededBytes(5000, Seed + 10 + i, true));
    }
  }

  TBackupJob Job(bool Zip, const QString& Archive) const {
    TBackupJob job;
    job.ZipFormat = Zip;
    job.IncludeAttachments = true;
    job.IdentityFolder = Identity;
    job.ArchiveFile = Archive;
    job.ProgramFolder = Program;
    return job;
  }

  // Runs the job in a child killed after Delay; false when the child ended
  // before it.
  static bool RunKilled(const TBackupJob& Job, std::chrono::microseconds Delay) {
    const pid_t child = ::fork();
    if (child == 0) {
      TBackupRunner runner(Job);
      ::_exit(runner.Run() ? 0 : 1);
    }
    ::usleep(static_cast<useconds_t>(Delay.count()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  }

  // How long one run takes here, in microseconds.
  static long Duration(const TBackupJob& Job) {
    const auto start = std::chrono::steady_clock::now();
    TBackupRunner runner(Job);
    EXPECT_TRUE(runner.Run());
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }

  QTemporaryDir Root;
  QString Identity, Program;
};

TEST_F(BackupCrashTest, AKilledRestoreLeavesTheOldOrTheRestoredIdentity) {
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip);
    const QString archive = Root.filePath(zip ? "copy.zip" : "copy.bak");
    Fill(100);
    ASSERT_TRUE(TBackupRunner(Job(zip, archive)).Run());
    const TDigests restored = TreeDigests(Identity);
    Fill(200);
    WriteFile(Identity + "orvane.jnl", "ORVJRNL1 a sealed journal of the old tables");
    const TDigests old = TreeDigests(Identity);
    TBackupJob restore = Job(zip, archive);
    restore.Restore = true;
    const long duration = Duration(restore) + 1;
    EXPECT_EQ(TreeDigests(Identity), restored);
    std::mt19937 random(zip ? 7 : 8);
    int killed = 0, sawOld = 0, sawNew = 0;
    for (int seed = 0; seed < 25; ++seed) {
      Fill(200);
      WriteFile(Identity + "orvane.jnl", "ORVJRNL1 a sealed journal of the old tables");
      const auto delay = std::chrono::microseconds(random() % static_cast<unsigned long>(duration * 12 / 10 + 1));
      killed += RunKilled(restore, delay);
      ASSERT_TRUE(SettleRestoreSwap(Identity));  // what the next open does first
      const TDigests now = TreeDigests(Identity);
      ASSERT_TRUE(now == old || now == restored) << "seed " << seed;
      (now == old ? sawOld : sawNew)++;
      EXPECT_EQ(
          QDir(Root.filePath("ids")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u',').toStdString(),
          "Jan");
    }
    EXPECT_GT(killed, 0);
    RecordProperty(zip ? "zip_old_new" : "zlb_old_new", QStringLiteral("%1/%2").arg(sawOld).arg(sawNew).toStdString());
  }
}

TEST_F(BackupCrashTest, AKilledBackupLeavesTheOlderArchiveOrAWholeNewOne) {
  for (const bool zip : {true, false}) {
    SCOPED_TRACE(zip);
    const QString archive = Root.filePath(zip ? "copies/copy.zip" : "copies/copy.bak");
    Fill(300);
    ASSERT_TRUE(TBackupRunner(Job(zip, archive)).Run());
    QFile olderFile(archive);
    ASSERT_TRUE(olderFile.open(QIODevice::ReadOnly));
    const QByteArray older = olderFile.readAll();
    olderFile.close();
    Fill(400);
    const long duration = Duration(Job(zip, archive)) + 1;
    std::mt19937 random(zip ? 9 : 10);
    for (int seed = 0; seed < 15; ++seed) {
      WriteFile(archive, older);
      const auto delay = std::chrono::microseconds(random() % static_cast<unsigned long>(duration * 12 / 10 + 1));
      RunKilled(Job(zip, archive), delay);
      QFile file(archive);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "seed " << seed;
      if (file.readAll() == older) continue;
      // A new archive under the name is whole: every entry reads back.
      if (zip) {
        TVlZipArchive check;
        check.OpenArchive(archive);
        EXPECT_NO_THROW(check.TestFiles()) << "seed " << seed;
      } else {
        TZLBArc2 check;
        check.VerifyFileCRC = true;
        ASSERT_NO_THROW(check.OpenArchive(archive)) << "seed " << seed;
        QDir(Root.filePath("x")).removeRecursively();
        EXPECT_NO_THROW(check.ExtractAll(Root.filePath("x")));
      }
    }
  }
}

}  // namespace
}  // namespace vl
