// Well-known folders of the user come from the XDG variables; the UTC bias
// follows the time zone; the private-folder check refuses what it must.
#include "foundation/known_folders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/registry_store.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Checks the folders, system values, handlers and time conversion that the program asks of its
// platform. IsolatedHome redirects the XDG variables and the registry store; PATH and TZ are
// outside its care, so the tests that change them save and restore them by hand. The last test
// checks which folders EnsurePrivateFolder creates or refuses.
TEST(KnownFoldersTest, UserFoldersFollowTheXdgVariables) {
  testing::IsolatedHome home;
  ASSERT_TRUE(home.IsValid());
  EXPECT_EQ(GetAppDataDir(), home.Root() + QStringLiteral("/data"));
  EXPECT_TRUE(GetPersonalDir().startsWith(home.Root() + QStringLiteral("/home"))) << GetPersonalDir().toStdString();
  EXPECT_FALSE(GetPersonalDir().endsWith(u'/'));
  EXPECT_EQ(GetTempDir(), home.Root() + QStringLiteral("/cache/Velmo Radevadiv/tmp/"));
  EXPECT_TRUE(GetProgramFolder().endsWith(u'/'));
  // The link leads to the running test binary, so the program folder must be the one that holds
  // it.
  const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
  EXPECT_TRUE(QDir(GetProgramFolder()).exists(program)) << program.toStdString();
}

TEST(KnownFoldersTest, SystemValuesOfThisPlatform) {
  const QString user = GetCurrentUserName();
  EXPECT_FALSE(user.isEmpty());
  EXPECT_LE(user.size(), 254);
  // Filled beforehand to show that the call empties it, although it returns true.
  QString version = QStringLiteral("stale");
  EXPECT_TRUE(GetIEVersion(version));
  EXPECT_TRUE(version.isEmpty());
  EXPECT_FALSE(IsWindowsXP());
  EXPECT_FALSE(IsWindowsVistaOrLater());
  EXPECT_TRUE(GetWindowsDir().isEmpty());
}

TEST(KnownFoldersTest, HandlersAndFilesRegisteredForTheUser) {
  testing::IsolatedHome home;
  const QByteArray savedPath = qgetenv("PATH");
  const QString bin = home.Path(QStringLiteral("bin"));
  // The new folder is still empty, so no xdg-mime of the machine can be found.
  qputenv("PATH", QFile::encodeName(bin));
  EXPECT_TRUE(GetCallToHandler().isEmpty());  // no xdg-mime
  QFile mime(bin + QStringLiteral("/xdg-mime"));
  ASSERT_TRUE(mime.open(QIODevice::WriteOnly));
  mime.write("#!/bin/sh\n[ \"$1 $2 $3\" = \"query default x-scheme-handler/callto\" ] || exit 1\n"
             "echo linphone.desktop\n");
  mime.close();
  mime.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(GetCallToHandler(), QStringLiteral("linphone.desktop"));
  qputenv("PATH", savedPath);

  EXPECT_TRUE(GetWabFileName().isEmpty());
  // The empty value name addresses the key's own default value.
  ASSERT_TRUE(TVlRegistry().WriteString(QStringLiteral("Software\\Microsoft\\WAB\\WAB4\\Wab File Name"), QString(),
                                        QStringLiteral("/home/jan/jan.wab")));
  EXPECT_EQ(GetWabFileName(), QStringLiteral("/home/jan/jan.wab"));
}

TEST(KnownFoldersTest, UtcBiasFollowsTheTimeZone) {
  const QByteArray saved = qgetenv("TZ");
  qputenv("TZ", "UTC");
  EXPECT_EQ(GetUTCBias(), 0);
  EXPECT_DOUBLE_EQ(LocalToUTC(45000.5), 45000.5);
  // POSIX zones count west as positive, so "-3" lies east. The bias is the minutes to add to local
  // time: 45000.5 is noon, and 180 of 1440 minutes less gives 45000.375, nine o'clock UTC.
  qputenv("TZ", "ABC-3");  // three hours east of UTC, no daylight saving
  EXPECT_EQ(GetUTCBias(), -180);
  EXPECT_DOUBLE_EQ(LocalToUTC(45000.5), 45000.5 - 180.0 / 1440.0);
  qputenv("TZ", "XYZ+5:30");
  EXPECT_EQ(GetUTCBias(), 330);
  // A null value means TZ was not set at all, which differs from set but empty.
  if (saved.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", saved);
  }
}

TEST(KnownFoldersTest, PrivateFoldersAreCreatedClosedAndChecked) {
  testing::IsolatedHome home;
  const QString fresh = home.Root() + QStringLiteral("/a/b/private");
  ASSERT_TRUE(EnsurePrivateFolder(fresh));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
  // The mask removes the file type bits; only the owner may have access.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const QString file = home.Root() + QStringLiteral("/plain-file");
  QFile(file).open(QIODevice::WriteOnly);
  EXPECT_FALSE(EnsurePrivateFolder(file));
  const QString link = home.Root() + QStringLiteral("/link");
  // The target itself was accepted above, so the refusal is due to the link alone.
  ASSERT_TRUE(QFile::link(fresh, link));
  EXPECT_FALSE(EnsurePrivateFolder(link));
  EXPECT_FALSE(EnsurePrivateFolder(QString()));
}

}  // namespace
}  // namespace vl
