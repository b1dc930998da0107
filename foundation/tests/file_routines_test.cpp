// File and folder routines: sizes as text, file times, environment variables
// in paths, numbered and temporary names in the private temporary folder,
// listing, deleting and copying folders.
#include "foundation/file_routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "foundation/known_folders.h"
#include "foundation/tests/isolated_home.h"
#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

// Tries the conversions with tables of values and the other routines on real files below a home
// made for each test. Trees are planted by writing their files, since the writing helper makes the
// missing parent folders. Folder paths carry a trailing slash, and several tests cut it off to
// show that the routines take both forms. Symbolic links are planted beside ordinary files in many
// tests, because deleting, measuring and naming must deal with the link itself and leave its
// target alone.
void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(content), content.size());
}

// A file that cannot be opened gives a marker text, so a comparison can tell it from an empty
// file.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Uses lstat, so a link reports its own mode and not that of its target. Only the nine permission
// bits are kept, to be compared with values such as 0700, and -1 stands for a path that cannot be
// read.
int ModeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

class FileRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.IsValid()); }
  // The trailing slash lets a file name be appended directly; chopped(1) gives the bare folder
  // path.
  QString Work(const QString& name = QStringLiteral("work")) const { return home_.Path(name) + u'/'; }
  testing::IsolatedHome home_;
};

