// Cursor storage access: the free chains of record slots, BLOB blocks and
// index pages, the header counters, the page path, and the text-index
// parameters stored in chained raw pages of the index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/tests/cursor_fixture.h"

namespace orvane::cursor_tests {
namespace {

// Works a cursor at the level of record slots, BLOB blocks and index pages. SetUp makes an empty
// table with small pages and blocks and takes its write lock. The helpers allocate or free a
// single slot or block and release its buffer before returning, so the tests can compare plain
// numbers. A freed slot or block becomes the head of its chain and is the next one handed out;
// with an empty chain the file grows at its end. The parameter tests close one cursor and open
// another, so that what they read has passed through the index file.
class CursorStorageTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 64;
    settings.LocaleID = 1045;
    CreateTable("magazyn", LayOut({Field("Ile", dtInteger), Field("Dane", dtBlob)}), {}, settings);
    Cursor = &OpenCursor(DirA, "magazyn");
    Cursor->WriteLockTable();
  }
  void TearDown() override {
    // A test may have closed the cursor already, and then there is nothing to unlock.
    if (Cursor->IsOpen()) Cursor->WriteUnlockTable();
    CursorTest::TearDown();
  }

  // Takes the number before the release, because the buffer must not be used after it. The slot
  // number is kept both in the buffer object and in the record's bytes, and the two have to agree.
  std::int32_t AllocateSlot() {
    TRecord* record = nullptr;
    EXPECT_TRUE(Cursor->AllocateRecord(record));
    const std::int32_t slot = record->Number;
    EXPECT_EQ(TTableCursor::GetRecordNumber(record->Data()), slot);
    Cursor->ReleaseRecord(record);
    return slot;
  }

  // FreeRecord works on a record that has been read and is still held, and marks its bytes as
  // deleted at once. A failed ASSERT leaves only this helper, not the test that called it.
  void FreeSlot(std::int32_t Slot) {
    TRecord* record = nullptr;
    ASSERT_TRUE(Cursor->ReadRecord(Slot, false, 0, false, record));
    Cursor->FreeRecord(*record);
    EXPECT_EQ(TTableCursor::GetRecordStatus(record->Data()), kRecordDeleted);
    Cursor->ReleaseRecord(record);
  }

  std::int32_t AllocateBlock() {
    TBlock* block = nullptr;
    EXPECT_TRUE(Cursor->AllocateBlock(block));
    const std::int32_t number = block->Number;
    Cursor->ReleaseBlock(block);
    return number;
  }

  void FreeBlock(std::int32_t Number) {
    TBlock* block = nullptr;
    // The last argument is what GetBlobReadAhead later reports, so passing 1 keeps that value at
    // its lowest.
    ASSERT_TRUE(Cursor->ReadBlock(Number, false, block, 1));
    Cursor->FreeBlock(*block);
    Cursor->ReleaseBlock(block);
  }

  TTableCursor* Cursor = nullptr;
};

TEST_F(CursorStorageTest, RecordSlotsComeBackLastInFirstOut) {
  EXPECT_EQ(Cursor->GetFreeRecordNumber(), 1);
  EXPECT_EQ(AllocateSlot(), 1);
  EXPECT_EQ(AllocateSlot(), 2);
  EXPECT_EQ(AllocateSlot(), 3);
  EXPECT_EQ(Cursor->GetFreeRecordNumber(), 4);  // one past the last slot
  // Freeing 2 and then 3 builds the chain 3, 2, 0. The next allocations therefore return 3 and 2,
  // and only then does the file grow to slot 4.
  FreeSlot(2);
  TRecord* record = nullptr;
  ASSERT_TRUE(Cursor->ReadRecord(2, false, 0, false, record));
  EXPECT_EQ(record->GetNextFree(), 0);  // the chain was empty
  Cursor->ReleaseRecord(record);
  FreeSlot(3);
  ASSERT_TRUE(Cursor->ReadRecord(3, false, 0, false, record));
  EXPECT_EQ(record->GetNextFree(), 2);
  Cursor->ReleaseRecord(record);
  EXPECT_EQ(Cursor->GetFreeRecordNumber(), 3);
  EXPECT_EQ(AllocateSlot(), 3);
  EXPECT_EQ(AllocateSlot(), 2);
  EXPECT_EQ(AllocateSlot(), 4);
}

