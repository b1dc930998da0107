// Opening an identity: the version check, the open-time additions, the
// index check and the datasets.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "datalayer/db_descr2.h"
#include "datalayer/tests/doc_dm_fixture.h"
#include "foundation/vl_settings.h"

namespace vl::testing {
namespace {

// Tests what opening an identity accepts, adds and refuses, on a folder that SetUp creates through
// the module itself. Tests then edit the descriptor, drop an index or overwrite table files, and
// open the folder again. OpenMessage turns a raised error into text, so a refusal can be compared
// with this constant, while Digests shows whether a refusal wrote to the folder. Host stands in
// for the user: it answers the password prompt and logs what the module asked or displayed. The
// last test needs no damage and checks which dataset the details follow in each section.
const std::string kOpenFailed =
    "Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)";

class OpenTest : public DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    // Keep the closing slash: file names are appended to Identity directly, as in Identity +
    // "velmo_db.dat".
    Identity = QString::fromStdString(Scratch.Path()) + QStringLiteral("/Praca/");
    ASSERT_TRUE(Module->CreateNewDatabase(Identity));
    // Tests count log entries, so anything logged while the identity was created must not be mixed
    // in.
    Host.Log.clear();
  }

  // The message OpenIdentity raises ("" when it opens).
  std::string OpenMessage() {
    try {
      // A false result without an error also ends in "", but the expectation has then already
      // failed. A test that expects false has to call OpenIdentity itself.
      EXPECT_TRUE(Module->OpenIdentity(QStringLiteral("Praca"), Identity, false));
      return {};
    } catch (const EVelmoError& error) {
      return error.Message().toStdString();
    }
  }

  void SetDescriptor(const QString& Version, bool LargeFiles) {
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Identity + QStringLiteral("velmo_db.dat"));
    descriptor.Open();
    descriptor.SetDBVersion(Version);
    descriptor.SetLargeFileSupport(LargeFiles);
    ASSERT_TRUE(descriptor.Write());
    descriptor.Close();
  }


  bool HasIndex(const std::string& TableName, const std::string& IndexName) {
    auto table = NewTable(TableName);
    table->IndexDefs().Update();
    return table->IndexDefs().IndexOf(IndexName) >= 0;
  }

  // Every file of the identity folder with its digest.
  std::map<QString, QByteArray> Digests() const {
    // Keyed by file name, so a file added or removed makes two maps differ just as changed content
    // does. Subfolders are not covered.
    std::map<QString, QByteArray> digests;
    for (const QFileInfo& info : QDir(Identity).entryInfoList(QDir::Files)) {
      QFile file(info.absoluteFilePath());
      if (!file.open(QIODevice::ReadOnly)) continue;
      digests[info.fileName()] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    return digests;
  }

  QString Identity;
};

TEST_F(OpenTest, VersionCheckByFileListsAndDescriptor) {
  EXPECT_TRUE(Module->CheckDatabaseVersion(Identity));

  // The files stay as they were when the check above passed, so the refusal comes from the
  // descriptor's version alone.
  SetDescriptor(QStringLiteral("2.5"), false);
  EXPECT_FALSE(Module->CheckDatabaseVersion(Identity));
  EXPECT_NE(OpenMessage().find("w wersji 2.5."), std::string::npos);

  // The engine's large-file support follows the descriptor.
  SetDescriptor(QStringLiteral("3.0"), true);
  EXPECT_TRUE(Module->CheckDatabaseVersion(Identity));
  EXPECT_TRUE(Module->ORVANEEngine().LargeFileSupport());
  // The flag is tried both ways, so an engine setting that ignored the descriptor would fail one
  // of the two.
  SetDescriptor(QStringLiteral("3.0"), false);
  EXPECT_TRUE(Module->CheckDatabaseVersion(Identity));
  EXPECT_FALSE(Module->ORVANEEngine().LargeFileSupport());

  // A folder with neither list's files.
  const QString empty = QString::fromStdString(Scratch.Path()) + QStringLiteral("/pusty/");
  ASSERT_TRUE(QDir().mkpath(empty));
  EXPECT_FALSE(Module->CheckDatabaseVersion(empty));
  // The descriptor last written said 3.0 and passed, so its absence alone causes this refusal.
  // This step comes last because it spoils the identity.
  ASSERT_TRUE(QFile::remove(Identity + QStringLiteral("velmo_db.dat")));
  EXPECT_FALSE(Module->CheckDatabaseVersion(Identity));
}

