// Fuzzes the ZLB archive reader: opening an archive of the input's bytes and
// extracting every entry.  Every input must end in the archive's error or in
// files that lie inside the target folder, never a crash, a hang, an
// unbounded allocation or a file anywhere else.
//
// Input: byte 0 selects the archive CRC check (bit 0), extraction with
// folders (bit 1) and the file CRC check (bit 2); the rest is the archive.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/zlb_archive.h"

using namespace vl;

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  static QTemporaryDir root;
  Check(root.isValid());
  const QString archiveName = root.filePath(QStringLiteral("input.bak"));
  const QString target = root.filePath(QStringLiteral("target"));
  {
    QFile file(archiveName);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Check(file.write(reinterpret_cast<const char*>(Data) + 1, static_cast<qint64>(Size - 1)) ==
          static_cast<qint64>(Size - 1));
  }
  TZLBArc2 archive;
  archive.VerifyArchiveCRC = (Data[0] & 1) != 0;
  archive.ExtractWithPath = (Data[0] & 2) != 0;
  archive.VerifyFileCRC = (Data[0] & 4) != 0;
  try {
    if (archive.OpenArchive(archiveName)) {
      Check(archive.FileCount() >= 0);
      archive.ExtractAll(target);
    }
  } catch (const EZLBArchiveError&) {
  }
  // Nothing but the input and what lies inside the target folder.
  QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    Check(!QFileInfo(path).isSymLink());
    Check(path == archiveName || path == target || path.startsWith(target + u'/'));
  }
  QDir(target).removeRecursively();
  return 0;
}
