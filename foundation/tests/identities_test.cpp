// The identity list: profiles.ini with relative folders, the default
// identity and automatic login; names the file cannot keep apart; the
// one-time import of the previous version's identities.
#include "foundation/identities.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/ini_document.h"
#include "foundation/message_format.h"
#include "foundation/message_table.h"
#include "foundation/registry_store.h"
#include "foundation/vl_types.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Checks how TVlIdentityList stores, loads, validates and imports identities, and how TVlRegistry
// keeps values under key paths. Each fixture test gets its own temporary home, so it starts
// without a profiles.ini. The tests set ProgramFolder before saving or loading wherever stored
// folders are relative to it. Several write the file by hand or read it back with TVlIniDocument,
// so the stored text is checked apart from the list's own reading. The registry test uses a store
// file of its own and no fixture.
class IdentitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.IsValid());
    // Path creates the folder and returns it without a closing slash. The slash is added so that
    // tests can append names directly.
    program_ = home_.Path(QStringLiteral("program")) + u'/';
  }
  // Spelled out rather than taken from ProfilesFileName, so that function can be checked against
  // it. It uses Root because home_.Path would create a folder named profiles.ini.
  QString ProfilesFile() const { return home_.Root() + QStringLiteral("/data/Velmo Radevadiv/profiles.ini"); }
  // A file that cannot be opened reads as empty.
  QByteArray ReadRaw(const QString& file) const {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void WriteRaw(const QString& file, const QByteArray& content) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  // Sets the fields directly without CheckIdentityName, so tests can also build lists that
  // SaveToFile has to refuse.
  TVlIdentity* AddIdentity(TVlIdentityList& list, const QString& name, const QString& path) {
    TVlIdentity* identity = list.Add();
    identity->Name = name;
    identity->Path = path;
    return identity;
  }

  // Constructed with the fixture, so the environment already points to the temporary home before
  // SetUp or any test body runs.
  testing::IsolatedHome home_;
  QString program_;
};

TEST_F(IdentitiesTest, WhereTheListLies) {
  EXPECT_EQ(ProfilesFileName(false, program_), ProfilesFile());
  EXPECT_EQ(ProfilesFileName(true, program_), program_ + QStringLiteral("profiles.ini"));
  // chopped(1) takes off the closing slash; the result must be the same file.
  EXPECT_EQ(ProfilesFileName(true, program_.chopped(1)), program_ + QStringLiteral("profiles.ini"));
}

TEST_F(IdentitiesTest, RoundTripWithRelativePathsDefaultAndAutoLogin) {
  TVlIdentityList list;
  list.ProgramFolder = program_;
  list.RelativePaths = true;
  list.AutoLogin = false;
  AddIdentity(list, QStringLiteral("Jan"), program_ + QStringLiteral("Data/Jan"));
  // This folder lies beside the program folder, not under it, so its relative form has to climb:
  // "../other/Ewa".
  AddIdentity(list, QStringLiteral("Zażółć gęślą"), home_.Path(QStringLiteral("other")) + QStringLiteral("/Ewa"));
  AddIdentity(list, QStringLiteral("Windows"), QStringLiteral("D:\\Velmo\\Dane"))->SharedMode = true;
  list.DefaultIdentity = QStringLiteral("Zażółć gęślą");
  list.SaveToFile(ProfilesFile());

  TVlIniDocument ini;
  // Looks at the stored text first. Loading it back would not show whether the folders were really
  // written as relative ones.
  ASSERT_TRUE(ini.Load(ProfilesFile()));
  EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("AutoLogin")), QStringLiteral("0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Default")), QStringLiteral("Zażółć gęślą"));
  const auto entries = ini.Entries(QStringLiteral("Identities"));
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0], (QPair<QString, QString>{QStringLiteral("Jan"), QStringLiteral("Data/Jan")}));
  EXPECT_EQ(entries[1].second, QStringLiteral("../other/Ewa"));
  EXPECT_EQ(entries[2].second, QStringLiteral("D:\\Velmo\\Dane"));  // another drive: as it is

  TVlIdentityList loaded;
  // Has to be set before loading, because "Data/Jan" is resolved against it.
  loaded.ProgramFolder = program_;
  ASSERT_TRUE(loaded.LoadFromFile(ProfilesFile()));
  ASSERT_EQ(loaded.GetCount(), 3);
  EXPECT_FALSE(loaded.AutoLogin);
  EXPECT_EQ(loaded.DefaultIdentity, QStringLiteral("Zażółć gęślą"));
  EXPECT_EQ(loaded.GetItem(0)->Name, QStringLiteral("Jan"));
  EXPECT_EQ(loaded.GetItem(0)->Path, program_ + QStringLiteral("Data/Jan"));
  EXPECT_EQ(loaded.GetItem(1)->Name, QStringLiteral("Zażółć gęślą"));
  // The loaded path may still contain "program/../other", so it is cleaned before the comparison.
  EXPECT_EQ(QDir::cleanPath(loaded.GetItem(1)->Path), home_.Path(QStringLiteral("other")) + QStringLiteral("/Ewa"));
  // The backslashes were stored unchanged; loading turns them into forward slashes.
  EXPECT_EQ(loaded.GetItem(2)->Path, QStringLiteral("D:/Velmo/Dane"));
  EXPECT_FALSE(loaded.GetItem(0)->SharedMode);
  EXPECT_TRUE(loaded.GetItem(2)->SharedMode);
}

