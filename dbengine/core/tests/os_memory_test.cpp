/*
 * Exercises ResizeBuffer and RoundUpToMultiple. The fixture owns one pointer and size pair that
 * ResizeBuffer updates in place, so each call in a test starts from the state the previous one
 * left. The rounding cases are a plain table and share nothing with it.
 */
#include "dbengine/core/os_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane {
namespace {

class ResizeBufferTest : public ::testing::Test {
 protected:
  // A size of 0 frees whatever the test left, also when a failed ASSERT ended it early.
  void TearDown() override { ResizeBuffer(0, Buffer, Size, true); }
  unsigned char Byte(int i) const { return static_cast<const unsigned char*>(Buffer)[i]; }

  void* Buffer = nullptr;
  std::int32_t Size = 0;
};

TEST_F(ResizeBufferTest, GrowingKeepsOldBytesAndZeroesNewOnes) {
  ASSERT_TRUE(ResizeBuffer(40, Buffer, Size, false));
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Size, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Byte(i), 0) << i;
  // A nonzero fill tells kept bytes from freshly zeroed ones.
  std::memset(Buffer, 0xAB, 40);

  ASSERT_TRUE(ResizeBuffer(100, Buffer, Size, false));
  EXPECT_EQ(Size, 100);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Byte(i), 0xAB) << i;
  for (int i = 40; i < 100; ++i) EXPECT_EQ(Byte(i), 0) << i;
}

TEST_F(ResizeBufferTest, ShrinksOnlyWhenAllowed) {
  ASSERT_TRUE(ResizeBuffer(40, Buffer, Size, false));
  std::memset(Buffer, 0x11, 40);
  void* const before = Buffer;
  EXPECT_TRUE(ResizeBuffer(10, Buffer, Size, false));
  EXPECT_EQ(Buffer, before);
  // Size still says 40: the call returns true but reports the real size, not the one asked for.
  EXPECT_EQ(Size, 40);
  EXPECT_TRUE(ResizeBuffer(40, Buffer, Size, true));  // equal size: nothing changes
  EXPECT_EQ(Buffer, before);

  ASSERT_TRUE(ResizeBuffer(10, Buffer, Size, true));
  EXPECT_EQ(Size, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Byte(i), 0x11) << i;
  // Growing again zeroes what lies beyond the shrunken size.
  ASSERT_TRUE(ResizeBuffer(20, Buffer, Size, false));
  // These bytes held 0x11 before the shrink, so stale contents would show.
  for (int i = 10; i < 20; ++i) EXPECT_EQ(Byte(i), 0) << i;
}

TEST_F(ResizeBufferTest, ZeroOrNegativeSizeFreesTheBuffer) {
  // Each pass allocates again so there is something to free, and freeing works although shrinking
  // is not allowed.
  for (const std::int32_t newSize : {0, -5}) {
    ASSERT_TRUE(ResizeBuffer(16, Buffer, Size, false));
    EXPECT_TRUE(ResizeBuffer(newSize, Buffer, Size, false));
    EXPECT_EQ(Buffer, nullptr);
    EXPECT_EQ(Size, 0);
  }
  EXPECT_TRUE(ResizeBuffer(0, Buffer, Size, false));  // nothing to free
  EXPECT_EQ(Buffer, nullptr);
}

TEST(RoundUpToMultipleTest, RoundsUpInSignedThirtyTwoBits) {
  // 2147483640 is the last multiple of 8 that fits, so one more gives -1, as do a negative value
  // and a unit below 1.
  const struct {
    std::int32_t Value, Unit, Expected;
  } cases[] = {
      {17, 8, 24},  {16, 8, 16},   {0, 8, 0},     {1, 1, 1},          {1, 4096, 4096},
      {4097, 4096, 8192}, {2147483647, 1, 2147483647}, {2147483640, 8, 2147483640},
      {2147483641, 8, -1},  // 2^31 would not fit
      {5, 0, -1},   {5, -8, -1},   {-17, 8, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundUpToMultiple(c.Value, c.Unit), c.Expected) << c.Value << " by " << c.Unit;
  }
}

}  // namespace
}  // namespace orvane