TEST_F(CursorStorageTest, DamagedRecordChainNeverHandsOutALiveRecord) {
  EXPECT_EQ(AllocateSlot(), 1);
  EXPECT_EQ(AllocateSlot(), 2);
  for (const std::int32_t head : {1, 9}) {  // a live record, a slot beyond the file
    // Slots 1 and 2 are both in use. Following a head of 1 would overwrite a live record, and 9
    // lies past the end, so both must raise an error and leave the pointer null.
    Cursor->SetFreeRecordHead(head);
    TRecord* record = nullptr;
    EXPECT_EQ(CodeOf([&] { Cursor->AllocateRecord(record); }), ORVANE_FILECORRUPT) << head;
    EXPECT_EQ(record, nullptr);
  }
}

// A record image goes straight in only where AllocateRecord would put a new
// record at the end: the slot after the last, with no freed slot waiting.
TEST_F(CursorStorageTest, ARecordImageGoesInOnlyAtTheSlotAfterTheLastWithNoFreedSlot) {
  const std::size_t size = Cursor->GetRecordSize();
  std::vector<std::uint8_t> image(size);
  // Neighbouring bytes differ (0x40, 0x41, 0x42 and so on), so a shifted or cut copy would not
  // compare equal.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(0x40 + i);
  // Reads the slot back and compares only as many bytes as it is given. A pin count of 1 shows
  // that AppendRecordImage left no pin of its own behind.
  const auto holds = [&](std::int32_t Slot, const std::vector<std::uint8_t>& Bytes) {
    TRecord* record = nullptr;
    EXPECT_TRUE(Cursor->ReadRecord(Slot, false, 0, false, record));
    const bool same = record != nullptr && record->Size() >= Bytes.size() &&
                      std::memcmp(record->Data(), Bytes.data(), Bytes.size()) == 0;
    EXPECT_EQ(record != nullptr ? record->PinCount : 0, 1) << "only the read pins it";
    Cursor->ReleaseRecord(record);
    return same;
  };
  EXPECT_TRUE(Cursor->AppendRecordImage(1, image.data(), size));
  EXPECT_TRUE(holds(1, image));
  EXPECT_EQ(Cursor->GetFreeRecordNumber(), 2);
  struct TCase {
    const char* Name;
    std::int32_t Slot;
    std::size_t Size;
  };
  // The next slot is 2 at this point: slot 1 is taken, slot 3 would leave a gap, and the last case
  // has the right slot but one byte too many. A refusal must not move the next free number.
  for (const TCase& test : {TCase{"the last slot", 1, size}, TCase{"a slot past the next", 3, size},
                            TCase{"longer than a record", 2, size + 1}}) {
    EXPECT_FALSE(Cursor->AppendRecordImage(test.Slot, image.data(), test.Size)) << test.Name;
    EXPECT_EQ(Cursor->GetFreeRecordNumber(), 2) << test.Name;
  }
  // A shorter image leaves zeroes after it.
  std::vector<std::uint8_t> expected(size, 0);
  std::copy_n(image.begin(), 10, expected.begin());
  EXPECT_TRUE(Cursor->AppendRecordImage(2, image.data(), 10));
  EXPECT_TRUE(holds(2, expected));
  // Slot 1 now heads the free chain, so even the right end slot, 3, is refused until AllocateSlot
  // has taken 1 back.
  FreeSlot(1);
  EXPECT_FALSE(Cursor->AppendRecordImage(3, image.data(), size)) << "a freed slot waits";
  EXPECT_EQ(AllocateSlot(), 1);
  EXPECT_TRUE(Cursor->AppendRecordImage(3, image.data(), size));
  EXPECT_TRUE(holds(3, image));
}

