// The conversion of a 2.0 identity and the version check that leads to it.
#include <QDir>
#include <QFile>

#include "datalayer/conversion_data_steps.h"
#include "datalayer/tests/doc_dm_fixture.h"
#include "datalayer/tests/file_helpers.h"
#include "datalayer/tests/identity20_fixture.h"
#include "foundation/text_codec.h"
#include "mail/engine/msg_body.h"

namespace vl::testing {
namespace {

class UpgradeTest : public DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Old = QString::fromStdString(Scratch.Path()) + QStringLiteral("/Stara/");
    ASSERT_TRUE(QDir().mkpath(Old));
  }
  void WriteOld(const TIdentity20& Spec = {}) {
    Module->Session->SetActive(true);
    TIdentity20Writer(Old, Spec).Write();
    Host.TypedPassword = Spec.Password;
  }
  // A table of the converted identity, through a database of its own.
  std::unique_ptr<TVlTable> Converted(const std::string& Name) {
    if (Converted_ == nullptr) {
      Converted_ = std::make_unique<TVlDatabase>();
      Converted_->SetSessionName("Session");
      Converted_->SetDatabaseName("Converted");
      Converted_->SetDirectory(ToCp1250String(Old));
    }
    auto table = std::make_unique<TVlTable>();
    table->SetSessionName("Session");
    table->SetDatabaseName("Converted");
    table->SetTableName(Name);
    return table;
  }
  // The rows of one column, in primary order.
  std::vector<std::string> Column(const std::string& Table, const char* Field) {
    auto table = Converted(Table);
    table->Open();
    std::vector<std::string> values;
    for (table->First(); !table->Eof(); table->Next()) {
      values.push_back(table->FieldByName(Field).IsNull() ? "<null>" : table->FieldByName(Field).AsString());
    }
    table->Close();
    return values;
  }
  static std::string Html(const QList<QByteArray>& Lines) {
    TMsgBody composer;
    composer.Body = Lines;
    composer.FontName = QStringLiteral("Arial");
    composer.FontSize = 2;
    return composer.HTMLText().join("\r\n").toStdString();
  }

  QString Old;
  std::unique_ptr<TVlDatabase> Converted_;
};

