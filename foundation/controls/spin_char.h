// TSpinChar: a one-line edit with a small up/down button at its right edge
// that holds one character of an ordered set, its alphabet (Alfabet).
//
// Contract:
// - Letter is the text's first character (a null character for an empty
//   text); setting it shows CheckValue of its upper case: the character when
//   the alphabet holds it, else the alphabet's first, a null character for an
//   empty alphabet.  Upper case is Unicode's (ł gives Ł); the alphabet is
//   compared case-sensitively.
// - The button and the Up and Down keys step Increment places through the
//   alphabet from the text's character, without wrapping around: at either
//   end, or from a character outside the alphabet downwards, nothing happens.
//   While read-only they only beep.
// - Typing: a character is accepted when its upper case is in the alphabet,
//   or when it is a control character other than carriage return; with
//   EditorEnabled false printable characters and Backspace are refused too.
//   A refused character beeps and is dropped; an accepted one is inserted as
//   typed (a lower-case letter stays so until the focus leaves).  Pasting,
//   cutting and dropping text need EditorEnabled and not read-only.
// - Leaving the control upper-cases the letter, and replaces a letter outside
//   the alphabet or an empty text by the alphabet's first character.
// - Entering it selects the whole text when AutoSelect is on, unless the left
//   mouse button is down.
// - The text keeps clear of the button; the control is never lower than its
//   font needs (font height + a quarter of the smaller of that and the
//   system font's height + 6 pixels).
#pragma once

#include <QLineEdit>
#include <QString>

class QToolButton;

namespace vl {

class TSpinChar : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr int kButtonWidth = 15;
  static constexpr int kButtonHeight = 17;

  explicit TSpinChar(QWidget* Parent = nullptr);

  QChar Letter() const;
  void SetLetter(QChar Value);
  const QString& Alfabet() const { return Alfabet_; }
  void SetAlfabet(const QString& Value) { Alfabet_ = Value; }
  int Increment() const { return Increment_; }
  void SetIncrement(int Value) { Increment_ = Value; }
  bool EditorEnabled() const { return EditorEnabled_; }
  void SetEditorEnabled(bool Value) { EditorEnabled_ = Value; }
  bool AutoSelect() const { return AutoSelect_; }
  void SetAutoSelect(bool Value) { AutoSelect_ = Value; }

  QChar CheckValue(QChar Ch) const;
  virtual bool IsValidChar(QChar Ch) const;
  virtual void UpClick();
  virtual void DownClick();

  QWidget* Button() const { return Button_; }
  QToolButton* UpButton() const { return Up_; }
  QToolButton* DownButton() const { return Down_; }
  int MinHeight() const;

 protected:
  // The system's default sound.
  virtual void Beep();

  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  bool MayChangeText() const { return EditorEnabled_ && !isReadOnly(); }
  // The alphabet position (1-based) of the text's first character, 0 when
  // it has none.
  int Position() const;
  void PlaceButton();

  QWidget* Button_;
  QToolButton* Up_;
  QToolButton* Down_;
  QString Alfabet_ = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  int Increment_ = 1;
  bool EditorEnabled_ = true;
  bool AutoSelect_ = true;
};

}  // namespace vl
