// TCustomDBTreeView: the records of a self-referencing dataset shown as a
// tree.  Each record is a node: its text from TableTextField, its ID from
// TableIDField and its place from TableParentField (the ID of the parent
// record).  Tree and dataset follow each other: moving through the dataset
// selects the node, selecting a node moves the dataset; a label edit edits and
// posts the record; Insert, Delete and dragging a node insert, delete and
// re-parent records.
//
// Contract:
// - The tree has nodes only while its data link is active.  Every refresh
//   reads the whole dataset into a snapshot (TTVRecordList) with the
//   dataset's controls disabled and compares it with the previous one: only
//   texts changed relabels the nodes in place; a changed structure rebuilds
//   the tree, keeping expanded states, the topmost node and the selection.
// - Building: with RootID naming a record, that record is the single top
//   node; naming none, OnRootNotFound fires and the records whose parent is
//   RootID are the top nodes; without RootID every record whose parent is no
//   record's ID is a top node.  Children come in text order (Polish,
//   without regard to case).  A record whose ID is RootID or its own parent
//   is not added below (OnClosedLoop); records on a loop that no top node
//   reaches never appear.
// - The tree hears the dataset through TTreeViewLink (a TECDataLink, so the
//   tree reacts after the form's own dataset handlers) and raises NestCount
//   around everything it does to the dataset, so that it ignores what that
//   causes.  A dataset change the tree did not make marks a reload pending;
//   the reload runs when the tree is idle (with dtRebuildFocusedOnly only
//   while it has the focus); TableChanged retries every 500 ms.
// - A delete of the dataset's record elsewhere: a top node under
//   dtRootItemReadOnly aborts it silently ("RootItem is ReadOnly"); with
//   dtConfirmDelete, or when the node has children, the tree runs its own
//   confirmed bottom-up deletion and aborts the original delete silently.
// - A node move whose post fails cancels the record's edit, rebuilds the tree
//   from the data (so the node is back under its stored parent), then lets
//   the error go on.
// - Texts are converted between the dataset's code page and QString here.
// - Main thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dbengine/sql/data_source.h"
#include "foundation/controls/ec_data_link.h"
#include "foundation/controls/tree_view_ex.h"
#include "foundation/controls/tv_record_list.h"

namespace vl {

enum TDBTreeOption : std::uint16_t {
  dtAllowDelete = 1u << 0,
  dtAllowInsert = 1u << 1,
  dtAutoDragMove = 1u << 2,
  dtAutoExpand = 1u << 3,
  dtAutoShowRoot = 1u << 4,
  dtCancelOnExit = 1u << 5,
  dtConfirmDelete = 1u << 6,
  dtFocusOnEdit = 1u << 7,
  dtInsertAsChild = 1u << 8,
  dtMouseMoveSelect = 1u << 9,
  dtRebuildFocusedOnly = 1u << 10,
  dtRootItemReadOnly = 1u << 11,
  dtSynchronizeDataSet = 1u << 12,
};
using TDBTreeOptions = std::uint16_t;

inline constexpr TDBTreeOptions kDefaultDBTreeOptions =
    dtAllowDelete | dtAllowInsert | dtAutoDragMove | dtAutoExpand | dtAutoShowRoot | dtCancelOnExit |
    dtConfirmDelete | dtRootItemReadOnly | dtSynchronizeDataSet;

class TCustomDBTreeView;

// The tree's data link: passes the dataset's notifications to the tree.
class TTreeViewLink : public TECDataLink {
 public:
  explicit TTreeViewLink(TCustomDBTreeView& Tree) : Tree_(Tree) {}
  void TableChanged() override;

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int Distance) override;
  void RecordChanged(orvane::TField* Field) override;
  void EditingChanged() override;
  void DataSetBeforePost(orvane::TDataSet& DataSet) override;
  void DataSetAfterPost(orvane::TDataSet& DataSet) override;
  void DataSetAfterCancel(orvane::TDataSet& DataSet) override;
  void DataSetBeforeDelete(orvane::TDataSet& DataSet) override;
  void DataSetAfterDelete(orvane::TDataSet& DataSet) override;
  void DataSetBeforeEdit(orvane::TDataSet& DataSet) override;
  void DataSetBeforeInsert(orvane::TDataSet& DataSet) override;

 private:
  TCustomDBTreeView& Tree_;
};

class TCustomDBTreeView : public TCustomTreeViewEx {
  Q_OBJECT

 public:
  using TGetNextIDEvent = std::function<QString(TCustomDBTreeView& Sender, orvane::TDataSet& DataSet)>;

  static constexpr int kReloadTimer = 1002;
  static constexpr int kReloadRetry = 500;  // ms

  explicit TCustomDBTreeView(QWidget* Parent = nullptr);
  ~TCustomDBTreeView() override;

  orvane::TDataSource* DataSource() const { return Link_->DataSource(); }
  void SetDataSource(orvane::TDataSource* Source);
  orvane::TDataSet* DataSet() const { return Link_->DataSet(); }
  TTreeViewLink& Link() const { return *Link_; }
  const QString& TableIDField() const { return IDFieldName_; }
  void SetTableIDField(const QString& Name);
  const QString& TableParentField() const { return ParentFieldName_; }
  void SetTableParentField(const QString& Name);
  const QString& TableTextField() const { return TextFieldName_; }
  void SetTableTextField(const QString& Name);
  const QString& RootID() const { return RootID_; }
  void SetRootID(const QString& Value);
  TDBTreeOptions Options() const { return Options_; }
  void SetOptions(TDBTreeOptions Value);

