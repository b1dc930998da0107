// Filters of a cursor and its view: making, activating and dropping filters,
// their bitmaps, the view bitmap, count and key list, and keeping them
// current record by record (contract in filtered_cursor.h).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/quietly.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {
namespace {

constexpr const char* kFilterContext = "filter expression";
// How often a record read starts again after the cache was dropped before
// the data file counts as damaged.
constexpr int kReadRetries = 16;

bool IsComparison(const TExpToken& Node) {
  return Node.Kind == ekBinary && Node.Operator >= opEqual && Node.Operator <= opLessOrEqual;
}

}  // namespace

TFilteredCursor::TFilteredCursor(TTableFolder* Directory) : TEditCursor(Directory) {}

TFilteredCursor::~TFilteredCursor() = default;

// ---- making filters -----------------------------------------------------------------------------

void TFilteredCursor::RaiseFilterError(std::string_view Text, std::uint32_t Line,
                                       std::uint32_t Column) const {
  const std::string database = GetDirectory()->GetLocation();
  EngineErrors().RaiseError(ORVANE_INVALIDFILTER,
                            {.DatabaseName = database, .TableName = GetDisplayName(), .ErrorText = Text},
                            Line, Column);
}

TExpTokenHolder TFilteredCursor::ParseFilterExpression(std::string_view Text) {
  TExpressionParser& parser = *GetParser();
  parser.Context = kFilterContext;
  parser.SetText(Text, 1, 1);
  parser.NextToken();
  TExpTokenHolder tree = parser.ParseExpression(kFilterParseFlags);
  if (!parser.IsToken(ttEnd)) parser.RaiseInvalidExpression();
  return tree;
}

void TFilteredCursor::VerifyFilterExpression(TExpToken& Tree) {
  TExpressionVerifier& verifier = *GetVerifier();
  verifier.Context = kFilterContext;
  verifier.Verify(&Tree, true, true);
  if (Tree.DataType != dtBoolean) {
    RaiseFilterError("filter expression must be a boolean expression", Tree.Line, Tree.Column);
  }
}

void TFilteredCursor::NormalizeFilterComparison(TExpToken& Root) {
  TExpToken* node = &Root;
  // Under NOT or a sign the comparison is the operand.
  while (node->Kind == ekUnary && node->Left != nullptr) node = node->Left.get();
  if (!IsComparison(*node) || node->Left == nullptr || node->Right == nullptr) return;
  if (ContainsColumn(node->Right.get()) && !ContainsColumn(node->Left.get())) {
    ReverseComparison(*node);
  }
}

void TFilteredCursor::GradeNewFilter(TFilter& Filter, bool EstimateCosts) {
  if (Filter.IsCallback()) return;
  TExpToken& root = *Filter.Expression();
  // Estimates read index pages: the read mark they take goes afterwards; one
  // held before (by the caller's operation) stays.
  const TTableMarks* marks = GetTable() != nullptr ? GetTable()->LockState() : nullptr;
  const bool markHeld = marks != nullptr && marks->HasMark(TTableMarks::kReadMark);
  try {
    Filter.OptimizeLevel = GetFilterOptimizeLevel(root, EstimateCosts);
    if (ReorderAndTerms(root, EstimateCosts)) {
      Filter.Reordered = true;
      Filter.OptimizeLevel = GetFilterOptimizeLevel(root, EstimateCosts);
    }
  } catch (...) {
    if (!markHeld) ReadUnlockTable();
    throw;
  }
  if (!markHeld) ReadUnlockTable();
}

TFilter* TFilteredCursor::InsertFilter(std::unique_ptr<TFilter> Filter) {
  auto at = Filters_.end();
  if (!Filter->Chained()) {
    at = std::find_if(Filters_.begin(), Filters_.end(),
                      [](const std::unique_ptr<TFilter>& F) { return F->Chained(); });
  }
  return Filters_.insert(at, std::move(Filter))->get();
}

TFilter* TFilteredCursor::AddFilter(std::string_view Text, const TFilterOptions& Options) {
  if (Filters_.size() >= kMaxFilters) RaiseError(ORVANE_INTERNALLIMIT);
  TExpTokenHolder parsed = ParseFilterExpression(Text);
  VerifyFilterExpression(*parsed);
  NormalizeFilterComparison(*parsed);
  TExpTokenHolder prepared =
      PrepareExpression(parsed.get(), this, &TTableCursor::ReadColumnForExpression, GetLocaleID(),
                        Options.CaseInsensitive, Options.NoPartialCompare);
  TExpToken* root = prepared.get();
  return AddExpressionFilter(root, std::move(prepared), Options);
}

