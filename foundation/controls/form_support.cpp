/*
 * Builds the shared dialog font and caption, and places a form by moving its top-left corner so
 * that the form's middle falls on the target's middle.
 */
#include "foundation/controls/form_support.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "foundation/controls/shell_hooks.h"

namespace vl {

QFont FormFont(int PixelHeight) {
  QFont font = QApplication::font();
  font.setPixelSize(PixelHeight);
  return font;
}

void CenterOnMainWindow(QWidget& Form) {
  const QWidget* main = MainWindow();
  if (main == nullptr || !main->isVisible()) {
    CenterOnScreen(Form);
    return;
  }
  const QRect frame = main->frameGeometry();
  // Half the form's current size is taken off, so size the form first: centre (500, 400) and a 300
  // by 200 form give (350, 300).
  Form.move(frame.center() - QPoint(Form.width() / 2, Form.height() / 2));
}

void CenterOnScreen(QWidget& Form) {
  const QScreen* screen = Form.screen() != nullptr ? Form.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  Form.move(screen->availableGeometry().center() - QPoint(Form.width() / 2, Form.height() / 2));
}

QString NoChoiceText() { return QStringLiteral("(Brak)"); }

}  // namespace vl
