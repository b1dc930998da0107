/*
 * Runs g_mime_init once; concurrent callers wait until it has finished.
 */
#include "mail/engine/gmime_support.h"

#include <mutex>

#include <gmime/gmime.h>

namespace vl {

void EnsureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

}  // namespace vl
