// Shell command lines and the program's command line reach the right events;
// file names keep their hyphens, blanks and slashes.
#include "foundation/shell_command_interface.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QStringList>

#include "foundation/desktop_associations.h"
#include "foundation/file_association.h"
#include "foundation/ini_document.h"
#include "foundation/vl_types.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Records every event as "event|file|option" (custom: "custom:verb|file|option").
class Recorder {
 public:
  // The handlers capture this recorder by pointer, so it must stay alive and in place for as long
  // as the shell may raise events.
  explicit Recorder(TShellCommandInterface& shell) {
    shell.OnCmdOpenFile = [this](const QString& f, const QString& o) { Add(QStringLiteral("open"), f, o); };
    shell.OnCmdNewFile = [this](const QString& f, const QString& o) { Add(QStringLiteral("new"), f, o); };
    shell.OnCmdPrintFile = [this](const QString& f, const QString& o) { Add(QStringLiteral("print"), f, o); };
    shell.OnCmdPrintFileTo = [this](const QString& f, const QString& o) { Add(QStringLiteral("printto"), f, o); };
    shell.OnCmdCustom = [this](const QString& v, const QString& f, const QString& o) {
      Add(QStringLiteral("custom:") + v, f, o);
    };
    shell.OnExecuteMacro = [this](const QStringList& lines) { macro.append(lines); };
    shell.OnCommandSwitch = [this](const QString& s) { switches.append(s); };
  }
  void Add(const QString& event, const QString& file, const QString& option) {
    // Both bars are written even when a part is empty, so a command without file and option reads
    // "new||" and an unexpected value in either place shows up.
    calls.append(event + u'|' + file + u'|' + option);
  }
  QStringList calls;
  QStringList macro;
  QStringList switches;
};

struct LineCase {
  const char* line;
  const char* call;  // nullptr: the line goes to OnExecuteMacro
};

TEST(ShellCommandLinesTest, BracketedLinesDispatchAndOthersGoToTheMacroEvent) {
  // Known verbs match in any case, while a custom verb keeps its spelling. Blanks or commas
  // separate the parts, and quotes hold one together, so "Print To" in quotes is a custom verb and
  // not PrintTo. Parts after the file name are joined with a blank into the option. A line lacking
  // a bracket or a verb is not a command.
  const LineCase cases[] = {
      {"[Open \"C:\\My mail.eml\"]", "open|C:\\My mail.eml|"},
      {"[open \"/home/u/my-mail 2.eml\"]", "open|/home/u/my-mail 2.eml|"},
      {"[PRINT \"/tmp/a-b.eml\"]", "print|/tmp/a-b.eml|"},
      {"[PrintTo \"/tmp/x.eml\" \"HP-Laser\" \"port 1\"]", "printto|/tmp/x.eml|HP-Laser port 1"},
      {"[New]", "new||"},
      {"[Import,/tmp/a-b.vcf,fast]", "custom:Import|/tmp/a-b.vcf|fast"},
      {"[\"Print To\" \"/tmp/x y.eml\"]", "custom:Print To|/tmp/x y.eml|"},
      {"[Open \"C:\\x.eml\"", nullptr},
      {"Open \"C:\\x.eml\"]", nullptr},
      {"[]", nullptr},
      {"[ ]", nullptr},
  };
  for (const LineCase& c : cases) {
    TShellCommandInterface shell;
    Recorder recorder(shell);
    const QString line = QString::fromUtf8(c.line);
    shell.ExecuteMacro(QStringList{line});
    if (c.call != nullptr) {
      EXPECT_EQ(recorder.calls, QStringList{QString::fromUtf8(c.call)}) << c.line;
      // A line goes one way or the other, so each branch also checks that the other event stayed
      // silent.
      EXPECT_TRUE(recorder.macro.isEmpty()) << c.line;
    } else {
      EXPECT_TRUE(recorder.calls.isEmpty()) << c.line;
      EXPECT_EQ(recorder.macro, QStringList{line}) << c.line;
    }
  }
}