TFilter* TFilteredCursor::AddFilter(TExpTokenHolder Expression, const TFilterOptions& Options) {
  TExpToken* root = Expression.get();
  return AddExpressionFilter(root, std::move(Expression), Options);
}

TFilter* TFilteredCursor::AddFilter(TExpToken* Expression, const TFilterOptions& Options) {
  return AddExpressionFilter(Expression, nullptr, Options);
}

TFilter* TFilteredCursor::AddExpressionFilter(TExpToken* Expression, TExpTokenHolder Owned,
                                              const TFilterOptions& Options) {
  if (Filters_.size() >= kMaxFilters) RaiseError(ORVANE_INTERNALLIMIT);
  if (Expression == nullptr) RaiseFilterError("invalid filter specified", 1, 1);
  auto filter = std::make_unique<TFilter>(*this, Expression, std::move(Owned), Options.Chained);
  GradeNewFilter(*filter, Options.EstimateCosts);
  return InsertFilter(std::move(filter));
}

TFilter* TFilteredCursor::AddFilter(TRecordFilterCallback Callback, std::uintptr_t UserData,
                                    const TFilterOptions& Options) {
  if (Filters_.size() >= kMaxFilters) RaiseError(ORVANE_INTERNALLIMIT);
  if (!Callback) RaiseFilterError("invalid filter specified", 1, 1);
  return InsertFilter(
      std::make_unique<TFilter>(*this, std::move(Callback), UserData, Options.Chained));
}

// ---- filter operations --------------------------------------------------------------------------

std::size_t TFilteredCursor::FindFilter(const TFilter* Handle) const {
  for (std::size_t i = 0; i < Filters_.size(); ++i) {
    if (Filters_[i].get() == Handle) return i;
  }
  return Filters_.size();
}

bool TFilteredCursor::HasActiveFilter() const {
  return std::any_of(Filters_.begin(), Filters_.end(),
                     [](const std::unique_ptr<TFilter>& F) { return F->Active; });
}

void TFilteredCursor::UpdateFilteredState() {
  SetFiltered(IsOpen() && (IsPhysicalOrder() || HasActiveFilter()));
}

template <typename F>
void TFilteredCursor::ChangeFilters(TFilter* Handle, F&& Change) {
  const std::size_t position = Handle == nullptr ? 0 : FindFilter(Handle);
  const bool found = Handle == nullptr || position < Filters_.size();
  if (found) Change(position);
  UpdateFilteredState();
  if (!found) RaiseError(ORVANE_NOSUCHFILTER);
}

bool TFilteredCursor::CatchUp() {
  if (!ReadLockAndCheck()) return false;
  SaveChangeCounters();
  TEditCursor::RefreshView();
  return true;
}

void TFilteredCursor::RefreshAfterFilterChange(const std::function<void()>& Build) {
  Synced([&] {
    // A view built again from scratch holds the change already.
    const bool rebuilt = CatchUp();
    ComputeRangeBounds();
    if (!rebuilt && IsOpen() && IsFiltered()) Build();
    BuildViewBitmap();
    BuildViewKeyList();
    Reposition();
    return 0;
  });
}

void TFilteredCursor::DropFilter(TFilter* Handle) {
  std::size_t from = Filters_.size();
  ChangeFilters(Handle, [&](std::size_t Position) {
    if (Handle == nullptr) {
      Filters_.clear();
      return;
    }
    if (Filters_[Position]->Active) from = Position;
    Filters_.erase(Filters_.begin() + static_cast<std::ptrdiff_t>(Position));
  });
  RefreshAfterFilterChange([&] {
    // The chained filters that followed took their candidates from it.
    if (from < Filters_.size()) RebuildChained(from);
  });
}

