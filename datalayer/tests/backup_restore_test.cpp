// Backup and restore of an identity folder: round trips in both forms, with
// and without attachments and by both file lists; failed, cancelled and
// list-2 runs that stamp nothing; hostile archives refused with the identity
// untouched; the restore swap finished after a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <random>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/backup_runner.h"
#include "datalayer/restore_swap.h"
#include "datalayer/zlb_archive.h"
#include "datalayer/tests/file_helpers.h"
#include "datalayer/zlb_format.h"
#include "dbengine/core/os_files.h"

namespace vl {
namespace {

using testing::ListTree;
using testing::ReadFile;
using testing::SeededBytes;
using testing::WriteFile;


// Every file below Root with its content.
std::map<QString, QByteArray> Snapshot(const QString& Root) {
  std::map<QString, QByteArray> files;
  for (const QString& relative : ListTree(Root)) {
    const QString path = QDir(Root).filePath(relative);
    // A listed folder gets a fixed marker in place of content, so a folder added or missing also
    // makes two snapshots differ.
    files[relative] = QFileInfo(path).isDir() ? QByteArray("<dir>") : ReadFile(path);
  }
  return files;
}

// Uses lstat, so a symbolic link is judged itself and not by its target. The mask drops the file
// type: a regular file with st_mode 0100600 gives 0600. A failed call gives 0, which matches
// neither mode expected below.
unsigned ModeOf(const QString& Path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(Path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Gives each test a temporary root of its own, with an identity in ids/Jan/ and a program folder
// holding both file lists. Identity and Program keep their trailing slash because paths are built
// by plain concatenation. Archives go elsewhere below the root, so ids/ must hold nothing but Jan
// after a run.
class BackupRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Root.isValid());
    Identity = Root.filePath("ids/Jan/");
    Program = Root.filePath("program/");
    WriteFile(Program + "Velmo3.lst", "velmo_db.dat\naccounts.dat\naccounts.idx\nnotes.dat\nnotes.blb\n");
    // List 2 names velmo_db without an extension, for which no file is made here, and leaves out
    // the notes files. This is why the list-2 backup below counts four files and none of them is
    // velmo_db.dat.
    WriteFile(Program + "Velmo2.lst", "velmo_db\naccounts.dat\naccounts.idx\n");
    // Each file has a seed of its own, so content restored under a wrong name shows. Later tests
    // repeat some sizes and seeds literally (5000 and 2 for accounts.dat, 900 and 7 or 90 and 8
    // for the attachments); change them together.
    WriteFile(Identity + "velmo_db.dat", SeededBytes(134, 1, true));
    WriteFile(Identity + "accounts.dat", SeededBytes(5000, 2, true));
    WriteFile(Identity + "accounts.idx", SeededBytes(2048, 3, true));
    WriteFile(Identity + "notes.dat", SeededBytes(300, 4, true));
    WriteFile(Identity + "notes.blb", SeededBytes(70000, 5, true));
    WriteFile(Identity + "spam_log.dat", SeededBytes(100, 6, true));
    WriteFile(Identity + "velmo_db.xml", "<settings/>");
    WriteFile(Identity + "Attachments/00000001.dat", SeededBytes(900, 7, true));
    WriteFile(Identity + "Attachments/00000002.dat", SeededBytes(90, 8, true));
  }

  // Leaves IncludeAttachments, Restore, ListVersion and SettleJournal at the job's defaults; a
  // test sets the ones it needs on its own copy.
  TBackupJob Job(bool Zip, const QString& Archive) const {
    TBackupJob job;
    job.ZipFormat = Zip;
    job.IdentityFolder = Identity;
    job.ArchiveFile = Archive;
    job.ProgramFolder = Program;
    job.SettingsFile = Identity + "velmo_db.xml";
    return job;
  }

  // Keeps the runner's stamp in LastStamp, because the runner is gone once this returns. Messages
  // may be null and is appended to, not cleared. A test that has to act during the run, to cancel
  // it or remove a file, builds its own TBackupRunner instead.
  bool Run(TBackupJob Job, QStringList* Messages = nullptr) {
    TBackupRunner runner(std::move(Job));
    runner.OnMessage = [&](TMessageKind, const QString& Text) {
      if (Messages != nullptr) Messages->append(Text);
    };
    const bool result = runner.Run();
    LastStamp = runner.Stamp();
    return result;
  }

