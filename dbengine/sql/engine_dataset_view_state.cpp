// TORVANEDataSet: setting aside and restoring what narrows the view, filters
// and key buffers (contract in engine_dataset.h).
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

// Sets the filters, filter properties and key buffers aside in SavedView_ and later puts them
// back. Saving moves the filter pointers out of the slots but leaves the filters as they are on
// the cursor, so ClearViewState has to follow before the view is really open. Temporary filters
// and ranges may then be set up, and RestoreViewState replaces them with the saved ones. There is
// room for one saved state: saving again first drops the filters of the earlier one.
void TORVANEDataSet::SaveViewState() {
  DropSavedFilters();
  SavedView_ = TSavedViewState{.Filtered = Filtered(),
                               .ForcedFilters = ForcedFilters_,
                               .Filter = Filter(),
                               .FilterOptions = FilterOptions(),
                               .OnFilterRecord = OnFilterRecord(),
                               .ExpressionFilter = ExpressionFilter_,
                               .CallbackFilter = CallbackFilter_,
                               .FilterTime = FilterTime_,
                               .KeyBuffers = PreparedKeyBuffers()};
  ExpressionFilter_ = nullptr;
  CallbackFilter_ = nullptr;
  FilterTime_ = 0;
  ForcedFilters_ = false;
  TDataSet::SetFiltered(false);
  TDataSet::SetFilter({});
  TDataSet::SetFilterOptions(0);
  for (int i = 0; i < kKeyBufferCount; ++i) ClearKeyBuffer(i);
}

// Returns true if a range was dropped. The saved state itself is kept for RestoreViewState.
bool TORVANEDataSet::ClearViewState() {
  TDataSet::SetFiltered(false);
  SetFindFilters(false);
  DisableFilters();
  // Filters set aside by SaveViewState may still be active on the cursor although no slot names
  // them. They are deactivated but not dropped, since they are still to be restored.
  if (SavedView_ && FilterCursor() != nullptr) {
    CursorPosChanged();
    for (TFilter* filter : {SavedView_->CallbackFilter, SavedView_->ExpressionFilter}) {
      if (filter != nullptr) FilterCursor()->DeactivateFilter(filter);
    }
  }
  TDataSet::SetOnFilterRecord(nullptr);
  TDataSet::SetFilter({});
  TDataSet::SetFilterOptions(0);
  return DropCursorRange();
}

// Returns whether a range was applied again; false also when nothing was saved.
bool TORVANEDataSet::RestoreViewState() {
  if (!SavedView_) return false;
  // Taken out first, so SavedView_ no longer refers to these filters once they are going back into
  // the slots.
  TSavedViewState saved = std::move(*SavedView_);
  SavedView_.reset();
  if (TFilteredCursor* cursor = FilterCursor()) {
    // The filters made since the state was saved give way to the saved ones.
    CursorPosChanged();
    for (TFilter** slot : {&CallbackFilter_, &ExpressionFilter_}) {
      if (*slot == nullptr) continue;
      cursor->DeactivateFilter(*slot);
      cursor->DropFilter(*slot);
      *slot = nullptr;
    }
    // If filtering was off when the state was saved, the filters return to their slots inactive.
    if (saved.Filtered || saved.ForcedFilters) {
      for (TFilter* filter : {saved.ExpressionFilter, saved.CallbackFilter}) {
        if (filter != nullptr) cursor->ActivateFilter(filter);
      }
    }
  }
  ExpressionFilter_ = saved.ExpressionFilter;
  CallbackFilter_ = saved.CallbackFilter;
  ForcedFilters_ = saved.ForcedFilters;
  FilterTime_ = saved.FilterTime;
  // The base setters only record the values. This class's own would build new filters beside the
  // restored ones and move to the first record.
  TDataSet::SetFilter(saved.Filter);
  TDataSet::SetFilterOptions(saved.FilterOptions);
  TDataSet::SetOnFilterRecord(std::move(saved.OnFilterRecord));
  TDataSet::SetFiltered(saved.Filtered);
  KeyBuffers_ = std::move(saved.KeyBuffers);
  ClearKeyBuffersOnUse_ = false;
  // The saved buffers may describe a range that was in force then but has been dropped since. If 3
  // and 4 still equalled 1 and 2, ApplyCursorRange would take it for applied and set nothing.
  ClearKeyBuffer(3);
  ClearKeyBuffer(4);
  return ApplyCursorRange();
}

// SavedView_ holds the only pointers to these filters, so they are dropped from the cursor before
// it is reset.
void TORVANEDataSet::DropSavedFilters() {
  if (!SavedView_) return;
  if (TFilteredCursor* cursor = FilterCursor()) {
    for (TFilter* filter : {SavedView_->CallbackFilter, SavedView_->ExpressionFilter}) {
      if (filter == nullptr) continue;
      cursor->DeactivateFilter(filter);
      cursor->DropFilter(filter);
    }
  }
  SavedView_.reset();
}

}  // namespace orvane
