// The BLOB file: block layout at the size boundaries, the free-block chain,
// compressed values, revisions and the re-read after another writer, chains
// damaged on disk, header checks and repair, encryption.
#include "dbengine/core/blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/records.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/process_io_counts.h"
#include "dbengine/core/tests/table_file_set.h"

namespace orvane {
namespace {

using testing::MakeField;
using testing::TTableFileSet;
using testing::TTempFolder;
using testing::TTestEngine;
using TBytes = std::vector<std::uint8_t>;

// A block opens with 18 bytes of its own: prior link at 0, next link at 4, used bytes at 8,
// revision at 10 and value size at 14. That leaves 512 - 18 = 494 bytes for data, so 494 bytes
// take one block and 495 take two.
constexpr std::uint32_t kBlockSize = 512;
constexpr std::size_t kBlockData = kBlockSize - 18;

// Fields: 1 "Nazwa" string 20, 2 "Opis" memo, 3 "Obraz" graphic compressed
// at level 6.
std::vector<TFieldDescriptor> Fields() {
  std::vector<TFieldDescriptor> fields = {MakeField(1, "Nazwa", dtString, 20),
                                          MakeField(2, "Opis", dtBlob, 0, stMemo),
                                          MakeField(3, "Obraz", dtBlob, 0, stGraphic)};
  fields[2].Compression = 6;
  testing::LayOut(fields);
  return fields;
}

// The i / 7 term keeps the bytes from repeating every 256: with Seed 1, byte 0 is 1 and byte 256
// is 1 + 0 + 36 = 37. Blocks read back in the wrong order or twice therefore show up in a
// comparison.
TBytes Pattern(std::size_t Size, std::uint8_t Seed = 1) {
  TBytes bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<std::uint8_t>(Seed + i * 31 + i / 7);
  return bytes;
}

// Returns 0 when Action throws nothing, so a missing error fails the comparison with the expected
// code. Other exception types pass through and fail the test by themselves.
std::uint16_t ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EORVANEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// A file that can't be opened gives an empty vector, not an error, so callers check the size or
// content.
TBytes ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters when Bytes is shorter than the file on disk; otherwise the old tail would
// stay behind it.
void WriteBytes(const std::string& Path, const TBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Sets made by one test share the same base path, so a set closed by a test can be opened again
// through a second object that starts with nothing cached.
class BlobFileTest : public ::testing::Test {
 protected:
  // Only builds the object. The caller still has to call Open or Create, which lets tests open the
  // data file and the BLOB file one at a time.
  std::unique_ptr<TTableFileSet> NewSet() {
    return std::make_unique<TTableFileSet>(Env.Engine, &Env.Session, Folder.File("zdjecia"));
  }
  std::unique_ptr<TTableFileSet> CreateSet(const std::string& Password = {}) {
    auto set = NewSet();
    set->Create(Fields(), 1024, kBlockSize, Password);
    return set;
  }
  std::string BlobPath() const { return Folder.File("zdjecia.blb"); }

  const TFieldDescriptor& Field(TTableFileSet& Set, int Number) { return *Set.Data.GetFieldDescriptor(Number); }

  // Stores Value for field Number under a new revision along the chain at
  // First (updated).
  std::int32_t Store(TTableFileSet& Set, int Number, const TBytes& Value, std::int32_t& First) {
    // The revision is drawn before the write because the blocks are stamped with it. A record that
    // refers to the chain must carry the same number, hence the return value. First is 0 for a new
    // chain; any other value makes the write follow the chain that starts there.
    const std::int32_t revision = Set.Data.NextBlobRevision();
    EXPECT_TRUE(WriteBlobChain(Set.Blob, &Set.Cursor, Field(Set, Number), Value, revision, First));
    return revision;
  }

  // The chain's stored bytes, read back.
  TBytes Chain(TTableFileSet& Set, std::int32_t First, std::int32_t Revision) {
    TBytes stored;
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
    // After a failure the caller still gets whatever was read.
    EXPECT_EQ(ReadBlobChain(Set.Blob, &Set.Cursor, First, Revision, stored), TBlobChainRead::Read);
    return stored;
  }

  // An opened value of field 2 on the chain at First under Revision, not loaded.
  std::unique_ptr<TBlobBuffer> ValueOf(TTableFileSet& Set, std::int32_t First, std::int32_t Revision) {
    // Field, first block and revision are set by hand, as no record is involved. Bytes stays empty
    // until the value is loaded.
    auto blob = std::make_unique<TBlobBuffer>(&Set.Cursor, nullptr);
    blob->Field = Field(Set, 2);
    blob->FirstBlock = First;
    blob->Revision = Revision;
    return blob;
  }

  // The pin is given back before the reference is returned, so the reference holds only while the
  // block stays in the cache: use it at once. The call also brings the block into the cache, which
  // some tests use for just that effect.
  TBlock& Block(TTableFileSet& Set, std::int32_t Number) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(Set.Blob.GetBuffer(&Set.Cursor, 0, Number, false, 0, buffer));
    Set.Blob.ReleaseBuffer(buffer);
    return *static_cast<TBlock*>(buffer);
  }

  // A record whose field Number refers to First under Revision.
  TBytes FieldData(TTableFileSet& Set, int Number, std::int32_t First, std::int32_t Revision) {
    // The result starts at the field area of the record image, so field offsets are reduced by
    // record_image::FieldData.
    TBytes data(Set.Data.GetRecordSize() - record_image::FieldData, 0);
    const std::size_t area = Field(Set, Number).Offset - record_image::FieldData;
    // A BLOB field is a flag byte, 1 for a value present, then the first block and the revision,
    // four bytes each. First 1 under revision 7 gives 01, 01 00 00 00, 07 00 00 00.
    data[area] = 1;
    StoreLE32(data.data() + area + 1, static_cast<std::uint32_t>(First));
    StoreLE32(data.data() + area + 5, static_cast<std::uint32_t>(Revision));
    return data;
  }

  TTempFolder Folder;
  TTestEngine Env;
};

// 494 bytes fill block 1 exactly and the next new block is 2. 495 bytes then take blocks 2 and 3,
// the last with a single used byte, and the next new block is 4.
TEST_F(BlobFileTest, ValuesFillWholeBlocksAndTheFirstCarriesTheSize) {
  auto set = CreateSet();
  std::int32_t first = 0;
  std::int32_t revision = Store(*set, 2, Pattern(494), first);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 2);
  EXPECT_EQ(Chain(*set, first, revision), Pattern(494));