TEST(ShellCommandLinesTest, UnhandledLinesAreHandedOverTogetherAndHandlerErrorsAreSwallowed) {
  TShellCommandInterface shell;
  QStringList macro;
  QStringList opened;
  // This assigns instead of appending, so just the last call is kept. Finding both leftover lines
  // in it shows that they came together in one call.
  shell.OnExecuteMacro = [&](const QStringList& lines) { macro = lines; };
  shell.OnCmdOpenFile = [&](const QString& f, const QString&) {
    opened.append(f);
    // Thrown after the file is noted. The exception must not leave ExecuteMacro, and the plain
    // line that follows must still be collected.
    throw std::runtime_error("handler failed");
  };
  // No custom handler: "Print" finds no event and is kept.
  shell.ExecuteMacro({QStringLiteral("[Print \"a\"]"), QStringLiteral("[Open \"b\"]"), QStringLiteral("plain")});
  EXPECT_EQ(opened, QStringList{QStringLiteral("b")});
  EXPECT_EQ(macro, (QStringList{QStringLiteral("[Print \"a\"]"), QStringLiteral("plain")}));
  // A handler that throws still counts as having handled the command. False means that neither the
  // verb's own event nor the custom one is assigned.
  EXPECT_TRUE(shell.DispatchCommand(QStringLiteral("OPEN"), QStringLiteral("c"), QString()));
  EXPECT_FALSE(shell.DispatchCommand(QStringLiteral("Print"), QStringLiteral("c"), QString()));
}

struct ParameterCase {
  const char* parameter;
  const char* call;         // the dispatched command, or nullptr
  const char* commandSwitch;  // the switch handed on, or nullptr
};

TEST(CommandLineTest, ParametersAreCommandsFilesOrSwitches) {
  // A parameter is a command when a slash or hyphen is followed by a verb and a colon. A leading
  // slash alone does not decide it: /home/u/a:b-c.eml has a colon too and is still a file to open.
  // A switch loses just its first character, so --help arrives as -help.
  const ParameterCase cases[] = {
      {"/print:C:\\x.eml", "print|C:\\x.eml|", nullptr},
      // File names are never cut at "-", "/" or blanks.
      {"/open:C:\\my-mail.eml", "open|C:\\my-mail.eml|", nullptr},
      {"/open:/home/u/my-mail.eml", "open|/home/u/my-mail.eml|", nullptr},
      {"-open:/home/u/Moje dokumenty/list - kopia.eml", "open|/home/u/Moje dokumenty/list - kopia.eml|", nullptr},
      {"/Open:", "open||", nullptr},
      // A quoted file name ends at its closing quote; the rest is the option.
      {"/printto:\"/tmp/a-b c.eml\" HP-Laser", "printto|/tmp/a-b c.eml|HP-Laser", nullptr},
      {"/printto:\"/tmp/unclosed-name.eml", "printto|/tmp/unclosed-name.eml|", nullptr},
      {"/import:/tmp/x-y.vcf", "custom:import|/tmp/x-y.vcf|", nullptr},
      {"C:\\mail.eml", "open|C:\\mail.eml|", nullptr},
      {"my-mail 1.eml", "open|my-mail 1.eml|", nullptr},
      {"/home/u/my-mail 1.eml", "open|/home/u/my-mail 1.eml|", nullptr},
      {"/home/u/a:b-c.eml", "open|/home/u/a:b-c.eml|", nullptr},
      {"/tray", nullptr, "tray"},
      {"-repair", nullptr, "repair"},
      {"--help", nullptr, "-help"},
  };
  for (const ParameterCase& c : cases) {
    TShellCommandInterface shell;
    Recorder recorder(shell);
    shell.ProcessCommandLine(QStringList{QString::fromUtf8(c.parameter)});
    // A null expectation becomes an empty list, so an event that should not have been raised fails
    // the case as well.
    const QStringList calls = c.call ? QStringList{QString::fromUtf8(c.call)} : QStringList{};
    const QStringList switches = c.commandSwitch ? QStringList{QString::fromUtf8(c.commandSwitch)} : QStringList{};
    EXPECT_EQ(recorder.calls, calls) << c.parameter;
    EXPECT_EQ(recorder.switches, switches) << c.parameter;
  }
}

