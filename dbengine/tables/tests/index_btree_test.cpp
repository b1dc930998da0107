// Index B-trees against a model: random inserts, deletes and key changes
// (fixed seeds) on a table with a unique, a non-unique, a descending and a
// case-insensitive compressed index, each checked after every batch against
// a std::multimap of independently built sort keys: order, record numbers,
// counts, positioning by record number, bookmarks and the tree's shape.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <span>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

// Sort bytes of a 32-bit signed value: big-endian with the sign bit flipped.
std::string SortBytes(std::int32_t Value, bool Descending) {
  const auto u = static_cast<std::uint32_t>(Value) ^ 0x80000000u;
  std::string bytes = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 8), static_cast<char>(u)};
  if (Descending) {
    for (char& c : bytes) c = static_cast<char>(~static_cast<unsigned char>(c));
  }
  return bytes;
}

// The model's sort key of a row in index I: (key value, RecordID) for the
// non-unique indexes.
std::string ModelKey(int I, const TRow& Row, std::int32_t RecordID) {
  switch (I) {
    case kById: return SortBytes(Row.Id, false);
    case kByVal: return SortBytes(Row.Val, false) + SortBytes(RecordID, false);
    case kByValDesc: return SortBytes(Row.Val, true) + SortBytes(RecordID, false);
    default: {
      std::string name(kNameSize, '\0');
      for (std::size_t i = 0; i < Row.Name.size(); ++i) {
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Row.Name[i])));
      }
      return name + SortBytes(RecordID, false);
    }
  }
}

struct TLive {
  TRow Row;
  std::int32_t RecordID = 0;
};

struct TShape {
  int Height = 0;
  std::int64_t Records = 0;
};

class IndexTreeModelTest : public NavigationTest {
 protected:
  using TModel = std::multimap<std::string, std::int32_t>;

  // A new table with only the index by id, in place of the one before.
  void RemakeTableIndexedById() {
    if (Cursor != nullptr) {
      Cursor.reset();
      Dir->DeleteTableFiles("Tabela");
    }
    MakeTable(1024, {StandardIndexes(StandardFields())[kById]});
  }