  // Marks a reload as pending and refreshes.
  void ReloadTree();
  void SelectByID(const QString& ID);
  // The first node in tree order whose ID equals ID.
  QTreeWidgetItem* FindNodeByID(const QString& ID) const;
  virtual void RefreshTree();

  bool ReloadPending() const { return ReloadPending_; }
  const TTVRecordList* Snapshot() const { return Snapshot_.get(); }

  TNotifyEvent OnClosedLoop;
  TGetNextIDEvent OnGetNextID;
  TNotifyEvent OnRootNotFound;

 protected:
  virtual void GetNextID(QString& ID);

  void StopTimers() override;
  bool CanDeleteNode(QTreeWidgetItem* Node) override;
  bool CanChangeNode(QTreeWidgetItem* Node) override;
  void GetDeleteConfirmText(QTreeWidgetItem* Node, QString& Text) override;
  bool DeleteNode(QTreeWidgetItem* Node) override;
  void InsertNode(bool AsChild) override;
  void DeleteSelected() override;
  bool MoveNode(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TNodeAttachMode Mode) override;
  bool CanEdit(QTreeWidgetItem* Node) override;
  bool BeginLabelEdit(QTreeWidgetItem* Node) override;
  void Edited(QTreeWidgetItem* Node, QString& Text) override;
  void LabelEditEnded(QTreeWidgetItem* Node, bool Kept) override;
  void Change(QTreeWidgetItem* Node) override;
  void TimerFired(int Id) override;
  void KeyDown(QKeyEvent* Event) override;
  // A pending reload runs before the view handles the press.
  void BeforeMousePress() override;
  void focusInEvent(QFocusEvent* Event) override;

 private:
  friend class TTreeViewLink;

  // ---- link notifications ----
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkRecordChanged(orvane::TField* Field);
  void LinkEditingChanged();
  void LinkTableChanged();
  void DataSetBeforePost();
  void DataSetAfterPost();
  void DataSetAfterCancel();
  void DataSetBeforeDelete();
  void DataSetAfterDelete();
  void PendingReloadCheck();

  // ---- refresh and build ----
  std::unique_ptr<TTVRecordList> TakeSnapshot(orvane::TDataSet& DataSet);
  void ApplySnapshot(std::unique_ptr<TTVRecordList> Fresh);
  void Relabel(TTVRecordList& Fresh);
  void FullRebuild(TTVRecordList& Fresh);
  void AddDescendants(QTreeWidgetItem* Node, TTVRecordList& Fresh);
  void RestoreExpanded();
  void SyncFromDataSet();
  void ClearTree();
  void FollowAutoShowRoot();

  // ---- the dataset ----
  // Sets one of the field-name properties; a new name rebuilds the tree.
  void SetFieldName(QString& Slot, const QString& Name);
  bool LinkActive() const { return Link_->Active(); }
  orvane::TField* FieldNamed(const QString& Name) const;
  orvane::TField* IDField() const { return FieldNamed(IDFieldName_); }
  orvane::TField* ParentField() const { return FieldNamed(ParentFieldName_); }
  orvane::TField* TextField() const { return FieldNamed(TextFieldName_); }
  QString Decode(const std::string& Text) const;
  std::string Encode(const QString& Text) const;
  QString FieldText(orvane::TField* Field) const;
  QString CurrentID() const { return FieldText(IDField()); }
  // Moves the dataset to the record of ID; false when it has none.
  bool MoveDataSetToID(const QString& ID);
  bool DataSetEditing() const;
  bool MayRefreshNow() const;
  // Selects the node of the dataset's current record (when it has one).
  QTreeWidgetItem* SelectCurrentRecordNode();
  // Removes Node (a record already gone) and selects its successor.
  void RemoveNodeSelectingSuccessor(QTreeWidgetItem* Node);

  std::unique_ptr<TTreeViewLink> Link_;
  std::unique_ptr<TTVRecordList> Snapshot_;
  QString IDFieldName_;
  QString ParentFieldName_;
  QString TextFieldName_;
  QString RootID_;
  TDBTreeOptions Options_ = kDefaultDBTreeOptions;
  // The ID of a record being deleted on the dataset (set while one is).
  std::optional<QString> PendingDeleteID_;

  bool Refreshing_ = false;
  bool ReloadPending_ = false;
  bool RebuildForced_ = false;
  bool DataSetEditingMark_ = false;
  bool DataSetInsertingMark_ = false;
  bool EditAfterRefresh_ = false;
  bool TextRefreshPending_ = false;
  bool OwnChange_ = false;
  bool RefreshAfterPost_ = false;
};

// The published form of the data-aware tree.
class TDBTreeView : public TCustomDBTreeView {
 public:
  using TCustomDBTreeView::TCustomDBTreeView;
};

// Node's ID when it is a TTreeIDNode of Tree; empty otherwise.
void GetTreeNodeID(const TCustomTreeViewEx* Tree, const QTreeWidgetItem* Node, QString& ID);
QString NodeID(const QTreeWidgetItem* Node);

}  // namespace vl
