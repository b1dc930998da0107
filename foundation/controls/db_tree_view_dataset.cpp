// TCustomDBTreeView: following the dataset's notifications and driving the
// dataset from the tree's edits (contract in db_tree_view.h).
#include <QFocusEvent>
#include <QKeyEvent>

#include <cstdint>
#include <exception>
#include <limits>

#include "dbengine/sql/exception_handling.h"
#include "foundation/controls/db_tree_view.h"

namespace vl {

using orvane::TDataSet;
using orvane::TDataSetState;
using orvane::TField;

// ---- the link ----

void TTreeViewLink::ActiveChanged() {
  // The inherited handler runs first, here and in the before and after overrides below; the tree
  // then reacts to the state it leaves.
  TECDataLink::ActiveChanged();
  Tree_.LinkActiveChanged();
}

void TTreeViewLink::DataSetChanged() { Tree_.LinkDataSetChanged(); }
// A scroll only moves the selection; unlike DataSetChanged it does not mark a reload.
void TTreeViewLink::DataSetScrolled(int /*Distance*/) { Tree_.SyncFromDataSet(); }
void TTreeViewLink::RecordChanged(TField* Field) { Tree_.LinkRecordChanged(Field); }
void TTreeViewLink::EditingChanged() { Tree_.LinkEditingChanged(); }
void TTreeViewLink::TableChanged() { Tree_.LinkTableChanged(); }

void TTreeViewLink::DataSetBeforePost(TDataSet& DataSet) {
  TECDataLink::DataSetBeforePost(DataSet);
  Tree_.DataSetBeforePost();
}

void TTreeViewLink::DataSetAfterPost(TDataSet& DataSet) {
  TECDataLink::DataSetAfterPost(DataSet);
  Tree_.DataSetAfterPost();
}

void TTreeViewLink::DataSetAfterCancel(TDataSet& DataSet) {
  TECDataLink::DataSetAfterCancel(DataSet);
  Tree_.DataSetAfterCancel();
}

void TTreeViewLink::DataSetBeforeDelete(TDataSet& DataSet) {
  TECDataLink::DataSetBeforeDelete(DataSet);
  Tree_.DataSetBeforeDelete();
}

void TTreeViewLink::DataSetAfterDelete(TDataSet& DataSet) {
  TECDataLink::DataSetAfterDelete(DataSet);
  Tree_.DataSetAfterDelete();
}

void TTreeViewLink::DataSetBeforeEdit(TDataSet& DataSet) {
  TECDataLink::DataSetBeforeEdit(DataSet);
  // This is the last moment for a pending reload: RefreshTree works in dsBrowse only, so once the
  // edit has begun it would have to wait for its end.
  Tree_.PendingReloadCheck();
}

void TTreeViewLink::DataSetBeforeInsert(TDataSet& DataSet) {
  TECDataLink::DataSetBeforeInsert(DataSet);
  Tree_.PendingReloadCheck();
}

// ---- following the dataset ----

void TCustomDBTreeView::LinkActiveChanged() {
  if (LinkActive()) {
    RefreshTree();
    return;
  }
  StopTimers();
  ClearTree();
  ForgetRightClickNode();
  // Marks left from the closed dataset would otherwise act on the next one opened, for instance by
  // starting a label edit after its first refresh.
  Refreshing_ = ReloadPending_ = RebuildForced_ = false;
  DataSetEditingMark_ = DataSetInsertingMark_ = EditAfterRefresh_ = false;
  TextRefreshPending_ = OwnChange_ = RefreshAfterPost_ = false;
  PendingDeleteID_.reset();
  Snapshot_.reset();
}

void TCustomDBTreeView::LinkDataSetChanged() {
  if (Refreshing_) return;  // the refresh's own reading
  // OwnChange_ is good for one notification. MoveDataSetToID and LinkRecordChanged set it so that
  // their own effect is not taken for a change made elsewhere.
  if (OwnChange_) {
    OwnChange_ = false;
    return;
  }
  ReloadPending_ = true;
  SyncFromDataSet();
}

void TCustomDBTreeView::SyncFromDataSet() {
  // While the tree is busy it does not follow the dataset. A reload marked before this return
  // stays marked and runs later.
  if (NestCount() > 0 || Refreshing_ || IsEditing() || PendingDeleteID_) return;
  // The refresh comes before the selection, so that a record added elsewhere has its node by the
  // time it is looked up.
  if (ReloadPending_ && MayRefreshNow()) RefreshTree();
  if ((Options_ & dtSynchronizeDataSet) == 0) return;
  QTreeWidgetItem* node = SelectCurrentRecordNode();
  if (node == nullptr) return;
  MakeVisible(node);
  if ((Options_ & dtAutoExpand) != 0 && node->childCount() > 0) {
    const TNestGuard nest(*this);
    // The whole subtree is opened, not just the node, using a stack instead of recursion.
    std::vector<QTreeWidgetItem*> pending{node};
    while (!pending.empty()) {
      QTreeWidgetItem* item = pending.back();
      pending.pop_back();
      if (item->childCount() == 0) continue;
      item->setExpanded(true);
      for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
  }
}

void TCustomDBTreeView::LinkRecordChanged(TField* Field) {
  if (NestCount() > 0 || Refreshing_ || Field == nullptr) return;
  // Only the text field shows in a node, so changes of other fields are passed over. Field names
  // are compared without regard to case.
  if (QString::fromStdString(Field->FieldName()).compare(TextFieldName_, Qt::CaseInsensitive) != 0) return;
  if (QTreeWidgetItem* node = FindNodeByID(CurrentID())) node->setText(0, FieldText(Field));
  // The new text has been carried over here, so the next LinkDataSetChanged need not mark a
  // reload.
  OwnChange_ = true;
}

void TCustomDBTreeView::LinkEditingChanged() {
  TDataSet* dataSet = DataSet();
  const TDataSetState state = dataSet != nullptr ? dataSet->State() : TDataSetState::dsInactive;
  // NestCount of zero tells an edit started elsewhere from the tree's own, which BeginLabelEdit
  // starts under a guard.
  if (state == TDataSetState::dsEdit && NestCount() == 0 && !ReadOnly() && !IsEditing()) {
    if ((Options_ & dtFocusOnEdit) != 0) setFocus();
    if (Focused()) {
      QTreeWidgetItem* node = (Options_ & dtSynchronizeDataSet) != 0 ? FindNodeByID(CurrentID())
                                                                   : SelectCurrentRecordNode();
      EditNode(node);
    }
    // Set even when no label editor opened: DataSetBeforePost and DataSetAfterCancel use the mark
    // to close an editor that is open by then.
    DataSetEditingMark_ = true;
  } else if (state == TDataSetState::dsInsert && NestCount() == 0 && !ReadOnly()) {
    // An insert started elsewhere becomes the tree's own: a new node and an
    // appended record with the next ID.
    const bool hadFocus = Focused();
    {
      // The guard keeps the Cancel and the Append inside InsertNode from coming back into this
      // handler as another foreign insert.
      const TNestGuard nest(*this);
      dataSet->Cancel();
      InsertNode((Options_ & dtInsertAsChild) != 0);
      if (hadFocus) {
        // InsertNode opened a label editor because the view had the focus. It is closed again, and
        // TextRefreshPending_ lets focusInEvent reopen it if the record is still being edited.
        EndEdit(false);
        TextRefreshPending_ = true;
      }
    }
    if (!hadFocus && (Options_ & dtFocusOnEdit) != 0 && !Focused()) setFocus();
    DataSetInsertingMark_ = true;
  }
}

void TCustomDBTreeView::LinkTableChanged() {
  ReloadPending_ = true;
  // A running timer is not restarted, so a stream of changes cannot keep pushing the reload back.
  // When no refresh is allowed now, only the mark remains.
  if (!TimerRunning(kReloadTimer) && MayRefreshNow()) StartTimer(kReloadTimer, kReloadRetry);
}

void TCustomDBTreeView::PendingReloadCheck() {
  TDataSet* dataSet = DataSet();
  // RefreshTree clears PendingDeleteID_, so it must not run between the before-delete and
  // after-delete notifications, or the ID of the deleted record would be lost.
  if (ReloadPending_ && NestCount() == 0 && !Refreshing_ && dataSet != nullptr &&
      dataSet->State() == TDataSetState::dsBrowse && !PendingDeleteID_ && MayRefreshNow()) {
    RefreshTree();
  }
}

void TCustomDBTreeView::TimerFired(int Id) {
  if (Id != kReloadTimer) {
    TCustomTreeViewEx::TimerFired(Id);
    return;
  }
  // Another path, such as a key press or a focus change, may have done the reload since the timer
  // started.
  if (!ReloadPending_) {
    StopTimer(kReloadTimer);
    return;
  }
  if (NestCount() > 0 || Refreshing_ || IsEditing() || PendingDeleteID_) return;  // try again
  StopTimer(kReloadTimer);
  RefreshTree();
}

void TCustomDBTreeView::StopTimers() {
  // Only the timer stops here; ReloadPending_ keeps its value, so the reload itself is not
  // forgotten.
  TCustomTreeViewEx::StopTimers();
  StopTimer(kReloadTimer);
}

// ---- the dataset's posts, cancels and deletes ----

void TCustomDBTreeView::DataSetBeforePost() {
  // The label being edited is what the record stores.
  auto keepLabel = [this] {
    if (NestCount() > 0 || !IsEditing()) return false;
    const TNestGuard nest(*this);
    const QString text = EditorText();
    EndEdit(false);
    TField* textField = TextField();
    if (textField != nullptr && FieldText(textField) != text) textField->SetAsString(Encode(text));
    return true;
  };
  if (DataSetEditingMark_) {
    DataSetEditingMark_ = false;
    keepLabel();
  } else if (DataSetInsertingMark_) {
    DataSetInsertingMark_ = false;
    // No label was taken over, so the new node may differ from what the record stores;
    // DataSetAfterPost then refreshes the tree.
    if (!keepLabel()) RefreshAfterPost_ = true;
  }
  TextRefreshPending_ = false;
}

void TCustomDBTreeView::DataSetAfterPost() {
  if (!RefreshAfterPost_) return;
  RefreshAfterPost_ = false;
  if (MayRefreshNow()) {
    RefreshTree();
  } else {
    ReloadPending_ = true;
  }
}

void TCustomDBTreeView::DataSetAfterCancel() {
  // The post this was meant for will not come.
  RefreshAfterPost_ = false;
  if (TextRefreshPending_) {
    TextRefreshPending_ = false;
    if (QTreeWidgetItem* node = Selected(); node != nullptr && !IsEditing()) {
      // The node may still show a label that was typed but not stored, so its text is read from
      // the field again.
      node->setText(0, FieldText(TextField()));
    }
  }
  if (DataSetEditingMark_) {
    DataSetEditingMark_ = false;
    if (NestCount() == 0 && IsEditing()) EndEdit(true);
  } else if (DataSetInsertingMark_) {
    DataSetInsertingMark_ = false;
    if (NestCount() > 0) return;
    if (IsEditing()) {
      // The selected node is taken before the editor closes. It belongs to the cancelled insert
      // and has no record any more, so it is removed without a refresh.
      QTreeWidgetItem* node = Selected();
      EndEdit(true);
      if (node != nullptr) RemoveNodeSelectingSuccessor(node);
    } else {
      // InsertNode does not add its record to the snapshot. If the snapshot holds 1 and 2 and node
      // 3 was inserted, a reread finds 1 and 2 again, and the comparison could leave node 3
      // standing. Without a previous snapshot there is nothing to match.
      Snapshot_.reset();
      RefreshTree();
    }
  }
}

void TCustomDBTreeView::DataSetBeforeDelete() {
  // The tree's own DeleteNode is at work and removes the node itself.
  if (NestCount() > 0) return;
  if (!ReadOnly()) {
    QTreeWidgetItem* node = FindNodeByID(CurrentID());
    if (node != nullptr) {
      if (IsRootNode(node) && (Options_ & dtRootItemReadOnly) != 0) orvane::Abort("RootItem is ReadOnly");
      // A node with children goes this way even without dtConfirmDelete, since deleting only its
      // record would leave the child records without their parent.
      if ((Options_ & dtConfirmDelete) != 0 || node->childCount() > 0) {
        // The tree deletes the records itself, asking per node; the delete
        // started on the dataset then ends without a word.
        DeleteNodeTree(node);
        orvane::Abort();
      }
    } else if ((Options_ & dtConfirmDelete) != 0) {
      // With no node there is nothing the tree could ask about, so a delete that needs confirming
      // does not go ahead.
      orvane::Abort();
    }
  }
  try {
    // The ID has to be read now, because after the delete the dataset stands on another record. If
    // reading fails, the empty ID makes DataSetAfterDelete fall back to the selected node.
    PendingDeleteID_ = CurrentID();
  } catch (const std::exception&) {
    PendingDeleteID_ = QString();
  }
}

void TCustomDBTreeView::DataSetAfterDelete() {
  if (NestCount() > 0) return;
  if (PendingDeleteID_) {
    const QString id = *PendingDeleteID_;
    PendingDeleteID_.reset();
    QTreeWidgetItem* node = id.isEmpty() ? Selected() : FindNodeByID(id);
    if (node != nullptr) RemoveNodeSelectingSuccessor(node);
    return;
  }
  if (MayRefreshNow()) {
    RefreshTree();
  } else {
    ReloadPending_ = true;
  }
}

void TCustomDBTreeView::RemoveNodeSelectingSuccessor(QTreeWidgetItem* Node) {
  // The successor is found while Node still has its place in the tree. It is selected after the
  // guard has ended, so that Change is free to move the dataset to its record.
  QTreeWidgetItem* next = Successor(Node);
  {
    const TNestGuard nest(*this);
    RemoveNode(Node);
  }
  SetSelected(next);
}

// ---- driving the dataset ----

bool TCustomDBTreeView::MoveDataSetToID(const QString& ID) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !LinkActive()) return false;
  // Returning before OwnChange_ is set matters: no move means no notification to use it up, and it
  // would swallow the next change made elsewhere.
  if (CurrentID() == ID) return true;
  if (ID.isEmpty()) return false;
  // The guard alone is not enough, since LinkDataSetChanged looks at OwnChange_ and not at
  // NestCount. It must be set before Locate, which may notify while it runs; a failed or throwing
  // search takes it back.
  OwnChange_ = true;
  bool found = false;
  {
    const TNestGuard nest(*this);
    try {
      found = dataSet->Locate(IDFieldName_.toStdString(), orvane::TVariant(Encode(ID)), 0);
    } catch (...) {
      OwnChange_ = false;
      throw;
    }
  }
  if (!found) OwnChange_ = false;
  return found;
}

