// GMime, started once for the process before its first use (thread-safe).
#pragma once

namespace vl {

void EnsureGMime();

}  // namespace vl
