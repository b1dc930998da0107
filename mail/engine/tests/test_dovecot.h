// Test helper: a real Dovecot POP3 server on 127.0.0.1, started by the test
// (as root, in the foreground) with a configuration of its own in a
// temporary folder: a passwd-file of users with uid 65534 whose maildirs the
// test writes, a plain listener that offers STLS and an implicit-TLS
// listener, on free high ports, with one of the certificates of
// test_certificates.h.  The server stops when the object is destroyed.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "foundation/tests/test_certificates.h"

namespace vl::test {

// Why Dovecot can't run here; empty when it can.
inline QString DovecotUnavailable() {
  // The first requirement that is not met gives the answer.
  if (!QFile::exists(QStringLiteral("/usr/sbin/dovecot"))) return QStringLiteral("dovecot-core is not installed");
  if (!QFile::exists(QStringLiteral("/usr/lib/dovecot/pop3"))) return QStringLiteral("dovecot-pop3d is not installed");
  if (::geteuid() != 0) return QStringLiteral("Dovecot's test instance needs root");
  return {};
}

inline int FreePort() {
  // Port 0 lets the system pick a free one. The socket closes on return, so another program can
  // take the port before Dovecot binds it; the constructor's repeated attempts allow for that.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

// The constructor does all the work: it writes the maildirs, the passwd file and the configuration
// and waits for the server's greeting. It reports failure only through Ready(), so ask that before
// using the ports; Log() helps to tell why.
class TestDovecot {
 public:
  // Certificate: the name of one of Certificates' pairs.
  TestDovecot(const TestCertificates& Certificates, const QString& Certificate, const QStringList& Users) {
    if (!dir_.isValid()) return;
    // QTemporaryDir makes a folder for its owner alone. Mode 755 lets the processes running as uid
    // 65534 reach the maildirs inside.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup);
    QByteArray passwd;
    for (const QString& user : Users) {
      const QString home = dir_.filePath(QStringLiteral("mail/") + user);
      for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(home + QStringLiteral("/Maildir/") + QLatin1String(sub));
      // The folders were made by root; uid 65534 must own them to move and delete messages.
      ChownTree(dir_.filePath(QStringLiteral("mail")));
      // The password is "pw-" and the user's name, so user "ala" logs in with "pw-ala".
      passwd += (user + QStringLiteral(":{PLAIN}pw-") + user + QStringLiteral(":65534:65534::") + home + QStringLiteral("::\n")).toUtf8();
    }
    WriteFile(QStringLiteral("passwd"), passwd);
    // Each attempt takes new ports and so needs a new configuration; the first that brings a
    // greeting ends the loop.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      plainPort_ = FreePort();
      tlsPort_ = FreePort();
      WriteFile(QStringLiteral("dovecot.conf"), Config(Certificates, Certificate));
      Start();
    }
  }
  ~TestDovecot() { Stop(); }

  bool Ready() const { return ready_; }
  int PlainPort() const { return plainPort_; }
  int TlsPort() const { return tlsPort_; }
  QString Log() const {
    QFile log(dir_.filePath(QStringLiteral("dovecot.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
  QString Maildir(const QString& user) const { return dir_.filePath(QStringLiteral("mail/") + user + QStringLiteral("/Maildir")); }

  // Puts a message into the user's maildir (new/), lines ended by LF as
  // Dovecot keeps them; answers the file's path.
  QString Deliver(const QString& user, const QByteArray& message) {
    // The first message is 1700000000.M0P1.test, the next 1700000001.M1P1.test. The counter is
    // shared by all users, so no name comes twice.
    const QString name = QStringLiteral("%1/new/%2.M%3P1.test").arg(Maildir(user)).arg(1700000000 + counter_).arg(counter_);
    ++counter_;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(message);
    file.close();
    // Written by root, the file must pass to the mail user before Dovecot works with it.
    if (::chown(QFile::encodeName(name).constData(), 65534, 65534) != 0) return {};
    return name;
  }
  // The messages still in the user's maildir.
  int MessageCount(const QString& user) const {
    // Both folders count, because Dovecot moves a message from new to cur once it has seen it,
    // which is not a deletion.
    return static_cast<int>(QDir(Maildir(user) + QStringLiteral("/new")).entryList(QDir::Files).size() +
                            QDir(Maildir(user) + QStringLiteral("/cur")).entryList(QDir::Files).size());
  }
  QStringList MessageFiles(const QString& user) const {
    QStringList files;
    for (const char* sub : {"/new", "/cur"}) {
      const QDir dir(Maildir(user) + QLatin1String(sub));
      for (const QString& name : dir.entryList(QDir::Files)) files << dir.filePath(name);
    }
    return files;
  }

 private:
  static void ChownTree(const QString& path) {
    if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) return;
    // Without NoDotAndDotDot the walk would enter "." and ".." and never end.
    for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
      if (entry.isDir()) {
        ChownTree(entry.filePath());
      } else if (::chown(QFile::encodeName(entry.filePath()).constData(), 65534, 65534) != 0) {
        return;
      }
    }
  }
  void WriteFile(const QString& name, const QByteArray& text) const {
    QFile file(dir_.filePath(name));
    if (file.open(QIODevice::WriteOnly)) file.write(text);
  }
  QByteArray Config(const TestCertificates& C, const QString& cert) const {
    // The @ marks are filled in below. A "<" before a path makes Dovecot read the value from that
    // file, and disable_plaintext_auth = no permits a login on the plain port without STLS.
    QString text = QStringLiteral(
        "base_dir = @D/run\nstate_dir = @D/state\ninstance_name = radevadiv-test-@P\nprotocols = pop3\n"
        "listen = 127.0.0.1\nlog_path = @D/dovecot.log\ninfo_log_path = @D/dovecot.log\n"
        "default_internal_user = nobody\ndefault_login_user = nobody\ndefault_internal_group = nogroup\n"
        "ssl = yes\nssl_cert = <@C\nssl_key = <@K\nssl_min_protocol = TLSv1.2\n"
        "auth_mechanisms = plain\ndisable_plaintext_auth = no\nauth_verbose = yes\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN @D/passwd\n}\n"
        "userdb {\n  driver = passwd-file\n  args = @D/passwd\n}\n"
        "mail_location = maildir:~/Maildir\nfirst_valid_uid = 65534\n"
        "pop3_uidl_format = %08Xu%08Xv\n"
        "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = @P\n  }\n"
        "  inet_listener pop3s {\n    port = @T\n    ssl = yes\n  }\n}\n"
        "service imap-login {\n  chroot =\n}\nservice anvil {\n  chroot =\n}\n");
    text.replace(QStringLiteral("@D"), dir_.path());
    text.replace(QStringLiteral("@C"), C.Path(cert + QStringLiteral(".crt")));
    text.replace(QStringLiteral("@K"), C.Path(cert + QStringLiteral(".key")));
    text.replace(QStringLiteral("@P"), QString::number(plainPort_));
    text.replace(QStringLiteral("@T"), QString::number(tlsPort_));
    return text.toUtf8();
  }
  void Start() {
    // A server left from an earlier attempt has to go first, as a QProcess can't be started while
    // it runs.
    Stop();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // With -F Dovecot stays in the foreground, so process_ is the server itself: its state shows
    // an early exit and its id is the one to signal.
    process_.start(QStringLiteral("/usr/sbin/dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("dovecot.conf"))});
    if (!process_.waitForStarted(5000)) return;
    QElapsedTimer timer;
    timer.start();
    // If the server exits, for instance because a port was taken, the wait ends at once and not
    // after 10 seconds.
    while (timer.elapsed() < 10000 && process_.state() == QProcess::Running) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(plainPort_));
      // A connection alone proves little, since the system accepts it before a login process
      // answers; only the +OK greeting counts.
      if (probe.waitForConnected(200) && probe.waitForReadyRead(1000) && probe.readLine().startsWith("+OK")) {
        ready_ = true;
        return;
      }
      QThread::msleep(50);
    }
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    // SIGTERM lets the master process shut down its children; the hard kill is only for when 5
    // seconds were not enough.
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
    ready_ = false;
  }

  // Declared before process_ and so destroyed after it: the folder outlives the server that works
  // in it.
  QTemporaryDir dir_;
  QProcess process_;
  int plainPort_ = 0;
  int tlsPort_ = 0;
  int counter_ = 0;
  bool ready_ = false;
};

}  // namespace vl::test
