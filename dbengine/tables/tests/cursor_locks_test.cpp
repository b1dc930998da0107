// Record locks and change detection: cursors of one session, two sessions of
// one process, transactions that defer unlocks, exclusive cursors, and other
// processes that hold records, wait for them and change the table.
#include "dbengine/tables/cursor_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/process_io_counts.h"
#include "dbengine/tables/table_marks.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

class CursorLocksTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fields = LayOut({Field("Ile", dtInteger)});
    CreateTable("zamki", Fields);
  }

  std::int32_t AppendNumber(TTableCursor& Cursor, std::int32_t Number) {
    std::uint8_t* record = Cursor.BuildRecord();
    Cursor.InitRecord(record);
    Cursor.PutField(1, record, false, false, &Number);
    return Append(Cursor, record);
  }

  bool ReadMarkHeld(TTableCursor& Cursor) {
    return Cursor.GetTable()->LockState()->HasMark(TTableMarks::kReadMark);
  }

  // Runs Body in a child process with its own engine, session and cursor on
  // the table; the child's exit status is Body's answer.
  pid_t Spawn(const std::function<int(TEngineSession&, TTableCursor&)>& Body) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(30);
    int status = 99;
    try {
      TDataEngine engine;
      engine.Start();
      SetDataEngine(&engine);
      TEngineSession session(&engine);
      TDataDirectory* directory = session.OpenDirectory("Dane", Folder, false, false);
      TTableCursor cursor(directory);
      cursor.SetTableName("zamki");
      cursor.OpenCursor();
      status = Body(session, cursor);
    } catch (...) {
      status = 98;
    }
    _exit(status);
  }

  // The cursors of the release tests: Mine and Theirs in two sessions of
  // this process, Probe in a third that is refused at once.
  struct TReleaseCursors {
    std::unique_ptr<TEngineSession> Third;
    TTableCursor& Mine;
    TTableCursor& Theirs;
    TTableCursor& Probe;
  };
  TReleaseCursors OpenReleaseCursors() {
    TDataDirectory* dirC = nullptr;
    std::unique_ptr<TEngineSession> third = NewSession(&dirC);
    third->SetLockRetryCount(0);
    TTableCursor& mine = OpenCursor(DirA, "zamki");
    TTableCursor& theirs = OpenCursor(DirB, "zamki");
    return {std::move(third), mine, theirs, OpenCursor(dirC, "zamki")};
  }

  static int Wait(pid_t Pid) {
    int status = 0;
    if (waitpid(Pid, &status, 0) != Pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::vector<TFieldDescriptor> Fields;
};

TEST_F(CursorLocksTest, CursorsOfOneSessionShareTheTablesLocks) {
  TTableCursor& first = OpenCursor(DirA, "zamki");
  TTableCursor& second = OpenCursor(DirA, "zamki");
  A->SetLockRetryCount(255);
  A->SetLockWaitTime(1000);
  EXPECT_FALSE(first.LockRecord(1));
  // No waiting for a record the session itself holds: refused at once.
  EXPECT_EQ(CodeOf([&] { second.LockRecord(1); }), ORVANE_RECLOCKFAILED);
  EXPECT_TRUE(IsRecordLocked(*first.GetTable(), 1));
  EXPECT_FALSE(IsUnlockDeferred(*first.GetTable(), 1));
  EXPECT_EQ(CodeOf([&] { first.LockRecord(0); }), ORVANE_RECLOCKFAILED);

  // Locks belong to the table: closing a cursor keeps them.
  second.CloseCursor(false);
  EXPECT_TRUE(IsRecordLocked(*first.GetTable(), 1));
  first.UnlockRecord(1);
  EXPECT_FALSE(IsRecordLocked(*first.GetTable(), 1));
  EXPECT_EQ(CodeOf([&] { first.UnlockRecord(1); }), ORVANE_UNLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { first.UnlockRecord(7); }), ORVANE_UNLOCKFAILED);
  // A record far beyond the bitmap's first size.
  EXPECT_FALSE(first.LockRecord(100000));
  EXPECT_TRUE(IsRecordLocked(*first.GetTable(), 100000));
  first.UnlockRecord(100000);
}

