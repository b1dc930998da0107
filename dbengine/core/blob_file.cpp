/*
 * Keeps BLOB values as chains of fixed-size blocks in a cached file, and reads, writes and frees
 * those chains. A record names a value by its first block and a revision that the blocks of the
 * chain repeat, which lets a reader notice that the value was rewritten. Reads go through one
 * checked walk, whether blocks come from disk or from the cache alone. Writes check the old chain
 * first, reuse its blocks in order, and then take blocks from the free chain or the end of the
 * file. A value buffer may leave its bytes in the cache and must then be settled before the cache
 * changes.
 */
#include "dbengine/core/blob_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dbengine/core/compression_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"

namespace orvane {

namespace {

// Unpins a block when the scope ends.
class TPinnedBlock {
 public:
  explicit TPinnedBlock(TBlobFile& File) : File_(File) {}
  ~TPinnedBlock() {
    if (Block != nullptr) File_.ReleaseBuffer(Block);
  }
  TPinnedBlock(const TPinnedBlock&) = delete;
  TPinnedBlock& operator=(const TPinnedBlock&) = delete;

  // Null means there is no pin to give back. WriteBlobChain sets it to null when it hands a pin on
  // to another holder.
  TBlock* Block = nullptr;

 private:
  TBlobFile& File_;
};

bool IsValidBlockSize(std::uint32_t Size) {
  return Size >= kMinBlobBlockSize && Size <= kMaxBlobBlockSize && Size % kBlobBlockAlignment == 0;
}

// The hooks of the engine a file or buffer works for; without one, none.
const TEngineHooks& HooksOf(const TDataEngine* Engine) {
  // One default set serves the whole process, so the returned reference stays valid without an
  // engine.
  static const TEngineHooks defaults{};
  return Engine != nullptr ? Engine->Hooks() : defaults;
}

// ReadBlobField and WriteBlobChain both ask this, so both treat the same fields as packed. Levels
// outside 1 to 9 are stored as they come.
bool IsCompressedField(const TFieldDescriptor& Field) {
  return Field.Compression >= 1 && Field.Compression <= 9;
}

// The pinned block Number of the file; false when the cache was dropped.
bool GetBlock(TBlobFile& File, TDataCursor* Cursor, std::int32_t Number, TPinnedBlock& Pinned) {
  // Block numbers come from disk and start at 1, so they are checked before the cache is asked for
  // them.
  if (Number < 1 || Number > File.GetUnitCount()) File.RaiseCorrupt();
  TBuffer* buffer = nullptr;
  if (!File.GetBuffer(Cursor, 0, Number, true, kReadAheadForward, buffer)) return false;
  // The cast holds because CreateBuffer makes nothing but TBlock for this file.
  Pinned.Block = static_cast<TBlock*>(buffer);
  return true;
}

// Whole means that the stored size was reached. After the other two results the visitor may
// already have been given part of the value.
enum class TChainWalk { Whole, Missed, RevisionChanged };

// Walks the chain at FirstBlock under Revision in a file of BlockCount
// blocks, checking each block as it comes (a damaged chain raises the
// file's corrupt-buffer error, one cut short the end-of-BLOB error), and
// hands Visit(Block, At, Count) the stored bytes of each block in order (At:
// where they go in the value; Total already holds the stored size).
// Fetch(Number, Pinned) gives the block, pinning it in Pinned if it must, or
// nullptr, which ends the walk as Missed.
template <class TFetch, class TVisit>
TChainWalk WalkChain(TBlobFile& File, std::int64_t BlockCount, std::int32_t FirstBlock, std::int32_t Revision,
                     std::size_t& Total, TFetch&& Fetch, TVisit&& Visit) {
  Total = 0;
  const std::size_t dataSize = File.GetUnitDataSize();
  if (FirstBlock < 1 || FirstBlock > BlockCount || dataSize == 0) File.RaiseCorrupt();
  std::size_t done = 0;
  std::int32_t number = FirstBlock;
  std::int32_t prior = 0;
  for (std::int64_t steps = 1;; ++steps) {
    // Every block of a chain is a different block of the file.
    if (steps > BlockCount) File.RaiseCorrupt();
    TPinnedBlock pinned(File);
    const TBlock* block = Fetch(number, pinned);
    if (block == nullptr) return TChainWalk::Missed;
    // The revision is compared before the links and sizes: in a rewritten block those belong to
    // another value, and a mismatch there would be taken for damage.
    if (block->GetRevision() != Revision) return TChainWalk::RevisionChanged;
    // The first block must have prior 0, so a walk cannot start in the middle of a chain.
    if (block->GetPriorBlock() != prior || block->GetDataSize() > dataSize) File.RaiseCorrupt();
    if (steps == 1) {
      // Only the first block carries the stored size; WriteBlobChain puts 0 in the others.
      Total = block->GetBlobSize();
      // The stored size must fit the blocks of the file before anything is
      // allocated for it.
      if (Total > kMaxBlobValueSize ||
          static_cast<std::uint64_t>(Total) > static_cast<std::uint64_t>(BlockCount) * dataSize) {
        File.RaiseCorrupt();
      }
    }
    const std::size_t missing = Total - done;
    // A value of size 0 ends here, before its block is required to hold data.
    if (missing == 0) break;
    if (block->GetDataSize() == 0) File.RaiseCorrupt();
    // With 500 data bytes per block and a Total of 1200, the three blocks give 500, 500 and 200
    // bytes.
    const std::size_t take = std::min<std::size_t>(block->GetDataSize(), missing);
    Visit(*block, done, take);
    done += take;
    // The walk stops at the stored size without looking at the last block's next link.
    if (done == Total) break;
    const std::int32_t next = block->GetNextBlock();
    if (next == 0) File.RaiseError(ORVANE_ENDOFBLOB);
    if (next < 1 || next > BlockCount) File.RaiseCorrupt();
    prior = number;
    number = next;
  }
  return TChainWalk::Whole;
}

// WalkChain through File's cache alone: a block not cached ends it as Missed.
template <bool ForData, class TVisit>
TChainWalk WalkCachedChain(TBlobFile& File, std::int64_t BlockCount, std::int32_t FirstBlock,
                           std::int32_t Revision, std::size_t& Total, TVisit&& Visit) {
  // The pin argument stays unused: blocks are looked at where they lie in the cache, and nothing
  // is loaded from disk.
  const auto cached = [&File](std::int32_t Number, TPinnedBlock&) {
    return static_cast<const TBlock*>(File.FindCachedInUse(Number, ForData));
  };
  return WalkChain(File, BlockCount, FirstBlock, Revision, Total, cached, Visit);
}

// Walks a value left in File's cache (TBlobBuffer::Defer), whose chain was
// found whole there in a file of BlockCount blocks, holding Size bytes:
// false when the walk no longer finds it so.
template <class TVisit>
bool WalkLeftValue(TBlobFile& File, std::int64_t BlockCount, std::int32_t FirstBlock, std::int32_t Revision,
                   std::size_t Size, TVisit&& Visit) {
  // The size is compared as well as the walk's result, because the caller has set aside room for
  // exactly Size bytes.
  std::size_t total = 0;
  return WalkCachedChain<true>(File, BlockCount, FirstBlock, Revision, total, Visit) == TChainWalk::Whole &&
         total == Size;
}

}  // namespace

// ---- TBlock ------------------------------------------------------------------------------

TBlock::TBlock(TBlobFile* File, TUnitStorage Storage) : TBuffer(File, Storage), BlobFile_(File) {}

// When Other is not a TBlock only the base part is copied, and this block's header fields keep
// their values.
void TBlock::Assign(const TBuffer& Other) {
  TBuffer::Assign(Other);
  const auto* other = dynamic_cast<const TBlock*>(&Other);
  if (other == nullptr) return;
  PriorBlock_ = other->PriorBlock_;
  NextBlock_ = other->NextBlock_;
  DataSize_ = other->DataSize_;
  Revision_ = other->Revision_;
  BlobSize_ = other->BlobSize_;
}

// Clears the chain fields along with the base buffer. AllocateBlock relies on this to wipe the
// free link of a block it hands out.
void TBlock::Initialize(std::int32_t Arg) {
  TBuffer::Initialize(Arg);
  PriorBlock_ = 0;
  NextBlock_ = 0;
  DataSize_ = 0;
  Revision_ = 0;
  BlobSize_ = 0;
}

// Decrypts the image in place, so the caller's bytes change too. The header is encrypted together
// with the data, which is why decryption comes before any field is read.
void TBlock::LoadFrom(std::uint8_t* Image, std::size_t ImageSize) {
  const TDataTable* table = BlobFile_ != nullptr ? BlobFile_->Table() : nullptr;
  if (table != nullptr && table->GetEncrypted() && ImageSize > 0) {
    BlobFile_->Table()->DecryptBuffer(Image, ImageSize);
  }
  // An image too short for a block header leaves the block as Initialize makes it.
  if (ImageSize < kBlockHeaderSize) {
    Initialize(0);
    return;
  }
  PriorBlock_ = static_cast<std::int32_t>(LoadLE32(Image + block_header::PriorBlock));
  NextBlock_ = static_cast<std::int32_t>(LoadLE32(Image + block_header::NextBlock));
  DataSize_ = LoadLE16(Image + block_header::DataSize);
  Revision_ = static_cast<std::int32_t>(LoadLE32(Image + block_header::Revision));
  BlobSize_ = LoadLE32(Image + block_header::BlobSize);
  TBuffer::LoadFrom(Image + kBlockHeaderSize, ImageSize - kBlockHeaderSize);
}

// Mirror of LoadFrom: header fields first, then the data, and encryption over the whole image
// last. An image too short for the header is left untouched.
void TBlock::SaveTo(std::uint8_t* Image, std::size_t ImageSize) {
  if (ImageSize < kBlockHeaderSize) return;
  StoreLE32(Image + block_header::PriorBlock, static_cast<std::uint32_t>(PriorBlock_));
  StoreLE32(Image + block_header::NextBlock, static_cast<std::uint32_t>(NextBlock_));
  StoreLE16(Image + block_header::DataSize, DataSize_);
  StoreLE32(Image + block_header::Revision, static_cast<std::uint32_t>(Revision_));
  StoreLE32(Image + block_header::BlobSize, BlobSize_);
  TBuffer::SaveTo(Image + kBlockHeaderSize, ImageSize - kBlockHeaderSize);
  const TDataTable* table = BlobFile_ != nullptr ? BlobFile_->Table() : nullptr;
  if (table != nullptr && table->GetEncrypted()) BlobFile_->Table()->EncryptBuffer(Image, ImageSize);
}

// The value may not exceed the block's data room. Like the setters below, it marks the block
// modified only when the value really changes.
void TBlock::SetDataSize(std::uint16_t Value) {
  if (Value > Size()) BlobFile_->RaiseError(ORVANE_INVALIDBLOBLEN);
  if (DataSize_ == Value) return;
  DataSize_ = Value;
  Modified = true;
}

void TBlock::SetBlobSize(std::uint32_t Value) {
  if (BlobSize_ == Value) return;
  BlobSize_ = Value;
  Modified = true;
}

void TBlock::SetRevision(std::int32_t Value) {
  if (Revision_ == Value) return;
  Revision_ = Value;
  Modified = true;
}

void TBlock::SetPriorBlock(std::int32_t Value) {
  if (PriorBlock_ == Value) return;
  PriorBlock_ = Value;
  Modified = true;
}

void TBlock::SetNextBlock(std::int32_t Value) {
  if (NextBlock_ == Value) return;
  NextBlock_ = Value;
  Modified = true;
}

// Reads only bytes in use and returns how many there were: with 300 bytes used, offset 250 and
// count 100 give 50. A range outside the block's room raises an error instead.
std::size_t TBlock::ReadData(std::size_t Offset, std::size_t Count, void* Buffer) const {
  // Offset is tested first, so the subtraction cannot wrap.
  if (Offset > Size() || Count > Size() - Offset) BlobFile_->RaiseError(ORVANE_INVALIDBLOBLEN);
  const std::size_t used = std::min<std::size_t>(DataSize_, Size());
  if (Offset >= used) return 0;
  const std::size_t count = std::min(Count, used - Offset);
  if (count > 0) std::memcpy(Buffer, Data() + Offset, count);
  return count;
}

// Unlike ReadData, this adds exactly Count bytes to Out and fills with zeros what the block does
// not hold: a count of 100 with 60 bytes used appends 60 bytes and 40 zeros.
void TBlock::AppendData(std::size_t Count, std::vector<std::uint8_t>& Out) const {
  if (Count > Size()) BlobFile_->RaiseError(ORVANE_INVALIDBLOBLEN);
  const std::size_t count = std::min({Count, static_cast<std::size_t>(DataSize_), Size()});
  Out.insert(Out.end(), Data(), Data() + count);
  Out.resize(Out.size() + (Count - count));
}

// The end of the write becomes the block's used size, so a shorter write also cuts off older data:
// 100 bytes at offset 0 leave 100 in use, even where 400 were before.
std::size_t TBlock::WriteData(std::size_t Offset, std::size_t Count, const void* Buffer) {
  if (Offset > Size() || Count > Size() - Offset) BlobFile_->RaiseError(ORVANE_INVALIDBLOBLEN);
  DataSize_ = static_cast<std::uint16_t>(Offset + Count);
  if (Count > 0) std::memcpy(Data() + Offset, Buffer, Count);
  Modified = true;
  return Count;
}

// ---- TBlobFile: header ------------------------------------------------------------------------

static_assert(kBlobHeaderSize == kTableFileHeaderSize && blob_header::ChangeCount == 0 &&
              blob_header::Version == 8 && blob_header::FirstFreeBlock == 25 &&
              blob_header::NextBlockNo == 29);

TBlobFile::TBlobFile(TDataTable* Table, TDataEngine* Engine)
    : THeaderedFile(
          Table, Engine,
          {.ModifiedMarkOffset = blob_header::ModifiedMark,
           .CorruptCode = ORVANE_MEMOCORRUPT,
           .GrowStep = 32}) {
}

TBlobFile::~TBlobFile() {
  // A destructor never raises.
  Quietly([&] { Close(); });
  // Close settled every deferred value; one it could not is left empty.
  for (TBlobBuffer* blob : Deferred_) blob->DeferredIn_ = nullptr;
}

// The list holds plain pointers. A buffer takes itself off when it is destroyed, so no entry
// outlives its buffer. CacheReadersPending follows whether the list has entries.
void TBlobFile::AddDeferred(TBlobBuffer* Blob) {
  Deferred_.push_back(Blob);
  CacheReadersPending = true;
}

// Does nothing to the list when the buffer is not in it.
void TBlobFile::RemoveDeferred(const TBlobBuffer* Blob) {
  std::erase(Deferred_, Blob);
  CacheReadersPending = !Deferred_.empty();
}

// Looks in the single slot that First maps to. The entry counts only while the cache's change
// counter equals the one noted with it; any change since then may have removed a block of the
// chain.
bool TBlobFile::KnownWholeInCache(std::int32_t First, std::int32_t Revision, std::size_t& Total) const {
  const TWholeChain& known = WholeChains_[static_cast<std::uint32_t>(First) % WholeChains_.size()];
  if (known.First != First || First == 0 || known.Revision != Revision || known.AtChange != CacheChanges()) {
    return false;
  }
  Total = known.Total;
  return true;
}

// Overwrites whatever chain shared the slot. With 16 slots, for example, chains 5 and 21 would
// displace each other, which costs only another walk.
void TBlobFile::NoteWholeInCache(std::int32_t First, std::int32_t Revision, std::size_t Total) {
  WholeChains_[static_cast<std::uint32_t>(First) % WholeChains_.size()] = {First, Revision, Total, CacheChanges()};
}

void TBlobFile::SettleCacheReaders() {
  // One at a time, so that a value that fails to load leaves the others
  // listed and whole.
  while (!Deferred_.empty()) {
    TBlobBuffer* blob = Deferred_.back();
    // Taken off before loading, because SettleFromCache leaves the list alone and a value that
    // fails must not be met again.
    Deferred_.pop_back();
    CacheReadersPending = !Deferred_.empty();
    blob->SettleFromCache();
  }
}

// ---- TBlobFile: buffered-file kind -------------------------------------------------------------

// A new block is zeroed, its header fields 0: as Initialize leaves it.
TOwnedBuffer TBlobFile::CreateBuffer(std::int32_t /*InitArg*/) {
  return UnitPool().Make<TBlock>(GetUnitDataSize(), this);
}

// Returns 0 for a block size that leaves no room after the header, instead of wrapping around. The
// chain code treats 0 as corruption.
std::uint32_t TBlobFile::GetUnitDataSize() const {
  return BlockSize_ > kBlockHeaderSize ? BlockSize_ - static_cast<std::uint32_t>(kBlockHeaderSize) : 0;
}

std::int32_t TBlobFile::GetMaxBufferCount() const {
  const TDataEngine* engine = Engine();
  if (engine == nullptr) return ComputeMaxBufferCount(32768, 8192);
  return ComputeMaxBufferCount(engine->MaxTableBlobBufferSize, engine->MaxTableBlobBufferCount);
}

// A count announced by ReadBlobChain goes before the cursor's own wish, but is held to half the
// cache: with a capacity of 64, an announced 100 becomes 32. Announcements of 0 or 1 fall through
// to the cursor.
std::int32_t TBlobFile::GetReadAheadCount(TDataCursor* Cursor, int /*Direction*/) {
  if (ChainBlocksAhead_ > 1) {
    const auto half = static_cast<std::int32_t>(std::max<std::size_t>(Capacity() / 2, 1));
    return std::clamp<std::int32_t>(ChainBlocksAhead_, 1, half);
  }
  if (Cursor == nullptr) return 1;
  // At least 1, because std::clamp needs a lower bound that does not exceed the upper one.
  const std::int32_t limit = std::max(ReadAheadLimit, 1);
  return std::clamp<std::int32_t>(Cursor->GetBlobReadAhead(limit), 1, limit);
}

// ---- TBlobFile: create, open, transfers ----------------------------------------------------

void TBlobFile::LoadBlockSize() { BlockSize_ = Table() != nullptr ? Table()->GetBlobBlockSize() : 0; }

void TBlobFile::CreateFile() {
  LoadBlockSize();
  // Checked before the file is created, so an unusable block size leaves no new file behind.
  if (!IsValidBlockSize(BlockSize_)) RaiseError(ORVANE_INVALIDBLOBLEN);
  TBufferedFile::CreateFile();
  Header_.fill(0);
  Header_[blob_header::Version] = kCurrentTableVersion;
  TMD5Digest digest{};
  if (Engine() != nullptr) digest = Engine()->SignatureDigest();
  else MD5DigestString(kDefaultEngineSignature, digest);
  std::memcpy(Header_.data() + blob_header::Signature, digest.Bytes, sizeof digest.Bytes);
  // Block numbers start at 1, so 1 as the next number describes a file without blocks.
  StoreLE32(Header_.data() + blob_header::NextBlockNo, 1);
  HeaderModified_ = true;
  ResetCache();
}

// Takes the header in and accepts the file only with a valid block size, the current version and a
// known signature. Any failure closes the file again before the error goes on, so it is not left
// open half checked.
void TBlobFile::Open() {
  if (!Opened) TBufferedFile::Open();
  try {
    Header_.fill(0);
    LoadBlockSize();
    if (!IsValidBlockSize(BlockSize_)) RaiseError(ORVANE_HEADERCORRUPT);
    ReadHeader();
    const std::uint8_t version = GetVersion();
    if (version != kCurrentTableVersion) {
      // Versions below 7 are reported as old; any other version that is not current counts as a
      // bad signature.
      RaiseError(version < 7 ? ORVANE_OLDVERSION : ORVANE_BADSIGNATURE);
    }
    TMD5Digest stored{};
    std::memcpy(stored.Bytes, Header_.data() + blob_header::Signature, sizeof stored.Bytes);
    TMD5Digest defaultDigest{};
    MD5DigestString(kDefaultEngineSignature, defaultDigest);
    const bool current = Engine() != nullptr && DigestsEqual(stored, Engine()->SignatureDigest());
    // Either the engine's own signature or the default one will do; without an engine only the
    // default is accepted.
    if (!current && !DigestsEqual(stored, defaultDigest)) RaiseError(ORVANE_BADSIGNATURE);
    ResetCache();
  } catch (...) {
    TBufferedFile::Close();
    throw;
  }
}

// Resets the counters to those of a file with no blocks and no free chain. The signature is not
// rewritten here.
void TBlobFile::Empty() {
  TBufferedFile::Empty();
  Header_[blob_header::Version] = kCurrentTableVersion;
  StoreLE32(Header_.data() + blob_header::ChangeCount, 0);
  StoreLE32(Header_.data() + blob_header::NextBlockNo, 1);
  StoreLE32(Header_.data() + blob_header::FirstFreeBlock, 0);
  HeaderModified_ = true;
}

// ---- TBlobFile: verification and repair -------------------------------------------------------

void TBlobFile::VerifyHeader() { RunHeaderChecks(nullptr, false, false); }

bool TBlobFile::CheckHeader(TDataCursor* Cursor, bool VerifyOnly) {
  return RunHeaderChecks(Cursor, true, !VerifyOnly);
}

// Works in two ways. Without Report it looks only at the free pointer and raises at a fault. With
// Report it goes through all the checks, logs each fault when there is a cursor, and with Repair
// corrects it. The result is false whenever a fault was found, even if it was repaired.
bool TBlobFile::RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair) {
  bool clean = true;
  const auto fault = [&](const std::string& Text) {
    clean = false;
    if (!Report) RaiseError(ORVANE_HEADERCORRUPT);
    if (Cursor != nullptr) Cursor->DoLog(Repair ? Text + ", error fixed" : Text);
  };

  if (!Report) {
    const std::int64_t firstFree = GetFirstFreeBlock();
    if (firstFree != 0 && (firstFree < 1 || firstFree > GetUnitCount())) fault("");
    return true;
  }

  std::int64_t partial = 0;
  const std::int64_t wholeBlocks = WholeUnits(kBlobHeaderSize, BlockSize_, partial);
  if (partial != 0) {
    fault("BLOB blocks not aligned on even block size boundaries");
    if (Repair) CutPartialUnit(partial);
  }
  // The header holds the number of the block after the last one: 10 whole blocks call for 11.
  if (static_cast<std::int64_t>(GetNextBlockNo()) != wholeBlocks + 1) {
    fault("Physical BLOB block count not correct");
    if (Repair) StoreLE32(Header_.data() + blob_header::NextBlockNo, static_cast<std::uint32_t>(wholeBlocks + 1));
  }
  const std::int64_t firstFree = GetFirstFreeBlock();
  // Compared with the blocks physically present, not the header's count, which may just have been
  // found wrong.
  if (firstFree != 0 && (firstFree < 1 || firstFree > wholeBlocks)) {
    fault("Invalid free BLOB block pointer in header");
    if (Repair) StoreLE32(Header_.data() + blob_header::FirstFreeBlock, 0);
  }
  // A repair run marks the header modified even when it found no fault, and drops the buffers
  // cached before it.
  if (Repair) {
    Header_[blob_header::Version] = kCurrentTableVersion;
    HeaderModified_ = true;
    FreeAllBuffers();
  }
  return clean;
}

