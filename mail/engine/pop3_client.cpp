/*
 * Speaks the client side of POP3 over the transport t_: each call sends one command line and reads
 * its reply to the end. Connect comes first, then Login, then the mailbox commands, and Quit ends
 * the session. The boundary_ flag is true only while no reply is partly read, so it tells whether
 * another command may follow on the connection. Bad replies surface as EPOP3Reply, exceeded size
 * limits as ETransportError.
 */
#include "mail/engine/pop3_client.h"

#include <QIODevice>

namespace vl {

namespace {

bool IsOk(const QByteArray& Line) { return Line.startsWith("+OK"); }

// The first number of a status or list line after skipping Skip words.
bool NumberAt(const QByteArray& Line, int Skip, std::int64_t& Value) {
  // "+OK 3 1200" with Skip 1 gives 3; a list line "2 500" carries no status word, so Skip 1 gives
  // 500.
  const QList<QByteArray> words = Line.simplified().split(' ');
  if (words.size() <= Skip) return false;
  bool ok = false;
  Value = words.at(Skip).toLongLong(&ok);
  return ok && Value >= 0;
}

}  // namespace

void TPOP3Client::Send(const QByteArray& Line) {
  t_.Write(Line + "\r\n");
  // The password goes to the server but not into lastCommand_, which is what OnCommand gets here
  // and again with the reply.
  lastCommand_ = Line.startsWith("PASS ") ? QByteArray("PASS ***") : Line;
  if (OnCommand) OnCommand(lastCommand_, false);
}

QByteArray TPOP3Client::ReadStatus() {
  boundary_ = false;
  lastReply_ = t_.ReadLine(kReplyLine);
  if (OnCommand) OnCommand(lastCommand_, true);
  if (lastReply_.startsWith("-ERR")) {
    // An error reply is one complete line, so the session can go on. After any other unexpected
    // line the flag stays false.
    boundary_ = true;
    throw EPOP3Reply(EPOP3Reply::Err, lastReply_);
  }
  if (!IsOk(lastReply_)) {
    throw EPOP3Reply(EPOP3Reply::Protocol, lastReply_);
  }
  return lastReply_;
}

// For commands with a one-line reply. Those with a list or text after the status call Send and
// ReadStatus themselves and set boundary_ only after the closing ".".
QByteArray TPOP3Client::Command(const QByteArray& Line) {
  Send(Line);
  QByteArray reply = ReadStatus();
  boundary_ = true;
  return reply;
}

void TPOP3Client::Connect() {
  capaRead_ = stls_ = pipelining_ = false;
  t_.Connect();
  // The server speaks first, and its greeting has the form of a status line.
  ReadStatus();
  boundary_ = true;
}

void TPOP3Client::ReadCapabilities() {
  capaRead_ = true;
  stls_ = pipelining_ = false;
  Send("CAPA");
  try {
    ReadStatus();
  } catch (const EPOP3Reply& e) {
    if (e.Kind == EPOP3Reply::Err) return;  // no capabilities told
    throw;
  }
  for (int count = 0;; ++count) {
    const QByteArray line = t_.ReadLine(kListLine);
    if (line == ".") break;
    if (count > 1000) throw EPOP3Reply(EPOP3Reply::Protocol, "CAPA");
    const QByteArray word = line.trimmed().split(' ').first().toUpper();
    if (word == "STLS") stls_ = true;
    if (word == "PIPELINING") pipelining_ = true;
  }
  boundary_ = true;
}

void TPOP3Client::Login(const QString& UserName, const QString& Password) {
  // STARTTLS chosen: without it nothing secret is sent.
  if (TlsRequired && !t_.Encrypted()) {
    ReadCapabilities();
    if (!stls_) throw EPOP3Reply(EPOP3Reply::StlsRefused, "-ERR STLS not offered");
    try {
      Command("STLS");
    } catch (const EPOP3Reply& e) {
      // A refusal of any kind gets the one StlsRefused kind, with the server's own reply kept as
      // the text.
      throw EPOP3Reply(EPOP3Reply::StlsRefused, e.Reply);
    }
    t_.StartTLS();
  }
  // Capabilities told in clear are not trusted after the handshake.
  ReadCapabilities();
  // An empty user name ends here: connected, capabilities read, but not logged in.
  if (UserName.isEmpty()) return;
  Command("USER " + UserName.toUtf8());
  Command("PASS " + Password.toUtf8());
}

int TPOP3Client::Stat() {
  const QByteArray reply = Command("STAT");
  std::int64_t count = 0;
  // The upper bound also keeps the cast to int from overflowing.
  if (!NumberAt(reply, 1, count) || count > 10'000'000) throw EPOP3Reply(EPOP3Reply::Protocol, reply);
  return static_cast<int>(count);
}

std::vector<TPOP3Uid> TPOP3Client::Uidl(int MaxCount) {
  Send("UIDL");
  ReadStatus();
  std::vector<TPOP3Uid> uids;
  for (;;) {
    const QByteArray line = t_.ReadLine(kListLine);
    if (line == ".") break;
    // Stops a server that never ends its list from filling memory.
    if (static_cast<int>(uids.size()) >= MaxCount) throw EPOP3Reply(EPOP3Reply::Protocol, "UIDL: more messages than STAT");
    const qsizetype space = line.indexOf(' ');
    TPOP3Uid uid;
    bool ok = false;
    uid.Number = (space < 0 ? line : line.left(space)).toInt(&ok);
    if (!ok) throw EPOP3Reply(EPOP3Reply::Protocol, line.left(80));
    // A line with a number alone is accepted and gives an empty Uid.
    uid.Uid = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    uids.push_back(uid);
  }
  boundary_ = true;
  return uids;
}

std::int64_t TPOP3Client::List(int Number) {
  const QByteArray reply = Command("LIST " + QByteArray::number(Number));
  std::int64_t size = 0;
  if (!NumberAt(reply, 2, size)) throw EPOP3Reply(EPOP3Reply::Protocol, reply);
  return size;
}

QHash<int, std::int64_t> TPOP3Client::ListAll(int MaxCount) {
  Send("LIST");
  ReadStatus();
  QHash<int, std::int64_t> sizes;
  for (int count = 0;; ++count) {
    const QByteArray line = t_.ReadLine(kListLine);
    if (line == ".") break;
    if (count >= MaxCount) throw EPOP3Reply(EPOP3Reply::Protocol, "LIST: more messages than STAT");
    std::int64_t number = 0, size = 0;
    if (!NumberAt(line, 0, number) || !NumberAt(line, 1, size)) throw EPOP3Reply(EPOP3Reply::Protocol, line.left(80));
    sizes.insert(static_cast<int>(number), size);
  }
  boundary_ = true;
  return sizes;
}

QList<QByteArray> TPOP3Client::Top(int Number) {
  Send("TOP " + QByteArray::number(Number) + " 0");
  ReadStatus();
  QList<QByteArray> lines;
  std::int64_t total = 0;
  for (;;) {
    QByteArray line = t_.ReadLine(kReplyLine);
    if (line == ".") break;
    // A text line starting with '.' arrives with one more in front: "..a" means ".a". The test for
    // the closing "." must come before this.
    if (line.startsWith('.')) line.remove(0, 1);
    // The 2 stands for the CR LF that ReadLine has taken off.
    total += line.size() + 2;
    if (total > kHeaderBytes) throw ETransportError(TTransportFailure::tfTooLong, QStringLiteral("headers too long"));
    lines.append(line);
  }
  boundary_ = true;
  return lines;
}

std::int64_t TPOP3Client::Retrieve(int Number, std::int64_t Limit, QIODevice& Out) {
  Send("RETR " + QByteArray::number(Number));
  ReadStatus();
  std::int64_t written = 0;
  for (;;) {
    // The line limit is what remains of Limit, so one endless line can't get past it either.
    QByteArray line = t_.ReadLine(Limit - written);
    if (line == ".") break;
    if (line.startsWith('.')) line.remove(0, 1);
    line.append("\r\n");
    written += line.size();
    // Checked before the write, so Out never receives more than Limit octets; a message of exactly
    // Limit passes.
    if (written > Limit) throw ETransportError(TTransportFailure::tfTooLong, QStringLiteral("message larger than announced"));
    if (Out.write(line) != line.size()) throw std::runtime_error("write failed");
    if (OnProgress) OnProgress(written);
  }
  boundary_ = true;
  return written;
}

// The server only marks the message; it is removed when the session ends with QUIT.
void TPOP3Client::Delete(int Number) { Command("DELE " + QByteArray::number(Number)); }

void TPOP3Client::Noop() { Command("NOOP"); }

void TPOP3Client::Quit() {
  try {
    Command("QUIT");
  } catch (...) {
    // After a failed QUIT the connection is dropped at once, and the caller still gets the error,
    // since the deletions may not have taken effect.
    t_.Abort();
    throw;
  }
  t_.Close();
}

}  // namespace vl
