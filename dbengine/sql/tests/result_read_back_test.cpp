// Reading a canned result back: every forward read (a step inside a leaf
// hands its slot to the record read), backward move, record number and
// bookmark must give the result's rows, over a cache far smaller than the
// result, for joined, ordered, BLOB and enciphered results, and for a result
// changed after it was filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/sql/tests/select_fixture.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"

namespace orvane::select_tests {
namespace {

constexpr std::int64_t kRows = 3000;
constexpr int kMemoField = 4;
// Cache memory that bounds no table here: the buffer count decides.
constexpr std::int32_t kLargeCacheBytes = 64 << 20;

std::string HexOf(const std::vector<std::uint8_t>& Bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : Bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
std::string TextOf(std::int64_t Id) { return "t" + std::to_string(Id * 7919 % 100003); }
std::string MemoOf(std::int64_t Id) { return std::string(static_cast<std::size_t>(Id % 300), 'm') + std::to_string(Id); }
// A permutation of 1..kRows, so that ORDER BY k reads the result's slots out of order.
std::int64_t KeyOf(std::int64_t Id) { return Id * 1237 % kRows + 1; }

// The rows "id|k|txt" of every id, in id order.
std::vector<std::string> IdKeyTextRows() {
  std::vector<std::string> rows;
  for (std::int64_t id = 1; id <= kRows; ++id) {
    rows.push_back(std::to_string(id) + "|" + std::to_string(KeyOf(id)) + "|" + TextOf(id));
  }
  return rows;
}

class ResultReadBackTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    std::vector<std::vector<TCell>> rows;
    for (std::int64_t id = 1; id <= kRows; ++id) rows.push_back({id, KeyOf(id), TextOf(id)});
    const std::vector<TTestColumn> columns = {{"id", dtInteger}, {"k", dtInteger}, {"txt", dtString, 12}};
    CreateTable("src", columns, rows, {{"", {1}, true}});
    Session->AddPassword("tajne");
    CreateTable("secret", columns, rows, {{"", {1}, true}}, "tajne");
    std::vector<TTestColumn> withMemo = columns;
    withMemo.push_back({"m", dtBlob, 0, stMemo});
    CreateTable("doc", withMemo, {}, {{"", {1}, true}});
    TFilteredCursor cursor(Folder);
    cursor.SetTableName("doc");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    for (std::int64_t id = 1; id <= kRows; ++id) {
      cursor.InitRecord(record.data());
      Put(cursor, 1, record.data(), id);
      Put(cursor, 2, record.data(), KeyOf(id));
      Put(cursor, 3, record.data(), TextOf(id));
      const std::string memo = MemoOf(id);
      cursor.OpenBlob(kMemoField, record.data(), kBlobModeWrite, false, false);
      cursor.PutBlob(kMemoField, record.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()), false);
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor(false);
  }

  // The row at hand as "v1|v2|...", a memo field read through its handle.
  static std::string RowText(TFilteredCursor& Cursor, std::uint8_t* Buffer) {
    std::string row;
    for (int i = 1; i <= Cursor.GetFieldCount(); ++i) {
      if (i > 1) row += "|";
      if (Cursor.GetFieldDef(i).DataType != dtBlob) {
        row += CellText(Cursor, i, Buffer);
        continue;
      }
      row += BlobBytes(Cursor, i, Buffer).value_or("");
    }
    return row;
  }

