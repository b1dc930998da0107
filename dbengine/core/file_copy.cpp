/*
 * Copies engine files chunk by chunk through handles opened for the purpose, so the caller's
 * handles keep their state. Both named copies open their files, run the shared loop, flush the
 * target and close; on an error they close what they opened and pass the error on.
 */
#include "dbengine/core/file_copy.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/engine_file.h"
#include "dbengine/core/quietly.h"

namespace orvane {
namespace {

constexpr std::int32_t kCopyChunk = 1 << 20;

// Holds a file's handle lock for one positioned transfer.
class THandleScope {
 public:
  explicit THandleScope(TEngineFile& File) : File_(File) { File_.Lock(); }
  ~THandleScope() { File_.Unlock(); }
  THandleScope(const THandleScope&) = delete;
  THandleScope& operator=(const THandleScope&) = delete;

 private:
  TEngineFile& File_;
};

// A handle of its own on the file that Like names.
void Name(TEngineFile& Handle, const TEngineFile& Like, std::string_view FileName) {
  Handle.FileName = std::string(FileName);
  Handle.InMemory = Like.InMemory;
}

}  // namespace

void CopyFileContent(TEngineFile& Source, TEngineFile& Target) {
  // A small file needs no chunk of the full size.
  const auto chunkSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(Source.GetSize(), 1, kCopyChunk));
  // The lower bound of 1 keeps the buffer usable for an empty source.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkSize));
  std::int64_t position = 0;
  for (;;) {
    std::int32_t count = 0;
    {
      THandleScope scope(Source);
      // Each pass seeks anew, since the position may have moved while the lock was released.
      if (Source.Seek(kFileSeekFromStart, position) != position) Source.RaiseError(ORVANE_READERR);
      count = Source.Read(chunk.data(), chunkSize, true);
    }
    {
      THandleScope scope(Target);
      if (Target.Seek(kFileSeekFromStart, position) != position) Target.RaiseError(ORVANE_WRITEERR);
      // A write of 0 bytes cuts the file at the position.
      Target.Write(chunk.data(), count > 0 ? count : 0);
    }
    // Ends the loop only after the cutting write. For 2,500,000 bytes, full reads move position to
    // 1,048,576, 2,097,152 and 2,500,000; the next read finds nothing.
    if (count <= 0) return;
    position += count;
  }
}

void CopyToFile(const TEngineFile& Source, std::string_view TargetName) {
  TEngineFile source(Source.Engine());
  Name(source, Source, Source.FileName);
  TEngineFile target(Source.Engine());
  Name(target, Source, TargetName);
  // Must precede the creation, because the failure path below deletes the target.
  if (target.FileExists()) target.RaiseError(ORVANE_OSEACCES);
  source.Open();
  try {
    target.CreateFile();
    try {
      CopyFileContent(source, target);
      if (target.GetSize() != source.GetSize()) target.RaiseError(ORVANE_WRITEERR);
      target.Flush();
      target.Close();
    } catch (...) {
      Quietly([&] { target.Close(); });
      // Comes after the close, so the handle no longer holds the file.
      Quietly([&] { target.Delete(); });
      throw;
    }
  } catch (...) {
    Quietly([&] { source.Close(); });
    throw;
  }
  source.Close();
}

void CopyFromFile(const TEngineFile& Target, std::string_view SourceName) {
  TEngineFile source(Target.Engine());
  Name(source, Target, SourceName);
  TEngineFile target(Target.Engine());
  Name(target, Target, Target.FileName);
  source.Open();
  try {
    target.Open();
    try {
      CopyFileContent(source, target);
      target.Flush();
    } catch (...) {
      // The target existed before the call, so it is closed but not deleted.
      Quietly([&] { target.Close(); });
      throw;
    }
    target.Close();
  } catch (...) {
    Quietly([&] { source.Close(); });
    throw;
  }
  source.Close();
}

}  // namespace orvane
