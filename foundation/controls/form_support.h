// Small helpers the fixed dialog forms share.
//
// - FormFont: the dialogs' font, the application's family at a character
//   height in pixels (11 by default: the forms are laid out in pixels at 96
//   dots per inch for that height).
// - CenterOnMainWindow: centres the form over the shell's main window while
//   that is visible, else on the screen.  CenterOnScreen: on the screen of the
//   form (the primary one when it has none).
// - NoChoiceText: "(Brak)", the first item of the dictionary combo boxes.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace vl {

QFont FormFont(int PixelHeight = 11);
void CenterOnMainWindow(QWidget& Form);
void CenterOnScreen(QWidget& Form);
QString NoChoiceText();

}  // namespace vl
