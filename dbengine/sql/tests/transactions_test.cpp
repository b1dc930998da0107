// Transactions of a database folder over several tables: visibility to other
// sessions, restricted and folder-wide locking, commit without ending,
// rollback to the exact bytes, failed writes in the middle of a commit, and
// processes killed at every point of a commit.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <fstream>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <thread>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/buffered_file.h"
#include "dbengine/core/tests/process_io_counts.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/forced_together.h"
#include "dbengine/sql/transaction_journal.h"
#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

namespace fs = std::filesystem;

}  // namespace

void PrintTo(const TSeen& Row, std::ostream* Out) {
  *Out << "{" << Row.Id << ", " << Row.Val << ", " << Row.Name << ", memo " << Row.Memo.size() << "}";
}

namespace {

const std::vector<std::string> kTables = {"Klienci", "Faktury", "Pozycje"};

std::vector<std::uint8_t> Bytes(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every table file of a folder with its bytes.
std::map<std::string, std::vector<std::uint8_t>> TableFiles(const std::string& Folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dat" || ext == ".idx" || ext == ".blb") {
      files[entry.path().filename().string()] = Bytes(entry.path());
    }
  }
  return files;
}

using TState = std::vector<std::vector<TSeen>>;

class TransactionTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    Fields = TableFields();
    for (const std::string& name : kTables) {
      CreateNamed(Dir, name);
      auto cursor = OpenNamed(Dir, name);
      for (int i = 1; i <= 40; ++i) {
        Append({std::nullopt, i, name + "-" + std::to_string(i),
                i % 4 == 0 ? std::optional<std::string>(std::string(300 + i, 'a' + i % 26)) : std::nullopt},
               cursor.get());
      }
    }
  }

  void CreateNamed(TDataDirectory* Directory, const std::string& Name) {
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 256;
    TSharedTable table(Directory);
    table.SetTableName(Name);
    table.CreateFiles(settings, Fields,
                      {IndexOver(Fields, "", {kId}, true), IndexOver(Fields, "ByName", {kName}, true),
                       IndexOver(Fields, "ByVal", {kVal}, false)},
                      nullptr);
    table.Close({});
  }

  static std::unique_ptr<TEditCursor> OpenNamed(TDataDirectory* Directory, const std::string& Name) {
    auto cursor = std::make_unique<TEditCursor>(Directory);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
  }

  // The changes every transaction below makes to one table.
  void Change(TEditCursor& C, const std::string& Name, int Round) {
    for (int i = 0; i < 25; ++i) {
      Append({std::nullopt, 500 + i, Name + "-r" + std::to_string(Round) + "-" + std::to_string(i),
              i % 3 == 0 ? std::optional<std::string>(std::string(700, 'x')) : std::nullopt},
             &C);
    }
    ModifyRows(C, Name, Round, {3, 8, 12, 20});
    for (std::int32_t id : {5, 16, 33}) {
      std::vector<std::uint8_t> record = Seek(id + Round, &C);
      C.DeleteRecord(record.data(), true);
    }
  }

  void ModifyRows(TEditCursor& C, const std::string& Name, int Round, std::initializer_list<std::int32_t> Ids) {
    for (std::int32_t id : Ids) {
      std::vector<std::uint8_t> record = Seek(id, &C);
      C.StartEdit(record.data());
      Fill(C, record.data(), {id, 9000 + id + Round, Name + "-zm" + std::to_string(id + 100 * Round),
                              std::string(400, 'z')});
      C.ModifyRecord(record.data());
    }
  }

  // Cursors on every table of Directory, after a transaction over all of them
  // made the changes of round 1 (not committed yet).
  std::vector<std::unique_ptr<TEditCursor>> ChangedInTransaction(TDataDirectory* Directory) {
    std::vector<std::unique_ptr<TEditCursor>> cursors;
    for (const std::string& name : kTables) cursors.push_back(OpenNamed(Directory, name));
    Directory->StartTransaction({});
    for (std::size_t t = 0; t < kTables.size(); ++t) Change(*cursors[t], kTables[t], 1);
    return cursors;
  }

  // Every table of a folder, verified, as a fresh session sees it.
  TState StateOf(const std::string& Where) {
    TEngineSession session(&Engine);
    TDataDirectory* directory = session.OpenDirectory("Stan", Where, false, false);
    TState state;
    std::unique_ptr<TEditCursor> saved = std::move(Cursor);
    for (const std::string& name : kTables) {
      Cursor = OpenNamed(directory, name);
      state.push_back(Verified());
      Cursor.reset();
    }
    Cursor = std::move(saved);
    return state;
  }

  std::string CopyOf(const std::string& Name) {
    const std::string target = Folder + Name + "/";
    fs::create_directory(target);
    for (const auto& entry : fs::directory_iterator(Folder)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), target + entry.path().filename().string());
    }
    return target;
  }

  // In a child process with its own engine: a folder-wide transaction over
  // all tables, committed; the process kills itself at write KillAt of the
  // commit (0: never), or at the write of a file KillBefore answers true for
  // (asked with the file's name before every write); with SmallCaches its
  // caches hold two units, so the transaction spills.  Answers the child's
  // wait status.
  int CommitInChild(const std::string& Target, int KillAt, bool SmallCaches = false,
                    const std::function<bool(std::string_view)>& KillBefore = {}) {
    return RunInChild(SmallCaches, [&](TDataEngine& E) {
      TEngineSession session(&E);
      // The spill files of a process killed in its commit stay behind: in
      // the scratch folder, which goes with the test.
      session.SetPrivateDir(Scratch.Subfolder("prywatny"));
      TDataDirectory* directory = session.OpenDirectory("Dane", Target, false, false);
      const auto cursors = ChangedInTransaction(directory);
      if (SmallCaches) {
        bool spilled = false;
        for (const auto& cursor : cursors) {
          spilled = spilled || !cursor->GetTable()->GetDataFile()->SpilledNumbers().empty() ||
                    !cursor->GetTable()->GetIndexFile()->SpilledNumbers().empty();
        }
        if (!spilled) return 3;
      }
      int writes = 0;
      SetWriteFaultHookForTests([&](const std::string&, std::int32_t) {
        if (++writes == KillAt) ::kill(::getpid(), SIGKILL);
        return true;
      });
      if (KillBefore) {
        SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view Name) {
          if (Operation == TFileOperation::Write && KillBefore(Name)) ::kill(::getpid(), SIGKILL);
          return true;
        });
      }
      directory->Commit({.EndTransaction = true});
      SetWriteFaultHookForTests(nullptr);
      SetFileFaultHookForTests(nullptr);
      return 0;
    });
  }

  // Runs Body in a child process with its own engine, whose caches hold two
  // units when SmallCaches; answers the child's wait status.
  int RunInChild(bool SmallCaches, const std::function<int(TDataEngine&)>& Body) {
    const auto smallCaches = [&](TDataEngine& E) {
      if (!SmallCaches) return;
      E.MaxTableDataBufferCount = 2;
      E.MaxTableIndexBufferCount = 2;
      E.MaxTableBlobBufferCount = 2;
    };
    const pid_t pid = SpawnWithEngine(Body, smallCaches);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // Every table as the commit of CommitInChild leaves it, committed by a
  // child in a copy of the folder.
  TState CommittedState() {
    const std::string reference = CopyOf("reference");
    EXPECT_EQ(CommitInChild(reference, 0), 0);
    return StateOf(reference);
  }
};

