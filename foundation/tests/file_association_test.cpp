// Comma texts, the association's one-line form, and registration with the
// user's desktop (desktop entry and mimeapps.list in a private home).
#include "foundation/file_association.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "foundation/comma_text.h"
#include "foundation/desktop_associations.h"
#include "foundation/ini_document.h"
#include "foundation/registry_store.h"
#include "foundation/shell_ext.h"
#include "foundation/vl_types.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {

// Turns file associations into one line of comma text and back, then registers them in a home made
// for the test and reads the result back. An association's text is a comma list of Name=value
// items, and the values of Exts and cmds are comma lists again, so the plain comma text tests
// cover the ground that the association tests build on. The registration tests call Register and
// then look at the desktop entry, the default application for the MIME type and the registry. An
// earlier owner or an older entry has to be put in place before that call.
void PrintTo(const TFileCommand& command, std::ostream* os) {
  *os << '(' << command.Verb.toStdString() << ", " << command.Option.toStdString() << ')';
}

namespace {

// In the reading table the text may be any accepted spelling of the items. In the writing table it
// must be the exact text that ToCommaText gives.
struct CommaCase {
  const char* text;
  QStringList items;
};

// Blanks separate items just as commas do, and blanks around a comma add nothing. A comma promises
// an item on both sides, so "a," gives two items, the second one empty. Empty text gives no items,
// while a pair of quotes gives one empty item. A closing quote ends its item even with no
// separator after it, so "a"b reads as a and b; a quote left open takes the rest of the text,
// commas included.
TEST(CommaTextTest, ReadsQuotedBlankSeparatedAndTrailingItems) {
  const CommaCase cases[] = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"  a , b  ", {"a", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"\"C:\\My mail.eml\"", {"C:\\My mail.eml"}},
      {"Open \"/home/u/my-mail 1.eml\"", {"Open", "/home/u/my-mail 1.eml"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"unclosed, rest", {"unclosed, rest"}},
      {"\"a\"b", {"a", "b"}},
      {"\"\"", {""}},
      {"my-file.eml", {"my-file.eml"}},
  };
  for (const CommaCase& c : cases) {
    EXPECT_EQ(FromCommaText(QString::fromUtf8(c.text)), c.items) << c.text;
  }
}

// A blank, a tab, a comma or a quote inside an item calls for quotes, and inner quotes are
// doubled; hyphens, dots and slashes do not. An empty item between others stays bare, as in a,,b,
// but a list holding just one empty item must be written as two quotes, because empty text would
// read back as no items at all.
TEST(CommaTextTest, WritesQuotesOnlyWhereNeededAndReadsItsOwnText) {
  const CommaCase cases[] = {
      {"a,b", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"x,y\"", {"x,y"}},
      {"\"he said \"\"no\"\"\"", {"he said \"no\""}},
      {"\"\"", {""}},
      {"a,,b", {"a", "", "b"}},
      {"my-mail.eml,\"/tmp/a b-c.eml\"", {"my-mail.eml", "/tmp/a b-c.eml"}},
      {"\"tab\there\"", {"tab\there"}},
      {"", {}},
  };
  for (const CommaCase& c : cases) {
    EXPECT_EQ(ToCommaText(c.items), QString::fromUtf8(c.text));
    // The exact text alone would not show that it can be read again, so each list also has to
    // survive the way back.
    EXPECT_EQ(FromCommaText(ToCommaText(c.items)), c.items) << c.text;
  }
}

// Print is added before Open, yet Open comes first in the text because commands are kept sorted by
// verb. Owns=True appears without being set, so it is the default. Quoting happens twice for cmds:
// verb and option are each put in quotes, even a plain Open or an empty option, and then the whole
// item is quoted with those quotes doubled. Name=eml.File needs none, Desc gets them for its blank
// and Exts for its comma.
TEST(FileAssociationTextTest, WritesItemsInOrderWithQuotedCommands) {
  TFileAssociation association;
  association.Name = QStringLiteral("eml.File");
  association.Desc = QStringLiteral("Wiadomość pocztowa");
  association.Exts = QStringList{QStringLiteral("eml"), QStringLiteral("msg")};
  association.Icon = 2;
  association.AddPrint(QString());
  association.AddOpen(QStringLiteral("fast"));
  EXPECT_EQ(association.AsText(),
            QStringLiteral("Name=eml.File,\"Desc=Wiadomość pocztowa\",\"Exts=eml,msg\",Owns=True,Icon=2,"
                           "\"cmds=\"\"Open\"\",\"\"fast\"\"\",\"cmds=\"\"Print\"\",\"\"\"\"\""));
}

// Item names and the word true are matched in any case. An Owns value other than true, such as
// yes, means false, while a missing Owns leaves true. An Icon that is not a number gives 0, and
// unknown items are skipped.
TEST(FileAssociationTextTest, ReadsItemsAsTheyAreDescribed) {
  struct Case {
    const char* text;
    QString name;
    QStringList exts;
    bool owns;
    int icon;
    QList<TFileCommand> commands;
  };
  // In the last row the items are applied from the end: Open is added first, then open replaces it
  // as the same verb, and Print To is added last. Sorting puts open before Print To, and a cmds
  // item without a second part gets an empty option.
  const Case cases[] = {
      {"Name=a,OWNS=TRUE", "a", {}, true, 0, {}},
      {"Name=a,owns=yes", "a", {}, false, 0, {}},
      {"Name=a,Owns=False,Icon=x", "a", {}, false, 0, {}},
      {"Icon=7,\"Exts=eml,vcf\"", "", {"eml", "vcf"}, true, 7, {}},
      // Items are applied from the last: the first of two names wins.
      {"Name=first,Name=second", "first", {}, true, 0, {}},
      {"unknown=1,Name=n", "n", {}, true, 0, {}},
      {"\"cmds=\"\"Print To\"\",\"\"my-printer 2\"\"\",cmds=open,cmds=Open",
       "",
       {},
       true,
       0,
       {{"open", ""}, {"Print To", "my-printer 2"}}},
  };
  for (const Case& c : cases) {
    const TFileAssociation association = TFileAssociation::CreateFromText(QString::fromUtf8(c.text));
    EXPECT_EQ(association.Name, c.name) << c.text;
    EXPECT_EQ(association.Exts, c.exts) << c.text;
    EXPECT_EQ(association.Owns, c.owns) << c.text;
    EXPECT_EQ(association.Icon, c.icon) << c.text;
    EXPECT_EQ(association.Commands(), c.commands) << c.text;
  }
}

// The quotes inside the PrintTo option have to pass through both levels of quoting, the command's
// and the item's, and come back unchanged. The hyphens in the other command check that they do not
// split a verb or an option.
TEST(FileAssociationTextTest, RoundTripKeepsOptionsWithQuotesAndHyphens) {
  TFileAssociation association;
  association.Name = QStringLiteral("vcf.File");
  association.Desc = QStringLiteral("vCard");
  // False differs from the default, so an Owns item lost on the way would show up in the copy.
  association.Owns = false;
  association.Exts = QStringList{QStringLiteral("vcf")};
  association.AddPrintTo(QStringLiteral("\"%2\" \"%3\""));
  association.AddCommand(QStringLiteral("Import-Now"), QStringLiteral("a-b c"));
  const TFileAssociation copy = TFileAssociation::CreateFromText(association.AsText());
  EXPECT_EQ(copy.Name, association.Name);
  EXPECT_EQ(copy.Desc, association.Desc);
  EXPECT_EQ(copy.Exts, association.Exts);
  EXPECT_FALSE(copy.Owns);
  EXPECT_EQ(copy.Commands(), association.Commands());
}

// Adding a command returns its index in the sorted list. Print lands at 0, Open goes before it at
// 0, and New before both at 0. Adding open then finds Open at 1 and replaces spelling and option
// together, so the list keeps three commands. A lookup ignores case but compares the whole verb:
// PrintTo is not found although Print is there. Empty command text adds nothing and gives -1.
TEST(FileAssociationCommandsTest, KeepsVerbsSortedAndReplacesSameVerbInAnyCase) {
  TFileAssociation association;
  EXPECT_EQ(association.AddPrint(QString()), 0);
  EXPECT_EQ(association.AddOpen(QStringLiteral("x")), 0);
  EXPECT_EQ(association.AddNew(QString()), 0);
  EXPECT_EQ(association.AddCommand(QStringLiteral("open"), QStringLiteral("y")), 1);
  EXPECT_EQ(association.Commands(), (QList<TFileCommand>{{"New", ""}, {"open", "y"}, {"Print", ""}}));
  EXPECT_EQ(association.IndexOfCommand(QStringLiteral("PRINT")), 2);
  EXPECT_EQ(association.IndexOfCommand(QStringLiteral("PrintTo")), -1);
  EXPECT_EQ(association.AddCommandText(QString()), -1);
  EXPECT_EQ(association.AddCommandText(QStringLiteral("Edit,\"-x\"")), 0);
  EXPECT_EQ(association.Commands()[0], (TFileCommand{"Edit", "-x"}));
}

// The file placeholder is always quoted, the verb only when it holds a blank, and an empty option
// is left out altogether. The third argument replaces the default %1, which lets a desktop entry
// use %f instead.
TEST(DdeCommandTextTest, QuotesFileOptionAndVerbsWithBlanks) {
  EXPECT_EQ(DdeCommandText(QStringLiteral("Open"), QString()), QStringLiteral("[Open \"%1\"]"));
  EXPECT_EQ(DdeCommandText(QStringLiteral("PrintTo"), QStringLiteral("%2")),
            QStringLiteral("[PrintTo \"%1\" \"%2\"]"));
  EXPECT_EQ(DdeCommandText(QStringLiteral("Print To"), QString(), QStringLiteral("%f")),
            QStringLiteral("[\"Print To\" \"%f\"]"));
}

// GoogleTest builds a new fixture for each test, so each starts with a home of its own. A failed
// assertion in SetUp keeps the test body from running without a valid one.
class FileAssociationRegisterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.IsValid()); }
  QString EntryFile(const QString& id) const { return UserDesktopEntriesFolder() + u'/' + id; }
  // A method that returns a value cannot use ASSERT, so a failed load is reported here and the
  // document is returned all the same.
  TVlIniDocument Load(const QString& file) const {
    TVlIniDocument document;
    EXPECT_TRUE(document.Load(file));
    return document;
  }
  // Loads the list before writing, so that entries for other types stay in it. The semicolon is
  // needed because a default in mimeapps.list is a list of desktop entry names.
  void SetDefault(const QString& mime, const QString& id) {
    TVlIniDocument list = Load(UserMimeAppsListFile());
    ASSERT_TRUE(list.WriteString(QStringLiteral("Default Applications"), mime, id + u';'));
    ASSERT_TRUE(list.Save(UserMimeAppsListFile()));
  }
  // Owns stays at its default of true. The two verbs cover both places a command can go: Open
  // becomes the entry's main command and PrintTo an action of it.
  static TFileAssociation Eml() {
    TFileAssociation association;
    association.Name = QStringLiteral("eml.File");
    association.Desc = QStringLiteral("Wiadomość pocztowa");
    association.Exts = QStringList{QStringLiteral("eml")};
    association.CommandLineOption = QStringLiteral("--quiet");
    association.AddOpen(QString());
    association.AddPrintTo(QStringLiteral("%2"));
    return association;
  }
  testing::IsolatedHome home_;
};

