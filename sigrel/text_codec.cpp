#include "sigrel/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace sigrel {
namespace {

// Bytes of the whole UTF-8 sequence at the front of the text, or 1 when the
// front is not a well-formed sequence.
size_t Utf8SequenceLength(const char* text, size_t left) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  if (lead >= 0xC0 && lead < 0xE0) length = 2;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3;
  else if (lead >= 0xF0 && lead < 0xF8) length = 4;
  if (length > left) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Converts with iconv, putting "?" for every input character the target cannot
// hold or that is malformed.
std::string Convert(const char* to, const char* from, std::string_view text, bool fromUtf8) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::string(text);
  }
  out.reserve(text.size() * (fromUtf8 ? 1 : 2));
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char chunk[1024];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, outPtr - chunk);
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) {
      continue;
    }
    // EILSEQ or EINVAL: skip one character of the input.
    const size_t skip = fromUtf8 ? Utf8SequenceLength(in, inLeft) : 1;
    in += skip;
    inLeft -= skip;
    out.push_back('?');
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Cp1250ToUtf8(std::string_view text) { return Convert("UTF-8", "CP1250", text, false); }

std::string Utf8ToCp1250(std::string_view text) { return Convert("CP1250", "UTF-8", text, true); }

}  // namespace sigrel