TEST_F(OpenTest, OpenAddsTheLogTableAndTheFolderNameIndex) {
  Module->SetIdentityFolder(QStringLiteral("Praca"), Identity);
  DropIndex("mail_folders", "FolderNameIndex");
  Module->DocDB->Close();
  // QFile::remove returns false for a file that isn't there, so the second half accepts that case.
  // Either way the open starts without the log table.
  ASSERT_TRUE(QFile::remove(Identity + QStringLiteral("spam_log.dat")) ||
              !QFile::exists(Identity + QStringLiteral("spam_log.dat")));
  ASSERT_EQ(OpenMessage(), "");
  EXPECT_TRUE(Module->Descriptor().Active());
  EXPECT_TRUE(HasIndex("mail_folders", "FolderNameIndex"));
  EXPECT_TRUE(NewTable("spam_log")->Exists());
  EXPECT_EQ(Host.Entries("caption ").back(), "caption Velmo Radevadiv - Praca");

  Module->OpenDatabase();
  EXPECT_TRUE(Module->DatabaseOpen());
  EXPECT_TRUE(Module->AllDatasetsOpen());
  EXPECT_TRUE(Host.Settings().CategoriesColored);
  // Closing reverses the opening: the datasets first, then the identity.
  EXPECT_TRUE(Module->CloseDatabase(true));
  EXPECT_FALSE(Module->DatabaseOpen());
  EXPECT_TRUE(Module->CloseIdentity(true));
}

TEST_F(OpenTest, DamagedLogTableGivesTheOpenMessageNotTheVersion) {
  Module->SetIdentityFolder(QStringLiteral("Praca"), Identity);
  // The table must exist before it can be damaged; a missing one would simply be added by the
  // open.
  ASSERT_TRUE(Module->EnsureLogTables());
  for (const QString& name : QDir(Identity).entryList({QStringLiteral("spam_log.*")}, QDir::Files)) {
    QFile file(Identity + name);
    // ReadWrite keeps the existing content, where WriteOnly alone would empty the file. Only the
    // first 64 bytes are overwritten.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(0);
    file.write(QByteArray(64, '\x5a'));
  }
  EXPECT_EQ(OpenMessage(), kOpenFailed);
  EXPECT_FALSE(Module->Descriptor().Active());
}

TEST_F(OpenTest, MissingCheckedIndexRefusesTheOpenAndChangesNothing) {
  Module->SetIdentityFolder(QStringLiteral("Praca"), Identity);
  // Unlike FolderNameIndex, which the open adds by itself, this index is only checked, and its
  // absence stops the open.
  DropIndex("white_list", "EMailIndex");
  Module->DocDB->Close();
  Module->SetIdentityFolder(QStringLiteral("Praca"), Identity);
  // The open adds a missing log table, which would change the digests, so it is created before
  // they are taken.
  ASSERT_TRUE(Module->EnsureLogTables());
  // Activated here so that the inactive session expected after the refusal is a real change of
  // state.
  Module->Session->SetActive(true);
  const auto before = Digests();
  EXPECT_EQ(OpenMessage(), kOpenFailed);
  EXPECT_EQ(Digests(), before);
  EXPECT_FALSE(Module->Session->Active());

  // The repair accepts the identity and brings the index back.
  Module->RepairIdentity(Identity);
  Module->Session->SetActive(true);
  EXPECT_TRUE(HasIndex("white_list", "EMailIndex"));
  Module->DocDB->Close();
  EXPECT_EQ(OpenMessage(), "");

  // A folder of no supported version is refused by the repair too.
  const QString empty = QString::fromStdString(Scratch.Path()) + QStringLiteral("/pusty/");
  ASSERT_TRUE(QDir().mkpath(empty));
  EXPECT_THROW(Module->RepairIdentity(empty), EVelmoError);
}

