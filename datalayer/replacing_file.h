// TReplacingFile: writes a file's new content beside it and puts it in place
// only when all of it is on disk, so that a failure or a crash leaves either
// the old file whole or the new one whole, never a cut one.
//
// Contract:
// - Begin creates a new temporary file in the target's folder, exclusively
//   (it never opens an existing file or follows a link), with Mode less the
//   umask; false (errno set) when the folder refuses it.
// - Write appends; false when the system writes short.  Size answers the
//   bytes written so far; CutTo drops what was written past Size bytes, so
//   the next Write goes on from there.
// - Commit syncs the temporary file, renames it over the target and syncs
//   the folder; false on any failure, the target then as it was.
// - A temporary file that was not committed is removed when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

namespace vl {

// Forces a folder's entries (creations, renames, deletions) to the device;
// false when that failed.
bool SyncFolder(const QString& Folder);

class TReplacingFile {
 public:
  TReplacingFile() = default;
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  bool Begin(const QString& Target, unsigned Mode = 0666);
  bool Write(const void* Data, std::size_t Size);
  std::int64_t Size() const { return Size_; }
  bool CutTo(std::int64_t Size);
  bool Commit();
  // The errno value of the last failure.
  int Error() const { return Error_; }

 private:
  bool Failed();
  void Discard();

  QByteArray Target_;
  QByteArray Temporary_;
  int Fd_ = -1;
  int Error_ = 0;
  std::int64_t Size_ = 0;
};

}  // namespace vl
