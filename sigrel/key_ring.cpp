/*
 * Reads the local keys into a sorted list and picks from it the keys to encrypt to or sign with
 * for an address. KeyRing::Read must come first, since both choices look only at the list it left.
 * Encryption weighs the validity GnuPG gives to the user ids that name the address; signing asks
 * for a usable secret key and relies on the sort order. The chosen keys are plain pointers that
 * the ring still owns.
 */
#include "sigrel/key_ring.h"

#include <algorithm>
#include <string>

#include "sigrel/address_match.h"

namespace sigrel {
namespace {

bool IsUsable(gpgme_key_t key) {
  return !key->revoked && !key->expired && !key->disabled && !key->invalid;
}

// The first user id in the key's list, or an empty text when there is none, so that sorting and
// comparing need no null check.
std::string_view PrimaryUserId(gpgme_key_t key) {
  return key->uids != nullptr && key->uids->uid != nullptr ? key->uids->uid : "";
}

long long CreationTime(gpgme_key_t key) {
  return key->subkeys != nullptr ? static_cast<long long>(key->subkeys->timestamp) : 0;
}

// One of the key's user ids that are neither revoked nor invalid names the
// address and meets the condition.
template <typename Condition>
bool AnyUserIdNames(gpgme_key_t key, std::string_view address, Condition condition) {
  // One and the same user id must pass every test. A key that is valid only through another user
  // id does not count as valid for this address.
  for (gpgme_user_id_t uid = key->uids; uid != nullptr; uid = uid->next) {
    if (!uid->revoked && !uid->invalid && uid->uid != nullptr &&
        UserIdNamesAddress(uid->uid, address) && condition(uid)) {
      return true;
    }
  }
  return false;
}

bool NeverValidForAddress(gpgme_key_t key, std::string_view address) {
  return AnyUserIdNames(key, address,
                        [](gpgme_user_id_t uid) { return uid->validity == GPGME_VALIDITY_NEVER; });
}

}  // namespace

bool KeyNamesAddress(gpgme_key_t key, std::string_view address) {
  return AnyUserIdNames(key, address, [](gpgme_user_id_t) { return true; });
}

bool CanEncryptTo(gpgme_key_t key) { return IsUsable(key) && key->can_encrypt; }

bool CanSignWith(gpgme_key_t key) { return IsUsable(key) && key->secret && key->can_sign; }

bool IsValidUserId(gpgme_user_id_t uid) {
  return !uid->revoked && !uid->invalid &&
         (uid->validity == GPGME_VALIDITY_FULL || uid->validity == GPGME_VALIDITY_ULTIMATE);
}

gpgme_user_id_t FirstValidUserId(gpgme_key_t key) {
  for (gpgme_user_id_t uid = key->uids; uid != nullptr; uid = uid->next) {
    if (IsValidUserId(uid)) return uid;
  }
  return nullptr;
}

bool KeyValidForAddress(gpgme_key_t key, std::string_view address) {
  return AnyUserIdNames(key, address, IsValidUserId);
}

gpgme_error_t KeyRing::Read(gpgme_ctx_t context) {
  // Releases the ring's hold on the old keys, so pointers from an earlier choice must not be used
  // after another Read; EncryptText chooses its encryption keys only after its last one.
  keys_.clear();
  // The secret-key mode makes GnuPG fill in key->secret, without which CanSignWith would turn
  // every key down.
  gpgme_set_keylist_mode(context, GPGME_KEYLIST_MODE_LOCAL | GPGME_KEYLIST_MODE_WITH_SECRET);
  if (gpgme_error_t error = gpgme_op_keylist_start(context, nullptr, 0)) return error;
  gpgme_error_t error = GPG_ERR_NO_ERROR;
  for (;;) {
    gpgme_key_t raw = nullptr;
    error = gpgme_op_keylist_next(context, &raw);
    if (error) break;
    keys_.emplace_back(raw);
  }
  gpgme_op_keylist_end(context);
  // End of file is how a complete listing ends. After any other error the list is partial and
  // unsorted, so the caller has to give up.
  if (gpgme_err_code(error) != GPG_ERR_EOF) return error;
  // SigningKeyFor needs this order: equal user ids side by side, the newest key first.
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    const int order = PrimaryUserId(a.get()).compare(PrimaryUserId(b.get()));
    return order != 0 ? order < 0 : CreationTime(a.get()) > CreationTime(b.get());
  });
  return GPG_ERR_NO_ERROR;
}

EncryptionChoice KeyRing::EncryptionKeysFor(std::string_view address) const {
  using Verdict = EncryptionChoice::Verdict;
  std::vector<gpgme_key_t> valid;
  std::vector<gpgme_key_t> unverified;
  // Remembers that GnuPG does vouch for some key of this address, though it cannot be encrypted
  // to. A valid sign-only key beside one unverified key gives NoTrustworthyKey; the sign-only key
  // alone gives NoKey.
  bool validKeyCannotEncrypt = false;
  for (const Key& key : keys_) {
    if (!KeyNamesAddress(key.get(), address)) continue;
    const bool isValid = KeyValidForAddress(key.get(), address);
    if (!CanEncryptTo(key.get())) {
      validKeyCannotEncrypt = validKeyCannotEncrypt || isValid;
    } else if (isValid) {
      valid.push_back(key.get());
    } else if (!NeverValidForAddress(key.get(), address)) {
      unverified.push_back(key.get());
    }
  }
  if (valid.size() == 1) return {Verdict::OneKey, std::move(valid)};
  if (valid.size() > 1) return {Verdict::SeveralValidKeys, std::move(valid)};
  // Keys held never valid were left out above, so an address with only such keys also ends here,
  // and EncryptText then searches the key server for it.
  if (unverified.empty()) return {Verdict::NoKey, {}};
  if (unverified.size() == 1 && !validKeyCannotEncrypt) {
    return {Verdict::OneKey, std::move(unverified)};
  }
  return {Verdict::NoTrustworthyKey, {}};
}

gpgme_key_t KeyRing::SigningKeyFor(std::string_view address) const {
  gpgme_key_t chosen = nullptr;
  for (const Key& key : keys_) {
    if (!CanSignWith(key.get()) || !KeyNamesAddress(key.get(), address)) continue;
    // The last user id wins; within one user id the newest key, which comes first.
    if (chosen == nullptr || PrimaryUserId(key.get()) != PrimaryUserId(chosen)) chosen = key.get();
  }
  return chosen;
}

}  // namespace sigrel
