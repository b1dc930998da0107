// The data-aware tree over an engine table of mail folders (folder_id,
// parent_folder, folder_name): how the tree is built from the records,
// selection and dataset following each other, changes made by another
// session, inserting, label edits, drags, failed posts, next IDs and
// deletions, answering the real confirmation boxes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/exception_handling.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "foundation/controls/dataset_model.h"
#include "foundation/controls/db_tree_view.h"
#include "foundation/controls/tests/tree_test_support.h"

namespace vl {
namespace {

using namespace orvane;
using namespace orvane::dataset_tests;
using namespace vl::test;

// Makes GetNextID and TimerFired callable from the tests, so an ID can be asked for directly and a
// timer fired without waiting for it.
class TTestDBTree : public TDBTreeView {
 public:
  using TDBTreeView::TDBTreeView;
  using TCustomDBTreeView::GetNextID;
  using TCustomTreeViewEx::TimerFired;
};

// One record in short form. As 0 stands for NULL, a folder with the ID 0 cannot be used as a
// parent here.
struct TFolder {
  int ID;
  int Parent;  // 0: none (NULL)
  const char* Name;
};

// The local folders node "2" with its folders.
const std::vector<TFolder> kFolders = {{2, 0, "Foldery lokalne"}, {5, 2, "Skrzynka odbiorcza"},
                                       {9, 5, "Archiwum"},        {7, 2, "Kosz"},
                                       {8, 2, "Wysłane"},         {12, 7, "Stare"}};

// The order counts: Fill passes its values by position, and MakeTable names the index fields by
// their numbers, 1 for the ID and 2 and 3 for parent and name.
std::vector<TFieldDescriptor> FolderFields() {
  return LayOut({Column("folder_id", dtInteger), Column("parent_folder", dtInteger),
                 Column("folder_name", dtString, 60)});
}

// Windows-1250 of a UTF-8 text.
std::string Cp1250(const char* Text) { return TDataSetModel::EncodeText(QString::fromUtf8(Text), 1250); }

// Texts are stored as Windows-1250 bytes, as the tree expects to find them. Ends on the first
// record in the table's order, which with a unique ID index is the lowest ID.
void Fill(TDataSet& Data, const std::vector<TFolder>& Folders) {
  for (const TFolder& folder : Folders) {
    Data.AppendRecord({TVariant(folder.ID), folder.Parent != 0 ? TVariant(folder.Parent) : TVariant::Null(),
                       TVariant(Cp1250(folder.Name))});
  }
  Data.First();
}

// The tree as IDs: "2[7[12] 5[9] 8]".
QString Shape(const QTreeWidget& Tree, QTreeWidgetItem* Parent = nullptr) {
  // A null Parent stands for the top level. Children are listed in the order shown, so comparing
  // shapes checks the sorting as well as the nesting; brackets appear just where a node has
  // children.
  QStringList parts;
  const int count = Parent != nullptr ? Parent->childCount() : Tree.topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* node = Parent != nullptr ? Parent->child(i) : Tree.topLevelItem(i);
    QString part = NodeID(node);
    if (node->childCount() > 0) part += "[" + Shape(Tree, node) + "]";
    parts << part;
  }
  return parts.join(' ');
}

// The folders table is filled and the window shown, but the tree has no data until a test calls
// Attach, so tests can add records or set handlers first.
class DBTreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTable("folders", true);
    Data = OpenTable("folders");
    Fill(*Data, kFolders);
    Source.SetDataSet(Data.get());
    Host.resize(260, 300);
    auto* layout = new QVBoxLayout(&Host);
    // A second control in the same window, for the tests in which the tree loses the focus.
    Other = new QLineEdit(&Host);
    layout->addWidget(Other);
    Tree = new TTestDBTree(&Host);
    layout->addWidget(Tree);
    // Watches the tree widget's own model through every rebuild, insertion and removal, and ends
    // the program on a broken model rule.
    Tester = std::make_unique<QAbstractItemModelTester>(Tree->model(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    Host.show();
    Host.activateWindow();
    // Keyboard focus works just in an active window; without this wait the focus tests would
    // depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Host));
    Tree->setFocus();
    // Exceptions that leave an event handler, such as a failed post after a drop, end up here as
    // texts for the tests to count.
    PreviousHandler = SetApplicationExceptionHandler([this](const std::exception& E) { Errors << E.what(); });
  }
  void TearDown() override {
    // The handler installed by SetUp captures this fixture and must not outlive it.
    SetApplicationExceptionHandler(PreviousHandler);
    Tester.reset();
  }

  // A folders table; the unique index on (parent, name) refuses two folders
  // of one name under one parent.
  void MakeTable(const std::string& Name, bool UniqueIDs) {
    const std::vector<TFieldDescriptor> fields = FolderFields();
    std::vector<TIndexDescriptor> indexes;
    // Without the indexes a table accepts repeated IDs, which one of the tree-building cases
    // needs.
    if (UniqueIDs) {
      indexes.push_back(IndexOn(fields, "", {1}, true));
      indexes.push_back(IndexOn(fields, "ByParentName", {2, 3}, true, true));
    }
    Folder.CreateTable(Name, fields, indexes);
  }
  // DirA unless told otherwise; a test passes DirB to play the other session.
  std::unique_ptr<TTableDataSet> OpenTable(const std::string& Name, TDataDirectory* Directory = nullptr) {
    auto data = std::make_unique<TTableDataSet>(Directory != nullptr ? Directory : Folder.DirA, Name);
    data->Open();
    return data;
  }
  void Attach(const QString& RootID = "2", TDBTreeOptions Options = kDefaultDBTreeOptions) {
    Tree->SetOptions(Options);
    Tree->SetTableIDField("folder_id");
    Tree->SetTableParentField("parent_folder");
    Tree->SetTableTextField("folder_name");
    Tree->SetRootID(RootID);
    // Comes last, so on a first attach the options, fields and root are in place when the tree
    // gets its records.
    Tree->SetDataSource(&Source);
  }

  // Null when the ID has no node. A rebuild replaces nodes, so the tests ask again instead of
  // keeping the pointer.
  QTreeWidgetItem* Node(const QString& ID) const { return Tree->FindNodeByID(ID); }
  QString CurrentID() const { return QString::fromStdString(Data->FieldByName("folder_id").AsString()); }
  // A field of a record read without moving the dataset ("" for NULL).
  std::string Stored(int ID, const char* Field) const {
    return Data->Lookup("folder_id", TVariant(ID), Field).AsString();
  }
  // Lookup gives NULL when no record matches, and the ID field itself is not NULL in a record that
  // exists.
  bool Exists(int ID) const { return !Data->Lookup("folder_id", TVariant(ID), "folder_id").IsNull(); }
  void Key(Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) { QTest::keyClick(Tree, K, Modifiers); }
  // Plays a whole drag with the left button held. The first move goes 2 pixels beyond the distance
  // at which a press turns into a drag, the second reaches the target, and the release drops.
  void DragTo(QTreeWidgetItem* Dragged, QPoint To) {
    Tree->SetSelected(Dragged);
    const QPoint from = OnLabel(*Tree, Dragged);
    Press(Tree->viewport(), from);
    MoveHeld(Tree->viewport(), from + QPoint(0, QApplication::startDragDistance() + 2));
    MoveHeld(Tree->viewport(), To);
    Release(Tree->viewport(), To);
  }

  // Members are destroyed from the bottom up: Host takes the tree with it before Source, the
  // dataset and the folder go.
  TEngineFolder Folder;
  std::unique_ptr<TTableDataSet> Data;
  TDataSource Source;
  QWidget Host;
  QLineEdit* Other = nullptr;
  TTestDBTree* Tree = nullptr;
  std::unique_ptr<QAbstractItemModelTester> Tester;
  TApplicationExceptionHandler PreviousHandler;
  QStringList Errors;
};

TEST_F(DBTreeViewTest, BuildsTheTreeFromTheRecords) {
  struct TCase {
    const char* What;
    std::vector<TFolder> Folders;
    const char* RootID;
    const char* Shape;
    int ClosedLoops;
    int RootsNotFound;
    // True in the cases that end with more than one top node, "7 5[9]" and "1[8] 3".
    bool ShowRoot;
  };
  // Siblings sort by text, so Kosz (7) comes before Skrzynka odbiorcza (5) and Wysłane (8).
  // Building goes down from the root, so records that point at themselves or at each other are not
  // reached and no loop is reported. In the last case 2 takes 5, 5 takes 7 and 7 takes the second
  // 5; going on would lead to 7 again, which counts as one closed loop.
  const std::vector<TCase> cases = {
      {"the root record with its folders in text order", kFolders, "2", "2[7[12] 5[9] 8]", 0, 0, false},
      {"no record is the root: its children are the top",
       {{5, 1, "Skrzynka"}, {7, 1, "Kosz"}, {9, 5, "Archiwum"}, {3, 0, "Inne"}},
       "1",
       "7 5[9]",
       0,
       1,
       true},
      {"the root and its child point at each other",
       {{2, 5, "Foldery lokalne"}, {5, 2, "Skrzynka"}},
       "2",
       "2[5]",
       1,
       0,
       false},
      {"a record that is its own parent never shows",
       {{1, 0, "Lokalne"}, {3, 3, "Sam"}, {4, 1, "Poczta"}},
       "",
       "1[4]",
       0,
       0,
       false},
      {"two records that point at each other never show",
       {{1, 0, "Lokalne"}, {4, 6, "Cztery"}, {6, 4, "Sześć"}, {8, 1, "Osiem"}},
       "",
       "1[8]",
       0,
       0,
       false},
      {"several top records show root lines",
       {{1, 0, "Lokalne"}, {3, 0, "Archiwa"}, {8, 1, "Osiem"}},
       "",
       "1[8] 3",
       0,
       0,
       true},
      {"a repeated ID becomes one node at most",
       {{2, 0, "Lokalne"}, {5, 2, "Pięć"}, {5, 7, "Pięć bis"}, {7, 5, "Siedem"}},
       "2",
       "2[5[7[5]]]",
       1,
       0,
       false},
  };
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "cases" + std::to_string(++table);
    MakeTable(name, false);
    std::unique_ptr<TTableDataSet> data = OpenTable(name);
    Fill(*data, c.Folders);
    // Detached before Source changes its dataset, so the tree does not build from the new records
    // with the settings of the previous case.
    Tree->SetDataSource(nullptr);
    Source.SetDataSet(data.get());
    int closedLoops = 0;
    int rootsNotFound = 0;
    // Set before Attach, because the tree is built and these events are raised inside it.
    Tree->OnClosedLoop = [&](TCustomTreeViewEx&) { ++closedLoops; };
    Tree->OnRootNotFound = [&](TCustomTreeViewEx&) { ++rootsNotFound; };
    Attach(c.RootID);
    EXPECT_EQ(Shape(*Tree), c.Shape);
    EXPECT_EQ(closedLoops, c.ClosedLoops);
    EXPECT_EQ(rootsNotFound, c.RootsNotFound);
    EXPECT_EQ(Tree->ShowRoot(), c.ShowRoot);
    // Undone before the iteration ends: the handlers refer to counters local to it, and Source
    // must leave the case's dataset before that is destroyed.
    Tree->SetDataSource(nullptr);
    Tree->OnClosedLoop = nullptr;
    Tree->OnRootNotFound = nullptr;
    Source.SetDataSet(Data.get());
  }
  // Without a parent field: a flat list in ID order.
  Attach("");
  Tree->SetTableParentField("");
  // IDs are compared as text, which puts "12" before "2".
  EXPECT_EQ(Shape(*Tree), "12 2 5 7 8 9");
}

