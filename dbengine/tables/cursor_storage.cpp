// Storage access of a cursor: record slots, BLOB blocks and index pages
// through the open table's caches, their free chains, the header counters,
// the page path and the text-index parameters.
//
// Text-index parameters are a chain of raw pages of the index file, headed by
// the data root of the text index's slot:
//   word count (32-bit signed), then per stop word its length L (32-bit) and
//   L bytes, then the space set and the include set, each as the length 32
//   and 32 bytes.  An item (its length, then its bytes) that does not fit in
//   the rest of a page's data area starts at offset 0 of the next page.
#include <algorithm>
#include <cstring>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/cursor_locks.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_cursor.h"

namespace orvane {

// ---- records ----------------------------------------------------------------------------------

bool TTableCursor::ReadRecord(std::int32_t Slot, bool ReadAhead, int Direction, bool SetNumber,
                              TRecord*& Record) {
  // Cleared first, so that a failed read leaves the caller with null and not an old pointer. After
  // true the caller holds the buffer and must give it back through ReleaseRecord.
  Record = nullptr;
  TBuffer* buffer = nullptr;
  if (!Table_->GetDataFile()->GetBuffer(this, 0, Slot, ReadAhead, Direction, buffer)) return false;
  Record = static_cast<TRecord*>(buffer);
  // The cached buffer may be shorter than the cursor's record, so it is enlarged before fields are
  // addressed in it.
  if (Record->Size() < RecordSize_) Record->SetSize(RecordSize_);
  if (SetNumber && !Record->IsDeleted()) Record->SetRecordNumber(Slot);
  return true;
}

void TTableCursor::ReleaseRecord(TRecord* Record) {
  // Null, or a cursor without a table, is ignored, so clean-up paths can call this
  // unconditionally.
  if (Record != nullptr && Table_ != nullptr) Table_->GetDataFile()->ReleaseBuffer(Record);
}

std::int32_t TTableCursor::GetFreeRecordNumber() { return Table_->GetDataFile()->GetFirstFreeOrNext(); }

void TTableCursor::SetFreeRecordHead(std::int32_t Slot) { Table_->GetDataFile()->SetFirstFreeRecord(Slot); }

// Takes the head of the free chain, or the slot just past the end when the chain is empty. With 10
// slots and an empty chain that is slot 11; with head 4 linking to 7 it hands out 4 and makes 7
// the head. The caller gets the buffer held and must release it.
bool TTableCursor::AllocateRecord(TRecord*& Record) {
  Record = nullptr;
  TDataFile& data = *Table_->GetDataFile();
  const std::int32_t slot = GetFreeRecordNumber();
  const bool fromChain = data.GetFirstFreeRecord() != 0;
  // One past the end is valid only for an append. With 10 slots, 11 passes when the chain is empty
  // but is corrupt as a chain head.
  if (slot < 1 || slot > data.GetUnitCount() + 1 || (fromChain && slot > data.GetUnitCount())) {
    data.RaiseCorrupt();
  }
  TRecord* record = nullptr;
  // Nothing has been changed yet, so the caller can simply try again after false.
  if (!ReadRecord(slot, false, 0, false, record)) return false;
  if (fromChain) {
    // A link of 0 ends the chain. A link to the slot itself is refused because the same slot would
    // be handed out again and again.
    const std::int32_t next = record->GetNextFree();
    // Only a deleted slot whose link stays inside the file may be handed out:
    // a damaged chain must never give away a live record.
    if (!record->IsDeleted() || next < 0 || next > data.GetUnitCount() || next == slot) {
      // Released before raising, since the caller has not been given the record and could not
      // release it.
      ReleaseRecord(record);
      data.RaiseCorrupt();
    }
    // The head moves on only once the link has passed its checks, so a corrupt chain is left as it
    // was found.
    SetFreeRecordHead(next);
  }
  record->SetRecordNumber(slot);
  record->Modified = true;
  Record = record;
  return true;
}

bool TTableCursor::AppendRecordImage(std::int32_t Slot, const std::uint8_t* Image, std::size_t Size) {
  TDataFile& data = *Table_->GetDataFile();
  // Appending is allowed only when no freed slot waits for reuse, Slot is exactly the next one (11
  // after 10) and the image fits. Otherwise false is answered with nothing written, and the record
  // has to be stored another way.
  if (data.GetFirstFreeRecord() != 0 || Slot != data.GetUnitCount() + 1 || Size > data.GetRecordSize()) {
    return false;
  }
  data.AppendUnitHolding(Image, Size);
  return true;
}

// Pushes the slot on the front of the free chain, the reverse of AllocateRecord: with head 7,
// freeing slot 4 makes 4 link to 7 and become the head. The buffer stays held by the caller.
void TTableCursor::FreeRecord(TRecord& Record) {
  TDataFile& data = *Table_->GetDataFile();
  // A deleted record owns no BLOB: its chains are freed or belong to others.
  for (int i = 1; i <= Table_->GetFieldCount(); ++i) {
    const TFieldDescriptor* field = Table_->GetFieldDescriptor(i);
    if (field == nullptr || field->DataType != dtBlob) continue;
    // A BLOB area reaching past the end of this buffer is skipped, so nothing is written outside
    // it.
    if (field->Offset + blob_area::Size > Record.Size()) continue;
    std::uint8_t* area = Record.Data() + field->Offset;
    area[blob_area::Null] = 0;
    StoreLE32(area + blob_area::FirstBlock, 0);
  }
  Record.SetStatus(kRecordDeleted);
  // The old head must be stored in the record before the head is replaced, or the rest of the
  // chain would be lost.
  Record.SetNextFree(data.GetFirstFreeRecord());
  Record.Modified = true;
  SetFreeRecordHead(Record.Number);
}

// Makes a record outside the cache, owned by the caller through the unique_ptr; it must not be
// passed to ReleaseRecord.
std::unique_ptr<TRecord> TTableCursor::NewRecordBuffer() {
  auto record = std::make_unique<TRecord>(Table_->GetDataFile());
  if (record->Size() < RecordSize_) record->SetSize(RecordSize_);
  return record;
}

std::int32_t TTableCursor::GetLastRecordID() { return Table_->GetDataFile()->GetLastRecordID(); }
void TTableCursor::SetLastRecordID(std::int32_t Value) { Table_->GetDataFile()->SetLastRecordID(Value); }
std::int32_t TTableCursor::NextRecordID() { return Table_->GetDataFile()->NextRecordID(); }
void TTableCursor::SetLastAutoIncValue(std::int32_t Value) {
  Table_->GetDataFile()->SetLastAutoIncValue(Value);
}

// ---- BLOB blocks ------------------------------------------------------------------------------

bool TTableCursor::ReadBlock(std::int32_t Block, bool ReadAhead, TBlock*& Buffer,
                             std::int32_t ReadAheadCount) {
  Buffer = nullptr;
  // Set before GetBuffer, which is handed this cursor. A count of 0 or less becomes 1, the block
  // itself.
  BlobReadAhead_ = std::max<std::int32_t>(ReadAheadCount, 1);
  TBlobFile* blobs = Table_->GetBlobFile();
  // A missing BLOB file raises instead of answering false, because false means that the read can
  // be tried again.
  if (blobs == nullptr || !blobs->Opened) RaiseError(ORVANE_MEMOCORRUPT);
  TBuffer* buffer = nullptr;
  if (!blobs->GetBuffer(this, 0, Block, ReadAhead, kReadAheadForward, buffer)) return false;
  Buffer = static_cast<TBlock*>(buffer);
  return true;
}

void TTableCursor::ReleaseBlock(TBlock* Buffer) {
  if (Buffer != nullptr && Table_ != nullptr) Table_->GetBlobFile()->ReleaseBuffer(Buffer);
}

std::int32_t TTableCursor::GetFreeBlockNumber() { return Table_->GetBlobFile()->GetFirstFreeOrNext(); }

void TTableCursor::SetFreeBlockHead(std::int32_t Block) { Table_->GetBlobFile()->SetFirstFreeBlock(Block); }

bool TTableCursor::AllocateBlock(TBlock*& Buffer) {
  BlobReadAhead_ = 1;
  TBlobFile* blobs = Table_->GetBlobFile();
  if (blobs == nullptr || !blobs->Opened) RaiseError(ORVANE_MEMOCORRUPT);
  // The qualified name reaches the free function; unqualified, the call would find this member
  // first.
  return orvane::AllocateBlock(*blobs, this, Buffer);
}

void TTableCursor::FreeBlock(TBlock& Buffer) {
  orvane::FreeBlock(*Table_->GetBlobFile(), Buffer);
  // Marked after the block has been changed, so that the cache writes it back. The caller still
  // has to release the buffer.
  Buffer.Modified = true;
}

std::int32_t TTableCursor::NextBlobStamp() { return Table_->GetDataFile()->NextBlobRevision(); }

// The stamp is read from the BLOB area inside the caller's record image, so no block is touched.
// Physical picks which of the two field lists FieldNo counts in, and a wrong choice reads at
// another field's offset.
std::int32_t TTableCursor::GetBlobStamp(int FieldNo, const std::uint8_t* Record, bool Physical) const {
  const TFieldDescriptor& field = Physical ? GetPhysicalFieldDef(FieldNo) : GetFieldDef(FieldNo);
  return static_cast<std::int32_t>(LoadLE32(Record + field.Offset + blob_area::Revision));
}

void TTableCursor::SetBlobStamp(int FieldNo, std::uint8_t* Record, bool Physical,
                                std::int32_t Stamp) {
  const TFieldDescriptor& field = Physical ? GetPhysicalFieldDef(FieldNo) : GetFieldDef(FieldNo);
  // Changes just the caller's image; if that is a cached record, the caller must mark it modified
  // as well.
  StoreLE32(Record + field.Offset + blob_area::Revision, static_cast<std::uint32_t>(Stamp));
}

// ---- index pages ------------------------------------------------------------------------------

bool TTableCursor::ReadIndexPage(std::int32_t Page, TPage*& Buffer) {
  // Slots run from 0 to kIndexSlotCount - 1. A number outside them, such as -1, has no tree to
  // read from.
  if (Index_.Number < 0 || Index_.Number >= kIndexSlotCount) RaiseError(ORVANE_INDEXCORRUPT);
  return Table_->GetIndexFile()->GetPage(this, Index_.Number, Page, Buffer);
}

bool TTableCursor::ReadParamPage(std::int32_t Page, TPage*& Buffer) {
  // Always names the text index, so the parameters can be read whichever index the cursor has
  // selected.
  return Table_->GetIndexFile()->GetPage(this, kTextIndexNumber, Page, Buffer);
}

void TTableCursor::ReleasePage(TPage* Buffer) {
  if (Buffer != nullptr && Table_ != nullptr) Table_->GetIndexFile()->ReleaseBuffer(Buffer);
}

std::int32_t TTableCursor::GetRootPage() {
  // Without a valid index the answer is 0, which ReadRootPage takes as nothing to read;
  // SetRootPage raises instead, as there is no slot to store into.
  if (Index_.Number < 0 || Index_.Number >= kIndexSlotCount) return 0;
  return Table_->GetIndexFile()->GetRootPage(Index_.Number);
}

void TTableCursor::SetRootPage(std::int32_t Page) {
  if (Index_.Number < 0 || Index_.Number >= kIndexSlotCount) RaiseError(ORVANE_INDEXCORRUPT);
  Table_->GetIndexFile()->SetRootPage(Index_.Number, Page);
}

std::int32_t TTableCursor::GetParamRootPage() {
  return Table_->GetIndexFile()->GetDataRootPage(kTextIndexNumber);
}

void TTableCursor::SetParamRootPage(std::int32_t Page) {
  Table_->GetIndexFile()->SetDataRootPage(kTextIndexNumber, Page);
}

// Has three outcomes: true with the root held in Buffer, false with Restart clear for an index
// without a root, and false with Restart set when the page could not be kept and the caller must
// begin its descent again.
bool TTableCursor::ReadRootPage(TPage*& Buffer, bool& Restart) {
  Buffer = nullptr;
  Restart = false;
  const std::int32_t root = GetRootPage();
  if (root == 0) return false;
  if (!ReadIndexPage(root, Buffer)) {
    Restart = true;
    return false;
  }
  const std::uint8_t type = Buffer->GetPageType();
  // An empty index is shown by root 0, so a root page without keys is damage, as is a page of any
  // non-root type.
  if ((type != ptInnerRoot && type != ptLeafRoot) || Buffer->GetKeyCount() == 0) {
    ReleasePage(Buffer);
    Buffer = nullptr;
    RaiseError(ORVANE_INDEXCORRUPT);
  }
  return true;
}

std::int32_t TTableCursor::GetFreePageNumber() { return Table_->GetIndexFile()->GetFirstFreeOrNext(); }

void TTableCursor::SetFreePageHead(std::int32_t Page) { Table_->GetIndexFile()->SetFirstFreePage(Page); }

bool TTableCursor::AllocateParamPage(TPage*& Buffer) {
  if (!AllocatePage(*Table_->GetIndexFile(), this, kTextIndexNumber, Buffer)) return false;
  Buffer->SetPageType(ptRaw);
  // TParamWriter takes its room from the page's size, so the whole data area must be opened before
  // anything is written.
  Buffer->SetFullSize();
  // Ends the chain here; the writer reads 0 as the sign to allocate another page.
  Buffer->SetNextPage(0);
  Buffer->Modified = true;
  return true;
}

std::unique_ptr<TPage> TTableCursor::NewPageBuffer() {
  auto page = std::make_unique<TPage>(Table_->GetIndexFile());
  // Without a valid selected index the page is set up as belonging to none. Like NewRecordBuffer,
  // the result lies outside the cache and is owned by the caller.
  page->Initialize(Index_.Number >= 0 && Index_.Number < kIndexSlotCount ? Index_.Number
                                                                         : kUnownedPageIndex);
  return page;
}

void TTableCursor::PathDown() {
  // Tested before the step, so the level stops at kPagePathLevels. A descent that goes deeper is
  // treated as a damaged tree, which also ends one that runs in a circle.
  if (PathLevel_ >= kPagePathLevels) RaiseError(ORVANE_INDEXCORRUPT);
  ++PathLevel_;
}

// ---- text-index parameters --------------------------------------------------------------------

namespace {

// Reads a chain of raw parameter pages item by item.
class TParamReader {
 public:
  explicit TParamReader(TTableCursor& Cursor) : Cursor_(Cursor) {}
  // The reader holds one page between calls and gives it back here, also when an error is raised
  // midway. ReleasePage accepts null, so a reader whose Start failed is fine.
  ~TParamReader() { Cursor_.ReleasePage(Page_); }

