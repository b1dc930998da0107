// BLOB handles: values from 0 bytes to 10 MB through handles and across
// reopening, stamps, open counts, the handle limit and reads of values that
// another cursor rewrote.
#include <algorithm>

#include "dbengine/core/blob_file.h"
#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

// Writes values into the Memo field of a test table through a cursor and checks them after
// reopening, through a second cursor or by the count of open handles. The usual path is to fill or
// seek a record buffer, open a handle on it, read or write through it, then post, cancel or free.
// A handle belongs to its record buffer, so the same buffer goes into each call for that value.
// Expected contents are made again from a size and a seed instead of being kept.
std::string Pattern(std::size_t Size, unsigned Seed) {
  std::string text(Size, '\0');
  std::uint32_t x = Seed * 2654435761u + 1;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after a few steps,
    // which could hide a block read from the wrong place. Values of one seed share their
    // beginning, so records that must be told apart use different seeds.
    c = static_cast<char>(x >> 24);
  }
  return text;
}

// Reads the stamp from the record buffer itself: it lies 5 bytes into the field, right behind the
// 4-byte block reference at 1..4 that other tests here load.
std::int32_t StampOf(const std::vector<TFieldDescriptor>& Fields, const std::vector<std::uint8_t>& Record) {
  return static_cast<std::int32_t>(LoadLE32(Record.data() + Fields[3].Offset + 5));
}

TEST_F(EditTest, ValuesOfEverySizeSurviveReopenAndEachWriteTakesANewStamp) {
  MakeTable(true);
  const std::uint32_t data = Cursor->GetBlobBlockDataSize();
  // The sizes sit around the edge of a block: data fills one exactly, data + 1 spills a single
  // byte into a second, and 3 * data ends on an edge again.
  const std::vector<std::size_t> sizes = {0, 1, data - 1, data, data + 1, 3 * data, 100000,
                                          10u << 20};
  std::vector<std::int32_t> stamps;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The key is left out and the records come out numbered from 1, so value i is found below with
    // Seek(i + 1).
    const auto written =
        Append({{}, static_cast<std::int32_t>(i), "R" + std::to_string(i), Pattern(sizes[i], i)});
    // The empty value is left out of the comparison, so eight sizes give seven stamps.
    if (sizes[i] > 0) stamps.push_back(StampOf(Fields, written));
  }
  for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
  Reopen();
  std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(rows[i].Memo.size(), sizes[i]);
    EXPECT_TRUE(rows[i].Memo == Pattern(sizes[i], static_cast<unsigned>(i))) << "value " << i;
  }
  // Shrinking a long value frees its surplus blocks; emptying frees all.
  const auto blocksBefore = Cursor->GetTable()->GetBlobFile()->GetFirstFreeBlock();
  auto record = Seek(8);
  Cursor->StartEdit(record.data());
  Fill(*Cursor, record.data(), {8, 7, "R7", std::string("krótko")});
  Cursor->ModifyRecord(record.data());
  // The 10 MB value shrank to one short word; the blocks it gave back show as a new head of the
  // free list.
  EXPECT_NE(Cursor->GetTable()->GetBlobFile()->GetFirstFreeBlock(), blocksBefore);
  record = Seek(7);
  Cursor->StartEdit(record.data());
  Fill(*Cursor, record.data(), {7, 6, "R6", std::string()});
  Cursor->ModifyRecord(record.data());
  // An empty value is a zero reference, and the caller's own buffer shows it right after posting.
  EXPECT_EQ(LoadLE32(record.data() + Fields[3].Offset + 1), 0u);
  Reopen();
  rows = Verified();
  EXPECT_EQ(rows[7].Memo, "krótko");
  EXPECT_EQ(rows[6].Memo, "");
  // This value lies among the edited ones but was not touched itself, so it would show a block
  // freed from the wrong value.
  EXPECT_EQ(rows[5].Memo, Pattern(3 * data, 5));
}

