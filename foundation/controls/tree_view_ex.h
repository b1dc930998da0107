// TCustomTreeViewEx: a tree view edited by keyboard and mouse.  Insert adds a
// node and edits its label, Delete removes the selected node's subtree after
// a confirmation per node, a node dragged onto another becomes its last child
// (or a top-level node), the tree scrolls while the pointer rests near its top
// or bottom edge, OnMouseSelect tells a single click from a double click, and
// a right click opens the popup menu under the clicked node.
//
// Contract:
// - Every node is a TTreeIDNode carrying an ID text; AddNode makes them.
//   The selected node is the current item (one at a time).
// - Behaviour flags (teAllowDelete …) steer the keys and the mouse; the
//   virtual operations (CanDeleteNode, CanChangeNode, GetDeleteConfirmText,
//   DeleteNode, InsertNode, DeleteSelected, MoveNode, CanEdit) are where a
//   descendant puts a dataset behind the nodes.  NestCount is raised around
//   the tree's own changes (CanChangeNode, InsertNode and a descendant's
//   dataset work) so that a descendant can ignore what they cause.
// - Label edits run in the view's line editor: Enter keeps the text (Edited,
//   which fires OnEdited, then the node takes the text), Esc drops it, and
//   leaving the tree keeps it too; LabelEditEnded follows either way, after
//   the focus has settled (Focused tells whether it stayed in the tree).
//   A label edit starts with F2, after Insert, or through EditNode.
// - Moving a node is the tree's own mouse tracking, not a platform drag: a
//   press on the selected node and a move past the drag distance start it,
//   the release drops it, Esc cancels it.  Drags from other widgets arrive as
//   Qt drag events and go to OnDragOver / OnDragDrop.
// - Timers: kAutoScrollTimer (200 ms steps while dragging or selecting near an
//   edge) and kMouseSelectTimer (the rest of the double-click time after a
//   click on a parent node); a descendant may add its own ids.  Time is read
//   from the tick source (milliseconds), which tests may replace.
// - A right press sets RightClickNode; the release opens PopupMenu at the
//   pointer's x and the bottom edge of that node.
// - Exceptions never leave a Qt event handler: EAbort ends silently, any other
//   goes to the application's exception handler.
// - Main thread only.
#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QMimeData;
class QTimer;

namespace vl {

enum TTreeViewExFlag : std::uint16_t {
  teAllowDelete = 1u << 0,
  teAllowInsert = 1u << 1,
  teAutoDragMove = 1u << 2,
  teConfirmDelete = 1u << 3,
  teInsertAsChild = 1u << 4,
  teNoLabelEdit = 1u << 5,
  teMouseMoveSelect = 1u << 6,
  teDropToRoot = 1u << 7,
  teRootItemReadOnly = 1u << 8,
};
using TTreeViewExFlags = std::uint16_t;

enum class TTVDragImageShow { tvdisDefault, tvdisAlways, tvdisNever };
enum class TDragMode { dmManual, dmAutomatic };
// naAdd: as the last sibling of the target; naAddChild: as its last child.
enum class TNodeAttachMode { naAdd, naAddChild };
// Where a point lies relative to the node of its row.
enum class TTreeHitArea { htNowhere, htOnIndent, htOnButton, htOnIcon, htOnLabel, htOnRight };

class TTreeIDNode : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 37;
  TTreeIDNode() : QTreeWidgetItem(kType) {}

  QString ID;

  // Copies the other node's texts and data; its ID when it is a TTreeIDNode,
  // else the ID becomes empty.
  void Assign(const QTreeWidgetItem& Source);
  QTreeWidgetItem* clone() const override;
};

