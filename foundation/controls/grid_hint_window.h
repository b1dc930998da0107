// TGridHintWindow: the tool-tip-coloured window in which a grid shows the
// whole text of a cell.
//
// HintRect places a hint of a given size for the mouse at a screen point:
// 10 px right of and below the mouse, then moved left by as much as its
// right edge passes the screen's and up by as much as its bottom passes the
// screen's.  SizeFor measures a text, wrapped at the screen's width when it
// is wider.
#pragma once

#include <QLabel>
#include <QRect>

namespace vl {

class TGridHintWindow : public QLabel {
  Q_OBJECT

 public:
  explicit TGridHintWindow(QWidget* Parent = nullptr);

  // Sets the text and answers the window's size for it.
  QSize SizeFor(const QString& Text, int ScreenWidth);

  static QRect HintRect(QSize Size, QPoint Mouse, const QRect& Screen);
};

}  // namespace vl
