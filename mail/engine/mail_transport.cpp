/*
 * Carries the bytes of one mail session over a Qt socket, driven by blocking calls instead of
 * signals. Connect makes the socket and runs the handshake for implicit TLS; otherwise StartTLS
 * may follow later on the same connection. Write sends a block and waits until it is out, while
 * ReadLine takes lines from buffer_ and, when no complete line is there, calls Fill, which waits
 * in WaitForData. These loops look at the stop flag and at a clock, and report trouble as
 * ETransportError.
 */
#include "mail/engine/mail_transport.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

namespace vl {

namespace {

// Length of one wait slice: how soon a stop request is seen.
constexpr int kSliceMs = 100;

bool StopRequested(const std::atomic<bool>* Stop) { return Stop != nullptr && Stop->load(); }

}  // namespace

// Stop is kept as a bare pointer, so the flag must outlive the transport; null means that the
// waits cannot be stopped. The read time-out starts from Connection and can be changed later with
// SetReadTimeout.
TMailTransport::TMailTransport(const TMailConnection& Connection, const std::atomic<bool>* Stop)
    : connection_(Connection), stop_(Stop), readTimeoutMs_(Connection.EffectiveReadTimeout()) {}

TMailTransport::~TMailTransport() { Abort(); }

// Has to run before the handshake starts, because the protocol floor, the peer check and the name
// to verify must be set by then.
void TMailTransport::ConfigureTls() {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setProtocol(QSsl::TlsV1_2OrLater);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket_->setSslConfiguration(config);
  socket_->setPeerVerifyName(connection_.Host);
}

void TMailTransport::FailTls() {
  QStringList reasons;
  for (const QSslError& error : socket_->sslHandshakeErrors()) reasons << error.errorString();
  if (reasons.isEmpty()) reasons << socket_->errorString();
  const QString detail = reasons.join(QStringLiteral("; "));
  socket_->abort();
  throw ETransportError(TTransportFailure::tfTls, detail);
}

void TMailTransport::Connect() {
  // A repeated call drops the earlier socket, and the buffer and its positions are cleared below,
  // so that no line of the old session is answered in the new one.
  Abort();
  socket_ = std::make_unique<QSslSocket>();
  buffer_.clear();
  offset_ = scanned_ = 0;
  bytesRead_ = 0;
  const bool implicitTls = connection_.Tls == TTlsMode::Implicit;
  if (implicitTls) ConfigureTls();
  socket_->connectToHost(connection_.Host, static_cast<quint16>(connection_.Port));
  QElapsedTimer timer;
  timer.start();
  while (socket_->state() != QAbstractSocket::ConnectedState) {
    if (StopRequested(stop_)) throw ETransportError(TTransportFailure::tfStopped, QStringLiteral("stopped"));
    if (timer.elapsed() > connection_.EffectiveConnectTimeout()) {
      socket_->abort();
      throw ETransportError(TTransportFailure::tfTimeout, QStringLiteral("connect time-out"));
    }
    if (!socket_->waitForConnected(kSliceMs) && socket_->state() == QAbstractSocket::UnconnectedState) {
      const QString detail = socket_->errorString();
      socket_->abort();
      throw ETransportError(TTransportFailure::tfConnect, detail);
    }
  }
  if (implicitTls) StartTLS();
}

void TMailTransport::StartTLS() {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
    throw ETransportError(TTransportFailure::tfClosed, QStringLiteral("not connected"));
  }
  if (connection_.Tls != TTlsMode::Implicit) ConfigureTls();
  // Bytes the server sent before the handshake would be plain text spliced
  // into the encrypted stream: refuse them.
  if (offset_ < buffer_.size()) {
    socket_->abort();
    throw ETransportError(TTransportFailure::tfTls, QStringLiteral("data before the TLS handshake"));
  }
  socket_->startClientEncryption();
  QElapsedTimer timer;
  timer.start();
  while (!socket_->isEncrypted()) {
    if (StopRequested(stop_)) throw ETransportError(TTransportFailure::tfStopped, QStringLiteral("stopped"));
    if (timer.elapsed() > connection_.EffectiveConnectTimeout()) {
      socket_->abort();
      throw ETransportError(TTransportFailure::tfTimeout, QStringLiteral("TLS handshake time-out"));
    }
    // False may only mean that the slice is over. Just a lost connection or recorded handshake
    // errors count as failure; otherwise the loop goes round again.
    if (!socket_->waitForEncrypted(kSliceMs) && (socket_->state() != QAbstractSocket::ConnectedState ||
                                                  !socket_->sslHandshakeErrors().isEmpty())) {
      FailTls();
    }
  }
}

