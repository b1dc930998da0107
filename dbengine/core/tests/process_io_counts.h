// Tests' view of the system calls this process made and the bytes they
// read, as /proc/self/io counts them.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace orvane::testing {

// The count named Name ("syscr:" for reads, "syscw:" for writes, "rchar:"
// for bytes read) so far, or
// -1 where the system does not count it.
inline std::int64_t ProcessIoCount(const std::string& Name) {
  std::ifstream in("/proc/self/io");
  std::string name;
  std::int64_t value = 0;
  while (in >> name >> value) {
    if (name == Name) return value;
  }
  return -1;
}

inline std::int64_t ReadCalls() { return ProcessIoCount("syscr:"); }
inline std::int64_t WriteCalls() { return ProcessIoCount("syscw:"); }
inline std::int64_t ReadBytes() { return ProcessIoCount("rchar:"); }

}  // namespace orvane::testing
