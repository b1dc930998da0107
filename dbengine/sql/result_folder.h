// The folder of this process's own for unnamed SELECT results.
//
// Contract: ProcessResultFolder(Base) answers, with a trailing "/", a folder
// made once per process and Base by mkdtemp inside Base: a fresh name, mode
// 0700, so no other user can read the results or plant entries in it; it is
// answered by its real path and trusted for CanonicalFileName.  The
// folder is removed with the files in it when the process that made it ends
// (a forked child that ends leaves its parent's folder alone); it holds an
// owner file (OSLockAsOwner), so that the folder of a process that was
// killed goes when another process first makes its own in Base
// (OSRemoveLeftPrivateFolders).  Base empty:
// the system temporary folder (TMPDIR, else /tmp).  A folder that cannot be
// made raises engine error 11013 naming Base.  Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

std::string ProcessResultFolder(std::string_view Base);

}  // namespace orvane
