// The database lock file: its bytes, slot assignment (also across processes),
// the lock regions and the table lock protocol between two folder objects.
#include "dbengine/sql/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/testing/engine_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

void Put32(std::vector<std::uint8_t>& Bytes, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

// A lock file image written independently of the code under test.
std::vector<std::uint8_t> Image(std::uint32_t Counter, const std::vector<std::string>& Names) {
  std::uint32_t length = 4;
  for (const auto& name : Names) length += 1 + static_cast<std::uint32_t>(name.size());
  std::vector<std::uint8_t> bytes;
  Put32(bytes, Counter);
  Put32(bytes, length);
  for (const auto& name : Names) {
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  return bytes;
}

using testing::CodeOf;

class LockFileTest : public testing::EngineTest {
 protected:
  bool OpensFolder() const override { return false; }
  void SetUp() override {
    EngineTest::SetUp();
    Root = Scratch.Path();
  }
  std::string FolderText() const { return Root.string() + "/"; }
  fs::path LockPath() const { return Root / "orvane.lck"; }
  void Touch(const std::string& Name) { std::ofstream(Root / Name) << "x"; }
  std::unique_ptr<TDataDirectoryLocks> OpenLocks() {
    auto locks = std::make_unique<TDataDirectoryLocks>(Engine, FolderText(), false, Root.string());
    locks->SleepHook = [this](std::uint16_t) { ++Sleeps; };
    locks->Open();
    return locks;
  }

  fs::path Root;  // the scratch folder
  int Sleeps = 0;
};

TEST_F(LockFileTest, NewFileListsTheFolderTablesWithCounterOne) {
  Touch("kontakty.dat");
  Touch("Adresy.dat");
  Touch("kontakty.idx");
  Touch("notatka.txt");
  auto locks = OpenLocks();
  EXPECT_FALSE(locks->LockingDisabled());
  // Listing order (byte order here), data files only, names without extension.
  EXPECT_EQ(ReadAll(LockPath()), Image(1, {"Adresy", "kontakty"}));
  EXPECT_EQ(locks->TableCount(), 2u);
  EXPECT_EQ(locks->Counter(), 1);
  // Nothing is left behind by the creation.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Root)) ++entries;
  EXPECT_EQ(entries, 5u);
}

TEST_F(LockFileTest, NamesAreAppendedAndFoundWithoutRegardToCase) {
  Touch("kontakty.dat");
  auto locks = OpenLocks();
  TDataTableLocks* notes = locks->GetTableLocks("notatki");
  EXPECT_EQ(notes->Slot(), 2);
  EXPECT_EQ(ReadAll(LockPath()), Image(2, {"kontakty", "notatki"}));
  // Found again: same state, no rewrite.
  EXPECT_EQ(locks->GetTableLocks("KONTAKTY")->Slot(), 1);
  EXPECT_EQ(locks->GetTableLocks("Notatki"), notes);
  EXPECT_EQ(ReadAll(LockPath()), Image(2, {"kontakty", "notatki"}));

  // Another folder object (another session) learns the name through the counter,
  // and a renamed table gets a new slot while its old name keeps its own.
  auto other = OpenLocks();
  EXPECT_EQ(other->TableCount(), 2u);
  EXPECT_EQ(other->GetTableLocks("notatki_nowe")->Slot(), 3);
  EXPECT_EQ(locks->GetTableLocks("notatki_nowe")->Slot(), 3);
  EXPECT_EQ(ReadAll(LockPath()), Image(3, {"kontakty", "notatki", "notatki_nowe"}));
}

TEST_F(LockFileTest, SlotLimitAndCounterWrap) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4095; ++i) names.push_back("t" + std::to_string(i));
  WriteAll(LockPath(), Image(2147483647, names));
  auto locks = OpenLocks();
  ASSERT_EQ(locks->TableCount(), 4095u);
  EXPECT_EQ(locks->GetTableLocks("ostatnia")->Slot(), 4096);
  // After 2147483647 comes 1.
  EXPECT_EQ(locks->Counter(), 1);
  names.push_back("ostatnia");
  EXPECT_EQ(ReadAll(LockPath()), Image(1, names));
  EXPECT_EQ(CodeOf([&] { locks->GetTableLocks("jedna_za_duzo"); }), ORVANE_DATABASEFULL);
  // The file is unchanged and known names are still found.
  EXPECT_EQ(ReadAll(LockPath()), Image(1, names));
  EXPECT_EQ(locks->GetTableLocks("t4095")->Slot(), 4095);
}

