// THTTPThread: one HTTP or HTTPS request in a thread of its own: a GET, or a
// form POST when PostData is not empty.  The program's only fetch of feeds
// and of mail account settings.
//
// Life: create it (suspended), set the fields below, Resume.  When the
// request has ended, OnTerminate runs in the thread that created the object
// (through its event loop, never inside Resume); then Failed, Response and
// ErrorText tell the outcome.  With FreeOnTerminate the object deletes itself
// after OnTerminate (later, from the event loop); the handler must not delete
// it.  Terminate asks a running request to stop; it ends as failed.  An
// owner that goes away first clears OnTerminate and calls Terminate (the
// thread then frees itself).  Destroying a thread that runs terminates it
// and waits for it.
//
// Request: the address must be http or https with a host; the program's web
// request policy (foundation/web_request.h: a desktop browser's User-Agent,
// redirects never from https to http, TLS that verifies the certificate
// chain and the host name, ReadTimeout milliseconds without any data fail
// the request) with the content type "application/x-www-form-urlencoded".  Proxy, when its Host is set, is an HTTP proxy with
// its user name and password.
//
// Outcome: Failed for a connection, TLS or redirect failure, an HTTP status
// outside 2xx, the time-out, a termination, or a body longer than
// MaxResponseSize bytes (announced or received); Response holds the body's
// bytes as received (empty after a failure).
#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QThread>

#include "foundation/settings_types.h"

namespace vl {

class THTTPThread : public QThread {
 public:
  using TTerminateEvent = std::function<void(THTTPThread& sender)>;

  static constexpr qint64 kMaxResponseSize = 8 * 1024 * 1024;
  static constexpr int kReadTimeout = 60000;

  THTTPThread();
  ~THTTPThread() override;

  // Set before Resume.
  QString URL;
  QByteArray PostData;
  TVlProxySettings Proxy;
  bool FreeOnTerminate = false;
  QThread::Priority ThreadPriority = QThread::InheritPriority;
  int ReadTimeout = kReadTimeout;
  qint64 MaxResponseSize = kMaxResponseSize;
  TTerminateEvent OnTerminate;

  // Starts the request (once).
  void Resume();
  // Asks a running request to stop (from any thread).
  void Terminate();

  // Read after OnTerminate.
  bool Failed() const { return Failed_; }
  const QByteArray& Response() const { return Response_; }
  // Why the request failed, for logs and tests (not for the user).
  const QString& ErrorText() const { return ErrorText_; }

 protected:
  void run() override;

 private:
  void Fetch();
  void Done();

  bool Started_ = false;
  std::atomic<bool> Terminated_ = false;
  bool Failed_ = true;
  QByteArray Response_;
  QString ErrorText_;
};

}  // namespace vl
