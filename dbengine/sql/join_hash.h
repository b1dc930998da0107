// TJoinHash: the records of a joined table's view grouped by the value of one
// of its columns, for an equality join that no index answers: each outer row
// reads the records of its value's group instead of re-filtering the table.
//
// Contract:
// - Build reads every record of the cursor's view once, in the view's order,
//   and keys each by Column's value (Column: a column of that cursor's table
//   as an expression of its filter evaluates it).  Values that the engine's
//   comparison finds equal always share a key: integers by value, dates and
//   times by their number, texts by the primary collation weight of each
//   character under the cursor's locale (plain bytes upper-cased in ASCII for
//   locale 0), NULL a key of its own.  Unequal values may share a key too, so
//   a group is a superset of the matches and the join's filter tests each.
// - Build answers nullptr (the cursor's position aside, nothing changed) when
//   Column's type has no key or the groups would not fit in what the engine's
//   temporary memory budget (TDataEngine::TemporaryFileMemory) has left; the
//   memory is taken from that budget and given back with the object.
// - Candidates fills Slots with the slots of Value's group in the view's
//   order (empty when none); false, Slots left as they were, when Value's
//   type cannot be keyed against the column's (every record of the view is
//   then a candidate).
// - Stands is true while the table's data and index files keep the change
//   counts they had when Build read them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/expressions/exp_token.h"

namespace orvane {

class TFilteredCursor;
class TMemoryBudget;
struct TCollationTable;

class TJoinHash {
 public:
  static std::unique_ptr<TJoinHash> Build(TFilteredCursor& Cursor, TExpToken& Column);
  ~TJoinHash();
  TJoinHash(const TJoinHash&) = delete;
  TJoinHash& operator=(const TJoinHash&) = delete;

  bool Candidates(const TExpToken& Value, std::vector<std::int32_t>& Slots) const;
  bool Stands() const;

 private:
  enum class TKeyKind : std::uint8_t { Integer, Date, Time, Text };
  struct TEntry {
    std::uint64_t Key;
    std::uint32_t Order;  // place in the view
    std::int32_t Slot;
  };

  TJoinHash(TFilteredCursor& Cursor, TKeyKind Kind);
  static std::optional<TKeyKind> KindOfColumn(const TExpToken& Column);
  std::optional<std::uint64_t> KeyOf(const TExpToken& Value) const;
  bool Reserve(std::size_t Records);
  bool ReadView(TExpToken& Column);
  void Index();

  TFilteredCursor& Cursor_;
  TKeyKind Kind_;
  std::uint32_t Locale_ = 0;
  const TCollationTable* Collation_ = nullptr;
  std::vector<TEntry> Entries_;  // by key, then by place in the view
  // Directory_[b] is the first entry whose key's top bits are b or more.
  std::vector<std::uint32_t> Directory_;
  int Shift_ = 64;
  std::uint32_t Changes_[2] = {0, 0};
  TMemoryBudget* Budget_ = nullptr;
  std::int64_t Taken_ = 0;
};

}  // namespace orvane
