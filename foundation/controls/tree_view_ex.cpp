// TCustomTreeViewEx: nodes, label edits, keys, the delete walk and timers
// (contract in tree_view_ex.h; mouse and drag handling in
// tree_view_ex_mouse.cpp).
#include "foundation/controls/tree_view_ex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "dbengine/sql/exception_handling.h"

namespace vl {

// The base assignment copies data and flags but neither the type nor the children; clone adds the
// children itself.
void TTreeIDNode::Assign(const QTreeWidgetItem& Source) {
  QTreeWidgetItem::operator=(Source);
  // The type is compared before the cast, because the source may be a plain tree item. Such a
  // source leaves this node with an empty ID.
  const auto* node = Source.type() == kType ? static_cast<const TTreeIDNode*>(&Source) : nullptr;
  ID = node != nullptr ? node->ID : QString();
}

// Copies the whole subtree. Each child is cloned through its own virtual clone, so a child of
// another item class keeps that class. The copy belongs to no tree, and the caller owns it.
QTreeWidgetItem* TTreeIDNode::clone() const {
  auto* copy = new TTreeIDNode;
  copy->Assign(*this);
  for (int i = 0; i < childCount(); ++i) copy->addChild(child(i)->clone());
  return copy;
}

// The label editor: a line editor the tree keeps hold of, so that it can end
// the edit itself.
class TCustomTreeViewEx::TLabelDelegate : public QStyledItemDelegate {
 public:
  // The tree is the delegate's parent and deletes it, so the reference to the tree does not
  // outlive it.
  explicit TLabelDelegate(TCustomTreeViewEx& Tree) : QStyledItemDelegate(&Tree), Tree_(Tree) {}

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& /*Option*/,
                        const QModelIndex& /*Index*/) const override {
    auto* editor = new QLineEdit(Parent);
    editor->setFrame(true);
    // EndEdit and EditorText work through this pointer, so every editor opened for a label has to
    // be recorded here.
    Tree_.Editor_ = editor;
    return editor;
  }

 private:
  TCustomTreeViewEx& Tree_;
};

TCustomTreeViewEx::TCustomTreeViewEx(QWidget* Parent) : QTreeWidget(Parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The view opens no editor on clicks or keys of its own accord; edits go through EditNode, which
  // asks for permission first.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  // Qt's own scrolling during drags is off, because the auto-scroll timer of this class does that
  // work.
  setAutoScroll(false);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // With tracking on, mouse moves arrive even when no button is held down.
  viewport()->setMouseTracking(true);
  setItemDelegate(new TLabelDelegate(*this));
  QElapsedTimer clock;
  clock.start();
  // The lambda holds a copy of the started clock, so ticks are milliseconds counted from
  // construction.
  TickSource_ = [clock] { return clock.elapsed(); };
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
    // While a TChangeLock is held, the current node may change without Change being called.
    // Moving, sorting and deleting use this to hide their intermediate steps.
    if (ChangeLock_ == 0) Guarded([&] { Change(Current); });
  });
  // Pointers to nodes that go away are forgotten.
  auto forgetRemoved = [this](const QModelIndex& Removed, int First, int Last) {
    // Removing a node takes its whole subtree along, so each tracked pointer is checked together
    // with all its ancestors. If DragNode_ is a grandchild of the row being removed, the match
    // comes on the third step of the inner loop, and the pointer is cleared.
    for (QTreeWidgetItem** tracked : {&RightClickNode_, &DragCandidate_, &DragNode_, &DropTarget_}) {
      for (QTreeWidgetItem* node = *tracked; node != nullptr; node = node->parent()) {
        const QModelIndex index = indexFromItem(node);
        if (index.parent() == Removed && index.row() >= First && index.row() <= Last) {
          *tracked = nullptr;
          break;
        }
      }
    }
  };
  // The signal sent before the removal is used because parents and indexes can still be read then.
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, forgetRemoved);
  // A reset, such as the one made by clear, does not announce its rows one by one, so every
  // tracked pointer is dropped at once.
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    RightClickNode_ = DragCandidate_ = DragNode_ = DropTarget_ = nullptr;
  });
}

