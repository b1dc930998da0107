// TDBPopupMenu: a popup menu whose items are the rows of a dataset (the
// address book's lists of a contact's addresses and numbers).
//
// Contract:
// - Each time the menu is about to pop up, OnPopup runs first (the owner
//   filters or fills the dataset there); then the items are made anew, one
//   per row from the first to the end, each captioned with the row's DataField
//   as text ("&" shows as itself).
// - Choosing item n (counted from 0) moves the dataset to record n + 1 and
//   then runs OnSelectMenuItem with the item.
// - Dataset errors are shown to the user, never thrown; the dataset belongs
//   to the caller, and a freed one is forgotten.
#pragma once

#include <functional>

#include <QMenu>
#include <QString>

#include "dbengine/sql/data_source.h"

namespace vl {

class TDBPopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TDBPopupMenu(QWidget* Parent = nullptr);

  const QString& DataField() const { return DataField_; }
  void SetDataField(const QString& Value) { DataField_ = Value; }
  orvane::TDataSet* DataSet() const { return Source_.DataSet(); }
  void SetDataSet(orvane::TDataSet* Value) { Source_.SetDataSet(Value); }

  std::function<void(TDBPopupMenu& Sender)> OnPopup;
  std::function<void(QAction* Item)> OnSelectMenuItem;

  // What popping up does; runs on aboutToShow.
  void DoPopup();
  void ItemClick(QAction* Item);

 private:
  QString DataField_;
  // Holds the dataset reference: a freed dataset leaves it.
  orvane::TDataSource Source_;
};

}  // namespace vl
