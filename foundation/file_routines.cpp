/*
 * Wraps file system work in free functions that share a few helpers and keep no state between
 * calls. Folder arguments pass through AsFolder, which lets callers join names by plain
 * concatenation, and most listings come from Entries. IsRealFolder decides in each recursive walk
 * whether to descend, which keeps the walks out of linked folders. The temporary-name functions
 * claim a name by creating it, whereas the numbered-name functions only look for a free one.
 */
#include "foundation/file_routines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "foundation/known_folders.h"
#include "foundation/message_table.h"

namespace vl {
namespace {

QString Unixify(const QString& path) { return QString(path).replace(u'\\', u'/'); }

// Empty text stays empty: adding "/" would turn it into the root folder.
QString AsFolder(const QString& folder) {
  QString result = Unixify(folder);
  if (!result.isEmpty() && !result.endsWith(u'/')) result += u'/';
  return result;
}

// Hidden and System bring in dot files, dangling links and special files, without which a folder
// holding only those would look empty. Leaving out "." and ".." keeps the recursive functions from
// climbing into the parent.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(kAllEntries, QDir::Unsorted);
}

// lstat examines the link itself, so a dangling link still counts as occupying its name.
bool EntryExists(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The name is appended to the private folder's path, so a delimiter could lead out of it, and a
// zero character would cut the path short in the system calls.
bool IsPlainName(const QString& name, bool mayBeEmpty) {
  if (name.isEmpty()) return mayBeEmpty;
  if (name == u"." || name == u"..") return false;
  return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

// isDir follows links, hence the second test; without it a link to a parent folder could make a
// walk endless.
bool IsRealFolder(const QFileInfo& info) { return info.isDir() && !info.isSymLink(); }

// Creates the file exclusively; 0 on success, else errno.
int CreateExclusive(const QString& path) {
  // O_CREAT with O_EXCL tests and creates in one step and fails for any existing name, even a
  // dangling link.
  const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                        0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// These errors mean that the next number is worth trying; others, such as a missing permission,
// end the search.
bool IsNameTaken(int error) { return error == EEXIST || error == EISDIR || error == ELOOP; }

// 7 gives "00000007"; numbers longer than eight digits are kept whole.
QString NumberedName(const QString& prefix, const QString& extension, int n) {
  return Unixify(prefix) + QString::number(n).rightJustified(8, u'0') + extension;
}

// value / 2^shift rounded half away from zero (0 <= value < 2^62).
std::int64_t RoundedShift(std::int64_t value, int shift) {
  // Adds half a unit before shifting: with shift 10, 1535 gives 1 and 1536 gives 2.
  return (value + (std::int64_t{1} << (shift - 1))) >> shift;
}

}  // namespace

double FileTimeToDateTime(std::int64_t fileTime) {
  // A day has 864000000000 units of 100 ns, and 109205 days lie between the two starting dates.
  return static_cast<double>(static_cast<long double>(fileTime) / 864000000000.0L - 109205.0L);
}

double GetFileDateTime(const QString& fileName) {
  struct stat info {};
  // Called first for its error code, which QFileInfo does not supply.
  if (::stat(QFile::encodeName(Unixify(fileName)).constData(), &info) != 0)
    throw std::system_error(errno, std::generic_category(), fileName.toStdString());
  const QFileInfo file(Unixify(fileName));
  QDateTime stamp = file.birthTime();
  if (!stamp.isValid()) stamp = file.lastModified();
  // 86400000 ms make a day and 25569 is the day number of 1970-01-01, so noon of that day gives
  // 25569.5.
  return static_cast<double>(stamp.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

std::int64_t GetFileSize64(const QString& fileName) {
  struct stat info {};
  if (::stat(QFile::encodeName(Unixify(fileName)).constData(), &info) != 0)
    throw std::system_error(errno, std::generic_category(), fileName.toStdString());
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t GetFolderSize(const QString& folder, bool recursive) {
  const QString base = AsFolder(folder);
  std::int64_t total = 0;
  for (const QString& name : Entries(base)) {
    const QFileInfo info(base + name);
    if (IsRealFolder(info)) {
      if (recursive) total += GetFolderSize(base + name, true);
    } else if (info.isFile()) {
      // isFile and size follow links, so a link to a file counts with the size of its target. A
      // link to a folder matches neither branch.
      total += info.size();
    }
  }
  return total;
}

void ListFolder(const QString& folder, QStringList& list, bool fullPaths) {
  const QString base = AsFolder(folder);
  for (const QString& name : Entries(base)) list.append(fullPaths ? base + name : name);
}

bool IsDirectoryEmpty(const QString& folder) { return Entries(AsFolder(folder)).isEmpty(); }

bool IsDirectoryWritable(const QString& folder) {
  // Really creating a file also detects a read-only mount, which permission bits would not show.
  QTemporaryFile probe(AsFolder(folder) + QStringLiteral("velmo_XXXXXX.tmp"));
  if (!probe.open()) return false;
  probe.close();
  return probe.remove();
}

QString CreateTempFileName() {
  const QString dir = GetTempDir();
  if (dir.isEmpty()) return {};
  QTemporaryFile file(dir + QStringLiteral("tmpXXXXXX"));
  // Without this the destructor would delete the file on return.
  file.setAutoRemove(false);
  if (!file.open()) return {};
  file.close();
  return file.fileName();
}

QString CreateUniqueTempFile(const QString& prefix, const QString& extension) {
  if (!IsPlainName(prefix, true) || !IsPlainName(extension, true)) return {};
  const QString dir = GetTempDir();
  if (dir.isEmpty()) return {};
  for (int n = 0; n < kMaxTempTries; ++n) {
    // The dot is added even when the extension is empty: prefix "a" then gives "a0.".
    const QString name = dir + prefix + QString::number(n) + u'.' + extension;
    const int error = CreateExclusive(name);
    if (error == 0) return name;
    if (!IsNameTaken(error)) return {};
  }
  return {};
}

QString CreateUniqueTempDir(const QString& name) {
  if (!IsPlainName(name, true)) return {};
  const QString dir = GetTempDir();
  if (dir.isEmpty()) return {};
  for (int n = 0; n < kMaxTempTries; ++n) {
    const QString folder = dir + name + QString::number(n);
    // mkdir claims the name and creates the folder in one step, so two programs cannot both
    // receive the same one.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) return folder + u'/';
    if (errno != EEXIST) return {};
  }
  return {};
}

// Reserves nothing: two calls without a file created in between return the same number.
int FindFreeFileNumber(const QString& prefix, const QString& extension) {
  for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
    if (!EntryExists(NumberedName(prefix, extension, n))) return n;
  }
  return -1;
}

void NextFreeNumberedFileName(const QString& prefix, const QString& extension, int start, QString& fileName) {
  fileName.clear();
  // The limit is tested before the increment, so n cannot overflow. A negative start counts as 0
  // and the search begins at 1; start 5 begins at 6.
  for (int n = start < 0 ? 0 : start; n < std::numeric_limits<int>::max();) {
    ++n;
    const QString name = NumberedName(prefix, extension, n);
    if (!EntryExists(name)) {
      fileName = name;
      return;
    }
  }
}

void DeleteFilesByMask(const QString& folder, const QString& mask) {
  const QString base = AsFolder(folder);
  // As a wildcard "*.*" demands a dot and would miss a name such as "Makefile".
  const QString filter = (mask == u"*.*") ? QStringLiteral("*") : mask;
  const QDir dir(base);
  for (const QString& name : dir.entryList({filter}, kAllEntries, QDir::Unsorted)) {
    const QFileInfo info(base + name);
    if (IsRealFolder(info)) continue;
    QFile::remove(base + name);
  }
}

bool DeleteDirectoryFiles(const QString& folder, bool recursive) {
  const QString base = AsFolder(folder);
  for (const QString& name : Entries(base)) {
    const QString path = base + name;
    const QFileInfo info(path);
    if (IsRealFolder(info)) {
      // Skipped subfolders are no failure: the result can be true with folders left over.
      if (!recursive) continue;
      if (!DeleteDirectoryFiles(path, true)) return false;
      // rmdir removes only empty folders, so the contents have to go first. Its outcome does not
      // affect the result.
      QDir().rmdir(path);
    } else if (::unlink(QFile::encodeName(path).constData()) != 0) {
      return false;
    }
  }
  return true;
}

bool CopyDirectory(const QString& source, const QString& dest, bool recursive, const TCopyProgressEvent& onProgress,
                   std::int64_t& copied) {
  copied = 0;
  const QString from = AsFolder(source);
  const QString to = AsFolder(dest);
  const std::int64_t total = GetFolderSize(from, false);
  if (to.isEmpty() || !QDir().mkpath(to)) return false;
  for (const QString& name : Entries(from)) {
    const QFileInfo info(from + name);
    if (IsRealFolder(info)) {
      if (!recursive) continue;
      // The inner call resets its counter to 0, so passing copied itself would lose the bytes
      // counted so far.
      std::int64_t inner = 0;
      const bool ok = CopyDirectory(from + name, to + name, true, onProgress, inner);
      copied += inner;
      if (!ok) return false;
      continue;
    }
    // Skips special files, dangling links and links to folders; a link to a file is copied as the
    // contents of its target.
    if (!info.isFile()) continue;
    if (!QFile::copy(from + name, to + name)) return false;
    if (onProgress) {
      copied += info.size();
      // With total 200 and copied 50 this gives 25. A total of 0 is handled apart to avoid the
      // division.
      const int percent =
          total == 0 ? 100 : static_cast<int>(std::llround(static_cast<long double>(copied) * 100.0L / total));
      onProgress(MessageText(63923) + u' ' + name, percent);
    }
  }
  return true;
}

QString ExpandEnvironmentVars(const QString& path) {
  qsizetype open = -1;
  qsizetype close = -1;
  int count = 0;
  // In "%A%/%B%" the third and fourth signs win, so only B is expanded. In "%A%/%" the third sign
  // opens after the last closing one, and the path stays as it is.
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (path[i] != u'%') continue;
    ++count;
    if (count % 2 == 1) {
      open = i;
    } else {
      close = i;
    }
  }
  if (open < 0 || close < 0 || open >= close) return path;
  const QString name = path.mid(open + 1, close - open - 1);
  // A variable that is set but empty passes this test, and its "%NAME%" is removed.
  if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) return path;
  const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
  return path.left(open) + value + path.mid(close + 1);
}

QString FormatFileSize(std::int64_t size) {
  // Units change at 1000, not 1024: 999 stays in bytes and 1000 becomes "1 KB".
  if (size < 1000) return QString::number(size) + QStringLiteral(" Bajtów");
  if (size < 1000LL * 1024) return QString::number(RoundedShift(size, 10)) + QStringLiteral(" KB");
  if (size < 1000LL * 1024 * 1024) return QString::number(RoundedShift(size, 20)) + QStringLiteral(" MB");
  // Whole gigabytes and the rounded hundredths of the remainder, without
  // overflowing 64 bits for any size.
  const std::int64_t whole = size >> 30;
  // The mask keeps the bytes beyond whole gigabytes; times 100 they stay below 2^37. For 1.5 GB
  // this is 100 + 50 = 150, shown as "1.50". Adding before splitting lets a remainder rounded up
  // to 100 carry into the next gigabyte.
  const std::int64_t hundredths = whole * 100 + RoundedShift((size & ((std::int64_t{1} << 30) - 1)) * 100, 30);
  return QString::number(hundredths / 100) + u'.' + QString::number(hundredths % 100).rightJustified(2, u'0') +
         QStringLiteral(" GB");
}

}  // namespace vl
