// The engine's compression entry points: zlib by default, the registered
// hooks otherwise, and every failure as engine error 15001 or 15002.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "dbengine/core/compression_hooks.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/error_code_of.h"

namespace orvane {
namespace {

using testing::CodeOf;

using TBytes = std::vector<std::uint8_t>;

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. Such bytes
// barely compress, which exercises packed output about as long as its input.
TBytes RandomBytes(std::size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  TBytes Bytes(Size);
  for (auto& B : Bytes) B = static_cast<std::uint8_t>(Random());
  return Bytes;
}

// Repeats one line until Size bytes are filled. The index counts bytes, not characters, so the end
// may fall inside a multi-byte letter. The repetition is what makes the tenfold size check further
// down reachable.
TBytes Text(std::size_t Size) {
  const std::string Line = "Zażółć gęślą jaźń; record 0001 in table kontakty\n";
  TBytes Bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) Bytes[i] = static_cast<std::uint8_t>(Line[i % Line.size()]);
  return Bytes;
}

TEST(DefaultCompression, RoundTripsAndWritesOneZlibStream) {
  // The cases cover empty input, a single byte, repetitive text, bytes that do not shrink, and
  // level 0, where zlib stores without compressing.
  const struct {
    TBytes Data;
    int Level;
  } cases[] = {{{}, 6},           {{42}, 1},
               {Text(100000), 6}, {Text(65536), 9},
               {RandomBytes(70000, 1), 6}, {RandomBytes(300, 2), 0}};
  const TEngineHooks Hooks{};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Data.size() << " bytes at level " << c.Level);
    TBytes Packed, Unpacked;
    Compress(Hooks, c.Data.data(), c.Data.size(), Packed, c.Level);
    // Even empty input yields a two-byte header and a four-byte Adler-32 trailer. The assertion
    // also guards the two index reads that follow.
    ASSERT_GE(Packed.size(), 6u);
    // The first two bytes, read as a big-endian number, must be a multiple of 31. For example 0x78
    // 0x9C is 30876, which is 31 * 996.
    EXPECT_EQ((Packed[0] << 8 | Packed[1]) % 31, 0) << "zlib header check";
    EXPECT_EQ(Packed[0] & 0x0F, 8) << "deflate method";
    // zlib's one-call reader accepts it as a complete stream.
    TBytes Check(c.Data.size() + 1);
    // On entry CheckSize is the room available, on return the length written. The spare byte keeps
    // the buffer non-empty for the empty case and lets output that is one byte too long show up as
    // a mismatch.
    uLongf CheckSize = Check.size();
    ASSERT_EQ(Z_OK, uncompress(Check.data(), &CheckSize, Packed.data(), Packed.size()));
    Check.resize(CheckSize);
    EXPECT_EQ(Check, c.Data);
    Decompress(Hooks, Packed.data(), Packed.size(), Unpacked);
    EXPECT_EQ(Unpacked, c.Data);
  }
  TBytes Small;
  const TBytes Data = Text(100000);
  Compress(Hooks, Data.data(), Data.size(), Small, 9);
  EXPECT_LT(Small.size(), Data.size() / 10);
}

TEST(DefaultCompression, DamagedInputRaises15002) {
  const TEngineHooks Hooks{};
  TBytes Packed;
  const TBytes Data = Text(5000);
  Compress(Hooks, Data.data(), Data.size(), Packed, 6);
  // Half of the stream loses the end of the data as well as the checksum.
  TBytes Cut(Packed.begin(), Packed.begin() + Packed.size() / 2);
  TBytes Flipped = Packed;
  Flipped[Flipped.size() - 1] ^= 0xFF;  // Adler-32 no longer matches
  const TBytes Garbage = RandomBytes(1000, 3);
  const TBytes Empty;
  for (const TBytes* Input : std::initializer_list<const TBytes*>{&Cut, &Flipped, &Garbage, &Empty}) {
    // Out starts with stale bytes, so the emptiness check proves that a failed call clears it.
    TBytes Out{1, 2, 3};
    EXPECT_EQ(ORVANE_UNCOMPRESS, CodeOf([&] { Decompress(Hooks, Input->data(), Input->size(), Out); }));
    EXPECT_TRUE(Out.empty());
  }
}