// ---- TBlobBuffer -----------------------------------------------------------------------------------

TBlobBuffer::TBlobBuffer(TDataCursor* CursorArg, const TDataEngine* EngineArg)
    : Cursor(CursorArg), Engine(EngineArg) {}

// Leaves the file's list, which would otherwise keep a pointer to a destroyed buffer.
TBlobBuffer::~TBlobBuffer() {
  if (DeferredIn_ != nullptr) DeferredIn_->RemoveDeferred(this);
}

// Leaves the value in the file's cache instead of copying it, provided that every block it needs
// is there. False means nothing changed and the caller has to read the value itself. Compressed
// fields are refused because the later copies hand over stored bytes as they are.
bool TBlobBuffer::Defer(TBlobFile& File) {
  if (Field.Compression != 0 || FirstBlock == 0 || DeferredIn_ != nullptr) return false;
  std::size_t total = 0;
  if (!File.KnownWholeInCache(FirstBlock, Revision, total)) {
    const auto none = [](const TBlock&, std::size_t, std::size_t) {};
    // The visitor does nothing: this walk only proves that the chain is sound and cached, and
    // finds its size.
    if (WalkCachedChain<false>(File, File.GetUnitCount(), FirstBlock, Revision, total, none) !=
        TChainWalk::Whole) {
      return false;
    }
    File.NoteWholeInCache(FirstBlock, Revision, total);
  }
  Bytes.clear();
  DeferredSize_ = total;
  // The block count is kept so that the later walk applies the same limits as this one.
  DeferredBlocks_ = File.GetUnitCount();
  DeferredIn_ = &File;
  File.AddDeferred(this);
  return true;
}

