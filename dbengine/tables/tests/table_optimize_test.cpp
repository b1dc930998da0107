// Optimising a table: records rewritten in index order with their values,
// backups of the old files, a damaged index refused before anything is
// replaced, and every failed write, rename or delete leaving the old table
// or the optimised one.
#include <filesystem>
#include <set>

#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_optimize.h"
#include "dbengine/tables/table_preload.h"
#include "dbengine/tables/table_restructure.h"
#include "dbengine/tables/tests/edit_fixture.h"
#include "dbengine/testing/file_bytes.h"

namespace orvane::edit_tests {
namespace {

using testing::FileBytes;
using testing::PutBytes;
using testing::TBytes;

// What optimising must keep of a record.
struct TStored {
  std::string Name;
  std::int32_t RecordID = 0;
  std::int32_t Id = 0;
  std::array<std::uint8_t, 16> Hash{};
  std::string Memo;
  bool operator==(const TStored&) const = default;
};

class TableOptimizeTest : public EditTest {
 protected:
  // Appended out of name order, one record deleted: slots 1 Zofia, 2 Anna,
  // 3 Marek (deleted), 4 Beata, 5 Ewa.
  void SetUp() override {
    EditTest::SetUp();
    MakeTable(true);
    Append({{}, 5, "Zofia", std::string(300, 'z')});
    Append({{}, 3, "Anna", {}});
    Append({{}, 9, "Marek", std::string(50, 'm')});
    Append({{}, 1, "Beata", std::string(700, 'b')});
    Append({{}, 7, "Ewa", std::string(20, 'e')});
    DeleteForFaults(3);
    Cursor.reset();
  }
  void TearDown() override {
    SetFileFaultHookForTests(nullptr);
    SetWorkTableBatchRecordsForTests(4096);
    EditTest::TearDown();
  }

  std::string PathOf(const char* Extension) const { return Folder + "Osoby" + Extension; }
  std::array<TBytes, 3> Files(const char* D = ".dat", const char* I = ".idx", const char* B = ".blb") const {
    return {FileBytes(PathOf(D)), FileBytes(PathOf(I)), FileBytes(PathOf(B))};
  }
  std::set<std::string> FolderFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
      names.insert(entry.path().filename().string());
    }
    names.erase("orvane.lck");
    return names;
  }

  std::int32_t Optimize(std::string_view Index, bool NoBackup) {
    TEditCursor cursor(Dir);
    cursor.SetTableName("Osoby");
    cursor.Exclusive = true;
    cursor.OnLog = [&](std::string_view Line) { Log.emplace_back(Line); };
    return OptimizeTable(cursor, Index, NoBackup);
  }

  // The records in physical order, as stored.
  std::vector<TStored> Physical() {
    Cursor = Open();
    std::vector<TStored> stored;
    TDataFile& data = *Cursor->GetTable()->GetDataFile();
    for (std::int32_t slot = 1; slot <= data.GetUnitCount(); ++slot) {
      std::vector<std::uint8_t> image;
      TRecordStamp stamp;
      EXPECT_TRUE(ReadRecord(data, Cursor.get(), slot, image, stamp));
      if (image[0] == kRecordDeleted) continue;
      const TSeen seen = Read(*Cursor, image.data());
      TStored s{seen.Name, TTableCursor::GetRecordID(image.data()), seen.Id, {}, seen.Memo};
      std::memcpy(s.Hash.data(), image.data() + record_image::RecordHash, 16);
      stored.push_back(s);
    }
    Cursor.reset();
    return stored;
  }

  std::array<std::int32_t, 3> HeaderValues() const {
    const TBytes data = FileBytes(PathOf(".dat"));
    return {static_cast<std::int32_t>(LoadLE32(data.data() + data_header::LastRecordID)),
            static_cast<std::int32_t>(LoadLE32(data.data() + data_header::LastAutoInc)),
            static_cast<std::int32_t>(LoadLE32(data.data() + data_header::NextRecordNo))};
  }

  bool Verifies() {
    TEditCursor cursor(Dir);
    cursor.SetTableName("Osoby");
    cursor.Exclusive = true;
    return cursor.RepairTable(true, false, false);
  }

  static std::vector<TStored> SortedBy(std::vector<TStored> Rows, bool ByName) {
    std::sort(Rows.begin(), Rows.end(), [&](const TStored& A, const TStored& B) {
      return ByName ? A.Name < B.Name : A.Id < B.Id;
    });
    return Rows;
  }

