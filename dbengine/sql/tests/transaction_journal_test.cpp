// The undo journal written through TTransactionJournal alone: the records it
// keeps for ranges given in any order, one by one or at once (each old byte once, ascending, runs
// merged, nothing at or past the old size), and playback restoring them.
#include "dbengine/sql/transaction_journal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/core/crc32.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOldSize = 4096;

std::uint64_t LittleEndian(const std::vector<std::uint8_t>& Bytes, std::size_t At, int Count) {
  std::uint64_t value = 0;
  for (int i = 0; i < Count; ++i) value |= static_cast<std::uint64_t>(Bytes.at(At + i)) << (8 * i);
  return value;
}

struct TRecord {
  std::int64_t Offset = 0;
  std::uint32_t Length = 0;
  bool operator==(const TRecord&) const = default;
};

// The (offset, length) of each undo record of a journal of one file, in the
// order written, each record's bytes checked against Old.
std::vector<TRecord> RecordsOf(const std::vector<std::uint8_t>& Journal, const std::vector<std::uint8_t>& Old) {
  std::size_t at = 8;  // the magic
  EXPECT_EQ(LittleEndian(Journal, at, 4), 1u);
  at += 4;
  at += 2 + LittleEndian(Journal, at, 2) + 8;  // the file's name and old size
  std::vector<TRecord> records;
  while (LittleEndian(Journal, at, 4) != 0xFFFFFFFFu) {
    TRecord record{static_cast<std::int64_t>(LittleEndian(Journal, at + 4, 8)),
                   static_cast<std::uint32_t>(LittleEndian(Journal, at + 12, 4))};
    at += 16;
    EXPECT_TRUE(std::equal(Journal.begin() + static_cast<std::ptrdiff_t>(at),
                           Journal.begin() + static_cast<std::ptrdiff_t>(at + record.Length),
                           Old.begin() + record.Offset))
        << "the old bytes at " << record.Offset;
    at += record.Length;
    records.push_back(record);
  }
  return records;
}

class TransactionJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern + "/";
    Old.resize(kOldSize);
    for (std::size_t i = 0; i < Old.size(); ++i) Old[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string Folder;
  std::vector<std::uint8_t> Old;
};

TEST_F(TransactionJournalTest, RangesInAnyOrderAreKeptOnceAscendingAndPlayBack) {
  struct TCase {
    const char* Name;
    std::vector<TRecord> Given;
    std::vector<TRecord> Kept;
  };
  const std::vector<TCase> cases = {
      {"ascending", {{0, 10}, {100, 20}, {200, 5}}, {{0, 10}, {100, 20}, {200, 5}}},
      {"descending", {{300, 10}, {100, 20}, {0, 10}}, {{0, 10}, {100, 20}, {300, 10}}},
      {"overlapping out of order", {{100, 50}, {0, 60}, {120, 10}, {40, 30}}, {{0, 70}, {100, 50}}},
      {"touching, later first", {{10, 10}, {0, 10}}, {{0, 20}}},
      {"ascending starts, overlapping ends", {{0, 8}, {4, 8}, {12, 4}}, {{0, 16}}},
      {"one out of order among many", {{512, 64}, {1024, 64}, {2048, 64}, {768, 64}, {3072, 64}},
       {{512, 64}, {768, 64}, {1024, 64}, {2048, 64}, {3072, 64}}},
      {"past the old size", {{4090, 20}, {5000, 10}}, {{4090, 6}}},
  };
  TDataEngine engine;
  const std::string path = Folder + "t.dat";
  for (const TCase& c : cases) for (const bool batched : {false, true}) {
    SCOPED_TRACE(std::string(c.Name) + (batched ? ", given at once" : ", given one by one"));
    testing::PutBytes(path, Old);
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    TTransactionJournal journal(engine, Folder);
    const std::uint32_t entry =
        journal.AddFile(path, kOldSize, [handle](std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest) {
          ASSERT_EQ(::pread(handle, Dest, Length, Offset), static_cast<ssize_t>(Length));
        });
    if (batched) {
      std::vector<std::pair<std::int64_t, std::uint32_t>> given;
      for (const TRecord& range : c.Given) given.emplace_back(range.Offset, range.Length);
      journal.AddRanges(entry, given);
    } else {
      for (const TRecord& range : c.Given) journal.AddRange(entry, range.Offset, range.Length);
    }
    journal.Write();
    ::close(handle);
    EXPECT_EQ(RecordsOf(testing::FileBytes(journal.FileName()), Old), c.Kept);

    // The table file changed everywhere and grown: playback brings back the old bytes and size.
    testing::PutBytes(path, std::vector<std::uint8_t>(kOldSize + 100, 0xEE));
    std::vector<std::uint8_t> expected(kOldSize, 0xEE);
    for (const TRecord& kept : c.Kept) {
      std::copy_n(Old.begin() + kept.Offset, kept.Length, expected.begin() + kept.Offset);
    }
    journal.PlayBack();
    EXPECT_EQ(testing::FileBytes(path), expected);
    EXPECT_FALSE(TTransactionJournal::Exists(Folder));
  }
}

