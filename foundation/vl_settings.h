// TVlSettings: the settings of the open identity.
//
// Every stored setting is a public field named after its key in the settings
// catalogue (settings_catalogue.h), which also lists the keys' types and
// order; other subsystems read and write the fields directly.  The fields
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
#include "foundation/vl_types.h"

namespace vl {

class TVlXmlStorage;

// The values, in catalogue order (AddressPrintOptions last).
struct TVlSettingsValues {
  // Identity database, backups and the main window.
  bool AutomaticCompact = false;
  bool AutomaticRepair = false;
  QString BackupFolder;
  bool BackupOnExit = false;
  TBackupType BackupType = btNone;
  std::int32_t BackupAfter = 0;
  double BackupTime = 0;
  TBackupDays BackupDays;
  bool CompactOnExit = false;
  std::uint8_t DefaultSection = 0;
  QString ProgramFolder;
  bool LazyWrites = false;
  bool ReportErrors = false;
  bool AdvancedLogin = false;
  QString LastSaveFolder;
  bool FilterAddress = false;
  bool Maximized = false;
  bool RunWizard = false;
  bool SectionDescr = false;
  QString SkinName;
  bool StatusBar = false;
  bool ToolBar = false;
  bool ToolBarCaptions = false;
  // Defaults of new entries.
  QString DefaultAnnivers;
  QString DefaultCity;
  QString DefaultContact;
  QString DefaultCountry;
  QString DefaultProvince;
  bool UseDefaultVal = false;
  // Summary page, feeds and weather.
  bool ShowSunTime = false;
  bool ExchangeRate = false;
  bool CalendarSummary = false;
  QStringList InfoCenters;
  bool InfoAutoHide = false;
  bool InfoDescription = false;
  std::int32_t InfoDescrSize = 0;
  std::int32_t InfoMaxCount = 0;
  bool InfoSummary = false;
  bool MailSummary = false;
  QStringList WeatherLocations;
  bool WeatherSummary = false;
  // Calendar and tasks.
  double CalBeginWork = 0;
  double CalEndWork = 0;
  std::uint8_t CalGranularity = 0;
  TTFDayOfWeek CalStartOfWeek = dowSunday;
  TTFDaysOfWeek CalOffDays;
  bool CategoriesColored = false;
  bool TasksColored = false;
  bool AppointmColored = false;
  TCalView CalView = cvLastOpened;
  TCalLastView CalLastView = clvDay;
  // The user.
  QString Company;
  QStringList UserAddress;
  QString UserCellPhone;
  QString UserName;
  // SMS and telephony.
  TSMSType SMSType = smsByWebGate;
  QString SMSSender;
  std::uint8_t PhoneType = 0;
  QString PhoneApplication;
  QString PhoneAppParams;
  std::uint8_t PhoneNumFormat = 0;
  std::int32_t PhoneComPortNo = 0;
  // Proxy (keys BasicAuthentication, ProxyPassword, ProxyPort, ProxyServer,
  // ProxyUsername).
  TVlProxySettings ProxyParams;
  // Sounds and the clock.
  bool AlarmSound = false;
  QString AlarmSoundName;
  bool NewMailSound = false;
  QString NewMailSoundName;
  bool HourClock = false;
  bool ParallelTransfer = false;
  // Mail.
  std::int32_t MaxMailThreads = 0;
  bool EmptyTrashOnExit = false;
  bool RecvHeaders = false;
  std::uint8_t MsgSendFormat = 0;
  bool SaveInSentItems = false;
  bool UpdateAddressBook = false;
  bool ExpandFoldersTree = false;
  bool SendRecvStatus = false;
  std::uint8_t MailLayout = 0;
  bool UseInternalViewer = false;
  QString MsgViewFontName;
  std::int32_t MsgViewFontSize = 0;
  bool HTMLAsPlainText = false;
  bool ColorConversation = false;
  bool DecQuotedText = false;
  std::int32_t OddQuotedTextColor = 0;
  std::int32_t EvenQuotedTextColor = 0;
  QString GraphicsMasks;
  bool GraphicsViewer = false;
  bool ShowGraphics = false;
  bool MarkPreviewAsRead = false;
  std::int32_t MarkPreviewAsReadAfter = 0;
  QString DefaultStationery;
  QString PlainTextFontName;
  std::int32_t PlainTextFontSize = 0;
  QString HTMLFontName;
  std::int32_t HTMLFontSize = 0;
  bool AddVCard = false;
  QString VCardName;
  bool ReplaceEmoticons = false;
  bool SignAllMsg = false;
  bool NotSignReFwd = false;
  bool IncludeReplyMsg = false;
  bool AskBeforeInclude = false;
  bool Quotation = false;
  std::uint8_t QuoteChar = 0;
  std::uint8_t QuoteStyle = 0;
  bool ReplyInOriginFormat = false;
  bool RequestReceipt = false;
  std::uint8_t SendReadReceipt = 0;
  std::uint8_t BlockExtImages = 0;
  bool BlockIFrames = false;
  bool LoadActiveXCtls = false;
  bool RunActiveXCtls = false;
  bool RunScripts = false;
  bool RunJava = false;
  // Spam filter.  The three lists compare case-insensitively.
  bool AntiSpamActive = false;
  std::int32_t AntiSpamScore = 0;
  bool DeleteSpam = false;
  std::int32_t DeleteSpamScore = 0;
  bool DeleteSpamAfter = false;
  std::int32_t DeleteSpamPeriod = 0;
  bool MoveSpamIfMarked = false;
  bool AntiSpamAutoLearn = false;
  bool IncludeWhiteList = false;
  bool AutoUpdateWhiteList = false;
  bool KnownAsWhiteList = false;
  bool IncludeBlackList = false;
  bool AutoUpdateBlackList = false;
  bool UnknownAsBlackList = false;
  QStringList BlockedCountries;
  QStringList BlockedLanguages;
  bool BlockHeaders = false;
  QStringList BlockedHeaders;
  bool LogDeletedSpam = false;
  std::int32_t LogExpireDays = 0;
  // Timers, start-up and time synchronisation.
  bool MinimizeOnClose = false;
  bool RunAtStartup = false;
  bool CheckMailOnStart = false;
  bool CheckNewMail = false;
  std::int32_t CheckMailFreq = 0;
  std::uint8_t CheckMailFreqUnit = 0;
  bool CheckAlarm = false;
  std::int32_t CheckAlarmFreq = 0;
  std::uint8_t CheckAlarmFreqUnit = 0;
  QString NTPHost;
  std::int32_t NTPTimeout = 0;
  bool TimeSync = false;
  std::int32_t TimeSyncFreq = 0;
  std::uint8_t TimeSyncFreqUnit = 0;
  bool DetectClipboardMonitor = false;
  // Password safe hot keys.
  bool AutoTypeGlobal = false;
  std::uint16_t AutoTypeGlobalHK = 0;
  bool AutoTypeSelected = false;
  std::uint16_t AutoTypeSelectedHK = 0;
  bool AutoTypeUser = false;
  std::uint16_t AutoTypeUserHK = 0;
  bool AutoTypePassword = false;
  std::uint16_t AutoTypePasswordHK = 0;
  bool OpenSafe = false;
  std::uint16_t OpenSafeHK = 0;
  // Printing (keys HeaderFont… and BodyFont… read and write the two fonts).
  bool PrintHeader = false;
  QString HeaderText;
  TVlFont HeaderFont;
  TVlFont BodyFont;
  TAddressPrintOptions AddressPrintOptions;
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
