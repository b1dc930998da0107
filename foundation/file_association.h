// TFileAssociation: one file type that the program opens (its extensions,
// type name, description, icon and verbs), its one-line comma text, and its
// registration with the current user's desktop.
//
// Comma text (comma_text.h) of key=value items, written in this order:
//   Name=<Name>, Desc=<Desc>, Exts=<comma text of Exts>, Owns=True|False,
//   Icon=<decimal>, then per command cmds="<verb>","<option>" (inner double
//   quotes doubled).
// Reading compares the first five characters of each item, in lower case,
// with "exts=", "name=", "cmds=", "owns=", "desc=", "icon="; the value is the
// rest.  Items are applied from the last to the first (so the first of two
// equal keys wins); "owns=" is true only for "true" in any case; an "icon="
// value that is no integer is ignored; a "cmds=" value is a comma text of the
// verb and, when present, the option; unknown items are ignored.
//
// Commands are kept sorted by verb, compared case-insensitively; adding a verb
// already present (in any case) replaces its spelling and option.
//
// Registration (Register) with the desktop of the current user:
//   - the type is the desktop entry "<Name>.desktop" in the user's desktop
//     entries folder; Name must be a valid desktop name (desktop_associations.h),
//     otherwise EVelmoError;
//   - each extension maps to its MIME type; taking the extension makes the
//     entry the default application of that MIME type in the user's
//     mimeapps.list ("[Default Applications]", and first in "[Added
//     Associations]").  An extension may be taken when Force is set, when no
//     default is recorded for it in that list, or when it is already this
//     type's; otherwise OnConfirm (title "Override File Association", text
//     "Override File type for ext "<ext>"") decides, and without OnConfirm the
//     extension is left alone.  A previous default of another application is
//     kept once, in the registry store (registry_store.h) under
//     "Software\Classes\.<ext>" value "Old Value", taken or not;
//   - with Owns the entry is written anew: Type=Application, Name = Desc (or
//     Name), MimeType, NoDisplay=true, X-Radevadiv-DefaultIcon = program path
//     + "," + Icon; a type without commands gets "Open".  Without Owns only an
//     existing entry of the user is extended, and a missing one is left alone;
//   - verb "Open" is the entry's main Exec; every other verb a desktop action
//     of its own name.  Exec = the quoted program path, the CommandLineOption
//     text, then "%f" for Open and "/<verb>:%f" for other verbs; each verb also
//     records its shell command line (DdeCommandText with "%f"), the command
//     topic and the program's name without folder and extension in
//     X-Radevadiv-Command, X-Radevadiv-Topic and X-Radevadiv-Application.  Verbs that are not
//     plain names (letters, digits, "_", "-") cannot be written and are skipped.
//   Texts the files cannot hold (control characters) and failures to write a
//   file raise EVelmoError; mimeapps.list and the entry are written only
//   after both are complete, so a refused text changes neither.
#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

namespace vl {

struct TFileCommand {
  QString Verb;
  QString Option;
  bool operator==(const TFileCommand&) const = default;
};

// Asks the user a yes/no question (title, text); true for yes.
using TConfirmEvent = std::function<bool(const QString& title, const QString& text)>;

// The shell command line of a verb: "[", the verb (in double quotes when it
// holds a blank), " ", the file placeholder in double quotes, then for a
// non-empty option a blank and the option in double quotes, "]".
QString DdeCommandText(const QString& verb, const QString& option, const QString& filePlaceholder = QStringLiteral("%1"));

class TFileAssociation {
 public:
  TFileAssociation() = default;
  static TFileAssociation CreateFromText(const QString& text);

  QStringList Exts;
  QString Name;
  QString Desc;
  QString CommandLineOption;
  int Icon = 0;
  bool Owns = true;

  const QList<TFileCommand>& Commands() const { return commands_; }
  int AddCommand(const QString& verb, const QString& option);
  // A comma text of a verb and an option; -1 for an empty text.
  int AddCommandText(const QString& text);
  int AddOpen(const QString& option) { return AddCommand(QStringLiteral("Open"), option); }
  int AddNew(const QString& option) { return AddCommand(QStringLiteral("New"), option); }
  int AddPrint(const QString& option) { return AddCommand(QStringLiteral("Print"), option); }
  int AddPrintTo(const QString& option) { return AddCommand(QStringLiteral("PrintTo"), option); }
  int IndexOfCommand(const QString& verb) const;

  QString AsText() const;

  void Register(const QString& topic, bool force, const TConfirmEvent& onConfirm = {}) const;

  // The desktop id the type is registered under ("<Name>.desktop").
  QString DesktopId() const { return Name + QStringLiteral(".desktop"); }

 private:
  QList<TFileCommand> commands_;
};

}  // namespace vl
