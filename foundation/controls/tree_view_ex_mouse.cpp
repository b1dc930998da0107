// TCustomTreeViewEx: mouse selection, OnMouseSelect, moving nodes by drag,
// drags from other widgets, auto-scroll and the right-click popup (contract
// in tree_view_ex.h).
#include <QApplication>
#include <QDragMoveEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "foundation/controls/tree_view_ex.h"

namespace vl {

QTreeWidgetItem* TCustomTreeViewEx::NodeAt(QPoint Pos) const {
  if (!viewport()->rect().contains(Pos)) return nullptr;
  return itemAt(Pos);
}

// Measures from the item rectangle of the first column: left of it lie indent and button, inside
// it the icon and label widths are added up. With the item at x 40 and an indentation of 20, x 25
// hits the button of a node with children and x 10 the indent.
TTreeHitArea TCustomTreeViewEx::HitTest(QPoint Pos) const {
  QTreeWidgetItem* node = NodeAt(Pos);
  if (node == nullptr) return TTreeHitArea::htNowhere;
  const QRect item = visualItemRect(node);
  if (Pos.x() < item.left()) {
    // The branch button sits in the last indentation step before the item.
    const bool button = node->childCount() > 0 && Pos.x() >= item.left() - indentation();
    return button ? TTreeHitArea::htOnButton : TTreeHitArea::htOnIndent;
  }
  // x becomes the right end of each part in turn. With the item at 40, a frame margin of 2 and a
  // 16 pixel icon, the icon ends at 59; a text 50 wide then ends the label at 115.
  int x = item.left() + style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  if (!node->icon(0).isNull()) {
    x += iconSize().width() > 0 ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    if (Pos.x() < x) return TTreeHitArea::htOnIcon;
  }
  x += fontMetrics().horizontalAdvance(node->text(0)) + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  return Pos.x() < x ? TTreeHitArea::htOnLabel : TTreeHitArea::htOnRight;
}

bool TCustomTreeViewEx::DropArea(TTreeHitArea Area) {
  return Area == TTreeHitArea::htOnLabel || Area == TTreeHitArea::htOnIcon ||
         Area == TTreeHitArea::htOnIndent || Area == TTreeHitArea::htOnRight;
}

// The inner std::max keeps the upper bound at 1 or more, since std::clamp needs its bounds in
// order even for an empty viewport. In a viewport 300 high, y -12 becomes 1 and y 350 becomes 299.
QPoint TCustomTreeViewEx::ClampToClient(QPoint Pos) const {
  const int width = viewport()->width();
  const int height = viewport()->height();
  return {std::clamp(Pos.x(), 1, std::max(1, width - 1)), std::clamp(Pos.y(), 1, std::max(1, height - 1))};
}

// ---- presses, moves and releases ----

void TCustomTreeViewEx::mousePressEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  LastMousePos_ = pos;
  Guarded([&] { BeforeMousePress(); });
  if (Event->button() == Qt::RightButton) {
    // The selection stays; the menu opens at the release under this node.
    RightDown_ = true;
    RightClickNode_ = NodeAt(pos);
    PressPos_ = pos;
    Event->accept();
    return;
  }
  if (Event->button() != Qt::LeftButton) {
    QTreeWidget::mousePressEvent(Event);
    return;
  }
  PressTick_ = Ticks();
  DragCandidate_ = nullptr;
  QTreeWidget::mousePressEvent(Event);
  Guarded([&] {
    QTreeWidgetItem* node = NodeAt(pos);
    if (Dragging() || node == nullptr || node != Selected()) return;
    if ((Flags_ & teAutoDragMove) != 0 && DragMode_ == TDragMode::dmManual && CanChangeNode(node)) {
      DragCandidate_ = node;
      PressPos_ = pos;
    }
    if (OnMouseSelect && (Flags_ & teMouseMoveSelect) == 0 && OnItem(HitTest(pos))) {
      if (node->childCount() == 0) {
        OnMouseSelect(*this);
      } else {
        StartMouseSelectTimer();
      }
    }
  });
}

// Waits only for what is left of the double-click time since the press: with an interval of 400 ms
// and a release after 150 ms, 250 ms. A running timer is left alone, so a release does not restart
// the wait begun at the press.
void TCustomTreeViewEx::StartMouseSelectTimer() {
  if (TimerRunning(kMouseSelectTimer)) return;
  const qint64 rest = QApplication::doubleClickInterval() - (Ticks() - PressTick_);
  StartTimer(kMouseSelectTimer, static_cast<int>(std::max<qint64>(0, rest)));
}

