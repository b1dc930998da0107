// Running programs and opening files: argument vectors instead of a shell,
// exit codes and time-outs, the desktop opener, and sound playback through a
// command-line player.  Fake openers and players on a private PATH record
// what they were given.
#include "foundation/shell_routines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUrl>

#include "foundation/sound_player.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

class ShellRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.IsValid());
    savedPath_ = qgetenv("PATH");
    bin_ = home_.Path(QStringLiteral("bin"));
    record_ = home_.Root() + QStringLiteral("/record.txt");
    qputenv("VL_RECORD", QFile::encodeName(record_));
    qputenv("PATH", QFile::encodeName(bin_));
  }
  void TearDown() override {
    StopSound();
    qputenv("PATH", savedPath_);
  }
  // A script that writes each of its arguments as "[argument]" lines to the
  // record file.
  QString AddRecorder(const QString& name) {
    const QString path = bin_ + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$VL_RECORD.part\"\n"
               "/bin/mv \"$VL_RECORD.part\" \"$VL_RECORD\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // The record of a program started on its own; empty when none came.
  QByteArray WaitForRecord() const {
    for (int i = 0; i < 200 && !QFile::exists(record_); ++i) QThread::msleep(50);
    QFile file(record_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  testing::IsolatedHome home_;
  QByteArray savedPath_;
  QString bin_;
  QString record_;
};

TEST_F(ShellRoutinesTest, ProgramsGetAnArgumentVectorNeverAShell) {
  const QString recorder = AddRecorder(QStringLiteral("recorder"));
  int exitCode = -1;
  ASSERT_TRUE(ShellExecuteAndWait(recorder, QStringLiteral("\"a b\" c;touch$IFS/tmp/x `id` $HOME"), exitCode, true,
                                  10000));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(WaitForRecord(), QByteArray("[a b]\n[c;touch$IFS/tmp/x]\n[`id`]\n[$HOME]\n"));
}

TEST_F(ShellRoutinesTest, ExitCodesTimeOutsAndFailures) {
  int exitCode = -1;
  EXPECT_TRUE(ShellExecuteAndWait(QStringLiteral("/bin/sh"), QStringLiteral("-c \"exit 7\""), exitCode, false, 10000));
  EXPECT_EQ(exitCode, 7);

  EXPECT_FALSE(ShellExecuteAndWait(QStringLiteral("/bin/sleep"), QStringLiteral("30"), exitCode, false, 200));
  EXPECT_EQ(exitCode, 0);

  exitCode = -1;
  EXPECT_FALSE(ShellExecuteAndWait(bin_ + QStringLiteral("/missing"), {}, exitCode, false, 1000));
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(ShellExecuteAndWait(QString(), {}, exitCode, false, 1000));

  // Without a time-out the program runs on alone.
  const QString recorder = AddRecorder(QStringLiteral("recorder"));
  EXPECT_TRUE(ShellExecuteAndWait(recorder, QStringLiteral("alone"), exitCode, false, 0));
  EXPECT_EQ(exitCode, kStillActive);
  EXPECT_EQ(WaitForRecord(), QByteArray("[alone]\n"));
}

TEST_F(ShellRoutinesTest, OpeningGoesThroughTheDesktopOpener) {
  EXPECT_EQ(ShellOpen(QStringLiteral("https://example.org/a?b=c")), kShellNoAssociation);  // no opener on PATH
  AddRecorder(QStringLiteral("xdg-open"));
  EXPECT_EQ(ShellOpen(QStringLiteral("https://example.org/a?b=c")), kShellOk);
  EXPECT_EQ(WaitForRecord(), QByteArray("[https://example.org/a?b=c]\n"));

  QFile::remove(record_);
  const QString document = home_.Path(QStringLiteral("docs")) + QStringLiteral("/-list.txt");
  QFile(document).open(QIODevice::WriteOnly);
  QDir::setCurrent(home_.Path(QStringLiteral("docs")));
  EXPECT_EQ(ShellOpen(QStringLiteral("-list.txt")), kShellOk);
  EXPECT_EQ(WaitForRecord(), "[" + QFile::encodeName(document) + "]\n");  // absolute: never read as an option

  QFile::remove(record_);
  EXPECT_EQ(ShellOpen(QUrl::fromLocalFile(document).toString()), kShellOk);
  EXPECT_EQ(WaitForRecord(), "[" + QFile::encodeName(document) + "]\n");

  QFile::remove(record_);
  EXPECT_EQ(ShellExplore(home_.Path(QStringLiteral("docs"))), kShellOk);
  EXPECT_EQ(WaitForRecord(), "[" + QFile::encodeName(home_.Path(QStringLiteral("docs"))) + "]\n");

  EXPECT_EQ(ShellOpen(home_.Root() + QStringLiteral("/missing.txt")), kShellFileNotFound);
  EXPECT_EQ(ShellExplore(home_.Root() + QStringLiteral("/missing")), kShellFileNotFound);
  EXPECT_EQ(ShellOpen(QString()), kShellFileNotFound);
  EXPECT_FALSE(ShellOpenWith(document));
}

TEST_F(ShellRoutinesTest, OpeningAProgramWithParametersStartsIt) {
  const QString program = AddRecorder(QStringLiteral("dialer"));
  EXPECT_EQ(ShellOpen(program, QStringLiteral("callto:+48221234567 \"Jan K\"")), kShellOk);
  EXPECT_EQ(WaitForRecord(), QByteArray("[callto:+48221234567]\n[Jan K]\n"));
}

TEST_F(ShellRoutinesTest, SoundsGoToACommandLinePlayerOrNowhere) {
  const QString sound = home_.Path(QStringLiteral("Sounds")) + QStringLiteral("/gong.wav");
  QFile(sound).open(QIODevice::WriteOnly);
  EXPECT_FALSE(PlaySoundFile(sound));  // no player on PATH: silent

  AddRecorder(QStringLiteral("paplay"));
  EXPECT_FALSE(PlaySoundFile(home_.Root() + QStringLiteral("/none.wav")));
  EXPECT_TRUE(PlaySoundFile(sound));
  EXPECT_EQ(WaitForRecord(), "[" + QFile::encodeName(sound) + "]\n");

  // A new call stops the sound still playing.
  QFile player(bin_ + QStringLiteral("/pw-play"));
  ASSERT_TRUE(player.open(QIODevice::WriteOnly));
  player.write("#!/bin/sh\nexec /bin/sleep 60\n");
  player.close();
  player.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(PlaySoundFile(sound));
  QFile::remove(record_);
  EXPECT_TRUE(QFile::remove(bin_ + QStringLiteral("/pw-play")));
  EXPECT_TRUE(PlaySoundFile(sound));  // the sleeping player gives way to the next sound
  EXPECT_EQ(WaitForRecord(), "[" + QFile::encodeName(sound) + "]\n");
}

}  // namespace
}  // namespace vl
