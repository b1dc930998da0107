// The HTTP fetch thread and the feeds over a real web server on loopback
// (foundation/tests/http_test_server.py, with a throwaway CA): GET and POST,
// HTTP errors, the size limit, the read time-out, termination; feeds in
// three formats and encodings over HTTPS; and the refusals of a self-signed
// certificate, a wrong host name and a redirect from HTTPS to HTTP, after
// which a feed keeps its old fragment.
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QPointer>

#include "foundation/tests/test_http_server.h"
#include "organizer/http_thread.h"
#include "organizer/rdf_list.h"
#include "organizer/tests/feed_samples.h"

namespace vl {
namespace {

using test::TestHttpServer;
using test::WaitFor;

// Shares one server among the tests of the suite. Fetch drives a bare THTTPThread, RetrieveAndWait
// a whole feed; both wait in WaitFor, as the results are delivered through the event loop.
class FeedFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These are static because QCoreApplication keeps references to argc and argv for its whole
    // life, which lasts beyond this function. The application is created only when there is none
    // yet.
    static int argc = 1;
    static char name[] = "feed_fetch_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    server_ = std::make_unique<TestHttpServer>();
    server_->TrustTestCA();
    for (const test::TFeedSample& sample : test::FeedSamples())
      server_->AddFile(QString::fromLatin1(sample.FileName), sample.Document);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override { ASSERT_TRUE(server_->Ready()); }

  // Runs one request to its end; the thread is kept for reading.
  static std::unique_ptr<THTTPThread> Fetch(const QString& url, const QByteArray& postData = {}, int readTimeout = 10000,
                                            qint64 maxSize = THTTPThread::kMaxResponseSize) {
    // FreeOnTerminate is not set here, so the unique_ptr stays the owner and the caller can read
    // the response and the error after the request has ended.
    auto thread = std::make_unique<THTTPThread>();
    thread->URL = url;
    thread->PostData = postData;
    thread->ReadTimeout = readTimeout;
    thread->MaxResponseSize = maxSize;
    bool done = false;
    thread->OnTerminate = [&](THTTPThread&) { done = true; };
    thread->Resume();
    EXPECT_TRUE(WaitFor([&] { return done; }, 30000)) << url.toStdString();
    return thread;
  }

  // Replaces the feed's OnRetrieve with a handler that refers to a local variable, so each use
  // sets a new one. The checks right after Retrieve hold even for a feed that was valid before,
  // because Retrieve clears Valid_ and sets Thread_ before it returns.
  static void RetrieveAndWait(TRDF& feed) {
    bool reported = false;
    feed.OnRetrieve = [&](TRDF&) { reported = true; };
    feed.Retrieve();
    EXPECT_TRUE(feed.Fetching());
    EXPECT_FALSE(feed.Valid());
    EXPECT_TRUE(WaitFor([&] { return reported; }, 30000));
    // ThreadDone clears Thread_ before it calls the handler, so the fetch counts as over once the
    // report is in.
    EXPECT_FALSE(feed.Fetching());
  }

