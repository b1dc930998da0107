// The thin styled controls that the program's forms place.  They add nothing
// to their Qt bases beyond what is said here; the classes exist so that forms
// name them and a form can find its own (TVlForm).
//
// - TVlPanel: a frame that a styler may style; a panel leaves its styler's
//   list when it goes (its destructor detaches it first).
// - TVlComboBox: a combo box with a border colour; an invalid colour (the
//   default) keeps the style's own frame, any other is drawn as a one-pixel
//   border around the control.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "foundation/controls/vl_stylers.h"

namespace vl {

class TVlButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;
};

class TVlPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TVlPanel(QWidget* Parent = nullptr) : QFrame(Parent) {}
  ~TVlPanel() override;

  TVlStyler* Styler() const { return Styler_; }
  void SetStyler(TVlStyler* Value);

 private:
  QPointer<TVlStyler> Styler_;
};

class TVlComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TVlComboBox(QWidget* Parent = nullptr) : QComboBox(Parent) {}

  QColor BorderColor() const { return BorderColor_; }
  void SetBorderColor(const QColor& Value);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor BorderColor_;
};

class TVlStringGrid : public QTableWidget {
  Q_OBJECT

 public:
  using QTableWidget::QTableWidget;
};

class TVlCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;
};

class TVlRadioButton : public QRadioButton {
  Q_OBJECT

 public:
  using QRadioButton::QRadioButton;
};

}  // namespace vl
