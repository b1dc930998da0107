// The spam verdicts with the recording classifier: earlier verdict ×
// verdict × retraining as a table of classifier calls and rows; the folder
// "Spam" made on first need and the round trip back to where the message
// came from, also after a move; old spam removed with and without the
// progress window; the spam log's server copies matched by account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TVariant;

class SpamOperationsTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->MailSection->Open());
  }

  // The message 1 of the seed (unread, inbox, from anna@x.pl) in MessagesByKey.
  TVlTable& Message(int Id = 1) {
    TVlTable& messages = Module->MessagesByKey();
    messages.Refresh();
    EXPECT_TRUE(messages.FindKey({TVariant(Id)}));
    return messages;
  }
  std::string Calls() const {
    std::string text;
    for (const std::string& call : Classifier->Calls) text += (text.empty() ? "" : " ") + call;
    return text;
  }
  static std::string Row(int Id) {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT spam, \"read\", folder_id, delete_folder FROM mail_messages WHERE mail_msg_id=" +
                 std::to_string(Id));
    query.Open();
    const auto text = [&](int Index) {
      const orvane::TField& field = *query.Fields()[Index];
      return field.IsNull() ? std::string("-") : field.AsString();
    };
    return text(0) + " " + text(1) + " " + text(2) + " " + text(3);
  }
  void ExpectCountersMatchRecount() {
    for (int folder = 1; folder <= 12; ++folder) {
      EXPECT_EQ(Module->GetUnreadCount(folder),
                Scalar("SELECT COUNT(*) FROM mail_messages WHERE \"read\"=FALSE AND folder_id=" + std::to_string(folder)))
          << "folder " << folder;
    }
  }
};

TEST_F(SpamOperationsTest, VerdictsTrainTheClassifierOnce) {
  struct TCase {
    const char* Earlier;  // "NULL", "FALSE" (not spam) or "TRUE"
    bool IsSpam;
    bool Retrain;
    double Score;
    const char* Calls;
    const char* Row;  // spam, read, folder, delete_folder afterwards
  };
  const TCase cases[] = {
      {"NULL", true, false, 30, "open prepare spam", "True True 9 3"},
      {"NULL", true, true, 30, "open prepare spam score spam score spam score spam", "True True 9 3"},
      {"NULL", true, true, 50, "open prepare spam score score score", "True True 9 3"},
      {"FALSE", true, false, 30, "open prepare ham>spam", "True True 9 3"},
      {"TRUE", true, false, 30, "open prepare", "True True 9 3"},
      {"TRUE", true, true, 80, "open prepare score", "True True 9 3"},
      {"NULL", false, false, 30, "open prepare ham", "False False 3 -"},
      {"NULL", false, true, 30, "open prepare ham score", "False False 3 -"},
      {"TRUE", false, false, 30, "open prepare spam>ham", "False False 3 -"},
      {"TRUE", false, true, 80, "open prepare spam>ham score ham score ham score ham", "False False 3 -"},
      {"FALSE", false, false, 30, "open prepare", "False False 3 -"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Earlier) + (c.IsSpam ? " spam" : " ham") + (c.Retrain ? " retrain" : ""));
    Exec(std::string("UPDATE mail_messages SET folder_id=3, delete_folder=NULL, \"read\"=FALSE, spam=") + c.Earlier +
         " WHERE mail_msg_id=1");
    Module->CountUnreadMessages(0, 0);
    Classifier->Calls.clear();
    Classifier->Score = c.Score;
    Module->MarkAsSpam(c.IsSpam, Message(), c.Retrain);
    EXPECT_EQ(Calls(), c.Calls);
    EXPECT_EQ(Row(1), c.Row);
    ExpectCountersMatchRecount();
  }
}

TEST_F(SpamOperationsTest, TheSenderMovesBetweenTheLists) {
  Module->MarkAsSpam(true, Message(), false);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM white_list WHERE UPPER(email)='ANNA@X.PL'"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM black_list WHERE email='anna@x.pl'"), 1);
  Module->MarkAsSpam(false, Message(), false);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM white_list WHERE email='anna@x.pl'"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM black_list WHERE email='anna@x.pl'"), 0);
}

TEST_F(SpamOperationsTest, TheFirstVerdictMakesTheSpamFolderAndNotSpamSendsTheMessageBack) {
  Exec("DELETE FROM mail_folders WHERE folder_name='Spam'");
  Module->MailFolders->Refresh();
  Module->MarkAsSpam(true, Message(), false);
  const std::int64_t spam = Scalar("SELECT folder_id FROM mail_folders WHERE folder_name='Spam'");
  ASSERT_GT(spam, 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_folders WHERE folder_name='Spam' AND parent_folder=2 AND picture_id=6 "
                   "AND folder_type='L'"),
            1);
  EXPECT_EQ(Row(1), "True True " + std::to_string(spam) + " 3");
  Module->MarkAsSpam(false, Message(), false);
  EXPECT_EQ(Row(1), "False True 3 -");
}