  // Walks the tree of the current index and checks its shape: page kinds,
  // capacity, inner pages at least half full below the root, entries in
  // order, first keys and subtree counts exact, every leaf at one depth,
  // sibling chains complete on every level.
  TShape CheckShape() {
    TShape shape;
    const std::int32_t root = Cursor->GetRootPage();
    if (root == 0) return shape;
    std::vector<std::vector<std::int32_t>> levels;
    shape.Records = Walk(root, nullptr, 1, levels);
    shape.Height = static_cast<int>(levels.size());
    for (const std::vector<std::int32_t>& level : levels) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        TPage* raw = nullptr;
        EXPECT_TRUE(Cursor->ReadIndexPage(level[i], raw));
        TPageHold page(*Cursor, raw);
        EXPECT_EQ(page->GetPriorPage(), i == 0 ? 0 : level[i - 1]);
        EXPECT_EQ(page->GetNextPage(), i + 1 == level.size() ? 0 : level[i + 1]);
      }
    }
    const std::int32_t lastSlot = static_cast<std::int32_t>(Data().GetUnitCount());
    EXPECT_TRUE(TIndexTree(*Cursor).VerifyIndexPage(root, nullptr, shape.Records, lastSlot));
    return shape;
  }

  std::int64_t Walk(std::int32_t Number, const std::uint8_t* FirstKey, int Depth,
                    std::vector<std::vector<std::int32_t>>& Levels) {
    TPage* raw = nullptr;
    EXPECT_TRUE(Cursor->ReadIndexPage(Number, raw));
    TPageHold page(*Cursor, raw);
    const std::uint16_t length = Cursor->CurrentIndex().KeyLength;
    if (Levels.size() < static_cast<std::size_t>(Depth)) Levels.resize(static_cast<std::size_t>(Depth));
    Levels[static_cast<std::size_t>(Depth - 1)].push_back(Number);
    const bool root = Depth == 1;
    const std::uint8_t type = page->GetPageType();
    if (root) {
      EXPECT_TRUE(type == ptInnerRoot || type == ptLeafRoot) << int(type);
    } else {
      EXPECT_TRUE(type == ptInner || type == ptLeaf) << int(type);
    }
    EXPECT_GT(page->GetKeyCount(), 0);
    EXPECT_FALSE(page->IsFull());
    if (page->IsInner()) {
      EXPECT_GE(page->GetKeyCount(), root ? 2 : page->GetMaxKeyCount() / 2);
    }
    if (FirstKey != nullptr) {
      EXPECT_EQ(Cursor->CompareKeys(page->GetKeyBuffer(1), FirstKey, length), 0);
    }
    for (int i = 2; i <= page->GetKeyCount(); ++i) {
      EXPECT_LT(Cursor->CompareKeys(page->GetKeyBuffer(i - 1), page->GetKeyBuffer(i), length), 0);
    }
    if (page->IsLeaf()) {
      EXPECT_EQ(static_cast<std::size_t>(Depth), Levels.size()) << "leaves at different depths";
      return page->GetKeyCount();
    }
    std::int64_t total = 0;
    for (int i = 1; i <= page->GetKeyCount(); ++i) {
      const std::vector<std::uint8_t> key(page->GetKeyBuffer(i), page->GetKeyBuffer(i) + length);
      const std::int64_t below = Walk(page->GetKeyPointer(i), key.data(), Depth + 1, Levels);
      EXPECT_EQ(below, page->GetKeyRecordCount(i));
      total += below;
    }
    return total;
  }

  // Every observable of navigation against the model of the current index.
  void CheckAgainstModel(const TModel& Model, std::mt19937& Random) {
    const std::vector<std::int32_t> expected = [&] {
      std::vector<std::int32_t> v;
      for (const auto& [key, recNo] : Model) v.push_back(recNo);
      return v;
    }();
    const int index = Cursor->CurrentIndex().Number;
    Cursor->Resync();
    ASSERT_EQ(Cursor->GetRecordCount(), expected.size()) << "index " << index;

    // Forward with exact record numbers.
    Cursor->SetToBegin();
    std::size_t n = 0;
    while (Cursor->GetNextRecord(nullptr) == 0) {
      ASSERT_LT(n, expected.size());
      ASSERT_EQ(Cursor->GetPhysicalRecordNo(), expected[n]) << "index " << index << " at " << n;
      ASSERT_EQ(Cursor->GetRecordNumber(), static_cast<std::int32_t>(n + 1));
      ++n;
    }
    ASSERT_EQ(n, expected.size()) << "index " << index;
    EXPECT_EQ(Cursor->GetNextRecord(nullptr), ORVANE_EOF);

    // Backward from the end.
    Cursor->SetToEnd();
    for (std::size_t k = expected.size(); k > 0 && k + 50 > expected.size(); --k) {
      ASSERT_EQ(Cursor->GetPriorRecord(nullptr), 0);
      ASSERT_EQ(Cursor->GetPhysicalRecordNo(), expected[k - 1]);
      ASSERT_EQ(Cursor->GetRecordNumber(), static_cast<std::int32_t>(k));
    }
    if (expected.size() <= 50) {
      EXPECT_EQ(Cursor->GetPriorRecord(nullptr), ORVANE_BOF);
    }

    if (expected.empty()) {
      EXPECT_FALSE(Cursor->SetToRecordNumber(1));
      return;
    }
    // Positioning by record number and bookmarks.
    std::uniform_int_distribution<std::size_t> pick(0, expected.size() - 1);
    for (int probe = 0; probe < 16; ++probe) {
      const std::size_t at = pick(Random);
      ASSERT_TRUE(Cursor->SetToRecordNumber(static_cast<std::int32_t>(at + 1)));
      ASSERT_EQ(Cursor->GetPhysicalRecordNo(), expected[at]);
      TKeyBuffer bookmark{};
      Cursor->GetBookmark(bookmark.data());
      const std::size_t other = pick(Random);
      ASSERT_TRUE(Cursor->SetToRecordNumber(static_cast<std::int32_t>(other + 1)));
      ASSERT_TRUE(Cursor->SetToBookmark(bookmark.data(), false, false));
      ASSERT_EQ(Cursor->GetPhysicalRecordNo(), expected[at]);
      ASSERT_EQ(Cursor->GetRecordNumber(), static_cast<std::int32_t>(at + 1));
    }
    EXPECT_FALSE(Cursor->SetToRecordNumber(static_cast<std::int32_t>(expected.size() + 1)));
    EXPECT_TRUE(Cursor->AtEnd());
  }
};

