// The database-backed message under failure and hostile input: a save that
// fails at its second part leaves no row, part row or file (in a
// transaction of its own and in the caller's), and part names from a
// hostile message or a damaged row never write outside TempFolder.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "foundation/known_folders.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/vl_types.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/part_file_names.h"
#include "mail/engine/tests/mail_identity_fixture.h"

namespace vl {
namespace {

QByteArray Crlf(QByteArray Text) { return Text.replace("\n", "\r\n"); }

// Every path under the folders, the message's own TempFolder left out.
std::set<QString> Listing(const QStringList& Folders, const QString& Except) {
  std::set<QString> paths;
  for (const QString& folder : Folders) {
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (Except.isEmpty() || !(path + u'/').startsWith(Except)) paths.insert(path);
    }
  }
  return paths;
}

QByteArray Attachment(const QByteArray& Disposition) {
  return "--BB\nContent-Type: application/octet-stream\nContent-Disposition: attachment; " + Disposition +
         "\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n";
}

class IdDBMessageSafetyTest : public testing::MailStoreTest {
 protected:

  std::unique_ptr<TIdDBMessage> ThreeParts() {
    auto message = NewMessage();
    message->LoadFromText(Crlf("From: a@x.pl\nSubject: trzy\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=BB\n\n"
                               "--BB\nContent-Type: text/plain\n\ntekst\n" +
                               Attachment("filename=a.bin") + Attachment("filename=b.bin") + Attachment("filename=c.bin") +
                               "--BB--\n"));
    message->PrepareContent();
    return message;
  }

