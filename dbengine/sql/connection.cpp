/*
 * Switches a connection on and off with events around the descendant's hooks, and keeps a list of
 * client datasets without duplicates.
 */
#include "dbengine/sql/connection.h"

#include <algorithm>

namespace orvane {

void TCustomConnection::SetConnected(bool Value) {
  if (Loading()) {
    StreamedConnected_ = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value) {
    Fire(BeforeConnect);
    // If DoConnect throws, AfterConnect does not fire.
    DoConnect();
    Fire(AfterConnect);
  } else {
    Fire(BeforeDisconnect);
    DoDisconnect();
    Fire(AfterDisconnect);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (!StreamedConnected_) return;
  // EndLoading has already cleared Loading, so SetConnected connects here instead of storing the
  // value again.
  StreamedConnected_ = false;
  SetConnected(true);
}

void TCustomConnection::RegisterClient(TDataSet* Client) {
  if (Client != nullptr && std::find(Clients_.begin(), Clients_.end(), Client) == Clients_.end()) {
    Clients_.push_back(Client);
  }
}

void TCustomConnection::UnRegisterClient(TDataSet* Client) {
  Clients_.erase(std::remove(Clients_.begin(), Clients_.end(), Client), Clients_.end());
}

}  // namespace orvane
