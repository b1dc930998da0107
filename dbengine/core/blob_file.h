// TBlobFile: the buffered file over a table's BLOB file (layout in
// blob_file_format.h); TBlock, its cached block; TBlobBuffer, one opened BLOB
// value of a record; and the chain routines the table layer reads, writes
// and frees values with.
//
// Contract:
// - The data file is opened first: the block size and the cipher context
//   come from the table.  Open checks the block size (a multiple of 8 from
//   64 to 65,536, else 8961), the version (below 7: 12035, else 12036 when not
//   6) and the signature digest (the current or the default signature, else
//   12036).  The header is written only by WriteHeader, enciphered when the
//   table is encrypted (the image in memory stays plain).
// - TBlock::LoadFrom takes any image; the chain routines check every field
//   they use before they trust it.
// - Reading a chain is bounded by the blocks of the file: a stored size that
//   the file cannot hold, a link outside the file, a prior link that does not
//   point back, a block that claims more bytes than it holds or none while
//   bytes are missing, and a walk longer than the file's block count (a
//   cycle) raise 8963; a chain that ends before the stored size 8711.  No
//   allocation exceeds what the file can hold.
// - A block on the free chain is handed out only when it keeps no used bytes
//   and its link stays inside the file (else 8963), so a damaged free chain
//   never hands out a block of a live value.  A chain is walked whole (links
//   inside the file, no block twice) before it is freed or rewritten, so a
//   damaged chain raises 8963 and never cycles the free chain.
// - Routines that go through the cache answer false when it was dropped
//   because another process changed the table; the caller starts again.
// - Every error names the table and its database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/core/blob_file_format.h"
#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/headered_file.h"
#include "dbengine/core/safe_object.h"

namespace orvane {

class TBlobFile;
class TBlobBuffer;

class TBlock final : public TBuffer {
 public:
  explicit TBlock(TBlobFile* File, TUnitStorage Storage = {});

  void Assign(const TBuffer& Other) override;
  void Initialize(std::int32_t Arg) override;
  // Deciphers the image in place when the table is encrypted, then takes the
  // header from its first 18 bytes and the data from the rest.
  void LoadFrom(std::uint8_t* Image, std::size_t ImageSize) override;
  void SaveTo(std::uint8_t* Image, std::size_t ImageSize) override;

  // Used bytes; setting more than the block holds raises 10029.
  std::uint16_t GetDataSize() const { return DataSize_; }
  void SetDataSize(std::uint16_t Value);
  std::uint32_t GetBlobSize() const { return BlobSize_; }
  void SetBlobSize(std::uint32_t Value);
  std::int32_t GetRevision() const { return Revision_; }
  void SetRevision(std::int32_t Value);
  std::int32_t GetPriorBlock() const { return PriorBlock_; }
  void SetPriorBlock(std::int32_t Value);
  std::int32_t GetNextBlock() const { return NextBlock_; }
  void SetNextBlock(std::int32_t Value);

  // Copies at most Count used bytes from data position Offset; answers the
  // bytes copied.  A range beyond the block raises 10029.
  std::size_t ReadData(std::size_t Offset, std::size_t Count, void* Buffer) const;
  // Appends the first Count data bytes to Out, as ReadData would copy them
  // into Count zeroed bytes (without zeroing what is copied over).
  void AppendData(std::size_t Count, std::vector<std::uint8_t>& Out) const;
  // Stores Count bytes at Offset; the used bytes become Offset + Count.  A
  // range beyond the block raises 10029.
  std::size_t WriteData(std::size_t Offset, std::size_t Count, const void* Buffer);

 private:
  TBlobFile* BlobFile_;
  std::int32_t PriorBlock_ = 0;
  std::int32_t NextBlock_ = 0;
  std::uint16_t DataSize_ = 0;
  std::int32_t Revision_ = 0;
  std::uint32_t BlobSize_ = 0;
};

class TBlobFile final : public THeaderedFile {
 public:
  TBlobFile(TDataTable* Table, TDataEngine* Engine);
  ~TBlobFile() override;

  void Open() override;
  void CreateFile() override;

  TOwnedBuffer CreateBuffer(std::int32_t InitArg) override;
  std::int32_t GetMaxBufferCount() const override;
  std::uint32_t GetUnitSize() const override { return BlockSize_; }
  std::uint32_t GetUnitDataSize() const override;
  std::int64_t GetFirstUnitOffset() const override { return static_cast<std::int64_t>(kBlobHeaderSize); }
  std::int32_t GetReadAheadCount(TDataCursor* Cursor, int Direction) override;
  void Empty() override;
  void VerifyHeader() override;
  bool CheckHeader(TDataCursor* Cursor, bool VerifyOnly) override;

  std::uint32_t GetBlockSize() const { return BlockSize_; }
  std::int32_t GetFirstFreeBlock() const { return GetFirstFreeUnit(); }
  void SetFirstFreeBlock(std::int32_t Block) { SetFirstFreeUnit(Block); }
  std::int32_t GetNextBlockNo() const { return GetNextUnitNo(); }
  // While a value's chain is read: Blocks more of it are still to come, so
  // a block not cached is read together with the blocks that follow it on
  // file (up to Blocks, at most half the cache) in one transfer.  0 ends it.
  void SetChainBlocksAhead(std::int32_t Blocks) { ChainBlocksAhead_ = Blocks; }
  // Read values left in the cache (TBlobBuffer::Defer): each takes its
  // bytes into its buffer before the cache next changes.
  void AddDeferred(TBlobBuffer* Blob);
  void RemoveDeferred(const TBlobBuffer* Blob);
  // Chains a walk found whole and sound in the cache, known as such while
  // the cache has not changed since: Total takes the stored size.
  bool KnownWholeInCache(std::int32_t First, std::int32_t Revision, std::size_t& Total) const;
  void NoteWholeInCache(std::int32_t First, std::int32_t Revision, std::size_t Total);

