/*
 * Performs one web request on a worker thread and reports the outcome in the thread that created
 * the object. Resume leads to run, which presets failure and calls Fetch; an event loop there
 * serves the network objects until the reply finishes or quit is called. The finished signal then
 * brings Done to the creating thread, where the handler can read the results.
 */
#include "organizer/http_thread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "foundation/web_request.h"

namespace vl {

THTTPThread::THTTPThread() {
  // Runs in the creating thread: the object lives there.
  connect(this, &QThread::finished, this, [this] { Done(); });
}

THTTPThread::~THTTPThread() {
  Terminate();
  wait();
}

void THTTPThread::Resume() {
  if (Started_) return;
  Started_ = true;
  start(ThreadPriority);
}

void THTTPThread::Terminate() {
  Terminated_ = true;
  quit();
}

void THTTPThread::run() {
  Failed_ = true;
  Response_.clear();
  ErrorText_.clear();
  Fetch();
}

void THTTPThread::Fetch() {
  const QUrl url(URL);
  if (!IsWebAddress(url)) {
    ErrorText_ = QStringLiteral("not an http or https address: ") + URL;
    return;
  }
  // Created here so that it belongs to the worker thread, whose event loop serves it.
  QNetworkAccessManager network;
  network.setProxy(MakeWebProxy(Proxy));
  const QNetworkRequest request = MakeWebRequest(url, QStringLiteral("application/x-www-form-urlencoded"), ReadTimeout);
  QNetworkReply* reply = PostData.isEmpty() ? network.get(request) : network.post(request, PostData);

  QByteArray body;
  QString tooLarge;
  const auto limit = [&](qint64 size) {
    // Keeps the first excess only, as abort can trigger further signals.
    if (size <= MaxResponseSize || !tooLarge.isEmpty()) return;
    tooLarge = QStringLiteral("the response is larger than %1 bytes").arg(MaxResponseSize);
    reply->abort();
  };
  connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (!tooLarge.isEmpty()) return;
    body += reply->readAll();
    limit(body.size());
  });
  // An unknown total arrives as -1 and passes the limit.
  connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64, qint64 total) { limit(total); });
  connect(reply, &QNetworkReply::finished, reply, [this] { quit(); });
  if (!Terminated_) exec();

  if (reply->isRunning()) reply->abort();
  if (tooLarge.isEmpty() && reply->isOpen()) body += reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Termination and excess size come first, because both abort the reply and would otherwise be
  // reported as a network error.
  if (Terminated_) {
    ErrorText_ = QStringLiteral("terminated");
  } else if (!tooLarge.isEmpty()) {
    ErrorText_ = tooLarge;
  } else if (reply->error() != QNetworkReply::NoError) {
    ErrorText_ = reply->errorString();
  } else if (status < 200 || status >= 300) {
    ErrorText_ = QStringLiteral("HTTP status %1").arg(status);
  } else {
    Response_ = body;
    Failed_ = false;
  }
  delete reply;
}

void THTTPThread::Done() {
  // The finished signal can arrive shortly before the thread has fully ended.
  wait();
  const bool freeItself = FreeOnTerminate;
  if (OnTerminate) {
    // The copy lets the handler clear or replace OnTerminate while it runs.
    const TTerminateEvent handler = OnTerminate;
    handler(*this);
  }
  if (freeItself) deleteLater();
}

}  // namespace vl
