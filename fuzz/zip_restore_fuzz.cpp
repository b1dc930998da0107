// Fuzzes the restore of an identity from an archive: a ZIP archive (or, by
// the first byte, a ZLB one) of the input's bytes restored over a small
// identity folder.  Every input must end in a refusal that leaves the
// identity as it was, or in restored files inside the identity folder, and
// never in a crash, a hang, an unbounded allocation, a link or a file
// outside the identity's folder, or a helper folder left beside it.
//
// Input: byte 0 bit 0 selects the ZLB form; the rest is the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/backup_runner.h"

using namespace vl;

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile file(Path);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  Check(file.write(Bytes) == Bytes.size());
}

std::map<QString, QByteArray> Snapshot(const QString& Folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  static QTemporaryDir root;
  Check(root.isValid());
  const QString ids = root.filePath(QStringLiteral("ids"));
  const QString identity = ids + QStringLiteral("/Jan/");
  QDir(ids).removeRecursively();
  WriteFile(identity + QStringLiteral("velmo_db.dat"), QByteArray(134, 'd'));
  WriteFile(identity + QStringLiteral("accounts.dat"), QByteArray("old accounts"));
  WriteFile(identity + QStringLiteral("Attachments/00000001.dat"), QByteArray("old attachment"));
  const auto before = Snapshot(identity);

  const bool zlb = (Data[0] & 1) != 0;
  const QString archive = root.filePath(zlb ? QStringLiteral("input.bak") : QStringLiteral("input.zip"));
  WriteFile(archive, QByteArray(reinterpret_cast<const char*>(Data) + 1, static_cast<qsizetype>(Size - 1)));
  TBackupJob job;
  job.Restore = true;
  job.ZipFormat = !zlb;
  job.IdentityFolder = identity;
  job.ArchiveFile = archive;
  TBackupRunner runner(job);
  const bool restored = runner.Run();
  if (!restored) Check(Snapshot(identity) == before);
  // Only the identity folder stands beside nothing else, and inside the
  // temporary root only the archive and the identity.
  Check(QDir(ids).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) ==
        QStringList({QStringLiteral("Jan")}));
  QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    Check(!QFileInfo(path).isSymLink());
    Check(path == archive || path == ids || path.startsWith(identity) || path + u'/' == identity);
  }
  QFile::remove(archive);
  return 0;
}