TEST_F(TransactionTest, ChangesAreHiddenFromOtherSessionsUntilCommitAndCommitCanKeepTheTransaction) {
  TEngineSession other(&Engine);
  other.SetStrictChangeDetection(true);
  TDataDirectory* otherDir = other.OpenDirectory("Dane", Folder, false, false);
  auto theirs = OpenNamed(otherDir, "Faktury");
  std::vector<std::unique_ptr<TEditCursor>> mine;
  for (const std::string& name : kTables) mine.push_back(OpenNamed(Dir, name));
  const std::vector<TSeen> before = ReadAll(0, theirs.get());

  Dir->StartTransaction({});
  ASSERT_TRUE(Dir->InTransaction);
  Change(*mine[1], "Faktury", 1);
  const std::vector<TSeen> inside = ReadAll(0, mine[1].get());
  EXPECT_NE(inside, before);
  EXPECT_EQ(ReadAll(0, theirs.get()), before);

  // Commit without ending: written, visible, still a transaction.
  Dir->Commit({});
  EXPECT_TRUE(Dir->InTransaction);
  EXPECT_FALSE(TTransactionJournal::Exists(Folder));
  EXPECT_EQ(ReadAll(0, theirs.get()), inside);

  // Only what came after that commit is rolled back.
  Change(*mine[1], "Faktury", 2);
  EXPECT_EQ(ReadAll(0, theirs.get()), inside);
  Dir->Rollback();
  EXPECT_FALSE(Dir->InTransaction);
  EXPECT_EQ(ReadAll(0, theirs.get()), inside);
  EXPECT_EQ(ReadAll(0, mine[1].get()), inside);
}

TEST_F(TransactionTest, RollbackLeavesEveryFileByteForByteAsBefore) {
  std::vector<std::unique_ptr<TEditCursor>> mine;
  for (const std::string& name : kTables) mine.push_back(OpenNamed(Dir, name));
  for (auto& cursor : mine) cursor->FlushBuffers({.Force = true});
  const auto before = TableFiles(Folder);
  for (const bool restricted : {false, true}) {
    Dir->StartTransaction(restricted ? std::vector<std::string>{"Pozycje", "Klienci"}
                                     : std::vector<std::string>{});
    Change(*mine[0], kTables[0], 1);
    Change(*mine[2], kTables[2], 1);
    Dir->Rollback();
    EXPECT_TRUE(TableFiles(Folder) == before) << (restricted ? "restricted" : "all tables");
  }
}

TEST_F(TransactionTest, TrimmingCachesInsideATransactionWritesNothingToTheTableFiles) {
  Engine.MaxTableDataBufferCount = 2;
  Engine.MaxTableIndexBufferCount = 2;
  Engine.MaxTableBlobBufferCount = 2;
  auto mine = OpenNamed(Dir, "Klienci");
  mine->FlushBuffers({.Force = true});
  const auto before = TableFiles(Folder);
  Dir->StartTransaction({});
  Change(*mine, "Klienci", 1);
  const std::vector<TSeen> inside = ReadAll(0, mine.get());
  TSharedTable& table = *mine->GetTable();
  for (TBufferedFile* file : std::vector<TBufferedFile*>{table.GetDataFile(), table.GetIndexFile(),
                                                         table.GetBlobFile()}) {
    file->TrimBuffers();
  }
  EXPECT_TRUE(TableFiles(Folder) == before);
  EXPECT_EQ(ReadAll(0, mine.get()), inside);
  Dir->Commit({.EndTransaction = true});
  EXPECT_FALSE(TableFiles(Folder) == before);
  EXPECT_EQ(StateOf(Folder)[0], inside);
}