  std::int32_t second = 0;
  revision = Store(*set, 2, Pattern(495, 9), second);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 4);
  set->Flush();
  set->Close();

  const TBytes bytes = ReadBytes(BlobPath());
  // Header of 512 bytes plus three blocks, 2048 bytes. Block N starts at 512 + (N - 1) * 512, so
  // block 2 is at 1024.
  ASSERT_EQ(bytes.size(), 512u + 3 * kBlockSize);
  const std::uint8_t* b2 = bytes.data() + 512 + 1 * kBlockSize;
  const std::uint8_t* b3 = bytes.data() + 512 + 2 * kBlockSize;
  EXPECT_EQ(LoadLE32(b2 + 0), 0u);    // prior
  EXPECT_EQ(LoadLE32(b2 + 4), 3u);    // next
  EXPECT_EQ(LoadLE16(b2 + 8), 494);   // used
  EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(b2 + 10)), revision);
  EXPECT_EQ(LoadLE32(b2 + 14), 495u);  // size of the value
  EXPECT_EQ(LoadLE32(b3 + 0), 2u);
  EXPECT_EQ(LoadLE32(b3 + 4), 0u);
  EXPECT_EQ(LoadLE16(b3 + 8), 1);
  // Blocks after the first carry 0 here; the size of the value stands in the first block alone.
  EXPECT_EQ(LoadLE32(b3 + 14), 0u);
  EXPECT_EQ(LoadLE32(bytes.data() + blob_header::NextBlockNo), 4u);

  auto reopened = NewSet();
  reopened->Open();
  EXPECT_EQ(Chain(*reopened, 2, revision), Pattern(495, 9));
}

// An empty value is told by first block 0, both when it is stored new and when it replaces a
// longer one.
TEST_F(BlobFileTest, AnEmptyValueTakesNoBlock) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, {}, first);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 1);
  // 1000 bytes take three blocks (494 + 494 + 12). Storing nothing over them frees blocks 1, 2 and
  // 3 in that order, so block 3 ends up at the head of the free chain.
  Store(*set, 2, Pattern(1000), first);
  Store(*set, 2, {}, first);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 3);
  TBytes stored = {1, 2};
  // With first block 0 there is no block to compare the revision 5 with, so the read succeeds. The
  // two bytes put in beforehand show that the output is cleared.
  EXPECT_EQ(ReadBlobChain(set->Blob, &set->Cursor, 0, 5, stored), TBlobChainRead::Read);
  EXPECT_TRUE(stored.empty());
}

// Freeing walks the value from its first block and puts each block at the head, which turns 1, 2,
// 3 into the free chain 3, 2, 1.
TEST_F(BlobFileTest, FreedBlocksAreReusedLastInFirstOut) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, Pattern(3 * kBlockData), first);
  ASSERT_EQ(set->Blob.GetNextBlockNo(), 4);
  ASSERT_TRUE(FreeBlobChain(set->Blob, &set->Cursor, first));
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 3);
  EXPECT_EQ(Block(*set, 3).GetNextBlock(), 2);
  EXPECT_EQ(Block(*set, 3).GetDataSize(), 0);

  std::int32_t one = 0;
  const std::int32_t revision = Store(*set, 2, Pattern(10), one);
  EXPECT_EQ(one, 3);
  // A block taken from the free chain must lose its free link. Otherwise the new value would run
  // on into block 2, which is still free.
  EXPECT_EQ(Block(*set, 3).GetNextBlock(), 0);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 2);
  set->Flush();
  set->Close();

  auto reopened = NewSet();
  reopened->Open();
  EXPECT_EQ(reopened->Blob.GetFirstFreeBlock(), 2);
  EXPECT_EQ(Chain(*reopened, 3, revision), Pattern(10));
  std::int32_t two = 0;
  // 495 bytes need two blocks and take 2, then 1. That empties the free chain, and the next new
  // block stays 4 because the file did not have to grow.
  Store(*reopened, 2, Pattern(kBlockData + 1), two);
  EXPECT_EQ(two, 2);
  EXPECT_EQ(Block(*reopened, 2).GetNextBlock(), 1);
  EXPECT_EQ(reopened->Blob.GetFirstFreeBlock(), 0);
  EXPECT_EQ(reopened->Blob.GetNextBlockNo(), 4);
}

