/*
 * Resolves an extension to a MIME type, a MIME type to a desktop id and an id to an entry file,
 * and converts the text of Exec lines. The lookups keep no results between calls, so changed files
 * show up at the next one. Exec text has two escape levels: for writing, DesktopExecQuote comes
 * first and DesktopEntryRawValue second; for reading, DesktopEntryValue comes first and
 * DesktopExecProgram second. Swapping the steps would mix up the backslashes of the two levels.
 */
#include "foundation/desktop_associations.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include "foundation/ini_document.h"

namespace vl {
namespace {

QString EnvFolder(const char* name, const QString& homeRelative) {
  const QString value = qEnvironmentVariable(name);
  // A relative path counts as unset, so the result does not depend on the working directory.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
    return QDir::cleanPath(value);
  }
  return QDir::cleanPath(QDir::homePath() + u'/' + homeRelative);
}

QStringList EnvFolderList(const char* name, const QStringList& defaults) {
  QStringList result;
  const QString value = qEnvironmentVariable(name);
  // The defaults stand in for an unset or empty variable. A variable that holds nothing but
  // relative paths gives an empty list, not the defaults.
  const QStringList parts = value.isEmpty() ? defaults : value.split(u':', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (QDir::isAbsolutePath(part)) {
      result.append(QDir::cleanPath(part));
    }
  }
  return result;
}

QStringList MimeAppsLists() {
  QStringList lists;
  // The order is the precedence: DefaultApplicationFor stops at the first list that has the key.
  lists.append(UserMimeAppsListFile());
  lists.append(UserDesktopEntriesFolder() + QStringLiteral("/mimeapps.list"));
  for (const QString& dir : EnvFolderList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")})) {
    lists.append(dir + QStringLiteral("/mimeapps.list"));
  }
  for (const QString& dir :
       EnvFolderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")})) {
    lists.append(dir + QStringLiteral("/applications/mimeapps.list"));
  }
  return lists;
}

bool IsExecReserved(QChar ch) {
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  return kReserved.contains(ch);
}

}  // namespace

QString UserDesktopEntriesFolder() {
  return EnvFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/applications");
}

QString UserMimeAppsListFile() {
  return EnvFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/mimeapps.list");
}

QString MimeTypeForExtension(const QString& extension) {
  const QString ext = extension.startsWith(u'.') ? extension.mid(1) : extension;
  const QMimeDatabase database;
  // The lookup goes by name pattern alone, so "file.pdf" need not exist.
  const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("file.") + ext);
  if (!types.isEmpty() && types.front().isValid()) {
    return types.front().name();
  }
  return QStringLiteral("application/x-extension-") + ext.toLower();
}

QString DefaultApplicationFor(const QString& mimeType) {
  for (const QString& list : MimeAppsLists()) {
    if (!QFileInfo(list).isFile()) {
      continue;
    }
    TVlIniDocument document;
    if (!document.Load(list)) {
      continue;
    }
    const QString section = QStringLiteral("Default Applications");
    // The presence of the key decides, not its value: an empty entry ends the search with an empty
    // answer instead of falling through to later lists. A value "a.desktop;b.desktop;" yields
    // "a.desktop".
    if (document.HasKey(section, mimeType)) {
      const QStringList ids = document.ReadString(section, mimeType).split(u';', Qt::SkipEmptyParts);
      return ids.isEmpty() ? QString() : ids.front().trimmed();
    }
  }
  return {};
}

QString FindDesktopEntry(const QString& desktopId) {
  // A valid name contains no slash, so the path joined below names an entry directly inside the
  // folder.
  if (!IsValidDesktopName(desktopId)) {
    return {};
  }
  QStringList folders{UserDesktopEntriesFolder()};
  for (const QString& dir :
       EnvFolderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")})) {
    folders.append(dir + QStringLiteral("/applications"));
  }
  for (const QString& folder : folders) {
    const QString file = folder + u'/' + desktopId;
    if (QFileInfo(file).isFile()) {
      return file;
    }
  }
  return {};
}

bool IsValidDesktopName(const QString& name) {
  if (name.isEmpty() || name.size() > 200 || name.startsWith(u'.') || name.startsWith(u'-')) {
    return false;
  }
  for (const QChar ch : name) {
    const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                       ch == u'.' || ch == u'-' || ch == u'_';
    if (!plain) {
      return false;
    }
  }
  return true;
}

QString DesktopExecQuote(const QString& argument) {
  // An empty argument needs quotes as well, or it would vanish from the command line.
  bool reserved = argument.isEmpty();
  for (const QChar ch : argument) {
    reserved = reserved || IsExecReserved(ch);
  }
  QString text;
  for (const QChar ch : argument) {
    // A percent sign is doubled whether or not quotes are needed, as it is not among the reserved
    // characters: 50% becomes 50%%, while a b$ becomes "a b\$".
    if (ch == u'%') {
      text += QStringLiteral("%%");
    } else if (reserved && (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')) {
      text += u'\\';
      text += ch;
    } else {
      text += ch;
    }
  }
  return reserved ? u'"' + text + u'"' : text;
}

// Reads up to the closing quote, or up to the first blank when unquoted: "/opt/my app/run" %f
// gives /opt/my app/run. Without a closing quote the rest of the text is taken.
QString DesktopExecProgram(const QString& exec) {
  QString program;
  qsizetype p = 0;
  while (p < exec.size() && exec[p] == u' ') {
    ++p;
  }
  if (p < exec.size() && exec[p] == u'"') {
    for (++p; p < exec.size() && exec[p] != u'"'; ++p) {
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // program name.
      if (exec[p] == u'\\' && p + 1 < exec.size()) {
        ++p;
      }
      program += exec[p];
    }
  } else {
    for (; p < exec.size() && exec[p] != u' '; ++p) {
      program += exec[p];
    }
  }
  program.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return program;
}

QString DesktopEntryValue(const QString& raw) {
  QString value;
  // A single pass consumes both characters of an escape, so a doubled backslash followed by s
  // yields a backslash and an s, not a blank. A backslash at the very end stays.
  for (qsizetype p = 0; p < raw.size(); ++p) {
    if (raw[p] == u'\\' && p + 1 < raw.size()) {
      const QChar next = raw[++p];
      if (next == u's') {
        value += u' ';
      } else if (next == u'n') {
        value += u'\n';
      } else if (next == u't') {
        value += u'\t';
      } else if (next == u'r') {
        value += u'\r';
      } else {
        value += next;
      }
    } else {
      value += raw[p];
    }
  }
  return value;
}

QString DesktopEntryRawValue(const QString& value) {
  QString raw = value;
  // Without the doubling, DesktopEntryValue would read the \n in C:\new as a line break.
  raw.replace(u'\\', QStringLiteral("\\\\"));
  return raw;
}

}  // namespace vl