TEST_F(LockFileTest, DamagedFilesDisableLockingWithoutAllocatingOrCrashing) {
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {1, 0, 0},                                 // counter cut
      {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},      // length far beyond any name list
      {1, 0, 0, 0, 9, 0, 0, 0, 20, 'a', 'b'},    // name runs past the block
      {1, 0, 0, 0, 2, 0, 0, 0},                  // length below its own size
  };
  for (const auto& bytes : damaged) {
    WriteAll(LockPath(), bytes);
    Sleeps = 0;
    auto locks = OpenLocks();
    EXPECT_TRUE(locks->LockingDisabled());
    EXPECT_EQ(Sleeps, 10);  // eleven attempts
    EXPECT_EQ(ReadAll(LockPath()), bytes);
    // Every lock succeeds at once without touching the file.
    EXPECT_TRUE(locks->GetTableLocks("x")->WriteLock(true));
  }
}

TEST_F(LockFileTest, ReadOnlyFileDisablesLocking) {
  WriteAll(LockPath(), Image(1, {"a"}));
  fs::permissions(LockPath(), fs::perms::owner_read | fs::perms::group_read);
  auto locks = OpenLocks();
  EXPECT_TRUE(locks->LockingDisabled());
  auto other = OpenLocks();
  EXPECT_TRUE(locks->GetTableLocks("a")->WriteLock(true));
  EXPECT_TRUE(other->GetTableLocks("a")->WriteLock(true));
}

TEST_F(LockFileTest, FolderWhereNoLockFileCanBeMadeDisablesLocking) {
  const std::string missing = FolderText() + "brak/";
  TDataDirectoryLocks locks(Engine, missing, false, missing);
  locks.SleepHook = [](std::uint16_t) {};
  locks.Open();
  EXPECT_TRUE(locks.LockingDisabled());
  EXPECT_FALSE(locks.IsOpen());
  EXPECT_TRUE(locks.GetTableLocks("x")->ReadLock());
  EXPECT_FALSE(fs::exists(Root / "brak"));
}

TEST_F(LockFileTest, RegionsOfTheSmallLockBase) {
  const TLockRegions regions{4294967295LL};
  EXPECT_EQ(regions.LockFileRegion(), 4294901760LL);
  EXPECT_EQ(regions.TransByte(1), 4294901759LL);
  EXPECT_EQ(regions.TransByte(4096), 4294897664LL);
  EXPECT_EQ(regions.AllTransBytes(), 4294897664LL);
  EXPECT_EQ(regions.SlotRegion(1), 4294832129LL);
  EXPECT_EQ(regions.AllSlotRegions(), 4026466304LL);
  EXPECT_EQ(TLockRegions::AllSlotRegionsLength(), 268431360LL);
  EXPECT_EQ(regions.SlotRegion(4096), regions.AllSlotRegions());
  // The engine's own base after Start.
  auto locks = OpenLocks();
  EXPECT_EQ(locks->Regions().Base, 4294967295LL);
}