TEST(DefaultCompression, BadLevelRaises15001) {
  const TEngineHooks Hooks{};
  const TBytes Data = Text(100);
  TBytes Out;
  // zlib levels end at 9 and start at -1 for the default, so 12 and -7 miss the range on either
  // side.
  EXPECT_EQ(ORVANE_COMPRESS, CodeOf([&] { Compress(Hooks, Data.data(), Data.size(), Out, 12); }));
  // The lambda returns an empty string if nothing is thrown, which fails the comparison. The
  // temporary string lives until the whole expression ends, so its c_str stays valid.
  EXPECT_STREQ("ORVANE Engine Error # 15001 Error compressing data", [&] {
    try {
      Compress(Hooks, Data.data(), Data.size(), Out, -7);
    } catch (const EORVANEEngineError& E) {
      return std::string(E.what());
    }
    return std::string();
  }().c_str());
}

TEST(DefaultCompression, OutputBoundIsEnforced) {
  const TEngineHooks Hooks{};
  const TBytes Data = Text(65536);
  TBytes Packed, Out;
  Compress(Hooks, Data.data(), Data.size(), Packed, 6);
  // The bound is inclusive: 65536 bytes pass with a bound of 65536 and fail with 65535.
  Decompress(Hooks, Packed.data(), Packed.size(), Out, 65536);
  EXPECT_EQ(Out, Data);
  EXPECT_EQ(ORVANE_UNCOMPRESS,
            CodeOf([&] { Decompress(Hooks, Packed.data(), Packed.size(), Out, 65535); }));
  // A stream that inflates far beyond the bound stops at the bound.
  const TBytes Zeros(8u << 20, 0);
  Compress(Hooks, Zeros.data(), Zeros.size(), Packed, 9);
  EXPECT_EQ(ORVANE_UNCOMPRESS,
            CodeOf([&] { Decompress(Hooks, Packed.data(), Packed.size(), Out, 1u << 20); }));
}

TEST(CompressionHooks, RegisteredHooksReplaceZlibAndTheirFailuresAreMapped) {
  TEngineHooks Hooks;
  int LevelSeen = -1;
  Hooks.OnCompress = [&](const std::uint8_t* Buffer, std::size_t Size, int Level, TBytes& Out) {
    LevelSeen = Level;
    Out.assign(Buffer, Buffer + Size);
    Out.push_back('!');
  };
  Hooks.OnDecompress = [](const std::uint8_t* Buffer, std::size_t Size, TBytes& Out) {
    // The size test must come first, since Size - 1 would wrap around for an empty buffer.
    if (Size == 0 || Buffer[Size - 1] != '!') throw std::runtime_error("not mine");
    Out.assign(Buffer, Buffer + Size - 1);
  };
  const TBytes Data{'a', 'b'};
  TBytes Packed, Unpacked;
  Compress(Hooks, Data.data(), Data.size(), Packed, 4);
  EXPECT_EQ(LevelSeen, 4);
  EXPECT_EQ(Packed, TBytes({'a', 'b', '!'}));
  Decompress(Hooks, Packed.data(), Packed.size(), Unpacked);
  EXPECT_EQ(Unpacked, Data);
  // Data ends in 'b', so the hook throws its runtime_error, and the caller sees the engine code
  // instead.
  EXPECT_EQ(ORVANE_UNCOMPRESS, CodeOf([&] { Decompress(Hooks, Data.data(), Data.size(), Unpacked); }));
  // The hook returns two bytes against a bound of one, so the bound holds for hook output too.
  EXPECT_EQ(ORVANE_UNCOMPRESS, CodeOf([&] { Decompress(Hooks, Packed.data(), Packed.size(), Unpacked, 1); }));

  Hooks.OnCompress = [](const std::uint8_t*, std::size_t, int, TBytes&) { throw std::bad_alloc(); };
  EXPECT_EQ(ORVANE_COMPRESS, CodeOf([&] { Compress(Hooks, Data.data(), Data.size(), Packed, 6); }));
}

}  // namespace
}  // namespace orvane
