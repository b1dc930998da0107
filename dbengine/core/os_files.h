// Files of the operating-system layer: the only engine code that opens, reads,
// writes, locks, lists, deletes or renames files.
//
// Contract:
// - A file handle is a small non-negative integer; kInvalidOSHandle (-1, any
//   negative value) marks a failed open or create.  Handles are shared by the
//   threads of a process under the callers' locks; a handle has one file position.
// - No routine raises.  A failure answers the invalid handle, false or -1 and
//   records the failure's errno value for the calling thread (OSLastError), so
//   later library calls cannot clobber it; OSErrorToEngineError maps it to an
//   engine error code.
// - Share modes hold between all handles, of this process and of others: a file
//   open elsewhere can't be opened exclusively, deleted or renamed.  They are
//   kept with open-file-description locks on two reserved bytes of every
//   file (kShareLockByte, kExclusiveLockByte), far beyond any data or any lock
//   range of the engine:
//     * every open holds a shared lock on kShareLockByte;
//     * an exclusive open, OSCreateFile, and the check made before OSDeleteFile
//       and OSRenameFile hold an exclusive lock on kShareLockByte, so they fail
//       while any other handle has the file open, and keep every later open out;
//     * when the process may not write the file (read-only open of a read-only
//       file) an exclusive lock cannot be taken; an exclusive open then holds a
//       shared lock on kExclusiveLockByte as well and checks that no other handle
//       holds either byte, and every non-exclusive open checks kExclusiveLockByte
//       after taking its own lock.  Either side sees the other, so two opens never
//       both succeed against the sharing rules.
//   A refused open, create, delete or rename fails with kOSSharingViolation.
//   A file this process may not even read is deleted or renamed unchecked.
// - A read-only open uses a read-write descriptor whenever the process may write
//   the file, so that its locks are exclusive ones; writes through it are still
//   refused (EACCES).
// - Byte-range locks (OSLockFile) are exclusive, never wait, and belong to the
//   handle: they keep out every other handle, of this process or another.  An
//   in-process table of held ranges makes a second lock of an overlapping range
//   through any handle of this process fail, and an unlock must name a held range
//   exactly.  A range may lie beyond the end of the file.  Lockable ranges are
//   those that end at or below kMaxLockByte (2^63 - 1, the largest offset the
//   system can lock) and do not touch the two reserved bytes; any other range,
//   and a range of length 0, is refused with EINVAL.  On a handle whose file the
//   process may not write, the system lock is a shared one: it still keeps out
//   every other handle of this process and every writer elsewhere.
// - OSLockFileEnclosing takes a range over ranges the same handle already holds
//   inside it: it succeeds only when exactly Enclosed held ranges overlap it, all
//   of them through Handle and wholly inside it (the caller names how many it
//   holds, so that ranges another user of a shared handle holds make it fail),
//   and no other handle here or elsewhere holds a byte of it; they become one
//   held range.  OSUnlockFilePart releases a part of one range held through
//   Handle; what is left of that range on either side stays held as up to two
//   ranges, each of which may again be released exactly or in parts.  The
//   table's ranges of a file never overlap (checked with engine checks on).
// - Temporary and Hidden are accepted for the callers' sake and change nothing
//   here.  New files get mode 0644 less the umask; every descriptor is
//   close-on-exec.  Names are used as given ("/" is this platform's delimiter).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

using TOSHandle = std::int32_t;
inline constexpr TOSHandle kInvalidOSHandle = -1;

// The errno value of a refused share (another handle holds the file).
inline constexpr std::int32_t kOSSharingViolation = EBUSY;

// Reserved lock bytes of the sharing rules (see above) and the largest lockable byte.
inline constexpr std::uint64_t kShareLockByte = 0x4000000000000000ULL;      // 2^62
inline constexpr std::uint64_t kExclusiveLockByte = 0x4000000000000001ULL;  // 2^62 + 1
inline constexpr std::uint64_t kMaxLockByte = 0x7FFFFFFFFFFFFFFFULL;        // 2^63 - 1

// Seek origins.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

// How a file is opened or created.  Temporary and Hidden are notes of the
// caller that this platform's files do not keep.
struct TFileOptions {
  bool ReadOnly = false;   // open for reading only
  bool Exclusive = false;  // open with no sharing
  bool Temporary = false;
  bool Hidden = false;
  bool CreateNew = false;  // creating: a new owner-only file, no link followed
};

// Opens an existing plain file for reading (ReadOnly) or reading and writing;
// Exclusive opens it with no sharing.  A directory or other non-plain entry is
// refused with EACCES.
TOSHandle OSOpenFile(std::string_view FileName, const TFileOptions& Options);
// Creates the file, or empties an existing one, held exclusively by the new
// handle (ReadOnly and Exclusive do not apply).  A file another handle has
// open is left untouched and refused.  CreateNew creates a new file of mode
// 0600 only: any entry at the name, a symbolic link included, is refused.
TOSHandle OSCreateFile(std::string_view FileName, const TFileOptions& Options);
bool OSCloseFile(TOSHandle Handle);
// Deletes a file; refused while any handle has it open.
bool OSDeleteFile(std::string_view FileName);
// Renames a file or folder within one file system (else EXDEV); fails when
// NewName exists and, for a file, while any handle has it open.
bool OSRenameFile(std::string_view OldName, std::string_view NewName);

