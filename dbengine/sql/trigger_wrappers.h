// The components the engine component's record events hand their handlers
// for engine objects an application may never have wrapped (the engine calls
// the events for any cursor): a session component per engine session, a
// database component per folder and a record view per cursor.  Each belongs
// to its engine object (TEngineSession::TriggerWrapper,
// TDataDirectory::TriggerDatabase, TTableCursor::RecordView) and goes with
// it.  A wrapper component freed first (the engine component frees every
// session component as it goes) tells its holder, so nothing is freed twice.
#pragma once

#include "dbengine/sql/sessions.h"

namespace orvane {

class TDataDirectory;
class TEditCursor;
class TORVANEDatabase;
class TORVANERecord;
class TORVANESession;

class TSessionWrapper : public TSessionAttachment {
 public:
  explicit TSessionWrapper(TEngineSession& Session);
  ~TSessionWrapper() override;
  TORVANESession* Component() const { return Component_; }
  void Forget() { Component_ = nullptr; }

 private:
  TORVANESession* Component_;
};

class TDatabaseWrapper : public TSessionAttachment {
 public:
  TDatabaseWrapper(TDataDirectory& Folder, TORVANESession& Session);
  ~TDatabaseWrapper() override;
  TORVANEDatabase* Component() const { return Component_; }
  void Forget() { Component_ = nullptr; }

 private:
  TORVANEDatabase* Component_;
};

// The wrapper of each engine object, made on first use and attached again
// when it was let go meanwhile.
TORVANESession& SessionWrapperOf(TEngineSession& Session);
TORVANEDatabase& DatabaseWrapperOf(TDataDirectory& Folder, TORVANESession& Session);
TORVANERecord& RecordViewOf(TEditCursor& Cursor);

}  // namespace orvane