  // Count more records, in no index's order, with memos on every fifth.
  void AddRecords(int Count) {
    Cursor = Open();
    for (int i = 1; i <= Count; ++i) {
      const int n = (i * 7919) % 100003;
      std::optional<std::string> memo;
      if (i % 5 == 0) memo = std::string(static_cast<std::size_t>(30 + i % 400), static_cast<char>('a' + i % 26));
      Append({{}, n % 37, "N" + std::to_string(n), memo});
    }
    Cursor.reset();
  }

  // The engine's data and BLOB cache sizes, in bytes.
  using TCacheSizes = std::pair<std::int32_t, std::int32_t>;
  static constexpr TCacheSizes kWholeTable{4 << 20, 4 << 20};
  // Caches that hold a unit or two: the copy goes record by record.
  static constexpr TCacheSizes kTinyCaches{256, 256};
  TCacheSizes CacheSizes() const { return {Engine.MaxTableDataBufferSize, Engine.MaxTableBlobBufferSize}; }
  void SetCacheSizes(TCacheSizes Sizes) {
    Engine.MaxTableDataBufferSize = Sizes.first;
    Engine.MaxTableBlobBufferSize = Sizes.second;
  }

  std::vector<std::string> Log;
};

TEST_F(TableOptimizeTest, RecordsFollowTheIndexAndKeepTheirValues) {
  const std::vector<TStored> before = Physical();
  const auto headerBefore = HeaderValues();
  const auto filesBefore = Files();
  ASSERT_EQ(before.size(), 4u);

  EXPECT_EQ(Optimize("ByName", false), 4);
  EXPECT_EQ(Physical(), SortedBy(before, true));
  const auto header = HeaderValues();
  EXPECT_EQ(header[0], headerBefore[0]);  // last RecordID
  EXPECT_EQ(header[1], headerBefore[1]);  // last auto-increment value
  EXPECT_EQ(header[2], 5);                // four slots, none deleted
  EXPECT_EQ(Files(".dbk", ".ibk", ".bbk"), filesBefore);
  EXPECT_TRUE(Verifies());
  Cursor = Open();
  EXPECT_EQ(Verified().size(), 4u);
  Cursor.reset();

  // A second run replaces the first run's backups.
  const auto filesFirst = Files();
  EXPECT_EQ(Optimize("", false), 4);
  EXPECT_EQ(Physical(), SortedBy(before, false));
  EXPECT_EQ(Files(".dbk", ".ibk", ".bbk"), filesFirst);
  EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Osoby.dat", "Osoby.idx", "Osoby.blb", "Osoby.dbk",
                                                  "Osoby.ibk", "Osoby.bbk"}));
}

TEST_F(TableOptimizeTest, NoBackupLeavesOnlyTheTable) {
  const std::vector<TStored> before = Physical();
  EXPECT_EQ(Optimize("ByVal", true), 4);
  EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Osoby.dat", "Osoby.idx", "Osoby.blb"}));
  std::vector<TStored> byVal = before;
  const std::map<std::string, int> val = {{"Zofia", 5}, {"Anna", 3}, {"Beata", 1}, {"Ewa", 7}};
  std::sort(byVal.begin(), byVal.end(), [&](const TStored& A, const TStored& B) { return val.at(A.Name) < val.at(B.Name); });
  EXPECT_EQ(Physical(), byVal);
  EXPECT_TRUE(Verifies());
}

