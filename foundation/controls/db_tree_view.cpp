// TCustomDBTreeView: properties, the snapshot refresh and the tree build
// (contract in db_tree_view.h; following and driving the dataset in
// db_tree_view_dataset.cpp).
#include "foundation/controls/db_tree_view.h"

#include <QTreeWidgetItemIterator>

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/controls/dataset_model.h"

namespace vl {

using orvane::TDataSet;
using orvane::TDataSetState;
using orvane::TField;

// The type tag is tested before the static_cast, so a plain item or null gives an empty ID and
// callers can pass the result of a failed lookup straight in.
QString NodeID(const QTreeWidgetItem* Node) {
  if (Node == nullptr || Node->type() != TTreeIDNode::kType) return {};
  return static_cast<const TTreeIDNode*>(Node)->ID;
}

void GetTreeNodeID(const TCustomTreeViewEx* Tree, const QTreeWidgetItem* Node, QString& ID) {
  ID = Tree != nullptr && Node != nullptr && Node->treeWidget() == Tree ? NodeID(Node) : QString();
}

TCustomDBTreeView::TCustomDBTreeView(QWidget* Parent)
    : TCustomTreeViewEx(Parent), Link_(std::make_unique<TTreeViewLink>(*this)) {
  // Options_ already holds the default, so this call is made for its other effect: it hands the
  // matching flags to the base view. RootID_ is still empty here, so teDropToRoot is among them.
  SetOptions(kDefaultDBTreeOptions);
}

TCustomDBTreeView::~TCustomDBTreeView() {
  // The link holds a reference to this tree, so it goes first.
  Link_.reset();
  Snapshot_.reset();
}

// ---- properties ----

void TCustomDBTreeView::SetDataSource(orvane::TDataSource* Source) { Link_->SetDataSource(Source); }

// Slot is one of the field-name members. RebuildForced_ is needed because comparing snapshots read
// through different fields says nothing useful; it stays set until ApplySnapshot uses it, even if
// this refresh is turned away.
void TCustomDBTreeView::SetFieldName(QString& Slot, const QString& Name) {
  if (Name == Slot) return;
  Slot = Name;
  RebuildForced_ = true;
  ReloadTree();
}

void TCustomDBTreeView::SetTableIDField(const QString& Name) { SetFieldName(IDFieldName_, Name); }
void TCustomDBTreeView::SetTableParentField(const QString& Name) { SetFieldName(ParentFieldName_, Name); }
void TCustomDBTreeView::SetTableTextField(const QString& Name) { SetFieldName(TextFieldName_, Name); }

void TCustomDBTreeView::SetRootID(const QString& Value) {
  if (Value == RootID_) return;
  RootID_ = Value;
  // Without an active link there are no nodes to rebuild; the new root takes effect when the link
  // opens.
  if (!LinkActive()) return;
  RebuildForced_ = true;
  ReloadTree();
}

void TCustomDBTreeView::SetOptions(TDBTreeOptions Value) {
  // Only switching dtSynchronizeDataSet on moves the dataset, to the record of the selected node;
  // setting it again leaves the dataset where it is.
  if ((Value & dtSynchronizeDataSet) != 0 && (Options_ & dtSynchronizeDataSet) == 0 && Selected() != nullptr) {
    MoveDataSetToID(NodeID(Selected()));
  }
  Options_ = Value;
  // Only options with a counterpart in the base view are listed; the others are read from Options_
  // where they matter. For example, dtAllowDelete with dtAutoExpand yields teAllowDelete alone
  // from this table.
  static constexpr std::pair<TDBTreeOption, TTreeViewExFlag> kFlagOf[] = {
      {dtAllowDelete, teAllowDelete},         {dtAllowInsert, teAllowInsert},
      {dtAutoDragMove, teAutoDragMove},       {dtConfirmDelete, teConfirmDelete},
      {dtInsertAsChild, teInsertAsChild},     {dtMouseMoveSelect, teMouseMoveSelect},
      {dtRootItemReadOnly, teRootItemReadOnly},
  };
  TTreeViewExFlags flags = 0;
  for (const auto& [option, flag] : kFlagOf) {
    if ((Value & option) != 0) flags |= flag;
  }
  // Decided now; a later RootID leaves it as it is.
  if (RootID_.isEmpty()) flags |= teDropToRoot;
  SetFlags(flags);
}

// ---- the dataset's fields and texts ----

TField* TCustomDBTreeView::FieldNamed(const QString& Name) const {
  TDataSet* dataSet = DataSet();
  // A null result is an ordinary answer here: FieldText turns it into an empty text, so a tree
  // without a parent field reads empty parent IDs.
  if (dataSet == nullptr || Name.isEmpty()) return nullptr;
  return &dataSet->FieldByName(Name.toStdString());
}

QString TCustomDBTreeView::Decode(const std::string& Text) const {
  TDataSet* dataSet = DataSet();
  // Encode falls back to the same code page, so that both directions agree when there is no
  // dataset.
  return TDataSetModel::DecodeText(Text, dataSet != nullptr ? dataSet->CodePage() : 1250);
}

std::string TCustomDBTreeView::Encode(const QString& Text) const {
  TDataSet* dataSet = DataSet();
  return TDataSetModel::EncodeText(Text, dataSet != nullptr ? dataSet->CodePage() : 1250);
}

QString TCustomDBTreeView::FieldText(TField* Field) const { return Field != nullptr ? Decode(Field->Text()) : QString(); }

bool TCustomDBTreeView::DataSetEditing() const {
  TDataSet* dataSet = DataSet();
  return dataSet != nullptr &&
         (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
}

// Callers that get false leave ReloadPending_ set, and focusInEvent runs the reload later.
bool TCustomDBTreeView::MayRefreshNow() const { return (Options_ & dtRebuildFocusedOnly) == 0 || Focused(); }

// ---- finding nodes ----

QTreeWidgetItem* TCustomDBTreeView::FindNodeByID(const QString& ID) const {
  // The iterator takes a non-const tree, hence the cast; nothing is changed. The scan is linear,
  // and an empty ID matches the first item without an ID.
  for (QTreeWidgetItemIterator it(const_cast<TCustomDBTreeView*>(this)); *it != nullptr; ++it) {
    if (NodeID(*it) == ID) return *it;
  }
  return nullptr;
}

void TCustomDBTreeView::SelectByID(const QString& ID) {
  if (QTreeWidgetItem* node = FindNodeByID(ID)) SetSelected(node);
}

void TCustomDBTreeView::ReloadTree() {
  // Set before the call because RefreshTree may return early; the mark then keeps the request
  // alive.
  ReloadPending_ = true;
  RefreshTree();
}

// ---- refresh ----

void TCustomDBTreeView::RefreshTree() {
  // These resets happen even when the refresh is turned away below. A rebuild destroys the nodes,
  // so no remembered node may outlive this point.
  ForgetRightClickNode();
  StopTimers();
  PendingDeleteID_.reset();
  TDataSet* dataSet = DataSet();
  // Reading the records moves the dataset's cursor, so it is done in dsBrowse only. An empty
  // parent field name is allowed and gives a flat list.
  if (IDFieldName_.isEmpty() || TextFieldName_.isEmpty() || dataSet == nullptr || !LinkActive() ||
      dataSet->Loading() || Refreshing_ || NestCount() > 0 || dataSet->State() != TDataSetState::dsBrowse) {
    return;
  }
  // Cleared before the read: LinkTableChanged sets it again even during a refresh, so a table
  // change reported meanwhile still leads to another reload.
  ReloadPending_ = false;
  setUpdatesEnabled(false);
  dataSet->DisableControls();
  Refreshing_ = true;
  // Runs on success and on failure. Controls are enabled while Refreshing_ is still true, so
  // LinkDataSetChanged ignores a notification raised by that.
  auto finish = [&] {
    dataSet->EnableControls();
    Refreshing_ = false;
    // What the tree did to the dataset during the refresh is in the snapshot.
    OwnChange_ = false;
    setUpdatesEnabled(true);
  };
  try {
    ApplySnapshot(TakeSnapshot(*dataSet));
  } catch (...) {
    finish();
    EditAfterRefresh_ = false;
    throw;
  }
  finish();
  MakeVisible(Selected());
  // Cleared before the edit starts, because BeginLabelEdit may set it again to queue another
  // attempt.
  if (EditAfterRefresh_) {
    EditAfterRefresh_ = false;
    EditNode(Selected());
  }
}

std::unique_ptr<TTVRecordList> TCustomDBTreeView::TakeSnapshot(TDataSet& DataSet) {
  TField* idField = IDField();
  TField* textField = TextField();
  TField* parentField = ParentField();
  auto fresh = std::make_unique<TTVRecordList>();
  const orvane::TBookmark mark = DataSet.Bookmark();
  // Called on both ways out, so the dataset returns to the record it was on, unless there was none
  // or its bookmark no longer holds.
  auto goBack = [&] {
    if (!mark.empty() && DataSet.BookmarkValid(mark)) DataSet.GotoBookmark(mark);
  };
  try {
    DataSet.First();
    while (!DataSet.Eof()) {
      fresh->Add(FieldText(idField), FieldText(parentField), FieldText(textField));
      DataSet.Next();
    }
  } catch (...) {
    goBack();
    throw;
  }
  goBack();
  // Sorting is switched on after the last Add and before anyone searches the list.
  fresh->SetSorted(true);
  return fresh;
}

void TCustomDBTreeView::ApplySnapshot(std::unique_ptr<TTVRecordList> Fresh) {
  // A difference of 1 means new texts only, 2 or more a new structure. With 0 the tree stays as it
  // is, provided its first top node carries RootID_.
  const int difference = RebuildForced_ ? 2 : Fresh->Compare(Snapshot_.get());
  RebuildForced_ = false;
  if (difference == 1) {
    Relabel(*Fresh);
  } else if (difference >= 2 || (topLevelItemCount() > 0 && NodeID(topLevelItem(0)) != RootID_)) {
    FullRebuild(*Fresh);
  }
  // Replaced last, because FullRebuild and RestoreExpanded still read the expanded states from the
  // previous snapshot.
  Snapshot_ = std::move(Fresh);
}

void TCustomDBTreeView::Relabel(TTVRecordList& Fresh) {
  for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
    int index = 0;
    if (Fresh.Find(NodeID(*it), index) && (*it)->text(0) != Fresh.Items(index).Text) {
      (*it)->setText(0, Fresh.Items(index).Text);
    }
  }
}

void TCustomDBTreeView::ClearTree() {
  const TChangeLock lock(*this);
  clear();
}

void TCustomDBTreeView::FollowAutoShowRoot() {
  if ((Options_ & dtAutoShowRoot) != 0) SetShowRoot(topLevelItemCount() > 1);
}

// ---- full rebuild ----

void TCustomDBTreeView::FullRebuild(TTVRecordList& Fresh) {
  const bool autoExpand = (Options_ & dtAutoExpand) != 0;
  // IDs are kept instead of pointers, since clear() destroys the nodes. An empty tree falls back
  // to RootID_.
  QTreeWidgetItem* top = TopItem();
  const QString topID = top != nullptr ? NodeID(top) : RootID_;
  const QString selectedID = Selected() != nullptr ? NodeID(Selected()) : RootID_;
  // The expanded states go into the previous snapshot, under each node's ID.
  if (Snapshot_) {
    // Each entry first gets the default, then nodes with children overwrite it. With dtAutoExpand
    // a collapsed parent therefore stays collapsed, while a leaf that gains its first child opens.
    for (int i = 0; i < Snapshot_->Count(); ++i) Snapshot_->Items(i).Expanded = autoExpand;
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
      int index = 0;
      if ((*it)->childCount() > 0 && Snapshot_->Find(NodeID(*it), index)) {
        Snapshot_->Items(index).Expanded = (*it)->isExpanded();
      }
    }
  }
  const bool sorting = isSortingEnabled();
  {
    const TChangeLock lock(*this);
    clear();
    // With sorting off, nodes stay in the order in which they are added while the tree is built.
    if (sorting) setSortingEnabled(false);
    // Each record becomes one node at most, even when IDs repeat.
    std::unordered_set<const TTvRecordInfo*> placed;
    auto addTop = [&](TTvRecordInfo& Entry) {
      placed.insert(&Entry);
      TTreeIDNode* node = AddNode(nullptr, Entry.Text, Entry.ID);
      if (!ParentFieldName_.isEmpty()) {
        // Depth first: a node's subtree is complete before its next sibling's.
        std::vector<QTreeWidgetItem*> pending{node};
        while (!pending.empty()) {
          QTreeWidgetItem* parent = pending.back();
          pending.pop_back();
          const QString parentID = NodeID(parent);
          std::vector<QTreeWidgetItem*> added;
          int index = 0;
          // The loop relies on records with the same ParentID standing side by side in
          // ParentItems, starting at the index found.
          if (Fresh.FindParent(parentID, index)) {
            for (; index < Fresh.ParentCount() && Fresh.ParentItems(index).ParentID == parentID; ++index) {
              TTvRecordInfo& child = Fresh.ParentItems(index);
              // Without this test a loop would be followed for ever. With RootID 2, record 2 under
              // 3 and record 3 under 2, node 2 gets child 3, and under 3 record 2 is refused. The
              // insert comes last, so records refused by the first two tests are not marked as
              // placed.
              if (child.ID == RootID_ || child.ID == parentID || !placed.insert(&child).second) {
                if (OnClosedLoop) OnClosedLoop(*this);
                continue;
              }
              added.push_back(AddNode(parent, child.Text, child.ID));
            }
          }
          // Pushed in reverse so that the first child is popped first: children A and B leave B, A
          // on the stack, and A's subtree is built before B's.
          pending.insert(pending.end(), added.rbegin(), added.rend());
        }
      }
    };
    int tops = 0;
    int index = 0;
    if (ParentFieldName_.isEmpty()) {
      for (int i = 0; i < Fresh.Count(); ++i) addTop(Fresh.Items(i));
    } else if (!RootID_.isEmpty() && Fresh.Find(RootID_, index)) {
      addTop(Fresh.Items(index));
      if ((Options_ & dtAutoShowRoot) != 0) SetShowRoot(false);
    } else if (!RootID_.isEmpty()) {
      // An empty dataset is not reported as a missing root.
      if (Fresh.Count() > 0) {
        if (OnRootNotFound) OnRootNotFound(*this);
        std::vector<TTvRecordInfo*> roots;
        if (Fresh.FindParent(RootID_, index)) {
          for (; index < Fresh.ParentCount() && Fresh.ParentItems(index).ParentID == RootID_; ++index) {
            roots.push_back(&Fresh.ParentItems(index));
          }
        }
        for (TTvRecordInfo* root : roots) addTop(*root);
        tops = static_cast<int>(roots.size());
        if ((Options_ & dtAutoShowRoot) != 0) SetShowRoot(tops >= 2);
      }
    } else {
      std::vector<TTvRecordInfo*> roots;
      for (int i = 0; i < Fresh.Count(); ++i) {
        int parent = 0;
        // A parent ID that names no record makes a top node, whether it is empty or dangling. With
        // records 1 (no parent), 2 (parent 1) and 7 (parent 9, absent), the tops are 1 and 7, so
        // the root is shown.
        if (!Fresh.Find(Fresh.Items(i).ParentID, parent)) roots.push_back(&Fresh.Items(i));
      }
      for (TTvRecordInfo* root : roots) addTop(*root);
      tops = static_cast<int>(roots.size());
      if ((Options_ & dtAutoShowRoot) != 0) SetShowRoot(tops >= 2);
    }
    RestoreExpanded();
    if (sorting) setSortingEnabled(true);
  }
  SetTopItem(FindNodeByID(topID));
  if ((Options_ & dtSynchronizeDataSet) != 0) {
    // When synchronizing, the dataset's current record decides the selection. Only if it has no
    // node does the dataset move instead, to the selected or topmost node.
    if (SelectCurrentRecordNode() == nullptr) {
      if (Selected() == nullptr) SetSelected(TopItem());
      if (Selected() != nullptr) MoveDataSetToID(NodeID(Selected()));
    }
  } else {
    QTreeWidgetItem* node = FindNodeByID(selectedID);
    SetSelected(node != nullptr ? node : TopItem());
  }
}

void TCustomDBTreeView::RestoreExpanded() {
  const bool autoExpand = (Options_ & dtAutoExpand) != 0;
  for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
    if ((*it)->childCount() == 0) continue;
    int index = 0;
    // Snapshot_ is still the previous one here; a node it does not know, or a first build, follows
    // dtAutoExpand.
    const bool known = Snapshot_ && Snapshot_->Find(NodeID(*it), index);
    (*it)->setExpanded(known ? Snapshot_->Items(index).Expanded : autoExpand);
  }
}

QTreeWidgetItem* TCustomDBTreeView::SelectCurrentRecordNode() {
  const QString id = CurrentID();
  QTreeWidgetItem* node = FindNodeByID(id);
  if (node == nullptr) return nullptr;
  SetSelected(node);
  return FindNodeByID(id);  // selecting may have rebuilt the tree
}

}  // namespace vl