TEST_F(CursorLocksTest, AnotherSessionIsRefusedAfterItsRetriesWithoutKeepingTheReadMark) {
  TTableCursor& holder = OpenCursor(DirA, "zamki");
  TTableCursor& other = OpenCursor(DirB, "zamki");
  ASSERT_FALSE(holder.LockRecord(2));
  for (const int retries : {0, 3}) {
    B->SetLockRetryCount(static_cast<std::uint8_t>(retries));
    B->SetLockWaitTime(1);
    EXPECT_EQ(CodeOf([&] { other.LockRecord(2); }), ORVANE_RECLOCKFAILED) << retries;
    EXPECT_FALSE(IsRecordLocked(*other.GetTable(), 2));
    EXPECT_FALSE(IsUnlockDeferred(*other.GetTable(), 2));
    EXPECT_FALSE(ReadMarkHeld(other));
  }
  holder.UnlockRecord(2);
  EXPECT_FALSE(other.LockRecord(2));
  A->SetLockRetryCount(0);
  EXPECT_EQ(CodeOf([&] { holder.LockRecord(2); }), ORVANE_RECLOCKFAILED);
  other.UnlockRecord(2);
}

TEST_F(CursorLocksTest, UnlocksInsideATransactionWaitForItsEnd) {
  TTableCursor& mine = OpenCursor(DirA, "zamki");
  TTableCursor& theirs = OpenCursor(DirB, "zamki");
  B->SetLockRetryCount(0);
  TSharedTable& table = *mine.GetTable();
  table.StartTransaction();
  ASSERT_FALSE(mine.LockRecord(3));
  mine.UnlockRecord(3);
  EXPECT_FALSE(IsRecordLocked(table, 3));
  EXPECT_TRUE(IsUnlockDeferred(table, 3));
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(3); }), ORVANE_RECLOCKFAILED);
  // Taken back without touching the file.
  EXPECT_FALSE(mine.LockRecord(3));
  EXPECT_TRUE(IsRecordLocked(table, 3));
  EXPECT_FALSE(IsUnlockDeferred(table, 3));
  mine.UnlockRecord(3);
  table.CommitTransaction({.EndTransaction = true});
  EXPECT_FALSE(IsUnlockDeferred(table, 3));
  EXPECT_FALSE(theirs.LockRecord(3));
  theirs.UnlockRecord(3);
}

// One step or two (a lock and its unlock) lock a record until the end of a
// transaction, or leave it free outside one; the same checks and errors.
TEST_F(CursorLocksTest, LockingToTheTransactionsEndLeavesWhatALockAndItsUnlockLeave) {
  TTableCursor& mine = OpenCursor(DirA, "zamki");
  TTableCursor& theirs = OpenCursor(DirB, "zamki");
  A->SetLockRetryCount(0);
  B->SetLockRetryCount(0);
  TSharedTable& table = *mine.GetTable();
  struct TCase {
    bool InTransaction;
    bool HeldByOthers;
    bool HeldHere;
    bool Deferred;
  };
  const TCase cases[] = {{true, false, false, false}, {false, false, false, false}, {true, true, false, false},
                         {false, true, false, false}, {true, false, true, false},   {false, false, true, false},
                         {true, false, false, true}};
  // What the step raised, whether the record is held or its unlock deferred
  // here, and whether another session is refused it.
  using TState = std::tuple<std::uint16_t, bool, bool, bool>;
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.InTransaction << c.HeldByOthers << c.HeldHere << c.Deferred);
    std::vector<TState> states;
    for (const bool oneStep : {true, false}) {
      const std::int32_t record = oneStep ? 10 : 20;
      if (c.InTransaction) table.StartTransaction();
      if (c.HeldByOthers) {
        ASSERT_FALSE(theirs.LockRecord(record));
      }
      if (c.HeldHere || c.Deferred) {
        ASSERT_FALSE(mine.LockRecord(record));
      }
      if (c.Deferred) mine.UnlockRecord(record);
      const std::uint16_t code = CodeOf([&] {
        if (oneStep) {
          mine.LockRecordToTransactionEnd(record);
        } else {
          mine.LockRecord(record);
          mine.UnlockRecord(record);
        }
      });
      const bool held = IsRecordLocked(table, record);
      const bool deferred = IsUnlockDeferred(table, record);
      bool refused = c.HeldByOthers;
      if (!c.HeldByOthers) {
        refused = CodeOf([&] { theirs.LockRecord(record); }) == ORVANE_RECLOCKFAILED;
        if (!refused) theirs.UnlockRecord(record);
      }
      states.emplace_back(code, held, deferred, refused);
      if (c.HeldByOthers) theirs.UnlockRecord(record);
      if (held) mine.UnlockRecord(record);
      if (c.InTransaction) table.CommitTransaction({.EndTransaction = true});
      EXPECT_FALSE(IsRecordLocked(table, record) || IsUnlockDeferred(table, record));
    }
    EXPECT_EQ(states[0], states[1]);
  }
}

