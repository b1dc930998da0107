/*
 * Turns bracketed shell lines and the program's own parameters into calls of the assigned events.
 * ExecuteMacro and ProcessCommandLine do the parsing and pass commands to DispatchCommand, whose
 * result tells ExecuteMacro which lines are left over. Events must be assigned beforehand, since
 * an empty one is skipped; RegisterAssociations also looks at them to choose the verbs it adds.
 * HookFormCreate delays the command line until a form's own creation handler has run.
 */
#include "foundation/shell_command_interface.h"

#include <utility>

#include <QCoreApplication>

#include "foundation/comma_text.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

bool SameVerb(const QString& a, const char* b) { return QString::compare(a, QLatin1String(b), Qt::CaseInsensitive) == 0; }

}  // namespace

bool TShellCommandInterface::DispatchCommand(const QString& verb, const QString& fileName, const QString& option) {
  bool handled = false;
  try {
    const std::pair<const char*, TFileEvent*> standard[] = {
        {"Open", &OnCmdOpenFile}, {"New", &OnCmdNewFile}, {"Print", &OnCmdPrintFile}, {"PrintTo", &OnCmdPrintFileTo}};
    for (const auto& [name, event] : standard) {
      if (SameVerb(verb, name) && *event) {
        // Set before the call, so a handler that throws still counts as having taken the command,
        // and the command is not offered again elsewhere.
        handled = true;
        (*event)(fileName, option);
      }
    }
    // Also reached by a standard verb whose event is unassigned: "Print" without OnCmdPrintFile
    // arrives here.
    if (!handled && OnCmdCustom) {
      handled = true;
      OnCmdCustom(verb, fileName, option);
    }
  } catch (...) {
    // A handler's failure never reaches the sender of the command.
  }
  return handled;
}

void TShellCommandInterface::ExecuteMacro(const QStringList& lines) {
  QStringList kept;
  for (const QString& line : lines) {
    bool done = false;
    if (line.size() > 2 && line.startsWith(u'[') && line.endsWith(u']')) {
      const QStringList items = FromCommaText(line.mid(1, line.size() - 2));
      if (!items.isEmpty()) {
        const QString fileName = items.size() > 1 ? items[1] : QString();
        // Items "Open", "a.txt", "x", "y" give the file name "a.txt" and the option "x y".
        const QString option = items.size() > 2 ? items.mid(2).join(u' ') : QString();
        done = DispatchCommand(items[0], fileName, option);
      }
    }
    if (!done) {
      kept.append(line);
    }
  }
  // Leftover lines keep their order but arrive in one call, after the handled commands have run,
  // even those that stood later.
  if (!kept.isEmpty() && OnExecuteMacro) {
    try {
      OnExecuteMacro(kept);
    } catch (...) {
    }
  }
}

void TShellCommandInterface::RegisterAssociations(bool force) {
  if (Name.isEmpty()) {
    throw EVelmoError(QStringLiteral("No File Type"));
  }
  for (qsizetype i = FileAssociations.size() - 1; i >= 0; --i) {
    // A parsed copy: the option and verbs added below do not alter the text in FileAssociations.
    TFileAssociation association = TFileAssociation::CreateFromText(FileAssociations[i]);
    association.CommandLineOption = BlankStartOption;
    if (FileAssociations.size() == 1 && association.Owns) {
      const std::pair<const char*, const TFileEvent*> standard[] = {
          {"Open", &OnCmdOpenFile}, {"New", &OnCmdNewFile}, {"Print", &OnCmdPrintFile}, {"PrintTo", &OnCmdPrintFileTo}};
      for (const auto& [verb, event] : standard) {
        // A verb that the association already has keeps its own option.
        if (*event && association.IndexOfCommand(QLatin1String(verb)) < 0) {
          association.AddCommand(QLatin1String(verb), QString());
        }
      }
    }
    association.Register(Name, force, OnConfirm);
  }
}

bool TShellCommandInterface::ParseCommandParameter(const QString& parameter, QString& verb, QString& fileName,
                                                   QString& option) {
  verb.clear();
  fileName.clear();
  option.clear();
  if (!parameter.startsWith(u'/') && !parameter.startsWith(u'-')) {
    return false;
  }
  const qsizetype colon = parameter.indexOf(u':');
  if (colon < 0) {
    return false;
  }
  // In "/home/a:b.txt" the second "/" (index 5) precedes the colon (7), so it is a path; in
  // "/open:/home/a.txt" it follows the colon, so it is a command.
  if (parameter.startsWith(u'/') && parameter.indexOf(u'/', 1) >= 0 && parameter.indexOf(u'/', 1) < colon) {
    return false;  // an absolute path
  }
  verb = parameter.mid(1, colon - 1);
  const QString rest = parameter.mid(colon + 1);
  // The file part "a b.txt" fast, with its quotes, gives the name a b.txt and the option fast;
  // without a closing quote all the rest is the name.
  if (rest.startsWith(u'"')) {
    const qsizetype close = rest.indexOf(u'"', 1);
    if (close < 0) {
      fileName = rest.mid(1);
    } else {
      fileName = rest.mid(1, close - 1);
      option = rest.mid(close + 1).trimmed();
    }
  } else {
    fileName = rest;
  }
  return true;
}

void TShellCommandInterface::ProcessCommandLine(const QStringList& parameters) {
  for (qsizetype i = parameters.size() - 1; i >= 0; --i) {
    const QString& parameter = parameters[i];
    QString verb;
    QString fileName;
    QString option;
    if (ParseCommandParameter(parameter, verb, fileName, option)) {
      DispatchCommand(verb, fileName, option);
      // Skips the rest even when no handler took the command, so it never reaches OnCommandSwitch.
      continue;
    }
    // No colon is needed to tell these apart: "/help" is a switch, "/home/a.txt" a file.
    const bool isSwitch = parameter.startsWith(u'-') ||
                          (parameter.startsWith(u'/') && parameter.indexOf(u'/', 1) < 0);
    if (!isSwitch) {
      DispatchCommand(QStringLiteral("Open"), parameter, QString());
    } else if (OnCommandSwitch) {
      // Catching inside the loop lets the remaining parameters be processed after a handler fails.
      try {
        OnCommandSwitch(parameter.mid(1));
      } catch (...) {
      }
    }
  }
}

void TShellCommandInterface::ProcessCommandLine() {
  if (QCoreApplication::instance() != nullptr) {
    ProcessCommandLine(QCoreApplication::arguments().mid(1));
  }
}

void TShellCommandInterface::HookFormCreate(std::function<void()>& formCreateEvent) {
  // Moved into the new handler, which then owns it; calling through formCreateEvent itself would
  // recurse. Hooking the same event twice nests the handlers and processes the command line twice.
  std::function<void()> previous = std::move(formCreateEvent);
  formCreateEvent = [this, previous = std::move(previous)]() {
    if (previous) {
      previous();
    }
    // Read when the event fires, so the flag can still be changed after hooking.
    if (AutoProcessCommandLine) {
      ProcessCommandLine();
    }
  };
}

}  // namespace vl
