// The engine component's events: the hook events (encryption, compression,
// full-text filters), which install a dispatcher in the engine while they are
// assigned, and the record events, whose dispatchers are installed while a
// record event is assigned and look at each call whether its handler is.
//
// Record events (BeforeInsertTrigger … OnDeleteError) run inside the cursor's
// write (edit_cursor.h): the handler gets the session and database components
// of the engine objects (trigger_wrappers.h) and the cursor's record view.
// - A before-event binds the view to the record being written and leaves it
//   in edit state after a normal return, so that the handler's changes are
//   written; the after-event, a failure of the write or a failing handler
//   finishes it.  While it is editing (a retried write) it is not bound again.
// - Before an update or a delete with update or delete events assigned, the
//   BLOB values of the record as it was are opened for the view (and closed
//   again when the before-event fails, as the write then never happens).
// - A handler's engine error, and anything that is not a std::exception,
//   passes unchanged; any other exception becomes engine error 11314 naming
//   the table and quoting the message.
// - The error events choose the cursor's action (daFail, daAbort, daRetry);
//   the view stays in edit state only for a retry.
#include <atomic>
#include <exception>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/record_view.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/trigger_wrappers.h"
#include "dbengine/tables/edit_cursor.h"

namespace orvane {
namespace {

bool IsBeforeKind(TTriggerKind Kind) {
  return Kind == TTriggerKind::BeforeInsert || Kind == TTriggerKind::BeforeUpdate ||
         Kind == TTriggerKind::BeforeDelete;
}

TTriggerErrorAction EngineAction(TDataAction Action) {
  switch (Action) {
    case TDataAction::daAbort: return TTriggerErrorAction::Abort;
    case TDataAction::daRetry: return TTriggerErrorAction::Retry;
    case TDataAction::daFail: break;
  }
  return TTriggerErrorAction::Fail;
}

}  // namespace

// ---- hook events --------------------------------------------------------------------------------

void TORVANEEngine::SetOnCryptoInit(TCryptoInitEvent Handler) {
  OnCryptoInit_ = std::move(Handler);
  if (!OnCryptoInit_) return DataEngine_->SetCryptoInitHook(nullptr);
  DataEngine_->SetCryptoInitHook(
      [this](const std::uint8_t* Key, std::size_t KeyLength, TCipherContext& Context) {
        OnCryptoInit_(*this, Key, static_cast<int>(KeyLength), Context);
      });
}

void TORVANEEngine::SetOnEncryptBlock(TEncryptBlockEvent Handler) {
  OnEncryptBlock_ = std::move(Handler);
  if (!OnEncryptBlock_) return DataEngine_->SetEncryptBlockHook(nullptr);
  DataEngine_->SetEncryptBlockHook([this](TCipherContext& Context, std::uint8_t* Block) {
    OnEncryptBlock_(*this, Context, Block);
  });
}

void TORVANEEngine::SetOnDecryptBlock(TDecryptBlockEvent Handler) {
  OnDecryptBlock_ = std::move(Handler);
  if (!OnDecryptBlock_) return DataEngine_->SetDecryptBlockHook(nullptr);
  DataEngine_->SetDecryptBlockHook([this](TCipherContext& Context, std::uint8_t* Block) {
    OnDecryptBlock_(*this, Context, Block);
  });
}

void TORVANEEngine::SetOnCryptoReset(TCryptoResetEvent Handler) {
  OnCryptoReset_ = std::move(Handler);
  if (!OnCryptoReset_) return DataEngine_->SetCryptoResetHook(nullptr);
  DataEngine_->SetCryptoResetHook([this](TCipherContext& Context) { OnCryptoReset_(*this, Context); });
}

void TORVANEEngine::SetOnCompress(TCompressEvent Handler) {
  OnCompress_ = std::move(Handler);
  if (!OnCompress_) return DataEngine_->SetCompressHook(nullptr);
  DataEngine_->SetCompressHook([this](const std::uint8_t* Buffer, std::size_t Size, int Level,
                                      std::vector<std::uint8_t>& OutBuffer) {
    OnCompress_(*this, Buffer, Size, static_cast<std::uint8_t>(Level), OutBuffer);
  });
}

void TORVANEEngine::SetOnDecompress(TDecompressEvent Handler) {
  OnDecompress_ = std::move(Handler);
  if (!OnDecompress_) return DataEngine_->SetDecompressHook(nullptr);
  DataEngine_->SetDecompressHook(
      [this](const std::uint8_t* Buffer, std::size_t Size, std::vector<std::uint8_t>& OutBuffer) {
        OnDecompress_(*this, Buffer, Size, OutBuffer);
      });
}

void TORVANEEngine::SetOnTextIndexFilter(TTextIndexFilterEvent Handler) {
  OnTextIndexFilter_ = std::move(Handler);
  if (!OnTextIndexFilter_) return DataEngine_->SetTextIndexFilterHook(nullptr);
  DataEngine_->SetTextIndexFilterHook(
      [this](std::string_view TableName, std::string_view FieldName, std::string& Text) {
        OnTextIndexFilter_(*this, TableName, FieldName, Text);
      });
}

void TORVANEEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Handler) {
  OnTextIndexTokenFilter_ = std::move(Handler);
  if (!OnTextIndexTokenFilter_) return DataEngine_->SetTextIndexTokenFilterHook(nullptr);
  DataEngine_->SetTextIndexTokenFilterHook([this](std::string_view TableName,
                                                  std::string_view FieldName, bool& Include,
                                                  std::string_view Word) {
    OnTextIndexTokenFilter_(*this, TableName, FieldName, Word, Include);
  });
}

