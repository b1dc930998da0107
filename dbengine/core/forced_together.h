// Forcing several files to the device at once.  A force mostly waits on the
// device; forces of different files run side by side, so a device that can
// serve them together makes a commit that forces a data and an index file
// wait about as long as for one of them (one that serialises its flushes
// takes as long as forcing them in turn).
//
// Contract:
// - ForceTogether forces each file of Files (its written data and its size)
//   once, the first on the calling thread and every other on a worker
//   thread of its own, and returns once every force is over.  The workers
//   stay for later forces (a thread started per force would, on a loaded
//   machine, wait for a CPU about as long as a force takes); a process made
//   by fork starts its own.  Should no worker start, its file is forced on
//   the calling thread.
// - Answers nullptr when every force succeeded, else a file whose force
//   failed; a file without a file object counts as forced.  A duplicate in
//   Files is forced once.
// - The caller keeps the files open and their handles unused by others
//   until it returns.
// - Test seam: with a hook set, each force first asks it with the file's
//   name, on the thread that forces that file; false fails that force
//   without touching the file.  The program never sets it; tests set it on
//   one thread and clear it before they end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/engine_file.h"

namespace orvane {

TEngineFile* ForceTogether(std::vector<TEngineFile*> Files);

using TForceHook = std::function<bool(const std::string& FileName)>;
void SetForceHookForTests(TForceHook Hook);

}  // namespace orvane
