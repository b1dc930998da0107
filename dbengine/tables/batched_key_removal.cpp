/*
 * Gathers the keys of deleted records in one flat buffer per index and later takes them out of the
 * index trees in bulk. The constructor copies the index descriptions and registers with the
 * cursor, AddRecord appends one key to each buffer, and Apply works through the buffers and
 * empties them. Key n of every buffer comes from the nth record added, so a position alone
 * identifies a delete across all indexes.
 */
#include "dbengine/tables/batched_key_removal.h"

#include <algorithm>

#include "dbengine/core/index_file.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

TBatchedKeyRemoval::TBatchedKeyRemoval(TEditCursor& Cursor) : Cursor_(Cursor) {
  // Index numbers start at 0 and include the file's index count itself: a count of 3 gives four
  // blocks.
  const int count = 1 + Cursor_.GetTable()->GetIndexFile()->GetIndexCount();
  {
    TIndexKeeper keep(Cursor_);
    for (int i = 0; i < count; ++i) {
      Cursor_.SetCurrentIndex(i);
      Blocks_.push_back(Cursor_.CurrentIndex());
    }
  }
  Keys_.resize(Blocks_.size());
  Cursor_.BatchKeyRemovals(this);
}

TBatchedKeyRemoval::~TBatchedKeyRemoval() { Cursor_.BatchKeyRemovals(nullptr); }

void TBatchedKeyRemoval::AddRecord(const std::uint8_t* Record) {
  for (std::size_t i = 0; i < Blocks_.size(); ++i) {
    std::vector<std::uint8_t>& keys = Keys_[i];
    const std::size_t at = keys.size();
    keys.resize(at + Blocks_[i].KeyLength);
    Cursor_.BuildKeyOf(Blocks_[i], Record, keys.data() + at);
  }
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
           TIndexTree(Cursor_).RemoveKeysLeafByLeaf(Keys_[i].data(), Keys_[i].size() / Blocks_[i].KeyLength)) {
        left.push_back({record, static_cast<int>(i)});
      }
    }
    // Record is the position in the buffer. Leftovers (2, index 0) and (0, index 1) are thus
    // deleted in the reverse order, the earlier delete first.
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
      TIndexTree(Cursor_).DeleteKey(Keys_[at].data() + static_cast<std::size_t>(one.Record) * Blocks_[at].KeyLength);
    }
  }
  for (std::vector<std::uint8_t>& keys : Keys_) keys.clear();
}

}  // namespace orvane
