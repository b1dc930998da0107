// Test helper: points HOME and the XDG folders (XDG_RUNTIME_DIR a private
// one, mode 0700) at a fresh temporary folder for the lifetime of the object, so that nothing touches the real home, and
// restores the previous environment afterwards.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

namespace vl::testing {

class IsolatedHome {
 public:
  IsolatedHome() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      saved_.append({name, qgetenv(name)});
    }
    qputenv("HOME", QFile::encodeName(Path(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(Path(QStringLiteral("cache"))));
    const QString runtime = Path(QStringLiteral("run"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  }
  ~IsolatedHome() {
    for (const auto& [name, value] : saved_) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;

  bool IsValid() const { return root_.isValid(); }
  // A folder inside the temporary root, created on demand.
  QString Path(const QString& name) const {
    const QString path = QDir(root_.path()).filePath(name);
    QDir().mkpath(path);
    return path;
  }
  QString Root() const { return root_.path(); }

 private:
  QTemporaryDir root_;
  QList<QPair<const char*, QByteArray>> saved_;
};

}  // namespace vl::testing
