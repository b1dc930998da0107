// Spill files: in memory within the budget, on disk (new, owner-only, with
// every byte) once a write passes it, nothing left behind when a spill is
// refused, and the open-file table keeping an unspilled file while closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/spill_file.h"
#include "dbengine/testing/scratch_folder.h"

namespace orvane {
namespace {

using testing::TTempFolder;

// Count 0 cuts the file at At.
struct TWrite {
  std::int64_t At;
  std::int32_t Count;
  char Byte;
};

// Moves the file position to the end of the file, so a later write needs its own Seek.
std::string ReadWhole(TBaseFile& File, std::int32_t Handle) {
  const std::int64_t size = File.GetSize();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  File.Seek(Handle, 0, kFileSeekFromStart);
  EXPECT_EQ(File.Read(Handle, bytes.data(), static_cast<std::int32_t>(size)), size);
  return bytes;
}

// Repeats one write on a plain string, the reference that the file is compared with. A write past
// the end first fills the gap with zeros: a cut at 100 followed by 3 bytes at 200 gives 203 bytes,
// with 100 to 199 zero.
void Apply(std::string& Model, const TWrite& Write) {
  const auto at = static_cast<std::size_t>(Write.At);
  if (Write.Count == 0) {
    Model.resize(at);
    return;
  }
  if (Model.size() < at + static_cast<std::size_t>(Write.Count)) Model.resize(at + static_cast<std::size_t>(Write.Count), '\0');
  Model.replace(at, static_cast<std::size_t>(Write.Count), static_cast<std::size_t>(Write.Count), Write.Byte);
}

TEST(SpillFileTest, StaysInMemoryWithinTheBudgetAndSpillsEveryByteOnceAWritePassesIt) {
  struct TCase {
    const char* Name;
    std::int64_t Budget;
    std::vector<TWrite> Writes;
    bool Spills;
  };
  // In the third case the second write ends at 65630, past the budget of 65536, so the file
  // spills; the write after it then lands on disk.
  const std::vector<TCase> cases = {
      {"within the budget, a gap reads as zeros", 3 * 65536, {{0, 1000, 'a'}, {70000, 10, 'b'}}, false},
      {"a cut drops bytes that a later write past it never shows", 65536,
       {{0, 5000, 'a'}, {100, 0, 0}, {200, 3, 'c'}}, false},
      {"the write that passes the budget spills", 65536, {{0, 60000, 'a'}, {65530, 100, 'b'}, {10, 5, 'c'}}, true},
      {"no budget: the first byte goes to disk", 0, {{0, 5, 'x'}, {3, 0, 0}}, true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TTempFolder folder;
    const std::string path = folder.File("r.dat");
    // Declared outside the inner block so that it outlives the file, and the last check can see
    // that the file gave back its share.
    TMemoryBudget budget(test.Budget);
    {
      TSpillFile file(nullptr, path, budget);
      const std::int32_t handle = file.CreateFile();
      ASSERT_GT(handle, 0);
      std::string model;
      for (const TWrite& write : test.Writes) {
        // For a cut this is an empty string: the Write of 0 bytes at the sought position is what
        // shortens the file, and it must return 0.
        const std::string bytes(static_cast<std::size_t>(write.Count), write.Byte);
        ASSERT_EQ(file.Seek(handle, write.At, kFileSeekFromStart), write.At);
        ASSERT_EQ(file.Write(handle, bytes.data(), write.Count), write.Count);
        Apply(model, write);
      }
      EXPECT_EQ(file.Spilled(), test.Spills);
      EXPECT_EQ(std::filesystem::exists(path), test.Spills);
      EXPECT_LE(budget.Used(), test.Budget);
      EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(model.size()));
      EXPECT_EQ(ReadWhole(file, handle), model);
      if (test.Spills) {
        // Once spilled, the file holds no budget; its whole content must be readable under its
        // name while the handle is still open.
        EXPECT_EQ(budget.Used(), 0);
        EXPECT_EQ(TTempFolder::Read(path), model);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
      }
      file.CloseFile(handle);
      // Must succeed for an unspilled file as well, which has no name on disk to remove.
      EXPECT_EQ(file.DeleteFile(), 0);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(budget.Used(), 0);
  }
}

TEST(SpillFileTest, ASpillRefusedAtTheNameFailsTheWriteAndKeepsBothContents) {
  TTempFolder folder;
  const std::string path = folder.File("r.dat");
  TMemoryBudget budget(65536);
  TSpillFile file(nullptr, path, budget);
  const std::int32_t handle = file.CreateFile();
  const std::string first(1000, 'a');
  ASSERT_EQ(file.Write(handle, first.data(), 1000), 1000);
  // Puts a file under the name after CreateFile, which had left the name free because nothing had
  // spilled yet. The spill needs a new file, so it has to fail here.
  folder.Write("r.dat", "planted");
  const std::string large(100000, 'b');
  // This write starts at 1000, where the first one ended, and passes the budget of 65536. It must
  // fail as a whole: the file keeps its 1000 bytes in memory, and the file in the way keeps its
  // own.
  EXPECT_EQ(file.Write(handle, large.data(), 100000), -1);
  EXPECT_FALSE(file.Spilled());
  EXPECT_EQ(TTempFolder::Read(path), "planted");
  EXPECT_EQ(ReadWhole(file, handle), first);
  file.CloseFile(handle);
}

TEST(SpillFileTest, TheOpenFileTableKeepsAClosedFileInMemoryUntilItIsDeleted) {
  TTempFolder folder;
  const std::string path = folder.File("r.dat");
  TDataEngine engine;
  TBaseFile* file = nullptr;
  const std::int32_t created = engine.CreateFile(path, false, {.CreateNew = true}, file);
  ASSERT_GT(created, 0);
  ASSERT_NE(dynamic_cast<TSpillFile*>(file), nullptr);
  ASSERT_EQ(file->Write(created, "rows", 4), 4);
  ASSERT_EQ(engine.CloseFile(file, false, created), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The name is not on disk, so this answer comes from the engine's table of open files.
  EXPECT_TRUE(engine.FileExists(path, false));

  TFileAccess access;
  TBaseFile* reopened = nullptr;
  const std::int32_t opened = engine.OpenFile(path, false, {.Exclusive = true, .Temporary = true}, access, reopened);
  ASSERT_GT(opened, 0);
  // The same object comes back, not a new one with the same name, which is how the rows written
  // before the close are still there.
  EXPECT_EQ(reopened, file);
  EXPECT_EQ(ReadWhole(*reopened, opened), "rows");
  EXPECT_GT(engine.TemporaryFileMemory.Used(), 0);
  // Closed as temporary, it goes with its memory.
  ASSERT_EQ(engine.CloseFile(reopened, false, opened), 0);
  EXPECT_FALSE(engine.FileExists(path, false));
  EXPECT_EQ(engine.TemporaryFileMemory.Used(), 0);
}

}  // namespace
}  // namespace orvane