std::string RandomName(std::mt19937& Random) {
  static const char* const kWords[] = {"anna", "Borys", "CELINA", "dawid", "Ewa", "franek",
                                       "Gosia", "henryk", "Iga", "jan", "Kasia", "lech"};
  std::string name = kWords[Random() % 12];
  for (char& c : name) {
    if (Random() % 3 == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  name += static_cast<char>('a' + Random() % 26);
  return name;
}

// An insert along a descent noted earlier by the unique check puts the key
// where a fresh search would, however the tree changed in between: the
// noted counts are only followed where the pages still bear them out.
TEST_F(IndexTreeModelTest, AnInsertAlongANotedDescentLandsWhereASearchWould) {
  struct TCase {
    const char* What;
    int Inserted;  // odd keys added between noting and inserting
    int Deleted;   // even keys removed between noting and inserting
    bool OtherKey;  // the descent was noted for another key
  };
  const TCase cases[] = {
      {"tree unchanged", 0, 0, false},
      {"pages split meanwhile", 1400, 0, false},
      {"keys removed meanwhile", 0, 2400, false},
      {"noted for another key", 0, 0, true},
  };
  constexpr std::int32_t kTop = 6000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RemakeTableIndexedById();
    TModel model;
    std::map<std::int32_t, std::int32_t> byId;  // record numbers
    const auto add = [&](std::int32_t Id, const TKeyDescent* Guess) {
      std::vector<std::uint8_t> record = MakeRecord({Id, 0, "x"});
      std::int32_t recNo = 0;
      const std::span<const std::uint8_t> stored(record.data() + 25, record.size() - 25);
      while (!InsertRecord(Data(), Cursor.get(), stored, recNo)) {
      }
      TKeyBuffer key{};
      Cursor->BuildKey(record.data(), key.data());
      TIndexTree(*Cursor).InsertKey(key.data(), recNo, Guess);
      model.emplace(SortBytes(Id, false), recNo);
      byId[Id] = recNo;
    };
    const auto keyOf = [&](std::int32_t Id) {
      TKeyBuffer key{};
      Cursor->BuildKey(MakeRecord({Id, 0, "x"}).data(), key.data());
      return key;
    };
    for (std::int32_t id = 2; id <= kTop; id += 2) add(id, nullptr);

    std::vector<std::pair<std::int32_t, TKeyDescent>> noted;
    for (std::int32_t id = 1; id < kTop; id += 98) {
      TKeyDescent descent;
      ASSERT_FALSE(TIndexTree(*Cursor).KeyExists(keyOf(c.OtherKey ? kTop - id : id).data(), &descent));
      ASSERT_GE(descent.Levels, 2);
      noted.emplace_back(id, descent);
    }
    for (std::int32_t id = 3, added = 0; added < c.Inserted; id += 2) {
      if ((id - 1) % 98 == 0) continue;
      add(id, nullptr);
      ++added;
    }
    for (std::int32_t id = 2, removed = 0; removed < c.Deleted; id += 2, ++removed) {
      Delete(byId[id]);
      model.erase(SortBytes(id, false));
    }
    for (const auto& [id, descent] : noted) add(id, &descent);

    const TShape shape = CheckShape();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(shape.Records, static_cast<std::int64_t>(model.size()));
    for (const auto& [id, descent] : noted) EXPECT_TRUE(TIndexTree(*Cursor).KeyExists(keyOf(id).data()));
    std::mt19937 random(static_cast<std::uint32_t>(c.Inserted + c.Deleted));
    UseIndex(kById);
    CheckAgainstModel(model, random);
  }
}

// Removals that carry the descent of the one before, in every order: each
// finds its key where a search would (the engine's checks compare each
// followed count with a search), and the tree keeps its shape and counts,
// down to empty.
TEST_F(IndexTreeModelTest, RemovalsAlongThePreviousDescentMatchTheModel) {
  struct TCase {
    const char* What;
    int Kept;       // keys left at the end, of kKeys
    int Order;      // 0 ascending, 1 descending, 2 random, 3 every third ascending, then the rest
  };
  const TCase cases[] = {
      {"ascending to empty", 0, 0},
      {"descending to empty", 0, 1},
      {"random, a tenth kept", 600, 2},
      {"strided, a tenth kept", 600, 3},
  };
  constexpr std::int32_t kKeys = 6000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    RemakeTableIndexedById();
    TModel model;
    std::map<std::int32_t, std::int32_t> byId;  // record numbers
    for (std::int32_t id = 1; id <= kKeys; ++id) {
      byId[id] = Insert({id, 0, "x"});
      model.emplace(SortBytes(id, false), byId[id]);
    }
    std::vector<std::int32_t> order;
    for (std::int32_t id = 1; id <= kKeys; ++id) order.push_back(id);
    std::mt19937 random(static_cast<std::uint32_t>(c.Order + 31));
    if (c.Order == 1) std::reverse(order.begin(), order.end());
    if (c.Order == 2) std::shuffle(order.begin(), order.end(), random);
    if (c.Order == 3) {
      std::stable_partition(order.begin(), order.end(), [](std::int32_t Id) { return Id % 3 == 0; });
    }
    order.resize(static_cast<std::size_t>(kKeys - c.Kept));
    UseIndex(kById);
    TKeyDescent descent;
    for (const std::int32_t id : order) {
      TRecordStamp stamp;
      const std::vector<std::uint8_t> record = ReadImage(byId[id], stamp);
      TKeyBuffer key{};
      Cursor->BuildKey(record.data(), key.data());
      TIndexTree(*Cursor).DeleteKey(key.data(), &descent);
      ASSERT_FALSE(HasFailure());
      while (!DeleteRecord(Data(), Cursor.get(), byId[id], stamp)) {
      }
      model.erase(SortBytes(id, false));
    }
    const TShape shape = CheckShape();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(shape.Records, static_cast<std::int64_t>(model.size()));
    if (c.Kept == 0) {
      EXPECT_EQ(Cursor->GetRootPage(), 0);
    }
    UseIndex(kById);
    CheckAgainstModel(model, random);
  }
}

