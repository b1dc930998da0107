// Typing into another program on a real X server: the test starts a virtual
// X server (Xvfb) of its own and runs on it (Qt's xcb platform), and starts
// itself again as the other program, a window with a line edit that reports
// its text on its standard output.  Also the modifier keys as the X server
// holds them.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "foundation/controls/key_state.h"
#include "foundation/controls/keyboard_input.h"
#include "foundation/controls/virtual_keys.h"
#include "foundation/tests/qt_printers.h"
#include "foundation/tests/test_http_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace vl {
namespace {

constexpr char kTargetSwitch[] = "--key-target";

// The other program: shows a focused line edit and prints "text:" and its
// text (UTF-8) on every change, "window:" and its X window when focused.
int RunTarget(int argc, char** argv) {
  QApplication application(argc, argv);
  QLineEdit edit;
  edit.resize(300, 40);
  QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
    std::printf("text:%s\n", text.toUtf8().constData());
    std::fflush(stdout);
  });
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  QElapsedTimer timer;
  timer.start();
  while (!edit.hasFocus() && timer.elapsed() < 10000) QTest::qWait(10);
  std::printf("window:%llu\n", static_cast<unsigned long long>(edit.winId()));
  std::fflush(stdout);
  return application.exec();
}

using test::WaitFor;

class KeyboardInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kTargetSwitch)});
    ASSERT_TRUE(WaitFor([this] { return Read(), window_ != 0; }));
    // The target's window has the focus (there is no window manager).
    ASSERT_TRUE(WaitFor([this] { return GetForegroundFocus() == window_; }));
  }
  void TearDown() override {
    target_.kill();
    target_.waitForFinished();
  }

  // Takes the target's new lines.
  void Read() {
    while (target_.canReadLine()) {
      const QString line = QString::fromUtf8(target_.readLine()).chopped(1);
      if (line.startsWith(QStringLiteral("window:"))) window_ = line.mid(7).toULongLong();
      if (line.startsWith(QStringLiteral("text:"))) text_ = line.mid(5);
    }
  }
  bool TargetShows(const QString& text) {
    return WaitFor([&] { return Read(), text_ == text; });
  }

  QProcess target_;
  quint64 window_ = 0;
  QString text_;
};

TEST_F(KeyboardInputTest, KeysAndPastedTextReachTheFocusedWindowOfAnotherProgram) {
  EXPECT_TRUE(PressKey('A', 0));
  EXPECT_TRUE(PressKey('7', 0));
  ASSERT_TRUE(TargetShows(QStringLiteral("a7")));
  EXPECT_TRUE(PressKey(kVkBack, 0));
  ASSERT_TRUE(TargetShows(QStringLiteral("a")));
  // A code not known: the key of the scan code (14 is Backspace on a PC keyboard).
  EXPECT_TRUE(PressKey(0xE9, 14));
  ASSERT_TRUE(TargetShows(QString()));
  EXPECT_FALSE(PressKey(0xE9, 0));

  QGuiApplication::clipboard()->setText(QStringLiteral("poprzedni"));
  EXPECT_TRUE(PasteText(QStringLiteral("Zażółć gęślą jaźń")));
  ASSERT_TRUE(TargetShows(QStringLiteral("Zażółć gęślą jaźń")));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  // The target's focus stayed where it was.
  EXPECT_EQ(GetForegroundFocus(), window_);
}

TEST(KeyStateOnXTest, ModifierKeysAsTheServerHoldsThem) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto hold = [display](KeySym symbol, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
    XSync(display, False);
  };
  EXPECT_FALSE(IsShiftDown());
  hold(XK_Shift_L, true);
  EXPECT_TRUE(IsShiftDown());
  EXPECT_TRUE(IsKeyDown(kVkShift));
  EXPECT_TRUE(IsKeyDown(kVkRShift));  // either Shift key is Shift
  EXPECT_FALSE(IsCtrlWithoutAlt());
  hold(XK_Shift_L, false);
  EXPECT_FALSE(IsShiftDown());

  hold(XK_Control_L, true);
  EXPECT_TRUE(IsCtrlWithoutAlt());
  EXPECT_TRUE(IsKeyDown(kVkControl));
  hold(XK_Alt_L, true);
  EXPECT_FALSE(IsCtrlWithoutAlt());
  EXPECT_TRUE(IsKeyDown(kVkMenu));
  hold(XK_Alt_L, false);
  hold(XK_Control_L, false);
  EXPECT_FALSE(IsKeyDown(kVkControl));
  XCloseDisplay(display);
}

// Starts Xvfb on a free display; its process id, or -1.
pid_t StartXServer(QByteArray& display) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char* args[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("1"),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                  const_cast<char*>("0"), const_cast<char*>("800x600x24"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  char number[32] = {};
  std::size_t length = 0;
  while (spawned == 0 && length + 1 < sizeof number) {
    const ssize_t got = read(pipeFds[0], number + length, 1);
    if (got <= 0 || number[length] == '\n') break;
    ++length;
  }
  close(pipeFds[0]);
  number[length] = '\0';
  if (spawned != 0 || length == 0) return -1;
  display = QByteArray(":") + number;
  return pid;
}

}  // namespace
}  // namespace vl

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], vl::kTargetSwitch) == 0) return vl::RunTarget(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QByteArray display;
  const pid_t server = vl::StartXServer(display);
  if (server < 0) {
    std::fprintf(stderr, "Xvfb could not be started\n");
    return 2;
  }
  qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("WAYLAND_DISPLAY");
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return result;
}
