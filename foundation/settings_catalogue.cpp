#include "foundation/settings_catalogue.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "foundation/settings_types.h"
#include "foundation/vl_settings.h"

namespace vl {
namespace {

template <typename T>
const T* As(const TSettingValue& value) {
  return std::get_if<T>(&value);
}

const QStringList& NoNames() {
  static const QStringList none;
  return none;
}

template <typename Field>
bool SetInteger(Field& field, const TSettingValue& value) {
  const std::int64_t* number = As<std::int64_t>(value);
  if (number == nullptr || *number < std::numeric_limits<Field>::min() || *number > std::numeric_limits<Field>::max())
    return false;
  field = static_cast<Field>(*number);
  return true;
}

template <typename Enum>
bool SetEnumeration(Enum& field, const TSettingValue& value, const QStringList& names) {
  const std::int64_t* number = As<std::int64_t>(value);
  if (number == nullptr || *number < 0 || *number >= names.size()) return false;
  field = static_cast<Enum>(*number);
  return true;
}

template <typename SetType>
bool SetMask(SetType& field, const TSettingValue& value, const QStringList& names) {
  const std::int64_t* number = As<std::int64_t>(value);
  if (number == nullptr || *number < 0 || *number >= (std::int64_t{1} << names.size())) return false;
  field = SetType::FromBits(static_cast<std::uint8_t>(*number));
  return true;
}

template <typename T>
bool SetPlain(T& field, const TSettingValue& value) {
  const T* typed = As<T>(value);
  if (typed == nullptr) return false;
  field = *typed;
  return true;
}

template <typename Field>
constexpr std::int64_t MinOf() {
  return std::numeric_limits<Field>::min();
}
template <typename Field>
constexpr std::int64_t MaxOf() {
  return std::numeric_limits<Field>::max();
}

#define VL_FIELD_TYPE(field) std::remove_cvref_t<decltype(std::declval<TVlSettings&>().field)>

#define VL_BOOLEAN(name, field)                                                                     \
  {#name, TSettingKind::Boolean, 0, 1, NoNames,                                                     \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<bool>(s.field); },               \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<bool>(s.field, v); }}

#define VL_INTEGER(name, field)                                                                               \
  {#name, TSettingKind::Integer, MinOf<VL_FIELD_TYPE(field)>(), MaxOf<VL_FIELD_TYPE(field)>(), NoNames,         \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.field); },                   \
   [](TVlSettings& s, const TSettingValue& v) { return SetInteger(s.field, v); }}

#define VL_TEXT(name, field)                                                      \
  {#name, TSettingKind::Text, 0, 0, NoNames,                                      \
   [](const TVlSettings& s) -> TSettingValue { return s.field; },                \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<QString>(s.field, v); }}

#define VL_TIME(name, field)                                                      \
  {#name, TSettingKind::Time, 0, 0, NoNames,                                      \
   [](const TVlSettings& s) -> TSettingValue { return s.field; },                \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<double>(s.field, v); }}

#define VL_ENUM(name, field, names)                                                           \
  {#name, TSettingKind::Enumeration, 0, 255, names,                                           \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.field); }, \
   [](TVlSettings& s, const TSettingValue& v) { return SetEnumeration(s.field, v, names()); }}

#define VL_SET(name, field, names)                                                                  \
  {#name, TSettingKind::Set, 0, 255, names,                                                         \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.field.Bits()); }, \
   [](TVlSettings& s, const TSettingValue& v) { return SetMask(s.field, v, names()); }}

#define VL_LIST(name, field)                                                      \
  {#name, TSettingKind::List, 0, 0, NoNames,                                      \
   [](const TVlSettings& s) -> TSettingValue { return s.field; },                \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<QStringList>(s.field, v); }}

