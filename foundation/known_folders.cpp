/*
 * Answers questions about the user's folders, name and system through Qt and POSIX calls, with
 * fixed answers where the Windows notion has no counterpart. The functions keep no state and look
 * the value up again on each call. GetTempDir is the one folder getter that changes the disk: it
 * builds its path with EnsurePrivateFolder, one level at a time.
 */
#include "foundation/known_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "foundation/registry_store.h"

namespace vl {
namespace {

// Stops at one character, so the root "/" survives, while "/data//" becomes "/data".
QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

}  // namespace

QString GetAppDataDir() {
  return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString GetPersonalDir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  return WithoutTrailingSlash(dir);
}

bool EnsurePrivateFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray native = QFile::encodeName(path);
  // An existing entry is not yet an error; the checks below decide whether it will do.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    // A missing parent: create the parents, then the folder itself.
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  // lstat looks at the entry itself, so a symbolic link fails the directory test instead of being
  // followed. This must precede chmod, which does follow links.
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

QString GetTempDir() {
  const QString cache = WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
  if (cache.isEmpty()) return {};
  const QString programCache = cache + QStringLiteral("/Velmo Radevadiv");
  const QString temp = programCache + QStringLiteral("/tmp");
  // The outer folder is checked first, and the inner one is not attempted when that fails.
  if (!EnsurePrivateFolder(programCache) || !EnsurePrivateFolder(temp)) return {};
  return temp + u'/';
}

QString GetWindowsDir() { return {}; }

QString GetProgramFolder() {
  // applicationDirPath needs an application object; before one exists, the folder comes from
  // resolving the kernel's link to the running executable.
  QString dir = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath()
                                                        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  if (!dir.endsWith(u'/')) dir += u'/';
  return dir;
}

QString GetCurrentUserName() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 when the system gives no limit, hence the fallback size.
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  QString name;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both tests are needed.
  // The name points into buffer and is copied while that is alive.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
    name = QString::fromLocal8Bit(result->pw_name);
  if (name.isEmpty()) name = qEnvironmentVariable("USER");
  if (name.isEmpty()) return QStringLiteral("Unknown");
  return name.left(254);
}

QString GetWabFileName() {
  return TVlRegistry().ReadString(QStringLiteral("Software\\Microsoft\\WAB\\WAB4\\Wab File Name"), QString());
}

QString GetCallToHandler() {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) return {};
  QProcess process;
  process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/callto")});
  // Also false when the process could not start. A process that hangs is killed after 5 seconds
  // and given one more to end before the QProcess is destroyed.
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  const QString entry = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
  return QFileInfo(entry.section(u'\n', 0, 0)).fileName();
}

bool GetIEVersion(QString& version) {
  version.clear();
  return true;
}

bool IsWindowsXP() { return false; }

bool IsWindowsVistaOrLater() { return false; }

// Qt counts the offset east of UTC in seconds, so the sign flips: 7200 gives -120, and LocalToUTC
// then takes 120/1440 of a day, two hours, off the local time.
int GetUTCBias() { return -QDateTime::currentDateTime().offsetFromUtc() / 60; }

double LocalToUTC(double localDateTime) { return localDateTime + GetUTCBias() / 1440.0; }

}  // namespace vl