TEST_F(IdentitiesTest, LoadingResolvesStoredFolders) {
  const QString absolute = home_.Path(QStringLiteral("abs"));
  // "Here" exists under the current folder and is therefore resolved there. "Data\Jan" does not
  // exist there and falls back to the program folder.
  QDir::setCurrent(home_.Path(QStringLiteral("cwd")));
  // Called only to create the folder; the returned path is not needed.
  home_.Path(QStringLiteral("cwd/Here"));
  WriteRaw(ProfilesFile(), "[Identities]\r\n"
                           "Backslashes=Data\\Jan\r\n"
                           "Absolute=" + absolute.toUtf8() + "\r\n"
                           "Existing=Here\r\n"
                           "Share=\\\\server\\velmo\r\n");
  TVlIdentityList list;
  list.ProgramFolder = program_;
  ASSERT_TRUE(list.LoadFromFile(ProfilesFile()));
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetItem(0)->Path, program_ + QStringLiteral("Data/Jan"));
  EXPECT_EQ(list.GetItem(1)->Path, absolute);
  EXPECT_EQ(list.GetItem(2)->Path, home_.Path(QStringLiteral("cwd/Here")));  // an existing folder, made absolute
  EXPECT_EQ(list.GetItem(3)->Path, QStringLiteral("//server/velmo"));
  EXPECT_TRUE(list.AutoLogin);  // missing: true
  EXPECT_TRUE(list.DefaultIdentity.isEmpty());
}

TEST_F(IdentitiesTest, MissingFileGivesAnEmptyListWithAutoLogin) {
  TVlIdentityList list;
  // Set to false beforehand, so the check below proves that loading resets it. A missing file
  // counts as success, not as an error.
  list.AutoLogin = false;
  EXPECT_TRUE(list.LoadFromFile(ProfilesFile()));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.AutoLogin);
  EXPECT_TRUE(list.DefaultIdentity.isEmpty());
}

TEST_F(IdentitiesTest, SavingDropsOnlyIdentitiesNoLongerListedAndKeepsOtherSections) {
  // "Old" is not in the list saved below and has to go. "Jan" is, and gets its new folder in place
  // of "/old".
  WriteRaw(ProfilesFile(), "; written by hand\n[General]\nAutoLogin=1\n[Identities]\nOld=/x\nJan=/old\n"
                           "[Extra]\nKeep=me\n");
  TVlIdentityList list;
  list.ProgramFolder = program_;
  AddIdentity(list, QStringLiteral("Jan"), QStringLiteral("/new"));
  list.SaveToFile(ProfilesFile());
  TVlIniDocument ini;
  ASSERT_TRUE(ini.Load(ProfilesFile()));
  EXPECT_EQ(ini.Entries(QStringLiteral("Identities")),
            (QList<QPair<QString, QString>>{{QStringLiteral("Jan"), QStringLiteral("/new")}}));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Extra"), QStringLiteral("Keep")), QStringLiteral("me"));
  // The leading comment survives, so saving works on the existing file and does not write a new
  // one from scratch.
  EXPECT_TRUE(ReadRaw(ProfilesFile()).startsWith("; written by hand\n"));
}

