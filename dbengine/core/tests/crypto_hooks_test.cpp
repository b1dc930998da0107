// The engine's cipher entry points: Blowfish per buffer with the tail left
// plain and the chain reset after each buffer, and the registered hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "dbengine/core/crypto_hooks.h"
#include "dbengine/core/md5.h"

#ifdef HAVE_GCRYPT
#include <gcrypt.h>
#endif

namespace orvane {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Bytes count up from 0x21 and wrap past 0xFF. A shorter sequence is a prefix of a longer one, so
// a test can rebuild the expected plain text at any size.
TBytes Sequence(std::size_t Size) {
  TBytes Bytes(Size);
  std::iota(Bytes.begin(), Bytes.end(), std::uint8_t{0x21});
  return Bytes;
}

// Leaves the hooks unset so that each call takes the built-in cipher, with a context prepared from
// the MD5 digest of a pass phrase.
class DefaultCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    MD5DigestString("tajne hasło", Key);
    CryptoInit(Hooks, Key.Bytes, sizeof Key.Bytes, Context);
  }
  TEngineHooks Hooks;
  TMD5Digest Key{};
  TCipherContext Context;
};

TEST_F(DefaultCipher, ContextIsTheBlowfishContext) { EXPECT_EQ(Context.size(), 4184u); }

