// Fuzzes the readers of backup copies: whole backup files, copies inside a
// backup stream and skipping over them.  Every input must end in success or
// an engine error, never a crash, a hang or an unbounded allocation, and a
// copy that restores must have given exactly what it promised.
//
// Input: byte 0 selects the reader (0 backup file, 1 stream restore, 2 stream
// skip), bytes 1 to 3 the copy's size in a stream (little-endian); the rest is
// the copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dbengine/core/backup_copy.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/memory_file.h"

using namespace orvane;

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 4) return 0;
  const int Reader = Data[0] % 3;
  const std::int64_t CopySize = Data[1] | (Data[2] << 8) | (Data[3] << 16);
  Data += 4;
  Size -= 4;

  static const TEngineHooks Hooks;
  TMemoryFile Copy(nullptr, "fuzz.dbk");
  TMemoryFile Target(nullptr, "fuzz.dat");
  const std::int32_t CopyHandle = Copy.CreateFile();
  const std::int32_t TargetHandle = Target.CreateFile();
  Check(CopyHandle > 0 && TargetHandle > 0);
  if (Size > 0) Check(Copy.Write(CopyHandle, Data, static_cast<std::int32_t>(Size)) == static_cast<std::int32_t>(Size));
  Copy.Seek(CopyHandle, 0, kFileSeekFromStart);

  int Percent = -1;
  const TCopyProgress Progress = [&Percent](std::string_view, std::uint16_t Value) {
    Check(Value <= 100 && Value >= Percent);
    Percent = Value;
  };
  try {
    switch (Reader) {
      case 0:
        RestoreFileFromFile(Hooks, &Target, TargetHandle, 1, Progress, &Copy, CopyHandle);
        Check(Percent == 100);
        break;
      case 1:
        RestoreFileFromStream(Hooks, &Target, TargetHandle, 1, Progress, CopySize, &Copy, CopyHandle);
        Check(Percent == 100);
        Check(Target.GetSize() == CopySize);
        break;
      default: {
        SkipFileInStream(Hooks, &Copy, CopyHandle, CopySize);
        // Skipping lands where a restore ends.
        const std::int64_t After = Copy.Seek(CopyHandle, 0, kFileSeekFromCurrent);
        Copy.Seek(CopyHandle, 0, kFileSeekFromStart);
        RestoreFileFromStream(Hooks, &Target, TargetHandle, 0, nullptr, CopySize, &Copy, CopyHandle);
        Check(Copy.Seek(CopyHandle, 0, kFileSeekFromCurrent) == After);
        break;
      }
    }
  } catch (const EORVANEEngineError&) {
    Check(Percent < 100);
  }
  return 0;
}
