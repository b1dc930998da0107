// Bottom-up index building (contract in index_bulk_build.h).
#include "dbengine/tables/index_bulk_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/unaligned_load.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/key_order.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {
namespace {

// One entry of the level above: the first key of a page, the page, the
// records under it.
struct TUpperEntries {
  std::vector<std::uint8_t> Keys;
  std::vector<std::int32_t> Pages;
  std::vector<std::int64_t> Records;
};

// Writes the pages of one level left to right, chaining them, and gathers
// the entries of the level above.
class TLevelWriter {
 public:
  TLevelWriter(TTableCursor& Cursor, std::uint8_t PageType)
      : Cursor_(Cursor), PageType_(PageType), Length_(Cursor.CurrentIndex().KeyLength), Page_(Cursor) {}

  // Appends an entry; false when the page holds no more (the entry is not
  // in it then).
  bool TryAdd(const std::uint8_t* Key, std::int32_t Pointer, std::int64_t Records) {
    if (!Page_ || Ended_) StartPage();
    if (!Page_->AppendEntry(Key, Pointer, static_cast<std::int32_t>(Records))) {
      // A page takes at least one key: a key longer than the page is a
      // layout the definition checks never let through.
      if (Page_->GetKeyCount() == 0) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
      return false;
    }
    PageRecords_ += Records;
    return true;
  }
  void Add(const std::uint8_t* Key, std::int32_t Pointer, std::int64_t Records) {
    if (TryAdd(Key, Pointer, Records)) return;
    EndPage();
    if (!TryAdd(Key, Pointer, Records)) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
  }
  // Adds Count sorted entries of key and 32-bit pointer, one record each, as
  // Add of each would; the entries of an uncompressed leaf go in page by page.
  void AddLeafEntries(const std::uint8_t* Entries, std::size_t Count) {
    const std::size_t stride = Length_ + sizeof(std::int32_t);
    for (std::size_t i = 0; i < Count;) {
      if (!Page_ || Ended_) StartPage();
      const std::uint8_t* entry = Entries + i * stride;
      if (Page_->IsCompressedLeaf()) {
        Add(entry, LoadUnaligned<std::int32_t>(entry + Length_), 1);
        ++i;
        continue;
      }
      const std::size_t taken = Page_->AppendPlainLeafEntries(entry, Count - i);
      if (taken == 0) {
        if (Page_->GetKeyCount() == 0) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
        EndPage();
        continue;
      }
      PageRecords_ += static_cast<std::int64_t>(taken);
      i += taken;
    }
  }
  // Closes the level's last page; a level of one page becomes the root and
  // leaves Upper() empty.
  void Finish() {
    if (!Page_ || Ended_) {
      Page_.reset();
      return;
    }
    if (Upper_.Pages.empty()) {
      // The root: no level above gathers its entry.
      Page_->SetPageType(PageType_ == ptLeaf ? ptLeafRoot : ptInnerRoot);
      Cursor_.SetRootPage(Page_->Number);
      Page_->Modified = true;
    } else {
      EndPage();
    }
    Page_.reset();
  }
  // Ends the current page; the next entry starts a new one.
  void EndPage() {
    Upper_.Keys.insert(Upper_.Keys.end(), Page_->GetKeyBuffer(1), Page_->GetKeyBuffer(1) + Length_);
    Upper_.Pages.push_back(Page_->Number);
    Upper_.Records.push_back(PageRecords_);
    PageRecords_ = 0;
    Page_->Modified = true;
    Ended_ = true;
  }
  TUpperEntries& Upper() { return Upper_; }
  // Entries an inner page holds at most.
  int InnerCapacity() {
    if (!Page_) StartPage();
    return Page_->GetMaxKeyCount();
  }

 private:
  void StartPage() {
    TPage* raw = nullptr;
    TIndexFile& file = *Cursor_.GetTable()->GetIndexFile();
    if (!AllocatePage(file, &Cursor_, Cursor_.CurrentIndex().Number, raw)) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    TPageHold next(Cursor_, raw);
    next->SetPageType(PageType_);
    if (Page_ && Ended_) {
      Page_->SetNextPage(next->Number);
      next->SetPriorPage(Page_->Number);
    }
    Page_ = std::move(next);
    Ended_ = false;
  }