void TCustomDBTreeView::Change(QTreeWidgetItem* Node) {
  if (NestCount() == 0 && ReloadPending_) {
    // The ID is read first because the refresh may destroy Node; from here on the pointer must not
    // be used until it is set again.
    const QString id = NodeID(Node);
    RefreshTree();
    // A rebuild replaces the nodes: go on with the node of the same record.
    QTreeWidgetItem* again = FindNodeByID(id);
    if (again != nullptr && again != Selected()) {
      // Selecting the node starts a new change with no reload pending, and that one does the rest
      // of the work.
      SetSelected(again);
      return;
    }
    Node = Selected();
  }
  if (!Refreshing_ && NestCount() == 0 && (Options_ & dtSynchronizeDataSet) != 0 && Node != nullptr) {
    MoveDataSetToID(NodeID(Node));
  }
  TCustomTreeViewEx::Change(Node);
}

void TCustomDBTreeView::BeforeMousePress() {
  if (NestCount() == 0 && ReloadPending_ && !Refreshing_ && !IsEditing() && !PendingDeleteID_) RefreshTree();
}

void TCustomDBTreeView::KeyDown(QKeyEvent* Event) {
  StopTimers();
  // A pending reload runs first, so that the key acts on nodes matching the current records.
  BeforeMousePress();
  TCustomTreeViewEx::KeyDown(Event);
}

