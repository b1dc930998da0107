// TORVANERecord: the record an insert, update or delete is writing, as the
// engine component's record events show it to their handlers.  It is a view of
// a record buffer inside a cursor operation, read and changed through a
// one-record dataset, TORVANERecordDataSet.
//
// Contract:
// - Bind points the dataset at a cursor, the record's number and two buffers
//   of that cursor: the record being written and the record as it was (the
//   buffer of dsOldValue).  An open dataset is refreshed; a dataset open on
//   another table, or closed, is opened afresh.
// - The dataset shows exactly one record: RecordCount 1, RecNo the record's
//   number; moving next from it reaches the end, prior the beginning.
// - Fields read the buffers by field number (the table's fields with the
//   physical flag, else the cursor's); NULL reads as NULL.  Writes go straight
//   into the record buffer, and only in dsEdit, dsInsert and dsSetKey; in any
//   other state they are ignored, as are writes of old values.  Post and
//   Cancel write nothing further: the engine operation that fired the event
//   goes on with the buffer as the handler left it.
// - Edit enters dsEdit; Finish posts a modified edit and cancels another.
// - The cursor owns its record view (TTableCursor::RecordView) and frees it
//   when it closes; the view never calls the cursor as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/sql/engine_dataset.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

class TSharedTable;

class TORVANERecordDataSet : public TORVANEBaseDataSet {
 public:
  explicit TORVANERecordDataSet(TComponent* Owner = nullptr);
  ~TORVANERecordDataSet() override;

  // Sets the cursor (closed datasets only, or nullptr to let go) and whether
  // the fields are the table's own.
  void SetSource(TEditCursor* Cursor, bool Physical);
  void SetRecord(std::int64_t RecordNo, std::uint8_t* OldRecord, std::uint8_t* Record);
  // Whether the open dataset was opened on the cursor's current table.
  bool ShowsTableOf(const TEditCursor* Cursor) const;

  bool PhysicalFields() const override { return Physical_; }
  int RecordCount() override { return 1; }
  int RecNo() override { return static_cast<int>(RecordNo_); }
  bool GetFieldData(TField& Field, void* Buffer) override;
  bool GetFieldData(int FieldNo, void* Buffer);
  void SetFieldData(TField& Field, const void* Buffer) override;
  void SetStateFieldValue(TDataSetState State, TField& Field, const TVariant& Value) override;
  bool GetIsIndexField(const TField& Field) const override;
  std::uint32_t TextLocale() const override;

 protected:
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }

  TRecordBuffer AllocRecordBuffer() override { return &RingByte_; }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  std::size_t GetRecordSize() override;
  void InternalInitRecord(TRecordBuffer /*Buffer*/) override {}
  void GetBookmarkData(TRecordBuffer /*Buffer*/, std::uint8_t* /*Data*/) override {}
  void SetBookmarkData(TRecordBuffer /*Buffer*/, const std::uint8_t* /*Data*/) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer /*Buffer*/) override { return TBookmarkFlag::bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer /*Buffer*/, TBookmarkFlag /*Value*/) override {}

  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return Cursor_ != nullptr && Opened_; }
  // The one record: before it (0), on it (1), after it (2).
  void InternalFirst() override { Position_ = 0; }
  void InternalLast() override { Position_ = 2; }
  void InternalSetToRecord(TRecordBuffer /*Buffer*/) override { Position_ = 1; }
  bool InternalSetToRecNo(int /*RecNo*/) override { return false; }
  void InternalGotoBookmark(const std::uint8_t* /*Bookmark*/) override {}
  void InternalDelete() override {}
  void InternalPost() override {}
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  bool GetCanModify() override { return true; }
  TRecordBuffer GetStateBuffer() override;

 private:
  bool Physical_ = false;
  bool Opened_ = false;
  int Position_ = 0;
  std::vector<std::int16_t> KeyFieldNumbers_;
  std::int64_t RecordNo_ = 0;
  std::uint8_t* Record_ = nullptr;
  std::uint8_t* OldRecord_ = nullptr;
  // What the dataset was opened on: the table and its record layout.
  const TSharedTable* OpenTable_ = nullptr;
  std::uint16_t OpenRecordSize_ = 0;
  // Every buffer of the ring: the fields read the record buffers themselves.
  std::uint8_t RingByte_ = 0;
};

class TORVANERecord : public TCursorAttachment {
 public:
  TORVANERecord();
  ~TORVANERecord() override;
  TORVANERecord(const TORVANERecord&) = delete;
  TORVANERecord& operator=(const TORVANERecord&) = delete;

  void Bind(TEditCursor* Cursor, std::int64_t RecordNo, bool Physical, std::uint8_t* OldRecord,
            std::uint8_t* Record);
  void Edit();
  void Finish();
  bool IsEditing() const;

  TORVANERecordDataSet& DataSet() { return *DataSet_; }
  TField& FieldByName(std::string_view Name) const { return DataSet_->FieldByName(Name); }

 private:
  std::unique_ptr<TORVANERecordDataSet> DataSet_;
};

}  // namespace orvane
