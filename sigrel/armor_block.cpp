/*
 * Splits a message text around its first OpenPGP block. Both headers are looked up at line starts,
 * the earlier one decides which end marker closes the block, and the cut falls after that marker's
 * line break. The parts are views into the caller's text, which must outlive them.
 */
#include "sigrel/armor_block.h"

namespace sigrel {
namespace {

constexpr std::string_view kMessageEnd = "-----END PGP MESSAGE-----";
constexpr std::string_view kSignatureEnd = "-----END PGP SIGNATURE-----";

bool AtLineStart(std::string_view text, size_t position) {
  return position == 0 || text[position - 1] == '\n' || text[position - 1] == '\r';
}

// The first occurrence of the marker at a line start, from position on.
size_t FindAtLineStart(std::string_view text, std::string_view marker, size_t position) {
  // A marker inside a line, such as one quoted with "> ", is passed over and the search resumes
  // one character later.
  for (size_t found = text.find(marker, position); found != std::string_view::npos;
       found = text.find(marker, found + 1)) {
    if (AtLineStart(text, found)) return found;
  }
  return std::string_view::npos;
}

// The position after the line break that ends the line holding position.
size_t EndOfLine(std::string_view text, size_t position) {
  const size_t breakAt = text.find_first_of("\r\n", position);
  if (breakAt == std::string_view::npos) return text.size();
  // CR LF counts as one break; otherwise the LF would be left at the head of the text after the
  // block.
  if (text[breakAt] == '\r' && breakAt + 1 < text.size() && text[breakAt + 1] == '\n') {
    return breakAt + 2;
  }
  return breakAt + 1;
}

}  // namespace

// Looser than the search below: an indented header counts here but starts no block there.
bool ContainsArmorHeader(std::string_view text) {
  return text.find(kMessageHeader) != std::string_view::npos ||
         text.find(kSignedMessageHeader) != std::string_view::npos;
}

ArmorBlock FindFirstArmorBlock(std::string_view text) {
  const size_t message = FindAtLineStart(text, kMessageHeader, 0);
  const size_t signedMessage = FindAtLineStart(text, kSignedMessageHeader, 0);
  ArmorBlock parts;
  if (message == std::string_view::npos && signedMessage == std::string_view::npos) {
    parts.block = text;
    return parts;
  }
  // npos is the largest size_t, so a missing header compares as the later one.
  parts.clearSigned = signedMessage < message;
  const size_t start = parts.clearSigned ? signedMessage : message;
  const std::string_view endMarker = parts.clearSigned ? kSignatureEnd : kMessageEnd;
  const size_t endLine = FindAtLineStart(text, endMarker, start);
  const size_t end = endLine == std::string_view::npos ? text.size() : EndOfLine(text, endLine);
  parts.before = text.substr(0, start);
  parts.block = text.substr(start, end - start);
  parts.after = text.substr(end);
  return parts;
}

}  // namespace sigrel
