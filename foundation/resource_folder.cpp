#include "foundation/resource_folder.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/known_folders.h"

namespace vl {
namespace {

constexpr int kLevelsUp = 4;

QString& FixedFolder() {
  static QString folder;
  return folder;
}

QString WithSlash(QString Folder) {
  if (!Folder.isEmpty() && !Folder.endsWith(u'/')) Folder += u'/';
  return Folder;
}

}  // namespace

QString ResourceFolder() {
  if (!FixedFolder().isEmpty()) return FixedFolder();
  QDir dir(GetProgramFolder());
  for (int level = 0; level <= kLevelsUp; ++level) {
    const QFileInfo candidate(dir.filePath(QStringLiteral("resources")));
    if (candidate.isDir()) return WithSlash(candidate.absoluteFilePath());
    if (!dir.cdUp()) break;
  }
  return QString();
}

QString ResourceFilePath(const QString& Relative) {
  const QString folder = ResourceFolder();
  return folder.isEmpty() ? QString() : folder + Relative;
}

void SetResourceFolder(const QString& Folder) { FixedFolder() = WithSlash(Folder); }

}  // namespace vl
