// The central data module's backups: a real identity backed up and restored
// byte for byte in both forms and by both lists, LastBackup stamped only by
// a version-3 backup that was made, the automatic backup's file name and the
// choice of form by the restored file's extension.
#include "datalayer/tests/doc_dm_fixture.h"

#include <map>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "datalayer/backup_runner.h"
#include "datalayer/tests/file_helpers.h"

namespace vl::testing {
namespace {

// Records the backup window's runs; may cancel them.
class TBackupHost : public TRecordingHost {
 public:
  bool RunBackupWindow(TBackupRunner& Runner) override {
    ++Runs;
    if (CancelRuns) {
      Runner.ProcessEvents = [&Runner] {
        Runner.Cancel();
        return false;
      };
    } else {
      Runner.ProcessEvents = [] { return false; };
    }
    Runner.OnMessage = [this](TMessageKind, const QString& Text) { Messages.append(Text); };
    return Runner.Run();
  }
  int Runs = 0;
  bool CancelRuns = false;
  QStringList Messages;
};

class DocDMBackupTest : public DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    ASSERT_TRUE(Copies.isValid());
    // The same module, on a host that records the backup window.
    Module.reset();
    TDocDMServices services;
    services.Host = &BackupHost;
    Module = std::make_unique<TDocDM>(std::move(services));
    Module->Now = [] { return FixedNow(); };
    Module->SetIdentityFolder(QStringLiteral("Test"), Folder());
    Seed();
    Module->DocDB->Close();
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Folder() + "velmo_db.dat");
    descriptor.CreateFile();
    WriteAttachment("00000001.dat", "the first attachment");
  }

  QString Folder() const { return QString::fromStdString(Scratch.Folder()); }
  void WriteAttachment(const QString& Name, const QByteArray& Bytes) {
    QDir().mkpath(Folder() + "Attachments");
    QFile file(Folder() + "Attachments/" + Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Bytes);
  }
  double LastBackup() {
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Folder() + "velmo_db.dat");
    descriptor.SetOpenMode(omReadOnly);
    descriptor.Open();
    const double value = descriptor.LastBackup();
    descriptor.Close();
    return value;
  }
  // Changes rows and attachments after a backup.
  void ChangeIdentity() {
    Exec("DELETE FROM notes");
    Exec("INSERT INTO notes (note_date, subject, color) VALUES ('2024-04-01 08:00:00', 'po kopii', 2)");
    Module->DocDB->Close();
    WriteAttachment("00000001.dat", "changed");
  }

  TBackupHost BackupHost;
  QTemporaryDir Copies;
};

TEST_F(DocDMBackupTest, RestoresTheIdentityByteForByteInBothForms) {
  for (const bool zip : {true, false}) {
    for (const int list : {3, 2}) {
      SCOPED_TRACE(zip * 10 + list);
      const QString archive = Copies.filePath(zip ? "kopia.zip" : "kopia.BAK");
      const double before = LastBackup();
      const auto digests = TreeDigests(Folder());
      ASSERT_TRUE(zip ? Module->BackupToZip(archive, true, true, list)
                      : Module->BackupToArchive(archive, true, true, list));
      EXPECT_EQ(LastBackup(), list == 3 ? Module->Today() : before);
      auto expected = TreeDigests(Folder());
      if (list == 2 && !zip) {
        // A ZLB copy by list 2 holds no version-3 descriptor: the restore
        // refuses it.  (A ZIP copy holds the whole folder by either list.)
        ChangeIdentity();
        const auto changed = TreeDigests(Folder());
        EXPECT_FALSE(Module->RestoreBackup(archive));
        EXPECT_EQ(TreeDigests(Folder()), changed);
        QFile::remove(archive);
        continue;
      }
      // The stamp is the one change the backup made.
      expected.erase("velmo_db.dat");
      ChangeIdentity();
      ASSERT_TRUE(Module->RestoreBackup(archive)) << BackupHost.Messages.join(u'\n').toStdString();
      auto restored = TreeDigests(Folder());
      restored.erase("velmo_db.dat");
      auto old = digests;
      old.erase("velmo_db.dat");
      EXPECT_EQ(restored, old);
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM notes WHERE subject = 'Zakupy'"), 1);
      Module->DocDB->Close();
      QFile::remove(archive);
    }
  }
}

TEST_F(DocDMBackupTest, FailedAndCancelledBackupsStampNothing) {
  const double before = LastBackup();
  QFile blocker(Copies.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(Module->BackupToZip(Copies.filePath("blocker/x.zip"), true, true, 3));
  BackupHost.CancelRuns = true;
  EXPECT_FALSE(Module->BackupToZip(Copies.filePath("c.zip"), true, true, 3));
  EXPECT_FALSE(Module->BackupToArchive(Copies.filePath("c.bak"), true, true, 3));
  EXPECT_EQ(BackupHost.Runs, 3);
  EXPECT_EQ(LastBackup(), before);
  EXPECT_EQ(QDir(Copies.path()).entryList(QDir::Files), QStringList({"blocker"}));
}

TEST_F(DocDMBackupTest, AutomaticBackupFileNameJoinsTheFolder) {
  BackupHost.Settings().BackupFolder = Copies.filePath("Kopie");  // no delimiter at the end
  QString name;
  Module->GetAutoBackupFileName(name);
  const QString expected = Copies.filePath("Kopie/") + Module->GetIdentityFolderName() + "(2024-03-15).zip";
  EXPECT_EQ(name, expected);
  EXPECT_TRUE(Module->AutoBackup());
  EXPECT_TRUE(QFileInfo::exists(expected));
  EXPECT_EQ(LastBackup(), Module->Today());
}

}  // namespace
}  // namespace vl::testing