// Locks and deferred unlocks of records First..Last by a cursor in a
// transaction, in one step each or as a lock and its unlock.
void LockAndDefer(TTableCursor& Cursor, std::int32_t First, std::int32_t Last, bool OneStep) {
  for (std::int32_t record = First; record <= Last; ++record) {
    if (OneStep) {
      Cursor.LockRecordToTransactionEnd(record);
    } else {
      Cursor.LockRecord(record);
      Cursor.UnlockRecord(record);
    }
  }
}

// A transaction that locks many records holds the table's whole record area
// instead, once nobody else holds a record of it, until the transaction ends;
// records still held then stay locked, and each can be let go alone.
TEST_F(CursorLocksTest, ManyLocksOfATransactionBecomeTheRecordAreaUntilItEnds) {
  TTableCursor& mine = OpenCursor(DirA, "zamki");
  TTableCursor& theirs = OpenCursor(DirB, "zamki");
  B->SetLockRetryCount(0);
  TSharedTable& table = *mine.GetTable();
  constexpr auto kMany = static_cast<std::int32_t>(kRecordLocksBeforeArea);
  for (const auto& [commit, oneStep] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
    SCOPED_TRACE(::testing::Message() << (commit ? "commit" : "rollback") << (oneStep ? ", one step" : ""));
    ASSERT_FALSE(theirs.LockRecord(9000));
    table.StartTransaction();
    LockAndDefer(mine, 1, kMany + 10, oneStep);
    EXPECT_FALSE(table.RecordArea().Held);  // their record keeps it from the area
    EXPECT_FALSE(theirs.LockRecord(8000));
    theirs.UnlockRecord(8000);
    theirs.UnlockRecord(9000);
    LockAndDefer(mine, kMany + 11, 2 * kMany, oneStep);
    ASSERT_TRUE(table.RecordArea().Held);
    ASSERT_FALSE(mine.LockRecord(7000));  // kept to the end, with its neighbour
    ASSERT_FALSE(mine.LockRecord(7001));
    LockAndDefer(mine, 2 * kMany + 1, 2 * kMany + 5, oneStep);
    for (const std::int32_t record : {1, 2 * kMany + 3, 8000, 100000}) {
      EXPECT_EQ(CodeOf([&] { theirs.LockRecord(record); }), ORVANE_RECLOCKFAILED) << record;
    }
    if (commit) {
      table.CommitTransaction({.EndTransaction = true});
    } else {
      table.EndTransaction();
    }
    EXPECT_FALSE(table.RecordArea().Held);
    EXPECT_EQ(table.DeferredUnlocks().Count(), 0);
    for (const std::int32_t record : {1, 2 * kMany + 3, 6999, 7002, 100000}) {
      EXPECT_FALSE(theirs.LockRecord(record)) << record;
      theirs.UnlockRecord(record);
    }
    // The two kept records go one at a time, each for good.
    for (const std::int32_t record : {7000, 7001}) {
      EXPECT_EQ(CodeOf([&] { theirs.LockRecord(record); }), ORVANE_RECLOCKFAILED) << record;
      EXPECT_EQ(CodeOf([&] { mine.UnlockRecord(record); }), 0) << record;
      EXPECT_FALSE(IsRecordLocked(table, record)) << record;
      EXPECT_FALSE(theirs.LockRecord(record)) << record;
      theirs.UnlockRecord(record);
    }
  }
  // Kept neighbours go together too, with every record held here.
  table.StartTransaction();
  LockAndDefer(mine, 1, 2 * kMany, true);
  ASSERT_TRUE(table.RecordArea().Held);
  ASSERT_FALSE(mine.LockRecord(7000));
  ASSERT_FALSE(mine.LockRecord(7001));
  table.CommitTransaction({.EndTransaction = true});
  EXPECT_EQ(CodeOf([&] { table.UnlockAllRecords(false); }), 0);
  EXPECT_EQ(table.HeldRecordLocks().Count(), 0);
  for (const std::int32_t record : {7000, 7001}) {
    EXPECT_FALSE(theirs.LockRecord(record)) << record;
    theirs.UnlockRecord(record);
  }
}