TEST_F(IndexTreeModelTest, RandomChangesMatchTheModelOnEveryKindOfIndex) {
  const std::vector<TFieldDescriptor> fields = StandardFields();
  std::vector<TIndexDescriptor> indexes = StandardIndexes(fields);
  indexes.pop_back();  // the model covers the four single-field indexes
  MakeTable(1024, indexes);

  std::mt19937 random(20261213);
  std::vector<TModel> models(static_cast<std::size_t>(IndexCount));
  std::map<std::int32_t, TLive> live;  // by record number
  std::vector<std::int32_t> liveNumbers;
  std::int32_t nextId = 1;
  std::vector<int> maxHeight(static_cast<std::size_t>(IndexCount), 0);
  std::vector<std::set<int>> heightsAfterPeak(static_cast<std::size_t>(IndexCount));

  const auto modelInsert = [&](std::int32_t RecNo) {
    for (int i = 0; i < IndexCount; ++i) {
      models[static_cast<std::size_t>(i)].emplace(ModelKey(i, live[RecNo].Row, live[RecNo].RecordID),
                                                  RecNo);
    }
  };
  const auto modelErase = [&](std::int32_t RecNo) {
    for (int i = 0; i < IndexCount; ++i) {
      TModel& model = models[static_cast<std::size_t>(i)];
      const auto [from, to] = model.equal_range(ModelKey(i, live[RecNo].Row, live[RecNo].RecordID));
      for (auto it = from; it != to; ++it) {
        if (it->second == RecNo) {
          model.erase(it);
          break;
        }
      }
    }
  };
  const auto recordIdOf = [&](std::int32_t RecNo) {
    TRecordStamp stamp;
    ReadImage(RecNo, stamp);
    return stamp.RecordID;
  };

  constexpr int kOperations = 100000;
  constexpr int kBatch = 4000;
  for (int op = 0; op < kOperations; ++op) {
    // Grow, churn, then shrink.
    const double phase = static_cast<double>(op) / kOperations;
    const int insertShare = phase < 0.4 ? 70 : (phase < 0.6 ? 40 : 15);
    const int deleteShare = phase < 0.4 ? 15 : (phase < 0.6 ? 40 : 70);
    const int roll = static_cast<int>(random() % 100);
    if (liveNumbers.empty() || roll < insertShare) {
      TRow row{nextId++, static_cast<std::int32_t>(random() % 2000) - 1000, RandomName(random)};
      const std::int32_t recNo = Insert(row);
      live[recNo] = {row, recordIdOf(recNo)};
      liveNumbers.push_back(recNo);
      modelInsert(recNo);
    } else {
      const std::size_t at = random() % liveNumbers.size();
      const std::int32_t recNo = liveNumbers[at];
      if (roll < insertShare + deleteShare) {
        Delete(recNo);
        modelErase(recNo);
        live.erase(recNo);
        liveNumbers[at] = liveNumbers.back();
        liveNumbers.pop_back();
      } else {
        TRow row = live[recNo].Row;
        if (random() % 4 == 0) row.Id = nextId++;
        row.Val = static_cast<std::int32_t>(random() % 2000) - 1000;
        row.Name = RandomName(random);
        Change(recNo, row);
        modelErase(recNo);
        live[recNo].Row = row;
        modelInsert(recNo);
      }
    }
    if ((op + 1) % kBatch == 0) {
      Flush();
      for (int i = 0; i < IndexCount; ++i) {
        UseIndex(i);
        const TShape shape = CheckShape();
        ASSERT_FALSE(HasFailure()) << "tree shape of index " << i << " after " << op + 1;
        ASSERT_EQ(shape.Records, static_cast<std::int64_t>(live.size()));
        int& peak = maxHeight[static_cast<std::size_t>(i)];
        if (shape.Height >= peak) {
          peak = shape.Height;
          heightsAfterPeak[static_cast<std::size_t>(i)].clear();
        }
        heightsAfterPeak[static_cast<std::size_t>(i)].insert(shape.Height);
        CheckAgainstModel(models[static_cast<std::size_t>(i)], random);
        ASSERT_FALSE(HasFailure()) << "index " << i << " after " << op + 1;
      }
    }
  }
  // Remove the rest: every tree shrinks level by level to nothing.
  while (!liveNumbers.empty()) {
    const std::int32_t recNo = liveNumbers.back();
    liveNumbers.pop_back();
    Delete(recNo);
    modelErase(recNo);
    live.erase(recNo);
    if (liveNumbers.size() % 500 == 0 || liveNumbers.size() < 40) {
      for (int i = 0; i < IndexCount; ++i) {
        UseIndex(i);
        const TShape shape = CheckShape();
        heightsAfterPeak[static_cast<std::size_t>(i)].insert(shape.Height);
        ASSERT_EQ(shape.Records, static_cast<std::int64_t>(live.size()));
      }
    }
  }
  for (int i = 0; i < IndexCount; ++i) {
    UseIndex(i);
    EXPECT_EQ(Cursor->GetRootPage(), 0) << "index " << i;
    EXPECT_GE(maxHeight[static_cast<std::size_t>(i)], 3) << "index " << i;
    // Merges took the tree down through every height it had reached.
    for (int h = 0; h < maxHeight[static_cast<std::size_t>(i)]; ++h) {
      EXPECT_TRUE(heightsAfterPeak[static_cast<std::size_t>(i)].count(h) == 1)
          << "index " << i << " height " << h;
    }
    EXPECT_EQ(Cursor->GetRecordCount(), 0u);
  }
  // Every page went back to the free chain.
  TIndexFile& file = *Cursor->GetTable()->GetIndexFile();
  std::int64_t freePages = 0;
  for (std::int32_t page = file.GetFirstFreePage(); page != 0 && freePages <= file.GetUnitCount();
       ++freePages) {
    TPage* raw = nullptr;
    ASSERT_TRUE(file.GetPage(Cursor.get(), kFreePageIndex, page, raw));
    page = raw->GetNextPage();
    Cursor->ReleasePage(raw);
  }
  EXPECT_EQ(freePages, file.GetUnitCount());
}

