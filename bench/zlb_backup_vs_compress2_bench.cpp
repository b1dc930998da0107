// A backup of a 200 MB identity into the program's own archive at the
// default level, beside zlib's compress2 (level 6) of the same files into
// one file, in one process.  Both sides read the same files from disk,
// write their output to disk and force it to the device at the end (the
// archive's own rename over the target included); the order of the sides
// alternates between repetitions.  Reported per side: the median time, and
// the ratio backup / compress2 (goal: at most 1.2).  The backup is the
// whole run of the backup runner: the file list, the archive written beside
// its name, opened again against its CRC and renamed into place.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "datalayer/backup_runner.h"

namespace {

constexpr int kFiles = 40;
constexpr int kFileSize = 5 * 1024 * 1024;  // 40 x 5 MiB = 200 MiB

// Table-like content: records of words and numbers, compressible as an
// identity's tables are.
QByteArray FileContent(unsigned Seed) {
  static const char* kWords[] = {"Kowalski", "Nowak", "Warszawa", "Kraków", "faktura", "spotkanie", "zadanie",
                                 "poczta",   "adres", "telefon",  "notatka", "grupa",  "kontakt",   "wiadomość"};
  std::mt19937 random(Seed);
  QByteArray bytes;
  bytes.reserve(kFileSize);
  while (bytes.size() < kFileSize) {
    bytes += kWords[random() % 14];
    bytes += ';';
    bytes += QByteArray::number(static_cast<unsigned>(random() % 100000));
    bytes += ';';
    if (random() % 4 == 0) {
      for (int i = 0; i < 8; ++i) bytes += static_cast<char>(random() & 0xFF);
    }
  }
  bytes.truncate(kFileSize);
  return bytes;
}

// An identity folder of kFiles tables and the list file that names them.
struct TData {
  QTemporaryDir Root;
  QStringList Files;
  TData() {
    QDir().mkpath(Root.filePath(QStringLiteral("identity")));
    QByteArray list;
    for (int i = 0; i < kFiles; ++i) {
      const QString name = QStringLiteral("table%1.dat").arg(i);
      QFile file(Root.filePath(QStringLiteral("identity/") + name));
      file.open(QIODevice::WriteOnly);
      file.write(FileContent(static_cast<unsigned>(i)));
      Files.append(file.fileName());
      list += name.toUtf8() + '\n';
    }
    QFile lst(Root.filePath(QStringLiteral("Velmo3.lst")));
    lst.open(QIODevice::WriteOnly);
    lst.write(list);
  }
};

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double BackupSide(const TData& Data) {
  const QString name = Data.Root.filePath(QStringLiteral("out.bak"));
  QFile::remove(name);
  const auto start = std::chrono::steady_clock::now();
  vl::TBackupJob job;
  job.ZipFormat = false;
  job.Compress = true;
  job.IdentityFolder = Data.Root.filePath(QStringLiteral("identity/"));
  job.ProgramFolder = Data.Root.path();
  job.ArchiveFile = name;
  vl::TBackupRunner runner(job);
  if (!runner.Run() || runner.FilesTotal() != kFiles) std::abort();
  return Seconds(start);
}

double Compress2Side(const TData& Data) {
  const QString name = Data.Root.filePath(QStringLiteral("out.z"));
  const auto start = std::chrono::steady_clock::now();
  QFile out(name);
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  std::vector<Bytef> packed;
  for (const QString& file : Data.Files) {
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    const QByteArray plain = in.readAll();
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    packed.resize(size);
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(plain.constData()),
              static_cast<uLong>(plain.size()), 6);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<qint64>(size));
  }
  out.flush();
  ::fsync(out.handle());
  out.close();
  return Seconds(start);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void BM_ZLBBackupVsCompress2(benchmark::State& State) {
  static TData data;
  std::vector<double> backup, peer;
  int round = 0;
  for (auto _ : State) {
    if (round++ % 2 == 0) {
      backup.push_back(BackupSide(data));
      peer.push_back(Compress2Side(data));
    } else {
      peer.push_back(Compress2Side(data));
      backup.push_back(BackupSide(data));
    }
    State.SetIterationTime(backup.back());
  }
  State.counters["backup_s"] = Median(backup);
  State.counters["compress2_s"] = Median(peer);
  State.counters["ratio"] = Median(backup) / Median(peer);
}
BENCHMARK(BM_ZLBBackupVsCompress2)->UseManualTime()->Iterations(6)->Unit(benchmark::kSecond);

}  // namespace