// The short value stays in block 1 and frees 2 and 3. The four-block value then uses block 1,
// takes 3 and 2 from the free chain and adds only block 4, so the next new block is 5.
TEST_F(BlobFileTest, RewritingFollowsTheOldChainAndFreesItsRest) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, Pattern(3 * kBlockData), first);
  const std::int32_t revision = Store(*set, 2, Pattern(20, 4), first);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Block(*set, 1).GetNextBlock(), 0);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 3);
  EXPECT_EQ(Chain(*set, first, revision), Pattern(20, 4));
  const std::int32_t longer = Store(*set, 2, Pattern(4 * kBlockData, 5), first);
  EXPECT_EQ(Chain(*set, first, longer), Pattern(4 * kBlockData, 5));
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 5);
}

using testing::ReadCalls;

// A chain read through a cache smaller than the value: blocks that follow
// each other on file come in together, whatever order the chain takes, and
// a block changed in the cache is never replaced by its older image.
TEST_F(BlobFileTest, AChainReadThroughASmallCacheReadsFollowingBlocksTogether) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  // 16 buffers against a chain of 40 blocks: the value can't be held whole, so the read has to go
  // to the file.
  Env.Engine.MaxTableBlobBufferCount = 16;
  constexpr std::size_t kBlocks = 40;
  struct TCase {
    const char* Name;
    bool Descending;  // the chain reuses freed blocks, last first
    bool ChangedUnflushed;
    // Upper limit of read calls for the whole chain. 9 for 40 blocks can be met only by reading
    // several blocks at a time; 43 allows one read per block and three more.
    std::int64_t MaxReads;
  };
  const TCase cases[] = {
      {"blocks in chain order", false, false, 9},
      {"blocks in reverse order", true, false, static_cast<std::int64_t>(kBlocks) + 3},
      {"rewritten in the cache, not written", false, true, static_cast<std::int64_t>(kBlocks) + 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(BlobPath());
    auto set = CreateSet();
    std::int32_t first = 0;
    std::int32_t revision = Store(*set, 2, Pattern(kBlocks * kBlockData, 3), first);
    // Freeing blocks 1 to 40 leaves 40 at the head, so the second store runs 40, 39, down to 1.
    // First is reset to 0 so that the store allocates blocks instead of following the chain just
    // freed.
    if (c.Descending) {
      ASSERT_TRUE(FreeBlobChain(set->Blob, &set->Cursor, first));
      first = 0;
      revision = Store(*set, 2, Pattern(kBlocks * kBlockData, 7), first);
      ASSERT_EQ(first, static_cast<std::int32_t>(kBlocks));
      ASSERT_EQ(Block(*set, first).GetNextBlock(), first - 1);
    }
    set->Flush();
    set->Close();
    // A new set starts with an empty cache, so the reads counted below are not hidden by blocks
    // left from the store.
    auto reopened = NewSet();
    reopened->Open();
    // The seed tells which store was read: 3 for the first, 7 after the blocks were reused, 9
    // after the rewrite. An older image of a block would show up as bytes of another seed.
    TBytes expected = Pattern(kBlocks * kBlockData, c.Descending ? 7 : 3);
    if (c.ChangedUnflushed) {
      // The value rewritten along its chain, in the cache only.
      expected = Pattern(kBlocks * kBlockData, 9);
      revision = Store(*reopened, 2, expected, first);
    }
    const std::int64_t before = ReadCalls();
    EXPECT_EQ(Chain(*reopened, first, revision), expected);
    const std::int64_t reads = ReadCalls() - before;
    EXPECT_LE(reads, c.MaxReads);
    reopened->Close();
  }
}

// The size in the first block is that of the compressed bytes, not of the value: under 2000 for
// 20000 bytes. ReadBlobChain returns those bytes as stored; ReadBlobField also unpacks them.
TEST_F(BlobFileTest, CompressedFieldsStoreTheCompressedSize) {
  auto set = CreateSet();
  TBytes value(20000, 'x');
  for (std::size_t i = 0; i < value.size(); i += 97) value[i] = 'y';
  std::int32_t first = 0;
  const std::int32_t revision = Store(*set, 3, value, first);
  const std::uint32_t stored = Block(*set, first).GetBlobSize();
  EXPECT_LT(stored, value.size() / 10);
  EXPECT_EQ(Chain(*set, first, revision).size(), stored);

  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(set->Data, &set->Cursor, FieldData(*set, 3, first, revision), recNo));
  set->Flush();
  set->Close();
  auto reopened = NewSet();
  reopened->Open();
  TBytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(reopened->Data, &reopened->Cursor, recNo, image, stamp));
  TBytes read;
  ASSERT_TRUE(ReadBlobField(reopened->Blob, &reopened->Cursor, recNo, Field(*reopened, 3), image, read));
  EXPECT_EQ(read, value);
}