// A unit gives way to the next at 1000, but the division is by 1024. So 1000 bytes are 0.977 KB
// and show as 1 KB, and one byte less than 1000 KB still shows as 1000 KB. Bytes, KB and MB are
// whole numbers; GB has two decimals and is the last unit, however large the size. A negative size
// stays in bytes.
TEST(FormatFileSizeTest, UnitsAndRoundingHalfAwayFromZero) {
  struct Case {
    std::int64_t size;
    const char* expected;
  };
  constexpr std::int64_t KB = 1024, MB = KB * KB, GB = MB * KB;
  // In the 1.02 GB row the added parts are 10737418 + 5368709 + 1 = 16106128 bytes, just over the
  // 16106127.36 that make 0.015 GB; without the final 1 the result would be 1.01. The largest
  // 64-bit size checks the arithmetic too, since multiplying it by 100 before dividing would
  // overflow.
  const Case cases[] = {
      {0, "0 Bajtów"},
      {999, "999 Bajtów"},
      {-5, "-5 Bajtów"},
      {1000, "1 KB"},                        // 0.977 KB
      {1536, "2 KB"},                        // 1.5
      {2560, "3 KB"},                        // 2.5: a tie, away from zero (printf would give 2)
      {2559, "2 KB"},
      {999 * KB + 511, "999 KB"},
      {999 * KB + 512, "1000 KB"},           // 999.5 KB
      {1000 * KB - 1, "1000 KB"},
      {1000 * KB, "1 MB"},                   // 0.977 MB
      {5 * MB / 2, "3 MB"},                  // 2.5 MB tie
      {1000 * MB - 1, "1000 MB"},
      {1000 * MB, "0.98 GB"},
      {GB, "1.00 GB"},
      {GB + GB / 8, "1.13 GB"},              // 1.125: a tie in hundredths (printf would give 1.12)
      {GB + GB / 100 * 1 + GB / 200 + 1, "1.02 GB"},  // just above 1.015
      {GB + 10737418, "1.01 GB"},                  // 1.00999999
      {5 * GB, "5.00 GB"},
      {1234 * GB, "1234.00 GB"},
      {std::numeric_limits<std::int64_t>::max(), "8589934592.00 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.size), QString::fromUtf8(c.expected)) << c.size;
}

// A day has 864000000000 units of 100 ns, and day 0 of the result lies 109205 days after
// 1601-01-01. For 1970, 116444736000000000 / 864000000000 = 134774 days, less 109205 gives 25569.
// Times before 1601 simply go on below -109205.
TEST(FileTimeTest, HundredNanosecondsSince1601ToDaysSince1899) {
  struct Case {
    std::int64_t fileTime;
    double expected;
  };
  const Case cases[] = {
      {0, -109205.0},
      {109205LL * 864000000000LL, 0.0},
      {116444736000000000LL, 25569.0},                    // 1970-01-01
      {116444736000000000LL + 432000000000LL, 25569.5},   // noon
      {-864000000000LL, -109206.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.fileTime), c.expected) << c.fileTime;
}

// One call replaces one pair at most, so in a path with two variables the first stays as text. A
// variable that is not set leaves its name in the path, while one set to nothing vanishes:
// %VL_TEST_EMPTY%/x becomes /x. An empty name between two percent signs is no variable.
TEST(ExpandEnvironmentVarsTest, OnlyTheLastCompletePairIsExpanded) {
  qputenv("VL_TEST_A", "C:");
  qputenv("VL_TEST_B", "/home/jan");
  qputenv("VL_TEST_EMPTY", "");
  // Removed explicitly, in case the environment the tests run in has it; unset and empty must give
  // different results.
  qunsetenv("VL_TEST_UNSET");
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"%VL_TEST_A%\\x", "C:\\x"},
      {"%VL_TEST_A%\\%VL_TEST_B%", "%VL_TEST_A%\\/home/jan"},
      {"100%", "100%"},
      {"%VL_TEST_UNSET%/x", "%VL_TEST_UNSET%/x"},
      {"%VL_TEST_EMPTY%/x", "/x"},
      {"a%VL_TEST_B%b%", "a%VL_TEST_B%b%"},  // the last opening '%' lies after the last closing one
      {"%VL_TEST_B%%VL_TEST_A%x", "%VL_TEST_B%C:x"},
      {"%%", "%%"},
      {"no variables", "no variables"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandEnvironmentVars(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST_F(FileRoutinesTest, TemporaryFolderIsPrivateAndInsideTheUsersCache) {
  const QString temp = GetTempDir();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_TRUE(temp.startsWith(home_.Root())) << temp.toStdString();
  EXPECT_TRUE(temp.endsWith(u'/'));
  // The slash is cut off before asking for the mode, because with it lstat would follow a link
  // instead of looking at it.
  EXPECT_EQ(ModeOf(temp.chopped(1)), 0700);

  // A folder made too open by someone is closed again.
  ASSERT_EQ(::chmod(QFile::encodeName(temp.chopped(1)).constData(), 0755), 0);
  EXPECT_EQ(GetTempDir(), temp);
  EXPECT_EQ(ModeOf(temp.chopped(1)), 0700);
}

// The link has to be in place before the first call that would make the folder. Refusal is an
// empty path, and creating a file in the folder then gives an empty name as well.
TEST_F(FileRoutinesTest, TemporaryFolderThatIsALinkIsRefused) {
  const QString cache = home_.Path(QStringLiteral("cache"));
  const QString elsewhere = home_.Path(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/Velmo Radevadiv")));
  ASSERT_TRUE(QFile::link(elsewhere, cache + QStringLiteral("/Velmo Radevadiv/tmp")));
  EXPECT_TRUE(GetTempDir().isEmpty());
  EXPECT_TRUE(CreateUniqueTempFile(QStringLiteral("att"), QStringLiteral("txt")).isEmpty());
  // A missing folder counts as empty too, so this holds whether or not the target exists, as long
  // as nothing was written into it.
  EXPECT_TRUE(IsDirectoryEmpty(elsewhere));
}

// Each call creates its file, empty and readable only by the user, and so takes the name: the
// second call finds att0 there and gives att1. With links planted at 2 and 3 the next free name is
// att4.
TEST_F(FileRoutinesTest, UniqueTempFilesCountFromZeroAndNeverFollowLinks) {
  const QString temp = GetTempDir();
  ASSERT_FALSE(temp.isEmpty());
  EXPECT_EQ(CreateUniqueTempFile(QStringLiteral("att"), QStringLiteral("txt")), temp + QStringLiteral("att0.txt"));
  EXPECT_EQ(CreateUniqueTempFile(QStringLiteral("att"), QStringLiteral("txt")), temp + QStringLiteral("att1.txt"));
  EXPECT_EQ(ModeOf(temp + QStringLiteral("att0.txt")), 0600);
  EXPECT_EQ(QFileInfo(temp + QStringLiteral("att0.txt")).size(), 0);

  // A planted link (even a dangling one) is a taken name, and its target is left alone.
  const QString victim = Work() + QStringLiteral("victim");
  WriteFile(victim, "keep");
  ASSERT_TRUE(QFile::link(victim, temp + QStringLiteral("att2.txt")));
  // The dangling link is the harder case. A check that follows links would call att3.txt free, and
  // opening it for writing would create the file the link points to.
  ASSERT_TRUE(QFile::link(Work() + QStringLiteral("nothing"), temp + QStringLiteral("att3.txt")));
  EXPECT_EQ(CreateUniqueTempFile(QStringLiteral("att"), QStringLiteral("txt")), temp + QStringLiteral("att4.txt"));
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_FALSE(QFileInfo::exists(Work() + QStringLiteral("nothing")));
}

// Both the prefix and the extension are checked, as either could carry a separator into the path.
// A backslash is refused as well, although it is an ordinary character in file names here.
TEST_F(FileRoutinesTest, TempNamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* prefix : {"../x", "a/b", "..", "a\\b"})
    EXPECT_TRUE(CreateUniqueTempFile(QString::fromUtf8(prefix), QStringLiteral("txt")).isEmpty()) << prefix;
  EXPECT_TRUE(CreateUniqueTempFile(QStringLiteral("x"), QStringLiteral("/etc")).isEmpty());
  EXPECT_TRUE(CreateUniqueTempDir(QStringLiteral("../up")).isEmpty());
}

// Folders are numbered from zero like files, but their paths come back with a trailing slash and
// their mode is 0700, since a folder needs the execute bit to be entered.
TEST_F(FileRoutinesTest, UniqueTempFoldersAndTempFileNames) {
  const QString temp = GetTempDir();
  EXPECT_EQ(CreateUniqueTempDir(QStringLiteral("msg")), temp + QStringLiteral("msg0/"));
  EXPECT_EQ(CreateUniqueTempDir(QStringLiteral("msg")), temp + QStringLiteral("msg1/"));
  EXPECT_EQ(ModeOf(temp + QStringLiteral("msg0")), 0700);

  const QString first = CreateTempFileName();
  const QString second = CreateTempFileName();
  ASSERT_FALSE(first.isEmpty());
  // The names differ because the first call has already created its file, which the next checks
  // confirm.
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.startsWith(temp + QStringLiteral("tmp")));
  EXPECT_TRUE(QFileInfo(first).isFile());
  EXPECT_EQ(ModeOf(first), 0600);
}

// The search starts at 1 and stops at the first gap, so with 1, 2 and 4 taken the answer is 3.
// Numbers are counted for each extension separately, which leaves 1 free for .txt.
TEST_F(FileRoutinesTest, NumberedFileNamesUseEightDigitsAndSkipTakenNumbers) {
  const QString prefix = Work() + QStringLiteral("msg");
  EXPECT_EQ(FindFreeFileNumber(prefix, QStringLiteral(".eml")), 1);
  WriteFile(prefix + QStringLiteral("00000001.eml"), "x");
  WriteFile(prefix + QStringLiteral("00000002.eml"), "x");
  WriteFile(prefix + QStringLiteral("00000004.eml"), "x");
  EXPECT_EQ(FindFreeFileNumber(prefix, QStringLiteral(".eml")), 3);
  EXPECT_EQ(FindFreeFileNumber(prefix, QStringLiteral(".txt")), 1);

  QString name;
  NextFreeNumberedFileName(prefix, QStringLiteral(".eml"), 0, name);
  EXPECT_EQ(name, prefix + QStringLiteral("00000003.eml"));
  // The search begins after the number passed in: 4 is taken, so 3 leads to 5. Eight digits are
  // only a minimum width, and 123456789 leads to a name with nine digits.
  NextFreeNumberedFileName(prefix, QStringLiteral(".eml"), 3, name);
  EXPECT_EQ(name, prefix + QStringLiteral("00000005.eml"));
  NextFreeNumberedFileName(prefix, QStringLiteral(".eml"), 123456789, name);
  EXPECT_EQ(name, prefix + QStringLiteral("123456790.eml"));
}

// The sizes are chosen so that the sum shows what was counted: 10 for the top level alone, 10 + 20
// + 40 = 70 with subfolders, and 1070 if the link were followed. A missing file raises an
// exception here, so it cannot be mistaken for an empty one.
TEST_F(FileRoutinesTest, SizesOfFilesAndFolders) {
  const QString root = Work();
  WriteFile(root + QStringLiteral("a"), QByteArray(10, 'a'));
  WriteFile(root + QStringLiteral("sub/b"), QByteArray(20, 'b'));
  WriteFile(root + QStringLiteral("sub/deeper/c"), QByteArray(40, 'c'));
  const QString outside = Work(QStringLiteral("outside"));
  WriteFile(outside + QStringLiteral("big"), QByteArray(1000, 'x'));
  ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("link")));

  EXPECT_EQ(GetFolderSize(root, false), 10);
  EXPECT_EQ(GetFolderSize(root, true), 70);  // the link to a folder is not followed
  EXPECT_EQ(GetFolderSize(root.chopped(1), true), 70);
  EXPECT_EQ(GetFileSize64(root + QStringLiteral("a")), 10);
  EXPECT_THROW(GetFileSize64(root + QStringLiteral("missing")), std::system_error);
  EXPECT_THROW(GetFileDateTime(root + QStringLiteral("missing")), std::system_error);

  // A sparse file of 5 GB reports its full size.
  const QString sparse = root + QStringLiteral("sparse");
  WriteFile(sparse, "");
  // truncate sets the length without writing the data, so the test needs little disk space. 5 GB
  // does not fit into 32 bits; cut down to them it would read as 1 GB.
  ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), 5LL << 30), 0);
  EXPECT_EQ(GetFileSize64(sparse), 5LL << 30);

  // Builds the present time in the same day count, from UTC milliseconds and the 25569 days up to
  // 1970. The tolerance is one hour, so a file time given in a local zone two hours away would
  // fail.
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
  EXPECT_NEAR(GetFileDateTime(root + QStringLiteral("a")), now, 1.0 / 24);
}