TEST_F(CursorStorageTest, BlobBlocksComeBackLastInFirstOut) {
  EXPECT_EQ(Cursor->GetFreeBlockNumber(), 1);
  EXPECT_EQ(AllocateBlock(), 1);
  EXPECT_EQ(AllocateBlock(), 2);
  EXPECT_EQ(AllocateBlock(), 3);
  // As with records, the chain becomes 3, 2, so those blocks return in that order before block 4
  // is added.
  FreeBlock(2);
  FreeBlock(3);
  EXPECT_EQ(Cursor->GetFreeBlockNumber(), 3);
  EXPECT_EQ(AllocateBlock(), 3);
  EXPECT_EQ(AllocateBlock(), 2);
  EXPECT_EQ(AllocateBlock(), 4);
  EXPECT_EQ(Cursor->GetBlobReadAhead(10), 1);
  TBlock* block = nullptr;
  // The read asks for 6 blocks and the cursor remembers it. GetBlobReadAhead gives the smaller of
  // that number and its argument: 6 for 10, but 4 for 4.
  ASSERT_TRUE(Cursor->ReadBlock(1, false, block, 6));
  Cursor->ReleaseBlock(block);
  EXPECT_EQ(Cursor->GetBlobReadAhead(10), 6);
  EXPECT_EQ(Cursor->GetBlobReadAhead(4), 4);
}

TEST_F(CursorStorageTest, CountersAndBlobStamps) {
  const std::int32_t stamp = Cursor->NextBlobStamp();
  EXPECT_EQ(Cursor->NextBlobStamp(), stamp + 1);
  std::uint8_t* record = Cursor->BuildRecord();
  Cursor->InitRecord(record);
  Cursor->SetBlobStamp(2, record, false, 0x11223344);
  const TFieldDescriptor& blob = Cursor->GetFieldDef(2);
  // The stamp starts five bytes into the field with its lowest byte first, so 0x11223344 begins
  // with 0x44.
  EXPECT_EQ(record[blob.Offset + 5], 0x44);
  EXPECT_EQ(Cursor->GetBlobStamp(2, record, true), 0x11223344);

  // After INT_MAX the record ID starts again at 1, passing over zero and the negative numbers.
  Cursor->SetLastRecordID(INT_MAX - 1);
  EXPECT_EQ(Cursor->NextRecordID(), INT_MAX);
  EXPECT_EQ(Cursor->NextRecordID(), 1);
  EXPECT_EQ(Cursor->GetLastRecordID(), 1);
  Cursor->SetLastAutoIncValue(77);
  EXPECT_EQ(Cursor->GetLastAutoIncValue(), 77);
}

TEST_F(CursorStorageTest, PagePathKeepsItsLevelsInBounds) {
  EXPECT_EQ(Cursor->PathLevel(), 1);
  // Level 1 is the top of the path, and going up from it changes nothing.
  Cursor->PathUp();
  EXPECT_EQ(Cursor->PathLevel(), 1);
  Cursor->SetPathEntry(4);
  Cursor->SetPathParent(40);
  // Starts at level 1, so this makes kPagePathLevels - 1 steps and ends on the deepest level.
  for (int level = 2; level <= kPagePathLevels; ++level) Cursor->PathDown();
  EXPECT_EQ(Cursor->PathLevel(), kPagePathLevels);
  Cursor->SetPathEntry(64);
  // The refused step must leave the level and its entry as they were, which the 64 confirms.
  EXPECT_EQ(CodeOf([&] { Cursor->PathDown(); }), ORVANE_INDEXCORRUPT);
  EXPECT_EQ(Cursor->GetPathEntry(), 64);
  while (Cursor->PathLevel() > 1) Cursor->PathUp();
  // The values set on level 1 have to survive the way down and back, since each level keeps its
  // own entry and parent.
  EXPECT_EQ(Cursor->GetPathEntry(), 4);
  EXPECT_EQ(Cursor->GetPathParent(), 40);
  Cursor->ClearPathEntries();
  Cursor->ClearPathParents();
  EXPECT_EQ(Cursor->GetPathEntry(), 0);
  EXPECT_EQ(Cursor->GetPathParent(), 0);
}

