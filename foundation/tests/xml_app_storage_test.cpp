// The XML application storage: typed values by path, the stored layout,
// lenient reading with defaults, escaping, and files that cannot be read.
#include "foundation/xml_app_storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "foundation/settings_types.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Tests use one settings file in a fresh temporary folder and reach it in two ways: through a
// TVlXmlStorage, or as raw bytes with WriteRaw and ReadRaw, which bypass the storage. A storage
// reads its file when it is constructed and writes it on Flush, so raw content must be in place
// before the storage is created. The "id" folder does not exist at first; WriteRaw makes it, and
// in tests that start without a file Flush has to do so.
class XmlStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString File() const { return QDir(dir_.path()).filePath(QStringLiteral("id/velmo_db.xml")); }
  void WriteRaw(const QByteArray& content) {
    QDir().mkpath(QFileInfo(File()).absolutePath());
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  QByteArray ReadRaw() const {
    QFile file(File());
    // A file that cannot be opened gives empty bytes, which the XML reader in the layout test then
    // reports as an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // A settings file holding one value under Settings.
  void WriteValue(const char* name, const QByteArray& text) {
    // The text is inserted as it is, without escaping, so callers may pass only text that is
    // already valid inside an element.
    WriteRaw("<?xml version=\"1.0\"?><Configuration><Settings><" + QByteArray(name) + ">" + text + "</" +
             QByteArray(name) + "></Settings></Configuration>");
  }
  QTemporaryDir dir_;
};

TEST_F(XmlStorageTest, LayoutUnderTheRootWithNumberedListItems) {
  TVlXmlStorage storage(File());
  EXPECT_FALSE(storage.FileExists());
  // The trailing backslash is optional: other tests use "Settings" and reach the same element.
  storage.SetPath(QStringLiteral("Settings\\"));
  storage.WriteBoolean(QStringLiteral("AutomaticRepair"), true);
  storage.WriteInteger(QStringLiteral("BackupAfter"), 7);
  // Enumerations and sets are stored by name, so the file stays readable and does not depend on
  // the ordinals.
  storage.WriteEnumeration(QStringLiteral("BackupType"), BackupTypeNames(), btEveryday);
  storage.WriteSet(QStringLiteral("CalOffDays"), DayOfWeekNames(), TTFDaysOfWeek{dowSunday, dowSaturday}.Bits());
  storage.WriteStringList(QStringLiteral("InfoCenters"), {QStringLiteral("a=1"), QStringLiteral("b=2")});
  ASSERT_TRUE(storage.Flush()) << storage.FlushError().toStdString();

  // Walk the written document independently of the storage's reader.
  QXmlStreamReader reader(ReadRaw());
  // The open elements form a stack: a start tag adds its name, an end tag removes it. Joined with
  // slashes it gives the full path for each text found.
  QStringList path;
  QStringList seen;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) path.append(reader.name().toString());
    // Whitespace between the elements is only indentation. If it were not skipped, it would show
    // up as extra entries.
    if (reader.isCharacters() && !reader.isWhitespace()) seen.append(path.join(u'/') + u'=' + reader.text().toString());
    if (reader.isEndElement()) path.removeLast();
  }
  // atEnd is also true after a parse error, so a broken document leaves the loop quietly and has
  // to be detected here.
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  // The comparison covers the order as well: elements stand in the order of the write calls. A
  // list is an element with a Count and numbered items from Item0, and the value "a=1" explains
  // the second equals sign.
  EXPECT_EQ(seen, (QStringList{
                      QStringLiteral("Configuration/Settings/AutomaticRepair=TRUE"),
                      QStringLiteral("Configuration/Settings/BackupAfter=7"),
                      QStringLiteral("Configuration/Settings/BackupType=btEveryday"),
                      QStringLiteral("Configuration/Settings/CalOffDays=[dowSunday,dowSaturday]"),
                      QStringLiteral("Configuration/Settings/InfoCenters/Count=2"),
                      QStringLiteral("Configuration/Settings/InfoCenters/Item0=a=1"),
                      QStringLiteral("Configuration/Settings/InfoCenters/Item1=b=2"),
                  }));
}

