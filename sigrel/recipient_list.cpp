/*
 * Cuts a ";"-separated list into trimmed addresses by shrinking a view from the left; only the
 * finished addresses are copied.
 */
#include "sigrel/recipient_list.h"

namespace sigrel {

std::string_view TrimBlanks(std::string_view text) {
  // The cast matters: where char is signed, windows-1250 letters above 0x7F would be negative and
  // get trimmed as blanks.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> SplitRecipients(std::string_view recipients) {
  std::vector<std::string> addresses;
  std::string_view rest = recipients;
  for (size_t separator = rest.find(';'); separator != std::string_view::npos;
       separator = rest.find(';')) {
    if (separator > 0) {
      addresses.emplace_back(TrimBlanks(rest.substr(0, separator)));
    }
    rest.remove_prefix(separator + 1);
  }
  if (!rest.empty()) {
    addresses.emplace_back(TrimBlanks(rest));
  }
  return addresses;
}

}  // namespace sigrel
