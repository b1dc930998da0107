// Blowfish block cipher (64-bit blocks, 16 rounds) with cipher-block chaining
// over single blocks.  Blocks are read as two 32-bit halves, each most
// significant byte first, which gives the published test vectors.
//
// The engine keys a context with the 16-byte MD5 digest of a password and
// enciphers each buffer (page, record, BLOB block) on its own: Size div 8 blocks
// are chained from the initial vector, a tail shorter than 8 bytes stays plain,
// and the chain is reset after every buffer.  The cipher output is stored in
// table files; the context layout is not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

// 4184 bytes, owned by the caller.  Chain must not be used by two threads at once.
struct TBlowfishContext {
  std::uint8_t InitialVector[8];
  std::uint8_t Chain[8];
  std::uint32_t S[4][256];
  std::uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Key setup; KeyLength from 1 (bytes beyond 72 have no effect).  IV may be
// nullptr (all zero).  InitialVector and Chain both become IV.
void BlowfishInit(TBlowfishContext& Context, const void* Key, std::size_t KeyLength,
                  const std::uint8_t* IV = nullptr);

// One block; Input and Output may be the same buffer.
void BlowfishEncryptBlock(const TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]);
void BlowfishDecryptBlock(const TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]);

// Output := Encrypt(Input xor Chain); Chain := Output.
void BlowfishCBCEncrypt(TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]);
// Output := Decrypt(Input) xor Chain; Chain := Input.
void BlowfishCBCDecrypt(TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]);
// Chain := InitialVector.
void BlowfishCBCReset(TBlowfishContext& Context);

// The engine's buffer mode, in place: Size div 8 chained blocks, the tail left
// plain, the chain reset afterwards.
void BlowfishCBCEncryptBuffer(TBlowfishContext& Context, void* Buffer, std::size_t Size);
void BlowfishCBCDecryptBuffer(TBlowfishContext& Context, void* Buffer, std::size_t Size);

// Dest[i] := Source[i] xor Mask[i] for i in [0, Count).
void XorBytes(const std::uint8_t* Source, const std::uint8_t* Mask, std::uint8_t* Dest, std::size_t Count);

}  // namespace orvane