// Copies the value to Dest, which needs room for DeferredSize_ bytes, and leaves it deferred. If
// the walk fails, Dest may already be partly written.
void TBlobBuffer::CopyDeferred(std::uint8_t* Dest) const {
  // The cache has not changed since Defer walked the chain: the walk finds
  // every block as it was.
  const auto copy = [Dest](const TBlock& Block, std::size_t At, std::size_t Count) {
    Block.ReadData(0, Count, Dest + At);
  };
  if (!WalkLeftValue(*DeferredIn_, DeferredBlocks_, FirstBlock, Revision, DeferredSize_, copy)) {
    DeferredIn_->RaiseCorrupt();
  }
}

// Brings a deferred value into Bytes; does nothing for any other. The buffer leaves the file's
// list here, since SettleFromCache expects its caller to have done that.
void TBlobBuffer::Settle() {
  if (DeferredIn_ == nullptr) return;
  DeferredIn_->RemoveDeferred(this);
  SettleFromCache();
}

void TBlobBuffer::SettleFromCache() {
  TBlobFile* file = DeferredIn_;
  if (file == nullptr) return;
  // Cleared before the walk, so a failure leaves an empty buffer that is no longer deferred rather
  // than one tied to a chain it could not read.
  DeferredIn_ = nullptr;
  Bytes.clear();
  Bytes.reserve(DeferredSize_);
  const auto append = [this](const TBlock& Block, std::size_t, std::size_t Count) { Block.AppendData(Count, Bytes); };
  if (!WalkLeftValue(*file, DeferredBlocks_, FirstBlock, Revision, DeferredSize_, append)) {
    Bytes.clear();
    file->RaiseCorrupt();
  }
}