// ---- record events ------------------------------------------------------------------------------

namespace {

// Counts a record dispatch while it runs.
class TRecordDispatchMark {
 public:
  explicit TRecordDispatchMark(std::atomic<int>& Running) : Running_(Running) { ++Running_; }
  ~TRecordDispatchMark() { --Running_; }
  TRecordDispatchMark(const TRecordDispatchMark&) = delete;
  TRecordDispatchMark& operator=(const TRecordDispatchMark&) = delete;

 private:
  std::atomic<int>& Running_;
};

}  // namespace

bool TORVANEEngine::TriggerEventsAssigned() const {
  return BeforeInsertTrigger || AfterInsertTrigger || BeforeUpdateTrigger || AfterUpdateTrigger ||
         BeforeDeleteTrigger || AfterDeleteTrigger;
}

void TORVANEEngine::RecordEventsChanged() {
  const bool assigned = TriggerEventsAssigned() || OnInsertError || OnUpdateError || OnDeleteError;
  const bool installed = static_cast<bool>(DataEngine_->Hooks().OnTrigger);
  if (assigned && !installed) InstallRecordDispatchers();
  // A dispatcher is not taken out from under a dispatch: the next
  // assignment outside one removes it.
  if (!assigned && installed && RecordDispatches_ == 0) {
    DataEngine_->SetTriggerHook(nullptr);
    DataEngine_->SetTriggerErrorHook(nullptr);
  }
}

void TORVANEEngine::InstallRecordDispatchers() {
  DataEngine_->SetTriggerHook([this](TTriggerKind Kind, TDataSession* Session, std::uint8_t* OldRecord,
                                     std::uint8_t* NewRecord, std::int64_t RecordNo,
                                     TDataCursor* Cursor, std::string_view /*Folder*/) {
    const TRecordDispatchMark running(RecordDispatches_);
    DispatchTrigger(Kind, Session, OldRecord, NewRecord, RecordNo, Cursor);
  });
  DataEngine_->SetTriggerErrorHook([this](TTriggerErrorKind Kind, TDataSession* Session,
                                          TTriggerErrorAction& Action, const std::exception& Error,
                                          std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                                          std::int64_t RecordNo, TDataCursor* Cursor,
                                          std::string_view /*Folder*/) {
    const TRecordDispatchMark running(RecordDispatches_);
    DispatchTriggerError(Kind, Session, Action, Error, OldRecord, NewRecord, RecordNo, Cursor);
  });
}