// Of a unit whose new bytes the journal is told, it keeps only the runs the
// commit changes (runs less than a record head apart in one record); a unit
// it is not told, or one cut by the old size, and the bytes before the first
// unit it keeps whole.  Playback after the commit's writes restores every
// byte.
TEST_F(TransactionJournalTest, OfUnitsWhoseNewBytesAreKnownOnlyTheChangedRunsAreKept) {
  constexpr std::int64_t kFirst = 196;
  constexpr std::int64_t kUnit = 1001;  // unit 4 runs past the old size
  const auto at = [&](int Unit, std::int64_t Byte) { return kFirst + (Unit - 1) * kUnit + Byte; };
  struct TChange {
    std::int64_t Offset;
    std::int64_t Length;
  };
  struct TCase {
    const char* Name;
    std::vector<TRecord> Given;
    std::vector<TChange> Changes;
    std::vector<TRecord> Kept;
  };
  const std::vector<TCase> cases = {
      {"two runs far apart", {{at(1, 0), kUnit}}, {{at(1, 10), 3}, {at(1, 500), 5}},
       {{at(1, 10), 3}, {at(1, 500), 5}}},
      {"runs a few bytes apart share a record", {{at(1, 0), kUnit}}, {{at(1, 10), 1}, {at(1, 27), 2}},
       {{at(1, 10), 19}}},
      {"a run at the unit's last bytes", {{at(2, 0), kUnit}}, {{at(2, 990), 11}}, {{at(2, 990), 11}}},
      {"across two units given apart", {{at(2, 0), kUnit}, {at(1, 0), kUnit}}, {{at(1, 999), 4}},
       {{at(1, 999), 4}}},
      {"an unchanged unit", {{at(2, 0), kUnit}}, {}, {}},
      {"a unit not told", {{at(3, 0), kUnit}}, {{at(3, 7), 1}}, {{at(3, 0), kUnit}}},
      {"the head and a unit cut by the old size", {{0, kFirst}, {at(4, 0), kUnit}}, {{at(4, 1), 1}},
       {{0, kFirst}, {at(4, 0), kOldSize - at(4, 0)}}},
  };
  TDataEngine engine;
  const std::string path = Folder + "t.dat";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> fresh = Old;
    fresh.resize(kOldSize + kUnit);
    for (const TChange& change : c.Changes) {
      for (std::int64_t i = change.Offset; i < change.Offset + change.Length; ++i) fresh[i] = ~fresh[i];
    }
    testing::PutBytes(path, Old);
    TTransactionJournal journal(engine, Folder);
    // Unit 3's new bytes are not told.
    TJournalUnitImages images{.FirstUnitOffset = kFirst, .UnitSize = kUnit, .NewImage = {}};
    images.NewImage = [&](std::int32_t Number, std::uint8_t* Dest) {
      if (Number == 3) return false;
      std::copy_n(fresh.begin() + at(Number, 0), kUnit, Dest);
      return true;
    };
    const std::uint32_t entry = journal.AddFile(
        path, kOldSize,
        [this](std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest) {
          std::copy_n(Old.begin() + Offset, Length, Dest);
        },
        std::move(images));
    for (const TRecord& range : c.Given) journal.AddRange(entry, range.Offset, range.Length);
    journal.Write();
    EXPECT_EQ(RecordsOf(testing::FileBytes(journal.FileName()), Old), c.Kept);

    // The commit writes the new bytes of the units told and anything over
    // the rest of its ranges, and grows the file.
    std::vector<std::uint8_t> written = fresh;
    for (const TRecord& range : c.Given) {
      for (std::int64_t i = range.Offset; i < range.Offset + range.Length; ++i) {
        if (i < kFirst || (i >= at(3, 0) && i < at(4, 0))) written[i] = 0xEE;
      }
    }
    testing::PutBytes(path, written);
    journal.PlayBack();
    EXPECT_EQ(testing::FileBytes(path), Old);
  }
}