TEST_F(EditTest, HandlesCountOpeningsAndCheckTheirArguments) {
  MakeTable(true);
  Append({{}, 1, "Anna", std::string("abcdefghij")});
  auto record = Seek(1);
  const std::int32_t firstBlock = static_cast<std::int32_t>(LoadLE32(record.data() + Fields[3].Offset + 1));
  ASSERT_GT(firstBlock, 0);
  // Opening answers the length of the value. A second opening of the same buffer shares the
  // handle, so the count stays 1 and two FreeBlob calls are needed to bring it to 0.
  EXPECT_EQ(Cursor->OpenBlob(kMemo, record.data(), kBlobModeRead, false, false), 10u);
  EXPECT_EQ(Cursor->OpenBlob(kMemo, record.data(), kBlobModeRead, false, false), 10u);
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  char part[16] = {};
  // Reading at the very end gives 0 bytes and no error; reading 8 bytes from position 7 of 10
  // gives the 3 that remain.
  EXPECT_EQ(Cursor->GetBlob(kMemo, record.data(), 10, part, 4, false), 0u);
  EXPECT_EQ(Cursor->GetBlob(kMemo, record.data(), 7, part, 8, false), 3u);
  EXPECT_EQ(std::string(part, 3), "hij");
  // A read handle ignores writes.
  Cursor->PutBlob(kMemo, record.data(), 0, "XYZ", 3, false);
  Cursor->TruncateBlob(kMemo, record.data(), 2, false);
  EXPECT_EQ(Cursor->GetBlobSize(kMemo, record.data(), false), 10u);
  Cursor->FreeBlob(kMemo, record.data(), false);
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  Cursor->FreeBlob(kMemo, record.data(), false);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  // The last FreeBlob must leave the first block's number in the buffer again, since a reference
  // to a closed handle would lead nowhere.
  EXPECT_EQ(static_cast<std::int32_t>(LoadLE32(record.data() + Fields[3].Offset + 1)), firstBlock);
  EXPECT_EQ(CodeOf([&] { Cursor->FreeBlob(kMemo, record.data(), false); }),
            ORVANE_INVALIDBLOBHANDLE);
  EXPECT_EQ(CodeOf([&] { Cursor->GetBlobSize(kMemo, record.data(), false); }),
            ORVANE_INVALIDBLOBHANDLE);
  // A negative reference that is no handle of this cursor.
  StoreLE32(record.data() + Fields[3].Offset + 1, static_cast<std::uint32_t>(-77));
  EXPECT_EQ(CodeOf([&] { Cursor->OpenBlob(kMemo, record.data(), kBlobModeRead, false, false); }),
            ORVANE_INVALIDBLOBOFFSET);
  // The 129th handle.
  std::vector<std::vector<std::uint8_t>> buffers(kMaxOpenBlobs + 1, NewBuffer());
  for (std::size_t i = 0; i < kMaxOpenBlobs; ++i) {
    Cursor->OpenBlob(kMemo, buffers[i].data(), kBlobModeWrite, false, false);
  }
  EXPECT_EQ(CodeOf([&] {
              Cursor->OpenBlob(kMemo, buffers[kMaxOpenBlobs].data(), kBlobModeWrite, false, false);
            }),
            ORVANE_OPENBLOBLIMIT);
  Cursor->FreeAllBlobs(true);
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
}

TEST_F(EditTest, FreeingUnmodifiedHandlesKeepsUnpostedChanges) {
  MakeTable(true);
  Append({{}, 1, "Anna", std::string("abc")});
  // Two buffers of the same record give two separate handles, one left as read and one with a
  // change.
  auto read = Seek(1);
  auto changed = Seek(1);
  Cursor->OpenBlob(kMemo, read.data(), kBlobModeRead, false, false);
  Cursor->OpenBlob(kMemo, changed.data(), kBlobModeWrite, false, false);
  Cursor->PutBlob(kMemo, changed.data(), 3, "def", 3, false);
  ASSERT_EQ(Cursor->OpenBlobCount(), 2u);
  // Both buffers are passed, yet just the unchanged handle goes: the count falls from 2 to 1, and
  // the changed value still measures 3 + 3 = 6 bytes.
  Cursor->FreeUnmodifiedBlobs(read.data());
  Cursor->FreeUnmodifiedBlobs(changed.data());
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  EXPECT_EQ(Cursor->GetBlobSize(kMemo, changed.data(), false), 6u);
  EXPECT_EQ(CodeOf([&] { Cursor->GetBlobSize(kMemo, read.data(), false); }),
            ORVANE_INVALIDBLOBHANDLE);
}

