// TDBSection: the datasets of one section view, opened and closed together,
// with their positions saved and restored together.
//
// Contract:
// - Open (true at once when active; the hourglass for its duration):
//   BeforeOpen; then item by item: a closed dataset of an AutoOpen item is
//   opened (a failure to open counts as staying closed); one that stays
//   closed closes the AutoOpen datasets of the section again and the loop
//   stops with false.  OnProgress (Index) follows each item that succeeded.
//   Active := the result; when true, SaveBookmarks; then AfterOpen.
//   Exceptions of the event handlers pass on, the cursor given back.
// - Close (only when active): FreeBookmarks, close the open datasets of the
//   AutoOpen items, inactive.
// - Refresh: every open dataset refreshed when it can be modified, else
//   closed and opened again; then OnRefresh.
// - SaveBookmarks, RestoreBookmarks, FreeBookmarks act only while active.
//   Save frees the old bookmarks and takes one of every open dataset;
//   Restore moves each dataset to its bookmark while that is still valid
//   (a deleted record's is not: the dataset stays where it is), then frees
//   them.
#pragma once

#include <functional>
#include <optional>

#include "datalayer/dataset_group.h"

namespace vl {

class TDBSectionItem : public TDataSetGroupItem {
 public:
  using TDataSetGroupItem::TDataSetGroupItem;

  const std::optional<orvane::TBookmark>& SavedBookmark() const { return Bookmark_; }
  void SetSavedBookmark(std::optional<orvane::TBookmark> Value) { Bookmark_ = std::move(Value); }
  void ForgetDataSet() override {
    TDataSetGroupItem::ForgetDataSet();
    Bookmark_.reset();
  }

 private:
  std::optional<orvane::TBookmark> Bookmark_;
};

using TDBSectionItems = TDataSetGroupItems<TDBSectionItem>;

class TDBSection : public orvane::TComponent {
 public:
  using TNotifyEvent = std::function<void(TDBSection& Sender)>;
  using TProgressEvent = std::function<void(TDBSection& Sender, int Index)>;

  explicit TDBSection(orvane::TComponent* Owner = nullptr);
  ~TDBSection() override;

  bool Active() const { return Active_; }
  void SetActive(bool Value);
  TDBSectionItems& DataSets() { return Items_; }

  bool Open();
  void Close();
  void Refresh();
  void SaveBookmarks();
  void RestoreBookmarks();
  void FreeBookmarks();

  TNotifyEvent BeforeOpen, AfterOpen, OnRefresh;
  TProgressEvent OnProgress;

 protected:
  void Notification(orvane::TComponent& Component, orvane::TOperation Operation) override;

 private:
  void CloseDataSets();
  void Fire(const TNotifyEvent& Event) {
    if (Event) Event(*this);
  }

  TDBSectionItems Items_{*this};
  bool Active_ = false;
};

}  // namespace vl
