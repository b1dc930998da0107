/*
 * Turns a key server's search answer into a list of keys that can be tested for usability and for
 * an address. ParseHkpIndex walks the text line by line, splits each line at its colons, starts a
 * key at a pub line and adds the uid lines after it to that key. Malformed input never raises an
 * error: the line is skipped or the field reads as empty or zero.
 */
#include "sigrel/hkp_index.h"

#include <cctype>
#include <charconv>

#include "sigrel/address_match.h"

namespace sigrel {
namespace {

// Gives at least one field even for an empty line, so fields[0] is always there. The fields are
// views into the line, not copies.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':')) {
    fields.push_back(line.substr(0, colon));
    line.remove_prefix(colon + 1);
  }
  fields.push_back(line);
  return fields;
}

std::string_view Field(const std::vector<std::string_view>& fields, size_t index) {
  return index < fields.size() ? fields[index] : std::string_view();
}

bool HasFlag(std::string_view flags, char flag) {
  return flags.find(flag) != std::string_view::npos;
}

// An id with a leading "0x" is refused, since x is no hexadecimal digit; FetchAndImport puts that
// prefix in front itself.
bool IsKeyId(std::string_view id) {
  if (id.size() < 8 || id.size() > 40) return false;
  for (const char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs after the split at colons, so an escaped colon stays inside its user id: "%3A" gives 3 * 16
// + 10 = 58, a colon. A "%" without two hexadecimal digits after it is kept as it is.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Without leading digits the value stays 0, so an empty expiry field means the key never expires.
long long Number(std::string_view text) {
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

bool IndexedKey::IsUsable(std::time_t now) const {
  // The flag and the date each suffice to rule a key out. A key that expires at 1000 is no longer
  // usable when now is 1000.
  return !revoked && !disabled && !expired && (expires == 0 || expires > now);
}

bool IndexedKey::NamesAddress(std::string_view address) const {
  for (const std::string& userId : userIds) {
    if (UserIdNamesAddress(userId, address)) return true;
  }
  return false;
}

std::vector<IndexedKey> ParseHkpIndex(std::string_view text) {
  std::vector<IndexedKey> keys;
  bool inKey = false;  // uid lines belong to the last acceptable pub line
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields[0] == "pub") {
      // A refused pub line also ends the key before it; otherwise the uid lines that follow would
      // be credited to the wrong key.
      inKey = IsKeyId(Field(fields, 1));
      if (!inKey) continue;
      IndexedKey key;
      key.keyId = Field(fields, 1);
      key.expires = Number(Field(fields, 5));
      const std::string_view flags = Field(fields, 6);
      key.revoked = HasFlag(flags, 'r');
      key.disabled = HasFlag(flags, 'd');
      key.expired = HasFlag(flags, 'e');
      keys.push_back(std::move(key));
    } else if (fields[0] == "uid" && inKey) {
      const std::string_view flags = Field(fields, 4);
      if (!HasFlag(flags, 'r') && !HasFlag(flags, 'e')) {
        keys.back().userIds.push_back(Unescape(Field(fields, 1)));
      }
    }
  }
  return keys;
}

}  // namespace sigrel