// Growth is filled with zeros. Only Bytes is looked at, and that is empty while a value is
// deferred, so settle the value first.
void TBlobBuffer::SetSize(std::size_t Size) {
  if (Size == Bytes.size()) return;
  Bytes.resize(Size, 0);
  Modified = true;
}

void TBlobBuffer::Open() { ++OpenCount; }

// Surplus calls are ignored, so the count never drops below zero.
void TBlobBuffer::Release() {
  if (OpenCount > 0) --OpenCount;
}

void TBlobBuffer::SaveOriginal() { Original = Bytes; }

void TBlobBuffer::Compress() {
  if (Field.Compression == 0 || Bytes.empty()) return;
  std::vector<std::uint8_t> out;
  // The qualified name is needed because the member function hides the free one. The result goes
  // to a separate vector, so Bytes stays whole if packing raises an error.
  orvane::Compress(HooksOf(Engine), Bytes.data(), Bytes.size(), out, std::min<int>(Field.Compression, 9));
  Bytes = std::move(out);
}

void TBlobBuffer::Decompress() {
  if (Field.Compression == 0 || Bytes.empty()) return;
  std::vector<std::uint8_t> out;
  // The size limit keeps a damaged value from unpacking without bound.
  orvane::Decompress(HooksOf(Engine), Bytes.data(), Bytes.size(), out, kMaxBlobValueSize);
  Bytes = std::move(out);
}

