// How the desktop treats the program: which application opens a file type,
// whether the program opens the mail and business-card files, registering it
// for them, and whether it is the user's default mail client.
//
// TVlShellExt reads the association of Extension (with its dot, ".eml"):
//   ExtensionExists  a default application is recorded for the extension's
//                    MIME type in one of the desktop's mimeapps.list files;
//   ReadAssociation  FileType := that desktop id without ".desktop";
//                    Description := the entry's Name; OpenCommand := the
//                    entry's Exec line (empty when the entry or key is
//                    missing).  False when no association exists.
// IsFileTypeAssociated(ext): the association reads and the program of its
// Exec line equals GetProgramExeName() exactly.
// AssociateFileType(interface, ext, description): registers the type
// "<ext without dot>.File" with the verb "Open" through the interface, taking
// the extension without asking (force); errors of the registration pass on.
// IsDefaultMailClient: the default application for "x-scheme-handler/mailto"
// is the program's desktop entry (kProgramDesktopId), and that entry's Exec
// program is GetProgramExeName(), i.e. it starts this installation.
//
// The maker's helper program that registers the mail client and removes old
// data folders, and its mail-request library, are not part of this system:
// StartHelperProgram starts nothing and reports kHelperUnavailable.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TShellCommandInterface;

inline constexpr char kProgramDesktopId[] = "radevadiv.desktop";
inline constexpr char kMailtoScheme[] = "x-scheme-handler/mailto";

// The program folder (with "/") + "Radevadiv".
QString GetProgramExeName();

class TVlShellExt {
 public:
  QString Extension;
  QString FileType;
  QString Description;
  QString OpenCommand;

  bool ExtensionExists() const;
  bool ReadAssociation();
};

bool IsFileTypeAssociated(const QString& extension);
void AssociateFileType(TShellCommandInterface& shellInterface, const QString& extension, const QString& description);
bool IsDefaultMailClient();

enum class THelperResult { kHelperUnavailable };

// The maker's helper programs "Harvix" (parameters "/reinstall", or "/clean"
// and a folder) and "VlMapiEx": unavailable here.  message receives the text
// to show the user.
THelperResult StartHelperProgram(const QString& program, const QStringList& parameters, QString& message);

}  // namespace vl
