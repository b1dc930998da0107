// TFilter: one filter of a cursor (TFilteredCursor): a boolean expression over
// the table's columns, or a callback that accepts or rejects one record at a
// time, with the record bitmap of the records that passed it.
//
// Contract:
// - A filter belongs to its cursor and is made, activated, deactivated and
//   freed only through the cursor's filter operations; its handle is the
//   TFilter object.  A new filter is inactive and its bitmap empty.
// - An expression filter holds a prepared, verified tree (Expression) with
//   the optimiser's annotations; it frees the tree when it owns it.  A
//   callback filter holds the callback and its user value and has level 0.
// - Bitmap: one bit per record slot (numbered from 1); a set bit means the
//   record passed.  It is derived state, rebuilt by activation and refresh and
//   kept current record by record by the cursor.
// - Accepts tests one record buffer: the callback's answer, or the
//   expression's value read as a boolean, NULL counting as false.
// - RebindConstants evaluates again every constant of the tree that was
//   computed from an outside expression (SourceExpression), through the
//   given column reader: the current row of an outer table of a join.  Each
//   takes the type of what it is compared with, unless that would change its
//   value (EvaluateAsExactConstant): the comparison keeps its true outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "dbengine/core/records_bitmap.h"
#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_evaluator.h"

namespace orvane {

class TFilteredCursor;

// The record test of a callback filter: the user value, the size of the
// cursor's record buffer, the record buffer and the record's slot number;
// true accepts the record.
using TRecordFilterCallback = std::function<bool(std::uintptr_t UserData, std::uint16_t BufferSize,
                                                 const std::uint8_t* Buffer, std::int32_t RecNo)>;

// How a filter is made.
struct TFilterOptions {
  // Evaluated only over the records the active filters before it accepted;
  // chained filters follow every unchained one in the list.
  bool Chained = false;
  // Grade with record-count and cost estimates, so that the cheapest
  // condition of an AND chain is answered first and dearer ones demoted.
  bool EstimateCosts = false;
  // For a filter text: text comparisons ignore case ...
  bool CaseInsensitive = false;
  // ... and a trailing "*" is no prefix search.
  bool NoPartialCompare = false;
};

class TFilter {
 public:
  // Owned holds the tree when the filter owns it (Expression is then
  // Owned.get()), nothing when the caller keeps it alive.
  TFilter(TFilteredCursor& Cursor, TExpToken* Expression, TExpTokenHolder Owned, bool Chained);
  TFilter(TFilteredCursor& Cursor, TRecordFilterCallback Callback, std::uintptr_t UserData,
          bool Chained);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TFilteredCursor& Cursor() const { return *Cursor_; }
  TExpToken* Expression() const { return Expression_; }
  bool OwnsExpression() const { return Owned_ != nullptr; }
  bool IsCallback() const { return IsCallback_; }
  bool Chained() const { return Chained_; }

  bool Active = false;
  // 0 none, 1 partial, 2 full: how far the indexes answer the expression.
  std::uint8_t OptimizeLevel = 0;
  // The AND terms of the expression were reordered when it was made.
  bool Reordered = false;
  TRecordsBitmap Bitmap;

  bool Accepts(const std::uint8_t* Buffer, std::int32_t RecNo);
  void RebindConstants(TExpressionObject* ValueOwner, TColumnReader ValueReader,
                       std::uint32_t Locale);

 private:
  TFilteredCursor* Cursor_;
  TExpToken* Expression_ = nullptr;
  TExpTokenHolder Owned_;
  bool IsCallback_ = false;
  bool Chained_ = false;
  TRecordFilterCallback Callback_;
  std::uintptr_t CallbackData_ = 0;
  // The outer expressions RebindConstants evaluates, one copy per constant.
  std::unordered_map<const TExpToken*, TExpTokenHolder> RebindWork_;
};

}  // namespace orvane
