// The per-user registry of the program: named text values under key paths
// such as "Software\Velmo Software\Velmo Radevadiv 3\".
//
// On this platform the store is an INI file (Qt's INI format) in the user's
// configuration folder: "<config>/Velmo Radevadiv/registry.ini", where
// <config> is $XDG_CONFIG_HOME (or ~/.config).  A key path keeps its
// components; "\" and "/" both separate them, leading, trailing and doubled
// separators are ignored.  Key and value names are case-sensitive.  The
// unnamed (default) value of a key is the value named "@Default".
//
// Readers answer false or empty instead of failing; writers answer false when
// the file could not be written.  Every call opens the file anew.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TVlRegistry {
 public:
  // The store of the current user.
  TVlRegistry();
  // A store in the given INI file (tests, other users).
  explicit TVlRegistry(QString fileName);

  static QString CurrentUserFileName();

  const QString& FileName() const { return fileName_; }

  // True when the key holds at least one value or subkey.
  bool KeyExists(const QString& key) const;

  // False when the value is missing; then value is left empty.
  bool ReadString(const QString& key, const QString& name, QString& value) const;
  QString ReadString(const QString& key, const QString& name) const;

  bool WriteString(const QString& key, const QString& name, const QString& value);
  // True also when the value did not exist.
  bool DeleteValue(const QString& key, const QString& name);

  // Names of the values directly under the key (sorted by the store).
  QStringList ValueNames(const QString& key) const;

 private:
  QString fileName_;
};

}  // namespace vl
