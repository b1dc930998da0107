/*
 * Derives a cipher context from a password text and runs buffers through it. SetText takes the
 * text through ToShortString, MD5DigestString and CryptoInit; the digest it keeps serves both as
 * the key and as the value that EncipheredDigest enciphers and MatchesDigest looks for. An object
 * without a context leaves buffers unchanged.
 */
#include "dbengine/core/passwords.h"

#include <cstring>

#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/short_string.h"

namespace orvane {

const TEngineHooks& TDataPassword::Hooks() const {
  static const TEngineHooks kNoHooks{};
  return Engine_ != nullptr ? Engine_->Hooks() : kNoHooks;
}

void TDataPassword::SetText(std::string_view Text) {
  const std::string text = ToShortString(Text);
  TMD5Digest digest{};
  MD5DigestString(text, digest);
  auto context = std::make_shared<TCipherContext>();
  CryptoInit(Hooks(), digest.Bytes, sizeof digest.Bytes, *context);
  // The members change only after CryptoInit has returned, so an exception from it leaves the old
  // text, digest and context together.
  Text_ = text;
  Digest_ = digest;
  Context_ = std::move(context);
  OwnsContext_ = true;
}

void TDataPassword::Assign(const TDataPassword& Source) {
  if (&Source == this) return;
  Text_ = Source.Text_;
  Digest_ = Source.Digest_;
  Context_ = Source.Context_;
  OwnsContext_ = false;
}

void TDataPassword::Clear() {
  Text_.clear();
  Digest_ = TMD5Digest{};
  Context_.reset();
  OwnsContext_ = false;
}

bool TDataPassword::MatchesDigest(const TPasswordCheck& Stored) const {
  // Without a context DecryptBuffer would leave the copy as it is, and Stored would be compared
  // undeciphered.
  if (Context_ == nullptr) return false;
  TPasswordCheck copy = Stored;
  DecryptBuffer(copy.data(), copy.size());
  return std::memcmp(copy.data(), Digest_.Bytes, copy.size()) == 0;
}

TPasswordCheck TDataPassword::EncipheredDigest() const {
  TPasswordCheck stored{};
  std::memcpy(stored.data(), Digest_.Bytes, stored.size());
  EncryptBuffer(stored.data(), stored.size());
  return stored;
}

void TDataPassword::EncryptBuffer(void* Buffer, std::size_t Size) const {
  if (Context_ != nullptr) ::orvane::EncryptBuffer(Hooks(), *Context_, Buffer, Size);
}

void TDataPassword::DecryptBuffer(void* Buffer, std::size_t Size) const {
  if (Context_ != nullptr) ::orvane::DecryptBuffer(Hooks(), *Context_, Buffer, Size);
}

}  // namespace orvane
