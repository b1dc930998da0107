// Test helper: a throwaway CA and certificates made with the openssl tool in
// a temporary folder: "server" (of the CA, for 127.0.0.1 and localhost),
// "wrong" (of the CA, for another host name), "expired" (of the CA, for
// 127.0.0.1, expired) and "self" (self-signed for 127.0.0.1, unknown CA),
// each as <name>.crt and <name>.key beside ca.crt.  TrustTestCA() makes the
// CA trusted by every later TLS connection of the process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

namespace vl::test {

// Builds a small certificate authority and several server certificates by running the openssl
// command-line tool in a temporary folder. The constructor does all the work, so callers check
// Ok() first and then take files through Path() or Folder(). The steps are chained so that the
// first failure ends the run and leaves Ok() false. The CA has to come first, because its key
// signs the later certificates.
class TestCertificates {
 public:
  TestCertificates() { ok_ = dir_.isValid() && Make(); }
  bool Ok() const { return ok_; }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Folder() const { return dir_.path(); }
  // Starts from the current default configuration, so the CAs already listed there stay. The
  // change is process-wide and is not undone when this object is destroyed.
  void TrustTestCA() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(Path(QStringLiteral("ca.crt"))));
    QSslConfiguration::setDefaultConfiguration(config);
  }

 private:
  // The tool runs inside the temporary folder, which lets the arguments use bare file names. A
  // missing tool, a run over 20 seconds, a crash and a nonzero exit code all count as failure.
  bool OpenSsl(const QStringList& args) const {
    QProcess openssl;
    openssl.setWorkingDirectory(dir_.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  }
  // -nodes leaves the private key unencrypted, so openssl does not stop to ask for a pass phrase.
  static QStringList EcKey() {
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
  }
  bool Signed(const QString& name, const QString& cn, const QByteArray& alt, const QString& days) const {
    QFile ext(Path(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=" + alt + "\n") <= 0) return false;
    // Closing flushes the buffered text; openssl could otherwise read an empty file.
    ext.close();
    return OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + EcKey() +
                   QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                               name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=") + cn}) &&
           OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                    name + QStringLiteral(".ext"), QStringLiteral("-out"), name + QStringLiteral(".crt")});
  }
  // Each bad certificate is meant to fail for one reason. "wrong" is signed and current but names
  // another host, "expired" has the right address but a lifetime of -1 days, so it ends a day
  // before it was made, and "self" has the right address but no CA behind it.
  bool Make() const {
    const QStringList selfSigned = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"), QStringLiteral("2")};
    return OpenSsl(selfSigned + EcKey() +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                               QStringLiteral("ca.crt"), QStringLiteral("-subj"), QStringLiteral("/CN=Radevadiv Test CA"),
                               QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           Signed(QStringLiteral("server"), QStringLiteral("127.0.0.1"), "IP:127.0.0.1,DNS:localhost", QStringLiteral("2")) &&
           Signed(QStringLiteral("wrong"), QStringLiteral("wrong.example"), "DNS:wrong.example", QStringLiteral("2")) &&
           Signed(QStringLiteral("expired"), QStringLiteral("127.0.0.1"), "IP:127.0.0.1", QStringLiteral("-1")) &&
           OpenSsl(selfSigned + EcKey() +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("self.key"), QStringLiteral("-out"),
                               QStringLiteral("self.crt"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                               QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
  }

  // Deletes the folder with its keys when the object goes, so the object must outlive whatever
  // still reads the files.
  QTemporaryDir dir_;
  bool ok_ = false;
};

}  // namespace vl::test