  // Reads Result forward, backward, by bookmarks taken on the way forward
  // and by a walk that turns back in the middle; every one must show
  // Expected (in order when Ordered, else as a multiset with the backward
  // read the forward one reversed).
  void ExpectReadsBack(TFilteredCursor& Result, std::vector<std::string> Expected, bool Ordered) {
    std::vector<std::uint8_t> buffer(Result.GetRecordSize(), 0);
    std::vector<std::string> forward;
    std::vector<std::pair<std::vector<std::uint8_t>, std::size_t>> marks;
    Result.SetToBegin();
    while (Result.GetNextRecord(buffer.data()) == 0) {
      forward.push_back(RowText(Result, buffer.data()));
      EXPECT_EQ(Result.GetRecordNumber(), static_cast<std::int32_t>(forward.size()));
      if (forward.size() % 97 == 1) {
        std::vector<std::uint8_t> mark(Result.GetBookmarkSize(), 0);
        Result.GetBookmark(mark.data());
        marks.emplace_back(std::move(mark), forward.size() - 1);
      }
    }
    ASSERT_EQ(forward.size(), Expected.size());
    if (Ordered) {
      EXPECT_EQ(forward, Expected);
    } else {
      EXPECT_EQ(AsSet(forward), AsSet(Expected));
    }
    std::vector<std::string> backward;
    Result.SetToEnd();
    while (Result.GetPriorRecord(buffer.data()) == 0) backward.push_back(RowText(Result, buffer.data()));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    for (const auto& [mark, at] : marks) {
      ASSERT_TRUE(Result.SetToBookmark(mark.data(), false, false)) << at;
      ASSERT_EQ(Result.GetCurrentRecord(buffer.data(), false), 0) << at;
      EXPECT_EQ(RowText(Result, buffer.data()), forward[at]) << at;
    }
    // Forward past the middle, back a stretch, forward again.
    const std::size_t middle = forward.size() / 2;
    Result.SetToBegin();
    for (std::size_t i = 0; i <= middle; ++i) ASSERT_EQ(Result.GetNextRecord(buffer.data()), 0);
    for (std::size_t i = middle; i-- > middle - 40;) {
      ASSERT_EQ(Result.GetPriorRecord(buffer.data()), 0);
      EXPECT_EQ(RowText(Result, buffer.data()), forward[i]) << i;
    }
    for (std::size_t i = middle - 39; i < forward.size(); ++i) {
      ASSERT_EQ(Result.GetNextRecord(buffer.data()), 0);
      EXPECT_EQ(RowText(Result, buffer.data()), forward[i]) << i;
    }
    EXPECT_NE(Result.GetNextRecord(buffer.data()), 0);
  }
};

TEST_F(ResultReadBackTest, EveryMoveThroughAResultLargerThanTheCacheShowsItsRows) {
  struct TCase {
    std::string Sql;
    bool Ordered;
    std::vector<std::string> (*Rows)();
  };
  const std::vector<TCase> cases = {
      {"SELECT id, k, txt FROM src", true, IdKeyTextRows},
      {"SELECT a.id, b.txt FROM src a JOIN src b ON a.k = b.id", false,
       [] {
         std::vector<std::string> rows;
         for (std::int64_t id = 1; id <= kRows; ++id) rows.push_back(std::to_string(id) + "|" + TextOf(KeyOf(id)));
         return rows;
       }},
      {"SELECT k, id FROM src ORDER BY k", true,
       [] {
         std::vector<std::string> rows(kRows);
         for (std::int64_t id = 1; id <= kRows; ++id) {
           rows[static_cast<std::size_t>(KeyOf(id) - 1)] = std::to_string(KeyOf(id)) + "|" + std::to_string(id);
         }
         return rows;
       }},
      {"SELECT id, k, txt, m FROM doc WHERE k > 0", true,
       [] {
         std::vector<std::string> rows;
         for (std::int64_t id = 1; id <= kRows; ++id) {
           rows.push_back(std::to_string(id) + "|" + std::to_string(KeyOf(id)) + "|" + TextOf(id) + "|" + MemoOf(id));
         }
         return rows;
       }},
      {"SELECT id, k, txt FROM secret WHERE id > 0", true, IdKeyTextRows},
      {"SELECT id, k, txt FROM src ENCRYPTED WITH 'szyfr'", true, IdKeyTextRows},
  };
  Engine.TemporaryFileMemory.SetLimit(0);
  Engine.MaxTableDataBufferSize = kLargeCacheBytes;
  for (const std::int32_t cache : {16, 8192}) {
    Engine.MaxTableDataBufferCount = cache;
    for (const TCase& test : cases) {
      SCOPED_TRACE(test.Sql + " with a cache of " + std::to_string(cache));
      TFilteredCursor& result = Run(test.Sql);
      ASSERT_TRUE(result.GetTable()->ChangedOnlyHere());
      ExpectReadsBack(result, test.Rows(), test.Ordered);
      Statements.clear();
    }
  }
}

// Reading a result forward in its order leaves its records out of the cache
// (which has room for all of them; the first record's read-ahead may bring
// in a few): they come from runs of its file, an ordered result's too, as it
// is written in its order.  An enciphered result, which runs do not
// decipher, and a backward read go through the cache.
TEST_F(ResultReadBackTest, AForwardReadInTheResultsOrderPassesTheCache) {
  struct TCase {
    std::string Sql;
    bool Forward;
    bool Passes;
  };
  const std::vector<TCase> cases = {{"SELECT id, k FROM src", true, true},
                                    {"SELECT k, id FROM src ORDER BY k", true, true},
                                    {"SELECT id, k FROM src ENCRYPTED WITH 'szyfr'", true, false},
                                    {"SELECT id, k FROM src", false, false}};
  Engine.TemporaryFileMemory.SetLimit(0);
  Engine.MaxTableDataBufferSize = kLargeCacheBytes;
  Engine.MaxTableDataBufferCount = 8192;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql + (test.Forward ? " forward" : " backward"));
    TFilteredCursor& result = Run(test.Sql);
    const TDataFile& data = *result.GetTable()->GetDataFile();
    std::vector<std::uint8_t> buffer(result.GetRecordSize(), 0);
    std::int64_t rows = 0;
    if (test.Forward) {
      result.SetToBegin();
      while (result.GetNextRecord(buffer.data()) == 0) ++rows;
    } else {
      result.SetToEnd();
      while (result.GetPriorRecord(buffer.data()) == 0) ++rows;
    }
    ASSERT_EQ(rows, kRows);
    if (test.Passes) {
      EXPECT_LT(data.BufferCount(), static_cast<std::size_t>(kRows / 10));
    } else {
      EXPECT_GE(data.BufferCount(), static_cast<std::size_t>(kRows));
    }
    Statements.clear();
  }
}

