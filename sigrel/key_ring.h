// The keys GnuPG holds locally, read once per operation, and the choice of
// keys for an address.
//
// A key is chosen for an address only when one of its valid user ids names
// that exact address (address_match.h) and the key is usable: not revoked,
// expired, disabled or invalid, and able to encrypt (recipients) or holding a
// secret key that can sign (the signer).  Keys are taken in the order of their
// primary user id; among keys with the same user id the newest comes first.
#pragma once

#include <gpgme.h>

#include <string_view>
#include <vector>

#include "sigrel/gpgme_handles.h"

namespace sigrel {

bool KeyNamesAddress(gpgme_key_t key, std::string_view address);
bool CanEncryptTo(gpgme_key_t key);
bool CanSignWith(gpgme_key_t key);

class KeyRing {
 public:
  // Lists every local public key, noting which have a secret key.
  gpgme_error_t Read(gpgme_ctx_t context);

  // The first key that can encrypt to the address, or null.
  gpgme_key_t EncryptionKeyFor(std::string_view address) const;
  // Every key that can encrypt to the address.
  std::vector<gpgme_key_t> EncryptionKeysFor(std::string_view address) const;
  // The key with a secret key that can sign for the address and the last
  // primary user id (the newest of those), or null.
  gpgme_key_t SigningKeyFor(std::string_view address) const;

 private:
  std::vector<Key> keys_;
};

}  // namespace sigrel
