// TVlFindDialog: the modeless "find" dialog of the HTML views: the text to
// find, a match-case option, a whole-word option (hidden in the HTML views,
// but kept and honoured by searches that read the options) and the
// direction.  "Znajdź następny" runs OnFind; the dialog stays open until its
// owner or the user closes it.
#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vl {

class TVlFindDialog : public QDialog {
 public:
  explicit TVlFindDialog(QWidget* parent = nullptr);

  QString FindText() const;
  void SetFindText(const QString& text);
  bool MatchCase() const;
  void SetMatchCase(bool value);
  // Downwards (the default) or upwards.
  bool Down() const;
  void SetDown(bool value);
  // Only whole words match (off by default).
  bool WholeWord() const;
  void SetWholeWord(bool value);
  void SetWholeWordVisible(bool visible);

  std::function<void()> OnFind;

 private:
  QLineEdit* findEdit_;
  QCheckBox* matchCaseBox_;
  QCheckBox* wholeWordBox_;
  QRadioButton* upButton_;
  QRadioButton* downButton_;
  QPushButton* findNextButton_;
};

}  // namespace vl
