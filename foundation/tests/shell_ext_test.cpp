// System integration: reading associations, associating the program's file
// types, and the default mail client check, all in a private home.
#include "foundation/shell_ext.h"

#include <gtest/gtest.h>

#include <QDir>

#include "foundation/desktop_associations.h"
#include "foundation/ini_document.h"
#include "foundation/shell_command_interface.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Points the XDG configuration and data search folders into a private home, writes desktop entries
// and default-application lists there, and reads them back through the association functions.
// WriteEntry creates an entry and SetDefault names an entry as the handler of a MIME type, so a
// test can set up either half alone. The environment belongs to the whole process, which is why
// TearDown puts both variables back. The Exec quoting test at the end works on strings only and
// needs no fixture.
class ShellExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.IsValid());
    savedConfigDirs_ = qgetenv("XDG_CONFIG_DIRS");
    savedDataDirs_ = qgetenv("XDG_DATA_DIRS");
    // Only the private folders are looked at.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home_.Path(QStringLiteral("etc"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home_.Path(QStringLiteral("usr"))));
    shell_.Name = QStringLiteral("ShellCmdInterface");
  }
  void TearDown() override {
    Restore("XDG_CONFIG_DIRS", savedConfigDirs_);
    Restore("XDG_DATA_DIRS", savedDataDirs_);
  }
  static void Restore(const char* name, const QByteArray& value) {
    // qgetenv gives a null array for a variable that was not set, which differs from one set to an
    // empty text. Writing null back with qputenv would leave the variable set but empty.
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  // A null exec leaves the Exec key out entirely, which is how a test gets an entry without an
  // open command. A failed ASSERT returns from this helper only: the test is marked as failed but
  // its body runs on.
  void WriteEntry(const QString& id, const QString& name, const QString& exec) {
    TVlIniDocument entry;
    ASSERT_TRUE(entry.WriteString(QStringLiteral("Desktop Entry"), QStringLiteral("Type"), QStringLiteral("Application")));
    ASSERT_TRUE(entry.WriteString(QStringLiteral("Desktop Entry"), QStringLiteral("Name"), name));
    if (!exec.isNull()) {
      // The command line is already quoted for Exec; the raw value adds the second layer of
      // escaping that the entry file itself needs.
      ASSERT_TRUE(entry.WriteString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"), DesktopEntryRawValue(exec)));
    }
    ASSERT_TRUE(entry.Save(UserDesktopEntriesFolder() + u'/' + id));
  }
  void SetDefault(const QString& mime, const QString& id) {
    TVlIniDocument list;
    // Loading first keeps the defaults set for other types. A second call for the same type
    // replaces its handler, as the mail client test relies on.
    ASSERT_TRUE(list.Load(UserMimeAppsListFile()));
    ASSERT_TRUE(list.WriteString(QStringLiteral("Default Applications"), mime, id + u';'));
    ASSERT_TRUE(list.Save(UserMimeAppsListFile()));
  }
  testing::IsolatedHome home_;
  QByteArray savedConfigDirs_;
  QByteArray savedDataDirs_;
  TShellCommandInterface shell_;
};

TEST_F(ShellExtTest, NoAssociationReadsNothing) {
  TVlShellExt ext;
  ext.Extension = QStringLiteral(".eml");
  EXPECT_FALSE(ext.ExtensionExists());
  EXPECT_FALSE(ext.ReadAssociation());
  EXPECT_FALSE(IsFileTypeAssociated(QStringLiteral(".eml")));
}

TEST_F(ShellExtTest, TypeWithoutOpenCommandIsNotOurs) {
  WriteEntry(QStringLiteral("viewer.desktop"), QStringLiteral("Podgląd"), QString());
  // MimeTypeForExtension gets the extension without its dot here, while TVlShellExt and
  // IsFileTypeAssociated get it with the dot.
  SetDefault(MimeTypeForExtension(QStringLiteral("vcf")), QStringLiteral("viewer.desktop"));
  TVlShellExt ext;
  ext.Extension = QStringLiteral(".vcf");
  ASSERT_TRUE(ext.ReadAssociation());
  // The file type is the entry's id without its suffix: "viewer.desktop" reads as "viewer".
  EXPECT_EQ(ext.FileType, QStringLiteral("viewer"));
  EXPECT_EQ(ext.Description, QStringLiteral("Podgląd"));
  EXPECT_TRUE(ext.OpenCommand.isEmpty());
  EXPECT_FALSE(IsFileTypeAssociated(QStringLiteral(".vcf")));
}

TEST_F(ShellExtTest, AssociateFileTypeMakesTheProgramOpenTheExtension) {
  AssociateFileType(shell_, QStringLiteral(".eml"), QStringLiteral("Wiadomość pocztowa"));
  TVlShellExt ext;
  ext.Extension = QStringLiteral(".eml");
  ASSERT_TRUE(ext.ReadAssociation());
  EXPECT_EQ(ext.FileType, QStringLiteral("eml.File"));
  EXPECT_EQ(ext.Description, QStringLiteral("Wiadomość pocztowa"));
  // The open command may carry quotes and parameters, so the program is extracted from it before
  // the comparison.
  EXPECT_EQ(DesktopExecProgram(ext.OpenCommand), GetProgramExeName());
  EXPECT_TRUE(IsFileTypeAssociated(QStringLiteral(".eml")));
  EXPECT_FALSE(IsFileTypeAssociated(QStringLiteral(".vcf")));
}

TEST_F(ShellExtTest, AssociateFileTypeTakesAnotherProgramsExtensionWithoutAsking) {
  SetDefault(MimeTypeForExtension(QStringLiteral("msg")), QStringLiteral("other.desktop"));
  bool asked = false;
  // The assignment both records the question and answers it with yes. The association alone would
  // therefore not show whether a question came up, so asked is checked separately.
  shell_.OnConfirm = [&](const QString&, const QString&) { return asked = true; };
  AssociateFileType(shell_, QStringLiteral(".msg"), QStringLiteral("Wiadomość pocztowa"));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(IsFileTypeAssociated(QStringLiteral(".msg")));
}

TEST_F(ShellExtTest, DefaultMailClientNeedsOurEntryStartingThisProgram) {
  const QString mailto = QString::fromLatin1(kMailtoScheme);
  const QString ours = QString::fromLatin1(kProgramDesktopId);
  // Both conditions are tested apart: first no default at all, then our entry present while
  // another one is the default, then both in place, and last our entry as the default but with a
  // foreign program path.
  EXPECT_FALSE(IsDefaultMailClient());
  WriteEntry(ours, QStringLiteral("Velmo Radevadiv"), DesktopExecQuote(GetProgramExeName()) + QStringLiteral(" /mailto %u"));
  SetDefault(mailto, QStringLiteral("thunder.desktop"));
  EXPECT_FALSE(IsDefaultMailClient());
  SetDefault(mailto, ours);
  EXPECT_TRUE(IsDefaultMailClient());
  // The right name, but the entry starts a program in another folder.
  WriteEntry(ours, QStringLiteral("Velmo Radevadiv"), QStringLiteral("/opt/other folder/Radevadiv /mailto %u"));
  EXPECT_FALSE(IsDefaultMailClient());
}

TEST_F(ShellExtTest, HelperProgramsAreUnavailable) {
  QString message;
  // The caller gets a status and also a message, which has to name the helper asked for.
  EXPECT_EQ(StartHelperProgram(QStringLiteral("Harvix"), {QStringLiteral("/reinstall")}, message),
            THelperResult::kHelperUnavailable);
  EXPECT_TRUE(message.contains(QStringLiteral("Harvix")));
}

TEST(DesktopExecTest, QuotingRoundTripsThroughTheProgramReader) {
  // Beside a plain path, these hold a space, the characters that need a backslash inside a quoted
  // Exec argument (double quote, dollar, backtick, backslash), and a percent sign, which otherwise
  // starts a field code such as %f.
  for (const char* path : {"/usr/bin/radevadiv", "/opt/My Apps/Rade-vadiv", "/tmp/a\"b$c`d\\e", "/tmp/100%/x"}) {
    const QString program = QString::fromUtf8(path);
    const QString exec = DesktopExecQuote(program) + QStringLiteral(" %f");
    // The reader has to undo the quoting and drop the " %f" parameter. The next check covers the
    // file's own escaping separately, so a failure shows which layer broke.
    EXPECT_EQ(DesktopExecProgram(exec), program) << path;
    EXPECT_EQ(DesktopEntryValue(DesktopEntryRawValue(exec)), exec) << path;
  }
}

}  // namespace
}  // namespace vl