// Empties the tree while the members used by the signal handlers still exist; left to the base
// destructor, this would happen after they are gone. The lock keeps Change from being called for
// nodes on their way out.
TCustomTreeViewEx::~TCustomTreeViewEx() {
  StopTimer(kAutoScrollTimer);
  StopTimer(kMouseSelectTimer);
  const TChangeLock lock(*this);
  clear();
}

qint64 TCustomTreeViewEx::Ticks() const { return TickSource_(); }

// Creates the timer on first use. The reference points into the map, so assigning to it stores the
// new timer there. The tree owns the timer, and what it runs is guarded, since it is called
// straight from the event loop.
QTimer* TCustomTreeViewEx::TimerOf(int Id) {
  QTimer*& timer = Timers_[Id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, [this, Id] { Guarded([&] { TimerFired(Id); }); });
  }
  return timer;
}

void TCustomTreeViewEx::StartTimer(int Id, int Milliseconds) { TimerOf(Id)->start(Milliseconds); }

// Looks the timer up without creating it, so stopping one that was never started does nothing.
void TCustomTreeViewEx::StopTimer(int Id) {
  const auto found = Timers_.find(Id);
  if (found != Timers_.end()) found->second->stop();
}

bool TCustomTreeViewEx::TimerRunning(int Id) const {
  const auto found = Timers_.find(Id);
  return found != Timers_.end() && found->second->isActive();
}

void TCustomTreeViewEx::StopTimers() {
  StopTimer(kAutoScrollTimer);
  StopTimer(kMouseSelectTimer);
}

void TCustomTreeViewEx::TimerFired(int Id) {
  if (Id == kMouseSelectTimer) {
    // The timers repeat by nature, so each is stopped as it fires and acts once per start.
    // Stopping before the handler runs also lets the handler start it again.
    StopTimer(kMouseSelectTimer);
    if (OnMouseSelect) OnMouseSelect(*this);
    return;
  }
  if (Id != kAutoScrollTimer) return;
  StopTimer(kAutoScrollTimer);
  // The pointer is where the last mouse or drag move left it (the mouse is
  // held by the tree while a button is down).
  const QPoint pointer = LastMousePos_;
  // The pointer may lie outside the client area during a drag. The clamped point serves to find a
  // node, while AutoScrollAt gets the pointer's real coordinates.
  const QPoint clamped = ClampToClient(pointer);
  AutoScrollAt(NodeAt(clamped), pointer.x(), pointer.y());
  // A drag only brings the node under the pointer into view; the selection follows it just when
  // teMouseMoveSelect is set.
  if ((Flags_ & teMouseMoveSelect) != 0 || Dragging()) {
    if (QTreeWidgetItem* node = NodeAt(clamped)) {
      MakeVisible(node);
      if ((Flags_ & teMouseMoveSelect) != 0) SetSelected(node);
    }
  }
}

// Keeps exceptions from passing through Qt's event code. EAbort ends the body silently and
// anything else goes to the application's handler. Either way the rest of the body is skipped and
// the caller carries on.
void TCustomTreeViewEx::Guarded(const std::function<void()>& Body) {
  try {
    Body();
  } catch (const orvane::EAbort&) {
  } catch (...) {
    orvane::HandleApplicationException();
  }
}

void TCustomTreeViewEx::Change(QTreeWidgetItem* Node) {
  if (OnChange) OnChange(*this, Node);
}

// ---- nodes ----

void TCustomTreeViewEx::SetSelected(QTreeWidgetItem* Node) {
  // Selecting the node that is already current does nothing and causes no Change; DeleteNodeTree
  // has to work round this.
  if (Node == currentItem()) return;
  if (Node == nullptr) {
    setCurrentItem(nullptr);
    return;
  }
  setCurrentItem(Node, 0, QItemSelectionModel::ClearAndSelect);
}