// A transaction over more units than the caches hold spills them to a private
// file: the table files stay as they were until the commit, which writes
// every change; a rollback leaves them byte for byte as before.  The spill
// files exist only during the transaction.
TEST_F(TransactionTest, ATransactionLargerThanTheCachesSpillsAndCommitsOrRollsBack) {
  Engine.MaxTableDataBufferCount = 2;
  Engine.MaxTableIndexBufferCount = 2;
  Engine.MaxTableBlobBufferCount = 2;
  auto mine = OpenNamed(Dir, "Klienci");
  mine->FlushBuffers({.Force = true});
  TSharedTable& table = *mine->GetTable();
  const std::vector<TBufferedFile*> files = {table.GetDataFile(), table.GetIndexFile(), table.GetBlobFile()};
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const auto before = TableFiles(Folder);
    const std::vector<TSeen> old = ReadAll(0, mine.get());
    Dir->StartTransaction({});
    Change(*mine, "Klienci", 1);
    std::vector<std::string> spills;
    for (TBufferedFile* file : files) {
      EXPECT_LE(file->BufferCount(), 2u);
      if (!file->SpillFileName().empty()) spills.push_back(file->SpillFileName());
    }
    ASSERT_FALSE(spills.empty());
    for (const std::string& spill : spills) {
      EXPECT_TRUE(fs::exists(spill));
      EXPECT_NE(fs::path(spill).parent_path(), fs::path(Folder).parent_path());
    }
    const std::vector<TSeen> inside = ReadAll(0, mine.get());
    EXPECT_NE(inside, old);
    EXPECT_TRUE(TableFiles(Folder) == before);
    if (commit) {
      Dir->Commit({.EndTransaction = true});
      EXPECT_FALSE(TableFiles(Folder) == before);
      EXPECT_EQ(StateOf(Folder)[0], inside);
    } else {
      Dir->Rollback();
      EXPECT_TRUE(TableFiles(Folder) == before);
      EXPECT_EQ(ReadAll(0, mine.get()), old);
    }
    for (const std::string& spill : spills) EXPECT_FALSE(fs::exists(spill));
    for (TBufferedFile* file : files) EXPECT_TRUE(file->SpillFileName().empty());
  }
}

// Units spill as their file image: the spill files of an encrypted table hold
// none of its plain text.
TEST_F(TransactionTest, AnEncryptedTableSpillsNoPlainTextAndCommitsScatteredChanges) {
  Engine.MaxTableDataBufferCount = 2;
  Engine.MaxTableIndexBufferCount = 2;
  Engine.MaxTableBlobBufferCount = 2;
  {
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 256;
    settings.Encrypted = true;
    settings.Password = "tajne";
    TSharedTable table(Dir);
    table.SetTableName("Sejf");
    table.CreateFiles(settings, Fields, {IndexOver(Fields, "", {kId}, true), IndexOver(Fields, "ByName", {kName}, true)},
                      nullptr);
    table.Close({});
  }
  auto mine = OpenNamed(Dir, "Sejf");
  const std::string secret = "JawnyTekstSejfu";
  // Enough rows that each file spills more images than are gathered in
  // memory before they are written.
  constexpr int kRows = 3000;
  Dir->StartTransaction({});
  for (int i = 1; i <= kRows; ++i) {
    Append({std::nullopt, i, secret + std::to_string(i),
            i % 3 == 0 ? std::optional<std::string>(std::string(500, 'Q') + secret) : std::nullopt},
           mine.get());
  }
  TSharedTable& table = *mine->GetTable();
  std::vector<std::string> spills;
  for (TBufferedFile* file : std::vector<TBufferedFile*>{table.GetDataFile(), table.GetIndexFile(),
                                                         table.GetBlobFile()}) {
    if (!file->SpillFileName().empty()) spills.push_back(file->SpillFileName());
  }
  ASSERT_FALSE(spills.empty());
  for (const std::string& spill : spills) {
    const std::vector<std::uint8_t> bytes = Bytes(spill);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end()) << spill;
  }
  Dir->Commit({.EndTransaction = true});
  for (const std::string& spill : spills) EXPECT_FALSE(fs::exists(spill));
  const std::vector<TSeen> rows = ReadAll(0, mine.get());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (const TSeen& row : rows) EXPECT_EQ(row.Name, secret + std::to_string(row.Val));

  // Scattered changes of the enciphered table, flushed in spans that carry
  // untouched units along, read back by a session with nothing cached.
  Dir->StartTransaction({});
  Change(*mine, "Sejf", 1);
  const std::vector<TSeen> changed = ReadAll(0, mine.get());
  Dir->Commit({.EndTransaction = true});
  TEngineSession fresh(&Engine);
  fresh.AddPassword("tajne");
  auto theirs = OpenNamed(fresh.OpenDirectory("Swiezy", Folder, false, false), "Sejf");
  EXPECT_EQ(ReadAll(0, theirs.get()), changed);
}

