/*
 * Answers questions about the running process and machine by asking the kernel, the C library or
 * the environment anew on each call; nothing is cached. The text functions report most failures as
 * an empty string plus the layer's last error, while the temporary path falls back to a fixed
 * folder. GUID creation rests on a random-byte helper with two sources, and the version on a small
 * digit parser.
 */
#include "dbengine/core/os_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "dbengine/core/os_files.h"
#include "dbengine/core/short_string.h"

namespace orvane {

namespace {

constexpr std::size_t kComputerNameMax = 15;

// Reads Count random bytes from the kernel's generator.
bool RandomBytes(unsigned char* Buffer, std::size_t Count) {
  // Counts the bytes filled across both sources, so the device read below continues where
  // getrandom stopped instead of starting over.
  std::size_t done = 0;
  while (done < Count) {
    const ssize_t n = getrandom(Buffer + done, Count - done, 0);
    if (n < 0) {
      // A signal interrupted the call before it delivered bytes; other errors leave the loop for
      // the fallback.
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == Count) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < Count) {
    const ssize_t n = ::read(fd, Buffer + done, Count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == Count;
}

// Reads a leading decimal number of Text from Pos on; -1 when there is none.
std::int64_t ReadNumber(std::string_view Text, std::size_t& Pos) {
  // Stays -1 until a digit is seen, which tells "no number" from 0. Reading stops once the value
  // reaches 100000, so it never exceeds 999999 and the caller's multiplication by 10000 can't
  // overflow.
  std::int64_t value = -1;
  while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && value < 100000) {
    value = (value < 0 ? 0 : value * 10) + (Text[Pos] - '0');
    ++Pos;
  }
  return value;
}

}  // namespace

std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto millis = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(millis);
}

// Unsigned subtraction stays right over one wrap: Start 0xFFFFFFF0 and Now 0x10 give 32.
std::uint32_t TickDiff(std::uint32_t Start, std::uint32_t Now) { return Now - Start; }

std::uint32_t OSProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::uint32_t OSThreadId() { return static_cast<std::uint32_t>(::gettid()); }

std::string OSComputerName() {
  // Zero-filled, and the call is told one byte less than the size, so the text stays terminated
  // even if the name fills the space.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    OSSetLastError(errno);
    return {};
  }
  return std::string(std::string_view(name).substr(0, kComputerNameMax));
}

std::string OSCurrentDirectory() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    OSSetLastError(errno);
    return {};
  }
  const std::string_view directory(buffer.data());
  if (directory.size() > kShortStringMax) {
    OSSetLastError(ENAMETOOLONG);
    return {};
  }
  return std::string(directory);
}

std::string OSTempPath() {
  const char* value = std::getenv("TMPDIR");
  if (value != nullptr) {
    std::string path(value);
    struct stat st {};
    // The length is tested after the slash is added, so the path returned fits with it. A value
    // failing any of these tests falls through to the default.
    if (!path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      if (path.back() != '/') path += '/';
      if (path.size() <= kShortStringMax) return path;
    }
  }
  return "/tmp/";
}

std::int64_t OSVersion() {
  utsname names{};
  if (::uname(&names) != 0) return 0;
  const std::string_view release(names.release);
  std::size_t pos = 0;
  const std::int64_t major = ReadNumber(release, pos);
  if (major < 0) return 0;
  std::int64_t result = major * 10000;
  if (pos < release.size() && release[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    const std::int64_t minor = ReadNumber(release, pos);
    // The minor part read as decimals: "1" is 0.1, "15" is 0.15.
    if (minor >= 0 && pos - start <= 4) {
      // Each digit divides the scale by ten: "4.19" has two, so the scale is 100 and the result
      // 40000 + 19 * 100 = 41900. More than four digits would bring the scale to 0, so such a
      // minor part is left out.
      std::int64_t scale = 10000;
      for (std::size_t i = start; i < pos; ++i) scale /= 10;
      result += minor * scale;
    }
  }
  return result;
}

std::int32_t OSPlatformId() { return 2; }

std::string NewGuidStr() {
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) {
    // EIO stands in when errno is 0, so the last error is never set to 0 here.
    OSSetLastError(errno != 0 ? errno : EIO);
    return {};
  }
  // The masks keep the random low bits and fix the high ones: 0xFF becomes 0x4F here and 0xBF
  // below.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10
  // Room for 32 digits, four hyphens, two braces and the terminating null, which the returned
  // string leaves out.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return std::string(text, 38);
}

}  // namespace orvane
