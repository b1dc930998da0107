/*
 * Moves the program's settings between a TVlSettings object and its XML storage, and works out
 * where the settings file lies. Load and Save walk the same catalogue, whose entries name a key,
 * its kind and the accessors of its field; ReadKey and WriteKey turn the kind into the matching
 * storage call. Load first resets the fields to their defaults, which then serve as fallbacks for
 * the reads. A few keys are handled by name inside the loops: the proxy password passes through
 * the text codec, and the start with the system is read from and written to the autostart entry.
 */
#include "foundation/vl_settings.h"

#include <QFileInfo>
#include <QStringDecoder>

#include "foundation/autostart_entry.h"
#include "foundation/known_folders.h"
#include "foundation/message_table.h"
#include "foundation/named_charset.h"
#include "foundation/settings_catalogue.h"
#include "foundation/text_codec.h"
#include "foundation/xml_app_storage.h"

namespace vl {
namespace {

const QString kApplicationTitle = QStringLiteral("Velmo Radevadiv");

// Passwords pass through the codec as Windows-1250 bytes, the program's code
// page; a password with characters that code page cannot hold goes as UTF-8.
QByteArray PasswordBytes(const QString& password) {
  try {
    return NamedCharset::Find("windows-1250")->Encode(password);
  } catch (const ECharsetError&) {
    return password.toUtf8();
  }
}

// The bytes don't say which encoding PasswordBytes used. Pure ASCII is the same in both, so only a
// high bit calls for the UTF-8 attempt. A lone "ł" is the byte B3 in Windows-1250, which is not
// valid UTF-8, so it falls through to the last line.
QString PasswordText(const QByteArray& bytes) {
  bool highBit = false;
  for (const char byte : bytes) highBit = highBit || (static_cast<unsigned char>(byte) & 0x80) != 0;
  if (highBit) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
  }
  return NamedCharset::Find("windows-1250")->Decode(bytes);
}

void ReadKey(const TSettingKey& key, TVlXmlStorage& storage, TVlSettings& settings) {
  const QString name = QLatin1StringView(key.Name);
  // The field's present value is the fallback handed to the storage. Its type must agree with
  // Kind, or std::get throws std::bad_variant_access; enumerations and sets both travel as 64-bit
  // integers.
  const TSettingValue current = key.Get(settings);
  switch (key.Kind) {
    case TSettingKind::Boolean:
      key.Set(settings, storage.ReadBoolean(name, std::get<bool>(current)));
      break;
    case TSettingKind::Integer:
      // A number the field cannot hold is refused by Set: the default stays.
      key.Set(settings, storage.ReadInteger(name, std::get<std::int64_t>(current)));
      break;
    case TSettingKind::Text:
      key.Set(settings, storage.ReadString(name, std::get<QString>(current)));
      break;
    case TSettingKind::Time:
      key.Set(settings, storage.ReadFloat(name, std::get<double>(current)));
      break;
    case TSettingKind::Enumeration:
      key.Set(settings, static_cast<std::int64_t>(storage.ReadEnumeration(
                            name, key.ValueNames(), static_cast<int>(std::get<std::int64_t>(current)))));
      break;
    case TSettingKind::Set:
      key.Set(settings, static_cast<std::int64_t>(storage.ReadSet(
                            name, key.ValueNames(), static_cast<std::uint32_t>(std::get<std::int64_t>(current)))));
      break;
    case TSettingKind::List: {
      QStringList list = std::get<QStringList>(current);
      storage.ReadStringList(name, list);
      key.Set(settings, list);
      break;
    }
  }
}

// Mirrors ReadKey kind by kind; a change to how one of them stores a kind has to be made in the
// other too.
void WriteKey(const TSettingKey& key, TVlXmlStorage& storage, const TVlSettings& settings) {
  const QString name = QLatin1StringView(key.Name);
  const TSettingValue value = key.Get(settings);
  switch (key.Kind) {
    case TSettingKind::Boolean:
      storage.WriteBoolean(name, std::get<bool>(value));
      break;
    case TSettingKind::Integer:
      storage.WriteInteger(name, std::get<std::int64_t>(value));
      break;
    case TSettingKind::Text:
      storage.WriteString(name, std::get<QString>(value));
      break;
    case TSettingKind::Time:
      storage.WriteFloat(name, std::get<double>(value));
      break;
    case TSettingKind::Enumeration:
      storage.WriteEnumeration(name, key.ValueNames(), static_cast<int>(std::get<std::int64_t>(value)));
      break;
    case TSettingKind::Set:
      storage.WriteSet(name, key.ValueNames(), static_cast<std::uint32_t>(std::get<std::int64_t>(value)));
      break;
    case TSettingKind::List:
      storage.WriteStringList(name, std::get<QStringList>(value));
      break;
  }
}

// Splits at the first "=", as PartAfter does: "12=a=b" gives "12" here and "a=b" there. An index
// out of range or an entry without "=" gives empty text in both.
QString PartBefore(const QStringList& list, int index) {
  if (index < 0 || index >= list.size()) return {};
  const qsizetype equals = list[index].indexOf(u'=');
  return equals < 0 ? QString() : list[index].left(equals);
}

QString PartAfter(const QStringList& list, int index) {
  if (index < 0 || index >= list.size()) return {};
  const qsizetype equals = list[index].indexOf(u'=');
  return equals < 0 ? QString() : list[index].mid(equals + 1);
}

}  // namespace