TEST_F(CursorStorageTest, RootPagesAreCheckedBeforeUse) {
  TPage* page = nullptr;
  // Starts as true so that the check below proves ReadRootPage has set it to false. An index
  // without a root is no error: the call just returns false.
  bool restart = true;
  EXPECT_FALSE(Cursor->ReadRootPage(page, restart));
  EXPECT_FALSE(restart);
  EXPECT_EQ(Cursor->GetFreePageNumber(), 1);
  // A raw page named as the index's root is refused.
  ASSERT_TRUE(Cursor->AllocateParamPage(page));
  const std::int32_t raw = page->Number;
  Cursor->ReleasePage(page);
  Cursor->SetRootPage(raw);
  EXPECT_EQ(CodeOf([&] { Cursor->ReadRootPage(page, restart); }), ORVANE_INDEXCORRUPT);
  // Takes the raw page out of the root's place again before it is freed.
  Cursor->SetRootPage(0);
  // A freed page is handed out again.
  ASSERT_TRUE(Cursor->ReadParamPage(raw, page));
  FreePage(*Cursor->GetTable()->GetIndexFile(), *page);
  page->Modified = true;
  Cursor->ReleasePage(page);
  EXPECT_EQ(Cursor->GetFreePageNumber(), raw);
}

TEST_F(CursorStorageTest, TableWithoutStoredParametersHasTheDefaults) {
  // A parameter root of 0 means that nothing is stored, and the cursor then falls back on the 22
  // built-in stop words and the default character sets.
  EXPECT_EQ(Cursor->GetTextIndexStopWords().Count(), 22);
  EXPECT_GE(Cursor->GetTextIndexStopWords().IndexOf("and"), 0);
  EXPECT_EQ(Cursor->GetTextIndexSpaceChars(), DefaultSpaceChars());
  EXPECT_EQ(Cursor->GetTextIndexIncludeChars(), DefaultIncludeChars());
  EXPECT_EQ(Cursor->GetParamRootPage(), 0);
}

TEST_F(CursorStorageTest, ParametersSpanningPagesReadBackInAnotherSession) {
  TLocaleStringList words;
  words.SetLocale(1045);
  // The words add up to 1802 bytes (600 for the stem, 250 for the digits, 952 for the trailing
  // x's), more than one 1024-byte page can hold. The tail of 0 to 16 letters varies their length,
  // so page ends fall at different places within words.
  for (int i = 0; i < 120; ++i) words.Add("s\xB3owo" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 17), 'x'));
  TCharSet space = CharsToSet(" ,;");
  TCharSet include = CharsToSet("abc\xB9\xE6");
  Cursor->SetTextIndexParams(&words, space, include);
  Cursor->WriteUnlockTable();
  Cursor->CloseCursor(false);  // writes them

  // The second session has its own directory and must get the words from the index file, not from
  // the first cursor's memory.
  TTableCursor& reader = OpenCursor(DirB, "magazyn");
  const TLocaleStringList& stored = reader.GetTextIndexStopWords();
  ASSERT_EQ(stored.Count(), words.Count());
  for (int i = 0; i < words.Count(); ++i) EXPECT_EQ(stored.Strings(i), words.Strings(i));
  EXPECT_EQ(reader.GetTextIndexSpaceChars(), space);
  EXPECT_EQ(reader.GetTextIndexIncludeChars(), include);
  TPage* first = nullptr;
  ASSERT_TRUE(reader.ReadParamPage(reader.GetParamRootPage(), first));
  EXPECT_TRUE(first->IsRaw());
  EXPECT_NE(first->GetNextPage(), 0);  // more than one page
  reader.ReleasePage(first);
  reader.ReadUnlockTable();

  // A shorter list rewrites the chain from its start.
  TLocaleStringList few;
  few.Add("jeden");
  reader.SetTextIndexParams(&few, space, include);
  reader.CloseCursor(false);
  TTableCursor& again = OpenCursor(DirA, "magazyn");
  // The old chain held 120 words, so a count of 1 shows that nothing of it is read after the new
  // end.
  ASSERT_EQ(again.GetTextIndexStopWords().Count(), 1);
  EXPECT_EQ(again.GetTextIndexStopWords().Strings(0), "jeden");
}