TEST_F(TransactionTest, RestrictedTransactionLocksOnlyItsTablesAndOpensUnopenedOnes) {
  Engine.TableWriteLockRetryCount = 0;
  Engine.TableTransLockRetryCount = 0;
  TEngineSession other(&Engine);
  other.SetStrictChangeDetection(true);
  TDataDirectory* otherDir = other.OpenDirectory("Dane", Folder, false, false);
  auto theirKlienci = OpenNamed(otherDir, "Klienci");
  auto theirFaktury = OpenNamed(otherDir, "Faktury");
  auto mine = OpenNamed(Dir, "Klienci");
  const std::size_t openBefore = Dir->OpenTableCount();

  // "Pozycje" has no cursor here: the transaction opens it, twice listed.
  Dir->StartTransaction({"klienci.dat", "Pozycje", "POZYCJE"});
  EXPECT_TRUE(Dir->RestrictedTransaction);
  EXPECT_EQ(Dir->OpenTableCount(), openBefore + 1);
  EXPECT_EQ(Dir->TransactionTables.size(), 3u);

  // Writers of another session wait for the listed tables only; a second
  // transaction over them fails at its start.
  EXPECT_EQ(CodeOf([&] { Append({std::nullopt, 1, "obcy", std::nullopt}, theirKlienci.get()); }), ORVANE_WRITELOCK);
  Append({std::nullopt, 1, "obcy", std::nullopt}, theirFaktury.get());
  EXPECT_NE(CodeOf([&] { otherDir->StartTransaction({"Pozycje"}); }), 0);
  EXPECT_FALSE(otherDir->InTransaction);

  Change(*mine, "Klienci", 1);
  const std::vector<TSeen> inside = ReadAll(0, mine.get());
  Dir->Commit({.ForceFlush = true, .EndTransaction = true});
  EXPECT_FALSE(Dir->InTransaction);
  EXPECT_EQ(Dir->OpenTableCount(), openBefore);
  EXPECT_EQ(ReadAll(0, theirKlienci.get()), inside);
  Append({std::nullopt, 2, "obcy-2", std::nullopt}, theirKlienci.get());
}

// A session that goes while its transaction runs rolls it back whole: its
// changes are gone and every lock it held is given back, so that another
// session of the process starts a transaction over the same tables at once.
TEST_F(TransactionTest, ASessionClosedInItsTransactionRollsItBackAndGivesBackItsLocks) {
  Engine.TableTransLockRetryCount = 0;
  Engine.TableWriteLockRetryCount = 0;
  Cursor.reset();
  const TState before = StateOf(Folder);
  for (const bool restricted : {true, false}) {
    SCOPED_TRACE(restricted ? "restricted" : "all tables");
    const std::vector<std::string> tables = restricted ? kTables : std::vector<std::string>{};
    {
      // The cursors outlive the session, as their creator's.
      std::vector<std::unique_ptr<TEditCursor>> cursors;
      TEngineSession leaving(&Engine);
      TDataDirectory* directory = leaving.OpenDirectory("Dane", Folder, false, false);
      for (const std::string& name : kTables) cursors.push_back(OpenNamed(directory, name));
      directory->StartTransaction(tables);
      for (std::size_t t = 0; t < kTables.size(); ++t) Change(*cursors[t], kTables[t], 1);
    }
    EXPECT_EQ(StateOf(Folder), before);
    EXPECT_NO_THROW(Dir->StartTransaction(tables));
    EXPECT_TRUE(Dir->InTransaction);
    Dir->Rollback();
  }
}

// An unlock that fails after the commit point raises 10230, yet the changes
// stay committed, every table leaves the transaction and every lock goes.
TEST_F(TransactionTest, AFailedUnlockAfterTheCommitPointRaisesButTheTransactionStillEnds) {
  Engine.TableWriteLockRetryCount = 0;
  TEngineSession other(&Engine);
  other.SetStrictChangeDetection(true);
  other.SetLockRetryCount(0);
  TDataDirectory* otherDir = other.OpenDirectory("Dane", Folder, false, false);
  auto theirs = OpenNamed(otherDir, "Klienci");
  std::vector<std::unique_ptr<TEditCursor>> mine;
  for (const std::string& name : kTables) mine.push_back(OpenNamed(Dir, name));
  for (const bool restricted : {true, false}) {
    SCOPED_TRACE(restricted ? "restricted" : "all tables");
    Dir->StartTransaction(restricted ? std::vector<std::string>{"Klienci", "Faktury"} : std::vector<std::string>{});
    Change(*mine[0], "Klienci", restricted ? 1 : 2);
    Change(*mine[1], "Faktury", restricted ? 1 : 2);
    const std::vector<TSeen> inside = ReadAll(0, mine[0].get());
    // The transaction bytes vanish from under the folder, as if their
    // release had failed.
    TDataDirectoryLocks& locks = *Dir->Locks();
    const TLockRegions regions = locks.Regions();
    ASSERT_TRUE(restricted ? locks.UnlockRegion(regions.TransByte(mine[0]->GetTable()->LockState()->Slot()), 1)
                           : locks.UnlockRegion(regions.AllTransBytes(), kMaxTableSlots));
    EXPECT_EQ(CodeOf([&] { Dir->Commit({.EndTransaction = true}); }), ORVANE_TRANSUNLOCK);
    EXPECT_FALSE(Dir->InTransaction);
    for (const auto& cursor : mine) {
      EXPECT_FALSE(cursor->GetTable()->GetInTransaction());
      EXPECT_EQ(cursor->GetTable()->DeferredUnlocks().Count(), 0);
    }
    EXPECT_EQ(ReadAll(0, theirs.get()), inside);
    EXPECT_FALSE(theirs->LockRecord(3));  // changed in the transaction
    theirs->UnlockRecord(3);
    Append({std::nullopt, restricted ? 1 : 2, restricted ? "obcy-1" : "obcy-2", std::nullopt}, theirs.get());
  }
}

