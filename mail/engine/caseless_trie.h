// TCaselessTrie: keys looked up without regard to case, by walking a text
// once, however many keys there are.
//
// A key is stored by its UTF-16 units, each folded as QChar::toCaseFolded
// folds it.  That is exactly how QString compares without regard to case,
// except for characters outside the Basic Multilingual Plane, which QString
// folds as whole code points: every surrogate unit reads alike here, so a key
// that holds one is only a candidate (Exact false) and the caller confirms
// it with its own comparison.  A key without one is never a false candidate.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <QStringView>

namespace vl {

class TCaselessTrie {
 public:
  struct TEntry {
    int Index = 0;
    bool Exact = true;
  };
  // The entries of one folded key, lowest index first; none follows an exact
  // one (it always matches where they do, and wins).
  using TEntries = std::vector<TEntry>;

  // Keys are added in increasing index order; an empty key is ignored.
  void Add(QStringView key, int index);

  // The entries of the key that spells all of text, or nullptr.
  const TEntries* Find(QStringView text) const;

  // found(length, entries) for every key that text begins with, shortest
  // first.  The walk reads only as far as some key still fits.
  void ForEachPrefix(QStringView text, const std::function<void(qsizetype length, const TEntries&)>& found) const;

  // The lowest index among entries that are exact or that confirm accepts.
  static int FirstConfirmed(const TEntries& entries, const std::function<bool(int index)>& confirm);

 private:
  // The node under node for unit, or -1.
  int Child(int node, QChar unit) const;

  std::unordered_map<std::uint64_t, int> children_;  // node << 32 | folded unit
  std::vector<TEntries> entries_{TEntries()};        // per node; node 0 is the root
};

}  // namespace vl
