/*
 * Checks which byte offsets record, table and semaphore locks use in a data file, and whom they
 * exclude. Offsets count down from a lock top: record n lies at top - n, the table region spans
 * the record bytes, and semaphores lie just below it. The offsets are compared first, then locks
 * are taken through two engine files of one process, and last across a fork, where parent and
 * child trade letters over two pipes so that each probes only after the other has locked or
 * released.
 */
#include "dbengine/core/record_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dbengine/core/data_file.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/table_fakes.h"

namespace orvane {
namespace {

using testing::CreateSmallTable;
using testing::TTempFolder;
using testing::TTestEngine;

constexpr std::int64_t kSmallTop = 4294967295LL;            // 2^32 - 1
constexpr std::int64_t kLargeTop = 9223372036854775807LL;   // 2^63 - 1
// The highest record number, and so also the width in bytes of the table region.
constexpr std::int64_t kSmallArea = 200000000;
constexpr std::int64_t kLargeArea = 1000000000;

TEST(RecordLockOffsetsTest, RegionsLieBelowTheLockTop) {
  TDataEngine small;
  small.Start();
  EXPECT_EQ(RecordLockOffset(small, 1), kSmallTop - 1);
  EXPECT_EQ(RecordLockOffset(small, kSmallArea), kSmallTop - kSmallArea);
  EXPECT_EQ(TableLockOffset(small), kSmallTop - kSmallArea);
  EXPECT_EQ(SemaphoreLockOffset(small, 1), kSmallTop - kSmallArea - 1);
  EXPECT_EQ(SemaphoreLockOffset(small, 1024), kSmallTop - kSmallArea - 1024);
  // Record 200000001 would land on 4294967295 - 200000001 = 4094967294, the byte of semaphore 1,
  // so it gets no offset.
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, kSmallArea + 1}) {
    EXPECT_FALSE(RecordLockOffset(small, bad).has_value()) << bad;
  }
  for (std::int32_t bad : {0, -3, 1025}) EXPECT_FALSE(SemaphoreLockOffset(small, bad).has_value()) << bad;

  TDataEngine large;
  // Set before Start, because the lock constants exist only from then on.
  large.LargeFileSupport = true;
  large.Start();
  EXPECT_EQ(RecordLockOffset(large, 7), kLargeTop - 7);
  EXPECT_EQ(TableLockOffset(large), kLargeTop - kLargeArea);
  EXPECT_EQ(SemaphoreLockOffset(large, 2), kLargeTop - kLargeArea - 2);

  TDataEngine stopped;  // no lock constants before Start
  EXPECT_FALSE(RecordLockOffset(stopped, 1).has_value());
}

class RecordLocksTest : public ::testing::Test {
 protected:
  RecordLocksTest() {
    CreateSmallTable(Env.Engine, &Env.Session, Path);
    First.FileName = Path;
    First.Open();
    Second.FileName = Path;
    Second.Open();
  }

  // The order of these members matters: Path needs Folder, and both files are given the address of
  // Env.Engine, so they must be destroyed before Env.
  TTempFolder Folder;
  std::string Path = Folder.File("klienci.dat");
  TTestEngine Env;
  TEngineFile First{&Env.Engine};
  TEngineFile Second{&Env.Engine};
};

TEST_F(RecordLocksTest, SessionsOfOneProcessExcludeEachOther) {
  ASSERT_TRUE(LockRecord(First, 1));
  EXPECT_FALSE(LockRecord(Second, 1));
  EXPECT_TRUE(LockRecord(Second, 2));
  EXPECT_FALSE(LockTable(Second));  // record bytes are locked
  EXPECT_TRUE(UnlockRecord(First, 1));
  EXPECT_TRUE(UnlockRecord(Second, 2));
  EXPECT_FALSE(UnlockRecord(Second, 2));  // no longer held

  ASSERT_TRUE(LockTable(First));
  // 150000000 is within the 200000000 records of the table region, so First's table lock refuses
  // it though nobody holds that record.
  EXPECT_FALSE(LockRecord(Second, 150000000));
  EXPECT_FALSE(LockTable(Second));
  EXPECT_TRUE(LockSemaphore(Second, 1));  // semaphores lie outside the table region
  EXPECT_TRUE(UnlockTable(First));
  EXPECT_TRUE(LockRecord(Second, 150000000));
  EXPECT_TRUE(UnlockRecord(Second, 150000000));

  // Second still holds semaphore 1 from above.
  EXPECT_FALSE(LockSemaphore(First, 1));
  EXPECT_TRUE(LockSemaphore(First, 1024));
  EXPECT_FALSE(LockSemaphore(First, 1025));
  EXPECT_FALSE(LockSemaphore(First, 0));
  EXPECT_FALSE(LockRecord(First, 0));
  EXPECT_FALSE(LockRecord(First, kSmallArea + 1));  // would reach the semaphores
  EXPECT_TRUE(UnlockSemaphore(Second, 1));
  EXPECT_TRUE(UnlockSemaphore(First, 1024));

  TEngineFile closed(&Env.Engine);
  EXPECT_FALSE(LockRecord(closed, 1));
}

