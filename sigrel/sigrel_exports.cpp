// The library's five exports: each checks the caller's buffer, runs one
// operation and writes the result back only when it fits.  Nothing is kept
// between calls but the message handlers, and no exception leaves.
#include "sigrel/sigrel.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sigrel/decoder.h"
#include "sigrel/encoder.h"
#include "sigrel/gpgme_handles.h"
#include "sigrel/user_messages.h"

namespace {

// The caller's text up to its terminator, which must lie inside the buffer.
std::optional<std::string_view> CallerText(const char* text, int capacity) {
  if (text == nullptr || capacity <= 0) return std::nullopt;
  const void* terminator = std::memchr(text, '\0', static_cast<size_t>(capacity));
  if (terminator == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<const char*>(terminator) - text);
}

std::string_view OptionalText(const char* text) { return text != nullptr ? text : ""; }

// Copies the result with its terminator into the buffer; 1 on success.  The
// operations never produce more than capacity - 1 bytes, so this fits.
int WriteBack(char* text, int capacity, const std::optional<std::string>& result) {
  if (!result) return 0;
  if (result->size() >= static_cast<size_t>(capacity)) {
    sigrel::ShowError(sigrel::ResultTooLargeText());
    return 0;
  }
  std::memcpy(text, result->c_str(), result->size() + 1);
  return 1;
}

template <typename Operation>
int Guarded(char* text, int capacity, Operation operation) {
  try {
    const std::optional<std::string_view> input = CallerText(text, capacity);
    if (!input) return 0;
    // Copied: the operation must not read the buffer it may write.
    const std::string copy(*input);
    return WriteBack(text, capacity, operation(copy, static_cast<size_t>(capacity) - 1));
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

SIGREL_EXPORT int SigrelInit(void) {
  try {
    return sigrel::OpenPgpEngineUsable() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

SIGREL_EXPORT int SigrelDecode(char* text, int capacity) {
  return Guarded(text, capacity, [](std::string_view input, size_t maxResult) {
    return sigrel::DecodeText(input, maxResult);
  });
}

SIGREL_EXPORT int SigrelEncode(char* text, int capacity, unsigned char sign,
                               const char* recipients, const char* sender) {
  return Guarded(text, capacity, [&](std::string_view input, size_t maxResult) {
    return sigrel::EncryptText(input, maxResult, sign == 1, OptionalText(recipients),
                               OptionalText(sender));
  });
}

SIGREL_EXPORT int SigrelSign(char* text, int capacity, const char* sender) {
  return Guarded(text, capacity, [&](std::string_view input, size_t maxResult) {
    return sigrel::ClearSignText(input, maxResult, OptionalText(sender));
  });
}

SIGREL_EXPORT void SigrelSetCallbacks(SigrelShowMessageProc show, SigrelAskYesNoProc ask) {
  sigrel::SetMessageHandlers(show, ask);
}

}  // extern "C"
