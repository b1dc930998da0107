/*
 * Runs the file layer against real files in a temporary folder: opening with share modes,
 * creating, deleting, renaming, transfers, byte-range locks, listing and error codes. The fixture
 * records the handles it opens and closes those a test leaves behind. Conflicts are tried both
 * between handles of one process and, through TChildHolder, between processes. A failing call
 * leaves its reason in OSLastError, which OSErrorToEngineError turns into an engine code, so tests
 * read both right after the failure.
 */
#include "dbengine/core/os_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

using testing::TChildHolder;
using testing::TTempFolder;

// Gives each test a folder of its own and tracks open handles. Tests close tracked handles through
// Close and not through OSCloseFile, since TearDown would otherwise try to close the same handle
// again.
class OSFilesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with an unusable
  // folder.
  void SetUp() override { ASSERT_TRUE(Folder.Valid()); }
  // Runs before the members are destroyed, so the leftover handles are closed while the folder
  // object still exists.
  void TearDown() override {
    for (TOSHandle handle : Opened) OSCloseFile(handle);
  }

  // Returns a negative handle on refusal without failing the test, because many tests expect the
  // refusal. Just successful handles are recorded.
  TOSHandle Open(const std::string& Path, bool ReadOnly, bool Exclusive) {
    const TOSHandle handle = OSOpenFile(Path, {.ReadOnly = ReadOnly, .Exclusive = Exclusive});
    if (handle >= 0) Opened.push_back(handle);
    return handle;
  }
  TOSHandle Create(const std::string& Path) {
    const TOSHandle handle = OSCreateFile(Path, {});
    if (handle >= 0) Opened.push_back(handle);
    return handle;
  }
  void Close(TOSHandle Handle) {
    EXPECT_TRUE(OSCloseFile(Handle));
    std::erase(Opened, Handle);
  }
  // Has to follow the refused call directly, since it looks at the last error of this thread.
  void ExpectSharingViolation() {
    EXPECT_EQ(OSLastError(), kOSSharingViolation);
    EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEACCES);
  }

  TTempFolder Folder;
  std::vector<TOSHandle> Opened;
};

// ---------------------------------------------------------------------------
// Sharing rules

struct TShareCase {
  // Two opens of one file, the second made while the first is held, and whether that second open
  // should succeed.
  bool FirstReadOnly, FirstExclusive, SecondReadOnly, SecondExclusive, SecondOpens;
};

// In this table the second open succeeds exactly when neither side asks for exclusive use.
// Read-only or not makes no difference: two readers still conflict if one of them is exclusive.
TEST_F(OSFilesTest, SecondOpenFollowsTheShareModeOfTheFirst) {
  const std::string path = Folder.Write("table.dat", "data");
  const TShareCase cases[] = {
      {false, false, false, false, true}, {false, false, true, false, true},
      {true, false, false, false, true},  {false, false, false, true, false},
      {true, false, true, true, false},   {false, true, false, false, false},
      {false, true, true, false, false},  {false, true, false, true, false},
  };
  for (const TShareCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first ro=" << c.FirstReadOnly << " ex=" << c.FirstExclusive
                                      << ", second ro=" << c.SecondReadOnly
                                      << " ex=" << c.SecondExclusive);
    const TOSHandle first = Open(path, c.FirstReadOnly, c.FirstExclusive);
    // Without the first holder the rest of the row would prove nothing, so the test stops here.
    ASSERT_GE(first, 0);
    const TOSHandle second = Open(path, c.SecondReadOnly, c.SecondExclusive);
    EXPECT_EQ(second >= 0, c.SecondOpens);
    if (second < 0) ExpectSharingViolation();
    if (second >= 0) Close(second);
    Close(first);
    // Once the holder is gone the second open succeeds.
    const TOSHandle again = Open(path, c.SecondReadOnly, c.SecondExclusive);
    EXPECT_GE(again, 0);
    if (again >= 0) Close(again);
  }
}

// Emptying the file has to wait until the exclusive claim is won. Truncating as part of the open
// would wipe the contents under the reader before the conflict was noticed, which the read of the
// old contents guards against.
TEST_F(OSFilesTest, CreateEmptiesAnUnheldFileAndLeavesAHeldOneIntact) {
  const std::string path = Folder.Write("orders.dat", "old contents");
  const TOSHandle reader = Open(path, true, false);
  ASSERT_GE(reader, 0);
  EXPECT_LT(Create(path), 0);
  ExpectSharingViolation();
  EXPECT_EQ(TTempFolder::Read(path), "old contents");
  Close(reader);

  const TOSHandle created = Create(path);
  ASSERT_GE(created, 0);
  // A seek to the end returns the size, so 0 shows that the old contents are gone.
  EXPECT_EQ(OSSeekFile(created, kSeekFromEnd, 0), 0);
  // The creator holds the new file exclusively.
  EXPECT_LT(Open(path, true, false), 0);
  ExpectSharingViolation();
}