// Two folder objects of one process lock each other out exactly over the
// ranges of the table above.
TEST_F(LockFileTest, HeldLocksCoverExactlyTheirRanges) {
  auto a = OpenLocks();
  auto b = OpenLocks();
  TDataTableLocks* table = a->GetTableLocks("kontakty");
  ASSERT_EQ(table->Slot(), 1);
  const TLockRegions r = a->Regions();
  const auto free = [&](std::int64_t Offset) {
    if (!b->LockRegion(Offset, 1, 0, 0)) return false;
    EXPECT_TRUE(b->UnlockRegion(Offset, 1));
    return true;
  };

  EXPECT_TRUE(table->WriteLock(true));
  EXPECT_FALSE(free(4294901759LL));               // transaction byte of slot 1
  EXPECT_TRUE(free(4294901758LL));                // transaction byte of slot 2
  EXPECT_FALSE(free(4294832129LL));               // first byte of slot 1's region
  EXPECT_FALSE(free(4294832129LL + 65534));       // its last byte
  EXPECT_TRUE(free(4294832129LL + 65535));        // the transaction bytes above it
  EXPECT_TRUE(free(4294832128LL));                // slot 2's region below it
  EXPECT_TRUE(free(4294901760LL));                // the lock-file region
  table->WriteUnlock(true);
  EXPECT_EQ(table->Marks(), 0);
  EXPECT_TRUE(free(4294901759LL));
  EXPECT_TRUE(free(4294832129LL));

  // A read lock takes one byte of the first 65534 of the region.
  EXPECT_TRUE(table->ReadLock());
  const std::int64_t held = r.SlotRegion(1) + table->ReadByte() - 1;
  EXPECT_GE(table->ReadByte(), 1);
  EXPECT_LE(table->ReadByte(), 65534);
  EXPECT_FALSE(free(held));
  table->ReadUnlock();
  EXPECT_TRUE(free(held));

  // The lock-file regions: a reader holds one byte, a writer all of it.
  a->WriteLockFile();
  EXPECT_FALSE(free(4294901760LL));
  EXPECT_FALSE(free(4294967294LL));
  a->WriteUnlockFile();
  EXPECT_TRUE(free(4294967294LL));
}

TEST_F(LockFileTest, ReadWriteAndTransactionProtocolBetweenTwoSessions) {
  Engine.TableReadLockRetryCount = 3;
  Engine.TableWriteLockRetryCount = 4;
  Engine.TableTransLockRetryCount = 5;
  auto a = OpenLocks();
  auto b = OpenLocks();
  TDataTableLocks* ta = a->GetTableLocks("kontakty");
  TDataTableLocks* tb = b->GetTableLocks("kontakty");
  ASSERT_NE(ta, tb);

  // Readers share the table.
  EXPECT_TRUE(ta->ReadLock());
  EXPECT_TRUE(tb->ReadLock());
  EXPECT_FALSE(ta->ReadLock());  // already held: nothing taken
  tb->ReadUnlock();

  // A writer waits for the reader: retry count + 1 attempts, then 10227, and the
  // transaction byte it took goes back.
  Sleeps = 0;
  EXPECT_EQ(CodeOf([&] { tb->WriteLock(true); }), ORVANE_WRITELOCK);
  EXPECT_EQ(Sleeps, 4);
  EXPECT_EQ(tb->Marks(), 0);
  EXPECT_TRUE(ta->TransLock());
  ta->TransUnlock();
  ta->ReadUnlock();

  // The writer now holds out readers (10225 after 3 retries) and other writers.
  EXPECT_TRUE(tb->WriteLock(true));
  EXPECT_EQ(tb->Marks(), TDataTableLocks::kWriteMark | TDataTableLocks::kTransMark);
  Sleeps = 0;
  EXPECT_EQ(CodeOf([&] { ta->ReadLock(); }), ORVANE_READLOCK);
  EXPECT_EQ(Sleeps, 3);
  EXPECT_EQ(ta->Marks(), 0);
  Sleeps = 0;
  EXPECT_EQ(CodeOf([&] { ta->TransLock(); }), ORVANE_TRANSLOCK);
  EXPECT_EQ(Sleeps, 5);
  EXPECT_FALSE(tb->ReadLock());  // a held write mark: false, nothing taken
  tb->WriteUnlock(true);
  EXPECT_EQ(tb->Marks(), 0);

  // A transaction's byte keeps writers of other sessions out but lets readers in.
  EXPECT_TRUE(ta->TransLock());
  EXPECT_FALSE(ta->TransLock());
  EXPECT_EQ(CodeOf([&] { tb->WriteLock(true); }), ORVANE_WRITELOCK);
  EXPECT_TRUE(tb->ReadLock());
  tb->ReadUnlock();
  // The holder of the transaction byte writes without taking it again and keeps
  // it after the write.
  EXPECT_FALSE(ta->WriteLock(true));
  ta->WriteUnlock(false);
  EXPECT_EQ(ta->Marks(), TDataTableLocks::kTransMark);
  ta->TransUnlock();

  // Folder-wide operations.
  a->TransLockAll();
  EXPECT_TRUE(ta->HasMark(TDataTableLocks::kTransMark));
  EXPECT_EQ(CodeOf([&] { b->TransLockAll(); }), ORVANE_TRANSLOCK);
  EXPECT_EQ(CodeOf([&] { tb->TransLock(); }), ORVANE_TRANSLOCK);
  a->TransUnlockAll();
  EXPECT_EQ(ta->Marks(), 0);
  a->WriteLockAll();
  EXPECT_EQ(CodeOf([&] { tb->ReadLock(); }), ORVANE_READLOCK);
  a->WriteUnlockAll();
  EXPECT_TRUE(tb->ReadLock());
  tb->ReadUnlock();
}