TEST_F(DBTreeViewTest, SelectionAndDataSetFollowEachOtherIntoACollapsedBranch) {
  Attach();
  EXPECT_TRUE(Node("5")->isExpanded());  // the first build expands all
  Node("5")->setExpanded(false);
  Node("7")->setExpanded(false);
  // Moves the dataset, not the tree: the selection follows, and the collapsed branch of 5 opens to
  // show 9.
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(9), 0));
  EXPECT_EQ(Tree->Selected(), Node("9"));
  EXPECT_TRUE(Node("5")->isExpanded());
  EXPECT_TRUE(Tree->WhollyVisible(Node("9")));

  // Clicking a node moves the dataset, also into a collapsed branch.
  Node("7")->setExpanded(false);
  Press(Tree->viewport(), OnLabel(*Tree, Node("8")));
  Release(Tree->viewport(), OnLabel(*Tree, Node("8")));
  EXPECT_EQ(CurrentID(), "8");
  // The other direction: 12 lies in the collapsed branch of 7, and selecting it in the tree takes
  // the dataset there.
  Tree->SelectByID("12");
  EXPECT_EQ(CurrentID(), "12");
  EXPECT_EQ(Tree->Selected(), Node("12"));
  // Moving through the dataset with the keys' counterpart.
  Data->First();
  EXPECT_EQ(NodeID(Tree->Selected()), CurrentID());
}

