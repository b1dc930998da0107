// TReplacingFile: writes a file's new content beside it and puts it in place
// only when all of it is on disk, so that a failure or a crash leaves either
// the old file whole or the new one whole, never a cut one.
//
// Contract:
// - Begin creates a new temporary file in the target's folder, exclusively
//   (it never opens an existing file or follows a link), with the usual mode
//   of new files; false (errno set) when the folder refuses it.
// - Write appends; false when the system writes short.
// - Commit syncs the temporary file, renames it over the target and syncs
//   the folder; false on any failure, the target then as it was.
// - A temporary file that was not committed is removed when the object goes.
#pragma once

#include <cstddef>

#include <QByteArray>
#include <QString>

namespace vl {

class TReplacingFile {
 public:
  TReplacingFile() = default;
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  bool Begin(const QString& Target);
  bool Write(const void* Data, std::size_t Size);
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
};

}  // namespace vl