TEST_F(TransactionTest, AFailedWriteAnywhereInTheCommitLeavesEveryTableAsBefore) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  // The writes of the same commit without a fault; the faults fall among them.
  int total = 0;
  {
    const std::string target = CopyOf("clean");
    TEngineSession session(&Engine);
    TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
    const auto cursors = ChangedInTransaction(directory);
    SetWriteFaultHookForTests([&](const std::string&, std::int32_t) { return ++total > 0; });
    directory->Commit({.EndTransaction = true});
    SetWriteFaultHookForTests(nullptr);
  }
  ASSERT_GE(total, 8);
  std::vector<int> faults = {1, 2, 3, total / 4, total / 2, 3 * total / 4, total - 1, total};
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  for (const int failAt : faults) {
    SCOPED_TRACE(failAt);
    const std::string target = CopyOf("fail" + std::to_string(failAt));
    const auto bytesBefore = TableFiles(target);
    {
      TEngineSession session(&Engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
      const auto cursors = ChangedInTransaction(directory);
      int writes = 0;
      SetWriteFaultHookForTests([&](const std::string&, std::int32_t) { return ++writes != failAt; });
      EXPECT_NE(CodeOf([&] { directory->Commit({.EndTransaction = true}); }), 0);
      SetWriteFaultHookForTests(nullptr);
      EXPECT_FALSE(TTransactionJournal::Exists(target));
      EXPECT_TRUE(TableFiles(target) == bytesBefore);
      // A journal that could not be written leaves the transaction to the
      // caller; a failure after it rolled the transaction back already.
      if (directory->InTransaction) directory->Rollback();
      EXPECT_EQ(ReadAll(0, cursors[0].get()), before[0]);
    }
    EXPECT_TRUE(TableFiles(target) == bytesBefore);
    EXPECT_EQ(StateOf(target), before);
  }
}

// The commit forces every table file it wrote once, all of them side by
// side, while the journal is still there to undo them.
TEST_F(TransactionTest, TheCommitForcesItsWrittenFilesTogetherBeforeTheJournalGoes) {
  Cursor.reset();
  const std::string target = CopyOf("forced");
  struct TForce {
    std::string File;
    std::thread::id Thread;
    bool JournalThere;
  };
  std::mutex mutex;
  std::vector<TForce> forces;
  {
    TEngineSession session(&Engine);
    TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
    const auto cursors = ChangedInTransaction(directory);
    SetForceHookForTests([&](const std::string& File) {
      const bool journal = TTransactionJournal::Exists(target);
      const std::lock_guard<std::mutex> guard(mutex);
      forces.push_back({fs::path(File).filename().string(), std::this_thread::get_id(), journal});
      return true;
    });
    directory->Commit({.EndTransaction = true});
    SetForceHookForTests(nullptr);
  }
  std::set<std::string> files;
  std::set<std::thread::id> threads;
  for (const TForce& force : forces) {
    SCOPED_TRACE(force.File);
    EXPECT_TRUE(force.JournalThere);
    files.insert(force.File);
    threads.insert(force.Thread);
  }
  // Each table changed rows, index keys and BLOB values.
  std::set<std::string> written;
  for (const std::string& name : kTables) {
    for (const char* ext : {".dat", ".idx", ".blb"}) written.insert(name + ext);
  }
  EXPECT_EQ(files, written);
  EXPECT_EQ(forces.size(), written.size());
  EXPECT_EQ(threads.size(), written.size());
}

// A table file whose force fails fails the commit: the journal is played
// back and every table is as before, whichever file it was.
TEST_F(TransactionTest, AFailedForceOfAnyTableFileLeavesEveryTableAsBefore) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  for (const std::string name : {"Klienci.dat", "Faktury.idx", "Pozycje.blb"}) {
    SCOPED_TRACE(name);
    const std::string target = CopyOf("force-" + name);
    const auto bytesBefore = TableFiles(target);
    {
      TEngineSession session(&Engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
      const auto cursors = ChangedInTransaction(directory);
      SetForceHookForTests([&](const std::string& File) { return fs::path(File).filename() != name; });
      EXPECT_EQ(CodeOf([&] { directory->Commit({.EndTransaction = true}); }), ORVANE_WRITEERR);
      SetForceHookForTests(nullptr);
      EXPECT_FALSE(directory->InTransaction);
      EXPECT_FALSE(TTransactionJournal::Exists(target));
      EXPECT_TRUE(TableFiles(target) == bytesBefore);
      EXPECT_EQ(ReadAll(0, cursors[0].get()), before[0]);
    }
    EXPECT_EQ(StateOf(target), before);
  }
}

TEST_F(TransactionTest, AProcessKilledDuringCommitLeavesAllTablesBeforeOrAllAfter) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  const TState after = CommittedState();
  ASSERT_NE(after, before);

  ASSERT_EQ(CommitInChild(CopyOf("spilled"), 0, true), 0);
  EXPECT_EQ(StateOf(Folder + "spilled/"), after);

  std::mt19937 random(20261213);
  int sawBefore = 0;
  int sawAfter = 0;
  // Also with caches small enough that the transaction's units spill.
  for (int seed = 0; seed < 60; ++seed) {
    const bool smallCaches = seed >= 40;
    const int killAt = 1 + static_cast<int>(random() % 48);
    SCOPED_TRACE(killAt);
    SCOPED_TRACE(smallCaches ? "small caches" : "default caches");
    const std::string target = CopyOf("crash" + std::to_string(seed));
    // Every other folder starts with the empty journal an earlier commit
    // leaves, which this commit writes again.
    if (seed % 2 == 1) std::ofstream(target + kTransactionJournalName, std::ios::binary);
    const int status = CommitInChild(target, killAt, smallCaches);
    ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // Opening the folder plays back what the dead commit left.
    const TState seen = StateOf(target);
    EXPECT_FALSE(TTransactionJournal::Exists(target));
    if (seen == before) {
      ++sawBefore;
    } else {
      EXPECT_EQ(seen, after);
      ++sawAfter;
    }
    fs::remove_all(target);
  }
  EXPECT_GT(sawBefore, 0);
  EXPECT_GT(sawAfter, 0);
}

