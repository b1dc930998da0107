// TComponent: the base of the dataset layer's components (datasets, fields,
// data sources, the engine's components).
//
// Contract:
// - Ownership: a component made with an owner is freed by that owner, owned
//   components last first; freeing an owned component earlier takes it out of
//   its owner's list.  A component without owner belongs to whoever made it
//   (a std::unique_ptr or a scope).
// - Names: a name is unique among the components of one owner, compared without
//   regard to case ("A component named %s already exists"); empty names are
//   allowed any number of times.
// - Free notifications: FreeNotification(B) makes both sides hear, through
//   Notification(other, opRemove), when the other one is freed, so that neither
//   keeps a dangling reference.  An owner hears of every component it gains
//   (opInsert) and loses (opRemove).
// - Loading: BeginLoading / EndLoading bracket the setting of stored
//   properties; while loading, setters only store, and EndLoading calls Loaded,
//   which applies what was stored (a dataset opens when Active was stored true).
//   EndLoading of an owner also ends the loading of its owned components.
// - Destroying: a component's own destructor calls BeginDestroy first: it marks
//   the component as destroying, so that the code it runs on the way out
//   (closing a dataset) fires no events, and sends the free notifications
//   while the whole object still exists.  A notified component must only
//   compare the freed component's identity.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TOperation { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* Owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return Name_; }
  // Renames the component ("A component named %s already exists" for a name
  // another component of the owner bears).
  virtual void SetName(std::string_view Name);
  TComponent* Owner() const { return Owner_; }

  std::size_t ComponentCount() const { return Components_.size(); }
  TComponent* Components(std::size_t Index) const { return Components_.at(Index); }
  TComponent* FindComponent(std::string_view Name) const;
  // Moves Component under this owner (from its previous owner, if any).
  void InsertComponent(TComponent* Component);
  void RemoveComponent(TComponent* Component);

  void FreeNotification(TComponent* Component);
  void RemoveFreeNotification(TComponent* Component);

  bool Loading() const { return Loading_; }
  bool Destroying() const { return Destroying_; }
  void BeginLoading();
  void EndLoading();

 protected:
  virtual void Notification(TComponent& Component, TOperation Operation);
  virtual void Loaded() {}
  void BeginDestroy();

 private:
  void Insert(TComponent* Component);
  void Remove(TComponent* Component);

  std::string Name_;
  TComponent* Owner_ = nullptr;
  std::vector<TComponent*> Components_;
  std::vector<TComponent*> FreeNotifies_;
  bool Loading_ = false;
  bool Destroying_ = false;
};

}  // namespace orvane