// An insert refused for its key keeps its BLOB handle, so that it can be
// posted again with another key; cancelling the record lets the handle go.
// Either way a later change of another record writes only its own values.
class RefusedInsertTest : public EditTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedInsertTest, ARefusedInsertsValueIsNeitherWrittenWithAnotherRecordNorKeptAfterCancel) {
  const bool cancel = GetParam();
  MakeTable(true);
  Append({1, 1, "Anna", Pattern(5000, 1)});
  Append({2, 2, "Beata", Pattern(3000, 2)});
  std::vector<std::uint8_t> refused = NewBuffer();
  // Key 1 is already taken, so the append is refused when the 700 bytes are already in an open
  // handle.
  Fill(*Cursor, refused.data(), {1, 3, "Celina", Pattern(700, 3)});
  EXPECT_EQ(CodeOf([&] { Cursor->AppendRecord(refused.data(), {.Reposition = true}); }),
            ORVANE_KEYVIOL);
  EXPECT_EQ(Cursor->OpenBlobCount(), 1u);
  if (cancel) {
    Cursor->CancelRecord();
    EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  }
  auto record = Seek(2);
  Cursor->StartEdit(record.data());
  Cursor->OpenBlob(kMemo, record.data(), kBlobModeWrite, false, false);
  // Overwrites bytes 2990..2997 of 3000, so the length stays the same and the bytes around the
  // patch must survive.
  Cursor->PutBlob(kMemo, record.data(), 2990, "poprawka", 8, false);
  // In the run without a cancel the refused insert's handle is still open here, and posting record
  // 2 must leave it out.
  Cursor->ModifyRecord(record.data());
  Reopen();
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].Memo == Pattern(5000, 1));
  std::string patched = Pattern(3000, 2);
  patched.replace(2990, 8, "poprawka");
  EXPECT_TRUE(rows[1].Memo == patched);
}

INSTANTIATE_TEST_SUITE_P(CancelledOrNot, RefusedInsertTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Cancelled" : "NotCancelled";
                         });

TEST_F(EditTest, ARefusedInsertCanBePostedAgainWithItsValueUnderAnotherKey) {
  MakeTable(true);
  Append({1, 1, "Anna", Pattern(5000, 1)});
  std::vector<std::uint8_t> refused = NewBuffer();
  Fill(*Cursor, refused.data(), {1, 3, "Celina", Pattern(700, 3)});
  EXPECT_EQ(CodeOf([&] { Cursor->AppendRecord(refused.data(), {.Reposition = true}); }),
            ORVANE_KEYVIOL);
  const std::int32_t id = 2;
  // Changes just the key in the same buffer; the value is not filled in again and has to come from
  // the handle that the refusal left open.
  Cursor->PutField(kId, refused.data(), false, true, &id);
  Cursor->AppendRecord(refused.data(), {.Reposition = true});
  // A successful post closes the handle, unlike the refused one before it.
  EXPECT_EQ(Cursor->OpenBlobCount(), 0u);
  Reopen();
  const std::vector<TSeen> rows = Verified();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[1].Memo == Pattern(700, 3));
}

TEST_F(EditTest, OpeningAValueRewrittenSinceTheRecordWasReadGivesTheNewValue) {
  MakeTable(false);
  Append({{}, 1, "Anna", std::string("stara wartość")});
  Second = Open();
  // Read before the change and not refreshed afterwards, so this buffer still refers to the old
  // value.
  auto stale = Seek(1, Second.get());
  auto mine = Seek(1);
  Cursor->StartEdit(mine.data());
  Fill(*Cursor, mine.data(), {1, 1, "Anna", std::string("nowa wartość")});
  Cursor->ModifyRecord(mine.data());
  std::string seen(64, '\0');
  const std::uint32_t size = Second->OpenBlob(kMemo, stale.data(), kBlobModeRead, false, false);
  // The string is cut to the count GetBlob answers, so a wrong length fails the comparison too.
  seen.resize(Second->GetBlob(kMemo, stale.data(), 0, seen.data(), size, false));
  EXPECT_EQ(seen, "nowa wartość");
  Second->FreeBlob(kMemo, stale.data(), false);
  // The stale copy's record is then deleted by the other cursor.
  mine = Seek(1);
  Cursor->DeleteRecord(mine.data(), true);
  // With the record gone there is no newer value to turn to, so opening fails instead of giving
  // the old text.
  EXPECT_EQ(CodeOf([&] { Second->OpenBlob(kMemo, stale.data(), kBlobModeRead, false, false); }),
            ORVANE_KEYORRECDELETED);
}

