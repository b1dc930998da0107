/*
 * Reads and writes a file type as nested comma text, keeps its verbs in a sorted list, and
 * registers the type on the desktop. CreateFromText feeds each command item through AddCommandText
 * into AddCommand, the one place that changes the list, so text and direct calls obey the same
 * ordering. Register reads the fields and the list without changing them. It edits two documents
 * in memory, first the extension claims, then the type's entry, and saves both at the end; the old
 * default application goes to the registry store during the loop.
 */
#include "foundation/file_association.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "foundation/comma_text.h"
#include "foundation/desktop_associations.h"
#include "foundation/ini_document.h"
#include "foundation/registry_store.h"
#include "foundation/shell_ext.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

const QString kEntry = QStringLiteral("Desktop Entry");
const QString kDefaults = QStringLiteral("Default Applications");
const QString kAdded = QStringLiteral("Added Associations");

// The verb becomes part of a section name, of the semicolon-separated Actions list and of the Exec
// line, so blanks, ";", "]" and "%" must not get into it.
bool IsPlainVerb(const QString& verb) {
  static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]*$"));
  return kPlain.match(verb).hasMatch();
}

// Every known key is four letters and "=", so the value starts at the sixth character: "icon=3"
// gives "3".
QString ItemValue(const QString& item) { return item.mid(5); }

void SaveOrThrow(TVlIniDocument& document, const QString& fileName) {
  if (!document.Save(fileName)) {
    throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1: %2").arg(fileName, document.Error()));
  }
}

// Used for values Register cannot do without: a refusal ends the registration before anything is
// saved. The verbs use WriteString directly and are given up one by one instead.
void WriteOrThrow(TVlIniDocument& document, const QString& section, const QString& key, const QString& value) {
  if (!document.WriteString(section, key, value)) {
    throw EVelmoError(QStringLiteral("Nieprawidłowa wartość %1 w sekcji %2").arg(key, section));
  }
}

}  // namespace

// Verb "Open", option "x" and placeholder "%f" give [Open "%f" "x"]; with an empty option the
// result is [Open "%f"].
QString DdeCommandText(const QString& verb, const QString& option, const QString& filePlaceholder) {
  QString text = QStringLiteral("[");
  text += verb.contains(u' ') ? u'"' + verb + u'"' : verb;
  text += QStringLiteral(" \"") + filePlaceholder + u'"';
  if (!option.isEmpty()) {
    text += QStringLiteral(" \"") + option + u'"';
  }
  return text + u']';
}

TFileAssociation TFileAssociation::CreateFromText(const QString& text) {
  TFileAssociation association;
  const QStringList items = FromCommaText(text);
  // Going backwards also settles repeated verbs: AddCommand overwrites, so of two "cmds=" items
  // with the same verb the one written first in the text stays.
  for (qsizetype i = items.size() - 1; i >= 0; --i) {
    const QString& item = items[i];
    const QString key = item.left(5).toLower();
    if (key == QStringLiteral("exts=")) {
      association.Exts = FromCommaText(ItemValue(item));
    } else if (key == QStringLiteral("name=")) {
      association.Name = ItemValue(item);
    } else if (key == QStringLiteral("cmds=")) {
      association.AddCommandText(ItemValue(item));
    } else if (key == QStringLiteral("owns=")) {
      association.Owns = ItemValue(item).toLower() == QStringLiteral("true");
    } else if (key == QStringLiteral("desc=")) {
      association.Desc = ItemValue(item);
    } else if (key == QStringLiteral("icon=")) {
      bool ok = false;
      const int icon = ItemValue(item).toInt(&ok);
      if (ok) {
        association.Icon = icon;
      }
    }
  }
  return association;
}

// Stops at the first verb that does not sort before the new one. With New, Open, Print in the
// list, "open" stops at 1 and replaces that command, while "Edit" is inserted at 0 and shifts the
// others, so indexes returned earlier may no longer fit.
int TFileAssociation::AddCommand(const QString& verb, const QString& option) {
  qsizetype position = 0;
  while (position < commands_.size() && QString::compare(commands_[position].Verb, verb, Qt::CaseInsensitive) < 0) {
    ++position;
  }
  if (position < commands_.size() && QString::compare(commands_[position].Verb, verb, Qt::CaseInsensitive) == 0) {
    commands_[position] = {verb, option};
  } else {
    commands_.insert(position, {verb, option});
  }
  return static_cast<int>(position);
}