  TTableCursor& Cursor_;
  std::uint8_t PageType_;
  std::uint16_t Length_;
  TPageHold Page_;
  bool Ended_ = false;
  std::int64_t PageRecords_ = 0;
  TUpperEntries Upper_;
};

// Writes the inner level over Below, each page evenly filled; answers the
// entries of the level above it.
TUpperEntries WriteInnerLevel(TTableCursor& Cursor, const TUpperEntries& Below) {
  const std::uint16_t length = Cursor.CurrentIndex().KeyLength;
  TLevelWriter level(Cursor, ptInner);
  const std::size_t count = Below.Pages.size();
  const auto capacity = static_cast<std::size_t>(std::max(level.InnerCapacity(), 2));
  const std::size_t pages = (count + capacity - 1) / capacity;
  std::size_t next = 0;
  for (std::size_t page = 0; page < pages; ++page) {
    const std::size_t take = count / pages + (page < count % pages ? 1 : 0);
    for (std::size_t i = 0; i < take; ++i, ++next) {
      if (!level.TryAdd(Below.Keys.data() + next * length, Below.Pages[next], Below.Records[next])) {
        Cursor.RaiseError(ORVANE_INDEXCORRUPT);
      }
    }
    if (page + 1 < pages) level.EndPage();
  }
  level.Finish();
  return std::move(level.Upper());
}

// The longest key that SortEntriesByKeyBytes sorts.
constexpr std::size_t kRadixKeyBytes = 16;

// The last 4 bytes of a key as one number that orders as they do.
std::uint32_t KeyTail(const std::uint8_t* Key, std::size_t Length) {
  const std::uint8_t* tail = Key + Length - 4;
  return std::uint32_t{tail[0]} << 24 | std::uint32_t{tail[1]} << 16 | std::uint32_t{tail[2]} << 8 | tail[3];
}

// Sorts the Count entries at Entries, each a key of Length bytes (at most
// kRadixKeyBytes) and a 4-byte slot, on their keys as memcmp orders them,
// stably: one counting pass over the key bytes, then, last byte first, one
// move between Entries and Scratch (as many bytes) for each byte that is
// not the same in every key.  Entries whose keys come in order already stay
// as they are; when only their last 4 key bytes come in order (a record ID
// tail of records appended in turn), the moves on those bytes, which would
// leave every entry where it is, are left out.  Answers which of the two
// holds the sorted entries.  kLength, when not 0, is Length known at
// compile time.
template <std::size_t kLength>
std::uint8_t* SortEntriesByKeyBytes(std::uint8_t* Entries, std::uint8_t* Scratch, std::size_t Count,
                                    std::size_t Length) {
  const std::size_t length = kLength != 0 ? kLength : Length;
  const std::size_t stride = length + sizeof(std::int32_t);
  std::size_t ordered = 1;
  while (ordered < Count && std::memcmp(Entries + (ordered - 1) * stride, Entries + ordered * stride, length) <= 0) {
    ++ordered;
  }
  if (ordered >= Count) return Entries;
  std::array<std::array<std::size_t, 256>, kRadixKeyBytes> counts{};
  bool tailOrdered = length >= 4;
  std::uint32_t priorTail = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    const std::uint8_t* key = Entries + i * stride;
    for (std::size_t b = 0; b < length; ++b) ++counts[b][key[b]];
    if (tailOrdered) {
      const std::uint32_t tail = KeyTail(key, length);
      tailOrdered = tail >= priorTail;
      priorTail = tail;
    }
  }
  std::uint8_t* from = Entries;
  std::uint8_t* to = Scratch;
  for (std::size_t b = tailOrdered ? length - 4 : length; b-- > 0;) {
    std::array<std::size_t, 256>& next = counts[b];
    if (std::find(next.begin(), next.end(), Count) != next.end()) continue;
    std::size_t at = 0;
    for (std::size_t& place : next) at += std::exchange(place, at);
    for (std::size_t i = 0; i < Count; ++i) {
      const std::uint8_t* entry = from + i * stride;
      std::memcpy(to + next[entry[b]]++ * stride, entry, stride);
    }
    std::swap(from, to);
  }
  return from;
}

