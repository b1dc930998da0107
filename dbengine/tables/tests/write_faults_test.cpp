// Fault injection: a write of the table's files fails at the k-th write of
// an operation, for every k; afterwards the table, opened again, is sound
// and holds either the old or the new record, never a mix.
#include "dbengine/tables/tests/edit_fixture.h"

namespace orvane::edit_tests {
namespace {

struct TOperation {
  const char* Name;
  std::function<void(EditTest&)> Run;
};

class WriteFaultTest : public EditTest {
 protected:
  void Baseline(bool Exclusive) {
    Cursor.reset();
    for (const char* ext : {".dat", ".idx", ".blb"}) std::filesystem::remove(Folder + "Osoby" + ext);
    MakeTable(Exclusive);
    Append({{}, 1, "Anna", std::string(BaselineMemo, 'a')});
    Append({{}, 2, "Beata", std::string(30, 'b')});
    Append({{}, 3, "Celina", {}});
  }

  // Fails the Failing-th write to a file of the table (0: none); answers the
  // writes seen.
  void InjectFault(int Failing) {
    Writes = 0;
    SetWriteFaultHookForTests([this, Failing](const std::string& Name, std::int32_t) {
      if (Name.find("Osoby.") == std::string::npos) return true;
      return ++Writes != Failing;
    });
  }

  // Runs each operation once without faults, then once for every k with
  // the k-th write failing, and compares the table opened again.
  void CheckOperations(const std::vector<TOperation>& operations) {
    for (const bool exclusive : {false, true}) {
      for (const TOperation& operation : operations) {
        SCOPED_TRACE(std::string(operation.Name) + (exclusive ? ", exclusive" : ", shared"));
        Baseline(exclusive);
        const std::vector<TSeen> before = Verified();
        operation.Run(*this);
        Reopen();
        const std::vector<TSeen> after = Verified();
        ASSERT_NE(before, after);
        bool sawFailure = true;
        int failures = 0;
        for (int k = 1; sawFailure && k < 2000; ++k) {
          SCOPED_TRACE("failing write " + std::to_string(k));
          Baseline(exclusive);
          InjectFault(k);
          sawFailure = false;
          try {
            operation.Run(*this);
          } catch (const EORVANEEngineError& e) {
            sawFailure = true;
            ++failures;
            EXPECT_EQ(e.ErrorCode(), ORVANE_WRITEERR);
          }
          SetWriteFaultHookForTests(nullptr);
          Reopen();
          const std::vector<TSeen> seen = Verified();
          EXPECT_TRUE(seen == (sawFailure ? before : after));
          // The table goes on working.
          Append({{}, 50, "Zofia", std::string(10, 'z')});
          EXPECT_EQ(Verified().size(), seen.size() + 1);
        }
        EXPECT_FALSE(sawFailure) << "the operation never completed";
        // Units and headers of more than one file: several writes can fail.
        EXPECT_GE(failures, 3);
      }
    }
  }

  int Writes = 0;
  std::size_t BaselineMemo = 700;
};

TEST_F(WriteFaultTest, EveryFailedWriteLeavesTheOldOrTheNewTable) {
  const std::vector<TOperation> operations = {
      {"append", [](EditTest& T) { T.AppendForFaults({{}, 4, "Dorota", std::string(1500, 'd')}); }},
      {"modify", [](EditTest& T) { T.ModifyForFaults(1, {1, 9, "Alicja", std::string(2000, 'z')}); }},
      {"modify to an empty value", [](EditTest& T) { T.ModifyForFaults(1, {1, 1, "Anna", std::string()}); }},
      {"delete", [](EditTest& T) { T.DeleteForFaults(1); }},
  };
  CheckOperations(operations);
}

TEST_F(WriteFaultTest, ValuesLongerThanTheBlobCacheAreUndoneToo) {
  // The cache holds 16 blocks, so the cache writes blocks of these values
  // out while the operation still runs.
  Engine.MaxTableBlobBufferSize = 16 * 256;
  Engine.MaxTableBlobBufferCount = 16;
  BaselineMemo = 25000;
  CheckOperations({
      {"append", [](EditTest& T) { T.AppendForFaults({{}, 4, "Dorota", std::string(20000, 'd')}); }},
      {"modify", [](EditTest& T) { T.ModifyForFaults(1, {1, 1, "Anna", std::string(30000, 'y')}); }},
      {"delete", [](EditTest& T) { T.DeleteForFaults(1); }},
  });
}

TEST_F(WriteFaultTest, TheTextIndexHoldsTheOldWordsOrTheNew) {
  WithTextIndex = true;
  CheckOperations({
      {"append", [](EditTest& T) { T.AppendForFaults({{}, 4, "Dorota Nowak", "green fields of gold"}); }},
      {"modify", [](EditTest& T) { T.ModifyForFaults(2, {2, 2, "Beata Lis", "red blue and green"}); }},
      {"delete", [](EditTest& T) { T.DeleteForFaults(2); }},
  });
}

TEST_F(WriteFaultTest, AFailedIndexBuildLeavesTheTableAsItWas) {
  const auto baseline = [&] {
    Baseline(true);
    Append({{}, 1, "Dorota", std::string(400, 'd')});  // Val 1 again: deleted by the build
  };
  baseline();
  const std::vector<TSeen> before = Verified();
  const TIndexDescriptor unique = IndexOver(Fields, "NaVal", {kVal}, true);
  ASSERT_TRUE(Cursor->AddSecondaryIndex(unique, true));
  Reopen();
  const std::vector<TSeen> after = Verified();
  ASSERT_EQ(after.size(), before.size() - 1);
  bool sawFailure = true;
  int failures = 0;
  for (int k = 1; sawFailure && k < 2000; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k));
    baseline();
    InjectFault(k);
    sawFailure = false;
    try {
      Cursor->AddSecondaryIndex(unique, true);
    } catch (const EORVANEEngineError& e) {
      sawFailure = true;
      ++failures;
      EXPECT_EQ(e.ErrorCode(), ORVANE_WRITEERR);
    }
    SetWriteFaultHookForTests(nullptr);
    Reopen();
    EXPECT_EQ(Cursor->GetIndexCount(), sawFailure ? 2 : 3);
    EXPECT_TRUE(Verified() == (sawFailure ? before : after));
  }
  EXPECT_FALSE(sawFailure);
  EXPECT_GE(failures, 3);
}

}  // namespace
}  // namespace orvane::edit_tests
