/*
 * Runs a download as a series of attempts, with a fresh TDownloadThread for each. StartThread
 * hands over the settings, and ThreadDone collects the result and then reports success, starts the
 * next attempt or reports the error. A non-null thread_ marks a running download.
 */
#include "foundation/download_mgr.h"

#include <system_error>

#include <QDateTime>
#include <QFileInfo>

#include "foundation/file_routines.h"

namespace vl {
namespace {

// Runs a copy of the handler, so it may replace itself or destroy the manager.
void Fire(const TVlDownloadMgr::TNotifyEvent& handler, TVlDownloadMgr& sender) {
  if (!handler) return;
  const TVlDownloadMgr::TNotifyEvent copy = handler;
  copy(sender);
}

// Now as days since 1899-12-30, UTC.
double NowAsDateTime() {
  // 25569 is 1970-01-01 counted in days since 1899-12-30, so one day after the Unix epoch gives
  // 25570.
  return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

}  // namespace

TVlDownloadMgr::TVlDownloadMgr(QObject* parent) : QObject(parent) {}

TVlDownloadMgr::~TVlDownloadMgr() {
  OnDownload = nullptr;
  OnError = nullptr;
  OnProgress = nullptr;
  delete thread_;  // aborts the transfer; its end is never reported
}

bool TVlDownloadMgr::FileIsUpToDate() const {
  try {
    if (fileName_.isEmpty() || !QFileInfo(fileName_).isFile()) return false;
    const std::int64_t size = GetFileSize64(fileName_);
    if (size == 0 || (fileSize_ > 0 && size != fileSize_)) return false;
    if (fileDate_ > 0) {
      const double stamp = GetFileDateTime(fileName_);
      if (stamp < fileDate_ || stamp > NowAsDateTime()) return false;
    }
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void TVlDownloadMgr::DownloadToFile() {
  if (FileIsUpToDate()) {
    Fire(OnDownload, *this);
    return;
  }
  if (Running()) return;
  downloadType_ = dtFile;
  tries_ = 1;
  StartThread();
}

void TVlDownloadMgr::DownloadToMemory() {
  if (Running()) return;
  downloadType_ = dtMemory;
  stream_.clear();
  tries_ = 1;
  StartThread();
}

void TVlDownloadMgr::StartThread() {
  // The settings are copied for this attempt: a setter called meanwhile takes effect at the next
  // attempt, retries included.
  thread_ = new TDownloadThread(this);
  thread_->Mode = downloadType_;
  thread_->FileName = fileName_;
  thread_->URL = url_;
  thread_->Proxy = proxy_;
  thread_->ReadTimeout = readTimeout_;
  thread_->MaxMemorySize = maxMemorySize_;
  thread_->OnProgress = [this](int position, int maximum, bool& breakOff) {
    if (!OnProgress) return;
    const TVlProgressEvent handler = OnProgress;
    handler(position, maximum, breakOff);
  };
  thread_->OnTerminate = [this] { ThreadDone(); };
  thread_->Start();
}

void TVlDownloadMgr::ThreadDone() {
  TDownloadThread* finished = thread_;
  // Cleared before any event fires, so that a handler finds Running() false and can start a new
  // download.
  thread_ = nullptr;
  const bool failed = finished->Failed();
  lastError_ = finished->ErrorText();
  stream_ = failed || downloadType_ != dtMemory ? QByteArray() : finished->Stream();
  // Deletion is deferred because this call comes from the finished object's own Terminate.
  finished->deleteLater();
  if (!failed) {
    Fire(OnDownload, *this);
    return;
  }
  // With retryCount_ 3, failures at tries_ 1 and 2 start another attempt, and the one at 3 reports
  // the error.
  if (tries_ < retryCount_) {
    ++tries_;
    StartThread();
    return;
  }
  // Nothing may touch the members after an event, since the handler may have destroyed the
  // manager.
  Fire(OnError, *this);
}

}  // namespace vl