TEST_F(DBTreeViewTest, ChangesByAnotherSessionRelabelOrRebuild) {
  Attach();
  Host.resize(260, 110);  // a few rows: the tree scrolls
  QCoreApplication::processEvents();
  // On a leaf: following the dataset expands nothing.
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(12), 0));
  Node("5")->setExpanded(false);
  // A collapsed branch and a top row other than the first make up the view state that has to
  // survive the rebuild further down.
  Tree->SetTopItem(Node("7"));
  ASSERT_EQ(NodeID(Tree->TopItem()), "7");
  // Kept for comparing addresses, which shows whether the refresh reused the nodes or made new
  // ones.
  std::vector<QTreeWidgetItem*> before;
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) before.push_back(*it);

  std::unique_ptr<TTableDataSet> other = OpenTable("folders", Folder.DirB);
  ASSERT_TRUE(other->Locate("folder_id", TVariant(9), 0));
  other->Edit();
  other->FieldByName("folder_name").SetAsString(Cp1250("Archiwum 2023"));
  other->Post();
  // Data does not see the other session's post until it refreshes, and the tree follows that
  // refresh.
  Data->Refresh();
  EXPECT_EQ(Node("9")->text(0), QString::fromUtf8("Archiwum 2023"));
  std::vector<QTreeWidgetItem*> after;
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) after.push_back(*it);
  EXPECT_EQ(after, before);  // the same nodes: relabelled, not rebuilt

  other->AppendRecord({TVariant(20), TVariant(7), TVariant(Cp1250("Śmieci"))});
  Data->Refresh();
  // A new record changes the structure, so this time the tree is rebuilt, yet 5 stays collapsed, 7
  // open and the top row where it was.
  EXPECT_EQ(Shape(*Tree), "2[7[12 20] 5[9] 8]");  // "Stare" before "Śmieci"
  EXPECT_FALSE(Node("5")->isExpanded());
  EXPECT_TRUE(Node("7")->isExpanded());
  EXPECT_EQ(NodeID(Tree->TopItem()), "7");
  EXPECT_EQ(Node("20")->text(0), QString::fromUtf8("Śmieci"));
}

