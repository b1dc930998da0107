// BLOB handles of TEditCursor (contract in edit_cursor.h).
#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/write_journal.h"

namespace orvane {

namespace {

// Keeps the BLOB values a cursor has open in memory and ties each to its record buffer through the
// field's reference. A reference above zero is the first block of the stored chain, zero means no
// chain, and a negative one is the negated id of an entry in Blobs_. OpenBlob swaps the block
// number for such an id, the read and write calls look the entry up by it, and FreeBlob or
// PutBlobRefs puts a block number back. To write a record, stamps are assigned first, then the
// chains are written, and then the references go into the buffer, since the first two steps find
// their values by the negative reference.
constexpr int kCacheRetries = 3;

// Set while a record's values are being emptied: they are loaded only to be
// cut to nothing, so their compressed bytes are not unpacked (a value that
// no longer unpacks must not keep its record from being deleted).
thread_local bool EmptyingBlobs = false;

// Sets the flag for one scope, so it is cleared even when the load is left by an exception. Scopes
// must not nest: the end of an inner one clears the flag for the outer one too.
class TEmptyingBlobs {
 public:
  TEmptyingBlobs() { EmptyingBlobs = true; }
  ~TEmptyingBlobs() { EmptyingBlobs = false; }
  TEmptyingBlobs(const TEmptyingBlobs&) = delete;
  TEmptyingBlobs& operator=(const TEmptyingBlobs&) = delete;
};

std::int32_t ReferenceOf(const TFieldDescriptor& Field, const std::uint8_t* Buffer) {
  return static_cast<std::int32_t>(LoadLE32(Buffer + Field.Offset + blob_area::FirstBlock));
}

std::int32_t StampOf(const TFieldDescriptor& Field, const std::uint8_t* Buffer) {
  return static_cast<std::int32_t>(LoadLE32(Buffer + Field.Offset + blob_area::Revision));
}

void StoreReference(const TFieldDescriptor& Field, std::uint8_t* Buffer, std::int32_t Reference,
                    bool HasValue) {
  // Despite its name, the byte is 1 when a value is present and 0 when the field is NULL.
  Buffer[Field.Offset + blob_area::Null] = HasValue ? 1 : 0;
  StoreLE32(Buffer + Field.Offset + blob_area::FirstBlock, static_cast<std::uint32_t>(Reference));
}

void StoreStamp(const TFieldDescriptor& Field, std::uint8_t* Buffer, std::int32_t Stamp) {
  StoreLE32(Buffer + Field.Offset + blob_area::Revision, static_cast<std::uint32_t>(Stamp));
}

// A handle whose value a write of the record in Buffer stores: one of the
// record's own fields holds it, and it is no record view.
bool WrittenWith(const std::uint8_t* Buffer, std::int32_t Id, const TBlobBuffer& Blob) {
  // Ids are positive, so a block number or zero in the buffer cannot match a handle here.
  return Blob.OpenMode != kBlobModeRecordView && ReferenceOf(Blob.Field, Buffer) == -Id;
}

}  // namespace

// Physical chooses which numbering FieldNo belongs to: the table's own fields or the cursor's. A
// number from one numbering used with the other may name a different field.
const TFieldDescriptor& TEditCursor::BlobFieldDef(int FieldNo, bool Physical) const {
  const TFieldDescriptor& field = Physical ? GetPhysicalFieldDef(FieldNo) : GetFieldDef(FieldNo);
  if (field.DataType != dtBlob) RaiseError(ORVANE_NOTABLOB, field.Name);
  return field;
}

// Reference -7 finds the handle with id 7; zero and block numbers give nullptr without a search.
// The pointer goes into Blobs_ itself, so opening or closing a handle can invalidate it.
TEditCursor::TOpenBlob* TEditCursor::FindHandle(std::int32_t Reference) {
  if (Reference >= 0) return nullptr;
  for (TOpenBlob& handle : Blobs_) {
    if (-handle.Id == Reference) return &handle;
  }
  return nullptr;
}

// For calls that need an open handle: a field still holding a block number or zero raises an error
// here rather than being opened on the way.
TEditCursor::TOpenBlob& TEditCursor::HandleOf(int FieldNo, const std::uint8_t* Buffer,
                                              bool Physical) {
  const TFieldDescriptor& field = BlobFieldDef(FieldNo, Physical);
  TOpenBlob* handle = FindHandle(ReferenceOf(field, Buffer));
  if (handle == nullptr) RaiseError(ORVANE_INVALIDBLOBHANDLE, field.Name);
  return *handle;
}

// Returns false when the stored value no longer carries the revision the record named, which
// leaves it to the caller to fetch a newer reference. A dropped cache is retried from the start
// with an empty vector, and an error is raised once the retries are used up.
bool TEditCursor::LoadBlob(TBlobBuffer& Blob) {
  TBlobFile* file = GetTable()->GetBlobFile();
  if (file == nullptr || !file->Opened) RaiseError(ORVANE_MEMOCORRUPT);
  for (int attempt = 0; attempt < kCacheRetries; ++attempt) {
    std::vector<std::uint8_t> stored;
    const TBlobChainRead result = ReadBlobChain(*file, this, Blob.FirstBlock, Blob.Revision, stored);
    if (result == TBlobChainRead::CacheDropped) continue;
    if (result == TBlobChainRead::RevisionChanged) return false;
    Blob.Bytes = std::move(stored);
    // While emptying, Bytes stays in its stored form, so the value is then fit for nothing but
    // being cut to zero.
    if (!EmptyingBlobs) Blob.Decompress();
    Blob.Modified = false;
    return true;
  }
  RaiseError(ORVANE_MEMOCORRUPT);
}

std::uint32_t TEditCursor::OpenBlob(int FieldNo, std::uint8_t* Buffer, int Mode, bool Physical,
                                    bool TemporaryHandle) {
  const TFieldDescriptor& field = BlobFieldDef(FieldNo, Physical);
  const std::int32_t reference = ReferenceOf(field, Buffer);
  if (reference < 0) {
    TOpenBlob* handle = FindHandle(reference);
    if (handle == nullptr) RaiseError(ORVANE_INVALIDBLOBOFFSET, field.Name);
    // A lasting write open takes over a temporary handle together with its opening: a count of 1
    // stays 1, so one FreeBlob still closes it. Other reopenings are counted through Open and need
    // a FreeBlob of their own.
    if (Mode == kBlobModeWrite && handle->Temporary && !TemporaryHandle) {
      handle->Temporary = false;
    } else {
      handle->Buffer->Open();
    }
    return static_cast<std::uint32_t>(handle->Buffer->Size());
  }
  // The limit counts handles, not openings: reopening a field that already has one has returned
  // above.
  if (Blobs_.size() >= kMaxOpenBlobs) RaiseError(ORVANE_OPENBLOBLIMIT, field.Name);

  auto blob = std::make_unique<TBlobBuffer>(this, &GetDirectory()->Engine());
  blob->Field = field;
  blob->OpenMode = Mode;
  // Remembered for rereading the record below and for the check in WriteModifiedBlobs that
  // modified values belong to one record.
  blob->RecNo = GetRecordNumber(Buffer);
  const bool hasValue = Buffer[field.Offset + blob_area::Null] != 0;
  blob->FirstBlock = hasValue ? reference : 0;
  blob->Revision = StampOf(field, Buffer);
  if (blob->FirstBlock != 0) {
    Operation([&] {
      SyncWithTable();
      // A value read whole from the cache is copied out when it is asked
      // for, straight into the caller's memory.
      TBlobFile* file = GetTable()->GetBlobFile();
      // Deferring is limited to read mode because PutBlob and WriteModifiedBlobs work on Bytes
      // directly, without settling the value first.
      if (Mode == kBlobModeRead && file != nullptr && file->Opened && blob->Defer(*file)) return;
      if (LoadBlob(*blob)) return;
      // Another cursor rewrote the value since the record was read: take the
      // reference and stamp the record carries now.
      TRecord* record = nullptr;
      // A buffer without a record number has nothing to reread, so its outdated reference is
      // reported as a deleted record. A failed read is tried once more before giving up.
      if (blob->RecNo <= 0 || (!ReadRecord(blob->RecNo, false, 0, false, record) &&
                               !ReadRecord(blob->RecNo, false, 0, false, record))) {
        RaiseError(ORVANE_KEYORRECDELETED);
      }
      // The record number alone is not enough: its place may hold another record by now, which the
      // differing record id reveals.
      const bool gone = record->IsDeleted() || record->GetRecordID() != GetRecordID(Buffer);
      const std::int32_t fresh = ReferenceOf(field, record->Data());
      const std::int32_t stamp = StampOf(field, record->Data());
      const bool freshValue = record->Data()[field.Offset + blob_area::Null] != 0;
      // Everything needed has been copied out by now, and the record is released before the error
      // below can leave the function.
      ReleaseRecord(record);
      if (gone) RaiseError(ORVANE_KEYORRECDELETED);
      StoreReference(field, Buffer, fresh, freshValue);
      // The new stamp must reach the caller's buffer as well, since only the reference is replaced
      // by the handle's id below.
      StoreStamp(field, Buffer, stamp);
      blob->FirstBlock = freshValue ? fresh : 0;
      blob->Revision = stamp;
      if (!LoadBlob(*blob)) RaiseError(ORVANE_MEMOCORRUPT);
    });
  }
  blob->OpenCount = 1;
  TOpenBlob handle;
  handle.Id = NextBlobId_;
  // Ids wrap from the largest 32-bit value to 1, never to zero or below, so a negated id stays
  // negative. Ids still held by long-open handles are then skipped.
  NextBlobId_ = NextBlobId_ == std::numeric_limits<std::int32_t>::max() ? 1 : NextBlobId_ + 1;
  while (FindHandle(-NextBlobId_) != nullptr) ++NextBlobId_;
  handle.Temporary = TemporaryHandle;
  handle.Buffer = std::move(blob);
  const auto size = static_cast<std::uint32_t>(handle.Buffer->Size());
  // An empty value gets its handle's reference too, with the null byte at 0, so later calls can
  // find the handle and write to it.
  StoreReference(field, Buffer, -handle.Id, size > 0);
  Blobs_.push_back(std::move(handle));
  return size;
}

// Erasing moves the later handles down one place, so references and indexes to them go stale. No
// record buffer is touched: one that still holds this id will fail in HandleOf.
void TEditCursor::CloseHandle(std::size_t Index) {
  Blobs_.erase(Blobs_.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TEditCursor::FreeBlob(int FieldNo, std::uint8_t* Buffer, bool Physical) {
  TOpenBlob& handle = HandleOf(FieldNo, Buffer, Physical);
  // Gives back one opening; while others remain, the buffer keeps the handle's reference.
  handle.Buffer->Release();
  if (handle.Buffer->OpenCount > 0) return;
  const TFieldDescriptor& field = BlobFieldDef(FieldNo, Physical);
  // On the last release the field returns to the chain the handle knows, which after
  // WriteModifiedBlobs is the new one. Changes not yet written are dropped with the handle.
  StoreReference(field, Buffer, handle.Buffer->FirstBlock, handle.Buffer->FirstBlock != 0);
  StoreStamp(field, Buffer, handle.Buffer->Revision);
  CloseHandle(static_cast<std::size_t>(&handle - Blobs_.data()));
}

std::uint32_t TEditCursor::GetBlob(int FieldNo, const std::uint8_t* Buffer, std::uint32_t Offset,
                                   void* Dest, std::uint32_t Length, bool Physical) {
  TBlobBuffer& blob = *HandleOf(FieldNo, Buffer, Physical).Buffer;
  const std::size_t size = blob.Size();
  if (Offset >= size) return 0;
  // Cuts the request at the end of the value: from a value of 10 bytes, offset 8 and length 5 give
  // 2 bytes.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(Length, size - Offset));
  if (blob.Deferred()) {
    // A request for the whole value goes straight to the caller's memory; a partial one must
    // settle the value first, because the copy below reads Bytes.
    if (Offset == 0 && count == size) {
      blob.CopyDeferred(static_cast<std::uint8_t*>(Dest));
      return count;
    }
    blob.Settle();
  }
  if (count > 0) std::memcpy(Dest, blob.Bytes.data() + Offset, count);
  return count;
}

void TEditCursor::PutBlob(int FieldNo, std::uint8_t* Buffer, std::uint32_t Offset,
                          const void* Source, std::uint32_t Length, bool Physical) {
  TOpenBlob& handle = HandleOf(FieldNo, Buffer, Physical);
  TBlobBuffer& blob = *handle.Buffer;
  // Writes through a handle opened for reading or as a record view are ignored without an error.
  if (blob.OpenMode != kBlobModeWrite) return;
  // Added in 64 bits so the sum cannot wrap: offset 0xFFFFFFF0 plus length 0x20 gives 0x100000010
  // and fails the limit, where 32 bits would give 0x10 and pass.
  const std::uint64_t end = static_cast<std::uint64_t>(Offset) + Length;
  if (end > kMaxBlobValueSize) RaiseError(ORVANE_BLOBLIMIT, blob.Field.Name);
  // A gap before Offset is filled with zeros: writing 2 bytes at offset 10 of a 4-byte value gives
  // 12 bytes, of which 4 to 9 are zero.
  if (end > blob.Bytes.size()) blob.Bytes.resize(static_cast<std::size_t>(end), 0);
  if (Length > 0) std::memcpy(blob.Bytes.data() + Offset, Source, Length);
  blob.Modified = true;
  StoreReference(blob.Field, Buffer, -handle.Id, !blob.Bytes.empty());
}

void TEditCursor::TruncateBlob(int FieldNo, std::uint8_t* Buffer, std::uint32_t NewSize,
                               bool Physical) {
  TOpenBlob& handle = HandleOf(FieldNo, Buffer, Physical);
  TBlobBuffer& blob = *handle.Buffer;
  if (blob.OpenMode != kBlobModeWrite) return;
  if (NewSize > kMaxBlobValueSize) RaiseError(ORVANE_BLOBLIMIT, blob.Field.Name);
  blob.SetSize(NewSize);
  blob.Modified = true;
  // Cutting to zero clears the null byte but keeps the handle's reference, by which the write of
  // the record still finds the emptied value.
  StoreReference(blob.Field, Buffer, -handle.Id, NewSize > 0);
}

std::uint32_t TEditCursor::GetBlobSize(int FieldNo, const std::uint8_t* Buffer, bool Physical) {
  return static_cast<std::uint32_t>(HandleOf(FieldNo, Buffer, Physical).Buffer->Size());
}

void TEditCursor::FreeAllBlobs(bool All) {
  // Runs backwards because CloseHandle moves the later entries down; going forwards would skip the
  // one after each closed handle.
  for (std::size_t i = Blobs_.size(); i > 0; --i) {
    if (All || Blobs_[i - 1].Temporary) CloseHandle(i - 1);
  }
}

void TEditCursor::FreeUnpostedBlobs() {
  for (std::size_t i = Blobs_.size(); i > 0; --i) {
    const TOpenBlob& handle = Blobs_[i - 1];
    // Modified is cleared once a value has been written, so lasting handles with written or
    // untouched values stay open.
    if (handle.Temporary || handle.Buffer->Modified) CloseHandle(i - 1);
  }
}

// ---- record-level operations ------------------------------------------------------------------

void TEditCursor::AssignBlobStamps(std::uint8_t* Buffer) {
  for (TOpenBlob& handle : Blobs_) {
    TBlobBuffer& blob = *handle.Buffer;
    if (!blob.Modified || !WrittenWith(Buffer, handle.Id, blob)) continue;
    // The handle and the record buffer get the same stamp, and WriteModifiedBlobs later passes the
    // handle's one to the chain. LoadBlob relies on the two matching.
    blob.Revision = NextBlobStamp();
    StoreStamp(blob.Field, Buffer, blob.Revision);
  }
}

bool TEditCursor::WriteModifiedBlobs(const std::uint8_t* Buffer) {
  std::int32_t recNo = 0;
  bool first = true;
  for (const TOpenBlob& handle : Blobs_) {
    const TBlobBuffer& blob = *handle.Buffer;
    if (!blob.Modified || !WrittenWith(Buffer, handle.Id, blob)) continue;
    // This pass runs before any block is changed, so values of different records are refused with
    // nothing written.
    if (!first && blob.RecNo != recNo) RaiseError(ORVANE_MEMOCORRUPT);
    recNo = blob.RecNo;
    first = false;
  }
  if (first) return false;
  TBlobFile* file = GetTable()->GetBlobFile();
  if (file == nullptr || !file->Opened) RaiseError(ORVANE_MEMOCORRUPT);
  for (TOpenBlob& handle : Blobs_) {
    TBlobBuffer& blob = *handle.Buffer;
    if (!blob.Modified || !WrittenWith(Buffer, handle.Id, blob)) continue;
    if (blob.Bytes.empty() && blob.FirstBlock != 0) {
      // The freed chain's first block takes the new stamp, so that a reader
      // holding the old reference sees that the value changed.
      TBlock* block = nullptr;
      if (!ReadBlock(blob.FirstBlock, false, block, 1) &&
          !ReadBlock(blob.FirstBlock, false, block, 1)) {
        RaiseError(ORVANE_MEMOCORRUPT);
      }
      block->SetRevision(blob.Revision);
      block->Modified = true;
      ReleaseBlock(block);
    }
    // The chain routine compresses the value of a compressed field itself.
    std::int32_t firstBlock = blob.FirstBlock;
    bool done = false;
    for (int attempt = 0; attempt < kCacheRetries && !done; ++attempt) {
      // The call may change firstBlock, so each attempt starts again from the chain the value had
      // before.
      firstBlock = blob.FirstBlock;
      done = WriteBlobChain(*file, this, blob.Field, blob.Bytes, blob.Revision, firstBlock);
    }
    if (!done) RaiseError(ORVANE_MEMOCORRUPT);
    // The new first block is known to the handle alone until PutBlobRefs copies it into the
    // record. With Modified cleared, a second call does not write the value again.
    blob.FirstBlock = firstBlock;
    blob.Modified = false;
  }
  return true;
}

// Hands the journal the blocks a write of the modified values may touch. It must run before
// WriteModifiedBlobs, while FirstBlock still names the old chains and Modified is still set.
void TEditCursor::KeepBlobUnits(TWriteJournal& Journal, const std::uint8_t* Buffer) {
  TBlobFile* file = GetTable()->GetBlobFile();
  if (file == nullptr || !file->Opened) return;
  const std::int64_t blockCount = file->GetUnitCount();
  const std::size_t dataSize = file->GetUnitDataSize();
  if (dataSize == 0) return;
  // Follows a chain of next links from First for at most Limit blocks,
  // keeping each; answers how many it kept.
  const auto keepChain = [&](std::int32_t First, std::int64_t Limit) {
    std::int64_t kept = 0;
    // Bounded by the block count as well, so a chain that loops back on itself still ends.
    for (std::int32_t number = First; number != 0 && kept < Limit && kept < blockCount; ++kept) {
      if (number < 1 || number > blockCount) break;
      Journal.KeepUnit(*file, number);
      TBlock* block = nullptr;
      if (!ReadBlock(number, false, block, 1)) break;
      number = block->GetNextBlock();
      ReleaseBlock(block);
    }
    return kept;
  };
  std::int64_t extra = 0;
  for (const TOpenBlob& handle : Blobs_) {
    const TBlobBuffer& blob = *handle.Buffer;
    if (!blob.Modified || !WrittenWith(Buffer, handle.Id, blob)) continue;
    const std::int64_t old = keepChain(blob.FirstBlock, blockCount);
    // A compressed form may grow a little beyond the value.
    const auto need = static_cast<std::int64_t>((blob.Bytes.size() + 64 + dataSize - 1) / dataSize);
    // With 500 data bytes per block, a value of 1000 bytes needs (1000 + 64 + 499) / 500 = 3
    // blocks; an old chain of 1 leaves 2 to come from the free list. A shrinking value adds 0, so
    // it does not lower what another needs.
    extra += std::max<std::int64_t>(need - old, 0);
  }
  if (extra > 0) keepChain(file->GetFirstFreeBlock(), extra);
}

// Has to run before AssignBlobStamps, or the saved revisions would already be the new ones. The
// bytes of the values are not saved.
void TEditCursor::SaveBlobStates(const std::uint8_t* Buffer) {
  BlobStates_.clear();
  for (const TOpenBlob& handle : Blobs_) {
    if (!WrittenWith(Buffer, handle.Id, *handle.Buffer)) continue;
    BlobStates_.push_back({handle.Id, handle.Buffer->FirstBlock, handle.Buffer->Revision,
                           handle.Buffer->Modified});
  }
}

void TEditCursor::RestoreBlobStates() {
  for (const TBlobState& state : BlobStates_) {
    // Looked up by id because a handle may have been closed, or moved within Blobs_, since the
    // states were saved.
    TOpenBlob* handle = FindHandle(-state.Id);
    if (handle == nullptr) continue;
    handle->Buffer->FirstBlock = state.FirstBlock;
    handle->Buffer->Revision = state.Revision;
    handle->Buffer->Modified = state.Modified;
  }
  BlobStates_.clear();
}

// Turns handle references into block numbers and stamps while the handles stay open. Afterwards
// this buffer no longer leads to them, so AssignBlobStamps and WriteModifiedBlobs must have run on
// it before.
void TEditCursor::PutBlobRefs(std::uint8_t* Buffer) {
  for (const TOpenBlob& handle : Blobs_) {
    const TBlobBuffer& blob = *handle.Buffer;
    if (blob.OpenMode == kBlobModeRecordView) continue;
    if (ReferenceOf(blob.Field, Buffer) != -handle.Id) continue;
    StoreReference(blob.Field, Buffer, blob.FirstBlock, blob.FirstBlock != 0);
    StoreStamp(blob.Field, Buffer, blob.Revision);
  }
}

void TEditCursor::EmptyRecordBlobs(std::uint8_t* Buffer) {
  const int count = GetTable()->GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    if (field.DataType != dtBlob || Buffer[field.Offset + blob_area::Null] == 0) continue;
    if (ReferenceOf(field, Buffer) == 0) continue;
    {
      // The inner block ends the flag right after the load, so later loads on this thread unpack
      // their values again.
      const TEmptyingBlobs emptying;
      OpenBlob(i, Buffer, kBlobModeWrite, true, true);
    }
    // Marks the value modified with no bytes, so the next WriteModifiedBlobs frees its chain. The
    // handle stays open until then, and a newly opened one is temporary, so FreeAllBlobs closes it
    // even without All.
    TruncateBlob(i, Buffer, 0, true);
  }
}

void TEditCursor::ReleaseRecordBlobs(std::uint8_t* Buffer, bool Physical) {
  const int count = Physical ? GetTable()->GetFieldCount() : GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = Physical ? GetPhysicalFieldDef(i) : GetFieldDef(i);
    if (field.DataType != dtBlob) continue;
    // Checked first because FreeBlob raises an error for a field without a handle. One opening per
    // field is given back, so a value opened twice stays open.
    if (FindHandle(ReferenceOf(field, Buffer)) != nullptr) FreeBlob(i, Buffer, Physical);
  }
}

void TEditCursor::FreeUnmodifiedBlobs(std::uint8_t* Buffer) {
  const int count = GetTable()->GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    if (field.DataType != dtBlob || Buffer[field.Offset + blob_area::Null] == 0) continue;
    const TOpenBlob* handle = FindHandle(ReferenceOf(field, Buffer));
    // What stays open is a lasting handle with unwritten changes; a temporary one is released even
    // when modified.
    if (handle != nullptr && (!handle->Buffer->Modified || handle->Temporary)) {
      FreeBlob(i, Buffer, true);
    }
  }
}

void TEditCursor::OpenRecordBlobs(std::uint8_t* Buffer, bool Physical) {
  const int count = Physical ? GetTable()->GetFieldCount() : GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = Physical ? GetPhysicalFieldDef(i) : GetFieldDef(i);
    // NULL fields get a handle too, so reads of any BLOB field in this buffer succeed. A newly
    // opened view is left out of record writes and of PutBlobRefs; ReleaseRecordBlobs with the
    // same Physical gives the openings back.
    if (field.DataType == dtBlob) OpenBlob(i, Buffer, kBlobModeRecordView, Physical, false);
  }
}

}  // namespace orvane