// The stale image names the old revision while the blocks carry a new one. ReadBlobField then
// reads the record again by its number and follows the revision found there, so the caller gets
// the new value rather than an error.
TEST_F(BlobFileTest, AValueRewrittenByAnotherWriterIsReadOnceMore) {
  auto set = CreateSet();
  std::int32_t first = 0;
  std::int32_t revision = Store(*set, 2, Pattern(1200), first);
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(set->Data, &set->Cursor, FieldData(*set, 2, first, revision), recNo));
  TBytes stale;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(set->Data, &set->Cursor, recNo, stale, stamp));

  // Another writer stores a new value along the same chain and posts it.
  revision = Store(*set, 2, Pattern(700, 3), first);
  ASSERT_TRUE(ModifyRecord(set->Data, &set->Cursor, recNo, stamp, FieldData(*set, 2, first, revision)));
  TBytes read;
  ASSERT_TRUE(ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 2), stale, read));
  EXPECT_EQ(read, Pattern(700, 3));

  // A block that carries another revision than the record, twice: damaged.
  TBytes current;
  ASSERT_TRUE(ReadRecord(set->Data, &set->Cursor, recNo, current, stamp));
  // The image is fresh this time, so reading the record again brings the same revision and the
  // mismatch remains. That is what separates damage from a concurrent rewrite.
  Block(*set, 2).SetRevision(revision + 100);
  EXPECT_EQ(ErrorOf([&] { ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 2), current, read); }),
            ORVANE_MEMOCORRUPT);

  // The record is gone.
  ASSERT_TRUE(DeleteRecord(set->Data, &set->Cursor, recNo, stamp));
  EXPECT_EQ(ErrorOf([&] { ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 2), stale, read); }),
            ORVANE_KEYORRECDELETED);

  // Its slot now holds another record (another RecordID).
  std::int32_t again = 0;
  // The new record refers to a chain with the same first block. The read with the stale image must
  // still fail, or it would return a value that belongs to another record.
  ASSERT_TRUE(InsertRecord(set->Data, &set->Cursor, FieldData(*set, 2, first, revision), again));
  ASSERT_EQ(again, recNo);
  EXPECT_EQ(ErrorOf([&] { ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 2), stale, read); }),
            ORVANE_KEYORRECDELETED);
}

// The flag byte says null while the link still names block 5, which this file doesn't have.
// Following the link would raise an error, so the flag has to be tested first.
TEST_F(BlobFileTest, ANullFieldHasNoValue) {
  auto set = CreateSet();
  TBytes data = FieldData(*set, 2, 5, 5);
  data[Field(*set, 2).Offset - record_image::FieldData] = 0;
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(set->Data, &set->Cursor, data, recNo));
  TBytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(set->Data, &set->Cursor, recNo, image, stamp));
  TBytes read = {1};
  ASSERT_TRUE(ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 2), image, read));
  EXPECT_TRUE(read.empty());
}

// Chains damaged on disk: every walk ends with an error, none loops or reads
// outside the file.
struct TDamageCase {
  // Becomes part of the test name, so it must be unique in the list and hold only letters, digits
  // and underscores.
  const char* Name;
  // Gets the whole file as bytes, header included, and changes it in place.
  std::function<void(TBytes&)> Damage;
  std::uint16_t Code;
};

class BlobChainDamageTest : public BlobFileTest, public ::testing::WithParamInterface<TDamageCase> {
 protected:
  // Stores a three-block value in blocks 1-3 and a one-block value in block
  // 4, then damages the file as the case says; the first value's revision.
  std::int32_t StoreDamagedChain() {
    std::int32_t revision = 0;
    {
      // The inner scope ends the set before the file is edited, so nothing from its cache can be
      // written over the damage.
      auto set = CreateSet();
      std::int32_t first = 0;
      // 3 * 494 - 10 = 1472 bytes: blocks of 494, 494 and 484. The cases below are built on these
      // numbers.
      revision = Store(*set, 2, Pattern(3 * kBlockData - 10), first);
      EXPECT_EQ(first, 1);
      std::int32_t other = 0;
      Store(*set, 2, Pattern(100), other);  // block 4
      set->Flush();
      set->Close();
    }
    TBytes bytes = ReadBytes(BlobPath());
    GetParam().Damage(bytes);
    WriteBytes(BlobPath(), bytes);
    return revision;
  }
};

// Blocks are numbered from 1 behind the 512-byte header, so block 4 starts at 512 + 3 * 512 =
// 2048. The pointer is lost when Bytes is resized.
std::uint8_t* BlockAt(TBytes& Bytes, int Number) {
  return Bytes.data() + 512 + static_cast<std::size_t>(Number - 1) * kBlockSize;
}

TEST_P(BlobChainDamageTest, ReadingRaisesInsteadOfLooping) {
  const std::int32_t revision = StoreDamagedChain();
  auto set = NewSet();
  set->Open();
  TBytes stored;
  // The revision passed is the right one, so the error comes from the damage and not from a
  // mismatch with a record.
  EXPECT_EQ(ErrorOf([&] { ReadBlobChain(set->Blob, &set->Cursor, 1, revision, stored); }), GetParam().Code);
  // A read that throws must still give back the blocks it holds, so no pin may be left on any
  // cached block.
  for (const std::int32_t number : set->Blob.CachedNumbers()) {
    EXPECT_EQ(set->Blob.FindCached(number)->PinCount, 0);
  }
}