// ---- free blocks ----------------------------------------------------------------------------------

bool AllocateBlock(TBlobFile& File, TDataCursor* Cursor, TBlock*& Block) {
  // Hands out a cleared block, pinned for the caller, from the front of the free chain or, when
  // that is empty, as the next new one. On false, Block stays null.
  Block = nullptr;
  const std::int32_t number = File.GetFirstFreeOrNext();
  const bool fromChain = File.GetFirstFreeBlock() != 0;
  // With 10 blocks in the file, a new block may have number 11, but one from the free chain may be
  // 10 at most.
  if (number < 1 || number > File.GetUnitCount() + 1 || (fromChain && number > File.GetUnitCount())) {
    File.RaiseCorrupt();
  }
  TBuffer* buffer = nullptr;
  if (!File.GetBuffer(Cursor, 0, number, false, 0, buffer)) return false;
  auto* block = static_cast<TBlock*>(buffer);
  if (fromChain) {
    const std::int32_t next = block->GetNextBlock();
    // A freed block keeps no used bytes and links inside the file; anything
    // else is a damaged chain that might hand out a block of a live value.
    if (block->GetDataSize() != 0 || next < 0 || next > File.GetUnitCount() || next == number) {
      File.ReleaseBuffer(buffer);
      File.RaiseCorrupt();
    }
    File.SetFirstFreeBlock(next);
  }
  // Only now may the block be cleared, since its next link had to be moved to the header first.
  block->Initialize(0);
  block->Modified = true;
  Block = block;
  return true;
}

