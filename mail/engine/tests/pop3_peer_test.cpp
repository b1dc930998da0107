// The receiving worker against a scripted python3 POP3 peer, for what a real
// server won't send: uids that differ only in case, long uids alike in
// their first 70 characters, a 10 MB line without CR LF, an endless RETR,
// LIST sizes that lie.  Each ends with a clear detail and nothing lost: no
// message is deleted on the server unless it is stored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "mail/engine/tests/pop3_fixture.h"

namespace vl {
namespace {

using testing::MailTransferTest;

// A ListSize below 0 leaves the list_size key out of the JSON, so 0 can still be given as a size.
QJsonObject Message(const QString& Uid, const QByteArray& Text, const QString& Retr = QStringLiteral("normal"),
                    qint64 ListSize = -1) {
  // The text goes as Base64 because a JSON string holds Unicode text and could not carry arbitrary
  // mail bytes unchanged.
  QJsonObject m{{QStringLiteral("uid"), Uid}, {QStringLiteral("text_b64"), QString::fromLatin1(Text.toBase64())},
                {QStringLiteral("retr"), Retr}};
  if (ListSize >= 0) m.insert(QStringLiteral("list_size"), ListSize);
  return m;
}

QJsonObject PeerSession(const QJsonArray& Messages) { return QJsonObject{{QStringLiteral("messages"), Messages}}; }

QByteArray Mail(const QByteArray& Subject) { return "From: p@example.org\r\nSubject: " + Subject + "\r\n\r\nbody\r\n"; }

// Each test writes a scenario, one JSON object per session, and starts the peer with it before
// anything connects. Every run of a worker is then one session, counted from 0, and Commands()
// reads back what the worker sent in it. So a test judges both sides: the tables and details here,
// the DELE and RETR commands there.
class PeerTest : public MailTransferTest {
 protected:
  static void SetUpTestSuite() { testing::EnsureApplication(); }
  void TearDown() override {
    // The peer is killed and waited for first, so that no child process outlives the test.
    if (peer_.state() != QProcess::NotRunning) {
      peer_.kill();
      peer_.waitForFinished();
    }
    MailTransferTest::TearDown();
  }
  // The port is left in port_ rather than returned, since the ASSERT macros only work in a
  // function that returns void.
  void StartPeer(const QJsonArray& Scenario) {
    ASSERT_TRUE(dir_.isValid());
    QFile file(dir_.filePath(QStringLiteral("scenario.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(Scenario).toJson());
    // Closing flushes the scenario to disk before the peer starts and reads it.
    file.close();
    // The script is looked for beside the test program itself, so the working directory does not
    // matter.
    const QString script = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral("pop3_test_peer.py"));
    // Only the peer's errors go straight to the test's output; its standard output stays readable
    // here for the port.
    peer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer_.start(QStringLiteral("/usr/bin/python3"), {script, file.fileName(), dir_.filePath(QStringLiteral("commands.log"))});
    ASSERT_TRUE(peer_.waitForReadyRead(10000));
    port_ = peer_.readLine().trimmed().toInt();
    // toInt() answers 0 for text that is no number, so a first line other than a port fails here.
    ASSERT_GT(port_, 0);
  }
  // The commands the peer received in one session.
  QStringList Commands(int SessionNumber) const {
    QFile log(dir_.filePath(QStringLiteral("commands.log")));
    QStringList commands;
    if (!log.open(QIODevice::ReadOnly)) return commands;
    for (const QByteArray& line : log.readAll().split('\n')) {
      // A log line is the session number, a blank and the command: "1 DELE 2" gives "DELE 2" for
      // session 1. The empty piece after the last LF has no blank and is skipped.
      const qsizetype space = line.indexOf(' ');
      if (space > 0 && line.left(space).toInt() == SessionNumber) commands << QString::fromLatin1(line.mid(space + 1));
    }
    return commands;
  }
  // Needs port_ from StartPeer(). The finished worker is handed back so that the test can read
  // Failed and look up the details by TaskId.
  std::unique_ptr<TPOP3ThreadDM> RunAgainstPeer(std::int32_t Account) {
    TMailConnection c;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = port_;
    c.ConnectTimeoutMs = c.ReadTimeoutMs = 5000;
    c.UserName = QStringLiteral("u");
    c.Password = QStringLiteral("p");
    auto worker = NewWorker(Account, c);
    Run(*worker);
    return worker;
  }
  std::int32_t Account(bool Leave, bool Expire = false) {
    return AddAccount(QStringLiteral("peer"), QStringLiteral("127.0.0.1"), 0, false, Leave, [&](orvane::TDataSet& A) {
      A.FieldByName("remove_expired").SetAsBoolean(Expire);
    });
  }

  QTemporaryDir dir_;
  QProcess peer_;
  int port_ = 0;
};

TEST_F(PeerTest, UidsDifferingInCaseAreTwoMessages) {
  // The second session offers "abc" as message 1 and "ABC" as message 2. Were uids compared
  // without regard to case, "ABC" would pass for the stored message and never be fetched.
  StartPeer({PeerSession({Message(QStringLiteral("abc"), Mail("lower"))}),
             PeerSession({Message(QStringLiteral("abc"), Mail("lower")), Message(QStringLiteral("ABC"), Mail("upper"))})});
  const std::int32_t account = Account(true, true);  // expiry after 0 days
  auto first = RunAgainstPeer(account);
  EXPECT_FALSE(first->Failed) << Details(first->TaskId).join('\n').toStdString();
  auto second = RunAgainstPeer(account);
  EXPECT_FALSE(second->Failed) << Details(second->TaskId).join('\n').toStdString();
  EXPECT_EQ(RowCount("mail_messages"), 2);
  // Only the message stored in the first run expires.
  EXPECT_TRUE(Commands(1).contains(QStringLiteral("DELE 1")));
  EXPECT_FALSE(Commands(1).contains(QStringLiteral("DELE 2")));
  // RETR 2 shows that "ABC" counted as new, and the missing RETR 1 that "abc" was remembered from
  // the first run.
  EXPECT_TRUE(Commands(1).contains(QStringLiteral("RETR 2")));
  EXPECT_FALSE(Commands(1).contains(QStringLiteral("RETR 1")));
}

TEST_F(PeerTest, LongUidsAlikeInSeventyAreNeverKnownNorDeleted) {
  // 70 characters of stem and 10 of ending make two uids of 80, which differ only after the 70th.
  const QString stem(70, QLatin1Char('u'));
  const QJsonObject session = PeerSession({Message(stem + QStringLiteral("-first-msg"), Mail("one")),
                                       Message(stem + QStringLiteral("-second-ms"), Mail("two"))});
  StartPeer({session, session});
  const std::int32_t account = Account(false);  // delete after download
  auto first = RunAgainstPeer(account);
  EXPECT_FALSE(first->Failed) << Details(first->TaskId).join('\n').toStdString();
  // Both are stored although their first 70 characters agree: neither passes for a copy of the
  // other.
  EXPECT_EQ(RowCount("mail_messages"), 2);
  for (int s : {0}) {
    for (const QString& command : Commands(s)) EXPECT_FALSE(command.startsWith(QLatin1String("DELE"))) << command.toStdString();
  }
  // Still never known: offered again, still never deleted.
  RunAgainstPeer(account);
  // Only the commands of session 1 matter here, so the worker of this run is not kept.
  for (const QString& command : Commands(1)) EXPECT_FALSE(command.startsWith(QLatin1String("DELE"))) << command.toStdString();
}

TEST_F(PeerTest, HostileAnswersEndWithADetailAndDeleteNothing) {
  struct TCase {
    const char* Name;
    QJsonObject Session;
    const char* Detail;
  };
  // Each case is one session and one run. The sizes contradict the answers on purpose: the fourth
  // message announces 10 bytes and sends over 3 MB. Detail is only a part of the expected text, in
  // UTF-8.
  const TCase cases[] = {
      {"10 MB greeting without line end", QJsonObject{{QStringLiteral("greeting"), QJsonObject{{QStringLiteral("long_line"), 10 * 1024 * 1024}}}},
       "Odpowiedź serwera: line too long"},
      {"10 MB line in a message", PeerSession({Message(QStringLiteral("a"), Mail("x"), QStringLiteral("long_line"), 100)}),
       "jest większa niż zapowiadał serwer"},
      {"endless RETR", PeerSession({Message(QStringLiteral("b"), Mail("x"), QStringLiteral("endless"))}),
       "jest większa niż zapowiadał serwer"},
      {"LIST size far too small", PeerSession({Message(QStringLiteral("c"), Mail("x") + QByteArray(3 * 1024 * 1024, 'z') + "\r\n", QStringLiteral("normal"), 10)}),
       "jest większa niż zapowiadał serwer"},
  };
  // Counts in step with the runs: the four cases use sessions 0 to 3, which leaves 4 for the
  // harmless message after the loop.
  int session = 0;
  QJsonArray scenario;
  for (const TCase& c : cases) scenario.append(c.Session);
  // The last session: a LIST size too large is no harm.
  scenario.append(PeerSession({Message(QStringLiteral("d"), Mail("fine"), QStringLiteral("normal"), 50'000'000)}));
  StartPeer(scenario);
  // One account serves all the runs, and it deletes after download, so a DELE would be due for any
  // message taken as stored.
  const std::int32_t account = Account(false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto worker = RunAgainstPeer(account);
    EXPECT_TRUE(worker->Failed);
    const QString details = Details(worker->TaskId).join('\n');
    EXPECT_TRUE(details.contains(QString::fromUtf8(c.Detail))) << details.toStdString();
    for (const QString& command : Commands(session)) EXPECT_FALSE(command.startsWith(QLatin1String("DELE"))) << command.toStdString();
    EXPECT_EQ(RowCount("mail_messages"), 0);
    // No uid may be remembered either, or the message would count as known and not be fetched the
    // next time.
    EXPECT_EQ(SyncUids(account).size(), 0u);
    ++session;
  }
  auto fine = RunAgainstPeer(account);
  EXPECT_FALSE(fine->Failed) << Details(fine->TaskId).join('\n').toStdString();
  EXPECT_EQ(RowCount("mail_messages"), 1);
  // The counterpart to the checks above: with the same account, a message that was stored is
  // deleted.
  EXPECT_TRUE(Commands(session).contains(QStringLiteral("DELE 1")));
}

TEST_F(PeerTest, ConnectionLostDuringTheChoiceFailsTheTask) {
  QJsonObject session = PeerSession({Message(QStringLiteral("a"), Mail("one"))});
  session.insert(QStringLiteral("drop_after"), QStringLiteral("TOP"));
  StartPeer({session});
  const std::int32_t account = Account(true);
  // RunAgainstPeer() won't do here, because HeadersOnly has to be set between making the worker
  // and running it.
  TMailConnection c;
  c.Host = QStringLiteral("127.0.0.1");
  c.Port = port_;
  c.UserName = QStringLiteral("u");
  c.Password = QStringLiteral("p");
  auto worker = NewWorker(account, c);
  worker->HeadersOnly = true;
  // The user takes a while; the server is gone meanwhile.
  Host.OnChoose = [](TPOP3ThreadDM&) { testing::WaitFor([] { return false; }, 300); };
  Run(*worker);
  // One choice shows that the headers had arrived and the user was asked, so the failure comes
  // from the connection and not from an earlier step.
  EXPECT_EQ(Host.Choices, 1);
  EXPECT_TRUE(worker->Failed);
  EXPECT_EQ(StatusOf(worker->TaskId, "Action"), QStringLiteral("Przerwane"));
  EXPECT_TRUE(Details(worker->TaskId).contains(QStringLiteral("Połączenie z hostem 127.0.0.1 zostało przerwane.")))
      << Details(worker->TaskId).join('\n').toStdString();
  EXPECT_EQ(RowCount("mail_messages"), 0);
}

}  // namespace
}  // namespace vl
