// Test helper: runs http_test_server.py (found beside the test executable)
// with /usr/bin/python3 on free ports of 127.0.0.1, with certificates made
// by test_certificates.h: a test CA, a server certificate of that CA for
// 127.0.0.1, one for another host name, and a self-signed one.
// TrustTestCA() makes the test CA trusted by every later TLS connection of
// the process.  The server stops when the object is destroyed.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "foundation/tests/test_certificates.h"

namespace vl::test {

// Runs the event loop until condition() holds or timeoutMs pass; the result
// of the last check.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for ms milliseconds.
inline void Pump(int ms) {
  WaitFor([] { return false; }, ms);
}

class TestHttpServer {
 public:
  // proxyAuth "user:password" makes the proxy ask for those credentials.
  explicit TestHttpServer(const QString& proxyAuth = QString()) {
    if (!dir_.isValid() || !certificates_.Ok()) return;
    QDir().mkpath(Root());
    const QString script =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(QStringLiteral("http_test_server.py"));
    QStringList args = {script, QStringLiteral("--root"), Root(), QStringLiteral("--log"), LogFile(),
                        QStringLiteral("--certs"), certificates_.Folder()};
    if (!proxyAuth.isEmpty()) args << QStringLiteral("--proxy-auth") << proxyAuth;
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!server_.waitForStarted(5000)) return;
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    const QJsonObject ports = QJsonDocument::fromJson(server_.readLine()).object();
    for (const QString& name : ports.keys()) ports_[name] = ports.value(name).toInt();
  }

  ~TestHttpServer() {
    if (server_.state() != QProcess::NotRunning) {
      server_.closeWriteChannel();
      if (!server_.waitForFinished(2000)) {
        server_.kill();
        server_.waitForFinished(2000);
      }
    }
  }

  bool Ready() const { return ports_.value(QStringLiteral("http")) > 0; }

  // "http", "https", "selfsigned", "wronghost" or "proxy".
  int Port(const QString& listener) const { return ports_.value(listener); }

  // An address of the listener: "http://127.0.0.1:<port>" + path.
  QString Url(const QString& path, const QString& listener = QStringLiteral("http")) const {
    const QString scheme = listener == u"http" || listener == u"proxy" ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(Port(listener)).arg(path);
  }

  // Folder served under /files/.
  QString Root() const { return dir_.filePath(QStringLiteral("root")); }

  void AddFile(const QString& name, const QByteArray& content) const {
    QFile file(Root() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly)) file.write(content);
  }

  // Every request so far: listener, method, path, proxy credentials and user
  // agent, separated by TABs.
  QStringList Requests() const {
    QFile log(LogFile());
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Number of requests whose path contains the text.
  int RequestCount(const QString& pathPart) const {
    int count = 0;
    for (const QString& line : Requests()) count += line.section(QLatin1Char('\t'), 2, 2).contains(pathPart) ? 1 : 0;
    return count;
  }

  void TrustTestCA() const { certificates_.TrustTestCA(); }

 private:
  QString LogFile() const { return dir_.filePath(QStringLiteral("requests.log")); }

  TestCertificates certificates_;
  QTemporaryDir dir_;
  QProcess server_;
  QHash<QString, int> ports_;
};

}  // namespace vl::test
