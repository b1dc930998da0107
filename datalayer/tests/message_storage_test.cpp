// Deleting, moving and copying messages, emptying and deleting folders,
// deleting accounts: one table of operations on a small identity (two
// accounts that both remove deleted mail and share one uid, part files,
// a parked message, user folders inside the trash), each checked for the
// rows left, the folders they stand in, the part files, the server copies
// marked deleted, and unread counters equal to a recount.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include <QDir>
#include <QFile>

#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Messages are named by one-letter subjects, because their ids come from the engine; the helpers
// turn subjects into ids and the state of tables and files into short strings that a case can
// spell out.
class MessageStorageFixture : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    // Runs on top of the seed: it replaces the seeded messages and server copies but keeps the
    // accounts and folders.
    for (const char* sql : kFixture) Exec(sql);
    // Message parts with their files.
    QDir().mkpath(Module->AttachmentsFolder());
    // Each file holds just the subject of its message, so the contents that PartFiles joins tell
    // whose files are left: "aef" at the start, "ef" once the file of a is gone.
    for (const char* subject : {"a", "e", "f"}) {
      Exec("INSERT INTO message_parts (mail_msg_id, kind, content_type, file_name) VALUES (" + Id(subject) +
           ", 'A', 'text/plain', 'x.txt')");
      // The highest id is the row just inserted. The file on disk is named after it, as in
      // "<id>.dat", and not after file_name.
      const std::int64_t part = Scalar("SELECT MAX(attachment_id) FROM message_parts");
      QFile file(Module->AttachmentsFolder() + QString::number(part) + ".dat");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(subject);
    }
    // Opened last, so that the datasets read the finished fixture.
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->MailSection->Open());
  }

  // Needs a subject that exists once; after a copy there are two rows with the same one, so look
  // ids up before the operation.
  static std::string Id(const std::string& Subject) {
    return std::to_string(Scalar("SELECT mail_msg_id FROM mail_messages WHERE subject='" + Subject + "'"));
  }
  void Check(const std::string& Subject) { Module->CheckedKeys(ckMessages).Add(std::stoi(Id(Subject))); }

  // subject -> folder of every message.
  static std::map<std::string, int> Folders() {
    // A second row with the same subject is listed as "a+", which is how a copy shows beside its
    // original. The map can tell two rows per subject apart, not three.
    std::map<std::string, int> folders;
    // A query of its own reads the table, so a filter or a stale row in the module's datasets
    // cannot affect the check.
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT subject, folder_id FROM mail_messages");
    query.Open();
    for (query.First(); !query.Eof(); query.Next()) {
      const std::string subject = query.Fields()[0]->AsString();
      folders[folders.contains(subject) ? subject + "+" : subject] = query.Fields()[1]->AsInteger();
    }
    return folders;
  }
  // The contents of the part files of the attachment folder, sorted.
  std::string PartFiles() const {
    // A multiset, since a copied part has a file with the same contents: copying a and e gives
    // "aaeef".
    std::multiset<std::string> contents;
    for (const QString& name : QDir(Module->AttachmentsFolder()).entryList(QDir::Files)) {
      QFile file(Module->AttachmentsFolder() + name);
      EXPECT_TRUE(file.open(QIODevice::ReadOnly));
      contents.insert(file.readAll().toStdString());
    }
    std::string text;
    for (const std::string& content : contents) text += content;
    return text;
  }
  // Gives account:uid pairs such as "1:U4 2:U6". The account belongs in the text because both
  // accounts have a copy with uid U1.
  static std::string DeletedServerCopies() {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT account_id, uid FROM mail_synchronize WHERE deleted=TRUE ORDER BY account_id, uid");
    query.Open();
    std::string text;
    for (query.First(); !query.Eof(); query.Next()) {
      text += (text.empty() ? "" : " ") + std::to_string(query.Fields()[0]->AsInteger()) + ":" +
              query.Fields()[1]->AsString();
    }
    return text;
  }
  // Gives the tree as child<parent pairs; "4<7" says that folder 4 stands in folder 7.
  static std::string FolderIds() {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT folder_id, parent_folder FROM mail_folders ORDER BY folder_id");
    query.Open();
    std::string text;
    for (query.First(); !query.Eof(); query.Next()) {
      text += (text.empty() ? "" : " ") + std::to_string(query.Fields()[0]->AsInteger()) + "<" +
              std::to_string(query.Fields()[1]->AsInteger());
    }
    return text;
  }
  // Compares the module's counter with a fresh count. The range covers the fixture's eleven
  // folders and the unused number 12, so a folder deleted by the operation has to report 0.
  void ExpectCountersMatchRecount() {
    for (int folder = 1; folder <= 12; ++folder) {
      const std::int64_t counted = Scalar("SELECT COUNT(*) FROM mail_messages WHERE \"read\"=FALSE AND folder_id=" +
                                          std::to_string(folder));
      EXPECT_EQ(Module->GetUnreadCount(folder), counted) << "folder " << folder;
    }
  }
  // Places MailFolders on a folder for the operations that take it.
  TDataSet& FolderRow(int Folder) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // result is the shared MailFolders dataset, so the row holds only until something moves it.
    EXPECT_TRUE(Module->MailFolders->Locate("folder_id", TVariant(Folder), 0));
    return *Module->MailFolders;
  }

  // The statements run in this order. The seed ends at folder 9, so the two folder inserts become
  // 10 and 11, and the second can name 10 as its parent. The uid of c has a size suffix that its
  // row in mail_synchronize lacks; d remembers folder 3 as the one it was deleted from.
  static constexpr const char* kFixture[] = {
      "DELETE FROM message_parts",
      "DELETE FROM mail_messages",
      "DELETE FROM mail_synchronize",
      "UPDATE accounts SET remove_deleted=TRUE",
      // 10 in the trash, 11 in 10; the drafts folder was dropped into the trash.
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder) VALUES ('L', 'Stare', 7)",
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder) VALUES ('L', 'Pod', 10)",
      "UPDATE mail_folders SET parent_folder=7 WHERE folder_id=4",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('a', 3, 1, FALSE, 'U1')",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('b', 3, 2, FALSE, 'U1')",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('c', 8, 2, TRUE, "
      "'U3,S=1200')",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid, delete_folder) VALUES ('d', 7, 1, "
      "TRUE, 'U4', 3)",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid, parked) VALUES ('e', 8, 2, FALSE, "
      "'U5', TRUE)",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('f', 10, 2, FALSE, 'U6')",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('g', 11, 1, TRUE, 'U7')",
      "INSERT INTO mail_messages (subject, folder_id, account_id, \"read\", uid) VALUES ('h', 7, 2, TRUE, 'U8')",
      // Account 2's row of the shared uid comes first in uid order.
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'U1')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'U1')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'U3')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'U4')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'U5')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'U6')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'U7')",
      "INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'U8')",
  };
};