  // Changes every file of the identity, so that a restore shows.
  void Scribble() {
    for (const QString& name : QDir(Identity).entryList(QDir::Files)) WriteFile(Identity + name, "changed");
    WriteFile(Identity + "Attachments/00000001.dat", "changed");
    WriteFile(Identity + "Attachments/00000003.dat", "new after the backup");
    // Written after the loop, so it keeps its own content. The round-trip test compares with a
    // snapshot taken earlier, so a restore has to remove this file.
    WriteFile(Identity + "orvane.jnl", "ORVJRNL1 left over");
  }

  QTemporaryDir Root;
  QString Identity, Program;
  bool LastStamp = false;
};

TEST_F(BackupRestoreTest, RoundTripsInBothFormsWithAndWithoutAttachments) {
  for (const bool zip : {true, false}) {
    for (const bool attachments : {true, false}) {
      // The trace reads 11, 10, 1 or 0: tens for the ZIP form, ones for attachments.
      SCOPED_TRACE(zip * 10 + attachments);
      const auto before = Snapshot(Identity);
      const QString archive = Root.filePath(zip ? "copies/Jan.zip" : "copies/Jan.BAK");
      TBackupJob backup = Job(zip, archive);
      backup.IncludeAttachments = attachments;
      ASSERT_TRUE(Run(backup));
      EXPECT_TRUE(LastStamp);
      EXPECT_EQ(QDir(Root.filePath("copies")).entryList(QDir::Files), QStringList({QFileInfo(archive).fileName()}));
      Scribble();
      TBackupJob restore = Job(zip, archive);
      restore.Restore = true;
      ASSERT_TRUE(Run(restore));
      // With attachments the identity must equal the first snapshot, so 00000003.dat and the
      // journal have to be gone. Without them 00000001.dat stays changed and 00000003.dat stays;
      // 00000002.dat needs no line here, as Scribble leaves it alone.
      auto expected = before;
      if (!attachments) {
        // Only attachment files of the copy replace the identity's.
        expected["Attachments/00000001.dat"] = "changed";
        expected["Attachments/00000003.dat"] = "new after the backup";
      }
      EXPECT_EQ(Snapshot(Identity), expected);
      // Stored permissions are not restored: the owner's alone.
      EXPECT_EQ(ModeOf(Identity + "accounts.dat"), 0600);
      // Only a copy with attachments brings this folder back; otherwise it is the one the test
      // made, with whatever mode it got there.
      if (attachments) {
        EXPECT_EQ(ModeOf(Identity + "Attachments"), 0700);
      }
      // Hidden entries are listed too, since the swap's working folders can have names that begin
      // with a dot.
      EXPECT_EQ(QDir(Root.filePath("ids")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList({"Jan"}));
      // Puts the original attachments back for the next pass. Otherwise its snapshot would take
      // "changed" as the original content of 00000001.dat, and Scribble's write would no longer
      // alter anything.
      QDir(Identity + "Attachments").removeRecursively();
      WriteFile(Identity + "Attachments/00000001.dat", SeededBytes(900, 7, true));
      WriteFile(Identity + "Attachments/00000002.dat", SeededBytes(90, 8, true));
      QFile::remove(archive);
    }
  }
}

TEST_F(BackupRestoreTest, ListTwoFailedAndCancelledRunsStampNothingAndLeaveNoArchive) {
  const QString archive = Root.filePath("copies/Jan.bak");
  TBackupJob list2 = Job(false, archive);
  list2.ListVersion = 2;
  ASSERT_TRUE(Run(list2));
  EXPECT_FALSE(LastStamp);
  TZLBArc2 check;
  ASSERT_TRUE(check.OpenArchive(archive));
  EXPECT_EQ(check.FileCount(), 4);  // accounts.dat, .idx, spam_log.dat, the settings
  // The list-2 archive serves as the older one: the next run has the same archive name and must
  // leave these bytes as they are.
  const QByteArray older = ReadFile(archive);

  // A file of the list that cannot be read (gone once listed) fails the
  // run: the older archive stays whole under its name.
  QStringList messages;
  {
    TBackupRunner runner(Job(false, archive));
    // The hook is the test's way into a running job. Being called again does no harm, since
    // removing a missing file just returns false. The file stays missing for the rest of the test,
    // whose later runs are all meant to fail anyway.
    runner.ProcessEvents = [&] {
      QFile::remove(Identity + "notes.blb");
      return false;
    };
    runner.OnMessage = [&](TMessageKind, const QString& Text) { messages.append(Text); };
    EXPECT_FALSE(runner.Run());
    EXPECT_FALSE(runner.Stamp());
  }
  EXPECT_EQ(messages, QStringList({QStringLiteral("Utworzenie kopii zapasowej było niemożliwe.")}));
  EXPECT_EQ(ReadFile(archive), older);

  // Here the runner is cancelled from inside its own run, once for each form, and the job reports
  // it as a failed run.
  for (const bool zip : {false, true}) {
    TBackupRunner runner(Job(zip, Root.filePath(zip ? "copies/c.zip" : "copies/c.bak")));
    runner.ProcessEvents = [&] {
      runner.Cancel();
      return false;
    };
    EXPECT_FALSE(runner.Run());
    EXPECT_FALSE(runner.Stamp());
  }
  // Neither c.bak nor c.zip may appear; only the list-2 archive remains.
  EXPECT_EQ(QDir(Root.filePath("copies")).entryList(QDir::Files), QStringList({"Jan.bak"}));

  // A folder that cannot be made ends the run before anything is written.
  WriteFile(Root.filePath("blocker"), "a file");
  // The blocker is a plain file, so no folder can be created below it.
  EXPECT_FALSE(Run(Job(true, Root.filePath("blocker/sub/x.zip"))));
  EXPECT_FALSE(LastStamp);
}

TEST_F(BackupRestoreTest, ABackupSettlesAJournalFirst) {
  WriteFile(Identity + "orvane.jnl", QByteArray("ORVJRNL1") + SeededBytes(40, 9, true));
  TBackupJob job = Job(true, Root.filePath("j.zip"));
  QStringList messages;
  // With no SettleJournal set, the journal alone must fail the run before an archive appears under
  // the name. The same job passes below once the hook is there to remove the file.
  EXPECT_FALSE(Run(job, &messages));  // nobody to settle it
  EXPECT_FALSE(QFileInfo::exists(Root.filePath("j.zip")));
  bool settled = false;
  job.SettleJournal = [&] {
    settled = true;
    QFile::remove(Identity + "orvane.jnl");
  };
  EXPECT_TRUE(Run(job));
  EXPECT_TRUE(settled);
}

// A ZIP archive composed through libzip with the entries given (a name and
// its content; a content of "<link>" makes a symbolic link member).
QString MakeZip(const QString& Path, const std::vector<std::pair<QByteArray, QByteArray>>& Entries) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : Entries) {
    // libzip reads the buffer only when zip_close writes the archive, so every entry needs a heap
    // copy that outlives the loop. The final 1 passed to zip_source_buffer hands that copy to
    // libzip to free. The extra byte keeps malloc from being asked for zero bytes when the content
    // is empty, as in the empty-descriptor case.
    auto* copy = static_cast<char*>(malloc(static_cast<std::size_t>(content.size()) + 1));
    memcpy(copy, content.constData(), static_cast<std::size_t>(content.size()));
    zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(content.size()), 1);
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    // The Unix mode sits in the upper 16 bits of the external attributes, and 0120777 marks a
    // symbolic link. The prefix is not stripped, so it stays part of the member's content.
    if (content.startsWith("<link>")) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(0120777) << 16);
    }
  }
  zip_close(archive);
  return Path;
}

