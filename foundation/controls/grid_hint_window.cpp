/*
 * Works in two steps: SizeFor puts the text into the label and measures it, and HintRect turns
 * such a size into a position; neither shows or moves the window.
 */
#include "foundation/controls/grid_hint_window.h"

#include <QToolTip>

namespace vl {

namespace {
constexpr int kMouseOffset = 10;
}  // namespace

TGridHintWindow::TGridHintWindow(QWidget* Parent)
    : QLabel(Parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("GridHintWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setTextFormat(Qt::PlainText);
  setForegroundRole(QPalette::ToolTipText);
  setBackgroundRole(QPalette::ToolTipBase);
  setPalette(QToolTip::palette());
  setAutoFillBackground(true);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setMargin(2);
}

QSize TGridHintWindow::SizeFor(const QString& Text, int ScreenWidth) {
  // Wrapping left on by an earlier long text would distort the one-line measurement.
  setWordWrap(false);
  setText(Text);
  QSize size = sizeHint();
  if (size.width() > ScreenWidth) {
    setWordWrap(true);
    size = QSize(ScreenWidth, heightForWidth(ScreenWidth));
  }
  return size;
}

QRect TGridHintWindow::HintRect(QSize Size, QPoint Mouse, const QRect& Screen) {
  QRect rect(Mouse + QPoint(kMouseOffset, kMouseOffset), Size);
  // With the screen's right edge at 1919, mouse x 1900 and width 100, the hint spans 1910 to 2009
  // and moves left by 90.
  if (rect.right() > Screen.right()) rect.moveLeft(rect.left() - (rect.right() - Screen.right()));
  if (rect.bottom() > Screen.bottom()) rect.moveTop(rect.top() - (rect.bottom() - Screen.bottom()));
  return rect;
}

}  // namespace vl
