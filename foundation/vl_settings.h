// TVlSettings: the settings of the open identity.
//
// Every setting is a public field, declared with its default and its stored
// key in one list (vl_settings_list.h), from which the settings catalogue
// (settings_catalogue.h) takes the keys' names, types and order; other
// subsystems read and write the fields directly.  The fields
// without a stored key are ProgramFolder (written, never read back),
// LazyWrites, ParallelTransfer, LastSaveFolder, GraphicsMasks and
// RunAtStartup (kept in the user's autostart entry, autostart_entry.h).
//
// Storage: AppStorage (not owned) under AppStoragePath ("Settings\" as the
// main window sets it).  Calling order: create; set AppStorage and
// AppStoragePath; choose the storage file; Load; later Save and the owner's
// AppStorage->Flush().
//
// Load: SetDefaults, then (when the storage's file exists) every catalogue key
// with the field's current value as default for a missing or unconvertible
// value.  ProxyPassword is stored only through EncryptString and read through
// DecryptString (missing: empty); AlarmSoundName and NewMailSoundName are
// taken only when that file exists; a CalStartOfWeek stored as -1 keeps the
// default; a missing CheckMailOnStart takes CheckNewMail's value; an integer
// outside its field's range keeps the default; RunAtStartup comes from the
// autostart entry.  The storage path is restored afterwards, also on errors.
//
// Assign copies every setting by value (lists, fonts and proxy included) except
// ProgramFolder, LastSaveFolder, AppStorage, AppStoragePath and the handlers,
// so a mail worker owns an independent copy that it may use on its thread.
// Everything else: main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QStringList>

#include "foundation/settings_types.h"
#include "foundation/vl_settings_list.h"
#include "foundation/vl_types.h"

namespace vl {

class TVlXmlStorage;

// The values, in catalogue order, declared by the list of settings.
struct TVlSettingsValues {
#define VL_DECLARE_SETTING(Kind, Type, Field, Default, Names) Type Field{};
#define VL_DECLARE_FIELD(Type, Field, Default) Type Field{};
#define VL_DECLARE_KEPT(Type, Field) Type Field{};
#define VL_NOT_DECLARED(Kind, Key, Field, Names)
  VL_SETTINGS(VL_DECLARE_SETTING, VL_DECLARE_FIELD, VL_DECLARE_KEPT, VL_NOT_DECLARED)
#undef VL_DECLARE_SETTING
#undef VL_DECLARE_FIELD
#undef VL_DECLARE_KEPT
#undef VL_NOT_DECLARED
};

// The settings file of an identity: "velmo_db.xml" in its data folder, or,
// for an identity opened in shared mode, in
// GetAppDataDir() + "/Velmo Radevadiv/Settings/" + name + "/".  In that folder
// name "/" and "\" become "_" and the names "." and ".." get a leading "_",
// so no identity name reaches outside the "Settings" folder.
QString SettingsFileName(const QString& identityName, const QString& identityPath, bool sharedMode);

class TVlSettings : public TVlSettingsValues {
 public:
  // ProgramFolder := the program's folder; every other value zero or empty.
  TVlSettings();
  TVlSettings(const TVlSettings&) = delete;
  TVlSettings& operator=(const TVlSettings&) = delete;

  // The storage (not owned) and the path under which the keys lie.
  TVlXmlStorage* AppStorage = nullptr;
  QString AppStoragePath;

  // Shows a warning to the user (title, text); by default written to the log.
  std::function<void(const QString& title, const QString& text)> OnWarning;

  // Every value to its default; ProgramFolder, the storage and the proxy
  // settings stay as they are.
  void SetDefaults();
  void Load();
  void Save();
  void Assign(const TVlSettings& source);

  // The autostart entry of the user (autostart_entry.h); failures are shown
  // through OnWarning with messages 64257 and 64258.
  bool GetRunAtStartup();
  void SetRunAtStartup(bool value);

  // "name=address" and "code=name" entries: the part before / after the
  // first "="; empty when there is no "=" or the index is out of range.
  QString GetInfoCenterName(int index) const;
  QString GetInfoCenterURL(int index) const;
  QString GetWeatherCode(int index) const;
  QString GetWeatherName(int index) const;

 private:
  void Warn(int messageId);
};

}  // namespace vl
