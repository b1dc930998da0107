/*
 * Copies a BLOB to a file and back through one buffer of fixed size, so memory use doesn't grow
 * with the content. Saving goes through TReplacingFile and takes effect at Commit; loading
 * overwrites the field directly. Failures leave as EVelmoError.
 */
#include "datalayer/blob_files.h"

#include <cerrno>
#include <vector>

#include <QFile>

#include "datalayer/replacing_file.h"
#include "datalayer/vl_database.h"
#include "foundation/message_format.h"
#include "foundation/message_table.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

// A BLOB of 150000 bytes takes two full chunks of 65536 and a last one of 18928.
constexpr std::size_t kChunk = 64 * 1024;
constexpr int kDiskFullMessage = 64229;
constexpr int kCannotWriteMessage = 64230;
constexpr int kCannotReadFileMessage = 64283;

[[noreturn]] void RaiseWriteError(int Error) {
  throw EVelmoError(MessageText(Error == ENOSPC ? kDiskFullMessage : kCannotWriteMessage));
}

}  // namespace

void SaveBlobToFile(orvane::TField& BlobField, const QString& FileName) {
  TVlBlobStream stream(BlobField, orvane::TBlobStreamMode::bmRead);
  // Leaves before Begin, so no temporary file is made for an empty BLOB.
  if (stream.Size() <= 0) return;
  TReplacingFile file;
  if (!file.Begin(FileName)) RaiseWriteError(file.Error());
  std::vector<char> chunk(kChunk);
  for (;;) {
    const std::size_t read = stream.Read(chunk.data(), chunk.size());
    if (read == 0) break;
    if (!file.Write(chunk.data(), read)) RaiseWriteError(file.Error());
  }
  if (!file.Commit()) RaiseWriteError(file.Error());
}

void LoadBlobFromFile(orvane::TField& BlobField, const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw EVelmoError(FormatMessage(kCannotReadFileMessage, {FileName}));
  TVlBlobStream stream(BlobField, orvane::TBlobStreamMode::bmReadWrite);
  stream.Truncate();
  std::vector<char> chunk(kChunk);
  for (;;) {
    const qint64 read = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
    // Unlike a failed open, a read error comes after Truncate, so the BLOB may already be empty or
    // partly filled.
    if (read < 0) throw EVelmoError(FormatMessage(kCannotReadFileMessage, {FileName}));
    if (read == 0) break;
    stream.Write(chunk.data(), static_cast<std::size_t>(read));
  }
}

}  // namespace vl
