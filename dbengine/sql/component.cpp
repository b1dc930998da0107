/*
 * Keeps the ownership tree and the mutual free-notification links consistent as components are
 * named, moved, loaded and destroyed. Components_ and Owner_ change together in Insert and Remove,
 * which send nothing; InsertComponent and RemoveComponent wrap them with checks and the owner's
 * Notification. Destruction cuts the notification links first, then frees the children, then
 * leaves the owner.
 */
#include "dbengine/sql/component.h"

#include <algorithm>

#include "dbengine/core/database_error.h"
#include "dbengine/core/locale_compare.h"

namespace orvane {
namespace {

void Erase(std::vector<TComponent*>& List, TComponent* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

}  // namespace

TComponent::TComponent(TComponent* Owner) {
  // Name_ is still empty here, so the duplicate check cannot fail, and the owner's opInsert
  // arrives before derived constructors have run.
  if (Owner != nullptr) Owner->InsertComponent(this);
}

void TComponent::BeginDestroy() {
  Destroying_ = true;
  while (!FreeNotifies_.empty()) {
    TComponent* other = FreeNotifies_.back();
    // Both halves of the link go before the call, so the loop shrinks and the other side's list no
    // longer holds this component.
    FreeNotifies_.pop_back();
    Erase(other->FreeNotifies_, this);
    other->Notification(*this, TOperation::opRemove);
  }
}

TComponent::~TComponent() {
  // Everyone who asked hears of the end first, then the owned components go.
  BeginDestroy();
  while (!Components_.empty()) {
    TComponent* child = Components_.back();
    // Clears the child's Owner_, so its destructor does not call back into RemoveComponent here.
    Remove(child);
    delete child;
  }
  if (Owner_ != nullptr) Owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string_view Name) {
  if (Name == Name_) return;
  if (!Name.empty() && Owner_ != nullptr) {
    TComponent* other = Owner_->FindComponent(Name);
    // Finding itself is allowed, so "query1" can become "Query1".
    if (other != nullptr && other != this) {
      DatabaseErrorFmt("A component named %s already exists", Name);
    }
  }
  Name_ = std::string(Name);
}

TComponent* TComponent::FindComponent(std::string_view Name) const {
  if (Name.empty()) return nullptr;
  for (TComponent* component : Components_) {
    if (AnsiCompareTextShort(component->Name_, Name) == 0) return component;
  }
  return nullptr;
}

void TComponent::Insert(TComponent* Component) {
  Components_.push_back(Component);
  Component->Owner_ = this;
}

void TComponent::Remove(TComponent* Component) {
  Erase(Components_, Component);
  Component->Owner_ = nullptr;
}

void TComponent::InsertComponent(TComponent* Component) {
  if (Component == nullptr || Component->Owner_ == this) return;
  // Checked before leaving the old owner, so a clash leaves the component where it was.
  if (!Component->Name_.empty() && FindComponent(Component->Name_) != nullptr) {
    DatabaseErrorFmt("A component named %s already exists", Component->Name_);
  }
  if (Component->Owner_ != nullptr) Component->Owner_->RemoveComponent(Component);
  Insert(Component);
  Notification(*Component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* Component) {
  if (Component == nullptr || Component->Owner_ != this) return;
  Notification(*Component, TOperation::opRemove);
  Remove(Component);
}

void TComponent::FreeNotification(TComponent* Component) {
  if (Component == nullptr || Component == this) return;
  // Links are added and erased in pairs, so checking this side is enough.
  if (std::find(FreeNotifies_.begin(), FreeNotifies_.end(), Component) == FreeNotifies_.end()) {
    FreeNotifies_.push_back(Component);
    Component->FreeNotifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* Component) {
  if (Component == nullptr) return;
  Erase(FreeNotifies_, Component);
  Erase(Component->FreeNotifies_, this);
}

void TComponent::Notification(TComponent& /*Component*/, TOperation /*Operation*/) {}

void TComponent::BeginLoading() {
  Loading_ = true;
  for (TComponent* child : Components_) child->BeginLoading();
}

void TComponent::EndLoading() {
  // Owned components first, so that an owner's Loaded finds them ready.
  for (std::size_t i = 0; i < Components_.size(); ++i) Components_[i]->EndLoading();
  if (!Loading_) return;
  // Cleared before Loaded, so setters called there act instead of storing.
  Loading_ = false;
  Loaded();
}

}  // namespace orvane
