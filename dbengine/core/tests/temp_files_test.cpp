// Temporary file names: the counter form, the reservation of physical names
// by exclusive creation, the private folder that replaces a shared one, and
// the private folders of ended processes removed when an engine starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The private folders "orvane-XXXXXX" now under Root.
std::set<std::string> PrivateFoldersIn(const std::string& Root) {
  std::set<std::string> Folders;
  for (const auto& Entry : std::filesystem::directory_iterator(Root)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.size() == 13 && Name.rfind("orvane-", 0) == 0 && Name.find('-', 7) == std::string::npos) {
      Folders.insert(Name);
    }
  }
  return Folders;
}

// Runs Child in a forked process, which makes its private folder with a file
// in it and then ends as Child has it; answers the folder's name.
std::string FolderOfAChild(const std::string& Root, const std::function<void()>& End) {
  const std::set<std::string> Before = PrivateFoldersIn(Root);
  const pid_t Child = ::fork();
  if (Child == 0) {
    const std::string Folder = OSPrivateTempFolder();
    if (!Folder.empty()) std::ofstream(Folder + "00001.dat") << "left";
    End();
    ::_exit(0);
  }
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  std::set<std::string> After = PrivateFoldersIn(Root);
  for (const std::string& Name : Before) After.erase(Name);
  return After.size() == 1 ? *After.begin() : std::string();
}

// A process that ends without removing its private folder (killed, or
// ending with files left in it) leaves it behind; an engine that starts
// later removes those, and never the folder of a process that lives, nor a
// folder of that name it did not make.
TEST(PrivateFolders, AnEngineStartingRemovesOnlyTheFoldersOfProcessesThatEnded) {
  TTempFolder Root;
  ASSERT_TRUE(Root.Valid());
  const char* Saved = std::getenv("TMPDIR");
  const std::string SavedValue = Saved != nullptr ? Saved : "";
  ::setenv("TMPDIR", Root.Path().c_str(), 1);
  const std::string Killed = FolderOfAChild(Root.Path(), [] { ::kill(::getpid(), SIGKILL); });
  const std::string Ended = FolderOfAChild(Root.Path(), [] { std::exit(0); });
  // An ending process removes its folder when nothing is left in it.
  EXPECT_EQ(FolderOfAChild(Root.Path(), [] {
              std::filesystem::remove(OSPrivateTempFolder() + "00001.dat");
              std::exit(0);
            }),
            "");
  std::set<std::string> Before = PrivateFoldersIn(Root.Path());
  testing::TChildHolder Living([] { return !OSPrivateTempFolder().empty(); });
  ASSERT_TRUE(Living.Started() && Living.Result());
  std::set<std::string> LivingFolders = PrivateFoldersIn(Root.Path());
  for (const std::string& Name : Before) LivingFolders.erase(Name);
  ASSERT_EQ(LivingFolders.size(), 1u);
  // Folders of that name that no engine process made: one without an owner
  // file, one that other users may read.
  ASSERT_TRUE(std::filesystem::create_directory(Root.File("orvane-Abc123")));
  ASSERT_EQ(0, ::chmod(Root.File("orvane-Abc123").c_str(), 0700));
  ASSERT_TRUE(std::filesystem::create_directory(Root.File("orvane-Def456")));
  ASSERT_EQ(0, ::chmod(Root.File("orvane-Def456").c_str(), 0755));
  Root.Write(std::string("orvane-Def456/") + kOwnerFileName, "");
  ASSERT_TRUE(std::filesystem::create_directory(Root.File("orvane-test-Ghi789")));
  ASSERT_NE(Killed, "");
  ASSERT_NE(Ended, "");
  EXPECT_EQ(PrivateFoldersIn(Root.Path()),
            (std::set<std::string>{Killed, Ended, *LivingFolders.begin(), "orvane-Abc123", "orvane-Def456"}));

  TDataEngine Engine;
  Engine.Start();
  EXPECT_EQ(PrivateFoldersIn(Root.Path()),
            (std::set<std::string>{*LivingFolders.begin(), "orvane-Abc123", "orvane-Def456"}));
  EXPECT_TRUE(std::filesystem::exists(Root.File("orvane-test-Ghi789")));
  // Once the living process ends (without an exit of its own), its folder goes too.
  Living.Finish();
  TDataEngine Later;
  Later.Start();
  EXPECT_EQ(PrivateFoldersIn(Root.Path()), (std::set<std::string>{"orvane-Abc123", "orvane-Def456"}));
  if (Saved != nullptr) {
    ::setenv("TMPDIR", SavedValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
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