// A ZLB archive of stored entries with the names (and folders) given.
QString MakeZLB(const QString& Path, const std::vector<std::pair<QByteArray, QByteArray>>& Entries) {
  // The archive is laid out as all contents, then the registry, then the trailer. An entry's
  // offset is the length of the data before its content is added: contents of 134 and 4 bytes get
  // offsets 0 and 134. The trailer's CRC covers data and registry, so it can be computed only
  // after the loop.
  QByteArray data, registry;
  for (const auto& [path, content] : Entries) {
    TZLBEntry entry;
    const qsizetype cut = path.lastIndexOf('\\') + 1;
    entry.Folder = QString::fromLatin1(path.left(cut));
    entry.Name = QString::fromLatin1(path.mid(cut));
    entry.UncompressedSize = static_cast<std::uint64_t>(content.size());
    entry.Offset = static_cast<std::uint64_t>(data.size());
    entry.Crc = UpdateCrc32(0, content.constData(), static_cast<std::size_t>(content.size()));
    data += content;
    registry += EncodeEntry(entry);
  }
  TZLBTrailer trailer;
  trailer.Count = static_cast<std::uint32_t>(Entries.size());
  trailer.RegistrySize = static_cast<std::uint32_t>(registry.size());
  trailer.DataSize = static_cast<std::uint64_t>(data.size());
  const QByteArray body = data + registry;
  trailer.Crc = UpdateCrc32(0, body.constData(), static_cast<std::size_t>(body.size()));
  WriteFile(Path, body + EncodeTrailer(trailer));
  return Path;
}