// Trees built from sorted keys: appends through an edit cursor leave the keys
// of every index to a TDeferredIndexKeys, which builds each tree bottom-up
// (or, past its memory budget, inserts the keys one by one); the trees then
// have the shape key-by-key inserts keep, match the model, and take later
// inserts and deletes like any other tree.
TEST_F(IndexTreeModelTest, TreesBuiltFromSortedKeysMatchTheModelAndTakeLaterChanges) {
  struct TCase {
    int Rows;
    std::uint32_t PageSize;
    std::size_t Budget;
  };
  constexpr std::size_t kAll = TDeferredIndexKeys::kDefaultBudget;
  const TCase cases[] = {
      {0, 1024, kAll},      {1, 1024, kAll},     {2, 1024, kAll},
      {60, 1024, kAll},     {3000, 1024, kAll},  {3000, 4096, kAll},
      {20000, 1024, kAll},  // three levels of small pages
      {3000, 1024, 60000},  // one index goes over the budget half way
      {3000, 1024, 2000},   // every index does, early
  };
  const std::vector<TFieldDescriptor> fields = StandardFields();
  std::vector<TIndexDescriptor> indexes = StandardIndexes(fields);
  indexes.pop_back();  // the model covers the four single-field indexes
  for (const TCase& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.Rows) + ", page " + std::to_string(c.PageSize) + ", budget " +
                 std::to_string(c.Budget));
    if (Cursor != nullptr) {
      Cursor.reset();
      Dir->DeleteTableFiles("Tabela");
    }
    MakeTable(c.PageSize, indexes);
    Cursor.reset();
    auto edit = std::make_unique<TEditCursor>(Dir);
    edit->SetTableName("Tabela");
    edit->Exclusive = true;
    edit->OpenCursor();
    std::mt19937 random(static_cast<std::uint32_t>(c.Rows + c.PageSize));
    {
      TDeferredIndexKeys deferred(*edit, true, c.Budget);
      std::vector<std::uint8_t> record(edit->GetRecordSize());
      for (int r = 0; r < c.Rows; ++r) {
        const TRow row{r + 1, static_cast<std::int32_t>(random() % 2000) - 1000, RandomName(random)};
        edit->InitRecord(record.data());
        edit->PutField(1, record.data(), false, true, &row.Id);
        edit->PutField(2, record.data(), false, true, &row.Val);
        edit->PutField(3, record.data(), false, true, row.Name.c_str());
        edit->AppendRecord(record.data(), {.SkipUniqueCheck = true, .ComputeHash = false});
      }
      deferred.BuildAll();
    }
    Cursor = std::move(edit);

    std::vector<TModel> models(static_cast<std::size_t>(IndexCount));
    std::map<std::int32_t, TLive> live;
    const auto modelInsert = [&](std::int32_t RecNo) {
      for (int i = 0; i < IndexCount; ++i) {
        models[static_cast<std::size_t>(i)].emplace(ModelKey(i, live[RecNo].Row, live[RecNo].RecordID), RecNo);
      }
    };
    const auto readLive = [&](std::int32_t RecNo) {
      TRecordStamp stamp;
      const std::vector<std::uint8_t> image = ReadImage(RecNo, stamp);
      TLive entry;
      bool isNull = false;
      Cursor->GetField(1, image.data(), isNull, &entry.Row.Id);
      Cursor->GetField(2, image.data(), isNull, &entry.Row.Val);
      std::array<char, kNameSize + 1> name{};
      Cursor->GetField(3, image.data(), isNull, name.data());
      entry.Row.Name = name.data();
      entry.RecordID = stamp.RecordID;
      return entry;
    };
    for (std::int32_t slot = 1; slot <= static_cast<std::int32_t>(Data().GetUnitCount()); ++slot) {
      live[slot] = readLive(slot);
      modelInsert(slot);
    }
    ASSERT_EQ(live.size(), static_cast<std::size_t>(c.Rows));
    const auto checkAll = [&] {
      for (int i = 0; i < IndexCount; ++i) {
        UseIndex(i);
        const TShape shape = CheckShape();
        ASSERT_FALSE(HasFailure()) << "tree shape of index " << i;
        ASSERT_EQ(shape.Records, static_cast<std::int64_t>(live.size()));
        CheckAgainstModel(models[static_cast<std::size_t>(i)], random);
        ASSERT_FALSE(HasFailure()) << "index " << i;
      }
    };
    checkAll();
    if (c.Rows == 20000) {
      UseIndex(kByName);
      EXPECT_GE(CheckShape().Height, 3);
    }

    // Later changes: deletes of a third of the rows, as many new ones.
    const int changes = c.Rows / 3;
    for (int k = 0; k < changes; ++k) {
      const auto victim = std::next(live.begin(), static_cast<std::ptrdiff_t>(random() % live.size()));
      const std::int32_t recNo = victim->first;
      Delete(recNo);
      for (int i = 0; i < IndexCount; ++i) {
        TModel& model = models[static_cast<std::size_t>(i)];
        const auto [from, to] = model.equal_range(ModelKey(i, victim->second.Row, victim->second.RecordID));
        for (auto it = from; it != to; ++it) {
          if (it->second == recNo) {
            model.erase(it);
            break;
          }
        }
      }
      live.erase(victim);
    }
    for (int k = 0; k < changes; ++k) {
      const TRow row{c.Rows + k + 1, static_cast<std::int32_t>(random() % 2000) - 1000, RandomName(random)};
      const std::int32_t recNo = Insert(row);
      live[recNo] = readLive(recNo);
      modelInsert(recNo);
    }
    Flush();
    checkAll();
  }
}

}  // namespace
}  // namespace orvane::nav_tests