// With no default set beforehand, the type is taken although Force is false and there is no
// question handler. Desc supplies the visible Name, while the association's own name only forms
// the file name. Open is not listed under Actions, since it is the entry's main Exec line.
TEST_F(FileAssociationRegisterTest, WritesDesktopEntryAndTakesTheMimeType) {
  Eml().Register(QStringLiteral("ShellCmdInterface"), false);
  const QString mime = MimeTypeForExtension(QStringLiteral("eml"));
  ASSERT_TRUE(UserMimeAppsListFile().startsWith(home_.Root()));
  EXPECT_EQ(DefaultApplicationFor(mime), QStringLiteral("eml.File.desktop"));

  const TVlIniDocument entry = Load(EntryFile(QStringLiteral("eml.File.desktop")));
  const QString section = QStringLiteral("Desktop Entry");
  EXPECT_EQ(entry.ReadString(section, QStringLiteral("Name")), QStringLiteral("Wiadomość pocztowa"));
  EXPECT_EQ(entry.ReadString(section, QStringLiteral("MimeType")), mime + u';');
  // An Exec value has two layers in the desktop entry format, the escapes of the value and the
  // quoting of the command line. DesktopEntryValue therefore comes first, and DesktopExecProgram
  // works on its result.
  const QString exec = DesktopEntryValue(entry.ReadString(section, QStringLiteral("Exec")));
  EXPECT_EQ(DesktopExecProgram(exec), GetProgramExeName());
  EXPECT_TRUE(exec.endsWith(QStringLiteral(" --quiet %f"))) << exec.toStdString();
  EXPECT_EQ(entry.ReadString(section, QStringLiteral("Actions")), QStringLiteral("PrintTo;"));
  const QString action = QStringLiteral("Desktop Action PrintTo");
  EXPECT_TRUE(DesktopEntryValue(entry.ReadString(action, QStringLiteral("Exec"))).endsWith(QStringLiteral(" /PrintTo:%f")));
  // The file placeholder is %f here rather than %1, while the option %2 is kept as it was given.
  EXPECT_EQ(DesktopEntryValue(entry.ReadString(action, QStringLiteral("X-Radevadiv-Command"))),
            QStringLiteral("[PrintTo \"%f\" \"%2\"]"));
  EXPECT_EQ(entry.ReadString(action, QStringLiteral("X-Radevadiv-Topic")), QStringLiteral("ShellCmdInterface"));
  EXPECT_EQ(entry.ReadString(action, QStringLiteral("X-Radevadiv-Application")), QStringLiteral("Radevadiv"));
}