// clang-format off
const TSettingKey kCatalogue[] = {
    VL_BOOLEAN(AutomaticCompact, AutomaticCompact),
    VL_BOOLEAN(AutomaticRepair, AutomaticRepair),
    VL_TEXT(BackupFolder, BackupFolder),
    VL_BOOLEAN(BackupOnExit, BackupOnExit),
    VL_ENUM(BackupType, BackupType, BackupTypeNames),
    VL_INTEGER(BackupAfter, BackupAfter),
    VL_TIME(BackupTime, BackupTime),
    VL_SET(BackupDays, BackupDays, BackupDayNames),
    VL_BOOLEAN(CompactOnExit, CompactOnExit),
    VL_INTEGER(DefaultSection, DefaultSection),
    VL_TEXT(ProgramFolder, ProgramFolder),
    VL_BOOLEAN(ReportErrors, ReportErrors),
    VL_BOOLEAN(AdvancedLogin, AdvancedLogin),
    VL_BOOLEAN(FilterAddress, FilterAddress),
    VL_BOOLEAN(Maximized, Maximized),
    VL_BOOLEAN(RunWizard, RunWizard),
    VL_BOOLEAN(SectionDescr, SectionDescr),
    VL_TEXT(SkinName, SkinName),
    VL_BOOLEAN(StatusBar, StatusBar),
    VL_BOOLEAN(ToolBar, ToolBar),
    VL_BOOLEAN(ToolBarCaptions, ToolBarCaptions),
    VL_TEXT(DefaultAnnivers, DefaultAnnivers),
    VL_TEXT(DefaultCity, DefaultCity),
    VL_TEXT(DefaultContact, DefaultContact),
    VL_TEXT(DefaultCountry, DefaultCountry),
    VL_TEXT(DefaultProvince, DefaultProvince),
    VL_BOOLEAN(UseDefaultVal, UseDefaultVal),
    VL_BOOLEAN(ShowSunTime, ShowSunTime),
    VL_BOOLEAN(ExchangeRate, ExchangeRate),
    VL_BOOLEAN(CalendarSummary, CalendarSummary),
    VL_LIST(InfoCenters, InfoCenters),
    VL_BOOLEAN(InfoAutoHide, InfoAutoHide),
    VL_BOOLEAN(InfoDescription, InfoDescription),
    VL_INTEGER(InfoDescrSize, InfoDescrSize),
    VL_INTEGER(InfoMaxCount, InfoMaxCount),
    VL_BOOLEAN(InfoSummary, InfoSummary),
    VL_BOOLEAN(MailSummary, MailSummary),
    VL_LIST(WeatherLocations, WeatherLocations),
    VL_BOOLEAN(WeatherSummary, WeatherSummary),
    VL_TIME(CalBeginWork, CalBeginWork),
    VL_TIME(CalEndWork, CalEndWork),
    VL_INTEGER(CalGranularity, CalGranularity),
    VL_ENUM(CalStartOfWeek, CalStartOfWeek, DayOfWeekNames),
    VL_SET(CalOffDays, CalOffDays, DayOfWeekNames),
    VL_BOOLEAN(CategoriesColored, CategoriesColored),
    VL_BOOLEAN(TasksColored, TasksColored),
    VL_BOOLEAN(AppointmColored, AppointmColored),
    VL_ENUM(CalView, CalView, CalViewNames),
    VL_ENUM(CalLastView, CalLastView, CalLastViewNames),
    VL_TEXT(Company, Company),
    VL_LIST(UserAddress, UserAddress),
    VL_TEXT(UserCellPhone, UserCellPhone),
    VL_TEXT(UserName, UserName),
    VL_ENUM(SMSType, SMSType, SMSTypeNames),
    VL_TEXT(SMSSender, SMSSender),
    VL_INTEGER(PhoneType, PhoneType),
    VL_TEXT(PhoneApplication, PhoneApplication),
    VL_TEXT(PhoneAppParams, PhoneAppParams),
    VL_INTEGER(PhoneNumFormat, PhoneNumFormat),
    VL_INTEGER(PhoneComPortNo, PhoneComPortNo),
    VL_BOOLEAN(BasicAuthentication, ProxyParams.BasicAuthentication),
    VL_TEXT(ProxyPassword, ProxyParams.Password),
    VL_INTEGER(ProxyPort, ProxyParams.Port),
    VL_TEXT(ProxyServer, ProxyParams.Host),
    VL_TEXT(ProxyUsername, ProxyParams.Username),
    VL_BOOLEAN(AlarmSound, AlarmSound),
    VL_TEXT(AlarmSoundName, AlarmSoundName),
    VL_BOOLEAN(NewMailSound, NewMailSound),
    VL_TEXT(NewMailSoundName, NewMailSoundName),
    VL_BOOLEAN(HourClock, HourClock),
    VL_INTEGER(MaxMailThreads, MaxMailThreads),
    VL_BOOLEAN(EmptyTrashOnExit, EmptyTrashOnExit),
    VL_BOOLEAN(RecvHeaders, RecvHeaders),
    VL_INTEGER(MsgSendFormat, MsgSendFormat),
    VL_BOOLEAN(SaveInSentItems, SaveInSentItems),
    VL_BOOLEAN(UpdateAddressBook, UpdateAddressBook),
    VL_BOOLEAN(ExpandFoldersTree, ExpandFoldersTree),
    VL_BOOLEAN(SendRecvStatus, SendRecvStatus),
    VL_INTEGER(MailLayout, MailLayout),
    VL_BOOLEAN(UseInternalViewer, UseInternalViewer),
    VL_TEXT(MsgViewFontName, MsgViewFontName),
    VL_INTEGER(MsgViewFontSize, MsgViewFontSize),
    VL_BOOLEAN(HTMLAsPlainText, HTMLAsPlainText),
    VL_BOOLEAN(ColorConversation, ColorConversation),
    VL_BOOLEAN(DecQuotedText, DecQuotedText),
    VL_INTEGER(OddQuotedTextColor, OddQuotedTextColor),
    VL_INTEGER(EvenQuotedTextColor, EvenQuotedTextColor),
    VL_BOOLEAN(GraphicsViewer, GraphicsViewer),
    VL_BOOLEAN(ShowGraphics, ShowGraphics),
    VL_BOOLEAN(MarkPreviewAsRead, MarkPreviewAsRead),
    VL_INTEGER(MarkPreviewAsReadAfter, MarkPreviewAsReadAfter),
    VL_TEXT(DefaultStationery, DefaultStationery),
    VL_TEXT(PlainTextFontName, PlainTextFontName),
    VL_INTEGER(PlainTextFontSize, PlainTextFontSize),
    VL_TEXT(HTMLFontName, HTMLFontName),
    VL_INTEGER(HTMLFontSize, HTMLFontSize),
    VL_BOOLEAN(AddVCard, AddVCard),
    VL_TEXT(VCardName, VCardName),
    VL_BOOLEAN(ReplaceEmoticons, ReplaceEmoticons),
    VL_BOOLEAN(SignAllMsg, SignAllMsg),
    VL_BOOLEAN(NotSignReFwd, NotSignReFwd),
    VL_BOOLEAN(IncludeReplyMsg, IncludeReplyMsg),
    VL_BOOLEAN(AskBeforeInclude, AskBeforeInclude),
    VL_BOOLEAN(Quotation, Quotation),
    VL_INTEGER(QuoteChar, QuoteChar),
    VL_INTEGER(QuoteStyle, QuoteStyle),
    VL_BOOLEAN(ReplyInOriginFormat, ReplyInOriginFormat),
    VL_BOOLEAN(RequestReceipt, RequestReceipt),
    VL_INTEGER(SendReadReceipt, SendReadReceipt),
    VL_INTEGER(BlockExtImages, BlockExtImages),
    VL_BOOLEAN(BlockIFrames, BlockIFrames),
    VL_BOOLEAN(LoadActiveXCtls, LoadActiveXCtls),
    VL_BOOLEAN(RunActiveXCtls, RunActiveXCtls),
    VL_BOOLEAN(RunScripts, RunScripts),
    VL_BOOLEAN(RunJava, RunJava),
    VL_BOOLEAN(AntiSpamActive, AntiSpamActive),
    VL_INTEGER(AntiSpamScore, AntiSpamScore),
    VL_BOOLEAN(DeleteSpam, DeleteSpam),
    VL_INTEGER(DeleteSpamScore, DeleteSpamScore),
    VL_BOOLEAN(DeleteSpamAfter, DeleteSpamAfter),
    VL_INTEGER(DeleteSpamPeriod, DeleteSpamPeriod),
    VL_BOOLEAN(MoveSpamIfMarked, MoveSpamIfMarked),
    VL_BOOLEAN(AntiSpamAutoLearn, AntiSpamAutoLearn),
    VL_BOOLEAN(IncludeWhiteList, IncludeWhiteList),
    VL_BOOLEAN(AutoUpdateWhiteList, AutoUpdateWhiteList),
    VL_BOOLEAN(KnownAsWhiteList, KnownAsWhiteList),
    VL_BOOLEAN(IncludeBlackList, IncludeBlackList),
    VL_BOOLEAN(AutoUpdateBlackList, AutoUpdateBlackList),
    VL_BOOLEAN(UnknownAsBlackList, UnknownAsBlackList),
    VL_LIST(BlockedCountries, BlockedCountries),
    VL_LIST(BlockedLanguages, BlockedLanguages),
    VL_BOOLEAN(BlockHeaders, BlockHeaders),
    VL_LIST(BlockedHeaders, BlockedHeaders),
    VL_BOOLEAN(LogDeletedSpam, LogDeletedSpam),
    VL_INTEGER(LogExpireDays, LogExpireDays),
    VL_BOOLEAN(MinimizeOnClose, MinimizeOnClose),
    VL_BOOLEAN(CheckMailOnStart, CheckMailOnStart),
    VL_BOOLEAN(CheckNewMail, CheckNewMail),
    VL_INTEGER(CheckMailFreq, CheckMailFreq),
    VL_INTEGER(CheckMailFreqUnit, CheckMailFreqUnit),
    VL_BOOLEAN(CheckAlarm, CheckAlarm),
    VL_INTEGER(CheckAlarmFreq, CheckAlarmFreq),
    VL_INTEGER(CheckAlarmFreqUnit, CheckAlarmFreqUnit),
    VL_TEXT(NTPHost, NTPHost),
    VL_INTEGER(NTPTimeout, NTPTimeout),
    VL_BOOLEAN(TimeSync, TimeSync),
    VL_INTEGER(TimeSyncFreq, TimeSyncFreq),
    VL_INTEGER(TimeSyncFreqUnit, TimeSyncFreqUnit),
    VL_BOOLEAN(DetectClipboardMonitor, DetectClipboardMonitor),
    VL_BOOLEAN(AutoTypeGlobal, AutoTypeGlobal),
    VL_INTEGER(AutoTypeGlobalHK, AutoTypeGlobalHK),
    VL_BOOLEAN(AutoTypeSelected, AutoTypeSelected),
    VL_INTEGER(AutoTypeSelectedHK, AutoTypeSelectedHK),
    VL_BOOLEAN(AutoTypeUser, AutoTypeUser),
    VL_INTEGER(AutoTypeUserHK, AutoTypeUserHK),
    VL_BOOLEAN(AutoTypePassword, AutoTypePassword),
    VL_INTEGER(AutoTypePasswordHK, AutoTypePasswordHK),
    VL_BOOLEAN(OpenSafe, OpenSafe),
    VL_INTEGER(OpenSafeHK, OpenSafeHK),
    VL_SET(AddressPrintOptions, AddressPrintOptions, AddressPrintOptionNames),
    VL_BOOLEAN(PrintHeader, PrintHeader),
    VL_TEXT(HeaderText, HeaderText),
    VL_TEXT(HeaderFontName, HeaderFont.Name),
    VL_INTEGER(HeaderFontSize, HeaderFont.Size),
    VL_SET(HeaderFontStyle, HeaderFont.Style, FontStyleNames),
    VL_INTEGER(HeaderFontColor, HeaderFont.Color),
    VL_TEXT(BodyFontName, BodyFont.Name),
    VL_INTEGER(BodyFontSize, BodyFont.Size),
    VL_SET(BodyFontStyle, BodyFont.Style, FontStyleNames),
    VL_INTEGER(BodyFontColor, BodyFont.Color),
};
// clang-format on

}  // namespace

std::span<const TSettingKey> SettingsCatalogue() { return kCatalogue; }

const TSettingKey* FindSettingKey(QStringView name) {
  for (const TSettingKey& key : kCatalogue)
    if (name == QLatin1StringView(key.Name)) return &key;
  return nullptr;
}

}  // namespace vl