std::uint8_t* SortEntriesByKeyBytes(std::uint8_t* Entries, std::uint8_t* Scratch, std::size_t Count,
                                    std::uint16_t Length) {
  switch (Length) {
    case 5:  // one 4-byte field, unique
      return SortEntriesByKeyBytes<5>(Entries, Scratch, Count, Length);
    case 9:  // one 4-byte field, not unique
      return SortEntriesByKeyBytes<9>(Entries, Scratch, Count, Length);
    default:
      return SortEntriesByKeyBytes<0>(Entries, Scratch, Count, Length);
  }
}

}  // namespace

void BuildIndexFromSortedEntries(TTableCursor& Cursor, const std::uint8_t* Entries, std::size_t Count) {
  if (Count == 0) return;
  if (Cursor.GetRootPage() != 0) Cursor.RaiseError(ORVANE_INDEXCORRUPT);
  TUpperEntries level;
  {
    TLevelWriter leaves(Cursor, ptLeaf);
    leaves.AddLeafEntries(Entries, Count);
    leaves.Finish();
    level = std::move(leaves.Upper());
  }
  while (level.Pages.size() > 1) level = WriteInnerLevel(Cursor, level);
}

TDeferredIndexKeys::TDeferredIndexKeys(TEditCursor& Work, bool WithUnique, std::size_t Budget, bool CheckUnique)
    : Work_(Work), CheckUnique_(CheckUnique), Budget_(Budget) {
  const TIndexFile& file = *Work.GetTable()->GetIndexFile();
  for (int i = 0; i <= file.GetIndexCount() && i < 32; ++i) {
    if (WithUnique || !file.GetIndexDescriptor(i).Unique) Indexes_ |= 1u << i;
  }
  TTableCursor& cursor = Work;
  TIndexKeeper keep(cursor);
  Blocks_.reserve(static_cast<std::size_t>(std::popcount(Indexes_)));
  for (int i = 0; i < 32; ++i) {
    if (!Holds(i)) continue;
    cursor.SetCurrentIndex(i);
    Blocks_.push_back({i, cursor.CurrentIndex(), TRecordKeyPlan(cursor.CurrentIndex())});
  }
  Work.DeferIndexKeys(this);
}

TDeferredIndexKeys::~TDeferredIndexKeys() { Work_.DeferIndexKeys(nullptr); }

void TDeferredIndexKeys::THeldEntries::Grow(std::size_t Total) {
  if (Total <= Capacity) return;
  const std::size_t capacity = std::max(Total, 2 * Capacity);
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (Used > 0) std::memcpy(grown.get(), Bytes.get(), Used);
  Bytes = std::move(grown);
  Capacity = capacity;
}

std::uint8_t* TDeferredIndexKeys::NewEntry(int Index, std::uint16_t Length, std::int32_t Slot) {
  THeldEntries& entries = Entries_[static_cast<std::size_t>(Index)];
  // The entry takes key and slot in place.
  const std::size_t at = entries.Used;
  const std::size_t stride = Length + sizeof Slot;
  if (at + stride > entries.Capacity) entries.Grow(at + stride);
  std::memcpy(entries.Bytes.get() + at + Length, &Slot, sizeof Slot);
  entries.Used += stride;
  Held_ += stride;
  return entries.Bytes.get() + at;
}

bool TDeferredIndexKeys::Keep(int Index, const std::uint8_t* Key, std::uint16_t Length, std::int32_t Slot) {
  std::memcpy(NewEntry(Index, Length, Slot), Key, Length);
  return Held_ > Budget_;
}

void TDeferredIndexKeys::Add(TTableCursor& Cursor, int Index, const std::uint8_t* Key, std::int32_t Slot) {
  if (Keep(Index, Key, Cursor.CurrentIndex().KeyLength, Slot)) InsertOneByOne(Cursor, Index);
}

void TDeferredIndexKeys::AddRecord(TTableCursor& Cursor, const std::uint8_t* Record, std::int32_t Slot) {
  for (const auto& [index, block, plan] : Blocks_) {
    if (!Holds(index)) continue;
    plan.Build(Cursor, block, Record, NewEntry(index, block.KeyLength, Slot));
    if (Held_ > Budget_) {
      TIndexKeeper keep(Cursor);
      Cursor.SetCurrentIndex(index);
      InsertOneByOne(Cursor, index);
    }
  }
}

