// The identity's database files and the closing of the database and of the
// identity, through the recording host.
#include <QDir>
#include <QFile>

#include "datalayer/tests/doc_dm_fixture.h"
#include "foundation/vl_settings.h"

namespace vl::testing {
namespace {

class LifecycleTest : public DocDMTest {
 protected:
  // The identity under test lives directly in the scratch folder. Further databases and backups go
  // into subfolders of it, so they vanish along with it.
  QString Folder() const { return QString::fromStdString(Scratch.Path()); }
  // This builds the path but creates nothing on disk. The closing slash lets the tests append a
  // file name directly, as in folder + "accounts.dat".
  QString NewFolder(const QString& Name) const { return Folder() + u'/' + Name + u'/'; }

  // Gives the scratch identity its descriptor and opens it as an open
  // identity holds it.
  void OpenDescriptor(double LastBackup = 0) {
    TVlDBDescr3& descriptor = Module->Descriptor();
    descriptor.SetFileName(Module->DatabaseFolder() + QStringLiteral("velmo_db.dat"));
    descriptor.SetOpenMode(omReadWrite);
    // The file is created just the first time, so a test can call this again after the identity
    // was closed and go on with the same descriptor.
    if (!QFile::exists(descriptor.FileName())) descriptor.CreateFile();
    descriptor.Open();
    // The value is a day number, like the clock's. It is written to the file at once, and the
    // descriptor stays open, as closing the identity expects to find it.
    descriptor.SetLastBackup(LastBackup);
    descriptor.Write();
  }

  // Whether each present identity table stands under a password, by name.
  std::map<std::string, bool> EncryptedTables() {
    std::map<std::string, bool> found;
    for (const TSchemaTable& schema : IdentityTables()) {
      auto table = NewTable(schema.Name);
      // A table that the schema lists but the folder lacks is left out of the map, so the loops
      // over the result judge just tables that exist.
      if (table->Exists()) found[schema.Name] = table->GetEncrypted();
    }
    return found;
  }
};

TEST_F(LifecycleTest, FileListsTellTheFormatByItsFiles) {
  const QString folder = NewFolder(QStringLiteral("nowa"));
  ASSERT_TRUE(Module->CreateNewDatabase(folder));
  EXPECT_TRUE(Module->CheckListedFiles(folder, 3));
  // The same folder is asked about in both formats. A new database has the files of format 3, so
  // the check for format 2 has to fail.
  EXPECT_FALSE(Module->CheckListedFiles(folder, 2));  // no 2.0 descriptor

  // A read-only listed file is made writable; a missing one fails the list.
  QFile accounts(folder + QStringLiteral("accounts.dat"));
  ASSERT_TRUE(accounts.exists());
  // Write permission is taken away here, so the check two lines below can show that
  // CheckListedFiles gave it back.
  accounts.setPermissions(QFileDevice::ReadOwner);
  EXPECT_TRUE(Module->CheckListedFiles(folder, 3));
  EXPECT_TRUE(accounts.permissions() & QFileDevice::WriteOwner);
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("notes.dat")));
  EXPECT_FALSE(Module->CheckListedFiles(folder, 3));
}