TEST_F(OSFilesTest, CreateMakesANewFileWithPlainPermissions) {
  const std::string path = Folder.File("new.dat");
  // The mask belongs to the whole process, so it is put back right after the call. With 022 set, a
  // file asked for with 0666 ends up as 0644.
  const mode_t old = ::umask(022);
  const TOSHandle created = Create(path);
  ::umask(old);
  ASSERT_GE(created, 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode also holds the file type; 0777 keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// POSIX lets an open file be unlinked or renamed, so the refusal has to come from this layer. A
// shared read-only holder is enough to cause it.
TEST_F(OSFilesTest, DeleteAndRenameAreRefusedWhileTheFileIsOpen) {
  const std::string path = Folder.Write("a.dat", "x");
  const std::string other = Folder.File("b.dat");
  const TOSHandle holder = Open(path, true, false);
  ASSERT_GE(holder, 0);

  EXPECT_FALSE(OSDeleteFile(path));
  ExpectSharingViolation();
  EXPECT_FALSE(OSRenameFile(path, other));
  ExpectSharingViolation();
  // A refusal must not leave half the work done: the old name still exists and the new one was not
  // made.
  EXPECT_TRUE(OSFileExists(path));
  EXPECT_FALSE(OSFileExists(other));

  Close(holder);
  EXPECT_TRUE(OSRenameFile(path, other));
  EXPECT_FALSE(OSFileExists(path));
  EXPECT_TRUE(OSDeleteFile(other));
  EXPECT_FALSE(OSFileExists(other));
}

// A plain POSIX rename silently replaces the target. Here an existing target is an error, and both
// files must keep their contents.
TEST_F(OSFilesTest, RenameNeverReplacesAnExistingName) {
  const std::string from = Folder.Write("from.dat", "from");
  const std::string to = Folder.Write("to.dat", "to");
  EXPECT_FALSE(OSRenameFile(from, to));
  EXPECT_EQ(OSLastError(), EEXIST);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEACCES);
  EXPECT_EQ(TTempFolder::Read(to), "to");
  EXPECT_EQ(TTempFolder::Read(from), "from");
}

TEST_F(OSFilesTest, MissingFilesAndFoldersFailWithTheirCodes) {
  EXPECT_LT(Open(Folder.File("missing.dat"), false, false), 0);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
  EXPECT_FALSE(OSDeleteFile(Folder.File("missing.dat")));
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
  EXPECT_LT(Create(Folder.File("no/such/folder.dat")), 0);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
  // A folder is not a file: opening or deleting it is refused.
  EXPECT_LT(Open(Folder.Path(), true, false), 0);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEACCES);
  EXPECT_FALSE(OSDeleteFile(Folder.Path()));
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEACCES);
  // The length argument keeps the zero byte inside the name. Passed on as a C string it would end
  // at "bad" and mean a different file.
  EXPECT_LT(Open(std::string("bad\0name", 8), true, false), 0);
  EXPECT_EQ(OSLastError(), EINVAL);
}

TEST_F(OSFilesTest, SharingRulesHoldBetweenProcesses) {
  const std::string path = Folder.Write("shared.dat", "data");
  {
    // The child opens the file and keeps it until the holder goes out of scope at the end of the
    // block.
    TChildHolder child([&] { return OSOpenFile(path, {.Exclusive = true}) >= 0; });
    ASSERT_TRUE(child.Started());
    // Asserted before the parent tries anything: the checks below mean something just when the
    // child really has the file.
    ASSERT_TRUE(child.Result());
    EXPECT_LT(Open(path, true, false), 0);
    ExpectSharingViolation();
    EXPECT_LT(Create(path), 0);
    EXPECT_FALSE(OSDeleteFile(path));
    ExpectSharingViolation();
  }
  {
    // A shared reader in the child blocks an exclusive open in the parent but not a shared one,
    // even one for writing.
    TChildHolder child([&] { return OSOpenFile(path, {.ReadOnly = true}) >= 0; });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Result());
    EXPECT_LT(Open(path, false, true), 0);
    ExpectSharingViolation();
    const TOSHandle shared = Open(path, false, false);
    EXPECT_GE(shared, 0);
    if (shared >= 0) Close(shared);
  }
  // Both children have ended: the file is free again.
  EXPECT_GE(Open(path, false, true), 0);
}

// Runs in a child: gives up the superuser's rights (which may write every file),
// so that the file below is one this process may only read.
bool DropToUnprivileged() {
  // An ordinary user has nothing to give up.
  if (::geteuid() != 0) return true;
  // The group goes first, because after setuid the process may no longer change its group. The
  // last test confirms that the rights are really gone.
  return ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::geteuid() != 0;
}