TEST_F(DefaultCipher, WholeBlocksChangeAndTheTailStaysPlain) {
  const struct {
    // Enciphered is Size rounded down to a multiple of 8: 13 gives 8 and a plain tail of 5 bytes,
    // while 7 gives 0 and the buffer stays as it was.
    std::size_t Size, Enciphered;
  } cases[] = {{0, 0}, {7, 0}, {8, 8}, {13, 8}, {16, 16}, {20, 16}, {4096, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const TBytes Plain = Sequence(c.Size);
    TBytes Buffer = Plain;
    EncryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
    // Every enciphered block differs from its plain text; the tail is untouched.
    for (std::size_t Block = 0; Block < c.Enciphered; Block += 8)
      EXPECT_NE(0, std::memcmp(Buffer.data() + Block, Plain.data() + Block, 8)) << Block;
    EXPECT_TRUE(std::equal(Buffer.begin() + c.Enciphered, Buffer.end(), Plain.begin() + c.Enciphered));
    // No reset is needed in between, because EncryptBuffer has already put the chain back to its
    // start.
    DecryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
    EXPECT_EQ(Buffer, Plain);
  }
}

TEST_F(DefaultCipher, EachBufferStartsFromTheInitialVector) {
  // Two equal buffers enciphered one after the other match only if the first call leaves no chain
  // state behind.
  TBytes First = Sequence(16), Second = Sequence(16);
  EncryptBuffer(Hooks, Context, First.data(), First.size());
  EncryptBuffer(Hooks, Context, Second.data(), Second.size());
  EXPECT_EQ(First, Second);
  // Chained: equal plain blocks give different cipher blocks within a buffer.
  TBytes Same(16, 0x55);
  // Two equal plain blocks would encipher to equal bytes if each block were handled on its own, so
  // the difference proves the chaining.
  EncryptBuffer(Hooks, Context, Same.data(), Same.size());
  EXPECT_NE(0, std::memcmp(Same.data(), Same.data() + 8, 8));
  // A buffer deciphers on its own, whatever was done with the context before.
  TBytes Other = Sequence(24);
  EncryptBuffer(Hooks, Context, Other.data(), Other.size());
  DecryptBuffer(Hooks, Context, First.data(), First.size());
  EXPECT_EQ(First, Sequence(16));
}

TEST_F(DefaultCipher, ContextsFromOneKeyAndByteCopiesAgree) {
  TCipherContext Again;
  CryptoInit(Hooks, Key.Bytes, sizeof Key.Bytes, Again);
  // The context is a plain byte vector, and a copy must work by itself without referring back to
  // the original.
  TCipherContext Copy = Context;
  TBytes A = Sequence(40), B = Sequence(40), C = Sequence(40);
  EncryptBuffer(Hooks, Context, A.data(), A.size());
  EncryptBuffer(Hooks, Again, B.data(), B.size());
  EncryptBuffer(Hooks, Copy, C.data(), C.size());
  EXPECT_EQ(A, B);
  EXPECT_EQ(A, C);

  TMD5Digest OtherKey{};
  MD5DigestString("inne hasło", OtherKey);
  TCipherContext Other;
  CryptoInit(Hooks, OtherKey.Bytes, sizeof OtherKey.Bytes, Other);
  TBytes D = Sequence(40);
  // A different key must change the output, otherwise the agreement above would prove nothing
  // about the key.
  EncryptBuffer(Hooks, Other, D.data(), D.size());
  EXPECT_NE(A, D);
}

TEST_F(DefaultCipher, BlockCallsChainUntilReset) {
  TBytes Buffer = Sequence(16), Blocks = Sequence(16);
  EncryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
  // Two single-block calls carry the chain from one to the next, so they add up to one 16-byte
  // buffer call.
  EncryptBlock(Hooks, Context, Blocks.data());
  EncryptBlock(Hooks, Context, Blocks.data() + 8);
  EXPECT_EQ(Blocks, Buffer);
  // Single-block calls do not reset by themselves. Without this line the first block would be
  // deciphered with the chain left by the last encryption.
  ResetCrypto(Hooks, Context);
  DecryptBlock(Hooks, Context, Blocks.data());
  DecryptBlock(Hooks, Context, Blocks.data() + 8);
  EXPECT_EQ(Blocks, Sequence(16));
}

#ifdef HAVE_GCRYPT
// An independent Blowfish-CBC with a zero initial vector gives the same bytes.
TEST_F(DefaultCipher, MatchesIndependentCbc) {
  const TBytes Plain = Sequence(64);
  // Ours is enciphered in place, while the library writes from Plain into a separate buffer of the
  // same size.
  TBytes Ours = Plain, Theirs(Plain.size());
  EncryptBuffer(Hooks, Context, Ours.data(), Ours.size());
  gcry_cipher_hd_t Handle;
  ASSERT_EQ(0u, gcry_cipher_open(&Handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0));
  ASSERT_EQ(0u, gcry_cipher_setkey(Handle, Key.Bytes, sizeof Key.Bytes));
  const std::uint8_t IV[8] = {};
  ASSERT_EQ(0u, gcry_cipher_setiv(Handle, IV, sizeof IV));
  ASSERT_EQ(0u, gcry_cipher_encrypt(Handle, Theirs.data(), Theirs.size(), Plain.data(), Plain.size()));
  gcry_cipher_close(Handle);
  EXPECT_EQ(Ours, Theirs);
}
#endif

TEST(CipherContext, NonDefaultContextIsRefused) {
  TEngineHooks Hooks;
  TCipherContext Empty;
  std::uint8_t Block[8] = {};
  // Without hooks, an empty context must be refused before the cipher reads its tables from it.
  EXPECT_THROW(EncryptBlock(Hooks, Empty, Block), std::invalid_argument);
  EXPECT_THROW(DecryptBuffer(Hooks, Empty, Block, sizeof Block), std::invalid_argument);
  // A missing key is refused at initialisation as well.
  EXPECT_THROW(CryptoInit(Hooks, nullptr, 0, Empty), std::invalid_argument);
}

// Hooks that record their calls: a toy cipher adding 1 to every byte.
class CipherHooks : public ::testing::Test {
 protected:
  // The lambdas count calls in the fixture's own fields through the captured this, so a test can
  // tell how often and in what order of magnitude the engine used them.
  void SetUp() override {
    Hooks.OnCryptoInit = [this](const std::uint8_t* Key, std::size_t Length, TCipherContext& C) {
      ++Inits;
      C.assign(Key, Key + Length);
    };
    Hooks.OnEncryptBlock = [this](TCipherContext&, std::uint8_t* Block) {
      // The counter rises before the comparison and before any byte changes, so the failing block
      // is counted but left untouched. The default of -1 never matches a count that starts at 1.
      if (++Blocks == FailAtBlock) throw std::runtime_error("hook failed");
      for (int i = 0; i < 8; ++i) ++Block[i];
    };
    Hooks.OnDecryptBlock = [this](TCipherContext&, std::uint8_t* Block) {
      ++Blocks;
      for (int i = 0; i < 8; ++i) --Block[i];
    };
    Hooks.OnCryptoReset = [this](TCipherContext&) { ++Resets; };
  }
  TEngineHooks Hooks;
  int Inits = 0, Blocks = 0, Resets = 0, FailAtBlock = -1;
};

TEST_F(CipherHooks, RegisteredHooksReplaceTheDefault) {
  const std::uint8_t Key[3] = {1, 2, 3};
  TCipherContext Context;
  CryptoInit(Hooks, Key, sizeof Key, Context);
  EXPECT_EQ(Inits, 1);
  EXPECT_EQ(Context, TBytes({1, 2, 3}));

  // 21 bytes make two whole blocks and a tail of 5, hence two block calls and a single reset.
  TBytes Buffer = Sequence(21);
  EncryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
  EXPECT_EQ(Blocks, 2);
  EXPECT_EQ(Resets, 1);
  EXPECT_EQ(Buffer[0], Sequence(1)[0] + 1);
  EXPECT_EQ(Buffer[20], Sequence(21)[20]);  // the tail is not handed to the hook
  DecryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
  EXPECT_EQ(Buffer, Sequence(21));
  EXPECT_EQ(Resets, 2);
}

TEST_F(CipherHooks, FailingBlockStillResetsAndPassesTheException) {
  // With hooks registered the engine does not insist on its own context size, so one byte is
  // enough here.
  TCipherContext Context{7};
  FailAtBlock = 2;
  TBytes Buffer = Sequence(32);
  try {
    EncryptBuffer(Hooks, Context, Buffer.data(), Buffer.size());
    FAIL() << "the hook's exception was swallowed";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "hook failed");
  }
  // The buffer holds four blocks. A count of 2 shows that the work stopped at the failure, and the
  // one reset shows that the chain was still put back.
  EXPECT_EQ(Blocks, 2);
  EXPECT_EQ(Resets, 1);
}

}  // namespace
}  // namespace orvane
