// The download manager and its transfer against a real web server on
// loopback: files and memory, up-to-date files, retries, HTTP errors, time-out,
// breaking off, cut bodies, certificates, redirects, a proxy, the memory limit
// and destruction during a transfer.
#include "foundation/download_mgr.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "foundation/file_routines.h"
#include "foundation/tests/qt_printers.h"
#include "foundation/tests/test_http_server.h"

namespace vl {
namespace {

using test::Pump;
using test::TestHttpServer;
using test::WaitFor;

// A file that cannot be opened reads as empty, so comparisons need expected content that is not
// empty to prove that the file exists.
QByteArray ReadFile(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so old content is replaced. A failed ASSERT leaves only this
// helper; the calling test is marked as failed but goes on.
void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A port on which nothing listens.
int RefusedPort() {
  // Port 0 lets the system choose a free port; closing the probe then leaves it without a
  // listener.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

// The server is shared by the whole suite, while folder, manager and counters are new for each
// test. The handlers only count outcomes. A test that waits for several downloads must set both
// counters to zero in between, or Ended() could be true from the earlier one.
class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "download_mgr_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    // The same name and password that the proxy test gives to the manager.
    server_ = std::make_unique<TestHttpServer>(QStringLiteral("proxyuser:proxypass"));
    server_->TrustTestCA();
    server_->AddFile(QStringLiteral("update.bin"), QByteArray("new content ") + QByteArray(5000, 'n'));
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests need not check the
    // server or the folder again.
    ASSERT_TRUE(server_->Ready());
    ASSERT_TRUE(dir_.isValid());
    target_ = dir_.filePath(QStringLiteral("target.bin"));
    manager_.OnDownload = [this](TVlDownloadMgr&) { ++downloads_; };
    manager_.OnError = [this](TVlDownloadMgr&) { ++errors_; };
  }

  // Both halves are needed: a manager that has not begun is not running either, and a counter
  // already rises inside the handler.
  bool Ended() const { return downloads_ + errors_ > 0 && !manager_.Running(); }

  // Fetches url into memory and waits for the end.
  void FetchToMemory(const QString& url) {
    manager_.SetURL(url);
    manager_.DownloadToMemory();
    ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  }

  // The target must be missing, empty or out of date by the set size or date; otherwise
  // DownloadToFile reports success at once and sends no request.
  void FetchToFile(const QString& url) {
    manager_.SetURL(url);
    manager_.SetFileName(target_);
    manager_.DownloadToFile();
    ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  }

  // Entries of the download folder.
  QStringList FolderEntries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

  static std::unique_ptr<TestHttpServer> server_;
  QTemporaryDir dir_;
  QString target_;
  // Declared after dir_ and so destroyed before it: the folder still exists when the manager goes.
  TVlDownloadMgr manager_;
  int downloads_ = 0;
  int errors_ = 0;
};

std::unique_ptr<TestHttpServer> DownloadTest::server_;

TEST_F(DownloadTest, FileAndMemoryOverHttpAndHttps) {
  const QByteArray expected = ReadFile(server_->Root() + QStringLiteral("/update.bin"));
  for (const QString& listener : {QStringLiteral("http"), QStringLiteral("https")}) {
    downloads_ = errors_ = 0;
    // Without this the second round would find the file of the first, take it as up to date and
    // fetch nothing.
    QFile::remove(target_);
    FetchToFile(server_->Url(QStringLiteral("/files/update.bin"), listener));
    EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
    EXPECT_EQ(ReadFile(target_), expected);
    // A temporary file left behind would show up here, hidden ones included.
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});

    downloads_ = errors_ = 0;
    FetchToMemory(server_->Url(QStringLiteral("/files/update.bin"), listener));
    EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
    EXPECT_EQ(manager_.DownloadType(), dtMemory);
    EXPECT_EQ(manager_.Stream(), expected);
  }
  const QStringList requests = server_->Requests();
  ASSERT_FALSE(requests.isEmpty());
  // Fields of a request line are separated by tabs; the text from field 4 on, counted from zero,
  // is the user agent.
  EXPECT_EQ(requests.last().section(QLatin1Char('\t'), 4), QString::fromLatin1(kUserAgent));
}