// Items after the second are ignored; a lone verb gets an empty option.
int TFileAssociation::AddCommandText(const QString& text) {
  const QStringList items = FromCommaText(text);
  if (items.isEmpty()) {
    return -1;
  }
  return AddCommand(items[0], items.size() > 1 ? items[1] : QString());
}

int TFileAssociation::IndexOfCommand(const QString& verb) const {
  for (qsizetype i = 0; i < commands_.size(); ++i) {
    if (QString::compare(commands_[i].Verb, verb, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Exts and each command are comma texts inside items of the outer comma text, so quoting is
// applied twice and CreateFromText undoes it one level at a time. CommandLineOption is not part of
// the text and has to be set again on an object read back.
QString TFileAssociation::AsText() const {
  QStringList items{QStringLiteral("Name=") + Name, QStringLiteral("Desc=") + Desc,
                    QStringLiteral("Exts=") + ToCommaText(Exts),
                    Owns ? QStringLiteral("Owns=True") : QStringLiteral("Owns=False"),
                    QStringLiteral("Icon=") + QString::number(Icon)};
  for (const TFileCommand& command : commands_) {
    items.append(QStringLiteral("cmds=") + QuotedText(command.Verb) + u',' + QuotedText(command.Option));
  }
  return ToCommaText(items);
}

void TFileAssociation::Register(const QString& topic, bool force, const TConfirmEvent& onConfirm) const {
  if (!IsValidDesktopName(Name)) {
    throw EVelmoError(QStringLiteral("Nieprawidłowa nazwa typu pliku: %1").arg(Name));
  }
  const QString desktopId = DesktopId();
  const QString program = GetProgramExeName();

  // 1. The extensions.
  const QString listFile = UserMimeAppsListFile();
  TVlIniDocument mimeApps;
  // An unreadable list must stop here: saving a document that was not loaded would drop the user's
  // other associations.
  if (!mimeApps.Load(listFile)) {
    throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1").arg(listFile));
  }
  TVlRegistry registry;
  QStringList mimeTypes;
  // Extensions are handled last to first, which is also the order of the questions to the user;
  // prepending keeps mimeTypes in the order of Exts.
  for (qsizetype i = Exts.size() - 1; i >= 0; --i) {
    const QString ext = Exts[i];
    const QString mime = MimeTypeForExtension(ext);
    mimeTypes.prepend(mime);
    bool mayTake = true;
    if (mimeApps.HasKey(kDefaults, mime)) {
      // The recorded default may be a list; its first id counts as the current one, so
      // "a.desktop;b.desktop;" gives "a.desktop". An empty list gives an empty id, which still
      // needs force or a confirmation but leaves nothing to remember.
      const QStringList ids = mimeApps.ReadString(kDefaults, mime).split(u';', Qt::SkipEmptyParts);
      const QString current = ids.isEmpty() ? QString() : ids.front().trimmed();
      mayTake = force || current == desktopId;
      if (!mayTake) {
        mayTake = onConfirm && onConfirm(QStringLiteral("Override File Association"),
                                         QStringLiteral("Override File type for ext \"") + ext + u'"');
      }
      const QString classKey = QStringLiteral("Software\\Classes\\.") + ext;
      QString old;
      // Writing only when no value could be read keeps the default remembered by an earlier
      // registration from being replaced by a later one.
      if (!current.isEmpty() && current != desktopId && !registry.ReadString(classKey, QStringLiteral("Old Value"), old)) {
        registry.WriteString(classKey, QStringLiteral("Old Value"), current);  // a failure is ignored
      }
    }
    if (mayTake) {
      WriteOrThrow(mimeApps, kDefaults, mime, desktopId + u';');
      // Removing the id before putting it in front avoids duplicates when the type is registered
      // again: "a;own;b" becomes "own;a;b;".
      QStringList added = mimeApps.ReadString(kAdded, mime).split(u';', Qt::SkipEmptyParts);
      added.removeAll(desktopId);
      added.prepend(desktopId);
      WriteOrThrow(mimeApps, kAdded, mime, added.join(u';') + u';');
    }
  }

  // 2. and 3. The type's desktop entry: an owned type's entry is made anew
  // (the old one is replaced as a whole when the new one is saved).
  const QString entryFile = UserDesktopEntriesFolder() + u'/' + desktopId;
  const bool exists = QFileInfo::exists(entryFile);
  // The extension claims do not depend on the entry, so they are saved even though there is no
  // entry to extend.
  if (!Owns && !exists) {
    SaveOrThrow(mimeApps, listFile);
    return;
  }
  TVlIniDocument entry;
  // An owned type skips the load: its document starts empty, so verbs and keys of the former entry
  // do not survive the save.
  if (!Owns && !entry.Load(entryFile)) {
    throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1").arg(entryFile));
  }
  // Works on a copy, so that the "Open" added below for a type without commands does not show up
  // in Commands() or AsText().
  QList<TFileCommand> commands = commands_;
  if (Owns) {
    WriteOrThrow(entry, kEntry, QStringLiteral("Type"), QStringLiteral("Application"));
    WriteOrThrow(entry, kEntry, QStringLiteral("Name"), Desc.isEmpty() ? Name : Desc);
    WriteOrThrow(entry, kEntry, QStringLiteral("MimeType"), mimeTypes.join(u';') + u';');
    WriteOrThrow(entry, kEntry, QStringLiteral("NoDisplay"), QStringLiteral("true"));
    WriteOrThrow(entry, kEntry, QStringLiteral("X-Radevadiv-DefaultIcon"),
                 DesktopEntryRawValue(program + u',' + QString::number(Icon)));
    if (commands.isEmpty()) {
      commands.append({QStringLiteral("Open"), QString()});
    }
  }

  // 4. The verbs.
  QString start = DesktopExecQuote(program);
  QString option = CommandLineOption.trimmed();
  // "%" introduces a field code in an Exec line, and "%%" stands for a plain percent sign: "100%"
  // becomes "100%%". The option is appended unquoted, so it can hold several arguments.
  option.replace(u'%', QStringLiteral("%%"));
  if (!option.isEmpty()) {
    start += u' ' + option;
  }
  // Empty for an owned type; for an extended entry this keeps the actions it already lists.
  QStringList actions = entry.ReadString(kEntry, QStringLiteral("Actions")).split(u';', Qt::SkipEmptyParts);
  for (const TFileCommand& command : commands) {
    if (!IsPlainVerb(command.Verb)) {
      continue;
    }
    const bool isOpen = QString::compare(command.Verb, QStringLiteral("Open"), Qt::CaseInsensitive) == 0;
    QString section = kEntry;
    QString exec = start + u' ';
    if (isOpen) {
      exec += QStringLiteral("%f");
    } else {
      section = QStringLiteral("Desktop Action ") + command.Verb;
      exec += u'/' + command.Verb + QStringLiteral(":%f");
      if (!actions.contains(command.Verb)) {
        actions.append(command.Verb);
      }
      if (!entry.WriteString(section, QStringLiteral("Name"), command.Verb)) {
        continue;
      }
    }
    // A verb that cannot be written completely is left as far as it got.
    if (entry.WriteString(section, QStringLiteral("Exec"), DesktopEntryRawValue(exec)) &&
        entry.WriteString(section, QStringLiteral("X-Radevadiv-Command"),
                          DesktopEntryRawValue(DdeCommandText(command.Verb, command.Option, QStringLiteral("%f"))))) {
      entry.WriteString(section, QStringLiteral("X-Radevadiv-Topic"), DesktopEntryRawValue(topic)) &&
          entry.WriteString(section, QStringLiteral("X-Radevadiv-Application"),
                            DesktopEntryRawValue(QFileInfo(program).completeBaseName()));
    }
  }
  // With "Open" as the only verb there is no action, and the key is left out.
  if (!actions.isEmpty()) {
    WriteOrThrow(entry, kEntry, QStringLiteral("Actions"), actions.join(u';') + u';');
  }
  // Both documents are complete before either file is written.
  SaveOrThrow(mimeApps, listFile);
  SaveOrThrow(entry, entryFile);
}

}  // namespace vl
