// Index pages: packing and unpacking in every key compression, the upkeep of
// shared prefixes, dropped zeros and used space, capacity, record counts and
// the refusal of damaged page images.
#include "dbengine/core/index_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/key_bytes.h"

namespace orvane {
namespace {

using TKey = std::vector<std::uint8_t>;

// KeyLength is the length of the whole key. For a non-unique index it includes the 4 bytes of the
// RecordID at the end.
TPageSettings Settings(std::uint16_t KeyLength, std::uint8_t Compression, bool Unique = true,
                       bool NoRecordCounts = false) {
  TPageSettings settings;
  settings.KeyLength = KeyLength;
  settings.Compression = Compression;
  settings.Unique = Unique;
  settings.NoRecordCounts = NoRecordCounts;
  return settings;
}

TKey KeyOf(const std::string& Text) { return TKey(Text.begin(), Text.end()); }

// Entries are numbered from 1. The key is copied out because GetKeyBuffer points into the page,
// where later inserts and deletes move entries.
TKey Key(const TPage& Page, int Index) {
  const std::uint8_t* at = Page.GetKeyBuffer(Index);
  return TKey(at, at + Page.Settings().KeyLength);
}

// Inserts Key at its sorted place with its pointer and keeps the compression
// counts up to date, as the table layer does.
int InsertSorted(TPage& Page, const TKey& Key, std::int32_t Pointer) {
  int at = 0;
  while (at < Page.GetKeyCount() && std::memcmp(Page.GetKeyBuffer(at + 1), Key.data(), Key.size()) < 0) ++at;
  // InsertKey takes the number of entries in front of the new one and changes its argument to the
  // new entry's own number. Adding "ABD" behind a single "ABC" passes 1 and gets 2 back, and the
  // calls below rely on that.
  Page.InsertKey(Key.data(), at);
  Page.SetKeyPointer(at, Pointer);
  // The counts can be worked out once the key stands between its neighbours, so this comes after
  // the insert.
  Page.RecompressKey(at, true);
  return at;
}

void DeleteAt(TPage& Page, int Index) {
  // The upkeep for a removal has to run while the entry is still in its place. In the reverse
  // order, Index would already name the following entry, or none.
  Page.RecompressKey(Index, false);
  Page.DeleteKey(Index);
}

// Adds the used space up from the entries, as an independent check on the running total that the
// page keeps through inserts and deletes.
std::int32_t SumOfPackedSizes(const TPage& Page) {
  std::int32_t sum = 0;
  for (int i = 1; i <= Page.GetKeyCount(); ++i) sum += Page.PackedSize(i);
  return sum;
}

// The page is not const because saving clears its Modified flag. The 0xEE fill lets bytes that
// SaveTo leaves out show up in comparisons.
std::vector<std::uint8_t> Save(TPage& Page) {
  std::vector<std::uint8_t> image(Page.PageSize(), 0xEE);
  Page.SaveTo(image.data(), image.size());
  return image;
}

// The image is taken by value, so LoadFrom works on a private copy and a test can go on comparing
// against its own.
std::unique_ptr<TPage> Load(std::uint32_t PageSize, const TPageSettings& Settings,
                            std::vector<std::uint8_t> Image) {
  auto page = std::make_unique<TPage>(PageSize, Settings);
  page->LoadFrom(Image.data(), Image.size());
  return page;
}

// Returns 0 when the action throws nothing. Exceptions of other types are not caught and fail the
// test.
std::uint16_t ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EORVANEEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Random keys with long shared prefixes and zero runs, the shapes the
// compressions exist for; a non-unique key ends in its RecordID.
std::vector<TKey> RandomKeys(std::mt19937& Random, std::uint16_t KeyLength, bool Unique, int Count) {
  std::vector<TKey> keys;
  const int tail = Unique ? 0 : 4;
  const int body = KeyLength - tail;
  std::uniform_int_distribution<int> letter(0, 3);
  std::uniform_int_distribution<int> length(0, body);
  // Runs until Count different keys exist, so the key must be long enough to allow that many. The
  // tests look entries up by key, which duplicates would make ambiguous.
  while (static_cast<int>(keys.size()) < Count) {
    TKey key(KeyLength, 0);
    // The letters fill a random part of the body and the rest stays zero, which gives the runs of
    // zeros. With just four letters to choose from, neighbours in sorted order often share their
    // first bytes.
    const int filled = length(Random);
    for (int i = 0; i < filled; ++i) key[i] = static_cast<std::uint8_t>('A' + letter(Random));
    // The RecordIDs run from -1000 to 999, so both signs occur in the last four bytes.
    if (!Unique) IntToKeyBytes(static_cast<std::int32_t>(Random() % 2000) - 1000, key.data() + body);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

struct TCompressionCase {
  std::uint8_t Compression;
  bool Unique;
  std::uint16_t KeyLength;
  std::uint32_t Seed;
};

class PageCompressionTest : public ::testing::TestWithParam<TCompressionCase> {};

TEST_P(PageCompressionTest, RandomKeySetsRoundTripAndKeepTheirUsedSpace) {
  const TCompressionCase c = GetParam();
  const std::uint32_t pageSize = 4096;
  const TPageSettings settings = Settings(c.KeyLength, c.Compression, c.Unique);
  std::mt19937 random(c.Seed);
  for (int round = 0; round < 20; ++round) {
    TPage page(pageSize, settings);
    // The type is set before the first insert because it decides what an entry stores: a pointer
    // on leaves, and on inner pages a record count as well.
    page.SetPageType(ptLeafRoot);
    std::vector<TKey> keys = RandomKeys(random, c.KeyLength, c.Unique, 60);
    std::vector<std::pair<TKey, std::int32_t>> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int at = InsertSorted(page, keys[i], static_cast<std::int32_t>(1000 + i));
      // An insert may take the page over its room in memory. The key that did so is taken out
      // again and is not recorded as expected.
      if (page.IsFull()) {
        DeleteAt(page, at);
        break;
      }
      expected.emplace_back(keys[i], static_cast<std::int32_t>(1000 + i));
      // An uncompressed page reports a used space of 0. With compression, the total must match the
      // entries after each single change and not just at the end.
      ASSERT_EQ(page.GetUsedSpace(), c.Compression == icNone ? 0 : SumOfPackedSizes(page));
    }
    // Delete a few from random places, as the table layer does.
    for (int d = 0; d < 8 && page.GetKeyCount() > 1; ++d) {
      const int index = 1 + static_cast<int>(random() % page.GetKeyCount());
      // The key is copied before the delete, because it is needed afterwards to find the matching
      // expected pair.
      const TKey gone = Key(page, index);
      DeleteAt(page, index);
      expected.erase(std::find_if(expected.begin(), expected.end(),
                                  [&](const auto& Entry) { return Entry.first == gone; }));
      ASSERT_EQ(page.GetUsedSpace(), c.Compression == icNone ? 0 : SumOfPackedSizes(page));
    }
    // Pairs sort by their key bytes first, and vectors of unsigned bytes compare as memcmp does on
    // equal lengths, so this is the order of the entries on the page.
    std::sort(expected.begin(), expected.end());

    const std::vector<std::uint8_t> image = Save(page);
    const std::int32_t stored = LoadLE16(image.data() + page_header::UsedSpace);
    EXPECT_EQ(stored, page.GetUsedSpace());
    if (c.Compression != icNone) {
      EXPECT_LE(stored, static_cast<std::int32_t>(pageSize - kPageHeaderSize));
    }

    // Loading must restore the prefix and trailing counts as well as the keys, since later upkeep
    // on the loaded page starts from them.
    const auto loaded = Load(pageSize, settings, image);
    ASSERT_EQ(loaded->GetKeyCount(), expected.size());
    EXPECT_EQ(loaded->GetUsedSpace(), page.GetUsedSpace());
    for (int i = 1; i <= loaded->GetKeyCount(); ++i) {
      EXPECT_EQ(Key(*loaded, i), expected[i - 1].first) << "entry " << i;
      EXPECT_EQ(loaded->GetKeyPointer(i), expected[i - 1].second);
      EXPECT_EQ(loaded->GetPrefixCount(i), page.GetPrefixCount(i));
      EXPECT_EQ(loaded->GetTrailingCount(i), page.GetTrailingCount(i));
    }
  }
}

std::string CompressionCaseName(const ::testing::TestParamInfo<TCompressionCase>& Case) {
  const std::string compressions[] = {"None", "DuplicateByte", "TrailingByte", "Full"};
  const TCompressionCase& c = Case.param;
  // The seed is part of the name and differs in each case, which keeps the test names unique as
  // GoogleTest requires. The mask keeps the index inside the table of four names.
  return compressions[c.Compression & 3] + (c.Unique ? "_Unique_" : "_Duplicates_") +
         std::to_string(c.KeyLength) + "_Seed" + std::to_string(c.Seed);
}

// Each compression runs with unique and with non-unique keys. The two cases with 300-byte keys can
// reach runs longer than the 254 bytes that a count may express.
INSTANTIATE_TEST_SUITE_P(
    AllCompressions, PageCompressionTest,
    ::testing::Values(TCompressionCase{icNone, true, 12, 1}, TCompressionCase{icNone, false, 16, 2},
                      TCompressionCase{icDuplicateByte, true, 12, 3},
                      TCompressionCase{icDuplicateByte, false, 16, 4},
                      TCompressionCase{icTrailingByte, true, 12, 5},
                      TCompressionCase{icTrailingByte, false, 16, 6},
                      TCompressionCase{icFull, true, 12, 7}, TCompressionCase{icFull, false, 16, 8},
                      TCompressionCase{icFull, false, 300, 9},
                      TCompressionCase{icTrailingByte, true, 300, 10}),
    CompressionCaseName);

TEST(IndexPageTest, DuplicateBytePrefixesAndSizes) {
  TPage page(1024, Settings(3, icDuplicateByte));
  page.SetPageType(ptLeaf);
  InsertSorted(page, KeyOf("ABC"), 1);
  InsertSorted(page, KeyOf("ABD"), 2);
  InsertSorted(page, KeyOf("ABE"), 3);
  EXPECT_EQ(page.GetPrefixCount(1), 0);
  EXPECT_EQ(page.GetPrefixCount(2), 2);
  EXPECT_EQ(page.GetPrefixCount(3), 2);
  // A packed entry here is one count byte, the key bytes not shared, and a 4-byte pointer: "ABC"
  // takes 1 + 3 + 4 = 8. "ABD" shares "AB" and takes 1 + 1 + 4 = 6, so the three entries take 8 +
  // 6 + 6 = 20.
  EXPECT_EQ(page.PackedSize(1), 8);
  EXPECT_EQ(page.PackedSize(2), 6);
  EXPECT_EQ(page.GetUsedSpace(), 20);

  const std::vector<std::uint8_t> image = Save(page);
  // The entries start behind the 13-byte page header and take the 20 bytes counted above.
  const std::vector<std::uint8_t> entries(image.begin() + 13, image.begin() + 33);
  const std::vector<std::uint8_t> packed = {0, 'A', 'B', 'C', 1, 0, 0, 0,  //
                                            2, 'D', 2, 0, 0, 0,            //
                                            2, 'E', 3, 0, 0, 0};
  EXPECT_EQ(entries, packed);
  const auto loaded = Load(1024, page.Settings(), image);
  EXPECT_EQ(Key(*loaded, 3), KeyOf("ABE"));

  // With "ABD" gone, "ABE" follows "ABC" and still shares two bytes with it. The used space falls
  // by the 6 bytes of the deleted entry, from 20 to 14.
  DeleteAt(page, 2);
  EXPECT_EQ(page.GetPrefixCount(2), 2);
  EXPECT_EQ(page.GetUsedSpace(), 14);
}

TEST(IndexPageTest, TrailingBytesKeepTheRecordIDOfANonUniqueKey) {
  TPage page(1024, Settings(10, icTrailingByte, false));
  page.SetPageType(ptLeaf);
  // 'X', five zeros, then a RecordID whose bytes contain zeros.
  TKey key = {'X', 0, 0, 0, 0, 0, 0x80, 0, 0, 0};
  InsertSorted(page, key, 7);
  // The RecordID is the last four bytes and stays whole. The zeros counted are the five in front
  // of it, although the RecordID itself ends in zeros.
  EXPECT_EQ(page.GetTrailingCount(1), 5);
  EXPECT_EQ(page.PackedSize(1), 10 - 5 + 5);
  const std::vector<std::uint8_t> image = Save(page);
  const std::vector<std::uint8_t> packed(image.begin() + 13, image.begin() + 23);
  // The count 5 comes first, then 'X', the RecordID and the pointer 7 with its low byte first. On
  // loading, the five zeros go back in between 'X' and the RecordID.
  EXPECT_EQ(packed, (std::vector<std::uint8_t>{5, 'X', 0x80, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(Key(*Load(1024, page.Settings(), image), 1), key);
}

TEST(IndexPageTest, AtMost254BytesAreDroppedOrShared) {
  TPage trailing(4096, Settings(300, icTrailingByte));
  trailing.SetPageType(ptLeaf);
  TKey zeros(300, 0);
  zeros[0] = 'Z';
  InsertSorted(trailing, zeros, 1);
  // The key ends in 299 zeros, but a count stops at 254, so the other 45 are stored as ordinary
  // key bytes.
  EXPECT_EQ(trailing.GetTrailingCount(1), 254);
  EXPECT_EQ(Key(*Load(4096, trailing.Settings(), Save(trailing)), 1), zeros);

  TPage prefix(4096, Settings(300, icFull));
  prefix.SetPageType(ptLeaf);
  TKey a(300, 'A');
  TKey b = a;
  // The keys differ in the last byte alone and so share 299 bytes. The prefix count stops at 254,
  // and the remaining 46 bytes of the second key still have to come back from the image.
  b[299] = 'B';
  InsertSorted(prefix, a, 1);
  InsertSorted(prefix, b, 2);
  EXPECT_EQ(prefix.GetPrefixCount(2), 254);
  const auto loaded = Load(4096, prefix.Settings(), Save(prefix));
  EXPECT_EQ(Key(*loaded, 2), b);
}

TEST(IndexPageTest, MaxKeyCountCountsThePageHeader) {
  TPage inner(1024, Settings(9, icNone));
  inner.SetPageType(ptInner);
  // An inner entry takes 9 + 4 + 4 = 17 bytes and the page has 1024 - 13 = 1011 for entries, which
  // gives 59. Dividing the whole 1024 would give 60, one entry too many.
  EXPECT_EQ(inner.GetMaxKeyCount(), 59);
  TPage leaf(1024, Settings(9, icNone));
  leaf.SetPageType(ptLeaf);
  // A leaf entry has no record count and takes 9 + 4 = 13 bytes, and 1011 / 13 gives 77.
  EXPECT_EQ(leaf.GetMaxKeyCount(), 77);
}

// A page that is not full fits its page; one entry more is full, and a full
// page that was not split is refused instead of being written past its end.
TEST(IndexPageTest, APageThatIsNotFullAlwaysFits) {
  struct TCase {
    std::uint32_t PageSize;
    std::uint16_t KeyLength;
    std::uint8_t Type;
    bool NoCounts;
  };
  // The key lengths 341 and 337 leave room for just two entries on a 1024-byte page: 1011 / (341 +
  // 8) and 1011 / (337 + 4) both round down to 2.
  const TCase cases[] = {{1024, 9, ptInner, false}, {1024, 9, ptLeaf, false}, {1024, 341, ptInner, false},
                         {1024, 337, ptLeaf, false}, {16384, kMaxKeyLength, ptInnerRoot, false},
                         {16384, kMaxKeyLength, ptLeafRoot, true}, {2048, 100, ptInner, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.PageSize << "/" << c.KeyLength << "/" << int(c.Type));
    TPage page(c.PageSize, Settings(c.KeyLength, icNone, true, c.NoCounts));
    page.SetPageType(c.Type);
    TKey key(c.KeyLength, 0);
    for (int i = 0; i < page.GetMaxKeyCount(); ++i) {
      key[0] = static_cast<std::uint8_t>(i);
      int at = i;
      page.InsertKey(key.data(), at);
      page.SetKeyPointer(at, 1);
      ASSERT_FALSE(page.IsFull());
    }
    ASSERT_GE(page.GetMaxKeyCount(), 2);
    std::vector<std::uint8_t> image = Save(page);
    EXPECT_EQ(Load(c.PageSize, page.Settings(), image)->GetKeyCount(), page.GetMaxKeyCount());
    int at = page.GetKeyCount();
    // The page takes one entry beyond its maximum in memory and reports itself full. It is SaveTo
    // that refuses, so a caller must split a full page before saving it.
    page.InsertKey(key.data(), at);
    EXPECT_TRUE(page.IsFull());
    EXPECT_EQ(ErrorOf([&] { Save(page); }), ORVANE_INDEXCORRUPT);
  }
}

TEST(IndexPageTest, ACompressedLeafIsFullOnlyBeyondItsRoom) {
  TPage page(1024, Settings(20, icFull, false));
  page.SetPageType(ptLeaf);
  std::mt19937 random(11);
  int count = 0;
  while (!page.IsFull()) {
    TKey key(20, 0);
    // Random bytes leave little to share or drop, so the page fills mainly with whole keys.
    for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(random());
    IntToKeyBytes(count++, key.data() + 16);
    InsertSorted(page, key, count);
    if (!page.IsFull()) {
      // Saving is tried after each insert that leaves the page not full, so the promise is checked
      // right up to the limit.
      ASSERT_NO_THROW(Save(page));
    }
  }
  // 1011 is the room behind the header, 1024 - 13. The page counts as full once its used space
  // goes beyond that.
  EXPECT_GT(page.GetUsedSpace(), 1011);
  EXPECT_EQ(ErrorOf([&] { Save(page); }), ORVANE_INDEXCORRUPT);
  // The overfull state is not final: taking one entry out with its upkeep brings the page back
  // under the limit, and it can be saved again.
  DeleteAt(page, page.GetKeyCount());
  EXPECT_FALSE(page.IsFull());
  EXPECT_NO_THROW(Save(page));
}

TEST(IndexPageTest, TheLongestNonUniqueKeyRoundTrips) {
  for (const std::uint8_t compression : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    TPage page(16384, Settings(kMaxKeyLength, compression, false));
    page.SetPageType(ptLeaf);
    for (int i = 0; i < 3; ++i) {
      TKey key(kMaxKeyLength, 0);
      // The three keys agree in everything before the RecordID, so the shared run is far longer
      // than a prefix count can express. The RecordID goes in at kMaxKeySize, behind the largest
      // key body.
      std::fill(key.begin(), key.begin() + 4000, static_cast<std::uint8_t>('K'));
      IntToKeyBytes(i, key.data() + kMaxKeySize);
      InsertSorted(page, key, i + 1);
    }
    const auto loaded = Load(16384, page.Settings(), Save(page));
    ASSERT_EQ(loaded->GetKeyCount(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Key(*loaded, i), Key(page, i));
  }
}

TEST(IndexPageTest, DeletingClipsTheIndex) {
  TPage page(1024, Settings(4, icNone));
  page.SetPageType(ptLeaf);
  InsertSorted(page, KeyOf("AAAA"), 1);
  InsertSorted(page, KeyOf("BBBB"), 2);
  int index = 2;
  // DeleteKey changes its argument so that it does not point past the end: deleting entry 2 of 2
  // leaves 1, and deleting the last remaining entry leaves 0.
  page.DeleteKey(index);
  EXPECT_EQ(index, 1);
  page.DeleteKey(index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(page.GetKeyCount(), 0);
  // Out of range, the pointer accessors are lenient: reading gives 0 and writing changes nothing.
  // Asking for the key buffer raises an error instead, because there is no entry to point to.
  EXPECT_EQ(page.GetKeyPointer(1), 0);
  page.SetKeyPointer(1, 5);
  EXPECT_EQ(page.GetKeyCount(), 0);
  EXPECT_EQ(ErrorOf([&] { page.GetKeyBuffer(1); }), ORVANE_INDEXCORRUPT);
}

TEST(IndexPageTest, RecordCountsOfInnerPagesAndLeaves) {
  TPage inner(1024, Settings(4, icNone));
  inner.SetPageType(ptInner);
  for (int i = 0; i < 3; ++i) {
    TKey key(4, static_cast<std::uint8_t>('a' + i));
    int at = i;
    inner.InsertKey(key.data(), at);
    inner.SetKeyPointer(at, i + 1);
    inner.SetKeyRecordCount(at, 10 * (i + 1));
  }
  // The counts start as 10, 20 and 30. Raising the second and lowering the third gives 10, 21 and
  // 29, so 10 + 21 = 31 records lie before entry 3.
  inner.IncKeyRecordCount(2);
  inner.DecKeyRecordCount(3);
  EXPECT_EQ(inner.GetTotalRecordCount(), 10 + 21 + 29);
  EXPECT_EQ(inner.GetRecordsBefore(3), 31);
  const auto loaded = Load(1024, inner.Settings(), Save(inner));
  EXPECT_EQ(loaded->GetKeyRecordCount(2), 21);

  TPage noCounts(1024, Settings(4, icNone, true, true));
  noCounts.SetPageType(ptInner);
  int at = 0;
  noCounts.InsertKey(KeyOf("abcd").data(), at);
  noCounts.SetKeyPointer(1, 1);
  // On a page without record counts the value set is dropped, and reading gives 0.
  noCounts.SetKeyRecordCount(1, 99);
  EXPECT_EQ(noCounts.GetKeyRecordCount(1), 0);
  EXPECT_EQ(Save(noCounts)[page_header::KeyCount], 1);

  TPage leaf(1024, Settings(4, icNone));
  leaf.SetPageType(ptLeaf);
  InsertSorted(leaf, KeyOf("abcd"), 1);
  InsertSorted(leaf, KeyOf("bcde"), 2);
  // A leaf entry stands for one record, so its count is 1 although none was set.
  EXPECT_EQ(leaf.GetKeyRecordCount(2), 1);
  EXPECT_EQ(leaf.GetRecordsBefore(2), 1);
  EXPECT_EQ(leaf.GetTotalRecordCount(), 2);
}

// Uncompressed pages store each entry as its key, then pointer and count in
// all four bytes each, one entry after the other, and zeros after the last.
TEST(IndexPageTest, UncompressedEntriesAreStoredWholeOneAfterTheOther) {
  const struct {
    std::uint8_t Type;
    bool NoRecordCounts;
  } cases[] = {{ptInner, false}, {ptInner, true}, {ptLeaf, false}, {ptLeafRoot, false}};
  // Key lengths whose stored entries (key, pointer, record count) end on and
  // either side of 8, 16, 32 and 64 bytes, and longer.
  const std::uint16_t keyLengths[] = {1, 4, 7, 8, 12, 13, 24, 25, 56, 57, 100};
  for (const auto& c : cases) {
    for (const std::uint16_t keyLength : keyLengths) {
      SCOPED_TRACE("key length " + std::to_string(keyLength));
      TPage page(1024, Settings(keyLength, icNone, true, c.NoRecordCounts));
      page.SetPageType(c.Type);
      std::vector<std::uint8_t> expected;
      // Reserving 8 bytes beside the key covers the larger inner entry, so the same number of
      // entries fits each page type. A 100-byte key gives 1011 / 108 = 9 entries; short keys stop
      // at 40.
      const int entries = std::min(40, static_cast<int>((1024 - kPageHeaderSize) / (keyLength + 8u)));
      for (int i = 0; i < entries; ++i) {
        TKey key(keyLength);
        for (std::uint16_t b = 0; b < keyLength; ++b) key[b] = static_cast<std::uint8_t>(0x81 + i * 3 + b);
        int at = i;
        page.InsertKey(key.data(), at);
        // The bytes of the pointer and of the count differ from one another and are not zero, so a
        // swapped or missing byte changes the image.
        const auto pointer = static_cast<std::int32_t>(0x5A6B7C01 + i);
        const auto count = static_cast<std::int32_t>(0x1F2E3D01 + i);
        page.SetKeyPointer(at, pointer);
        page.SetKeyRecordCount(at, count);
        expected.insert(expected.end(), key.begin(), key.end());
        // The record count is set on each page type but belongs in the image of inner pages with
        // counts alone. On the others it must leave no trace.
        const bool counted = page.IsInner() && !c.NoRecordCounts;
        for (const std::int32_t value : counted ? std::vector{pointer, count} : std::vector{pointer}) {
          for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
        }
      }
      const std::vector<std::uint8_t> image = Save(page);
      ASSERT_EQ(image.size(), 1024u);
      EXPECT_EQ(image[page_header::PageType], c.Type);
      EXPECT_EQ(image[page_header::KeyCount], entries);
      EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + kPageHeaderSize,
                                          image.begin() + kPageHeaderSize + static_cast<std::ptrdiff_t>(expected.size())),
                expected)
          << "type " << int{c.Type};
      // Save filled the image with 0xEE beforehand, so these zeros must have been written by
      // SaveTo.
      EXPECT_TRUE(std::all_of(image.begin() + kPageHeaderSize + static_cast<std::ptrdiff_t>(expected.size()), image.end(),
                              [](std::uint8_t Byte) { return Byte == 0; }))
          << "type " << int{c.Type};
      const auto loaded = Load(1024, page.Settings(), image);
      // Saving the loaded page must give the same image byte for byte, which checks all fields at
      // once.
      EXPECT_EQ(Save(*loaded), image) << "type " << int{c.Type};
    }
  }
}

TEST(IndexPageTest, RawPagesKeepTheirBytes) {
  TPage page(1024, Settings(0, icNone));
  page.SetPageType(ptRaw);
  // A raw page has no entries; its data is the whole room behind the header, 1024 - 13 = 1011
  // bytes. The next page number is kept in the header and so takes nothing from it.
  page.SetFullSize();
  ASSERT_EQ(page.Size(), 1011u);
  for (std::size_t i = 0; i < page.Size(); ++i) page.Data()[i] = static_cast<std::uint8_t>(i * 7);
  page.SetNextPage(9);
  const auto loaded = Load(1024, page.Settings(), Save(page));
  EXPECT_TRUE(loaded->IsRaw());
  EXPECT_EQ(loaded->GetNextPage(), 9);
  ASSERT_EQ(loaded->Size(), 1011u);
  EXPECT_EQ(std::memcmp(loaded->Data(), page.Data(), 1011), 0);
}

// An uncompressed page whose in-memory P or T byte passes the limits a
// stored entry obeys is not saved; the first entry's P byte is not looked at.
TEST(IndexPageTest, UncompressedEntriesOutsideThePackingLimitsAreNotSaved) {
  // With a 12-byte key, a P of 13 is refused and 12 is accepted, while T may go up to 254. For
  // entry 1 a T of 255 is refused although its P is ignored, since there is no entry before it to
  // share with.
  constexpr std::uint16_t keyLength = 12;
  const struct {
    int Entry;
    int Byte;  // 8: P, 9: T (after the key and the two counts)
    std::uint8_t Value;
    bool Saved;
  } cases[] = {{2, 8, keyLength + 1, false}, {5, 9, 255, false}, {1, 9, 255, false},
               {1, 8, 255, true},            {2, 8, keyLength, true}, {5, 9, 254, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.Entry << " byte " << c.Byte << " value " << int{c.Value});
    TPage page(1024, Settings(keyLength, icNone, true));
    page.SetPageType(ptLeaf);
    for (int i = 0; i < 6; ++i) {
      TKey key(keyLength, static_cast<std::uint8_t>(0x10 + i));
      int at = i;
      page.InsertKey(key.data(), at);
    }
    // Writes straight into the entry in memory, behind the key and the two 4-byte numbers: for a
    // 12-byte key, P is byte 20 and T is byte 21.
    page.GetKeyBuffer(c.Entry)[keyLength + c.Byte] = c.Value;
    EXPECT_EQ(ErrorOf([&] { Save(page); }), c.Saved ? 0 : ORVANE_INDEXCORRUPT);
  }
}

// SaveTo writes every byte of the image: what the image held before it
// never shows through, whatever the page holds; ImageTo writes the same
// image and leaves the page modified.
TEST(IndexPageTest, SavingOrTellingTheImageWritesEveryByteOfIt) {
  struct TCase {
    const char* Name;
    std::uint8_t Compression;
    bool Unique;
    std::uint8_t PageType;
    int Keys;
  };
  const std::vector<TCase> cases = {
      {"plain leaf", icNone, true, ptLeafRoot, 40},    {"plain leaf, no keys", icNone, true, ptLeaf, 0},
      {"inner page", icFull, true, ptInnerRoot, 30},   {"duplicate byte", icDuplicateByte, false, ptLeaf, 40},
      {"trailing byte", icTrailingByte, true, ptLeaf, 40}, {"full", icFull, false, ptLeafRoot, 40},
      {"full, no keys", icFull, false, ptLeafRoot, 0}, {"raw", icNone, true, ptRaw, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPage page(1024, Settings(16, c.Compression, c.Unique));
    page.SetPageType(c.PageType);
    if (c.PageType == ptRaw) {
      // At 500 bytes the raw data does not fill the page, so the image behind it has to be cleared
      // too.
      page.SetSize(500);
      for (std::size_t i = 0; i < page.Size(); ++i) page.Data()[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    std::mt19937 random(17);
    for (const TKey& key : RandomKeys(random, 16, c.Unique, c.Keys)) {
      InsertSorted(page, key, 7);
      ASSERT_FALSE(page.IsFull());
    }
    page.SetNextPage(3);
    // Telling the image writes what SaveTo writes and leaves the page as it is.
    const bool modified = page.Modified;
    std::vector<std::uint8_t> told(page.PageSize(), 0x5A);
    ASSERT_TRUE(page.ImageTo(told.data(), told.size()));
    EXPECT_EQ(static_cast<bool>(page.Modified), modified);
    // A size other than the page size is answered with false. The size passed is one more than the
    // buffer holds, so the refusal has to come before anything is written.
    EXPECT_FALSE(page.ImageTo(told.data(), told.size() + 1));
    std::vector<std::uint8_t> overZeros(page.PageSize(), 0);
    page.SaveTo(overZeros.data(), overZeros.size());
    EXPECT_EQ(told, overZeros);
    EXPECT_FALSE(page.Modified);
    // Two different fills are used, so a byte that SaveTo skipped would differ from the image
    // written over zeros.
    for (const std::uint8_t fill : {0xFF, 0xA5}) {
      std::vector<std::uint8_t> overBytes(page.PageSize(), fill);
      page.SaveTo(overBytes.data(), overBytes.size());
      EXPECT_EQ(overBytes, overZeros) << "over bytes " << int{fill};
    }
  }
}

// Page images that lie about themselves.
TEST(IndexPageTest, DamagedImagesRaiseIndexCorrupt) {
  TPage good(1024, Settings(6, icFull, false));
  good.SetPageType(ptLeaf);
  InsertSorted(good, {'A', 'B', 0, 0, 0, 1}, 1);
  InsertSorted(good, {'A', 'C', 0, 0, 0, 2}, 2);
  const std::vector<std::uint8_t> image = Save(good);
  // The second entry starts behind the header and the packed first one. Its first byte is the
  // prefix count and the next is the count of dropped zeros, and the last two damages below write
  // to these.
  const std::size_t second = 13 + static_cast<std::size_t>(good.PackedSize(1));

  struct TCase {
    const char* Name;
    std::function<void(std::vector<std::uint8_t>&)> Damage;
  };
  // Each case changes one field of an intact image. A key count of 3 and a used space of 1011
  // could both fit the page, so they can be told as wrong just by walking the entries.
  const TCase cases[] = {
      {"page type", [](auto& I) { I[page_header::PageType] = 5; }},
      {"key count beyond the page", [](auto& I) { StoreLE16(I.data() + page_header::KeyCount, 500); }},
      {"key count past the entries", [](auto& I) { StoreLE16(I.data() + page_header::KeyCount, 3); }},
      {"used space too small", [](auto& I) { StoreLE16(I.data() + page_header::UsedSpace, 5); }},
      {"used space too large", [](auto& I) { StoreLE16(I.data() + page_header::UsedSpace, 1011); }},
      {"prefix beyond the key", [=](auto& I) { I[second] = 7; }},
      {"prefix and zeros beyond the key", [=](auto& I) { I[second + 1] = 200; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case damages its own copy, so the damages do not add up.
    std::vector<std::uint8_t> damaged = image;
    c.Damage(damaged);
    TPage page(1024, good.Settings());
    EXPECT_EQ(ErrorOf([&] { page.LoadFrom(damaged.data(), damaged.size()); }), ORVANE_INDEXCORRUPT);
    // After a failed load the page is marked as damaged and holds no keys, so entries read before
    // the error are not left behind.
    EXPECT_TRUE(page.Damaged());
    EXPECT_EQ(page.GetKeyCount(), 0);
  }

  // An uncompressed page claims no used space; a page of an unknown index
  // holds no keys.
  TPage plain(1024, Settings(4, icNone));
  plain.SetPageType(ptLeaf);
  InsertSorted(plain, KeyOf("abcd"), 1);
  std::vector<std::uint8_t> plainImage = Save(plain);
  // 8 is what the single entry really takes, 4 key bytes and a 4-byte pointer. It is refused all
  // the same, because an uncompressed page must store 0 here.
  StoreLE16(plainImage.data() + page_header::UsedSpace, 8);
  TPage reread(1024, plain.Settings());
  EXPECT_EQ(ErrorOf([&] { reread.LoadFrom(plainImage.data(), plainImage.size()); }), ORVANE_INDEXCORRUPT);
  std::vector<std::uint8_t> unowned = Save(plain);
  TPage noSettings(1024, TPageSettings{});
  EXPECT_EQ(ErrorOf([&] { noSettings.LoadFrom(unowned.data(), unowned.size()); }), ORVANE_INDEXCORRUPT);
}

TEST(IndexPageTest, TheFirstEntrysPrefixIsNotTakenFromNowhere) {
  TPage page(1024, Settings(4, icDuplicateByte));
  page.SetPageType(ptLeaf);
  InsertSorted(page, KeyOf("abcd"), 1);
  std::vector<std::uint8_t> image = Save(page);
  // A foreign writer's first entry claiming two shared bytes: they are zeros.
  const std::vector<std::uint8_t> entry = {2, 'c', 'd', 1, 0, 0, 0};
  std::copy(entry.begin(), entry.end(), image.begin() + 13);
  // The replacement entry takes 1 + 2 + 4 = 7 bytes. The header has to say so, or the load would
  // fail on the used space before the prefix is tried.
  StoreLE16(image.data() + page_header::UsedSpace, 7);
  const auto loaded = Load(1024, page.Settings(), image);
  EXPECT_EQ(Key(*loaded, 1), (TKey{0, 0, 'c', 'd'}));
  EXPECT_EQ(loaded->GetPrefixCount(1), 0);
  // The loaded entry counts as a whole key again: no shared bytes, and 1 + 4 + 4 = 9 bytes instead
  // of the 7 in the image.
  EXPECT_EQ(loaded->GetUsedSpace(), 9);
}


// Keys in order, appended page after page, give the pages that inserts at
// the end with their upkeep give (the way pages were filled before there
// was an append): the same key refused, entries, used space and image, on
// leaves in every compression and on inner pages with and without record
// counts.
TEST(IndexPageTest, AppendedKeysFillPagesAsInsertsAtTheirEndDo) {
  enum TShape { kIntegers, kDescending, kText };
  struct TCase {
    std::uint8_t Compression;
    bool Unique;
    std::uint16_t KeyLength;
    TShape Shape;
    std::uint32_t PageSize;
  };
  const TCase cases[] = {
      {icFull, true, 4, kIntegers, 1024},         {icNone, true, 4, kIntegers, 1024},
      {icFull, false, 8, kIntegers, 4096},        {icTrailingByte, false, 8, kDescending, 1024},
      {icDuplicateByte, true, 4, kDescending, 1024}, {icNone, true, 12, kText, 1024},
      {icNone, false, 16, kText, 1024},           {icDuplicateByte, true, 12, kText, 1024},
      {icDuplicateByte, false, 16, kText, 1024},  {icTrailingByte, true, 12, kText, 1024},
      {icTrailingByte, false, 16, kText, 1024},   {icFull, true, 12, kText, 1024},
      {icFull, false, 16, kText, 1024},           {icFull, false, 300, kText, 4096},
      {icTrailingByte, true, 300, kText, 4096},
  };
  std::mt19937 random(29);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Compression) << (c.Unique ? " unique " : " duplicates ")
                                    << c.KeyLength << " shape " << c.Shape << " page " << c.PageSize);
    // Integers repeat thrice in a non-unique key, which ends in a RecordID.
    std::vector<TKey> keys;
    if (c.Shape == kText) {
      keys = RandomKeys(random, c.KeyLength, c.Unique, 1500);
    } else {
      for (int i = 0; i < 1500; ++i) {
        TKey key(c.KeyLength, 0);
        // Unique keys are 0, 5, 10 and so on, while the others repeat each number three times. For
        // i = 7 a non-unique key holds 2 and the RecordID 8.
        IntToKeyBytes(c.Unique ? 5 * i : i / 3, key.data());
        if (c.Shape == kDescending) {
          // Complementing the bytes reverses their memcmp order, as a descending key needs. It
          // happens before the RecordID is written, which stays ascending.
          for (int b = 0; b < 4; ++b) key[b] = static_cast<std::uint8_t>(~key[b]);
        }
        if (!c.Unique) IntToKeyBytes(i + 1, key.data() + c.KeyLength - 4);
        keys.push_back(key);
      }
    }
    // AppendEntry puts a key behind the last one without looking for its place, so the keys must
    // come in sorted.
    std::sort(keys.begin(), keys.end());
    for (const std::uint8_t type : {ptLeaf, ptInner}) {
      for (const bool noCounts : {false, true}) {
        // Leaves store no record counts in either setting, so the second round would repeat the
        // first.
        if (type == ptLeaf && noCounts) continue;
        SCOPED_TRACE(type == ptLeaf ? "leaf" : noCounts ? "inner without counts" : "inner");
        const TPageSettings settings = Settings(c.KeyLength, c.Compression, c.Unique, noCounts);
        int pages = 0;
        std::size_t next = 0;
        while (next < keys.size()) {
          TPage appended(c.PageSize, settings);
          TPage inserted(c.PageSize, settings);
          appended.SetPageType(type);
          inserted.SetPageType(type);
          for (; next < keys.size(); ++next) {
            const auto pointer = static_cast<std::int32_t>(1000 + next);
            const auto records = static_cast<std::int32_t>(1 + next % 7);
            const bool took = appended.AppendEntry(keys[next].data(), pointer, records);
            int at = inserted.GetKeyCount();
            inserted.InsertKey(keys[next].data(), at);
            inserted.SetKeyPointer(at, pointer);
            inserted.SetKeyRecordCount(at, records);
            inserted.RecompressKey(at, true);
            // Both ways must stop at the same key: AppendEntry refuses exactly where the insert
            // makes the page full.
            ASSERT_EQ(took, !inserted.IsFull()) << "key " << next;
            if (!took) {
              // The refused append left its page alone, but the insert did not, so it is taken
              // back. It was the last entry, so no other entry's prefix depends on it, and the
              // used space is simply counted afresh.
              inserted.DeleteKey(at);
              inserted.RecalcUsedSpace();
              // Leaving the loop here skips the increment, so the refused key becomes the first
              // one on the next pair of pages.
              break;
            }
          }
          // If a page took no key at all, next would not move and the outer loop would never end.
          ASSERT_GT(appended.GetKeyCount(), 0);
          ASSERT_EQ(appended.GetKeyCount(), inserted.GetKeyCount());
          EXPECT_EQ(appended.GetUsedSpace(), inserted.GetUsedSpace());
          for (int i = 1; i <= appended.GetKeyCount(); ++i) {
            ASSERT_EQ(appended.GetPrefixCount(i), inserted.GetPrefixCount(i)) << "entry " << i;
            ASSERT_EQ(appended.GetTrailingCount(i), inserted.GetTrailingCount(i)) << "entry " << i;
            ASSERT_EQ(appended.GetKeyRecordCount(i), inserted.GetKeyRecordCount(i)) << "entry " << i;
          }
          ASSERT_EQ(Save(appended), Save(inserted)) << "page " << pages;
          ++pages;
        }
        // Several pages per case mean that the end of a page was reached more than once, each time
        // with different neighbours.
        EXPECT_GE(pages, 3);
      }
    }
  }
}

// A run of sorted leaf entries fills each page of a row of pages as far as
// appending them one by one does, byte for byte, also after entries appended
// singly and in a block that held other bytes.
TEST(IndexPageTest, ARunOfSortedLeafEntriesFillsAPageAsAppendingEachDoes) {
  struct TCase {
    std::uint16_t KeyLength;
    bool Unique;
    std::uint32_t PageSize;
    std::size_t Single;  // entries appended one by one first on each page
  } const cases[] = {
      {8, true, 1024, 0}, {8, false, 1024, 3}, {16, false, 4096, 0}, {300, true, 4096, 1}, {1, true, 1024, 2},
  };
  std::mt19937 random(31);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.KeyLength << " page " << c.PageSize << " single " << c.Single);
    std::vector<TKey> keys;
    if (c.KeyLength == 1) {
      // One-byte keys are listed in full. RandomKeys could make just five of them, a zero and four
      // letters, and would never reach its count.
      for (int i = 0; i < 256; ++i) keys.push_back(TKey{static_cast<std::uint8_t>(i)});
    } else {
      keys = RandomKeys(random, c.KeyLength, c.Unique, 1500);
    }
    std::sort(keys.begin(), keys.end());
    // The run is packed without gaps: the key, then the pointer with its low byte first. This is
    // how an uncompressed leaf stores its entries.
    const std::size_t stride = c.KeyLength + sizeof(std::int32_t);
    std::vector<std::uint8_t> entries(keys.size() * stride);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::memcpy(entries.data() + i * stride, keys[i].data(), c.KeyLength);
      StoreLE32(entries.data() + i * stride + c.KeyLength, static_cast<std::uint32_t>(1000 + i));
    }
    const TPageSettings settings = Settings(c.KeyLength, icNone, c.Unique);
    int pages = 0;
    std::size_t next = 0;
    while (next < keys.size()) {
      SCOPED_TRACE(testing::Message() << "page " << pages);
      TPage each(c.PageSize, settings);
      each.Initialize(0);
      each.SetPageType(ptLeaf);
      TPage run(c.PageSize, settings);
      run.Initialize(0);
      // The first Initialize provides a block, which is filled with 0xA5, and the second one
      // starts the page anew in it. Bytes of the fill that survive would show in the comparisons
      // below.
      std::memset(run.Data(), 0xA5, run.AllocatedSize());
      run.Initialize(0);
      run.SetPageType(ptLeaf);
      std::size_t appended = 0;
      for (; next + appended < keys.size(); ++appended) {
        const std::size_t at = next + appended;
        // The page filled one by one sets the measure: the number it takes before refusing is what
        // the run has to reach.
        if (!each.AppendEntry(keys[at].data(), static_cast<std::int32_t>(1000 + at), 1)) break;
        if (appended < c.Single) {
          ASSERT_TRUE(run.AppendEntry(keys[at].data(), static_cast<std::int32_t>(1000 + at), 1));
        }
      }
      const std::size_t single = std::min(c.Single, appended);
      // All remaining entries are offered, far more than fit, and the call returns how many it
      // took. It starts behind those that were already appended singly.
      const std::size_t taken =
          run.AppendPlainLeafEntries(entries.data() + (next + single) * stride, keys.size() - next - single);
      ASSERT_EQ(single + taken, appended);
      ASSERT_EQ(run.GetKeyCount(), each.GetKeyCount());
      EXPECT_EQ(run.GetUsedSpace(), each.GetUsedSpace());
      ASSERT_EQ(run.Size(), each.Size());
      // Compares the data in memory too, since the image alone would not show differences in parts
      // of an entry that are not saved.
      EXPECT_EQ(std::memcmp(run.Data(), each.Data(), each.Size()), 0);
      for (int i = 1; i <= each.GetKeyCount(); ++i) {
        ASSERT_EQ(run.GetKeyPointer(i), each.GetKeyPointer(i)) << "entry " << i;
      }
      ASSERT_EQ(Save(run), Save(each));
      // A page that is already filled must answer 0 and stay usable instead of writing past its
      // end.
      ASSERT_EQ(run.AppendPlainLeafEntries(entries.data() + (next + appended) * stride, keys.size() - next - appended),
                0u);
      next += appended;
      ++pages;
    }
    // The 256 one-byte keys give the fewest pages: 1011 / (1 + 4) = 202 fit on the first, and the
    // other 54 go to a second.
    EXPECT_GE(pages, 2);
  }
}

// A page made again in a block that held other bytes (a cache buffer used
// before) reads and writes as one made in a new block, whichever way it grows.
TEST(IndexPageTest, APageMadeAgainInAUsedBlockActsAsANewOne) {
  using TGrow = std::function<void(TPage&)>;
  // The image is made once by calling the lambda on the spot, and the last case loads it. It is
  // packed with full compression and 6-byte non-unique keys, so that case must use the same
  // settings.
  const auto image = [] {
    TPage source(1024, Settings(6, icFull, false));
    source.SetPageType(ptLeaf);
    InsertSorted(source, {'A', 'B', 0, 0, 0, 1}, 1);
    InsertSorted(source, {'A', 'B', 'C', 0, 0, 2}, 2);
    return Save(source);
  }();
  const struct {
    const char* Name;
    std::uint8_t Compression;
    TGrow Grow;
  } cases[] = {
      {"appended", icFull,
       [](TPage& Page) {
         Page.SetPageType(ptLeaf);
         Page.AppendEntry(TKey{'A', 'B', 0, 0, 0, 1}.data(), 7, 1);
         Page.AppendEntry(TKey{'A', 'C', 0, 0, 0, 2}.data(), 8, 1);
       }},
      {"inserted", icFull,
       [](TPage& Page) {
         Page.SetPageType(ptLeaf);
         InsertSorted(Page, TKey{'A', 'C', 0, 0, 0, 2}, 8);
         // This key sorts before the one already there, so the existing entry has to move and the
         // new one lands in bytes that were in use.
         InsertSorted(Page, TKey{'A', 'B', 0, 0, 0, 1}, 7);
       }},
      {"inner entries", icNone,
       [](TPage& Page) {
         Page.SetPageType(ptInner);
         int at = 0;
         Page.InsertKey(KeyOf("ABCDEF").data(), at);
         // No record count is set for this entry, so reading it must give what a new block gives
         // and not leftover bytes.
         Page.SetKeyPointer(at, 3);
       }},
      {"count raised", icNone,
       [](TPage& Page) {
         Page.SetPageType(ptInner);
         // Raising the count creates three entries to which no key was written. Their bytes must
         // be the same as in a new block.
         Page.SetKeyCount(3);
         Page.SetKeyPointer(2, 5);
       }},
      {"raw", icNone,
       [](TPage& Page) {
         Page.SetPageType(ptRaw);
         Page.SetFullSize();
         // Just one byte of the data is set; the others must not show what the block held before.
         Page.Data()[3] = 9;
       }},
      {"loaded", icFull, [&image](TPage& Page) {
         std::vector<std::uint8_t> copy = image;
         Page.LoadFrom(copy.data(), copy.size());
       }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPageSettings settings = Settings(6, c.Compression, false);
    TPage fresh(1024, settings);
    fresh.Initialize(0);
    TPage used(1024, settings);
    used.Initialize(0);
    // Without an allocated block the fill below would touch nothing, and the case would pass
    // without testing anything.
    ASSERT_GT(used.AllocatedSize(), 0u);
    std::memset(used.Data(), 0xA5, used.AllocatedSize());
    used.Initialize(0);
    c.Grow(fresh);
    // The same steps run on both pages, so a difference found afterwards can come just from the
    // old contents of the block.
    c.Grow(used);
    ASSERT_EQ(used.Size(), fresh.Size());
    EXPECT_EQ(std::memcmp(used.Data(), fresh.Data(), fresh.Size()), 0);
    EXPECT_EQ(Save(used), Save(fresh));
    // A raw page has no entries to compare, so its loop does not run.
    for (int i = 1; i <= fresh.GetKeyCount() && !fresh.IsRaw(); ++i) {
      EXPECT_EQ(Key(used, i), Key(fresh, i)) << "entry " << i;
      EXPECT_EQ(used.GetKeyPointer(i), fresh.GetKeyPointer(i)) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace orvane