TEST_F(DownloadTest, ProgressReportsPositionAndAnnouncedLength) {
  QList<std::pair<int, int>> reports;
  manager_.OnProgress = [&reports](int position, int maximum, bool&) { reports.append({position, maximum}); };
  FetchToMemory(server_->Url(QStringLiteral("/slow/4096")));
  EXPECT_EQ(downloads_, 1);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_EQ(reports.last(), std::make_pair(4096, 4096));
  // Positions may repeat but must not go back.
  for (qsizetype i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
}

// A file counts as up to date when it is not empty, has the requested size and is not older than
// the requested date; zero means that size or date is not asked. The first half meets these
// conditions, the second breaks one at a time.
TEST_F(DownloadTest, UpToDateFilesAreNotFetched) {
  // The query only marks the requests, so that the server's record can be searched for them.
  const QString url = server_->Url(QStringLiteral("/files/update.bin?up-to-date"));
  manager_.SetURL(url);
  manager_.SetFileName(target_);
  WriteFile(target_, "old");

  // Existing, not empty, no size or date asked: OnDownload before the call returns.
  manager_.DownloadToFile();
  EXPECT_EQ(downloads_, 1);
  EXPECT_FALSE(manager_.Running());
  // Three is the length of "old", and the date set next lies before the file's own, so both
  // conditions hold.
  manager_.SetFileSize(3);
  manager_.SetFileDate(GetFileDateTime(target_) - 1.0);
  manager_.DownloadToFile();
  EXPECT_EQ(downloads_, 2);
  // Both successes above must have come without any traffic.
  EXPECT_EQ(server_->RequestCount(QStringLiteral("up-to-date")), 0);

  struct Case {
    const char* what;
    QByteArray content;
    std::int32_t fileSize;
    double dateOffset;  // from the file's time stamp; 0 = no date
  };
  // The file with "old" has 3 bytes, so asking for 4 makes it stale; in the second row only the
  // date is too late; the third needs neither, as an empty file is enough.
  const Case stale[] = {
      {"another size", "old", 4, 0},
      {"date after the file", "old", 0, 1.0},
      {"empty file", "", 0, 0},
  };
  for (const Case& c : stale) {
    QFile::remove(target_);
    WriteFile(target_, c.content);
    manager_.SetFileSize(c.fileSize);
    manager_.SetFileDate(c.dateOffset == 0 ? 0 : GetFileDateTime(target_) + c.dateOffset);
    downloads_ = errors_ = 0;
    manager_.DownloadToFile();
    // Still running after the call means that a transfer has begun, in contrast to the immediate
    // OnDownload above.
    EXPECT_TRUE(manager_.Running()) << c.what;
    ASSERT_TRUE(WaitFor([this] { return Ended(); })) << c.what;
    EXPECT_EQ(downloads_, 1) << c.what;
    EXPECT_EQ(ReadFile(target_), ReadFile(server_->Root() + QStringLiteral("/update.bin"))) << c.what;
  }
}

// The count includes the first attempt: 3 gives three tries in all. The failed tries before the
// last are not reported, so there is one OnError.
TEST_F(DownloadTest, RetriesOnARefusedPortThenOneError) {
  const int port = RefusedPort();
  manager_.SetRetryCount(3);
  manager_.SetURL(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
  manager_.DownloadToMemory();
  ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  // Keeps events flowing a little longer, so that a second, late report would be counted.
  Pump(50);
  EXPECT_EQ(errors_, 1);
  EXPECT_EQ(downloads_, 0);
  EXPECT_EQ(manager_.Tries(), 3);
  EXPECT_TRUE(manager_.Stream().isEmpty());
}

// The causes range from the address and the certificate to a body that ends early, but the outcome
// must be the same: one OnError, no OnDownload, the old file untouched and nothing left beside it.
// New content may thus replace the target only after a complete transfer.
TEST_F(DownloadTest, FailuresReportOneErrorAndKeepTheOldTarget) {
  struct Case {
    const char* what;
    QString url;
    int readTimeout;
  };
  const Case cases[] = {
      {"404", server_->Url(QStringLiteral("/files/missing.bin")), kDefaultReadTimeout},
      {"500", server_->Url(QStringLiteral("/status/500")), kDefaultReadTimeout},
      {"silent server", server_->Url(QStringLiteral("/silent")), 300},
      {"cut body", server_->Url(QStringLiteral("/cut/3000")), kDefaultReadTimeout},
      {"self-signed certificate", server_->Url(QStringLiteral("/files/update.bin"), QStringLiteral("selfsigned")),
       kDefaultReadTimeout},
      {"certificate of another host", server_->Url(QStringLiteral("/files/update.bin"), QStringLiteral("wronghost")),
       kDefaultReadTimeout},
      {"https redirected to http",
       server_->Url(QStringLiteral("/redirect?to=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(server_->Url(QStringLiteral("/files/update.bin")))),
                    QStringLiteral("https")),
       kDefaultReadTimeout},
      {"16 redirects", server_->Url(QStringLiteral("/redirects/16")), kDefaultReadTimeout},
      {"not http", QStringLiteral("ftp://127.0.0.1/x"), kDefaultReadTimeout},
  };
  for (const Case& c : cases) {
    downloads_ = errors_ = 0;
    WriteFile(target_, "previous");
    manager_.SetFileDate(1e9);  // never up to date
    // Set in each round, since the 300 ms of the silent server would otherwise stay in force for
    // the cases after it.
    manager_.SetReadTimeout(c.readTimeout);
    FetchToFile(c.url);
    EXPECT_EQ(errors_, 1) << c.what;
    EXPECT_EQ(downloads_, 0) << c.what;
    EXPECT_EQ(ReadFile(target_), QByteArray("previous")) << c.what;
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")}) << c.what;
  }
  // The same failures in memory leave an empty stream.
  downloads_ = errors_ = 0;
  FetchToMemory(server_->Url(QStringLiteral("/cut/3000")));
  EXPECT_EQ(errors_, 1);
  EXPECT_TRUE(manager_.Stream().isEmpty());
}

// Fifteen redirects pass here and sixteen fail in the test above, which fixes the limit from both
// sides.
TEST_F(DownloadTest, RedirectsAreFollowedUpToFifteen) {
  FetchToMemory(server_->Url(QStringLiteral("/redirects/15")));
  EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
  EXPECT_EQ(manager_.Stream(), QByteArray("end"));
  // http to https is allowed.
  downloads_ = errors_ = 0;
  const QString secure = server_->Url(QStringLiteral("/files/update.bin"), QStringLiteral("https"));
  // The target is itself an address inside a query, so it is percent-encoded to arrive as a single
  // value.
  FetchToMemory(server_->Url(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(secure))));
  EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
  EXPECT_EQ(manager_.Stream(), ReadFile(server_->Root() + QStringLiteral("/update.bin")));
}

// Breaking off counts as a failure, not as a quiet end: OnError comes once, and the old file
// stays.
TEST_F(DownloadTest, BreakOffFailsTheAttempt) {
  WriteFile(target_, "previous");
  manager_.SetFileDate(1e9);
  int calls = 0;
  manager_.OnProgress = [&calls](int position, int, bool& breakOff) {
    ++calls;
    // Waits for the first bytes, so the break comes in the middle of the body and not before it.
    breakOff = position > 0;
  };
  FetchToFile(server_->Url(QStringLiteral("/slow/60000")));
  EXPECT_EQ(errors_, 1);
  EXPECT_EQ(downloads_, 0);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(ReadFile(target_), QByteArray("previous"));
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("target.bin")});
}