// A process commits one transaction, then dies in the commit of a second
// one that changes the units the first wrote: some twice, some (with small
// caches) after they were spilled and read back, live records whose cached
// link differs from the file's.  Whether it dies with only the journal
// written or with every table file written but not forced, the journal
// played back leaves every table file byte for byte as the first commit
// left it; so too when the second one also rewrites a field's descriptor.
TEST_F(TransactionTest, ADeathAfterTheJournalLeavesTheFilesByteForByteAsTheCommitBefore) {
  Cursor.reset();
  struct TCase {
    const char* Name;
    bool SmallCaches;
    bool AtForce;  // else at the first table file write
    bool FieldDescriptor;
  };
  const TCase cases[] = {
      {"first table write", false, false, false},
      {"first table write, spilled", true, false, false},
      {"all table files written", false, true, false},
      {"all table files written, spilled", true, true, false},
      {"all table files written, a field descriptor changed", false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = CopyOf(std::string("second-") + (c.SmallCaches ? "s" : "") + (c.AtForce ? "f" : "w") +
                                      (c.FieldDescriptor ? "d" : ""));
    const std::string between = Folder + "between-" + fs::path(target).parent_path().filename().string() + "/";
    const int status = RunInChild(c.SmallCaches, [&](TDataEngine& E) {
      TEngineSession session(&E);
      session.SetPrivateDir(Scratch.Subfolder("prywatny"));
      TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
      // The tables stay open: the second transaction finds the units the
      // first commit wrote in the caches.
      const auto cursors = ChangedInTransaction(directory);
      directory->Commit({.EndTransaction = true});
      fs::create_directory(between);
      for (const auto& [name, bytes] : TableFiles(target)) fs::copy_file(target + name, between + name);
      directory->StartTransaction({});
      for (std::size_t t = 0; t < kTables.size(); ++t) {
        ModifyRows(*cursors[t], kTables[t], 2, {3, 8, 22, 30, 39});
        Change(*cursors[t], kTables[t], 2);
        ModifyRows(*cursors[t], kTables[t], 3, {3, 22, 39});
        if (c.FieldDescriptor) {
          TFieldDescriptor field = *cursors[t]->GetTable()->GetFieldDescriptor(kName);
          field.Description = "opis " + kTables[t];
          cursors[t]->SetFieldDef(kName, field);
        }
      }
      const auto tableFile = [](const std::string& File) {
        const std::string ext = fs::path(File).extension().string();
        return ext == ".dat" || ext == ".idx" || ext == ".blb";
      };
      SetWriteFaultHookForTests([&](const std::string& File, std::int32_t) {
        if (!c.AtForce && tableFile(File)) ::kill(::getpid(), SIGKILL);
        return true;
      });
      SetForceHookForTests([&](const std::string& File) {
        if (c.AtForce && tableFile(File)) ::kill(::getpid(), SIGKILL);
        return true;
      });
      directory->Commit({.EndTransaction = true});
      return 1;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(TTransactionJournal::Exists(target));
    const TState seen = StateOf(target);
    EXPECT_FALSE(TTransactionJournal::Exists(target));
    EXPECT_EQ(seen, StateOf(between));
    EXPECT_TRUE(TableFiles(target) == TableFiles(between));
    fs::remove_all(target);
    fs::remove_all(between);
  }
}

// A session that has the folder open while another process dies in the
// middle of its commit: its next read plays the journal back and sees every
// table wholly as before.
TEST_F(TransactionTest, ASessionWithTheFolderOpenSeesTablesWhollyBeforeACommitThatDied) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  int sawJournal = 0;
  for (int killAt : {2, 5, 9, 14, 20, 27, 35, 44}) {
    SCOPED_TRACE(killAt);
    const std::string target = CopyOf("open" + std::to_string(killAt));
    {
      TEngineSession session(&Engine);
      TDataDirectory* directory = session.OpenDirectory("Widok", target, false, false);
      std::vector<std::unique_ptr<TEditCursor>> cursors;
      for (const std::string& name : kTables) cursors.push_back(OpenNamed(directory, name));
      const int status = CommitInChild(target, killAt);
      ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0));
      const bool journalLeft = TTransactionJournal::Exists(target);
      TState seen;
      for (auto& cursor : cursors) {
        cursor->ReadLockTable();
        cursor->ReadUnlockTable();
        Cursor = std::move(cursor);
        seen.push_back(Verified());
        cursor = std::move(Cursor);
      }
      EXPECT_FALSE(TTransactionJournal::Exists(target));
      if (journalLeft) {
        ++sawJournal;
        EXPECT_EQ(seen, before);
      }
      EXPECT_EQ(seen, StateOf(target));
    }
    fs::remove_all(target);
  }
  EXPECT_GT(sawJournal, 0);
}