// A POSIX write lock needs a descriptor open for writing, which this file refuses to an ordinary
// user. Exclusive use must therefore also work through a read-only descriptor, both when it is
// taken and when it meets a sharer.
TEST_F(OSFilesTest, ExclusiveOpenOfAnUnwritableFileStillExcludes) {
  const std::string path = Folder.Write("readonly.dat", "data");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The child with reduced rights still has to pass through the folder to reach the file.
  ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
  {
    // The child holds the file exclusively through a descriptor that can't write.
    TChildHolder child([&] {
      if (!DropToUnprivileged()) return false;
      if (OSOpenFile(path, {.ReadOnly = true, .Exclusive = true}) < 0) return false;
      // Even within the child, a second shared read-only open must meet the exclusive one.
      return OSOpenFile(path, {.ReadOnly = true}) < 0 && OSLastError() == kOSSharingViolation;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Result());
    EXPECT_LT(Open(path, true, false), 0);
    ExpectSharingViolation();
    // The reason is not checked here, since it depends on the user: the file mode alone refuses an
    // ordinary one, while the superuser gets as far as the share rule.
    EXPECT_LT(Open(path, false, false), 0);
    EXPECT_FALSE(OSDeleteFile(path));
    ExpectSharingViolation();
  }
  // Now the other way round: the parent shares the file and the child asks for it exclusively.
  const TOSHandle shared = Open(path, true, false);
  ASSERT_GE(shared, 0);
  {
    TChildHolder child([&] {
      if (!DropToUnprivileged()) return false;
      // After the refused exclusive attempt a shared open must still work, so the attempt may
      // leave no claim behind.
      return OSOpenFile(path, {.ReadOnly = true, .Exclusive = true}) < 0 &&
             OSLastError() == kOSSharingViolation && OSOpenFile(path, {.ReadOnly = true}) >= 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(child.Result());
  }
}

// ---------------------------------------------------------------------------
// Reading, writing, seeking

TEST_F(OSFilesTest, PositionedReadWriteSeekAndTruncate) {
  const std::string path = Folder.File("io.dat");
  const TOSHandle handle = Create(path);
  ASSERT_GE(handle, 0);
  std::string data(100, '\0');
  // A repeating alphabet instead of one constant byte, so data read from a nearby wrong offset
  // looks different.
  for (int i = 0; i < 100; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(OSWriteFile(handle, data.data(), 100), 100);
  EXPECT_EQ(OSSeekFile(handle, kSeekFromEnd, 0), 100);
  EXPECT_EQ(OSSeekFile(handle, kSeekFromStart, 50), 50);
  // The cut is made at the current position: after the seek to 50, bytes 50 to 99 go and the size
  // becomes 50.
  EXPECT_TRUE(OSTruncateFile(handle));
  EXPECT_EQ(OSSeekFile(handle, kSeekFromEnd, 0), 50);

  EXPECT_EQ(OSSeekFile(handle, kSeekFromStart, 30), 30);
  EXPECT_EQ(OSSeekFile(handle, kSeekFromCurrent, 10), 40);
  char buffer[20] = {};
  // The position is 30 + 10 = 40 in a file of 50 bytes, so a request for 20 returns 10. A short
  // count is no error, and the next read at the end returns 0 rather than -1.
  EXPECT_EQ(OSReadFile(handle, buffer, 20), 10);  // only 10 bytes before the end
  EXPECT_EQ(std::string(buffer, 10), data.substr(40, 10));
  EXPECT_EQ(OSReadFile(handle, buffer, 20), 0);
  // Offsets from the end may be negative: 50 - 5 = 45.
  EXPECT_EQ(OSSeekFile(handle, kSeekFromEnd, -5), 45);

  // Writing past the end extends the file with zeros up to the write.
  EXPECT_EQ(OSSeekFile(handle, kSeekFromStart, 60), 60);
  EXPECT_EQ(OSWriteFile(handle, "Z", 1), 1);
  EXPECT_TRUE(OSFlushFile(handle));
  const std::string onDisk = TTempFolder::Read(path);
  ASSERT_EQ(onDisk.size(), 61u);
  EXPECT_EQ(onDisk.substr(50, 10), std::string(10, '\0'));
  EXPECT_EQ(onDisk.back(), 'Z');

  // Transfers at an offset leave the position alone.
  EXPECT_EQ(OSSeekFile(handle, kSeekFromStart, 5), 5);
  // Writes bytes 70 and 71, which makes the file 72 bytes long. The read at 71 therefore finds one
  // byte of the 20 asked for.
  EXPECT_EQ(OSWriteFileAt(handle, 70, "XY", 2), 2);
  EXPECT_EQ(OSReadFileAt(handle, 0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), data.substr(0, 3));
  EXPECT_EQ(OSReadFileAt(handle, 71, buffer, 20), 1);
  EXPECT_EQ(buffer[0], 'Y');
  EXPECT_EQ(OSReadFileAt(handle, -1, buffer, 1), -1);
  // Still 5, as set before the transfers at an offset. Code that mixes both kinds of transfer
  // relies on this.
  EXPECT_EQ(OSSeekFile(handle, kSeekFromCurrent, 0), 5);
  EXPECT_EQ(OSSeekFile(handle, kSeekFromEnd, 0), 72);
}

TEST_F(OSFilesTest, BadCallsFailWithoutEffect) {
  const std::string path = Folder.Write("ro.dat", "keep");
  const TOSHandle reader = Open(path, true, false);
  ASSERT_GE(reader, 0);
  // The system reports a bad descriptor for a write through a read-only one, but the engine must
  // see denied access: the handle itself is good.
  EXPECT_EQ(OSWriteFile(reader, "x", 1), -1);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEACCES);
  EXPECT_FALSE(OSTruncateFile(reader));
  EXPECT_EQ(TTempFolder::Read(path), "keep");

  EXPECT_EQ(OSSeekFile(reader, kSeekFromStart, -1), -1);
  // 7 is none of the three seek origins and must be refused, not treated as one of them.
  EXPECT_EQ(OSSeekFile(reader, 7, 0), -1);
  char buffer[4];
  EXPECT_EQ(OSReadFile(reader, buffer, -1), -1);
  // A null buffer with a positive count is refused up front, as is a negative count.
  EXPECT_EQ(OSReadFile(reader, nullptr, 4), -1);

  const TOSHandle unknown = 1000000;
  EXPECT_EQ(OSReadFile(unknown, buffer, 4), -1);
  EXPECT_EQ(OSLastError(), EBADF);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEBADF);
  EXPECT_FALSE(OSCloseFile(unknown));
  EXPECT_FALSE(OSLockFile(unknown, 0, 1));
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSEBADF);
  // Descriptors this layer did not open are not handles.
  EXPECT_EQ(OSReadFile(0, buffer, 1), -1);
  EXPECT_EQ(OSLastError(), EBADF);
}

// ---------------------------------------------------------------------------
// Byte-range locks

struct TRange {
  // Covers Offset up to Offset + Length - 1, so {100, 10} ends at byte 109.
  std::uint64_t Offset, Length;
};

// The largest unsigned 32-bit and signed 64-bit values. File offsets are signed 64-bit numbers, so
// kTop63 is also the last byte that can be locked.
constexpr std::uint64_t kTop32 = 4294967295ULL;
constexpr std::uint64_t kTop63 = 9223372036854775807ULL;

TEST_F(OSFilesTest, OverlappingRangesConflictBetweenHandlesOfOneProcess) {
  const std::string path = Folder.Write("locks.dat", "");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 100, 10));  // bytes 100..109

  // Chosen around the edges of 100..109: {95, 6} and {99, 2} both end on byte 100, {109, 1} is the
  // last byte, and {0, 1000} contains the whole range.
  const TRange overlapping[] = {{100, 10}, {95, 6}, {109, 1}, {105, 2}, {0, 1000}, {99, 2}};
  for (const TRange& r : overlapping) {
    SCOPED_TRACE(::testing::Message() << r.Offset << "+" << r.Length);
    EXPECT_FALSE(OSLockFile(b, r.Offset, r.Length));
    EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSUNKNOWN);
    // The same handle can't lock an overlapping range a second time either.
    EXPECT_FALSE(OSLockFile(a, r.Offset, r.Length));
  }
  // {90, 10} ends at 99 and {110, 5} starts right after 109: touching is not overlapping.
  const TRange apart[] = {{90, 10}, {110, 5}, {0, 1}};
  for (const TRange& r : apart) {
    SCOPED_TRACE(::testing::Message() << r.Offset << "+" << r.Length);
    EXPECT_TRUE(OSLockFile(b, r.Offset, r.Length));
    // Given back at once, so that each row meets the same state.
    EXPECT_TRUE(OSUnlockFile(b, r.Offset, r.Length));
  }
}

