/*
 * Turns three part sizes into the offsets of a record buffer and reaches the parts behind the
 * record through those offsets. Compute has to run before anything else, since Allocate and the
 * accessors rely on what it stores, and a buffer allocated earlier no longer fits once Compute
 * gets other sizes. Callers own the buffers and give them back through Free.
 */
#include "dbengine/sql/record_buffer_layout.h"

#include <cstring>

namespace orvane {
namespace {

constexpr std::size_t kInfoSize = 5;  // record number and bookmark flag

}  // namespace

// Each part starts where the one before it ends. Sizes 100, 20 and 8 give calculated fields at
// 100, record info at 120, the bookmark at 125 and a buffer of 133 bytes.
void TRecordBufferLayout::Compute(std::size_t RecordSize, std::size_t CalcSize,
                                  std::size_t BookmarkSize) {
  RecordSize_ = RecordSize;
  CalcOffset_ = RecordSize;
  InfoOffset_ = CalcOffset_ + CalcSize;
  BookmarkOffset_ = InfoOffset_ + kInfoSize;
  BookmarkSize_ = BookmarkSize;
  BufferSize_ = BookmarkOffset_ + BookmarkSize;
}

TRecordBuffer TRecordBufferLayout::Allocate() const { return new std::uint8_t[BufferSize_](); }

void TRecordBufferLayout::Free(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

std::int32_t TRecordBufferLayout::RecNo(const std::uint8_t* Buffer) const {
  std::int32_t recNo = 0;
  // Copied bytewise because the offset follows from arbitrary sizes and need not be aligned for an
  // int32.
  std::memcpy(&recNo, Buffer + InfoOffset_, sizeof recNo);
  return recNo;
}

void TRecordBufferLayout::SetRecNo(std::uint8_t* Buffer, std::int32_t RecNo) const {
  std::memcpy(Buffer + InfoOffset_, &RecNo, sizeof RecNo);
}

TBookmarkFlag TRecordBufferLayout::Flag(const std::uint8_t* Buffer) const {
  return static_cast<TBookmarkFlag>(Buffer[InfoOffset_ + 4]);
}

void TRecordBufferLayout::SetFlag(std::uint8_t* Buffer, TBookmarkFlag Flag) const {
  Buffer[InfoOffset_ + 4] = static_cast<std::uint8_t>(Flag);
}

void TRecordBufferLayout::ClearCalcFields(std::uint8_t* Buffer) const {
  // Zeroing the whole area also clears the not-null bytes, so every calculated field reads as NULL
  // afterwards.
  std::memset(Buffer + CalcOffset_, 0, InfoOffset_ - CalcOffset_);
}

bool TRecordBufferLayout::GetCalcField(const std::uint8_t* Buffer, const TField& Field,
                                       TDataSetState State, void* Value) const {
  switch (State) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead:
      break;
    default:
      return false;
  }
  const std::uint8_t* area = Buffer + CalcOffset_ + Field.Offset();
  if (area[0] == 0) return false;
  // A null Value only asks whether the field is NULL; for a NULL field the caller's memory stays
  // untouched.
  if (Value != nullptr) std::memcpy(Value, area + 1, Field.DataSize());
  return true;
}

void TRecordBufferLayout::SetCalcField(std::uint8_t* Buffer, const TField& Field,
                                       const void* Value) const {
  std::uint8_t* area = Buffer + CalcOffset_ + Field.Offset();
  area[0] = Value != nullptr ? 1 : 0;
  if (Value != nullptr) {
    std::memcpy(area + 1, Value, Field.DataSize());
  } else {
    std::memset(area + 1, 0, Field.DataSize());
  }
}

}  // namespace orvane
