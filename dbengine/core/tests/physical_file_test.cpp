// Physical files: the shared system handle, read-only detection, failures as
// negated engine codes, transfers, and the canonical names of the open-file
// table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/physical_file.h"
#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

using testing::TTempFolder;

bool DescriptorOpen(TOSHandle Handle) { return Handle >= 0 && ::fcntl(Handle, F_GETFD) != -1; }

class PhysicalFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Folder.Valid()); }
  TTempFolder Folder;
};

TEST_F(PhysicalFileTest, TwoHandlesShareOneSystemFileUntilBothClose) {
  const std::string path = Folder.Write("t.dat", "0123456789");
  TPhysicalFile file(nullptr, path);
  const std::int32_t first = file.OpenFile();
  const std::int32_t second = file.OpenFile();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  const TOSHandle os = file.OSHandle();
  ASSERT_TRUE(DescriptorOpen(os));

  // One shared position: a seek through one handle moves the other's reads.
  ASSERT_EQ(file.Seek(first, 4, kFileSeekFromStart), 4);
  char c = 0;
  ASSERT_EQ(file.Read(second, &c, 1), 1);
  EXPECT_EQ(c, '4');

  file.CloseFile(first);
  EXPECT_EQ(file.OSHandle(), os);
  EXPECT_TRUE(DescriptorOpen(os));
  file.CloseFile(second);
  EXPECT_EQ(file.OSHandle(), kInvalidOSHandle);
  EXPECT_FALSE(DescriptorOpen(os));
}

TEST_F(PhysicalFileTest, ReadOnlyAttributeOpensReadOnly) {
  const std::string path = Folder.Write("ro.dat", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TPhysicalFile file(nullptr, path);
  const std::int32_t handle = file.OpenFile();
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.ReadOnlyAttribute());
  EXPECT_TRUE(file.OpenedReadOnly());
  const char byte = 'x';
  EXPECT_EQ(file.Write(handle, &byte, 1), -1);
  EXPECT_EQ(TTempFolder::Read(path), "abc");
}

TEST_F(PhysicalFileTest, MissingFileAnswersNotFoundAndRecordsIt) {
  EngineErrors().ResetLastOSError();
  TPhysicalFile file(nullptr, Folder.File("missing.dat"));
  EXPECT_EQ(file.OpenFile(), -ORVANE_OSENOENT);
  EXPECT_EQ(EngineErrors().LastOSError(), ORVANE_OSENOENT);
  EXPECT_EQ(file.OpenCount(), 0);
  EXPECT_EQ(file.GetSize(), -1);  // not open: no size to report
}

TEST_F(PhysicalFileTest, CreateEmptiesAndTransfersWork) {
  const std::string path = Folder.Write("c.dat", "old content");
  TPhysicalFile file(nullptr, path);
  const std::int32_t handle = file.CreateFile();
  ASSERT_EQ(handle, 1);
  EXPECT_EQ(file.GetSize(), 0);

  ASSERT_EQ(file.Write(handle, "hello world", 11), 11);
  EXPECT_EQ(file.GetSize(), 11);
  EXPECT_EQ(file.Seek(handle, -5, kFileSeekFromEnd), 6);
  char back[5] = {};
  ASSERT_EQ(file.Read(handle, back, 5), 5);
  EXPECT_EQ(std::string(back, 5), "world");
  EXPECT_EQ(file.Read(handle, back, 5), 0);

  // A write of 0 bytes ends the file at the position.
  ASSERT_EQ(file.Seek(handle, 5, kFileSeekFromStart), 5);
  EXPECT_EQ(file.Write(handle, nullptr, 0), 0);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(file.GetSize(), 5);
  file.CloseFile(handle);
  EXPECT_EQ(TTempFolder::Read(path), "hello");
}

