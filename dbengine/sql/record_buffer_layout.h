// TRecordBufferLayout: how a dataset's record buffer is laid out, one
// zero-filled block of four parts one after the other:
//
//   part               size                  content
//   record             RecordSize            the record in the dataset's own form
//   calculated fields  CalcSize              per calculated or lookup field a
//                                            not-null byte and its native value,
//                                            at the field's Offset
//   record info        5                     record number (int32) and the
//                                            bookmark flag (one byte)
//   bookmark           BookmarkSize          the record's bookmark
//
// Every size and offset is a size_t: a record near 64 KiB with calculated
// fields and a bookmark still gets buffers large enough for all four parts.
// Calculated values can be read only in the states that compute or show them
// (browse, edit, insert, calculation, block read); elsewhere they are NULL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/sql/dataset.h"

namespace orvane {

class TRecordBufferLayout {
 public:
  void Compute(std::size_t RecordSize, std::size_t CalcSize, std::size_t BookmarkSize);

  std::size_t RecordSize() const { return RecordSize_; }
  std::size_t CalcOffset() const { return CalcOffset_; }
  std::size_t InfoOffset() const { return InfoOffset_; }
  std::size_t BookmarkOffset() const { return BookmarkOffset_; }
  std::size_t BookmarkSize() const { return BookmarkSize_; }
  std::size_t BufferSize() const { return BufferSize_; }

  TRecordBuffer Allocate() const;
  static void Free(TRecordBuffer& Buffer);

  std::int32_t RecNo(const std::uint8_t* Buffer) const;
  void SetRecNo(std::uint8_t* Buffer, std::int32_t RecNo) const;
  TBookmarkFlag Flag(const std::uint8_t* Buffer) const;
  void SetFlag(std::uint8_t* Buffer, TBookmarkFlag Flag) const;
  std::uint8_t* Bookmark(std::uint8_t* Buffer) const { return Buffer + BookmarkOffset_; }
  const std::uint8_t* Bookmark(const std::uint8_t* Buffer) const { return Buffer + BookmarkOffset_; }

  void ClearCalcFields(std::uint8_t* Buffer) const;
  // A calculated field's value in State; false for NULL.
  bool GetCalcField(const std::uint8_t* Buffer, const TField& Field, TDataSetState State,
                    void* Value) const;
  // Value nullptr: NULL.
  void SetCalcField(std::uint8_t* Buffer, const TField& Field, const void* Value) const;

 private:
  std::size_t RecordSize_ = 0;
  std::size_t CalcOffset_ = 0;
  std::size_t InfoOffset_ = 0;
  std::size_t BookmarkOffset_ = 0;
  std::size_t BookmarkSize_ = 0;
  std::size_t BufferSize_ = 0;
};

}  // namespace orvane
