// TVlFontComboBox: the font picker of the options dialog and of the message,
// note and calendar-entry editors: Qt's font combo box with GetFontName,
// the family name of the selected font.
#pragma once

#include <QFontComboBox>

namespace vl {

class TVlFontComboBox : public QFontComboBox {
 public:
  using QFontComboBox::QFontComboBox;

  QString GetFontName() const { return currentFont().family(); }
};

}  // namespace vl
