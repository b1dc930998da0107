// Memory files: block layout, handle positions, cuts, seeks, byte-range locks
// and refusal of bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/memory_file.h"
#include "dbengine/core/spare_slabs.h"

namespace orvane {
namespace {

// Byte i is Seed + i * 7 modulo 256, so Pattern(4, 1) is 1, 8, 15, 22. As 7 is odd, the values
// repeat only after 256 bytes, and a read that is off by a few bytes shows up as a mismatch. A
// shorter pattern is the beginning of a longer one with the same seed.
std::vector<std::uint8_t> Pattern(std::size_t Count, std::uint8_t Seed) {
  std::vector<std::uint8_t> bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(Seed + i * 7);
  return bytes;
}

// Gives a test its own memory file with one open handle. The first handle of a new file is
// numbered 1, and the tests below count on that when they expect 2 or 3 for later ones.
class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Handle = File.CreateFile();
    ASSERT_EQ(Handle, 1);
  }

  // Writes Count pattern bytes at the start and leaves the position there.
  void Fill(std::int32_t Count) {
    const auto bytes = Pattern(static_cast<std::size_t>(Count), 1);
    ASSERT_EQ(File.Seek(Handle, 0, kFileSeekFromStart), 0);
    // The write moves the handle's position on: after Fill(100) it stands at 100, which several
    // tests rely on. A failed ASSERT leaves only Fill, and the calling test goes on.
    ASSERT_EQ(File.Write(Handle, bytes.data(), Count), Count);
  }

  TMemoryFile File{nullptr, "Memory/t.dat"};
  std::int32_t Handle = 0;
};

TEST_F(MemoryFileTest, ReadStopsAtTheEndAndAdvancesByWhatItRead) {
  Fill(100);
  std::uint8_t buffer[10] = {};
  // Five bytes are left from 95 to the end at 100, so the ten asked for come back as 5 and the
  // position moves by 5.
  ASSERT_EQ(File.Seek(Handle, 95, kFileSeekFromStart), 95);
  EXPECT_EQ(File.Read(Handle, buffer, 10), 5);
  EXPECT_EQ(File.HandlePosition(Handle), 100);
  const auto expected = Pattern(100, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5),
            std::vector<std::uint8_t>(expected.begin() + 95, expected.end()));

  // At the end a read answers 0, not the -1 of a bad argument.
  EXPECT_EQ(File.Read(Handle, buffer, 10), 0);
  // A position may lie beyond the end. Reading there gives 0 bytes and leaves the position at 250
  // instead of pulling it back to the size.
  ASSERT_EQ(File.Seek(Handle, 250, kFileSeekFromStart), 250);
  EXPECT_EQ(File.Read(Handle, buffer, 10), 0);
  EXPECT_EQ(File.HandlePosition(Handle), 250);
}

TEST_F(MemoryFileTest, WriteAcrossABlockBoundaryReadsBackUnchanged) {
  const auto bytes = Pattern(1000, 3);
  // Starting 300 bytes before the end of the first block puts 300 of the 1000 bytes there and 700
  // in the second. Hence the size of one block plus 700 and the capacity of two blocks.
  ASSERT_EQ(File.Seek(Handle, kMemoryFileBlockSize - 300, kFileSeekFromStart),
            kMemoryFileBlockSize - 300);
  ASSERT_EQ(File.Write(Handle, bytes.data(), 1000), 1000);
  EXPECT_EQ(File.GetSize(), kMemoryFileBlockSize + 700);
  EXPECT_EQ(File.Capacity(), 2 * kMemoryFileBlockSize);

  std::vector<std::uint8_t> back(1000);
  // The end is at one block plus 700, so going back 1000 lands where the write began.
  ASSERT_EQ(File.Seek(Handle, -1000, kFileSeekFromEnd), kMemoryFileBlockSize - 300);
  ASSERT_EQ(File.Read(Handle, back.data(), 1000), 1000);
  EXPECT_EQ(back, bytes);

  // The bytes before the write were never written: zero.
  std::vector<std::uint8_t> head(16, 0xFF);
  ASSERT_EQ(File.Seek(Handle, 0, kFileSeekFromStart), 0);
  ASSERT_EQ(File.Read(Handle, head.data(), 16), 16);
  EXPECT_EQ(head, std::vector<std::uint8_t>(16, 0));
}