// A new record's lock to the transaction's end leaves what the same lock of
// any record leaves: with and without the record area held, for a record
// that is free, held here, already let go to the end, or no record at all.
TEST_F(CursorLocksTest, ANewRecordsLockToTheTransactionsEndLeavesWhatAnyRecordsLeaves) {
  TTableCursor& mine = OpenCursor(DirA, "zamki");
  TTableCursor& theirs = OpenCursor(DirB, "zamki");
  A->SetLockRetryCount(0);
  B->SetLockRetryCount(0);
  TSharedTable& table = *mine.GetTable();
  constexpr auto kMany = static_cast<std::int32_t>(kRecordLocksBeforeArea);
  enum class TBefore { Free, HeldHere, Deferred, NoRecord };
  // What the lock raised, whether the record is held or its unlock deferred
  // here, and whether another session is refused it.
  using TState = std::tuple<std::uint16_t, bool, bool, bool>;
  for (const bool area : {false, true}) {
    table.StartTransaction();
    if (area) LockAndDefer(mine, 1, 2 * kMany, true);
    ASSERT_EQ(table.RecordArea().Held, area);
    std::int32_t next = 3 * kMany;
    for (const TBefore before : {TBefore::Free, TBefore::HeldHere, TBefore::Deferred, TBefore::NoRecord}) {
      SCOPED_TRACE(::testing::Message() << "area " << area << ", case " << static_cast<int>(before));
      std::vector<TState> states;
      for (const bool newRecord : {true, false}) {
        const std::int32_t record = before == TBefore::NoRecord ? 0 : ++next;
        if (before == TBefore::HeldHere || before == TBefore::Deferred) {
          ASSERT_FALSE(mine.LockRecord(record));
        }
        if (before == TBefore::Deferred) mine.UnlockRecord(record);
        const std::uint16_t code = CodeOf([&] {
          if (newRecord) {
            mine.LockNewRecordToTransactionEnd(record);
          } else {
            mine.LockRecordToTransactionEnd(record);
          }
        });
        bool refused = true;
        if (record != 0) {
          refused = CodeOf([&] { theirs.LockRecord(record); }) == ORVANE_RECLOCKFAILED;
          if (!refused) theirs.UnlockRecord(record);
        }
        states.emplace_back(code, IsRecordLocked(table, record), IsUnlockDeferred(table, record), refused);
      }
      EXPECT_EQ(states[0], states[1]);
    }
    for (std::int32_t record = 3 * kMany + 1; record <= next; ++record) {
      if (IsRecordLocked(table, record)) mine.UnlockRecord(record);
    }
    table.CommitTransaction({.EndTransaction = true});
    EXPECT_EQ(table.DeferredUnlocks().Count(), 0);
  }
}

// Layout of records 1.. for the release tests: 'd' locked here until the
// transaction's end, 'k' locked here and kept past it, 'o' held by another
// session of this process, 'p' by another process, '.' free.
using TLockLayout = std::string;

// After the release: whether a third session is refused each record, and
// whether the holders give back what they kept, each on its own.
void ExpectReleased(const TLockLayout& Layout, TTableCursor& Mine, TTableCursor& Theirs, TTableCursor& Probe) {
  for (std::size_t i = 0; i < Layout.size(); ++i) {
    const auto record = static_cast<std::int32_t>(i + 1);
    const char held = Layout[i];
    const bool refused = CodeOf([&] { Probe.LockRecord(record); }) == ORVANE_RECLOCKFAILED;
    EXPECT_EQ(refused, held == 'k' || held == 'o' || held == 'p') << "record " << record << " '" << held << "'";
    if (!refused) Probe.UnlockRecord(record);
    if (held == 'k') {
      EXPECT_EQ(CodeOf([&] { Mine.UnlockRecord(record); }), 0) << record;
    }
    if (held == 'o') {
      EXPECT_EQ(CodeOf([&] { Theirs.UnlockRecord(record); }), 0) << record;
    }
  }
}

