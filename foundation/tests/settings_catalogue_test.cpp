// The settings catalogue against the key list of the settings file: every key
// in stored order with its type, width and default, and a save/load round
// trip of every key through the XML storage.
#include "foundation/settings_catalogue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "foundation/known_folders.h"
#include "foundation/settings_types.h"
#include "foundation/text_codec.h"
#include "foundation/vl_settings.h"
#include "foundation/xml_app_storage.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

using K = TSettingKind;

// Integer widths of the fields.
enum Width { kNone, k8, k16, k32 };

// One expected key. Enumerations and sets are given by name in names, other kinds by value, so the
// table does not depend on the numbering of enumerators.
struct Row {
  const char* name;
  K kind;
  // Set for integers alone; kNone makes the order test skip the range check.
  Width width = kNone;
  TSettingValue value = false;  // the default; unused when computed
  QStringList names;            // enumeration value or set members, by name
  bool computed = false;        // default depends on the machine: checked apart
};

Row B(const char* name, bool value) { return {name, K::Boolean, kNone, value, {}, false}; }
// The value is a 64-bit integer whatever the stored width, because catalogue integers travel in
// that type. The width serves to check the permitted range.
Row I(const char* name, std::int64_t value, Width width = k32) { return {name, K::Integer, width, value, {}, false}; }
// Converted to QString here so that the variant holds the same alternative that the key's Get
// returns.
Row T(const char* name, const char* value) { return {name, K::Text, kNone, QString::fromUtf8(value), {}, false}; }
// Times are fractions of a day, so 17 hours become 17 / 24.0, about 0.7083. The divisor must stay
// a floating-point number, or whole hours would divide to 0.
Row M(const char* name, int hours) { return {name, K::Time, kNone, hours / 24.0, {}, false}; }
Row E(const char* name, const char* value) { return {name, K::Enumeration, kNone, false, {QString::fromUtf8(value)}, false}; }
Row S(const char* name, QStringList members) { return {name, K::Set, kNone, false, members, false}; }
Row L(const char* name, QStringList items) { return {name, K::List, kNone, items, {}, false}; }
// The false is a filler that is not compared. These defaults are checked one by one at the end of
// the defaults test.
Row X(const char* name, K kind) { return {name, kind, kNone, false, {}, true}; }

// Shift is 2000h and Ctrl is 4000h, together 24576. Adding a key code gives the stored shortcut:
// with 'A', which is 65, it is 24641.
constexpr std::int64_t kCtrlShift = 0x2000 + 0x4000;

