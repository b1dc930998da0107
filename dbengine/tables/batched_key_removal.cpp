#include "dbengine/tables/batched_key_removal.h"

#include <algorithm>

#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"

namespace orvane {

TBatchedKeyRemoval::TBatchedKeyRemoval(TEditCursor& Cursor) : Cursor_(Cursor) {
  Cursor_.BatchKeyRemovals(this);
}

TBatchedKeyRemoval::~TBatchedKeyRemoval() { Cursor_.BatchKeyRemovals(nullptr); }

void TBatchedKeyRemoval::Add(int Index, const std::uint8_t* Key, std::uint16_t Length) {
  const auto at = static_cast<std::size_t>(Index);
  if (Keys_.size() <= at) {
    Keys_.resize(at + 1);
    Lengths_.resize(at + 1);
  }
  Lengths_[at] = Length;
  Keys_[at].insert(Keys_[at].end(), Key, Key + Length);
}

void TBatchedKeyRemoval::Apply() {
  struct TLeft {
    std::uint32_t Record;
    int Index;
  };
  std::vector<TLeft> left;
  {
    TIndexKeeper keep(Cursor_);
    for (std::size_t i = 0; i < Keys_.size(); ++i) {
      if (Keys_[i].empty()) continue;
      Cursor_.SetCurrentIndex(static_cast<int>(i));
      for (const std::uint32_t record :
           TIndexTree(Cursor_).RemoveKeysLeafByLeaf(Keys_[i].data(), Keys_[i].size() / Lengths_[i])) {
        left.push_back({record, static_cast<int>(i)});
      }
    }
    std::sort(left.begin(), left.end(), [](const TLeft& A, const TLeft& B) {
      return A.Record != B.Record ? A.Record < B.Record : A.Index < B.Index;
    });
    int current = -1;
    for (const TLeft& one : left) {
      if (one.Index != current) {
        current = one.Index;
        Cursor_.SetCurrentIndex(current);
      }
      const auto at = static_cast<std::size_t>(one.Index);
      TIndexTree(Cursor_).DeleteKey(Keys_[at].data() + static_cast<std::size_t>(one.Record) * Lengths_[at]);
    }
  }
  for (std::vector<std::uint8_t>& keys : Keys_) keys.clear();
}

}  // namespace orvane
