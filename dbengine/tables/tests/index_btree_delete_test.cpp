// Removing a key that is not in the index: DeleteKey and UpdateKey raise 8965
// and leave every subtree count, every key and the order as they were, on
// trees of several levels, for keys below, between and above the stored ones
// and (non-unique indexes) for a stored value with another RecordID.
#include <cstring>
#include <vector>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

class IndexTreeMissingKeyTest : public NavigationTest {
 protected:
  // The tree of the current index is whole: every inner count matches its
  // subtree and the index holds Rows records.
  void ExpectTreeIntact(std::int64_t Rows) {
    const std::int32_t root = Cursor->GetRootPage();
    ASSERT_NE(root, 0);
    EXPECT_TRUE(TIndexTree(*Cursor).VerifyIndexPage(root, nullptr, Rows, Data().GetUnitCount()));
  }

  // The stored key of record RecNo in the current index.
  TKeyBuffer KeyOf(std::int32_t RecNo) {
    TRecordStamp stamp;
    const std::vector<std::uint8_t> record = ReadImage(RecNo, stamp);
    TKeyBuffer key{};
    Cursor->BuildKey(record.data(), key.data());
    return key;
  }
};

TEST_F(IndexTreeMissingKeyTest, MissingKeysRaise8965AndChangeNothing) {
  MakeTable(1024);
  constexpr int kRows = 1500;
  std::vector<std::int32_t> numbers;
  // Ids 10, 20, ...: the gaps between them are keys that are not stored.
  for (int i = 1; i <= kRows; ++i) {
    numbers.push_back(Insert({i * 10, (i * 7) % 300, "Nazwa" + std::to_string(i % 97)}));
  }
  for (int index = 0; index < IndexCount; ++index) {
    SCOPED_TRACE(index);
    UseIndex(index);
    const std::vector<std::int32_t> before = ReadAll();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kRows));
    const std::uint16_t length = Cursor->CurrentIndex().KeyLength;

    std::vector<TKeyBuffer> missing;
    TKeyBuffer lowest{};  // below every key: all zero bytes
    missing.push_back(lowest);
    TKeyBuffer highest{};
    std::memset(highest.data(), 0xFF, length);
    missing.push_back(highest);
    for (const std::int32_t recNo : {numbers[0], numbers[kRows / 2], numbers[kRows - 1]}) {
      // A stored key with its last byte moved: in a unique index a value
      // between two ids, in a non-unique one the value under another RecordID.
      TKeyBuffer key = KeyOf(recNo);
      key[length - 1] = static_cast<std::uint8_t>(key[length - 1] ^ 0x01);
      missing.push_back(key);
    }
    for (const TKeyBuffer& key : missing) {
      EXPECT_EQ(CodeOf([&] { TIndexTree(*Cursor).DeleteKey(key.data()); }), ORVANE_INDEXCORRUPT);
      const TKeyBuffer replacement = KeyOf(numbers[1]);
      EXPECT_EQ(CodeOf([&] { TIndexTree(*Cursor).UpdateKey(key.data(), replacement.data(), numbers[1]); }),
                ORVANE_INDEXCORRUPT);
      ExpectTreeIntact(kRows);
    }
    Cursor->Resync();
    EXPECT_EQ(ReadAll(), before);
    // The stored keys are still found and can still be removed.
    for (const std::int32_t recNo : {numbers[0], numbers[kRows / 2], numbers[kRows - 1]}) {
      EXPECT_TRUE(TIndexTree(*Cursor).VerifyKey(KeyOf(recNo).data(), recNo));
    }
  }
  Delete(numbers[kRows / 2]);
  for (int index = 0; index < IndexCount; ++index) {
    SCOPED_TRACE(index);
    UseIndex(index);
    ExpectTreeIntact(kRows - 1);
  }
}

}  // namespace
}  // namespace orvane::nav_tests
