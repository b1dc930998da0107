// A backup of a 200 MB identity into the program's own archive at the
// default level, beside zlib's compress2 (level 6) of the same files into
// one file, in one process.  Both sides read the same files from disk,
// write their output to disk and force it to the device at the end (the
// archive's own rename over the target included); the order of the sides
// alternates between repetitions.  Reported per side: the median time, and
// the ratio archive / compress2 (goal: at most 1.2).  A second archive
// figure adds the backup runner's read-back of every entry against its CRC.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "datalayer/zlb_archive.h"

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

struct TData {
  QTemporaryDir Root;
  QStringList Files;
  TData() {
    for (int i = 0; i < kFiles; ++i) {
      const QString name = Root.filePath(QStringLiteral("table%1.dat").arg(i));
      QFile file(name);
      file.open(QIODevice::WriteOnly);
      file.write(FileContent(static_cast<unsigned>(i)));
      Files.append(name);
    }
  }
};

double Seconds(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double ArchiveSide(const TData& Data, bool ReadBack) {
  const QString name = Data.Root.filePath(QStringLiteral("out.bak"));
  QFile::remove(name);
  const auto start = std::chrono::steady_clock::now();
  vl::TZLBArc2 archive;
  archive.CompressionLevel = vl::TFileCompressionLevel::fcDefault;
  archive.CreateArchive(name);
  archive.AddFiles(Data.Files, false);
  if (ReadBack) {
    archive.VerifyFileCRC = true;
    for (int i = 0; i < archive.FileCount(); ++i) {
      QFile sink(QStringLiteral("/dev/null"));
      sink.open(QIODevice::WriteOnly);
      archive.ExtractToStream(i, sink);
    }
  }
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
  std::vector<double> archive, verified, peer;
  int round = 0;
  for (auto _ : State) {
    if (round++ % 2 == 0) {
      archive.push_back(ArchiveSide(data, false));
      peer.push_back(Compress2Side(data));
      verified.push_back(ArchiveSide(data, true));
    } else {
      verified.push_back(ArchiveSide(data, true));
      peer.push_back(Compress2Side(data));
      archive.push_back(ArchiveSide(data, false));
    }
    State.SetIterationTime(archive.back());
  }
  State.counters["archive_s"] = Median(archive);
  State.counters["archive_readback_s"] = Median(verified);
  State.counters["compress2_s"] = Median(peer);
  State.counters["ratio"] = Median(archive) / Median(peer);
  State.counters["ratio_readback"] = Median(verified) / Median(peer);
}
BENCHMARK(BM_ZLBBackupVsCompress2)->UseManualTime()->Iterations(4)->Unit(benchmark::kSecond);

}  // namespace