// A commit ends its journal in place; the file stays with its bytes, means no
// journal to a reader or to recovery, and the next commit writes it again.
TEST_F(TransactionTest, ACommitLeavesAJournalEndedInPlaceThatMeansNothingAndIsReused) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  const TState after = CommittedState();
  const auto inode = [](const std::string& Path) {
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_ino) : -1;
  };
  struct TCase {
    const char* Name;
    bool EmptyJournalBefore;
  };
  for (const TCase& start : {TCase{"no journal file", false}, TCase{"empty journal file", true}}) {
    SCOPED_TRACE(start.Name);
    const std::string target = CopyOf(start.EmptyJournalBefore ? "reused" : "created");
    const std::string journal = target + kTransactionJournalName;
    if (start.EmptyJournalBefore) std::ofstream(journal, std::ios::binary);
    const std::int64_t inodeBefore = inode(journal);
    EXPECT_EQ(StateOf(target), before);
    {
      TEngineSession session(&Engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
      const auto cursors = ChangedInTransaction(directory);
      directory->Commit({.EndTransaction = true});
      ASSERT_TRUE(fs::exists(journal));
      EXPECT_GT(fs::file_size(journal), 0u);
      // The ended mark tells it without a read.
      const std::int64_t first = testing::ReadCalls();
      const std::int64_t countOnly = testing::ReadCalls() - first;
      const std::int64_t readsBefore = testing::ReadCalls();
      EXPECT_FALSE(TTransactionJournal::Exists(target));
      if (first >= 0) {
        EXPECT_EQ(testing::ReadCalls() - readsBefore, countOnly);
      }
      EXPECT_FALSE(TTransactionJournal::Exists(target, TTransactionJournal::TJournalLook::ReadContent));
      if (start.EmptyJournalBefore) {
        EXPECT_EQ(inode(journal), inodeBefore);
      }
    }
    // A fresh session finds the ended journal and plays nothing back.
    EXPECT_EQ(StateOf(target), after);
    const std::int64_t inodeAfterFirst = inode(journal);
    {
      // The next commit, in another session, writes the same file again.
      TEngineSession session(&Engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
      auto cursor = OpenNamed(directory, kTables[0]);
      directory->StartTransaction({});
      Append({std::nullopt, 777, "po-zatwierdzeniu", std::nullopt}, cursor.get());
      directory->Commit({.EndTransaction = true});
      EXPECT_EQ(inode(journal), inodeAfterFirst);
      EXPECT_GT(fs::file_size(journal), 0u);
      EXPECT_FALSE(TTransactionJournal::Exists(target, TTransactionJournal::TJournalLook::ReadContent));
    }
    const TState second = StateOf(target);
    EXPECT_EQ(second.size(), after.size());
    EXPECT_NE(second, after);
    EXPECT_EQ(std::vector(second.begin() + 1, second.end()), std::vector(after.begin() + 1, after.end()));
    fs::remove_all(target);
  }
}

// The journal reads the old bytes of what the commit writes, not the file
// between them: one record changed at the far end of a large data file costs
// the file's header and that record, and the index page the change touched;
// of these it keeps the bytes the commit changes.
TEST_F(TransactionTest, TheJournalReadsOnlyTheOldBytesItKeepsNotTheFileBetweenThem) {
  if (testing::ReadBytes() < 0) GTEST_SKIP() << "no byte counts in /proc/self/io";
  auto cursor = OpenNamed(Dir, kTables[0]);
  constexpr int kAdded = 2000;
  Dir->StartTransaction({});
  for (int i = 0; i < kAdded; ++i) {
    Append({std::nullopt, 100000 + i, "wiersz-" + std::to_string(i), std::nullopt}, cursor.get());
  }
  Dir->Commit({.EndTransaction = true});
  constexpr std::int64_t kFewUnits = 32 * 1024;
  ASSERT_GT(cursor->GetTable()->GetDataFile()->GetSize(), 4 * kFewUnits);

  const std::int32_t last = 40 + kAdded;
  std::vector<std::uint8_t> record = Seek(last, cursor.get());
  Dir->StartTransaction({});
  cursor->StartEdit(record.data());
  Fill(*cursor, record.data(), {last, 200000, "wiersz-" + std::to_string(kAdded - 1), std::nullopt});
  cursor->ModifyRecord(record.data());
  // No file left by the commit before, so the journal is not padded to it.
  fs::remove(Folder + kTransactionJournalName);
  const std::int64_t before = testing::ReadBytes();
  Dir->Commit({.EndTransaction = true});
  EXPECT_LT(testing::ReadBytes() - before, kFewUnits);
  // Of the record and the index page, the journal keeps only the bytes the
  // commit changes: together fewer than the record alone.
  std::uintmax_t whole = 8 + 4 + 3 * (16 + kTableFileHeaderSize) + 8;  // magic, count, headers, seal
  for (const char* extension : {".dat", ".idx", ".blb"}) whole += 2 + (kTables[0] + extension).size() + 8;
  EXPECT_LT(fs::file_size(Folder + kTransactionJournalName), whole + cursor->GetRecordSize());
  std::vector<std::uint8_t> changed = Seek(last, cursor.get());
  EXPECT_EQ(Read(*cursor, changed.data()).Val, 200000);
}

// A folder opened anew (as after a crash, when the ended mark on disk may be
// older than the file's bytes) tells a journal by its content: a sealed one
// is played back even with the mark, and one ended in place never is, even
// without the mark or with its magic written again over it (the first bytes
// of a later journal, the rest not).
TEST_F(TransactionTest, AFolderOpenedAfterACrashTellsAJournalByItsContentAlone) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  const TState after = CommittedState();
  const std::string endedFolder = CopyOf("ended");
  const std::string ended = endedFolder + kTransactionJournalName;
  ASSERT_EQ(CommitInChild(endedFolder, 0), 0);
  struct stat endedInfo {};
  ASSERT_EQ(::stat(ended.c_str(), &endedInfo), 0);
  ASSERT_GT(endedInfo.st_size, 0);
  const timespec mark = endedInfo.st_mtim;
  const auto isTableFile = [](std::string_view Name) {
    return Name.ends_with(".dat") || Name.ends_with(".idx") || Name.ends_with(".blb");
  };
  enum class TMark : std::uint8_t { AsLeft, Given, Lost };
  struct TCase {
    const char* Name;
    bool Died;  // with every table file written, before the journal's end
    TMark Mark;
    bool MagicBack;
    bool Before;
  };
  int number = 0;
  for (const TCase& test : {TCase{"sealed journal of a commit that died", true, TMark::AsLeft, false, true},
                            TCase{"the same with the ended mark", true, TMark::Given, false, true},
                            TCase{"journal ended in place", false, TMark::AsLeft, false, false},
                            TCase{"the same without the mark", false, TMark::Lost, false, false},
                            TCase{"the same with its magic written again", false, TMark::Lost, true, false}}) {
    SCOPED_TRACE(test.Name);
    const std::string target = CopyOf("crashed" + std::to_string(++number));
    const std::string journal = target + kTransactionJournalName;
    bool tablesWritten = false;
    const int status = CommitInChild(target, 0, false, [&](std::string_view Name) {
      tablesWritten = tablesWritten || isTableFile(Name);
      return test.Died && tablesWritten && Name.ends_with(kTransactionJournalName);
    });
    ASSERT_TRUE(test.Died ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(journal));
    if (test.MagicBack) {
      std::fstream out(journal, std::ios::binary | std::ios::in | std::ios::out);
      out.write("ORVJRNL1", 8);
    }
    if (test.Mark != TMark::AsLeft) {
      const timespec times[2] = {{0, UTIME_OMIT}, test.Mark == TMark::Given ? mark : timespec{0, UTIME_NOW}};
      ASSERT_EQ(::utimensat(AT_FDCWD, journal.c_str(), times, 0), 0);
    }
    EXPECT_EQ(StateOf(target), test.Before ? before : after);
    EXPECT_FALSE(TTransactionJournal::Exists(target, TTransactionJournal::TJournalLook::ReadContent));
    fs::remove_all(target);
  }
}