// Takes the locks of Layout in a transaction: 'd' to its end and 'k' kept
// past it through Mine, 'o' through Theirs ('p' is another process's).
void HoldLayout(const TLockLayout& Layout, TTableCursor& Mine, TTableCursor& Theirs) {
  for (std::size_t i = 0; i < Layout.size(); ++i) {
    const auto record = static_cast<std::int32_t>(i + 1);
    if (Layout[i] == 'd') Mine.LockRecordToTransactionEnd(record);
    if (Layout[i] == 'k') {
      ASSERT_FALSE(Mine.LockRecord(record));
    }
    if (Layout[i] == 'o') {
      ASSERT_FALSE(Theirs.LockRecord(record));
    }
  }
}

// The locks a transaction ends with go in runs of adjacent records; records
// held by others or kept here between and beside them stay held, each still
// released on its own by its holder.
TEST_F(CursorLocksTest, RecordLocksEndingWithATransactionGoWithoutTheirNeighbours) {
  const TReleaseCursors cursors = OpenReleaseCursors();
  TTableCursor& mine = cursors.Mine;
  TTableCursor& theirs = cursors.Theirs;
  TTableCursor& probe = cursors.Probe;
  TSharedTable& table = *mine.GetTable();
  const TLockLayout layouts[] = {"d",      "dd",         "ddd.dd",       "ddoddd",      "odddo",
                                 "dkdd",   "kkddkk",     "dkdkdk",       "oddkddo",     "dddddddddddddddddddd",
                                 "d.o.kd", "kdddk.oddd", "ddddoooodddd"};
  for (const bool commit : {true, false}) {
    for (const TLockLayout& layout : layouts) {
      SCOPED_TRACE(::testing::Message() << (commit ? "commit " : "rollback ") << layout);
      table.StartTransaction();
      HoldLayout(layout, mine, theirs);
      if (HasFatalFailure()) return;
      if (commit) {
        table.CommitTransaction({.EndTransaction = true});
      } else {
        table.EndTransaction();
      }
      EXPECT_EQ(table.DeferredUnlocks().Count(), 0);
      ExpectReleased(layout, mine, theirs, probe);
    }
  }
  // Outside a transaction every record held here goes.
  const TLockLayout held = "kkokk.kko";
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto record = static_cast<std::int32_t>(i + 1);
    if (held[i] == 'k') {
      ASSERT_FALSE(mine.LockRecord(record));
    }
    if (held[i] == 'o') {
      ASSERT_FALSE(theirs.LockRecord(record));
    }
  }
  table.UnlockAllRecords(false);
  EXPECT_EQ(table.HeldRecordLocks().Count(), 0);
  ExpectReleased("..o.....o", mine, theirs, probe);
}

