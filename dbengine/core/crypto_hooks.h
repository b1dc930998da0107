// The engine's cipher entry points: each calls the registered hook of
// TEngineHooks when there is one, else the default Blowfish in cipher-block
// chaining mode with an all-zero initial vector.
//
// Contract:
// - CryptoInit leaves a keyed context in Context (the default: a 4,184-byte
//   TBlowfishContext keyed with Key, initial vector and chain all zero).  The
//   caller owns the context and may copy it byte for byte.
// - EncryptBuffer / DecryptBuffer transform Size div 8 whole 8-byte blocks in
//   place, chained from the initial vector; a tail shorter than 8 bytes stays
//   plain.  The context is reset after every buffer, also when a block call
//   throws, so each buffer is enciphered on its own and can be deciphered
//   without its neighbours.
// - Exceptions of the hooks pass to the caller unchanged.  The default
//   routines throw std::invalid_argument for a context that is not a default
//   context (wrong size), and never otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_hooks.h"

namespace orvane {

inline constexpr std::size_t kCipherBlockSize = 8;

void CryptoInit(const TEngineHooks& Hooks, const std::uint8_t* Key, std::size_t KeyLength,
                TCipherContext& Context);
void EncryptBlock(const TEngineHooks& Hooks, TCipherContext& Context, std::uint8_t* Block);
void DecryptBlock(const TEngineHooks& Hooks, TCipherContext& Context, std::uint8_t* Block);
void ResetCrypto(const TEngineHooks& Hooks, TCipherContext& Context);

void EncryptBuffer(const TEngineHooks& Hooks, TCipherContext& Context, void* Buffer,
                   std::size_t Size);
void DecryptBuffer(const TEngineHooks& Hooks, TCipherContext& Context, void* Buffer,
                   std::size_t Size);

}  // namespace orvane