// The same damage met in the cache by a read that leaves the value there.
TEST_P(BlobChainDamageTest, LeavingAValueInTheCacheRaisesInsteadOfLooping) {
  const std::int32_t revision = StoreDamagedChain();
  auto set = NewSet();
  set->Open();
  // Each block is brought into the cache first. With one missing, Defer could simply decline and
  // never walk the damaged links.
  for (std::int32_t number = 1; number <= set->Blob.GetUnitCount(); ++number) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(set->Blob.GetBuffer(&set->Cursor, 0, number, false, 0, buffer));
    set->Blob.ReleaseBuffer(buffer);
  }
  const auto blob = ValueOf(*set, 1, revision);
  EXPECT_EQ(ErrorOf([&] { blob->Defer(set->Blob); }), GetParam().Code);
  EXPECT_FALSE(blob->Deferred());
  for (const std::int32_t number : set->Blob.CachedNumbers()) {
    EXPECT_EQ(set->Blob.FindCached(number)->PinCount, 0);
  }
}

// Two kinds of damage are told apart. Links, used bytes or a size that can't be right give
// ORVANE_MEMOCORRUPT. A chain that is sound link by link but ends before the size in its first
// block is reached gives ORVANE_ENDOFBLOB: cut after block 2 it holds 988 of 1472 bytes, and with
// the size set to 1500 it is 28 short.
INSTANTIATE_TEST_SUITE_P(
    Faults, BlobChainDamageTest,
    ::testing::Values(
        TDamageCase{"self_loop", [](TBytes& B) { StoreLE32(BlockAt(B, 2) + 4, 2); }, ORVANE_MEMOCORRUPT},
        TDamageCase{"cycle_back_to_the_first",
                    [](TBytes& B) {
                      // Block 1 also gets block 2 as its prior, so the cycle is consistent in both
                      // directions and checking prior links alone would not end the walk.
                      StoreLE32(BlockAt(B, 2) + 4, 1);
                      StoreLE32(BlockAt(B, 1) + 0, 2);
                    },
                    ORVANE_MEMOCORRUPT},
        TDamageCase{"no_used_bytes", [](TBytes& B) { StoreLE16(BlockAt(B, 2) + 8, 0); }, ORVANE_MEMOCORRUPT},
        TDamageCase{"more_used_bytes_than_the_block_holds",
                    [](TBytes& B) { StoreLE16(BlockAt(B, 2) + 8, 600); }, ORVANE_MEMOCORRUPT},
        TDamageCase{"size_beyond_the_file", [](TBytes& B) { StoreLE32(BlockAt(B, 1) + 14, 0x7FFFFFF0u); },
                    ORVANE_MEMOCORRUPT},
        TDamageCase{"link_beyond_the_file", [](TBytes& B) { StoreLE32(BlockAt(B, 2) + 4, 40); },
                    ORVANE_MEMOCORRUPT},
        TDamageCase{"prior_link_elsewhere", [](TBytes& B) { StoreLE32(BlockAt(B, 3) + 0, 4); },
                    ORVANE_MEMOCORRUPT},
        TDamageCase{"cross_linked_into_another_value",
                    [](TBytes& B) {
                      // Next link, prior link and revision are all made to match, so block 4
                      // passes for part of this value. Only the count gives it away: 494 + 494 +
                      // 100 = 1088 bytes instead of 1472.
                      StoreLE32(BlockAt(B, 2) + 4, 4);
                      StoreLE32(BlockAt(B, 4) + 0, 2);
                      std::memcpy(BlockAt(B, 4) + 10, BlockAt(B, 2) + 10, 4);
                    },
                    ORVANE_ENDOFBLOB},
        TDamageCase{"ends_early", [](TBytes& B) { StoreLE32(BlockAt(B, 2) + 4, 0); }, ORVANE_ENDOFBLOB},
        TDamageCase{"size_larger_than_the_chain", [](TBytes& B) { StoreLE32(BlockAt(B, 1) + 14, 1500); },
                    ORVANE_ENDOFBLOB}),
    [](const ::testing::TestParamInfo<TDamageCase>& Info) { return std::string(Info.param.Name); });

// The chain has to be checked before it is changed. After the refused free, the free chain is
// still empty and block 1 still has its 494 used bytes; a free that gave up halfway would leave
// live blocks in the free chain.
TEST_F(BlobFileTest, ACyclicChainIsNeitherFreedNorRewritten) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, Pattern(3 * kBlockData), first);
  Block(*set, 3).SetNextBlock(1);
  EXPECT_EQ(ErrorOf([&] { FreeBlobChain(set->Blob, &set->Cursor, first); }), ORVANE_MEMOCORRUPT);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 0);
  EXPECT_EQ(Block(*set, 1).GetDataSize(), kBlockData);
  const std::int32_t revision = set->Data.NextBlobRevision();
  // Four blocks are wanted but the chain has three, so the write follows the link of block 3 back
  // to block 1. It must raise there, with First unchanged and no block added.
  EXPECT_EQ(ErrorOf([&] { WriteBlobChain(set->Blob, &set->Cursor, Field(*set, 2), Pattern(4 * kBlockData),
                                         revision, first); }),
            ORVANE_MEMOCORRUPT);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 4);
}

// A new file has no blocks, so block 1 already lies past its end. Negative numbers are refused in
// the same way.
TEST_F(BlobFileTest, AFirstBlockOutsideTheFileIsRefused) {
  auto set = CreateSet();
  TBytes stored;
  EXPECT_EQ(ErrorOf([&] { ReadBlobChain(set->Blob, &set->Cursor, 1, 1, stored); }), ORVANE_MEMOCORRUPT);
  EXPECT_EQ(ErrorOf([&] { ReadBlobChain(set->Blob, &set->Cursor, -3, 1, stored); }), ORVANE_MEMOCORRUPT);
}