// Null when no node lies at that point, as in an empty tree.
QTreeWidgetItem* TCustomTreeViewEx::TopItem() const { return itemAt(QPoint(1, 1)); }

void TCustomTreeViewEx::SetTopItem(QTreeWidgetItem* Node) {
  if (Node != nullptr) scrollToItem(Node, QAbstractItemView::PositionAtTop);
}

void TCustomTreeViewEx::MakeVisible(QTreeWidgetItem* Node) {
  if (Node == nullptr) return;
  // A node under a collapsed parent has no place on screen to scroll to, so all its ancestors are
  // opened first.
  for (QTreeWidgetItem* parent = Node->parent(); parent != nullptr; parent = parent->parent()) {
    parent->setExpanded(true);
  }
  scrollToItem(Node, QAbstractItemView::EnsureVisible);
}

// Looks at the vertical extent only. The rectangle's bottom is its last pixel row, hence the
// strict comparison: in a viewport 100 high, a node from 80 to 99 passes and one from 81 to 100
// does not.
bool TCustomTreeViewEx::WhollyVisible(QTreeWidgetItem* Node) const {
  if (Node == nullptr) return false;
  const QRect rect = visualItemRect(Node);
  return rect.isValid() && rect.top() >= 0 && rect.bottom() < viewport()->height();
}

bool TCustomTreeViewEx::Focused() const {
  const QWidget* focus = QApplication::focusWidget();
  // The label editor is a descendant of the tree, so the tree also counts as focused while a label
  // is being edited.
  return focus != nullptr && (focus == this || isAncestorOf(focus));
}

TTreeIDNode* TCustomTreeViewEx::AddNode(QTreeWidgetItem* Parent, const QString& Text, const QString& ID) {
  auto* node = new TTreeIDNode;
  node->setText(0, Text);
  // Tree items are not editable by default, and without this flag the edit call in EditNode would
  // open no editor.
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  node->ID = ID;
  if (Parent != nullptr) {
    Parent->addChild(node);
  } else {
    addTopLevelItem(node);
  }
  return node;
}

TTreeIDNode* TCustomTreeViewEx::InsertNodeBefore(QTreeWidgetItem* Sibling, const QString& Text) {
  // With no sibling to stand before, the node goes to the end of the top level.
  if (Sibling == nullptr) return AddNode(nullptr, Text);
  auto* node = new TTreeIDNode;
  node->setText(0, Text);
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  if (QTreeWidgetItem* parent = Sibling->parent()) {
    // Inserting at the sibling's own index pushes the sibling one place down.
    parent->insertChild(parent->indexOfChild(Sibling), node);
  } else {
    insertTopLevelItem(indexOfTopLevelItem(Sibling), node);
  }
  return node;
}

// The item's destructor takes it out of its parent or tree and deletes its children with it, so
// pointers into the subtree are dead afterwards. Null is accepted.
void TCustomTreeViewEx::RemoveNode(QTreeWidgetItem* Node) { delete Node; }

// A node does not count as its own descendant, which is why MoveNode compares for equality
// separately.
bool TCustomTreeViewEx::IsDescendantOf(const QTreeWidgetItem* Node, const QTreeWidgetItem* Ancestor) {
  for (const QTreeWidgetItem* parent = Node != nullptr ? Node->parent() : nullptr; parent != nullptr;
       parent = parent->parent()) {
    if (parent == Ancestor) return true;
  }
  return false;
}

// Picks the node to select once this one is gone. Among children X, Y, Z, Y gives Z and Z gives Y;
// an only child gives its parent, and the last top-level node gives null. A top-level node must be
// in a tree, as its tree is asked for the siblings.
QTreeWidgetItem* TCustomTreeViewEx::Successor(QTreeWidgetItem* Node) {
  if (Node == nullptr) return nullptr;
  QTreeWidgetItem* parent = Node->parent();
  QTreeWidget* tree = Node->treeWidget();
  const int index = parent != nullptr ? parent->indexOfChild(Node) : tree->indexOfTopLevelItem(Node);
  const int count = parent != nullptr ? parent->childCount() : tree->topLevelItemCount();
  auto at = [&](int I) { return parent != nullptr ? parent->child(I) : tree->topLevelItem(I); };
  if (index + 1 < count) return at(index + 1);
  if (index > 0) return at(index - 1);
  return parent;
}

