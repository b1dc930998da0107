// One running program per user: the first start holds an exclusive lock on
// a file in the user's runtime folder and listens on a local socket beside
// it; a later start finds the lock taken, sends its request (instance_frames.h)
// over the socket and ends.
//
// Contract:
// - The folder is $XDG_RUNTIME_DIR/velmo-radevadiv, else
//   /tmp/velmo-radevadiv-<uid>; either is made private (0700, the user's own,
//   no link).  Socket paths longer than 107 bytes fall back to the second.
// - TryBecomeFirst takes the lock (flock, released by the system when the
//   process ends however it ends); false while another process holds it.
// - Listen replaces a socket file left by an earlier first start (only the
//   lock holder listens, so any socket file is stale) and makes it 0600.
// - A connection is served only when its peer runs under the same user id
//   (SO_PEERCRED); a request that is broken, too large or not complete within
//   kRequestTimeoutMs is dropped and the connection closed.  A complete one
//   goes to OnRequest, whose result is the answer.
// - Forward connects (retrying while the first start has not listened yet),
//   sends the request and waits for the answer; -1 when none came in time.
// Main thread only.
#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace vl {

inline constexpr int kRequestTimeoutMs = 5000;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(QObject* Parent = nullptr);
  ~TSingleInstance() override;

  // The private folder of the lock and the socket; empty when none can be made.
  static QString InstanceFolder();
  static QString SocketPath();

  bool TryBecomeFirst();
  bool Listen();
  bool Listening() const;

  std::function<int(const QStringList& Frames)> OnRequest;

  static int Forward(const QStringList& Frames, int TimeoutMs);

 private:
  void AcceptConnections();
  void Serve(QLocalSocket* Socket);

  int LockFd_ = -1;
  QLocalServer* Server_ = nullptr;
};

}  // namespace vl
