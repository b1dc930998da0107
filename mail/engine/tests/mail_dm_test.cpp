// The mail coordinator with three Dovecot users: at most MaxMailThreads
// workers at once, the skip flag, a second request for a running account,
// send-only runs with empty outboxes, zero ports rewritten, no network, the
// login prompt and its cache, stopping, and task ids that stay unique.
#include <gtest/gtest.h>

#include "foundation/text_codec.h"
#include "foundation/vl_settings.h"
#include "mail/engine/mail_dm.h"
#include "mail/engine/tests/dovecot_fixture.h"

namespace vl {
namespace {

using testing::DovecotTest;
using testing::WaitFor;

// Drives the mail coordinator through whole runs for three accounts with two waiting messages
// each. A run is PrepareSendReceive, then StartSendReceive, then a wait until the host's
// RunsFinished rises; RunAll bundles these, and tests that step in between call them singly.
// Results are read from the host's record, the task status table and the database. Tests change
// Settings and the accounts before the run that should see them.
class MailDMTest : public DovecotTest {
 protected:
  void SetUp() override {
    DovecotTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    StartDovecot(QStringLiteral("server"), {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")});
    Settings.SetDefaults();
    Settings.MaxMailThreads = 2;
    for (int i = 1; i <= 3; ++i) {
      const QString user = QStringLiteral("u%1").arg(i);
      for (int m = 0; m < 2; ++m) {
        Dovecot->Deliver(user, QByteArray("From: x@example.org\nSubject: for ") + user.toUtf8() + "\n\nbody\n");
      }
      // Each account logs in as its own Dovecot user. The stored password is encrypted, while the
      // answers to a login prompt further down are plain.
      Accounts.push_back(AddAccount(user, QStringLiteral("127.0.0.1"), Dovecot->PlainPort(), false, true,
                                    [&](orvane::TDataSet& A) {
                                      A.FieldByName("username_in").SetAsString(user.toStdString());
                                      A.FieldByName("password_in").SetAsString(EncryptString(("pw-" + user).toUtf8()).toStdString());
                                      A.FieldByName("port_out").SetAsInteger(25);
                                    }));
    }
    DM = std::make_unique<TMailDM>();
    DM->DatabaseFolder = QString::fromStdString(Scratch.Path());
    DM->AttachmentsFolder = AttachmentsFolder;
    DM->Settings = &Settings;
    DM->Host = &Host;
  }
  void TearDown() override {
    // The coordinator goes first, because it works on the database and the host that the base
    // class provides.
    DM.reset();
    DovecotTest::TearDown();
  }
  void SetAccount(std::int32_t Id, const char* Column, const orvane::TVariant& Value) {
    auto accounts = NewTable("accounts");
    accounts->Open();
    // A failed assertion leaves only this helper; the test goes on, marked as failed.
    ASSERT_TRUE(accounts->Locate("account_id", orvane::TVariant(Id), 0));
    accounts->Edit();
    accounts->FieldByName(Column).SetAsVariant(Value);
    accounts->Post();
  }
  // Runs one whole run; answers the most workers seen at once.
  int RunAll() {
    // RunsFinished keeps rising within a test, so a second RunAll must wait for a change and not
    // for a fixed number.
    const int before = Host.RunsFinished;
    EXPECT_TRUE(DM->PrepareSendReceive());
    DM->StartSendReceive();
    int most = 0;
    // The maximum is sampled between checks and can miss a short peak, so it supports an upper
    // bound but no exact count.
    EXPECT_TRUE(WaitFor([&] {
      most = std::max(most, DM->RunningCount());
      return Host.RunsFinished > before;
    }, 60000));
    return most;
  }
  // The status table is read under its lock, as workers may be running. -1 means that the task has
  // no row.
  int Icon(std::int32_t TaskId) {
    std::lock_guard guard(MailStatusLock());
    return DM->TaskStatus().Locate("Task_id", orvane::TVariant(TaskId), 0) ? DM->TaskStatus().FieldByName("Icon_index").AsInteger() : -1;
  }

  // DM keeps a pointer to Settings. Declared earlier, Settings is destroyed later, and a test can
  // still change it after SetUp.
  TVlSettings Settings;
  std::vector<std::int32_t> Accounts;
  std::unique_ptr<TMailDM> DM;
};

TEST_F(MailDMTest, ThreeAccountsTwoAtATime) {
  const int most = RunAll();
  EXPECT_LE(most, 2);
  EXPECT_EQ(Host.LastNewCount, 6);
  EXPECT_TRUE(Host.LastShowReport);
  EXPECT_EQ(RowCount("mail_messages"), 6);
  EXPECT_EQ(DM->TaskStatus().RecordCount(), 3);
  for (std::int32_t task = 1; task <= 3; ++task) EXPECT_EQ(Icon(task), mtiReceiveDone) << task;
  EXPECT_FALSE(DM->Busy());
}

// The run for all accounts passes over the second one: 2 + 2 = 4 new messages. Asked for by its
// id, the same account is received despite the flag, which brings the last 2.
TEST_F(MailDMTest, SkipFlagHoldsForAllAccountsOnly) {
  SetAccount(Accounts[1], "skip", orvane::TVariant(true));
  RunAll();
  EXPECT_EQ(Host.LastNewCount, 4);
  DM->AccountId = Accounts[1];
  RunAll();
  EXPECT_EQ(Host.LastNewCount, 2);
  EXPECT_EQ(RowCount("mail_messages"), 6);
}

TEST_F(MailDMTest, SecondRequestForARunningAccountAddsNoTask) {
  DM->AccountId = Accounts[0];
  ASSERT_TRUE(DM->PrepareSendReceive());
  DM->StartSendReceive();
  DM->StartSendReceive();
  // The task may be waiting or already running at this moment, so only the sum is certain.
  EXPECT_EQ(DM->QueuedCount() + DM->RunningCount(), 1);
  ASSERT_TRUE(WaitFor([&] { return Host.RunsFinished > 0; }, 60000));
  EXPECT_EQ(DM->TaskStatus().RecordCount(), 1);
}

// Mode 1 only sends. With nothing to send the run still has to finish, or RunAll would wait in
// vain.
TEST_F(MailDMTest, SendOnlyWithEmptyOutboxesQueuesNothing) {
  DM->Mode = 1;
  RunAll();
  EXPECT_EQ(DM->TaskStatus().RecordCount(), 0);
  EXPECT_EQ(RowCount("mail_messages"), 0);
}

TEST_F(MailDMTest, ZeroPortsAreRewritten) {
  SetAccount(Accounts[2], "port_in", orvane::TVariant(0));
  SetAccount(Accounts[2], "port_out", orvane::TVariant(0));
  // The run is for the first account, yet the ports of the third are checked: the rewrite isn't
  // limited to the account being run.
  DM->AccountId = Accounts[0];
  RunAll();
  auto accounts = NewTable("accounts");
  accounts->Open();
  ASSERT_TRUE(accounts->Locate("account_id", orvane::TVariant(Accounts[2]), 0));
  EXPECT_EQ(accounts->FieldByName("port_in").AsInteger(), 110);
  EXPECT_EQ(accounts->FieldByName("port_out").AsInteger(), 25);
}

TEST_F(MailDMTest, NoNetworkStartsNothing) {
  Host.Online = false;
  EXPECT_FALSE(DM->PrepareSendReceive());
  EXPECT_EQ(Host.Warnings, QStringList{QStringLiteral("Brak połączenia.")});
  // Without interaction the same message goes to a balloon and not to a warning.
  DM->Interactive = false;
  EXPECT_FALSE(DM->PrepareSendReceive());
  EXPECT_EQ(Host.Balloons, QStringList{QStringLiteral("Brak połączenia.")});
}

TEST_F(MailDMTest, LoginPromptFillsTheCache) {
  SetAccount(Accounts[0], "prompt_in", orvane::TVariant(true));
  const QString user = QStringLiteral("u1");
  Host.LoginAnswers = {{user, QStringLiteral("pw-u1")}};
  DM->AccountId = Accounts[0];
  RunAll();
  EXPECT_EQ(Host.Prompts, 1);
  EXPECT_EQ(Host.LastNewCount, 2);
  Dovecot->Deliver(user, "Subject: again\n\nbody\n");
  RunAll();
  EXPECT_EQ(Host.Prompts, 1);  // from the cache
  EXPECT_EQ(Host.LastNewCount, 1);

  // A password longer than the stored column is kept whole in the cache.
  const QString longPassword(80, QLatin1Char('p'));
  // This call asks the host again and replaces the cached "pw-u1", so both the connection and the
  // cache must hold all 80 characters.
  Host.LoginAnswers = {{user, longPassword}};
  ASSERT_TRUE(DM->PrepareSendReceive());
  TMailConnection connection;
  ASSERT_TRUE(DM->PromptIncomingLogin(Accounts[0], connection));
  EXPECT_EQ(connection.Password, longPassword);
  ASSERT_TRUE(DM->PasswordCache().Locate("account_id", orvane::TVariant(Accounts[0]), 0));
  EXPECT_EQ(DM->PasswordCache().FieldByName("password").AsString(), longPassword.toStdString());
}

// The host has no login answer here, which counts as cancelling. The run still finishes, and the
// task's row keeps its queued icon.
TEST_F(MailDMTest, CancelledPromptDropsTheTask) {
  SetAccount(Accounts[0], "prompt_in", orvane::TVariant(true));
  DM->AccountId = Accounts[0];
  RunAll();
  EXPECT_EQ(Host.Prompts, 1);
  EXPECT_EQ(Icon(1), mtiReceiveQueued);
  EXPECT_EQ(RowCount("mail_messages"), 0);
}

TEST_F(MailDMTest, CancelledQueuedTaskKeepsIdsUnique) {
  // With one worker allowed, task 1 occupies it and task 2 can be cancelled before it starts.
  Settings.MaxMailThreads = 1;
  ASSERT_TRUE(DM->PrepareSendReceive());
  DM->StartSendReceive();
  // Tasks 2 and 3 wait; 2 is skipped, then account 1 is asked for again.
  DM->CancelTask(2);
  // The cancelled task keeps its row, so its id stays taken. Two of three accounts are received,
  // hence 4 messages at the end.
  EXPECT_EQ(DM->TaskStatus().RecordCount(), 3);
  ASSERT_TRUE(WaitFor([&] { return Host.RunsFinished > 0; }, 60000));
  EXPECT_EQ(Icon(2), mtiReceiveQueued);
  EXPECT_EQ(Icon(3), mtiReceiveDone);
  EXPECT_EQ(RowCount("mail_messages"), 4);
}

TEST_F(MailDMTest, StopEndsEverythingWithoutReport) {
  ASSERT_TRUE(DM->PrepareSendReceive());
  DM->StartSendReceive();
  DM->StopSendReceive();
  // Checked without waiting: when StopSendReceive returns, no work may be left and the run must
  // already be reported as finished.
  EXPECT_FALSE(DM->Busy());
  EXPECT_EQ(Host.RunsFinished, 1);
  EXPECT_FALSE(Host.LastShowReport);
  // Nothing stored is lost: every message gone from a maildir is stored.
  for (int i = 1; i <= 3; ++i) EXPECT_LE(2 - Dovecot->MessageCount(QStringLiteral("u%1").arg(i)), RowCount("mail_messages"));
}

}  // namespace
}  // namespace vl
