/*
 * Keeps all trie edges in one hash map and the entries of each node in a vector indexed by node
 * number. Add creates the missing edges along a key, and the lookups follow the same edges through
 * Child until one is missing. Candidates left open by surrogate folding are settled in
 * FirstConfirmed.
 */
#include "mail/engine/caseless_trie.h"

#include <QChar>

namespace vl {
namespace {

// Every surrogate unit folds to one value; see the header.
constexpr char32_t kAnySurrogate = 0xD800;

char32_t Folded(QChar unit) { return unit.isSurrogate() ? kAnySurrogate : QChar::toCaseFolded(char32_t{unit.unicode()}); }

// Node in the upper 32 bits, folded unit in the lower: node 3 with 'a' (0x61) gives 0x300000061.
std::uint64_t EdgeKey(int node, QChar unit) { return std::uint64_t(unsigned(node)) << 32 | Folded(unit); }

}  // namespace

int TCaselessTrie::Child(int node, QChar unit) const {
  const auto found = children_.find(EdgeKey(node, unit));
  return found == children_.end() ? -1 : found->second;
}

void TCaselessTrie::Add(QStringView key, int index) {
  if (key.isEmpty()) return;
  int node = 0;
  bool exact = true;
  for (const QChar unit : key) {
    exact = exact && !unit.isSurrogate();
    const auto [edge, added] = children_.try_emplace(EdgeKey(node, unit), int(entries_.size()));
    // The new edge was given the old size of entries_ as its node number, so the slot must be
    // appended at once to keep numbers and slots in step.
    if (added) entries_.emplace_back();
    node = edge->second;
  }
  TEntries& entries = entries_[node];
  // Looking at the last entry is enough because indices arrive in increasing order.
  if (!entries.empty() && (entries.back().Exact || entries.back().Index == index)) return;
  entries.push_back({index, exact});
}

const TCaselessTrie::TEntries* TCaselessTrie::Find(QStringView text) const {
  int node = 0;
  for (const QChar unit : text) {
    node = Child(node, unit);
    if (node < 0) return nullptr;
  }
  return entries_[node].empty() ? nullptr : &entries_[node];
}

void TCaselessTrie::ForEachPrefix(QStringView text,
                                  const std::function<void(qsizetype length, const TEntries&)>& found) const {
  int node = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    node = Child(node, text[i]);
    if (node < 0) return;
    if (!entries_[node].empty()) found(i + 1, entries_[node]);
  }
}

int TCaselessTrie::FirstConfirmed(const TEntries& entries, const std::function<bool(int index)>& confirm) {
  for (const TEntry& entry : entries) {
    if (entry.Exact || confirm(entry.Index)) return entry.Index;
  }
  return -1;
}

}  // namespace vl
