/*
 * Finds the shipped resource folder by testing the program folder and its ancestors, and resolves
 * single files against it. Both lookups hand their test to SearchUpwards, which owns the walk and
 * its limit, unless SetResourceFolder has fixed a folder for the whole process. Search results are
 * not remembered, so a later call sees folders made since.
 */
#include "foundation/resource_folder.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/known_folders.h"

namespace vl {
namespace {

// Counts steps, not folders: level 0 is the program folder, so up to five are tested.
constexpr int kLevelsUp = 4;
constexpr char kShippedFolder[] = "resources";
constexpr char kBuiltFolder[] = "built-resources";

QString& FixedFolder() {
  static QString folder;
  return folder;
}

QString WithSlash(QString Folder) {
  // Empty text stays empty, not "/", because the lookups read an empty fixed folder as "none set".
  if (!Folder.isEmpty() && !Folder.endsWith(u'/')) Folder += u'/';
  return Folder;
}

// The first of the program folder and its ancestors for which Accept (given
// a folder, with "/") answers a path; empty text when none does.
template <typename TAccept>
QString SearchUpwards(TAccept Accept) {
  QDir dir(GetProgramFolder());
  for (int level = 0; level <= kLevelsUp; ++level) {
    const QString found = Accept(WithSlash(dir.absolutePath()));
    if (!found.isEmpty()) return found;
    if (!dir.cdUp()) break;
  }
  return QString();
}

}  // namespace

QString ResourceFolder() {
  if (!FixedFolder().isEmpty()) return FixedFolder();
  return SearchUpwards([](const QString& Folder) {
    const QString candidate = Folder + QLatin1String(kShippedFolder);
    return QFileInfo(candidate).isDir() ? WithSlash(candidate) : QString();
  });
}

QString ResourceFilePath(const QString& Relative) {
  const QString folder = ResourceFolder();
  if (folder.isEmpty()) return QString();
  if (!FixedFolder().isEmpty()) return folder + Relative;
  const QString found = SearchUpwards([&Relative](const QString& Folder) {
    // Both names are tried before going up, so a built file beside the program wins over a shipped
    // one a level higher.
    for (const char* name : {kShippedFolder, kBuiltFolder}) {
      const QString candidate = Folder + QLatin1String(name) + u'/' + Relative;
      if (QFileInfo::exists(candidate)) return candidate;
    }
    return QString();
  });
  return found.isEmpty() ? folder + Relative : found;
}

void SetResourceFolder(const QString& Folder) { FixedFolder() = WithSlash(Folder); }

}  // namespace vl