void TDeferredIndexKeys::Expect(std::int64_t Records) {
  std::size_t planned = Held_;
  for (const TDeferredIndex& deferred : Blocks_) {
    const int index = deferred.Number;
    if (!Holds(index)) continue;
    const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(Records, 0)) *
                              (deferred.Block.KeyLength + sizeof(std::int32_t));
    // Past the budget the keys grow as they come.
    if (planned + bytes > Budget_) break;
    planned += bytes;
    // Room for the keys to come, growing at least twofold as appends would.
    THeldEntries& entries = Entries_[static_cast<std::size_t>(index)];
    entries.Grow(entries.Used + bytes);
  }
}

void TDeferredIndexKeys::InsertOneByOne(TTableCursor& Cursor, int Index) {
  THeldEntries& entries = Entries_[static_cast<std::size_t>(Index)];
  const std::uint8_t* held = entries.Bytes.get();
  const std::uint16_t length = Cursor.CurrentIndex().KeyLength;
  const std::size_t stride = length + sizeof(std::int32_t);
  TIndexTree tree(Cursor);
  const bool checked = CheckUnique_ && Cursor.CurrentIndex().Unique;
  for (std::size_t at = 0; at < entries.Used; at += stride) {
    if (checked && tree.KeyExists(held + at)) tree.RaiseDuplicateKey();
    tree.InsertKey(held + at, LoadUnaligned<std::int32_t>(held + at + length));
  }
  Held_ -= entries.Used;
  entries = {};
  Indexes_ &= ~(1u << Index);
}

void TDeferredIndexKeys::BuildAll() {
  Work_.DeferIndexKeys(nullptr);
  TTableCursor& Cursor = Work_;
  TIndexKeeper keep(Cursor);
  for (int index = 0; index < 32; ++index) {
    if (!Holds(index)) continue;
    THeldEntries& entries = Entries_[static_cast<std::size_t>(index)];
    const std::uint8_t* held = entries.Bytes.get();
    Cursor.SetCurrentIndex(index);
    const std::uint16_t length = Cursor.CurrentIndex().KeyLength;
    const std::size_t stride = length + sizeof(std::int32_t);
    const std::size_t count = entries.Used / stride;
    // Keys of plain bytes compare as memcmp does.
    const bool plainBytes = Cursor.KeysCompareAsBytes();
    // The entries in key order: the held ones, or sorted into a buffer that
    // every entry overwrites (so it starts unfilled), or back into the held
    // ones through it.
    const std::uint8_t* ordered = held;
    std::unique_ptr<std::uint8_t[]> sorted;
    const auto compare = [&](std::size_t A, std::size_t B) {
      const std::uint8_t* a = ordered + A * stride;
      const std::uint8_t* b = ordered + B * stride;
      return plainBytes ? std::memcmp(a, b, length) : Cursor.CompareKeys(a, b, length);
    };
    // Keys that came in order are checked for a repeat on the way.
    std::size_t inOrder = 1;
    bool repeated = false;
    for (; inOrder < count; ++inOrder) {
      const int order = compare(inOrder - 1, inOrder);
      if (order > 0) break;
      repeated = repeated || order == 0;
    }
    const std::size_t size = entries.Used;
    if (inOrder < count) {
      // Equal keys keep the order they came in, as inserts put them.
      sorted = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      if (plainBytes && length <= kRadixKeyBytes) {
        ordered = SortEntriesByKeyBytes(entries.Bytes.get(), sorted.get(), count, length);
      } else {
        const std::vector<std::uint32_t> order = OrderOfKeys(Cursor, held, stride, count, length);
        for (std::size_t i = 0; i < count; ++i) {
          std::memcpy(sorted.get() + i * stride, held + order[i] * stride, stride);
        }
        ordered = sorted.get();
      }
    }
    if (CheckUnique_ && Cursor.CurrentIndex().Unique) {
      // Keys that came in order were checked on the way; sorted ones now.
      if (inOrder < count) {
        for (std::size_t i = 1; i < count && !repeated; ++i) repeated = compare(i - 1, i) == 0;
      }
      if (repeated) TIndexTree(Cursor).RaiseDuplicateKey();
    }
    BuildIndexFromSortedEntries(Cursor, ordered, count);
    entries = {};
    Held_ -= size;
  }
  Indexes_ = 0;
}

}  // namespace orvane
