/*
 * Turns a key into subkeys and substitution tables, then runs 8-byte blocks through a 16-round
 * network keyed by them. The buffer routines step through the chained block routines, which wrap
 * the plain ones, and those pass two words to the half-block routines. BlowfishInit must come
 * first; afterwards P and S are only read, while Chain changes with each chained block, so blocks
 * must be deciphered in the order they were enciphered.
 */
#include "dbengine/core/blowfish.h"

#include <cstring>
#include <utility>

#include "dbengine/core/blowfish_tables.h"

namespace orvane {
namespace {

// The sums wrap modulo 2^32, and the add, xor, add order is part of the cipher: changing it makes
// stored data unreadable.
inline std::uint32_t F(const TBlowfishContext& c, std::uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xff]) ^ c.S[2][(x >> 8) & 0xff]) + c.S[3][x & 0xff];
}

void EncryptHalves(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  for (int i = 0; i < 16; ++i) {
    l ^= c.P[i];
    r ^= F(c, l);
    std::swap(l, r);
  }
  // The loop also swaps after its last round; this undoes that swap before the last two subkeys go
  // in.
  std::swap(l, r);
  r ^= c.P[16];
  l ^= c.P[17];
  left = l;
  right = r;
}

void DecryptHalves(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  // Same rounds with the subkeys reversed, 17 down to 2, then 1 and 0. F needs no inverse, because
  // xoring the same value twice cancels.
  for (int i = 17; i > 1; --i) {
    l ^= c.P[i];
    r ^= F(c, l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= c.P[1];
  l ^= c.P[0];
  left = l;
  right = r;
}

inline std::uint32_t ReadBigEndian(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline void WriteBigEndian(std::uint32_t v, std::uint8_t* p) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

}  // namespace

void BlowfishInit(TBlowfishContext& Context, const void* Key, std::size_t KeyLength, const std::uint8_t* IV) {
  std::memcpy(Context.P, blowfish_tables::kInitialP, sizeof Context.P);
  std::memcpy(Context.S, blowfish_tables::kInitialS, sizeof Context.S);
  if (IV != nullptr) {
    std::memcpy(Context.InitialVector, IV, 8);
  } else {
    std::memset(Context.InitialVector, 0, 8);
  }
  std::memcpy(Context.Chain, Context.InitialVector, 8);

  const auto* key = static_cast<const std::uint8_t*>(Key);
  if (KeyLength > 0) {
    std::size_t k = 0;
    // The key repeats to fill 72 bytes: with 16 bytes, P[4] takes bytes 0 to 3 again.
    for (std::uint32_t& subkey : Context.P) {
      std::uint32_t word = 0;
      for (int i = 0; i < 4; ++i) {
        word = (word << 8) | key[k];
        k = (k + 1) % KeyLength;
      }
      subkey ^= word;
    }
  }

  // Each result feeds the next encryption, which already uses the entries replaced so far, so P
  // must be filled before S and in this order.
  std::uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(Context, left, right);
    Context.P[i] = left;
    Context.P[i + 1] = right;
  }
  for (auto& box : Context.S) {
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(Context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void BlowfishEncryptBlock(const TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]) {
  std::uint32_t left = ReadBigEndian(Input), right = ReadBigEndian(Input + 4);
  EncryptHalves(Context, left, right);
  WriteBigEndian(left, Output);
  WriteBigEndian(right, Output + 4);
}

void BlowfishDecryptBlock(const TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]) {
  std::uint32_t left = ReadBigEndian(Input), right = ReadBigEndian(Input + 4);
  DecryptHalves(Context, left, right);
  WriteBigEndian(left, Output);
  WriteBigEndian(right, Output + 4);
}

void BlowfishCBCEncrypt(TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]) {
  std::uint8_t block[8];
  XorBytes(Input, Context.Chain, block, 8);
  BlowfishEncryptBlock(Context, block, Output);
  std::memcpy(Context.Chain, Output, 8);
}

void BlowfishCBCDecrypt(TBlowfishContext& Context, const std::uint8_t Input[8], std::uint8_t Output[8]) {
  // In-place calls overwrite Input, yet the next block needs this ciphertext as its chain value.
  std::uint8_t kept[8];
  std::memcpy(kept, Input, 8);
  BlowfishDecryptBlock(Context, Input, Output);
  XorBytes(Output, Context.Chain, Output, 8);
  std::memcpy(Context.Chain, kept, 8);
}

void BlowfishCBCReset(TBlowfishContext& Context) { std::memcpy(Context.Chain, Context.InitialVector, 8); }

void BlowfishCBCEncryptBuffer(TBlowfishContext& Context, void* Buffer, std::size_t Size) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  // With Size 20, blocks start at 0 and 8 and the last 4 bytes stay untouched. Adding to i, not
  // subtracting from Size, avoids unsigned wraparound below 8.
  for (std::size_t i = 0; i + 8 <= Size; i += 8) BlowfishCBCEncrypt(Context, p + i, p + i);
  BlowfishCBCReset(Context);
}

void BlowfishCBCDecryptBuffer(TBlowfishContext& Context, void* Buffer, std::size_t Size) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  for (std::size_t i = 0; i + 8 <= Size; i += 8) BlowfishCBCDecrypt(Context, p + i, p + i);
  BlowfishCBCReset(Context);
}

void XorBytes(const std::uint8_t* Source, const std::uint8_t* Mask, std::uint8_t* Dest, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) Dest[i] = Source[i] ^ Mask[i];
}

}  // namespace orvane