void TORVANEEngine::DispatchTrigger(TTriggerKind Kind, TDataSession* Session,
                                    std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                                    std::int64_t RecordNo, TDataCursor* Cursor) {
  auto* cursor = dynamic_cast<TEditCursor*>(Cursor);
  if (!TriggerEventsAssigned()) {
    // A write an error event retried ends the view that event began.
    auto* existing = cursor != nullptr ? dynamic_cast<TORVANERecord*>(cursor->RecordView.get()) : nullptr;
    if (existing != nullptr && !IsBeforeKind(Kind)) existing->Finish();
    return;
  }
  auto* session = dynamic_cast<TEngineSession*>(Session);
  auto* folder = cursor != nullptr ? dynamic_cast<TDataDirectory*>(cursor->GetDirectory()) : nullptr;
  if (session == nullptr || folder == nullptr) return;
  const std::string tableName = cursor->GetTableName();
  const TRecordEvent<TTriggerEvent>* events[] = {&BeforeInsertTrigger, &AfterInsertTrigger,
                                                  &BeforeUpdateTrigger, &AfterUpdateTrigger,
                                                  &BeforeDeleteTrigger, &AfterDeleteTrigger};
  const TRecordEvent<TTriggerEvent>& event = *events[static_cast<int>(Kind)];
  try {
    TORVANESession& triggerSession = SessionWrapperOf(*session);
    TORVANEDatabase& triggerDatabase = DatabaseWrapperOf(*folder, triggerSession);
    TORVANERecord& view = RecordViewOf(*cursor);
    if (IsBeforeKind(Kind)) {
      const bool updates = Kind == TTriggerKind::BeforeUpdate && (BeforeUpdateTrigger || AfterUpdateTrigger);
      const bool deletes = Kind == TTriggerKind::BeforeDelete && (BeforeDeleteTrigger || AfterDeleteTrigger);
      const bool openBlobs = (updates || deletes) && cursor->GetBlobFieldCount() > 0;
      if (openBlobs) cursor->OpenRecordBlobs(OldRecord, true);
      if (!event) return;
      if (view.IsEditing()) {
        view.DataSet().SetRecord(RecordNo, OldRecord, NewRecord);
      } else {
        view.Bind(cursor, RecordNo, true, OldRecord, NewRecord);
        view.Edit();
      }
      try {
        event(*this, triggerSession, triggerDatabase, tableName, view);
      } catch (...) {
        Quietly([&] { view.Finish(); });
        // The write does not happen: the openings made for the view go.
        if (openBlobs) Quietly([&] { cursor->ReleaseRecordBlobs(OldRecord, true); });
        throw;
      }
    } else {
      view.Finish();
      if (!event) return;
      view.Bind(cursor, RecordNo, true, OldRecord, NewRecord);
      event(*this, triggerSession, triggerDatabase, tableName, view);
    }
  } catch (const EORVANEEngineError&) {
    throw;
  } catch (const std::exception& e) {
    folder->Engine().RaiseError(ORVANE_TRIGGERERROR, TErrorTexts{.DatabaseName = folder->GetLocation(),
                                                                 .TableName = tableName,
                                                                 .ErrorText = e.what()});
  }
}

void TORVANEEngine::DispatchTriggerError(TTriggerErrorKind Kind, TDataSession* Session,
                                         TTriggerErrorAction& Action, const std::exception& Error,
                                         std::uint8_t* OldRecord, std::uint8_t* NewRecord,
                                         std::int64_t RecordNo, TDataCursor* Cursor) {
  Action = TTriggerErrorAction::Fail;
  auto* cursor = dynamic_cast<TEditCursor*>(Cursor);
  auto* session = dynamic_cast<TEngineSession*>(Session);
  auto* folder = cursor != nullptr ? dynamic_cast<TDataDirectory*>(cursor->GetDirectory()) : nullptr;
  if (session == nullptr || folder == nullptr) return;
  const TRecordEvent<TErrorEvent>& event = Kind == TTriggerErrorKind::InsertError   ? OnInsertError
                                           : Kind == TTriggerErrorKind::UpdateError ? OnUpdateError
                                                                                    : OnDeleteError;
  auto* existing = dynamic_cast<TORVANERecord*>(cursor->RecordView.get());
  if (!event) {
    // A failed write ends what its before-event began.
    if (existing != nullptr) existing->Finish();
    return;
  }
  TORVANESession& errorSession = SessionWrapperOf(*session);
  TORVANEDatabase& errorDatabase = DatabaseWrapperOf(*folder, errorSession);
  TORVANERecord& view = RecordViewOf(*cursor);
  if (!view.IsEditing()) {
    view.Bind(cursor, RecordNo, true, OldRecord, NewRecord);
    view.Edit();
  }
  TDataAction action = TDataAction::daFail;
  try {
    event(*this, errorSession, errorDatabase, cursor->GetTableName(), view, Error, action);
  } catch (...) {
    Quietly([&] { view.Finish(); });
    throw;
  }
  if (action != TDataAction::daRetry) view.Finish();
  Action = EngineAction(action);
}

}  // namespace orvane
