/*
 * Tracks which handle objects are alive, so that an opaque pointer can be tested before it is
 * used. Construction signs the object and registers its address, destruction undoes both, and the
 * validity checks consult the registry before the signature. One mutex covers all three.
 */
#include "dbengine/core/safe_object.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace orvane {

namespace {

struct TLiveObjects {
  std::mutex Lock;
  std::unordered_set<const void*> Objects;
};

TLiveObjects& LiveObjects() {
  // Never destroyed, so that handles destroyed during static destruction still
  // find their registry.
  static TLiveObjects* Registry = new TLiveObjects;
  return *Registry;
}

}  // namespace

TSafeObject::TSafeObject() {
  Signature_[0] = static_cast<std::uint8_t>(kSignatureLength);
  std::memcpy(Signature_.data() + 1, kSignature, kSignatureLength);
  TLiveObjects& Live = LiveObjects();
  std::lock_guard<std::mutex> Guard(Live.Lock);
  Live.Objects.insert(static_cast<const void*>(this));
}

// Wiping and erasing under one lock keeps a concurrent check from seeing a registered object
// without its signature.
TSafeObject::~TSafeObject() {
  TLiveObjects& Live = LiveObjects();
  std::lock_guard<std::mutex> Guard(Live.Lock);
  Signature_[0] = 0;
  Live.Objects.erase(static_cast<const void*>(this));
}

bool TSafeObject::SignatureIntact() const {
  return Signature_[0] == kSignatureLength &&
         std::memcmp(Signature_.data() + 1, kSignature, kSignatureLength) == 0;
}

// The guard lives until the signature has been read, so a destructor on another thread waits at
// its lock meanwhile.
bool TSafeObject::IsValidHandle(const void* Handle) {
  if (Handle == nullptr) return false;
  TLiveObjects& Live = LiveObjects();
  std::lock_guard<std::mutex> Guard(Live.Lock);
  if (Live.Objects.find(Handle) == Live.Objects.end()) return false;
  // Registered addresses are addresses of live TSafeObject instances.
  return static_cast<const TSafeObject*>(Handle)->SignatureIntact();
}

bool TSafeObject::IsValid(const TSafeObject* Object) {
  return IsValidHandle(static_cast<const void*>(Object));
}

}  // namespace orvane
