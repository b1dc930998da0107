// TDBFindEdit: the contact, recipient and person pickers' edit.  It
// completes from two fields of DataSet (KeyField1, then KeyField2 when the
// first finds nothing) and offers a drop-down list of LookupDisplay over
// the records of LookupSource.
//
// LocateText trims the text at both ends and locates the first record whose
// KeyField1 (else KeyField2) starts with it, ignoring case; the edit then
// shows that field's value (see incremental_find_edit.h for the keys and
// the completion).  Other parts of the program call it to find a typed name.
//
// The drop-down list opens with Alt+Down, F4 or the edit's drop-down button
// and lists LookupDisplay of every record of LookupSource's dataset (rows
// read as they are shown); choosing a row (click or Enter) moves that
// dataset to it and puts its LookupDisplay into the edit; Escape closes the
// list.  LookupField names the key field the forms bind; the list does not
// need it.
#pragma once

#include <QPointer>

#include <string>

#include "foundation/controls/incremental_find_edit.h"

class QListView;

namespace orvane {
class TDataSource;
}

namespace vl {

class TDataSetModel;

class TDBFindEdit : public TIncrementalFindEdit {
  Q_OBJECT

 public:
  explicit TDBFindEdit(QWidget* Parent = nullptr);
  ~TDBFindEdit() override;

  // Kept for the forms (" " or ", "); the edit does not consult it.
  const QString& Break() const { return Break_; }
  void SetBreak(const QString& Value) { Break_ = Value; }
  const std::string& KeyField1() const { return KeyField1_; }
  void SetKeyField1(const std::string& Name) { KeyField1_ = Name; }
  const std::string& KeyField2() const { return KeyField2_; }
  void SetKeyField2(const std::string& Name) { KeyField2_ = Name; }

  orvane::TDataSource* LookupSource() const;
  void SetLookupSource(orvane::TDataSource* Source);
  const std::string& LookupField() const { return LookupField_; }
  void SetLookupField(const std::string& Name) { LookupField_ = Name; }
  const std::string& LookupDisplay() const { return LookupDisplay_; }
  void SetLookupDisplay(const std::string& Name);

  bool LocateText(const QString& Text) override;
  // Only while the edit takes typed input (not read-only).
  void FocusAndSelect() override;

  void ShowDropDown();
  void HideDropDown();
  bool DroppedDown() const;
  // The open list (nullptr while closed), for tests and forms.
  QListView* DropDownList() const;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Choose(const QModelIndex& Index);
  int DisplayColumn() const;

  QString Break_ = QStringLiteral(" ");
  std::string KeyField1_;
  std::string KeyField2_;
  std::string LookupField_;
  std::string LookupDisplay_;
  TDataSetModel* LookupModel_;
  QPointer<QListView> List_;
};

}  // namespace vl
