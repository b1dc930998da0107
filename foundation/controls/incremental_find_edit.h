// TIncrementalFindEdit: the single-line edit that completes what the user
// types from a dataset's records, the common part of TDBFindEdit and
// TVlFindEdit.  The descendants decide what LocateText searches.
//
// Keys (the search runs when a key is released, without delay):
// - At every key press the edit remembers the text's first character and
//   whether text was selected.
// - At the release, with a DataSet: a non-empty text whose first character
//   differs from the remembered one fires OnChangeBegin (a new search).
//   Then, with the dataset open: Backspace (unless the caret stands at the
//   start) searches for the text before the caret less its last character
//   when a completion was selected, else for the whole text, and clears
//   the edit when that is empty; Tab, Home, End, the cursor keys and Delete
//   search nothing; any other key (Enter firing OnChangeBegin first)
//   searches for the text before the caret.
// - A completion shows the found value with everything after the typed
//   part selected and the caret after the typed part, so that typing on
//   replaces it.  Leading blanks, which the search skips, don't count as
//   typed; an empty or blank search text finds nothing.
// - OnChange fires at every change of the text, and when a descendant
//   reports a change explicitly (Change).
// - Dataset errors of a search are reported by dataSetError; no exception
//   leaves a key handler.  Main thread only.
#pragma once

#include <QLineEdit>

#include <functional>
#include <string>

namespace orvane {
class TDataSet;
}

namespace vl {

class TIncrementalFindEdit : public QLineEdit {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TIncrementalFindEdit& Sender)>;

  explicit TIncrementalFindEdit(QWidget* Parent = nullptr);

  orvane::TDataSet* DataSet() const { return DataSet_; }
  void SetDataSet(orvane::TDataSet* DataSet) { DataSet_ = DataSet; }
  // Kept for the forms; the edit does not consult it.
  bool UseLocate() const { return UseLocate_; }
  void SetUseLocate(bool Value) { UseLocate_ = Value; }
  bool AutoSelect() const { return AutoSelect_; }
  void SetAutoSelect(bool Value) { AutoSelect_ = Value; }

  TNotifyEvent OnChangeBegin;
  TNotifyEvent OnChange;

  // Searches for Text and shows the completion; answers whether a record
  // was found (the edit and the dataset stay as they were otherwise).
  // Dataset errors pass through.
  virtual bool LocateText(const QString& Text) = 0;
  // Focuses the edit and, with AutoSelect, selects the whole text.
  virtual void FocusAndSelect();

 signals:
  void dataSetError(const QString& Message);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  // Fires OnChange.
  void Change();
  // Locates the first record whose field starts with Text (case ignored)
  // and answers the field's value; false when there is none.
  bool LocatePrefix(const std::string& FieldName, const QString& Text, QString& Found);
  // Shows Value with the caret after Typed characters and the rest selected.
  void ShowCompletion(const QString& Value, qsizetype Typed);

 private:
  void Search(const QString& Text);
  void FireChangeBegin();

  orvane::TDataSet* DataSet_ = nullptr;
  bool UseLocate_ = false;
  bool AutoSelect_ = true;
  QChar FirstChar_;
  bool HadSelection_ = false;
};

}  // namespace vl