// Puts the block at the front of the free chain, which is linked through the next field alone:
// with 7 at the front, freeing 12 gives 12, then 7. The data size of 0 is what AllocateBlock later
// demands of a free block.
void FreeBlock(TBlobFile& File, TBlock& Block) {
  Block.SetNextBlock(File.GetFirstFreeBlock());
  Block.SetPriorBlock(0);
  Block.SetDataSize(0);
  Block.SetBlobSize(0);
  File.SetFirstFreeBlock(Block.Number);
}

// ---- chains --------------------------------------------------------------------------------------

TBlobChainRead ReadBlobChain(TBlobFile& File, TDataCursor* Cursor, std::int32_t FirstBlock,
                             std::int32_t Revision, std::vector<std::uint8_t>& Stored) {
  Stored.clear();
  // First block 0 stands for a value without blocks, which reads as empty.
  if (FirstBlock == 0) return TBlobChainRead::Read;
  const std::size_t dataSize = File.GetUnitDataSize();
  // The blocks of a value written in one go mostly follow each other on
  // file: misses read the rest of the chain in long transfers.
  struct TChainScope {
    TBlobFile& File;
    // Runs on each way out, errors included, so that later reads do not inherit this chain's long
    // transfers.
    ~TChainScope() { File.SetChainBlocksAhead(0); }
  } chainScope{File};
  // A cached block is copied where it lies, unpinned: nothing between the
  // look and the copy can recycle it.  A miss goes through GetBlock, which
  // reads the blocks that follow on file in the same transfer.
  const auto fetch = [&](std::int32_t Number, TPinnedBlock& Pinned) -> const TBlock* {
    const auto* cached = static_cast<const TBlock*>(File.FindCachedInUse(Number));
    if (cached != nullptr) return cached;
    return GetBlock(File, Cursor, Number, Pinned) ? Pinned.Block : nullptr;
  };
  std::size_t total = 0;
  const auto append = [&](const TBlock& Block, std::size_t At, std::size_t Count) {
    // Grown as blocks are read: a header that claims more blocks than the
    // file holds must not make the reader allocate for them.
    if (At == 0) Stored.reserve(std::min<std::size_t>(total, std::size_t{1} << 20));
    Block.AppendData(Count, Stored);
    const std::size_t left = total - Stored.size();
    // Announces the blocks still to come, rounded up: 1200 bytes left at 500 per block make 3. The
    // first block is fetched before any announcement, so it uses the cursor's read-ahead.
    File.SetChainBlocksAhead(static_cast<std::int32_t>(std::min<std::size_t>((left + dataSize - 1) / dataSize, 1 << 16)));
  };
  // After a result other than Read, Stored may hold the beginning of the value and must not be
  // used.
  switch (WalkChain(File, File.GetUnitCount(), FirstBlock, Revision, total, fetch, append)) {
    case TChainWalk::Missed: return TBlobChainRead::CacheDropped;
    case TChainWalk::RevisionChanged: return TBlobChainRead::RevisionChanged;
    case TChainWalk::Whole: break;
  }
  return TBlobChainRead::Read;
}