// The mapped start answers what is on disk now: bytes another process wrote
// as soon as its write returns, and nothing once the file is cut below it.
TEST_F(PhysicalFileTest, TheMappedStartFollowsEveryWriterUntilTheFileIsCut) {
  const std::string path = Folder.Write("m.dat", "0123456789");
  TPhysicalFile file(nullptr, path);
  char start[4] = {};
  EXPECT_FALSE(file.ReadMappedStart(start, sizeof start));  // not open
  const std::int32_t handle = file.OpenFile();
  ASSERT_EQ(handle, 1);
  const auto mapped = [&] {
    return file.ReadMappedStart(start, sizeof start) ? std::string(start, sizeof start) : std::string("-");
  };
  EXPECT_EQ(mapped(), "0123");

  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    _exit(fd >= 0 && ::pwrite(fd, "abcd", 4, 0) == 4 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(mapped(), "abcd");

  ASSERT_EQ(file.Seek(handle, 1, kFileSeekFromStart), 1);
  ASSERT_EQ(file.Write(handle, "XY", 2), 2);
  EXPECT_EQ(mapped(), "aXYd");

  char whole[11] = {};
  EXPECT_FALSE(file.ReadMappedStart(whole, sizeof whole));  // longer than the file
  EXPECT_EQ(mapped(), "aXYd");

  ASSERT_EQ(file.Seek(handle, 2, kFileSeekFromStart), 2);
  ASSERT_EQ(file.Write(handle, nullptr, 0), 0);
  EXPECT_EQ(mapped(), "-");
  ASSERT_TRUE(file.ReadMappedStart(start, 2));
  EXPECT_EQ(std::string(start, 2), "aX");

  file.CloseFile(handle);
  EXPECT_EQ(mapped(), "-");
}

// The first word of a standing mapping is read without the handle lock:
// readers on other threads, while this thread cuts the file to nothing and
// writes it again, closes its last handle and opens it again, read either a
// word the file held or nothing, and never a page that is gone.
TEST_F(PhysicalFileTest, WordReadersOnOtherThreadsOutliveEveryCutAndClose) {
  const std::string path = Folder.Write("w.dat", "abcdefgh");
  TPhysicalFile file(nullptr, path);
  std::int32_t handle = file.OpenFile();
  ASSERT_GT(handle, 0);
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> found{0};
  std::atomic<std::int64_t> wrong{0};
  const auto read = [&] {
    while (!done.load()) {
      char word[4] = {};
      if (!file.ReadMappedStart(word, sizeof word)) continue;
      const std::string seen(word, sizeof word);
      if (seen == "abcd" || seen == "wxyz") {
        found.fetch_add(1);
      } else {
        wrong.fetch_add(1);
      }
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) readers.emplace_back(read);
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(file.Seek(handle, 0, kFileSeekFromStart), 0);
    ASSERT_EQ(file.Write(handle, nullptr, 0), 0);
    ASSERT_EQ(file.Write(handle, round % 2 == 0 ? "wxyz" : "abcd", 4), 4);
    if (round % 10 == 0) {
      file.CloseFile(handle);
      handle = file.OpenFile();
      ASSERT_GT(handle, 0);
    }
    // Each round gives the readers a while to see a word again.
    const std::int64_t before = found.load();
    for (int spin = 0; spin < 100000 && found.load() == before; ++spin) std::this_thread::yield();
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  EXPECT_GT(found.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  file.CloseFile(handle);
}

TEST_F(PhysicalFileTest, CreateIsRefusedWhileHandlesAreOpen) {
  const std::string path = Folder.Write("busy.dat", "keep");
  TPhysicalFile file(nullptr, path);
  ASSERT_GT(file.OpenFile(), 0);
  EXPECT_EQ(file.CreateFile(), -ORVANE_OSEACCES);
  EXPECT_EQ(file.OpenCount(), 1);
  EXPECT_EQ(TTempFolder::Read(path), "keep");
}

TEST_F(PhysicalFileTest, BadArgumentsAndUnknownHandles) {
  const std::string path = Folder.Write("b.dat", "0123");
  TPhysicalFile file(nullptr, path);
  const std::int32_t handle = file.OpenFile();
  char buffer[4] = {};
  EXPECT_EQ(file.Read(handle, buffer, -1), -1);
  EXPECT_EQ(file.Read(handle, nullptr, 2), -1);
  EXPECT_EQ(file.Write(handle, nullptr, 2), -1);
  EXPECT_EQ(file.Seek(handle, -1, kFileSeekFromStart), -1);
  EXPECT_EQ(file.Seek(handle, 0, 9), -1);
  EXPECT_EQ(file.Read(42, buffer, 4), 0);
  EXPECT_EQ(file.Write(42, "zz", 2), 0);
  EXPECT_EQ(file.Seek(42, 1, kFileSeekFromStart), 0);
  EXPECT_FALSE(file.LockRegion(-1, 5));
  EXPECT_FALSE(file.LockRegion(10, 0));
  EXPECT_EQ(TTempFolder::Read(path), "0123");
}

// Handles share one position: seeks from the start, from the position and
// from the end, reads, writes, a write of 0 bytes (the end set at the
// position) and GetSize (which moves the position to the end) all agree.
TEST_F(PhysicalFileTest, HandlesShareOnePositionThroughEveryKindOfMove) {
  const std::string path = Folder.Write("pos.dat", "0123456789");
  TPhysicalFile file(nullptr, path);
  const std::int32_t first = file.OpenFile();
  const std::int32_t second = file.OpenFile();
  char buffer[8] = {};
  EXPECT_EQ(file.Seek(first, 2, kFileSeekFromStart), 2);
  EXPECT_EQ(file.Read(second, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(file.Seek(first, 1, kFileSeekFromCurrent), 6);
  EXPECT_EQ(file.Write(second, "ab", 2), 2);
  EXPECT_EQ(file.Seek(first, -3, kFileSeekFromEnd), 7);
  EXPECT_EQ(file.Read(first, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "b89");
  EXPECT_EQ(file.Seek(second, -7, kFileSeekFromCurrent), 3);
  EXPECT_EQ(file.Seek(second, -9, kFileSeekFromCurrent), -1);  // before the start: refused
  EXPECT_EQ(file.Read(first, buffer, 1), 1);  // still at 3
  EXPECT_EQ(buffer[0], '3');
  EXPECT_EQ(file.Write(first, "", 0), 0);  // cut at 4
  EXPECT_EQ(file.GetSize(), 4);
  EXPECT_EQ(file.Write(second, "Z", 1), 1);  // GetSize left the position at the end
  EXPECT_EQ(file.Seek(first, 0, kFileSeekFromCurrent), 5);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(TTempFolder::Read(path), "0123Z");
}

// After a refused seek the shared position is the system's own: seeks from
// the position and from the end still answer where the next transfer goes.
TEST_F(PhysicalFileTest, SeeksAnswerTheTransferPositionAfterARefusedSeek) {
  const std::string path = Folder.Write("refused.dat", "0123456789");
  TPhysicalFile file(nullptr, path);
  const std::int32_t handle = file.OpenFile();
  char byte = 0;
  EXPECT_EQ(file.Seek(handle, 6, kFileSeekFromStart), 6);
  EXPECT_EQ(file.Seek(handle, -7, kFileSeekFromCurrent), -1);
  EXPECT_EQ(file.Seek(handle, 1, kFileSeekFromCurrent), 7);
  EXPECT_EQ(file.Read(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '7');
  EXPECT_EQ(file.Seek(handle, -1, kFileSeekFromStart), -1);
  EXPECT_EQ(file.Seek(handle, -2, kFileSeekFromCurrent), 6);
  EXPECT_EQ(file.Read(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '6');
  // The read moved the shared position past the system's.
  EXPECT_EQ(file.Seek(handle, -11, kFileSeekFromEnd), -1);
  EXPECT_EQ(file.Seek(handle, 0, kFileSeekFromCurrent), 7);
  EXPECT_EQ(file.Seek(handle, -3, kFileSeekFromEnd), 7);
  EXPECT_EQ(file.Seek(handle, 1, kFileSeekFromCurrent), 8);
  EXPECT_EQ(file.Read(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '8');
}

TEST_F(PhysicalFileTest, RenameAndDeleteReportSystemFailures) {
  const std::string path = Folder.Write("r.dat", "x");
  TPhysicalFile file(nullptr, path);
  const std::string renamed = Folder.File("s.dat");
  EXPECT_EQ(file.RenameFile(renamed), 0);
  EXPECT_EQ(file.FileName(), renamed);
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_EQ(file.DeleteFile(), 0);
  EXPECT_FALSE(std::filesystem::exists(renamed));
  EXPECT_EQ(file.DeleteFile(), -ORVANE_OSENOENT);
  EXPECT_EQ(file.RenameFile(Folder.File("u.dat")), -ORVANE_OSENOENT);
}

TEST_F(PhysicalFileTest, RegionLocksExcludeOtherHandlesOfTheProcess) {
  const std::string path = Folder.Write("l.dat", "");
  TPhysicalFile first(nullptr, path);
  TPhysicalFile second(nullptr, path);  // a second system handle on the same file
  ASSERT_GT(first.OpenFile(), 0);
  ASSERT_GT(second.OpenFile(), 0);
  EXPECT_TRUE(first.LockRegion(4294967295LL - 10, 1));
  EXPECT_FALSE(second.LockRegion(4294967295LL - 10, 1));
  EXPECT_FALSE(first.LockRegion(4294967295LL - 10, 1));
  EXPECT_TRUE(second.LockRegion(4294967295LL - 11, 1));
  EXPECT_TRUE(first.UnlockRegion(4294967295LL - 10, 1));
  EXPECT_TRUE(second.LockRegion(4294967295LL - 10, 1));
}

// Every spelling of one path gives one canonical name.
TEST_F(PhysicalFileTest, CanonicalNameFoldsSpellings) {
  namespace fs = std::filesystem;
  fs::create_directory(Folder.File("dir"));
  const std::string existing = Folder.Write("dir/x.dat", "1");
  const std::string canonical = CanonicalFileName(existing);
  ASSERT_FALSE(canonical.empty());
  EXPECT_EQ(canonical, fs::canonical(existing).string());

  fs::create_directory_symlink(Folder.File("dir"), Folder.File("link"));
  const std::string relative = fs::relative(existing, fs::current_path()).string();
  std::string backslashed = Folder.Path() + "\\dir\\x.dat";

  const std::string spellings[] = {
      Folder.Path() + "/dir/./x.dat",
      Folder.Path() + "/dir//x.dat",
      Folder.Path() + "/dir/../dir/x.dat",
      Folder.Path() + "/link/x.dat",
      relative,
      "  " + existing + " \t",
      backslashed,
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(CanonicalFileName(spelling), canonical) << spelling;
  }

  // A file that does not exist yet resolves through its folder.
  EXPECT_EQ(CanonicalFileName(Folder.Path() + "/link/./new.dat"),
            fs::canonical(Folder.File("dir")).string() + "/new.dat");
  // A folder that does not exist: folded by text alone.
  EXPECT_EQ(CanonicalFileName("/no-such-folder-x/a/../b//./c.dat"), "/no-such-folder-x/b/c.dat");
  EXPECT_EQ(CanonicalFileName("   "), "");
  // Names differing in case are different files here.
  EXPECT_NE(CanonicalFileName(Folder.Path() + "/dir/X.dat"), canonical);
}

// In a folder of the process's own, a plain name is its own key: no link in it
// is resolved, while anything reaching past the folder is resolved as ever.
TEST_F(PhysicalFileTest, NamesInAnOwnFolderAreKeyedAsGiven) {
  namespace fs = std::filesystem;
  fs::create_directory(Folder.File("own"));
  fs::create_directory(Folder.File("own/sub"));
  fs::create_directory(Folder.File("elsewhere"));
  Folder.Write("elsewhere/x.dat", "1");
  const std::string own = fs::canonical(Folder.File("own")).string();
  const std::string elsewhere = fs::canonical(Folder.File("elsewhere")).string();
  fs::create_symlink(Folder.File("elsewhere/x.dat"), own + "/planted.dat");
  fs::create_directory_symlink(Folder.File("elsewhere"), own + "/sub/link");
  // Before the folder is trusted the planted link resolves to its target.
  EXPECT_EQ(CanonicalFileName(own + "/planted.dat"), elsewhere + "/x.dat");
  TrustOwnFolder(own);

  const struct {
    std::string Name;
    std::string Key;
  } cases[] = {
      {own + "/planted.dat", own + "/planted.dat"},
      {own + "\\r1.dat", own + "/r1.dat"},
      {" " + own + "/r2.dat\t", own + "/r2.dat"},
      {own + "/sub/link/y.dat", elsewhere + "/y.dat"},
      {own + "/../elsewhere/z.dat", elsewhere + "/z.dat"},
      {own + "/..", fs::canonical(Folder.Path()).string()},
      {own + "/.", own},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalFileName(c.Name), c.Key) << c.Name;
}

}  // namespace
}  // namespace orvane
