// The unread counters against the messages themselves: a seeded walk of
// marks (read, unread, the current message, all read of a folder, of folder
// 2, of one account) and recounts; after every step each folder's count is
// the count SQL gives, or, for a folder whose count "all read" of one
// account set to 0, what the counter rules made of that 0.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TVariant;

constexpr int kFolders[] = {3, 4, 5, 6, 7, 8, 9};
constexpr int kMessages = 120;

class UnreadCountersTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    std::mt19937 random(20240315);
    Exec("DELETE FROM mail_messages");
    for (int i = 0; i < kMessages; ++i) {
      const int folder = kFolders[random() % std::size(kFolders)];
      Exec("INSERT INTO mail_messages (state, folder_id, account_id, \"read\", subject) VALUES ('R', " +
           std::to_string(folder) + ", " + std::to_string(1 + random() % 2) + ", " +
           (random() % 3 == 0 ? "TRUE" : "FALSE") + ", 'm')");
    }
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->MailSection->Open());
  }

  // Unread messages of the folder by SQL (of one account when not 0).
  static int Counted(int Folder, int Account = 0) {
    std::string sql = "SELECT COUNT(*) FROM mail_messages WHERE \"read\"=FALSE AND folder_id=" + std::to_string(Folder);
    if (Account != 0) sql += " AND account_id=" + std::to_string(Account);
    return static_cast<int>(Scalar(sql));
  }
  static int FolderOf(int Message) {
    return static_cast<int>(Scalar("SELECT folder_id FROM mail_messages WHERE mail_msg_id=" + std::to_string(Message)));
  }
  static bool IsRead(int Message) {
    return Scalar("SELECT COUNT(*) FROM mail_messages WHERE \"read\"=TRUE AND mail_msg_id=" +
                  std::to_string(Message)) == 1;
  }
  int FirstId() { return static_cast<int>(Scalar("SELECT MIN(mail_msg_id) FROM mail_messages")); }
};

TEST_F(UnreadCountersTest, EveryStepKeepsTheCountsOfTheMessages) {
  std::mt19937 random(7);
  // Folders whose count an "all read" of one account set to 0, with what
  // the counter rules made of it since.
  std::map<int, int> zeroed;
  const int first = FirstId();
  for (int step = 0; step < 300; ++step) {
    const int message = first + static_cast<int>(random() % kMessages);
    const int folder = kFolders[random() % std::size(kFolders)];
    const int kind = static_cast<int>(random() % 9);
    std::string name;
    // What the rules do to a zeroed folder's count when a message of it changes.
    const auto touched = [&](int Folder, int Delta) {
      auto found = zeroed.find(Folder);
      if (found != zeroed.end()) found->second = Delta > 0 ? found->second + 1 : std::max(0, found->second - 1);
    };
    switch (kind) {
      case 0:
      case 1: {
        name = "read " + std::to_string(message);
        if (!IsRead(message)) touched(FolderOf(message), -1);
        Module->MarkMessageRead(message);
        break;
      }
      case 2:
      case 3: {
        name = "unread " + std::to_string(message);
        if (IsRead(message)) touched(FolderOf(message), +1);
        Module->MarkMessageUnread(message);
        break;
      }
      case 4: {
        name = "current " + std::to_string(message);
        ASSERT_TRUE(Module->MailMessages->Locate("mail_msg_id", TVariant(message), 0));
        if (!IsRead(message)) touched(FolderOf(message), -1);
        Module->MarkCurrentMessageRead();
        break;
      }
      case 5:
        name = "all read " + std::to_string(folder);
        Module->MarkAllRead(0, folder);
        zeroed.erase(folder);
        break;
      case 6: {
        const int account = 1 + static_cast<int>(random() % 2);
        name = "all read " + std::to_string(folder) + " of " + std::to_string(account);
        Module->MarkAllRead(account, folder);
        zeroed[folder] = 0;
        break;
      }
      case 7:
        name = random() % 4 == 0 ? "all read of folder 2" : "recount";
        if (name == "recount") {
          Module->CountUnreadMessages(0, 0);
        } else {
          Module->MarkAllRead(0, 2);
        }
        zeroed.clear();
        break;
      default:
        name = "recount " + std::to_string(folder);
        Module->CountUnreadMessages(folder, 0);
        zeroed.erase(folder);
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + name);
    int total = 0;
    for (const int each : kFolders) {
      const auto found = zeroed.find(each);
      const int expected = found != zeroed.end() ? found->second : Counted(each);
      ASSERT_EQ(Module->GetUnreadCount(each), expected) << "folder " << each;
      total += expected;
    }
    ASSERT_EQ(Module->GetFolderUnreadTotal(2), total);
  }
  EXPECT_FALSE(Host.Entries("newmail 0").empty());
  EXPECT_EQ(Host.Entries("newmail").size(), Host.Entries("tray").size());
}

TEST_F(UnreadCountersTest, ARecountForOneAccountCountsOnlyIts) {
  Module->SetCounterAccount(2);
  Module->CountUnreadMessages(0, 0);
  for (const int folder : kFolders) EXPECT_EQ(Module->GetUnreadCount(folder), Counted(folder, 2)) << folder;
  Module->CountUnreadMessages(3, 2);
  EXPECT_EQ(Module->GetUnreadCount(3), Counted(3, 2));
  Module->SetCounterAccount(0);
  Module->CountUnreadMessages(0, 0);
  for (const int folder : kFolders) EXPECT_EQ(Module->GetUnreadCount(folder), Counted(folder)) << folder;
}

TEST_F(UnreadCountersTest, RowsComeAndGoWithTheirLastUnreadMessage) {
  // Folder 4 keeps exactly one unread message.
  Exec("UPDATE mail_messages SET \"read\"=TRUE WHERE folder_id=4");
  const int message = static_cast<int>(Scalar("SELECT MIN(mail_msg_id) FROM mail_messages WHERE folder_id=4"));
  Exec("UPDATE mail_messages SET \"read\"=FALSE WHERE mail_msg_id=" + std::to_string(message));
  Module->CountUnreadMessages(0, 0);
  ASSERT_EQ(Module->GetUnreadCount(4), 1);
  Module->MarkMessageRead(message);
  EXPECT_EQ(Module->GetUnreadCount(4), 0);
  EXPECT_FALSE(Module->UnreadFolders->Locate("folder_id", TVariant(4), 0));
  Module->MarkMessageUnread(message);
  ASSERT_TRUE(Module->UnreadFolders->Locate("folder_id", TVariant(4), 0));
  EXPECT_EQ(Module->UnreadFolders->FieldByName("unread_count").AsInteger(), 1);
  EXPECT_EQ(Module->UnreadFolders->FieldByName("parent_id").AsInteger(), 2);
  // Counting folder 4 alone takes its parent as given.
  Module->DecrementUnreadCount(4);
  Module->CountUnreadMessages(4, 77);
  ASSERT_TRUE(Module->UnreadFolders->Locate("folder_id", TVariant(4), 0));
  EXPECT_EQ(Module->UnreadFolders->FieldByName("parent_id").AsInteger(), 77);
  // With the folders closed nothing is counted.
  Module->MailFolders->Close();
  Module->CountUnreadMessages(0, 0);
  EXPECT_EQ(Module->GetUnreadCount(4), 1);
}

}  // namespace
}  // namespace vl
