// MD5 against the RFC 1321 test suite, split updates and the context wipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/core/md5.h"
#include "dbengine/core/md5_wide.h"

namespace orvane {
namespace {

std::string Hex(const TMD5Digest& d) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : d.Bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

struct TKnownDigest {
  const char* Input;
  const char* Digest;
};

// The RFC 1321 test suite.
constexpr TKnownDigest kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, Rfc1321TestSuite) {
  for (const auto& c : kRfc1321Suite) {
    TMD5Digest digest;
    MD5DigestString(c.Input, digest);
    EXPECT_EQ(Hex(digest), c.Digest) << '"' << c.Input << '"';
  }
}

TEST(MD5, BuffersDigestedSideBySideGiveTheRfc1321Digests) {
  // 13 copies: eight lanes, four lanes and one buffer alone.
  for (const auto& c : kRfc1321Suite) {
    const std::string input = c.Input;
    const std::vector<const std::uint8_t*> buffers(13, reinterpret_cast<const std::uint8_t*>(input.data()));
    std::vector<TMD5Digest> digests(buffers.size());
    MD5DigestBuffers(buffers.data(), buffers.size(), input.size(), digests.data());
    for (std::size_t b = 0; b < digests.size(); ++b) EXPECT_EQ(Hex(digests[b]), c.Digest) << '"' << c.Input << "\", buffer " << b;
  }
}

TEST(MD5, UpdatesInPiecesGiveTheSameDigest) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char('a' + i * 7 % 26);
  TMD5Digest whole;
  MD5DigestString(data, whole);
  // Splits around the 56- and 64-byte boundaries of the block and the padding.
  for (std::size_t first : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 999u}) {
    for (std::size_t second : {1u, 2u, 8u, 64u}) {
      TMD5Context context;
      MD5Init(context);
      std::size_t pos = 0;
      MD5Update(context, data.data(), first);
      pos = first;
      while (pos < data.size()) {
        const std::size_t n = std::min(second, data.size() - pos);
        MD5Update(context, data.data() + pos, n);
        pos += n;
      }
      TMD5Digest pieces;
      MD5Final(pieces, context);
      EXPECT_TRUE(DigestsEqual(whole, pieces)) << first << "/" << second;
    }
  }
}

TEST(MD5, DigestOfABufferEqualsTheDigestOfItsBytesOneByOne) {
  // Every length up to three blocks: the padding in the same block, in the
  // next one, and the length at a block's end.
  std::string data;
  for (int i = 0; i < 200; ++i) data += char(i * 37 + 11);
  for (std::size_t length = 0; length <= data.size(); ++length) {
    TMD5Context context;
    MD5Init(context);
    for (std::size_t i = 0; i < length; ++i) MD5Update(context, data.data() + i, 1);
    TMD5Digest bytewise;
    MD5Final(bytewise, context);
    TMD5Digest whole;
    MD5DigestBuffer(data.data(), length, whole);
    EXPECT_EQ(Hex(whole), Hex(bytewise)) << length;
  }
}

TEST(MD5, BuffersDigestedSideBySideGetEachTheirOwnDigest) {
  // Lengths with the padding in the last block, in a block of its own and
  // the length at a block's end; counts that fill the lanes (four,
  // eight or sixteen wide), leave some empty and leave some buffers over.  Every buffer
  // holds other bytes.
  std::vector<std::string> data(27);
  for (std::size_t b = 0; b < data.size(); ++b) {
    for (int i = 0; i < 200; ++i) data[b] += char(i * 37 + 11 + 53 * b);
  }
  for (std::size_t length : {0u, 1u, 2u, 55u, 56u, 58u, 60u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    for (std::size_t count = 0; count <= data.size(); ++count) {
      std::vector<const std::uint8_t*> buffers;
      for (std::size_t b = 0; b < count; ++b) buffers.push_back(reinterpret_cast<const std::uint8_t*>(data[b].data()));
      std::vector<TMD5Digest> digests(count + 1);
      digests[count].Bytes[0] = 0xA5;  // past the last: left alone
      MD5DigestBuffers(buffers.data(), count, length, digests.data());
      for (std::size_t b = 0; b < count; ++b) {
        TMD5Digest one;
        MD5DigestBuffer(data[b].data(), length, one);
        EXPECT_EQ(Hex(digests[b]), Hex(one)) << "length " << length << ", buffer " << b << " of " << count;
      }
      EXPECT_EQ(digests[count].Bytes[0], 0xA5);
    }
  }
}

#if defined(__x86_64__)
TEST(MD5, EachWideVariantTheProcessorHasGivesTheDigestsOfEachBuffer) {
  // MD5DigestBuffers uses only the widest variant there is: each one is
  // checked here on its own.
  const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  const struct {
    const char* Extension;
    bool Has;
    std::size_t Lanes;
    void (*Digest)(const std::uint8_t* const*, std::size_t, TMD5Digest*);
  } variants[] = {
      {"avx2", __builtin_cpu_supports("avx2") != 0, kWideLanes, MD5DigestEightAvx2},
      {"avx512", hasAvx512, kWideLanes, MD5DigestEightAvx512},
      {"avx512, sixteen lanes", hasAvx512, kWidestLanes, MD5DigestSixteenAvx512},
  };
  std::vector<std::string> data(kWidestLanes);
  for (std::size_t b = 0; b < data.size(); ++b) {
    for (int i = 0; i < 200; ++i) data[b] += char(i * 29 + 3 + 71 * b);
  }
  std::vector<const std::uint8_t*> buffers;
  for (const auto& d : data) buffers.push_back(reinterpret_cast<const std::uint8_t*>(d.data()));
  for (const auto& v : variants) {
    if (!v.Has) continue;
    for (std::size_t length : {0u, 1u, 2u, 55u, 56u, 60u, 63u, 64u, 119u, 120u, 200u}) {
      TMD5Digest digests[kWidestLanes + 1];
      digests[v.Lanes].Bytes[0] = 0xA5;  // past the last lane: left alone
      v.Digest(buffers.data(), length, digests);
      for (std::size_t b = 0; b < v.Lanes; ++b) {
        TMD5Digest one;
        MD5DigestBuffer(data[b].data(), length, one);
        EXPECT_EQ(Hex(digests[b]), Hex(one)) << v.Extension << ", length " << length << ", buffer " << b;
      }
      EXPECT_EQ(digests[v.Lanes].Bytes[0], 0xA5) << v.Extension;
    }
  }
}
#endif

TEST(MD5, FinalWipesTheContext) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, "secret password", 15);
  TMD5Digest digest;
  MD5Final(digest, context);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&context);
  for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(MD5, DigestsEqualComparesAllBytes) {
  TMD5Digest a, b;
  MD5DigestString("ORVANE_COMP", a);
  b = a;
  EXPECT_TRUE(DigestsEqual(a, b));
  EXPECT_EQ(Hex(a), "8cb77dc0b6cd531a5c9e2610d2bb0297");
  for (int i = 0; i < 16; ++i) {
    TMD5Digest c = a;
    c.Bytes[i] ^= 1;
    EXPECT_FALSE(DigestsEqual(a, c)) << i;
  }
}

}  // namespace
}  // namespace orvane