TEST_F(MemoryFileTest, OneByteAtTheSecondBlockGrowsCapacityByWholeBlocks) {
  const std::uint8_t byte = 0x5A;
  ASSERT_EQ(File.Seek(Handle, kMemoryFileBlockSize, kFileSeekFromStart), kMemoryFileBlockSize);
  ASSERT_EQ(File.Write(Handle, &byte, 1), 1);
  // Plain numbers here pin the block size to 65536: a byte at offset 65536 makes the size 65537
  // and needs a second block.
  EXPECT_EQ(File.Capacity(), 131072);
  EXPECT_EQ(File.GetSize(), 65537);
}

TEST_F(MemoryFileTest, SeekFromEachOrigin) {
  Fill(100);
  // The seeks build on one another: 100 - 4 is 96, then 96 + 10 is 106, past the end and still
  // accepted.
  EXPECT_EQ(File.Seek(Handle, -4, kFileSeekFromEnd), 96);
  EXPECT_EQ(File.Seek(Handle, 10, kFileSeekFromCurrent), 106);
  EXPECT_EQ(File.Seek(Handle, 7, kFileSeekFromStart), 7);
}

TEST_F(MemoryFileTest, CutDropsTheTailAndALaterWriteBeyondTheEndLeavesZeros) {
  Fill(1000);
  ASSERT_EQ(File.Seek(Handle, 10, kFileSeekFromStart), 10);
  // A write of zero bytes sets the file's size to the handle's position, here from 1000 down to
  // 10. A null buffer is allowed because nothing is read from it.
  ASSERT_EQ(File.Write(Handle, nullptr, 0), 0);
  EXPECT_EQ(File.GetSize(), 10);
  EXPECT_EQ(File.Capacity(), kMemoryFileBlockSize);  // never shrinks except to 0

  const std::uint8_t byte = 0x77;
  // The byte at 500 takes the file over offsets 10 to 499, which held pattern bytes before the
  // cut. Those 490 bytes must read as zeros.
  ASSERT_EQ(File.Seek(Handle, 500, kFileSeekFromStart), 500);
  ASSERT_EQ(File.Write(Handle, &byte, 1), 1);
  // Filled with 0xFF so that the zeros compared below can only come from the read.
  std::vector<std::uint8_t> gap(490, 0xFF);
  ASSERT_EQ(File.Seek(Handle, 10, kFileSeekFromStart), 10);
  ASSERT_EQ(File.Read(Handle, gap.data(), 490), 490);
  EXPECT_EQ(gap, std::vector<std::uint8_t>(490, 0)) << "the cut-off bytes came back";

  // A cut beyond the end grows the file over cut-off bytes: zeros too.
  Fill(1000);
  ASSERT_EQ(File.Seek(Handle, 10, kFileSeekFromStart), 10);
  ASSERT_EQ(File.Write(Handle, nullptr, 0), 0);
  // The same zero-byte write grows the file when the position is past the end: from 10 to 800,
  // which exposes 790 bytes that held the pattern.
  ASSERT_EQ(File.Seek(Handle, 800, kFileSeekFromStart), 800);
  ASSERT_EQ(File.Write(Handle, nullptr, 0), 0);
  EXPECT_EQ(File.GetSize(), 800);
  std::vector<std::uint8_t> grown(790, 0xFF);
  ASSERT_EQ(File.Seek(Handle, 10, kFileSeekFromStart), 10);
  ASSERT_EQ(File.Read(Handle, grown.data(), 790), 790);
  EXPECT_EQ(grown, std::vector<std::uint8_t>(790, 0)) << "a cut beyond the end showed cut-off bytes";
}

TEST_F(MemoryFileTest, CreateFileEmptiesTheBlocks) {
  // 70000 bytes take two blocks, so the capacity of 0 below shows that both were let go.
  Fill(70000);
  File.CloseFile(Handle);
  const std::int32_t again = File.CreateFile();
  // Emptying the file does not restart the numbering of handles.
  EXPECT_EQ(again, 2);
  EXPECT_EQ(File.GetSize(), 0);
  EXPECT_EQ(File.Capacity(), 0);
}

