// Test helpers for the tree views: mouse events with a held button, and a
// responder that answers the real modal confirmation boxes from a script.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace vl::test {

inline void SendMouse(QWidget* Widget, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button,
                      Qt::MouseButtons Held) {
  QMouseEvent event(Type, QPointF(Pos), QPointF(Widget->mapToGlobal(Pos)), Button, Held, Qt::NoModifier);
  QApplication::sendEvent(Widget, &event);
}

inline void Press(QWidget* Widget, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton) {
  SendMouse(Widget, QEvent::MouseButtonPress, Pos, Button, Button);
}

inline void Release(QWidget* Widget, QPoint Pos, Qt::MouseButton Button = Qt::LeftButton) {
  SendMouse(Widget, QEvent::MouseButtonRelease, Pos, Button, Qt::NoButton);
}

inline void MoveHeld(QWidget* Widget, QPoint Pos, Qt::MouseButtons Held = Qt::LeftButton) {
  SendMouse(Widget, QEvent::MouseMove, Pos, Qt::NoButton, Held);
}

inline void DoubleClick(QWidget* Widget, QPoint Pos) {
  Press(Widget, Pos);
  Release(Widget, Pos);
  SendMouse(Widget, QEvent::MouseButtonDblClick, Pos, Qt::LeftButton, Qt::LeftButton);
  Release(Widget, Pos);
}

// A point on a node's label, and one far right of it.
inline QPoint OnLabel(const QTreeWidget& Tree, QTreeWidgetItem* Node) {
  const QRect rect = Tree.visualItemRect(Node);
  return {rect.left() + 6, rect.center().y()};
}

inline QPoint RightOf(const QTreeWidget& Tree, QTreeWidgetItem* Node) {
  const QRect rect = Tree.visualItemRect(Node);
  return {Tree.viewport()->width() - 6, rect.center().y()};
}

// Types Text into the focused label editor and ends with Key (Return or
// Escape); the editor closes once the events have run.
inline void TypeLabel(const QString& Text, Qt::Key Key) {
  QWidget* editor = QApplication::focusWidget();
  if (editor == nullptr) return;
  // Typed as input, since QTest has no keys for Polish letters.
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line != nullptr && !Text.isEmpty()) line->insert(Text);
  QTest::keyClick(editor, Key);
  QCoreApplication::processEvents();
}

// Answers every modal message box from a script of buttons (Cancel when the
// script has run out) and records what each one asked.
class TBoxResponder {
 public:
  explicit TBoxResponder(std::deque<QMessageBox::StandardButton> Answers = {}) : Answers_(std::move(Answers)) {
    Timer_.setInterval(5);
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Answer(); });
    Timer_.start();
  }

  void SetAnswers(std::deque<QMessageBox::StandardButton> Answers) { Answers_ = std::move(Answers); }

  QStringList Texts;
  // Whether each box offered the All button.
  std::vector<bool> OfferedAll;
  // Called with each box before it is answered (what the test looks at then).
  std::function<void()> OnQuestion;

 private:
  void Answer() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      Texts << box->text();
      OfferedAll.push_back(box->button(QMessageBox::YesToAll) != nullptr);
      if (OnQuestion) OnQuestion();
      QMessageBox::StandardButton answer = QMessageBox::Cancel;
      if (!Answers_.empty()) {
        answer = Answers_.front();
        Answers_.pop_front();
      }
      QAbstractButton* button = box->button(answer);
      if (button == nullptr) button = box->button(QMessageBox::Cancel);
      button->click();
    }
  }

  std::deque<QMessageBox::StandardButton> Answers_;
  QTimer Timer_;
};

}  // namespace vl::test