  void Start(std::int32_t Root) {
    Page_ = ReadValid(Root);
    Offset_ = 0;
  }

  // Makes room for N bytes, moving to the next page when they do not fit.
  void Need(std::int64_t N) {
    const std::int64_t room = static_cast<std::int64_t>(Page_->Size());
    // An item never spans pages, so a length above a whole page, or a negative one, can only be
    // damage.
    if (N < 0 || N > room) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    // An exact fit stays on the page: with room 100, 4 bytes at offset 96 fit, while at 97 they
    // move to the next page.
    if (Offset_ + N <= room) return;
    const std::int32_t next = Page_->GetNextPage();
    if (next <= 0) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    // The next page is read before the current one is released, so if the read raises, Page_ is
    // still held and the destructor releases it just once.
    TPage* page = ReadValid(next);
    Cursor_.ReleasePage(Page_);
    Page_ = page;
    Offset_ = 0;
  }

  std::int32_t ReadInt() {
    Need(4);
    const auto value = static_cast<std::int32_t>(LoadLE32(Page_->Data() + Offset_));
    Offset_ += 4;
    return value;
  }

  // One item: its length, then its bytes.
  std::string ReadItem() {
    const std::int32_t length = ReadInt();
    // Checked apart from the length, so the two may lie on different pages. With room 100, a
    // length at 96 fills the page and its 5 bytes are then read from offset 0 of the next. A
    // negative length raises here, before the cast to size_t below.
    Need(length);
    std::string bytes(reinterpret_cast<const char*>(Page_->Data() + Offset_),
                      static_cast<std::size_t>(length));
    Offset_ += length;
    return bytes;
  }

