/*
 * Keeps one process-wide hook that is asked before a file operation and may refuse it; without a
 * hook everything is allowed.
 */
#include "dbengine/core/file_fault_shim.h"

#include <utility>

namespace orvane {
namespace {

TFileFaultHook& Hook() {
  static TFileFaultHook hook;
  return hook;
}

}  // namespace

void SetFileFaultHookForTests(TFileFaultHook Hook_) { Hook() = std::move(Hook_); }

bool FileOperationAllowed(TFileOperation Operation, std::string_view FileName) {
  const TFileFaultHook& hook = Hook();
  return !hook || hook(Operation, FileName);
}

}  // namespace orvane