void TFilteredCursor::ActivateFilter(TFilter* Handle) {
  std::size_t position = 0;
  ChangeFilters(Handle, [&](std::size_t Position) {
    position = Position;
    if (Handle == nullptr) {
      for (const auto& filter : Filters_) filter->Active = true;
    } else {
      Filters_[Position]->Active = true;
    }
  });
  RefreshAfterFilterChange([&] {
    const auto start = std::chrono::steady_clock::now();
    if (Handle == nullptr) {
      BuildAllFilterBitmaps();
    } else {
      BuildFilterBitmap(position, false);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    FilterTime_ = elapsed.count() > 0 ? static_cast<double>(elapsed.count()) / 1000.0 : 0.0;
  });
}

void TFilteredCursor::DeactivateFilter(TFilter* Handle) {
  std::size_t from = Filters_.size();
  ChangeFilters(Handle, [&](std::size_t Position) {
    if (Handle == nullptr) {
      for (const auto& filter : Filters_) filter->Active = false;
      return;
    }
    if (Filters_[Position]->Active) from = Position + 1;
    Filters_[Position]->Active = false;
  });
  RefreshAfterFilterChange([&] {
    if (from < Filters_.size()) RebuildChained(from);
  });
}

void TFilteredCursor::ReevaluateFilter(TFilter& Handle, TExpressionObject* ValueOwner,
                                       TColumnReader ValueReader, std::uint32_t Locale) {
  Synced([&] {
    if (!Handle.IsCallback()) Handle.RebindConstants(ValueOwner, ValueReader, Locale);
    const bool rebuilt = CatchUp();
    ComputeRangeBounds();
    const std::size_t position = FindFilter(&Handle);
    if (!rebuilt && position < Filters_.size() && IsFiltered()) {
      BuildFilterBitmap(position, false);
      RebuildChained(position + 1);
    }
    BuildViewBitmap();
    BuildViewKeyList();
    Reposition();
    return 0;
  });
}

void TFilteredCursor::RebuildChained(std::size_t From) {
  bool rangeBuilt = false;
  for (std::size_t i = From; i < Filters_.size(); ++i) {
    const TFilter& filter = *Filters_[i];
    if (!filter.Active || !filter.Chained() || filter.OptimizeLevel == 2) continue;
    BuildFilterBitmap(i, rangeBuilt);
    rangeBuilt = true;
  }
}

// ---- bitmaps ------------------------------------------------------------------------------------

std::int32_t TFilteredCursor::SlotCount() {
  return IsOpen() ? static_cast<std::int32_t>(GetRecordSlotCount()) : 0;
}

void TFilteredCursor::SizeBitmaps() {
  const std::int32_t slots = SlotCount();
  ViewBitmap_.SetSize(slots);
  if (RangeActive()) RangeBitmap_.SetSize(slots);
  for (const auto& filter : Filters_) {
    if (filter->Active) filter->Bitmap.SetSize(slots);
  }
}

void TFilteredCursor::BuildRangeBitmap() {
  const std::int32_t slots = SlotCount();
  for (int attempt = 0; attempt < kReadRetries; ++attempt) {
    RangeBitmap_.SetSize(0);
    RangeBitmap_.SetSize(slots);
    ComputeRangeBounds();
    if (First_ == 0 || Last_ < First_) return;
    if (RunsToBitmap(TSeqRuns::Of({First_, Last_}), RangeBitmap_)) return;
  }
  RaiseError(ORVANE_INDEXCORRUPT);
}

void TFilteredCursor::BuildFilterBitmap(std::size_t Position, bool RangeBuilt) {
  TFilter& filter = *Filters_[Position];
  if (!filter.Active) return;
  const std::int32_t slots = SlotCount();
  filter.Bitmap.SetSize(0);
  if (slots == 0) return;
  ViewBitmap_.SetSize(slots);
  // The candidates: the range's records, narrowed for a chained filter to
  // what the active filters before it accepted; without either, every slot.
  bool restricted = false;
  if (RangeActive()) {
    if (!RangeBuilt) BuildRangeBitmap();
    filter.Bitmap.Assign(RangeBitmap_);
    restricted = true;
  }
  if (filter.OptimizeLevel != 2 && filter.Chained()) {
    for (std::size_t i = 0; i < Position; ++i) {
      if (!Filters_[i]->Active) continue;
      if (restricted) {
        filter.Bitmap.AndBitmap(Filters_[i]->Bitmap);
      } else {
        filter.Bitmap.Assign(Filters_[i]->Bitmap);
      }
      restricted = true;
    }
  }
  if (!restricted) filter.Bitmap.SetSize(slots);
  EvaluateFilter(filter, filter.Bitmap, restricted);
}

void TFilteredCursor::BuildAllFilterBitmaps() {
  if (!IsFiltered() || SlotCount() == 0) return;
  SizeBitmaps();
  if (RangeActive()) BuildRangeBitmap();
  for (std::size_t i = 0; i < Filters_.size(); ++i) BuildFilterBitmap(i, true);
}

void TFilteredCursor::BuildViewBitmap() {
  if (!IsFiltered()) return;
  if (!HasActiveFilter()) {
    // Physical order alone: every live slot.
    TEditCursor::BuildViewBitmap();
    return;
  }
  ComposeView();
}

void TFilteredCursor::ComposeView() {
  ForgetViewPlaces();
  const std::int32_t slots = SlotCount();
  if (!HasActiveFilter()) {
    // The live slots of physical order are kept record by record.
    ViewBitmap_.SetSize(slots);
    ViewCount_ = ViewBitmap_.Count();
    return;
  }
  ViewCount_ = 0;
  if (slots == 0) {
    ViewBitmap_.SetSize(0);
    return;
  }
  // The first active filter's bitmap AND the others' AND the range's.
  bool first = true;
  for (const auto& filter : Filters_) {
    if (!filter->Active) continue;
    if (first) {
      ViewBitmap_.Assign(filter->Bitmap);
      first = false;
    } else {
      ViewBitmap_.AndBitmap(filter->Bitmap);
    }
  }
  ViewBitmap_.SetSize(slots);
  if (RangeActive()) ViewBitmap_.AndBitmap(RangeBitmap_);
  ViewCount_ = ViewBitmap_.Count();
}

void TFilteredCursor::RefreshView() {
  // The whole view from one state of the table: the read mark is taken (and
  // another process's change seen) before the first read, not half-way.  A
  // mark taken here goes again afterwards; one the caller held stays.
  const TTableMarks* marks = IsOpen() ? GetTable()->LockState() : nullptr;
  const bool held = marks == nullptr || marks->HasMark(TTableMarks::kReadMark);
  if (IsOpen() && ReadLockAndCheck()) SaveChangeCounters();
  try {
    TEditCursor::RefreshView();
  } catch (...) {
    if (!held) Quietly([&] { ReadUnlockTable(); });
    throw;
  }
  if (!held) ReadUnlockTable();
}

void TFilteredCursor::RebuildView() {
  BuildAllFilterBitmaps();
  BuildViewBitmap();
  BuildViewKeyList();
}

// ---- the view key list --------------------------------------------------------------------------

bool TFilteredCursor::KeyListFits() {
  const std::int64_t slots = SlotCount();
  if (slots == 0 || !IsFiltered() || !IndexOrder() || RangeActive() || ViewCount_ <= 0) return false;
  const std::int64_t threshold = GetDirectory()->Engine().TableFilterIndexThreshhold;
  return ViewCount_ * 100 <= threshold * slots;
}

void TFilteredCursor::BuildViewKeyList() {
  ForgetViewPlaces();
  ViewKeys_.Clear();
  if (!KeyListFits()) return;
  const TCurrentIndexBlock& index = CurrentIndex();
  TViewKeyList list;
  list.Start(index.Number, index.KeyLength);
  TKeyBuffer key{};
  std::int32_t slot = 0;
  while (ViewBitmap_.FindNext(slot)) {
    TRecord* record = nullptr;
    int attempts = 0;
    while (!ReadRecord(slot, false, 0, true, record)) {
      if (++attempts > kReadRetries) RaiseError(ORVANE_FILECORRUPT);
    }
    ++FilterRecordReads_;
    BuildKey(record->Data(), key.data());
    ReleaseRecord(record);
    list.Add(key.data(), slot);
  }
  list.Sort(*this);
  ViewKeys_ = std::move(list);
}

void TFilteredCursor::KeepViewKeyListFit() {
  if (!KeyListFits()) {
    ViewKeys_.Clear();
  } else if (ViewKeys_.IndexNumber() != CurrentIndex().Number) {
    BuildViewKeyList();
  }
}

void TFilteredCursor::UpdateViewKeyList(std::int32_t RecNo, const std::uint8_t* NewBuffer,
                                        const std::uint8_t* OldBuffer) {
  if (!IsFiltered()) return;
  if (ViewKeys_.IndexNumber() == CurrentIndex().Number) {
    TKeyBuffer key{};
    if (OldBuffer != nullptr) {
      BuildKey(OldBuffer, key.data());
      ViewKeys_.Remove(*this, key.data());
    }
    if (SlotCount() > 0 && ViewCount_ > 0 && ViewBitmap_.GetBit(RecNo)) {
      BuildKey(NewBuffer, key.data());
      ViewKeys_.Insert(*this, key.data(), RecNo);
    }
  }
  KeepViewKeyListFit();
}

void TFilteredCursor::RemoveFromViewKeyList(const std::uint8_t* OldBuffer) {
  if (!IsFiltered()) return;
  if (ViewKeys_.IndexNumber() == CurrentIndex().Number) {
    TKeyBuffer key{};
    BuildKey(OldBuffer, key.data());
    ViewKeys_.Remove(*this, key.data());
  }
  KeepViewKeyListFit();
}

// ---- keeping the view current -------------------------------------------------------------------

bool TFilteredCursor::InRange(const std::uint8_t* Buffer) {
  if (!RangeActive()) return true;
  TKeyBuffer key{};
  BuildKey(Buffer, key.data());
  const std::uint16_t length = CurrentIndex().KeyLength;
  return CompareKeys(key.data(), RangeStart_.data(), length) >= 0 &&
         CompareKeys(key.data(), RangeEnd_.data(), length) <= 0;
}

bool TFilteredCursor::RecordInView(std::int32_t RecNo, const std::uint8_t* Buffer) {
  const std::int32_t slots = SlotCount();
  if (slots == 0 || RecNo < 1 || RecNo > slots) return false;
  const bool filtered = IsFiltered();
  if (filtered) SizeBitmaps();
  if (GetRecordStatus(Buffer) == kRecordDeleted) {
    if (filtered) {
      if (RangeActive()) RangeBitmap_.ClearBit(RecNo);
      for (const auto& filter : Filters_) {
        if (filter->Active) filter->Bitmap.ClearBit(RecNo);
      }
    }
    return false;
  }
  const bool inRange = InRange(Buffer);
  if (!filtered) return inRange;
  if (RangeActive()) {
    if (inRange) {
      RangeBitmap_.SetBit(RecNo);
    } else {
      RangeBitmap_.ClearBit(RecNo);
    }
  }
  bool visible = inRange;
  // Every active filter is asked, so that each bitmap stays right.
  for (const auto& filter : Filters_) {
    if (!filter->Active) continue;
    TExpToken* expression[] = {filter->Expression()};
    const bool accepted =
        FilterAcceptsRecord(filter->IsCallback() ? std::span<TExpToken* const>() : expression,
                            filter->IsCallback() ? filter.get() : nullptr, Buffer, RecNo);
    if (accepted) {
      filter->Bitmap.SetBit(RecNo);
    } else {
      filter->Bitmap.ClearBit(RecNo);
    }
    visible = visible && accepted;
  }
  return visible;
}

void TFilteredCursor::UpdateViewForRecord(std::int32_t RecNo, const std::uint8_t* NewBuffer) {
  ForgetViewPlaces();
  if (!IsFiltered() || SlotCount() == 0) return;
  const bool visible = RecordInView(RecNo, NewBuffer);
  if (!HasActiveFilter() && RecNo <= ViewBitmap_.RecordCount()) {
    // Physical order alone: the view is the live slots.
    if (visible) {
      ViewBitmap_.SetBit(RecNo);
    } else {
      ViewBitmap_.ClearBit(RecNo);
    }
  }
}

void TFilteredCursor::RemoveRecordFromView(std::int32_t RecNo) {
  ForgetViewPlaces();
  const std::int32_t slots = SlotCount();
  if (!IsFiltered() || slots == 0 || RecNo < 1 || RecNo > slots) return;
  SizeBitmaps();
  if (RangeActive()) RangeBitmap_.ClearBit(RecNo);
  for (const auto& filter : Filters_) {
    if (filter->Active) filter->Bitmap.ClearBit(RecNo);
  }
  // Only a record that was visible leaves the count.
  if (ViewBitmap_.GetBit(RecNo)) {
    ViewBitmap_.ClearBit(RecNo);
    --ViewCount_;
  }
}

void TFilteredCursor::UpdateViewAfterWrite(std::int32_t Slot, const std::uint8_t* Old,
                                           bool Deleted) {
  UpdateFilteredState();
  if (!IsFiltered()) {
    TEditCursor::UpdateViewAfterWrite(Slot, Old, Deleted);
    return;
  }
  ComputeRangeBounds();
  if (Deleted) {
    RemoveRecordFromView(Slot);
    ComposeView();
    RemoveFromViewKeyList(CurrentRecord());
  } else {
    UpdateViewForRecord(Slot, CurrentRecord());
    ComposeView();
    UpdateViewKeyList(Slot, CurrentRecord(), Old);
  }
}

bool TFilteredCursor::ViewNeedsRefresh() const {
  return std::any_of(Filters_.begin(), Filters_.end(), [](const std::unique_ptr<TFilter>& F) {
    return F->Active && F->IsCallback();
  });
}

void TFilteredCursor::ReleaseViewState() {
  Filters_.clear();
  RangeBitmap_.SetSize(0);
  ViewKeys_.Clear();
  FilterTime_ = 0;
}

// ---- locate through a filter --------------------------------------------------------------------

bool TFilteredCursor::LocateByFilter(std::span<const std::int16_t> Fields, std::uint8_t* Out,
                                     std::uint16_t PartialLength, bool CaseInsensitive,
                                     const std::uint8_t* Values) {
  CatchUp();
  TKeyBuffer bookmark{};
  GetBookmark(bookmark.data());
  const bool hadPosition = HasPosition() && !(Bof_ && Eof_);
  // Field = value AND ... in the order of the fields (the table's fields:
  // column numbers).
  TExpTokenHolder tree;
  for (std::size_t k = 0; k < Fields.size(); ++k) {
    const TFieldDescriptor& field = GetColumnFieldDef(Fields[k]);
    auto column = std::make_unique<TExpToken>();
    column->Kind = ekColumn;
    column->Text = field.Name;
    column->Name = field.Name;
    if (!ResolveColumnNumber(*column, Fields[k])) RaiseError(ORVANE_OUTOFRANGE, field.Name);
    auto value = std::make_unique<TExpToken>();
    value->Kind = ekColumn;
    value->FieldNo = column->FieldNo;
    ReadColumnForExpression(this, Values, *value);
    value->Kind = ekConstant;
    value->FieldNo = 0;
    value->DataType = column->DataType;
    value->SubType = column->SubType;
    value->Scale = column->Scale;
    auto comparison = std::make_unique<TExpToken>();
    comparison->Kind = ekStringCompare;
    comparison->Operator = opEqual;
    comparison->Text = "=";
    comparison->DataType = dtBoolean;
    comparison->SetDataSize(2);
    comparison->CaseInsensitive = CaseInsensitive;
    if (k + 1 == Fields.size() && field.DataType == dtString) {
      comparison->PrefixLength = PartialLength;
    }
    comparison->Left = std::move(column);
    comparison->Right = std::move(value);
    AddAndCondition(tree, std::move(comparison));
  }
  TFilter* filter =
      AddFilter(std::move(tree), TFilterOptions{.Chained = true, .EstimateCosts = true});
  bool found = false;
  const auto dropFilter = [&] {
    Filters_.erase(Filters_.begin() + static_cast<std::ptrdiff_t>(FindFilter(filter)));
    UpdateFilteredState();
    ComputeRangeBounds();
    BuildViewBitmap();
    BuildViewKeyList();
  };
  try {
    filter->Active = true;
    UpdateFilteredState();
    ComputeRangeBounds();
    BuildFilterBitmap(FindFilter(filter), false);
    BuildViewBitmap();
    BuildViewKeyList();
    if (!ViewEmpty()) {
      PositionOnFirst();
      LoadCurrentRecord(kReadAheadForward);
      found = HasPosition() && !(Bof_ && Eof_);
    }
    dropFilter();
  } catch (...) {
    try {
      dropFilter();
    } catch (...) {
      // The failure that is already on its way is the one reported.
    }
    throw;
  }
  if (found) {
    // The record found, in the cursor's own view.
    Reposition();
    if (Out != nullptr) std::memcpy(Out, CurrentRecord(), GetRecordSize());
    return true;
  }
  if (hadPosition) {
    if (IsPhysicalOrder()) {
      SetToPhysicalBookmark(static_cast<std::int32_t>(LoadLE32(bookmark.data())));
    } else {
      SearchKey(bookmark.data(), true, false);
    }
  } else {
    ClearPosition();
  }
  LoadCurrentRecord(0);
  return false;
}

}  // namespace orvane
