/*
 * Maps registry-style key paths and value names onto the groups and keys of one INI file through
 * QSettings. GroupOf and ValueKey normalise the caller's path, and readers and writers share them,
 * so a value is found again however its path was punctuated. The object's state is just the file
 * name; the operations build a local QSettings from it, and the writers sync before they report a
 * result.
 */
#include "foundation/registry_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace vl {
namespace {

QString GroupOf(const QString& key) {
  // "Software\Velmo\\3\" becomes "Software/Velmo/3"; a path made of separators alone gives empty
  // text.
  QStringList parts = QString(key).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
  return parts.join(u'/');
}

QString ValueKey(const QString& key, const QString& name) {
  const QString group = GroupOf(key);
  const QString valueName = name.isEmpty() ? QStringLiteral("@Default") : name;
  // An empty group must not leave a leading "/", so the value name then stands alone at the top
  // level.
  return group.isEmpty() ? valueName : group + u'/' + valueName;
}

}  // namespace

TVlRegistry::TVlRegistry() : fileName_(CurrentUserFileName()) {}

TVlRegistry::TVlRegistry(QString fileName) : fileName_(std::move(fileName)) {}

QString TVlRegistry::CurrentUserFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmo Radevadiv/registry.ini");
}

bool TVlRegistry::KeyExists(const QString& key) const {
  if (!QFileInfo::exists(fileName_)) return false;
  QSettings settings(fileName_, QSettings::IniFormat);
  settings.beginGroup(GroupOf(key));
  return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

bool TVlRegistry::ReadString(const QString& key, const QString& name, QString& value) const {
  value.clear();
  if (!QFileInfo::exists(fileName_)) return false;
  QSettings settings(fileName_, QSettings::IniFormat);
  const QVariant stored = settings.value(ValueKey(key, name));
  // An invalid variant means that the key is absent; a stored empty text is valid and answers
  // true.
  if (!stored.isValid()) return false;
  value = stored.toString();
  return true;
}

QString TVlRegistry::ReadString(const QString& key, const QString& name) const {
  QString value;
  // The result is dropped, so callers of this overload cannot tell a missing value from an empty
  // one.
  ReadString(key, name, value);
  return value;
}

bool TVlRegistry::WriteString(const QString& key, const QString& name, const QString& value) {
  if (!QDir().mkpath(QFileInfo(fileName_).absolutePath())) return false;
  QSettings settings(fileName_, QSettings::IniFormat);
  settings.setValue(ValueKey(key, name), value);
  // Writes the change out now; left to the destructor, it would come after status() had been read.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

bool TVlRegistry::DeleteValue(const QString& key, const QString& name) {
  if (!QFileInfo::exists(fileName_)) return true;
  QSettings settings(fileName_, QSettings::IniFormat);
  settings.remove(ValueKey(key, name));
  settings.sync();
  return settings.status() == QSettings::NoError;
}

QStringList TVlRegistry::ValueNames(const QString& key) const {
  if (!QFileInfo::exists(fileName_)) return {};
  QSettings settings(fileName_, QSettings::IniFormat);
  settings.beginGroup(GroupOf(key));
  return settings.childKeys();
}

}  // namespace vl