// The key list of the settings file, in stored order.
const std::vector<Row>& ExpectedKeys() {
  // Rows are matched to the catalogue by position, so a new setting belongs at its stored place;
  // anywhere else, the rows in between would fail as well. The table is built on first use and
  // shared by reference afterwards.
  static const std::vector<Row> rows = {
      B("AutomaticCompact", false), B("AutomaticRepair", true), X("BackupFolder", K::Text),
      B("BackupOnExit", false), E("BackupType", "btNone"), I("BackupAfter", 7), M("BackupTime", 17),
      S("BackupDays", {"bdFriday"}), B("CompactOnExit", false), I("DefaultSection", 0, k8),
      X("ProgramFolder", K::Text), B("ReportErrors", true), B("AdvancedLogin", false), B("FilterAddress", false),
      B("Maximized", true), B("RunWizard", true), B("SectionDescr", true), T("SkinName", "Crayon"),
      B("StatusBar", true), B("ToolBar", true), B("ToolBarCaptions", true),
      // Defaults of new entries.
      T("DefaultAnnivers", ""), T("DefaultCity", ""), T("DefaultContact", ""), T("DefaultCountry", ""),
      T("DefaultProvince", ""), B("UseDefaultVal", true),
      // Summary page.
      B("ShowSunTime", true), B("ExchangeRate", true), B("CalendarSummary", true), X("InfoCenters", K::List),
      B("InfoAutoHide", true), B("InfoDescription", true), I("InfoDescrSize", 1), I("InfoMaxCount", 5),
      B("InfoSummary", true), B("MailSummary", true), L("WeatherLocations", {"EPWA=Warszawa"}),
      B("WeatherSummary", true),
      // Calendar and tasks.
      M("CalBeginWork", 8), M("CalEndWork", 16), I("CalGranularity", 1, k8), E("CalStartOfWeek", "dowMonday"),
      S("CalOffDays", {"dowSunday", "dowSaturday"}), B("CategoriesColored", false), B("TasksColored", true),
      B("AppointmColored", true), E("CalView", "cvLastOpened"), E("CalLastView", "clvDay"),
      // The user.
      T("Company", ""), L("UserAddress", {}), T("UserCellPhone", ""), X("UserName", K::Text),
      // SMS and telephony.
      E("SMSType", "smsByWebGate"), T("SMSSender", ""), I("PhoneType", 1, k8), T("PhoneApplication", ""),
      T("PhoneAppParams", ""), I("PhoneNumFormat", 1, k8), I("PhoneComPortNo", 1),
      // Proxy.
      B("BasicAuthentication", false), T("ProxyPassword", ""), I("ProxyPort", 0), T("ProxyServer", ""),
      T("ProxyUsername", ""),
      // Sounds and the clock.
      B("AlarmSound", true), X("AlarmSoundName", K::Text), B("NewMailSound", true), X("NewMailSoundName", K::Text),
      B("HourClock", false),
      // Mail.
      I("MaxMailThreads", 2), B("EmptyTrashOnExit", false), B("RecvHeaders", false), I("MsgSendFormat", 2, k8),
      B("SaveInSentItems", true), B("UpdateAddressBook", false), B("ExpandFoldersTree", true),
      B("SendRecvStatus", true), I("MailLayout", 3, k8), B("UseInternalViewer", false),
      T("MsgViewFontName", "Arial CE"), I("MsgViewFontSize", 2), B("HTMLAsPlainText", false),
      B("ColorConversation", true), B("DecQuotedText", false), I("OddQuotedTextColor", 0x000080),
      I("EvenQuotedTextColor", 0x800080), B("GraphicsViewer", false), B("ShowGraphics", true),
      B("MarkPreviewAsRead", true), I("MarkPreviewAsReadAfter", 1), T("DefaultStationery", ""),
      T("PlainTextFontName", "Arial"), I("PlainTextFontSize", 10), T("HTMLFontName", "Arial"), I("HTMLFontSize", 2),
      B("AddVCard", false), T("VCardName", ""), B("ReplaceEmoticons", false), B("SignAllMsg", false),
      B("NotSignReFwd", true), B("IncludeReplyMsg", true), B("AskBeforeInclude", true), B("Quotation", true),
      I("QuoteChar", 62, k8), I("QuoteStyle", 1, k8), B("ReplyInOriginFormat", true), B("RequestReceipt", false),
      I("SendReadReceipt", 1, k8), I("BlockExtImages", 1, k8), B("BlockIFrames", true), B("LoadActiveXCtls", false),
      B("RunActiveXCtls", false), B("RunScripts", false), B("RunJava", false),
      // Spam filter.
      B("AntiSpamActive", false), I("AntiSpamScore", 50), B("DeleteSpam", false), I("DeleteSpamScore", 90),
      B("DeleteSpamAfter", false), I("DeleteSpamPeriod", 14), B("MoveSpamIfMarked", true),
      B("AntiSpamAutoLearn", true), B("IncludeWhiteList", true), B("AutoUpdateWhiteList", true),
      B("KnownAsWhiteList", true), B("IncludeBlackList", true), B("AutoUpdateBlackList", true),
      B("UnknownAsBlackList", false), L("BlockedCountries", {}), L("BlockedLanguages", {}), B("BlockHeaders", true),
      L("BlockedHeaders", {"X-WP-SPAM=YES", "X-OnetAntySpam=TAK"}), B("LogDeletedSpam", true),
      I("LogExpireDays", 14),
      // Timers, start-up and time synchronisation.
      B("MinimizeOnClose", true), B("CheckMailOnStart", true), B("CheckNewMail", true), I("CheckMailFreq", 15),
      I("CheckMailFreqUnit", 0, k8), B("CheckAlarm", true), I("CheckAlarmFreq", 1), I("CheckAlarmFreqUnit", 0, k8),
      X("NTPHost", K::Text), I("NTPTimeout", 30), B("TimeSync", false), I("TimeSyncFreq", 1),
      I("TimeSyncFreqUnit", 1, k8), B("DetectClipboardMonitor", true),
      // Password safe hot keys.
      B("AutoTypeGlobal", false), I("AutoTypeGlobalHK", kCtrlShift + 'A', k16), B("AutoTypeSelected", false),
      I("AutoTypeSelectedHK", kCtrlShift + 'L', k16), B("AutoTypeUser", false),
      I("AutoTypeUserHK", kCtrlShift + 'I', k16), B("AutoTypePassword", false),
      I("AutoTypePasswordHK", kCtrlShift + 'H', k16), B("OpenSafe", false), I("OpenSafeHK", kCtrlShift + 'S', k16),
      // Printing.
      S("AddressPrintOptions", {"apoPrivContacts", "apoHomeAddress", "apoHomeContacts", "apoWork",
                                "apoWorkContacts", "apoAnnivers", "apoConnections", "apoAdditions"}),
      B("PrintHeader", true), T("HeaderText", ""), T("HeaderFontName", "Times New Roman CE"),
      I("HeaderFontSize", 20), S("HeaderFontStyle", {"fsBold", "fsItalic"}), I("HeaderFontColor", 0),
      T("BodyFontName", "Arial CE"), I("BodyFontSize", 8), S("BodyFontStyle", {}), I("BodyFontColor", 0),
  };
  return rows;
}

