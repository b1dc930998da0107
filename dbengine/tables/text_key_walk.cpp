// A walk over one key range of the full-text index (contract in
// text_key_walk.h).
#include "dbengine/tables/text_key_walk.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/records_bitmap.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/open_table.h"

namespace orvane {
namespace {

// Entries a seek steps through one by one before it gallops.
constexpr int kLinearSteps = 16;

// A leaf entry's slot pointer follows its key, little-endian.
std::int32_t SlotPointer(const std::uint8_t* Entry) {
  const std::uint8_t* p = Entry + kTextIndexKeyLength;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

TTextKeyWalk::TTextKeyWalk(TTableCursor& Cursor, const std::uint8_t* Lower, const std::uint8_t* Upper,
                           std::uint16_t UpperLength)
    : Cursor_(Cursor),
      Lower_(Lower),
      Upper_(Upper),
      UpperLength_(UpperLength),
      ChainLimit_(Cursor.GetTable()->GetIndexFile()->GetUnitCount()) {
  // A failed descent leaves no pin behind (no destructor runs for it).
  try {
    Descend(Lower);
  } catch (...) {
    Release();
    throw;
  }
}

TTextKeyWalk::~TTextKeyWalk() { Release(); }

TTextKeyWalk::TTextKeyWalk(TTextKeyWalk&& Other) noexcept
    : Cursor_(Other.Cursor_),
      Lower_(Other.Lower_),
      Upper_(Other.Upper_),
      UpperLength_(Other.UpperLength_),
      ChainLimit_(Other.ChainLimit_),
      Page_(Other.Page_),
      First_(Other.First_),
      Stride_(Other.Stride_),
      Entry_(Other.Entry_),
      Last_(Other.Last_),
      Continues_(Other.Continues_),
      LeavesRead_(Other.LeavesRead_) {
  Other.Page_ = nullptr;
}

std::int32_t TTextKeyWalk::RecNo() const { return SlotPointer(EntryAt(Entry_)); }

TPage* TTextKeyWalk::Read(std::int32_t Page) {
  TPage* page = nullptr;
  if (!Cursor_.ReadIndexPage(Page, page)) throw TTextCacheDropped{};
  return page;
}

void TTextKeyWalk::Release() {
  if (Page_ == nullptr) return;
  TPage* page = Page_;
  Page_ = nullptr;
  Cursor_.ReleasePage(page);
}

void TTextKeyWalk::Descend(const std::uint8_t* Key) {
  Release();
  std::int32_t page = Cursor_.GetRootPage();
  if (page == 0) return;
  for (int depth = 0; depth < kPagePathLevels; ++depth) {
    Page_ = Read(page);
    if (Page_->GetKeyCount() == 0 || Page_->Settings().KeyLength != kTextIndexKeyLength) {
      Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    const int below = PageCountBelow(Cursor_, *Page_, Key, kTextIndexKeyLength);
    if (Page_->IsLeaf()) {
      EnterLeaf(below + 1);
      return;
    }
    // The last child whose first key lies below Key holds the first key not
    // below it, or the leaf after it does.
    page = Page_->GetKeyPointer(std::max(below, 1));
    Release();
  }
  Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
}

void TTextKeyWalk::EnterLeaf(int Entry) {
  while (true) {
    if (!Page_->IsLeaf() || Page_->Settings().KeyLength != kTextIndexKeyLength) {
      Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    const int count = Page_->GetKeyCount();
    if (Entry <= count) {
      SettleOnLeaf(Entry, count);
      return;
    }
    // Nothing at or after Entry on this leaf: the range starts further on.
    const std::int32_t next = Page_->GetNextPage();
    Release();
    if (next == 0) return;
    if (++LeavesRead_ > ChainLimit_) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    Page_ = Read(next);
    Entry = 1;
  }
}

void TTextKeyWalk::SettleOnLeaf(int Entry, int Count) {
  First_ = Page_->GetKeyBuffer(1);
  Page_->GetKeyBuffer(Count);  // checks that the entries lie inside the page
  Stride_ = Page_->EntrySize();
  // A key whose compared bytes equal Upper's is in the range without a
  // collated comparison.
  const auto beyond = [&](int At) {
    const std::uint8_t* key = EntryAt(At);
    return std::memcmp(key, Upper_, UpperLength_) != 0 && Cursor_.CompareKeys(key, Upper_, UpperLength_) > 0;
  };
  // Keys ascend: when the leaf's last key is in the range, all are.
  if (!beyond(Count)) {
    Last_ = Count;
    Continues_ = true;
  } else {
    int low = Entry - 1;  // the last entry known in the range (or before Entry)
    int high = Count;     // the first entry known beyond it
    while (high - low > 1) {
      const int mid = low + (high - low) / 2;
      if (beyond(mid)) {
        high = mid;
      } else {
        low = mid;
      }
    }
    Last_ = low;
    Continues_ = false;
  }
  if (Last_ < Entry) {
    Release();
  } else {
    Entry_ = Entry;
  }
}

void TTextKeyWalk::EnterNextLeaf() { EnterLeaf(Page_->GetKeyCount() + 1); }

void TTextKeyWalk::Next() {
  if (++Entry_ <= Last_) return;
  if (Continues_) {
    EnterNextLeaf();
  } else {
    Release();
  }
}

void TTextKeyWalk::SeekRecordKey(std::uint32_t Target) {
  bool stepped = false;
  while (!AtEnd()) {
    if (RecordKeyAt(Last_) >= Target) {
      // The sought key is mostly a few entries on: step through those (the
      // processor reads ahead in order), then gallop and halve.
      const int near = std::min(Last_, Entry_ + kLinearSteps);
      while (Entry_ < near && RecordKeyAt(Entry_) < Target) ++Entry_;
      if (RecordKeyAt(Entry_) >= Target) return;
      int low = Entry_;  // below Target
      int high = low + 1;
      int step = 1;
      while (high < Last_ && RecordKeyAt(high) < Target) {
        low = high;
        step *= 2;
        high = std::min(Last_, low + step);
      }
      while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (RecordKeyAt(mid) < Target) {
          low = mid;
        } else {
          high = mid;
        }
      }
      Entry_ = high;
      return;
    }
    if (!Continues_) {
      Release();
      return;
    }
    if (!stepped) {
      stepped = true;
      EnterNextLeaf();
      continue;
    }
    // Further than the next leaf: descend to the range's key of that RecordID.
    TKeyBuffer key{};
    std::memcpy(key.data(), Lower_, kTextIndexKeyLength);
    key[kTextKeyRecordIDOffset] = static_cast<std::uint8_t>(Target >> 24);
    key[kTextKeyRecordIDOffset + 1] = static_cast<std::uint8_t>(Target >> 16);
    key[kTextKeyRecordIDOffset + 2] = static_cast<std::uint8_t>(Target >> 8);
    key[kTextKeyRecordIDOffset + 3] = static_cast<std::uint8_t>(Target);
    Descend(key.data());
    return;
  }
}

void TTextKeyWalk::MarkRest(TRecordsBitmap& Bits) {
  const std::int32_t slots = Bits.RecordCount();
  while (!AtEnd()) {
    for (int entry = Entry_; entry <= Last_; ++entry) {
      const std::int32_t slot = SlotPointer(EntryAt(entry));
      if (slot >= 1 && slot <= slots) Bits.SetBit(slot);
    }
    if (!Continues_) {
      Release();
      return;
    }
    EnterNextLeaf();
  }
}

}  // namespace orvane