TEST_F(DBTreeViewTest, RebuildFocusedOnlyWaitsForTheFocus) {
  Attach("2", kDefaultDBTreeOptions | dtRebuildFocusedOnly);
  Other->setFocus();
  // The rest of the test means something just while the tree is without focus.
  ASSERT_FALSE(Tree->Focused());
  std::unique_ptr<TTableDataSet> other = OpenTable("folders", Folder.DirB);
  other->AppendRecord({TVariant(30), TVariant(2), TVariant("Nowy")});
  Data->Refresh();
  // The dataset has the record already; the tree has put its rebuild off and remembers it as
  // pending.
  EXPECT_EQ(Node("30"), nullptr);
  EXPECT_TRUE(Tree->ReloadPending());
  Tree->Link().TableChanged();
  // Without the focus even an explicit notice starts no timer, as the waiting rebuild will cover
  // it.
  EXPECT_FALSE(Tree->TimerRunning(TCustomDBTreeView::kReloadTimer));
  // Getting the focus rebuilds at once: the node is there on the next line, with no event
  // processing between.
  Tree->setFocus();
  EXPECT_NE(Node("30"), nullptr);
  EXPECT_FALSE(Tree->ReloadPending());
}

TEST_F(DBTreeViewTest, TableChangedRefreshesWhenTheTreeIsIdle) {
  Attach();
  std::unique_ptr<TTableDataSet> other = OpenTable("folders", Folder.DirB);
  other->AppendRecord({TVariant(31), TVariant(5), TVariant("Faktury")});
  Data->Refresh();  // the dataset sees the record; the tree follows
  EXPECT_NE(Node("31"), nullptr);
  other->AppendRecord({TVariant(32), TVariant(5), TVariant("Umowy")});
  Data->Refresh();
  EXPECT_NE(Node("32"), nullptr);

  // Told of a change, the tree refreshes from its 500 ms timer; a label edit
  // asked for meanwhile starts after that refresh.
  Tree->SetSelected(Node("9"));
  Tree->Link().TableChanged();
  ASSERT_TRUE(Tree->TimerRunning(TCustomDBTreeView::kReloadTimer));
  // False here means put off, not refused: the tree keeps the request and starts the edit after
  // the reload, so the editor does not sit on a node about to change.
  EXPECT_FALSE(Tree->EditNode(Node("9")));
  EXPECT_TRUE(Tree->TimerRunning(TCustomDBTreeView::kReloadTimer));
  // Fired by hand, which spares the test the 500 ms.
  Tree->TimerFired(TCustomDBTreeView::kReloadTimer);
  EXPECT_FALSE(Tree->ReloadPending());
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Tree->Selected(), Node("9"));

  // While a label is edited the timer waits.
  Tree->Link().TableChanged();
  Tree->TimerFired(TCustomDBTreeView::kReloadTimer);
  // The timer has fired but must run on, or the pending reload would be forgotten once the editor
  // closes.
  EXPECT_TRUE(Tree->TimerRunning(TCustomDBTreeView::kReloadTimer));
  EXPECT_TRUE(Tree->ReloadPending());
  // Esc cancels the record's edit too, which lets the next timer event do the reload.
  TypeLabel("", Qt::Key_Escape);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  Tree->TimerFired(TCustomDBTreeView::kReloadTimer);
  EXPECT_FALSE(Tree->TimerRunning(TCustomDBTreeView::kReloadTimer));
  EXPECT_FALSE(Tree->ReloadPending());
}

