// The desktop's file-type associations of the current user: which desktop
// entry opens a MIME type, and the desktop entry files themselves.
//
// Folders follow the XDG base directories, read from the environment at
// every call: the user's desktop entries live in "$XDG_DATA_HOME/applications"
// (default "~/.local/share/applications"), the user's default applications in
// "$XDG_CONFIG_HOME/mimeapps.list" (default "~/.config/mimeapps.list").
// DefaultApplicationFor looks through the lists in the desktop's order: the
// user's configuration list, the user's data list, then every folder of
// $XDG_CONFIG_DIRS and of $XDG_DATA_DIRS (+ "/applications"); the first list
// that names the MIME type in "[Default Applications]" decides, and its first
// desktop id is the answer.
//
// Exec lines: DesktopExecQuote quotes one argument by the desktop entry rules
// (double quotes when a reserved character occurs; '"', '`', '$' and '\'
// escaped with '\'; "%" doubled).  DesktopExecProgram reads the first argument
// of an Exec value back.  Both work on the value as the key file holds it
// after its own escapes ("\\", "\s") are undone, which DesktopEntryValue does.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

QString UserDesktopEntriesFolder();  // without a trailing "/"
QString UserMimeAppsListFile();

// The MIME type of files with the extension (no dot); the desktop's MIME
// database decides, "application/x-extension-" + extension in lower case
// when it knows none.
QString MimeTypeForExtension(const QString& extension);

// The desktop id of the default application for the MIME type; empty when no
// list names one.
QString DefaultApplicationFor(const QString& mimeType);

// The full name of the desktop entry file with the id: the user's folder
// first, then the folders of $XDG_DATA_DIRS; empty when none exists.
QString FindDesktopEntry(const QString& desktopId);

// True for names that can serve as desktop ids: letters, digits, ".", "-",
// "_" only, not beginning with "." or "-", at most 200 characters.
bool IsValidDesktopName(const QString& name);

QString DesktopExecQuote(const QString& argument);
QString DesktopExecProgram(const QString& exec);

// Undoes the key-file escapes of a value: "\s" blank, "\n", "\t", "\r",
// "\\" backslash.
QString DesktopEntryValue(const QString& raw);
// The reverse for writing: "\" becomes "\\".
QString DesktopEntryRawValue(const QString& value);

}  // namespace vl