// ---- checks ----

bool TCustomTreeViewEx::CanDeleteNode(QTreeWidgetItem* Node) {
  if (Node == nullptr || ReadOnly_ || (Flags_ & teAllowDelete) == 0) return false;
  if (IsRootNode(Node) && (Flags_ & teRootItemReadOnly) != 0) return false;
  bool allow = true;
  if (OnCanDeleteNode) OnCanDeleteNode(*this, Node, allow);
  if (!allow) return false;
  // One refusal anywhere in the subtree refuses the whole. DeleteNodeTree asks this before it
  // starts, so such a refusal comes before any node has been deleted.
  for (int i = 0; i < Node->childCount(); ++i) {
    if (!CanDeleteNode(Node->child(i))) return false;
  }
  return true;
}

bool TCustomTreeViewEx::CanChangeNode(QTreeWidgetItem* Node) {
  const TNestGuard nest(*this);
  if (Node == nullptr || ReadOnly_) return false;
  if (IsRootNode(Node) && (Flags_ & teRootItemReadOnly) != 0) return false;
  if (IsSingleRoot(Node)) return false;
  bool allow = true;
  if (OnCanChangeNode) OnCanChangeNode(*this, Node, allow);
  return allow;
}

bool TCustomTreeViewEx::CanEdit(QTreeWidgetItem* Node) {
  // The timers stop even if the edit is then refused.
  StopTimers();
  if (Node == nullptr || ReadOnly_ || (Flags_ & teNoLabelEdit) != 0) return false;
  if (IsRootNode(Node) && (Flags_ & teRootItemReadOnly) != 0) return false;
  bool allow = true;
  if (OnEditing) OnEditing(*this, Node, allow);
  return allow;
}

// ---- label edits ----

bool TCustomTreeViewEx::EditNode(QTreeWidgetItem* Node) {
  if (Node == nullptr || IsEditing()) return false;
  // Selecting may rebuild a descendant's nodes: go on only with the same node.
  const QPersistentModelIndex index(indexFromItem(Node));
  SetSelected(Node);
  Node = itemFromIndex(index);
  if (Node == nullptr || Node != currentItem()) return false;
  // The permission check and BeginLabelEdit may both run a form's code, so the node is looked up
  // again below before it is used.
  if (!CanEdit(Node) || !BeginLabelEdit(Node)) return false;
  Node = itemFromIndex(index);
  if (Node == nullptr || Node != currentItem()) return false;
  MakeVisible(Node);
  // Set before the editor opens, since commitData and closeEditor find the edited node through
  // this index. It is cleared again if no editor came up.
  EditingIndex_ = index;
  edit(EditingIndex_);
  if (!IsEditing()) {
    EditingIndex_ = QPersistentModelIndex();
    return false;
  }
  // Typing then replaces the old label at once.
  if (Editor_) Editor_->selectAll();
  return true;
}

QString TCustomTreeViewEx::EditorText() const { return Editor_ ? Editor_->text() : QString(); }

// Committing comes before closing, as it reads the text from the editor. A cancelled edit skips
// it, and the hint lets closeEditor tell the two endings apart.
void TCustomTreeViewEx::EndEdit(bool Cancel) {
  if (!IsEditing() || !Editor_) return;
  QLineEdit* editor = Editor_;
  if (!Cancel) commitData(editor);
  closeEditor(editor, Cancel ? QAbstractItemDelegate::RevertModelCache
                             : QAbstractItemDelegate::SubmitModelCache);
}