// A missing folder counts as empty but not as writable. Hidden files count as content.
TEST_F(FileRoutinesTest, ListingEmptinessAndWritability) {
  const QString root = Work();
  EXPECT_TRUE(IsDirectoryEmpty(root));
  EXPECT_TRUE(IsDirectoryEmpty(root + QStringLiteral("missing/")));
  WriteFile(root + QStringLiteral(".hidden"), "h");
  WriteFile(root + QStringLiteral("sub/x"), "x");
  EXPECT_FALSE(IsDirectoryEmpty(root));

  QStringList names{QStringLiteral("kept")};
  ListFolder(root, names, false);
  // ListFolder appends, so the item already in the list must still be there. The names are
  // compared as a set because the order of a folder listing is not fixed.
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
            (QSet<QString>{QStringLiteral("kept"), QStringLiteral(".hidden"), QStringLiteral("sub")}));
  QStringList full;
  ListFolder(root.chopped(1), full, true);
  // The folder was passed without its slash, and the full path must still have one between folder
  // and name.
  EXPECT_TRUE(full.contains(root + QStringLiteral("sub")));

  // A file of this name belongs to the user in this test. Trying whether the folder is writable
  // must neither overwrite nor remove it.
  WriteFile(root + QStringLiteral("velmo.tmp"), "user data");
  EXPECT_TRUE(IsDirectoryWritable(root));
  EXPECT_EQ(ReadFile(root + QStringLiteral("velmo.tmp")), "user data");
  // The two files are .hidden and velmo.tmp; the subfolder is not counted by this filter.
  EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no probe left behind
  EXPECT_FALSE(IsDirectoryWritable(root + QStringLiteral("missing")));
  // The superuser can write regardless of permission bits, so the read-only case makes sense only
  // for other users.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("sub")).constData(), 0500), 0);
    EXPECT_FALSE(IsDirectoryWritable(root + QStringLiteral("sub")));
  }
}