TEST_F(IdentitiesTest, NamesThatDifferOnlyInCaseAreRefusedBeforeAnythingIsWritten) {
  TVlIdentityList list;
  list.ProgramFolder = program_;
  AddIdentity(list, QStringLiteral("Jan"), QStringLiteral("/a"));
  AddIdentity(list, QStringLiteral("Ewa"), QStringLiteral("/b"));
  list.SaveToFile(ProfilesFile());
  const QByteArray before = ReadRaw(ProfilesFile());

  EXPECT_EQ(list.IndexOf(QStringLiteral("jan")), -1);  // exact for IndexOf
  EXPECT_EQ(list.IndexOfIgnoringCase(QStringLiteral("JAN")), 0);
  try {
    list.CheckIdentityName(QStringLiteral("JAN"));
    FAIL() << "a name differing only in case was accepted";
  } catch (const EVelmoError& error) {
    // The message names the identity already listed, "Jan", and not the "JAN" that was asked for.
    EXPECT_EQ(error.Message(), FormatMessage(64235, {QStringLiteral("Jan")}));
    EXPECT_EQ(error.Message(), QStringLiteral("Tożsamość Jan istnieje. Wprowadź inną nazwę."));
  }
  // The second argument is the index left out of the comparison. Index 0 is "Jan" itself, so an
  // identity may change the case of its own name.
  EXPECT_NO_THROW(list.CheckIdentityName(QStringLiteral("jan"), 0));  // renaming itself
  EXPECT_NO_THROW(list.CheckIdentityName(QStringLiteral("Janina")));

  // The name check was bypassed here, so SaveToFile has to find the clash itself, and before it
  // touches the file.
  AddIdentity(list, QStringLiteral("jAN"), QStringLiteral("/c"));
  EXPECT_THROW(list.SaveToFile(ProfilesFile()), EVelmoError);
  EXPECT_EQ(ReadRaw(ProfilesFile()), before);  // nothing written, nothing lost

  // Hand-edited files with such twins load completely, so the user can rename.
  WriteRaw(ProfilesFile(), "[Identities]\nJan=/a\nJAN=/b\n");
  TVlIdentityList twins;
  twins.LoadFromFile(ProfilesFile());
  ASSERT_EQ(twins.GetCount(), 2);
  // The second twin keeps its own folder instead of getting the "/a" of the first.
  EXPECT_EQ(twins.GetItem(1)->Path, QStringLiteral("/b"));
}

TEST_F(IdentitiesTest, NamesAndFoldersTheFileCannotHoldAreRefused) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // The refused names would not come back from an ini line as they were: '=' ends the name, a
  // leading '[' reads as a section, ';' or '#' starts a comment, and outer spaces are trimmed. A
  // ']' further inside does no harm.
  const Case cases[] = {
      {"Jan Kowalski", true}, {"Tożsamość1", true}, {"a]b", true},  {"", false},   {"   ", false},
      {"a=b", false},         {"[Section]", false}, {";x", false},  {"#x", false}, {" lead", false},
      {"trail ", false},      {"two\nlines", false}, {"tab\tx", false},
  };
  TVlIdentityList list;
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    if (c.accepted) {
      EXPECT_NO_THROW(list.CheckIdentityName(name)) << c.name;
    } else {
      EXPECT_THROW(list.CheckIdentityName(name), EVelmoError) << c.name;
    }
  }
  // The table has already shown that an empty name throws, so this only checks which message it
  // carries.
  try {
    list.CheckIdentityName(QString());
  } catch (const EVelmoError& error) {
    EXPECT_EQ(error.Message(), MessageText(64232));
  }
  // Folders are checked too, since a line break would split the entry. The name is fine here, so
  // the folder alone causes the refusal, and no file is created.
  AddIdentity(list, QStringLiteral("Ok"), QStringLiteral("/path\nwith break"));
  EXPECT_THROW(list.SaveToFile(ProfilesFile()), EVelmoError);
  EXPECT_FALSE(QFile::exists(ProfilesFile()));
}