void TCustomTreeViewEx::Edited(QTreeWidgetItem* Node, QString& Text) {
  if (OnEdited) OnEdited(*this, Node, Text);
}

// Replaces Qt's path through the delegate, so that Edited can alter the text before the node gets
// it. If Edited throws, the old label stays.
void TCustomTreeViewEx::commitData(QWidget* Editor) {
  auto* editor = qobject_cast<QLineEdit*>(Editor);
  QTreeWidgetItem* node = itemFromIndex(EditingIndex_);
  if (editor == nullptr || node == nullptr) return;
  Guarded([&] {
    QString text = editor->text();
    Edited(node, text);
    // Edited may have removed the node, so it is looked up afresh and the text is dropped if it is
    // gone.
    if (QTreeWidgetItem* still = itemFromIndex(EditingIndex_)) still->setText(0, text);
  });
}

void TCustomTreeViewEx::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  const bool kept = Hint != QAbstractItemDelegate::RevertModelCache;
  // Copied because the member is cleared before LabelEditEnded is called, so that code no longer
  // finds this edit's index in place. The node it receives is null if it was removed meanwhile.
  const QPersistentModelIndex index = EditingIndex_;
  EndingEdit_ = true;
  // NoHint makes the base class merely close the editor, without moving on to edit a neighbouring
  // item.
  QTreeWidget::closeEditor(Editor, QAbstractItemDelegate::NoHint);
  EndingEdit_ = false;
  EditingIndex_ = QPersistentModelIndex();
  Guarded([&] { LabelEditEnded(itemFromIndex(index), kept); });
}

// ---- keys ----

void TCustomTreeViewEx::keyPressEvent(QKeyEvent* Event) {
  StopTimers();
  if (Dragging() && Event->key() == Qt::Key_Escape) {
    // Esc ends the drag; the tree never sees the key.
    CancelDrag();
    Event->accept();
    return;
  }
  Guarded([&] { KeyDown(Event); });
}

void TCustomTreeViewEx::KeyDown(QKeyEvent* Event) {
  int key = Event->key();
  const Qt::KeyboardModifiers shift = Event->modifiers();
  // The handler may change the key or set it to 0 to swallow it. A changed key counts for the
  // commands below, but the base class still receives the original event.
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  if (key == 0) {
    Event->accept();
    return;
  }
  if (key == Qt::Key_Insert && (Flags_ & teAllowInsert) != 0 && !IsEditing() && !ReadOnly_) {
    Event->accept();
    // Shift or Ctrl asks for a child even when teInsertAsChild is off.
    InsertNode((Flags_ & teInsertAsChild) != 0 || (shift & (Qt::ShiftModifier | Qt::ControlModifier)) != 0);
    return;
  }
  if (key == Qt::Key_Delete && (Flags_ & teAllowDelete) != 0 && !IsEditing() && !ReadOnly_) {
    Event->accept();
    DeleteSelected();
    return;
  }
  if (key == Qt::Key_F2 && !IsEditing()) {
    Event->accept();
    EditNode(Selected());
    return;
  }
  QTreeWidget::keyPressEvent(Event);
}

// ---- inserting and deleting ----

void TCustomTreeViewEx::InsertNode(bool AsChild) {
  StopTimers();
  const TNestGuard nest(*this);
  QTreeWidgetItem* selected = Selected();
  // AsChild has no effect when nothing is selected: the node then goes to the end of the top
  // level.
  TTreeIDNode* node = AsChild && selected != nullptr ? AddNode(selected, QString())
                                                     : InsertNodeBefore(selected, QString());
  // Without the focus the node is added with an empty label and no editor opens.
  if (Focused()) EditNode(node);
}

bool TCustomTreeViewEx::DeleteNode(QTreeWidgetItem* Node) {
  RemoveNode(Node);
  return true;
}

void TCustomTreeViewEx::DeleteSelected() {
  StopTimers();
  DeleteNodeTree(Selected());
}

