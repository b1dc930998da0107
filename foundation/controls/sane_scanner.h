// TSaneScanner: scanning one page through SANE's command-line front end
// "scanimage", run as a process with an argument vector (never a shell).
//
// Contract:
// - Available: the program is found (a path, or a name on PATH).
// - Devices lists the scanners SANE finds (device name and a description).
// - Acquire scans one page from a device with its default settings as PNM
//   and decodes it.  The caller waits, with events still processed (the
//   window paints); a scan that takes longer than ScanTimeoutMs, writes more
//   than kMaxOutput bytes or fails ends with Error set and a null image.
// - Scanners are found through SANE's own configuration (SANE_CONFIG_DIR
//   chooses another one, as the tests do).
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace vl {

class TSaneScanner {
 public:
  struct TDevice {
    QString Name;
    QString Description;
  };

  // 512 MiB: an A4 page in colour at 1200 dots per inch fits.
  static constexpr qint64 kMaxOutput = qint64{512} << 20;

  QString Program = QStringLiteral("scanimage");
  int ListTimeoutMs = 30000;
  int ScanTimeoutMs = 300000;

  bool Available() const;
  QList<TDevice> Devices(QString& Error) const;
  QImage Acquire(const QString& Device, QString& Error) const;

 private:
  // Runs the program; false with Error on failure, Output its standard output.
  bool Run(const QStringList& Arguments, int TimeoutMs, QByteArray& Output, QString& Error) const;
  QString ProgramPath() const;
};

}  // namespace vl
