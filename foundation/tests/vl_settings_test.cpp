// The settings object: loading rules for missing and odd values, Assign for
// workers, the "name=value" list helpers and the autostart entry.
#include "foundation/vl_settings.h"

#include <gtest/gtest.h>

#include <thread>

#include <QDir>
#include <QFile>

#include "foundation/autostart_entry.h"
#include "foundation/message_table.h"
#include "foundation/settings_catalogue.h"
#include "foundation/xml_app_storage.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// The fixture ties a settings object to an XML storage inside an isolated home folder. LoadFrom
// writes a document, lets the storage parse it and then loads the settings from the storage; tests
// of saving go the other way and need a Flush before the file can be inspected. Warnings are
// collected as "title|text" for the tests to check. The storage is declared before the settings
// that point to it and so outlives them, and the home folder is declared before both.
class VlSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.IsValid());
    settings_.AppStorage = &storage_;
    // The path names the element below the root that holds the values, with a backslash as the
    // separator. It has to agree with the Settings element that LoadFrom writes, or the loads
    // would find only defaults.
    settings_.AppStoragePath = QStringLiteral("Settings\\");
    settings_.OnWarning = [this](const QString& title, const QString& text) { warnings_.append(title + u'|' + text); };
  }
  QString FileName() const { return home_.Path(QStringLiteral("identity")) + QStringLiteral("/velmo_db.xml"); }
  // Writes a settings file with the given elements under Settings, then loads it.
  void LoadFrom(const QByteArray& elements) {
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<?xml version=\"1.0\"?>\n<Configuration><Settings>" + elements + "</Settings></Configuration>");
    // Closing flushes the buffered text; the storage opens the same file by name on the next line.
    file.close();
    // Naming the file makes the storage read it, which is why LoadError can be checked straight
    // away. Without that check a typing error in a test's XML would look like a set of default
    // values.
    storage_.SetFileName(FileName());
    ASSERT_TRUE(storage_.LoadError().isEmpty()) << storage_.LoadError().toStdString();
    settings_.Load();
  }
  static void ExpectSameAsDefaults(const TVlSettings& settings) {
    TVlSettings defaults;
    defaults.SetDefaults();
    // Going through the catalogue means a newly added setting is compared without a change here,
    // and its name in the message tells which one differs.
    for (const TSettingKey& key : SettingsCatalogue()) EXPECT_EQ(key.Get(settings), key.Get(defaults)) << key.Name;
  }

  testing::IsolatedHome home_;
  TVlXmlStorage storage_;
  TVlSettings settings_;
  QStringList warnings_;
};

TEST_F(VlSettingsTest, WithoutAFileTheDefaultsStand) {
  // The fields are changed beforehand to show that Load resets what it does not find: RunAtStartup
  // goes in as true and must come out as false.
  settings_.AutomaticCompact = true;
  settings_.RunAtStartup = true;
  storage_.SetFileName(FileName());
  settings_.Load();
  ExpectSameAsDefaults(settings_);
  EXPECT_FALSE(settings_.RunAtStartup);

  // An object without a storage is a legal state. Load then amounts to SetDefaults.
  TVlSettings unconnected;
  unconnected.Load();
  ExpectSameAsDefaults(unconnected);
  unconnected.Save();  // no storage: nothing happens
}