// A value is left in the cache only when all of it is there; read whole
// from there or from the file, it is the stored bytes, and a copy writes no
// byte past them.
TEST_F(BlobFileTest, ValuesLeftInTheCacheOrReadFromTheFileAreTheStoredBytes) {
  enum TCached { kAll, kNone, kEveryOther };
  // One byte to either side of a full block, and 1 MiB, which takes 2123 blocks and is too long
  // for the cache.
  const std::vector<std::size_t> sizes = {1, kBlockData - 1, kBlockData, kBlockData + 1, 1u << 20};
  for (const TCached cached : {kAll, kNone, kEveryOther}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(::testing::Message() << "cached " << cached << ", size " << size);
      auto set = CreateSet();
      std::int32_t first = 0;
      const TBytes value = Pattern(size, static_cast<std::uint8_t>(size));
      const std::int32_t revision = Store(*set, 2, value, first);
      set->Flush();
      // Flushed before the buffers go, so the file holds the value and a later read can fetch it
      // from there.
      if (cached != kAll) set->Blob.FreeAllBuffers();
      if (cached == kEveryOther) {
        // Loads blocks 1, 3, 5 and so on. A value of one block is then whole in the cache, while
        // 495 bytes lack block 2.
        for (std::int32_t number = first; number <= set->Blob.GetUnitCount(); number += 2) {
          Block(*set, number);
        }
      }
      const auto left = ValueOf(*set, first, revision);
      TBlobBuffer& blob = *left;
      // The test table's cache holds a few blocks: the longest value never
      // stays whole in it.
      bool whole = true;
      // PeekCached looks without loading; Block would bring in the missing blocks and change the
      // very state being measured. The value is alone in a new file, so its chain runs from first
      // to the last block.
      for (std::int32_t number = first; number <= set->Blob.GetUnitCount(); ++number) {
        whole = whole && set->Blob.PeekCached(number) != nullptr;
      }
      EXPECT_EQ(whole, cached == kAll ? size < (1u << 20) : cached == kEveryOther && size <= kBlockData);
      ASSERT_EQ(blob.Defer(set->Blob), whole);
      if (whole) {
        // While the value is left in the cache, Bytes stays empty and Size reports the stored
        // length.
        EXPECT_TRUE(blob.Bytes.empty());
        EXPECT_EQ(blob.Size(), size);
        // The 16 extra bytes are a guard: they must still hold 0xA5 after the copy, also when the
        // last block is only partly used.
        TBytes copy(size + 16, 0xA5);
        blob.CopyDeferred(copy.data());
        EXPECT_TRUE(std::equal(value.begin(), value.end(), copy.begin()));
        EXPECT_TRUE(std::all_of(copy.begin() + static_cast<std::ptrdiff_t>(size), copy.end(),
                                [](std::uint8_t Byte) { return Byte == 0xA5; }));
        // Settle loads the value into Bytes and ends the deferral; from then on the handle no
        // longer needs the cached blocks.
        blob.Settle();
        EXPECT_FALSE(blob.Deferred());
        EXPECT_EQ(blob.Bytes, value);
      }
      EXPECT_EQ(Chain(*set, first, revision), value);
    }
  }
}

// A value left in the cache is loaded before the cache changes, so a handle
// keeps the value it was opened on.
TEST_F(BlobFileTest, AValueLeftInTheCacheKeepsItsBytesWhenTheChainOrTheCacheChanges) {
  struct TChange {
    const char* Name;
    std::function<void(TTableFileSet&, std::int32_t&)> Apply;
    // Whether the old value can be left in the cache again afterwards (a
    // chain found whole before the change is looked at anew).
    std::optional<bool> OldLeftAgain;
  };
  // After a rewrite the old revision no longer matches, and after a dropped cache the blocks are
  // gone, so the old value can't be left there. A flush or a block handed out keeps the blocks as
  // they were. Cases with nullopt leave the outcome open and are not checked.
  const std::vector<TChange> changes = {
      {"rewritten", [this](TTableFileSet& Set, std::int32_t& First) { Store(Set, 2, Pattern(2 * kBlockData, 9), First); },
       false},
      {"freed", [](TTableFileSet& Set, std::int32_t& First) { EXPECT_TRUE(FreeBlobChain(Set.Blob, &Set.Cursor, First)); },
       std::nullopt},
      {"cache_dropped", [](TTableFileSet& Set, std::int32_t&) { Set.Blob.FreeAllBuffers(); }, false},
      {"cache_trimmed", [](TTableFileSet& Set, std::int32_t&) { Set.Blob.TrimBuffers(); }, std::nullopt},
      {"flushed", [](TTableFileSet& Set, std::int32_t&) { Set.Blob.FlushBuffers(false); }, true},
      {"block_handed_out", [this](TTableFileSet& Set, std::int32_t& First) { Block(Set, First); }, true},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    auto set = CreateSet();
    std::int32_t first = 0;
    // 3 * 494 + 5 = 1487 bytes, four blocks.
    const TBytes value = Pattern(3 * kBlockData + 5, 4);
    const std::int32_t revision = Store(*set, 2, value, first);
    // Apply gets first by reference and may change it, so the old chain's start is kept apart for
    // the handles.
    const std::int32_t oldFirst = first;
    const auto deferred = [&] {
      auto blob = ValueOf(*set, oldFirst, revision);
      EXPECT_TRUE(blob->Defer(set->Blob));
      return blob;
    };
    // Two handles wait on the same chain, and one change has to load both of them.
    auto blob = deferred();
    auto other = deferred();
    // A handle that goes first leaves the file's list.
    deferred().reset();
    change.Apply(*set, first);
    // Bytes is compared without a Settle here: the change itself must have loaded the value,
    // before it touched the blocks.
    EXPECT_FALSE(blob->Deferred());
    EXPECT_EQ(blob->Bytes, value);
    EXPECT_EQ(blob->Size(), value.size());
    EXPECT_FALSE(other->Deferred());
    EXPECT_EQ(other->Bytes, value);
    if (change.OldLeftAgain) {
      const auto again = ValueOf(*set, oldFirst, revision);
      EXPECT_EQ(again->Defer(set->Blob), *change.OldLeftAgain);
      if (*change.OldLeftAgain) {
        EXPECT_EQ(again->Size(), value.size());
      }
    }
  }
}

