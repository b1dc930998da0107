// TShellCommandInterface: the program's side of shell commands.  It holds the
// file associations to register (as comma texts, file_association.h), reads
// the shell's command lines and the program's own command line, and hands
// each command to its event.
//
// Shell command lines (ExecuteMacro; they reach the running program through
// its single-instance socket): a line longer than 2 characters that begins
// with "[" and ends with "]" holds a comma text; item 1 is the verb, item 2 the
// file name, the items from 3 on, joined with single blanks, the option.
// Lines that are not bracketed, hold no items or that no handler took go,
// together, to OnExecuteMacro.
//
// Command-line parameters (ProcessCommandLine), visited from the last to the
// first:
//   - "/verb:file" or "-verb:file": a command.  The verb runs from the second
//     character to the first ":"; the file name is everything after it and is
//     never split (file names keep their "-", "/" and blanks).  Only when the
//     file part begins with a double quote does the name end at the closing
//     quote, and the rest, trimmed, is the option;
//   - a parameter that begins with neither "/" nor "-", or that begins with "/"
//     and holds a second "/" before its first ":" (an absolute path), is opened:
//     verb "Open", the parameter as file name, no option;
//   - any other parameter goes, without its first character, to
//     OnCommandSwitch.
//
// DispatchCommand compares the verb case-insensitively with "Open", "New",
// "Print" and "PrintTo"; the matching event, when assigned, is called; a verb
// that none handled goes to OnCmdCustom when assigned.  Errors thrown by a
// handler are swallowed; the result tells whether a handler was called.
//
// RegisterAssociations: the topic is Name (EVelmoError "No File Type" when
// empty); every text of FileAssociations, last to first, is registered with
// CommandLineOption = BlankStartOption; when there is exactly one association
// and it owns its type, the standard verbs whose events are assigned and that
// it lacks are added with an empty option.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "foundation/file_association.h"

namespace vl {

class TShellCommandInterface {
 public:
  using TFileEvent = std::function<void(const QString& fileName, const QString& option)>;
  using TCustomEvent = std::function<void(const QString& command, const QString& fileName, const QString& option)>;
  using TMacroEvent = std::function<void(const QStringList& lines)>;
  using TSwitchEvent = std::function<void(const QString& commandSwitch)>;

  TShellCommandInterface() = default;

  QString Name;  // the command topic
  bool AutoProcessCommandLine = true;
  QString BlankStartOption;
  QStringList FileAssociations;

  TMacroEvent OnExecuteMacro;
  TCustomEvent OnCmdCustom;
  TFileEvent OnCmdNewFile;
  TFileEvent OnCmdOpenFile;
  TFileEvent OnCmdPrintFile;
  TFileEvent OnCmdPrintFileTo;
  TSwitchEvent OnCommandSwitch;
  TConfirmEvent OnConfirm;  // asks before taking another program's extension

  bool DispatchCommand(const QString& verb, const QString& fileName, const QString& option);
  void ExecuteMacro(const QStringList& lines);
  void RegisterAssociations(bool force);
  // The parameters without the program's name.
  void ProcessCommandLine(const QStringList& parameters);
  // The running application's parameters (none without an application object).
  void ProcessCommandLine();

  // Takes over a form's creation event: the previous handler is kept and
  // called first, then, with AutoProcessCommandLine, ProcessCommandLine().
  // The interface must outlive the event.
  void HookFormCreate(std::function<void()>& formCreateEvent);

  // One command-line parameter read as a command; false when it is none.
  static bool ParseCommandParameter(const QString& parameter, QString& verb, QString& fileName, QString& option);
};

}  // namespace vl