// A value opened for reading is the value as it was when opened, read whole
// or in parts, whatever happens to its record or to the cache before it is
// read; no read writes past the length asked for.
TEST_F(EditTest, AnOpenedValueIsReadAsItWasOpenedWholeOrInParts) {
  MakeTable(false);
  const std::uint32_t data = Cursor->GetBlobBlockDataSize();
  // Seven full blocks and 3 bytes. Read in parts of data + 1, that is six full parts and a last
  // one of data - 3, with block edges falling at a different place in each part.
  const std::string old = Pattern(7 * data + 3, 21);
  struct TChange {
    const char* Name;
    std::function<void(std::int32_t)> Apply;
  };
  const std::vector<TChange> changes = {
      {"nothing", [](std::int32_t) {}},
      {"rewritten_by_another_cursor",
       [&](std::int32_t Id) {
         auto mine = Seek(Id);
         Cursor->StartEdit(mine.data());
         Fill(*Cursor, mine.data(), {Id, Id, "Anna" + std::to_string(Id), Pattern(2 * data, 5)});
         Cursor->ModifyRecord(mine.data());
       }},
      {"deleted_by_another_cursor",
       [&](std::int32_t Id) {
         auto mine = Seek(Id);
         Cursor->DeleteRecord(mine.data(), true);
       }},
      {"cache_dropped", [&](std::int32_t) { Cursor->GetTable()->GetBlobFile()->FreeAllBuffers(); }},
  };
  Second = Open();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].Name);
    // Each change gets a record of its own, so a rewritten or deleted one does not disturb the
    // next round.
    const auto id = static_cast<std::int32_t>(i + 1);
    Append({id, id, "Anna" + std::to_string(id), old});
    // The parts are read first, with nothing changed, and the whole value second. The order
    // matters: after the change the record no longer holds the old value, or no longer exists.
    for (const bool whole : {false, true}) {
      auto record = Seek(id, Second.get());
      const std::uint32_t size = Second->OpenBlob(kMemo, record.data(), kBlobModeRead, false, false);
      ASSERT_EQ(size, old.size());
      // The change falls between opening and reading, so what is read below must come from the
      // moment of opening.
      if (whole) changes[i].Apply(id);
      // The eight extra bytes are a guard behind the value; they must still be '#' after the
      // reads.
      std::string seen(size + 8, '#');
      if (whole) {
        EXPECT_EQ(Second->GetBlob(kMemo, record.data(), 0, seen.data(), size, false), size);
      } else {
        const std::uint32_t part = data + 1;
        for (std::uint32_t at = 0; at < size; at += part) {
          // The last part asks for more than is left and must get just the remainder.
          EXPECT_EQ(Second->GetBlob(kMemo, record.data(), at, seen.data() + at, part, false),
                    std::min(part, size - at));
        }
      }
      EXPECT_EQ(Second->GetBlobSize(kMemo, record.data(), false), size);
      Second->FreeBlob(kMemo, record.data(), false);
      EXPECT_TRUE(seen.compare(0, size, old) == 0);
      EXPECT_EQ(seen.substr(size), std::string(8, '#'));
      if (!whole || i == 0) continue;
      // The change itself is what a later read sees.
      if (changes[i].Name == std::string("deleted_by_another_cursor")) break;
      std::vector<TSeen> rows = ReadAll(0, Second.get());
      if (changes[i].Name == std::string("rewritten_by_another_cursor")) {
        // Rows of earlier rounds are still in the table, so the row is found by its id and not by
        // position.
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const TSeen& Row) { return Row.Id == id; });
        ASSERT_NE(found, rows.end());
        EXPECT_TRUE(found->Memo == Pattern(2 * data, 5));
      }
    }
  }
}

}  // namespace
}  // namespace orvane::edit_tests
