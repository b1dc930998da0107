// TDataPassword: one table password of a session: its text, the MD5 digest of
// the text and the cipher context keyed with that digest.
//
// Contract:
// - An encrypted table keeps, in its data-file header, the password's digest
//   enciphered with the password's own context (EncipheredDigest); a password
//   opens the table when deciphering those 16 bytes gives its digest back
//   (MatchesDigest).
// - SetText builds the context through the engine's crypto entry points (the
//   registered hook, else Blowfish); a failure leaves the object as it was and
//   passes on.
// - Assign makes a copy that shares the source's context.  The context lives
//   as long as any password object that shares it, so a table that holds a
//   copy keeps deciphering after the session's own object is gone; only the
//   object made by SetText owns it (OwnsContext).
// - Texts compare byte for byte (case-sensitive).  The context is state that
//   is reset after each buffer; a session and its tables use it from one
//   thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/core/engine_hooks.h"
#include "dbengine/core/md5.h"

namespace orvane {

class TDataEngine;

using TPasswordCheck = std::array<std::uint8_t, 16>;

class TDataPassword {
 public:
  explicit TDataPassword(TDataEngine* Engine) : Engine_(Engine) {}
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  void SetText(std::string_view Text);
  void Assign(const TDataPassword& Source);
  // Back to the empty password without a context.
  void Clear();

  bool MatchesText(std::string_view Text) const { return Text_ == Text; }
  bool MatchesDigest(const TPasswordCheck& Stored) const;
  // The digest enciphered with this password's context.
  TPasswordCheck EncipheredDigest() const;
  void EncryptBuffer(void* Buffer, std::size_t Size) const;
  void DecryptBuffer(void* Buffer, std::size_t Size) const;

  const std::string& Text() const { return Text_; }
  const TMD5Digest& Digest() const { return Digest_; }
  bool HasContext() const { return Context_ != nullptr; }
  bool OwnsContext() const { return OwnsContext_; }
  // The same context object as Other's.
  bool SharesContextWith(const TDataPassword& Other) const {
    return Context_ != nullptr && Context_ == Other.Context_;
  }

 private:
  const TEngineHooks& Hooks() const;

  TDataEngine* Engine_;
  std::string Text_;
  TMD5Digest Digest_{};
  std::shared_ptr<TCipherContext> Context_;
  bool OwnsContext_ = false;
};

}  // namespace orvane