// One operation and the whole state expected after it. The parameter type of Run also declares
// MessageStorageTable, which is defined only below.
struct TStorageCase {
  const char* Name;
  std::function<void(class MessageStorageTable&)> Run;
  const char* Folders;  // subject:folder of every message, in subject order
  const char* Files;    // contents of the part files
  const char* Deleted;  // server copies marked deleted
  // The fixture's own tree, so only cases that change folders spell one out.
  const char* FolderTree = "1<0 2<1 3<2 4<7 5<2 6<2 7<2 8<3 9<2 10<7 11<10";
};

// Makes the protected helpers public, since the lambdas of the table are not members of the
// fixture and could not call them otherwise.
class MessageStorageTable : public MessageStorageFixture, public ::testing::WithParamInterface<TStorageCase> {
 public:
  using MessageStorageFixture::Check;
  using MessageStorageFixture::FolderRow;
  TDocDM& M() { return *Module; }
  static void Sql(const std::string& Text) { Exec(Text); }
};

// The map is ordered by subject, so the text does not depend on the order in which the query
// returned the rows.
std::string FolderText(const std::map<std::string, int>& Folders) {
  std::string text;
  for (const auto& [subject, folder] : Folders) text += (text.empty() ? "" : " ") + subject + ":" + std::to_string(folder);
  return text;
}

// All checks are EXPECT, so a failing case reports every part of the state that is off and not
// just the first.
TEST_P(MessageStorageTable, RowsFilesServerCopiesAndCounters) {
  const TStorageCase& c = GetParam();
  c.Run(*this);
  EXPECT_EQ(FolderText(Folders()), c.Folders);
  EXPECT_EQ(PartFiles(), c.Files);
  EXPECT_EQ(DeletedServerCopies(), c.Deleted);
  EXPECT_EQ(FolderIds(), c.FolderTree);
  ExpectCountersMatchRecount();
  // The checks are used up even when the message stays: ParkedStays keeps e in folder 8 but
  // unchecks it.
  EXPECT_EQ(Module->CheckedKeys(ckMessages).Count(), 0);
}

// Every message where the fixture put it, for operations that must leave them all alone.
constexpr const char* kAll = "a:3 b:3 c:8 d:7 e:8 f:10 g:11 h:7";