// Reads a field's value by way of the block reference in its record image. A null field gives an
// empty value and true. False means the read could not be finished, and Value is then empty.
bool ReadBlobField(TBlobFile& File, TDataCursor* Cursor, std::int32_t RecNo,
                   const TFieldDescriptor& Field, std::span<const std::uint8_t> Record,
                   std::vector<std::uint8_t>& Value) {
  Value.clear();
  const std::size_t area = Field.Offset;
  // The image must hold both the field's reference and the fixed record part, because the loads
  // below do not check.
  if (area + blob_area::Size > Record.size() || Record.size() < record_image::FieldData) File.RaiseCorrupt();
  if (Record[area + blob_area::Null] == 0) return true;
  const std::int32_t recordID = static_cast<std::int32_t>(LoadLE32(Record.data() + record_image::RecordID));
  std::int32_t first = static_cast<std::int32_t>(LoadLE32(Record.data() + area + blob_area::FirstBlock));
  std::int32_t revision = static_cast<std::int32_t>(LoadLE32(Record.data() + area + blob_area::Revision));

  std::vector<std::uint8_t> stored;
  TBlobChainRead result = ReadBlobChain(File, Cursor, first, revision, stored);
  if (result == TBlobChainRead::RevisionChanged) {
    // Another process rewrote the value: read it once more from the record
    // as it stands now.
    TDataFile* dataFile = File.Table() != nullptr ? File.Table()->GetDataFile() : nullptr;
    if (dataFile == nullptr) File.RaiseCorrupt();
    if (Cursor != nullptr) Cursor->CheckTableChanged();
    std::vector<std::uint8_t> image;
    TRecordStamp stamp;
    if (!ReadRecord(*dataFile, Cursor, RecNo, image, stamp)) return false;
    // The place must still hold the same record: it may have been deleted or taken by another one,
    // whose value would then be returned by mistake.
    if (image.size() < area + blob_area::Size || image[record_image::Status] == kRecordDeleted ||
        stamp.RecordID != recordID) {
      File.RaiseError(ORVANE_KEYORRECDELETED);
    }
    if (image[area + blob_area::Null] == 0) return true;
    first = static_cast<std::int32_t>(LoadLE32(image.data() + area + blob_area::FirstBlock));
    revision = static_cast<std::int32_t>(LoadLE32(image.data() + area + blob_area::Revision));
    result = ReadBlobChain(File, Cursor, first, revision, stored);
    // There is only one retry; a reference just read again that still disagrees with its blocks is
    // treated as damage.
    if (result == TBlobChainRead::RevisionChanged) File.RaiseCorrupt();
  }
  if (result == TBlobChainRead::CacheDropped) return false;
  if (IsCompressedField(Field) && !stored.empty()) {
    Decompress(HooksOf(File.Engine()), stored.data(), stored.size(), Value, kMaxBlobValueSize);
  } else {
    Value = std::move(stored);
  }
  return true;
}

