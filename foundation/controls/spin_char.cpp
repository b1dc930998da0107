/*
 * Keeps a line edit down to letters of an ordered alphabet and lets arrows or keys step through
 * it. Keyboard and input method text is filtered by IsValidChar before QLineEdit sees it, while
 * stepping and leaving the control go through SetLetter, which upper-cases and falls back to the
 * first letter. The text itself is the only record of the current letter, so the position is
 * worked out from it each time. Resizing and font changes keep the minimum height and the button's
 * place.
 */
#include "foundation/controls/spin_char.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {
namespace {

constexpr QChar kNull = QChar(u'\0');
constexpr QChar kCarriageReturn = QChar(u'\r');
constexpr QChar kBackspace = QChar(u'\b');

QToolButton* MakeArrow(QWidget* Parent, Qt::ArrowType Arrow) {
  auto* button = new QToolButton(Parent);
  button->setArrowType(Arrow);
  button->setAutoRepeat(true);
  button->setFocusPolicy(Qt::NoFocus);
  // Ignoring the size hints lets the layout squeeze both arrows into the small button area.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return button;
}

}  // namespace

TSpinChar::TSpinChar(QWidget* Parent) : QLineEdit(Parent) {
  Button_ = new QWidget(this);
  Button_->setObjectName(QStringLiteral("SpinButton"));
  auto* layout = new QVBoxLayout(Button_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Up_ = MakeArrow(Button_, Qt::UpArrow);
  Down_ = MakeArrow(Button_, Qt::DownArrow);
  layout->addWidget(Up_);
  layout->addWidget(Down_);
  Button_->setGeometry(0, 0, kButtonWidth, kButtonHeight);
  // A click on the button gives the edit the focus, then steps.
  connect(Up_, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
  connect(Down_, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
  connect(Up_, &QToolButton::clicked, this, [this] { UpClick(); });
  connect(Down_, &QToolButton::clicked, this, [this] { DownClick(); });

  setAcceptDrops(false);
  setTextMargins(0, 0, kButtonWidth + 2, 0);
  setMinimumHeight(MinHeight());
  setText(QStringLiteral("A"));
  PlaceButton();
}

QChar TSpinChar::Letter() const { return text().isEmpty() ? kNull : text().front(); }

void TSpinChar::SetLetter(QChar Value) { setText(QString(CheckValue(Value.toUpper()))); }

QChar TSpinChar::CheckValue(QChar Ch) const {
  if (Alfabet_.isEmpty()) return kNull;
  return Alfabet_.contains(Ch) ? Ch : Alfabet_.front();
}

bool TSpinChar::IsValidChar(QChar Ch) const {
  bool valid = Alfabet_.contains(Ch.toUpper()) || (Ch.unicode() < 32 && Ch != kCarriageReturn);
  // With the editor off, control characters other than Backspace still pass, so copying by Ctrl+C
  // keeps working.
  if (!EditorEnabled_ && (Ch.unicode() >= 32 || Ch == kBackspace)) valid = false;
  return valid;
}

int TSpinChar::Position() const {
  if (text().isEmpty()) return 0;
  // indexOf gives -1 for an unknown character, which becomes 0. A lower-case letter not yet
  // converted counts as unknown too.
  return static_cast<int>(Alfabet_.indexOf(text().front())) + 1;
}

void TSpinChar::UpClick() {
  // setText works on a read-only edit as well, so stepping has to be stopped here.
  if (isReadOnly()) {
    Beep();
    return;
  }
  // With the default alphabet, A is at 1, so the target is 2 and B is shown; from Z the target 27
  // is past the end and nothing changes. An unknown character counts as 0, so an increment of 1
  // leads to A.
  const int target = Position() + Increment_;
  if (target >= 1 && target <= Alfabet_.size()) SetLetter(Alfabet_.at(target - 1));
}

void TSpinChar::DownClick() {
  if (isReadOnly()) {
    Beep();
    return;
  }
  // C steps from 3 to 2, which is B; from A the target is 0 and the letter stays.
  const int target = Position() - Increment_;
  if (target > 0 && target <= Alfabet_.size()) SetLetter(Alfabet_.at(target - 1));
}

void TSpinChar::Beep() { QApplication::beep(); }

void TSpinChar::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Up) {
    UpClick();
  } else if (Event->key() == Qt::Key_Down) {
    DownClick();
  }
  // These shortcuts need their own test: their text is empty or a control character, which the
  // check below lets through.
  if ((Event->matches(QKeySequence::Paste) || Event->matches(QKeySequence::Cut)) && !MayChangeText()) {
    Event->accept();
    return;
  }
  // A key that types a character (Delete only deletes, as on the platform
  // edit) must pass IsValidChar.
  const QString typed = Event->text();
  if (!typed.isEmpty() && Event->key() != Qt::Key_Delete && !IsValidChar(typed.front())) {
    Beep();
    Event->accept();
    return;
  }
  QLineEdit::keyPressEvent(Event);
}

void TSpinChar::inputMethodEvent(QInputMethodEvent* Event) {
  const QString committed = Event->commitString();
  // One refused character drops the whole commit. An empty commit, as during composition, passes.
  if (std::any_of(committed.begin(), committed.end(), [this](QChar c) { return !IsValidChar(c); })) {
    Beep();
    Event->accept();
    return;
  }
  QLineEdit::inputMethodEvent(Event);
}

void TSpinChar::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu* menu = createStandardContextMenu();
  // popup returns at once, so the menu must outlive this call and delete itself when closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (!MayChangeText()) {
    for (QAction* action : menu->actions()) {
      if (action->objectName() == QLatin1String("edit-paste") || action->objectName() == QLatin1String("edit-cut")) {
        action->setEnabled(false);
      }
    }
  }
  menu->popup(Event->globalPos());
}

void TSpinChar::focusInEvent(QFocusEvent* Event) {
  QLineEdit::focusInEvent(Event);
  if (AutoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton)) selectAll();
}

void TSpinChar::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  // A typed "b" is not in the upper-case alphabet, so it differs from CheckValue's A and SetLetter
  // turns it into B. An empty text becomes the first letter the same way.
  if (CheckValue(Letter()) != Letter()) SetLetter(Letter());
}

int TSpinChar::MinHeight() const {
  const int fontHeight = QFontMetrics(font()).height();
  const int systemHeight = QFontMetrics(QApplication::font()).height();
  // With both fonts 16 pixels high this gives 16 + 4 + 6 = 26.
  return fontHeight + std::min(fontHeight, systemHeight) / 4 + 4 + 2;
}

void TSpinChar::resizeEvent(QResizeEvent* Event) {
  QLineEdit::resizeEvent(Event);
  if (height() < MinHeight()) {
    // This resize brings another resize event, which places the button at the final height.
    resize(width(), MinHeight());
    return;
  }
  PlaceButton();
}

void TSpinChar::changeEvent(QEvent* Event) {
  QLineEdit::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) setMinimumHeight(MinHeight());
}

// For a control of 60 x 26 the button lies at x = 42, y = 2 and is 15 x 21; heights below 5 give
// it no height instead of a negative one.
void TSpinChar::PlaceButton() {
  // Inside the two-pixel frame, one pixel clear of its right and bottom edges.
  Button_->setGeometry(width() - kButtonWidth - 3, 2, kButtonWidth, std::max(height() - 5, 0));
}

}  // namespace vl
