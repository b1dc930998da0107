// The keys GnuPG holds locally, read once per operation, and the choice of
// keys for an address.
//
// A key is chosen for an address only when one of its user ids (neither
// revoked nor invalid) names that exact address (address_match.h) and the key
// is usable: not revoked, expired, disabled or invalid, and able to encrypt
// (recipients) or holding a secret key that can sign (the signer).
//
// Whom a key belongs to is GnuPG's word, not the user id's: a key is valid
// for an address when GnuPG holds a user id of it that names the address
// fully or ultimately valid (the user's own keys, keys the user or a trusted
// introducer certified).  Anyone can make a key with any user id, so a key
// GnuPG does not vouch for never pushes a valid one aside.
#pragma once

#include <gpgme.h>

#include <string_view>
#include <vector>

#include "sigrel/gpgme_handles.h"

namespace sigrel {

bool KeyNamesAddress(gpgme_key_t key, std::string_view address);
bool CanEncryptTo(gpgme_key_t key);
bool CanSignWith(gpgme_key_t key);

// GnuPG holds the user id fully or ultimately valid, and it is neither
// revoked nor invalid.
bool IsValidUserId(gpgme_user_id_t uid);
// The first of the key's user ids that is valid, or null.
gpgme_user_id_t FirstValidUserId(gpgme_key_t key);
// One of the key's valid user ids names the address.
bool KeyValidForAddress(gpgme_key_t key, std::string_view address);

// The keys to encrypt to for one address.
//
// The one usable key valid for the address is taken; keys GnuPG does not
// vouch for are then ignored.  Several valid keys are all given, but only the
// sender may use them all.  Without a valid key a single unverified key is
// taken (a key just fetched from the key server is such a key), unless GnuPG
// holds a key of the address valid that cannot encrypt: then, as with several
// unverified keys, there is no key that can be trusted to be the right one.
// Keys GnuPG holds "never valid" for the address are never taken.
struct EncryptionChoice {
  enum class Verdict { NoKey, OneKey, SeveralValidKeys, NoTrustworthyKey };
  Verdict verdict = Verdict::NoKey;
  std::vector<gpgme_key_t> keys;  // for OneKey and SeveralValidKeys
};

class KeyRing {
 public:
  // Lists every local public key, noting which have a secret key.
  gpgme_error_t Read(gpgme_ctx_t context);

  // The keys to encrypt to for the address, as EncryptionChoice says.
  EncryptionChoice EncryptionKeysFor(std::string_view address) const;
  // The key with a secret key that can sign for the address and the last
  // primary user id (the newest of those), or null.  Keys are ordered by
  // primary user id; among keys with the same user id the newest comes first.
  gpgme_key_t SigningKeyFor(std::string_view address) const;

 private:
  std::vector<Key> keys_;
};

}  // namespace sigrel