TEST_F(MemoryFileTest, HandlesKeepTheirOwnPositionsAndNumbersAreNotReused) {
  Fill(100);
  const std::int32_t second = File.OpenFile();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(File.OpenCount(), 2);
  EXPECT_EQ(File.HandlePosition(second), 0);
  EXPECT_EQ(File.HandlePosition(Handle), 100);

  std::uint8_t byte = 0;
  // Reads through the second handle's own position, 0, although the first handle stands at 100.
  ASSERT_EQ(File.Read(second, &byte, 1), 1);
  EXPECT_EQ(byte, Pattern(1, 1)[0]);

  File.CloseFile(Handle);
  File.CloseFile(Handle);  // unknown now: ignored
  EXPECT_EQ(File.OpenCount(), 1);
  // One handle is open at this point, yet the next number is 3: numbers come from a running count,
  // not from the number of open handles.
  EXPECT_EQ(File.OpenFile(), 3);
}

TEST_F(MemoryFileTest, ContentOutlivesEveryHandle) {
  Fill(300);
  File.CloseFile(Handle);
  EXPECT_EQ(File.OpenCount(), 0);
  // The blocks belong to the file object, not to a handle. The new handle starts at position 0, so
  // the whole content can be read without a seek.
  const std::int32_t handle = File.OpenFile();
  std::vector<std::uint8_t> back(300);
  ASSERT_EQ(File.Read(handle, back.data(), 300), 300);
  EXPECT_EQ(back, Pattern(300, 1));
}

TEST_F(MemoryFileTest, SetCapacityRoundsUpAndOnlyShrinksToZero) {
  EXPECT_TRUE(File.SetCapacity(1));
  EXPECT_EQ(File.Capacity(), kMemoryFileBlockSize);
  EXPECT_TRUE(File.SetCapacity(kMemoryFileBlockSize + 1));
  EXPECT_EQ(File.Capacity(), 2 * kMemoryFileBlockSize);
  // A request below the current capacity succeeds and changes nothing; 0 is the one value that
  // gives blocks back.
  EXPECT_TRUE(File.SetCapacity(5));
  EXPECT_EQ(File.Capacity(), 2 * kMemoryFileBlockSize);
  EXPECT_TRUE(File.SetCapacity(0));
  EXPECT_EQ(File.Capacity(), 0);
  EXPECT_FALSE(File.SetCapacity(kMaxMemoryFileSize + 1));
  EXPECT_EQ(File.Capacity(), 0);
}

// Blocks a memory file lets go (created again or destroyed) stay with the
// process as spare slabs, and the next file that grows takes them first; a
// block that held bytes before reads as zeros where nothing was written,
// whether a write or a cut took the file over it.
TEST_F(MemoryFileTest, BlocksLetGoServeTheNextFileThatGrows) {
  // Unsigned like SpareSlabBytes, so the sums and comparisons below do not mix signed and unsigned
  // values.
  constexpr std::size_t kBlock = kMemoryFileBlockSize;
  struct TCase {
    std::int64_t At;
    std::int32_t Written;  // bytes written at At; 0: a cut at At
  };
  const TCase cases[] = {
      {2 * kMemoryFileBlockSize - 50, 100},
      {2 * kMemoryFileBlockSize + 10, 0},
      {kMemoryFileBlockSize, 0},
      {3 * kMemoryFileBlockSize - 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.At);
    Fill(3 * kMemoryFileBlockSize);
    // Taken after Fill and used as a base, since the spare slabs belong to the process and earlier
    // tests or rounds may have left some.
    const std::size_t spares = SpareSlabBytes();
    File.CloseFile(Handle);
    // Creating the file again lets its three blocks go. Handle must take the new number, or the
    // next round's Fill would write through a closed one.
    Handle = File.CreateFile();
    EXPECT_EQ(SpareSlabBytes(), spares + 3 * kBlock);
    // Rounds the end of the new file up to whole blocks. The cases give 3, 3, 1 and 3 blocks: the
    // cut at exactly one block needs no second one and leaves two of the three spares unused.
    const std::size_t blocks = static_cast<std::size_t>((c.At + c.Written + kBlock - 1) / kBlock);
    {
      // The inner scope destroys this file before the last check, which expects its blocks to be
      // spares again.
      TMemoryFile next{nullptr, "Memory/u.dat"};
      const std::int32_t handle = next.CreateFile();
      const auto bytes = Pattern(static_cast<std::size_t>(c.Written), 9);
      ASSERT_EQ(next.Seek(handle, c.At, kFileSeekFromStart), c.At);
      ASSERT_EQ(next.Write(handle, c.Written > 0 ? bytes.data() : nullptr, c.Written), c.Written);
      EXPECT_EQ(next.Capacity(), static_cast<std::int64_t>(blocks * kBlock));
      EXPECT_EQ(SpareSlabBytes(), spares + (3 - blocks) * kBlock);
      // Zeros up to At, then the written bytes. The reused blocks still held Fill's pattern when
      // they were let go, so a missing wipe shows up here.
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(c.At) + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), expected.end() - static_cast<std::ptrdiff_t>(bytes.size()));
      std::vector<std::uint8_t> back(expected.size(), 0xFF);
      ASSERT_EQ(next.Seek(handle, 0, kFileSeekFromStart), 0);
      ASSERT_EQ(next.Read(handle, back.data(), static_cast<std::int32_t>(back.size())),
                static_cast<std::int32_t>(back.size()));
      EXPECT_EQ(back, expected);
    }
    EXPECT_EQ(SpareSlabBytes(), spares + 3 * kBlock);
  }
}

