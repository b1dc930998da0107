// TORVANEBlobStream: a stream over one BLOB or memo field of an engine
// dataset's current record, read and written in pieces through the cursor's
// BLOB handles.
//
// Contract:
// - Created on a BLOB field of an engine dataset ("Invalid class typecast"
//   for any other field) in read, write or read-write mode.  Without a record
//   buffer in the dataset's state the stream stays unopened: it reads and
//   writes nothing.
// - Unless the field was already changed in the current edit (then the handle
//   of that earlier stream is used again and nothing is checked), a writing
//   mode needs a field that is not read-only ("Field '%s' cannot be
//   modified") and an engine dataset in edit, insert or key-edit state
//   ("Table is not in edit or insert mode"), and opens the value for writing;
//   write mode empties it at once.  On the record view of the trigger events
//   a writing mode outside those states reads instead.  The position starts at 0.
// - Seek only moves the position.  Reading, writing, sizing or truncating at
//   a negative position raises engine error 9998 and changes nothing.
// - Destroying a stream that changed the value marks the field modified and
//   reports the field as changed (an exception of that report goes to the
//   dataset's exception handling); the changed value's handle stays open
//   until the record is posted or cancelled.  Other handles are closed.
#pragma once

#include <cstdint>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/stream.h"

namespace orvane {

class TBlobField;
class TORVANEBaseDataSet;

class TORVANEBlobStream : public TStream {
 public:
  TORVANEBlobStream(TField& Field, TBlobStreamMode Mode);
  ~TORVANEBlobStream() override;

  std::size_t Read(void* Buffer, std::size_t Count) override;
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;
  std::int64_t Size() override { return GetBlobSize(); }
  // Cuts the value at the position.
  void Truncate();
  std::int64_t GetBlobSize();
  bool Modified() const { return Modified_; }

 private:
  // The cursor when the stream is opened and the dataset has one.
  class TEditCursor* OpenCursor() const;
  // Raises 9998 for a negative position (or one beyond the largest value).
  void CheckPosition(std::int64_t Position) const;

  TBlobField* Field_;
  TORVANEBaseDataSet* DataSet_;
  int FieldNo_;
  bool Physical_;
  TRecordBuffer Buffer_ = nullptr;
  bool Opened_ = false;
  bool Modified_ = false;
  std::int64_t Position_ = 0;
};

}  // namespace orvane
