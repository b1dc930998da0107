// TCustomConnection: a component that connects to a data store and keeps the
// datasets that use the connection.
//
// Contract:
// - Connected reads GetConnected; setting it connects (BeforeConnect,
//   DoConnect, AfterConnect) or disconnects (BeforeDisconnect, DoDisconnect,
//   AfterDisconnect), nothing when the value is already so.  While loading
//   the value is only stored; Loaded connects when it was stored true.  A
//   connection that is being destroyed fires no events.
// - Clients: datasets register while they use the connection and unregister
//   when they let go; DataSets lists them in registration order.
// - Descendants disconnect in their own destructors (DoDisconnect is theirs).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "dbengine/sql/component.h"

namespace orvane {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TCustomConnection& Sender)>;

  explicit TCustomConnection(TComponent* Owner = nullptr) : TComponent(Owner) {}

  bool Connected() { return GetConnected(); }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  void RegisterClient(TDataSet* Client);
  void UnRegisterClient(TDataSet* Client);
  std::size_t DataSetCount() const { return Clients_.size(); }
  TDataSet* DataSets(std::size_t Index) const { return Clients_.at(Index); }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() { return false; }
  void Loaded() override;

 private:
  void Fire(const TNotifyEvent& Event) {
    if (Event && !Destroying()) Event(*this);
  }

  std::vector<TDataSet*> Clients_;
  bool StreamedConnected_ = false;
};

}  // namespace orvane
