// TDataSet: the buffer ring, moving, record numbers, bookmarks and the window
// read (contract in dataset.h).
//
// The ring: Buffers_[0 .. RecordCount_ - 1] hold records in view order,
// ActiveRecord_ is the current one, CurrentRecord_ the one the cursor stands
// on (-1 when unknown: the next operation positions the cursor again), and
// Buffers_[BufferCount_] is the scratch buffer every fetch reads into first.
#include <algorithm>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/dataset_cursor_keeper.h"
#include "dbengine/sql/dataset_messages.h"

namespace orvane {
namespace {

// Frees a scratch buffer of the dataset when the scope ends.
class TScratchBuffer {
 public:
  // From here on the object is responsible for the buffer; copying is deleted, so it is freed
  // once.
  TScratchBuffer(TRecordBuffer Buffer, std::function<void(TRecordBuffer&)> Free)
      : Buffer_(Buffer), Free_(std::move(Free)) {}
  ~TScratchBuffer() { Free_(Buffer_); }
  TScratchBuffer(const TScratchBuffer&) = delete;
  TScratchBuffer& operator=(const TScratchBuffer&) = delete;
  TRecordBuffer Get() const { return Buffer_; }

 private:
  TRecordBuffer Buffer_;
  std::function<void(TRecordBuffer&)> Free_;
};

}  // namespace

// Resets the counts and flags only; the buffers stay allocated in the ring. Both edge flags set is
// how an empty dataset looks.
void TDataSet::ClearBuffers() {
  RecordCount_ = 0;
  ActiveRecord_ = 0;
  CurrentRecord_ = -1;
  Bof_ = true;
  Eof_ = true;
}

// The caller must already have put the fetched record into Buffers_[0] and left the cursor on it.
void TDataSet::ActivateBuffers() {
  RecordCount_ = 1;
  ActiveRecord_ = 0;
  CurrentRecord_ = 0;
  Bof_ = false;
  Eof_ = false;
}

// Moves the cursor to a row of the ring, which must hold a record. The early return trusts
// CurrentRecord_, so code that moves the cursor by other means must call CursorPosChanged, or
// later reads start from the wrong place.
void TDataSet::SetCurrentRecord(int Index) {
  if (CurrentRecord_ == Index) return;
  const TRecordBuffer buffer = Buffers_[static_cast<std::size_t>(Index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::bfBOF:
      InternalFirst();
      break;
    case TBookmarkFlag::bfEOF:
      InternalLast();
      break;
  }
  // Set last, so a failed positioning is not recorded as done.
  CurrentRecord_ = Index;
}

void TDataSet::UpdateCursorPos() {
  if (RecordCount_ > 0) SetCurrentRecord(ActiveRecord_);
}

bool TDataSet::GetNextRecord() { return FetchRecord(true); }

bool TDataSet::GetPriorRecord() { return FetchRecord(false); }

// Adds one record after the last row or before the first. Reading into the scratch buffer first
// means that a failed fetch leaves the ring's records intact.
bool TDataSet::FetchRecord(bool Forward) {
  // gmNext and gmPrior are relative to the cursor, so it must stand on the row at the edge being
  // extended.
  if (RecordCount_ > 0) SetCurrentRecord(Forward ? RecordCount_ - 1 : 0);
  const auto begin = Buffers_.begin();
  const auto scratch = begin + BufferCount_;
  if (GetRecord(*scratch, Forward ? TGetMode::gmNext : TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (RecordCount_ == 0) {
    std::iter_swap(begin, scratch);
    ActivateBuffers();
    return true;
  }
  if (RecordCount_ < BufferCount_) {
    // A free buffer takes the record, at the end or moved to the front.
    std::iter_swap(begin + RecordCount_, scratch);
    if (!Forward) {
      // Fetching A before B C gives B C A after the swap and A B C after the rotation;
      // ActiveRecord_ goes up by one to stay on its record.
      std::rotate(begin, begin + RecordCount_, begin + RecordCount_ + 1);
      ++ActiveRecord_;
    }
    ++RecordCount_;
  } else if (Forward) {
    // The first buffer leaves the ring and becomes the scratch buffer.
    std::rotate(begin, begin + 1, scratch + 1);
    // With three buffers, A B C plus D becomes B C D, so an active C moves from index 2 to 1. At
    // index 0 the active record itself has left and the index stays.
    if (ActiveRecord_ > 0) --ActiveRecord_;
    ++RingShift_;
  } else {
    // The last buffer leaves the ring and becomes the scratch buffer.
    std::rotate(begin, scratch, scratch + 1);
    if (ActiveRecord_ < BufferCount_ - 1) ++ActiveRecord_;
    --RingShift_;
  }
  CurrentRecord_ = Forward ? RecordCount_ - 1 : 0;
  return true;
}

// Fills free buffers only, so no record is pushed out of the ring. Returns how many were fetched.
int TDataSet::GetNextRecords() {
  int count = 0;
  while (RecordCount_ < BufferCount_ && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (RecordCount_ < BufferCount_ && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() { GoToEnd(true); }

void TDataSet::Last() { GoToEnd(false); }

void TDataSet::GoToEnd(bool Beginning) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  const auto arrived = [&] {
    (Beginning ? Bof_ : Eof_) = true;
    DataEvent(TDataEvent::deDataSetChange);
  };
  try {
    if (Beginning) {
      InternalFirst();
      if (GetNextRecord()) GetNextRecords();
    } else {
      InternalLast();
      // The first fetch gives the last record; each earlier one goes in front and raises
      // ActiveRecord_, so the last record stays active.
      if (GetPriorRecord()) GetPriorRecords();
    }
  } catch (...) {
    arrived();
    throw;
  }
  arrived();
  DoAfterScroll();
}

// Returns the signed number of rows moved, which may be fewer than asked: MoveBy(5) with three
// records left returns 3 and sets Eof_. The after-scroll event fires only if a move was attempted.
int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((Distance > 0 && !Eof_) || (Distance < 0 && !Bof_)) {
    // Only a fetch that finds nothing sets a flag again, so arriving exactly on the last record
    // does not yet set Eof_; the next step forward does.
    Bof_ = false;
    Eof_ = false;
    RingShift_ = 0;
    try {
      if (Distance > 0) {
        while (moved < Distance) {
          if (ActiveRecord_ < RecordCount_ - 1) {
            ++ActiveRecord_;
          } else if (GetNextRecord()) {
            // In a full ring the fetch shifted the rows and lowered ActiveRecord_, so it is set to
            // the new last row.
            ActiveRecord_ = RecordCount_ - 1;
          } else {
            Eof_ = true;
            break;
          }
          ++moved;
        }
      } else {
        while (moved < -Distance) {
          if (ActiveRecord_ > 0) {
            --ActiveRecord_;
          } else if (GetPriorRecord()) {
            ActiveRecord_ = 0;
          } else {
            Bof_ = true;
            break;
          }
          ++moved;
        }
      }
    } catch (...) {
      // Rows may already have shifted before the failure, so listeners are told how far.
      DataEvent(TDataEvent::deDataSetScroll, nullptr, RingShift_);
      throw;
    }
    DataEvent(TDataEvent::deDataSetScroll, nullptr, RingShift_);
    DoAfterScroll();
  }
  return Distance > 0 ? moved : -moved;
}

// Rebuilds the ring around the record the cursor stands on. With rmExact a missing record is an
// error; otherwise the next and then the prior record may take its place, and if none is found the
// ring is emptied.
void TDataSet::Resync(unsigned Mode) {
  const TRecordBuffer scratch = Buffers_[static_cast<std::size_t>(BufferCount_)];
  if ((Mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(scratch, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError(kRecordNotFound);
  } else if (GetRecord(scratch, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  // The number of rows wanted above the record: its old row, or the middle with rmCenter, which is
  // 4 for ten buffers.
  int before = (Mode & rmCenter) != 0 ? (BufferCount_ - 1) / 2 : ActiveRecord_;
  std::swap(Buffers_[0], Buffers_[static_cast<std::size_t>(BufferCount_)]);
  // The edge flags stay, unless the dataset showed no record before (both
  // set) and now shows one: it then stands at neither edge.
  const bool wasEmpty = RecordCount_ == 0;
  const bool bof = Bof_ && !wasEmpty;
  const bool eof = Eof_ && !wasEmpty;
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // Uses up rows left free when the records below run out. With five buffers, three rows above
    // and nothing below, one more prior record is fetched and the active row becomes 4.
    GetPriorRecords();
  } catch (...) {
    Bof_ = bof;
    Eof_ = eof;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  Bof_ = bof;
  Eof_ = eof;
  DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // Puts the cursor on the active record first, so the Resync below starts from that record and
  // not from wherever a fetch stopped.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

int TDataSet::RecordCount() {
  CheckActive();
  // Nothing is counted here, so callers must not use the result as a size.
  return -1;
}

int TDataSet::RecNo() { return -1; }

void TDataSet::SetRecNo(int /*Value*/) {}

bool TDataSet::IsSequenced() { return true; }

// ---- bookmarks ---------------------------------------------------------------------------------

TBookmark TDataSet::Bookmark() {
  if (!Active() || RecordCount_ == 0 || State_ == TDataSetState::dsSetKey) return {};
  const TRecordBuffer buffer = ActiveBuffer();
  // A row with bfInserted may carry a neighbour's bookmark, so only bfCurrent rows yield one.
  if (GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return {};
  TBookmark bookmark(BookmarkSize_);
  GetBookmarkData(buffer, bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // Returns before CheckBrowseMode, so an empty bookmark does not post or cancel a pending edit.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  Resync(rmExact | rmCenter);
  ClearEdgeFlags();
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& /*Bookmark*/) { return false; }

// Orders empty bookmarks after filled ones. Two filled ones give 0 whatever they hold, so 0 here
// does not prove that they mark the same record.
int TDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  if (A.empty() && B.empty()) return 0;
  if (B.empty()) return -1;
  if (A.empty()) return 1;
  return 0;
}

bool TDataSet::GetCurrentRecord(TRecordBuffer /*Buffer*/) { return false; }

// ---- reading without moving --------------------------------------------------------------------

int TDataSet::ReadWindow(int FirstRecNo, int Count, const std::function<void(int RecNo)>& Visit) {
  CheckActive();
  if (Count <= 0 || FirstRecNo < 1) return 0;
  TScratchBuffer buffer(AllocRecordBuffer(), [this](TRecordBuffer& B) { FreeRecordBuffer(B); });
  // Must precede InternalSetToRecNo, which moves the cursor; its destructor puts the cursor back
  // on every way out, including an exception from Visit.
  TCursorKeeper keeper(*this);
  int visited = 0;
  if (!InternalSetToRecNo(FirstRecNo)) return 0;
  // Fields read the scratch buffer as the current record of a browsing
  // dataset: calculated fields included, key and edit buffers aside.
  InStateOf(TDataSetState::dsBrowse, WindowBuffer_, buffer.Get(), [&] {
    // The cursor already stands on the first wanted record, so it is read in place before stepping
    // on. Starting at 11 with a count of 10 and 14 records, rows 11 to 14 are visited and 4 is
    // returned.
    TGetMode mode = TGetMode::gmCurrent;
    while (visited < Count && GetRecord(buffer.Get(), mode, false) == TGetResult::grOK) {
      Visit(FirstRecNo + visited);
      ++visited;
      mode = TGetMode::gmNext;
    }
  });
  return visited;
}

bool TDataSet::ScanRecords(bool Restart, bool Forward,
                           const std::function<bool(TRecordBuffer)>& Visit) {
  TScratchBuffer buffer(AllocRecordBuffer(), [this](TRecordBuffer& B) { FreeRecordBuffer(B); });
  if (Restart) {
    CursorPosChanged();
    if (Forward) {
      InternalFirst();
    } else {
      InternalLast();
    }
  } else {
    // The scan continues from the active record but does not test it, since the first read already
    // steps past it.
    UpdateCursorPos();
  }
  // The scan moves the cursor without touching the ring. After a match it stays on the found
  // record, where Locate and FindRecord resync; otherwise the next operation positions it again.
  CursorPosChanged();
  bool found = false;
  InStateOf(TDataSetState::dsFilter, FilterBuffer_, buffer.Get(), [&] {
    const TGetMode mode = Forward ? TGetMode::gmNext : TGetMode::gmPrior;
    while (!found && GetRecord(buffer.Get(), mode, true) == TGetResult::grOK) found = Visit(buffer.Get());
  });
  return found;
}

}  // namespace orvane
