/*
 * Supplies the session, database and record-view components that record events hand to handlers,
 * keeping each one in a slot of its engine object. The lookup functions cast what the slot holds
 * and build a replacement when it does not fit. Session and database components are also attached
 * again if they have become inactive. Wrapper and component point at each other, so whichever is
 * destroyed first has to break the link.
 */
#include "dbengine/sql/trigger_wrappers.h"

#include <memory>

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/record_view.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {

TSessionWrapper::TSessionWrapper(TEngineSession& Session) {
  auto component = std::make_unique<TORVANESession>(nullptr);
  component->Attach(&Session);
  // The back pointer lets the component find its holder.
  component->Wrapper_ = this;
  Component_ = component.release();
}

TSessionWrapper::~TSessionWrapper() {
  // Null here means Forget() was called, so there is nothing left to delete.
  if (Component_ == nullptr) return;
  // Cleared before the delete, so that the component's destructor finds no link to a wrapper
  // already being destroyed.
  Component_->Wrapper_ = nullptr;
  delete Component_;
}

TDatabaseWrapper::TDatabaseWrapper(TDataDirectory& Folder, TORVANESession& Session) {
  auto component = std::make_unique<TORVANEDatabase>(&Session);
  component->Attach(&Folder);
  component->Wrapper_ = this;
  Component_ = component.release();  // owned by the wrapper session as well; see the header
}

TDatabaseWrapper::~TDatabaseWrapper() {
  if (Component_ == nullptr) return;
  Component_->Wrapper_ = nullptr;
  delete Component_;
}

TORVANESession& SessionWrapperOf(TEngineSession& Session) {
  auto* wrapper = dynamic_cast<TSessionWrapper*>(Session.TriggerWrapper.get());
  if (wrapper == nullptr || wrapper->Component() == nullptr) {
    Session.TriggerWrapper = std::make_unique<TSessionWrapper>(Session);
    wrapper = static_cast<TSessionWrapper*>(Session.TriggerWrapper.get());
  }
  TORVANESession& component = *wrapper->Component();
  if (!component.Active()) component.Attach(&Session);
  return component;
}

TORVANEDatabase& DatabaseWrapperOf(TDataDirectory& Folder, TORVANESession& Session) {
  auto* wrapper = dynamic_cast<TDatabaseWrapper*>(Folder.TriggerDatabase.get());
  // A database component is tied to the session it was built with, so a request from a different
  // session replaces it.
  if (wrapper == nullptr || wrapper->Component() == nullptr ||
      wrapper->Component()->Session() != &Session) {
    // Emptying the slot first destroys the old component before its successor is built; assignment
    // alone would let both exist for a moment.
    Folder.TriggerDatabase.reset();
    Folder.TriggerDatabase = std::make_unique<TDatabaseWrapper>(Folder, Session);
    wrapper = static_cast<TDatabaseWrapper*>(Folder.TriggerDatabase.get());
  }
  TORVANEDatabase& component = *wrapper->Component();
  if (!component.Connected()) component.Attach(&Folder);
  return component;
}

TORVANERecord& RecordViewOf(TEditCursor& Cursor) {
  auto* view = dynamic_cast<TORVANERecord*>(Cursor.RecordView.get());
  if (view == nullptr) {
    Cursor.RecordView = std::make_unique<TORVANERecord>();
    view = static_cast<TORVANERecord*>(Cursor.RecordView.get());
  }
  return *view;
}

}  // namespace orvane
