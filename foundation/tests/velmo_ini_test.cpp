// The deployment switches file: integer booleans, texts, defaults and
// re-reading on every call.
#include "foundation/velmo_ini.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vl {
namespace {

// Each test gets a fresh temporary folder with no Velmo.ini in it. Write replaces the whole file,
// and a VelmoIniFile is built from the path alone, so tests may create the reader before the file
// exists and change the file under it. That order works only because the reader goes back to the
// file for each value.
class VelmoIniTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test works on a path in a
  // folder that could not be made.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Path() const { return QDir(dir_.path()).filePath(QStringLiteral("Velmo.ini")); }

  void Write(const QByteArray& content) {
    QFile file(Path());
    // Truncate removes a longer earlier content, of which the tail would otherwise remain. The
    // local QFile closes at the end of the function, and that puts the buffered bytes on disk
    // before the next read.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
  }

  QTemporaryDir dir_;
};

TEST_F(VelmoIniTest, MissingFileGivesFalseSwitchesAndEmptyAddresses) {
  const VelmoIniFile ini(Path());
  // The key is added to the message because the checks share one line; without it a failure would
  // not tell which switch was wrong.
  for (const char* key : {"Portable", "DebugMail", "DebugAntiSpam", "UTF8MsgBody"})
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Internal"), QString::fromLatin1(key))) << key;
  for (const char* key : {"Home", "FAQ", "BugCenter", "Update", "Regulations", "AntiSpam"})
    EXPECT_TRUE(ini.ReadString(QStringLiteral("Service"), QString::fromLatin1(key)).isEmpty()) << key;
  // An explicit default is returned when the file is missing; the calls above without one get an
  // empty text.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Codec"), QStringLiteral("PassPhrase"), QStringLiteral("fallback")),
            QStringLiteral("fallback"));
}

TEST_F(VelmoIniTest, SwitchesAreIntegersZeroFalseAnythingElseTrue) {
  struct Case {
    const char* value;
    bool expected;
  };
  // The whole trimmed value must be an integer: " 1 " and "+3" count, "1abc" and "1.0" do not and
  // fall back to false. "99999999999" is beyond the 32-bit maximum of 2147483647 and is likewise
  // treated as no number, not as a non-zero one.
  const Case cases[] = {
      {"1", true},     {"0", false},   {"2", true},     {"-1", true},      {" 1 ", true},
      {"yes", false},  {"true", false}, {"", false},    {"1abc", false},   {"00", false},
      {"+3", true},    {"1.0", false},  {"99999999999", false},
  };
  const VelmoIniFile ini(Path());
  for (const auto& c : cases) {
    Write(QByteArray("[Internal]\nPortable=") + c.value + "\n");
    EXPECT_EQ(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")), c.expected)
        << "value '" << c.value << "'";
  }
}

TEST_F(VelmoIniTest, SectionsKeysCommentsAndQuotes) {
  // Section and key names match regardless of case, so "debugmail" and "DebugMail" are the same
  // key given twice. The file also mixes CRLF line ends, blanks around the equals sign, a quoted
  // value, both comment signs and a key without a value.
  Write("; deployment switches\r\n"
        "[internal]\r\n"
        "debugmail=1\r\n"
        "DebugMail=0\r\n"
        "[Service]\r\n"
        "Home = https://www.velmo.example/ \r\n"
        "FAQ=\"https://www.velmo.example/faq\"\r\n"
        "# Update=https://wrong.example/\r\n"
        "Update\r\n"
        "[Other]\r\n"
        "BugCenter=not here\r\n");
  const VelmoIniFile ini(Path());
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("DebugMail")));  // first occurrence wins
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));  // missing key
  EXPECT_EQ(ini.ReadString(QStringLiteral("Service"), QStringLiteral("Home")), QStringLiteral("https://www.velmo.example/"));
  // The quotes around the stored value are not part of the result.
  EXPECT_EQ(ini.ReadString(QStringLiteral("SERVICE"), QStringLiteral("faq")), QStringLiteral("https://www.velmo.example/faq"));
  // One Update line is a comment and the other has no equals sign, so neither supplies a value.
  EXPECT_TRUE(ini.ReadString(QStringLiteral("Service"), QStringLiteral("Update")).isEmpty());
  // The key exists only under [Other]; a search does not run on into the next section.
  EXPECT_TRUE(ini.ReadString(QStringLiteral("Service"), QStringLiteral("BugCenter")).isEmpty());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Other"), QStringLiteral("BugCenter")), QStringLiteral("not here"));
}

TEST_F(VelmoIniTest, EveryReadSeesTheCurrentFile) {
  const VelmoIniFile ini(Path());
  Write("[Internal]\nPortable=1\n");
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
  Write("[Internal]\nPortable=0\n");
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
  // Removing the file must take effect as well: a reader that kept its last good content would
  // still pass the two checks above if it reloaded only on change.
  ASSERT_TRUE(QFile::remove(Path()));
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
}

TEST_F(VelmoIniTest, Windows1250FileAndOversizedFile) {
  // The d is written as \x64 because a plain d after \xF3 would be read as a further hex digit of
  // that escape. 0xB3 cannot open a UTF-8 character, so the bytes are not valid UTF-8 and are
  // decoded as Windows-1250.
  Write("[Service]\nHome=http://\xB3\xF3\x64\x9F.example/\n");  // "łódź" in Windows-1250
  const VelmoIniFile ini(Path());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Service"), QStringLiteral("Home")), QStringLiteral("http://łódź.example/"));
  // 2 << 20 is 2097152 semicolons on a line of their own, which would be a mere comment. The
  // switch itself is valid, so only the size of the file can turn the answer to false.
  Write(QByteArray("[Internal]\nPortable=1\n") + QByteArray(2 << 20, ';'));
  EXPECT_FALSE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
}

TEST_F(VelmoIniTest, Utf8FileWithByteOrderMark) {
  // The three mark bytes stand right before the first bracket. If they were left in the text, the
  // line would not begin with a section header and Portable would belong to no section.
  Write("\xEF\xBB\xBF[Internal]\nPortable=1\n[Service]\nHome=https://żółw.example/\n");
  const VelmoIniFile ini(Path());
  EXPECT_TRUE(ini.ReadBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Service"), QStringLiteral("Home")), QStringLiteral("https://żółw.example/"));
}

TEST(VelmoIniBesideProgram, LiesInTheExecutablesFolder) {
  const QString path = VelmoIniFile::BesideProgram().Path();
  EXPECT_TRUE(path.endsWith(QStringLiteral("/Velmo.ini")));
  // /proc/self/exe is a Linux link to the running program, and canonicalPath resolves it and drops
  // the file name. The expected folder thus comes from the kernel, independent of how the program
  // was started.
  EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
  // The test folder has no Velmo.ini: defaults.
  EXPECT_FALSE(ReadVelmoIniBool(QStringLiteral("Internal"), QStringLiteral("Portable")));
  EXPECT_TRUE(ReadVelmoIniString(QStringLiteral("Service"), QStringLiteral("Home")).isEmpty());
}

}  // namespace
}  // namespace vl