// A process killed before any write of its journal, those that end it
// included, leaves every table as before, up to the last write: the one
// after the journal's magic is gone, where every table is as after.
TEST_F(TransactionTest, AProcessKilledAtAnyWriteOfItsJournalLeavesAllTablesBeforeOrAllAfter) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  const TState after = CommittedState();
  const auto isJournal = [](std::string_view Name) { return Name.ends_with(kTransactionJournalName); };
  int total = 0;
  {
    const std::string target = CopyOf("counted");
    TEngineSession session(&Engine);
    TDataDirectory* directory = session.OpenDirectory("Dane", target, false, false);
    const auto cursors = ChangedInTransaction(directory);
    SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view Name) {
      if (Operation == TFileOperation::Write && isJournal(Name)) ++total;
      return true;
    });
    directory->Commit({.EndTransaction = true});
    SetFileFaultHookForTests(nullptr);
  }
  ASSERT_GE(total, 3);
  for (int killAt = 1; killAt <= total; ++killAt) {
    SCOPED_TRACE(killAt);
    const std::string target = CopyOf("journal-write" + std::to_string(killAt));
    int writes = 0;
    const int status =
        CommitInChild(target, 0, false, [&](std::string_view Name) { return isJournal(Name) && ++writes == killAt; });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(StateOf(target), killAt < total ? before : after);
    EXPECT_FALSE(TTransactionJournal::Exists(target, TTransactionJournal::TJournalLook::ReadContent));
    fs::remove_all(target);
  }
}

TEST_F(TransactionTest, AnUnsealedJournalIsDroppedWithoutTouchingTheTables) {
  Cursor.reset();
  const TState before = StateOf(Folder);
  const auto bytesBefore = TableFiles(Folder);
  {
    std::ofstream out(Folder + kTransactionJournalName, std::ios::binary);
    out << "ORVJRNL1" << std::string(40, '\x01');
  }
  EXPECT_EQ(StateOf(Folder), before);
  EXPECT_FALSE(TTransactionJournal::Exists(Folder));
  EXPECT_TRUE(TableFiles(Folder) == bytesBefore);
}

// A sealed journal whose content points outside the folder or outside a
// file's old size, or holds a record of no bytes (which would cut a file
// where it points), is refused with a read error, and nothing is written.
TEST_F(TransactionTest, ASealedJournalThatPointsOutsideIsRefused) {
  Cursor.reset();
  const auto bytesBefore = TableFiles(Folder);
  const auto le = [](std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
  };
  struct TCase {
    std::string Name;
    std::int64_t OldSize;
    std::int64_t Offset;
    std::uint32_t Length = 8;
  };
  for (const TCase& bad : {TCase{"../Klienci.dat", 4096, 0}, TCase{"Klienci.dat", 100, 96},
                           TCase{"Klienci.dat", 4096, 512, 0}}) {
    SCOPED_TRACE(bad.Name + " " + std::to_string(bad.Offset) + " " + std::to_string(bad.Length));
    std::vector<std::uint8_t> journal{'O', 'R', 'V', 'J', 'R', 'N', 'L', '1'};
    le(journal, 1, 4);
    le(journal, bad.Name.size(), 2);
    journal.insert(journal.end(), bad.Name.begin(), bad.Name.end());
    le(journal, static_cast<std::uint64_t>(bad.OldSize), 8);
    le(journal, 0, 4);
    le(journal, static_cast<std::uint64_t>(bad.Offset), 8);
    le(journal, bad.Length, 4);
    journal.insert(journal.end(), bad.Length, 0xEE);
    le(journal, 0xFFFFFFFFu, 4);
    le(journal, crc32(0L, journal.data(), static_cast<uInt>(journal.size())), 4);
    {
      std::ofstream out(Folder + kTransactionJournalName, std::ios::binary);
      out.write(reinterpret_cast<const char*>(journal.data()), static_cast<std::streamsize>(journal.size()));
    }
    TEngineSession session(&Engine);
    EXPECT_EQ(CodeOf([&] { session.OpenDirectory("Zly", Folder, false, false); }), ORVANE_READERR);
    EXPECT_TRUE(TableFiles(Folder) == bytesBefore);
    fs::remove(Folder + kTransactionJournalName);
  }
}

}  // namespace
}  // namespace orvane::edit_tests