TEST_F(VlSettingsTest, BooleansInEverySpellingAndUnconvertibleValuesKeepDefaults) {
  // Good and bad values are mixed in one document to show that a bad one costs only its own field:
  // the settings after it are still read.
  LoadFrom("<AutomaticCompact>YES</AutomaticCompact><AutomaticRepair>n</AutomaticRepair>"
           "<Maximized>No</Maximized><HourClock>y</HourClock><RunWizard>perhaps</RunWizard>"
           "<BackupAfter>seven</BackupAfter><InfoMaxCount>12</InfoMaxCount>"
           "<BackupType>btWeekly</BackupType><CalView>cvMonth</CalView>"
           "<BackupDays>[bdMonday,bdSunday]</BackupDays><CalOffDays>[dowFunday]</CalOffDays>"
           "<BackupTime>0.25</BackupTime><CalEndWork>late</CalEndWork>");
  EXPECT_TRUE(settings_.AutomaticCompact);
  EXPECT_FALSE(settings_.AutomaticRepair);
  EXPECT_FALSE(settings_.Maximized);
  EXPECT_TRUE(settings_.HourClock);
  EXPECT_TRUE(settings_.RunWizard);
  // The 7 is the default, not a reading of the word "seven"; InfoMaxCount beside it is a number
  // really taken from the file.
  EXPECT_EQ(settings_.BackupAfter, 7);
  EXPECT_EQ(settings_.InfoMaxCount, 12);
  EXPECT_EQ(settings_.BackupType, btNone);
  EXPECT_EQ(settings_.CalView, cvMonth);
  EXPECT_EQ(settings_.BackupDays, (TBackupDays{bdMonday, bdSunday}));
  // "dowFunday" is no known name, so the default pair of days stands, not an empty set.
  EXPECT_EQ(settings_.CalOffDays, (TTFDaysOfWeek{dowSunday, dowSaturday}));
  EXPECT_DOUBLE_EQ(settings_.BackupTime, 0.25);
  // Times of day are fractions of a day: 0.25 is 06:00, and the default of 16.0 / 24.0 is 16:00.
  EXPECT_DOUBLE_EQ(settings_.CalEndWork, 16.0 / 24.0);
}

TEST_F(VlSettingsTest, NumbersTheFieldCannotHoldKeepTheDefault) {
  // Each number is valid as an integer but must also fit its field. Cut to eight bits, 300 would
  // become 44, a comma, as the quote character; 70000 is above the 16-bit maximum of 65535, and
  // 4000000000 above the signed 32-bit one. Such values are refused whole and never cut down.
  LoadFrom("<QuoteChar>300</QuoteChar><MailLayout>-1</MailLayout><OpenSafeHK>70000</OpenSafeHK>"
           "<AutoTypeUserHK>24650</AutoTypeUserHK><MaxMailThreads>4000000000</MaxMailThreads>"
           "<DefaultSection>9</DefaultSection>");
  EXPECT_EQ(settings_.QuoteChar, '>');
  EXPECT_EQ(settings_.MailLayout, 3);
  EXPECT_EQ(settings_.OpenSafeHK, CtrlShiftKey('S'));
  EXPECT_EQ(settings_.AutoTypeUserHK, 24650);
  EXPECT_EQ(settings_.MaxMailThreads, 2);
  // An ordinal inside the range is accepted for an enumeration: 9 is the stored value of sectSMS.
  EXPECT_EQ(settings_.DefaultSection, sectSMS);
}

TEST_F(VlSettingsTest, CheckMailOnStartFollowsCheckNewMailOnlyWhenMissing) {
  // With CheckMailOnStart missing, its value is taken from CheckNewMail, here false. Once the key
  // is stored, its own value decides, even when the two disagree.
  LoadFrom("<CheckNewMail>FALSE</CheckNewMail>");
  EXPECT_FALSE(settings_.CheckMailOnStart);
  LoadFrom("<CheckNewMail>FALSE</CheckNewMail><CheckMailOnStart>TRUE</CheckMailOnStart>");
  EXPECT_TRUE(settings_.CheckMailOnStart);
  LoadFrom("<CheckMailOnStart>FALSE</CheckMailOnStart>");
  EXPECT_FALSE(settings_.CheckMailOnStart);
  // The dependence runs one way only: a stored CheckMailOnStart does not affect CheckNewMail. The
  // false that the two earlier loads gave CheckNewMail is also gone, since each load starts again
  // from the defaults.
  EXPECT_TRUE(settings_.CheckNewMail);
}

