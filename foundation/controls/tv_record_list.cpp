/*
 * Holds tree records in two orders: the owning list by ID, and a list of plain pointers to the
 * same records by parent ID, then text in Polish collation, then ID. Both sort lazily: Add and
 * SetParent only drop the order they disturb, and the lookups restore it before their binary
 * search. Sorting the owning list moves pointers, not records, so the parent list stays valid
 * until Add discards it.
 */
#include "foundation/controls/tv_record_list.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace vl {
namespace {

const QCollator& PolishCollator() {
  static const QCollator collator = [] {
    QCollator c(QLocale(QLocale::Polish, QLocale::Poland));
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

bool IDLess(const std::unique_ptr<TTvRecordInfo>& A, const std::unique_ptr<TTvRecordInfo>& B) {
  return CompareTreeIDs(A->ID, B->ID) < 0;
}

}  // namespace

int CompareTreeIDs(const QString& A, const QString& B) { return A.compare(B, Qt::CaseSensitive); }

int CompareTreeTexts(const QString& A, const QString& B) { return PolishCollator().compare(A, B); }

TTVParentList::TTVParentList(const std::vector<std::unique_ptr<TTvRecordInfo>>& Entries) {
  Items_.reserve(Entries.size());
  for (const auto& entry : Entries) Items_.push_back(entry.get());
}

void TTVParentList::SetSorted(bool Value) {
  if (Value && !Sorted_) {
    // Equal parent and text: ID order, so that the tree does not depend on
    // the order the records were read in.
    std::sort(Items_.begin(), Items_.end(), [](const TTvRecordInfo* A, const TTvRecordInfo* B) {
      int order = CompareTreeIDs(A->ParentID, B->ParentID);
      if (order == 0) order = CompareTreeTexts(A->Text, B->Text);
      if (order == 0) order = CompareTreeIDs(A->ID, B->ID);
      return order < 0;
    });
  }
  Sorted_ = Value;
}

void TTVRecordList::Add(const QString& ID, const QString& ParentID, const QString& Text) {
  Items_.push_back(std::make_unique<TTvRecordInfo>(TTvRecordInfo{ID, ParentID, Text, false}));
  Parents_.reset();
  Sorted_ = false;
}

void TTVRecordList::SetSorted(bool Value) {
  if (Value && !Sorted_) std::stable_sort(Items_.begin(), Items_.end(), IDLess);
  Sorted_ = Value;
}

// On a miss Index is the insertion point: among A and C, looking for B gives 1 and false.
bool TTVRecordList::Find(const QString& ID, int& Index) {
  SetSorted(true);
  const auto at = std::lower_bound(Items_.begin(), Items_.end(), ID,
                                   [](const std::unique_ptr<TTvRecordInfo>& Entry, const QString& Key) {
                                     return CompareTreeIDs(Entry->ID, Key) < 0;
                                   });
  Index = static_cast<int>(at - Items_.begin());
  return at != Items_.end() && (*at)->ID == ID;
}

void TTVRecordList::BuildParentIndex() {
  if (!Parents_) Parents_ = std::make_unique<TTVParentList>(Items_);
  Parents_->SetSorted(true);
}

// Finds the first record of the parent; its siblings follow directly. With parents A, B, B, C and
// B sought, the range shrinks from 0-4 to 0-2, 0-1 and 1-1, so Index is 1.
bool TTVRecordList::FindParent(const QString& ParentID, int& Index) {
  BuildParentIndex();
  int low = 0;
  int high = Parents_->Count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareTreeIDs(Parents_->Items(middle)->ParentID, ParentID) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  Index = low;
  return low < Parents_->Count() && Parents_->Items(low)->ParentID == ParentID;
}

TTvRecordInfo& TTVRecordList::ParentItems(int Index) {
  BuildParentIndex();
  return *Parents_->Items(Index);
}

void TTVRecordList::SetParent(const QString& ID, const QString& ParentID) {
  int index = 0;
  if (!Find(ID, index)) return;
  Items(index).ParentID = ParentID;
  // The ID order still holds, but the next parent lookup sorts again, so indexes for ParentItems
  // taken before may shift.
  if (Parents_) Parents_->SetSorted(false);
}

// Leaves both lists sorted by ID. 2 is a null or differently sized list, 3 a differing ID or
// parent, 1 texts alone, 0 no difference; a text difference does not end the loop, because a later
// 3 outranks it.
int TTVRecordList::Compare(TTVRecordList* Other) {
  if (Other == nullptr || Other->Count() != Count()) return 2;
  SetSorted(true);
  Other->SetSorted(true);
  bool textsDiffer = false;
  for (int i = 0; i < Count(); ++i) {
    const TTvRecordInfo& mine = Items(i);
    const TTvRecordInfo& theirs = Other->Items(i);
    if (mine.ID != theirs.ID || mine.ParentID != theirs.ParentID) return 3;
    if (mine.Text != theirs.Text) textsDiffer = true;
  }
  return textsDiffer ? 1 : 0;
}

}  // namespace vl