TEST_F(XmlStorageTest, BooleansReadInEveryAcceptedSpelling) {
  struct Case {
    const char* text;
    bool defaultValue;
    bool expected;
  };
  // Case and outer blanks do not matter. "1" and empty text are no booleans here; each appears
  // with both defaults, which shows that the default comes back and not a fixed false.
  const Case cases[] = {
      {"TRUE", false, true}, {"YES", false, true}, {"Y", false, true},   {"true", false, true},
      {" yes ", false, true}, {"FALSE", true, false}, {"NO", true, false}, {"N", true, false},
      {"n", true, false},    {"1", false, false},   {"1", true, true},    {"maybe", true, true},
      {"", false, false},    {"", true, true},
  };
  for (const Case& c : cases) {
    WriteValue("Flag", c.text);
    // A new storage is needed in each round, because the one before keeps the content it read at
    // its construction.
    TVlXmlStorage storage(File());
    storage.SetPath(QStringLiteral("Settings"));
    EXPECT_EQ(storage.ReadBoolean(QStringLiteral("Flag"), c.defaultValue), c.expected) << "'" << c.text << "'";
  }
}

TEST_F(XmlStorageTest, UnconvertibleValuesGiveTheDefault) {
  struct Case {
    const char* text;
    std::int64_t integer;      // ReadInteger with default -7
    int enumeration;           // ReadEnumeration over BackupTypeNames with default 4
    std::uint32_t set;         // ReadSet over BackupDayNames with default 0x10
  };
  // Three readers look at the same text, and each falls back on its own default if the text does
  // not suit it. In a set the bit number is the day's place in the name list: Monday is bit 0 and
  // Sunday bit 6, so 0x01 + 0x40 = 0x41; Tuesday and Friday give 0x02 + 0x10 = 0x12. "[]" is a
  // valid empty set and gives 0, not the default. The number in the last row does not fit into 64
  // bits.
  const Case cases[] = {
      {"12", 12, 4, 0x10},
      {" -3 ", -3, 4, 0x10},
      {"btOnExit", -7, 1, 0x10},
      {"2", 2, 2, 0x10},                     // an ordinal in range is accepted
      {"9", 9, 4, 0x10},                     // out of range
      {"[bdMonday,bdSunday]", -7, 4, 0x41},
      {"bdTuesday, bdFriday", -7, 4, 0x12},  // brackets optional
      {"[]", -7, 4, 0},
      {"[bdMonday,bdHoliday]", -7, 4, 0x10}, // an unknown value name keeps the default
      {"12abc", -7, 4, 0x10},
      {"99999999999999999999", -7, 4, 0x10},
  };
  for (const Case& c : cases) {
    WriteValue("V", c.text);
    TVlXmlStorage storage(File());
    storage.SetPath(QStringLiteral("Settings"));
    EXPECT_EQ(storage.ReadInteger(QStringLiteral("V"), -7), c.integer) << c.text;
    EXPECT_EQ(storage.ReadEnumeration(QStringLiteral("V"), BackupTypeNames(), 4), c.enumeration) << c.text;
    EXPECT_EQ(storage.ReadSet(QStringLiteral("V"), BackupDayNames(), 0x10), c.set) << c.text;
    EXPECT_EQ(storage.ReadString(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
  }
}

TEST_F(XmlStorageTest, TextsAndListsRoundTripWithMarkupAndPolishLetters) {
  // The text holds what XML tends to lose. An XML parser turns a raw CR LF or a lone CR into LF,
  // so carriage returns survive only if they are written escaped. The literal "&amp;" must come
  // back as five characters, and the blanks at the end must not be trimmed.
  const QString tricky = QStringLiteral("<b>&amp; \"zażółć\" 'gęślą' </b>\r\n\tdruga linia\r  ");
  const QStringList items{QStringLiteral("X-WP-SPAM=YES"), QString(), tricky, QStringLiteral("ąę")};
  {
    TVlXmlStorage storage(File());
    storage.SetPath(QStringLiteral("Settings\\"));
    storage.WriteString(QStringLiteral("Text"), tricky);
    // XML 1.0 has no way to hold U+0001, not even as a character reference. Written unchanged it
    // would make the whole file unreadable, so it is stored as a question mark.
    storage.WriteString(QStringLiteral("Control"), QStringLiteral("a\x01z"));
    storage.WriteStringList(QStringLiteral("List"), items);
    storage.WriteStringList(QStringLiteral("Empty"), {});
    storage.WriteFloat(QStringLiteral("Time"), 17.0 / 24.0);
    ASSERT_TRUE(storage.Flush());
  }
  TVlXmlStorage storage(File());
  EXPECT_TRUE(storage.LoadError().isEmpty()) << storage.LoadError().toStdString();
  storage.SetPath(QStringLiteral("Settings"));
  EXPECT_EQ(storage.ReadString(QStringLiteral("Text"), {}), tricky);
  EXPECT_EQ(storage.ReadString(QStringLiteral("Control"), {}), QStringLiteral("a?z"));
  // The list starts with an old entry to show that reading replaces the content and does not
  // append to it.
  QStringList list{QStringLiteral("old")};
  storage.ReadStringList(QStringLiteral("List"), list);
  EXPECT_EQ(list, items);
  // A list stored as empty clears the target, whereas the name that was never stored, below,
  // leaves the target as it is. Callers can therefore put the default into the list before
  // reading.
  storage.ReadStringList(QStringLiteral("Empty"), list);
  EXPECT_TRUE(list.isEmpty());
  list = QStringList{QStringLiteral("default")};
  storage.ReadStringList(QStringLiteral("NotStored"), list);
  EXPECT_EQ(list, QStringList{QStringLiteral("default")});
  // Exact equality is meant: 17.0 / 24.0 has no short decimal form, so the number must be written
  // with enough digits to restore the same double.
  EXPECT_EQ(storage.ReadFloat(QStringLiteral("Time"), 0), 17.0 / 24.0);
  EXPECT_EQ(storage.ReadFloat(QStringLiteral("Text"), 0.25), 0.25);
}

TEST_F(XmlStorageTest, ListCountNeverMakesUpItems) {
  // Count is only an upper limit, and reading also ends at the first missing item. L claims a
  // billion but yields its two items; M has two but is cut to one; N has no Count and stops at the
  // gap after Item0, so Item2 is not reached.
  WriteRaw("<Configuration><L><Count>1000000000</Count><Item0>a</Item0><Item1>b</Item1></L>"
           "<M><Count>1</Count><Item0>a</Item0><Item1>b</Item1></M>"
           "<N><Item0>a</Item0><Item2>c</Item2></N></Configuration>");
  TVlXmlStorage storage(File());
  QStringList list;
  storage.ReadStringList(QStringLiteral("L"), list);
  EXPECT_EQ(list, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  storage.ReadStringList(QStringLiteral("M"), list);
  EXPECT_EQ(list, QStringList{QStringLiteral("a")});
  storage.ReadStringList(QStringLiteral("N"), list);
  EXPECT_EQ(list, QStringList{QStringLiteral("a")});
}

TEST_F(XmlStorageTest, NamesArePathsAndAreMadeSafe) {
  EXPECT_EQ(SanitizeXmlName(QStringLiteral("Main Window")), QStringLiteral("Main_Window"));
  // A digit may not begin an XML name and is replaced, as are the angle brackets. Different names
  // can become equal this way: "Main Window" and "Main_Window" lead to the same element.
  EXPECT_EQ(SanitizeXmlName(QStringLiteral("1st<x>")), QStringLiteral("_st_x_"));
  EXPECT_EQ(SanitizeXmlName(QStringLiteral("Zażółć")), QStringLiteral("Zażółć"));

  TVlXmlStorage storage(File());
  storage.WriteInteger(QStringLiteral("Sections\\Section0"), 3);
  // Both kinds of slash separate the parts of a path, and a leading one is allowed. The name with
  // a blank is sanitized on writing and on reading alike, so callers may go on using the original
  // spelling.
  storage.WriteInteger(QStringLiteral("/Main Window/Left"), 10);
  storage.SetPath(QStringLiteral("Sections"));
  EXPECT_EQ(storage.ReadInteger(QStringLiteral("Section0"), -1), 3);
  {
    // The scope switches to the given path from the root, not to a folder below Sections, and its
    // destructor restores the old path. The braces decide when that happens; the check after them
    // relies on it.
    TVlStoragePathScope scope(storage, QStringLiteral("Main Window\\"));
    EXPECT_EQ(storage.ReadInteger(QStringLiteral("Left"), -1), 10);
  }
  EXPECT_EQ(storage.Path(), QStringLiteral("Sections"));
  EXPECT_TRUE(storage.ValueStored(QStringLiteral("Section0")));
  storage.DeleteValue(QStringLiteral("Section0"));
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("Section0")));
}

TEST_F(XmlStorageTest, ValuesDirectlyUnderAFolderAreListedAndTheFolderDeletedWhole) {
  TVlXmlStorage storage(File());
  storage.WriteString(QStringLiteral("MailForm\\Messages\\Column1"), QStringLiteral("b"));
  storage.WriteString(QStringLiteral("MailForm\\Messages\\Column0"), QStringLiteral("a"));
  storage.WriteStringList(QStringLiteral("MailForm\\Messages\\Recent"), {QStringLiteral("x")});
  storage.WriteString(QStringLiteral("MailForm\\Other"), QStringLiteral("c"));
  // The names come in the order of writing, not sorted. Recent is missing because a list is an
  // element with children and not a plain value.
  EXPECT_EQ(storage.ValueNames(QStringLiteral("MailForm\\Messages")),
            QStringList({QStringLiteral("Column1"), QStringLiteral("Column0")}));
  EXPECT_TRUE(storage.ValueNames(QStringLiteral("Nowhere")).isEmpty());
  {
    TVlStoragePathScope scope(storage, QStringLiteral("MailForm\\Messages\\"));
    // An empty name stands for the current folder itself, both in this check and in the deletion
    // below, where it removes the folder with all it contains.
    EXPECT_TRUE(storage.ValueStored(QString()));
    EXPECT_EQ(storage.ValueNames().size(), 2);
    storage.DeleteValue(QString());
    EXPECT_FALSE(storage.ValueStored(QString()));
  }
  EXPECT_FALSE(storage.ValueStored(QStringLiteral("MailForm\\Messages\\Recent")));
  // The neighbour outside the deleted folder must survive.
  EXPECT_EQ(storage.ReadString(QStringLiteral("MailForm\\Other"), QString()), QStringLiteral("c"));
}

TEST_F(XmlStorageTest, AnUnreadableFileIsSetAsideBeforeItIsReplaced) {
  struct Case {
    const char* name;
    QByteArray content;
  };
  // Each document fails for a different reason: tags that do not match, a foreign root element, a
  // document type with an entity, and nesting a hundred levels deep. The last three are
  // well-formed XML, so they are refused by the storage's own rules and not by the grammar.
  const Case cases[] = {
      {"broken XML", "<Configuration><Settings><A>1</Settings>"},
      {"another root", "<Other><A>1</A></Other>"},
      {"document type", "<!DOCTYPE Configuration [<!ENTITY x \"y\">]><Configuration><A>&x;</A></Configuration>"},
      {"too deep", QByteArray("<Configuration>") + QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100) +
                       "</Configuration>"},
  };
  for (const Case& c : cases) {
    QFile::remove(File());
    // The copy set aside in the previous round must go first; otherwise the check below could find
    // the old file.
    QFile::remove(File() + QStringLiteral(".unreadable"));
    WriteRaw(c.content);
    TVlXmlStorage storage(File());
    EXPECT_FALSE(storage.LoadError().isEmpty()) << c.name;
    // Nothing from a refused file is used, not even values that stood before the fault.
    EXPECT_FALSE(storage.ValueStored(QStringLiteral("A"))) << c.name;
    storage.WriteInteger(QStringLiteral("A"), 2);
    ASSERT_TRUE(storage.Flush()) << c.name;
    QFile aside(File() + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.name;
    // The original must be preserved byte for byte, so that the user's settings can still be
    // recovered by hand after the new file has taken their place.
    EXPECT_EQ(aside.readAll(), c.content) << c.name;
    TVlXmlStorage reread(File());
    EXPECT_TRUE(reread.LoadError().isEmpty()) << c.name;
    EXPECT_EQ(reread.ReadInteger(QStringLiteral("A"), 0), 2) << c.name;
  }
}

TEST_F(XmlStorageTest, FlushFailsCleanlyWhereNoFileCanBeWritten) {
  WriteRaw("<Configuration/>");
  // The path treats an existing plain file as a folder, so neither the folder nor the file can be
  // created, whatever rights the user has.
  TVlXmlStorage storage(File() + QStringLiteral("/below-a-file.xml"));
  storage.WriteInteger(QStringLiteral("A"), 1);
  // Failure is reported by the return value with a text in FlushError, not by an exception. A
  // caller that ignores the result would not notice that nothing was saved.
  EXPECT_FALSE(storage.Flush());
  EXPECT_FALSE(storage.FlushError().isEmpty());
}

}  // namespace
}  // namespace vl