TEST_F(LifecycleTest, NewDatabaseFromTheTemplate) {
  // The owner's name starts with a letter outside ASCII, so reading it back from the file also
  // tests the conversion of the text.
  Host.Settings().UserName = QStringLiteral("Łukasz");
  const QString folder = NewFolder(QStringLiteral("a/b/nowa"));
  // An old attachment of the folder goes.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Attachments")));
  QFile old(folder + QStringLiteral("Attachments/7.dat"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();

  ASSERT_TRUE(Module->CreateNewDatabase(folder));
  EXPECT_FALSE(QFile::exists(old.fileName()));
  // The module leaves its own descriptor closed after the creation. The test therefore reads the
  // new file through a descriptor of its own, opened read-only.
  EXPECT_FALSE(Module->Descriptor().Active());
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(folder + QStringLiteral("velmo_db.dat"));
  descriptor.SetOpenMode(omReadOnly);
  descriptor.Open();
  EXPECT_EQ(descriptor.DBOwner(), QStringLiteral("Łukasz"));
  EXPECT_EQ(descriptor.DBVersion(), QStringLiteral("3.0"));
  descriptor.Close();
  EXPECT_EQ(Host.Entries("splash Tworzenie").size(), 1U);
  EXPECT_GT(Host.SplashSteps, 0);
  EXPECT_FALSE(Host.Splash);

  // A folder that cannot be made is refused with the message.
  QFile blocker(Folder() + QStringLiteral("/plik"));
  // A plain file now occupies the name "plik", so no folder "plik/nowa" can be made under it.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(Module->CreateNewDatabase(Folder() + QStringLiteral("/plik/nowa")));
  EXPECT_EQ(Host.Entries("message Niepoprawna nazwa katalogu.").size(), 1U);
}

TEST_F(LifecycleTest, CompactionKeepsTheRecords) {
  OpenDescriptor();
  // The descriptor file has to exist for the compaction, but it is closed again so that the
  // compaction does not find it in use.
  Module->Descriptor().Close();
  Seed();
  // Of the nine seeded folders, 6 to 9 are deleted and five remain. The compaction thus has
  // deleted records to drop and live ones to keep.
  Exec("DELETE FROM mail_folders WHERE folder_id > 5");
  const std::int64_t folders = Scalar("SELECT COUNT(*) FROM mail_folders");
  Module->CompactDatabase(Folder());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_folders"), folders);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts"), 2);
  ASSERT_EQ(Host.Entries("splash Kompaktowanie").size(), 1U);
  EXPECT_EQ(Host.Entries("splash Kompaktowanie")[0], "splash Kompaktowanie bazy danych 3200 0");
  // The last table's progress stands past every table before it.
  const auto positions = Host.Entries("splash at ");
  ASSERT_FALSE(positions.empty());
  // Cutting ten characters removes "splash at " and leaves the number for stoi. The bound counts
  // 100 units per table: over the range of 3200 that makes 32 tables, so the last position must be
  // 3100 or more.
  EXPECT_GE(std::stoi(positions.back().substr(10)), 100 * (kIdentityTableCount - 1));
  EXPECT_FALSE(Host.Splash);
}

// The three calls build on each other: the second has to take the password off the other tables
// while it leaves one on safe, and the third starts with safe alone encrypted. Changing their
// order changes what is tested.
TEST_F(LifecycleTest, RekeyWholeIdentitySafeOnlyAndRemoval) {
  Seed();
  ASSERT_TRUE(Module->RekeyDatabase(QStringLiteral("  tajne  "), false));
  for (const auto& [name, encrypted] : EncryptedTables()) EXPECT_TRUE(encrypted) << name;
  // The password is the trimmed one the descriptor would read back.
  {
    auto accounts = NewTable("accounts");
    accounts->Open();
    EXPECT_EQ(accounts->GetPassword(), "tajne");
    accounts->Close();
  }
  // The query gives no password itself, so this count also shows that the module's session can
  // read the encrypted tables after the change.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts"), 2);

  ASSERT_TRUE(Module->RekeyDatabase(QStringLiteral("sejf"), true));
  for (const auto& [name, encrypted] : EncryptedTables()) EXPECT_EQ(encrypted, name == "safe") << name;

  ASSERT_TRUE(Module->RekeyDatabase(QString(), false));
  for (const auto& [name, encrypted] : EncryptedTables()) EXPECT_FALSE(encrypted) << name;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_folders"), 9);
}

TEST_F(LifecycleTest, FailedRekeyLeavesEveryTableUnderTheOldPassword) {
  ASSERT_TRUE(Module->RekeyDatabase(QStringLiteral("stare"), false));
  // A table held open elsewhere refuses its exclusive use half-way.
  auto held = NewTable("connections");
  // With this table open the rekeying cannot get exclusive use of it and has to fail. Tables
  // already changed by then must be put back under "stare".
  held->Open();
  EXPECT_FALSE(Module->RekeyDatabase(QStringLiteral("nowe"), false));
  held->Close();
  for (const TSchemaTable& schema : IdentityTables()) {
    auto table = NewTable(schema.Name);
    if (!table->Exists()) continue;
    EXPECT_TRUE(table->GetEncrypted()) << schema.Name;
    table->Open();
    // The encrypted flag is true under either password, so the test opens the table and compares
    // the password itself.
    EXPECT_EQ(table->GetPassword(), "stare") << schema.Name;
    table->Close();
  }
}

