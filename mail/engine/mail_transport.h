// TMailTransport: the byte stream of one mail session, plain or TLS, used
// synchronously from the worker thread that made it.
//
// Contract:
// - TLS: version 1.2 or later, the peer's chain verified against the
//   default CA set (the system's) and its name against the host; any error
//   ends the handshake.  Implicit TLS is negotiated by Connect, STARTTLS by
//   StartTLS after the server agreed.
// - Every wait is cut into short slices: a set stop flag ends it with
//   tfStopped, no byte for the read time-out ends it with tfTimeout.
// - ReadLine answers one line without its CR LF (a bare LF also ends a
//   line); a line longer than MaxLength raises tfTooLong as soon as that
//   many bytes stand without a line end, so memory stays bounded.
// - Failures raise ETransportError with their kind and a readable detail.
// - The socket lives on the thread that called Connect; Close and the
//   destructor must run there too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <QByteArray>
#include <QString>

#include "mail/engine/mail_connection.h"

class QSslSocket;
class QThread;

namespace vl {

enum class TTransportFailure : std::uint8_t { tfConnect, tfTls, tfTimeout, tfClosed, tfTooLong, tfStopped };

class ETransportError : public std::runtime_error {
 public:
  ETransportError(TTransportFailure FailureKind, const QString& Text)
      : std::runtime_error(Text.toStdString()), Kind(FailureKind), Detail(Text) {}
  TTransportFailure Kind;
  QString Detail;
};

class TMailTransport {
 public:
  // Stop (not owned, may be null) is polled during every wait.
  TMailTransport(const TMailConnection& Connection, const std::atomic<bool>* Stop);
  ~TMailTransport();
  TMailTransport(const TMailTransport&) = delete;
  TMailTransport& operator=(const TMailTransport&) = delete;

  void Connect();
  void StartTLS();
  bool Connected() const;
  bool Encrypted() const;
  void Close();
  // Drops the connection at once, nothing more sent.
  void Abort();
  // Hands the open connection to another thread (called on its current one,
  // or on any while that thread has ended).
  void MoveToThread(QThread* Thread);

  void SetReadTimeout(int Ms) { readTimeoutMs_ = Ms; }
  int ReadTimeout() const { return readTimeoutMs_; }

  void Write(const QByteArray& Bytes);
  QByteArray ReadLine(std::int64_t MaxLength);
  // Bytes read so far in this session (progress).
  std::int64_t BytesRead() const { return bytesRead_; }

 private:
  void WaitForData();
  void Fill();
  void ConfigureTls();
  [[noreturn]] void FailTls();

  TMailConnection connection_;
  const std::atomic<bool>* stop_;
  std::unique_ptr<QSslSocket> socket_;
  QByteArray buffer_;
  qsizetype offset_ = 0;
  qsizetype scanned_ = 0;
  int readTimeoutMs_;
  std::int64_t bytesRead_ = 0;
};

}  // namespace vl