// Folder 7 is the trash, and account 0 means all accounts. Moving to the trash marks no server
// copy; only deleting for good does, and it removes the part files too. In EmptyTrashForGood d and
// h go, and with folders 10 and 11 also f and g, hence 1:U4 1:U7 2:U6 2:U8; the drafts folder 4 is
// not deleted but returns under 2. Emptying folder 2 removes just the user folder 9. A parked
// message outlives every operation here, and its folder 8 with it.
INSTANTIATE_TEST_SUITE_P(
    Operations, MessageStorageTable,
    ::testing::Values(
        TStorageCase{"TrashUnread", [](auto& T) { T.Check("a"); T.M().DeleteSelectedMessages(true); },
                     "a:7 b:3 c:8 d:7 e:8 f:10 g:11 h:7", "aef", ""},
        // Only account 1's copy of the shared uid is marked.
        TStorageCase{"DeleteForGood", [](auto& T) { T.Check("a"); T.M().DeleteSelectedMessages(false); },
                     "b:3 c:8 d:7 e:8 f:10 g:11 h:7", "ef", "1:U1"},
        TStorageCase{"TrashTwiceDeletes", [](auto& T) { T.Check("d"); T.M().DeleteSelectedMessages(true); },
                     "a:3 b:3 c:8 e:8 f:10 g:11 h:7", "aef", "1:U4"},
        TStorageCase{"ParkedStays", [](auto& T) { T.Check("e"); T.M().DeleteSelectedMessages(false); }, kAll, "aef",
                     ""},
        TStorageCase{"MoveUnread", [](auto& T) { T.Check("a"); T.Check("e"); T.M().MoveSelectedMessages(8); },
                     "a:8 b:3 c:8 d:7 e:8 f:10 g:11 h:7", "aef", ""},
        TStorageCase{"CopyWithParts", [](auto& T) { T.Check("a"); T.Check("e"); T.M().CopySelectedMessages(6); },
                     "a:3 a+:6 b:3 c:8 d:7 e:8 e+:6 f:10 g:11 h:7", "aaeef", ""},
        // h was never elsewhere, and d's folder 99 is gone: both stay.
        TStorageCase{"Undelete",
                     [](auto& T) {
                       // h now points at folder 99, which does not exist, so undeleting leaves it
                       // in 7, while d returns to its delete_folder 3.
                       T.Sql("UPDATE mail_messages SET delete_folder=99 WHERE subject='h'");
                       T.Check("d");
                       T.Check("h");
                       T.M().UndeleteSelectedMessages();
                     },
                     "a:3 b:3 c:8 d:3 e:8 f:10 g:11 h:7", "aef", ""},
        TStorageCase{"EmptyInboxToTrash", [](auto& T) { T.M().EmptyFolder(0, 3, true); },
                     "a:7 b:7 c:8 d:7 e:8 f:10 g:11 h:7", "aef", ""},
        TStorageCase{"EmptyAccountOfInboxToTrash", [](auto& T) { T.M().EmptyFolder(2, 3, true); },
                     "a:3 b:7 c:8 d:7 e:8 f:10 g:11 h:7", "aef", ""},
        TStorageCase{"EmptyTrashForGood", [](auto& T) { T.M().EmptyFolder(0, 7, false); },
                     "a:3 b:3 c:8 e:8", "ae", "1:U4 1:U7 2:U6 2:U8", "1<0 2<1 3<2 4<2 5<2 6<2 7<2 8<3 9<2"},
        TStorageCase{"EmptyLocalFoldersForGood", [](auto& T) { T.M().EmptyFolder(0, 2, false); }, kAll, "aef", "",
                     "1<0 2<1 3<2 4<7 5<2 6<2 7<2 8<3 10<7 11<10"},
        // c's uid carries its size; the parked e stays with its file.
        TStorageCase{"PurgeWithSizeSuffix", [](auto& T) { T.M().PurgeFolderMessages(0, 8); },
                     "a:3 b:3 d:7 e:8 f:10 g:11 h:7", "aef", "2:U3"},
        TStorageCase{"PurgeOneAccount", [](auto& T) { T.M().PurgeFolderMessages(1, 3); },
                     "b:3 c:8 d:7 e:8 f:10 g:11 h:7", "ef", "1:U1"},
        TStorageCase{"DeleteFolderTree", [](auto& T) { EXPECT_TRUE(T.M().DeleteFolderRow(T.FolderRow(10))); },
                     "a:3 b:3 c:8 d:7 e:8 h:7", "ae", "1:U7 2:U6", "1<0 2<1 3<2 4<7 5<2 6<2 7<2 8<3 9<2"},
        TStorageCase{"FolderWithParkedMessageStays",
                     [](auto& T) { EXPECT_FALSE(T.M().DeleteFolderRow(T.FolderRow(8))); },
                     "a:3 b:3 d:7 e:8 f:10 g:11 h:7", "aef", "2:U3"},
        TStorageCase{"DeletingAFolderRowPurgesIt",
                     [](auto& T) {
                       // Called only to place the cursor; the dataset's own Delete below acts on
                       // that row.
                       T.FolderRow(11);
                       // No DeleteFolderRow here, yet g must go and its server copy be marked
                       // 1:U7: deleting the row directly may not bypass the purge.
                       T.M().MailFolders->Delete();
                     },
                     "a:3 b:3 c:8 d:7 e:8 f:10 h:7", "aef", "1:U7", "1<0 2<1 3<2 4<7 5<2 6<2 7<2 8<3 9<2 10<7"}),
    [](const ::testing::TestParamInfo<TStorageCase>& Info) { return std::string(Info.param.Name); });