 protected:
  void SettleCacheReaders() override;

 private:
  void LoadBlockSize();
  bool RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair);

  std::uint32_t BlockSize_ = 0;
  std::int32_t ChainBlocksAhead_ = 0;
  std::vector<TBlobBuffer*> Deferred_;
  struct TWholeChain {
    std::int32_t First = 0;
    std::int32_t Revision = 0;
    std::size_t Total = 0;
    std::uint64_t AtChange = 0;
  };
  // By first block modulo the size.
  std::array<TWholeChain, 64> WholeChains_{};
};

// One opened BLOB value of a record for a cursor.
class TBlobBuffer : public TSafeObject {
 public:
  // Engine: whose compression hooks Compress and Decompress use (nullptr:
  // the built-in ones).
  TBlobBuffer(TDataCursor* Cursor, const TDataEngine* Engine);
  ~TBlobBuffer() override;

  // Grows zero-filled or shrinks; modified when the size changes.
  void SetSize(std::size_t Size);
  void Open();
  // Lowers the open count, never below 0.
  void Release();
  // Keeps a copy of the bytes for undoing a cancelled edit.
  void SaveOriginal();
  // With the field's compression level above 0 and bytes present: replaces
  // the bytes with the compression hook's output, or with the bytes the
  // compressed form holds (15001 / 15002 on failure).
  void Compress();
  void Decompress();

  // Leaves the value of the chain at FirstBlock under Revision in File's
  // cache when the field is not compressed and every block of the chain is
  // cached and sound: true, Bytes empty, Size() the value's size.  The cache
  // holds the value unchanged until File settles it (before the cache's
  // next change), when it is loaded into Bytes as OpenBlob would have.
  bool Defer(TBlobFile& File);
  bool Deferred() const { return DeferredIn_ != nullptr; }
  // The value's size, loaded or left in the cache.
  std::size_t Size() const { return DeferredIn_ != nullptr ? DeferredSize_ : Bytes.size(); }
  // Copies a deferred value into Dest (Size() bytes) from the cache; it
  // stays deferred.
  void CopyDeferred(std::uint8_t* Dest) const;
  // Loads a deferred value into Bytes and ends the deferral.
  void Settle();

  TDataCursor* Cursor = nullptr;
  const TDataEngine* Engine = nullptr;
  bool Modified = false;
  std::int32_t Revision = 0;
  TFieldDescriptor Field;
  std::int32_t FirstBlock = 0;
  std::int32_t RecNo = 0;
  std::vector<std::uint8_t> Bytes;
  std::vector<std::uint8_t> Original;
  int OpenMode = 0;
  int OpenCount = 0;
  bool TableFlag = false;

 private:
  friend class TBlobFile;
  // Settle without leaving File's list (File empties it itself).
  void SettleFromCache();

  TBlobFile* DeferredIn_ = nullptr;
  std::size_t DeferredSize_ = 0;
  // The file's blocks when the value was left (the cached chain was checked
  // against them; the file may shrink before the value is loaded).
  std::int64_t DeferredBlocks_ = 0;
};

// Allocates a block at the head of the free chain, else at the end of the
// file, zeroed and marked modified; it comes back pinned.
bool AllocateBlock(TBlobFile& File, TDataCursor* Cursor, TBlock*& Block);
// Puts a block at the head of the free chain.
void FreeBlock(TBlobFile& File, TBlock& Block);

enum class TBlobChainRead { Read, CacheDropped, RevisionChanged };

// Reads the stored bytes of the chain that starts at FirstBlock (0: empty)
// and whose blocks carry Revision.  RevisionChanged when a block carries
// another revision (another process rewrote the value).
TBlobChainRead ReadBlobChain(TBlobFile& File, TDataCursor* Cursor, std::int32_t FirstBlock,
                             std::int32_t Revision, std::vector<std::uint8_t>& Stored);

// Reads the value of BLOB field Field from Record, the image of record RecNo
// (records.h).  A chain rewritten by another process is read once more from
// the record as it is now: a record that is gone or carries another RecordID
// raises 8708, a second mismatch 8963.  The stored bytes are decompressed
// when the field is compressed.  A null field gives no bytes.
bool ReadBlobField(TBlobFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                   const TFieldDescriptor& Field, std::span<const std::uint8_t> Record,
                   std::vector<std::uint8_t>& Value);

// Stores Value for Field under Revision (drawn by the caller from the data
// file) along the chain that starts at FirstBlock, extending it or freeing
// its rest; FirstBlock becomes the new first block (0 for an empty value).
bool WriteBlobChain(TBlobFile& File, TDataCursor* Cursor, const TFieldDescriptor& Field,
                    std::span<const std::uint8_t> Value, std::int32_t Revision,
                    std::int32_t& FirstBlock);

// Frees the chain that starts at FirstBlock.
bool FreeBlobChain(TBlobFile& File, TDataCursor* Cursor, std::int32_t FirstBlock);

}  // namespace orvane