// A folder that does not exist counts as already emptied and gives true. Without recursion the
// files and links at the top level go and the subfolders stay untouched; with it everything inside
// goes, but the folder itself remains.
TEST_F(FileRoutinesTest, DeletingFolderContents) {
  EXPECT_TRUE(DeleteDirectoryFiles(Work() + QStringLiteral("does-not-exist/"), true));

  const QString root = Work();
  WriteFile(root + QStringLiteral("a"), "a");
  WriteFile(root + QStringLiteral("sub/b"), "b");
  WriteFile(root + QStringLiteral("sub/deeper/c"), "c");
  const QString outside = Work(QStringLiteral("outside"));
  WriteFile(outside + QStringLiteral("keep"), "keep");
  ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("link")));

  EXPECT_TRUE(DeleteDirectoryFiles(root, false));
  EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("a")));
  EXPECT_FALSE(QFileInfo(root + QStringLiteral("link")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("sub/deeper/c")));
  EXPECT_EQ(ReadFile(outside + QStringLiteral("keep")), "keep");

  // This link lies one level down, where the recursive pass meets it. It has to be removed as a
  // link, because entering it would delete the file kept outside.
  ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("sub/link")));
  EXPECT_TRUE(DeleteDirectoryFiles(root, true));
  EXPECT_TRUE(QDir(root).exists());
  EXPECT_TRUE(IsDirectoryEmpty(root));
  EXPECT_EQ(ReadFile(outside + QStringLiteral("keep")), "keep");
}

