// The receiving worker killed (SIGKILL) in a child process at seeded points
// of its session with Dovecot, after each command is sent or answered:
// after reopening the identity, every message gone from the maildir is in
// the database.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "dbengine/sql/engine_component.h"
#include "mail/engine/tests/dovecot_fixture.h"

namespace vl {
namespace {

using testing::DovecotTest;

// Run by the test below in a child process only.
TEST(DISABLED_POP3CrashChild, RunAndDie) {
  testing::EnsureApplication();
  orvane::EngineComponent();
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const int killAt = env.value(QStringLiteral("CRASH_KILL_AT")).toInt();
  auto status = NewTaskStatusTable();
  auto details = NewTaskDetailsTable();
  status->Append();
  status->FieldByName("Task_id").SetAsInteger(1);
  status->Post();
  TPOP3ThreadDM worker;
  worker.AccountId = env.value(QStringLiteral("CRASH_ACCOUNT")).toInt();
  worker.TaskId = 1;
  worker.DatabaseFolder = env.value(QStringLiteral("CRASH_FOLDER"));
  worker.AttachmentsFolder = worker.DatabaseFolder + QStringLiteral("/Attachments/");
  worker.TaskStatus = status.get();
  worker.TaskDetails = details.get();
  worker.Settings.SetDefaults();
  worker.Connection.Host = QStringLiteral("127.0.0.1");
  worker.Connection.Port = env.value(QStringLiteral("CRASH_PORT")).toInt();
  worker.Connection.UserName = QStringLiteral("u1");
  worker.Connection.Password = QStringLiteral("pw-u1");
  int step = 0;
  worker.OnCommand = [&](const QByteArray&, bool) {
    if (++step == killAt) ::raise(SIGKILL);
  };
  worker.Start();
  ASSERT_TRUE(testing::WaitFor([&] { return worker.Finished(); }, 60000));
}

TEST_F(DovecotTest, KilledWorkerLosesNoMessage) {
  StartDovecot();
  const std::int32_t account = AddAccount(QStringLiteral("crash"), QStringLiteral("127.0.0.1"), 0, false, false);
  QStringList delivered;
  int subject = 0;
  bool finishedOnce = false;
  // Kill points 1..30, then a run that is not killed and drains the server.
  for (int killAt = 1; !finishedOnce; killAt = killAt < 30 ? killAt + 1 : 1'000'000) {
    SCOPED_TRACE(killAt);
    // New messages each round, beside what earlier rounds left.
    for (int i = 0; i < (killAt < 1'000'000 ? 2 : 0); ++i) {
      const QByteArray name = "crash-" + QByteArray::number(++subject);
      delivered << Dovecot->Deliver(QStringLiteral("u1"), "From: k@example.org\nSubject: " + name + "\n\n" + name + "\n");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CRASH_KILL_AT"), QString::number(killAt));
    env.insert(QStringLiteral("CRASH_ACCOUNT"), QString::number(account));
    env.insert(QStringLiteral("CRASH_FOLDER"), QString::fromStdString(Scratch.Path()));
    env.insert(QStringLiteral("CRASH_PORT"), QString::number(Dovecot->PlainPort()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=DISABLED_POP3CrashChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const bool killed = child.exitStatus() == QProcess::CrashExit;
    if (killAt == 1'000'000) {
      ASSERT_FALSE(killed);
      ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
      finishedOnce = true;
    }
    // Reopened: every message the server no longer has is stored.
    auto messages = NewTable("mail_messages");
    messages->Open();
    QSet<QString> stored;
    for (messages->First(); !messages->Eof(); messages->Next()) stored.insert(FromCp1250(messages->FieldByName("subject").AsString()));
    const QStringList present = Dovecot->MessageFiles(QStringLiteral("u1"));
    for (qsizetype i = 0; i < delivered.size(); ++i) {
      // Dovecot moves a message it has seen from new/ to cur/, adding flags.
      const QString base = QFileInfo(delivered.at(i)).fileName();
      const bool onServer = std::any_of(present.begin(), present.end(),
                                        [&](const QString& F) { return QFileInfo(F).fileName().startsWith(base); });
      if (!onServer) {
        EXPECT_TRUE(stored.contains(QStringLiteral("crash-%1").arg(i + 1))) << "crash-" << i + 1 << " lost";
      }
    }
  }
  // Everything arrived once: no message lost, none stored twice.
  EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), 0);
  EXPECT_EQ(RowCount("mail_messages"), static_cast<int>(delivered.size()));
}

}  // namespace
}  // namespace vl
