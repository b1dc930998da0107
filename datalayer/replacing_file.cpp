/*
 * Builds a file under a temporary name and renames it over the target. The calls run Begin, Write
 * and CutTo as needed, then Commit; system call failures go through Failed, which records errno
 * and discards the temporary file.
 */
#include "datalayer/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace vl {
namespace {

constexpr int kNameAttempts = 100;

}  // namespace

bool SyncFolder(const QString& Folder) {
  const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

TReplacingFile::~TReplacingFile() { Discard(); }

bool TReplacingFile::Begin(const QString& Target, unsigned Mode) {
  Discard();
  Size_ = 0;
  Target_ = QFile::encodeName(Target);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // Process id and counter keep concurrent writers apart; the random part avoids names left over
    // from earlier runs.
    Temporary_ = Target_ + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++) + '-' +
                 QByteArray::number(QRandomGenerator::global()->generate(), 16);
    Fd_ = ::open(Temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(Mode));
    if (Fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  // Cleared first, so that Discard does not unlink a file this object did not create.
  Temporary_.clear();
  return Failed();
}

bool TReplacingFile::Write(const void* Data, std::size_t Size) {
  if (Fd_ < 0) return false;
  auto* bytes = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t written = ::write(Fd_, bytes, Size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for Failed to record.
      if (written == 0) errno = EIO;
      return Failed();
    }
    bytes += written;
    Size -= static_cast<std::size_t>(written);
    Size_ += written;
  }
  return true;
}

bool TReplacingFile::CutTo(std::int64_t Size) {
  if (Fd_ < 0 || Size < 0 || Size > Size_) return false;
  // ftruncate leaves the file offset alone; without the seek the next Write would leave a gap of
  // zeros.
  if (::ftruncate(Fd_, Size) != 0 || ::lseek(Fd_, Size, SEEK_SET) != Size) return Failed();
  Size_ = Size;
  return true;
}

bool TReplacingFile::Commit() {
  if (Fd_ < 0) return false;
  if (::fsync(Fd_) != 0) return Failed();
  // Fd_ is given up before close, so a failing close is not repeated by Discard.
  const int fd = std::exchange(Fd_, -1);
  if (::close(fd) != 0) return Failed();
  if (::rename(Temporary_.constData(), Target_.constData()) != 0) return Failed();
  Temporary_.clear();
  SyncFolder(QFileInfo(QFile::decodeName(Target_)).absolutePath());
  return true;
}

bool TReplacingFile::Failed() {
  // Saved first because close and unlink in Discard may overwrite errno.
  Error_ = errno;
  Discard();
  errno = Error_;
  return false;
}

void TReplacingFile::Discard() {
  if (Fd_ >= 0) ::close(std::exchange(Fd_, -1));
  if (!Temporary_.isEmpty()) ::unlink(Temporary_.constData());
  Temporary_.clear();
}

}  // namespace vl