void TCustomTreeViewEx::GetDeleteConfirmText(QTreeWidgetItem* Node, QString& Text) {
  Text = QStringLiteral("Delete item ?");
  if (Text.contains(QLatin1String("%s"))) Text.replace(QLatin1String("%s"), Node->text(0));
}

// Returns the standard button chosen. Esc counts as Cancel, and the button for all the nodes is
// offered only when WithAll is set.
int TCustomTreeViewEx::AskDeleteConfirmation(const QString& Text, bool WithAll) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Potwierdzenie"), Text, QMessageBox::NoButton, this);
  box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("Anuluj"));
  if (WithAll) box.addButton(QMessageBox::YesToAll)->setText(QStringLiteral("Wszystkie"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec();
}

struct TCustomTreeViewEx::TDeleteWalk {
  // Set when the node to delete has children, so that one answer can cover several nodes.
  bool WithAll = false;
  // True from the start when no confirmation is wanted; otherwise an answer for all sets it, and
  // the rest of the walk asks nothing more.
  bool YesToAll = false;
  // Tells a refusal at some descendant from a refusal at the node the walk began with.
  bool StoppedInside = false;
  // Both targets are persistent indexes, because the walk deletes nodes: an index whose node is
  // gone turns invalid, where a plain pointer would dangle.
  QPersistentModelIndex Successor;
  QPersistentModelIndex Previous;
};

void TCustomTreeViewEx::DeleteNodeTree(QTreeWidgetItem* Node) {
  if (!CanDeleteNode(Node)) return;
  TDeleteWalk walk;
  walk.WithAll = Node->childCount() > 0;
  walk.YesToAll = (Flags_ & teConfirmDelete) == 0;
  QTreeWidgetItem* selected = Selected();
  // If another node is selected, it keeps the selection. Should it lie inside the deleted subtree,
  // its index turns invalid and nothing is selected in the end.
  walk.Successor = QPersistentModelIndex(indexFromItem(Node == selected ? Successor(Node) : selected));
  walk.Previous = QPersistentModelIndex(indexFromItem(selected));
  QPersistentModelIndex select;
  {
    // The walk is the tree's own change: nothing rebuilds the nodes under it.
    const TNestGuard nest(*this);
    select = DeleteWalkStep(Node, walk) ? walk.Successor : walk.Previous;
  }
  // A stop inside the subtree leaves the node asked about selected.  The
  // selection is made once more outside the walk, so that Change hears it.
  QTreeWidgetItem* target = walk.StoppedInside ? Selected() : itemFromIndex(select);
  {
    // SetSelected ignores a node that is already current, as the target may be after the walk.
    // Clearing the current node under the lock makes the next call a real change, so Change is
    // called once, for the final node.
    const TChangeLock lock(*this);
    setCurrentItem(nullptr);
  }
  SetSelected(target);
}

// Children first, the last child first; false when the walk stops.
bool TCustomTreeViewEx::DeleteWalkStep(QTreeWidgetItem* Node, TDeleteWalk& Walk) {
  // Going backwards keeps the lower indexes valid as children vanish. With children a, b, c, an OK
  // for c and a Cancel for b, c is gone, a is not asked about, and b stays selected while its
  // parent also remains.
  for (int i = Node->childCount() - 1; i >= 0; --i) {
    if (!DeleteWalkStep(Node->child(i), Walk)) {
      Walk.StoppedInside = true;
      return false;
    }
  }
  // The node is selected before the question, so the user sees which one is meant.
  SetSelected(Node);
  bool yes = Walk.YesToAll;
  if (!yes) {
    QString text;
    GetDeleteConfirmText(Node, text);
    const int answer = AskDeleteConfirmation(text, Walk.WithAll);
    yes = answer == QMessageBox::Ok || answer == QMessageBox::YesToAll;
    if (answer == QMessageBox::YesToAll) Walk.YesToAll = true;
  }
  if (!yes) return false;
  DeleteNode(Node);
  return true;
}

// ---- moving and sorting ----

namespace {

// The expanded states of subtrees, taken before their nodes leave the view
// (which forgets them) and given back once they are in place again.
class TExpandedStates {
 public:
  // Walks the subtree with an explicit stack instead of recursion. Several calls add up, which
  // SortChildren uses to cover all the children in one object.
  void Take(QTreeWidgetItem* Root) {
    std::vector<QTreeWidgetItem*> pending{Root};
    while (!pending.empty()) {
      QTreeWidgetItem* item = pending.back();
      pending.pop_back();
      States_.emplace_back(item, item->isExpanded());
      for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
  }
  void Restore() const {
    // The items must still exist and be back in the tree: the view keeps the open state, so an
    // item outside one has nowhere to store it.
    for (const auto& [item, open] : States_) item->setExpanded(open);
  }

 private:
  std::vector<std::pair<QTreeWidgetItem*, bool>> States_;
};

}  // namespace

bool TCustomTreeViewEx::MoveNode(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TNodeAttachMode Mode) {
  if (Node == nullptr) return false;
  QTreeWidgetItem* newParent = Mode == TNodeAttachMode::naAddChild ? Target
                               : Target != nullptr              ? Target->parent()
                                                                : nullptr;
  // Refuses to put a node under itself or its own subtree, which would cut that branch off from
  // the tree in a loop.
  if (newParent == Node || IsDescendantOf(newParent, Node)) return false;
  // Read before the node is taken out, because removing it makes the view choose another current
  // node.
  const bool wasSelected = Node == Selected();
  TExpandedStates expanded;
  expanded.Take(Node);
  {
    // Taking the node out and selecting it again would otherwise each reach Change, although the
    // selection ends where it began.
    const TChangeLock lock(*this);
    if (QTreeWidgetItem* parent = Node->parent()) {
      parent->removeChild(Node);
    } else {
      takeTopLevelItem(indexOfTopLevelItem(Node));
    }
    if (newParent != nullptr) {
      newParent->addChild(Node);
    } else {
      addTopLevelItem(Node);
    }
    expanded.Restore();
    if (wasSelected) SetSelected(Node);
  }
  MakeVisible(Node);
  return true;
}

void TCustomTreeViewEx::SortChildren(
    QTreeWidgetItem* Parent, bool Recursive,
    const std::function<bool(const QTreeWidgetItem*, const QTreeWidgetItem*)>& Less) {
  // Remembered because detaching the children moves the current node elsewhere. It is selected
  // again under the lock, so Change is not called for the sort.
  QTreeWidgetItem* selected = Selected();
  const int count = Parent != nullptr ? Parent->childCount() : topLevelItemCount();
  TExpandedStates expanded;
  std::vector<QTreeWidgetItem*> children;
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = Parent != nullptr ? Parent->child(i) : topLevelItem(i);
    children.push_back(child);
    expanded.Take(child);
  }
  // A stable sort leaves nodes that Less finds equal in their present order. Less must be a strict
  // ordering: it has to return false for equal nodes.
  std::stable_sort(children.begin(), children.end(), Less);
  const TChangeLock lock(*this);
  if (Parent != nullptr) {
    // The children are detached, not deleted, so the pointers gathered above stay valid.
    Parent->takeChildren();
    for (QTreeWidgetItem* child : children) Parent->addChild(child);
  } else {
    while (topLevelItemCount() > 0) takeTopLevelItem(topLevelItemCount() - 1);
    for (QTreeWidgetItem* child : children) addTopLevelItem(child);
  }
  if (Recursive) {
    for (QTreeWidgetItem* child : children) {
      if (child->childCount() > 0) SortChildren(child, true, Less);
    }
  }
  // Has to follow the recursion. Detaching the children has already closed their subtrees, so an
  // inner call records and restores closed nodes; the states taken here, before any change, must
  // be applied last.
  expanded.Restore();
  if (selected != nullptr) SetSelected(selected);
}

}  // namespace vl
