#include "sigrel/key_ring.h"

#include <algorithm>
#include <string>

#include "sigrel/address_match.h"

namespace sigrel {
namespace {

bool IsUsable(gpgme_key_t key) {
  return !key->revoked && !key->expired && !key->disabled && !key->invalid;
}

std::string_view PrimaryUserId(gpgme_key_t key) {
  return key->uids != nullptr && key->uids->uid != nullptr ? key->uids->uid : "";
}

long long CreationTime(gpgme_key_t key) {
  return key->subkeys != nullptr ? static_cast<long long>(key->subkeys->timestamp) : 0;
}

}  // namespace

bool KeyNamesAddress(gpgme_key_t key, std::string_view address) {
  for (gpgme_user_id_t uid = key->uids; uid != nullptr; uid = uid->next) {
    if (!uid->revoked && !uid->invalid && uid->uid != nullptr &&
        UserIdNamesAddress(uid->uid, address)) {
      return true;
    }
  }
  return false;
}

bool CanEncryptTo(gpgme_key_t key) { return IsUsable(key) && key->can_encrypt; }

bool CanSignWith(gpgme_key_t key) { return IsUsable(key) && key->secret && key->can_sign; }

gpgme_error_t KeyRing::Read(gpgme_ctx_t context) {
  keys_.clear();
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
  if (gpgme_err_code(error) != GPG_ERR_EOF) return error;
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
    const int order = PrimaryUserId(a.get()).compare(PrimaryUserId(b.get()));
    return order != 0 ? order < 0 : CreationTime(a.get()) > CreationTime(b.get());
  });
  return GPG_ERR_NO_ERROR;
}

gpgme_key_t KeyRing::EncryptionKeyFor(std::string_view address) const {
  for (const Key& key : keys_) {
    if (CanEncryptTo(key.get()) && KeyNamesAddress(key.get(), address)) return key.get();
  }
  return nullptr;
}

std::vector<gpgme_key_t> KeyRing::EncryptionKeysFor(std::string_view address) const {
  std::vector<gpgme_key_t> found;
  for (const Key& key : keys_) {
    if (CanEncryptTo(key.get()) && KeyNamesAddress(key.get(), address)) found.push_back(key.get());
  }
  return found;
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
