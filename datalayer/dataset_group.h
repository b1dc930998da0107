// What the two dataset groups (TDBDoc, TDBSection) share: their items, each
// naming one dataset that the group opens, closes and refreshes with the
// others, and the guard that keeps a dataset's AfterScroll handler out of
// the way while the group moves it.
//
// Contract:
// - An item refers to its dataset; the group hears when that dataset is
//   freed (free notification) and the item then names none.
// - The items' collection reports the group as its owner; items keep the
//   order in which they were added.
// - TDetachedAfterScroll takes the handler out of the dataset and gives it
//   back when the guard ends, also when an exception passes.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "dbengine/sql/component.h"
#include "dbengine/sql/dataset.h"

namespace vl {

class TDataSetGroupItem {
 public:
  explicit TDataSetGroupItem(orvane::TComponent& Group) : Group_(Group) {}
  virtual ~TDataSetGroupItem() = default;
  TDataSetGroupItem(const TDataSetGroupItem&) = delete;
  TDataSetGroupItem& operator=(const TDataSetGroupItem&) = delete;

  bool AutoOpen() const { return AutoOpen_; }
  void SetAutoOpen(bool Value) { AutoOpen_ = Value; }
  orvane::TDataSet* DataSet() const { return DataSet_; }
  virtual void SetDataSet(orvane::TDataSet* Value);
  // The dataset was freed.
  virtual void ForgetDataSet() { DataSet_ = nullptr; }

 private:
  orvane::TComponent& Group_;
  orvane::TDataSet* DataSet_ = nullptr;
  bool AutoOpen_ = true;
};

template <typename TItem>
class TDataSetGroupItems {
 public:
  explicit TDataSetGroupItems(orvane::TComponent& Group) : Group_(Group) {}

  orvane::TComponent& Owner() const { return Group_; }
  TItem& Add() {
    Items_.push_back(std::make_unique<TItem>(Group_));
    return *Items_.back();
  }
  int Count() const { return static_cast<int>(Items_.size()); }
  TItem& Items(int Index) const { return *Items_.at(static_cast<std::size_t>(Index)); }
  void Delete(int Index) { Items_.erase(Items_.begin() + Index); }
  void Clear() { Items_.clear(); }
  void DataSetFreed(const orvane::TComponent& Component) {
    for (const auto& item : Items_) {
      if (item->DataSet() == &Component) item->ForgetDataSet();
    }
  }

 private:
  orvane::TComponent& Group_;
  std::vector<std::unique_ptr<TItem>> Items_;
};

class TDetachedAfterScroll {
 public:
  explicit TDetachedAfterScroll(orvane::TDataSet& DataSet)
      : DataSet_(DataSet), Saved_(std::exchange(DataSet.AfterScroll, nullptr)) {}
  ~TDetachedAfterScroll() { DataSet_.AfterScroll = std::move(Saved_); }
  TDetachedAfterScroll(const TDetachedAfterScroll&) = delete;
  TDetachedAfterScroll& operator=(const TDetachedAfterScroll&) = delete;

 private:
  orvane::TDataSet& DataSet_;
  orvane::TDataSet::TNotifyEvent Saved_;
};

}  // namespace vl