// A result changed through its cursor after it was filled reads back with
// the change, before and after the change reaches its file, whether it
// was read before the change or not.
TEST_F(ResultReadBackTest, AResultChangedAfterItWasFilledReadsBackChanged) {
  Engine.TemporaryFileMemory.SetLimit(0);
  Engine.MaxTableDataBufferSize = kLargeCacheBytes;
  Engine.MaxTableDataBufferCount = 16;
  TFilteredCursor& result = Run("SELECT id, k, txt FROM src");
  std::vector<std::string> expected = IdKeyTextRows();
  ExpectReadsBack(result, expected, true);
  std::vector<std::uint8_t> buffer(result.GetRecordSize(), 0);
  // Stand on row 100, read forward to there, change it.
  result.SetToBegin();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(result.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(result.GetCurrentRecord(buffer.data(), true), 0);
  Put(result, 3, buffer.data(), std::string("zmieniony"));
  result.ModifyRecord(buffer.data(), {.Reposition = false});
  expected[99] = "100|" + std::to_string(KeyOf(100)) + "|zmieniony";
  ExpectReadsBack(result, expected, true);
  // Row 151 deleted, then a row appended.
  result.SetToBegin();
  for (int i = 0; i < 151; ++i) ASSERT_EQ(result.GetNextRecord(buffer.data()), 0);
  result.DeleteRecord(buffer.data(), false);
  expected.erase(expected.begin() + 150);
  result.InitRecord(buffer.data());
  Put(result, 1, buffer.data(), std::int64_t{kRows + 1});
  Put(result, 2, buffer.data(), std::int64_t{0});
  Put(result, 3, buffer.data(), std::string("dopisany"));
  result.AppendRecord(buffer.data());
  expected.push_back(std::to_string(kRows + 1) + "|0|dopisany");
  ExpectReadsBack(result, expected, true);
  // Written out: the file holds the newest bytes again.
  result.GetTable()->FlushBuffers({});
  ASSERT_TRUE(result.GetTable()->GetDataFile()->FileHoldsNewest());
  ExpectReadsBack(result, expected, true);
  // Changed again after the written file was read.
  result.SetToBegin();
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(result.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(result.GetCurrentRecord(buffer.data(), true), 0);
  Put(result, 3, buffer.data(), std::string("drugi raz"));
  result.ModifyRecord(buffer.data(), {.Reposition = false});
  expected[1999] = expected[1999].substr(0, expected[1999].rfind('|') + 1) + "drugi raz";
  result.GetTable()->FlushBuffers({});
  ExpectReadsBack(result, expected, true);
}

// A prepared statement whose small results stay uncommitted between runs:
// each run empties the last one in memory and fills it again.  Every run,
// of 0, 1 or several rows, with NULLs and memos, must read back as the same
// query run fresh: its rows, RecordCount, record numbers and bookmarks.
TEST_F(ResultReadBackTest, SmallResultsFilledAgainByAPreparedStatementReadBackAsFreshRuns) {
  CreateTable("holes", {{"id", dtInteger}, {"txt", dtString, 12}, {"n", dtInteger}},
              {{std::int64_t{1}, kNull, std::int64_t{10}},
               {std::int64_t{2}, std::string("dwa"), kNull},
               {std::int64_t{3}, kNull, kNull},
               {std::int64_t{4}, std::string("cztery"), std::int64_t{40}}},
              {{"", {1}, true}});
  struct TCase {
    std::string Sql;  // one integer parameter, written as ?
    std::vector<std::int32_t> Values;
  };
  const std::vector<TCase> cases = {
      {"SELECT id, txt, m FROM doc WHERE id = ?", {5, 999999, 5, 300, 7}},
      {"SELECT m, id FROM doc WHERE id <= ?", {3, 0, 40, 1, 2}},
      {"SELECT id, k, txt FROM src WHERE id >= ?", {2990, 3001, 1, 2999, 2900}},
      {"SELECT txt, n, id FROM holes WHERE id >= ?", {1, 3, 5, 2, 4}},
      // Results the fill looks rows up in, or orders itself.
      {"SELECT DISTINCT txt FROM holes WHERE id >= ?", {1, 3, 5, 2}},
      {"SELECT n, COUNT(*) FROM holes WHERE id <= ? GROUP BY n", {4, 1, 0, 3}},
      {"SELECT id, txt FROM src WHERE id <= ? ORDER BY txt DESC", {5, 0, 12, 1}},
      // One row sought by key: a run of one row writes it over the last one.
      {"SELECT id, k, txt FROM src WHERE id = ?", {5, 2, 999999, 3000, 1, 1, 7}},
      {"SELECT k, txt FROM src WHERE id = ?", {2990, 5, 0, 3000, 2, 2999}},
      {"SELECT txt, n FROM holes WHERE id = ?", {2, 1, 9, 3, 4}},
      {"SELECT k, txt FROM src WHERE id = ? ORDER BY txt", {5, 999999, 7, 6}},
  };
  // Where Execute left the cursor, before any move: its flags, record
  // number, bookmark and current record.  Then each row with its RecordID
  // and bookmark, the count and the data header's last RecordID.
  const auto rowsOf = [](TFilteredCursor& Result) {
    std::vector<std::string> rows;
    std::vector<std::string> described;
    std::vector<std::vector<std::uint8_t>> marks;
    std::vector<std::uint8_t> buffer(Result.GetRecordSize(), 0);
    std::vector<std::uint8_t> mark(Result.GetBookmarkSize(), 0);
    Result.GetBookmark(mark.data());
    const std::uint16_t status = Result.GetCurrentRecord(buffer.data(), false);
    described.push_back(std::string("as executed") + (Result.AtBeginning() ? " bof" : "") +
                        (Result.AtEnd() ? " eof" : "") + " no " + std::to_string(Result.GetRecordNumber()) +
                        " mark " + HexOf(mark) + " status " + std::to_string(status) + " " +
                        RowText(Result, buffer.data()));
    Result.SetToBegin();
    while (Result.GetNextRecord(buffer.data()) == 0) {
      rows.push_back(RowText(Result, buffer.data()));
      EXPECT_EQ(Result.GetRecordNumber(), static_cast<std::int32_t>(rows.size()));
      marks.emplace_back(Result.GetBookmarkSize(), 0);
      Result.GetBookmark(marks.back().data());
      described.push_back(rows.back() + " id " + std::to_string(TTableCursor::GetRecordID(buffer.data())) + " mark " +
                          HexOf(marks.back()));
    }
    for (std::size_t at = marks.size(); at-- > 0;) {
      EXPECT_TRUE(Result.SetToBookmark(marks[at].data(), false, false)) << at;
      EXPECT_EQ(Result.GetCurrentRecord(buffer.data(), false), 0) << at;
      EXPECT_EQ(RowText(Result, buffer.data()), rows[at]) << at;
    }
    described.push_back("count " + std::to_string(Result.GetRecordCount()) + " last id " +
                        std::to_string(Result.GetTable()->GetDataFile()->GetLastRecordID()));
    return described;
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    TQueryStatement& statement = NewStatement();
    statement.Prepare(test.Sql);
    bool afterLarge = false;
    for (const std::int32_t value : test.Values) {
      SCOPED_TRACE(value);
      SetIntegerParam(statement, value);
      TFilteredCursor* ran = nullptr;
      ASSERT_TRUE(statement.Execute(ran));
      ASSERT_NE(ran, nullptr);
      // A small result is held: its transaction stays open between the runs.
      // 3000 rows are committed, and the run that empties them too.
      const bool large = ran->GetRecordCount() > 1000;
      EXPECT_EQ(ran->GetTable()->GetInTransaction(), !large && !afterLarge);
      afterLarge = large;
      std::string literal = test.Sql;
      literal.replace(literal.find('?'), 1, std::to_string(value));
      EXPECT_EQ(rowsOf(*ran), rowsOf(Run(literal)));
    }
  }
}

// A run that fails after the held result was emptied, before its fill, leaves
// the last run's cursor showing the empty result, not the rows it had.
TEST_F(ResultReadBackTest, AHeldResultEmptiedByARunThatFailsBeforeItsFillReadsAsEmpty) {
  const std::string base = Scratch.Subfolder("data") + "/src";
  const auto sizeOf = [](const std::string& Path) {
    std::ifstream file(Path, std::ios::binary | std::ios::ate);
    return static_cast<std::streamoff>(file.tellg());
  };
  TQueryStatement& statement = NewStatement();
  statement.Prepare("SELECT id, k FROM src WHERE id = ?");
  SetIntegerParam(statement, 2);
  TFilteredCursor* ran = nullptr;
  ASSERT_TRUE(statement.Execute(ran));
  ASSERT_EQ(ran->GetRecordCount(), 1u);
  ASSERT_TRUE(ran->GetTable()->GetInTransaction());
  // New keys past the last one go to new leaves at the index file's end;
  // those leaves are then damaged on disk, and the data header's change
  // counter moves on as after another writer.  The seek of a new key reads
  // the damage; the old keys' pages stay whole.
  const std::streamoff before = sizeOf(base + ".idx");
  {
    TFilteredCursor cursor(Folder);
    cursor.SetTableName("src");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    for (std::int64_t id = kRows + 1; id <= kRows + 400; ++id) {
      cursor.InitRecord(record.data());
      Put(cursor, 1, record.data(), id);
      Put(cursor, 2, record.data(), id);
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor(false);
  }
  const std::streamoff after = sizeOf(base + ".idx");
  ASSERT_GT(after, before);
  {
    std::fstream index(base + ".idx", std::ios::in | std::ios::out | std::ios::binary);
    index.seekp(before);
    const std::string damage(static_cast<std::size_t>(after - before), '\xA5');
    index.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    std::fstream data(base + ".dat", std::ios::in | std::ios::out | std::ios::binary);
    std::uint8_t counter[4] = {};
    data.read(reinterpret_cast<char*>(counter), 4);
    ++counter[0];
    data.seekp(0);
    data.write(reinterpret_cast<const char*>(counter), 4);
  }
  SetIntegerParam(statement, static_cast<std::int32_t>(kRows + 400));
  TFilteredCursor* failed = nullptr;
  EXPECT_ANY_THROW(statement.Execute(failed));
  EXPECT_EQ(ran->GetRecordCount(), 0u);
  std::vector<std::uint8_t> buffer(ran->GetRecordSize(), 0);
  ran->SetToBegin();
  EXPECT_NE(ran->GetNextRecord(buffer.data()), 0);
}

// A held one-row result whose next run fails in its fill, before or after
// that run's row went in, reads as empty; the run after it reads as fresh.
TEST_F(ResultReadBackTest, AHeldRowFollowedByARunThatFailsInItsFillReadsAsEmptyThenFresh) {
  CreateTable("four", {{"id", dtInteger}, {"n", dtInteger}},
              {{std::int64_t{1}, std::int64_t{10}},
               {std::int64_t{2}, std::int64_t{20}},
               {std::int64_t{3}, std::int64_t{30}},
               {std::int64_t{4}, std::int64_t{40}}},
              {{"", {1}, true}});
  Session->SetProgressSteps(10);
  struct TCase {
    const char* Sql;
    int FailAtPercent;  // the progress report that fails the second run
  };
  // The seek reads one of four records: 25% comes before its row, 100% after.
  for (const TCase& test : {TCase{"SELECT id, n FROM four WHERE id = ?", 25},
                            TCase{"SELECT id, n FROM four WHERE id = ?", 100},
                            TCase{"SELECT n FROM four WHERE id = ?", 25},
                            TCase{"SELECT n FROM four WHERE id = ?", 100}}) {
    SCOPED_TRACE(std::string(test.Sql) + " failing at " + std::to_string(test.FailAtPercent));
    TQueryStatement& statement = NewStatement();
    statement.Prepare(test.Sql);
    SetIntegerParam(statement, 2);
    TFilteredCursor* ran = nullptr;
    ASSERT_TRUE(statement.Execute(ran));
    ASSERT_EQ(ran->GetRecordCount(), 1u);
    ASSERT_TRUE(ran->GetTable()->GetInTransaction());
    statement.SetQueryProgressCallback([&](int Percent, bool&) {
      if (Percent == test.FailAtPercent) throw std::runtime_error("stopped by the caller");
    });
    SetIntegerParam(statement, 3);
    TFilteredCursor* failed = nullptr;
    EXPECT_THROW(statement.Execute(failed), std::runtime_error);
    statement.SetQueryProgressCallback(nullptr);
    EXPECT_EQ(ran->GetRecordCount(), 0u);
    std::vector<std::uint8_t> buffer(ran->GetRecordSize(), 0);
    ran->SetToBegin();
    EXPECT_NE(ran->GetNextRecord(buffer.data()), 0);
    for (const std::int32_t value : {4, 9, 1}) {
      SCOPED_TRACE(value);
      SetIntegerParam(statement, value);
      ASSERT_TRUE(statement.Execute(ran));
      std::string literal = test.Sql;
      literal.replace(literal.find('?'), 1, std::to_string(value));
      TFilteredCursor& fresh = Run(literal);
      EXPECT_EQ(ran->GetRecordCount(), fresh.GetRecordCount());
      EXPECT_EQ(RowsOf(*ran), RowsOf(fresh));
      EXPECT_EQ(ran->GetTable()->GetDataFile()->GetLastRecordID(), fresh.GetTable()->GetDataFile()->GetLastRecordID());
    }
  }
}

// Each index's leaf root of a one-row result, as "P T used key" of its only
// entry: the counts the page packs the key with and the space it says it uses.
std::string LeafRootEntries(TFilteredCursor& Result) {
  std::string shown;
  const TIndexKeeper keep(Result);
  for (int i = 0; i <= Result.GetIndexCount(); ++i) {
    Result.SetCurrentIndex(i);
    TPage* raw = nullptr;
    if (!Result.ReadIndexPage(Result.GetRootPage(), raw)) return "unread";
    const TPageHold page(Result, raw);
    if (page->GetKeyCount() != 1) return "keys " + std::to_string(page->GetKeyCount());
    const std::uint8_t* key = page->GetKeyBuffer(1);
    shown += std::to_string(page->GetPrefixCount(1)) + " " + std::to_string(page->GetTrailingCount(1)) + " " +
             std::to_string(page->GetUsedSpace()) + " " +
             HexOf(std::vector<std::uint8_t>(key, key + page->Settings().KeyLength)) + ";";
  }
  return shown;
}

// A prepared seek of one row writes each run's row over the last one's,
// keys included: every key entry must be packed as in a fresh run's result,
// whether the new key ends in more, fewer or as many zero bytes as the old.
// The rows of "bare" keep their RecordIDs in the result (no primary key), so
// its keys end in the RecordID: 256, 512, 768 and 2048 end in zero bytes.
TEST_F(ResultReadBackTest, ARowWrittenOverTheKeptOnePacksItsKeysAsAFreshRun) {
  std::vector<std::vector<TCell>> rows;
  for (std::int64_t id = 1; id <= kRows; ++id) rows.push_back({id, KeyOf(id), TextOf(id)});
  CreateTable("bare", {{"id", dtInteger}, {"k", dtInteger}, {"txt", dtString, 12}}, rows, {{"byid", {1}, true}});
  struct TCase {
    std::string Sql;  // one integer parameter, written as ?
    std::vector<std::int32_t> Values;
  };
  // 999999 finds nothing.
  const std::vector<TCase> cases = {
      {"SELECT id, k FROM bare WHERE id = ?", {5, 256, 7, 512, 768, 1, 2048, 2048, 3, 999999, 1024, 9}},
      {"SELECT txt FROM bare WHERE id = ?", {768, 2, 256, 4, 65, 2048}},
      {"SELECT id, k FROM src WHERE id = ?", {5, 256, 7, 512, 999999, 768}},
      {"SELECT k FROM src WHERE id = ? ORDER BY k", {256, 3, 2048, 512, 6}},
  };
  // The trailing counts of the entries the runs wrote.
  std::vector<std::string> trailing;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Sql);
    TQueryStatement& statement = NewStatement();
    statement.Prepare(test.Sql);
    for (const std::int32_t value : test.Values) {
      SCOPED_TRACE(value);
      SetIntegerParam(statement, value);
      TFilteredCursor* ran = nullptr;
      ASSERT_TRUE(statement.Execute(ran));
      std::string literal = test.Sql;
      literal.replace(literal.find('?'), 1, std::to_string(value));
      TFilteredCursor& fresh = Run(literal);
      ASSERT_EQ(ran->GetRecordCount(), fresh.GetRecordCount());
      if (fresh.GetRecordCount() == 0) continue;
      const std::string entries = LeafRootEntries(*ran);
      EXPECT_EQ(entries, LeafRootEntries(fresh));
      EXPECT_EQ(RowsOf(*ran), RowsOf(fresh));
      const std::size_t from = entries.find(' ') + 1;
      trailing.push_back(entries.substr(from, entries.find(' ', from) - from));
    }
  }
  std::sort(trailing.begin(), trailing.end());
  EXPECT_GT(std::unique(trailing.begin(), trailing.end()) - trailing.begin(), 1);
}

// A held one-row result changed through its own cursor between two runs
// (its row rewritten, deleted, deleted and put back in the same slot, joined
// by a second row, or its table flushed) is filled by the next runs as a
// fresh run fills it: rows, count, last RecordID and packed leaf entries.
TEST_F(ResultReadBackTest, AHeldRowChangedBetweenRunsIsFilledAgainAsAFreshRun) {
  const std::string sql = "SELECT id, k, txt FROM src WHERE id = ?";
  const auto current = [](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer) {
    Result.SetToBegin();
    ASSERT_EQ(Result.GetNextRecord(Buffer.data()), 0);
    ASSERT_EQ(Result.GetCurrentRecord(Buffer.data(), true), 0);
  };
  const auto append = [](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer, std::int64_t Id) {
    Result.InitRecord(Buffer.data());
    Put(Result, 1, Buffer.data(), Id);
    Put(Result, 2, Buffer.data(), Id);
    Put(Result, 3, Buffer.data(), std::string("dopisany"));
    Result.AppendRecord(Buffer.data(), {.Reposition = true});
  };
  struct TCase {
    const char* Change;
    std::function<void(TFilteredCursor&, std::vector<std::uint8_t>&)> Apply;
    std::vector<std::string> Rows;  // the held result's rows after the change
  };
  const std::vector<TCase> cases = {
      {"rewritten",
       [&](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer) {
         current(Result, Buffer);
         Put(Result, 1, Buffer.data(), std::int64_t{77});
         Put(Result, 3, Buffer.data(), std::string("zmieniony"));
         Result.ModifyRecord(Buffer.data(), {.Reposition = false});
       },
       {"77|" + std::to_string(KeyOf(6)) + "|zmieniony"}},
      {"deleted",
       [&](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer) {
         current(Result, Buffer);
         Result.DeleteRecord(Buffer.data(), false);
       },
       {}},
      {"deleted and put back",
       [&](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer) {
         current(Result, Buffer);
         Result.DeleteRecord(Buffer.data(), false);
         append(Result, Buffer, 4000);
       },
       {"4000|4000|dopisany"}},
      {"joined by a second row",
       [&](TFilteredCursor& Result, std::vector<std::uint8_t>& Buffer) { append(Result, Buffer, 4000); },
       {"6|" + std::to_string(KeyOf(6)) + "|" + TextOf(6), "4000|4000|dopisany"}},
      {"flushed",
       [](TFilteredCursor& Result, std::vector<std::uint8_t>&) { Result.GetTable()->FlushBuffers({}); },
       {"6|" + std::to_string(KeyOf(6)) + "|" + TextOf(6)}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Change);
    TQueryStatement& statement = NewStatement();
    statement.Prepare(sql);
    TFilteredCursor* ran = nullptr;
    // The second run writes its row over the first one's.
    for (const std::int32_t value : {5, 6}) {
      SetIntegerParam(statement, value);
      ASSERT_TRUE(statement.Execute(ran));
    }
    ASSERT_TRUE(ran->GetTable()->GetInTransaction());
    std::vector<std::uint8_t> buffer(ran->GetRecordSize(), 0);
    test.Apply(*ran, buffer);
    EXPECT_EQ(RowsOf(*ran), test.Rows);
    for (const std::int32_t value : {7, 7, 999999, 8, 2048}) {
      SCOPED_TRACE(value);
      SetIntegerParam(statement, value);
      ASSERT_TRUE(statement.Execute(ran));
      std::string literal = sql;
      literal.replace(literal.find('?'), 1, std::to_string(value));
      TFilteredCursor& fresh = Run(literal);
      ASSERT_EQ(ran->GetRecordCount(), fresh.GetRecordCount());
      EXPECT_EQ(RowsOf(*ran), RowsOf(fresh));
      EXPECT_EQ(ran->GetTable()->GetDataFile()->GetLastRecordID(), fresh.GetTable()->GetDataFile()->GetLastRecordID());
      if (fresh.GetRecordCount() == 1) {
        EXPECT_EQ(LeafRootEntries(*ran), LeafRootEntries(fresh));
      }
    }
  }
}

}  // namespace
}  // namespace orvane::select_tests