TEST_F(LifecycleTest, CloseIdentityRunsTheCleanupsAndTheBackupOnlyWhenAsked) {
  Seed();
  const QString backups = NewFolder(QStringLiteral("kopie"));
  ASSERT_TRUE(QDir().mkpath(backups));
  TVlSettings& settings = Host.Settings();
  settings.BackupFolder = backups;
  settings.BackupType = btOnExit;
  settings.EmptyTrashOnExit = true;
  // Folder 7 is the seeded 'Kosz'. The message gives the clean-up something to delete, so that a
  // skipped clean-up can be seen.
  Exec("INSERT INTO mail_messages (state, folder_id, account_id, subject) VALUES ('R', 7, 1, 'w koszu')");
  const std::int64_t inTrash = Scalar("SELECT COUNT(*) FROM mail_messages WHERE folder_id = 7");
  ASSERT_GT(inTrash, 0);

  struct TCase {
    bool Force;
    double BackupAge;
    bool MailRunning;
    bool BackedUp;
    bool Cleaned;
  };
  // The rows share one database, so their order matters. The forced close comes first, while the
  // message is still in the trash; the second row empties it, and the third finds it already
  // empty.
  const TCase cases[] = {
      {true, 5, true, false, false},   // Force: no wait, no backup, no clean-up
      {false, 1, false, false, true},  // one whole day: no backup yet
      {false, 2, true, true, true},    // two whole days: backup, after the wait
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.BackupAge);
    // Backups left by an earlier row are removed, so the file check further down judges just this
    // row's close.
    for (const QFileInfo& file : QDir(backups).entryInfoList(QDir::Files)) QFile::remove(file.absoluteFilePath());
    Host.MailRunning = c.MailRunning;
    // The age is counted back from the start of the clock's day. An age of 2 puts the last backup
    // at 2024-03-13 00:00 and an age of 1 at 2024-03-14 00:00.
    OpenDescriptor(std::floor(FixedNow()) - c.BackupAge);
    ASSERT_TRUE(Module->Doc->Open());
    // The log is cleared after the preparation, so the counts below belong to CloseIdentity alone.
    Host.Log.clear();
    ASSERT_TRUE(Module->CloseIdentity(c.Force));
    EXPECT_FALSE(Module->Descriptor().Active());
    EXPECT_FALSE(Module->Session->Active());
    EXPECT_FALSE(Module->Doc->Active());
    EXPECT_EQ(Host.Entries("wait dispatcher").size(), c.MailRunning && !c.Force ? 1U : 0U);
    EXPECT_EQ(!QDir(backups).entryList(QDir::Files).isEmpty(), c.BackedUp);
    // The close has shut the session, and the count below needs it active again to run its query.
    Module->Session->SetActive(true);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE folder_id = 7") == 0, c.Cleaned);
    EXPECT_FALSE(Host.Entries("newmail 0").empty());
  }

  // A user who gives up waiting keeps the identity open.
  OpenDescriptor();
  Host.MailRunning = true;
  // The wait now fails as if the user gave up, so CloseIdentity must stop before it closes
  // anything and return false.
  Host.WaitSucceeds = false;
  EXPECT_FALSE(Module->CloseIdentity(false));
  EXPECT_TRUE(Module->Descriptor().Active());
  // The host does not reset this itself. WaitSucceeds stays false, so the successful close below
  // also shows that without running mail no wait is needed.
  Host.MailRunning = false;
  EXPECT_TRUE(Module->CloseIdentity(false));
}

TEST_F(LifecycleTest, PasswordPromptUntilTheExpectedText) {
  Host.TypedPassword = QStringLiteral("zle");
  // This plays a user who cancels the prompt. The host still hands over the typed text, but the
  // result must be false.
  Host.PasswordOk = false;
  EXPECT_FALSE(Module->AskIdentityPassword(QStringLiteral("dobre")));
  Host.TypedPassword = QStringLiteral("dobre");
  Host.PasswordOk = true;
  EXPECT_TRUE(Module->AskIdentityPassword(QStringLiteral("dobre")));
  Module->SetIdentityName(QStringLiteral("Praca"));
  // The last caption entry is taken, because the log may hold earlier captions from before the
  // name was set.
  EXPECT_EQ(Host.Entries("caption ").back(), "caption Velmo Radevadiv - Praca");
}

}  // namespace
}  // namespace vl::testing