namespace {

// The block numbers of the chain that starts at First, in order.  Every link
// must lead to a block of the file not met before; else 8963.
bool CollectChain(TBlobFile& File, TDataCursor* Cursor, std::int32_t First,
                  std::vector<std::int32_t>& Numbers) {
  Numbers.clear();
  const std::int64_t blockCount = File.GetUnitCount();
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t number = First; number != 0;) {
    if (number < 1 || number > blockCount || !seen.insert(number).second) File.RaiseCorrupt();
    TPinnedBlock pinned(File);
    if (!GetBlock(File, Cursor, number, pinned)) return false;
    Numbers.push_back(number);
    // The link is read while the block is pinned. The pin ends with each round, so a long chain
    // never holds more than one block.
    number = pinned.Block->GetNextBlock();
  }
  return true;
}

// Each block goes to the front of the free chain, so 4, 5, 6 end up as 6, 5, 4 ahead of the
// earlier free blocks. On false, the blocks already handled stay freed.
bool FreeBlocks(TBlobFile& File, TDataCursor* Cursor, const std::vector<std::int32_t>& Numbers) {
  for (const std::int32_t number : Numbers) {
    TPinnedBlock pinned(File);
    if (!GetBlock(File, Cursor, number, pinned)) return false;
    FreeBlock(File, *pinned.Block);
  }
  return true;
}

}  // namespace

bool FreeBlobChain(TBlobFile& File, TDataCursor* Cursor, std::int32_t FirstBlock) {
  // The whole chain is checked before the first block is freed, so a damaged
  // chain never links the free chain into a cycle.
  std::vector<std::int32_t> numbers;
  if (!CollectChain(File, Cursor, FirstBlock, numbers)) return false;
  return FreeBlocks(File, Cursor, numbers);
}

// Replaces the chain at FirstBlock, where 0 means none yet, with Value and returns the new first
// block in the same argument. FirstBlock is set only on success, but on false some blocks may
// already have been changed.
bool WriteBlobChain(TBlobFile& File, TDataCursor* Cursor, const TFieldDescriptor& Field,
                    std::span<const std::uint8_t> Value, std::int32_t Revision,
                    std::int32_t& FirstBlock) {
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> stored = Value;
  if (IsCompressedField(Field) && !Value.empty()) {
    Compress(HooksOf(File.Engine()), Value.data(), Value.size(), compressed, Field.Compression);
    stored = compressed;
  }
  // The limit applies to the stored size, after packing, and is checked before any block is
  // touched.
  if (stored.size() > kMaxBlobValueSize) File.RaiseError(ORVANE_INVALIDBLOBLEN);
  // The old chain is checked whole first: its blocks are reused in order and
  // the rest is freed.
  std::vector<std::int32_t> oldChain;
  if (!CollectChain(File, Cursor, FirstBlock, oldChain)) return false;
  if (stored.empty()) {
    // An empty value has no chain at all: the old blocks are freed and the first block becomes 0.
    if (!FreeBlocks(File, Cursor, oldChain)) return false;
    FirstBlock = 0;
    return true;
  }
  const std::size_t dataSize = File.GetUnitDataSize();
  if (dataSize == 0) File.RaiseCorrupt();

  std::unordered_set<std::int32_t> used(oldChain.begin(), oldChain.end());
  std::int32_t first = 0;
  TPinnedBlock previous(File);
  std::size_t written = 0;
  std::size_t reused = 0;
  while (written < stored.size()) {
    TPinnedBlock pinned(File);
    if (reused < oldChain.size()) {
      if (!GetBlock(File, Cursor, oldChain[reused], pinned)) return false;
      ++reused;
    } else {
      if (!AllocateBlock(File, Cursor, pinned.Block)) return false;
      // A damaged free chain may offer a block of this very value.
      if (!used.insert(pinned.Block->Number).second) File.RaiseCorrupt();
    }
    TBlock& block = *pinned.Block;
    const std::size_t chunk = std::min(dataSize, stored.size() - written);
    // A reused block still carries its old header, so each field has to be set again: revision,
    // size and prior link here, the used size by WriteData, and the next link once the successor
    // is known.
    block.SetRevision(Revision);
    // For 1200 bytes at 500 per block, the chunks are 500, 500 and 200 and the size fields 1200, 0
    // and 0.
    block.SetBlobSize(first == 0 ? static_cast<std::uint32_t>(stored.size()) : 0);
    block.SetPriorBlock(previous.Block != nullptr ? previous.Block->Number : 0);
    block.WriteData(0, chunk, stored.data() + written);
    written += chunk;
    if (first == 0) first = block.Number;
    if (previous.Block != nullptr) previous.Block->SetNextBlock(block.Number);
    // This block stays pinned until its successor is linked.
    File.ReleaseBuffer(previous.Block);
    previous.Block = pinned.Block;
    // The pin now belongs to previous; without this, both holders would release the same block.
    pinned.Block = nullptr;
  }
  if (written != stored.size() || previous.Block == nullptr) File.RaiseError(ORVANE_ENDOFBLOB);
  // A reused last block may still point at its old successor. If 4, 5, 6 shrinks to two blocks, 5
  // is cut off here before 6 goes to the free chain, so that the value never leads into free
  // blocks.
  previous.Block->SetNextBlock(0);
  const std::vector<std::int32_t> rest(oldChain.begin() + static_cast<std::ptrdiff_t>(reused), oldChain.end());
  if (!FreeBlocks(File, Cursor, rest)) return false;
  FirstBlock = first;
  return true;
}

}  // namespace orvane
