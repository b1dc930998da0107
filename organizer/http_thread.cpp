#include "organizer/http_thread.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "foundation/download_thread.h"

namespace vl {
namespace {

QNetworkProxy ProxyFor(const TVlProxySettings& settings) {
  if (settings.Host.isEmpty()) return QNetworkProxy(QNetworkProxy::NoProxy);
  return QNetworkProxy(QNetworkProxy::HttpProxy, settings.Host, static_cast<quint16>(settings.Port), settings.Username,
                       settings.Password);
}

}  // namespace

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
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
    ErrorText_ = QStringLiteral("not an http or https address: ") + URL;
    return;
  }
  QNetworkAccessManager network;
  network.setProxy(ProxyFor(Proxy));
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(ReadTimeout);
  QNetworkReply* reply = PostData.isEmpty() ? network.get(request) : network.post(request, PostData);

  QByteArray body;
  QString tooLarge;
  const auto limit = [&](qint64 size) {
    if (size <= MaxResponseSize || !tooLarge.isEmpty()) return;
    tooLarge = QStringLiteral("the response is larger than %1 bytes").arg(MaxResponseSize);
    reply->abort();
  };
  connect(reply, &QNetworkReply::readyRead, reply, [&] {
    if (!tooLarge.isEmpty()) return;
    body += reply->readAll();
    limit(body.size());
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64, qint64 total) { limit(total); });
  connect(reply, &QNetworkReply::finished, reply, [this] { quit(); });
  if (!Terminated_) exec();

  if (reply->isRunning()) reply->abort();
  if (tooLarge.isEmpty() && reply->isOpen()) body += reply->readAll();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
  wait();
  const bool freeItself = FreeOnTerminate;
  if (OnTerminate) {
    const TTerminateEvent handler = OnTerminate;
    handler(*this);
  }
  if (freeItself) deleteLater();
}

}  // namespace vl
