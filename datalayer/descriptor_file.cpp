/*
 * Wraps one POSIX file descriptor whose whole-file lock tells other holders how the file is in
 * use. Open and Create both end with the file open and locked, or go through Fail, which closes it
 * and keeps the errno value. Reads and writes give explicit offsets, so no file position is shared
 * between calls. Success leaves Error_ unchanged, so it has meaning only after a false result.
 */
#include "datalayer/descriptor_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <QFile>

namespace vl {
namespace {

// A lock over the whole file (to its end and beyond), never waited for.
bool LockWhole(int Fd, short Type) {
  // Zeroed as a whole because open-file-description locks require l_pid to be 0.
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  // This lock belongs to the open file description, not the process, so two opens within one
  // process also conflict, and closing one does not drop the other's lock.
  return ::fcntl(Fd, F_OFD_SETLK, &lock) == 0;
}

// Whether the file carries the read-only attribute: no write permission bit
// (which holds for every user, as the attribute does).
bool ReadOnlyFile(int Fd) {
  struct stat st {};
  // A file whose mode cannot be read counts as read-only, so writing is refused.
  if (::fstat(Fd, &st) != 0) return true;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// Error comes by value, so callers read errno before Close can change it.
bool TDescriptorFile::Fail(int Error) {
  Close();
  Error_ = Error;
  return false;
}

bool TDescriptorFile::Open(const QString& FileName, TAccess Access) {
  Close();
  const QByteArray name = QFile::encodeName(FileName);
  const bool writing = Access != TAccess::kReadOnly;
  Fd_ = ::open(name.constData(), (writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
  if (Fd_ < 0) return Fail(errno);
  // Needed besides O_RDWR because a privileged user can open a file for writing without any write
  // bit.
  if (writing && ReadOnlyFile(Fd_)) return Fail(EACCES);
  if (!LockWhole(Fd_, Access == TAccess::kExclusive ? F_WRLCK : F_RDLCK)) return Fail(errno);
  return true;
}

bool TDescriptorFile::Create(const QString& FileName) {
  Close();
  const QByteArray name = QFile::encodeName(FileName);
  const int existing = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (existing >= 0) {
    int error = 0;
    if (ReadOnlyFile(existing)) {
      error = EACCES;
    } else if (!LockWhole(existing, F_WRLCK)) {
      // The lock is only a test that nobody holds the old file; it ends when existing is closed
      // below.
      error = EBUSY;
    } else if (::unlink(name.constData()) != 0) {
      error = errno;
    }
    ::close(existing);
    if (error != 0) return Fail(error);
  } else if (errno != ENOENT) {
    return Fail(errno);
  }
  // O_EXCL makes this fail if another process has created the name since the unlink.
  Fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Fd_ < 0) return Fail(errno);
  if (!LockWhole(Fd_, F_WRLCK)) return Fail(errno);
  return true;
}

void TDescriptorFile::Close() {
  if (Fd_ >= 0) ::close(std::exchange(Fd_, -1));
}

QByteArray TDescriptorFile::Read(int Count) const {
  if (Fd_ < 0 || Count <= 0) return QByteArray();
  QByteArray bytes(Count, '\0');
  qsizetype got = 0;
  while (got < Count) {
    // A short read continues at offset got; an interrupted one is repeated.
    const ssize_t read = ::pread(Fd_, bytes.data() + got, static_cast<std::size_t>(Count - got), got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return QByteArray();
    if (read == 0) break;
    got += read;
  }
  bytes.truncate(got);
  return bytes;
}

bool TDescriptorFile::WriteAtStart(const QByteArray& Bytes) {
  if (Fd_ < 0) return false;
  ssize_t written;
  do {
    written = ::pwrite(Fd_, Bytes.constData(), static_cast<std::size_t>(Bytes.size()), 0);
  } while (written < 0 && errno == EINTR);
  if (written != Bytes.size()) return false;
  // The old length is kept: bytes beyond the written ones stay in the file.
  return ::fdatasync(Fd_) == 0;
}

}  // namespace vl