// Bad arguments answer -1 (or 0 for an unknown handle) and change nothing.
TEST_F(MemoryFileTest, BadArgumentsAreRefusedWithoutChange) {
  Fill(100);
  std::uint8_t buffer[8] = {};
  const std::uint8_t byte = 1;

  // A negative count is refused even with a good buffer, and a null buffer is refused once the
  // count is above 0.
  EXPECT_EQ(File.Read(Handle, buffer, -1), -1);
  EXPECT_EQ(File.Write(Handle, buffer, -5), -1);
  EXPECT_EQ(File.Read(Handle, nullptr, 4), -1);
  EXPECT_EQ(File.Write(Handle, nullptr, 4), -1);

  // 100 - 101 is -1, a position before the start.
  EXPECT_EQ(File.Seek(Handle, -101, kFileSeekFromEnd), -1);
  EXPECT_EQ(File.Seek(Handle, -1, kFileSeekFromStart), -1);
  EXPECT_EQ(File.Seek(Handle, 0, 7), -1);
  // 100 + INT64_MAX does not fit in 64 bits, so the sum has to be refused before it wraps around.
  EXPECT_EQ(File.Seek(Handle, INT64_MAX, kFileSeekFromEnd), -1);
  EXPECT_EQ(File.HandlePosition(Handle), 100);

  // Beyond the size limit of a memory file.
  ASSERT_EQ(File.Seek(Handle, kMaxMemoryFileSize, kFileSeekFromStart), kMaxMemoryFileSize);
  // Seeking to or past the size limit is allowed; it is the growth that fails. One byte at the
  // limit would make the file one byte too large, and a cut beyond it is refused in the same way.
  EXPECT_EQ(File.Write(Handle, &byte, 1), -1);
  ASSERT_EQ(File.Seek(Handle, kMaxMemoryFileSize + 10, kFileSeekFromStart), kMaxMemoryFileSize + 10);
  EXPECT_EQ(File.Write(Handle, nullptr, 0), -1);
  EXPECT_EQ(File.GetSize(), 100);
  EXPECT_EQ(File.Capacity(), kMemoryFileBlockSize);

  // Unknown handles.
  EXPECT_EQ(File.Read(99, buffer, 4), 0);
  EXPECT_EQ(File.Write(99, &byte, 1), 0);
  EXPECT_EQ(File.Seek(99, 5, kFileSeekFromStart), 0);
  EXPECT_EQ(File.GetSize(), 100);
}

// One lock or unlock call and its expected answer. The steps run in order on one file, so a row
// depends on the ranges the rows before it left.
struct TRegionStep {
  bool Lock;
  std::int64_t Offset;
  std::int64_t Length;
  bool Expected;
};

TEST(MemoryFileRegions, OverlappingRangesAreRefusedAndUnlockNamesTheStart) {
  TMemoryFile file(nullptr, "m");
  // Ranges run from Offset to Offset + Length - 1. In the last row that sum would overflow, so the
  // range is refused, as are an empty one and one with a negative start.
  const TRegionStep steps[] = {
      {true, 100, 10, true},    // 100..109
      {true, 105, 10, false},   // overlaps the end of 100..109
      {true, 110, 10, true},    // 110..119 touches but does not overlap
      {true, 100, 10, false},   // same start
      {true, 95, 6, false},     // 95..100 overlaps the start
      {true, 95, 5, true},      // 95..99
      {false, 100, 1, true},    // any length releases the range at 100
      {false, 100, 10, false},  // released already
      {true, 100, 10, true},    // free again
      {false, 111, 1, false},   // not a start
      {true, 0, 0, false},      // not a range
      {true, -5, 10, false},
      {true, INT64_MAX, 2, false},
  };
  for (const TRegionStep& step : steps) {
    const bool result = step.Lock ? file.LockRegion(step.Offset, step.Length)
                                  : file.UnlockRegion(step.Offset, step.Length);
    EXPECT_EQ(result, step.Expected) << (step.Lock ? "lock " : "unlock ") << step.Offset << " +"
                                     << step.Length;
  }
  int index = -1;
  EXPECT_TRUE(file.FindRegion(110, index));
  EXPECT_EQ(index, 2);  // 95, 100, 110
  // On a miss the index is the place the start would take in the sorted list: 95, 100 and 110 come
  // before 200, so it is 3.
  EXPECT_FALSE(file.FindRegion(200, index));
  EXPECT_EQ(index, 3);
}