  void ExpectNothingStored() {
    Messages->Refresh();
    Parts->Refresh();
    EXPECT_EQ(Messages->RecordCount(), 0);
    EXPECT_EQ(Parts->RecordCount(), 0);
    EXPECT_TRUE(QDir(AttachmentsFolder).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        << QDir(AttachmentsFolder).entryList(QDir::Files).join(u' ').toStdString();
  }
};

TEST_F(IdDBMessageSafetyTest, ASaveFailingAtItsSecondPartLeavesNothing) {
  struct TCase {
    const char* Name;
    bool CallersTransaction;
    bool FileFails;
  };
  for (const TCase test : {TCase{"own transaction, post fails", false, false},
                           TCase{"caller's transaction, post fails", true, false},
                           TCase{"own transaction, file fails", false, true}}) {
    SCOPED_TRACE(test.Name);
    auto message = ThreeParts();
    int posts = 0;
    Parts->BeforePost = [&](orvane::TDataSet&) {
      if (!test.FileFails && ++posts == 2) throw EVelmoError(QStringLiteral("dysk pełny"));
    };
    // The second part row's file can't be written where a folder stands.
    const QString blocker = AttachmentsFolder + QString::number(Parts->GetLastAutoIncValue() + 2) + QStringLiteral(".dat");
    if (test.FileFails) {
      ASSERT_TRUE(QDir().mkpath(blocker));
    }
    if (test.CallersTransaction) Database->StartTransaction();
    EXPECT_THROW(message->SaveToDB(), std::exception);
    if (test.CallersTransaction) {
      EXPECT_TRUE(Database->InTransaction());
      Database->Rollback();
    }
    Parts->BeforePost = nullptr;
    if (test.FileFails) {
      ASSERT_TRUE(QDir(blocker).removeRecursively());
    }
    ExpectNothingStored();
    // The message itself is whole: saved again, it stores every part.
    message->SaveToDB();
    Parts->Refresh();
    EXPECT_EQ(Parts->RecordCount(), 3);
    EXPECT_EQ(QDir(AttachmentsFolder).entryList(QDir::Files).size(), 3);
    Messages->First();
    while (!Messages->IsEmpty()) Messages->Delete();
    Parts->First();
    while (!Parts->IsEmpty()) Parts->Delete();
    for (const QString& file : QDir(AttachmentsFolder).entryList(QDir::Files)) QFile::remove(AttachmentsFolder + file);
  }
}

TEST_F(IdDBMessageSafetyTest, HostileNamesStayInsideTempFolder) {
  // The program's temporary folder is watched whole: a private one, so that
  // other tests running at the same time leave nothing in it.
  const testing::IsolatedHome home;
  ASSERT_TRUE(home.IsValid());
  const QByteArray long300 = QByteArray(296, 'x') + ".txt";
  const QByteArray text = Crlf(
      "From: a@x.pl\nSubject: nazwy\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=BB\n\n"
      "--BB\nContent-Type: text/plain\n\ntekst\n" +
      Attachment("filename=\"..\"") + Attachment("filename=\"a/b\"") + Attachment("filename*=utf-8''x%00y") +
      Attachment("filename=\"" + long300 + "\"") + Attachment("filename=\"../../outside.txt\"") +
      Attachment("filename=\"C:\\\\evil\\\\boot.ini\"") + Attachment("filename=\".\"") + "--BB--\n");
  const QStringList watched{GetTempDir(), QString::fromStdString(Scratch.Path())};
  auto message = NewMessage();
  const std::set<QString> before = Listing(watched, message->TempFolder());
  message->LoadFromText(text);
  message->PrepareContent();
  const QStringList& names = message->PartFileNames;
  ASSERT_EQ(names.size(), 8);
  EXPECT_EQ(names[1], QStringLiteral("1.att"));
  EXPECT_EQ(names[2], QStringLiteral("ab"));
  EXPECT_EQ(names[3], QStringLiteral("x"));  // the name ends at its NUL
  EXPECT_TRUE(names[4].endsWith(QStringLiteral(".txt")));
  EXPECT_LE(names[4].toUtf8().size(), kMaxPartNameBytes);
  EXPECT_EQ(names[5], QStringLiteral("....outside.txt"));
  EXPECT_EQ(names[6], QStringLiteral("Cevilboot.ini"));
  EXPECT_EQ(names[7], QStringLiteral("7.att"));
  for (qsizetype i = 1; i < names.size(); ++i) EXPECT_TRUE(IsSafePartName(names[i])) << names[i].toStdString();
  message->SaveToDB();
  const int id = Messages->FieldByName("mail_msg_id").AsInteger();

  // A damaged row names a path; it loads under an index name.
  Parts->Last();
  Parts->Edit();
  Parts->FieldByName("file_name").SetAsString("../../outside2.txt");
  Parts->Post();
  ASSERT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(id), 0));
  auto loaded = NewMessage();
  loaded->LoadFromDB();
  for (const TMimePart& part : loaded->Message().Parts) {
    if (part.Kind != TStoredPartKind::Attachment) continue;
    EXPECT_TRUE(IsSafePartName(part.FileName)) << part.FileName.toStdString();
    EXPECT_EQ(QFileInfo(part.StoredFile).absolutePath() + u'/', loaded->TempFolder());
  }
  // Outside the two messages' folders only the stored part files came.
  std::set<QString> after = Listing(watched, message->TempFolder());
  std::set<QString> added;
  for (const QString& path : after) {
    if (!before.count(path) && !(path + u'/').startsWith(loaded->TempFolder())) added.insert(path);
  }
  for (const QString& path : added) {
    EXPECT_TRUE(path.startsWith(AttachmentsFolder) || path + u'/' == AttachmentsFolder ||
                QFileInfo(path).fileName().startsWith(QStringLiteral("orvane")) ||
                path.startsWith(QString::fromStdString(Scratch.Folder()) + QStringLiteral("mail_messages")) ||
                path.startsWith(QString::fromStdString(Scratch.Folder()) + QStringLiteral("message_parts")))
        << path.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Scratch.Folder()) + QStringLiteral("outside2.txt")));
}

}  // namespace
}  // namespace vl