// Only data bytes inside the compressed stream are flipped. Links, revision and size still agree,
// so the chain reads without error and the failure comes from unpacking.
TEST_F(BlobFileTest, ADamagedCompressedValueIsRefused) {
  auto set = CreateSet();
  std::int32_t first = 0;
  const std::int32_t revision = Store(*set, 3, Pattern(3000), first);
  TBlock& block = Block(*set, first);
  block.Data()[5] ^= 0xFF;
  block.Data()[6] ^= 0xFF;
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(set->Data, &set->Cursor, FieldData(*set, 3, first, revision), recNo));
  TBytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(set->Data, &set->Cursor, recNo, image, stamp));
  TBytes read;
  EXPECT_EQ(ErrorOf([&] { ReadBlobField(set->Blob, &set->Cursor, recNo, Field(*set, 3), image, read); }),
            ORVANE_UNCOMPRESS);
}

TEST_F(BlobFileTest, ADamagedFreeChainHandsOutNoLiveBlock) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, Pattern(100), first);
  // A freed block has 0 used bytes, while this one has 100, which is how a live block on the free
  // chain can be told. Handing it out would let two values share a block.
  set->Blob.SetFirstFreeBlock(first);  // a block of a live value
  TBlock* block = nullptr;
  EXPECT_EQ(ErrorOf([&] { AllocateBlock(set->Blob, &set->Cursor, block); }), ORVANE_MEMOCORRUPT);
  // The file has one block, so 7 lies past its end.
  set->Blob.SetFirstFreeBlock(7);
  EXPECT_EQ(ErrorOf([&] { AllocateBlock(set->Blob, &set->Cursor, block); }), ORVANE_MEMOCORRUPT);
  // The block looked at and refused must not stay pinned.
  EXPECT_EQ(set->Blob.FindCached(first)->PinCount, 0);
}

TEST_F(BlobFileTest, BlockTransfersStayInsideTheBlock) {
  auto set = CreateSet();
  TBlock* block = nullptr;
  ASSERT_TRUE(AllocateBlock(set->Blob, &set->Cursor, block));
  const TBytes data = Pattern(kBlockData);
  EXPECT_EQ(block->WriteData(0, kBlockData, data.data()), kBlockData);
  // 10 + 494 = 504 runs 10 bytes past the data area, so the write is refused rather than
  // shortened.
  EXPECT_EQ(ErrorOf([&] { block->WriteData(10, kBlockData, data.data()); }), ORVANE_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorOf([&] { block->SetDataSize(kBlockData + 1); }), ORVANE_INVALIDBLOBLEN);
  // Writing 10 bytes at the start brings the used count down from 494 to 10. Reads then stop
  // there: 10 bytes from offset 0, and 6 from offset 4.
  block->WriteData(0, 10, data.data());
  TBytes out(kBlockData, 0);
  EXPECT_EQ(block->ReadData(0, kBlockData, out.data()), 10u);
  EXPECT_EQ(block->ReadData(4, 100, out.data()), 6u);
  // A request longer than the data area is an error, while one that only passes the used bytes is
  // shortened.
  EXPECT_EQ(ErrorOf([&] { block->ReadData(0, kBlockData + 1, out.data()); }), ORVANE_INVALIDBLOBLEN);
  // AllocateBlock hands the block out pinned, so it is released here.
  set->Blob.ReleaseBuffer(block);
}

TEST_F(BlobFileTest, OpenRefusesForeignHeaders) {
  {
    auto set = CreateSet();
    set->Close();
  }
  // Each case damages its own copy of this image, so no fault carries over to the next one.
  const TBytes good = ReadBytes(BlobPath());
  const std::pair<std::function<void(TBytes&)>, std::uint16_t> cases[] = {
      {[](TBytes& B) { B[blob_header::Version] = 4; }, ORVANE_OLDVERSION},
      {[](TBytes& B) { B[blob_header::Version] = 7; }, ORVANE_BADSIGNATURE},
      {[](TBytes& B) { B[blob_header::Signature + 3] ^= 0x40; }, ORVANE_BADSIGNATURE},
      {[](TBytes& B) { B.resize(100); }, ORVANE_READERR},
  };
  for (const auto& [damage, code] : cases) {
    TBytes bytes = good;
    damage(bytes);
    WriteBytes(BlobPath(), bytes);
    auto set = NewSet();
    // The data file is opened on its own and is sound, so the error can come only from the BLOB
    // header.
    set->Data.Open();
    EXPECT_EQ(ErrorOf([&] { set->Blob.Open(); }), code);
    EXPECT_FALSE(set->Blob.Opened);
  }
}