TEST_F(IdentitiesTest, ListOperations) {
  TVlIdentityList list;
  AddIdentity(list, QStringLiteral("Tożsamość1"), QStringLiteral("/1"));
  AddIdentity(list, QStringLiteral("tożsamość3"), QStringLiteral("/3"));
  // The lowest free number is taken: 1 and 3 are in use, so 2 comes next, and once that is added,
  // 4.
  EXPECT_EQ(list.NewIdentityName(), QStringLiteral("Tożsamość2"));
  AddIdentity(list, QStringLiteral("Tożsamość2"), QStringLiteral("/2"));
  EXPECT_EQ(list.NewIdentityName(), QStringLiteral("Tożsamość4"));  // "tożsamość3" is taken in any case

  list.DefaultIdentity = QStringLiteral("tożsamość3");
  list.Delete(0);
  EXPECT_EQ(list.DefaultIdentity, QStringLiteral("tożsamość3"));
  // Looked up again because Delete(0) moved the later entries up. Deleting the default identity
  // also clears DefaultIdentity, while the deletion before it left the default alone.
  list.Delete(list.IndexOf(QStringLiteral("tożsamość3")));
  EXPECT_TRUE(list.DefaultIdentity.isEmpty());
  EXPECT_EQ(list.GetCount(), 1);
  list.Delete(5);  // out of range: nothing happens
  EXPECT_EQ(list.GetItem(5), nullptr);

  TVlIdentity copy;
  list.GetItem(0)->SharedMode = true;
  copy.CopyFrom(*list.GetItem(0));
  EXPECT_EQ(copy.Name, QStringLiteral("Tożsamość2"));
  EXPECT_EQ(copy.Path, QStringLiteral("/2"));
  EXPECT_TRUE(copy.SharedMode);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(IdentitiesTest, OneTimeImportFromThePreviousVersion) {
  const QString key = QStringLiteral("Software\\Velmo Software\\Velmo Radevadiv 2\\Identities\\");
  TVlRegistry registry;
  // Confirms that the default store lies inside the temporary home.
  EXPECT_TRUE(registry.FileName().startsWith(home_.Root()));
  // After C++ escaping the stored value still has doubled backslashes, "C:\\Dane\\Jan". The import
  // reduces each pair to one.
  ASSERT_TRUE(registry.WriteString(key, QStringLiteral("Jan"), QStringLiteral("C:\\\\Dane\\\\Jan")));
  ASSERT_TRUE(registry.WriteString(key, QStringLiteral("Ewa"), QStringLiteral("/home/ewa/velmo")));
  // Differs from "Ewa" only in case, so just one of the two is imported. Together with the skipped
  // unnamed value, four values give two identities.
  ASSERT_TRUE(registry.WriteString(key, QStringLiteral("EWA"), QStringLiteral("/home/ewa/other")));
  ASSERT_TRUE(registry.WriteString(key, QString(), QStringLiteral("unnamed value")));

  TVlIdentityList list;
  // AutoLogin and DefaultIdentity get values that the import must reset when it finds something.
  list.AutoLogin = false;
  list.DefaultIdentity = QStringLiteral("x");
  list.RegistryKey = key;
  list.ImportFromRegistry();
  EXPECT_TRUE(list.AutoLogin);
  EXPECT_TRUE(list.DefaultIdentity.isEmpty());
  ASSERT_EQ(list.GetCount(), 2);
  const int jan = list.IndexOf(QStringLiteral("Jan"));
  ASSERT_GE(jan, 0);
  EXPECT_EQ(list.GetItem(jan)->Path, QStringLiteral("C:\\Dane\\Jan"));
  EXPECT_GE(list.IndexOfIgnoringCase(QStringLiteral("ewa")), 0);
  list.SaveToFile(ProfilesFile());  // the imported list can be saved

  // With no such key the import leaves the list as it was, so AutoLogin stays false instead of
  // being reset.
  TVlIdentityList untouched;
  untouched.AutoLogin = false;
  untouched.RegistryKey = QStringLiteral("Software\\Velmo Software\\Nothing\\");
  untouched.ImportFromRegistry();
  EXPECT_FALSE(untouched.AutoLogin);
  EXPECT_EQ(untouched.GetCount(), 0);
}

TEST(RegistryStoreTest, ValuesUnderKeyPaths) {
  QTemporaryDir dir;
  TVlRegistry registry(dir.filePath(QStringLiteral("registry.ini")));
  const QString key = QStringLiteral("Software\\Velmo Software\\Velmo Radevadiv 3\\");
  EXPECT_FALSE(registry.KeyExists(key));
  EXPECT_TRUE(registry.ReadString(key, QStringLiteral("IEPrompt")).isEmpty());
  ASSERT_TRUE(registry.WriteString(key, QStringLiteral("AutoUpdate"), QStringLiteral("1")));
  ASSERT_TRUE(registry.WriteString(key, QStringLiteral("Last Auto Update"), QStringLiteral("2026-12-13")));
  // Slashes and backslashes are equal in key paths, and a leading or closing separator makes no
  // difference.
  EXPECT_TRUE(registry.KeyExists(QStringLiteral("/Software/Velmo Software/Velmo Radevadiv 3")));
  // A parent key exists as soon as a key below it holds a value, though nothing was written to it
  // directly.
  EXPECT_TRUE(registry.KeyExists(QStringLiteral("Software\\Velmo Software")));
  QString value;
  // This form returns whether the value exists; the one with two arguments gives an empty text for
  // a missing value.
  EXPECT_TRUE(registry.ReadString(QStringLiteral("Software/Velmo Software/Velmo Radevadiv 3"),
                                  QStringLiteral("Last Auto Update"), value));
  EXPECT_EQ(value, QStringLiteral("2026-12-13"));
  EXPECT_EQ(registry.ValueNames(key), (QStringList{QStringLiteral("AutoUpdate"), QStringLiteral("Last Auto Update")}));
  EXPECT_TRUE(registry.DeleteValue(key, QStringLiteral("AutoUpdate")));
  EXPECT_FALSE(registry.ReadString(key, QStringLiteral("AutoUpdate"), value));
  // Deleting a value that is not there counts as success.
  EXPECT_TRUE(registry.DeleteValue(key, QStringLiteral("Never There")));
}

}  // namespace
}  // namespace vl
