/*
 * Routes each cipher call to its registered hook, or else to Blowfish working on a context object
 * that lives inside the caller's byte container. A context must be keyed by CryptoInit before a
 * block or buffer call uses it. Buffer calls take a whole-buffer Blowfish routine when no hook is
 * concerned, and otherwise go block by block and end with a reset.
 */
#include "crypto_hooks.h"

#include <new>
#include <stdexcept>

#include "blowfish.h"

namespace orvane {
namespace {

// The Blowfish context that CryptoInit placed in Context's bytes.
TBlowfishContext& DefaultContext(TCipherContext& Context) {
  // The size is the only check made, so it must come before the bytes are read as a Blowfish
  // context.
  if (Context.size() != sizeof(TBlowfishContext))
    throw std::invalid_argument("cipher context is not a Blowfish context");
  return *std::launder(reinterpret_cast<TBlowfishContext*>(Context.data()));
}

// Runs Transform over every whole block, then resets the chain even when a
// block call throws.
template <class TTransform>
void TransformBuffer(const TEngineHooks& Hooks, TCipherContext& Context, void* Buffer,
                     std::size_t Size, TTransform Transform) {
  auto* Bytes = static_cast<std::uint8_t*>(Buffer);
  // The division drops the tail: a Size of 20 gives 2 blocks, and bytes 16 to 19 are not touched.
  const std::size_t BlockCount = Size / kCipherBlockSize;
  try {
    for (std::size_t i = 0; i < BlockCount; ++i) Transform(Context, Bytes + i * kCipherBlockSize);
  } catch (...) {
    ResetCrypto(Hooks, Context);
    throw;
  }
  ResetCrypto(Hooks, Context);
}

}  // namespace

void CryptoInit(const TEngineHooks& Hooks, const std::uint8_t* Key, std::size_t KeyLength,
                TCipherContext& Context) {
  if (Hooks.OnCryptoInit) {
    Hooks.OnCryptoInit(Key, KeyLength, Context);
    return;
  }
  // Only the default needs a key; a hook receives even an empty one and decides for itself.
  if (Key == nullptr || KeyLength == 0) throw std::invalid_argument("empty cipher key");
  Context.assign(sizeof(TBlowfishContext), 0);
  auto* Blowfish = new (Context.data()) TBlowfishContext{};
  BlowfishInit(*Blowfish, Key, KeyLength, nullptr);
}

void EncryptBlock(const TEngineHooks& Hooks, TCipherContext& Context, std::uint8_t* Block) {
  if (Hooks.OnEncryptBlock)
    Hooks.OnEncryptBlock(Context, Block);
  else
    BlowfishCBCEncrypt(DefaultContext(Context), Block, Block);
}

void DecryptBlock(const TEngineHooks& Hooks, TCipherContext& Context, std::uint8_t* Block) {
  if (Hooks.OnDecryptBlock)
    Hooks.OnDecryptBlock(Context, Block);
  else
    BlowfishCBCDecrypt(DefaultContext(Context), Block, Block);
}

void ResetCrypto(const TEngineHooks& Hooks, TCipherContext& Context) {
  if (Hooks.OnCryptoReset)
    Hooks.OnCryptoReset(Context);
  else
    BlowfishCBCReset(DefaultContext(Context));
}

void EncryptBuffer(const TEngineHooks& Hooks, TCipherContext& Context, void* Buffer,
                   std::size_t Size) {
  // A reset hook alone also rules out the fast path, since the whole-buffer routine would not call
  // it. With a block hook but no reset hook, the default reset still runs and needs a context of
  // the default size.
  if (!Hooks.OnEncryptBlock && !Hooks.OnCryptoReset) {
    BlowfishCBCEncryptBuffer(DefaultContext(Context), Buffer, Size);
    return;
  }
  TransformBuffer(Hooks, Context, Buffer, Size, [&Hooks](TCipherContext& C, std::uint8_t* Block) {
    EncryptBlock(Hooks, C, Block);
  });
}

void DecryptBuffer(const TEngineHooks& Hooks, TCipherContext& Context, void* Buffer,
                   std::size_t Size) {
  if (!Hooks.OnDecryptBlock && !Hooks.OnCryptoReset) {
    BlowfishCBCDecryptBuffer(DefaultContext(Context), Buffer, Size);
    return;
  }
  TransformBuffer(Hooks, Context, Buffer, Size, [&Hooks](TCipherContext& C, std::uint8_t* Block) {
    DecryptBlock(Hooks, C, Block);
  });
}

}  // namespace orvane
