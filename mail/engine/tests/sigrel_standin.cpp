// A stand-in for the OpenPGP library that shows what the binding hands over.
// Built twice: SIGREL_STANDIN_NO_SIGN leaves out SigrelSign,
// SIGREL_STANDIN_NO_INIT leaves out SigrelInit.
//
//   SigrelDecode: "capacity <n>", then the text, then "x" LF "y" (no break after).
//   SigrelEncode: "sign=<s>" CR "recipients=<r>" LF "sender=<s>" CR LF, then the text.
//   SigrelSign: shows "Zażółć" (windows-1250) captioned "PGP", asks "Czy?" and
//     writes "answer=<0|1>"; for the sender "fail" it scribbles and answers 0.
#define SIGREL_BUILDING_LIBRARY
#include "sigrel/sigrel.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

SigrelShowMessageProc show = nullptr;
SigrelAskYesNoProc ask = nullptr;

int Put(char* text, int capacity, const std::string& result) {
  if (result.size() + 1 > static_cast<size_t>(capacity)) return 0;
  std::memcpy(text, result.c_str(), result.size() + 1);
  return 1;
}

}  // namespace

extern "C" {

#ifndef SIGREL_STANDIN_NO_INIT
SIGREL_EXPORT int SigrelInit(void) { return 1; }
#endif

SIGREL_EXPORT int SigrelDecode(char* text, int capacity) {
  return Put(text, capacity, "capacity " + std::to_string(capacity) + "\r\n" + text + "x\ny");
}

SIGREL_EXPORT int SigrelEncode(char* text, int capacity, unsigned char sign,
                               const char* recipients, const char* sender) {
  return Put(text, capacity,
             "sign=" + std::to_string(sign) + "\rrecipients=" + recipients + "\nsender=" + sender +
                 "\r\n" + text);
}

#ifndef SIGREL_STANDIN_NO_SIGN
SIGREL_EXPORT int SigrelSign(char* text, int capacity, const char* sender) {
  if (std::strcmp(sender, "fail") == 0) {
    std::memset(text, '#', static_cast<size_t>(capacity) - 1);
    return 0;
  }
  if (show != nullptr) show("PGP", "Za\xBF\xF3\xB3\xE6\rgo\x9C\xE6");
  const int answer = ask != nullptr ? ask("PGP", "Czy?") : -1;
  return Put(text, capacity, "answer=" + std::to_string(answer));
}
#endif

SIGREL_EXPORT void SigrelSetCallbacks(SigrelShowMessageProc showProc, SigrelAskYesNoProc askProc) {
  show = showProc;
  ask = askProc;
}

}  // extern "C"
