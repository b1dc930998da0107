/*
 * Converts index pages between their packed disk image and fixed-size entry slots in memory, and
 * edits those slots. A page is initialised with its index's key settings before LoadFrom
 * deciphers, checks and unpacks an image; WriteImage goes the other way for SaveTo and ImageTo. On
 * a compressed leaf each entry carries its shared prefix count P and dropped zero count T, and
 * UsedSpace_ is the sum of the packed sizes, so edits to keys have to be paired with RecompressKey
 * or RecalcUsedSpace. Damage found on the way ends in an index-corrupt error instead of a partly
 * usable page. The last two functions take pages from the file's free chain or its end and put
 * them back.
 */
#include "dbengine/core/index_pages.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/page_entry_block.h"
#include "dbengine/core/unaligned_load.h"

namespace orvane {

namespace {

// The largest P or T that packing and unpacking accept; a byte could hold 255, but that value is
// refused as damage.
constexpr std::uint16_t kMaxPackedCount = 254;

// Copies the first Packed bytes of Count entries lying Stride bytes apart
// to To, one after the other, each as two moves of Chunk bytes that overlap
// in the middle (Chunk <= Packed <= 2 * Chunk): no library call per entry.
// Check(Entry, Index) (Index from 0) runs on each entry before its copy.
template <std::size_t Chunk, class TCheck>
void CopyEntriesInTwoMoves(std::uint8_t* To, const std::uint8_t* From, std::size_t Stride, std::size_t Packed,
                           int Count, const TCheck& Check) {
  // With Packed = 13 and Chunk = 8 the moves cover bytes 0 to 7 and 5 to 12; bytes 5 to 7 are
  // written twice with the same values.
  for (int i = 0; i < Count; ++i, From += Stride, To += Packed) {
    // Check raises on a bad entry, so the copy below is not reached for it.
    Check(From, i);
    std::memcpy(To, From, Chunk);
    std::memcpy(To + Packed - Chunk, From + Packed - Chunk, Chunk);
  }
}

// The same for any Packed (at most Stride).
template <class TCheck>
void CopyStridedEntries(std::uint8_t* To, const std::uint8_t* From, std::size_t Stride, std::size_t Packed,
                        int Count, const TCheck& Check) {
  // A fixed Chunk lets the compiler turn each memcpy into plain moves. Sizes below 4 or above 64
  // fall through to the general loop.
  if (Packed >= 4 && Packed <= 8) return CopyEntriesInTwoMoves<4>(To, From, Stride, Packed, Count, Check);
  if (Packed > 8 && Packed <= 16) return CopyEntriesInTwoMoves<8>(To, From, Stride, Packed, Count, Check);
  if (Packed > 16 && Packed <= 32) return CopyEntriesInTwoMoves<16>(To, From, Stride, Packed, Count, Check);
  if (Packed > 32 && Packed <= 64) return CopyEntriesInTwoMoves<32>(To, From, Stride, Packed, Count, Check);
  for (int i = 0; i < Count; ++i, From += Stride, To += Packed) {
    Check(From, i);
    std::memcpy(To, From, Packed);
  }
}

// Where the packed key bytes of one entry come from: bytes [Prefix, HeadEnd)
// are stored, [HeadEnd, K - TailSize) are dropped zeros and the last TailSize
// bytes are stored after them.  Valid is false when P and T do not describe
// a key of length K.
struct TEntryLayout {
  std::int32_t Prefix = 0;
  std::int32_t HeadEnd = 0;
  std::int32_t TailSize = 0;
  std::int32_t CountBytes = 0;  // the P and T bytes in front of the key
  bool Valid = false;
};

// Single source of the packed format for both UnpackEntries and PackEntries, so the two cannot
// disagree. Under icFull a 10-byte key without a RecordID tail, P = 4 and T = 2, gives HeadEnd =
// 8: key bytes 4 to 7 are stored, and with 2 count bytes and a 4-byte pointer the entry takes 10
// bytes.
TEntryLayout LayoutOf(const TPageSettings& Settings, bool Leaf, bool Tail, std::int32_t P,
                      std::int32_t T) {
  const std::int32_t k = Settings.KeyLength;
  TEntryLayout layout;
  // Inner pages are stored uncompressed whatever the index's setting says.
  const std::uint8_t compression = Leaf ? Settings.Compression : icNone;
  switch (compression) {
    case icNone:
      layout.HeadEnd = k;
      break;
    case icDuplicateByte:
      layout.CountBytes = 1;
      layout.Prefix = P;
      layout.HeadEnd = k;
      break;
    case icTrailingByte:
      layout.CountBytes = 1;
      layout.TailSize = Tail ? kKeyRecordIDSize : 0;
      layout.HeadEnd = k - T - layout.TailSize;
      break;
    case icFull:
      layout.CountBytes = 2;
      layout.Prefix = P;
      // The tail is split off only while at least 5 bytes follow the prefix. With a 12-byte key
      // and P = 9 the 3 bytes left are all head; taking a larger tail from them would put HeadEnd
      // below Prefix.
      layout.TailSize = Tail && k - P >= 5 ? kKeyRecordIDSize : 0;
      layout.HeadEnd = k - T - layout.TailSize;
      break;
    default:
      // An unknown compression leaves Valid false, which both callers treat as a corrupt page.
      return layout;
  }
  // HeadEnd >= Prefix matters most: callers cast the difference to an unsigned size, and a
  // negative one would become a huge copy length.
  layout.Valid = P >= 0 && T >= 0 && P <= kMaxPackedCount && T <= kMaxPackedCount && P <= k &&
                 layout.HeadEnd >= layout.Prefix;
  return layout;
}

}  // namespace

// The page keeps this copy, so a changed descriptor does not reach it until Initialize or Assign
// replaces the settings.
TPageSettings PageSettingsOf(const TIndexDescriptor& Descriptor) {
  TPageSettings settings;
  settings.KeyLength = Descriptor.KeyLength;
  settings.Unique = Descriptor.Unique;
  settings.NoRecordCounts = Descriptor.NoRecordCounts;
  settings.Compression = Descriptor.Compression;
  return settings;
}

// ---- construction and the buffer interface ------------------------------------------

// A page's block is sized by Initialize, once its key settings are known.
TPage::TPage(TIndexFile* File, TUnitStorage Storage) : TBuffer(File, 0, Storage), IndexFile_(File) {
  // A page size of 0 means it is not known; LoadFrom and WriteImage then take the image's size
  // instead.
  PageSize_ = File != nullptr ? File->GetPageSize() : 0;
}

// Without a file Initialize has no descriptor to read and leaves these settings in place.
TPage::TPage(std::uint32_t PageSize, const TPageSettings& Settings)
    : TBuffer(nullptr, 0), IndexFile_(nullptr), PageSize_(PageSize), Settings_(Settings) {}

// Callers rely on this not returning: the code after a failed check assumes the check held.
void TPage::RaiseCorruptPage() const {
  if (IndexFile_ != nullptr) IndexFile_->RaiseCorrupt();
  EngineErrors().RaiseError(ORVANE_INDEXCORRUPT);
}

void TPage::Assign(const TBuffer& Other) {
  const auto* other = dynamic_cast<const TPage*>(&Other);
  if (other == nullptr) {
    // A buffer of another kind has no header fields or key settings to take over, so the base copy
    // is all that is done.
    TBuffer::Assign(Other);
    return;
  }
  SetSize(other->Size());
  TBuffer::Assign(Other);
  PageSize_ = other->PageSize_;
  Settings_ = other->Settings_;
  PageType_ = other->PageType_;
  KeyCount_ = other->KeyCount_;
  PriorPage_ = other->PriorPage_;
  NextPage_ = other->NextPage_;
  UsedSpace_ = other->UsedSpace_;
  // IndexFile_ is left alone: the copy stays bound to its own file and reports errors through it.
  Damaged_ = other->Damaged_;
}

void TPage::Initialize(std::int32_t IndexNo) {
  if (IndexFile_ != nullptr) {
    PageSize_ = IndexFile_->GetPageSize();
    // A number outside the descriptor slots gives key length 0. Such a page can hold raw bytes or
    // no keys, but InsertKey and AppendEntry refuse to add entries to it.
    Settings_ = IndexNo >= 0 && IndexNo < kIndexSlotCount
                    ? PageSettingsOf(IndexFile_->GetIndexDescriptor(IndexNo))
                    : TPageSettings{};
  }
  SetSize(0);
  if (const std::size_t block = PageEntryBlockBytes(PageSize_, Settings_.KeyLength); block > 0) {
    ReserveForOverwrite(block);
  }
  // No entries: nothing past Size() is read, and every path that grows the
  // page writes or zeroes the bytes it adds, so the block is not zeroed.
  InitializeKeepingBytes();
  PageType_ = 0;
  KeyCount_ = 0;
  PriorPage_ = 0;
  NextPage_ = 0;
  UsedSpace_ = 0;
  Damaged_ = false;
}

// May be called with some entries already unpacked, so size and count drop to zero before the
// raise and CheckIndex then refuses every entry number. The page type and links already read stay,
// which is why Damaged_ is needed to tell this page from an empty one.
void TPage::FailLoad() {
  SetSize(0);
  KeyCount_ = 0;
  UsedSpace_ = 0;
  Modified = false;
  Damaged_ = true;
  RaiseCorruptPage();
}

void TPage::LoadFrom(std::uint8_t* Image, std::size_t ImageSize) {
  Damaged_ = false;
  // A page of known size needs at least that many bytes; surplus bytes in the image are ignored.
  if (ImageSize < kPageHeaderSize || (PageSize_ != 0 && ImageSize < PageSize_)) FailLoad();
  const std::size_t pageSize = PageSize_ != 0 ? PageSize_ : ImageSize;
  // Deciphers in place, so the caller's image changes. It has to come before the first header read
  // because WriteImage enciphers the header along with the entries.
  if (IndexFile_ != nullptr && IndexFile_->Table() != nullptr && IndexFile_->Table()->GetEncrypted()) {
    IndexFile_->Table()->DecryptBuffer(Image, pageSize);
  }
  PageType_ = Image[page_header::PageType];
  const std::uint16_t count = LoadLE16(Image + page_header::KeyCount);
  PriorPage_ = static_cast<std::int32_t>(LoadLE32(Image + page_header::PriorPage));
  NextPage_ = static_cast<std::int32_t>(LoadLE32(Image + page_header::NextPage));
  const std::int32_t storedUsed = LoadLE16(Image + page_header::UsedSpace);
  const std::uint8_t* area = Image + kPageHeaderSize;
  const std::size_t areaSize = pageSize - kPageHeaderSize;
  Modified = false;
  if (PageType_ > ptRaw) FailLoad();

  if (PageType_ == ptRaw) {
    // The count of a raw page is just a header field here; the data is sized from the page, not
    // from the count.
    KeyCount_ = count;
    UsedSpace_ = 0;
    SetSize(areaSize);
    std::memcpy(Data(), area, areaSize);
    return;
  }
  KeyCount_ = 0;
  UsedSpace_ = 0;
  SetSize(0);
  // Leaving here lets an empty page load without key settings, as a page of the free chain does;
  // UnpackEntries would reject its key length of 0.
  if (count == 0) return;
  UnpackEntries(area, areaSize, count, storedUsed);
}

// Walks the packed entries in order, with at as the offset of the next one. Each entry is rebuilt
// from the one before it, so they cannot be unpacked out of order.
void TPage::UnpackEntries(const std::uint8_t* Area, std::size_t AreaSize, std::uint16_t Count,
                          std::int32_t StoredUsed) {
  const std::int32_t k = Settings_.KeyLength;
  if (k < 1 || k > kMaxKeyLength || Settings_.Compression > icFull) FailLoad();
  const bool leaf = IsLeaf();
  const bool compressed = IsCompressedLeaf();
  // Every packed entry takes at least 5 bytes; the count is checked against
  // the room before anything is allocated.
  const std::size_t smallest =
      compressed ? 5u : static_cast<std::size_t>(k) + (KeepsRecordCounts() ? 8u : 4u);
  // For a 4096-byte page (4083 bytes of entries) and 20-byte keys on an uncompressed leaf, an
  // entry takes 24 bytes: a count of 170 needs 4080 and passes, 171 needs 4104 and fails.
  if (static_cast<std::size_t>(Count) * smallest > AreaSize) FailLoad();
  if (!compressed && StoredUsed != 0) FailLoad();

  const std::size_t entrySize = EntrySize();
  ReserveEntries(Count);
  SetSize(static_cast<std::size_t>(Count) * entrySize);
  // The zeros are part of the result: the loop does not write the key bytes that packing dropped,
  // nor the record count where none is stored.
  std::memset(Data(), 0, Size());
  // Set before the loop ends because RecalcUsedSpace below reaches the entries through CheckIndex,
  // which compares with this count.
  KeyCount_ = Count;
  const bool tail = HasTail();
  // -1 switches off the child pointer check for a page outside a file.
  const std::int64_t pageCount = IndexFile_ != nullptr ? IndexFile_->GetUnitCount() : -1;
  std::size_t at = 0;
  for (int i = 1; i <= Count; ++i) {
    std::int32_t p = 0;
    std::int32_t t = 0;
    const std::uint8_t compression = leaf ? Settings_.Compression : icNone;
    if (compression == icDuplicateByte || compression == icFull) {
      if (at >= AreaSize) FailLoad();
      p = Area[at];
    }
    if (compression == icTrailingByte || compression == icFull) {
      // Under icFull the T byte follows the P byte; under icTrailingByte it is the first byte of
      // the entry.
      const std::size_t tAt = at + (compression == icFull ? 1 : 0);
      if (tAt >= AreaSize) FailLoad();
      t = Area[tAt];
    }
    const TEntryLayout layout = LayoutOf(Settings_, leaf, tail, p, t);
    if (!layout.Valid) FailLoad();
    const std::size_t headBytes = static_cast<std::size_t>(layout.HeadEnd - layout.Prefix);
    const std::size_t extra = KeepsRecordCounts() ? 8u : 4u;
    const std::size_t packed =
        static_cast<std::size_t>(layout.CountBytes) + headBytes + layout.TailSize + extra;
    // The whole extent is checked before any of it is read, so the copies below need no checks of
    // their own.
    if (at + packed > AreaSize) FailLoad();

    std::uint8_t* entry = Entry(i);
    const std::uint8_t* source = Area + at + layout.CountBytes;
    // The first entry has no previous key: its shared bytes are zeros.
    if (layout.Prefix > 0 && i > 1) std::memcpy(entry, Entry(i - 1), static_cast<std::size_t>(layout.Prefix));
    std::memcpy(entry + layout.Prefix, source, headBytes);
    source += headBytes;
    if (layout.TailSize > 0) {
      std::memcpy(entry + k - layout.TailSize, source, static_cast<std::size_t>(layout.TailSize));
      source += layout.TailSize;
    }
    std::memcpy(entry + k, source, 4);
    if (KeepsRecordCounts()) std::memcpy(entry + k + 4, source + 4, 4);
    // Child page numbers run from 1 to the file's page count; a pointer outside that range would
    // send a descent to a page that does not exist.
    if (IsInner() && pageCount >= 0) {
      const std::int64_t child = static_cast<std::int32_t>(LoadLE32(entry + k));
      if (child < 1 || child > pageCount) FailLoad();
    }
    // P and T stay with the slot so that PackEntries can write the entry again without comparing
    // keys.
    entry[k + 8] = static_cast<std::uint8_t>(p);
    entry[k + 9] = static_cast<std::uint8_t>(t);
    at += packed;
  }
  if (compressed) {
    // The entries must end exactly where the header says; this catches a P or T that is plausible
    // alone but shifts the entries after it.
    if (StoredUsed != static_cast<std::int32_t>(at)) FailLoad();
    // Readers take no shared prefix for the first entry; in memory its P is 0.
    Entry(1)[k + 8] = 0;
    // Clearing the first entry's P can make it larger than it was on disk: a stored P of 3 adds 3
    // bytes. The total is therefore summed again and not taken from the header.
    RecalcUsedSpace();
  }
}

// Relies on P and T being current for every entry. A stale P would leave out key bytes that the
// previous entry does not supply, and the key would come back changed on the next load.
std::size_t TPage::PackEntries(std::uint8_t* Area, std::size_t AreaSize) const {
  if (!IsCompressedLeaf()) return PackPlainEntries(Area, AreaSize);
  const std::int32_t k = Settings_.KeyLength;
  const bool leaf = IsLeaf();
  const bool tail = HasTail();
  const std::uint8_t compression = leaf ? Settings_.Compression : icNone;
  const std::size_t extra = KeepsRecordCounts() ? 8u : 4u;
  std::size_t at = 0;
  for (int i = 1; i <= KeyCount_; ++i) {
    const std::uint8_t* entry = Entry(i);
    // The first entry has nothing to share with, so its P is written as 0 even if the slot holds
    // another value.
    const std::int32_t p = i == 1 ? 0 : entry[k + 8];
    const std::int32_t t = entry[k + 9];
    const TEntryLayout layout = LayoutOf(Settings_, leaf, tail, p, t);
    if (!layout.Valid) RaiseCorruptPage();
    const std::size_t headBytes = static_cast<std::size_t>(layout.HeadEnd - layout.Prefix);
    const std::size_t packed =
        static_cast<std::size_t>(layout.CountBytes) + headBytes + layout.TailSize + extra;
    // Checked before the entry is written, so an overfull page raises without running past the
    // area.
    if (at + packed > AreaSize) RaiseCorruptPage();
    std::uint8_t* out = Area + at;
    if (compression == icDuplicateByte) *out++ = static_cast<std::uint8_t>(p);
    if (compression == icTrailingByte) *out++ = static_cast<std::uint8_t>(t);
    if (compression == icFull) {
      *out++ = static_cast<std::uint8_t>(p);
      *out++ = static_cast<std::uint8_t>(t);
    }
    std::memcpy(out, entry + layout.Prefix, headBytes);
    out += headBytes;
    if (layout.TailSize > 0) {
      std::memcpy(out, entry + k - layout.TailSize, static_cast<std::size_t>(layout.TailSize));
      out += layout.TailSize;
    }
    // Pointer and record count are adjacent in the slot, so one copy takes both; on the compressed
    // leaves handled here extra is 4, the pointer alone.
    std::memcpy(out, entry + k, extra);
    at += packed;
  }
  return at;
}

std::size_t TPage::PackPlainEntries(std::uint8_t* Area, std::size_t AreaSize) const {
  const std::size_t k = Settings_.KeyLength;
  // The key and its pointer (and record count) lie together in memory, as
  // stored: one copy per entry.
  const std::size_t packed = k + (KeepsRecordCounts() ? 8u : 4u);
  const std::size_t used = static_cast<std::size_t>(KeyCount_) * packed;
  if (used > AreaSize) RaiseCorruptPage();
  // The P and T bytes are not stored, but the limits a packed entry obeys
  // hold for them as they do for a compressed one.
  const std::size_t sharedLimit = std::min<std::size_t>(k, kMaxPackedCount);
  // The first entry's P is exempt, as PackEntries ignores it too. With 20-byte keys a P of 21 on a
  // later entry raises.
  CopyStridedEntries(Area, Data(), EntrySize(), packed, KeyCount_, [&](const std::uint8_t* Entry, int Index) {
    if ((Index > 0 && Entry[k + 8] > sharedLimit) || Entry[k + 9] > kMaxPackedCount) RaiseCorruptPage();
  });
  return used;
}

void TPage::SaveTo(std::uint8_t* Image, std::size_t ImageSize) {
  WriteImage(Image, ImageSize);
  // Cleared last: if WriteImage raises, the page is still marked as having unsaved changes.
  Modified = false;
}

bool TPage::ImageTo(std::uint8_t* Image, std::size_t ImageSize) const {
  // Refuses instead of raising, so the caller can fall back on another way to get the image.
  // Modified is left as it is, since nothing has been saved.
  if (Enciphered() || (PageSize_ != 0 && PageSize_ != ImageSize)) return false;
  WriteImage(Image, ImageSize);
  return true;
}

bool TPage::Enciphered() const {
  return IndexFile_ != nullptr && IndexFile_->Table() != nullptr && IndexFile_->Table()->GetEncrypted();
}

void TPage::WriteImage(std::uint8_t* Image, std::size_t ImageSize) const {
  const std::size_t pageSize = PageSize_ != 0 ? PageSize_ : ImageSize;
  if (ImageSize < pageSize || pageSize < kPageHeaderSize) RaiseCorruptPage();
  // Every byte of the image is written once: the header's fields, the
  // entries (or a raw page's bytes) and zeros behind them.
  std::uint8_t* area = Image + kPageHeaderSize;
  const std::size_t areaSize = pageSize - kPageHeaderSize;
  std::size_t used = 0;
  std::size_t filled = 0;
  if (PageType_ == ptRaw) {
    // Raw data shorter than the area is padded with zeros below; longer data is cut at the page's
    // end.
    filled = std::min(Size(), areaSize);
    std::memcpy(area, Data(), filled);
  } else if (KeyCount_ > 0) {
    used = PackEntries(area, areaSize);
    filled = used;
  }
  std::memset(area + filled, 0, areaSize - filled);
  static_assert(kPageHeaderSize == page_header::UsedSpace + 2, "the header's fields cover it");
  Image[page_header::PageType] = PageType_;
  StoreLE16(Image + page_header::KeyCount, KeyCount_);
  StoreLE32(Image + page_header::PriorPage, static_cast<std::uint32_t>(PriorPage_));
  StoreLE32(Image + page_header::NextPage, static_cast<std::uint32_t>(NextPage_));
  // Matches what UnpackEntries demands on loading: the exact packed size for a compressed leaf
  // with keys, and 0 for other pages.
  StoreLE16(Image + page_header::UsedSpace,
            static_cast<std::uint16_t>(IsCompressedLeaf() && KeyCount_ > 0 ? used : 0));
  // Runs last and over the whole page, header included, because the fields above must be in place
  // before they are enciphered.
  if (Enciphered()) IndexFile_->Table()->EncryptBuffer(Image, pageSize);
}

// ---- header ---------------------------------------------------------------------------

void TPage::SetPageType(std::uint8_t Value) {
  if (PageType_ == Value) return;
  // The type decides whether entries are compressed and whether record counts are kept, yet
  // neither the slots nor UsedSpace_ are adjusted here. Set it before adding entries, or recompute
  // afterwards.
  PageType_ = Value;
  Modified = true;
}

void TPage::SetKeyCount(std::uint16_t Count) {
  // Done ahead of the early return so that the data size matches the count even when the count
  // itself does not change.
  SetSize(static_cast<std::size_t>(Count) * EntrySize());
  if (KeyCount_ == Count) return;
  if (Count > KeyCount_) {
    const std::size_t from = static_cast<std::size_t>(KeyCount_) * EntrySize();
    // New slots start as zero keys with zero pointers and counts.
    std::memset(Data() + from, 0, Size() - from);
  }
  KeyCount_ = Count;
  // Another change of count leaves UsedSpace_ as it was, so on a compressed leaf the caller has to
  // follow with RecalcUsedSpace.
  if (Count == 0) UsedSpace_ = 0;
  Modified = true;
}

void TPage::SetPriorPage(std::int32_t Value) {
  if (PriorPage_ == Value) return;
  PriorPage_ = Value;
  Modified = true;
}

void TPage::SetNextPage(std::int32_t Value) {
  if (NextPage_ == Value) return;
  NextPage_ = Value;
  Modified = true;
}

// Keeps the bytes already there and zeroes what is added. Unlike the setters above it does not
// mark the page modified.
void TPage::SetFullSize() {
  const std::size_t size = PageSize_ > kPageHeaderSize ? PageSize_ - kPageHeaderSize : 0;
  const std::size_t before = Size();
  SetSize(size);
  if (size > before) std::memset(Data() + before, 0, size - before);
}

// ---- entries ----------------------------------------------------------------------------

void TPage::ReserveEntries(std::size_t Count) {
  const std::size_t entrySize = EntrySize();
  if (Count * entrySize <= AllocatedSize()) return;
  // Room for a full page and the one entry that overflows it before a split;
  // a compressed leaf that holds more doubles its room.
  const std::size_t full = (static_cast<std::size_t>(GetMaxKeyCount()) + 1) * entrySize;
  // For 20-byte keys on a leaf of a 4096-byte page, full is 171 slots of 30 bytes, or 5130 bytes.
  // A compressed leaf can outgrow that, and doubling keeps the number of reallocations low.
  Reserve(std::max({Count * entrySize, full, 2 * AllocatedSize()}));
}

// With 3 entries and Index 1, entries 2 and 3 become 3 and 4 and Index comes back as 2. Key is
// read after the shift, so it must not point into this page. On a compressed leaf RecompressKey
// with Inserting true has to follow, as the new entry is not yet in UsedSpace_.
void TPage::InsertKey(const void* Key, int& Index) {
  if (Index < 0 || Index > KeyCount_ || KeyCount_ == 0xFFFF || Settings_.KeyLength == 0) {
    RaiseCorruptPage();
  }
  const std::size_t entrySize = EntrySize();
  const std::size_t oldSize = static_cast<std::size_t>(KeyCount_) * entrySize;
  ReserveEntries(KeyCount_ + 1);
  SetSize(oldSize + entrySize);
  std::uint8_t* at = Data() + static_cast<std::size_t>(Index) * entrySize;
  // Shifts the entries after the insertion point; at the end of the page the length is 0.
  std::memmove(at + entrySize, at, oldSize - static_cast<std::size_t>(Index) * entrySize);
  std::memcpy(at, Key, Settings_.KeyLength);
  std::memset(at + Settings_.KeyLength, 0, kPageEntryExtra);
  ++KeyCount_;
  ++Index;
  Modified = true;
}

bool TPage::AppendEntry(const void* Key, std::int32_t Pointer, std::int32_t Records) {
  const std::int32_t k = Settings_.KeyLength;
  if (KeyCount_ == 0xFFFF || k == 0) RaiseCorruptPage();
  const auto* key = static_cast<const std::uint8_t*>(Key);
  const std::size_t entrySize = EntrySize();
  const std::size_t oldSize = static_cast<std::size_t>(KeyCount_) * entrySize;
  std::uint16_t p = 0;
  std::uint16_t t = 0;
  if (IsCompressedLeaf()) {
    const std::uint8_t compression = Settings_.Compression;
    if ((compression == icDuplicateByte || compression == icFull) && KeyCount_ > 0) {
      // Compared with the last entry only, which is enough because nothing follows the new one.
      p = CommonPrefixLength(Data() + (oldSize - entrySize), key, static_cast<std::uint16_t>(k));
    }
    if (compression == icTrailingByte || compression == icFull) {
      t = DroppedTrailingZeros(key, k, HasTail() ? kKeyRecordIDSize : 0, p);
    }
    const std::int32_t packed = PackedLeafEntrySize(compression, k, p, t);
    // Tested before anything is changed, which keeps the page intact on false. With 4083 bytes of
    // room and 4075 used, a 10-byte entry is refused, while an 8-byte one would still fit exactly.
    if (UsedSpace_ + packed > static_cast<std::int32_t>(PageSize_) - static_cast<std::int32_t>(kPageHeaderSize)) {
      return false;
    }
    UsedSpace_ += packed;
  } else {
    if (KeyCount_ + 1 > GetMaxKeyCount()) return false;
    UsedSpace_ = 0;
  }
  if (oldSize + entrySize > AllocatedSize()) ReserveEntries(KeyCount_ + 1u);
  SetSize(oldSize + entrySize);
  std::uint8_t* at = Data() + oldSize;
  std::memcpy(at, key, static_cast<std::size_t>(k));
  StoreLE32(at + k, static_cast<std::uint32_t>(Pointer));
  StoreLE32(at + k + 4, KeepsRecordCounts() ? static_cast<std::uint32_t>(Records) : 0u);
  at[k + 8] = static_cast<std::uint8_t>(p);
  at[k + 9] = static_cast<std::uint8_t>(t);
  ++KeyCount_;
  Modified = true;
  return true;
}

std::size_t TPage::AppendPlainLeafEntries(const std::uint8_t* Entries, std::size_t Count) {
  const std::size_t k = Settings_.KeyLength;
  if (k == 0 || !IsLeaf() || IsCompressedLeaf()) RaiseCorruptPage();
  // Clamped at 0 because an uncompressed page may hold one entry too many while it waits for a
  // split.
  const std::size_t room = static_cast<std::size_t>(std::max(GetMaxKeyCount() - KeyCount_, 0));
  const std::size_t take = std::min({Count, room, std::size_t{0xFFFF} - KeyCount_});
  if (take == 0) return 0;
  const std::size_t entrySize = EntrySize();
  const std::size_t oldSize = static_cast<std::size_t>(KeyCount_) * entrySize;
  // The input lies more tightly than the slots: key length + 4 bytes per entry against key length
  // + 10, so the entries cannot be copied as one block.
  const std::size_t stride = k + sizeof(std::int32_t);
  ReserveEntries(KeyCount_ + take);
  SetSize(oldSize + take * entrySize);
  std::uint8_t* at = Data() + oldSize;
  for (std::size_t i = 0; i < take; ++i, at += entrySize) {
    const std::uint8_t* entry = Entries + i * stride;
    std::memcpy(at, entry, k);
    StoreLE32(at + k, LoadUnaligned<std::uint32_t>(entry + k));
    // No record count on a leaf, nothing packed away.
    std::memset(at + k + 4, 0, kPageEntryExtra - 4);
  }
  KeyCount_ = static_cast<std::uint16_t>(KeyCount_ + take);
  UsedSpace_ = 0;
  Modified = true;
  return take;
}

// Pointer, record count, P and T stay. On a compressed leaf P, T, the next entry's P and
// UsedSpace_ still describe the old key until the caller recomputes them.
void TPage::ReplaceKey(const void* Key, int Index) {
  CheckIndex(Index);
  std::memcpy(Entry(Index), Key, Settings_.KeyLength);
  Modified = true;
}

// On a compressed leaf RecompressKey with Inserting false has to run first, while the entry is
// still here to be subtracted from UsedSpace_.
void TPage::DeleteKey(int& Index) {
  CheckIndex(Index);
  const std::size_t entrySize = EntrySize();
  std::uint8_t* at = Entry(Index);
  const std::size_t after = static_cast<std::size_t>(KeyCount_ - Index) * entrySize;
  std::memmove(at, at + entrySize, after);
  --KeyCount_;
  SetSize(static_cast<std::size_t>(KeyCount_) * entrySize);
  if (KeyCount_ == 0) UsedSpace_ = 0;
  // Index then names the entry that moved into the gap, or the new last entry if the last was
  // removed; 0 means the page is empty.
  Index = std::min<int>(Index, KeyCount_);
  Modified = true;
}

void TPage::SetKeyPointer(int Index, std::int32_t Value) {
  if (KeyCount_ == 0) return;
  CheckIndex(Index);
  std::uint8_t* at = Entry(Index) + Settings_.KeyLength;
  if (static_cast<std::int32_t>(LoadLE32(at)) == Value) return;
  StoreLE32(at, static_cast<std::uint32_t>(Value));
  Modified = true;
}

std::int32_t TPage::GetKeyRecordCount(int Index) const {
  if (KeyCount_ == 0) return 0;
  // A leaf entry stands for one record, answered before Index is checked.
  if (IsLeaf()) return 1;
  CheckIndex(Index);
  return static_cast<std::int32_t>(LoadLE32(Entry(Index) + Settings_.KeyLength + 4));
}

void TPage::SetKeyRecordCount(int Index, std::int32_t Value) {
  if (KeyCount_ == 0 || !KeepsRecordCounts()) return;
  CheckIndex(Index);
  std::uint8_t* at = Entry(Index) + Settings_.KeyLength + 4;
  if (static_cast<std::int32_t>(LoadLE32(at)) == Value) return;
  StoreLE32(at, static_cast<std::uint32_t>(Value));
  Modified = true;
}

namespace {

// Moves entry Index's record count by Step in place (pages that keep counts).
void StepKeyRecordCount(TPage& Page, int Index, std::uint32_t Step) {
  if (Page.GetKeyCount() == 0 || !Page.KeepsRecordCounts()) return;
  std::uint8_t* at = Page.GetKeyBuffer(Index) + Page.Settings().KeyLength + 4;
  // Unsigned addition wraps by definition, so a step of all ones subtracts 1: 5 + 0xFFFFFFFF gives
  // 4.
  StoreLE32(at, LoadLE32(at) + Step);
  Page.Modified = true;
}

}  // namespace

void TPage::IncKeyRecordCount(int Index) { StepKeyRecordCount(*this, Index, 1u); }

void TPage::DecKeyRecordCount(int Index) { StepKeyRecordCount(*this, Index, ~0u); }

std::int64_t TPage::SumRecordCounts(int Last) const {
  // Entries 1..Last all lie within the data once the last one does.
  if (Last < 1) return 0;
  CheckIndex(Last);
  const std::size_t entrySize = EntrySize();
  const std::uint8_t* at = Data() + Settings_.KeyLength + 4;
  // Summed in 64 bits, since many 32-bit subtree counts together can exceed 32 bits.
  std::int64_t total = 0;
  for (int i = 1; i <= Last; ++i, at += entrySize) total += static_cast<std::int32_t>(LoadLE32(at));
  return total;
}

std::int64_t TPage::GetTotalRecordCount() const {
  if (IsLeaf()) return KeyCount_;
  return SumRecordCounts(KeyCount_);
}

std::int64_t TPage::GetRecordsBefore(int Index) const {
  if (IsLeaf()) return Index - 1;
  // Clipping lets Index lie past the last entry, which gives the page's total. With counts 5, 7
  // and 3, Index 3 gives 12 and Index 1 gives 0.
  return SumRecordCounts(std::min<int>(Index - 1, KeyCount_));
}

std::uint8_t TPage::GetPrefixCount(int Index) const {
  CheckIndex(Index);
  return Entry(Index)[Settings_.KeyLength + 8];
}

std::uint8_t TPage::GetTrailingCount(int Index) const {
  CheckIndex(Index);
  return Entry(Index)[Settings_.KeyLength + 9];
}

// Checks no index and touches neither UsedSpace_ nor Modified; RecompressKey takes care of these
// around its calls.
void TPage::SetEntryCounts(int Index, std::uint8_t P, std::uint8_t T) {
  std::uint8_t* entry = Entry(Index);
  entry[Settings_.KeyLength + 8] = P;
  entry[Settings_.KeyLength + 9] = T;
}

// ---- capacity and compression ------------------------------------------------------------

int TPage::GetMaxKeyCount() const {
  const std::int64_t room = PageSize_ > kPageHeaderSize ? PageSize_ - kPageHeaderSize : 0;
  // Uses the size on disk, not the 10 extra bytes of a slot. For a compressed leaf the result is
  // no upper limit, as packed entries can be smaller than this. The divisor is at least 4, even
  // for key length 0.
  const std::int64_t entry = static_cast<std::int64_t>(Settings_.KeyLength) +
                             (KeepsRecordCounts() ? 8 : 4);
  return static_cast<int>(room / entry);
}

bool TPage::IsFull() const {
  if (IsCompressedLeaf()) {
    // Strictly greater: a page filled to its last byte still fits. Full means already over the
    // limit, the state between an insert and the split that must follow before saving.
    return UsedSpace_ > static_cast<std::int32_t>(PageSize_) - static_cast<std::int32_t>(kPageHeaderSize);
  }
  return KeyCount_ > GetMaxKeyCount();
}

std::int32_t TPage::PackedSize(int Index) const {
  CheckIndex(Index);
  const std::int32_t k = Settings_.KeyLength;
  const std::uint8_t* entry = Entry(Index);
  const std::int32_t p = entry[k + 8];
  const std::int32_t t = entry[k + 9];
  if (IsInner()) return k + (Settings_.NoRecordCounts ? 4 : 8);
  return PackedLeafEntrySize(Settings_.Compression, k, p, t);
}

std::uint16_t TPage::CommonPrefix(int A, int B) const {
  // Entry 0 stands for no previous entry, so RecompressKey can pass Index - 1 for the first entry
  // and get P = 0.
  if (A == 0) return 0;
  CheckIndex(A);
  CheckIndex(B);
  return CommonPrefixLength(Entry(A), Entry(B), Settings_.KeyLength);
}

std::uint16_t TPage::TrailingZeros(int Index, int Skip) const {
  CheckIndex(Index);
  return DroppedTrailingZeros(Entry(Index), Settings_.KeyLength, HasTail() ? kKeyRecordIDSize : 0, Skip);
}

void TPage::RecalcUsedSpace() {
  UsedSpace_ = 0;
  if (!IsCompressedLeaf()) return;
  // Adds up sizes from the stored P and T without recomputing them, so those must already be
  // right.
  for (int i = 1; i <= KeyCount_; ++i) UsedSpace_ += PackedSize(i);
}

void TPage::RecompressKey(int Index, bool Inserting) {
  if (!IsCompressedLeaf()) {
    UsedSpace_ = 0;
    return;
  }
  CheckIndex(Index);
  const std::uint8_t compression = Settings_.Compression;
  const bool prefix = compression == icDuplicateByte || compression == icFull;
  const bool trailing = compression == icTrailingByte || compression == icFull;
  // Recomputes entry Target's P against entry Before (and T after it).
  const auto recount = [&](int Target, int Before) {
    const std::uint16_t p = prefix ? CommonPrefix(Before, Target) : 0;
    SetEntryCounts(Target, static_cast<std::uint8_t>(p), 0);
    const std::uint16_t t = trailing ? TrailingZeros(Target, p) : 0;
    SetEntryCounts(Target, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(t));
  };
  if (Inserting) {
    // The entry must already be in the page. Its size is added without subtracting an old one,
    // because InsertKey does not count it.
    recount(Index, Index - 1);
    UsedSpace_ += PackedSize(Index);
    if (prefix && Index < KeyCount_) {
      // The next entry's old size has to come off before recount overwrites the P and T it is
      // computed from.
      UsedSpace_ -= PackedSize(Index + 1);
      recount(Index + 1, Index);
      UsedSpace_ += PackedSize(Index + 1);
    }
  } else {
    UsedSpace_ -= PackedSize(Index);
    if (prefix && Index < KeyCount_) {
      UsedSpace_ -= PackedSize(Index + 1);
      // Skips over the entry about to go. With icDuplicateByte and keys AAA, ABA, ABB, removing
      // the second drops the third's P from 2 to 1, so its size grows from 6 to 7 and UsedSpace_
      // goes from 21 to 15.
      recount(Index + 1, Index - 1);
      UsedSpace_ += PackedSize(Index + 1);
    }
  }
  Modified = true;
}

// ---- free pages ----------------------------------------------------------------------------

bool AllocatePage(TIndexFile& File, TDataCursor* Cursor, int IndexNo, TPage*& Page) {
  Page = nullptr;
  const std::int32_t number = File.GetFirstFreeOrNext();
  const bool fromChain = File.GetFirstFreePage() != 0;
  // One past the last page is allowed: that is the page an append would create.
  if (number < 1 || number > File.GetUnitCount() + 1) File.RaiseCorrupt();
  // A page past the file's end comes from the cache initialized for IndexNo.
  const bool appended = !fromChain && number == File.GetUnitCount() + 1;
  TBuffer* buffer = nullptr;
  // A chain page is fetched under the free-page number, which carries no key settings; it gets
  // those of IndexNo from Initialize below.
  if (!File.GetBuffer(Cursor, fromChain ? kFreePageIndex : IndexNo, number, false, 0, buffer)) {
    return false;
  }
  auto* page = static_cast<TPage*>(buffer);
  if (fromChain) {
    // Read before Initialize, which sets the link to 0. A link of 0 ends the chain and is
    // accepted.
    const std::int32_t next = page->GetNextPage();
    // A page on the free chain holds no keys and links to a page of the file;
    // anything else means the chain is damaged, and a page in use must never
    // be handed out twice.
    if (page->Damaged() || page->GetKeyCount() != 0 || next < 0 ||
        next > File.GetUnitCount() || next == number) {
      // The pin taken by GetBuffer is given back before raising, since the caller gets no page to
      // release.
      File.ReleaseBuffer(buffer);
      File.RaiseCorrupt();
    }
    File.SetFirstFreePage(next);
  }
  // Wipes the old link and header and applies the index's settings; an appended page already came
  // that way from the cache.
  if (!appended) page->Initialize(IndexNo);
  page->Modified = true;
  Page = page;
  return true;
}

void FreePage(TIndexFile& File, TPage& Page) {
  // The old head has to be read before the page becomes the head, or the page would link to itself
  // and AllocatePage would reject the chain.
  Page.SetNextPage(File.GetFirstFreePage());
  // AllocatePage takes a chain page that still has keys for damage, so the count must be 0 here.
  Page.SetKeyCount(0);
  File.SetFirstFreePage(Page.Number);
}

}  // namespace orvane
