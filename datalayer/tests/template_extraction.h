// Test helper: a new identity folder made from the built identity template.
#pragma once

#include <QFileInfo>
#include <QString>

#include "datalayer/identity_template.h"
#include "datalayer/zip_archive.h"
#include "foundation/resource_folder.h"

namespace vl::testing {

// Where the build put the identity template archive.
inline QString TemplateArchivePath() { return ResourceFilePath(QString::fromLatin1(kTemplateArchiveName)); }

// Extracts every file of the template into Folder, replacing what stands
// there; answers the count of files extracted.
inline int ExtractIdentityTemplate(const QString& Folder) {
  TVlZipArchive archive;
  archive.OpenArchive(TemplateArchivePath());
  archive.BaseDir = Folder;
  archive.OverwriteMode = TZipOverwrite::zoAlways;
  const int extracted = archive.ExtractFiles(QStringLiteral("*.*"));
  archive.CloseArchive();
  return extracted;
}

}  // namespace vl::testing
