// Test helper: types any text, Polish letters included, into a widget as key
// presses and releases carrying the characters (QTest's own helpers take
// ASCII only).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace vl::test {

inline void TypeText(QWidget* Widget, const QString& Text) {
  for (const QChar c : Text) {
    const int key = c.isLetterOrNumber() && c.unicode() < 0x80 ? int{c.toUpper().unicode()} : int{Qt::Key_unknown};
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(Widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(Widget, &release);
  }
}

}  // namespace vl::test