// Two full blocks make a file of 1536 bytes whose next new block is 3. The edits add 100 bytes and
// put wrong numbers in the header.
TEST_F(BlobFileTest, CheckHeaderReportsAndRepairs) {
  {
    auto set = CreateSet();
    std::int32_t first = 0;
    Store(*set, 2, Pattern(2 * kBlockData), first);
    set->Flush();
    set->Close();
  }
  TBytes bytes = ReadBytes(BlobPath());
  bytes.resize(bytes.size() + 100, 0);                               // not aligned
  StoreLE32(bytes.data() + blob_header::NextBlockNo, 2);             // count wrong
  StoreLE32(bytes.data() + blob_header::FirstFreeBlock, 5);          // no such block
  WriteBytes(BlobPath(), bytes);

  auto set = NewSet();
  set->Open();
  EXPECT_EQ(ErrorOf([&] { set->Blob.VerifyHeader(); }), ORVANE_HEADERCORRUPT);
  // With true the check only reports. It changes nothing, which the second run shows by finding
  // the same three faults.
  EXPECT_FALSE(set->Blob.CheckHeader(&set->Cursor, true));
  EXPECT_EQ(set->Cursor.Log, (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                                       "Physical BLOB block count not correct",
                                                       "Invalid free BLOB block pointer in header"}));
  set->Cursor.Log.clear();
  // With false the faults are repaired, yet the result is still false because faults were found.
  // Only the run after it returns true.
  EXPECT_FALSE(set->Blob.CheckHeader(&set->Cursor, false));
  ASSERT_EQ(set->Cursor.Log.size(), 3u);
  EXPECT_EQ(set->Cursor.Log[0], "BLOB blocks not aligned on even block size boundaries, error fixed");
  // The odd 100 bytes are cut off, the block count is taken from the file size ((1536 - 512) / 512
  // = 2, so 3 comes next) and the free chain is emptied, since block 5 does not exist.
  EXPECT_EQ(set->Blob.GetSize(), 512 + 2 * kBlockSize);
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 3);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 0);
  EXPECT_TRUE(set->Blob.HeaderModified());
  EXPECT_NO_THROW(set->Blob.VerifyHeader());
  set->Cursor.Log.clear();
  EXPECT_TRUE(set->Blob.CheckHeader(&set->Cursor, true));
  EXPECT_TRUE(set->Cursor.Log.empty());
}

TEST_F(BlobFileTest, EncryptedBlocksHideTheirBytes) {
  const TBytes value(2000, 'Q');
  std::int32_t first = 0;
  std::int32_t revision = 0;
  {
    auto set = CreateSet("tajne");
    revision = Store(*set, 2, value, first);
    set->Flush();
    set->Close();
  }
  const TBytes bytes = ReadBytes(BlobPath());
  // The value is one letter repeated, so a run of 16 would be found wherever any stretch of it had
  // been stored in the clear.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), value.begin(), value.begin() + 16), bytes.end());
  auto set = NewSet();
  set->Open("tajne");
  EXPECT_EQ(Chain(*set, first, revision), value);
}

// Back to the bare header: the next new block is 1, and the free chain is empty because no block
// is left to stand on it.
TEST_F(BlobFileTest, EmptyCutsTheBlocks) {
  auto set = CreateSet();
  std::int32_t first = 0;
  Store(*set, 2, Pattern(2000), first);
  set->Flush();
  set->Blob.Empty();
  EXPECT_EQ(set->Blob.GetNextBlockNo(), 1);
  EXPECT_EQ(set->Blob.GetFirstFreeBlock(), 0);
  EXPECT_EQ(set->Blob.GetSize(), 512);
}

TEST(BlobBufferTest, SizeOpenCountAndCompression) {
  TTestEngine env;
  TBlobBuffer buffer(nullptr, &env.Engine);
  EXPECT_TRUE(TSafeObject::IsValid(&buffer));
  // Growing fills with zeros and marks the value changed; setting the size it already has must not
  // mark it.
  buffer.SetSize(3);
  EXPECT_TRUE(buffer.Modified);
  EXPECT_EQ(buffer.Bytes, (TBytes{0, 0, 0}));
  buffer.Modified = false;
  buffer.SetSize(3);
  EXPECT_FALSE(buffer.Modified);
  // Release with no Open before it leaves the count at 0 instead of going negative.
  buffer.Release();
  EXPECT_EQ(buffer.OpenCount, 0);
  buffer.Open();
  buffer.Open();
  buffer.Release();
  EXPECT_EQ(buffer.OpenCount, 1);

  buffer.Bytes = TBytes(5000, 'a');
  // Keeps a copy of Bytes in Original, which the round trip below is compared with.
  buffer.SaveOriginal();
  buffer.Compress();  // level 0: unchanged
  EXPECT_EQ(buffer.Bytes.size(), 5000u);
  // Compress takes its level from the field, so the same call that did nothing at level 0 now
  // packs 5000 equal bytes into fewer than 100.
  buffer.Field.Compression = 9;
  buffer.Compress();
  EXPECT_LT(buffer.Bytes.size(), 100u);
  buffer.Decompress();
  EXPECT_EQ(buffer.Bytes, buffer.Original);
}

}  // namespace
}  // namespace orvane
