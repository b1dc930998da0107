// Encrypting and clear-signing a message text (the work of SigrelEncode and
// SigrelSign).
//
// Keys are chosen by exact address and GnuPG's validity (key_ring.h): each
// recipient's one key from the local ring, else from the key server (one
// search per address and call), plus every valid encryption key of the sender
// (or the sender's one unverified key).  Encryption lets GnuPG pick the cipher
// from the keys' preferences and never adds keys of GnuPG's own settings.  It
// fails, naming them, when any address other than the sender's has no key or
// several valid keys, when any address has only keys that cannot be trusted
// to be the right one (key_ring.h), when no key at all was found, or when
// signing is asked for and the sender has no secret key; GnuPG is then never
// left to fall back to a passphrase or to its default key.  Output beyond
// maxResult bytes stops the work.  Addresses are windows-1250 as the caller
// gives them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sigrel {

std::optional<std::string> EncryptText(std::string_view text, size_t maxResult, bool sign,
                                       std::string_view recipients, std::string_view sender);

std::optional<std::string> ClearSignText(std::string_view text, size_t maxResult,
                                         std::string_view sender);

}  // namespace sigrel