TEST_F(CursorStorageTest, ReadOnlyCursorRefusesNewParametersInsteadOfLosingThem) {
  Cursor->WriteUnlockTable();
  TTableCursor& reader = NewCursor(DirB, "magazyn");
  // Has to be set before OpenCursor, so that the table is opened in that mode.
  reader.ReadOnly = true;
  reader.OpenCursor();
  TLocaleStringList words;
  words.Add("raz");
  // The refusal comes from the call itself and not later at closing, and the cursor goes on using
  // the default words.
  EXPECT_EQ(CodeOf([&] { reader.SetTextIndexParams(&words, TCharSet{}, TCharSet{}); }), ORVANE_OSEACCES);
  EXPECT_EQ(reader.GetTextIndexStopWords().Count(), 22);
  reader.ReadUnlockTable();
}

TEST_F(CursorStorageTest, DamagedParameterPagesAreRefused) {
  TLocaleStringList words;
  words.Add("raz");
  Cursor->SetTextIndexParams(&words, DefaultSpaceChars(), DefaultIncludeChars());
  // Writes the parameters now, so that there is a root page to damage.
  Cursor->WriteTextIndexParams();
  Cursor->WriteLockTable();
  const std::int32_t root = Cursor->GetParamRootPage();
  ASSERT_NE(root, 0);
  // The first parameter page begins with the word count and, four bytes on, the length of the
  // first word, both 32-bit and lowest byte first. This overwrites the two and leaves the rest of
  // the page alone.
  const auto damage = [&](std::int32_t Count, std::int32_t Length) {
    TPage* page = nullptr;
    ASSERT_TRUE(Cursor->ReadParamPage(root, page));
    StoreLE32(page->Data(), static_cast<std::uint32_t>(Count));
    StoreLE32(page->Data() + 4, static_cast<std::uint32_t>(Length));
    // The bytes were changed directly through the data pointer, so the page has to be marked by
    // hand.
    page->Modified = true;
    Cursor->ReleasePage(page);
  };
  // The length 3 is right for "raz", so only the negative count can cause the error. The two cases
  // after it likewise spoil one value each.
  damage(-1, 3);
  EXPECT_EQ(CodeOf([&] { Cursor->ReadTextIndexParams(); }), ORVANE_INDEXCORRUPT);
  damage(1, 5000);  // longer than a page's data area
  EXPECT_EQ(CodeOf([&] { Cursor->ReadTextIndexParams(); }), ORVANE_INDEXCORRUPT);
  damage(1000, 3);  // the chain ends before the words do
  EXPECT_EQ(CodeOf([&] { Cursor->ReadTextIndexParams(); }), ORVANE_INDEXCORRUPT);
  // A first page that is no raw page.
  TPage* leaf = nullptr;
  // A properly allocated page of another type: the number is valid, so the reader has to check the
  // page type and not just that the page exists.
  ASSERT_TRUE(AllocatePage(*Cursor->GetTable()->GetIndexFile(), Cursor, 0, leaf));
  leaf->SetPageType(ptLeafRoot);
  Cursor->SetParamRootPage(leaf->Number);
  Cursor->ReleasePage(leaf);
  EXPECT_EQ(CodeOf([&] { Cursor->ReadTextIndexParams(); }), ORVANE_INDEXCORRUPT);
}

}  // namespace
}  // namespace orvane::cursor_tests