// An unlock works when the offset, the length and the owning handle all match a lock that was
// taken. Part of a range, or the range of another handle, is refused and releases nothing.
TEST_F(OSFilesTest, UnlockMustNameAHeldRangeExactly) {
  const std::string path = Folder.Write("locks.dat", "");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 100, 10));
  EXPECT_FALSE(OSUnlockFile(a, 100, 5));
  EXPECT_FALSE(OSUnlockFile(a, 101, 9));
  EXPECT_FALSE(OSUnlockFile(b, 100, 10));  // held by a, not by b
  EXPECT_FALSE(OSLockFile(b, 100, 1));     // still locked after the failed unlocks
  EXPECT_TRUE(OSUnlockFile(a, 100, 10));
  EXPECT_FALSE(OSUnlockFile(a, 100, 10));  // no longer held
  EXPECT_TRUE(OSLockFile(b, 100, 10));
}

TEST_F(OSFilesTest, LocksFarBeyondTheEndOfTheFileWork) {
  const std::string path = Folder.Write("far.dat", "tiny");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, true, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Record and region locks just below the two lock tops, and the last lockable byte.
  const TRange ranges[] = {{kTop32 - 1, 1},           {kTop32 - 65535, 65535}, {kTop63 - 1, 1},
                           {kTop63 - 65535, 65535},   {kTop63 - 1000000000, 1000000000},
                           {kTop63, 1}};
  for (const TRange& r : ranges) {
    SCOPED_TRACE(::testing::Message() << r.Offset << "+" << r.Length);
    EXPECT_TRUE(OSLockFile(a, r.Offset, r.Length));
    // Tries the last byte of the range, Offset + Length - 1, so a lock cut short at its upper end
    // would show.
    EXPECT_FALSE(OSLockFile(b, r.Offset + r.Length - 1, 1));  // a read-only handle is kept out too
    EXPECT_TRUE(OSUnlockFile(a, r.Offset, r.Length));
    // The read-only handle can also take the same range itself, not just be kept out by others.
    EXPECT_TRUE(OSLockFile(b, r.Offset, r.Length));
    EXPECT_TRUE(OSUnlockFile(b, r.Offset, r.Length));
  }
  EXPECT_EQ(OSSeekFile(a, kSeekFromEnd, 0), 4);  // locks never touch the file's size
}

