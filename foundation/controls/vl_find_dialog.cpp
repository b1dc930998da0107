/*
 * Builds the find dialog in code and exposes its state through plain getters and setters. A click
 * on the find button reaches the owner through OnFind, which carries no arguments: the handler
 * reads the text, options and direction back from the dialog. The dialog does no searching itself
 * and holds no state besides its widgets and that handler.
 */
#include "foundation/controls/vl_find_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vl {

TVlFindDialog::TVlFindDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FindDialog"));
  setWindowTitle(QStringLiteral("Znajdowanie"));
  setModal(false);

  auto* label = new QLabel(QStringLiteral("Znajdź:"), this);
  findEdit_ = new QLineEdit(this);
  findEdit_->setObjectName(QStringLiteral("FindEdit"));
  label->setBuddy(findEdit_);
  wholeWordBox_ = new QCheckBox(QStringLiteral("Uwzględniaj tylko całe wyrazy"), this);
  wholeWordBox_->setObjectName(QStringLiteral("WholeWordBox"));
  matchCaseBox_ = new QCheckBox(QStringLiteral("Uwzględniaj wielkość liter"), this);
  matchCaseBox_->setObjectName(QStringLiteral("MatchCaseBox"));

  auto* direction = new QGroupBox(QStringLiteral("Kierunek"), this);
  // Radio buttons with the same parent exclude each other, so both get the group box as parent.
  upButton_ = new QRadioButton(QStringLiteral("W górę"), direction);
  upButton_->setObjectName(QStringLiteral("UpButton"));
  downButton_ = new QRadioButton(QStringLiteral("W dół"), direction);
  downButton_->setObjectName(QStringLiteral("DownButton"));
  downButton_->setChecked(true);
  auto* directionLayout = new QHBoxLayout(direction);
  directionLayout->addWidget(upButton_);
  directionLayout->addWidget(downButton_);

  findNextButton_ = new QPushButton(QStringLiteral("Znajdź następny"), this);
  findNextButton_->setObjectName(QStringLiteral("FindNextButton"));
  // The default button is the one that Enter presses from the edit field.
  findNextButton_->setDefault(true);
  auto* cancelButton = new QPushButton(QStringLiteral("Anuluj"), this);
  cancelButton->setObjectName(QStringLiteral("CancelButton"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(label, 0, 0);
  layout->addWidget(findEdit_, 0, 1, 1, 2);
  layout->addWidget(findNextButton_, 0, 3);
  layout->addWidget(wholeWordBox_, 1, 0, 1, 2);
  layout->addWidget(direction, 1, 2, 2, 1);
  layout->addWidget(cancelButton, 1, 3);
  layout->addWidget(matchCaseBox_, 2, 0, 1, 2);

  connect(findNextButton_, &QPushButton::clicked, this, [this] {
    if (OnFind && !FindText().isEmpty()) OnFind();
  });
  // Closing hides the dialog without deleting it, so text and options are still there when it is
  // shown again.
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
  connect(findEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { findNextButton_->setEnabled(!text.isEmpty()); });
  // textChanged comes only with a change, so the empty text at the start needs the button disabled
  // here.
  findNextButton_->setEnabled(false);
}

QString TVlFindDialog::FindText() const { return findEdit_->text(); }
void TVlFindDialog::SetFindText(const QString& text) { findEdit_->setText(text); }
bool TVlFindDialog::MatchCase() const { return matchCaseBox_->isChecked(); }
void TVlFindDialog::SetMatchCase(bool value) { matchCaseBox_->setChecked(value); }
bool TVlFindDialog::Down() const { return downButton_->isChecked(); }

void TVlFindDialog::SetDown(bool value) {
  downButton_->setChecked(value);
  // Both calls are needed: an exclusive group does not let its checked button be unchecked
  // directly. For false, the first call has no effect on a checked downButton_, and checking
  // upButton_ then unchecks it.
  upButton_->setChecked(!value);
}

bool TVlFindDialog::WholeWord() const { return wholeWordBox_->isChecked(); }
void TVlFindDialog::SetWholeWord(bool value) { wholeWordBox_->setChecked(value); }

void TVlFindDialog::SetWholeWordVisible(bool visible) { wholeWordBox_->setVisible(visible); }

}  // namespace vl