// The same with another process holding a record between the run's records.
TEST_F(CursorLocksTest, RecordLocksEndingWithATransactionLeaveAnotherProcesssRecord) {
  const TReleaseCursors cursors = OpenReleaseCursors();
  TTableCursor& mine = cursors.Mine;
  TTableCursor& theirs = cursors.Theirs;
  TTableCursor& probe = cursors.Probe;
  const TLockLayout layout = "ddpddkdpd";
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  alarm(60);
  const pid_t pid = Spawn([&](TEngineSession&, TTableCursor& Cursor) {
    for (const std::int32_t record : {3, 8}) {
      if (CodeOf([&] { Cursor.LockRecord(record); }) != 0) return 2;
    }
    char signal = 'h';
    if (write(toParent[1], &signal, 1) != 1 || read(toChild[0], &signal, 1) != 1) return 3;
    for (const std::int32_t record : {3, 8}) {
      if (CodeOf([&] { Cursor.UnlockRecord(record); }) != 0) return 4;
    }
    return 0;
  });
  ASSERT_GT(pid, 0);
  char signal = 0;
  ASSERT_EQ(read(toParent[0], &signal, 1), 1);
  TSharedTable& table = *mine.GetTable();
  table.StartTransaction();
  HoldLayout(layout, mine, theirs);
  ASSERT_FALSE(HasFatalFailure());
  table.CommitTransaction({.EndTransaction = true});
  ExpectReleased(layout, mine, theirs, probe);
  ASSERT_EQ(write(toChild[1], &signal, 1), 1);
  EXPECT_EQ(Wait(pid), 0);
  alarm(0);
  ExpectReleased(".........", mine, theirs, probe);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(CursorLocksTest, RefreshSeesAnotherSessionsChangeAndReleasesTheReadMark) {
  TTableCursor& reader = OpenCursor(DirA, "zamki");
  TTableCursor& writer = OpenCursor(DirB, "zamki");
  AppendNumber(writer, 1);
  const std::uint32_t refreshes = reader.RefreshCount();
  EXPECT_FALSE(reader.HasTableChanged());  // its open table has not looked yet
  reader.NoRefresh = true;
  reader.Refresh();  // a strict check: the disk is read whatever the marks say
  EXPECT_EQ(reader.RefreshCount(), refreshes + 1);
  EXPECT_EQ(reader.GetRecordCount(), 1u);
  EXPECT_FALSE(ReadMarkHeld(reader));

  // Other cursors of the same open table see the change through the shared
  // counters, unless an UPDATE or DELETE asked them not to.
  TTableCursor& sibling = OpenCursor(DirA, "zamki");
  AppendNumber(writer, 2);
  reader.Refresh();
  EXPECT_TRUE(sibling.HasTableChanged());
  sibling.NoRefresh = true;
  const std::uint32_t before = sibling.RefreshCount();
  sibling.CheckRefresh();
  EXPECT_EQ(sibling.RefreshCount(), before);
  sibling.NoRefresh = false;
  sibling.CheckRefresh();
  EXPECT_EQ(sibling.RefreshCount(), before + 1);
  EXPECT_EQ(sibling.GetRecordCount(), 2u);
  EXPECT_FALSE(sibling.HasTableChanged());
}

TEST_F(CursorLocksTest, ExclusiveCursorTakesNoLocksAndSeesNoChanges) {
  TTableCursor& cursor = NewCursor(DirA, "zamki");
  cursor.Exclusive = true;
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetTable()->LockState(), nullptr);
  EXPECT_FALSE(cursor.LockRecord(1));
  EXPECT_FALSE(cursor.LockRecord(1));
  EXPECT_NO_THROW(cursor.UnlockRecord(1));
  AppendNumber(cursor, 5);
  EXPECT_FALSE(cursor.HasTableChanged());
  EXPECT_FALSE(cursor.CheckTableChanged());
}

// The child is started before the parent takes any lock: a process inherits
// the in-process table of held ranges, which must start empty in the child.
TEST_F(CursorLocksTest, CursorOnReadOnlyFilesIsReadOnlyAndTakesNoLocks) {
  for (const char* name : {"zamki.dat", "zamki.idx"}) {
    std::filesystem::permissions(Folder + name, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read);
  }
  TTableCursor& cursor = OpenCursor(DirA, "zamki");
  EXPECT_TRUE(cursor.ReadOnlyFile());
  EXPECT_TRUE(cursor.ReadOnly);
  EXPECT_EQ(cursor.GetTable()->LockState(), nullptr);
  EXPECT_FALSE(cursor.LockRecord(1));
  EXPECT_FALSE(cursor.LockRecord(1));  // no locks, so no refusal either
  EXPECT_FALSE(cursor.HasTableChanged());
  EXPECT_FALSE(cursor.CheckTableChanged());
}