TEST_F(UpgradeTest, AgreedConversionGivesA30IdentityThatOpens) {
  WriteOld();
  EXPECT_TRUE(Module->CheckListedFiles(Old, 2));
  ASSERT_TRUE(Module->CheckDatabaseVersion(Old));
  EXPECT_EQ(Host.Entries("upgrade dialog").size(), 1U);
  EXPECT_EQ(Host.Entries("password ").size(), 1U);  // the old descriptor's password asked for
  EXPECT_FALSE(QFile::exists(Old + QStringLiteral("velmo_db")));
  EXPECT_FALSE(Module->CheckListedFiles(Old, 2));
  EXPECT_TRUE(Module->CheckListedFiles(Old, 3));
  {
    TVlDBDescr3 descriptor;
    descriptor.SetFileName(Old + QStringLiteral("velmo_db.dat"));
    descriptor.SetOpenMode(omReadOnly);
    descriptor.Open();
    EXPECT_EQ(descriptor.DBVersion(), QStringLiteral("3.0"));
    EXPECT_EQ(descriptor.DBOwner(), QStringLiteral("Anna Nowak"));
    EXPECT_EQ(descriptor.DBPassword(), QStringLiteral("stare"));
  }

  Module->Session->SetActive(true);
  Module->Session->AddPassword("stare");
  // Only the safe stays protected; every table reads as 3.0 with lower-case names.
  for (const TSchemaTable& schema : IdentityTables()) {
    if (schema.Name == "spam_log") continue;
    auto table = Converted(schema.Name);
    ASSERT_TRUE(table->Exists()) << schema.Name;
    EXPECT_EQ(table->GetEncrypted(), schema.Name == "safe") << schema.Name;
    EXPECT_EQ(table->GetUserMajorVersion(), 3) << schema.Name;
    table->FieldDefs().Update();
    for (int i = 0; i < table->FieldDefs().Count(); ++i) {
      const std::string name = table->FieldDefs().GetItem(i).Name();
      EXPECT_EQ(name, QString::fromStdString(name).toLower().toStdString()) << schema.Name;
    }
  }
  for (const char* gone : {"worm_attach", "worm_body", "worm_subject", "upgrade_progress"}) {
    EXPECT_FALSE(Converted(gone)->Exists()) << gone;
  }
  auto messages = Converted("mail_messages");
  messages->FieldDefs().Update();
  EXPECT_LT(messages->FieldDefs().IndexOf("worm"), 0);

  // The uid loses its size; the first recipient sorts the message.
  const std::vector<std::string> uids = Column("mail_messages", "uid");
  EXPECT_EQ(uids[0], "uid-1");
  EXPECT_EQ(uids[1], "uid-2");
  EXPECT_EQ(Column("mail_synchronize", "uid"), (std::vector<std::string>{"uid-2", "uid-3"}));
  const std::vector<std::string> sorts = Column("mail_messages", "recipient_sort");
  EXPECT_EQ(sorts[0], "Kowalska, Anna");
  EXPECT_EQ(sorts[2], "jan@dom.pl");

  // One short line: the subject alone; two lines: both kept in the body.
  EXPECT_EQ(Column("notes", "subject"), (std::vector<std::string>{"Zakupy", "Pierwsza linia", std::string(100, 'x')}));
  const std::vector<std::string> notes = Column("notes", "note");
  EXPECT_EQ(notes[0], Html({}));
  EXPECT_EQ(notes[1], Html({"Pierwsza linia", "Druga linia"}));
  EXPECT_EQ(notes[2], Html({QByteArray(120, 'x')}));
  EXPECT_EQ(Column("appointments", "subject"), std::vector<std::string>{"Obiad"});
  EXPECT_EQ(Column("tasks", "subject"), std::vector<std::string>{"Raport kwartalny"});

  // Passwords in the current codec.
  EXPECT_EQ(DecryptString(QByteArray::fromStdString(Column("accounts", "password_in")[0])), QByteArray("tajne1"));
  EXPECT_EQ(DecryptString(QByteArray::fromStdString(Column("accounts", "password_out")[0])), QByteArray("wyslij"));
  EXPECT_EQ(DecryptString(QByteArray::fromStdString(Column("safe", "password")[0])), QByteArray("pin1234"));

  // The spam folder and the new tables.
  const std::vector<std::string> folders = Column("mail_folders", "folder_name");
  EXPECT_EQ(folders.back(), "Spam");
  EXPECT_EQ(Column("safe_categories", "category").size(), 4U);
  EXPECT_TRUE(Converted("signatures")->Exists());
  Converted_.reset();
  Module->Session->RemoveAllPasswords();

  // The open brings in spam_log and passes the index check.
  EXPECT_TRUE(Module->OpenIdentity(QStringLiteral("Stara"), Old, false));
  Module->OpenDatabase();
  EXPECT_TRUE(Module->AllDatasetsOpen());
  EXPECT_TRUE(Module->CloseIdentity(true));
  // A second version check converts nothing.
  Host.Log.clear();
  EXPECT_TRUE(Module->CheckDatabaseVersion(Old));
  EXPECT_TRUE(Host.Entries("upgrade dialog").empty());
}

TEST_F(UpgradeTest, FullyProtectedIdentityStaysProtected) {
  TIdentity20 spec;
  spec.SafeOnly = false;
  spec.Messages = 5;
  WriteOld(spec);
  // The open converts the folder and goes on to open it.
  ASSERT_TRUE(Module->OpenIdentity(QStringLiteral("Stara"), Old, false));
  EXPECT_EQ(Host.Entries("upgrade dialog").size(), 1U);
  EXPECT_TRUE(Module->CloseIdentity(true));
  Module->Session->SetActive(true);
  for (const TSchemaTable& schema : IdentityTables()) {
    EXPECT_TRUE(Converted(schema.Name)->GetEncrypted()) << schema.Name;
  }
}

