// TIndexTree::RemoveKeysLeafByLeaf: many keys of one index removed with one
// descent per leaf they lie in.
//
// Why the tree ends as key-by-key removal leaves it: leaves never merge, so a
// leaf's entries depend only on which of its keys went; inner pages change
// shape only when a leaf empties (its entry leaves the parent, which may then
// merge, borrow or collapse the root), and what that does depends on the
// shape alone.  Every other removal lowers counts and at most moves a leaf's
// first key up, and both end exact whatever the order.  So the removals that
// empty a leaf are left to the caller, to make in the order of the deletes,
// and all others are made here at once.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "dbengine/core/engine_checks.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/key_order.h"

namespace orvane {
namespace {

// Removes the entries at Positions (ascending, 1-based) from Leaf, closing the
// gaps in one pass; a compressed leaf re-packs each neighbour as a single
// removal does.
void RemoveLeafEntries(TPage& Leaf, const std::vector<int>& Positions) {
  if (Leaf.IsCompressedLeaf()) {
    for (auto it = Positions.rbegin(); it != Positions.rend(); ++it) {
      int at = *it;
      Leaf.RecompressKey(at, false);
      Leaf.DeleteKey(at);
    }
  } else {
    const std::size_t size = Leaf.EntrySize();
    const int count = Leaf.GetKeyCount();
    std::uint8_t* base = Leaf.GetKeyBuffer(1);
    std::size_t to = static_cast<std::size_t>(Positions.front() - 1);
    for (std::size_t i = 0; i < Positions.size(); ++i) {
      const int from = Positions[i] + 1;
      const int end = i + 1 < Positions.size() ? Positions[i + 1] : count + 1;
      const auto kept = static_cast<std::size_t>(end - from);
      std::memmove(base + to * size, base + static_cast<std::size_t>(from - 1) * size, kept * size);
      to += kept;
    }
    Leaf.SetKeyCount(static_cast<std::uint16_t>(count - static_cast<int>(Positions.size())));
  }
  Leaf.RecalcUsedSpace();
  Leaf.Modified = true;
}

}  // namespace

std::vector<std::uint32_t> TIndexTree::RemoveKeysLeafByLeaf(const std::uint8_t* Keys, std::size_t Count) {
  const std::uint16_t length = Cursor_.CurrentIndex().KeyLength;
  const auto key = [&](std::uint32_t I) { return Keys + static_cast<std::size_t>(I) * length; };
  // Keys that came strictly ascending (deletes along the index) need no sort.
  std::uint32_t ascending = Count > 0 ? 1 : 0;
  while (ascending < Count && Cursor_.CompareKeys(key(ascending - 1), key(ascending), length) < 0) ++ascending;
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> left;
  if (ascending == Count) {
    order.resize(Count);
    std::iota(order.begin(), order.end(), 0u);
  } else {
    order = OrderOfKeys(Cursor_, Keys, length, Count, length);
    for (std::size_t i = 1; i < Count; ++i) {
      // Equal keys: which entry each removal takes depends on the order.
      if (Cursor_.CompareKeys(key(order[i - 1]), key(order[i]), length) == 0) {
        left.resize(Count);
        std::iota(left.begin(), left.end(), 0u);
        return left;
      }
    }
  }
  const std::int64_t before = kEngineChecks ? CountedRecords() : -1;
  std::int64_t removed = 0;
  std::array<std::int32_t, kPagePathLevels> parents{};
  std::array<int, kPagePathLevels> entries{};
  std::vector<TPageHold> inner;
  std::vector<int> positions;
  std::vector<std::uint32_t> run;
  for (std::size_t next = 0; next < Count;) {
    // One descent to the leaf of the smallest key not yet removed.
    inner.clear();
    TPageHold page = ReadRoot();
    if (!page) Corrupt();
    int depth = 0;
    std::int32_t parent = 0;
    const std::uint8_t* first = key(order[next]);
    while (true) {
      if (depth >= kPagePathLevels || page->GetKeyCount() == 0) Corrupt();
      const int position = PageCountNotAbove(Cursor_, *page, first, length);
      parents[static_cast<std::size_t>(depth)] = parent;
      entries[static_cast<std::size_t>(depth)] = std::max(position, 1);
      if (page->IsLeaf()) break;
      parent = page->Number;
      TPageHold child = Read(page->GetKeyPointer(std::max(position, 1)));
      inner.push_back(std::move(page));
      page = std::move(child);
      ++depth;
    }
    // The keys in this leaf: those up to its last one.  A key that is the
    // entry after the one before it needs no search.
    positions.clear();
    run.clear();
    const int keys = page->GetKeyCount();
    const std::uint8_t* last = page->GetKeyBuffer(keys);
    while (next < Count) {
      const std::uint8_t* wanted = key(order[next]);
      int at = positions.empty() ? 0 : positions.back() + 1;
      if (at == 0 || at > keys || Cursor_.CompareKeys(page->GetKeyBuffer(at), wanted, length) != 0) {
        if (!run.empty() && Cursor_.CompareKeys(wanted, last, length) > 0) break;
        at = PageCountNotAbove(Cursor_, *page, wanted, length);
        if (at < 1 || (!positions.empty() && at <= positions.back()) ||
            Cursor_.CompareKeys(page->GetKeyBuffer(at), wanted, length) != 0) {
          Corrupt();
        }
      }
      positions.push_back(at);
      run.push_back(order[next++]);
    }
    if (positions.size() == page->GetKeyCount()) {
      const auto latest = std::max_element(run.begin(), run.end()) - run.begin();
      left.push_back(run[static_cast<std::size_t>(latest)]);
      positions.erase(positions.begin() + latest);
    }
    if (positions.empty()) continue;
    const auto gone = static_cast<std::int32_t>(positions.size());
    for (int level = 0; level < depth; ++level) {
      TPage& above = *inner[static_cast<std::size_t>(level)];
      const int entry = entries[static_cast<std::size_t>(level)];
      if (above.KeepsRecordCounts()) above.SetKeyRecordCount(entry, above.GetKeyRecordCount(entry) - gone);
      above.Modified = true;
    }
    const bool firstGoes = positions.front() == 1;
    RemoveLeafEntries(*page, positions);
    removed += gone;
    if (firstGoes) {
      SetPath(parents.data(), entries.data(), depth);
      inner.clear();
      PropagateFirstKey(*page);
    }
  }
  inner.clear();
  std::sort(left.begin(), left.end());
  ORVANE_CHECK(before < 0 || CountedRecords() == before - removed,
               "a removal leaf by leaf takes its keys from the tree's counts");
  return left;
}

}  // namespace orvane