void TCustomDBTreeView::focusInEvent(QFocusEvent* Event) {
  TCustomTreeViewEx::focusInEvent(Event);
  // Focus that comes back because the label editor is closing must not start another edit.
  if (EndingEdit() || NestCount() > 0) return;
  Guarded([&] {
    if (ReloadPending_) RefreshTree();
    if (((Options_ & dtFocusOnEdit) != 0 || TextRefreshPending_) && !IsEditing()) {
      TextRefreshPending_ = false;
      if (DataSetEditing()) EditNode(FindNodeByID(CurrentID()));
    }
  });
}

// ---- label edits ----

bool TCustomDBTreeView::CanEdit(QTreeWidgetItem* Node) {
  StopTimers();
  if (!TCustomTreeViewEx::CanEdit(Node)) return false;
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !LinkActive()) return true;
  TField* textField = TextField();
  return dataSet->CanModify() && textField != nullptr && textField->CanModify();
}

bool TCustomDBTreeView::BeginLabelEdit(QTreeWidgetItem* Node) {
  TDataSet* dataSet = DataSet();
  // A dataset already in dsEdit or dsInsert needs no new edit; the label joins the one under way.
  if (dataSet == nullptr || !LinkActive() || dataSet->State() != TDataSetState::dsBrowse) return true;
  // Without synchronization the dataset may stand on another record, and Edit would open that one.
  if ((Options_ & dtSynchronizeDataSet) == 0) MoveDataSetToID(NodeID(Node));
  // A label edit waits for a pending reload and starts after it.
  auto refuse = [this] {
    // RefreshTree reads this mark when it is done and starts the edit on the node selected then.
    EditAfterRefresh_ = true;
    LinkTableChanged();
    return false;
  };
  if (ReloadPending_) return refuse();
  {
    // Under the guard LinkEditingChanged does not take this edit for a foreign one and open an
    // editor of its own.
    const TNestGuard nest(*this);
    dataSet->Edit();
  }
  // Edit itself may have brought word of a change. The edit is taken back then, because the
  // refresh needs the dataset in dsBrowse.
  if (ReloadPending_) {
    const TNestGuard nest(*this);
    dataSet->Cancel();
    return refuse();
  }
  return true;
}

