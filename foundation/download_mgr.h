// TVlDownloadMgr: fetches one address over HTTP or HTTPS into a file or into
// memory in the background, with retries, progress and a completion or error
// event.  Everything runs on the thread that owns the manager (the main
// thread); events fire from its event loop.
//
// DownloadToFile: when FileName is up to date (it exists with a size that is
// not 0 and, when FileSize > 0, equals FileSize; and, when FileDate > 0, its
// time stamp lies between FileDate and now, both included) OnDownload fires at
// once, before the call returns.  Otherwise, unless a download runs (then
// nothing happens), URL is fetched into FileName.  FileName changes only when
// the whole body arrived: a failed download leaves the old file as it was.
//
// DownloadToMemory: unless a download runs, URL is fetched into Stream, which
// is empty after a failure.  Bodies over MaxMemorySize bytes fail.
//
// Attempts: RetryCount in all (1 = no retry); after the last failed one
// OnError fires.  Nothing is shown and nothing is thrown.
//
// Destroying the manager aborts a running transfer; no event fires after that.
// Event handlers may destroy the manager.
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/download_thread.h"
#include "foundation/settings_types.h"

namespace vl {

class TVlDownloadMgr : public QObject {
 public:
  using TNotifyEvent = std::function<void(TVlDownloadMgr& sender)>;

  explicit TVlDownloadMgr(QObject* parent = nullptr);
  ~TVlDownloadMgr() override;

  TDownloadType DownloadType() const { return downloadType_; }
  // Days since 1899-12-30 (UTC, as GetFileDateTime); 0 = no date check.
  double FileDate() const { return fileDate_; }
  void SetFileDate(double value) { fileDate_ = value; }
  const QString& FileName() const { return fileName_; }
  void SetFileName(const QString& value) { fileName_ = value; }
  std::int32_t FileSize() const { return fileSize_; }
  void SetFileSize(std::int32_t value) { fileSize_ = value; }
  std::int32_t RetryCount() const { return retryCount_; }
  void SetRetryCount(std::int32_t value) { retryCount_ = value; }
  const QString& URL() const { return url_; }
  void SetURL(const QString& value) { url_ = value; }
  const TVlProxySettings& Proxy() const { return proxy_; }
  void SetProxy(const TVlProxySettings& value) { proxy_ = value; }
  // Milliseconds without data after which an attempt fails.
  int ReadTimeout() const { return readTimeout_; }
  void SetReadTimeout(int value) { readTimeout_ = value; }
  qint64 MaxMemorySize() const { return maxMemorySize_; }
  void SetMaxMemorySize(qint64 value) { maxMemorySize_ = value; }
  // The body of the last memory download.
  const QByteArray& Stream() const { return stream_; }

  TNotifyEvent OnDownload;
  TNotifyEvent OnError;
  TVlProgressEvent OnProgress;

  void DownloadToFile();
  void DownloadToMemory();
  bool Running() const { return thread_ != nullptr; }
  // Attempts made for the current (or last) download.
  int Tries() const { return tries_; }
  // Why the last attempt failed (for logs and tests).
  const QString& LastError() const { return lastError_; }

  // True when FileName is up to date as DownloadToFile judges it.
  bool FileIsUpToDate() const;

 private:
  void StartThread();
  void ThreadDone();

  TDownloadType downloadType_ = dtFile;
  double fileDate_ = 0;
  QString fileName_;
  std::int32_t fileSize_ = 0;
  std::int32_t retryCount_ = 1;
  QString url_;
  TVlProxySettings proxy_;
  int readTimeout_ = kDefaultReadTimeout;
  qint64 maxMemorySize_ = kDefaultMaxMemorySize;
  QByteArray stream_;
  int tries_ = 0;
  QString lastError_;
  TDownloadThread* thread_ = nullptr;
};

}  // namespace vl
