// Small helpers the fixed dialog forms share.
//
// - FormFont: the dialogs' font, the application's family at a character
//   height in pixels (11 by default: the forms are laid out in pixels at 96
//   dots per inch for that height).
// - CenterOnMainWindow: centres the form over the shell's main window while
//   that is visible, else on the screen.  CenterOnScreen: on the screen of the
//   form (the primary one when it has none).
// - NoChoiceText: "(Brak)", the first item of the dictionary combo boxes.
// - MakeFormButton: a push button of class T named after its field, with its
//   caption and place; Enter presses it only when it is made the default.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace vl {

QFont FormFont(int PixelHeight = 11);
void CenterOnMainWindow(QWidget& Form);
void CenterOnScreen(QWidget& Form);
QString NoChoiceText();

template <typename T = QPushButton>
T* MakeFormButton(QWidget* Parent, const char* Name, const QString& Caption, const QRect& Geometry) {
  auto* button = new T(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setGeometry(Geometry);
  button->setAutoDefault(false);
  return button;
}

}  // namespace vl