void TCustomDBTreeView::Edited(QTreeWidgetItem* Node, QString& Text) {
  TCustomTreeViewEx::Edited(Node, Text);
  // The label is written only into the record it belongs to: the dataset must be editing and stand
  // on Node's ID.
  if (NestCount() > 0 || !DataSetEditing() || CurrentID() != NodeID(Node)) return;
  const TNestGuard nest(*this);
  TField* textField = TextField();
  if (textField != nullptr && FieldText(textField) != Text) textField->SetAsString(Encode(Text));
  // When the label ended because the focus left, the record stays in edit, and LabelEditEnded
  // decides what becomes of it.
  if (Focused()) DataSet()->Post();
}

void TCustomDBTreeView::LabelEditEnded(QTreeWidgetItem* Node, bool /*Kept*/) {
  TDataSet* dataSet = DataSet();
  if (NestCount() > 0 || dataSet == nullptr || !LinkActive()) return;
  // A new record whose label edit ended without a post goes with its node.
  auto dropNew = [&] {
    if (Node == nullptr) {
      const TNestGuard nest(*this);
      dataSet->Cancel();
      return;
    }
    QTreeWidgetItem* next = Successor(Node);
    DeleteNode(Node);
    SetSelected(next);
  };
  if (Focused()) {
    // If Edited has posted, the dataset is back in dsBrowse and neither branch applies. A record
    // still in dsEdit or dsInsert was not stored, so it is given up.
    DataSetEditingMark_ = DataSetInsertingMark_ = false;
    if (dataSet->State() == TDataSetState::dsEdit) {
      const TNestGuard nest(*this);
      dataSet->Cancel();
    } else if (dataSet->State() == TDataSetState::dsInsert) {
      dropNew();
    }
    return;
  }
  if ((Options_ & dtCancelOnExit) != 0 && dataSet->State() == TDataSetState::dsInsert && !dataSet->Modified()) {
    dropNew();
  } else {
    // The record stays open. focusInEvent resumes the label edit when the focus returns, and
    // DataSetAfterCancel restores the node's text if the record is cancelled first.
    TextRefreshPending_ = true;
  }
}