// The same data for tests whose outcome does not fit the columns of the table.
class MessageStorageTest : public MessageStorageFixture {};

// Folder 10 is put into 11, which already stands in 10. Both the climb to the parents and the
// descent to the subfolders would run forever if they did not notice the loop.
TEST_F(MessageStorageTest, ALoopingParentChainEnds) {
  Exec("UPDATE mail_folders SET parent_folder=11 WHERE folder_id=10");
  // The update went past the dataset, so it must read its rows again.
  Module->MailFolders->Refresh();
  // The climb goes 10, 11, 10 and never meets 2; it has to stop and say no.
  EXPECT_FALSE(Module->IsSubfolderOf(10, 2));
  EXPECT_TRUE(Module->IsSubfolderOf(11, 10));
  // Found in two steps, 8 to 3 to 2; the reverse question, 3 under 8, is false.
  EXPECT_TRUE(Module->IsSubfolderOf(8, 2));
  EXPECT_FALSE(Module->IsSubfolderOf(3, 8));
  // Emptying 10 reaches 11 as a subfolder and 11 leads back to 10; f and g are deleted once and
  // the call returns.
  Module->EmptyFolder(0, 10, false);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE folder_id IN (10, 11)"), 0);
}

TEST_F(MessageStorageTest, DeletingTheDefaultAccountMovesTheDefault) {
  Module->Accounts->First();  // ordered by name: "Dom" (2), then "Praca" (1, the default)
  // DeleteAccount takes the account the dataset stands on, here the default one.
  ASSERT_TRUE(Module->Accounts->Locate("account_id", TVariant(1), 0));
  ASSERT_TRUE(Module->DeleteAccount());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts"), 1);
  // The one account left takes over the default flag, so there is still a default to send from.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts WHERE account_id=2 AND default_account=TRUE"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_synchronize WHERE account_id=1"), 0);
  // The messages of a deleted account are kept without an account: a, d and g.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE account_id IS NULL"), 3);
  EXPECT_TRUE(Module->HasAccounts());
}

TEST_F(MessageStorageTest, OwnAddressesAreWholeAddressesInAnyCase) {
  EXPECT_TRUE(Module->IsOwnAddress({QString(), QStringLiteral("JAN@Praca.PL")}));
  EXPECT_TRUE(Module->IsOwnAddress({QStringLiteral("Jan"), QStringLiteral("jan@dom.pl")}));
  // An own address with a letter before it and, below, one with a longer domain: comparing by
  // substring would accept both.
  EXPECT_FALSE(Module->IsOwnAddress({QString(), QStringLiteral("xjan@praca.pl")}));
  EXPECT_FALSE(Module->IsOwnAddress({QString(), QStringLiteral("jan@praca.pl.com")}));
  // An empty address is nobody's own.
  EXPECT_FALSE(Module->IsOwnAddress({QString(), QString()}));
}

TEST_F(MessageStorageTest, ForgettingPasswordsAsksForThemAgain) {
  // Both prompts start as FALSE and both passwords are set, so the check below cannot pass on
  // values that were already there.
  Exec("UPDATE accounts SET password_in='x', prompt_in=FALSE, password_out='y', prompt_out=FALSE");
  Module->Accounts->Refresh();
  Module->ForgetAccountPasswords();
  // The passwords must become NULL, not empty strings, and in both accounts.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts WHERE prompt_in=TRUE AND prompt_out=TRUE AND password_in IS NULL "
                   "AND password_out IS NULL"),
            2);
  // The host is told once for the whole operation, not once per account.
  EXPECT_EQ(Host.Entries("forget passwords").size(), 1U);
}

}  // namespace
}  // namespace vl
