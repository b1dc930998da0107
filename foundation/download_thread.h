// TDownloadThread: one HTTP or HTTPS GET into a file or into memory, for the
// download manager (download_mgr.h), which alone creates it.
//
// Despite its name it runs no thread of its own: the transfer is one
// QNetworkReply driven by the event loop of the thread that starts it (the
// main thread), so nothing of it outlives the object.  Destroying it while a
// transfer runs aborts the transfer and calls no handler.
//
// Request: GET URL under the program's web request policy (web_request.h:
// TLS verifies the certificate chain and the host name, any TLS error fails
// the download; redirects are followed, at most kMaxRedirects, never from
// https to http; ReadTimeout milliseconds without any data fail the
// download) with the content type "application/octet-stream".  Proxy, when its Host is set, is an HTTP
// proxy with its user name and password; otherwise no proxy is used.
//
// Body: in dtMemory mode into Stream, failing as soon as more than
// MaxMemorySize bytes arrive or are announced.  In dtFile mode into a
// temporary file beside FileName that replaces FileName only after the whole
// body arrived: a failed, broken or short download (fewer bytes than the
// announced length) leaves FileName as it was and no partial file.
//
// Outcome: when the transfer ends, OnTerminate runs from the event loop (never
// inside Start); Failed() then tells whether it failed (connection or TLS
// failure, an HTTP error status, the time-out, the size limit, a break).
// OnProgress(Position, Maximum, Break) runs as data arrives; Maximum is the
// announced length, 0 when unknown; setting Break aborts the transfer.
// Handlers may destroy the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/settings_types.h"
#include "foundation/web_request.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

namespace vl {

enum TDownloadType : std::uint8_t { dtFile = 0, dtMemory = 1 };

using TVlProgressEvent = std::function<void(int position, int maximum, bool& breakOff)>;

inline constexpr int kDefaultReadTimeout = 60000;
inline constexpr qint64 kDefaultMaxMemorySize = 32 * 1024 * 1024;

class TDownloadThread : public QObject {
 public:
  explicit TDownloadThread(QObject* parent = nullptr);
  ~TDownloadThread() override;

  // Set before Start.
  TDownloadType Mode = dtFile;
  QString FileName;
  QString URL;
  TVlProxySettings Proxy;
  TVlProgressEvent OnProgress;
  std::function<void()> OnTerminate;
  int ReadTimeout = kDefaultReadTimeout;
  qint64 MaxMemorySize = kDefaultMaxMemorySize;

  // Starts the transfer (once).
  void Start();

  bool Running() const { return running_; }
  bool Failed() const { return failed_; }
  // The body of a dtMemory download (what arrived, also after a failure).
  const QByteArray& Stream() const { return stream_; }
  int Position() const { return position_; }
  int Maximum() const { return maximum_; }
  // Why the download failed, for logs and tests (not for the user).
  const QString& ErrorText() const { return errorText_; }

 private:
  void ReadBody();
  void Progress(qint64 received, qint64 total);
  void Finish();
  void Fail(const QString& reason);
  void Terminate();

  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QSaveFile> file_;
  QByteArray stream_;
  bool running_ = false;
  bool failed_ = false;
  int position_ = 0;
  int maximum_ = 0;
  QString errorText_;
};

}  // namespace vl