TEST(CommandLineTest, ParametersAreVisitedFromTheLast) {
  TShellCommandInterface shell;
  Recorder recorder(shell);
  shell.ProcessCommandLine({QStringLiteral("/tray"), QStringLiteral("a.eml"), QStringLiteral("/print:b-c.eml")});
  // The last parameter is handled first, so printing comes before opening a.eml although it was
  // given after it.
  EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("print|b-c.eml|"), QStringLiteral("open|a.eml|")}));
  EXPECT_EQ(recorder.switches, QStringList{QStringLiteral("tray")});
}

TEST(CommandLineTest, FormCreationRunsThePreviousHandlerFirst) {
  TShellCommandInterface shell;
  QStringList order;
  std::function<void()> formCreate = [&] { order.append(QStringLiteral("form")); };
  // The variable is passed by reference and replaced with a wrapper. The wrapper needs its own
  // copy of the earlier handler, because calling through the variable would call the wrapper
  // again.
  shell.HookFormCreate(formCreate);
  formCreate();  // no application object: no parameters to process
  EXPECT_EQ(order, QStringList{QStringLiteral("form")});
  std::function<void()> empty;
  // Hooking an empty handler must still leave a callable one. Calling an empty std::function
  // throws, so the wrapper has to test the earlier handler before running it.
  shell.HookFormCreate(empty);
  ASSERT_TRUE(static_cast<bool>(empty));
  empty();
}

class RegisterAssociationsTest : public ::testing::Test {
 protected:
  // Registration writes desktop entries into the user's folder, so these tests need the temporary
  // home to leave the real one untouched.
  void SetUp() override { ASSERT_TRUE(home_.IsValid()); }
  testing::IsolatedHome home_;
};

TEST_F(RegisterAssociationsTest, NamelessInterfaceRaisesNoFileType) {
  TShellCommandInterface shell;
  try {
    shell.RegisterAssociations(true);
    // Reached only when nothing was thrown. The catch below can then check the message as well as
    // the error's type.
    FAIL() << "no error";
  } catch (const EVelmoError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("No File Type"));
  }
}

TEST_F(RegisterAssociationsTest, SingleOwnedTypeGainsTheVerbsOfAssignedEvents) {
  TShellCommandInterface shell;
  shell.Name = QStringLiteral("ShellCmdInterface");
  shell.BlankStartOption = QStringLiteral("/dde");
  // The handlers do nothing; that they are assigned is what decides which verbs get registered.
  shell.OnCmdOpenFile = [](const QString&, const QString&) {};
  shell.OnCmdPrintFile = [](const QString&, const QString&) {};
  TFileAssociation association;
  association.Name = QStringLiteral("vcf.File");
  association.Exts = QStringList{QStringLiteral("vcf")};
  // Associations are handed over in text form, one per entry, as AsText writes them.
  shell.FileAssociations = QStringList{association.AsText()};
  shell.RegisterAssociations(true);

  TVlIniDocument entry;
  ASSERT_TRUE(entry.Load(UserDesktopEntriesFolder() + QStringLiteral("/vcf.File.desktop")));
  const QString exec = DesktopEntryValue(entry.ReadString(QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
  // The start option comes right before %f, the desktop entry code for a single file.
  EXPECT_TRUE(exec.endsWith(QStringLiteral(" /dde %f"))) << exec.toStdString();
  // Opening is what Exec itself does, so it is not listed as an action. New and PrintTo have no
  // handler and are missing too.
  EXPECT_EQ(entry.ReadString(QStringLiteral("Desktop Entry"), QStringLiteral("Actions")), QStringLiteral("Print;"));
  EXPECT_EQ(entry.ReadString(QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("vcf.File"));
}

}  // namespace
}  // namespace vl
