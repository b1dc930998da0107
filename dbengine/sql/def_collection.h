// TDefCollection: the named definitions of a dataset (field definitions,
// index definitions), kept in order, found by name without regard to case.
//
// Contract:
// - Updated tells whether the collection mirrors the dataset's data; Update
//   refreshes it from there when it does not (descendants say how).
// - Changes of items or of the list are reported through OnChanged, once per
//   BeginUpdate / EndUpdate bracket, unless the collection is being refilled
//   by its dataset (Filling).
// - ChangeCount counts every change of an item or of the list, also those not
//   reported (while filling, inside a bracket, an item's unreported setters).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/locale_compare.h"

namespace orvane {

class TDataSet;

// The sink an item reports its changes to.
class TDefChangeSink {
 public:
  virtual void ItemChanged() = 0;
  // A change that is counted but not reported.
  virtual void ItemTouched() = 0;

 protected:
  ~TDefChangeSink() = default;
};

// A named item of a definition collection; its setters report changes to the
// collection.
class TDefItem {
 public:
  explicit TDefItem(TDefChangeSink* Collection) : Collection_(Collection) {}
  TDefItem(const TDefItem&) = default;
  // Takes Other's values: a change of this item, which stays in its collection.
  TDefItem& operator=(const TDefItem& Other) {
    if (this == &Other) return *this;
    Name_ = Other.Name_;
    Changed();
    return *this;
  }
  virtual ~TDefItem() = default;

  const std::string& Name() const { return Name_; }
  void SetName(std::string_view Name) {
    if (Name == Name_) return;
    Name_ = std::string(Name);
    Changed();
  }

 protected:
  void Changed() {
    if (Collection_ != nullptr) Collection_->ItemChanged();
  }
  void Touched() {
    if (Collection_ != nullptr) Collection_->ItemTouched();
  }

 private:
  TDefChangeSink* Collection_;
  std::string Name_;
};

template <typename TItem>
class TDefCollection : public TDefChangeSink {
 public:
  explicit TDefCollection(TDataSet* DataSet) : DataSet_(DataSet) {}
  virtual ~TDefCollection() = default;
  TDefCollection(const TDefCollection&) = delete;
  TDefCollection& operator=(const TDefCollection&) = delete;

  TDataSet* DataSet() const { return DataSet_; }
  int Count() const { return static_cast<int>(Items_.size()); }
  TItem& Items(int Index) const { return *Items_.at(static_cast<std::size_t>(Index)); }
  TItem& operator[](int Index) const { return Items(Index); }
  int IndexOf(std::string_view Name) const {
    for (std::size_t i = 0; i < Items_.size(); ++i) {
      if (AnsiCompareTextShort(Items_[i]->Name(), Name) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  TItem* FindItem(std::string_view Name) const {
    const int index = IndexOf(Name);
    return index < 0 ? nullptr : Items_[static_cast<std::size_t>(index)].get();
  }
  void Clear() {
    if (Items_.empty()) return;
    Items_.clear();
    ItemChanged();
  }
  void Delete(int Index) {
    Items_.erase(Items_.begin() + Index);
    ItemChanged();
  }
  // Runs Body inside one BeginUpdate / EndUpdate bracket, also when it raises.
  template <typename TBody>
  void InUpdate(TBody&& Body) {
    BeginUpdate();
    try {
      Body();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  bool Updated() const { return Updated_; }
  void SetUpdated(bool Value) { Updated_ = Value; }
  void BeginUpdate() { ++UpdateCount_; }
  void EndUpdate() {
    if (UpdateCount_ > 0 && --UpdateCount_ == 0 && Pending_) {
      Pending_ = false;
      Notify();
    }
  }
  // Set while the dataset refills the collection: no change is reported.
  bool Filling = false;
  std::function<void()> OnChanged;
  std::uint64_t ChangeCount() const { return ChangeCount_; }

  void ItemChanged() override {
    ++ChangeCount_;
    if (UpdateCount_ > 0) {
      Pending_ = true;
      return;
    }
    Notify();
  }
  void ItemTouched() override { ++ChangeCount_; }

 protected:
  TItem& AddItem(std::unique_ptr<TItem> Item) {
    Items_.push_back(std::move(Item));
    ItemChanged();
    return *Items_.back();
  }

 private:
  void Notify() {
    if (!Filling && OnChanged) OnChanged();
  }

  TDataSet* DataSet_;
  std::vector<std::unique_ptr<TItem>> Items_;
  bool Updated_ = false;
  int UpdateCount_ = 0;
  bool Pending_ = false;
  std::uint64_t ChangeCount_ = 0;
};

}  // namespace orvane