TEST_F(DBTreeViewTest, InsertTypingAndEnterPostTheRecordAndEscDropsIt) {
  Attach();
  const int count = Data->RecordCount();
  Tree->SetSelected(Node("9"));
  Key(Qt::Key_Insert);  // a sibling of 9: under 5
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(Data->State(), TDataSetState::dsInsert);
  // The largest ID is 12, so the new node gets 13. It is in the tree while its record is still
  // unposted.
  EXPECT_EQ(NodeID(Tree->Selected()), "13");
  EXPECT_EQ(Tree->Selected()->parent(), Node("5"));
  TypeLabel("Ważne", Qt::Key_Return);
  EXPECT_FALSE(Tree->IsEditing());
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Data->RecordCount(), count + 1);
  EXPECT_EQ(Stored(13, "parent_folder"), "5");
  EXPECT_EQ(Stored(13, "folder_name"), Cp1250("Ważne"));
  EXPECT_EQ(Node("13")->text(0), QString::fromUtf8("Ważne"));

  // As a child, dropped with Esc: no node, no record.
  Tree->SetSelected(Node("8"));
  // With Ctrl the new node goes under the selected one instead of beside it.
  Key(Qt::Key_Insert, Qt::ControlModifier);
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(Tree->Selected()->parent(), Node("8"));
  TypeLabel("Nie", Qt::Key_Escape);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Data->RecordCount(), count + 1);
  // 14 is the ID the dropped node would have had, with 13 now taken.
  EXPECT_EQ(Node("14"), nullptr);
  EXPECT_EQ(Node("8")->childCount(), 0);
  EXPECT_EQ(Tree->Selected(), Node("8"));
  // "Ważne" sorts after "Archiwum", so 13 stands behind 9.
  EXPECT_EQ(Shape(*Tree), "2[7[12] 5[9 13] 8]");
}

