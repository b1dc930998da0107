/*
 * Runs the scanner program as a child process and turns its standard output into a device list or
 * a page image. Devices and Acquire only build arguments and parse the result; both go through
 * Run, which finds the program, starts it and waits in a local event loop until it ends, exceeds
 * its time or writes too much. On failure Run clears the output and puts the reason in Error, so
 * its callers just return an empty result.
 */
#include "foundation/controls/sane_scanner.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace vl {

QString TSaneScanner::ProgramPath() const {
  if (Program.contains(u'/')) return QFileInfo(Program).isExecutable() ? Program : QString();
  return QStandardPaths::findExecutable(Program);
}

bool TSaneScanner::Available() const { return !ProgramPath().isEmpty(); }

bool TSaneScanner::Run(const QStringList& Arguments, int TimeoutMs, QByteArray& Output, QString& Error) const {
  Output.clear();
  const QString program = ProgramPath();
  if (program.isEmpty()) {
    Error = QString::fromUtf8("nie znaleziono programu %1").arg(Program);
    return false;
  }
  QProcess process;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  bool tooLarge = false;
  bool timedOut = false;
  // The size is checked as data arrives, so a runaway program is killed soon after passing the
  // limit, not after it has filled memory.
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
    Output += process.readAllStandardOutput();
    if (Output.size() > kMaxOutput) {
      tooLarge = true;
      process.kill();
    }
  });
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    process.kill();
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  process.start(program, Arguments);
  if (!process.waitForStarted()) {
    Error = process.errorString();
    return false;
  }
  timer.start(TimeoutMs);
  // A short run may already be over here; its quit would have come before exec, leaving nothing to
  // end the loop. User input is held back during the wait.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(1000);
  }
  if (!tooLarge) Output += process.readAllStandardOutput();
  // The order matters: both limits end in kill, which would otherwise be reported below as an
  // abnormal exit.
  if (tooLarge) {
    Error = QString::fromUtf8("obraz ze skanera jest zbyt duży");
  } else if (timedOut) {
    Error = QString::fromUtf8("skaner nie odpowiedział w wyznaczonym czasie");
  } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    Error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (Error.isEmpty()) Error = QString::fromUtf8("%1 zakończył pracę z kodem %2").arg(Program).arg(process.exitCode());
  } else {
    return true;
  }
  Output.clear();
  return false;
}

QList<TSaneScanner::TDevice> TSaneScanner::Devices(QString& Error) const {
  QByteArray output;
  QList<TDevice> devices;
  if (!Run({QStringLiteral("--formatted-device-list=%d\t%v %m%n")}, ListTimeoutMs, output, Error)) return devices;
  for (const QByteArray& line : output.split('\n')) {
    const QString text = QString::fromLocal8Bit(line).trimmed();
    if (text.isEmpty()) continue;
    // The description is everything after the first tab, so further tabs stay in it.
    devices.append({text.section(u'\t', 0, 0), text.section(u'\t', 1)});
  }
  return devices;
}

QImage TSaneScanner::Acquire(const QString& Device, QString& Error) const {
  QByteArray output;
  if (!Run({QStringLiteral("--device-name=") + Device, QStringLiteral("--format=pnm")}, ScanTimeoutMs, output,
           Error)) {
    return QImage();
  }
  QImage page = QImage::fromData(output);
  if (page.isNull()) Error = QString::fromUtf8("nie można odczytać obrazu ze skanera");
  return page;
}

}  // namespace vl
