// TDataSet: editing, inserting, posting, cancelling and deleting records
// (contract in dataset.h).
#include <algorithm>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/exception_handling.h"

namespace orvane {
namespace {

// Key entry (dsSetKey) is left out on purpose: callers that also serve that state test for it
// separately, as UpdateRecord does.
bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

}  // namespace

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(kDataSetReadOnly);
}

// Runs Operation until it succeeds or the handler gives up. The action starts as daFail, so
// without a handler the first error reaches the caller; any action other than daFail and daAbort
// goes round again, which means Operation must be repeatable. Only EDatabaseError is offered to
// the handler.
void TDataSet::CheckOperation(const std::function<void()>& Operation, const TErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      Operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = TDataAction::daFail;
      if (ErrorEvent) ErrorEvent(*this, e, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(State_) && State_ != TDataSetState::dsSetKey) DatabaseError(kNotEditing);
  DataEvent(TDataEvent::deUpdateRecord);
}

// Settles pending work before a move or a new edit: a changed record is posted, an unchanged one
// cancelled. UpdateRecord runs before Modified_ is read, so a value that a listener writes in
// answer to the event still counts.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (State_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      UpdateRecord();
      if (Modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case TDataSetState::dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// The bfInserted flag is only a starting point: Insert may replace it with bfBOF, and Append
// replaces it with bfEOF.
void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Edit() {
  if (IsEditState(State_)) return;
  // With no record to edit, the call becomes an insert.
  if (RecordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  // InternalEdit works on the cursor's record, and fetches may have left the cursor on another row
  // of the ring.
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  Fire(AfterEdit);
}

// The pending edit is settled and the before-events fire while the ring is still untouched, so a
// handler that throws here leaves the records as they were.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    // The state is already dsInsert, so the handler can fill fields. If it throws, the new row is
    // dropped by returning to dsBrowse and rereading the ring from the cursor.
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    throw;
  }
  // Cleared after OnNewRecord, so defaults set there do not count as changes: CheckBrowseMode
  // cancels a new record nobody touched further.
  Modified_ = false;
  Bof_ = false;
  Eof_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::MakeRoomForInsert() {
  // The scratch buffer takes the active record's place; the records from
  // there on move down one, and a full ring drops its last one.
  const auto begin = Buffers_.begin();
  const auto scratch = begin + BufferCount_;
  if (RecordCount_ < BufferCount_) {
    // With records A B C, ActiveRecord_ 1 and a free buffer, the scratch S first lands at index 3,
    // then the rotation gives A S B C.
    std::iter_swap(begin + RecordCount_, scratch);
    std::rotate(begin + ActiveRecord_, begin + RecordCount_, begin + RecordCount_ + 1);
    ++RecordCount_;
  } else {
    // With a full ring A B C, scratch S and ActiveRecord_ 1, this gives A S B, and C's buffer
    // becomes the scratch buffer.
    std::rotate(begin + ActiveRecord_, scratch, scratch + 1);
  }
  CursorPosChanged();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before room is made, because afterwards the active buffer is the new record's.
  const TBookmark current = Bookmark();
  const bool empty = RecordCount_ == 0;
  if (empty) {
    ClearBuffers();
    RecordCount_ = 1;
    ActiveRecord_ = 0;
  } else {
    MakeRoomForInsert();
  }
  const TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (empty || current.empty()) {
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  } else {
    // The new row borrows the bookmark of the record it was placed before and keeps bfInserted, so
    // SetCurrentRecord can still position the cursor there.
    SetBookmarkData(buffer, current.data());
  }
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  const TRecordBuffer buffer = Buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  RecordCount_ = 1;
  ActiveRecord_ = 0;
  Bof_ = false;
  // The new row is the only one in the ring, and its bfEOF flag makes the first fetch start from
  // InternalLast. Each fetched record goes in front of it and raises ActiveRecord_: with four
  // buffers and enough records, the new row ends at index 3.
  GetPriorRecords();
  // The fetches above left the cursor at the top of the ring, so it is sent to the end again
  // before InternalInsert.
  InternalLast();
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

// The state changes only after InternalPost succeeds, so a refused post leaves the record in edit
// with its values. In key entry only UpdateRecord runs here; in browse state UpdateRecord throws.
void TDataSet::Post() {
  UpdateRecord();
  if (!IsEditState(State_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (!IsEditState(State_)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeCancel);
  // Remembered now because State_ is dsBrowse by the time the after-scroll event is due.
  const bool scroll = State_ == TDataSetState::dsInsert;
  if (scroll) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  Fire(AfterCancel);
  if (scroll) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // An insert not yet posted has no stored record to delete, so it is cancelled instead.
  if (State_ == TDataSetState::dsInsert || State_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (RecordCount_ == 0) DatabaseError(kDataSetEmpty);
  CheckCanModify();
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  // Resync tries the cursor's record, then the next, then the prior one, so deleting the last row
  // can still show its predecessor.
  Resync(0);
  Fire(AfterDelete);
  DoAfterScroll();
}

// Values match fields by position, and surplus ones are ignored. An empty variant leaves its field
// alone while NULL clears it: {5, empty, NULL} sets the first field, keeps the second and clears
// the third.
void TDataSet::FillRecord(const std::vector<TVariant>& Values) {
  const int count = std::min(static_cast<int>(Values.size()), Fields_.Count());
  for (int i = 0; i < count; ++i) {
    const TVariant& value = Values[static_cast<std::size_t>(i)];
    if (value.IsEmpty()) continue;
    TField& field = *Fields_[i];
    if (value.IsNull()) {
      field.Clear();
    } else {
      field.SetAsVariant(value);
    }
  }
}

// There is no rollback here: if FillRecord throws, the dataset stays in dsInsert and the caller
// must post or cancel.
void TDataSet::InsertRecord(const std::vector<TVariant>& Values) {
  Insert();
  FillRecord(Values);
  Post();
}

void TDataSet::AppendRecord(const std::vector<TVariant>& Values) {
  Append();
  FillRecord(Values);
  Post();
}

void TDataSet::ClearFields() {
  if (!IsEditState(State_)) DatabaseError(kNotEditing);
  DataEvent(TDataEvent::deCheckBrowseMode);
  // InternalInitRecord is called directly, not through InitRecord, so the row's bookmark flag is
  // not reset to bfInserted while an existing record is being edited.
  InternalInitRecord(ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deRecordChange);
}

}  // namespace orvane
