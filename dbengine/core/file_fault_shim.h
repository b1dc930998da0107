// A test seam in the engine's file layer: a hook asked before every write,
// rename and delete of a table-level file, able to fail it.
//
// Contract:
// - Without a hook (the program never sets one) every operation goes ahead.
// - With one, TEngineFile::Write, TDataEngine::RenameFile and
//   TDataEngine::DeleteFile (memory and disk files alike) and the writes of
//   the engine's own journals first ask it with the operation and the file's
//   name; false fails the operation before the file is touched: a write with
//   9218, a rename or delete with the answer -11047 (an unknown system error).
// - A cache's spill file asks it with Write before each growth of its
//   mapping (false: as if the device had no room, spill_mapping.h).
// - The hook is process-wide; tests set it on one thread and clear it before
//   they end.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace orvane {

enum class TFileOperation : std::uint8_t { Write, Rename, Delete };

using TFileFaultHook = std::function<bool(TFileOperation Operation, std::string_view FileName)>;

void SetFileFaultHookForTests(TFileFaultHook Hook);
// True when the operation may go ahead.
bool FileOperationAllowed(TFileOperation Operation, std::string_view FileName);

}  // namespace orvane
