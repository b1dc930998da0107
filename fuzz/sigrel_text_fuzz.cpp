// Fuzzes what the OpenPGP library reads of outside text before and after
// GnuPG: a key server's search answer, a message's armour block, its lines
// that look like status lines, and a recipient list.  Every input must come
// back whole, never crash, hang or grow without bound.
//
// Input: byte 0 selects the reader (0 search answer, 1 message, 2 recipients);
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sigrel/armor_block.h"
#include "sigrel/hkp_index.h"
#include "sigrel/recipient_list.h"
#include "sigrel/verification_report.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int reader = data[0] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (reader == 0) {
    for (const sigrel::IndexedKey& key : sigrel::ParseHkpIndex(text)) {
      Check(key.keyId.size() >= 8 && key.keyId.size() <= 40);
      for (const std::string& userId : key.userIds) Check(userId.size() <= text.size());
      key.NamesAddress("jan@ex.pl");
    }
  } else if (reader == 1) {
    const sigrel::ArmorBlock parts = sigrel::FindFirstArmorBlock(text);
    Check(parts.before.size() + parts.block.size() + parts.after.size() == text.size());
    const std::string defused = sigrel::DefuseStatusLines(text);
    Check(defused.size() >= text.size() && defused.size() <= 3 * text.size());
    // Not even after blanks may the first line look like a status line.
    const size_t firstNonBlank = defused.find_first_not_of(" \t\v\f\xA0");
    Check(firstNonBlank == std::string::npos || defused.compare(firstNonBlank, 3, "***") != 0);
  } else {
    for (const std::string& address : sigrel::SplitRecipients(text)) {
      Check(address.size() <= text.size());
      Check(address == sigrel::TrimBlanks(address) && address.find(';') == std::string::npos);
    }
  }
  return 0;
}