TEST_F(OSFilesTest, RangesTheSystemCannotLockAreRefused) {
  const std::string path = Folder.Write("bad.dat", "");
  const TOSHandle a = Open(path, false, false);
  ASSERT_GE(a, 0);
  // Some rows are empty, some pass the last lockable byte, and the rest touch the two bytes that
  // carry the share mode. {~0ULL - 5, 10} is there for its sum, which wraps round to 4 in 64 bits,
  // so a check on offset plus length alone would accept it.
  const TRange refused[] = {{0, 0},
                            {kTop63 + 1, 1},
                            {kTop63, 2},
                            {~0ULL, 1},
                            {~0ULL - 5, 10},
                            {kShareLockByte, 1},
                            {kExclusiveLockByte, 1},
                            {kShareLockByte - 10, 11},
                            {kExclusiveLockByte, 100},
                            {0, kTop63 + 1}};
  for (const TRange& r : refused) {
    SCOPED_TRACE(::testing::Message() << r.Offset << "+" << r.Length);
    EXPECT_FALSE(OSLockFile(a, r.Offset, r.Length));
    // The error for an invalid range, distinct from the one for a range held by someone else.
    EXPECT_EQ(OSLastError(), EINVAL);
  }
  // The reserved bytes stayed untouched: the file is still shared, not exclusive.
  EXPECT_LT(Open(path, false, true), 0);
  ExpectSharingViolation();
  // Ten bytes stop just short of the reserved byte, while the eleven in the table ended on it. The
  // next lock starts right after the other reserved byte.
  EXPECT_TRUE(OSLockFile(a, kShareLockByte - 10, 10));
  EXPECT_TRUE(OSLockFile(a, kExclusiveLockByte + 1, 10));
}

TEST_F(OSFilesTest, ClosingAHandleReleasesItsLocks) {
  const std::string path = Folder.Write("close.dat", "");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(OSLockFile(a, 10, 10));
  // A second lock far away from the first, so that closing has to release more than one range.
  ASSERT_TRUE(OSLockFile(a, kTop32 - 5, 1));
  Close(a);
  EXPECT_TRUE(OSLockFile(b, 10, 10));
  EXPECT_TRUE(OSLockFile(b, kTop32 - 5, 1));
}

// True when an open file description of another process holds Byte: a
// probe through a descriptor of the caller's own, past the in-process table.
bool SystemHoldsByte(const std::string& Path, std::uint64_t Byte) {
  // A new open has its own open file description, so locks taken through other opens show up as
  // conflicts. The answer is also false if the file can't be opened.
  const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroed because the open-file-description lock commands require l_pid to be 0.
  struct flock probe {};
  // A write lock conflicts with both read and write locks, so the probe finds either kind.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(Byte);
  probe.l_len = 1;
  // The query takes no lock. It sets l_type to F_UNLCK if the lock could have been placed, and
  // otherwise describes the lock in the way.
  const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (fd >= 0) ::close(fd);
  return held;
}

