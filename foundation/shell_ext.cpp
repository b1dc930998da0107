/*
 * Finds out which application the desktop starts for a file type or for mail links, and registers
 * the program for a type. A lookup goes from the extension to its MIME type, then to the desktop
 * id of the default application, and from there to values in that application's desktop entry.
 * TVlShellExt keeps the result of one lookup. The yes-or-no questions compare the program of the
 * Exec line with GetProgramExeName().
 */
#include "foundation/shell_ext.h"

#include "foundation/desktop_associations.h"
#include "foundation/file_association.h"
#include "foundation/ini_document.h"
#include "foundation/known_folders.h"
#include "foundation/shell_command_interface.h"

namespace vl {
namespace {

const QString kEntry = QStringLiteral("Desktop Entry");

QString EntryValue(const QString& desktopId, const QString& key) {
  const QString file = FindDesktopEntry(desktopId);
  if (file.isEmpty()) {
    return {};
  }
  TVlIniDocument entry;
  if (!entry.Load(file)) {
    return {};
  }
  return DesktopEntryValue(entry.ReadString(kEntry, key));
}

}  // namespace

QString GetProgramExeName() { return GetProgramFolder() + QStringLiteral("Radevadiv"); }

bool TVlShellExt::ExtensionExists() const {
  return !Extension.isEmpty() && !DefaultApplicationFor(MimeTypeForExtension(Extension)).isEmpty();
}

bool TVlShellExt::ReadAssociation() {
  if (!ExtensionExists()) {
    return false;
  }
  const QString desktopId = DefaultApplicationFor(MimeTypeForExtension(Extension));
  // chopped(8) drops the eight characters of ".desktop"; an id without that ending is kept whole.
  FileType = desktopId.endsWith(QStringLiteral(".desktop")) ? desktopId.chopped(8) : desktopId;
  Description = EntryValue(desktopId, QStringLiteral("Name"));
  OpenCommand = EntryValue(desktopId, QStringLiteral("Exec"));
  return true;
}

bool IsFileTypeAssociated(const QString& extension) {
  TVlShellExt shellExt;
  shellExt.Extension = extension;
  return shellExt.ReadAssociation() && DesktopExecProgram(shellExt.OpenCommand) == GetProgramExeName();
}

void AssociateFileType(TShellCommandInterface& shellInterface, const QString& extension, const QString& description) {
  TFileAssociation association;
  // mid(1) drops the first character whatever it is, so the extension must come with its dot:
  // ".eml" gives "eml" and the name "eml.File".
  const QString ext = extension.mid(1);
  association.Name = ext + QStringLiteral(".File");
  association.Desc = description;
  association.Exts = QStringList{ext};
  association.AddOpen(QString());
  // Replaces the interface's whole list, so entries that FileAssociations held before the call are
  // gone.
  shellInterface.FileAssociations = QStringList{association.AsText()};
  shellInterface.RegisterAssociations(true);
}

bool IsDefaultMailClient() {
  const QString desktopId = DefaultApplicationFor(QString::fromLatin1(kMailtoScheme));
  if (desktopId.compare(QLatin1String(kProgramDesktopId), Qt::CaseInsensitive) != 0) {
    return false;
  }
  return DesktopExecProgram(EntryValue(desktopId, QStringLiteral("Exec"))) == GetProgramExeName();
}

THelperResult StartHelperProgram(const QString& program, const QStringList& parameters, QString& message) {
  Q_UNUSED(parameters);
  message = QStringLiteral("Program pomocniczy %1 nie jest dostępny w tym systemie.").arg(program);
  return THelperResult::kHelperUnavailable;
}

}  // namespace vl