TEST_F(DBTreeViewTest, ALabelEditLeftForAnotherControlResumesWithTheFocus) {
  Attach();
  Tree->SetSelected(Node("8"));
  Key(Qt::Key_Insert);
  ASSERT_TRUE(Tree->IsEditing());
  // While a label is edited the focus is on its line editor. The text goes in without a closing
  // key, so the editor is still open when the focus leaves.
  qobject_cast<QLineEdit*>(QApplication::focusWidget())->insert("Robocze");
  // Leaving closes the editor but neither posts nor cancels: the text moves into the record, which
  // stays in insert state.
  Other->setFocus();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Tree->IsEditing());
  // The text is in the record, which waits in insert state.
  EXPECT_EQ(Data->State(), TDataSetState::dsInsert);
  EXPECT_EQ(Data->FieldByName("folder_name").AsString(), "Robocze");
  EXPECT_EQ(Node("13")->text(0), "Robocze");
  // The unfinished insert makes the returning focus open the editor again, with the text from the
  // record.
  Tree->setFocus();
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(Tree->EditorText(), "Robocze");
  // An empty text types nothing, so Return posts "Robocze" as it stands in the editor.
  TypeLabel("", Qt::Key_Return);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(13, "folder_name"), "Robocze");
  EXPECT_EQ(Stored(13, "parent_folder"), "2");
}

TEST_F(DBTreeViewTest, ALabelEditEditsAndPostsTheRecord) {
  Attach();
  Tree->SetSelected(Node("7"));
  Key(Qt::Key_F2);
  ASSERT_TRUE(Tree->IsEditing());
  // The record goes into edit state when the editor opens, not when the label is accepted.
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  TypeLabel("Śmietnik", Qt::Key_Return);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(7, "folder_name"), Cp1250("Śmietnik"));

  Key(Qt::Key_F2);
  TypeLabel("Nic", Qt::Key_Escape);
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Stored(7, "folder_name"), Cp1250("Śmietnik"));
  // Esc has to bring the label back as well as the record, or the tree would show a text the table
  // does not hold.
  EXPECT_EQ(Node("7")->text(0), QString::fromUtf8("Śmietnik"));

  // The root under dtRootItemReadOnly is not edited.
  Tree->SetSelected(Node("2"));
  Key(Qt::Key_F2);
  EXPECT_FALSE(Tree->IsEditing());
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
}

TEST_F(DBTreeViewTest, AnInsertStartedOnTheDataSetBecomesTheTreesOwn) {
  Attach("2", kDefaultDBTreeOptions | dtFocusOnEdit);
  Other->setFocus();
  // Selecting 12 also moves the dataset there, and so decides where the new record goes: beside
  // 12, under 7.
  Tree->SetSelected(Node("12"));
  Data->Insert();
  EXPECT_EQ(Data->State(), TDataSetState::dsInsert);
  // dtFocusOnEdit pulls the focus over from the other control; the editor then opens without a key
  // pressed in the tree.
  EXPECT_TRUE(Tree->Focused());
  ASSERT_TRUE(Tree->IsEditing());
  EXPECT_EQ(NodeID(Tree->Selected()), "13");
  // The tree has given the record its ID although the insert did not start there.
  EXPECT_EQ(CurrentID(), "13");
  TypeLabel("Zeszłoroczne", Qt::Key_Return);
  EXPECT_EQ(Stored(13, "parent_folder"), "7");
  EXPECT_EQ(Stored(13, "folder_name"), Cp1250("Zeszłoroczne"));
}

