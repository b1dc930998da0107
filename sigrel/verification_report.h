// The text a decode gives back: the message's own lines with status
// look-alikes defused, and for a signed message the "***" block around them.
//
//   *** PGP Signature Status: good            (or unverified signer, or bad)
//   *** Signer: <user id> [<fingerprint>]
//   *** Signed: yyyy-mm-dd hh:nn:ss
//   *** Verified: yyyy-mm-dd hh:nn:ss
//   *** BEGIN PGP VERIFIED MESSAGE ***
//   <the signed text>
//   *** END PGP VERIFIED MESSAGE ***
//
// The block's own lines are joined by single CR characters and it ends with
// CR LF; control characters of the signer's user id become blanks.  "good" is
// for a good signature by a key that is neither revoked nor expired and whose
// user id on the Signer line GnuPG holds valid (key_ring.h), nothing else.
// "unverified signer" is for a signature that is good in itself by a key
// GnuPG does not vouch for: anyone may have made that key with that user id.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace sigrel {

enum class SignatureStatus { Bad, UnverifiedSigner, Good };

struct SignatureReport {
  SignatureStatus status = SignatureStatus::Bad;
  std::string signer;       // the user id of the signing key named, windows-1250; may be empty
  std::string fingerprint;  // as GnuPG names the key (fingerprint or key id)
  std::time_t signedAt = 0;
};

// Puts "- " in front of every line that starts with "***", blanks before it
// (spaces, tabs, no-break spaces) or not.
std::string DefuseStatusLines(std::string_view text);

// The status block around text (already defused).
std::string VerifiedBlock(const SignatureReport& report, std::string_view text, std::time_t now);

// "yyyy-mm-dd hh:nn:ss" in local time.
std::string FormatLocalDateTime(std::time_t time);

}  // namespace sigrel