 private:
  TPage* ReadValid(std::int32_t Number) {
    TPage* page = nullptr;
    // The cache answers false only after it dropped everything; read again.
    for (int attempt = 0; !Cursor_.ReadParamPage(Number, page); ++attempt) {
      // Bounds the retries: attempts 0 to 16 go round again, and the eighteenth failed read raises
      // instead of looping for ever.
      if (attempt > 16) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    // An empty page is refused because no item could be read from it; the writer's ReadPage gives
    // such a page its full size instead.
    if (!page->IsRaw() || page->Size() == 0) {
      Cursor_.ReleasePage(page);
      Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    return page;
  }

  TTableCursor& Cursor_;
  TPage* Page_ = nullptr;
  std::int64_t Offset_ = 0;
};

// Writes the chain, reusing the pages of an earlier chain.
class TParamWriter {
 public:
  explicit TParamWriter(TTableCursor& Cursor) : Cursor_(Cursor) {}
  ~TParamWriter() { Cursor_.ReleasePage(Page_); }

  void Start() {
    const std::int32_t root = Cursor_.GetParamRootPage();
    if (root != 0) {
      Page_ = ReadPage(root);
    } else {
      Page_ = NewPage();
      // The new root is recorded at once; WriteTextIndexParams then flushes the index header that
      // carries it.
      Cursor_.SetParamRootPage(Page_->Number);
    }
    Page_->Modified = true;
    Offset_ = 0;
  }

  // Moves on exactly where the reader does, which keeps the two in step. Existing next pages are
  // reused and new ones added when the chain runs out. Leftover pages of a longer earlier chain
  // stay linked; the reader goes by the stored count and lengths, so it does not reach them.
  void Need(std::int64_t N) {
    if (Offset_ + N <= static_cast<std::int64_t>(Page_->Size())) return;
    const std::int32_t next = Page_->GetNextPage();
    TPage* page = next > 0 ? ReadPage(next) : NewPage();
    page->Modified = true;
    // Links the pages while both are held, and marks the old one so that the link is written with
    // it.
    Page_->SetNextPage(page->Number);
    Page_->Modified = true;
    Cursor_.ReleasePage(Page_);
    Page_ = page;
    Offset_ = 0;
  }

  void WriteInt(std::int32_t Value) {
    Need(4);
    StoreLE32(Page_->Data() + Offset_, static_cast<std::uint32_t>(Value));
    Offset_ += 4;
  }

  void WriteItem(const void* Bytes, std::size_t Length) {
    // An item larger than a page would fit nowhere, so it is cut, and the cut length is the one
    // stored so that length and bytes agree.
    const std::size_t length = std::min<std::size_t>(Length, Page_->Size());
    WriteInt(static_cast<std::int32_t>(length));
    Need(static_cast<std::int64_t>(length));
    // An empty item stores its length alone; memcpy is skipped because Bytes could then be null.
    if (length > 0) std::memcpy(Page_->Data() + Offset_, Bytes, length);
    Offset_ += static_cast<std::int64_t>(length);
  }

 private:
  TPage* ReadPage(std::int32_t Number) {
    TPage* page = nullptr;
    for (int attempt = 0; !Cursor_.ReadParamPage(Number, page); ++attempt) {
      if (attempt > 16) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    if (!page->IsRaw()) {
      // Never write parameters over a page of another kind.
      Cursor_.ReleasePage(page);
      Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    // A reused page with no data area in use is opened to its full size, or no item would fit on
    // it.
    if (page->Size() == 0) page->SetFullSize();
    return page;
  }

  TPage* NewPage() {
    TPage* page = nullptr;
    for (int attempt = 0; !Cursor_.AllocateParamPage(page); ++attempt) {
      if (attempt > 16) Cursor_.RaiseError(ORVANE_INDEXCORRUPT);
    }
    return page;
  }

  TTableCursor& Cursor_;
  TPage* Page_ = nullptr;
  std::int64_t Offset_ = 0;
};

}  // namespace

void TTableCursor::ReadTextIndexParams() {
  // Everything is reset before the read, so the words and sets replace the old ones. If the read
  // then raises, they may be left partly filled, and LoadTextIndexParams does not mark them
  // loaded.
  StopWords_.SetLocale(LocaleID_);
  StopWords_.Clear();
  SpaceChars_ = TCharSet{};
  IncludeChars_ = TCharSet{};
  try {
    const std::int32_t root = GetParamRootPage();
    // No chain has been stored yet, so the built-in defaults apply.
    if (root == 0) {
      GetDefaultTextIndexParams(StopWords_, SpaceChars_, IncludeChars_);
    } else {
      // Lives in this inner block so that its page is released before the read mark is given back
      // below.
      TParamReader reader(*this);
      reader.Start(root);
      const std::int32_t count = reader.ReadInt();
      if (count < 0) RaiseError(ORVANE_INDEXCORRUPT);
      for (std::int32_t i = 0; i < count; ++i) {
        std::string word = reader.ReadItem();
        // Matches the 255-byte cut in SetTextIndexParams; a longer word cannot have been stored by
        // it.
        if (word.size() > 255) RaiseError(ORVANE_INDEXCORRUPT);
        StopWords_.Add(word);
      }
      for (TCharSet* set : {&SpaceChars_, &IncludeChars_}) {
        const std::string bytes = reader.ReadItem();
        // A set longer than 32 bytes comes only from a damaged file.
        if (bytes.size() > set->Bits.size()) RaiseError(ORVANE_INDEXCORRUPT);
        // A shorter set fills just its first bytes, and the rest keep their reset state.
        std::memcpy(set->Bits.data(), bytes.data(), bytes.size());
      }
    }
  } catch (...) {
    // Page reads may have taken the read mark, so it is given back on failure as well as on
    // success.
    if (Table_ != nullptr) TableReadUnlock(*Table_);
    throw;
  }
  if (Table_ != nullptr) TableReadUnlock(*Table_);
  TextParamsModified_ = false;
}

void TTableCursor::LoadTextIndexParams() {
  if (TextParamsLoaded_) return;
  ReadTextIndexParams();
  // Set after the read has succeeded, so a failed load is tried again at the next use.
  TextParamsLoaded_ = true;
}

void TTableCursor::WriteTextIndexParams() {
  if (!TextParamsModified_) return;
  if (ReadOnly) RaiseError(ORVANE_OSEACCES);
  // Taken outside the try block: if the lock itself raises, there is no write lock to undo.
  WriteLockTable();
  try {
    {
      // The extra block ends the writer's life before the flush, so its last page is no longer
      // held by then.
      TParamWriter writer(*this);
      writer.Start();
      // The order of these writes is the order in which ReadTextIndexParams reads, so the two must
      // be changed together.
      writer.WriteInt(StopWords_.Count());
      for (const std::string& word : StopWords_.Items()) writer.WriteItem(word.data(), word.size());
      writer.WriteItem(SpaceChars_.Bits.data(), SpaceChars_.Bits.size());
      writer.WriteItem(IncludeChars_.Bits.data(), IncludeChars_.Bits.size());
    }
    // The index header goes out too, since a first chain has just set its root there.
    Table_->FlushBuffers({.Headers = {.Index = true}});
    SaveChangeCounters();
  } catch (...) {
    // The write's own failure is the one reported.
    Quietly([&] { WriteUnlockTable(); });
    throw;
  }
  WriteUnlockTable();
  // Cleared last, so that parameters whose write failed still count as changed and a later call
  // writes them.
  TextParamsModified_ = false;
}

const TLocaleStringList& TTableCursor::GetTextIndexStopWords() {
  // The first getter called loads all three parameters. The reference returned is to the cursor's
  // own list, which a later SetTextIndexParams changes.
  LoadTextIndexParams();
  return StopWords_;
}

TCharSet TTableCursor::GetTextIndexSpaceChars() {
  LoadTextIndexParams();
  return SpaceChars_;
}

TCharSet TTableCursor::GetTextIndexIncludeChars() {
  LoadTextIndexParams();
  return IncludeChars_;
}

void TTableCursor::SetTextIndexParams(const TLocaleStringList* StopWords,
                                      const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
  // They are written when the cursor closes: a read-only cursor could never
  // keep them.
  if (Open_ && ReadOnly) RaiseError(ORVANE_OSEACCES);
  StopWords_.SetLocale(LocaleID_);
  StopWords_.Clear();
  // Null gives an empty list, not the default stop words.
  if (StopWords != nullptr) {
    // Words are cut to 255 bytes, the longest the reader accepts; a 300-byte word keeps its first
    // 255.
    for (const std::string& word : StopWords->Items()) StopWords_.Add(word.substr(0, 255));
  }
  SpaceChars_ = SpaceChars;
  IncludeChars_ = IncludeChars;
  // Counts as loaded too, or the next getter would read the file and overwrite the values just
  // set.
  TextParamsLoaded_ = true;
  TextParamsModified_ = true;
}

}  // namespace orvane
