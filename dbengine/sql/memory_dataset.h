// TMemoryDataSet: a dataset whose records live in memory, in the order they
// were inserted or appended (the base of the program's memory tables).
//
// Contract:
// - Structure: FieldDefs given before opening, or, when there are none, the
//   definitions of the persistent data fields.  Records live while the
//   dataset is open; Close drops them, EmptyTable drops them while open.
// - Order: Insert places the new record before the current one, Append at the
//   end; posting keeps that place.
// - Record numbers and counts are exact (IsSequenced); bookmarks are record
//   identities that stay valid until the record is deleted.
// - Filtered with OnFilterRecord shows only the records the handler accepts
//   (the filter text is not evaluated); a posted record the filter rejects
//   leaves the view.
// - BLOB values are kept whole in memory; streams need edit or insert state
//   for writing ("Dataset not in edit or insert mode").
// - Locate, Lookup and the find operations walk the records (TDataSet's).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dbengine/sql/dataset.h"
#include "dbengine/sql/record_buffer_layout.h"

namespace orvane {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* Owner = nullptr);
  ~TMemoryDataSet() override;

  void EmptyTable();
  void SetTextLocale(std::uint32_t Locale) { TextLocale_ = Locale; }
  std::uint32_t TextLocale() const override { return TextLocale_; }

  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int Value) override;
  bool IsSequenced() override { return true; }
  bool BookmarkValid(const TBookmark& Bookmark) override;
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override;
  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Handler) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode) override;
  std::size_t GetBlobFieldData(int FieldNo, TBytes& Data) override;
  bool GetFieldData(TField& Field, void* Buffer) override;
  void SetFieldData(TField& Field, const void* Buffer) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;

  // ---- for the BLOB stream ----
  TBytes* StateBlob(const TField& Field);
  void BlobChanged(TField& Field);

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  std::size_t GetRecordSize() override { return Layout_.RecordSize(); }
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override { Layout_.ClearCalcFields(Buffer); }
  void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return Layout_.Flag(Buffer); }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Layout_.SetFlag(Buffer, Value); }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return Open_; }
  void InternalFirst() override { Cursor_ = -1; }
  void InternalLast() override { Cursor_ = static_cast<std::int64_t>(View_.size()); }
  void InternalGotoBookmark(const std::uint8_t* Bookmark) override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  bool InternalSetToRecNo(int RecNo) override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer GetStateBuffer() override;

 private:
  struct TRecord {
    std::int64_t Id = 0;
    std::vector<std::uint8_t> Data;
    std::vector<TBytes> Blobs;
  };

  void BuildLayout();
  void RebuildView();
  bool Visible(const TRecord& Record);
  void CopyToBuffer(const TRecord& Record, TRecordBuffer Buffer, std::int64_t ViewIndex);
  // Index in Records_ of the record with Id, -1 when none.
  std::int64_t IndexOfId(std::int64_t Id) const;
  // View index of the record at Records_ index Index, or where it would stand.
  std::int64_t ViewIndexOf(std::int64_t Index) const;
  std::int64_t BookmarkId(const std::uint8_t* Bookmark) const;
  std::vector<TBytes>& BlobsOf(TRecordBuffer Buffer);
  int BlobSlot(const TField& Field) const;

  TRecordBufferLayout Layout_;
  std::vector<std::unique_ptr<TRecord>> Records_;
  std::vector<std::int64_t> View_;  // indexes into Records_, in order
  std::int64_t Cursor_ = -1;        // view index; -1 before the first, size after the last
  std::int64_t NextId_ = 1;
  bool Open_ = false;
  std::uint32_t TextLocale_;
  // Per data field number: offset of its null byte in the record part and,
  // for BLOB fields, its slot in the BLOB list.
  std::vector<std::size_t> Offsets_;
  std::vector<int> BlobSlots_;
  int BlobCount_ = 0;
  // BLOB values of each allocated buffer.
  std::map<const std::uint8_t*, std::vector<TBytes>> BufferBlobs_;
  TRecordBuffer OldBuffer_ = nullptr;
};

}  // namespace orvane