TEST_F(BackupRestoreTest, HostileArchivesAreRefusedWithTheIdentityUntouched) {
  // The cases with a bad path or a link carry this descriptor first, so their refusal has to come
  // from the other entries and not from a missing descriptor.
  const QByteArray descriptor = SeededBytes(134, 11, true);
  struct TCase {
    const char* What;
    bool Zip;
    std::vector<std::pair<QByteArray, QByteArray>> Entries;
    const char* Message;
  };
  // The %1 is replaced with the archive's path before the comparison; the other text has none and
  // is compared as it stands.
  const char* damaged = "Plik %1 jest uszkodzony.";
  const char* incomplete = "Kopia niepełna, nie można odzyskać danych";
  const std::vector<TCase> cases = {
      {"zip parent path", true, {{"velmo_db.dat", descriptor}, {"../x", "evil"}}, damaged},
      {"zip absolute", true, {{"velmo_db.dat", descriptor}, {"/x", "evil"}}, damaged},
      {"zip drive", true, {{"velmo_db.dat", descriptor}, {"C:\\x", "evil"}}, damaged},
      {"zip climbing", true, {{"velmo_db.dat", descriptor}, {"a/../../x", "evil"}}, damaged},
      {"zip link member", true, {{"velmo_db.dat", descriptor}, {"l", "<link>../.."}}, damaged},
      {"zip file through a link", true, {{"velmo_db.dat", descriptor}, {"l", "<link>.."}, {"l/x", "evil"}}, damaged},
      {"zip file below a file", true, {{"velmo_db.dat", descriptor}, {"f", "file"}, {"f/x", "evil"}}, damaged},
      {"zip without descriptor", true, {{"accounts.dat", "x"}}, incomplete},
      {"zip empty descriptor", true, {{"velmo_db.dat", ""}}, damaged},
      {"zlb parent name", false, {{"velmo_db.dat", descriptor}, {"..", "evil"}}, damaged},
      {"zlb climbing folder", false, {{"velmo_db.dat", descriptor}, {"a\\..\\..\\x", "evil"}}, damaged},
      {"zlb drive name", false, {{"velmo_db.dat", descriptor}, {"C:x", "evil"}}, damaged},
      {"zlb without descriptor", false, {{"accounts.dat", "x"}}, incomplete},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QString archive = Root.filePath(c.Zip ? "in/hostile.zip" : "in/hostile.bak");
    // Needed because zip_open does not create missing folders.
    QDir().mkpath(Root.filePath("in"));
    c.Zip ? MakeZip(archive, c.Entries) : MakeZLB(archive, c.Entries);
    // Taken after the archive is written, so the archive itself must also survive the refusal. The
    // whole root is compared because an entry such as ../x would land in ids/, outside the
    // identity.
    const auto before = Snapshot(Root.path());
    TBackupJob restore = Job(c.Zip, archive);
    restore.Restore = true;
    QStringList messages;
    EXPECT_FALSE(Run(restore, &messages));
    EXPECT_EQ(messages, QStringList({QString::fromUtf8(c.Message).replace(QLatin1String("%1"), archive)}));
    EXPECT_EQ(Snapshot(Root.path()), before);  // the whole temporary root
    QFile::remove(archive);
  }
  // Damaged bytes and a cut archive.
  const QString archive = Root.filePath("good.bak");
  ASSERT_TRUE(Run(Job(false, archive)));
  const QByteArray whole = ReadFile(archive);
  // The cuts run from an empty file to one that lacks only its last byte, which belongs to the
  // trailer. The snapshot is retaken in each pass because it includes cut.bak.
  for (const qsizetype cut : {qsizetype{0}, qsizetype{10}, whole.size() / 2, whole.size() - 1}) {
    WriteFile(Root.filePath("cut.bak"), whole.left(cut));
    const auto before = Snapshot(Root.path());
    TBackupJob restore = Job(false, Root.filePath("cut.bak"));
    restore.Restore = true;
    EXPECT_FALSE(Run(restore));
    EXPECT_EQ(Snapshot(Root.path()), before);
  }
}