class TCustomTreeViewEx : public QTreeWidget {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TCustomTreeViewEx& Sender)>;
  using TNodeEvent = std::function<void(TCustomTreeViewEx& Sender, QTreeWidgetItem* Node)>;
  using TNodeAllowEvent = std::function<void(TCustomTreeViewEx& Sender, QTreeWidgetItem* Node, bool& Allow)>;
  using TEditedEvent = std::function<void(TCustomTreeViewEx& Sender, QTreeWidgetItem* Node, QString& Text)>;
  using TKeyEvent = std::function<void(TCustomTreeViewEx& Sender, int& Key, Qt::KeyboardModifiers Shift)>;
  // Source: the widget the drag comes from (this tree for its own node moves);
  // Data: the dragged data (nullptr for the tree's own moves).
  using TDragOverEvent = std::function<void(TCustomTreeViewEx& Sender, QObject* Source,
                                            const QMimeData* Data, QPoint Pos, bool& Accept)>;
  using TDragDropEvent =
      std::function<void(TCustomTreeViewEx& Sender, QObject* Source, const QMimeData* Data, QPoint Pos)>;
  using TTickSource = std::function<qint64()>;

  static constexpr int kAutoScrollTimer = 1001;
  static constexpr int kMouseSelectTimer = 1003;
  static constexpr int kAutoScrollStep = 200;  // ms
  // Zones near the top and bottom edge where the tree scrolls (pixels).
  static constexpr int kScrollZone = 16;

  explicit TCustomTreeViewEx(QWidget* Parent = nullptr);
  ~TCustomTreeViewEx() override;

  TTreeViewExFlags Flags() const { return Flags_; }
  void SetFlags(TTreeViewExFlags Value) { Flags_ = Value; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value) { ReadOnly_ = Value; }
  TDragMode DragMode() const { return DragMode_; }
  void SetDragMode(TDragMode Value) { DragMode_ = Value; }
  // Kept for stored forms; not consulted.
  TTVDragImageShow DragImageShow() const { return DragImageShow_; }
  void SetDragImageShow(TTVDragImageShow Value) { DragImageShow_ = Value; }
  bool ShowRoot() const { return rootIsDecorated(); }
  void SetShowRoot(bool Value) { setRootIsDecorated(Value); }
  QMenu* PopupMenu() const { return PopupMenu_; }
  void SetPopupMenu(QMenu* Menu) { PopupMenu_ = Menu; }

  QTreeWidgetItem* Selected() const { return currentItem(); }
  void SetSelected(QTreeWidgetItem* Node);
  QTreeWidgetItem* RightClickNode() const { return RightClickNode_; }
  QTreeWidgetItem* DropTarget() const { return DropTarget_; }
  bool Dragging() const { return DragNode_ != nullptr; }
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
  // The topmost visible node; setting it scrolls it to the top.
  QTreeWidgetItem* TopItem() const;
  void SetTopItem(QTreeWidgetItem* Node);
  // Expands the node's parents and scrolls it into view.
  void MakeVisible(QTreeWidgetItem* Node);
  bool WhollyVisible(QTreeWidgetItem* Node) const;
  // True when the tree or its label editor has the keyboard focus.
  bool Focused() const;

  // A new node with Text as the last child of Parent (last top-level node
  // without one).
  TTreeIDNode* AddNode(QTreeWidgetItem* Parent, const QString& Text, const QString& ID = QString());
  // A new node inserted before Sibling (the last top-level node without one).
  TTreeIDNode* InsertNodeBefore(QTreeWidgetItem* Sibling, const QString& Text);
  // Removes Node with its subtree (no question, no dataset).
  void RemoveNode(QTreeWidgetItem* Node);
  // Starts the label edit of Node (selecting it) when CanEdit, OnEditing and
  // BeginLabelEdit allow it; true when the editor is open.
  bool EditNode(QTreeWidgetItem* Node);
  // Ends a running label edit, keeping the typed text or dropping it.
  void EndEdit(bool Cancel);
  // The text in the open label editor (empty when none).
  QString EditorText() const;

  QTreeWidgetItem* NodeAt(QPoint Pos) const;
  TTreeHitArea HitTest(QPoint Pos) const;
  static bool IsRootNode(const QTreeWidgetItem* Node) { return Node != nullptr && Node->parent() == nullptr; }
  bool IsSingleRoot(const QTreeWidgetItem* Node) const {
    return IsRootNode(Node) && topLevelItemCount() == 1;
  }
  static bool IsDescendantOf(const QTreeWidgetItem* Node, const QTreeWidgetItem* Ancestor);
  // The node selected after Node is gone: its next sibling, else the previous
  // one, else its parent.
  static QTreeWidgetItem* Successor(QTreeWidgetItem* Node);

  // Deletes Node's subtree, children first and the last child first, unless
  // CanDeleteNode refuses.  With teConfirmDelete each node is selected and
  // asked about (OK, Cancel, and All when Node has children; All answers yes
  // for the rest).  Afterwards the next sibling, else the previous one, else
  // the parent of Node is selected (the node that was selected when Node was
  // not); a Cancel at Node itself selects the node selected before, a Cancel
  // inside the subtree leaves the node asked about selected.  NestCount is
  // raised during the walk.
  void DeleteNodeTree(QTreeWidgetItem* Node);
  // One scroll step towards the edge when (X, Y) lies in a scroll zone.
  void AutoScrollAt(QTreeWidgetItem* Node, int X, int Y);

  int NestCount() const { return NestCount_; }
  void SetTickSource(TTickSource Source) { TickSource_ = std::move(Source); }
  qint64 Ticks() const;
  bool TimerRunning(int Id) const;

  TNotifyEvent OnMouseSelect;
  TNodeAllowEvent OnCanChangeNode;
  TNodeAllowEvent OnCanDeleteNode;
  TNodeAllowEvent OnEditing;
  TEditedEvent OnEdited;
  TNodeEvent OnChange;
  TKeyEvent OnKeyDown;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;

 protected:
  // Raises a counter for its lifetime.
  class TCountGuard {
   public:
    explicit TCountGuard(int& Count) : Count_(Count) { ++Count_; }
    ~TCountGuard() { --Count_; }
    TCountGuard(const TCountGuard&) = delete;
    TCountGuard& operator=(const TCountGuard&) = delete;

   private:
    int& Count_;
  };
  // Raises NestCount for its lifetime.
  class TNestGuard : public TCountGuard {
   public:
    explicit TNestGuard(TCustomTreeViewEx& Tree) : TCountGuard(Tree.NestCount_) {}
  };

  virtual bool CanDeleteNode(QTreeWidgetItem* Node);
  virtual void StopTimers();
  virtual bool CanChangeNode(QTreeWidgetItem* Node);
  virtual void GetDeleteConfirmText(QTreeWidgetItem* Node, QString& Text);
  virtual bool DeleteNode(QTreeWidgetItem* Node);
  virtual void InsertNode(bool AsChild);
  virtual void DeleteSelected();
  virtual bool MoveNode(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TNodeAttachMode Mode);
  virtual bool CanEdit(QTreeWidgetItem* Node);
  // After CanEdit allowed the label edit of the selected Node: false refuses it.
  virtual bool BeginLabelEdit(QTreeWidgetItem* /*Node*/) { return true; }
  // The label edit of Node ends keeping Text: fires OnEdited (which may
  // change Text); the node takes Text afterwards unless this throws.
  virtual void Edited(QTreeWidgetItem* Node, QString& Text);
  // After every label edit, kept or dropped; Node may be gone (nullptr).
  virtual void LabelEditEnded(QTreeWidgetItem* /*Node*/, bool /*Kept*/) {}
  // The selected node changed: fires OnChange.
  virtual void Change(QTreeWidgetItem* Node);
  virtual void TimerFired(int Id);
  // The confirmation box of the delete walk: QMessageBox::Ok, Cancel or
  // YesToAll (the All button, offered when WithAll).
  virtual int AskDeleteConfirmation(const QString& Text, bool WithAll);
  // Key handling after the timers stopped (OnKeyDown, Insert, Delete, F2).
  virtual void KeyDown(QKeyEvent* Event);

  void StartTimer(int Id, int Milliseconds);
  void StopTimer(int Id);
  // Runs Body; an exception goes to the application's handler (EAbort silently).
  void Guarded(const std::function<void()>& Body);
  // While set, selection changes do not reach Change.
  bool ChangeLocked() const { return ChangeLock_ > 0; }
  class TChangeLock : public TCountGuard {
   public:
    explicit TChangeLock(TCustomTreeViewEx& Tree) : TCountGuard(Tree.ChangeLock_) {}
  };
  // True from the end of a label edit until LabelEditEnded has run.
  bool EndingEdit() const { return EndingEdit_; }
  void ForgetRightClickNode() { RightClickNode_ = nullptr; }
  // At a left or right press, before the view handles it.
  virtual void BeforeMousePress() {}
  // Reorders Parent's children (the top-level nodes without Parent) by
  // Less, with their subtrees when Recursive; expanded states and the
  // selection stay, and no Change fires.
  void SortChildren(QTreeWidgetItem* Parent, bool Recursive,
                    const std::function<bool(const QTreeWidgetItem*, const QTreeWidgetItem*)>& Less);

  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void drawRow(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

 protected slots:
  void commitData(QWidget* Editor) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;

 private:
  class TLabelDelegate;
  struct TDeleteWalk;
  friend class TLabelDelegate;

  bool DeleteWalkStep(QTreeWidgetItem* Node, TDeleteWalk& Walk);
  bool OnItem(TTreeHitArea Area) const { return Area == TTreeHitArea::htOnIcon || Area == TTreeHitArea::htOnLabel; }
  // Where a dragged node may land on Node: item, icon, indent or right of it.
  static bool DropArea(TTreeHitArea Area);
  void BeginDrag();
  // The tree's own drag over Pos: whether a drop there is accepted (and
  // DropToRoot_ tells a drop to the top level).
  bool InternalDragOver(QPoint Pos);
  void InternalDragMove(QPoint Pos);
  void InternalDrop(QPoint Pos);
  void CancelDrag();
  void SetDropTarget(QTreeWidgetItem* Node);
  void MouseMoveSelect(QPoint Pos, bool LeftHeld);
  QPoint ClampToClient(QPoint Pos) const;
  void StartMouseSelectTimer();
  void OpenPopupAt(QPoint Pos);
  QTimer* TimerOf(int Id);

  TTreeViewExFlags Flags_ =
      teAllowDelete | teAllowInsert | teAutoDragMove | teConfirmDelete | teRootItemReadOnly;
  bool ReadOnly_ = false;
  TDragMode DragMode_ = TDragMode::dmManual;
  TTVDragImageShow DragImageShow_ = TTVDragImageShow::tvdisDefault;
  QPointer<QMenu> PopupMenu_;
  TTickSource TickSource_;
  std::map<int, QTimer*> Timers_;
  int NestCount_ = 0;
  int ChangeLock_ = 0;

  // Mouse state.
  qint64 PressTick_ = 0;
  std::optional<qint64> LastScrollTick_;
  bool DoubleClickSeen_ = false;
  bool RightDown_ = false;
  QPoint PressPos_;
  QPoint LastMousePos_;
  QTreeWidgetItem* RightClickNode_ = nullptr;
  QTreeWidgetItem* DragCandidate_ = nullptr;
  QTreeWidgetItem* DragNode_ = nullptr;
  QTreeWidgetItem* DropTarget_ = nullptr;
  bool DropToRoot_ = false;

  // Label edit state.
  QPointer<QLineEdit> Editor_;
  QPersistentModelIndex EditingIndex_;
  bool EndingEdit_ = false;
};

}  // namespace vl