TEST_F(VlSettingsTest, SpecialReadingRules) {
  const QString sound = home_.Path(QStringLiteral("sounds")) + QStringLiteral("/gong.wav");
  // Opening for writing creates an empty file, and the temporary closes it at the end of the
  // statement. Only its existence matters, because a stored sound path is kept if the file is
  // there and replaced by the default sound if not.
  QFile(sound).open(QIODevice::WriteOnly);
  LoadFrom("<AlarmSoundName>" + sound.toUtf8() + "</AlarmSoundName>" +
           "<NewMailSoundName>/no/such/file.wav</NewMailSoundName>"
           "<CalStartOfWeek>-1</CalStartOfWeek><ProgramFolder>/elsewhere/</ProgramFolder>");
  EXPECT_EQ(settings_.AlarmSoundName, sound);
  // ProgramFolder ends in a slash, so file names can be appended to it directly.
  EXPECT_EQ(settings_.NewMailSoundName, settings_.ProgramFolder + QStringLiteral("Sounds/truckhorn.wav"));
  EXPECT_EQ(settings_.CalStartOfWeek, dowMonday);
  // The program folder belongs to the running installation; a value for it in the settings file is
  // ignored.
  EXPECT_NE(settings_.ProgramFolder, QStringLiteral("/elsewhere/"));

  LoadFrom("<CalStartOfWeek>dowSunday</CalStartOfWeek>");
  EXPECT_EQ(settings_.CalStartOfWeek, dowSunday);
  // The first day of the week may be stored by name or by number, and 3 is dowWednesday. The -1 in
  // the first load names no day and ended as Monday.
  LoadFrom("<CalStartOfWeek>3</CalStartOfWeek>");
  EXPECT_EQ(settings_.CalStartOfWeek, dowWednesday);
}

