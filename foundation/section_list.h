// The sections of the navigation bar in the user's order, with their
// visibility, captions and pictures (TSectionList), kept in the identity's
// application storage beside the settings.
//
// Stored form under AppStoragePath ("Sections\" as the main window sets it),
// for each position n from 0 (decimal, no padding):
//   "Section" + n     integer  ordinal of the TVelmoSection at position n
//   "Caption" + n     text     its caption
//   "Visible" + n     Boolean  whether it is shown
//   "ImageIndex" + n  integer  its picture, -1 for none
//
// The list does not own its sections: Clear and the destructor free nothing;
// Assign shares the source's section objects.  LoadFromStorage only updates
// the sections already in the list, position by position, and only where
// "Section" + n is stored; a stored section number outside 0..9 leaves that
// position unchanged.  Both storage operations restore the storage's path
// afterwards and do nothing without AppStorage.
#pragma once

#include <QList>
#include <QString>

#include "foundation/vl_types.h"

namespace vl {

class TVlXmlStorage;

class TSection {
 public:
  QString Caption;
  int ImageIndex = -1;
  TVelmoSection SectionType = sectCalendar;
  bool Visible = true;
};

class TSectionList {
 public:
  TVlXmlStorage* AppStorage = nullptr;
  QString AppStoragePath;

  void Assign(const TSectionList& source);
  int GetCount() const { return static_cast<int>(items_.size()); }
  TSection* GetItem(int index) const { return index >= 0 && index < GetCount() ? items_[index] : nullptr; }
  int Add(TSection* section);
  void Exchange(int index1, int index2);
  void Clear() { items_.clear(); }
  void LoadFromStorage();
  void SaveToStorage();

 private:
  QList<TSection*> items_;
};

}  // namespace vl
