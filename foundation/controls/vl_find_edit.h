// TVlFindEdit: the quick-find and recipient boxes.  It completes from any
// number of fields of DataSet, tried in the order of KeyFields.
//
// LocateText trims the text at the left only and, for each field in turn,
// locates the first record whose value starts with it, ignoring case; a
// match counts only when the value's first characters equal the text in
// upper case.  The first match that counts is shown (incremental_find_edit.h
// for the completion); when the text was the whole value, OnChange fires
// once more, as the user has typed an entry in full.
#pragma once

#include <QStringList>

#include "foundation/controls/incremental_find_edit.h"

namespace vl {

class TVlFindEdit : public TIncrementalFindEdit {
  Q_OBJECT

 public:
  explicit TVlFindEdit(QWidget* Parent = nullptr);

  const QStringList& KeyFields() const { return KeyFields_; }
  // Copies the list only when its text differs.
  void SetKeyFields(const QStringList& Fields);

  bool LocateText(const QString& Text) override;

 private:
  QStringList KeyFields_;
};

}  // namespace vl
