/*
 * Looks up single values in an INI file by scanning its text from the top on each request. A read
 * goes from the public methods to FindValue, which loads and decodes the file, follows the section
 * headers and stops at the first matching key. Nothing is cached, so several reads in a row may
 * see different states of the file.
 */
#include "foundation/velmo_ini.h"

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "foundation/named_charset.h"

namespace vl {
namespace {

constexpr qint64 kMaxFileSize = 1 << 20;

QString ProgramFolder() {
  // applicationDirPath needs an application object. Before one exists, the folder comes from
  // resolving the /proc link to the executable, with the file name dropped.
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString ReadFileText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  if (file.size() > kMaxFileSize) return {};
  // The file can grow after the size test; asking for one byte more than the limit makes that
  // visible in the next check.
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  if (bytes.size() > kMaxFileSize) return {};
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return NamedCharset::Find("windows-1250")->Decode(bytes);
}

QString Unquote(const QString& value) {
  if (value.size() >= 2) {
    const QChar first = value.front();
    if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
  }
  return value;
}

std::optional<QString> FindValue(const QString& path, const QString& section, const QString& key) {
  // The lines below are views into this text, so it has to outlive the loop.
  const QString text = ReadFileText(path);
  bool inSection = false;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      const qsizetype close = line.indexOf(u']');
      // A header without "]" matches no section, so the keys after it are ignored until the next
      // header.
      inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(section.trimmed(), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    // Only the first "=" separates: "a=b=c" is key "a" with value "b=c".
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    if (line.left(equals).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0) continue;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    return Unquote(line.mid(equals + 1).trimmed().toString());
  }
  return std::nullopt;
}

}  // namespace

VelmoIniFile VelmoIniFile::BesideProgram() {
  return VelmoIniFile(QDir(ProgramFolder()).filePath(QStringLiteral("Velmo.ini")));
}

bool VelmoIniFile::ReadBool(const QString& section, const QString& key) const {
  const std::optional<QString> value = FindValue(path_, section, key);
  if (!value) return false;
  bool ok = false;
  const int number = value->toInt(&ok, 10);
  return ok && number != 0;
}

QString VelmoIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  // The default stands in only for a missing key; "key=" gives empty text.
  return FindValue(path_, section, key).value_or(defaultValue);
}

bool ReadVelmoIniBool(const QString& section, const QString& key) {
  return VelmoIniFile::BesideProgram().ReadBool(section, key);
}

QString ReadVelmoIniString(const QString& section, const QString& key) {
  return VelmoIniFile::BesideProgram().ReadString(section, key);
}

}  // namespace vl