  static std::unique_ptr<TestHttpServer> server_;
};

std::unique_ptr<TestHttpServer> FeedFetchTest::server_;

TEST_F(FeedFetchTest, GetAndPost) {
  const auto get = Fetch(server_->Url(QStringLiteral("/files/rss2.xml"), QStringLiteral("https")));
  EXPECT_FALSE(get->Failed()) << get->ErrorText().toStdString();
  // Compared byte for byte: the thread hands over the body undecoded, and decoding is left to the
  // feed.
  EXPECT_EQ(get->Response(), test::FeedSamples()[0].Document);

  const auto post = Fetch(server_->Url(QStringLiteral("/echo")), "jan.kowalski@example.com");
  EXPECT_FALSE(post->Failed()) << post->ErrorText().toStdString();
  // The expected answer has the content type on its first line and the posted bytes after it.
  EXPECT_EQ(post->Response(), "application/x-www-form-urlencoded\njan.kowalski@example.com");
  const QStringList requests = server_->Requests();
  ASSERT_FALSE(requests.isEmpty());
  // The log line is split at tabs: fields 1 and 2 hold the method and the path, and the text from
  // field 4 on must begin like a browser's identification.
  EXPECT_EQ(requests.last().section(u'\t', 1, 2), QStringLiteral("POST\t/echo"));
  EXPECT_TRUE(requests.last().section(u'\t', 4).startsWith(u"Mozilla/5.0"));
}

TEST_F(FeedFetchTest, FailuresOfTheFetch) {
  struct TCase {
    QString Url;
    int ReadTimeout;
    qint64 MaxSize;
  };
  // Each row must fail for its own reason. 9437184 bytes is 9 MiB, meant to exceed the default
  // limit, while 70000 exceeds the 65536 set in its row. The silent address gets a read time-out
  // of 300 instead of 10000 so that it ends soon. The last two rows use schemes other than HTTP.
  const TCase cases[] = {
      {server_->Url(QStringLiteral("/status/404")), 10000, THTTPThread::kMaxResponseSize},
      {server_->Url(QStringLiteral("/status/500")), 10000, THTTPThread::kMaxResponseSize},
      {server_->Url(QStringLiteral("/big/9437184")), 10000, THTTPThread::kMaxResponseSize},  // announced
      {server_->Url(QStringLiteral("/unannounced/70000")), 10000, 65536},                    // received
      {server_->Url(QStringLiteral("/silent")), 300, THTTPThread::kMaxResponseSize},
      {server_->Url(QStringLiteral("/cut/5000")), 10000, THTTPThread::kMaxResponseSize},
      {QStringLiteral("file:///etc/passwd"), 10000, THTTPThread::kMaxResponseSize},
      {QStringLiteral("velmo:info"), 10000, THTTPThread::kMaxResponseSize},
  };
  for (const TCase& c : cases) {
    const auto thread = Fetch(c.Url, {}, c.ReadTimeout, c.MaxSize);
    EXPECT_TRUE(thread->Failed()) << c.Url.toStdString();
    // A failed fetch must not hand over the part of a body that arrived before the failure, as in
    // the cut and oversized cases.
    EXPECT_TRUE(thread->Response().isEmpty()) << c.Url.toStdString();
  }
  // The counterpart to the 70000 byte row: the same path and limit with a body below 65536 must
  // succeed, which ties that failure to the size.
  const auto small = Fetch(server_->Url(QStringLiteral("/unannounced/60000")), {}, 10000, 65536);
  EXPECT_FALSE(small->Failed());
  EXPECT_EQ(small->Response().size(), 60000);
}

TEST_F(FeedFetchTest, TerminationEndsARequestAndAFreedThreadGoesAway) {
  auto* thread = new THTTPThread();
  thread->URL = server_->Url(QStringLiteral("/silent"));
  thread->FreeOnTerminate = true;
  // QPointer turns null when the object is deleted, which lets the test see the thread free
  // itself. The test must not delete the thread or use the raw pointer once it may have ended.
  QPointer<THTTPThread> alive(thread);
  bool failed = false;
  bool done = false;
  thread->OnTerminate = [&](THTTPThread& sender) {
    failed = sender.Failed();
    done = true;
  };
  thread->Resume();
  // Gives the request time to get under way, so that Terminate meets a running one.
  test::Pump(200);
  thread->Terminate();
  // Waits for both events, since the deletion can come only after the callback, which still reads
  // the sender.
  EXPECT_TRUE(WaitFor([&] { return done && alive.isNull(); }, 10000));
  EXPECT_TRUE(failed);
}

TEST_F(FeedFetchTest, FeedsInThreeFormatsOverHttps) {
  TRDFList list;
  for (const test::TFeedSample& sample : test::FeedSamples()) {
    TRDF* feed = list.Add();
    feed->Location().Name = QString::fromLatin1(sample.FileName);
    feed->Location().URL = server_->Url(QStringLiteral("/files/") + QString::fromLatin1(sample.FileName),
                                        QStringLiteral("https"));
  }
  // A feed whose fetch fails has to report too, or the list's count would never be reached and
  // Retrieving would stay true.
  TRDF* missing = list.Add();
  missing->Location().URL = server_->Url(QStringLiteral("/files/missing.xml"), QStringLiteral("https"));
  int reports = 0;
  list.OnRetrieve = [&](TRDFList&) { ++reports; };
  list.RetrieveAll();
  // Still true here because the feeds report from the event loop, which has not run since
  // RetrieveAll.
  EXPECT_TRUE(list.Retrieving());
  ASSERT_TRUE(WaitFor([&] { return !list.Retrieving(); }, 30000));
  // The list reports once for the whole round, not once for each feed.
  EXPECT_EQ(reports, 1);
  // The samples were added first and in order, so the same index serves for the sample and its
  // feed.
  for (int i = 0; i < 3; ++i) {
    const test::TFeedSample& sample = test::FeedSamples()[i];
    const TRDF* feed = list.Items(i);
    SCOPED_TRACE(sample.FileName);
    EXPECT_TRUE(feed->Valid());
    EXPECT_EQ(feed->XML(), sample.Document);
    for (qsizetype t = 0; t < sample.Titles.size(); ++t) {
      // This is the underlined form that WriteItems uses while descriptions are included, which is
      // the default, whether or not the item has one.
      EXPECT_TRUE(feed->HTML().contains(
          QStringLiteral("<A href=\"%1\"><U>%2</U></A>").arg(sample.Links[t], sample.Titles[t])));
    }
  }
  EXPECT_FALSE(missing->Valid());
  // BuildHTML runs only after a successful fetch, so a feed that never had one has no fragment at
  // all.
  EXPECT_TRUE(missing->HTML().isEmpty());
}

TEST_F(FeedFetchTest, UntrustedServersAndDowngradesAreRefusedAndTheOldFragmentStays) {
  const QString good = server_->Url(QStringLiteral("/files/atom.xml"), QStringLiteral("https"));
  const QString plain = server_->Url(QStringLiteral("/files/rss2.xml"));
  const QString refused[] = {
      server_->Url(QStringLiteral("/files/rss2.xml"), QStringLiteral("selfsigned")),
      server_->Url(QStringLiteral("/files/rss2.xml"), QStringLiteral("wronghost")),
      server_->Url(QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(plain)),
                   QStringLiteral("https")),
  };
  for (const QString& url : refused) {
    SCOPED_TRACE(url.toStdString());
    TRDF feed;
    // Each address gets a new feed that first loads a good document; otherwise there would be no
    // old fragment to compare with after the refusal.
    feed.Location().URL = good;
    RetrieveAndWait(feed);
    ASSERT_TRUE(feed.Valid());
    const QString html = feed.HTML();
    const QByteArray xml = feed.XML();
    feed.Location().URL = url;
    RetrieveAndWait(feed);
    // Valid_ was cleared when the second fetch started and only a successful build sets it again,
    // while HTML_ and XML_ are not touched on failure.
    EXPECT_FALSE(feed.Valid());
    EXPECT_EQ(feed.HTML(), html);
    EXPECT_EQ(feed.XML(), xml);
  }
  // The plain address itself, and a redirect that stays on HTTPS, are fine.
  const auto direct = Fetch(plain);
  EXPECT_FALSE(direct->Failed());
  const auto redirected = Fetch(server_->Url(
      QStringLiteral("/redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(good)), QStringLiteral("https")));
  EXPECT_FALSE(redirected->Failed()) << redirected->ErrorText().toStdString();
}

TEST_F(FeedFetchTest, DestroyingAFeedWhileItFetchesDetachesTheThread) {
  auto feed = std::make_unique<TRDF>();
  feed->Location().URL = server_->Url(QStringLiteral("/silent"));
  bool reported = false;
  // The flag is declared outside the feed and outlives it, so a late callback would show up here.
  feed->OnRetrieve = [&](TRDF&) { reported = true; };
  feed->Retrieve();
  test::Pump(100);
  feed.reset();
  // Leaves time for the stopped thread to end. No report may come, since the destructor removes
  // the thread's callback before it calls Terminate.
  test::Pump(500);
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace vl