bool TMailTransport::Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

bool TMailTransport::Encrypted() const { return socket_ && socket_->isEncrypted(); }

void TMailTransport::Close() {
  if (!socket_) return;
  socket_->disconnectFromHost();
  if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(1000);
  socket_->abort();
  socket_.reset();
}

void TMailTransport::Abort() {
  if (!socket_) return;
  socket_->abort();
  socket_.reset();
}

void TMailTransport::MoveToThread(QThread* Thread) {
  if (socket_) socket_->moveToThread(Thread);
}

void TMailTransport::Write(const QByteArray& Bytes) {
  if (!Connected()) throw ETransportError(TTransportFailure::tfClosed, QStringLiteral("connection closed"));
  socket_->write(Bytes);
  QElapsedTimer timer;
  timer.start();
  // The clock covers the whole block and is not restarted by progress. Zero bytes left means
  // handed to the system, not received by the server.
  while (socket_->bytesToWrite() > 0) {
    if (StopRequested(stop_)) throw ETransportError(TTransportFailure::tfStopped, QStringLiteral("stopped"));
    if (timer.elapsed() > readTimeoutMs_) throw ETransportError(TTransportFailure::tfTimeout, QStringLiteral("write time-out"));
    if (!socket_->waitForBytesWritten(kSliceMs) && socket_->state() != QAbstractSocket::ConnectedState) {
      throw ETransportError(TTransportFailure::tfClosed, QStringLiteral("connection closed"));
    }
  }
}

void TMailTransport::WaitForData() {
  QElapsedTimer idle;
  idle.start();
  for (;;) {
    if (StopRequested(stop_)) throw ETransportError(TTransportFailure::tfStopped, QStringLiteral("stopped"));
    if (!socket_) throw ETransportError(TTransportFailure::tfClosed, QStringLiteral("connection closed"));
    // Tested before the state, so bytes that arrived before the server closed the connection are
    // still read.
    if (socket_->bytesAvailable() > 0) return;
    if (socket_->state() != QAbstractSocket::ConnectedState) {
      throw ETransportError(TTransportFailure::tfClosed, QStringLiteral("connection closed"));
    }
    if (idle.elapsed() > readTimeoutMs_) throw ETransportError(TTransportFailure::tfTimeout, QStringLiteral("read time-out"));
    socket_->waitForReadyRead(kSliceMs);
  }
}

void TMailTransport::Fill() {
  WaitForData();
  // Used bytes are cut off only once they make up half of the buffer, which keeps the moving of
  // bytes cheap. With 100 bytes, offset_ 60 and scanned_ 80, the buffer shrinks to 40 and scanned_
  // becomes 20.
  if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
    buffer_.remove(0, offset_);
    scanned_ -= offset_;
    offset_ = 0;
  }
  const QByteArray more = socket_->read(std::max<qint64>(socket_->bytesAvailable(), 1));
  bytesRead_ += more.size();
  buffer_.append(more);
}

QByteArray TMailTransport::ReadLine(std::int64_t MaxLength) {
  for (;;) {
    // scanned_ marks how far no line end was found, so a long line arriving in parts is not
    // searched from its start each time.
    const qsizetype end = buffer_.indexOf('\n', scanned_);
    if (end >= 0) {
      qsizetype lineEnd = end;
      if (lineEnd > offset_ && buffer_.at(lineEnd - 1) == '\r') --lineEnd;
      if (lineEnd - offset_ > MaxLength) throw ETransportError(TTransportFailure::tfTooLong, QStringLiteral("line too long"));
      QByteArray line = buffer_.mid(offset_, lineEnd - offset_);
      offset_ = scanned_ = end + 1;
      return line;
    }
    scanned_ = buffer_.size();
    // One byte more is allowed because it may be the CR of a line of exactly MaxLength: with 5,
    // "HELLO\r" waits for its LF, and a seventh byte other than LF raises.
    if (scanned_ - offset_ > MaxLength + 1) throw ETransportError(TTransportFailure::tfTooLong, QStringLiteral("line too long"));
    Fill();
  }
}

}  // namespace vl
