// TPOP3Client: the POP3 commands a receiving worker uses, over one
// TMailTransport, with every answer bounded.
//
// Contract:
// - A "-ERR" reply raises EPOP3Reply with the reply text; transport failures
//   pass on as ETransportError.  A status line is at most kReplyLine bytes.
// - Login: with STARTTLS chosen the server must list STLS in its CAPA answer
//   and accept it, else EPOP3Reply (kind StlsRefused) before any user name
//   or password is sent.  An empty user name sends no login.
// - Uidl and List(all) answer at most MaxCount entries, each line at most
//   kListLine bytes; more lines than that is a protocol error.
// - Retrieve streams the message into Out as the server sent it, with the
//   dot-stuffing undone, every line ended by CR LF, and no terminating line;
//   more than Limit bytes raises tfTooLong.  Answers the bytes written.
// - Top(n, 0) answers the header lines, at most kHeaderBytes in all.
// - AtCommandBoundary: false while an answer is partly read, then only Abort
//   is safe (QUIT would be read as message data).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "mail/engine/mail_transport.h"

class QIODevice;

namespace vl {

class EPOP3Reply : public std::runtime_error {
 public:
  enum TKind : std::uint8_t { Err, StlsRefused, Protocol };
  EPOP3Reply(TKind ReplyKind, const QByteArray& Line)
      : std::runtime_error(Line.toStdString()), Kind(ReplyKind), Reply(Line) {}
  TKind Kind;
  QByteArray Reply;
};

struct TPOP3Uid {
  int Number = 0;
  QByteArray Uid;  // as the server sent it
};

class TPOP3Client {
 public:
  static constexpr std::int64_t kReplyLine = 64 * 1024;
  static constexpr std::int64_t kListLine = 1024;
  static constexpr std::int64_t kHeaderBytes = 1024 * 1024;

  explicit TPOP3Client(TMailTransport& Transport) : t_(Transport) {}

  // STARTTLS chosen for this session.
  bool TlsRequired = false;

  // Connects and reads the greeting.
  void Connect();
  void Login(const QString& UserName, const QString& Password);
  int Stat();
  std::vector<TPOP3Uid> Uidl(int MaxCount);
  std::int64_t List(int Number);
  // LIST for all messages: number -> size.
  QHash<int, std::int64_t> ListAll(int MaxCount);
  QList<QByteArray> Top(int Number);
  std::int64_t Retrieve(int Number, std::int64_t Limit, QIODevice& Out);
  void Delete(int Number);
  void Noop();
  // Sends QUIT (the server commits its deletions) and closes.
  void Quit();

  bool Pipelining() const { return pipelining_; }
  bool AtCommandBoundary() const { return boundary_; }
  // The last status line the server sent.
  const QByteArray& LastReply() const { return lastReply_; }

  // A trace of the session: each command once sent (Answered false) and
  // once its status line is read (true); the password is never passed.
  std::function<void(const QByteArray& Command, bool Answered)> OnCommand;
  // Progress of a running Retrieve: bytes of the current message so far.
  std::function<void(std::int64_t Bytes)> OnProgress;

 private:
  void Send(const QByteArray& Line);
  QByteArray Command(const QByteArray& Line);
  QByteArray ReadStatus();
  void ReadCapabilities();

  TMailTransport& t_;
  QByteArray lastReply_;
  QByteArray lastCommand_;
  bool pipelining_ = false;
  bool capaRead_ = false;
  bool stls_ = false;
  bool boundary_ = true;
};

}  // namespace vl