// Turns member names into the bit mask a set is stored as: the name's index in ValueNames is its
// bit, so a member at index 3 adds 8. An empty list gives 0.
std::int64_t MaskOf(const TSettingKey& key, const QStringList& members) {
  std::int64_t mask = 0;
  for (const QString& member : members) {
    const qsizetype index = key.ValueNames().indexOf(member);
    EXPECT_GE(index, 0) << key.Name << ": " << member.toStdString();
    // The expectation above reports an unknown name but does not stop the test, and shifting by -1
    // would be undefined.
    if (index >= 0) mask |= std::int64_t{1} << index;
  }
  return mask;
}

class SettingsCatalogueTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with folders outside
  // the temporary home.
  void SetUp() override { ASSERT_TRUE(home_.IsValid()); }
  testing::IsolatedHome home_;
};

TEST_F(SettingsCatalogueTest, EveryKeyInStoredOrderWithItsType) {
  const auto catalogue = SettingsCatalogue();
  const auto& expected = ExpectedKeys();
  // This must stop the test on a mismatch, because the loop indexes both lists by the expected
  // size.
  ASSERT_EQ(catalogue.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(catalogue[i].Name, expected[i].name) << "position " << i;
    EXPECT_EQ(catalogue[i].Kind, expected[i].kind) << expected[i].name;
    // The lookup must return the address of this very element, not an equal copy. That also
    // exposes duplicate names, since one of the two would be found at the other's place.
    EXPECT_EQ(FindSettingKey(QString::fromLatin1(expected[i].name)), &catalogue[i]);
    if (expected[i].width == kNone) continue;
    // Eight-bit keys run from 0 to 255 and sixteen-bit keys from 0 to 65535. The 32-bit ones are
    // signed, so they alone have a negative minimum.
    const std::int64_t maximum = expected[i].width == k8 ? 255 : expected[i].width == k16 ? 65535 : INT32_MAX;
    const std::int64_t minimum = expected[i].width == k32 ? INT32_MIN : 0;
    EXPECT_EQ(catalogue[i].Maximum, maximum) << expected[i].name;
    EXPECT_EQ(catalogue[i].Minimum, minimum) << expected[i].name;
  }
  // RunAtStartup is a setting without a key, so it is not found. The second lookup shows that
  // names are case-sensitive.
  EXPECT_EQ(FindSettingKey(u"RunAtStartup"), nullptr);
  EXPECT_EQ(FindSettingKey(u"automaticcompact"), nullptr);
}

