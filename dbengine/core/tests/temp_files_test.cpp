// Temporary file names: the counter form, the reservation of physical names
// by exclusive creation, and the private folder that replaces a shared one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_system.h"
#include "dbengine/core/os_temp_files.h"
#include "dbengine/core/temp_files.h"
#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

using testing::TTempFolder;

mode_t ModeOf(const std::string& Path) {
  struct stat Status {};
  EXPECT_EQ(0, ::lstat(Path.c_str(), &Status)) << Path;
  return Status.st_mode & 07777;
}

TEST(TempNames, DigitsAreTheStartOfTheThreadIdentifier) {
  const std::string Digits = TempNameDigits();
  EXPECT_EQ(Digits, std::to_string(OSThreadId()).substr(0, 5));
  EXPECT_FALSE(Digits.empty());
  EXPECT_LE(Digits.size(), 5u);
}

TEST(TempNames, InMemoryTheFirstNameTheTableDoesNotKnow) {
  TDataEngine Engine;
  Engine.Start();
  const std::string Prefix = "Temp/" + TempNameDigits();
  for (const char* Counter : {"0", "1"}) {
    TBaseFile* File = nullptr;
    ASSERT_GT(Engine.CreateFile(Prefix + Counter + ".dat", true, {}, File), 0);
  }
  std::string Name;
  ASSERT_EQ(0, MakeTempFileName(Engine, "Temp", ".dat", Name, true));
  EXPECT_EQ(Name, Prefix + "2.dat");
  // Nothing is created for a memory name: asking again gives the same.
  std::string Again;
  ASSERT_EQ(0, MakeTempFileName(Engine, "Temp", ".dat", Again, true));
  EXPECT_EQ(Again, Name);
}

TEST(TempNames, OnDiskEachNameIsReservedByAnExclusiveCreate) {
  TTempFolder Folder;
  ASSERT_TRUE(Folder.Valid());
  TDataEngine Engine;
  Engine.Start();
  const std::string Prefix = Folder.Path() + "/" + TempNameDigits();
  Folder.Write(TempNameDigits() + "0.idx", "taken");
  Folder.Write(TempNameDigits() + "1.idx", "taken");

  std::set<std::string> Names;
  for (int i = 0; i < 50; ++i) {
    std::string Name;
    ASSERT_EQ(0, MakeTempFileName(Engine, Folder.Path(), ".idx", Name, false));
    if (i == 0) {
      EXPECT_EQ(Name, Prefix + "2.idx");
    }
    EXPECT_TRUE(Names.insert(Name).second) << "name handed out twice: " << Name;
    EXPECT_TRUE(std::filesystem::is_regular_file(Name));
    EXPECT_EQ(std::filesystem::file_size(Name), 0u);
    EXPECT_EQ(ModeOf(Name), 0600u);
  }
  // The reserved file is the caller's to create over.
  TBaseFile* File = nullptr;
  const std::string First = *Names.begin();
  const std::int32_t Handle = Engine.CreateFile(First, false, {.Temporary = true}, File);
  ASSERT_GT(Handle, 0);
  EXPECT_EQ(0, Engine.CloseFile(File, false, Handle));
  EXPECT_FALSE(std::filesystem::exists(First));  // temporary: gone with its last handle
}

TEST(TempNames, PlantedLinksAreNotFollowed) {
  TTempFolder Folder, Elsewhere;
  ASSERT_TRUE(Folder.Valid() && Elsewhere.Valid());
  TDataEngine Engine;
  const std::string Victim = Elsewhere.File("victim");
  std::filesystem::create_symlink(Victim, Folder.File(TempNameDigits() + "0.dat"));
  std::string Name;
  ASSERT_EQ(0, MakeTempFileName(Engine, Folder.Path(), ".dat", Name, false));
  EXPECT_EQ(Name, Folder.File(TempNameDigits() + "1.dat"));
  EXPECT_FALSE(std::filesystem::exists(Victim));
}

TEST(TempNames, SharedFoldersAreReplacedByThePrivateFolder) {
  TTempFolder Folder;
  ASSERT_TRUE(Folder.Valid());
  const std::string Shared = Folder.File("shared");
  ASSERT_TRUE(std::filesystem::create_directory(Shared));
  ASSERT_EQ(0, ::chmod(Shared.c_str(), 01777));
  ASSERT_TRUE(OSFolderIsShared(Shared));
  EXPECT_FALSE(OSFolderIsShared(Folder.Path()));

  TDataEngine Engine;
  std::string Name;
  ASSERT_EQ(0, MakeTempFileName(Engine, Shared, ".blb", Name, false));
  const std::string Private = OSPrivateTempFolder();
  ASSERT_FALSE(Private.empty());
  EXPECT_EQ(Name.rfind(Private, 0), 0u) << Name;
  EXPECT_TRUE(std::filesystem::is_empty(Shared));
  EXPECT_EQ(ModeOf(Private.substr(0, Private.size() - 1)), 0700u);
  EXPECT_EQ(OSPrivateTempFolder(), Private);
  EXPECT_FALSE(OSFolderIsShared(Private));
  std::filesystem::remove(Name);
}

TEST(TempNames, FailuresAnswerNegatedCodes) {
  TTempFolder Folder;
  ASSERT_TRUE(Folder.Valid());
  TDataEngine Engine;
  std::string Name = "stale";
  EXPECT_EQ(-static_cast<std::int32_t>(ORVANE_OSENOENT),
            MakeTempFileName(Engine, Folder.File("missing"), ".dat", Name, false));
  EXPECT_TRUE(Name.empty());
  // Every counter taken.
  EXPECT_EQ(-static_cast<std::int32_t>(ORVANE_OSEACCES),
            MakeTempFileName([](std::string_view) { return true; }, "Temp", ".dat", Name, true));
  EXPECT_TRUE(Name.empty());
}

}  // namespace
}  // namespace orvane
