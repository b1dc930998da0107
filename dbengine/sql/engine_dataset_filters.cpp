// TORVANEDataSet: Filter, FilterOptions and OnFilterRecord as filters of the
// cursor, and the find operations through them (contract in engine_dataset.h).
#include <algorithm>
#include <cstring>

#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

// Keeps up to two filters on the cursor, one built from the filter text and one calling the record
// event, each held in its own slot. Filters are made first and then pass through ReplaceFilter,
// which activates the new one before it drops the old. The property setters go through this path
// only while the dataset is active and filtered, and otherwise just record the value. The find
// operations borrow the same slots by forcing the filters on for one move. Filters need a
// TFilteredCursor, so with another kind of cursor this returns null and the slots are left alone.
TFilteredCursor* TORVANEDataSet::FilterCursor() const {
  return dynamic_cast<TFilteredCursor*>(Cursor_);
}

TFilter* TORVANEDataSet::MakeExpressionFilter(std::string_view Text, unsigned Options) {
  TFilteredCursor* cursor = FilterCursor();
  if (cursor == nullptr || Text.empty()) return nullptr;
  return cursor->AddFilter(Text, TFilterOptions{.Chained = false,
                                                .EstimateCosts = true,
                                                .CaseInsensitive = (Options & foCaseInsensitive) != 0,
                                                .NoPartialCompare = (Options & foNoPartialCompare) != 0});
}

// The filter captures this dataset and runs each record through FilterRecord. Null without a
// handler, which ReplaceFilter takes as "only drop the old one".
TFilter* TORVANEDataSet::MakeCallbackFilter() {
  TFilteredCursor* cursor = FilterCursor();
  if (cursor == nullptr || !OnFilterRecord()) return nullptr;
  return cursor->AddFilter(
      [this](std::uintptr_t, std::uint16_t Size, const std::uint8_t* Record, std::int32_t) {
        return FilterRecord(Record, Size);
      },
      reinterpret_cast<std::uintptr_t>(this), TFilterOptions{.Chained = true, .EstimateCosts = true});
}

// Takes over Filter, which may be null. Slot keeps its old filter until the new one is active, so
// if activation throws, the new filter is dropped and the old one stays in force. When filtering
// is neither on nor forced, the filter is stored without being activated.
void TORVANEDataSet::ReplaceFilter(TFilter*& Slot, TFilter* Filter) {
  TFilteredCursor* cursor = FilterCursor();
  if (cursor == nullptr) return;
  if (Filtered() || ForcedFilters_) {
    CursorPosChanged();
    if (Filter != nullptr) {
      try {
        cursor->ActivateFilter(Filter);
      } catch (...) {
        cursor->DropFilter(Filter);
        throw;
      }
    }
  }
  if (Slot != nullptr) cursor->DropFilter(Slot);
  Slot = Filter;
}

// Filtered or ForcedFilters_ must be set before this call, since ReplaceFilter activates nothing
// otherwise. FilterTime_ becomes the sum of the cursor's times read after each of the two
// replacements.
void TORVANEDataSet::EnableFilters() {
  FilterTime_ = 0;
  TFilteredCursor* cursor = FilterCursor();
  if (cursor == nullptr) return;
  ReplaceFilter(ExpressionFilter_, MakeExpressionFilter(Filter(), FilterOptions()));
  FilterTime_ += cursor->FilterTime();
  ReplaceFilter(CallbackFilter_, MakeCallbackFilter());
  FilterTime_ += cursor->FilterTime();
}

// The slots keep their deactivated filters; the next EnableFilters builds new ones and drops
// these.
void TORVANEDataSet::DisableFilters() {
  TFilteredCursor* cursor = FilterCursor();
  if (cursor == nullptr) return;
  if (CallbackFilter_ != nullptr) cursor->DeactivateFilter(CallbackFilter_);
  if (ExpressionFilter_ != nullptr) cursor->DeactivateFilter(ExpressionFilter_);
}

// Clears the dataset's own pointers only; the cursor is not asked to drop the filters.
void TORVANEDataSet::ForgetFilters() {
  ExpressionFilter_ = nullptr;
  CallbackFilter_ = nullptr;
  ForcedFilters_ = false;
  SavedView_.reset();
  if (FilterScratch_ != nullptr) TRecordBufferLayout::Free(FilterScratch_);
}

void TORVANEDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  if (Value != Filtered()) {
    // The property changes first because EnableFilters depends on it.
    TDataSet::SetFiltered(Value);
    try {
      if (Value) {
        EnableFilters();
      } else {
        DisableFilters();
      }
    } catch (...) {
      // A filter that can't be made leaves the dataset as it was.
      TDataSet::SetFiltered(!Value);
      // The expression filter may already be active when the callback filter fails, so both are
      // switched off again.
      if (Value) DisableFilters();
      throw;
    }
  }
  // Runs even when the value did not change.
  First();
}

void TORVANEDataSet::SetFilter(std::string_view Text) { ChangeFilterText(Text, FilterOptions()); }

void TORVANEDataSet::SetFilterOptions(unsigned Options) { ChangeFilterText(Filter(), Options); }

// Both setters end here, each passing the other's current value, so text and options always take
// effect together. Setting the same text and options again builds no filter but still moves to the
// first record.
void TORVANEDataSet::ChangeFilterText(std::string_view Text, unsigned Options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (Text != Filter() || Options != FilterOptions()) {
      // Made before anything changes: a text that fails leaves the old one in force.
      TFilter* filter = MakeExpressionFilter(Text, Options);
      FilterTime_ = 0;
      ReplaceFilter(ExpressionFilter_, filter);
      if (TFilteredCursor* cursor = FilterCursor()) FilterTime_ = cursor->FilterTime();
    }
  }
  TDataSet::SetFilter(Text);
  TDataSet::SetFilterOptions(Options);
  if (live) First();
}

void TORVANEDataSet::SetOnFilterRecord(TFilterRecordEvent Handler) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(Handler));
    return;
  }
  CheckBrowseMode();
  // The handler is stored before the filter is made, because MakeCallbackFilter looks at the
  // stored one. An empty handler gives a null filter, and the old one is dropped.
  TDataSet::SetOnFilterRecord(std::move(Handler));
  TFilter* filter = MakeCallbackFilter();
  FilterTime_ = 0;
  ReplaceFilter(CallbackFilter_, filter);
  if (TFilteredCursor* cursor = FilterCursor()) FilterTime_ = cursor->FilterTime();
  First();
}

// The event sees a copy of the record, held in a scratch buffer that is allocated on first use and
// reused for later records. The copy is bounded by the smaller of the two sizes, and the
// calculated part is cleared so that nothing from the previous record shows through.
bool TORVANEDataSet::FilterRecord(const std::uint8_t* Record, std::uint16_t Size) {
  if (FilterScratch_ == nullptr) FilterScratch_ = Layout_.Allocate();
  std::memcpy(FilterScratch_, Record, std::min<std::size_t>(Size, RecordSize_));
  Layout_.ClearCalcFields(FilterScratch_);
  return RecordFilterAccepts(FilterScratch_);
}

void TORVANEDataSet::SetFindFilters(bool Value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Value == ForcedFilters_) return;
  // Set before EnableFilters so that ReplaceFilter activates the filters although Filtered is off.
  ForcedFilters_ = Value;
  if (Value) {
    EnableFilters();
  } else {
    DisableFilters();
  }
}

bool TORVANEDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  const bool forced = !Filtered();
  // Stands for "nothing found" if there is no cursor to move.
  std::uint16_t status = ORVANE_EOF;
  const auto move = [&] {
    if (Cursor_ == nullptr) return;
    if (GoForward) {
      // Restart with GoForward finds the first match and Restart backwards the last; without
      // Restart the search goes on from the current record.
      if (Restart) Cursor_->SetToBegin();
      status = Cursor_->GetNextRecord(nullptr);
    } else {
      if (Restart) Cursor_->SetToEnd();
      status = Cursor_->GetPriorRecord(nullptr);
    }
  };
  if (forced) {
    try {
      SetFindFilters(true);
      move();
    } catch (...) {
      SetFindFilters(false);
      throw;
    }
    // The forced filters go before the resync, so the record found is shown among its unfiltered
    // neighbours.
    SetFindFilters(false);
  } else {
    move();
  }
  if (status == 0) SetFound(ResyncOnCursorRecord());
  if (Found()) {
    ClearEdgeFlags();
    DoAfterScroll();
  }
  return Found();
}

}  // namespace orvane