// ---- inserting, deleting and moving records ----

void TCustomDBTreeView::GetNextID(QString& ID) {
  TDataSet* dataSet = DataSet();
  if (OnGetNextID) {
    ID = OnGetNextID(*this, *dataSet);
    return;
  }
  const TNestGuard nest(*this);
  const bool filtered = dataSet->Filtered();
  dataSet->DisableControls();
  auto restore = [&] {
    if (filtered) dataSet->SetFiltered(true);
    dataSet->EnableControls();
  };
  // Starting at -1 gives 0 for an empty table or one without numeric IDs. IDs 3, 12 and A7 give
  // 13, as text that is not a number is skipped.
  std::int64_t largest = -1;
  try {
    // Records hidden by the filter count too, otherwise the new ID could repeat one of theirs. The
    // scan does not restore the cursor; InsertNode appends right after it and takes the parent
    // from the selected node.
    if (filtered) dataSet->SetFiltered(false);
    TField* idField = IDField();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
      bool ok = false;
      const std::int64_t value = FieldText(idField).toLongLong(&ok, 10);
      if (ok && value > largest) largest = value;
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  ID = QString::number(largest < std::numeric_limits<std::int64_t>::max() ? largest + 1 : largest);
}

void TCustomDBTreeView::InsertNode(bool AsChild) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !LinkActive()) {
    TCustomTreeViewEx::InsertNode(AsChild);
    return;
  }
  // The refresh comes before Selected() is read, because a rebuild replaces the nodes.
  if (NestCount() == 0 && ReloadPending_) RefreshTree();
  if (!dataSet->CanModify()) return;
  const TNestGuard nest(*this);
  QTreeWidgetItem* selected = Selected();
  QString newID;
  GetNextID(newID);
  dataSet->Append();
  IDField()->SetAsString(Encode(newID));
  TField* parentField = ParentField();
  // As a child the new node goes under the selected one, otherwise beside it under the same
  // parent. With nothing selected it becomes a top node.
  QTreeWidgetItem* parent = AsChild ? selected : (selected != nullptr ? selected->parent() : nullptr);
  const QString parentID = parent != nullptr ? NodeID(parent) : QString();
  // For a top node the parent field is left unset, and a record is not made its own parent.
  if (parentField != nullptr && !parentID.isEmpty() && parentID != newID) {
    parentField->SetAsString(Encode(parentID));
  }
  TTreeIDNode* node = AddNode(parent, FieldText(TextField()), newID);
  SetSelected(node);
  // The second top node is the one that makes the root visible; any later one finds it shown
  // already.
  if ((Options_ & dtAutoShowRoot) != 0 && topLevelItemCount() == 2 && IsRootNode(node)) SetShowRoot(true);
  if ((Options_ & dtFocusOnEdit) != 0) setFocus();
  if (Focused()) EditNode(node);
}

