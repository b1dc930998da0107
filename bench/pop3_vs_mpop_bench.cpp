// The receiving worker beside mpop (Debian's) fetching the same 10,000
// messages (2 to 10 KB, about 47 MB) from a local Dovecot, plain and with
// implicit TLS.  By hand, as root (Dovecot's test instance): not in CI.
//
// Both sides keep the messages on the server and commit each one durably:
// mpop delivers into a maildir with one fsync per message, ours stores each
// message with its parts and its sync row in one transaction flushed to
// disk.  Per repetition each side starts afresh (mpop: empty maildir and
// uidls file; ours: a new identity from the template, so no sync rows), spam
// and rules off; the side that runs first alternates.  The time is the whole
// fetch, process start or worker start to its end; mpop's is reported as the
// counter "mpop_s" beside ours, with their ratio.
// RADEVADIV_POP3_BENCH_COUNT overrides the number of messages.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "datalayer/tests/template_extraction.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/field.h"
#include "mail/engine/mail_status.h"
#include "mail/engine/pop3_worker.h"
#include "mail/engine/tests/test_dovecot.h"

namespace {

using namespace vl;

struct TServer {
  std::unique_ptr<test::TestCertificates> Certificates;
  std::unique_ptr<test::TestDovecot> Dovecot;
  qint64 Bytes = 0;
  int Count = 0;
};

TServer& Server() {
  static TServer server = [] {
    TServer s;
    s.Count = qEnvironmentVariableIntValue("RADEVADIV_POP3_BENCH_COUNT");
    if (s.Count <= 0) s.Count = 10000;
    s.Certificates = std::make_unique<test::TestCertificates>();
    s.Certificates->TrustTestCA();
    s.Dovecot = std::make_unique<test::TestDovecot>(*s.Certificates, QStringLiteral("server"), QStringList{QStringLiteral("u1")});
    QRandomGenerator random(42);
    const QByteArray line = QByteArray("The quick brown fox jumps over the lazy dog, again and again. 0123456789\n");
    for (int i = 0; i < s.Count; ++i) {
      // Sizes 2 to 10 KB, most of them small: about 4.7 KB on average.
      const double u = random.generateDouble();
      const int size = 2048 + static_cast<int>(u * u * 8192);
      QByteArray text = "From: sender" + QByteArray::number(i % 97) + "@example.org\nTo: u1@example.org\nSubject: Message " +
                        QByteArray::number(i) + "\nMessage-ID: <" + QByteArray::number(i) + "@bench>\n\n";
      while (text.size() < size) text += line;
      text.truncate(size - 1);
      text += "\n";
      s.Bytes += text.size();
      s.Dovecot->Deliver(QStringLiteral("u1"), text);
    }
    return s;
  }();
  return server;
}

void Pump(const std::function<bool()>& Done) {
  while (!Done()) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// Our side: a fresh identity, one account, one worker run; answers seconds.
double RunOurs(bool Tls, int& Stored) {
  QTemporaryDir folder;
  testing::ExtractIdentityTemplate(folder.path());
  QDir().mkpath(folder.filePath(QStringLiteral("Attachments")));
  std::int32_t account = 0;
  {
    TVlSession session;
    session.SetSessionName("BenchSetup");
    session.Open();
    TVlDatabase database;
    database.SetSessionName("BenchSetup");
    database.SetDatabaseName("BenchDB");
    database.SetDirectory(folder.path().toStdString());
    database.Open();
    TVlTable accounts;
    accounts.SetSessionName("BenchSetup");
    accounts.SetDatabaseName("BenchDB");
    accounts.SetTableName("accounts");
    accounts.Open();
    accounts.Append();
    accounts.FieldByName("account_name").SetAsString("bench");
    accounts.FieldByName("leave_on_server").SetAsBoolean(true);
    accounts.Post();
    account = accounts.FieldByName("account_id").AsInteger();
  }
  auto status = NewTaskStatusTable();
  auto details = NewTaskDetailsTable();
  status->Append();
  status->FieldByName("Task_id").SetAsInteger(1);
  status->Post();
  TPOP3ThreadDM worker;
  worker.AccountId = account;
  worker.TaskId = 1;
  worker.DatabaseFolder = folder.path();
  worker.AttachmentsFolder = folder.filePath(QStringLiteral("Attachments/"));
  worker.TaskStatus = status.get();
  worker.TaskDetails = details.get();
  worker.Settings.SetDefaults();
  worker.Settings.AntiSpamActive = false;
  worker.Settings.DeleteSpam = false;
  TServer& s = Server();
  worker.Connection.Host = QStringLiteral("127.0.0.1");
  worker.Connection.Port = Tls ? s.Dovecot->TlsPort() : s.Dovecot->PlainPort();
  worker.Connection.Tls = Tls ? TTlsMode::Implicit : TTlsMode::None;
  worker.Connection.UserName = QStringLiteral("u1");
  worker.Connection.Password = QStringLiteral("pw-u1");
  QElapsedTimer timer;
  timer.start();
  worker.Start();
  Pump([&] { return worker.Finished(); });
  const double seconds = timer.nsecsElapsed() / 1e9;
  Stored = worker.Failed ? -1 : worker.Processed;
  return seconds;
}

// mpop's side: an empty maildir and uidls file, one run; answers seconds.
double RunMpop(bool Tls, int& Stored) {
  QTemporaryDir folder;
  const QString maildir = folder.filePath(QStringLiteral("Maildir"));
  for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(maildir + QLatin1Char('/') + QLatin1String(sub));
  TServer& s = Server();
  QFile config(folder.filePath(QStringLiteral("mpoprc")));
  config.open(QIODevice::WriteOnly);
  config.write(QStringLiteral("account bench\nhost 127.0.0.1\nport %1\nuser u1\npassword pw-u1\nauth user\n"
                              "tls %2\ntls_starttls off\ntls_trust_file %3\nkeep on\nonly_new on\n"
                              "delivery maildir %4\nuidls_file %5\n")
                   .arg(Tls ? s.Dovecot->TlsPort() : s.Dovecot->PlainPort())
                   .arg(Tls ? QStringLiteral("on") : QStringLiteral("off"))
                   .arg(s.Certificates->Path(QStringLiteral("ca.crt")))
                   .arg(maildir)
                   .arg(folder.filePath(QStringLiteral("uidls")))
                   .toUtf8());
  config.close();
  QFile::setPermissions(config.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QProcess mpop;
  mpop.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer timer;
  timer.start();
  mpop.start(QStringLiteral("mpop"), {QStringLiteral("-q"), QStringLiteral("-C"), config.fileName(), QStringLiteral("bench")});
  mpop.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  Stored = mpop.exitCode() == 0 ? static_cast<int>(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size()) : -1;
  if (Stored < 0) fprintf(stderr, "mpop: %s\n", mpop.readAll().constData());
  return seconds;
}

void Fetch(benchmark::State& State, bool Tls) {
  TServer& s = Server();
  if (!s.Dovecot->Ready()) {
    State.SkipWithError("Dovecot did not start (root and dovecot-pop3d needed)");
    return;
  }
  std::vector<double> ours, theirs;
  int repetition = 0;
  for (auto _ : State) {
    int oursStored = 0, mpopStored = 0;
    double oursSeconds = 0, mpopSeconds = 0;
    if (repetition++ % 2 == 0) {
      oursSeconds = RunOurs(Tls, oursStored);
      mpopSeconds = RunMpop(Tls, mpopStored);
    } else {
      mpopSeconds = RunMpop(Tls, mpopStored);
      oursSeconds = RunOurs(Tls, oursStored);
    }
    if (oursStored != s.Count || mpopStored != s.Count) {
      State.SkipWithError("a side did not fetch every message");
      return;
    }
    State.SetIterationTime(oursSeconds);
    ours.push_back(oursSeconds);
    theirs.push_back(mpopSeconds);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  const double oursMedian = ours[ours.size() / 2], mpopMedian = theirs[theirs.size() / 2];
  State.counters["messages"] = s.Count;
  State.counters["MB"] = s.Bytes / 1e6;
  State.counters["ours_s"] = oursMedian;
  State.counters["mpop_s"] = mpopMedian;
  State.counters["ours/mpop"] = oursMedian / mpopMedian;
}

void Plain(benchmark::State& State) { Fetch(State, false); }
void ImplicitTls(benchmark::State& State) { Fetch(State, true); }

BENCHMARK(Plain)->UseManualTime()->Iterations(4)->Unit(benchmark::kSecond);
BENCHMARK(ImplicitTls)->UseManualTime()->Iterations(4)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  orvane::EngineComponent();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
