// Every setting of TVlSettings, declared once: its type and field, the value
// SetDefaults gives it, and the key that stores it, in the order of the
// identity's settings file.  TVlSettingsValues declares the fields from this
// list, SetDefaults sets them, the settings catalogue (settings_catalogue.h)
// takes its keys from it, and Assign copies the fields as a whole.
//
// VL_SETTINGS(SETTING, FIELD, KEPT, KEY) expands each entry through the macro
// of its form:
//   SETTING(Kind, Type, Field, Default, Names)  a field stored under its name;
//   FIELD(Type, Field, Default)                 a field that is not stored;
//   KEPT(Type, Field)                           a field SetDefaults leaves as
//                                               it is (ProgramFolder, proxy);
//   KEY(Kind, Key, Field, Names)                a stored key of a FIELD or KEPT
//                                               field or of one of its parts.
// Kind is the TSettingKind of the stored value; Names the value names of an
// Enumeration or Set, NoNames for the others.  A Default with a brace list is
// parenthesised; it may use the members of TVlSettings (ProgramFolder).
#pragma once

// clang-format off
#define VL_SETTINGS(SETTING, FIELD, KEPT, KEY) \
  /* Identity database, backups and the main window. */ \
  SETTING(Boolean, bool, AutomaticCompact, false, NoNames) \
  SETTING(Boolean, bool, AutomaticRepair, true, NoNames) \
  SETTING(Text, QString, BackupFolder, \
          GetAppDataDir() + QStringLiteral("/Kopia zapasowa/"), NoNames) \
  SETTING(Boolean, bool, BackupOnExit, false, NoNames) \
  SETTING(Enumeration, TBackupType, BackupType, btNone, BackupTypeNames) \
  SETTING(Integer, std::int32_t, BackupAfter, 7, NoNames) \
  SETTING(Time, double, BackupTime, 17.0 / 24.0, NoNames) \
  SETTING(Set, TBackupDays, BackupDays, {bdFriday}, BackupDayNames) \
  SETTING(Boolean, bool, CompactOnExit, false, NoNames) \
  SETTING(Integer, std::uint8_t, DefaultSection, sectSummary, NoNames) \
  KEPT(QString, ProgramFolder) \
  KEY(Text, ProgramFolder, ProgramFolder, NoNames) \
  FIELD(bool, LazyWrites, true) \
  SETTING(Boolean, bool, ReportErrors, true, NoNames) \
  SETTING(Boolean, bool, AdvancedLogin, false, NoNames) \
  FIELD(QString, LastSaveFolder, GetPersonalDir()) \
  SETTING(Boolean, bool, FilterAddress, false, NoNames) \
  SETTING(Boolean, bool, Maximized, true, NoNames) \
  SETTING(Boolean, bool, RunWizard, true, NoNames) \
  SETTING(Boolean, bool, SectionDescr, true, NoNames) \
  SETTING(Text, QString, SkinName, QStringLiteral("Crayon"), NoNames) \
  SETTING(Boolean, bool, StatusBar, true, NoNames) \
  SETTING(Boolean, bool, ToolBar, true, NoNames) \
  SETTING(Boolean, bool, ToolBarCaptions, true, NoNames) \
  /* Defaults of new entries. */ \
  SETTING(Text, QString, DefaultAnnivers, {}, NoNames) \
  SETTING(Text, QString, DefaultCity, {}, NoNames) \
  SETTING(Text, QString, DefaultContact, {}, NoNames) \
  SETTING(Text, QString, DefaultCountry, {}, NoNames) \
  SETTING(Text, QString, DefaultProvince, {}, NoNames) \
  SETTING(Boolean, bool, UseDefaultVal, true, NoNames) \
  /* Summary page, feeds and weather. */ \
  SETTING(Boolean, bool, ShowSunTime, true, NoNames) \
  SETTING(Boolean, bool, ExchangeRate, true, NoNames) \
  SETTING(Boolean, bool, CalendarSummary, true, NoNames) \
  SETTING(List, QStringList, InfoCenters, \
          (QStringList{QStringLiteral("Velmo Software=https://www.velmo.pl/rss/news.xml"), \
                       QStringLiteral("PAP - Wiadomości=https://www.pap.pl/rss.xml")}), \
          NoNames) \
  SETTING(Boolean, bool, InfoAutoHide, true, NoNames) \
  SETTING(Boolean, bool, InfoDescription, true, NoNames) \
  SETTING(Integer, std::int32_t, InfoDescrSize, 1, NoNames) \
  SETTING(Integer, std::int32_t, InfoMaxCount, 5, NoNames) \
  SETTING(Boolean, bool, InfoSummary, true, NoNames) \
  SETTING(Boolean, bool, MailSummary, true, NoNames) \
  SETTING(List, QStringList, WeatherLocations, {QStringLiteral("EPWA=Warszawa")}, NoNames) \
  SETTING(Boolean, bool, WeatherSummary, true, NoNames) \
  /* Calendar and tasks. */ \
  SETTING(Time, double, CalBeginWork, 8.0 / 24.0, NoNames) \
  SETTING(Time, double, CalEndWork, 16.0 / 24.0, NoNames) \
  SETTING(Integer, std::uint8_t, CalGranularity, 1, NoNames) \
  SETTING(Enumeration, TTFDayOfWeek, CalStartOfWeek, dowMonday, DayOfWeekNames) \
  SETTING(Set, TTFDaysOfWeek, CalOffDays, (TTFDaysOfWeek{dowSunday, dowSaturday}), \
          DayOfWeekNames) \
  SETTING(Boolean, bool, CategoriesColored, false, NoNames) \
  SETTING(Boolean, bool, TasksColored, true, NoNames) \
  SETTING(Boolean, bool, AppointmColored, true, NoNames) \
  SETTING(Enumeration, TCalView, CalView, cvLastOpened, CalViewNames) \
  SETTING(Enumeration, TCalLastView, CalLastView, clvDay, CalLastViewNames) \
  /* The user. */ \
  SETTING(Text, QString, Company, {}, NoNames) \
  SETTING(List, QStringList, UserAddress, {}, NoNames) \
  SETTING(Text, QString, UserCellPhone, {}, NoNames) \
  SETTING(Text, QString, UserName, GetCurrentUserName(), NoNames) \
  /* SMS and telephony. */ \
  SETTING(Enumeration, TSMSType, SMSType, smsByWebGate, SMSTypeNames) \
  SETTING(Text, QString, SMSSender, {}, NoNames) \
  SETTING(Integer, std::uint8_t, PhoneType, 1, NoNames) \
  SETTING(Text, QString, PhoneApplication, {}, NoNames) \
  SETTING(Text, QString, PhoneAppParams, {}, NoNames) \
  SETTING(Integer, std::uint8_t, PhoneNumFormat, 1, NoNames) \
  SETTING(Integer, std::int32_t, PhoneComPortNo, 1, NoNames) \
  /* Proxy (keys BasicAuthentication, ProxyPassword, ProxyPort, ProxyServer, */ \
  /* ProxyUsername). */ \
  KEPT(TVlProxySettings, ProxyParams) \
  KEY(Boolean, BasicAuthentication, ProxyParams.BasicAuthentication, NoNames) \
  KEY(Text, ProxyPassword, ProxyParams.Password, NoNames) \
  KEY(Integer, ProxyPort, ProxyParams.Port, NoNames) \
  KEY(Text, ProxyServer, ProxyParams.Host, NoNames) \
  KEY(Text, ProxyUsername, ProxyParams.Username, NoNames) \
  /* Sounds and the clock. */ \
  SETTING(Boolean, bool, AlarmSound, true, NoNames) \
  SETTING(Text, QString, AlarmSoundName, \
          ProgramFolder + QStringLiteral("Sounds/whistleshort.wav"), NoNames) \
  SETTING(Boolean, bool, NewMailSound, true, NoNames) \
  SETTING(Text, QString, NewMailSoundName, \
          ProgramFolder + QStringLiteral("Sounds/truckhorn.wav"), NoNames) \
  SETTING(Boolean, bool, HourClock, false, NoNames) \
  FIELD(bool, ParallelTransfer, true) \
  /* Mail. */ \
  SETTING(Integer, std::int32_t, MaxMailThreads, 2, NoNames) \
  SETTING(Boolean, bool, EmptyTrashOnExit, false, NoNames) \
  SETTING(Boolean, bool, RecvHeaders, false, NoNames) \
  SETTING(Integer, std::uint8_t, MsgSendFormat, 2, NoNames) \
  SETTING(Boolean, bool, SaveInSentItems, true, NoNames) \
  SETTING(Boolean, bool, UpdateAddressBook, false, NoNames) \
  SETTING(Boolean, bool, ExpandFoldersTree, true, NoNames) \
  SETTING(Boolean, bool, SendRecvStatus, true, NoNames) \
  SETTING(Integer, std::uint8_t, MailLayout, 3, NoNames) \
  SETTING(Boolean, bool, UseInternalViewer, false, NoNames) \
  SETTING(Text, QString, MsgViewFontName, QStringLiteral("Arial CE"), NoNames) \
  SETTING(Integer, std::int32_t, MsgViewFontSize, 2, NoNames) \
  SETTING(Boolean, bool, HTMLAsPlainText, false, NoNames) \
  SETTING(Boolean, bool, ColorConversation, true, NoNames) \
  SETTING(Boolean, bool, DecQuotedText, false, NoNames) \
  SETTING(Integer, std::int32_t, OddQuotedTextColor, RGBColor(0x80, 0, 0), NoNames) \
  SETTING(Integer, std::int32_t, EvenQuotedTextColor, RGBColor(0x80, 0, 0x80), NoNames) \
  FIELD(QString, GraphicsMasks, QStringLiteral("*.bmp,*.gif,*.jpg,*.jpeg,*.png,*.ico")) \
  SETTING(Boolean, bool, GraphicsViewer, false, NoNames) \
  SETTING(Boolean, bool, ShowGraphics, true, NoNames) \
  SETTING(Boolean, bool, MarkPreviewAsRead, true, NoNames) \
  SETTING(Integer, std::int32_t, MarkPreviewAsReadAfter, 1, NoNames) \
  SETTING(Text, QString, DefaultStationery, {}, NoNames) \
  SETTING(Text, QString, PlainTextFontName, QStringLiteral("Arial"), NoNames) \
  SETTING(Integer, std::int32_t, PlainTextFontSize, 10, NoNames) \
  SETTING(Text, QString, HTMLFontName, QStringLiteral("Arial"), NoNames) \
  SETTING(Integer, std::int32_t, HTMLFontSize, 2, NoNames) \
  SETTING(Boolean, bool, AddVCard, false, NoNames) \
  SETTING(Text, QString, VCardName, {}, NoNames) \
  SETTING(Boolean, bool, ReplaceEmoticons, false, NoNames) \
  SETTING(Boolean, bool, SignAllMsg, false, NoNames) \
  SETTING(Boolean, bool, NotSignReFwd, true, NoNames) \
  SETTING(Boolean, bool, IncludeReplyMsg, true, NoNames) \
  SETTING(Boolean, bool, AskBeforeInclude, true, NoNames) \
  SETTING(Boolean, bool, Quotation, true, NoNames) \
  SETTING(Integer, std::uint8_t, QuoteChar, '>', NoNames) \
  SETTING(Integer, std::uint8_t, QuoteStyle, 1, NoNames) \
  SETTING(Boolean, bool, ReplyInOriginFormat, true, NoNames) \
  SETTING(Boolean, bool, RequestReceipt, false, NoNames) \
  SETTING(Integer, std::uint8_t, SendReadReceipt, 1, NoNames) \
  SETTING(Integer, std::uint8_t, BlockExtImages, 1, NoNames) \
  SETTING(Boolean, bool, BlockIFrames, true, NoNames) \
  SETTING(Boolean, bool, LoadActiveXCtls, false, NoNames) \
  SETTING(Boolean, bool, RunActiveXCtls, false, NoNames) \
  SETTING(Boolean, bool, RunScripts, false, NoNames) \
  SETTING(Boolean, bool, RunJava, false, NoNames) \
  /* Spam filter.  The three lists compare case-insensitively. */ \
  SETTING(Boolean, bool, AntiSpamActive, false, NoNames) \
  SETTING(Integer, std::int32_t, AntiSpamScore, 50, NoNames) \
  SETTING(Boolean, bool, DeleteSpam, false, NoNames) \
  SETTING(Integer, std::int32_t, DeleteSpamScore, 90, NoNames) \
  SETTING(Boolean, bool, DeleteSpamAfter, false, NoNames) \
  SETTING(Integer, std::int32_t, DeleteSpamPeriod, 14, NoNames) \
  SETTING(Boolean, bool, MoveSpamIfMarked, true, NoNames) \
  SETTING(Boolean, bool, AntiSpamAutoLearn, true, NoNames) \
  SETTING(Boolean, bool, IncludeWhiteList, true, NoNames) \
  SETTING(Boolean, bool, AutoUpdateWhiteList, true, NoNames) \
  SETTING(Boolean, bool, KnownAsWhiteList, true, NoNames) \
  SETTING(Boolean, bool, IncludeBlackList, true, NoNames) \
  SETTING(Boolean, bool, AutoUpdateBlackList, true, NoNames) \
  SETTING(Boolean, bool, UnknownAsBlackList, false, NoNames) \
  SETTING(List, QStringList, BlockedCountries, {}, NoNames) \
  SETTING(List, QStringList, BlockedLanguages, {}, NoNames) \
  SETTING(Boolean, bool, BlockHeaders, true, NoNames) \
  SETTING(List, QStringList, BlockedHeaders, \
          (QStringList{QStringLiteral("X-WP-SPAM=YES"), QStringLiteral("X-OnetAntySpam=TAK")}), \
          NoNames) \
  SETTING(Boolean, bool, LogDeletedSpam, true, NoNames) \
  SETTING(Integer, std::int32_t, LogExpireDays, 14, NoNames) \
  /* Timers, start-up and time synchronisation. */ \
  SETTING(Boolean, bool, MinimizeOnClose, true, NoNames) \
  FIELD(bool, RunAtStartup, false) \
  SETTING(Boolean, bool, CheckMailOnStart, true, NoNames) \
  SETTING(Boolean, bool, CheckNewMail, true, NoNames) \
  SETTING(Integer, std::int32_t, CheckMailFreq, 15, NoNames) \
  SETTING(Integer, std::uint8_t, CheckMailFreqUnit, 0, NoNames) \
  SETTING(Boolean, bool, CheckAlarm, true, NoNames) \
  SETTING(Integer, std::int32_t, CheckAlarmFreq, 1, NoNames) \
  SETTING(Integer, std::uint8_t, CheckAlarmFreqUnit, 0, NoNames) \
  SETTING(Text, QString, NTPHost, QStringLiteral("pl.pool.ntp.org"), NoNames) \
  SETTING(Integer, std::int32_t, NTPTimeout, 30, NoNames) \
  SETTING(Boolean, bool, TimeSync, false, NoNames) \
  SETTING(Integer, std::int32_t, TimeSyncFreq, 1, NoNames) \
  SETTING(Integer, std::uint8_t, TimeSyncFreqUnit, 1, NoNames) \
  SETTING(Boolean, bool, DetectClipboardMonitor, true, NoNames) \
  /* Password safe hot keys. */ \
  SETTING(Boolean, bool, AutoTypeGlobal, false, NoNames) \
  SETTING(Integer, std::uint16_t, AutoTypeGlobalHK, CtrlShiftKey('A'), NoNames) \
  SETTING(Boolean, bool, AutoTypeSelected, false, NoNames) \
  SETTING(Integer, std::uint16_t, AutoTypeSelectedHK, CtrlShiftKey('L'), NoNames) \
  SETTING(Boolean, bool, AutoTypeUser, false, NoNames) \
  SETTING(Integer, std::uint16_t, AutoTypeUserHK, CtrlShiftKey('I'), NoNames) \
  SETTING(Boolean, bool, AutoTypePassword, false, NoNames) \
  SETTING(Integer, std::uint16_t, AutoTypePasswordHK, CtrlShiftKey('H'), NoNames) \
  SETTING(Boolean, bool, OpenSafe, false, NoNames) \
  SETTING(Integer, std::uint16_t, OpenSafeHK, CtrlShiftKey('S'), NoNames) \
  /* Printing (keys HeaderFont… and BodyFont… read and write the two fonts). */ \
  SETTING(Set, TAddressPrintOptions, AddressPrintOptions, \
          (TAddressPrintOptions{apoPrivContacts, apoHomeAddress, apoHomeContacts, apoWork, \
                                apoWorkContacts, apoAnnivers, apoConnections, apoAdditions}), \
          AddressPrintOptionNames) \
  SETTING(Boolean, bool, PrintHeader, true, NoNames) \
  SETTING(Text, QString, HeaderText, {}, NoNames) \
  FIELD(TVlFont, HeaderFont, \
        (TVlFont{QStringLiteral("Times New Roman CE"), 20, {fsBold, fsItalic}, 0})) \
  KEY(Text, HeaderFontName, HeaderFont.Name, NoNames) \
  KEY(Integer, HeaderFontSize, HeaderFont.Size, NoNames) \
  KEY(Set, HeaderFontStyle, HeaderFont.Style, FontStyleNames) \
  KEY(Integer, HeaderFontColor, HeaderFont.Color, NoNames) \
  FIELD(TVlFont, BodyFont, (TVlFont{QStringLiteral("Arial CE"), 8, {}, 0})) \
  KEY(Text, BodyFontName, BodyFont.Name, NoNames) \
  KEY(Integer, BodyFontSize, BodyFont.Size, NoNames) \
  KEY(Set, BodyFontStyle, BodyFont.Style, FontStyleNames) \
  KEY(Integer, BodyFontColor, BodyFont.Color, NoNames)
// clang-format on
