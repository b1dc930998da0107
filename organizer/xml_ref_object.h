// Reference counting and the pointer lists of the XML library.
//
// TRefObject: the base of every DOM object.  Its count starts at 0; AddRef
// adds one, Release takes one away and destroys the object when the count
// drops from 1.  Objects whose destruction releases further objects (a tree
// releasing its children) are destroyed one after the other, never nested,
// so that releasing a tree of any depth takes no more stack than a flat one.
// Objects are used by one thread at a time.
//
// TRef<T>: a counted reference kept in a variable: made from an object it
// stores it and adds a reference (initialise), Assign releases the old
// object and references the new one (nothing when it is the same), Clear
// releases and empties; destruction clears.
//
// TXList<T>: a list of pointers that calls three hooks: Inserted after an
// item went in, Removed after it came out, FreeItem when it is to be freed.
// Delete and Clear call Removed then FreeItem; Clear takes the items from the
// end.  Here the first two do nothing and FreeItem deletes (an owning list).
// A class that overrides the hooks clears the list in its own destructor.
//
// TRefObjectList: a TXList of counted objects: Inserted adds a reference,
// Removed releases it, FreeItem does nothing.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vl {

class TRefObject {
 public:
  TRefObject() = default;
  TRefObject(const TRefObject&) = delete;
  TRefObject& operator=(const TRefObject&) = delete;
  virtual ~TRefObject() = default;

  void AddRef() noexcept { ++RefCount_; }
  void Release() noexcept;
  int RefCount() const noexcept { return RefCount_; }

 private:
  int RefCount_ = 0;
};

template <class T>
class TRef {
 public:
  TRef() = default;
  explicit TRef(T* object) : Object_(object) {
    if (Object_ != nullptr) Object_->AddRef();
  }
  TRef(const TRef& other) : TRef(other.Object_) {}
  TRef(TRef&& other) noexcept : Object_(std::exchange(other.Object_, nullptr)) {}
  TRef& operator=(const TRef& other) {
    Assign(other.Object_);
    return *this;
  }
  TRef& operator=(TRef&& other) noexcept {
    if (this != &other) {
      Clear();
      Object_ = std::exchange(other.Object_, nullptr);
    }
    return *this;
  }
  ~TRef() { Clear(); }

  void Assign(T* object) {
    if (object == Object_) return;
    if (object != nullptr) object->AddRef();
    T* old = std::exchange(Object_, object);
    if (old != nullptr) old->Release();
  }
  void Clear() noexcept {
    if (T* old = std::exchange(Object_, nullptr)) old->Release();
  }

  T* Get() const noexcept { return Object_; }
  T* operator->() const noexcept { return Object_; }
  T& operator*() const noexcept { return *Object_; }
  explicit operator bool() const noexcept { return Object_ != nullptr; }

 private:
  T* Object_ = nullptr;
};

template <class T>
class TXList {
 public:
  TXList() = default;
  TXList(const TXList&) = delete;
  TXList& operator=(const TXList&) = delete;
  virtual ~TXList() { Clear(); }

  int Count() const noexcept { return static_cast<int>(Items_.size()); }
  T* Items(int index) const { return Items_.at(static_cast<std::size_t>(index)); }
  int IndexOf(const T* item) const noexcept {
    for (std::size_t i = 0; i < Items_.size(); ++i)
      if (Items_[i] == item) return static_cast<int>(i);
    return -1;
  }
  // Inserts before index; -1 (or Count) appends.
  void Insert(int index, T* item) {
    const std::size_t at = index < 0 || index > Count() ? Items_.size() : static_cast<std::size_t>(index);
    Items_.insert(Items_.begin() + static_cast<std::ptrdiff_t>(at), item);
    Inserted(item);
  }
  void Add(T* item) { Insert(-1, item); }
  void Delete(int index) {
    T* item = Items(index);
    Items_.erase(Items_.begin() + index);
    Removed(item);
    FreeItem(item);
  }
  void Clear() noexcept {
    while (!Items_.empty()) {
      T* item = Items_.back();
      Items_.pop_back();
      Removed(item);
      FreeItem(item);
    }
  }

 protected:
  virtual void Inserted(T*) {}
  virtual void Removed(T*) {}
  virtual void FreeItem(T* item) { delete item; }

 private:
  std::vector<T*> Items_;
};

class TRefObjectList : public TXList<TRefObject> {
 public:
  ~TRefObjectList() override { Clear(); }

 protected:
  void Inserted(TRefObject* item) override { item->AddRef(); }
  void Removed(TRefObject* item) override { item->Release(); }
  void FreeItem(TRefObject*) override {}
};

}  // namespace vl
