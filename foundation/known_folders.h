// Well-known folders and system values of the current user and machine.
//
// Folders are returned with "/" as delimiter.  Unless stated, a folder is
// returned WITHOUT a trailing delimiter (as the system reports it); the
// temporary folder and the program folder end with "/".
//
//   GetAppDataDir      the user's data folder ($XDG_DATA_HOME or ~/.local/share)
//   GetPersonalDir     the user's documents folder (XDG documents, else home)
//   GetTempDir         the program's PRIVATE temporary folder of this user:
//                      "<cache>/Velmo Radevadiv/tmp/" ($XDG_CACHE_HOME or
//                      ~/.cache), created on demand with mode 0700; an existing
//                      folder must be a real directory owned by the user (its
//                      mode is reset to 0700).  Empty text when it cannot be
//                      made safe; callers then create nothing.
//   GetWindowsDir      empty (there is no Windows folder here)
//   GetProgramFolder   folder of the running executable, with "/"
//   GetCurrentUserName the login name (at most 254 characters), "Unknown" when
//                      the system cannot tell it
//   GetWabFileName     the unnamed value of "Software\Microsoft\WAB\WAB4\Wab
//                      File Name" in the user's registry store; empty if missing
//   GetCallToHandler   the desktop entry registered for "callto:" links
//                      (xdg-mime), file name only; empty when none or no xdg-mime
//   GetIEVersion       there is no such browser here: Version empty, true
//   IsWindowsXP, IsWindowsVistaOrLater  false
//   GetUTCBias         minutes such that UTC = local time + bias, daylight
//                      saving included as the zone rules give it now
//   LocalToUTC         local date-time (days since 1899-12-30) + bias / 1440
#pragma once

#include <QString>

namespace vl {

QString GetAppDataDir();
QString GetPersonalDir();
QString GetTempDir();
QString GetWindowsDir();
QString GetProgramFolder();
QString GetCurrentUserName();
QString GetWabFileName();
QString GetCallToHandler();
bool GetIEVersion(QString& version);
bool IsWindowsXP();
bool IsWindowsVistaOrLater();
int GetUTCBias();
double LocalToUTC(double localDateTime);

// Makes path a private folder of this user (mode 0700, created with missing
// parents).  False when it exists as something else, is a symbolic link, or
// belongs to another user.
bool EnsurePrivateFolder(const QString& path);

}  // namespace vl