// Stopping the timer withdraws the pending single click on a parent node, and DoubleClickSeen_
// makes the release that ends the double click skip OnMouseSelect.
void TCustomTreeViewEx::mouseDoubleClickEvent(QMouseEvent* Event) {
  StopTimer(kMouseSelectTimer);
  DoubleClickSeen_ = true;
  DragCandidate_ = nullptr;
  QTreeWidget::mouseDoubleClickEvent(Event);
}

void TCustomTreeViewEx::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  LastMousePos_ = pos;
  const bool leftHeld = (Event->buttons() & Qt::LeftButton) != 0;
  if (RightDown_ && (Event->buttons() & Qt::RightButton) != 0 &&
      (pos - PressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    RightDown_ = false;  // a right-button drag: no popup at the release
  }
  // BeginDrag turns Dragging() on, so the very move that passes the drag distance also sets the
  // drop target. The distance is the sum of both axes: with a limit of 10, 6 across and 4 down is
  // enough.
  Guarded([&] {
    if (DragCandidate_ != nullptr && !Dragging() && leftHeld &&
        (pos - PressPos_).manhattanLength() >= QApplication::startDragDistance()) {
      BeginDrag();
    }
    if (Dragging()) InternalDragMove(pos);
    if ((Flags_ & teMouseMoveSelect) != 0 || Dragging()) MouseMoveSelect(pos, leftHeld);
  });
  // A held button neither drags the selection along nor rubber-bands.
  if (!leftHeld) QTreeWidget::mouseMoveEvent(Event);
}

// While the button is held, the node is looked up at the clamped point, but AutoScrollAt gets the
// raw position, as it must see how far outside the pointer is. During a node drag this only
// scrolls and leaves the selection alone.
void TCustomTreeViewEx::MouseMoveSelect(QPoint Pos, bool LeftHeld) {
  QTreeWidgetItem* node = nullptr;
  if (LeftHeld) {
    const QPoint clamped = ClampToClient(Pos);
    AutoScrollAt(NodeAt(clamped), Pos.x(), Pos.y());
    node = NodeAt(clamped);
  } else {
    node = NodeAt(Pos);
  }
  if (node != nullptr && WhollyVisible(node)) {
    MakeVisible(node);
    if (!Dragging()) SetSelected(node);
  }
}

void TCustomTreeViewEx::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  LastMousePos_ = pos;
  StopTimer(kAutoScrollTimer);
  if (Event->button() == Qt::RightButton) {
    // RightDown_ is already false when the pointer moved past the drag distance or the tree lost
    // the focus; then no menu opens.
    const bool open = RightDown_;
    RightDown_ = false;
    Event->accept();
    if (!open) return;
    const QRect rect = RightClickNode_ != nullptr ? visualItemRect(RightClickNode_) : QRect();
    OpenPopupAt(QPoint(pos.x(), rect.isValid() ? rect.bottom() : pos.y()));
    return;
  }
  if (Event->button() == Qt::LeftButton && Dragging()) {
    Event->accept();
    DoubleClickSeen_ = false;
    Guarded([&] { InternalDrop(pos); });
    return;
  }
  DragCandidate_ = nullptr;
  QTreeWidget::mouseReleaseEvent(Event);
  if (DoubleClickSeen_) {
    DoubleClickSeen_ = false;
    return;
  }
  if (Event->button() != Qt::LeftButton || !OnMouseSelect) return;
  Guarded([&] {
    QTreeWidgetItem* node = NodeAt(pos);
    if (node == nullptr || node != Selected()) return;
    if (Ticks() - PressTick_ > QApplication::doubleClickInterval()) return;
    const TTreeHitArea area = HitTest(pos);
    const bool onItem = OnItem(area) || ((Flags_ & teMouseMoveSelect) != 0 && area == TTreeHitArea::htOnRight);
    if (!onItem) return;
    if (node->childCount() > 0) {
      StartMouseSelectTimer();
    } else {
      OnMouseSelect(*this);
    }
  });
}

// ---- the right-click popup ----

