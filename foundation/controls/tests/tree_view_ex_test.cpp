// The editable tree view driven by QTest keys and mouse: inserting with a
// label edit, the confirmed subtree deletion (answering the real boxes),
// refusals for read-only and lone top nodes, moving nodes by drag, Esc during
// a drag, auto-scroll near the top edge, OnMouseSelect and the right click.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "foundation/controls/tests/tree_test_support.h"
#include "foundation/controls/tree_view_ex.h"

namespace vl {
namespace {

using namespace vl::test;

// Makes the inherited MoveNode and TimerFired callable from the tests. TimerFired is what lets a
// test deliver a timer tick by hand; together with the settable clock in the fixture, auto-scroll
// and delayed selection can be stepped without waiting in real time.
class TTestTree : public TCustomTreeViewEx {
 public:
  using TCustomTreeViewEx::TCustomTreeViewEx;
  using TCustomTreeViewEx::MoveNode;
  using TCustomTreeViewEx::TimerFired;
};

// Holds one shown tree and pointers to its seven nodes. Key presses go to the tree itself and
// mouse events to its viewport.
class TreeViewExTest : public ::testing::Test {
 protected:
  // Runs before each test, and table-driven tests call it again for a fresh tree per case. The
  // assignment destroys the previous tree and its nodes, so all seven pointers are set anew. Now
  // is not reset. A failed ASSERT in here returns only from SetUp, not from a loop that called it.
  void SetUp() override {
    Tree = std::make_unique<TTestTree>();
    Tree->resize(240, 260);
    // The tree reads its time from Now, so for its interval checks time passes only when a test
    // adds to Now. Now is declared before Tree and therefore outlives it, which keeps the captured
    // this valid for as long as the tree can ask.
    Tree->SetTickSource([this] { return Now; });
    // R
    //   P
    //     X
    //     Y
    //   Q
    //     Q1
    // S
    R = Tree->AddNode(nullptr, "R", "1");
    P = Tree->AddNode(R, "P", "2");
    X = Tree->AddNode(P, "X", "3");
    Y = Tree->AddNode(P, "Y", "4");
    Q = Tree->AddNode(R, "Q", "5");
    Q1 = Tree->AddNode(Q, "Q1", "6");
    S = Tree->AddNode(nullptr, "S", "7");
    Tree->expandAll();
    Tree->show();
    Tree->activateWindow();
    // An active window is needed for keyboard focus: TypeLabel finds the label editor through
    // QApplication::focusWidget(), which is null while no window of the application is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Tree.get()));
    Tree->setFocus();
  }

  QWidget* View() const { return Tree->viewport(); }
  void Key(Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) { QTest::keyClick(Tree.get(), K, Modifiers); }
  // Starts dragging Node by its label.
  void StartDrag(QTreeWidgetItem* Node) {
    // The node is selected before the press, so a test can tell the selection that the drag leaves
    // behind from the one it began with.
    Tree->SetSelected(Node);
    const QPoint from = OnLabel(*Tree, Node);
    Press(View(), from);
    // Two pixels more than startDragDistance() puts this single move past the threshold at which a
    // press turns into a drag.
    MoveHeld(View(), from + QPoint(0, QApplication::startDragDistance() + 2));
  }
  // To is worked out by the caller before the drag begins, so it refers to the row layout at that
  // moment. The release at the same point performs the drop, if the tree accepts it.
  void DragTo(QTreeWidgetItem* Node, QPoint To) {
    StartDrag(Node);
    MoveHeld(View(), To);
    Release(View(), To);
  }
  // Lists the labels of the direct children in order; a null Node stands for the top level.
  QStringList Children(QTreeWidgetItem* Node) const {
    QStringList texts;
    const int count = Node != nullptr ? Node->childCount() : Tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) texts << (Node != nullptr ? Node->child(i) : Tree->topLevelItem(i))->text(0);
    return texts;
  }

  qint64 Now = 10000;
  std::unique_ptr<TTestTree> Tree;