TEST_F(SettingsCatalogueTest, EveryKeysDefault) {
  TVlSettings settings;
  settings.SetDefaults();
  for (const Row& row : ExpectedKeys()) {
    const TSettingKey* key = FindSettingKey(QString::fromLatin1(row.name));
    ASSERT_NE(key, nullptr) << row.name;
    if (row.computed) continue;
    // Comparing variants needs the same alternative as well as the same value, so a key that
    // returns the wrong type fails even if the number looks right.
    const TSettingValue actual = key->Get(settings);
    switch (row.kind) {
      case K::Enumeration: {
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(actual)) << row.name;
        const std::int64_t ordinal = std::get<std::int64_t>(actual);
        // Checked before the ordinal is used as an index on the next line.
        ASSERT_LT(ordinal, key->ValueNames().size()) << row.name;
        EXPECT_EQ(key->ValueNames()[ordinal], row.names.front()) << row.name;
        break;
      }
      case K::Set:
        EXPECT_EQ(actual, TSettingValue(MaskOf(*key, row.names))) << row.name;
        break;
      case K::List:
        // The text after the comparison is evaluated only when the check fails.
        EXPECT_EQ(actual, row.value) << row.name << " " << ::testing::PrintToString(std::get<QStringList>(actual));
        break;
      case K::Text:
        EXPECT_EQ(actual, row.value) << row.name << " " << std::get<QString>(actual).toStdString();
        break;
      default:
        // Booleans, integers and times end up here. Times are compared exactly, so the default has
        // to be the same double that hours / 24.0 gives.
        EXPECT_EQ(actual, row.value) << row.name;
        break;
    }
  }
  // Defaults that depend on this machine and user.
  EXPECT_EQ(settings.BackupFolder, GetAppDataDir() + QStringLiteral("/Kopia zapasowa/"));
  // Proves that the computed folder follows the temporary home and not the real user's.
  EXPECT_TRUE(settings.BackupFolder.startsWith(home_.Root()));
  EXPECT_EQ(settings.ProgramFolder, GetProgramFolder());
  EXPECT_EQ(settings.UserName, GetCurrentUserName());
  // The relative name is appended without a separator, so ProgramFolder has to end with one.
  EXPECT_EQ(settings.AlarmSoundName, settings.ProgramFolder + QStringLiteral("Sounds/whistleshort.wav"));
  EXPECT_EQ(settings.NewMailSoundName, settings.ProgramFolder + QStringLiteral("Sounds/truckhorn.wav"));
  EXPECT_FALSE(settings.NTPHost.isEmpty());
  ASSERT_EQ(settings.InfoCenters.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(settings.GetInfoCenterName(i).isEmpty());
    const QUrl url(settings.GetInfoCenterURL(i));
    // The prefix accepts both http and https.
    EXPECT_TRUE(url.isValid() && url.scheme().startsWith(u"http")) << settings.InfoCenters[i].toStdString();
  }
  // Settings without a key.
  EXPECT_TRUE(settings.LazyWrites);
  EXPECT_TRUE(settings.ParallelTransfer);
  EXPECT_FALSE(settings.RunAtStartup);
  EXPECT_EQ(settings.LastSaveFolder, GetPersonalDir());
  EXPECT_EQ(settings.GraphicsMasks, QStringLiteral("*.bmp,*.gif,*.jpg,*.jpeg,*.png,*.ico"));
}

// A value of the key's type that differs from its default.
TSettingValue OtherValue(const TSettingKey& key, const TSettingValue& current, const QString& existingFile) {
  const QString name = QString::fromLatin1(key.Name);
  switch (key.Kind) {
    case K::Boolean:
      return !std::get<bool>(current);
    case K::Integer:
      // 254 fits the range and is no 8-bit key's default, the largest being 62. The 16-bit value
      // uses Q, which no default shortcut has.
      if (key.Maximum == 255) return std::int64_t{254};
      if (key.Maximum == 65535) return std::int64_t{kCtrlShift + 'Q'};
      // A large negative number shows that sign and full width survive. The name's length varies
      // it between keys: ProxyPort, with 9 letters, gets -1999999991.
      return std::int64_t{-2000000000} + static_cast<std::int64_t>(name.size());
    case K::Text:
      if (name.endsWith(u"SoundName")) return existingFile;
      // The markup characters, quotes, Polish letters and trailing blank all have to survive the
      // XML file. Including the key's name makes each text different, so two mixed-up keys would
      // be noticed.
      return QStringLiteral("Wartość <%1> & \"zażółć\" ").arg(name);
    case K::Time:
      // Half past one is 0.5625 of a day, which a double holds exactly.
      return 13.5 / 24.0;
    case K::Enumeration:
      return static_cast<std::int64_t>(key.ValueNames().size() - 1);
    case K::Set:
      // Flips each member except the first. With seven members and a current mask of 32, 127 ^ 32
      // is 95, and the final ^ 1 gives 94. A set of two or more members therefore always changes.
      return ((std::int64_t{1} << key.ValueNames().size()) - 1) ^ std::get<std::int64_t>(current) ^ 1;
    case K::List:
      // The empty item in the middle checks that blank entries keep their place and are not
      // dropped.
      return QStringList{name + QStringLiteral("=1"), QString(), QStringLiteral("ąę <x>")};
  }
  return current;
}