void TCustomTreeViewEx::contextMenuEvent(QContextMenuEvent* Event) {
  Event->accept();
  if (Event->reason() == QContextMenuEvent::Mouse) return;  // opened at the release
  // The keyboard's menu key: under the selected node.
  QTreeWidgetItem* node = Selected();
  RightClickNode_ = node;
  const QRect rect = node != nullptr ? visualItemRect(node) : QRect();
  OpenPopupAt(rect.isValid() ? QPoint(rect.left(), rect.bottom()) : QPoint(0, 0));
}

void TCustomTreeViewEx::OpenPopupAt(QPoint Pos) {
  if (PopupMenu_) {
    PopupMenu_->popup(viewport()->mapToGlobal(Pos));
  } else if (contextMenuPolicy() == Qt::CustomContextMenu) {
    emit customContextMenuRequested(Pos);
  }
}

void TCustomTreeViewEx::focusOutEvent(QFocusEvent* Event) {
  RightDown_ = false;
  QTreeWidget::focusOutEvent(Event);
}

// ---- auto-scroll ----

void TCustomTreeViewEx::AutoScrollAt(QTreeWidgetItem* Node, int X, int Y) {
  (void)X;
  if (Node == nullptr) return;
  const int height = viewport()->height();
  const bool lenient = !Dragging();  // a selecting mouse may also be just outside
  // In a viewport 300 high, y 0 to 15 scrolls up and 285 to 300 down; outside a node drag, -15 to
  // -1 and 301 to 315 count as well.
  const bool top = (Y >= 0 && Y < kScrollZone) || (lenient && Y >= -(kScrollZone - 1) && Y < 0);
  const bool bottom = (Y > height - kScrollZone && Y <= height) || (lenient && Y > height && Y < height + kScrollZone);
  if (!top && !bottom) return;
  const qint64 now = Ticks();
  // Mouse moves can call this many times a second, and a node drag may call it twice for one move;
  // the tick of the last real step limits it to one row per 200 ms.
  if (LastScrollTick_ && now - *LastScrollTick_ < kAutoScrollStep) return;
  QTreeWidgetItem* next = top ? itemAbove(Node) : itemBelow(Node);
  if (next == nullptr) return;
  LastScrollTick_ = now;
  MakeVisible(next);
  if (top) viewport()->update();
  if (!TimerRunning(kAutoScrollTimer)) StartTimer(kAutoScrollTimer, kAutoScrollStep);
}

// ---- moving nodes by drag ----

void TCustomTreeViewEx::BeginDrag() {
  DragNode_ = DragCandidate_;
  DragCandidate_ = nullptr;
  DropToRoot_ = false;
  viewport()->setCursor(Qt::DragMoveCursor);
}

// OnDragOver can veto first. Without teAutoDragMove its answer is final, and without a handler
// nothing is accepted; with the flag the node rules below must also hold.
bool TCustomTreeViewEx::InternalDragOver(QPoint Pos) {
  DropToRoot_ = false;
  bool accept = false;
  if (OnDragOver) {
    accept = true;
    OnDragOver(*this, this, nullptr, Pos, accept);
    if (!accept) return false;
  }
  if ((Flags_ & teAutoDragMove) == 0) return accept;
  QTreeWidgetItem* dragged = Selected();
  if (dragged == nullptr || ReadOnly_) return false;
  QTreeWidgetItem* node = NodeAt(Pos);
  const TTreeHitArea area = HitTest(Pos);
  // Empty space or the indent means the top level; a node already there falls through to the
  // ordinary rules.
  if ((Flags_ & teDropToRoot) != 0 && !IsRootNode(dragged) &&
      (node == nullptr || area == TTreeHitArea::htOnIndent)) {
    DropToRoot_ = true;
    return true;
  }
  // The node itself and its subtree are refused because the move would make it its own ancestor,
  // its parent because it is a child there already.
  return node != nullptr && node != dragged && node != dragged->parent() && !IsDescendantOf(node, dragged) &&
         DropArea(area);
}