TEST_F(OpenTest, PasswordProtectedIdentityOpensWithItsDescriptorPassword) {
  Module->SetIdentityFolder(QStringLiteral("Praca"), Identity);
  ASSERT_TRUE(Module->EnsureLogTables());
  Module->Session->SetActive(true);
  ASSERT_TRUE(Module->RekeyDatabase(QStringLiteral("tajne"), false));
  // The session must not keep the new password, or the tables could open without the one from the
  // descriptor.
  Module->Session->RemoveAllPasswords();
  {
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Identity + QStringLiteral("velmo_db.dat"));
    descriptor.Open();
    // Rekeying changed the tables; the descriptor has to carry the same password for the open to
    // succeed.
    descriptor.SetDBPassword(QStringLiteral("tajne"));
    ASSERT_TRUE(descriptor.Write());
    descriptor.Close();
  }
  // The password prompt answers with the right password.
  Host.TypedPassword = QStringLiteral("tajne");
  EXPECT_EQ(OpenMessage(), "");
  EXPECT_EQ(Host.Entries("password Praca").size(), 1U);
  Module->CloseIdentity(true);

  // A cancelled prompt ends with false and the identity closed.
  Host.PasswordOk = false;
  // Called directly because cancelling gives false, not an error.
  EXPECT_FALSE(Module->OpenIdentity(QStringLiteral("Praca"), Identity, false));
  EXPECT_FALSE(Module->Descriptor().Active());
}

TEST_F(OpenTest, SectionDetailsFollowTheirSection) {
  // One key in each list shows which lists the binding empties: only ckSafe and ckSMS still count
  // 1 afterwards.
  for (int list = 0; list < kCheckedListCount; ++list) Module->CheckedKeys(static_cast<TCheckedList>(list)).Add(5);
  Host.Log.clear();
  Module->BindSectionDetails(3);
  EXPECT_EQ(Module->Workgroups->MasterSource(), Module->DataSourceOf(*Module->SelTasks));
  EXPECT_EQ(Module->Invitations->MasterSource(), Module->DataSourceOf(*Module->Appointm));
  for (int list = 0; list < kCheckedListCount; ++list) {
    const bool kept = list == ckSafe || list == ckSMS;
    EXPECT_EQ(Module->CheckedKeys(static_cast<TCheckedList>(list)).Count(), kept ? 1 : 0) << list;
  }
  EXPECT_TRUE(Host.Entries("entry anniversary").empty());

  Module->BindSectionDetails(5);
  EXPECT_EQ(Module->Attachments->MasterSource(), Module->DataSourceOf(*Module->AddressMail));
  EXPECT_EQ(Module->RelatedParts->MasterSource(), Module->DataSourceOf(*Module->AddressMail));
  EXPECT_EQ(Host.Entries("entry anniversary").size(), 1U);
  Module->BindSectionDetails(1);
  // Attachments followed AddressMail a moment ago, so this shows that a new binding replaces the
  // earlier one.
  EXPECT_EQ(Module->Attachments->MasterSource(), Module->DataSourceOf(*Module->MailMessages));
  Module->BindSectionDetails(0);
  EXPECT_EQ(Module->Workgroups->MasterSource(), Module->DataSourceOf(*Module->Tasks));
  EXPECT_EQ(Module->SectionGroup(8), Module->SafeSection);
  // A number without a group gives null instead of an error.
  EXPECT_EQ(Module->SectionGroup(9), nullptr);
}

}  // namespace
}  // namespace vl::testing