TEST_F(SettingsCatalogueTest, SaveThenLoadGivesBackEveryKey) {
  const QString sound = home_.Path(QStringLiteral("sounds")) + QStringLiteral("/ding.wav");
  {
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString fileName = home_.Path(QStringLiteral("identity")) + QStringLiteral("/velmo_db.xml");

  TVlSettings defaults;
  defaults.SetDefaults();
  TVlSettings source;
  source.SetDefaults();
  for (const TSettingKey& key : SettingsCatalogue()) {
    // Set reports whether it accepted the value. Stopping here matters, because a refused value
    // would leave the default in place and weaken the comparison after loading.
    ASSERT_TRUE(key.Set(source, OtherValue(key, key.Get(source), sound))) << key.Name;
    // Every key but the one-value enumeration now differs from its default.
    if (QLatin1StringView(key.Name) != "SMSType") {
      EXPECT_NE(key.Get(source), key.Get(defaults)) << key.Name;
    }
  }
  TVlXmlStorage storage(fileName);
  source.AppStorage = &storage;
  source.AppStoragePath = QStringLiteral("Settings\\");
  source.Save();
  ASSERT_TRUE(storage.Flush());

  TVlXmlStorage reread(fileName);
  // SetDefaults is not called on this object: what it holds after Load comes from Load itself. As
  // the saved values differ from the defaults, a key that was skipped would show up below.
  TVlSettings loaded;
  loaded.AppStorage = &reread;
  loaded.AppStoragePath = QStringLiteral("Settings\\");
  loaded.Load();
  for (const TSettingKey& key : SettingsCatalogue()) {
    if (QLatin1StringView(key.Name) == "ProgramFolder") continue;  // written, never read back
    EXPECT_EQ(key.Get(loaded), key.Get(source)) << key.Name;
  }
  // Several keys write into one structure, such as ProxyPassword into ProxyParams, so the
  // structures are also compared whole.
  EXPECT_EQ(loaded.ProxyParams, source.ProxyParams);
  EXPECT_EQ(loaded.HeaderFont, source.HeaderFont);
  EXPECT_EQ(loaded.BodyFont, source.BodyFont);
  EXPECT_EQ(reread.Path(), QString());  // the storage path is restored
}

TEST_F(SettingsCatalogueTest, TheFileHoldsBooleanWordsAndNoPlainPassword) {
  const QString fileName = home_.Path(QStringLiteral("identity")) + QStringLiteral("/velmo_db.xml");
  TVlSettings settings;
  settings.SetDefaults();
  settings.ProxyParams.Password = QStringLiteral("Tajne hasło");
  TVlXmlStorage storage(fileName);
  settings.AppStorage = &storage;
  settings.AppStoragePath = QStringLiteral("Settings\\");
  settings.Save();
  ASSERT_TRUE(storage.Flush());

  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The raw bytes are searched instead of reading through the storage, which would hide a change
  // in how values are written.
  const QByteArray raw = file.readAll();
  EXPECT_TRUE(raw.contains("<AutomaticCompact>FALSE</AutomaticCompact>"));
  EXPECT_TRUE(raw.contains("<AutomaticRepair>TRUE</AutomaticRepair>"));
  EXPECT_TRUE(raw.contains("<BackupDays>[bdFriday]</BackupDays>"));
  EXPECT_TRUE(raw.contains("<HeaderFontStyle>[fsBold,fsItalic]</HeaderFontStyle>"));
  // The searched part is plain ASCII, so it would look the same in UTF-8 and in Windows-1250.
  EXPECT_FALSE(raw.contains("Tajne")) << raw.constData();
  EXPECT_FALSE(raw.contains("RunAtStartup"));
  // Shortcuts as key code + 2000h (Shift) + 4000h (Ctrl), colours with red in
  // the low byte, times as day fractions, lists as numbered items.
  EXPECT_TRUE(raw.contains("<AutoTypeGlobalHK>24641</AutoTypeGlobalHK>"));
  EXPECT_TRUE(raw.contains("<OddQuotedTextColor>128</OddQuotedTextColor>"));
  // 800080h is 128 * 65536 + 128, which is 8388736.
  EXPECT_TRUE(raw.contains("<EvenQuotedTextColor>8388736</EvenQuotedTextColor>"));
  // Eight hours are a third of a day, which has no exact double; seventeen digits are enough to
  // read the same double back.
  EXPECT_TRUE(raw.contains("<CalBeginWork>0.33333333333333331</CalBeginWork>"));
  EXPECT_TRUE(raw.contains("<Item0>EPWA=Warszawa</Item0>"));
  EXPECT_TRUE(raw.contains("<HeaderFontName>Times New Roman CE</HeaderFontName>"));
  storage.SetPath(QStringLiteral("Settings"));
  const QByteArray stored = storage.ReadString(QStringLiteral("ProxyPassword"), {}).toLatin1();
  EXPECT_EQ(stored.size() % 4, 0);
  // Comparing with a new call works because EncryptString gives the same output for the same
  // input.
  EXPECT_EQ(stored, EncryptString(QByteArray("Tajne has\xb3o")));
  // The byte B3 is ł in Windows-1250. The password is therefore converted to that code page before
  // it is encrypted; in UTF-8 this letter would take two bytes.
  EXPECT_EQ(DecryptString(stored), QByteArray("Tajne has\xb3o"));  // Windows-1250 bytes
}

}  // namespace
}  // namespace vl