TEST_F(DBTreeViewTest, DraggingANodeStoresTheTargetsID) {
  Attach();
  // The space to the right of the label counts as the node too. The drop posts by itself, so the
  // new parent can be read back at once.
  DragTo(Node("9"), RightOf(*Tree, Node("7")));
  EXPECT_EQ(Stored(9, "parent_folder"), "7");
  EXPECT_EQ(Shape(*Tree), "2[7[9 12] 5 8]");  // sorted by text under 7
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Tree->Selected(), Node("9"));
  // The moved record is in the snapshot: nothing is rebuilt afterwards.
  QTreeWidgetItem* nine = Node("9");
  Tree->ReloadTree();
  // The same address: the reload found the records equal to its snapshot and left the nodes alone.
  EXPECT_EQ(Node("9"), nine);
}

TEST_F(DBTreeViewTest, WithoutRootIDADropOnEmptySpaceStoresNull) {
  Attach("", kDefaultDBTreeOptions & ~dtRootItemReadOnly);
  // Needs both an empty root ID and a root that may be changed; without this flag a drop on empty
  // space would not make a top node.
  ASSERT_TRUE(Tree->Flags() & teDropToRoot);
  const QPoint below(100, Tree->viewport()->height() - 5);
  // The point has to lie below the last node, or the drop would land on a folder.
  ASSERT_EQ(Tree->NodeAt(below), nullptr);
  DragTo(Node("12"), below);
  EXPECT_EQ(Stored(12, "parent_folder"), "");
  // A NULL also reads as "", so the line above alone would not prove that NULL was stored.
  EXPECT_TRUE(Data->Lookup("folder_id", TVariant(12), "parent_folder").IsNull());
  EXPECT_EQ(Shape(*Tree), "2[7 5[9] 8] 12");
}

TEST_F(DBTreeViewTest, AFailedPostLeavesTheTreeAsStored) {
  // A second "Archiwum" under 7 breaks the unique (parent, name) index.
  Data->AppendRecord({TVariant(40), TVariant(7), TVariant("Archiwum")});
  Attach();
  ASSERT_EQ(Shape(*Tree), "2[7[40 12] 5[9] 8]");
  DragTo(Node("9"), RightOf(*Tree, Node("7")));
  // The refused post surfaces once, through the application's exception handler, because the drop
  // is handled inside an event.
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_EQ(Stored(9, "parent_folder"), "5");
  EXPECT_EQ(Shape(*Tree), "2[7[40 12] 5[9] 8]");
  // The failed edit is cancelled, not left open, so the record keeps parent 5 and the dataset can
  // move again.
  EXPECT_EQ(Data->State(), TDataSetState::dsBrowse);
}

TEST_F(DBTreeViewTest, NextIDIsOneMoreThanTheLargestNumber) {
  struct TCase {
    const char* What;
    std::vector<TFolder> Folders;
    const char* Next;
  };
  // The first case tells numbers from text: as text "2" is larger than "10" and the next ID would
  // be 3. With no records, counting starts at 0.
  const std::vector<TCase> cases = {
      {"1, 2 and 10", {{1, 0, "a"}, {2, 1, "b"}, {10, 1, "c"}}, "11"},
      {"no records", {}, "0"},
      {"the mail folders", kFolders, "13"},
  };
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = "ids" + std::to_string(++table);
    MakeTable(name, true);
    std::unique_ptr<TTableDataSet> data = OpenTable(name);
    Fill(*data, c.Folders);
    Source.SetDataSet(data.get());
    Attach("");
    QString id;
    Tree->GetNextID(id);
    EXPECT_EQ(id, c.Next);
    // Source outlives the loop's dataset, so it goes back to the fixture's before that one is
    // destroyed.
    Source.SetDataSet(Data.get());
  }
  // A handler's answer takes the place of the computed ID.
  Tree->OnGetNextID = [](TCustomDBTreeView&, TDataSet&) { return QString("777"); };
  QString id;
  Tree->GetNextID(id);
  EXPECT_EQ(id, "777");
}