bool Send(int Fd, char C) { return ::write(Fd, &C, 1) == 1; }
// Waits for the other process to write; a read that yields no byte gives '?', which no step
// accepts.
char Receive(int Fd) {
  char c = '?';
  return ::read(Fd, &c, 1) == 1 ? c : '?';
}

// True when another open file description holds a lock on the byte at Offset.
bool ByteLockedElsewhere(int Fd, std::int64_t Offset) {
  // F_OFD_GETLK asks whether this write lock could be placed: the kernel sets l_type to F_UNLCK if
  // so, and otherwise describes the lock in the way. Locks held through Fd's own description do
  // not conflict.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = Offset;
  probe.l_len = 1;
  // The commands for open file description locks demand a zero l_pid.
  probe.l_pid = 0;
  if (::fcntl(Fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

TEST(RecordLocksProcessTest, LocksHoldAcrossProcesses) {
  ::alarm(60);
  TTempFolder folder;
  const std::string path = folder.File("klienci.dat");
  {
    // The creating engine is destroyed before the fork, so the child does not inherit it.
    TTestEngine env;
    CreateSmallTable(env.Engine, &env.Session, path);
  }
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Answers one letter per step: 'y' when every probe of the step held.
    TDataEngine engine;
    engine.Start();
    TEngineFile file(&engine);
    file.FileName = path;
    // A separate description of the file, so probes through it also see locks the child takes
    // through its engine file, as step two needs.
    const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // An exception must not unwind into the child's copy of the test framework; it becomes a
    // letter the parent does not expect and exit code 1.
    try {
      file.Open();
    } catch (...) {
      Send(toParent[1], 'x');
      ::_exit(1);
    }
    if (Receive(toChild[0]) != 'a') ::_exit(1);
    // The parent holds record 1 and semaphore 3: the bytes at their offsets.
    const bool stepOne = ByteLockedElsewhere(raw, kSmallTop - 1) &&
                         !ByteLockedElsewhere(raw, kSmallTop - 2) &&
                         ByteLockedElsewhere(raw, kSmallTop - kSmallArea - 3) &&
                         !LockRecord(file, 1) && LockRecord(file, 2) && !LockTable(file) &&
                         !LockSemaphore(file, 3) && LockSemaphore(file, 4);
    // When the step succeeds, record 2 and semaphore 4 stay locked. Step two gives up the record,
    // while the semaphore is kept for the parent to run into.
    Send(toParent[1], stepOne ? 'y' : 'n');
    if (Receive(toChild[0]) != 'b') ::_exit(1);
    // The parent has let go: the whole table can be had.
    const bool stepTwo = !ByteLockedElsewhere(raw, kSmallTop - 1) && UnlockRecord(file, 2) &&
                         LockTable(file) && ByteLockedElsewhere(raw, kSmallTop - kSmallArea);
    Send(toParent[1], stepTwo ? 'y' : 'n');
    if (Receive(toChild[0]) != 'c') ::_exit(1);
    UnlockTable(file);
    UnlockSemaphore(file, 4);
    Send(toParent[1], 'y');
    ::_exit(0);
  }

  TTestEngine env;
  TEngineFile file(&env.Engine);
  file.FileName = path;
  file.Open();
  // Both locks must stand before 'a' is sent, since that letter starts the child's probes.
  ASSERT_TRUE(LockRecord(file, 1));
  ASSERT_TRUE(LockSemaphore(file, 3));
  ASSERT_TRUE(Send(toChild[1], 'a'));
  EXPECT_EQ(Receive(toParent[0]), 'y');

  EXPECT_TRUE(UnlockRecord(file, 1));
  EXPECT_TRUE(UnlockSemaphore(file, 3));
  ASSERT_TRUE(Send(toChild[1], 'b'));
  EXPECT_EQ(Receive(toParent[0]), 'y');
  // The child holds the table now.
  EXPECT_FALSE(LockTable(file));
  EXPECT_FALSE(LockRecord(file, 7));
  // The child has held semaphore 4 since step one. Its table lock does not reach the semaphores,
  // so 5 is free.
  EXPECT_FALSE(LockSemaphore(file, 4));
  EXPECT_TRUE(LockSemaphore(file, 5));

  ASSERT_TRUE(Send(toChild[1], 'c'));
  EXPECT_EQ(Receive(toParent[0]), 'y');
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 0 shows that the child opened the file and received its three letters; a failed probe
  // shows in the 'n' it sends instead.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(LockTable(file));
  EXPECT_TRUE(UnlockTable(file));
  ::alarm(0);
}

}  // namespace
}  // namespace orvane