TEST_F(SpamOperationsTest, AMoveToTheSpamFolderKeepsTheOriginForNotSpam) {
  Host.Settings().AntiSpamActive = true;
  Module->CheckedKeys(ckMessages).Add(1);
  Module->MoveSelectedMessages(9);
  EXPECT_EQ(Row(1), "True True 9 3");
  EXPECT_EQ(Calls(), "open prepare spam score spam score spam score spam");
  ExpectCountersMatchRecount();
  Module->MarkAsSpam(false, Message(), true);
  EXPECT_EQ(Row(1), "False True 3 -");
  ExpectCountersMatchRecount();
}

TEST_F(SpamOperationsTest, NotSpamOfAnUnreadMessageKeepsTheCountersInStep) {
  Exec("UPDATE mail_messages SET folder_id=9, delete_folder=8, spam=TRUE, \"read\"=FALSE WHERE mail_msg_id=1");
  Module->CountUnreadMessages(0, 0);
  Module->MarkAsSpam(false, Message(), false);
  EXPECT_EQ(Row(1), "False False 8 -");
  ExpectCountersMatchRecount();
}

TEST_F(SpamOperationsTest, OldSpamGoesWithTheProgressWindowBeyondAHundred) {
  // The parked message qualifies too (and stays): 100 and 101 qualify.
  for (const int count : {99, 100}) {
    SCOPED_TRACE(count);
    Exec("DELETE FROM mail_messages");
    Host.Log.clear();
    for (int i = 0; i < count; ++i) {
      Exec("INSERT INTO mail_messages (subject, folder_id, spam, \"read\", received_date) VALUES ('s', 9, TRUE, TRUE, "
           "'2024-02-01 10:00:00')");
    }
    Exec("INSERT INTO mail_messages (subject, folder_id, spam, received_date) VALUES ('new', 9, TRUE, "
         "'2024-03-10 10:00:00')");
    Exec("INSERT INTO mail_messages (subject, folder_id, spam, parked, received_date) VALUES ('kept', 9, TRUE, TRUE, "
         "'2024-02-01 10:00:00')");
    Module->PurgeOldSpam();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages"), 2);
    const auto splash = Host.Entries("splash Usuwanie");
    if (count == 99) {
      EXPECT_TRUE(splash.empty());
    } else {
      ASSERT_EQ(splash.size(), 1U);
      EXPECT_EQ(splash[0], "splash Usuwanie niechcianej poczty... 101 0");
      EXPECT_EQ(Host.Entries("splash status").back(), "splash status Usuwanie niechcianej poczty... (101/101)");
      EXPECT_FALSE(Host.Splash);
    }
  }
}

TEST_F(SpamOperationsTest, TheSpamLogMarksOnlyItsOwnAccountsServerCopy) {
  Exec("UPDATE accounts SET remove_deleted=TRUE");
  Exec("DELETE FROM spam_log");
  Exec("INSERT INTO mail_synchronize (account_id, uid) VALUES (2, 'X1')");
  Exec("INSERT INTO mail_synchronize (account_id, uid) VALUES (1, 'X1')");
  Exec("INSERT INTO spam_log (log_date, account_id, uid, from_address) VALUES ('2024-01-01 10:00:00', 1, 'X1', "
       "'spam@zly.pl')");
  Exec("INSERT INTO spam_log (log_date, account_id, uid, from_address) VALUES ('2024-03-14 10:00:00', 2, 'X2', "
       "'spam@zly.pl')");
  Module->SetSyncReadForSender(QStringLiteral("spam@zly.pl"), true);
  EXPECT_EQ(Scalar("SELECT account_id FROM mail_synchronize WHERE \"read\"=TRUE"), 1);
  Module->PurgeSpamLog();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM spam_log"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_synchronize WHERE deleted=TRUE"), 1);
  EXPECT_EQ(Scalar("SELECT account_id FROM mail_synchronize WHERE deleted=TRUE"), 1);
}

TEST_F(SpamOperationsTest, TheTrainerRunsOnTheCheckedMessagesOrTheCurrentOne) {
  Module->RunSpamTrainer(true, false);
  Module->CheckedKeys(ckMessages).Add(1);
  Module->RunSpamTrainer(false, false);
  Module->RunSpamTrainer(false, true);
  EXPECT_EQ(Host.Entries("spam trainer"),
            (std::vector<std::string>{"spam trainer 1 spam", "spam trainer 2 ham", "spam trainer 1 ham"}));
}

}  // namespace
}  // namespace vl