TEST_F(DBTreeViewTest, DeletingAParentAsksPerRecordAndDeletesBottomUp) {
  std::vector<std::string> deleted;
  // Records the order in which the table loses its records, which the final shape of the tree
  // would not show.
  Data->BeforeDelete = [&](TDataSet& D) { deleted.push_back(D.FieldByName("folder_id").AsString()); };
  Attach();
  // One answer for each expected question, for 9 and for 5. It has to exist before the key is
  // pressed, as the boxes are modal.
  TBoxResponder boxes({QMessageBox::Ok, QMessageBox::Ok});
  Tree->SetSelected(Node("5"));
  Key(Qt::Key_Delete);
  EXPECT_EQ(boxes.Texts, QStringList({"Delete record ?", "Delete record ?"}));
  // Children go first, so at no time does a record point at a parent that is already deleted.
  EXPECT_EQ(deleted, (std::vector<std::string>{"9", "5"}));
  EXPECT_FALSE(Exists(9));
  EXPECT_FALSE(Exists(5));
  EXPECT_EQ(Shape(*Tree), "2[7[12] 8]");
  // The selection passes to the next sibling, and the dataset goes with it.
  EXPECT_EQ(Tree->Selected(), Node("8"));
  EXPECT_EQ(CurrentID(), "8");
}

TEST_F(DBTreeViewTest, DeletesStartedOnTheDataSet) {
  Attach();
  // The root under dtRootItemReadOnly: aborted silently.
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(2), 0));
  // Caught by hand instead of with EXPECT_THROW, so that the text of the exception can be checked
  // as well.
  try {
    Data->Delete();
    ADD_FAILURE() << "the delete went on";
  } catch (const EAbort& e) {
    EXPECT_STREQ(e.what(), "RootItem is ReadOnly");
  }
  EXPECT_TRUE(Exists(2));

  // A parent: the tree's own confirmed deletion, then a silent abort.
  TBoxResponder boxes({QMessageBox::Ok, QMessageBox::Ok});
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(7), 0));
  // The tree deletes 12 and 7 itself while the dataset is about to delete. The abort then stops
  // the dataset's own deletion, which would otherwise take whichever record is current by then.
  EXPECT_THROW(Data->Delete(), EAbort);
  EXPECT_EQ(boxes.Texts.size(), 2);
  EXPECT_FALSE(Exists(12));
  EXPECT_FALSE(Exists(7));
  EXPECT_EQ(Shape(*Tree), "2[5[9] 8]");

  // A leaf with a cancelled question stays.
  boxes.SetAnswers({QMessageBox::Cancel});
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(8), 0));
  // Cancelling also ends in EAbort, so a caller of Delete learns that the record is still there.
  EXPECT_THROW(Data->Delete(), EAbort);
  EXPECT_TRUE(Exists(8));

  // Without dtConfirmDelete a leaf goes the dataset's way; its node follows.
  Tree->SetOptions(kDefaultDBTreeOptions & ~dtConfirmDelete);
  ASSERT_TRUE(Data->Locate("folder_id", TVariant(9), 0));
  Data->Delete();
  EXPECT_FALSE(Exists(9));
  EXPECT_EQ(Shape(*Tree), "2[5 8]");
  // Counted over the whole test: two questions for the parent and one for the cancelled leaf, so
  // the last deletion asked nothing.
  EXPECT_EQ(boxes.Texts.size(), 3);
}

TEST_F(DBTreeViewTest, ClosingTheDataSetEmptiesTheTree) {
  Attach();
  EXPECT_GT(Tree->topLevelItemCount(), 0);
  Data->Close();
  EXPECT_EQ(Tree->topLevelItemCount(), 0);
  // The snapshot goes with the nodes, so reopening has nothing to compare with and builds the tree
  // afresh.
  EXPECT_EQ(Tree->Snapshot(), nullptr);
  Data->Open();
  EXPECT_EQ(Shape(*Tree), "2[7[12] 5[9] 8]");
  // Taking the dataset away from the source empties the tree just as closing it does.
  Source.SetDataSet(nullptr);
  EXPECT_EQ(Tree->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace vl
