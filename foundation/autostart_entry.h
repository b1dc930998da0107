// Starting the program with the user's desktop session: an XDG autostart
// desktop entry, by default "<config>/autostart/velmo-radevadiv.desktop"
// (<config> is $XDG_CONFIG_HOME or ~/.config).
//
// The entry starts the program hidden in the notification area:
//   Exec="<program>" /tray
// The program path is always quoted as the desktop entry format asks: inside
// the quotes '"', '`', '$' and '\' are escaped with '\', '%' is doubled, and
// the value's own escaping then doubles every '\'.  A path with a line break
// cannot be written.
//
// Read: the entry is on when the file exists, its "Exec" key is not empty and
// neither "Hidden" nor "X-GNOME-Autostart-enabled" turns it off.  Write and
// Remove replace or delete the file atomically; all three answer false on a
// file-system failure (Read also for a file it cannot read), leaving the
// caller to warn the user.
#pragma once

#include <QString>

namespace vl {

class TVlAutostartEntry {
 public:
  TVlAutostartEntry();
  explicit TVlAutostartEntry(QString fileName);

  static QString DefaultFileName();
  const QString& FileName() const { return fileName_; }

  bool Read(bool& enabled) const;
  bool Write(const QString& programPath);
  bool Remove();

  // The "Exec" value for a program path; empty when it cannot be written.
  static QString ExecValue(const QString& programPath);

 private:
  QString fileName_;
};

}  // namespace vl
