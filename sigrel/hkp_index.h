// The key server's machine-readable search answer ("info:", "pub:" and
// "uid:" lines, fields separated by ":"), as dirmngr passes it on:
//
//   pub:<fingerprint or key id>:<algorithm>:<bits>:<created>:<expires>:<flags>
//   uid:<user id, percent-escaped>:<created>:<expires>:<flags>
//
// Flags: r revoked, d disabled, e expired.  Lines that do not fit are
// skipped, and so is a key whose id is not 8 to 40 hexadecimal digits.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace sigrel {

struct IndexedKey {
  std::string keyId;
  bool revoked = false;
  bool disabled = false;
  bool expired = false;
  long long expires = 0;  // seconds since 1970, 0 for never
  std::vector<std::string> userIds;  // valid ones only (not revoked or expired)

  bool IsUsable(std::time_t now) const;
  bool NamesAddress(std::string_view address) const;
};

std::vector<IndexedKey> ParseHkpIndex(std::string_view text);

}  // namespace sigrel
