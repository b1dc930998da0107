// What the library tells the user, and how: a message box captioned "PGP"
// (the caller's handler, else standard error) and yes/no questions (the
// caller's handler, else always no).  Every text here is windows-1250.
#pragma once

#include <gpgme.h>

#include <string>
#include <string_view>
#include <vector>

#include "sigrel/sigrel.h"

namespace sigrel {

void SetMessageHandlers(SigrelShowMessageProc show, SigrelAskYesNoProc ask);

void ShowError(std::string_view text);
bool AskYesNo(std::string_view text);

// The failure text for a GnuPG error: the library's own text for the kind of
// error, or GnuPG's message for a key-server error, followed by " (" + code +
// ")".
std::string FailureText(gpgme_error_t error);

// A key server could not be reached or answered with an error.
std::string KeyServerFailureText();
// Recipients that have no usable key (addresses as the caller gave them).
std::string MissingRecipientKeysText(const std::vector<std::string>& addresses);
// Recipients that have several valid keys, between which the library does
// not choose.
std::string SeveralValidKeysText(const std::vector<std::string>& addresses);
// Addresses whose usable keys GnuPG does not hold valid, where none of them
// can be taken for the right one.
std::string UntrustworthyKeysText(const std::vector<std::string>& addresses);
// The sender has no usable secret key to sign with.
std::string MissingSignerKeyText(std::string_view sender);
// Encryption was asked for but not one key was found.
std::string NoEncryptionKeysText();
// The result would not fit into the caller's buffer.
std::string ResultTooLargeText();
// Asks whether the missing key of a signature may be fetched.
std::string FetchSignerKeyQuestion(std::string_view fingerprint);

}  // namespace sigrel