TEST_F(TableOptimizeTest, RefusalsChangeNothing) {
  const auto files = Files();
  EXPECT_EQ(CodeOf([&] { Optimize("NoSuchIndex", false); }), ORVANE_INVALIDINDEXNAME);
  EXPECT_EQ(Files(), files);

  // A damaged name index that would lose a record, or lead the copy to a
  // deleted one: optimising stops and says to repair, whether the copy
  // streams or goes record by record.  Slots: 1 Zofia, 2 Anna, 3 Marek
  // (deleted), 4 Beata, 5 Ewa.
  struct TDamage {
    const char* What;
    const char* Name;    // the name whose key changes
    std::int32_t Slot;   // the slot the key is added for; 0 removes Beata's key
  };
  const TDamage damages[] = {
      {"a missing key", "Beata", 0},
      {"a key of the deleted record", "Marek", 3},
  };
  const TCacheSizes small = CacheSizes();
  for (const TCacheSizes& cache : {kTinyCaches, kWholeTable}) {
    SetCacheSizes(cache);
    for (const TDamage& damage : damages) {
      SCOPED_TRACE(std::string(damage.What) + ", caches of " + std::to_string(cache.first) + " bytes");
      for (int f = 0; f < 3; ++f) PutBytes(PathOf(std::array{".dat", ".idx", ".blb"}[f]), files[f]);
      Cursor = Open();
      std::vector<std::uint8_t> record = Seek(4);
      Cursor->PutField(kName, record.data(), false, true, damage.Name);
      Cursor->SetCurrentIndex(1);
      TKeyBuffer key{};
      Cursor->BuildKey(record.data(), key.data());
      Cursor->WriteLockTable();
      if (damage.Slot == 0) {
        TIndexTree(*Cursor).DeleteKey(key.data());
      } else {
        TIndexTree(*Cursor).InsertKey(key.data(), damage.Slot);
      }
      Cursor->GetTable()->FlushBuffers({.Headers = {.Index = true}});
      Cursor->WriteUnlockTable();
      Cursor.reset();
      const auto damaged = Files();
      Log.clear();
      EXPECT_EQ(CodeOf([&] { Optimize("ByName", false); }), ORVANE_INDEXCORRUPT);
      EXPECT_EQ(Files(), damaged);
      EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Osoby.dat", "Osoby.idx", "Osoby.blb"}));
      ASSERT_FALSE(Log.empty());
      EXPECT_NE(Log.back().find("repaired"), std::string::npos) << Log.back();
    }
    // A BLOB block of another revision than its record's value: reading the
    // value fails, and so does the optimisation, before anything is replaced.
    SCOPED_TRACE("a BLOB block of another revision, caches of " + std::to_string(cache.first) + " bytes");
    TBytes blobs = files[2];
    blobs[kBlobHeaderSize + block_header::Revision] ^= 0x40;
    for (int f = 0; f < 2; ++f) PutBytes(PathOf(std::array{".dat", ".idx"}[f]), files[f]);
    PutBytes(PathOf(".blb"), blobs);
    const auto damaged = Files();
    EXPECT_EQ(CodeOf([&] { Optimize("ByName", false); }), ORVANE_MEMOCORRUPT);
    EXPECT_EQ(Files(), damaged);
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Osoby.dat", "Osoby.idx", "Osoby.blb"}));
  }
  SetCacheSizes(small);
}

// The k-th write, rename or delete of the optimisation fails, for every k:
// the table is then the old one or the optimised one.  Also on a table whose
// index trees, built from sorted keys, take several pages, copied record by
// record through caches too small for it and streamed.
TEST_F(TableOptimizeTest, EveryFailedFileOperationLeavesTheOldOrTheNewTable) {
  const TCacheSizes small = CacheSizes();
  for (const auto& [extra, cache] : std::vector<std::pair<int, TCacheSizes>>{
           {0, small}, {300, small}, {0, kWholeTable}}) {
    SCOPED_TRACE("records added " + std::to_string(extra) + ", caches of " + std::to_string(cache.first) + " bytes");
    AddRecords(extra);
    SetCacheSizes(cache);
    // The larger copy writes its work table out every 64 units.
    SetWorkTableBatchRecordsForTests(extra > 0 || cache == kWholeTable ? 64 : 4096);
    const std::vector<TStored> before = Physical();
    const auto original = Files();
    int failures = 0;
    bool failed = true;
    for (int k = 1; failed && k < 500; ++k) {
      SCOPED_TRACE("failing operation " + std::to_string(k));
      for (const std::string& name : FolderFiles()) std::filesystem::remove(Folder + name);
      for (int f = 0; f < 3; ++f) PutBytes(PathOf(std::array{".dat", ".idx", ".blb"}[f]), original[f]);
      int operations = 0;
      SetFileFaultHookForTests([&](TFileOperation, std::string_view Name) {
        return Name.find(Folder) != 0 || ++operations != k;
      });
      failed = false;
      try {
        Optimize("ByName", false);
      } catch (const EORVANEEngineError&) {
        failed = true;
        ++failures;
      }
      SetFileFaultHookForTests(nullptr);
      if (failed) {
        EXPECT_EQ(Files(), original);
        // A failed optimisation deletes its work table.
        EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Osoby.dat", "Osoby.idx", "Osoby.blb"}));
      } else {
        EXPECT_EQ(Physical(), SortedBy(before, true));
      }
      EXPECT_TRUE(Verifies());
    }
    EXPECT_FALSE(failed) << "the optimisation never completed";
    EXPECT_GE(failures, 5);
  }
  SetCacheSizes(small);
}

