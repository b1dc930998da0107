// Known bytes of a file: every stretch filled exactly as the file holds it,
// the known pieces copied and only the others read; spans refused past the
// shared budget, over the last span or beyond the block size.
#include "dbengine/core/known_file_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/core/engine_checks.h"

namespace orvane {
namespace {

// A file of 4096 bytes, each byte a function of its offset.
std::vector<std::uint8_t> FileBytes() {
  std::vector<std::uint8_t> bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Keeps [Offset, Offset + Size) of File as a span of Known.
void Keep(TKnownFileBytes& Known, const std::vector<std::uint8_t>& File, std::int64_t Offset, std::size_t Size) {
  std::uint8_t* room = Known.Append(Offset, Size);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, File.data() + Offset, Size);
}

TEST(KnownFileBytes, FillsEveryStretchAsTheFileHoldsItReadingOnlyWhatIsNotKnown) {
  const std::vector<std::uint8_t> file = FileBytes();
  TKnownFileBytes known(std::make_shared<std::int64_t>(1 << 20));
  Keep(known, file, 100, 200);   // [100, 300)
  Keep(known, file, 300, 100);   // [300, 400), right after the first
  Keep(known, file, 1000, 500);  // [1000, 1500)
  struct TCase {
    const char* Name;
    std::int64_t Offset;
    std::size_t Size;
    std::size_t UnknownBytes;  // the bytes that must come from the file
  };
  const std::vector<TCase> cases = {
      {"inside one span", 120, 50, 0},
      {"across two touching spans", 250, 100, 0},
      {"over a gap between spans", 350, 700, 600},
      {"before every span", 0, 50, 50},
      {"starting before a span", 50, 100, 50},
      {"past every span", 2000, 300, 300},
      {"from the last span on", 1400, 200, 100},
      {"over everything", 0, 4096, 4096 - 800},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t readBytes = 0;
    const TKnownFileBytes::TReader reader = [&](std::int64_t Offset, std::size_t Size, std::uint8_t* Into) {
      readBytes += Size;
      std::memcpy(Into, file.data() + Offset, Size);
    };
    std::vector<std::uint8_t> filled(c.Size, 0xEE);
    known.Fill(c.Offset, c.Size, filled.data(), reader);
    EXPECT_EQ(0, std::memcmp(filled.data(), file.data() + c.Offset, c.Size));
    // With the engine's checks on, the known pieces are read too, to be
    // compared with what the file holds.
    EXPECT_EQ(readBytes, kEngineChecks ? c.Size : c.UnknownBytes);
  }
}

TEST(KnownFileBytes, RefusesSpansItCannotKeep) {
  const auto budget = std::make_shared<std::int64_t>(1000);
  TKnownFileBytes first(budget);
  TKnownFileBytes second(budget);
  EXPECT_NE(first.Append(0, 600), nullptr);
  EXPECT_EQ(first.Append(500, 10), nullptr) << "starts inside the last span";
  EXPECT_EQ(second.Append(0, 500), nullptr) << "more than the budget the two share has left";
  EXPECT_NE(second.Append(0, 400), nullptr);
  EXPECT_EQ(*budget, 0);
  TKnownFileBytes large(std::make_shared<std::int64_t>(8 * kMaxKnownSpanBytes));
  EXPECT_EQ(large.Append(0, kMaxKnownSpanBytes + 1), nullptr) << "larger than a block";
  EXPECT_EQ(large.Append(0, 0), nullptr) << "empty";
  EXPECT_TRUE(large.Empty());
}

TEST(KnownFileBytes, AShortenedSpanKnowsOnlyWhatWasReadAndGivesTheRestBack) {
  const std::vector<std::uint8_t> file = FileBytes();
  const auto budget = std::make_shared<std::int64_t>(1000);
  TKnownFileBytes known(budget);
  Keep(known, file, 0, 800);
  known.ShortenLast(300);  // a short read: only [0, 300) was there
  EXPECT_EQ(*budget, 700);
  std::size_t readBytes = 0;
  std::vector<std::uint8_t> filled(800);
  known.Fill(0, filled.size(), filled.data(), [&](std::int64_t Offset, std::size_t Size, std::uint8_t* Into) {
    readBytes += Size;
    std::memcpy(Into, file.data() + Offset, Size);
  });
  EXPECT_EQ(0, std::memcmp(filled.data(), file.data(), filled.size()));
  EXPECT_EQ(readBytes, kEngineChecks ? 800u : 500u);
  known.ShortenLast(0);
  EXPECT_TRUE(known.Empty());
  EXPECT_EQ(*budget, 1000);
}

}  // namespace
}  // namespace orvane
