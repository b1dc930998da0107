// Decrypting and verifying a message text (the work of SigrelDecode).
//
// Only the first armour block goes to GnuPG; the text around it stays outside
// the status block.  Lines of the text that start with "***" get "- " in front
// whether or not the message was signed, also after blanks.  A signature
// whose key is missing may fetch the key from the key server, but only after
// the user said yes; such a key is not valid in GnuPG's eyes, so its
// signature reads "unverified signer" until the user certifies the key
// (verification_report.h).
// A failed decryption, including a failed integrity check, gives no text at
// all, and GnuPG's output beyond maxResult bytes stops it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sigrel {

// The decoded text (windows-1250), or nothing after a failure that the user
// has been told about.  A text without an armour header comes back as it is.
std::optional<std::string> DecodeText(std::string_view text, size_t maxResult);

}  // namespace sigrel
