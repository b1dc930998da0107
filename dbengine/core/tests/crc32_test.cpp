/*
 * Checks Crc32 against zlib's crc32_z, which serves as the reference for a grid of lengths, start
 * offsets and running values. The other tests cover what callers rely on when they feed data in
 * pieces: a result passed back in as the running value continues the sum, and a call without bytes
 * changes nothing. A fixed check value ties the result to the standard CRC-32 independently of
 * zlib.
 */
#include "dbengine/core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane {
namespace {

// zlib returns an unsigned long, which may be 64 bits wide, so the result is narrowed to compare
// as a 32-bit value.
std::uint32_t ZlibCrc32(std::uint32_t Running, const std::uint8_t* Bytes, std::size_t Length) {
  return static_cast<std::uint32_t>(crc32_z(Running, Bytes, Length));
}

std::vector<std::uint8_t> RandomBytes(std::size_t Length) {
  std::mt19937 random(20261215);
  std::vector<std::uint8_t> bytes(Length);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Many lengths sit on or beside a power of two, where code that works in blocks changes over to
// its tail handling.
constexpr std::size_t kLengths[] = {0,   1,   15,  16,  63,  64,   65,   127,       128,
                                     255, 256, 257, 271, 383, 384, 4095, 4096, 32768 + 7, (1u << 20) + 3};
constexpr std::uint32_t kRunningValues[] = {0, 0xFFFFFFFFu, 0x8BADF00Du};

TEST(Crc32Test, EqualsZlibForEveryLengthMisalignmentAndRunningValue) {
  // The 16 extra bytes keep the longest length inside the buffer at the largest start offset, 15.
  const std::vector<std::uint8_t> bytes = RandomBytes((1u << 20) + 3 + 16);
  for (const std::size_t length : kLengths) {
    for (std::size_t misalignment = 0; misalignment < 16; ++misalignment) {
      for (const std::uint32_t running : kRunningValues) {
        const std::uint8_t* start = bytes.data() + misalignment;
        ASSERT_EQ(Crc32(running, start, length), ZlibCrc32(running, start, length))
            << "length " << length << ", misalignment " << misalignment << ", running " << running;
      }
    }
  }
}

TEST(Crc32Test, SplitCallsChainToTheValueOfOneCall) {
  const std::vector<std::uint8_t> bytes = RandomBytes(32768 + 7);
  const std::uint32_t whole = Crc32(0, bytes.data(), bytes.size());
  ASSERT_EQ(whole, ZlibCrc32(0, bytes.data(), bytes.size()));
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{63},
                                  std::size_t{64}, std::size_t{100}, std::size_t{4096},
                                  std::size_t{32768}, bytes.size()}) {
    // Splits at 0 and at the full size make one of the two calls empty, which must not disturb the
    // chain.
    const std::uint32_t first = Crc32(0, bytes.data(), split);
    EXPECT_EQ(Crc32(first, bytes.data() + split, bytes.size() - split), whole) << "split at " << split;
  }
}

TEST(Crc32Test, NoBytesLeaveTheRunningValueAndAcceptNull) {
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  EXPECT_EQ(Crc32(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32Test, KnownValueOfTheCheckString) {
  const char text[] = "123456789";
  // The length 9 leaves out the terminating zero of the literal.
  EXPECT_EQ(Crc32(0, text, 9), 0xCBF43926u);
  std::vector<std::uint8_t> zeros(4096, 0);
  EXPECT_EQ(Crc32(0, zeros.data(), zeros.size()), ZlibCrc32(0, zeros.data(), zeros.size()));
}

}  // namespace
}  // namespace orvane