// One extension owned by someone else leads to one question. Answering no leaves the default
// alone.
TEST_F(FileAssociationRegisterTest, DecliningKeepsTheOtherProgramButRecordsItOnce) {
  const QString mime = MimeTypeForExtension(QStringLiteral("eml"));
  SetDefault(mime, QStringLiteral("other-mailer.desktop"));
  int asked = 0;
  QString question;
  Eml().Register(QStringLiteral("T"), false, [&](const QString&, const QString& text) {
    ++asked;
    question = text;
    return false;
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(question, QStringLiteral("Override File type for ext \"eml\""));
  EXPECT_EQ(DefaultApplicationFor(mime), QStringLiteral("other-mailer.desktop"));
  TVlRegistry registry;
  // The earlier owner is recorded even though the answer was no. The later registrations meet
  // third.desktop as the owner but must not replace this first record.
  EXPECT_EQ(registry.ReadString(QStringLiteral("Software\\Classes\\.eml"), QStringLiteral("Old Value")),
            QStringLiteral("other-mailer.desktop"));

  // Without a question handler another program's extension is never taken;
  // with Force it is, and the first recorded owner stays recorded.
  SetDefault(mime, QStringLiteral("third.desktop"));
  Eml().Register(QStringLiteral("T"), false);
  EXPECT_EQ(DefaultApplicationFor(mime), QStringLiteral("third.desktop"));
  Eml().Register(QStringLiteral("T"), true);
  EXPECT_EQ(DefaultApplicationFor(mime), QStringLiteral("eml.File.desktop"));
  EXPECT_EQ(registry.ReadString(QStringLiteral("Software\\Classes\\.eml"), QStringLiteral("Old Value")),
            QStringLiteral("other-mailer.desktop"));
}

// Owns decides only whether the desktop entry is written. The MIME type is still pointed at
// eml.File.desktop, although no such entry exists in the user's folder.
TEST_F(FileAssociationRegisterTest, NotOwnedTypeWithoutEntryWritesNoEntry) {
  TFileAssociation association = Eml();
  association.Owns = false;
  association.Register(QStringLiteral("T"), true);
  EXPECT_FALSE(QFile::exists(EntryFile(QStringLiteral("eml.File.desktop"))));
  EXPECT_EQ(DefaultApplicationFor(MimeTypeForExtension(QStringLiteral("eml"))), QStringLiteral("eml.File.desktop"));
}

// A line break would split a value in a line-based file. The exception must come before the first
// write, so that neither the entry nor the list is left half done.
TEST_F(FileAssociationRegisterTest, TextsTheFilesCannotHoldChangeNothing) {
  TFileAssociation association = Eml();
  association.Desc = QStringLiteral("two\nlines");
  EXPECT_THROW(association.Register(QStringLiteral("T"), true), EVelmoError);
  EXPECT_FALSE(QFile::exists(UserMimeAppsListFile()));
  EXPECT_FALSE(QFile::exists(EntryFile(QStringLiteral("eml.File.desktop"))));
}

// The old entry holds a key and a Print action that Eml() does not have. Both must be gone
// afterwards, which shows that the entry is replaced as a whole and not merged.
TEST_F(FileAssociationRegisterTest, OwnedTypeIsWrittenAnewOverAnOldEntry) {
  TVlIniDocument old;
  ASSERT_TRUE(old.WriteString(QStringLiteral("Desktop Entry"), QStringLiteral("X-Stale"), QStringLiteral("1")));
  ASSERT_TRUE(old.WriteString(QStringLiteral("Desktop Action Print"), QStringLiteral("Exec"), QStringLiteral("old")));
  ASSERT_TRUE(old.Save(EntryFile(QStringLiteral("eml.File.desktop"))));
  Eml().Register(QStringLiteral("T"), true);
  const TVlIniDocument entry = Load(EntryFile(QStringLiteral("eml.File.desktop")));
  EXPECT_FALSE(entry.HasKey(QStringLiteral("Desktop Entry"), QStringLiteral("X-Stale")));
  EXPECT_FALSE(entry.HasKey(QStringLiteral("Desktop Action Print"), QStringLiteral("Exec")));
  EXPECT_TRUE(entry.HasKey(QStringLiteral("Desktop Action PrintTo"), QStringLiteral("Exec")));
}

// The name becomes the file name of the desktop entry, so an empty name, path parts, a leading dot
// and blanks are refused. As with a bad description, this happens before the list is written.
TEST_F(FileAssociationRegisterTest, UnsafeTypeNamesAreRefused) {
  for (const char* name : {"", "../evil", "a/b", ".hidden", "a b"}) {
    TFileAssociation association = Eml();
    association.Name = QString::fromUtf8(name);
    EXPECT_THROW(association.Register(QStringLiteral("T"), true), EVelmoError) << name;
  }
  EXPECT_FALSE(QFile::exists(UserMimeAppsListFile()));
}

}  // namespace
}  // namespace vl
