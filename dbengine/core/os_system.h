// Clock, identity and system facts of the operating-system layer.
//
// Contract:
// - TickCount is a monotonic millisecond counter (from an arbitrary start, not
//   moved by clock changes), cut to 32 bits so that it wraps at 2^32; TickDiff
//   gives the milliseconds from Start to Now in 32-bit wrap-around arithmetic.
// - Texts are short texts.  OSComputerName is the host name cut at 15 characters
//   (empty when it can't be read).  OSCurrentDirectory and OSTempPath answer the
//   empty text when the folder can't be read or does not fit a short text, never
//   a cut path.  OSTempPath is TMPDIR when that names an existing folder by an
//   absolute path, else "/tmp", always ending with "/".
// - OSPlatformId is 2 (an NT-family platform) and OSVersion the running kernel's
//   major and minor release as a currency value (10,000 per unit: "6.1" gives
//   61000, "5.15" gives 51500; 0 when unknown).  The engine's old-platform
//   checks, which look for version 4.0 on platform 1, are therefore never met.
// - NewGuidStr is a random (version 4) GUID as 38 characters: upper-case
//   hexadecimal in braces, groups 8-4-4-4-12; empty, with the last error set,
//   when no random bytes are to be had.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

std::uint32_t TickCount();
std::uint32_t TickDiff(std::uint32_t Start, std::uint32_t Now);

std::uint32_t OSProcessId();
std::uint32_t OSThreadId();

std::string OSComputerName();
std::string OSCurrentDirectory();
std::string OSTempPath();

std::int64_t OSVersion();
std::int32_t OSPlatformId();

std::string NewGuidStr();

}  // namespace orvane