TEST_F(CursorLocksTest, ProcessWaitingForARecordLetsTheHolderWriteAndSeesItsChange) {
  TTableCursor& holder = OpenCursor(DirA, "zamki");
  AppendNumber(holder, 1);
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  alarm(60);
  const pid_t pid = Spawn([&](TEngineSession& Theirs, TTableCursor& Cursor) {
    char signal = 'o';
    if (write(toParent[1], &signal, 1) != 1 || read(toChild[0], &signal, 1) != 1) return 2;
    Theirs.SetLockRetryCount(0);
    if (CodeOf([&] { Cursor.LockRecord(1); }) != ORVANE_RECLOCKFAILED) return 3;
    // The largest retry count keeps the lock attempts going for seconds.
    Theirs.SetLockRetryCount(255);
    Theirs.SetLockWaitTime(20);
    signal = 'r';
    if (write(toParent[1], &signal, 1) != 1) return 4;
    bool changed = false;
    if (CodeOf([&] { changed = Cursor.LockRecord(1); }) != 0) return 5;
    if (!changed) return 6;
    if (Cursor.GetTable()->GetDataFile()->GetRecordCount() != 2) return 7;
    Cursor.ReadUnlockTable();
    Cursor.UnlockRecord(1);
    return 0;
  });
  ASSERT_GT(pid, 0);
  char signal = 0;
  ASSERT_EQ(read(toParent[0], &signal, 1), 1);
  ASSERT_FALSE(holder.LockRecord(1));
  holder.ReadUnlockTable();
  signal = 'l';
  ASSERT_EQ(write(toChild[1], &signal, 1), 1);
  ASSERT_EQ(read(toParent[0], &signal, 1), 1);
  ASSERT_EQ(signal, 'r');
  // Let the child enter its waits; the write mark is only free to take while
  // the waiting process holds no read mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  AppendNumber(holder, 2);
  holder.UnlockRecord(1);
  EXPECT_EQ(Wait(pid), 0);
  alarm(0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(CursorLocksTest, ChangesOfAnotherProcessAreSeenLazilyOrAtOnceWhenStrict) {
  TTableCursor& cursor = OpenCursor(DirA, "zamki");
  AppendNumber(cursor, 1);
  cursor.Resync();
  ASSERT_EQ(cursor.GetRecordCount(), 1u);
  cursor.GetTable()->DiscardBuffers({});
  alarm(60);
  const auto appendElsewhere = [&](std::int32_t Number) {
    const pid_t pid = Spawn([&](TEngineSession&, TTableCursor& Cursor) {
      AppendNumber(Cursor, Number);
      return 0;
    });
    return Wait(pid);
  };
  ASSERT_EQ(appendElsewhere(2), 0);

  // Lazily: the cached counters have not moved, so nothing is recomputed...
  const std::uint32_t refreshes = cursor.RefreshCount();
  EXPECT_FALSE(cursor.HasTableChanged());
  cursor.SyncWithTable();
  EXPECT_EQ(cursor.RefreshCount(), refreshes);
  EXPECT_EQ(cursor.GetRecordCount(), 1u);
  // ...until a record must come from the disk: the cache is dropped, the read
  // answers "start again", and the next step recomputes.
  TRecord* record = nullptr;
  EXPECT_FALSE(cursor.ReadRecord(1, false, 0, true, record));
  EXPECT_TRUE(cursor.HasTableChanged());
  cursor.ReadUnlockTable();
  cursor.SyncWithTable();
  EXPECT_EQ(cursor.RefreshCount(), refreshes + 1);
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  ASSERT_TRUE(cursor.ReadRecord(2, false, 0, true, record));
  EXPECT_EQ(TTableCursor::GetRecordNumber(record->Data()), 2);
  cursor.ReleaseRecord(record);
  EXPECT_TRUE(ReadMarkHeld(cursor));  // taken by the cache miss, kept to the operation's end
  cursor.ReadUnlockTable();

  // Strict: the next operation looks at the disk itself.
  A->SetStrictChangeDetection(true);
  ASSERT_EQ(appendElsewhere(3), 0);
  cursor.SyncWithTable();
  EXPECT_EQ(cursor.RefreshCount(), refreshes + 2);
  EXPECT_EQ(cursor.GetRecordCount(), 3u);
  EXPECT_TRUE(ReadMarkHeld(cursor));
  cursor.ReadUnlockTable();
  EXPECT_FALSE(ReadMarkHeld(cursor));
  // A table found unchanged is read without the read mark; each later change
  // from elsewhere is seen by the next operation.
  for (std::uint32_t number = 4; number <= 6; ++number) {
    SCOPED_TRACE(number);
    cursor.SyncWithTable();
    EXPECT_EQ(cursor.RefreshCount(), refreshes + number - 2);
    EXPECT_FALSE(ReadMarkHeld(cursor));
    ASSERT_EQ(appendElsewhere(static_cast<std::int32_t>(number)), 0);
    cursor.SyncWithTable();
    EXPECT_EQ(cursor.RefreshCount(), refreshes + number - 1);
    EXPECT_EQ(cursor.GetRecordCount(), number);
    cursor.ReadUnlockTable();
  }

  // A record lock reports a change it finds while taking the read mark.
  A->SetStrictChangeDetection(false);
  ASSERT_EQ(appendElsewhere(7), 0);
  EXPECT_TRUE(cursor.LockRecord(1));
  EXPECT_EQ(cursor.GetRecordCount(), 7u);
  cursor.ReadUnlockTable();
  cursor.UnlockRecord(1);
  alarm(0);
}

// A cache miss takes the read mark and checks the table: when no other
// process changed it, the check reads nothing and the miss costs only the
// read of its units; a change from elsewhere is still seen by the next call.
TEST_F(CursorLocksTest, AMissOnATableNobodyChangedReadsOnlyItsUnits) {
  using orvane::testing::ReadCalls;
  if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  TTableCursor& cursor = OpenCursor(DirA, "zamki");
  AppendNumber(cursor, 1);
  alarm(60);
  std::int32_t number = 1;
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    A->SetStrictChangeDetection(strict);
    ++number;
    const pid_t pid = Spawn([&](TEngineSession&, TTableCursor& Elsewhere) {
      AppendNumber(Elsewhere, number);
      return 0;
    });
    ASSERT_EQ(Wait(pid), 0);
    // Seen by the next call: at once when strict, lazily at the first miss.
    cursor.GetTable()->GetDataFile()->FreeAllBuffers();
    cursor.SyncWithTable();
    TRecord* record = nullptr;
    if (cursor.ReadRecord(1, false, 0, true, record)) {
      EXPECT_TRUE(strict);
      cursor.ReleaseRecord(record);
    }
    cursor.ReadUnlockTable();
    cursor.SyncWithTable();
    cursor.ReadUnlockTable();
    ASSERT_EQ(cursor.GetRecordCount(), static_cast<std::uint32_t>(number));

    cursor.GetTable()->GetDataFile()->FreeAllBuffers();
    const std::int64_t first = ReadCalls();
    const std::int64_t countOnly = ReadCalls() - first;
    const std::int64_t before = ReadCalls();
    ASSERT_TRUE(cursor.ReadRecord(number, false, 0, true, record));
    const std::int64_t reads = ReadCalls() - before;
    EXPECT_EQ(TTableCursor::GetRecordNumber(record->Data()), number);
    cursor.ReleaseRecord(record);
    EXPECT_TRUE(ReadMarkHeld(cursor));
    cursor.ReadUnlockTable();
    EXPECT_EQ(reads - countOnly, 1);
  }
  A->SetStrictChangeDetection(false);
  alarm(0);
}

// An operation gives back the read mark that a read inside it took, keeps
// one that was held before it, and (engine checks on) stops the process when
// it ends holding a mark or record lock that it took and may not keep.
TEST_F(CursorLocksTest, AnOperationEndsWithTheMarksItBeganWith) {
  TTableCursor& cursor = OpenCursor(DirA, "zamki");
  AppendNumber(cursor, 1);
  TRecord* record = nullptr;
  cursor.Operation([&] {
    cursor.GetTable()->GetDataFile()->FreeAllBuffers();
    ASSERT_TRUE(cursor.ReadRecord(1, false, 0, true, record));
    cursor.ReleaseRecord(record);
    EXPECT_TRUE(ReadMarkHeld(cursor));
  });
  EXPECT_FALSE(ReadMarkHeld(cursor));
  cursor.ReadLockTable();
  cursor.Operation([&] { cursor.ReadUnlockTable(); cursor.ReadLockTable(); });
  EXPECT_TRUE(ReadMarkHeld(cursor));
  cursor.ReadUnlockTable();

  if (!kEngineChecks) GTEST_SKIP() << "engine checks are off in this build";
  // The check's child is forked from this test, so it makes no scratch folder of its own.
  ::testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_DEATH(cursor.Operation([&] { cursor.WriteLockTable(); }), "engine check failed");
  EXPECT_DEATH(cursor.Operation([&] { cursor.LockRecord(1); }), "engine check failed");
  cursor.Operation([&] {
    cursor.LockRecord(1);
    cursor.UnlockRecord(1);
  });
}

}  // namespace
}  // namespace orvane::cursor_tests
