// TDescriptorFile: the open file of a database descriptor, shared between
// processes (and between descriptors of one process) as the descriptor's
// open modes ask.
//
// Contract:
// - Sharing is an open-file-description lock on the whole file, never
//   waited for: kExclusive takes a write lock (no other holder at all),
//   kShared and kReadOnly a read lock (any number of them, no exclusive
//   holder).  A refused lock is a failed open.
// - kExclusive and kShared open the file for reading and writing; a file
//   without any write permission bit (the read-only attribute), or one the
//   process may not write, fails them.  kReadOnly opens it for reading.
// - Create replaces the file: an existing file must be free (no holder) and
//   writable, and is deleted; the new file is created exclusively and stays
//   open, held exclusively.
// - Read answers up to Count bytes from offset 0 (fewer at the end of the
//   file, empty on failure); WriteAtStart writes all bytes in one call at
//   offset 0 and syncs them to disk, false when anything fails or comes short.
// - Open and Create record the failure's errno value (Error).
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

class TDescriptorFile {
 public:
  enum class TAccess { kExclusive, kShared, kReadOnly };

  TDescriptorFile() = default;
  ~TDescriptorFile() { Close(); }
  TDescriptorFile(const TDescriptorFile&) = delete;
  TDescriptorFile& operator=(const TDescriptorFile&) = delete;

  bool Open(const QString& FileName, TAccess Access);
  bool Create(const QString& FileName);
  void Close();
  bool IsOpen() const { return Fd_ >= 0; }
  int Error() const { return Error_; }

  QByteArray Read(int Count) const;
  bool WriteAtStart(const QByteArray& Bytes);

 private:
  bool Fail(int Error);

  int Fd_ = -1;
  int Error_ = 0;
};

}  // namespace vl
