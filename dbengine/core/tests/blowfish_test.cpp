// Blowfish against published vectors and an independent implementation, and
// the engine's chained buffer mode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dbengine/core/blowfish.h"
#include "dbengine/core/md5.h"

#ifdef HAVE_GCRYPT
#include <gcrypt.h>
#endif

namespace orvane {
namespace {

// Takes two digits at a time and stops when either of the next two characters is the terminator,
// so an odd last digit is dropped: "4EF" gives the single byte 4E. The hex[i] test comes first,
// which keeps hex[i + 1] from reading past the end of the string.
std::vector<std::uint8_t> FromHex(const char* hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    out.push_back(std::uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

TEST(Blowfish, PublishedVectors) {
  const struct {
    const char *Key, *Plain, *Cipher;
  } vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const auto& v : vectors) {
    const auto key = FromHex(v.Key), plain = FromHex(v.Plain), cipher = FromHex(v.Cipher);
    TBlowfishContext context;
    BlowfishInit(context, key.data(), key.size());
    std::uint8_t out[8], back[8];
    BlowfishEncryptBlock(context, plain.data(), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), cipher) << v.Key;
    // Deciphers the block just produced rather than the published cipher text, so this checks the
    // round trip while the comparison above checks the cipher itself.
    BlowfishDecryptBlock(context, out, back);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), plain) << v.Key;
  }
}

TEST(Blowfish, VariableKeyLengths) {
  // Published set: plain FEDCBA9876543210 under the first n bytes of this key.
  const auto key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const auto plain = FromHex("FEDCBA9876543210");
  const struct {
    std::size_t Length;
    const char* Cipher;
  } cases[] = {{1, "F9AD597C49DB005E"}, {8, "E87A244E2CC85E82"}, {16, "93142887EE3BE15C"}, {24, "05044B62FA52D080"}};
  for (const auto& c : cases) {
    TBlowfishContext context;
    // The length alone selects the key prefix: with Length 1 only the byte F0 takes part, with 24
    // the whole array does.
    BlowfishInit(context, key.data(), c.Length);
    std::uint8_t out[8];
    BlowfishEncryptBlock(context, plain.data(), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), FromHex(c.Cipher)) << c.Length;
  }
}

TEST(Blowfish, ChainingMakesEqualBlocksDifferAndResetRestarts) {
  TMD5Digest key;
  MD5DigestString("password", key);
  TBlowfishContext context;
  BlowfishInit(context, key.Bytes, sizeof key.Bytes);
  const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t first[8], second[8], again[8];
  // The context carries the chain from one call to the next, so the order of these calls matters:
  // the second starts from the state the first left behind, and only the reset brings back the
  // starting state.
  BlowfishCBCEncrypt(context, block, first);
  BlowfishCBCEncrypt(context, block, second);
  EXPECT_NE(std::memcmp(first, second, 8), 0);
  BlowfishCBCReset(context);
  BlowfishCBCEncrypt(context, block, again);
  EXPECT_EQ(std::memcmp(first, again, 8), 0);
}

TEST(Blowfish, BufferModeRoundTripsAndLeavesTheTailPlain) {
  TMD5Digest key;
  MD5DigestString("geheim", key);
  TBlowfishContext context;
  BlowfishInit(context, key.Bytes, sizeof key.Bytes);
  // A fixed seed makes the generator yield the same bytes on each run, so a failure can be
  // repeated.
  std::mt19937 random(42);
  for (std::size_t size : {0u, 5u, 8u, 13u, 64u, 4096u, 4101u}) {
    std::vector<std::uint8_t> plain(size);
    for (auto& b : plain) b = std::uint8_t(random());
    auto data = plain;
    BlowfishCBCEncryptBuffer(context, data.data(), data.size());
    // Rounds down to whole 8-byte blocks: 13 gives 8, 4101 gives 4096, and 5 gives 0.
    const std::size_t whole = size / 8 * 8;
    // Sizes 0 and 5 hold no whole block, so there is nothing that has to differ.
    if (whole > 0) {
      EXPECT_NE(std::memcmp(data.data(), plain.data(), whole), 0) << size;
    }
    EXPECT_TRUE(std::equal(data.begin() + whole, data.end(), plain.begin() + whole)) << size;
    // Each buffer is independent: enciphering the same buffer again gives the same bytes.
    auto again = plain;
    BlowfishCBCEncryptBuffer(context, again.data(), again.size());
    EXPECT_EQ(again, data) << size;
    // No reset stands between the calls on this shared context, so deciphering must start from the
    // initial vector by itself, not from where the last enciphering ended.
    BlowfishCBCDecryptBuffer(context, data.data(), data.size());
    EXPECT_EQ(data, plain) << size;
  }
}

TEST(Blowfish, InitialVectorIsKeptAndUsed) {
  const std::uint8_t key[4] = {'k', 'e', 'y', '!'};
  const std::uint8_t iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  TBlowfishContext withIv, withoutIv;
  BlowfishInit(withIv, key, 4, iv);
  BlowfishInit(withoutIv, key, 4);
  EXPECT_EQ(std::memcmp(withIv.InitialVector, iv, 8), 0);
  // The vector must be in both fields right after the init, since Chain is the running value and
  // InitialVector has to outlast it.
  EXPECT_EQ(std::memcmp(withIv.Chain, iv, 8), 0);
  // Equal plain blocks under equal keys leave the initial vector as the only thing that can make
  // the results differ.
  std::uint8_t a[8] = {}, b[8] = {};
  BlowfishCBCEncryptBuffer(withIv, a, 8);
  BlowfishCBCEncryptBuffer(withoutIv, b, 8);
  EXPECT_NE(std::memcmp(a, b, 8), 0);
}

#ifdef HAVE_GCRYPT
// CBC over many buffers and keys must agree with libgcrypt's Blowfish CBC.
TEST(Blowfish, AgreesWithLibgcryptCbc) {
  // libgcrypt requires this call before its other functions, as it also initialises the library; a
  // null argument asks for no minimum version.
  ASSERT_NE(gcry_check_version(nullptr), nullptr);
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    // Keys run from 1 to 56 bytes, Blowfish's upper limit of 448 bits. Data is 8 to 512 bytes in
    // whole blocks, so no plain tail arises that plain CBC could not match.
    std::vector<std::uint8_t> key(1 + random() % 56), iv(8), data(8 * (1 + random() % 64));
    for (auto* v : {&key, &iv, &data})
      for (auto& b : *v) b = std::uint8_t(random());
    TBlowfishContext context;
    BlowfishInit(context, key.data(), key.size(), iv.data());
    auto ours = data;
    BlowfishCBCEncryptBuffer(context, ours.data(), ours.size());

    gcry_cipher_hd_t handle;
    ASSERT_EQ(gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0), 0);
    // Keys of 1 to 3 bytes have run through our code by now but are not compared; the handle is
    // already open, so this path must close it too.
    if (key.size() < 4) {  // libgcrypt refuses keys below 32 bits
      gcry_cipher_close(handle);
      continue;
    }
    ASSERT_EQ(gcry_cipher_setkey(handle, key.data(), key.size()), 0);
    ASSERT_EQ(gcry_cipher_setiv(handle, iv.data(), iv.size()), 0);
    auto theirs = data;
    // A null input of length 0 tells libgcrypt to encipher the output buffer in place.
    ASSERT_EQ(gcry_cipher_encrypt(handle, theirs.data(), theirs.size(), nullptr, 0), 0);
    gcry_cipher_close(handle);
    EXPECT_EQ(ours, theirs) << "key length " << key.size();
  }
}
#endif

}  // namespace
}  // namespace orvane