void TCustomTreeViewEx::InternalDragMove(QPoint Pos) {
  const bool accept = InternalDragOver(Pos);
  SetDropTarget(accept && !DropToRoot_ ? NodeAt(Pos) : nullptr);
  viewport()->setCursor(accept ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
  AutoScrollAt(NodeAt(Pos), Pos.x(), Pos.y());
}

// Asks InternalDragOver once more while Dragging() still holds, then clears the drag state before
// MoveNode or OnDragDrop runs, so that code called from there finds no drag in progress and an
// exception leaves none behind.
void TCustomTreeViewEx::InternalDrop(QPoint Pos) {
  StopTimers();
  setState(QAbstractItemView::NoState);
  const bool accept = InternalDragOver(Pos);
  QTreeWidgetItem* dragged = Selected();
  SetDropTarget(nullptr);
  DragNode_ = nullptr;
  viewport()->unsetCursor();
  if (!accept) {
    MakeVisible(Selected());
    return;
  }
  QTreeWidgetItem* node = NodeAt(Pos);
  const TTreeHitArea area = HitTest(Pos);
  const bool toTop = (Flags_ & teDropToRoot) != 0 && !IsRootNode(dragged) &&
                     (node == nullptr || area == TTreeHitArea::htOnIndent);
  if ((Flags_ & teAutoDragMove) != 0 && dragged != nullptr && toTop) {
    MoveNode(dragged, topLevelItem(topLevelItemCount() - 1), TNodeAttachMode::naAdd);
  } else if ((Flags_ & teAutoDragMove) != 0 && dragged != nullptr && node != nullptr && DropArea(area)) {
    MoveNode(dragged, node, TNodeAttachMode::naAddChild);
  } else if (OnDragDrop) {
    OnDragDrop(*this, this, nullptr, Pos);
  }
}

// Clearing DragCandidate_ too keeps further moves with the button still down from starting the
// drag again.
void TCustomTreeViewEx::CancelDrag() {
  StopTimers();
  setState(QAbstractItemView::NoState);
  SetDropTarget(nullptr);
  DragNode_ = nullptr;
  DragCandidate_ = nullptr;
  viewport()->unsetCursor();
  MakeVisible(Selected());
}

// The old row is repainted through its pointer, so the target must be cleared before its node is
// deleted.
void TCustomTreeViewEx::SetDropTarget(QTreeWidgetItem* Node) {
  if (Node == DropTarget_) return;
  if (DropTarget_ != nullptr) viewport()->update(visualItemRect(DropTarget_));
  DropTarget_ = Node;
  if (DropTarget_ != nullptr) viewport()->update(visualItemRect(DropTarget_));
}

void TCustomTreeViewEx::drawRow(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const {
  if (DropTarget_ == nullptr || itemFromIndex(Index) != DropTarget_) {
    QTreeWidget::drawRow(Painter, Option, Index);
    return;
  }
  // The highlight is paint only: a copy of the option is marked selected, and the selection itself
  // does not change.
  QStyleOptionViewItem option(Option);
  option.state |= QStyle::State_Selected | QStyle::State_Active;
  QTreeWidget::drawRow(Painter, option, Index);
}

// ---- drags from other widgets ----

void TCustomTreeViewEx::dragEnterEvent(QDragEnterEvent* Event) { dragMoveEvent(Event); }

void TCustomTreeViewEx::dragMoveEvent(QDragMoveEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  LastMousePos_ = pos;
  bool accept = false;
  Guarded([&] {
    if (OnDragOver) {
      accept = true;
      OnDragOver(*this, Event->source(), Event->mimeData(), pos, accept);
    }
    SetDropTarget(accept ? NodeAt(pos) : nullptr);
    AutoScrollAt(NodeAt(pos), pos.x(), pos.y());
  });
  // dragEnterEvent passes through here as well, and Qt sends no moves or drop to a widget that
  // ignored the enter.
  if (accept) {
    Event->acceptProposedAction();
  } else {
    Event->ignore();
  }
}

void TCustomTreeViewEx::dragLeaveEvent(QDragLeaveEvent* Event) {
  StopTimers();
  SetDropTarget(nullptr);
  Event->accept();
}

void TCustomTreeViewEx::dropEvent(QDropEvent* Event) {
  // Timers and highlight go first, since OnDragDrop may rebuild the nodes. QTreeWidget's own drop
  // handling is not called, so the handler alone decides what happens to the data.
  StopTimers();
  SetDropTarget(nullptr);
  const QPoint pos = Event->position().toPoint();
  Guarded([&] {
    if (OnDragDrop) OnDragDrop(*this, Event->source(), Event->mimeData(), pos);
  });
  Event->acceptProposedAction();
}

}  // namespace vl