// The marker in the query finds this test's requests among those that the shared server has
// recorded for other tests.
TEST_F(DownloadTest, ThroughAProxyWithCredentials) {
  TVlProxySettings proxy;
  proxy.Host = QStringLiteral("127.0.0.1");
  proxy.Port = server_->Port(QStringLiteral("proxy"));
  proxy.Username = QStringLiteral("proxyuser");
  proxy.Password = QStringLiteral("proxypass");
  manager_.SetProxy(proxy);
  // The address names the plain server; only the proxy may see the request.
  FetchToMemory(server_->Url(QStringLiteral("/files/update.bin?via=proxy")));
  EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
  EXPECT_EQ(manager_.Stream(), ReadFile(server_->Root() + QStringLiteral("/update.bin")));
  int proxied = 0;
  for (const QString& line : server_->Requests()) {
    if (!line.contains(QStringLiteral("via=proxy"))) continue;
    EXPECT_TRUE(line.startsWith(QStringLiteral("proxy\t"))) << line.toStdString();
    // Field 3, counted from zero, holds the login sent to the proxy. Requests without it are not
    // counted, and exactly one must carry it.
    if (line.section(QLatin1Char('\t'), 3, 3) == QStringLiteral("Basic cHJveHl1c2VyOnByb3h5cGFzcw==")) ++proxied;
  }
  EXPECT_EQ(proxied, 1);
}