TEST_F(LockFileTest, LargeFileLockBaseWorksOnDisk) {
  Engine.Stop();
  Engine.LargeFileSupport = true;
  Engine.Start();
  Engine.TableWriteLockRetryCount = 0;
  Engine.TableReadLockRetryCount = 0;
  auto a = OpenLocks();
  auto b = OpenLocks();
  ASSERT_EQ(a->Regions().Base, 9223372036854775807LL);
  EXPECT_EQ(a->Regions().LockFileRegion(), 9223372036854775807LL - 65535);
  TDataTableLocks* ta = a->GetTableLocks("kontakty");
  TDataTableLocks* tb = b->GetTableLocks("kontakty");
  EXPECT_TRUE(ta->WriteLock(true));
  EXPECT_EQ(CodeOf([&] { tb->ReadLock(); }), ORVANE_READLOCK);
  EXPECT_EQ(CodeOf([&] { tb->WriteLock(true); }), ORVANE_WRITELOCK);
  ta->WriteUnlock(true);
  EXPECT_TRUE(tb->ReadLock());
  tb->ReadUnlock();
  a->WriteLockAll();
  EXPECT_EQ(CodeOf([&] { tb->ReadLock(); }), ORVANE_READLOCK);
  a->WriteUnlockAll();
}

TEST_F(LockFileTest, ErrorsNameTheTableAndTheDatabase) {
  Engine.TableReadLockRetryCount = 0;
  auto a = OpenLocks();
  auto b = OpenLocks();
  a->GetTableLocks("kontakty")->WriteLock(false);
  try {
    b->GetTableLocks("kontakty")->ReadLock();
    FAIL();
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_READLOCK);
    EXPECT_EQ(e.Context().TableName(), "kontakty");
    EXPECT_EQ(e.Context().DatabaseName(), Root.string());
  }
}

TEST_F(LockFileTest, InMemoryDatabaseUsesAMemoryLockFile) {
  auto a = std::make_unique<TDataDirectoryLocks>(Engine, "", true, "Memory");
  auto b = std::make_unique<TDataDirectoryLocks>(Engine, "", true, "Memory");
  Engine.TableWriteLockRetryCount = 0;
  a->Open();
  b->Open();
  EXPECT_FALSE(a->LockingDisabled());
  EXPECT_TRUE(Engine.FileExists("orvane.lck", true));
  EXPECT_FALSE(fs::exists("orvane.lck"));
  EXPECT_EQ(a->GetTableLocks("tymczasowa")->Slot(), 1);
  EXPECT_EQ(b->GetTableLocks("druga")->Slot(), 2);
  EXPECT_TRUE(a->GetTableLocks("druga")->ReadLock());
  EXPECT_EQ(CodeOf([&] { b->GetTableLocks("druga")->WriteLock(false); }), ORVANE_WRITELOCK);
}