bool TCustomDBTreeView::DeleteNode(QTreeWidgetItem* Node) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !LinkActive()) return TCustomTreeViewEx::DeleteNode(Node);
  const QString id = NodeID(Node);
  // Both cancel and delete act on the current record, so the position is checked again after the
  // move.
  if (!MoveDataSetToID(id) || CurrentID() != id) return false;
  const TNestGuard nest(*this);
  // A record still being inserted is not stored yet, so cancelling is enough to remove it.
  if (dataSet->State() == TDataSetState::dsInsert) {
    dataSet->Cancel();
  } else {
    dataSet->Delete();
  }
  // Reached only when the dataset did not throw, so a failed delete leaves the node in place.
  RemoveNode(Node);
  FollowAutoShowRoot();
  return true;
}

void TCustomDBTreeView::DeleteSelected() {
  TDataSet* dataSet = DataSet();
  if (dataSet != nullptr && LinkActive()) {
    if (NestCount() == 0 && ReloadPending_) RefreshTree();
    if (!dataSet->CanModify()) return;
  }
  TCustomTreeViewEx::DeleteSelected();
}

void TCustomDBTreeView::GetDeleteConfirmText(QTreeWidgetItem* Node, QString& Text) {
  Text = QStringLiteral("Delete record ?");
  if (Text.contains(QLatin1String("%s"))) Text.replace(QLatin1String("%s"), Node->text(0));
}