 public:
  // These are public because the case tables form pointers such as &TreeViewExTest::S. Each TEST_F
  // body belongs to a derived class, and C++ does not let a derived class form a pointer to a
  // protected member through the base class name.
  QTreeWidgetItem* R = nullptr;
  QTreeWidgetItem* P = nullptr;
  QTreeWidgetItem* X = nullptr;
  QTreeWidgetItem* Y = nullptr;
  QTreeWidgetItem* Q = nullptr;
  QTreeWidgetItem* Q1 = nullptr;
  QTreeWidgetItem* S = nullptr;
};

TEST_F(TreeViewExTest, InsertAddsASiblingOrAChildAndEditsItsLabel) {
  QString edited;
  // Text arrives by reference, so what the handler leaves in it becomes the label: "Nowy" is
  // typed, "Nowy!" is stored.
  Tree->OnEdited = [&](TCustomTreeViewEx&, QTreeWidgetItem*, QString& Text) {
    edited = Text;
    Text += "!";  // the form may change the text
  };
  Tree->SetSelected(Q);
  Key(Qt::Key_Insert);
  ASSERT_TRUE(Tree->IsEditing());
  QTreeWidgetItem* sibling = Tree->Selected();
  EXPECT_EQ(sibling->parent(), R);
  // Q stood at index 1 under R; the new node takes that index and pushes Q to 2.
  EXPECT_EQ(R->indexOfChild(sibling), 1);  // before Q
  TypeLabel("Nowy", Qt::Key_Return);
  EXPECT_FALSE(Tree->IsEditing());
  EXPECT_EQ(edited, "Nowy");
  EXPECT_EQ(sibling->text(0), "Nowy!");
  EXPECT_TRUE(Tree->hasFocus());

  Tree->SetSelected(Q);
  Key(Qt::Key_Insert, Qt::ShiftModifier);
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(Tree->Selected()->parent(), Q);
  EXPECT_EQ(Q->indexOfChild(Tree->Selected()), 1);  // the last child
  TypeLabel("Inny", Qt::Key_Escape);
  EXPECT_FALSE(Tree->IsEditing());
  // Escape discards the typed "Inny" but keeps the inserted node, which stays behind with an empty
  // label.
  EXPECT_EQ(Q->child(1)->text(0), "");

  // With teInsertAsChild a plain Insert, without Shift, adds a child. S had none, so the new node
  // is its first.
  Tree->SetFlags(Tree->Flags() | teInsertAsChild);
  Tree->SetSelected(S);
  Key(Qt::Key_Insert);
  EXPECT_EQ(Tree->Selected()->parent(), S);
  TypeLabel("", Qt::Key_Escape);

  // Without teAllowInsert the key does nothing.
  Tree->SetFlags(Tree->Flags() & ~teAllowInsert);
  const int before = S->childCount();
  Key(Qt::Key_Insert);
  EXPECT_EQ(S->childCount(), before);
}

// The subtree goes from the last child up to its parent: for P the questions are about Y, X and
// then P. Cancel stops the whole run, but nodes already confirmed stay deleted.
TEST_F(TreeViewExTest, DeletingAParentAsksForEachNodeChildrenFirst) {
  struct TCase {
    const char* What;
    std::deque<QMessageBox::StandardButton> Answers;
    QStringList AskedAbout;
    QStringList LeftUnderR;
    QStringList LeftUnderP;  // when P is left
    QString SelectedAfter;
  };
  // Cancel at the second question, traced: Ok removes Y, Cancel spares X and ends the run, so P
  // keeps X, and X, the node last asked about, stays selected.
  const std::vector<TCase> cases = {
      {"OK each time", {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok}, {"Y", "X", "P"}, {"Q"}, {}, "Q"},
      {"All at the first question", {QMessageBox::YesToAll}, {"Y"}, {"Q"}, {}, "Q"},
      {"Cancel at the second question", {QMessageBox::Ok, QMessageBox::Cancel}, {"Y", "X"}, {"P", "Q"}, {"X"}, "X"},
      {"Cancel at the parent", {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Cancel}, {"Y", "X", "P"},
       {"P", "Q"}, {}, "P"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    // The box runs its own event loop inside the Delete key press. The responder's timer fires
    // within that loop and clicks a button; without it the key press would not return.
    TBoxResponder boxes(c.Answers);
    QStringList asked;
    // The box text is the same for every node, so the selection at the time of the question is
    // what tells which node is meant. The tree has to select each node before asking about it.
    boxes.OnQuestion = [&] { asked << Tree->Selected()->text(0); };
    Tree->SetSelected(P);
    Key(Qt::Key_Delete);
    EXPECT_EQ(asked, c.AskedAbout);
    EXPECT_EQ(boxes.Texts, QStringList(QStringList(c.AskedAbout.size(), "Delete item ?")));
    // The All button is expected in every box of the run, also in those about the leaves X and Y,
    // because the deletion started at a node with children.
    EXPECT_EQ(boxes.OfferedAll, std::vector<bool>(static_cast<std::size_t>(c.AskedAbout.size()), true));
    EXPECT_EQ(Children(R), c.LeftUnderR);
    if (c.LeftUnderR.contains("P")) {
      // P is the first child of R, so if it was left it is at index 0.
      EXPECT_EQ(Children(R->child(0)), c.LeftUnderP);
    }
    ASSERT_NE(Tree->Selected(), nullptr);
    EXPECT_EQ(Tree->Selected()->text(0), c.SelectedAfter);
  }
}

// The successor is the next sibling, otherwise the previous one, otherwise the parent: X gives Y,
// Y gives X, and Q1, an only child, gives Q.
TEST_F(TreeViewExTest, DeletingALeafAsksOkOrCancelAndSelectsItsSuccessor) {
  struct TCase {
    const char* Leaf;
    const char* Successor;
  };
  for (const TCase& c : std::vector<TCase>{{"X", "Y"}, {"Y", "X"}, {"Q1", "Q"}}) {
    SCOPED_TRACE(c.Leaf);
    SetUp();
    TBoxResponder boxes({QMessageBox::Ok});
    // MatchRecursive is needed to find nodes below the top level, and value(0) yields null instead
    // of failing when nothing matches.
    QTreeWidgetItem* leaf = Tree->findItems(c.Leaf, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    Tree->SetSelected(leaf);
    Key(Qt::Key_Delete);
    // One element means exactly one box was shown, and false that a single leaf gets no All
    // button.
    EXPECT_EQ(boxes.OfferedAll, std::vector<bool>{false});
    EXPECT_TRUE(Tree->findItems(c.Leaf, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    EXPECT_EQ(Tree->Selected()->text(0), c.Successor);
  }
  // Without teConfirmDelete a whole subtree goes without a question.
  SetUp();
  // An empty script still guards the test: an unexpected box would be recorded and cancelled, so
  // the checks below would fail instead of the test hanging.
  TBoxResponder boxes;
  Tree->SetFlags(Tree->Flags() & ~teConfirmDelete);
  Tree->SetSelected(P);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(boxes.Texts.isEmpty());
  EXPECT_EQ(Children(R), QStringList({"Q"}));
}

TEST_F(TreeViewExTest, ReadOnlyAndLoneTopNodesRefuseDragDeleteAndEdit) {
  struct TCase {
    const char* What;
    bool ReadOnlyTree;
    bool RootReadOnly;
    bool LoneTop;
    // A pointer to member, not a node pointer, because each case rebuilds the tree. It is resolved
    // after SetUp, when the fixture's pointers refer to the new nodes.
    QTreeWidgetItem* TreeViewExTest::*Node;
    bool Drags;
    bool Deletes;
    bool Edits;
  };
  const std::vector<TCase> cases = {
      {"a top node under teRootItemReadOnly", false, true, false, &TreeViewExTest::S, false, false, false},
      {"a top node without it", false, false, false, &TreeViewExTest::S, true, true, true},
      {"the lone top node", false, false, true, &TreeViewExTest::R, false, true, true},
      {"the lone top node under teRootItemReadOnly", false, true, true, &TreeViewExTest::R, false, false, false},
      {"a child in a read-only tree", true, false, false, &TreeViewExTest::Q1, false, false, false},
      {"a child", false, true, false, &TreeViewExTest::Q1, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    SetUp();
    // Deleting an item also takes it out of its tree, which leaves R alone at the top. S dangles
    // until the next SetUp, so the lone-top cases may use only R.
    if (c.LoneTop) delete S;
    TTreeViewExFlags flags = Tree->Flags() | teDropToRoot;
    // The flag is only ever cleared here: the cases that want it rely on a new tree having it set.
    if (!c.RootReadOnly) flags &= ~teRootItemReadOnly;
    Tree->SetFlags(flags);
    Tree->SetReadOnly(c.ReadOnlyTree);
    QTreeWidgetItem* node = this->*c.Node;

    StartDrag(node);
    EXPECT_EQ(Tree->Dragging(), c.Drags);
    // Escape ends a drag that did start, so the release below drops nothing and the node is still
    // in place for the next two checks.
    Key(Qt::Key_Escape);
    Release(View(), OnLabel(*Tree, node));

    // Only whether a question appears matters. Cancel keeps the node alive for the edit check.
    TBoxResponder boxes({QMessageBox::Cancel});
    Tree->SetSelected(node);
    Key(Qt::Key_Delete);
    EXPECT_EQ(!boxes.Texts.isEmpty(), c.Deletes);

    // Selected again because the deletion asks about children first: for R the cancelled question
    // leaves a node below it selected.
    Tree->SetSelected(node);
    Key(Qt::Key_F2);
    EXPECT_EQ(Tree->IsEditing(), c.Edits);
    if (Tree->IsEditing()) TypeLabel("", Qt::Key_Escape);
  }
}

TEST_F(TreeViewExTest, DraggingOntoANodeMakesItTheLastChild) {
  // Needed for the second drag, which drops onto the top-level node S.
  Tree->SetFlags(Tree->Flags() & ~teRootItemReadOnly);
  StartDrag(X);
  ASSERT_TRUE(Tree->Dragging());
  MoveHeld(View(), RightOf(*Tree, Q));
  EXPECT_EQ(Tree->DropTarget(), Q);
  // The target row shows the drop highlight.
  const QColor highlight = Tree->palette().color(QPalette::Active, QPalette::Highlight);
  const QImage picture = View()->grab().toImage();
  // The grabbed image is in device pixels while widget positions are logical, so the point is
  // scaled by the ratio.
  const QPoint spot = RightOf(*Tree, Q) * picture.devicePixelRatio();
  EXPECT_EQ(picture.pixelColor(spot), highlight);
  // S's row serves as the counter-check, since an evenly coloured picture would pass the first
  // comparison.
  EXPECT_NE(picture.pixelColor(RightOf(*Tree, S) * picture.devicePixelRatio()), highlight);
  Release(View(), RightOf(*Tree, Q));
  EXPECT_FALSE(Tree->Dragging());
  EXPECT_EQ(Tree->DropTarget(), nullptr);
  EXPECT_EQ(X->parent(), Q);
  EXPECT_EQ(Children(Q), QStringList({"Q1", "X"}));
  EXPECT_EQ(Tree->Selected(), X);

  // On the label, and from another level, too.
  DragTo(Q1, OnLabel(*Tree, S));
  EXPECT_EQ(Children(S), QStringList({"Q1"}));
}

TEST_F(TreeViewExTest, DropsOntoItselfItsParentOrADescendantAreRefused) {
  // Without this, R could not be dragged at all, and the last case would pass for the wrong
  // reason.
  Tree->SetFlags(Tree->Flags() & ~teRootItemReadOnly);
  struct TCase {
    const char* What;
    QTreeWidgetItem* TreeViewExTest::*Dragged;
    QTreeWidgetItem* TreeViewExTest::*Target;
  };
  // The cases share one tree without a new SetUp, because a refused drop must leave everything
  // where it was.
  for (const TCase& c : std::vector<TCase>{{"itself", &TreeViewExTest::P, &TreeViewExTest::P},
                                          {"its parent", &TreeViewExTest::P, &TreeViewExTest::R},
                                          {"its child", &TreeViewExTest::P, &TreeViewExTest::X},
                                          {"a deeper descendant", &TreeViewExTest::R, &TreeViewExTest::Q1}}) {
    SCOPED_TRACE(c.What);
    QTreeWidgetItem* dragged = this->*c.Dragged;
    QTreeWidgetItem* parent = dragged->parent();
    StartDrag(dragged);
    MoveHeld(View(), RightOf(*Tree, this->*c.Target));
    EXPECT_EQ(Tree->DropTarget(), nullptr);
    Release(View(), RightOf(*Tree, this->*c.Target));
    EXPECT_EQ(dragged->parent(), parent);
    EXPECT_EQ(Tree->Selected(), dragged);
  }
}

TEST_F(TreeViewExTest, DropOnEmptySpaceOrAnIndentMovesToTheTopOnlyWithDropToRoot) {
  const QPoint below(100, Tree->viewport()->height() - 5);
  // Seven rows do not fill the viewport. Moving nodes to the top level keeps the count at seven,
  // so this point stays empty for the later drops too.
  ASSERT_EQ(Tree->NodeAt(below), nullptr);
  DragTo(X, below);
  EXPECT_EQ(X->parent(), P);  // without teDropToRoot

  Tree->SetFlags(Tree->Flags() | teDropToRoot);
  DragTo(X, below);
  EXPECT_EQ(X->parent(), nullptr);
  EXPECT_EQ(Children(nullptr), QStringList({"R", "S", "X"}));

  // The indent of a node's row.
  const QPoint indent(3, Tree->visualItemRect(Q1).center().y());
  ASSERT_EQ(Tree->HitTest(indent), TTreeHitArea::htOnIndent);
  DragTo(Y, indent);
  EXPECT_EQ(Children(nullptr), QStringList({"R", "S", "X", "Y"}));

  // A top-level node goes nowhere by a drop on empty space.
  Tree->SetFlags(Tree->Flags() & ~teRootItemReadOnly);
  DragTo(S, below);
  EXPECT_EQ(Children(nullptr), QStringList({"R", "S", "X", "Y"}));
}

TEST_F(TreeViewExTest, EscCancelsADragAndNoEscReachesTheTree) {
  std::vector<int> keys;
  Tree->OnKeyDown = [&](TCustomTreeViewEx&, int& Key, Qt::KeyboardModifiers) { keys.push_back(Key); };
  StartDrag(X);
  MoveHeld(View(), RightOf(*Tree, Q));
  ASSERT_EQ(Tree->DropTarget(), Q);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Tree->Dragging());
  EXPECT_EQ(Tree->DropTarget(), nullptr);
  EXPECT_TRUE(keys.empty());
  // The pointer is still over Q, a valid target a moment ago, yet the release after Esc must not
  // move X.
  Release(View(), RightOf(*Tree, Q));
  EXPECT_EQ(X->parent(), P);
  EXPECT_EQ(Tree->Selected(), X);
  // Without a drag, Esc is an ordinary key.
  Key(Qt::Key_Escape);
  EXPECT_EQ(keys, std::vector<int>{Qt::Key_Escape});
}

TEST_F(TreeViewExTest, DraggingNearTheTopEdgeScrollsOneNodePerStep) {
  // This deletes the fixture's nodes as well, so R to S must not be used in this test.
  Tree->clear();
  Tree->SetFlags(Tree->Flags() & ~teRootItemReadOnly);
  std::vector<QTreeWidgetItem*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(Tree->AddNode(nullptr, QString("Węzeł %1").arg(i)));
  QScrollBar* bar = Tree->verticalScrollBar();
  Tree->scrollToItem(nodes.back());
  const int bottom = bar->value();
  // Leaves room for the four single steps checked below before the bar reaches 0.
  ASSERT_GT(bottom, 5);
  StartDrag(nodes.back());
  const QPoint nearTop(100, 10);
  MoveHeld(View(), nearTop);
  EXPECT_EQ(bar->value(), bottom - 1);  // the first step at once
  EXPECT_TRUE(Tree->TimerRunning(TCustomTreeViewEx::kAutoScrollTimer));
  // The timer keeps stepping while the pointer rests, one node per 200 ms.
  for (int step = 2; step <= 4; ++step) {
    Now += 200;
    Tree->TimerFired(TCustomTreeViewEx::kAutoScrollTimer);
    EXPECT_EQ(bar->value(), bottom - step);
  }
  // Sooner than 200 ms after the last step nothing happens, and the timer stops.
  Now += 120;
  // Only 120 ms have passed since the last step, so this tick is too early.
  Tree->TimerFired(TCustomTreeViewEx::kAutoScrollTimer);
  EXPECT_EQ(bar->value(), bottom - 4);
  EXPECT_FALSE(Tree->TimerRunning(TCustomTreeViewEx::kAutoScrollTimer));
  // Moving again resumes; at the first node the steps end.
  for (int i = 0; i < bottom + 3; ++i) {
    // The loop makes bottom + 3 moves while only bottom - 4 steps remain, so the last seven find
    // the bar at 0 and must leave it there.
    Now += 200;
    MoveHeld(View(), nearTop);
  }
  EXPECT_EQ(bar->value(), 0);
  // Further down than the zone nothing scrolls.
  bar->setValue(10);
  // A long pause rules out the 200 ms interval as the reason for not scrolling; only the position
  // at y = 40 is left.
  Now += 1000;
  MoveHeld(View(), QPoint(100, 40));
  EXPECT_EQ(bar->value(), 10);
  Release(View(), QPoint(100, 40));
}

TEST_F(TreeViewExTest, MouseSelectTellsASingleClickFromADoubleClick) {
  // Sets the limit that separates quick from slow clicks: the 600 ms of the slow case lie beyond
  // it. The setting belongs to the whole application.
  QApplication::setDoubleClickInterval(400);
  int selects = 0;
  Tree->OnMouseSelect = [&](TCustomTreeViewEx&) { ++selects; };
  struct TCase {
    const char* What;
    std::function<void()> Act;
    int Immediately;
    bool TimerStarted;
  };
  // Order matters: the cases share one tree, and the double click at the end collapses P, which
  // hides X.
  const std::vector<TCase> cases = {
      {"a quick click on a leaf fires at the press and the release",
       [&] {
         Press(View(), OnLabel(*Tree, X));
         Release(View(), OnLabel(*Tree, X));
       },
       2, false},
      {"a slow click on a leaf fires at the press only",
       [&] {
         Press(View(), OnLabel(*Tree, X));
         Now += 600;
         Release(View(), OnLabel(*Tree, X));
       },
       1, false},
      {"a click right of a leaf's label fires nothing",
       [&] {
         Press(View(), RightOf(*Tree, X));
         Release(View(), RightOf(*Tree, X));
       },
       0, false},
      {"a click on a parent waits for the double-click time",
       [&] {
         Press(View(), OnLabel(*Tree, P));
         Release(View(), OnLabel(*Tree, P));
       },
       0, true},
      {"a double click on a parent fires nothing and toggles it",
       [&] {
         DoubleClick(View(), OnLabel(*Tree, P));
         EXPECT_FALSE(P->isExpanded());
       },
       0, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    selects = 0;
    // Selecting S first makes each click land on a node that is not selected yet.
    Tree->SetSelected(S);
    // Five seconds is far beyond the double-click time, so the clicks of one case cannot pair with
    // those of the case before.
    Now += 5000;
    c.Act();
    EXPECT_EQ(selects, c.Immediately);
    EXPECT_EQ(Tree->TimerRunning(TCustomTreeViewEx::kMouseSelectTimer), c.TimerStarted);
    if (c.TimerStarted) {
      // The tick delivers the postponed selection once and the timer stops, so a single click on a
      // parent reports one select in all.
      Tree->TimerFired(TCustomTreeViewEx::kMouseSelectTimer);
      EXPECT_EQ(selects, 1);
      EXPECT_FALSE(Tree->TimerRunning(TCustomTreeViewEx::kMouseSelectTimer));
    }
  }
}

TEST_F(TreeViewExTest, MouseMoveSelectSelectsTheNodeUnderThePointer) {
  Tree->SetFlags(Tree->Flags() | teMouseMoveSelect);
  SendMouse(View(), QEvent::MouseMove, OnLabel(*Tree, Q1), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Tree->Selected(), Q1);
  // Anywhere in the row counts, not just the label.
  SendMouse(View(), QEvent::MouseMove, RightOf(*Tree, Y), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Tree->Selected(), Y);
}

TEST_F(TreeViewExTest, ARightClickOpensThePopupUnderTheClickedNode) {
  QMenu menu;
  menu.addAction("Nowy folder");
  Tree->SetPopupMenu(&menu);
  Tree->SetSelected(S);
  // Moved off the label point so that the expected position is distinctive: the menu keeps the
  // click's x but takes its y from the bottom of Q's row.
  const QPoint at = OnLabel(*Tree, Q) + QPoint(4, -3);
  Press(View(), at, Qt::RightButton);
  EXPECT_EQ(Tree->RightClickNode(), Q);
  // The right click records its node separately and leaves the selection on S.
  EXPECT_EQ(Tree->Selected(), S);
  Release(View(), at, Qt::RightButton);
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.pos(), View()->mapToGlobal(QPoint(at.x(), Tree->visualItemRect(Q).bottom())));
  // Closed here so that an invisible menu after the drag proves that it was not opened again.
  menu.close();
  // A right-button drag opens nothing.
  Press(View(), at, Qt::RightButton);
  MoveHeld(View(), at + QPoint(30, 30), Qt::RightButton);
  Release(View(), at + QPoint(30, 30), Qt::RightButton);
  EXPECT_FALSE(menu.isVisible());
}

}  // namespace
}  // namespace vl
