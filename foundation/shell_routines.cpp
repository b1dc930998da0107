/*
 * Turns requests to open, explore or run something into QProcess starts. ShellOpen and
 * ShellExplore check their target and pass it to OpenWithDesktop, which gives xdg-open an absolute
 * path or an address. ShellExecuteAndWait either lets the program go or keeps it as a child and
 * waits for it. Backslashes in paths become slashes before the file system is asked.
 */
#include "foundation/shell_routines.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vl {
namespace {

bool LooksLikeAddress(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  // A scheme of one letter is refused, because the drive letter of "C:/x" would otherwise pass as
  // one.
  return url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

int OpenWithDesktop(const QString& target) {
  QString argument = QString(target).replace(u'\\', u'/');
  const QUrl url(target, QUrl::StrictMode);
  if (url.isValid() && url.isLocalFile()) argument = url.toLocalFile();
  if (!LooksLikeAddress(target)) {
    const QFileInfo info(argument);
    if (!info.exists()) return kShellFileNotFound;
    argument = info.absoluteFilePath();
  }
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return kShellNoAssociation;
  // kShellOk says only that the opener was started; whether it could open the target is not known
  // here.
  return StartDetached(opener, {argument}) ? kShellOk : kShellNoAssociation;
}

}  // namespace

int ShellOpen(const QString& fileOrAddress, const QString& parameters) {
  if (fileOrAddress.isEmpty()) return kShellFileNotFound;
  if (!parameters.trimmed().isEmpty() && !LooksLikeAddress(fileOrAddress)) {
    const QFileInfo info(QString(fileOrAddress).replace(u'\\', u'/'));
    // A file that is not executable falls through to the desktop's opener, and its parameters are
    // dropped.
    if (info.isFile() && info.isExecutable())
      return StartDetached(info.absoluteFilePath(), QProcess::splitCommand(parameters)) ? kShellOk
                                                                                       : kShellNoAssociation;
  }
  return OpenWithDesktop(fileOrAddress);
}

int ShellExplore(const QString& folder) {
  if (!QFileInfo(QString(folder).replace(u'\\', u'/')).isDir()) return kShellFileNotFound;
  return OpenWithDesktop(folder);
}

bool ShellOpenWith(const QString& fileName) {
  Q_UNUSED(fileName);
  return false;
}

bool ShellExecuteAndWait(const QString& file, const QString& parameters, int& exitCode, bool hidden, int timeoutMs) {
  Q_UNUSED(hidden);
  exitCode = 0;
  if (file.isEmpty()) return false;
  const QString program = QString(file).replace(u'\\', u'/');
  const QStringList arguments = QProcess::splitCommand(parameters);
  if (timeoutMs == 0) {
    if (!StartDetached(program, arguments)) return false;
    exitCode = kStillActive;
    return true;
  }
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  // Even with a negative time-out the start itself is limited to 30 seconds; only the wait for the
  // end below is then unlimited.
  if (!process.waitForStarted(timeoutMs < 0 ? 30000 : timeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    return false;
  }
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    // kill() does not wait, so this gives the child time to end before the QProcess is destroyed.
    process.waitForFinished(5000);
    return false;
  }
  exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return true;
}

}  // namespace vl