// OSLockFileEnclosing replaces the ranges the handle holds inside an area by one range over the
// whole area. The caller states how many ranges it expects there, and a wrong count, a range that
// crosses the border or one of another handle makes the call fail.
TEST_F(OSFilesTest, AnEnclosingLockTakesOnlyTheHandlesOwnRangesAndGoesBackInParts) {
  const std::string path = Folder.Write("area.dat", "");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (const std::uint64_t byte : {100, 105, 150}) ASSERT_TRUE(OSLockFile(a, byte, 1));
  ASSERT_TRUE(OSLockFile(a, 50, 10));   // 50..59
  ASSERT_TRUE(OSLockFile(b, 300, 1));
  struct TEnclosing {
    std::uint64_t Offset, Length;
    std::size_t Enclosed;
  };
  const TEnclosing refused[] = {
      {100, 100, 2},  // three of a's ranges lie inside, not two
      {100, 100, 4},
      {55, 100, 4},   // 50..59 reaches out of it
      {100, 250, 3},  // b's 300 lies inside
      {kShareLockByte - 10, 20, 0},
  };
  for (const TEnclosing& r : refused) {
    SCOPED_TRACE(::testing::Message() << r.Offset << "+" << r.Length);
    EXPECT_FALSE(OSLockFileEnclosing(a, r.Offset, r.Length, r.Enclosed));
  }
  // The count of 3 is right, but those ranges belong to the other handle.
  EXPECT_FALSE(OSLockFileEnclosing(b, 100, 100, 3));  // the ranges inside are a's
  ASSERT_TRUE(OSLockFileEnclosing(a, 100, 100, 3));   // 100..199 is one range now
  EXPECT_FALSE(OSLockFile(b, 120, 1));
  EXPECT_FALSE(OSUnlockFile(a, 100, 1));  // the old ranges are gone
  {
    TChildHolder child([&] {
      // Asks the system itself, not the in-process table: byte 199 was not locked before the area
      // was taken, and 200 lies just outside it.
      return SystemHoldsByte(path, 120) && SystemHoldsByte(path, 199) && !SystemHoldsByte(path, 200);
    });
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(child.Result());
  }

  // Parts go back from either side or the middle; the rest stays held.
  EXPECT_FALSE(OSUnlockFilePart(b, 100, 5));    // not b's
  EXPECT_FALSE(OSUnlockFilePart(a, 195, 10));   // reaches past the range
  EXPECT_FALSE(OSUnlockFilePart(a, 250, 1));    // nothing held there
  ASSERT_TRUE(OSUnlockFilePart(a, 100, 5));     // 105..199 left
  // 106 + 94 = 200, so this releases 106..199 and cuts the range down to the single byte 105.
  ASSERT_TRUE(OSUnlockFilePart(a, 106, 94));    // 105 left
  EXPECT_TRUE(OSLockFile(b, 104, 1));
  EXPECT_FALSE(OSLockFile(b, 105, 1));
  EXPECT_TRUE(OSLockFile(b, 106, 94));
  {
    // Byte 102 was in the part given back first and nobody has taken it since; 105 is what a still
    // holds.
    TChildHolder child([&] { return SystemHoldsByte(path, 105) && !SystemHoldsByte(path, 102); });
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(child.Result());
  }
  // After the cuts the remaining byte counts as a range of its own, so an exact unlock can name
  // it.
  EXPECT_TRUE(OSUnlockFile(a, 105, 1));  // what is left goes back exactly
  // With a count of 0 this acts as an ordinary lock on a free area.
  EXPECT_TRUE(OSLockFileEnclosing(a, 400, 10, 0));  // nothing inside
  EXPECT_TRUE(OSUnlockFilePart(a, 400, 10));
  EXPECT_TRUE(OSLockFile(b, 400, 10));
}