// The mask ignores case, so B.TXT goes along with a.txt. Folders are left alone even when their
// name matches, as dir.txt shows. The mask *.* takes every file, including noext, which has no
// dot.
TEST_F(FileRoutinesTest, DeletingFilesByMask) {
  const QString root = Work();
  for (const char* name : {"a.txt", "B.TXT", "c.dat", "noext"}) WriteFile(root + QString::fromUtf8(name), "x");
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("dir.txt")));
  DeleteFilesByMask(root.chopped(1), QStringLiteral("*.txt"));
  QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, (QStringList{QStringLiteral("c.dat"), QStringLiteral("dir.txt"), QStringLiteral("noext")}));
  DeleteFilesByMask(root, QStringLiteral("*.*"));
  left = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, (QStringList{QStringLiteral("dir.txt")}));
}

TEST_F(FileRoutinesTest, CopyingFoldersReportsProgressPerLevel) {
  const QString source = Work(QStringLiteral("source"));
  WriteFile(source + QStringLiteral("a"), QByteArray(40, 'a'));
  WriteFile(source + QStringLiteral("sub/c"), QByteArray(50, 'c'));
  WriteFile(source + QStringLiteral("sub/d"), QByteArray(50, 'd'));
  // Neither new nor deeper exists yet, so the copy has to create the missing parents of its
  // target.
  const QString dest = Work(QStringLiteral("target")) + QStringLiteral("new/deeper/");

  QList<QPair<QString, int>> progress;
  // Starts at -1 so that a count that was never set cannot pass; the expected total is 40 + 50 +
  // 50 = 140.
  std::int64_t copied = -1;
  ASSERT_TRUE(CopyDirectory(
      source, dest, true, [&](const QString& text, int percent) { progress.append({text, percent}); }, copied));
  EXPECT_EQ(copied, 140);
  EXPECT_EQ(ReadFile(dest + QStringLiteral("sub/c")), QByteArray(50, 'c'));
  EXPECT_EQ(ReadFile(dest + QStringLiteral("a")), QByteArray(40, 'a'));
  ASSERT_EQ(progress.size(), 3);
  QStringList order;
  for (const auto& [text, percent] : progress) {
    EXPECT_TRUE(text.startsWith(QStringLiteral("Kopiowanie "))) << text.toStdString();
    // The prefix "Kopiowanie " has 11 characters, and what follows is the bare file name without
    // its folder.
    order.append(text.mid(11));
  }
  // Each folder level counts its own files: the subfolder's two files give
  // 50 and 100; the top level's file gives 100, or 350 when the subfolder's
  // 100 bytes were copied before it.
  const qsizetype top = order.indexOf(QStringLiteral("a"));
  ASSERT_GE(top, 0);
  // The percentage divides all bytes copied so far by the size of the files of the current level.
  // With the subfolder done first that is 140 * 100 / 40 = 350, so a caller showing progress must
  // expect values above 100.
  EXPECT_EQ(progress[top].second, top == 0 ? 100 : 350);
  // Folder order is not fixed, so the top file may come before or after the subfolder. The files c
  // and d may swap as well, but both have 50 bytes and give the same two percentages.
  const int firstSub = top == 0 ? 1 : 0;
  EXPECT_EQ(progress[firstSub].second, 50);
  EXPECT_EQ(progress[firstSub + 1].second, 100);
}

// A target file that already exists makes the copy fail and keeps its old content. Passing nullptr
// shows that the progress handler may be left out.
TEST_F(FileRoutinesTest, CopyingNeverOverwritesAndStopsAtTheFirstFailure) {
  const QString source = Work(QStringLiteral("source"));
  WriteFile(source + QStringLiteral("a"), "new");
  const QString dest = Work(QStringLiteral("target"));
  WriteFile(dest + QStringLiteral("a"), "old");
  std::int64_t copied = 0;
  EXPECT_FALSE(CopyDirectory(source, dest, true, nullptr, copied));
  EXPECT_EQ(ReadFile(dest + QStringLiteral("a")), "old");

  // Without Recursive subfolders are skipped.
  const QString source2 = Work(QStringLiteral("source2"));
  WriteFile(source2 + QStringLiteral("sub/x"), "x");
  // The source holds nothing but a subfolder, so there is no file to copy, and that still counts
  // as success.
  EXPECT_TRUE(CopyDirectory(source2, Work(QStringLiteral("target2")), false, nullptr, copied));
  EXPECT_FALSE(QFileInfo::exists(Work(QStringLiteral("target2")) + QStringLiteral("sub")));
}

}  // namespace
}  // namespace vl
