// The constant items of an IN list, kept packed in one node of kind
// ekValueList instead of a node each: the parser gathers the literals of a
// list into one such node, so a list costs the bytes of its values rather
// than a node and its value buffer per item, and a row is looked up in it by
// binary search instead of one comparison per item.
//
// Contract:
// - The list node is a leaf: its value buffer holds the items (their count,
//   then per item its type, subtype, scale, NULL flag, Size, value bytes, the
//   text as written and its place in the statement), its Size the bytes they
//   take.  Copies and freeing of trees need nothing more; a change of an
//   item is a new list stored into the node.
// - TValueListView reads the items; Load gives one to a constant node, which
//   the verifier and preparation work on as on the item's own node.
// - ValueListHolds answers what comparing Tested with each item by "="
//   (ValuesEqual) would, NULL and collation included.  It sorts the items
//   once per locale and keeps the order with the node (TDerivedValue, 4
//   bytes an item); a row then costs a binary search per kind of value the
//   list holds.  Items that compare for equality only (booleans, bytes)
//   are compared one by one, as is a float that is no number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_operators.h"

namespace orvane {

class TValueListBuilder {
 public:
  // Adds the value, type, text and place of Constant as the next item.
  void Add(const TExpToken& Constant);
  // Room for Items more items of a few bytes each.
  void Reserve(std::size_t Items);
  std::size_t Count() const { return Entries_.size(); }
  // Makes Node a list node holding the items added.
  void StoreInto(TExpToken& Node) const;

 private:
  struct TEntry {
    std::uint32_t ValueOffset = 0;  // into Values_
    std::uint32_t Stored = 0;       // value bytes kept
    std::uint32_t Size = 0;         // the node's Size
    std::uint32_t TextOffset = 0;   // into Texts_
    std::uint32_t TextSize = 0;
    std::uint32_t Line = 0;
    std::uint32_t Column = 0;
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Scale = 0;
    std::uint8_t IsNull = 0;
  };
  friend class TValueListView;

  std::vector<TEntry> Entries_;
  std::vector<std::uint8_t> Values_;
  std::string Texts_;
};

class TValueListView {
 public:
  explicit TValueListView(const TExpToken& List);
  std::uint32_t Count() const { return Count_; }
  TValueView Value(std::uint32_t Index) const;
  std::string_view Text(std::uint32_t Index) const;
  // Makes Constant a constant node holding item Index: its value, type,
  // text, line and column.
  void Load(std::uint32_t Index, TExpToken& Constant) const;

 private:
  using TEntry = TValueListBuilder::TEntry;
  TEntry Entry(std::uint32_t Index) const;

  const std::uint8_t* Bytes_ = nullptr;
  std::uint32_t Count_ = 0;
};

bool ValueListHolds(const TExpToken& List, const TValueView& Tested, std::uint32_t Locale);

// True when two list nodes hold the same values in the same order (as
// SameNode compares constants: texts and places as written aside).
bool SameValueLists(const TExpToken& A, const TExpToken& B);

}  // namespace orvane