// OSUnlockFileRuns releases several runs in one call, or none of them. Runs must be ascending and
// must not overlap, and each byte in them must be held by the calling handle.
TEST_F(OSFilesTest, RunsGoBackTogetherAndKeepWhatLiesBetweenThem) {
  const std::string path = Folder.Write("runs.dat", "");
  const TOSHandle a = Open(path, false, false);
  const TOSHandle b = Open(path, false, false);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (const std::uint64_t byte : {10, 20, 25, 30, 40, 70}) ASSERT_TRUE(OSLockFile(a, byte, 1));
  ASSERT_TRUE(OSLockFile(a, 50, 10));  // 50..59
  ASSERT_TRUE(OSLockFile(b, 35, 1));
  const std::vector<std::vector<TOSLockRun>> refused = {
      {{10, 2}},            // 11 is not held
      {{35, 1}},            // b's
      {{20, 1}, {10, 1}},   // not ascending
      {{10, 1}, {10, 1}},   // overlapping
      {{10, 1}, {45, 1}},   // the second is not held: the first stays too
      {{58, 3}},            // reaches past 50..59
  };
  for (const std::vector<TOSLockRun>& runs : refused) {
    SCOPED_TRACE(::testing::Message() << runs.front().Offset << "+" << runs.front().Length);
    EXPECT_FALSE(OSUnlockFileRuns(a, runs));
  }
  // Several refused lists began with byte 10, which was valid in itself. It must still be held, or
  // a failed call would have released part of its list.
  EXPECT_FALSE(OSLockFile(b, 10, 1));  // nothing went
  // 25 (a's) and 35 (b's) lie between the runs, 50..51 and 55..59 around the last.
  ASSERT_TRUE(OSUnlockFileRuns(a, {{10, 1}, {20, 1}, {30, 1}, {40, 1}, {52, 3}}));
  {
    TChildHolder child([&] {
      bool gone = true;
      // Both lists sit close to the cuts: 52 and 54 are gone, while 51 and 55 next to them are
      // still held.
      for (const std::uint64_t byte : {10, 20, 30, 40, 52, 54}) gone = gone && !SystemHoldsByte(path, byte);
      bool kept = true;
      for (const std::uint64_t byte : {25, 35, 51, 55, 59, 70}) kept = kept && SystemHoldsByte(path, byte);
      return gone && kept;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(child.Result());
  }
  for (const std::uint64_t byte : {10, 20, 30, 40, 52}) EXPECT_TRUE(OSLockFile(b, byte, 1));
  EXPECT_FALSE(OSLockFile(b, 25, 1));
  EXPECT_TRUE(OSUnlockFile(a, 50, 2));  // what is left is ranges of their own
  EXPECT_TRUE(OSUnlockFile(a, 55, 5));
  // Adjacent ranges held one by one go as one run; an empty list is no work.
  ASSERT_TRUE(OSLockFile(a, 80, 1));
  ASSERT_TRUE(OSLockFile(a, 81, 1));
  // A run may cover several ranges that touch, here 80 and 81, unlike OSUnlockFile, which needs
  // the exact range that was locked.
  EXPECT_TRUE(OSUnlockFileRuns(a, {{80, 2}}));
  EXPECT_TRUE(OSUnlockFileRuns(a, {}));
  EXPECT_TRUE(OSLockFile(b, 80, 2));
}

// A range held by another process is refused at once with EAGAIN rather than waited for. A waiting
// lock would hang this test, because the holder stays until its block ends.
TEST_F(OSFilesTest, LocksConflictBetweenProcessesWithoutWaiting) {
  const std::string path = Folder.Write("proc.dat", "");
  const TOSHandle mine = Open(path, false, false);
  ASSERT_GE(mine, 0);
  ASSERT_TRUE(OSLockFile(mine, kTop63 - 7, 1));
  {
    // The child locks 1000..1099 and tries the parent's byte; the parent then probes.
    TChildHolder child([&] {
      const TOSHandle h = OSOpenFile(path, {});
      // Order matters: the child first takes its own range, then is refused the parent's byte, and
      // last takes the byte just before it, which shows that the refusal blocked nothing else.
      return h >= 0 && OSLockFile(h, 1000, 100) && !OSLockFile(h, kTop63 - 7, 1) &&
             OSLastError() == EAGAIN && OSLockFile(h, kTop63 - 8, 1);
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Result());
    EXPECT_FALSE(OSLockFile(mine, 1099, 1));
    // 900..1000 reaches the first byte of the child's range; the lock of 900..999 further down
    // stops just before it and succeeds.
    EXPECT_FALSE(OSLockFile(mine, 900, 101));
    EXPECT_FALSE(OSLockFile(mine, kTop63 - 8, 2));
    EXPECT_TRUE(OSLockFile(mine, 1100, 1));
    EXPECT_TRUE(OSLockFile(mine, 900, 100));
  }
  // The child has ended and its locks with it.
  EXPECT_TRUE(OSLockFile(mine, 1000, 100));
}

// ---------------------------------------------------------------------------
// Existence, age, read-only test, listing

TEST_F(OSFilesTest, FoldersAreNotFiles) {
  EXPECT_FALSE(OSFileExists(Folder.Path()));
  EXPECT_EQ(OSFileAge(Folder.Path()), -1);
  EXPECT_FALSE(OSFileExists(Folder.File("missing")));
  EXPECT_EQ(OSFileAge(Folder.File("missing")), -1);
  EXPECT_TRUE(OSFileExists(Folder.Write("here.dat", "")));
}

// The stamp packs the date into the upper 16 bits and the time into the lower 16. The year counts
// from 1980, so 2020 gives 40; 31 seconds are stored as 15 and would read back as 30.
TEST_F(OSFilesTest, FileAgeIsTheLocalDosStampOfTheLastWrite) {
  const std::string path = Folder.Write("aged.dat", "x");
  std::tm local{};
  local.tm_year = 2020 - 1900;
  local.tm_mon = 5;  // June
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // Lets mktime work out whether summer time applies. A fixed 0 could shift the hour in zones that
  // have it in June.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
  const std::uint32_t date = (40u << 9) | (6u << 5) | 15u;
  const std::uint32_t time = (13u << 11) | (45u << 5) | 15u;  // seconds in two-second steps
  EXPECT_EQ(static_cast<std::uint32_t>(OSFileAge(path)), (date << 16) | time);

  const utimbuf tooEarly{86400, 86400};  // 1970: before DOS dates begin
  ASSERT_EQ(::utime(path.c_str(), &tooEarly), 0);
  EXPECT_EQ(OSFileAge(path), -1);
}

TEST_F(OSFilesTest, ReadOnlyFollowsTheWritePermission) {
  const std::string path = Folder.Write("perm.dat", "");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(OSFileReadOnly(path), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Expected for the superuser as well, who could write the file anyway: the permission bits
  // decide, not what this process may do.
  EXPECT_EQ(OSFileReadOnly(path), 1);
  // A different error is planted first, so the ENOENT below must come from the call itself.
  OSSetLastError(EACCES);
  EXPECT_EQ(OSFileReadOnly(Folder.File("missing/perm.dat")), -1);
  EXPECT_EQ(OSLastError(), ENOENT);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
}

// Masks ignore letter case, and "*.*" also matches a name without a dot. Hidden names, folders and
// links to nothing are left out, while a link to a file counts. Without extensions just the last
// one goes: x1.dat.bak becomes x1.dat.
TEST_F(OSFilesTest, ListFilesMatchesPlainVisibleFiles) {
  for (const char* name : {"a.dat", "b.DAT", "c.idx", ".hidden.dat", "noext", "x1.dat.bak", "long.name.dat"}) {
    Folder.Write(name, "");
  }
  ASSERT_TRUE(std::filesystem::create_directory(Folder.File("sub.dat")));
  ASSERT_EQ(::symlink(Folder.File("a.dat").c_str(), Folder.File("link.dat").c_str()), 0);
  ASSERT_EQ(::symlink(Folder.File("gone").c_str(), Folder.File("dangling.dat").c_str()), 0);

  struct TCase {
    const char* Mask;
    bool KeepExtensions;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"*.dat", true, {"a.dat", "b.DAT", "link.dat", "long.name.dat"}},
      {"*.dat", false, {"a", "b", "link", "long.name"}},
      {"?.dat", true, {"a.dat", "b.DAT"}},
      {"*.*", true, {"a.dat", "b.DAT", "c.idx", "link.dat", "long.name.dat", "noext", "x1.dat.bak"}},
      {"*", false, {"a", "b", "c", "link", "long.name", "noext", "x1.dat"}},
      {"*.zip", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mask);
    // The old entry must vanish even when no file matches, so the call replaces the list instead
    // of adding to it.
    std::vector<std::string> list = {"stale"};
    EXPECT_TRUE(OSListFiles(list, Folder.File(c.Mask), c.KeepExtensions));
    // The order is compared too, so the list has to come back sorted by name and not in the order
    // the folder yields.
    EXPECT_EQ(list, c.Expected);
  }
  std::vector<std::string> list = {"stale"};
  // A missing folder is a failure, unlike a mask without matches, and it empties the list as well.
  EXPECT_FALSE(OSListFiles(list, Folder.File("missing/*.dat"), true));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
}

// ---------------------------------------------------------------------------
// Errors

TEST(OSErrorsTest, ErrnoValuesMapToEngineCodes) {
  // The code numbers are written out instead of using the constants, so a changed constant is
  // noticed. Errors without a code of their own, and even 0, end up as 11047.
  const struct {
    int Error;
    std::uint16_t Code;
  } cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012},
      {EACCES, 11013}, {EPERM, 11013},   {EEXIST, 11013}, {EBUSY, 11013},
      {ETXTBSY, 11013}, {kOSSharingViolation, 11013}, {EBADF, 11014},
      {ENOMEM, 11016}, {ENODEV, 11023}, {ENXIO, 11023},  {EXDEV, 11025},
      {EAGAIN, 11047}, {ENOSPC, 11047}, {EINVAL, 11047}, {EIO, 11047}, {0, 11047},
  };
  for (const auto& c : cases) {
    OSSetLastError(c.Error);
    EXPECT_EQ(OSErrorToEngineError(), c.Code) << "errno " << c.Error;
  }
}

// Each thread sees its own last error: the new one starts at 0 despite the failure here, and its
// own failure does not replace ENOENT in this thread.
TEST(OSErrorsTest, TheLastErrorBelongsToTheThread) {
  TTempFolder folder;
  ASSERT_TRUE(folder.Valid());
  EXPECT_LT(OSOpenFile(folder.File("missing"), {.ReadOnly = true}), 0);
  ASSERT_EQ(OSLastError(), ENOENT);
  std::int32_t seenByOther = -1;
  std::int32_t otherAfterFailure = -1;
  std::thread other([&] {
    seenByOther = OSLastError();
    OSCloseFile(123456);
    otherAfterFailure = OSLastError();
  });
  // The join comes before the two results are read, so the other thread has finished writing them.
  other.join();
  EXPECT_EQ(seenByOther, 0);
  EXPECT_EQ(otherAfterFailure, EBADF);
  EXPECT_EQ(OSLastError(), ENOENT);
  EXPECT_EQ(OSErrorToEngineError(), ORVANE_OSENOENT);
}

TEST(OSPathsTest, SeparatorTexts) {
  EXPECT_EQ(PathDelimiterStr(), "/");
  EXPECT_EQ(ForwardSlashStr(), "/");
  EXPECT_EQ(DriveDelimiterStr(), ":");
  EXPECT_EQ(ExtensionSeparatorStr(), ".");
}

}  // namespace
}  // namespace orvane
