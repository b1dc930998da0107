/*
 * Performs one HTTP transfer on the event loop, without a worker thread. Start opens the target
 * and sends the request, ReadBody moves arriving data into the file or stream_, and Fail records
 * an error and aborts the reply. Success and failure both end in Finish, which checks the result,
 * commits or discards the file and queues Terminate to notify the owner.
 */
#include "foundation/download_thread.h"

#include <algorithm>
#include <limits>

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>

namespace vl {
namespace {

// Progress is reported as int, so counts above 2147483647 are capped instead of wrapping.
int LowInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

}  // namespace

TDownloadThread::TDownloadThread(QObject* parent) : QObject(parent) {}

TDownloadThread::~TDownloadThread() {
  if (reply_) {
    // Disconnecting comes first, because abort() emits finished and would run Finish during
    // destruction.
    reply_->disconnect(this);
    reply_->abort();
  }
}

void TDownloadThread::Start() {
  // An object serves one transfer: network_ stays set after Finish, so a second Start does
  // nothing.
  if (running_ || network_) return;
  running_ = true;
  failed_ = false;
  network_ = new QNetworkAccessManager(this);
  network_->setProxy(MakeWebProxy(Proxy));

  const QUrl url(URL);
  if (!IsWebAddress(url)) {
    Fail(QStringLiteral("not an http or https address: ") + URL);
    // There is no reply yet whose finished signal could do this. The owner is still notified
    // later, after Start has returned.
    Finish();
    return;
  }
  if (Mode == dtFile) {
    file_ = std::make_unique<QSaveFile>(FileName);
    if (FileName.isEmpty() || !file_->open(QIODevice::WriteOnly)) {
      Fail(QStringLiteral("cannot write ") + FileName);
      Finish();
      return;
    }
  }

  reply_ = network_->get(MakeWebRequest(url, QStringLiteral("application/octet-stream"), ReadTimeout));
  connect(reply_, &QNetworkReply::readyRead, this, &TDownloadThread::ReadBody);
  connect(reply_, &QNetworkReply::downloadProgress, this, &TDownloadThread::Progress);
  connect(reply_, &QNetworkReply::finished, this, &TDownloadThread::Finish);
}

void TDownloadThread::ReadBody() {
  // An aborted reply is already closed and can no longer be read.
  if (!reply_ || failed_ || !reply_->isOpen()) return;
  const QByteArray data = reply_->readAll();
  if (Mode == dtMemory) {
    // Checked before appending, so stream_ never exceeds the limit: with a limit of 10, 8 bytes
    // held and 3 arriving, nothing is added.
    if (stream_.size() + data.size() > MaxMemorySize) {
      Fail(QStringLiteral("the body is larger than %1 bytes").arg(MaxMemorySize));
      return;
    }
    stream_.append(data);
  } else if (file_->write(data) != data.size()) {
    Fail(QStringLiteral("cannot write ") + FileName + QStringLiteral(": ") + file_->errorString());
  }
}

void TDownloadThread::Progress(qint64 received, qint64 total) {
  if (failed_) return;
  position_ = LowInt(received);
  // Qt passes -1 for an unknown total, which the handler sees as maximum 0.
  maximum_ = total > 0 ? LowInt(total) : 0;
  if (Mode == dtMemory && total > MaxMemorySize) {
    Fail(QStringLiteral("the announced body is larger than %1 bytes").arg(MaxMemorySize));
    return;
  }
  if (!OnProgress) return;
  bool breakOff = false;
  const QPointer<TDownloadThread> alive(this);
  const TVlProgressEvent handler = OnProgress;  // the handler may destroy this object
  handler(position_, maximum_, breakOff);
  // alive must be tested first, as the members are gone if the handler destroyed this object.
  if (alive && breakOff) Fail(QStringLiteral("broken off"));
}

void TDownloadThread::Fail(const QString& reason) {
  // The first reason wins: after abort() Finish calls Fail again with the reply's cancel error,
  // which would hide the real cause.
  if (!failed_) errorText_ = reason;
  failed_ = true;
  // abort() ends the reply at once; Finish then runs from its finished signal.
  if (reply_ && reply_->isRunning()) reply_->abort();
}

void TDownloadThread::Finish() {
  if (!running_) return;
  if (reply_) {
    // Fetches data that arrived without a readyRead of its own, before the length is compared.
    ReadBody();
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply_->error() != QNetworkReply::NoError) {
      Fail(reply_->errorString());
    } else if (status < 200 || status >= 300) {
      Fail(QStringLiteral("HTTP status %1").arg(status));
    } else {
      // A body cut short is no download, whatever the connection reported.
      // Only "short" counts: after a redirect the length can still be the
      // redirect's own (0) when the final body has already arrived.
      const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
      const qint64 received = Mode == dtMemory ? stream_.size() : file_->size();
      if (length.isValid() && received < length.toLongLong()) {
        Fail(QStringLiteral("%1 of %2 bytes arrived").arg(received).arg(length.toLongLong()));
      }
    }
    reply_->disconnect(this);
    reply_->deleteLater();
    reply_ = nullptr;
  }
  if (file_) {
    // The commit waits until all checks have passed, since it replaces the old file.
    if (!failed_ && !file_->commit()) Fail(QStringLiteral("cannot replace ") + FileName);
    file_.reset();  // discards the temporary file unless committed
  }
  running_ = false;
  // Queued, so the owner's handler never runs inside Start or a signal of the reply. Qt drops the
  // call if this object is destroyed first.
  QMetaObject::invokeMethod(this, &TDownloadThread::Terminate, Qt::QueuedConnection);
}

void TDownloadThread::Terminate() {
  if (OnTerminate) {
    // The copy keeps the function alive if the handler destroys this object.
    const std::function<void()> handler = OnTerminate;
    handler();
  }
}

}  // namespace vl