bool TCustomDBTreeView::CanDeleteNode(QTreeWidgetItem* Node) {
  StopTimers();
  if (!TCustomTreeViewEx::CanDeleteNode(Node)) return false;
  TDataSet* dataSet = DataSet();
  return dataSet == nullptr || !LinkActive() || dataSet->CanModify();
}

bool TCustomDBTreeView::CanChangeNode(QTreeWidgetItem* Node) {
  if (!TCustomTreeViewEx::CanChangeNode(Node)) return false;
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !LinkActive()) return true;
  TField* parentField = ParentField();
  // Without a parent field the move writes no field, so a dataset that can be modified is enough.
  return dataSet->CanModify() && (parentField == nullptr || parentField->CanModify());
}

bool TCustomDBTreeView::MoveNode(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TNodeAttachMode Mode) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !dataSet->Active() || !LinkActive()) {
    return TCustomTreeViewEx::MoveNode(Node, Target, Mode);
  }
  if (Node == nullptr) return false;
  std::exception_ptr failure;
  {
    // The guard has its own block so that it is gone before ReloadTree below; RefreshTree does
    // nothing while NestCount is above zero.
    const TNestGuard nest(*this);
    const QString id = NodeID(Node);
    if (!MoveDataSetToID(id)) return false;
    // Outside the try on purpose: if Edit throws, the node has not moved yet and no reload is
    // needed.
    dataSet->Edit();
    try {
      if (!TCustomTreeViewEx::MoveNode(Node, Target, Mode)) {
        dataSet->Cancel();
        return false;
      }
      QTreeWidgetItem* parent = Node->parent();
      // With sorting enabled the view orders the siblings itself.
      if (!isSortingEnabled()) {
        SortChildren(parent, parent == nullptr, [](const QTreeWidgetItem* A, const QTreeWidgetItem* B) {
          return CompareTreeTexts(A->text(0), B->text(0)) < 0;
        });
      }
      MakeVisible(Node);
      // A node dropped at the top gets RootID_ as its parent. With RootID 0 naming no record, 0 is
      // stored and the record remains a top node; with an empty RootID the field is cleared.
      const QString parentID = parent != nullptr ? NodeID(parent) : RootID_;
      if (TField* parentField = ParentField()) {
        if (parentID.isEmpty()) {
          parentField->Clear();
        } else {
          parentField->SetAsString(Encode(parentID));
        }
      }
      dataSet->Post();
      // The snapshot follows the move, so the next refresh does not see it as a changed structure
      // and rebuild the tree.
      if (Snapshot_) Snapshot_->SetParent(id, parentID);
      if ((Options_ & dtAutoShowRoot) != 0) FollowAutoShowRoot();
      return true;
    } catch (...) {
      if (dataSet->State() == TDataSetState::dsEdit) dataSet->Cancel();
      // Kept instead of rethrown at once, because the tree has to be reloaded first, after the
      // guard has ended.
      failure = std::current_exception();
    }
  }
  // The node moved but the record did not: show the stored tree again.
  RebuildForced_ = true;
  ReloadTree();
  std::rethrow_exception(failure);
}

}  // namespace vl