QString SettingsFileName(const QString& identityName, const QString& identityPath, bool sharedMode) {
  const QString file = QStringLiteral("velmo_db.xml");
  if (!sharedMode) {
    // An empty path stays empty, which leaves the bare file name, relative to the working
    // directory.
    QString folder = QString(identityPath).replace(u'\\', u'/');
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder + file;
  }
  // The name has to stay a single folder level: "a/b" becomes "a_b". Unchanged, ".." would put the
  // file one level above Settings and an empty name directly into it, so they become "_.." and
  // "_".
  QString folderName = QString(identityName).replace(u'/', u'_').replace(u'\\', u'_');
  if (folderName.isEmpty() || folderName == u"." || folderName == u"..") folderName.prepend(u'_');
  return GetAppDataDir() + QStringLiteral("/Velmo Radevadiv/Settings/") + folderName + u'/' + file;
}

// This value describes the running installation: Load skips a stored one and Assign puts it back
// after copying.
TVlSettings::TVlSettings() { ProgramFolder = GetProgramFolder(); }

void TVlSettings::SetDefaults() {
// VL_SETTINGS expands each entry through one of these four macros. The first two assign the
// default, the other two expand to nothing, so fields listed without a default keep their value.
#define VL_DEFAULT_SETTING(Kind, Type, Field, Default, Names) Field = Default;
#define VL_DEFAULT_FIELD(Type, Field, Default) Field = Default;
#define VL_NO_DEFAULT(Type, Field)
#define VL_NOT_A_FIELD(Kind, Key, Field, Names)
  VL_SETTINGS(VL_DEFAULT_SETTING, VL_DEFAULT_FIELD, VL_NO_DEFAULT, VL_NOT_A_FIELD)
#undef VL_DEFAULT_SETTING
#undef VL_DEFAULT_FIELD
#undef VL_NO_DEFAULT
#undef VL_NOT_A_FIELD
}

