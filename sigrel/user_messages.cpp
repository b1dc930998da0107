/*
 * Builds the Polish user messages and delivers them through two process-wide handlers, falling
 * back to standard error when a handler is null. The text functions return windows-1250 strings
 * and display nothing themselves. Those with non-ASCII wording keep it as UTF-8 literals and
 * convert it on the way out, while caller-supplied addresses and fingerprints are joined on
 * unconverted. Lines within a message are separated by a single CR, which the standard error path
 * turns into a newline.
 */
#include "sigrel/user_messages.h"

#include <atomic>
#include <cstdio>

#include "sigrel/text_codec.h"

namespace sigrel {
namespace {

constexpr char kCaption[] = "PGP";

// Each handler is atomic on its own, not as a pair: a thread running during SetMessageHandlers can
// see the new show handler with the old ask handler.
std::atomic<SigrelShowMessageProc> showHandler{nullptr};
std::atomic<SigrelAskYesNoProc> askHandler{nullptr};

void WriteToStderr(std::string_view text) {
  std::string utf8 = Cp1250ToUtf8(text);
  for (char& c : utf8) {
    // A bare CR would send a terminal back to the start of the line, so the next part would
    // overwrite the previous one.
    if (c == '\r') c = '\n';
  }
  std::fprintf(stderr, "%s: %s\n", kCaption, utf8.c_str());
}

// The library's failure texts, by the kind of error GnuPG reported.
enum class FailureKind { FileMissing, ReadError, KeyServer, NoKey, KeyRingOpen, Other };

FailureKind KindOf(gpgme_error_t error) {
  // The source is tested before the code, so GPG_ERR_NO_DATA from dirmngr counts as KeyServer,
  // while the same code from another source is a ReadError.
  if (gpgme_err_source(error) == GPG_ERR_SOURCE_DIRMNGR) return FailureKind::KeyServer;
  switch (gpgme_err_code(error)) {
    case GPG_ERR_ENOENT:
    case GPG_ERR_INV_ENGINE:
      return FailureKind::FileMissing;
    case GPG_ERR_NO_DATA:
    case GPG_ERR_BAD_DATA:
    case GPG_ERR_INV_DATA:
    case GPG_ERR_INV_PACKET:
    case GPG_ERR_INV_ARMOR:
    case GPG_ERR_INV_KEYRING:
    case GPG_ERR_EOF:
      return FailureKind::ReadError;
    case GPG_ERR_NO_KEYSERVER:
    case GPG_ERR_KEYSERVER:
    case GPG_ERR_NOT_FOUND:
      return FailureKind::KeyServer;
    case GPG_ERR_NO_SECKEY:
    case GPG_ERR_NO_PUBKEY:
      return FailureKind::NoKey;
    case GPG_ERR_KEYRING_OPEN:
    case GPG_ERR_EACCES:
    case GPG_ERR_EPERM:
      return FailureKind::KeyRingOpen;
    default:
      return FailureKind::Other;
  }
}

// The addresses (already windows-1250) separated by "; ".
std::string AddressList(const std::vector<std::string>& addresses) {
  std::string list;
  for (const std::string& address : addresses) {
    if (!list.empty()) list += "; ";
    list += address;
  }
  return list;
}

}  // namespace

void SetMessageHandlers(SigrelShowMessageProc show, SigrelAskYesNoProc ask) {
  showHandler = show;
  askHandler = ask;
}

void ShowError(std::string_view text) {
  // A string_view need not end in a NUL, but the handler receives a C string.
  const std::string copy(text);
  // One load serves both the test and the call, so a concurrent reset to null cannot slip in
  // between.
  if (SigrelShowMessageProc show = showHandler.load()) {
    show(kCaption, copy.c_str());
  } else {
    WriteToStderr(copy);
  }
}

bool AskYesNo(std::string_view text) {
  const std::string copy(text);
  if (SigrelAskYesNoProc ask = askHandler.load()) {
    // Exactly 1 means yes; 0, 2 or -1 all count as no.
    return ask(kCaption, copy.c_str()) == 1;
  }
  WriteToStderr(copy + " -> Nie");
  return false;
}

std::string FailureText(gpgme_error_t error) {
  std::string text;
  switch (KindOf(error)) {
    case FailureKind::FileMissing:
      text = "Nieznaleziono pliku!! !!\rProszę sprawdzic czy !";
      break;
    case FailureKind::ReadError:
      text = "Blad podczas odczytu!!\rProsze sprawdzic czy wartosc do deszyfracji nie jest pusta!";
      break;
    case FailureKind::KeyServer:
      text = gpgme_strerror(error);
      break;
    case FailureKind::NoKey:
      text =
          "Nieodnaleziono pliku z kluczami!!\rProsze sprawdzic czy zostal zdefiniowany chocby "
          "jeden klucz!";
      break;
    case FailureKind::KeyRingOpen:
      text = "Blad podczas otwierania pliku z kluczami !!";
      break;
    case FailureKind::Other:
      text = "Blad";
      break;
  }
  // The code goes out without its source: GPG_ERR_NO_PUBKEY ends the text with " (9)". An error
  // value of 0 lands in Other and gives "Blad (0)".
  text += " (" + std::to_string(gpgme_err_code(error)) + ")";
  return Utf8ToCp1250(text);
}

// Pure ASCII has the same bytes in both encodings, so no conversion is needed.
std::string KeyServerFailureText() { return "Blad podczas laczenia sie z serwerem!"; }

std::string MissingRecipientKeysText(const std::vector<std::string>& addresses) {
  // Convert the literal alone: a windows-1250 "ą" (0xB9) in an address is malformed UTF-8 and
  // would become "?".
  return Utf8ToCp1250("Brak klucza publicznego dla adresów:\r") + AddressList(addresses);
}

std::string SeveralValidKeysText(const std::vector<std::string>& addresses) {
  return Utf8ToCp1250("Kilka ważnych kluczy publicznych dla adresów:\r") + AddressList(addresses) +
         Utf8ToCp1250("\rProszę wyłączyć w GnuPG klucze, których nie należy używać.");
}

std::string UntrustworthyKeysText(const std::vector<std::string>& addresses) {
  return Utf8ToCp1250("Niepotwierdzone klucze publiczne dla adresów:\r") + AddressList(addresses) +
         Utf8ToCp1250("\rProszę potwierdzić (podpisać) w GnuPG właściwy klucz.");
}

std::string MissingSignerKeyText(std::string_view sender) {
  return Utf8ToCp1250("Brak klucza prywatnego do podpisu dla adresu:\r") + std::string(sender);
}

std::string NoEncryptionKeysText() {
  return Utf8ToCp1250("Nie znaleziono żadnego klucza do zaszyfrowania wiadomości!");
}

std::string ResultTooLargeText() {
  return Utf8ToCp1250("Wynik operacji PGP jest zbyt duży!");
}

std::string FetchSignerKeyQuestion(std::string_view fingerprint) {
  return Utf8ToCp1250("Brak klucza, którym podpisano wiadomość:\r") + std::string(fingerprint) +
         Utf8ToCp1250("\rPobrać go z serwera kluczy?");
}

}  // namespace sigrel
