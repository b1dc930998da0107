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

// A journal goes to its file in one write, the seal and its CRC with the
// rest, over whatever file an earlier commit left (a longer one cut to the
// journal's length, which the file layer counts as a write), and ending it
// keeps the file.
TEST_F(TransactionJournalTest, AJournalGoesOutInOneWriteSealedAndCutToItsLength) {
  struct TCase {
    const char* Name;
    std::optional<std::size_t> LeftBefore;  // the size of a file left there, if any
    int Writes;
  };
  const std::vector<TCase> cases = {{"no file", std::nullopt, 1},
                                    {"a longer file left", 9000, 2},
                                    {"a shorter file left", 10, 1},
                                    {"an empty file left", 0, 1}};
  TDataEngine engine;
  const std::string path = Folder + "t.dat";
  testing::PutBytes(path, Old);
  // The magic and count, the one file entry, two records and the seal.
  const std::size_t expectedSize = 8 + 4 + (2 + 5 + 8) + (16 + 100) + (16 + 50) + 8;
  for (const TCase& c : cases) {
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
    EXPECT_EQ(RecordsOf(written, Old), (std::vector<TRecord>{{0, 100}, {200, 50}}));
    EXPECT_TRUE(TTransactionJournal::Exists(Folder));
    journal.Remove();
    EXPECT_EQ(fs::file_size(journal.FileName()), expectedSize);
    EXPECT_FALSE(TTransactionJournal::Exists(Folder));
    EXPECT_FALSE(TTransactionJournal::Exists(Folder, TTransactionJournal::TJournalLook::ReadContent));
  }
}

}  // namespace
}  // namespace orvane