// A journal goes to its file in one write, the seal and its CRC with the
// rest, over whatever file an earlier commit left: a file longer by up to a
// page keeps its length, the journal padded with records that repeat its
// first one; a longer one is cut to the journal's length, which the file
// layer counts as a write.  Ending it keeps the file.
TEST_F(TransactionJournalTest, AJournalGoesOutInOneWriteSealedAndCutOrPaddedToTheFileLeft) {
  // The magic and count, the one file entry, two records and the seal.
  constexpr std::size_t kJournalSize = 8 + 4 + (2 + 5 + 8) + (16 + 100) + (16 + 50) + 8;
  struct TCase {
    const char* Name;
    std::optional<std::size_t> LeftBefore;  // the size of a file left there, if any
    int Writes;
    std::size_t Size;
  };
  const std::vector<TCase> cases = {{"no file", std::nullopt, 1, kJournalSize},
                                    {"a longer file left", 9000, 2, kJournalSize},
                                    {"a file left longer by a few bytes", kJournalSize + 16, 2, kJournalSize},
                                    {"a file left longer by a record", kJournalSize + 17, 1, kJournalSize + 17},
                                    {"a file left longer by a page", kJournalSize + 4096, 1, kJournalSize + 4096},
                                    {"a file left longer by a page and a byte", kJournalSize + 4097, 2, kJournalSize},
                                    {"a shorter file left", 10, 1, kJournalSize},
                                    {"an empty file left", 0, 1, kJournalSize}};
  TDataEngine engine;
  const std::string path = Folder + "t.dat";
  testing::PutBytes(path, Old);
  for (const TCase& c : cases) {
    const std::size_t expectedSize = c.Size;
    SCOPED_TRACE(c.Name);
    TTransactionJournal journal(engine, Folder);
    fs::remove(journal.FileName());
    if (c.LeftBefore) testing::PutBytes(journal.FileName(), std::vector<std::uint8_t>(*c.LeftBefore, 0xAB));
    const std::uint32_t entry =
        journal.AddFile(path, kOldSize, [this](std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest) {
          std::copy_n(Old.begin() + Offset, Length, Dest);
        });
    journal.AddRange(entry, 200, 50);
    journal.AddRange(entry, 0, 100);
    int writes = 0;
    SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view Name) {
      if (Operation == TFileOperation::Write && Name == journal.FileName()) ++writes;
      return true;
    });
    journal.Write();
    SetFileFaultHookForTests(nullptr);
    EXPECT_EQ(writes, c.Writes);
    const std::vector<std::uint8_t> written = testing::FileBytes(journal.FileName());
    ASSERT_EQ(written.size(), expectedSize);
    EXPECT_EQ(LittleEndian(written, expectedSize - 8, 4), 0xFFFFFFFFu);
    EXPECT_EQ(LittleEndian(written, expectedSize - 4, 4), Crc32(0, written.data(), expectedSize - 4));
    const std::vector<TRecord> records = RecordsOf(written, Old);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(std::vector(records.begin(), records.begin() + 2), (std::vector<TRecord>{{0, 100}, {200, 50}}));
    std::size_t padded = 0;
    for (std::size_t i = 2; i < records.size(); ++i) {
      EXPECT_EQ(records[i].Offset, 0);
      EXPECT_LE(records[i].Length, 100u);
      padded += 16 + records[i].Length;
    }
    EXPECT_EQ(padded, c.Size - kJournalSize);
    EXPECT_TRUE(TTransactionJournal::Exists(Folder));
    journal.Remove();
    EXPECT_EQ(fs::file_size(journal.FileName()), expectedSize);
    EXPECT_FALSE(TTransactionJournal::Exists(Folder));
    EXPECT_FALSE(TTransactionJournal::Exists(Folder, TTransactionJournal::TJournalLook::ReadContent));
  }
}

}  // namespace
}  // namespace orvane