void TVlSettings::Load() {
  // Must come before the reads, because ReadKey falls back on the field's current value. Without a
  // storage or a file, these defaults are the result.
  SetDefaults();
  if (AppStorage == nullptr || !AppStorage->FileExists()) return;
  TVlXmlStorage& storage = *AppStorage;
  // A named local, so that it lives until the function returns and covers every read in the loop.
  TVlStoragePathScope scope(storage, AppStoragePath);
  for (const TSettingKey& key : SettingsCatalogue()) {
    const QLatin1StringView name(key.Name);
    // CheckMailOnStart is not read in its own turn, because its fallback depends on CheckNewMail;
    // it is set right after that key below.
    if (name == "ProgramFolder" || name == "CheckMailOnStart") continue;
    if (name == "ProxyPassword") {
      // Stored passwords are base64 and so plain ASCII, which toLatin1 keeps intact. A missing key
      // gives an empty password.
      ProxyParams.Password = storage.ValueStored(name)
                                 ? PasswordText(DecryptString(storage.ReadString(name, QString()).toLatin1()))
                                 : QString();
      continue;
    }
    // A stored -1 leaves the default in place. The fallback 0 merely lets a missing key go on to
    // ReadKey, which keeps the default as well.
    if (name == "CalStartOfWeek" && storage.ReadInteger(name, 0) == -1) continue;
    if (name == "AlarmSoundName" || name == "NewMailSoundName") {
      const QString stored = storage.ReadString(name, QString());
      // Backslashes are converted only for the file test; the field gets the path as stored. If no
      // such file exists, the default sound stays.
      if (!stored.isEmpty() && QFileInfo(QString(stored).replace(u'\\', u'/')).isFile()) key.Set(*this, stored);
      continue;
    }
    ReadKey(key, storage, *this);
    // Tied to this key's turn in the catalogue: if the key were renamed there, the autostart state
    // would no longer be read here or applied in Save.
    if (name == "MinimizeOnClose") RunAtStartup = GetRunAtStartup();
    if (name == "CheckNewMail") {
      const QString onStart = QStringLiteral("CheckMailOnStart");
      // A file with CheckNewMail true and no CheckMailOnStart gives true for both.
      CheckMailOnStart = storage.ValueStored(onStart) ? storage.ReadBoolean(onStart, CheckMailOnStart) : CheckNewMail;
    }
  }
}

void TVlSettings::Save() {
  if (AppStorage == nullptr) return;
  TVlXmlStorage& storage = *AppStorage;
  TVlStoragePathScope scope(storage, AppStoragePath);
  for (const TSettingKey& key : SettingsCatalogue()) {
    const QLatin1StringView name(key.Name);
    if (name == "ProxyPassword") {
      // The reverse of the steps in Load: text to bytes, then cipher and base64, whose ASCII
      // result fits Latin-1.
      storage.WriteString(name, QString::fromLatin1(EncryptString(PasswordBytes(ProxyParams.Password))));
      continue;
    }
    WriteKey(key, storage, *this);
    if (name == "MinimizeOnClose") SetRunAtStartup(RunAtStartup);
  }
}

void TVlSettings::Assign(const TVlSettings& source) {
  if (&source == this) return;
  const QString programFolder = ProgramFolder;
  const QString lastSaveFolder = LastSaveFolder;
  // Copies only the TVlSettingsValues part, so members declared in TVlSettings itself stay as they
  // are. The two folders saved above belong to this object and are put back afterwards.
  static_cast<TVlSettingsValues&>(*this) = static_cast<const TVlSettingsValues&>(source);
  ProgramFolder = programFolder;
  LastSaveFolder = lastSaveFolder;
}

bool TVlSettings::GetRunAtStartup() {
  bool enabled = false;
  // Read reports failure through its result and the state through enabled. Both a failure and a
  // disabled entry return false, but only the failure warns.
  if (!TVlAutostartEntry().Read(enabled)) {
    Warn(64257);
    return false;
  }
  return enabled;
}

void TVlSettings::SetRunAtStartup(bool value) {
  TVlAutostartEntry entry;
  // The name is appended directly, so ProgramFolder has to end with a separator.
  const bool ok = value ? entry.Write(ProgramFolder + QStringLiteral("Radevadiv")) : entry.Remove();
  if (!ok) Warn(64258);
}

QString TVlSettings::GetInfoCenterName(int index) const { return PartBefore(InfoCenters, index); }
QString TVlSettings::GetInfoCenterURL(int index) const { return PartAfter(InfoCenters, index); }
QString TVlSettings::GetWeatherCode(int index) const { return PartBefore(WeatherLocations, index); }
QString TVlSettings::GetWeatherName(int index) const { return PartAfter(WeatherLocations, index); }

void TVlSettings::Warn(int messageId) {
  const QString text = MessageText(messageId);
  if (OnWarning) {
    OnWarning(kApplicationTitle, text);
  } else {
    // The text goes in as an argument, so a percent sign in a message is not taken for a format.
    qWarning("%s", qUtf8Printable(text));
  }
}

}  // namespace vl
