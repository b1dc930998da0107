// TSafeObject: the base of the engine's handle objects (database directories,
// cursors, statements, BLOB buffers).
//
// Contract:
// - Every live instance carries the engine's 10-character signature and is
//   entered in a process-wide registry of live objects (guarded by a mutex).
// - IsValid(p) answers true only when p is the address of a live TSafeObject
//   whose signature is intact.  It first looks p up in the registry and reads
//   the signature only of a registered object, so a stale, foreign or random
//   pointer is recognised without touching memory that may be freed or
//   unmapped.  nullptr is never valid.
// - The destructor wipes the signature (length byte 0) and leaves the registry;
//   from then on the address fails IsValid until another TSafeObject is built
//   at the same address (a new live handle, which is then valid).
// - A handle is valid until its base destructor runs: callers must not race the
//   destruction of a handle with its use.
// Handles are identities: they are neither copied nor moved.
#pragma once

#include <array>
#include <cstdint>

namespace orvane {

class TSafeObject {
 public:
  // The signature text every live object carries (10 characters).
  static constexpr char kSignature[] = "ORVANE-HDL";
  static constexpr std::size_t kSignatureLength = 10;

  TSafeObject();
  virtual ~TSafeObject();

  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True for the address of a live object with an intact signature.
  static bool IsValid(const TSafeObject* Object);
  // The same for an opaque handle value handed out to callers.
  static bool IsValidHandle(const void* Handle);

 private:
  bool SignatureIntact() const;

  // Short-text form: length byte, then the characters.
  std::array<std::uint8_t, kSignatureLength + 1> Signature_{};
};

}  // namespace orvane