TEST_F(UpgradeTest, SafePasswordWithoutDescriptorPasswordKeepsOnlyTheSafeProtected) {
  TIdentity20 spec;
  spec.DescriptorPassword = false;
  spec.Messages = 5;
  WriteOld(spec);
  ASSERT_TRUE(Module->UpgradeDatabase(Old));
  // The safe's own password was asked for through the session and is the
  // identity's password now.
  EXPECT_FALSE(Host.Entries("password ").empty());
  TVlDBDescr3 descriptor;
  descriptor.SetFileName(Old + QStringLiteral("velmo_db.dat"));
  descriptor.SetOpenMode(omReadOnly);
  descriptor.Open();
  EXPECT_EQ(descriptor.DBPassword(), QStringLiteral("stare"));
  descriptor.Close();
  Module->Session->SetActive(true);
  Module->Session->AddPassword("stare");
  for (const TSchemaTable& schema : IdentityTables()) {
    if (schema.Name == "spam_log") continue;
    EXPECT_EQ(Converted(schema.Name)->GetEncrypted(), schema.Name == "safe") << schema.Name;
  }
  EXPECT_EQ(DecryptString(QByteArray::fromStdString(Column("safe", "password")[0])), QByteArray("pin1234"));
}

TEST_F(UpgradeTest, RefusedOrFailedConversionChangesNothing) {
  TIdentity20 spec;
  spec.Messages = 5;
  WriteOld(spec);
  const auto before = TreeDigests(Old);

  // "Anuluj": the version message names 2.0.
  Host.UpgradeAgreed = false;
  EXPECT_FALSE(Module->CheckDatabaseVersion(Old));
  EXPECT_NE(Module->VersionMessage().toStdString().find("w wersji 2.0."), std::string::npos);
  EXPECT_EQ(TreeDigests(Old), before);

  // A wrong password given up on.
  Host.UpgradeAgreed = true;
  Host.PasswordOk = false;
  EXPECT_FALSE(Module->UpgradeDatabase(Old));
  EXPECT_EQ(TreeDigests(Old), before);

  // The backup asked for cannot be made: nothing converts.
  Host.PasswordOk = true;
  Host.UpgradeBackup = true;
  // (its folder would have to be made where a file stands).
  WriteFile(QString::fromStdString(Scratch.Path()) + QStringLiteral("/plik"), "plik");
  Host.BackupFileName = QString::fromStdString(Scratch.Path()) + QStringLiteral("/plik/kopia.zip");
  EXPECT_FALSE(Module->UpgradeDatabase(Old));
  EXPECT_EQ(TreeDigests(Old), before);

  // Made, under the ".bak" name, the conversion goes on.
  Host.BackupFileName = QString::fromStdString(Scratch.Path()) + QStringLiteral("/kopia.zip");
  EXPECT_TRUE(Module->UpgradeDatabase(Old));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Scratch.Path()) + QStringLiteral("/kopia.bak")));
}

TEST(ConversionDataSteps, StoredLines) {
  EXPECT_EQ(SplitStoredLines(""), QList<QByteArray>{});
  EXPECT_EQ(SplitStoredLines("a"), QList<QByteArray>{"a"});
  EXPECT_EQ(SplitStoredLines("a\r\n"), QList<QByteArray>{"a"});
  EXPECT_EQ(SplitStoredLines("a\r\nb\nc\rd"), (QList<QByteArray>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitStoredLines("a\r\n\r\nb"), (QList<QByteArray>{"a", "", "b"}));
}

}  // namespace
}  // namespace vl::testing