// Moves the handle's position (Origin 0 start, 1 current, 2 end) and answers the
// new absolute position, or -1 on failure (also for a negative result).  The size
// of an open file is OSSeekFile(Handle, kSeekFromEnd, 0).
std::int64_t OSSeekFile(TOSHandle Handle, int Origin, std::int64_t Distance);
// Reads up to Count bytes at the position: the count read (less at the end of
// the file, 0 at the end), or -1 on failure.
std::int32_t OSReadFile(TOSHandle Handle, void* Buffer, std::int32_t Count);
// Writes Count bytes at the position: the count written, or -1 on failure (a
// read-only handle fails with EACCES).
std::int32_t OSWriteFile(TOSHandle Handle, const void* Buffer, std::int32_t Count);
// The same at Offset (>= 0), leaving the handle's position where it was.
std::int32_t OSReadFileAt(TOSHandle Handle, std::int64_t Offset, void* Buffer, std::int32_t Count);
std::int32_t OSWriteFileAt(TOSHandle Handle, std::int64_t Offset, const void* Buffer, std::int32_t Count);
// Sets the end of the file at the handle's position.
bool OSTruncateFile(TOSHandle Handle);
// Forces the file's written data and its size out to the device (not its
// times).
bool OSFlushFile(TOSHandle Handle);
// Maps the file's first Bytes for reading, shared: the system keeps such a
// mapping coherent with every write to the file, through any handle of any
// process.  nullptr on failure or when the file is shorter than Bytes.  The
// mapping outlives the handle until OSUnmapFile; reading it once the file is
// cut below Bytes faults, so the caller drops it before cutting that far.
const void* OSMapFileStart(TOSHandle Handle, std::size_t Bytes);
void OSUnmapFile(const void* Start, std::size_t Bytes);
// Grows the file to at least Bytes with the room taken on the device, so that
// no later write of those bytes, through a mapping or not, can find the
// device full.  Refused with EOPNOTSUPP on a file system that may need new
// room to write reserved bytes again (only ext2/3/4, XFS and tmpfs are
// known to keep it); ENOSPC when the device is full.
bool OSReserveFileSpace(TOSHandle Handle, std::int64_t Bytes);
// Maps the file's first Bytes for reading and writing, shared (writes reach
// the file as written through the handle would), its pages made present and
// writable at once rather than at a fault each.  nullptr on failure or when
// the file is shorter than Bytes.  The caller reserves the bytes first
// (OSReserveFileSpace) and drops the mapping with OSUnmapFile.
void* OSMapFileForWriting(TOSHandle Handle, std::size_t Bytes);
// Grows such a mapping from OldBytes to NewBytes of the file (which holds
// them), moving it when it must, the new pages made present as above; the
// new start, or nullptr with the old mapping left as it was.
void* OSGrowFileMapping(void* Start, std::size_t OldBytes, std::size_t NewBytes);
// Forces a folder's entries (creations, renames, deletions) to the device;
// "" is the current folder.
bool OSSyncFolder(std::string_view Folder);

bool OSLockFile(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length);
bool OSUnlockFile(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length);
bool OSLockFileEnclosing(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length,
                         std::size_t Enclosed);
bool OSUnlockFilePart(TOSHandle Handle, std::uint64_t Offset, std::uint64_t Length);
// A byte range, [Offset, Offset + Length).
struct TOSLockRun {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};
// Releases every byte of Runs (ascending, disjoint), each covered wholly by
// ranges held through Handle; a range that reaches out of a run keeps the
// rest.  Runs with no byte left held between them go in one system call.
// False, with nothing released, when a run is not covered that way; false
// also when a system call fails, what went before it being released.
bool OSUnlockFileRuns(TOSHandle Handle, const std::vector<TOSLockRun>& Runs);

// The DOS date-time stamp (date in the high 16 bits, time in the low 16 bits, local
// time) of the file's last write; -1 when there is no such file, it is a folder,
// or the time lies outside the DOS range (1980 to 2107).
std::int32_t OSFileAge(std::string_view FileName);
// True for an existing file (folders do not count).
bool OSFileExists(std::string_view FileName);
// 1 when the file is read-only (no write permission bit, or this process may not
// write it), 0 when it is writable, -1 when it cannot be examined; then the last
// error is ENOENT, whatever the reason.
int OSFileReadOnly(std::string_view FileName);

// Clears List and fills it with the names (without folder) of the plain files
// that match Pattern: a path whose last part may hold the wildcards "*" (any run)
// and "?" (any one character), matched without regard to ASCII case; "*.*"
// matches every name.  Folders, hidden (dot) entries and other non-plain entries
// are skipped.  Without KeepExtensions each name loses everything from its last
// ".".  Names come sorted by byte order.  False, with an empty list, when the
// folder cannot be read.
bool OSListFiles(std::vector<std::string>& List, std::string_view Pattern, bool KeepExtensions);

// One-character texts of the platform's path syntax.
std::string PathDelimiterStr();       // "/" on this platform
std::string ForwardSlashStr();        // "/"
std::string DriveDelimiterStr();      // ":"
std::string ExtensionSeparatorStr();  // "."

// The calling thread's last failure in this layer, as an errno value (0 if none).
std::int32_t OSLastError();
// Sets the calling thread's last failure.
void OSSetLastError(std::int32_t Error);
// The engine error code of OSLastError():
//   ENOENT, ENOTDIR -> 11010; EMFILE, ENFILE -> 11012;
//   EACCES, EPERM, EEXIST, EBUSY (sharing violation), ETXTBSY -> 11013;
//   EBADF -> 11014; ENOMEM -> 11016; ENODEV, ENXIO -> 11023; EXDEV -> 11025;
//   anything else -> 11047.
std::uint16_t OSErrorToEngineError();

}  // namespace orvane
