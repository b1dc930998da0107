// TTVRecordList: a snapshot of a self-referencing dataset as (ID, parent ID,
// text) triples, the data the data-aware tree is built from.
//
// Contract:
// - The list owns its entries.  Find and Compare sort the entries by ID
//   first when they are not sorted; IDs compare ordinally (code unit by code
//   unit, case-sensitive), so "10" sorts before "9".
// - The parent index (TTVParentList) holds the same entries, not owned,
//   sorted by parent ID and, under one parent, by text without regard to case
//   in Polish collation.  It is built on the first FindParent and dropped by
//   Add; SetParent only marks it unsorted.
// - Compare(Other) answers 2 when Other is missing or holds another number of
//   entries; else, both sorted by ID, 3 as soon as an ID or a parent ID
//   differs, 1 when only texts differ, 0 when all are equal.
// - Main thread only (the collator is shared).
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace vl {

struct TTvRecordInfo {
  QString ID;
  QString ParentID;
  QString Text;
  // Carries a node's expanded state while a tree is rebuilt.
  bool Expanded = false;
};

// Ordinal comparison of two IDs: negative, 0 or positive.
int CompareTreeIDs(const QString& A, const QString& B);

// Texts of one level compared without regard to case in Polish collation.
int CompareTreeTexts(const QString& A, const QString& B);

class TTVParentList {
 public:
  explicit TTVParentList(const std::vector<std::unique_ptr<TTvRecordInfo>>& Entries);

  int Count() const { return static_cast<int>(Items_.size()); }
  TTvRecordInfo* Items(int Index) const { return Items_.at(static_cast<std::size_t>(Index)); }
  bool Sorted() const { return Sorted_; }
  void SetSorted(bool Value);

 private:
  std::vector<TTvRecordInfo*> Items_;
  bool Sorted_ = false;
};

class TTVRecordList {
 public:
  TTVRecordList() = default;
  TTVRecordList(const TTVRecordList&) = delete;
  TTVRecordList& operator=(const TTVRecordList&) = delete;

  int Count() const { return static_cast<int>(Items_.size()); }
  // The entry at Index in the list's present order.
  TTvRecordInfo& Items(int Index) const { return *Items_.at(static_cast<std::size_t>(Index)); }

  void Add(const QString& ID, const QString& ParentID, const QString& Text);
  bool Sorted() const { return Sorted_; }
  void SetSorted(bool Value);
  // The first entry whose ID is not less than ID; Found when it equals ID.
  bool Find(const QString& ID, int& Index);
  // The first entry of the parent index whose parent ID is not less than
  // ParentID; Found when some entry has that parent ID.
  bool FindParent(const QString& ParentID, int& Index);
  TTvRecordInfo& ParentItems(int Index);
  int ParentCount() const { return Count(); }
  void SetParent(const QString& ID, const QString& ParentID);
  int Compare(TTVRecordList* Other);

 private:
  void BuildParentIndex();

  std::vector<std::unique_ptr<TTvRecordInfo>> Items_;
  bool Sorted_ = false;
  std::unique_ptr<TTVParentList> Parents_;
};

}  // namespace vl
