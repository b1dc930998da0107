/*
 * Trims, cuts, repeats, searches and replaces null-terminated texts in buffers the caller owns.
 * Inputs become string views through View, which turns null into an empty text. Each writing
 * routine works out the result's length and passes it through Fits before it touches Dest, and
 * ends in Fail when it is too long.
 */
#include "dbengine/core/pchar_routines.h"

#include <cstring>
#include <string>
#include <string_view>

namespace orvane {

namespace {

std::string_view View(const char* s) {
  return s == nullptr ? std::string_view() : std::string_view(s);
}

// Writes the empty text where there is room for it and reports failure.
bool Fail(char* Dest, std::size_t DestSize) {
  if (Dest != nullptr && DestSize > 0) Dest[0] = '\0';
  return false;
}

// The strict comparison keeps one byte for the terminator: 5 characters need a DestSize of at
// least 6.
bool Fits(const char* Dest, std::size_t DestSize, std::size_t length) {
  return Dest != nullptr && length < DestSize;
}

bool WriteText(std::string_view text, char* Dest, std::size_t DestSize) {
  if (!Fits(Dest, DestSize, text.size())) return Fail(Dest, DestSize);
  // The Left and Right routines may be given an S inside Dest, so the ranges can overlap.
  std::memmove(Dest, text.data(), text.size());
  Dest[text.size()] = '\0';
  return true;
}

}  // namespace

void TrimLeftChar(char* S, char Ch) {
  // A zero Ch would match the terminator and carry the scan below past the end of S; any other Ch
  // stops there at the latest.
  if (S == nullptr || Ch == '\0') return;
  std::size_t skip = 0;
  while (S[skip] == Ch) ++skip;
  if (skip == 0) return;
  const std::size_t rest = std::strlen(S + skip);
  // The extra byte brings the terminator along.
  std::memmove(S, S + skip, rest + 1);
}

void TrimRightChar(char* S, char Ch) {
  if (S == nullptr || Ch == '\0') return;
  std::size_t length = std::strlen(S);
  while (length > 0 && S[length - 1] == Ch) --length;
  S[length] = '\0';
}

void TrimChar(char* S, char Ch) {
  // Trimming the right end first leaves fewer bytes to move; a text of nothing but Ch is already
  // empty when TrimLeftChar looks at it.
  TrimRightChar(S, Ch);
  TrimLeftChar(S, Ch);
}

bool PCharLeft(const char* S, int Count, char* Dest, std::size_t DestSize) {
  std::string_view text = View(S);
  text = text.substr(0, Count <= 0 ? 0 : static_cast<std::size_t>(Count));
  return WriteText(text, Dest, DestSize);
}

bool PCharRight(const char* S, int Count, char* Dest, std::size_t DestSize) {
  std::string_view text = View(S);
  const std::size_t n = Count <= 0 ? 0 : static_cast<std::size_t>(Count);
  if (n < text.size()) text.remove_prefix(text.size() - n);
  return WriteText(text, Dest, DestSize);
}

bool PCharRepeat(const char* S, int Count, char* Dest, std::size_t DestSize) {
  const std::string_view text = View(S);
  const std::size_t times = Count <= 1 ? 1 : static_cast<std::size_t>(Count);
  // Dividing instead of multiplying keeps the size test from overflowing. With a DestSize of 10
  // and a text of 3, (10 - 1) / 3 = 3 copies pass and a fourth is refused.
  if (!text.empty() && times > (DestSize == 0 ? 0 : DestSize - 1) / text.size()) {
    return Fail(Dest, DestSize);
  }
  const std::size_t total = text.size() * times;
  if (!Fits(Dest, DestSize, total)) return Fail(Dest, DestSize);
  // S may lie inside Dest: the first copy moves it, the later ones copy it
  // from the front of Dest.
  std::memmove(Dest, text.data(), text.size());
  for (std::size_t i = 1; i < times; ++i) {
    std::memcpy(Dest + i * text.size(), Dest, text.size());
  }
  Dest[total] = '\0';
  return true;
}

std::size_t PCharPos(const char* SubStr, const char* S) {
  const std::string_view sub = View(SubStr);
  if (sub.empty()) return 0;
  const std::size_t at = View(S).find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t PCharOccurs(const char* SubStr, const char* S) {
  const std::string_view sub = View(SubStr);
  const std::string_view text = View(S);
  if (sub.empty()) return 0;
  std::size_t count = 0;
  // The search goes on behind the whole match, so "aa" occurs twice in "aaaa" and once in "aaa".
  for (std::size_t at = text.find(sub); at != std::string_view::npos;
       at = text.find(sub, at + sub.size())) {
    ++count;
  }
  return count;
}

std::size_t PCharReplacedLength(const char* Old, const char* New, const char* S) {
  const std::size_t oldLength = View(Old).size();
  const std::size_t newLength = View(New).size();
  const std::size_t length = View(S).size();
  // Counted by the same left-to-right scan as PCharReplace makes, so both agree on the length:
  // "banana" with "an" replaced by "x" gives 6 - 2 * 2 + 2 * 1 = 4.
  const std::size_t occurrences = PCharOccurs(Old, S);
  // Occurrences do not overlap, so occurrences * oldLength <= length.
  return length - occurrences * oldLength + occurrences * newLength;
}

bool PCharReplace(const char* Old, const char* New, const char* S, char* Dest,
                  std::size_t DestSize) {
  const std::string_view oldText = View(Old);
  const std::string_view newText = View(New);
  const std::string_view text = View(S);
  // An empty Old would be found again at the same place without end, as the loop below advances by
  // its length.
  if (oldText.empty() || oldText == newText) {
    return WriteText(text, Dest, DestSize);
  }
  const std::size_t total = PCharReplacedLength(Old, New, S);
  if (!Fits(Dest, DestSize, total)) return Fail(Dest, DestSize);
  // Build the result in its own buffer so that S or New may overlap Dest.
  std::string result;
  result.reserve(total);
  std::size_t from = 0;
  for (std::size_t at = text.find(oldText); at != std::string_view::npos;
       at = text.find(oldText, from)) {
    result.append(text.substr(from, at - from));
    result.append(newText);
    from = at + oldText.size();
  }
  result.append(text.substr(from));
  std::memcpy(Dest, result.data(), result.size());
  Dest[result.size()] = '\0';
  return true;
}

}  // namespace orvane