TEST_F(BackupRestoreTest, ARestoreRefusesAnIdentityInUse) {
  const QString archive = Root.filePath("j.zip");
  ASSERT_TRUE(Run(Job(true, archive)));
  // Makes the identity differ from the archive, so a restore that went ahead would show. The
  // journal left here does not explain the refusal: the round-trip test restores over the same
  // state.
  Scribble();
  const auto before = Snapshot(Root.path());
  orvane::TFileOptions options;
  // The handle stays open during the whole run, and this is what puts the identity in use.
  const orvane::TOSHandle held =
      orvane::OSOpenFile(QFile::encodeName(Identity + "accounts.dat").toStdString(), options);
  ASSERT_NE(held, orvane::kInvalidOSHandle);
  TBackupJob restore = Job(true, archive);
  restore.Restore = true;
  EXPECT_FALSE(Run(restore));
  orvane::OSCloseFile(held);
  EXPECT_EQ(Snapshot(Root.path()), before);
}

TEST_F(BackupRestoreTest, SettlingAMarkerMakesTheRenamesLeftUndone) {
  const QString copy = CreateRestoreCopyFolder(Identity);
  WriteFile(copy + "velmo_db.dat", "restored descriptor");
  WriteFile(copy + "notes.dat", "restored notes");
  // In place before the swap is planned, since the settled identity is expected to have lost it.
  WriteFile(Identity + "orvane.jnl", "ORVJRNL1 sealed");
  const TRestoreSwap swap = PlanRestoreSwap(Identity, copy);
  // As a crash right after the marker was written, before any rename.
  QFile marker(RestoreSwapMarker(Identity));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  // The marker names both folders without a path. The copy's trailing slash is chopped off first,
  // because QFileInfo gives an empty file name for a path that ends in one.
  marker.write("copy=" + QFileInfo(copy.chopped(1)).fileName().toUtf8() + "\nreplaced=.Jan.replaced-x\n");
  for (const QString& name : swap.MoveIn) marker.write("in=" + name.toUtf8() + "\n");
  for (const QString& name : swap.MoveOut) marker.write("out=" + name.toUtf8() + "\n");
  marker.close();
  QDir().mkpath(Root.filePath("ids/.Jan.replaced-x"));
  ASSERT_TRUE(SettleRestoreSwap(Identity));
  EXPECT_EQ(ReadFile(Identity + "velmo_db.dat"), "restored descriptor");
  EXPECT_EQ(ReadFile(Identity + "notes.dat"), "restored notes");
  // The copy holds no accounts.dat, so the identity's own file must outlast the swap.
  EXPECT_EQ(ReadFile(Identity + "accounts.dat"), SeededBytes(5000, 2, true));
  EXPECT_FALSE(QFileInfo::exists(Identity + "orvane.jnl"));
  EXPECT_FALSE(QFileInfo::exists(RestoreSwapMarker(Identity)));
  EXPECT_EQ(QDir(Root.filePath("ids")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"Jan"}));
  // Run again: nothing left to do, nothing changes.
  const auto after = Snapshot(Root.path());
  // With the marker gone, settling must still count as a success.
  ASSERT_TRUE(SettleRestoreSwap(Identity));
  EXPECT_EQ(Snapshot(Root.path()), after);
}

}  // namespace
}  // namespace vl
