/*
 * Decides which start of the program leads, using a file lock, and carries a later start's request
 * to the leader over a local socket. TryBecomeFirst has to take the lock before Listen, which
 * refuses while LockFd_ is -1. Forward is the other side and needs no object. Both sides build the
 * path through SocketPath, so they meet only when they resolve the same folder. An incoming
 * connection goes from AcceptConnections to Serve, which collects one request, passes it to
 * OnRequest and writes the integer result back as one frame.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "foundation/known_folders.h"
#include "shell/instance_frames.h"

namespace vl {

namespace {

// A Linux socket address holds 108 path bytes, one of them for the closing zero.
constexpr qsizetype kMaxSocketPathBytes = 107;
const QString kSocketName = QStringLiteral("/instance.sock");

bool FolderFits(const QString& Folder) {
  // The limit counts encoded bytes, not characters. The socket name takes 14 of the 107, so the
  // folder may have 93. A folder that is too long is refused before EnsurePrivateFolder touches
  // the disk.
  return !Folder.isEmpty() && QFile::encodeName(Folder + kSocketName).size() <= kMaxSocketPathBytes &&
         EnsurePrivateFolder(Folder);
}

bool PeerIsSameUser(const QLocalSocket& Socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  const auto fd = static_cast<int>(Socket.socketDescriptor());
  // The kernel supplies these credentials, not the peer's data. A failed query counts as a foreign
  // user.
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == geteuid();
}

}  // namespace

TSingleInstance::TSingleInstance(QObject* Parent) : QObject(Parent) {}

TSingleInstance::~TSingleInstance() {
  // Stop listening before the lock goes, or another start could take the lock while this socket
  // still answers.
  if (Server_ != nullptr) Server_->close();
  if (LockFd_ >= 0) ::close(LockFd_);
}

QString TSingleInstance::InstanceFolder() {
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && QDir(runtime).exists()) {
    const QString folder = runtime + QStringLiteral("/velmo-radevadiv");
    if (FolderFits(folder)) return folder;
  }
  const QString fallback = QStringLiteral("/tmp/velmo-radevadiv-%1").arg(geteuid());
  return FolderFits(fallback) ? fallback : QString();
}

QString TSingleInstance::SocketPath() {
  const QString folder = InstanceFolder();
  return folder.isEmpty() ? QString() : folder + kSocketName;
}

bool TSingleInstance::TryBecomeFirst() {
  // A second open and flock would conflict with the process's own lock and report another
  // instance.
  if (LockFd_ >= 0) return true;
  const QString folder = InstanceFolder();
  if (folder.isEmpty()) return true;  // no private place to coordinate: run alone
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/instance.lock"));
  // O_CLOEXEC keeps child programs from inheriting the descriptor and holding the lock after this
  // process ends.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The program runs alone here too; LockFd_ stays -1, so Listen will refuse.
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  LockFd_ = fd;
  return true;
}

bool TSingleInstance::Listen() {
  const QString path = SocketPath();
  if (path.isEmpty() || LockFd_ < 0) return false;
  if (Server_ == nullptr) {
    Server_ = new QLocalServer(this);
    Server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server_, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
  }
  QLocalServer::removeServer(path);
  if (!Server_->listen(path)) return false;
  ::chmod(QFile::encodeName(path).constData(), 0600);
  return true;
}

bool TSingleInstance::Listening() const { return Server_ != nullptr && Server_->isListening(); }

void TSingleInstance::AcceptConnections() {
  while (QLocalSocket* socket = Server_->nextPendingConnection()) {
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    Serve(socket);
  }
}

void TSingleInstance::Serve(QLocalSocket* Socket) {
  auto reader = std::make_shared<TFrameReader>();
  auto* timer = new QTimer(Socket);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, Socket, [Socket] { Socket->abort(); });
  connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
  connect(Socket, &QLocalSocket::readyRead, this, [this, Socket, reader, timer] {
    const auto state = reader->Append(Socket->readAll());
    if (state == TFrameReader::TState::Incomplete) return;
    timer->stop();
    if (state == TFrameReader::TState::Broken) {
      Socket->abort();
      return;
    }
    // The request is handled once; bytes after it break nothing more.
    disconnect(Socket, &QLocalSocket::readyRead, this, nullptr);
    // OnRequest may let events run, and a peer that disconnects meanwhile gets its socket deleted;
    // the guard then turns null.
    QPointer<QLocalSocket> guard(Socket);
    const int result = OnRequest ? OnRequest(reader->Frames()) : 0;
    if (guard.isNull()) return;
    guard->write(EncodeFrame(QString::number(result)));
    guard->flush();
    guard->disconnectFromServer();
  });
  // Arriving data never restarts the timer, so slow pieces share one limit for the whole request.
  timer->start(kRequestTimeoutMs);
}

int TSingleInstance::Forward(const QStringList& Frames, int TimeoutMs) {
  const QString path = SocketPath();
  if (path.isEmpty()) return -1;
  // One deadline covers connecting, sending and waiting together.
  QDeadlineTimer deadline(TimeoutMs);
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(path);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
    if (deadline.hasExpired()) return -1;
    QThread::msleep(50);  // the first start holds the lock but listens only a moment later
  }
  socket.write(EncodeRequest(Frames));
  if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) return -1;
  QByteArray answer;
  int result = -1;
  while (!DecodeAnswer(answer, result)) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      // Bytes that arrived just before the timeout or the disconnect may still complete the
      // answer.
      answer += socket.readAll();
      return DecodeAnswer(answer, result) ? result : -1;
    }
    answer += socket.readAll();
  }
  return result;
}

}  // namespace vl