// Trees of several levels built from sorted keys: after optimising by each
// index, verification (every tree walked and checked) passes and each index
// gives every record in its order; the copy writes its work table out every
// hundred records.  With the engine's small caches the source's are emptied
// with each batch; with caches that hold it all it is read into them first.
TEST_F(TableOptimizeTest, EveryIndexOfALargerTableIsSoundAfterwards) {
  AddRecords(1500);
  SetWorkTableBatchRecordsForTests(100);
  const std::vector<TStored> before = Physical();
  const TCacheSizes small = CacheSizes();
  for (const auto& [cache, index] : std::vector<std::pair<TCacheSizes, const char*>>{
           {small, ""}, {small, "ByName"}, {small, "ByVal"}, {kWholeTable, ""}, {kWholeTable, "ByName"}}) {
    SCOPED_TRACE(std::string("by ") + index + " with caches of " + std::to_string(cache.first) + " bytes");
    SetCacheSizes(cache);
    EXPECT_EQ(Optimize(index, true), static_cast<std::int32_t>(before.size()));
    EXPECT_TRUE(Verifies());
    // The walk of the index went on across the write-outs that emptied the caches.
    if (std::string_view(index) != "ByVal") {
      EXPECT_EQ(Physical(), SortedBy(before, *index != '\0'));
    }
    Cursor = Open();
    for (int i = 0; i <= Cursor->GetIndexCount(); ++i) {
      Cursor->SetCurrentIndex(i);
      TPage* root = nullptr;
      ASSERT_TRUE(Cursor->ReadIndexPage(Cursor->GetRootPage(), root));
      EXPECT_TRUE(root->IsInner()) << "index " << i;
      Cursor->ReleasePage(root);
    }
    Cursor->SetIndexName("ByName");
    Cursor->Resync();
    Cursor->SetToBegin();
    std::vector<std::uint8_t> buffer(Cursor->GetRecordSize());
    std::vector<std::string> names;
    while (Cursor->GetNextRecord(buffer.data()) == 0) names.push_back(Read(*Cursor, buffer.data()).Name);
    Cursor.reset();
    std::vector<std::string> expected;
    for (const TStored& row : SortedBy(before, true)) expected.push_back(row.Name);
    EXPECT_EQ(names, expected);
  }
  SetCacheSizes(small);
}

// An enciphered table is deciphered and enciphered unit by unit, whether
// the copy streams or goes record by record: no name or memo stands in its
// files in the clear, and every record comes back.
TEST_F(TableOptimizeTest, AnEncryptedTableStaysEncipheredAndKeepsItsRecords) {
  AddRecords(300);
  {
    TEditCursor cursor(Dir);
    cursor.SetTableName("Osoby");
    cursor.Exclusive = true;
    cursor.OpenCursor();
    TTableDefinition definition = CurrentDefinition(cursor);
    cursor.CloseCursor(false);
    definition.Header.Encrypted = true;
    definition.Header.Password = "sezam";
    ASSERT_TRUE(AlterTable(cursor, definition, true).Completed);
  }
  const std::vector<TStored> before = Physical();
  const auto inClear = [&](const char* Extension, std::string_view Text) {
    const TBytes bytes = FileBytes(PathOf(Extension));
    return std::search(bytes.begin(), bytes.end(), Text.begin(), Text.end()) != bytes.end();
  };
  const TCacheSizes small = CacheSizes();
  for (const auto& [cache, index] : std::vector<std::pair<TCacheSizes, const char*>>{
           {kTinyCaches, "ByName"}, {kWholeTable, ""}, {kWholeTable, "ByName"}}) {
    SCOPED_TRACE(std::string("by ") + index + " with caches of " + std::to_string(cache.first) + " bytes");
    SetCacheSizes(cache);
    EXPECT_EQ(Optimize(index, true), static_cast<std::int32_t>(before.size()));
    EXPECT_FALSE(inClear(".dat", "Zofia"));
    EXPECT_FALSE(inClear(".blb", std::string(40, 'z')));
    EXPECT_EQ(Physical(), SortedBy(before, *index != '\0'));
    EXPECT_TRUE(Verifies());
  }
  SetCacheSizes(small);
}

TEST_F(TableOptimizeTest, PreloadCachesEveryUnitOnlyWhereTheCachesHoldThemAll) {
  AddRecords(1500);
  const TCacheSizes small = CacheSizes();
  for (const TCacheSizes& cache : {small, kWholeTable}) {
    SCOPED_TRACE("caches of " + std::to_string(cache.first) + " bytes");
    SetCacheSizes(cache);
    Cursor = Open();
    const bool fits = cache == kWholeTable;
    EXPECT_EQ(PreloadTableUnits(*Cursor), fits);
    for (TBufferedFile* file : {static_cast<TBufferedFile*>(Cursor->GetTable()->GetDataFile()),
                                static_cast<TBufferedFile*>(Cursor->GetTable()->GetBlobFile())}) {
      EXPECT_EQ(file->BufferCount() == static_cast<std::size_t>(file->GetUnitCount()), fits);
    }
    Cursor.reset();
  }
  SetCacheSizes(small);
}

}  // namespace
}  // namespace orvane::edit_tests
