// TDBDoc: one database connection and the datasets of the central data
// module, opened, closed, refreshed and flushed together.
//
// Contract:
// - Open (nothing when active; the hourglass for its duration): false at
//   once, without events, unless Database and SessionName are set and the
//   database is connected or connects (given SessionName first).  Then
//   BeforeOpen; then item by item: a closed dataset is given the session
//   and database names (engine datasets), prepared when Prepare (queries)
//   and opened when AutoOpen, with its AfterScroll handler detached during
//   the open.  A failing item closes every dataset of the group and the
//   connection, and the loop stops with false; OnProgress (Index) follows
//   each item that succeeded.  Active := the result, then AfterOpen (also
//   after a failure).  Exceptions of the event handlers pass on, the cursor
//   and the detached handlers given back.
// - Close (only when active) closes every open dataset of the items and the
//   connection, even past failures (the first is raised at the end, the
//   group then inactive).
// - Refresh: every open dataset of the items, AfterScroll detached: a query
//   closed and opened again, any other dataset refreshed; a failure skips
//   that item.
// - FlushBuffers: every open engine dataset that can be modified writes its
//   pending changes and flushes its table to disk.
// - Prepare of an item can only be true while its dataset is a query or
//   none; naming another dataset clears it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "datalayer/dataset_group.h"
#include "datalayer/vl_database.h"

namespace vl {

class TDBDocItem : public TDataSetGroupItem {
 public:
  using TDataSetGroupItem::TDataSetGroupItem;

  bool Prepare() const { return Prepare_; }
  void SetPrepare(bool Value);
  void SetDataSet(orvane::TDataSet* Value) override;

 private:
  bool Prepare_ = false;
};

using TDBDocItems = TDataSetGroupItems<TDBDocItem>;

class TDBDoc : public orvane::TComponent {
 public:
  using TNotifyEvent = std::function<void(TDBDoc& Sender)>;
  using TProgressEvent = std::function<void(TDBDoc& Sender, int Index)>;

  explicit TDBDoc(orvane::TComponent* Owner = nullptr);
  ~TDBDoc() override;

  bool Active() const { return Active_; }
  void SetActive(bool Value);
  orvane::TORVANEDatabase* Database() const { return Database_; }
  void SetDatabase(orvane::TORVANEDatabase* Value);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(std::string_view Value) { SessionName_ = std::string(Value); }
  TDBDocItems& DataSets() { return Items_; }
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool Value) { Exclusive_ = Value; }

  bool Open();
  void Close();
  void Refresh();
  void FlushBuffers();

  TNotifyEvent BeforeOpen, AfterOpen;
  TProgressEvent OnProgress;

 protected:
  void Notification(orvane::TComponent& Component, orvane::TOperation Operation) override;

 private:
  bool Connect();
  bool OpenItem(TDBDocItem& Item);
  // Closes every open dataset and the connection; the first failure is
  // raised at the end when Raise.
  void CloseAll(bool Raise);
  void Fire(const TNotifyEvent& Event) {
    if (Event) Event(*this);
  }

  TDBDocItems Items_{*this};
  orvane::TORVANEDatabase* Database_ = nullptr;
  std::string SessionName_;
  bool Exclusive_ = false;
  bool Active_ = false;
};

}  // namespace vl