TEST(MemoryFileRegions, EnclosingRangesAbsorbTheirInsidesAndPartsSplitThemAgain) {
  TMemoryFile file(nullptr, "m");
  for (const std::int64_t start : {100, 105, 150}) ASSERT_TRUE(file.LockRegion(start, 1));
  ASSERT_TRUE(file.LockRegion(50, 10));  // 50..59
  enum TOp { kEnclose, kPart, kLock };
  struct TStep {
    TOp Op;
    std::int64_t Offset, Length;
    // The number of ranges the caller expects inside the new one. With 100, 105 and 150 locked,
    // enclosing 100..199 fails for 2 and succeeds for 3.
    std::size_t Enclosed;
    bool Expected;
  };
  // Rows depend on those before them. After the enclosing lock, unlocking a part at the start
  // moves the start to 105, a part in the middle leaves two ranges, and a part at the end shortens
  // the range to 130..198. The freed bytes can be locked again.
  const TStep steps[] = {
      {kEnclose, 100, 100, 2, false},  // three ranges lie inside
      {kEnclose, 55, 100, 4, false},   // 50..59 reaches out of it
      {kEnclose, 100, 100, 3, true},   // 100..199
      {kLock, 199, 1, 0, false},
      {kPart, 190, 20, 0, false},      // reaches past the range
      {kPart, 100, 5, 0, true},        // 105..199 left
      {kPart, 120, 10, 0, true},       // 105..119 and 130..199
      {kLock, 104, 1, 0, true},
      {kLock, 119, 1, 0, false},
      {kLock, 120, 10, 0, true},
      {kLock, 130, 1, 0, false},
      {kPart, 199, 1, 0, true},        // 130..198
      {kLock, 199, 1, 0, true},
      {kPart, 200, 1, 0, false},       // a range of its own, not a part of one
      {kEnclose, 300, 10, 0, true},    // nothing inside
      {kPart, 300, 10, 0, true},
      {kPart, 300, 10, 0, false},
      {kEnclose, -1, 10, 0, false},
      {kPart, 10, 0, 0, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.Op << " " << step.Offset << " +" << step.Length);
    switch (step.Op) {
      case kEnclose: EXPECT_EQ(file.LockRegionEnclosing(step.Offset, step.Length, step.Enclosed), step.Expected); break;
      case kPart: EXPECT_EQ(file.UnlockRegionPart(step.Offset, step.Length), step.Expected); break;
      case kLock: EXPECT_EQ(file.LockRegion(step.Offset, step.Length), step.Expected); break;
    }
  }
  int index = -1;
  // These are the starts left after the steps. 100 is gone because its range now begins at 105,
  // and 300 because the part unlocked there was the whole range.
  for (const std::int64_t start : {50, 104, 105, 120, 130, 199}) EXPECT_TRUE(file.FindRegion(start, index)) << start;
  EXPECT_FALSE(file.FindRegion(100, index));
}

TEST(MemoryFileRegions, ManyRegionsStaySortedForSearch) {
  TMemoryFile file(nullptr, "m");
  // Insert 10,000 one-byte regions at even offsets in reverse order.
  for (std::int64_t i = 9999; i >= 0; --i) ASSERT_TRUE(file.LockRegion(i * 2, 1));
  // Region i starts at 2 * i, so its index must be i although the regions were added from the
  // highest start down. An unsorted list would break the search.
  for (std::int64_t i = 0; i < 10000; ++i) {
    int index = -1;
    ASSERT_TRUE(file.FindRegion(i * 2, index));
    ASSERT_EQ(index, i);
    ASSERT_FALSE(file.LockRegion(i * 2, 1));
  }
  EXPECT_TRUE(file.LockRegion(1, 1));  // the odd bytes are free
}

}  // namespace
}  // namespace orvane