// Between processes: readers share a table, a writer waits for them and then
// holds new readers out.
TEST_F(LockFileTest, TwoProcessesReadTogetherAndAWriterExcludesThem) {
  Touch("kontakty.dat");
  OpenLocks();  // the file exists before the child starts
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    int status = 0;
    {
      TDataEngine engine;
      engine.TableReadLockRetryCount = 0;
      engine.Start();
      SetDataEngine(&engine);
      TDataDirectoryLocks locks(engine, FolderText(), false, Root.string());
      locks.Open();
      const auto signal = [&](char Step) {
        char byte = Step;
        if (write(toParent[1], &byte, 1) != 1) status = 1;
        if (read(toChild[0], &byte, 1) != 1) status = 1;
      };
      try {
        TDataTableLocks* table = locks.GetTableLocks("kontakty");
        if (!table->ReadLock()) status = 1;
        signal('1');
        table->ReadUnlock();
        signal('2');
        status = CodeOf([&] { table->ReadLock(); }) == ORVANE_READLOCK ? status : 1;
        signal('3');
      } catch (...) {
        status = 1;
      }
    }
    _exit(status);
  }
  alarm(60);
  Engine.TableWriteLockRetryCount = 2;
  auto locks = OpenLocks();
  TDataTableLocks* table = locks->GetTableLocks("kontakty");
  const auto await = [&](char Step) {
    char byte = 0;
    ASSERT_EQ(read(toParent[0], &byte, 1), 1);
    ASSERT_EQ(byte, Step);
  };
  const auto resume = [&] {
    char byte = 'g';
    ASSERT_EQ(write(toChild[1], &byte, 1), 1);
  };
  await('1');
  EXPECT_TRUE(table->ReadLock());  // the child reads as well
  table->ReadUnlock();
  EXPECT_EQ(CodeOf([&] { table->WriteLock(true); }), ORVANE_WRITELOCK);
  EXPECT_EQ(table->Marks(), 0);
  resume();
  await('2');
  EXPECT_TRUE(table->WriteLock(true));
  resume();
  await('3');
  table->WriteUnlock(true);
  resume();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  alarm(0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Eight processes that all find no lock file create it and add names at once:
// every name gets exactly one slot, and every process saw the slot the file holds.
TEST_F(LockFileTest, ProcessesAddingNamesAtOnceGetDistinctSlots) {
  constexpr int kProcesses = 8;
  constexpr int kNamesEach = 25;
  Touch("wspolna.dat");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);
      close(ready[1]);
      char go = 0;
      if (read(ready[0], &go, 1) < 0) _exit(3);
      int status = 0;
      {
        TDataEngine engine;
        engine.Start();
        SetDataEngine(&engine);
        TDataDirectoryLocks locks(engine, FolderText(), false, Root.string());
        locks.Open();
        std::ofstream report(Root / (".slots" + std::to_string(p)));
        if (locks.LockingDisabled()) status = 2;
        try {
          for (int n = 0; n < kNamesEach; ++n) {
            const std::string name = "p" + std::to_string(p) + "_" + std::to_string(n);
            report << name << ' ' << locks.GetTableLocks(name)->Slot() << '\n';
            // Shared names too: every process asks for them.
            report << "wspolna " << locks.GetTableLocks("WSPOLNA")->Slot() << '\n';
          }
        } catch (...) {
          status = 1;
        }
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  close(ready[0]);
  alarm(90);
  // Closing the pipe releases them together.
  ASSERT_EQ(close(ready[1]), 0);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  alarm(0);

  // The file: an independent parse.
  const auto bytes = ReadAll(LockPath());
  ASSERT_GE(bytes.size(), 8u);
  const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24);
  ASSERT_EQ(bytes.size(), 4u + length);
  std::vector<std::string> names;
  for (std::size_t at = 8; at < bytes.size();) {
    const std::size_t size = bytes[at++];
    names.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  ASSERT_EQ(names.size(), 1u + kProcesses * kNamesEach);
  EXPECT_EQ(names[0], "wspolna");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  const std::uint32_t counter = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
  EXPECT_EQ(counter, 1u + kProcesses * kNamesEach);

  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream report(Root / (".slots" + std::to_string(p)));
    std::string name;
    std::size_t slot = 0;
    int lines = 0;
    while (report >> name >> slot) {
      ++lines;
      ASSERT_GE(slot, 1u);
      ASSERT_LE(slot, names.size());
      EXPECT_EQ(names[slot - 1], name);
    }
    EXPECT_EQ(lines, 2 * kNamesEach);
  }
}

}  // namespace
}  // namespace orvane