TEST_F(VlSettingsTest, ProxyPasswordIsStoredEncodedAndMissingMeansEmpty) {
  settings_.SetDefaults();
  settings_.ProxyParams = TVlProxySettings{QStringLiteral("proxy.local"), 3128, QStringLiteral("jan"),
                                           QStringLiteral("zażółć gęślą"), true};
  storage_.SetFileName(FileName());
  settings_.Save();
  // Save only hands the values to the storage; Flush puts them into the file that is read next.
  ASSERT_TRUE(storage_.Flush());
  QFile file(FileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString raw = QString::fromUtf8(file.readAll());
  // The file must not show the password as typed, while the host name next to it stays readable.
  EXPECT_FALSE(raw.contains(QStringLiteral("zażółć")));
  EXPECT_TRUE(raw.contains(QStringLiteral("<ProxyServer>proxy.local</ProxyServer>")));

  TVlSettings loaded;
  // A second storage reads the file from disk, so the comparison cannot succeed on values still
  // held in memory by the first one.
  TVlXmlStorage reread(FileName());
  loaded.AppStorage = &reread;
  loaded.AppStoragePath = QStringLiteral("Settings\\");
  loaded.Load();
  EXPECT_EQ(loaded.ProxyParams, settings_.ProxyParams);

  // A password with characters outside Windows-1250 survives too.
  settings_.ProxyParams.Password = QStringLiteral("пароль€");
  settings_.Save();
  ASSERT_TRUE(storage_.Flush());
  // The second storage took its content when it was constructed. Without Reload it would still
  // return the earlier password.
  reread.Reload();
  loaded.Load();
  EXPECT_EQ(loaded.ProxyParams.Password, QStringLiteral("пароль€"));

  // The document has a proxy server but no password. The one loaded or set before must not linger
  // in the object.
  LoadFrom("<ProxyServer>p</ProxyServer>");
  EXPECT_TRUE(settings_.ProxyParams.Password.isEmpty());
}

TEST_F(VlSettingsTest, AssignGivesAWorkerAnIndependentCopy) {
  settings_.SetDefaults();
  settings_.ProgramFolder = QStringLiteral("/opt/velmo/");
  settings_.LastSaveFolder = QStringLiteral("/home/jan/Pobrane");
  settings_.BlockedHeaders.append(QStringLiteral("X-Spam=YES"));
  settings_.HeaderFont.Name = QStringLiteral("Liberation Serif");
  settings_.ProxyParams.Host = QStringLiteral("proxy");
  settings_.MaxMailThreads = 3;

  TVlSettings copy;
  // Both folders get their own values before Assign, so the later checks can tell "left alone"
  // from "copied".
  copy.ProgramFolder = QStringLiteral("/worker/");
  copy.LastSaveFolder = QStringLiteral("/worker/save");
  copy.Assign(settings_);
  for (const TSettingKey& key : SettingsCatalogue()) {
    // ProgramFolder is the one catalogue entry that Assign leaves out. LastSaveFolder is left out
    // too but needs no exception here: the two objects hold different values for it, so the loop
    // would fail if it were in the catalogue.
    if (QLatin1StringView(key.Name) == "ProgramFolder") continue;
    EXPECT_EQ(key.Get(copy), key.Get(settings_)) << key.Name;
  }
  EXPECT_EQ(copy.ProgramFolder, QStringLiteral("/worker/"));
  EXPECT_EQ(copy.LastSaveFolder, QStringLiteral("/worker/save"));
  // The link to the storage is not copied. A worker that calls Save on its copy therefore writes
  // nothing into the shared settings file.
  EXPECT_EQ(copy.AppStorage, nullptr);
  EXPECT_TRUE(copy.AppStoragePath.isEmpty());

  // The worker changes its copy on its own thread; the source stays as it was.
  const QStringList sourceHeaders = settings_.BlockedHeaders;
  // The lambda holds the copy by reference, so the copy must stay alive until the join. The append
  // comes first and guarantees that index 0 exists.
  std::thread worker([&copy] {
    copy.BlockedHeaders.append(QStringLiteral("X-Worker=1"));
    copy.BlockedHeaders[0] = QStringLiteral("changed");
    copy.HeaderFont.Name = QStringLiteral("Worker Font");
  });
  // The join must come before the checks: it ends the thread's writes and makes them visible here,
  // so that reading the copy is no data race.
  worker.join();
  EXPECT_EQ(settings_.BlockedHeaders, sourceHeaders);
  EXPECT_EQ(settings_.HeaderFont.Name, QStringLiteral("Liberation Serif"));
  EXPECT_EQ(copy.BlockedHeaders.size(), sourceHeaders.size() + 1);
}

TEST_F(VlSettingsTest, NameValueListHelpers) {
  // An entry is cut at its first equals sign, so the "=1" at the end of the address stays in the
  // URL. "News" has no equals sign and yields neither a name nor a URL, while an entry that begins
  // with one has an empty name but keeps its URL. Indexes outside the list, 3 and -1, give empty
  // texts instead of an error.
  settings_.InfoCenters = {QStringLiteral("News"), QStringLiteral("Kraj=https://a.example/rss?x=1"),
                           QStringLiteral("=https://b.example/")};
  settings_.WeatherLocations = {QStringLiteral("EPKK=Kraków"), QStringLiteral("EPGD")};
  struct Case {
    QString actual;
    QString expected;
  };
  const Case cases[] = {
      {settings_.GetInfoCenterName(0), QString()},
      {settings_.GetInfoCenterURL(0), QString()},
      {settings_.GetInfoCenterName(1), QStringLiteral("Kraj")},
      {settings_.GetInfoCenterURL(1), QStringLiteral("https://a.example/rss?x=1")},
      {settings_.GetInfoCenterName(2), QString()},
      {settings_.GetInfoCenterURL(2), QStringLiteral("https://b.example/")},
      {settings_.GetInfoCenterName(3), QString()},
      {settings_.GetInfoCenterURL(-1), QString()},
      {settings_.GetWeatherCode(0), QStringLiteral("EPKK")},
      {settings_.GetWeatherName(0), QStringLiteral("Kraków")},
      {settings_.GetWeatherCode(1), QString()},
      {settings_.GetWeatherName(1), QString()},
  };
  // The rows carry no label, so the index is the only hint to which one failed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

TEST_F(VlSettingsTest, RunAtStartupIsAnAutostartEntryWrittenOnSave) {
  const QString entry = TVlAutostartEntry::DefaultFileName();
  // The entry has to lie below the isolated home; otherwise the test would write and delete the
  // autostart entry of the user who runs it.
  EXPECT_TRUE(entry.startsWith(home_.Root()));
  settings_.SetDefaults();
  // The blank in the folder name makes the quotes in the expected Exec line necessary.
  settings_.ProgramFolder = QStringLiteral("/opt/Velmo Radevadiv/");
  settings_.RunAtStartup = true;
  storage_.SetFileName(FileName());
  // The autostart entry is written by Save itself and can be read at once. The settings storage is
  // flushed only further down, before the reload.
  settings_.Save();
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("\nExec=\"/opt/Velmo Radevadiv/Radevadiv\" /tray\n")) << text.constData();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(settings_.GetRunAtStartup());

  ASSERT_TRUE(storage_.Flush());
  settings_.Load();
  EXPECT_TRUE(settings_.RunAtStartup);

  settings_.RunAtStartup = false;
  // Saving with the switch off removes the file; it is not left behind as a disabled entry.
  settings_.Save();
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(settings_.GetRunAtStartup());
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
}

TEST_F(VlSettingsTest, AutostartFailuresAreWarningsAndSavingGoesOn) {
  // A file where the autostart folder should be: the entry cannot be written.
  const QString config = home_.Path(QStringLiteral("config"));
  // A plain file that occupies the folder's name makes creation fail even for a user whom file
  // permissions would not stop.
  QFile blocker(config + QStringLiteral("/autostart"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  settings_.SetDefaults();
  settings_.RunAtStartup = true;
  settings_.HourClock = true;
  storage_.SetFileName(FileName());
  settings_.Save();
  // One Save gives exactly one warning, and no exception reaches the caller.
  ASSERT_EQ(warnings_.size(), 1);
  EXPECT_EQ(warnings_[0], QStringLiteral("Velmo Radevadiv|") + MessageText(64258));
  storage_.SetPath(QStringLiteral("Settings"));
  // The fallback is false, so a result of true proves that the value was stored. The storage
  // answers from memory, and no Flush is needed.
  EXPECT_TRUE(storage_.ReadBoolean(QStringLiteral("HourClock"), false));  // keys after it were written
  EXPECT_TRUE(storage_.ValueStored(QStringLiteral("BodyFontColor")));
}

TEST_F(VlSettingsTest, SettingsFileOfAnIdentity) {
  const QString shared = home_.Root() + QStringLiteral("/data/Velmo Radevadiv/Settings/");
  struct Case {
    const char* name;
    const char* path;
    bool sharedMode;
    QString expected;
  };
  // In the ordinary mode the file lies in the identity's own folder, with backslashes turned into
  // slashes and no doubled slash at the end. In shared mode the folder is ignored and the name
  // becomes a single folder below Settings: separators change to underscores, and "..", which has
  // none, gets an underscore in front. No name can thus lead out of the shared folder.
  const Case cases[] = {
      {"Jan", "/srv/velmo/Jan", false, QStringLiteral("/srv/velmo/Jan/velmo_db.xml")},
      {"Jan", "/srv/velmo/Jan/", false, QStringLiteral("/srv/velmo/Jan/velmo_db.xml")},
      {"Jan", "D:\\Dane\\Jan", false, QStringLiteral("D:/Dane/Jan/velmo_db.xml")},
      {"Jan", "/srv/velmo/Jan", true, shared + QStringLiteral("Jan/velmo_db.xml")},
      {"Zażółć", "", true, shared + QStringLiteral("Zażółć/velmo_db.xml")},
      {"..", "", true, shared + QStringLiteral("_../velmo_db.xml")},
      {"../../x", "", true, shared + QStringLiteral(".._.._x/velmo_db.xml")},
      {"a\\b", "", true, shared + QStringLiteral("a_b/velmo_db.xml")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFileName(QString::fromUtf8(c.name), QString::fromUtf8(c.path), c.sharedMode), c.expected)
        << c.name << " " << c.path;
}

TEST(AutostartEntryTest, ExecValueQuotesThePath) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping meet here. Inside the quotes a dollar sign, a quote or a backslash gets
  // a backslash in front, and then the desktop file format doubles each backslash. One backslash
  // in the path so becomes two and then four, written as eight in the C++ literal. A percent sign
  // is doubled because it would start a field code, and a line break cannot be expressed in the
  // line, so the result is empty.
  const Case cases[] = {
      {"/opt/velmo/Radevadiv", "\"/opt/velmo/Radevadiv\" /tray"},
      {"/opt/Velmo Radevadiv/Radevadiv", "\"/opt/Velmo Radevadiv/Radevadiv\" /tray"},
      {"/opt/a$b/R", "\"/opt/a\\\\$b/R\" /tray"},
      {"/opt/50%/R", "\"/opt/50%%/R\" /tray"},
      {"/opt/q\"t/R", "\"/opt/q\\\\\"t/R\" /tray"},
      {"/opt/back\\slash/R", "\"/opt/back\\\\\\\\slash/R\" /tray"},
      {"/opt/line\nbreak/R", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TVlAutostartEntry::ExecValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

}  // namespace
}  // namespace vl