TEST_F(DownloadTest, ASecondDownloadDuringATransferChangesNothing) {
  WriteFile(target_, "previous");
  manager_.SetFileDate(1e9);
  manager_.SetURL(server_->Url(QStringLiteral("/slow/20000")));
  manager_.SetFileName(target_);
  manager_.DownloadToFile();
  ASSERT_TRUE(manager_.Running());
  // Running() is true before anything has reached the server; waiting for the request makes sure
  // that the calls below fall into a real transfer.
  ASSERT_TRUE(WaitFor([] { return server_->RequestCount(QStringLiteral("/slow/20000")) == 1; }));
  manager_.DownloadToFile();
  manager_.DownloadToMemory();
  EXPECT_EQ(ReadFile(target_), QByteArray("previous"));  // the old target stays until the body is complete
  ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  Pump(50);
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(errors_, 0);
  // One request and one report show that the extra calls were neither sent nor queued for later.
  EXPECT_EQ(server_->RequestCount(QStringLiteral("/slow/20000")), 1);
  EXPECT_EQ(ReadFile(target_), QByteArray(20000, 's'));
}

// The limit itself is still allowed: 10000 bytes pass and 10001 fail. The unannounced body gives
// no length beforehand, so there the limit has to act on the bytes as they arrive.
TEST_F(DownloadTest, MemoryDownloadsAreLimited) {
  manager_.SetMaxMemorySize(10000);
  FetchToMemory(server_->Url(QStringLiteral("/big/10000")));
  EXPECT_EQ(downloads_, 1);
  for (const QString& path : {QStringLiteral("/big/10001"), QStringLiteral("/unannounced/200000")}) {
    downloads_ = errors_ = 0;
    FetchToMemory(server_->Url(path));
    EXPECT_EQ(errors_, 1) << path.toStdString();
    EXPECT_TRUE(manager_.Stream().isEmpty());
  }
  // Without a length the body ends with the connection.
  downloads_ = errors_ = 0;
  FetchToMemory(server_->Url(QStringLiteral("/unannounced/5000")));
  EXPECT_EQ(downloads_, 1) << manager_.LastError().toStdString();
  EXPECT_EQ(manager_.Stream(), QByteArray(5000, 'u'));
}

// The event count tells the cases apart: 1 stands for a transfer that ended too early, 100 for a
// call after destruction, and progress before it adds nothing. Only 0 passes.
TEST_F(DownloadTest, AManagerDestroyedMidTransferCallsNothing) {
  int events = 0;
  bool destroyed = false;
  // Separate from the fixture's manager, so that it can be destroyed in the middle of the test.
  auto manager = std::make_unique<TVlDownloadMgr>();
  manager->SetURL(server_->Url(QStringLiteral("/slow/100000")));
  manager->SetFileName(target_);
  manager->OnDownload = [&](TVlDownloadMgr&) { events += destroyed ? 100 : 1; };
  manager->OnError = manager->OnDownload;
  manager->OnProgress = [&](int, int, bool&) { events += destroyed ? 100 : 0; };
  manager->DownloadToFile();
  ASSERT_TRUE(WaitFor([] { return server_->RequestCount(QStringLiteral("/slow/100000")) == 1; }));
  // Lets part of the body arrive, so that there is something to clean up.
  Pump(100);
  manager.reset();
  destroyed = true;
  Pump(300);
  EXPECT_EQ(events, 0);
  // The target did not exist before, so an empty folder shows that the partial data went with the
  // manager.
  EXPECT_TRUE(FolderEntries().isEmpty());
}

TEST_F(DownloadTest, AHandlerMayDestroyTheManager) {
  // A bare pointer, because the handler takes over the ownership and deletes its sender.
  auto* manager = new TVlDownloadMgr();
  bool done = false;
  manager->SetURL(server_->Url(QStringLiteral("/files/update.bin")));
  manager->OnDownload = [&done](TVlDownloadMgr& sender) {
    delete &sender;
    done = true;
  };
  manager->DownloadToMemory();
  ASSERT_TRUE(WaitFor([&done] { return done; }));
  // Gives events still queued when the manager was deleted the chance to run before the test ends.
  Pump(50);
}

}  // namespace
}  // namespace vl
