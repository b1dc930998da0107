/*
 * Holds the definitions of a table's indexes in memory, moves them between memory and disk, and
 * hands out index pages through the cache. Each index has a slot: 0 is the primary, 1 up to the
 * index count are the secondary ones, and a slot of its own serves the full-text index. A slot's
 * descriptor lives in Slots_, but its root pages live in the header image, so an index change
 * often touches both, and each has its own modified mark and write call. CreateFile or Open comes
 * first, as they load the page size from which key limits and page shape follow.
 */
#include "dbengine/core/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/index_pages.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/page_entry_block.h"
#include "dbengine/core/quietly.h"

namespace orvane {

namespace {

std::string TrimBlanks(std::string_view S) {
  while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
  return std::string(S);
}

bool IsValidPageSize(std::uint32_t Size) {
  return Size >= kMinIndexPageSize && Size <= kMaxIndexPageSize && Size % kIndexPageAlignment == 0;
}

bool StartsLikeAName(std::string_view Name) { return !Name.empty() && IsIdentStartChar(Name.front()); }

// Removes key field k of a descriptor; later fields move up.
void RemoveKeyField(TIndexDescriptor& Descriptor, int K) {
  // Directions move along with their numbers: removing K = 1 from fields 3, 7, 9 leaves 3, 9, 0.
  // FieldCount is not adjusted here; RunHeaderChecks corrects it once it has counted the fields
  // left.
  for (int j = K; j + 1 < kMaxKeyFields; ++j) {
    Descriptor.FieldNumbers[j] = Descriptor.FieldNumbers[j + 1];
    Descriptor.FieldDescending[j] = Descriptor.FieldDescending[j + 1];
  }
  Descriptor.FieldNumbers[kMaxKeyFields - 1] = 0;
  Descriptor.FieldDescending[kMaxKeyFields - 1] = 0;
}

bool HasFieldAfter(const TIndexDescriptor& Descriptor, int K) {
  // Tells a gap from the end of the list: in 5, 0, 8 the 0 has a field behind it, in 5, 8, 0 it
  // does not.
  for (int j = K + 1; j < kMaxKeyFields; ++j) {
    if (Descriptor.FieldNumbers[j] != 0) return true;
  }
  return false;
}

}  // namespace

std::uint32_t ComputeKeySize(TDataTable& Table, const TIndexDescriptor& Descriptor) {
  std::uint32_t size = 0;
  const int count = std::min<int>(Descriptor.FieldCount, kMaxKeyFields);
  for (int k = 0; k < count; ++k) {
    const TFieldDescriptor* field = Table.FindFieldDef(Descriptor.FieldNumbers[k]);
    if (field == nullptr) return 0;
    // Each field costs one byte more than its own key size: sizes 4 and 20 give 5 + 21 = 26. The
    // RecordID tail of a non-unique index is not included, and a result of 0 means that a field is
    // unknown or that there are none.
    size += FieldKeySize(*field) + 1u;
  }
  return size;
}

// The base class reads these fields at its own offsets. Should the two layouts part, the unit
// count, free chain and change counter would come from the wrong bytes.
static_assert(kIndexHeaderSize == kTableFileHeaderSize && index_header::ChangeCount == 0 &&
              index_header::Version == 8 && index_header::FirstFreePage == 25 &&
              index_header::NextPageNo == 29);

TIndexFile::TIndexFile(TDataTable* Table, TDataEngine* Engine)
    : THeaderedFile(
          Table, Engine,
          {.ModifiedMarkOffset = index_header::ModifiedMark,
           .CorruptCode = ORVANE_INDEXCORRUPT,
           .GrowStep = 4}) {
}

TIndexFile::~TIndexFile() {
  // A destructor never raises.
  Quietly([&] { Close(); });
}

// ---- errors ----------------------------------------------------------------------------

void TIndexFile::RaiseNamed(std::uint16_t Code, std::string_view FieldName,
                            std::string_view IndexName) const {
  const std::string table = GetFileName();
  const std::string database = GetErrorDatabaseName();
  const TErrorTexts texts{.DatabaseName = database, .TableName = table, .FieldName = FieldName,
                          .IndexName = IndexName};
  // A file without an engine raises the same code and texts through EngineErrors().
  if (Engine() != nullptr) Engine()->RaiseError(Code, texts);
  EngineErrors().RaiseError(Code, texts);
}

// ---- header image --------------------------------------------------------------------------


inline void TIndexFile::CheckSlot(int Slot) const {
  // A slot becomes a header offset or an index into Slots_, so one out of range is reported as a
  // corrupt file before it is used.
  if (Slot < 0 || Slot >= kIndexSlotCount) RaiseCorrupt();
}

std::int32_t TIndexFile::GetRootPage(int Slot) const {
  CheckSlot(Slot);
  // Root pages are an array of 4-byte numbers, so slot 3 is found 12 bytes behind RootPages. A
  // value of 0 means that the index has no root page.
  return static_cast<std::int32_t>(Header32(index_header::RootPages + 4 * static_cast<std::size_t>(Slot)));
}

void TIndexFile::SetRootPage(int Slot, std::int32_t Page) {
  CheckSlot(Slot);
  SetHeader32(index_header::RootPages + 4 * static_cast<std::size_t>(Slot), static_cast<std::uint32_t>(Page));
}

std::int32_t TIndexFile::GetDataRootPage(int Slot) const {
  CheckSlot(Slot);
  return static_cast<std::int32_t>(
      Header32(index_header::DataRootPages + 4 * static_cast<std::size_t>(Slot)));
}

void TIndexFile::SetDataRootPage(int Slot, std::int32_t Page) {
  CheckSlot(Slot);
  SetHeader32(index_header::DataRootPages + 4 * static_cast<std::size_t>(Slot),
              static_cast<std::uint32_t>(Page));
}

int TIndexFile::GetIndexCount() const { return Header_[index_header::IndexCount]; }

void TIndexFile::SetIndexCount(int Count) {
  // The count is a single byte in the image; clamping keeps the cast from wrapping. An unchanged
  // count leaves the header unmarked.
  const auto value = static_cast<std::uint8_t>(std::clamp(Count, 0, kMaxSecondaryIndexes));
  if (Header_[index_header::IndexCount] == value) return;
  Header_[index_header::IndexCount] = value;
  HeaderModified_ = true;
}

// ---- buffered-file kind ------------------------------------------------------------------

namespace {

// The largest entry block a page of File's indexes reserves.
std::size_t LargestPageEntryBlock(const TIndexFile& File) {
  std::size_t largest = 0;
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    largest = std::max(largest, PageEntryBlockBytes(File.GetPageSize(), File.GetIndexDescriptor(slot).KeyLength));
  }
  return largest;
}

}  // namespace

// Every page takes its entry block in its pool block, sized for the index
// whose block is largest: the pages of all indexes share one shape, and new
// pages cost no heap allocation each.
TOwnedBuffer TIndexFile::CreateBuffer(std::int32_t InitArg) {
  TOwnedBuffer page = UnitPool().Make<TPage>(LargestPageEntryBlock(*this), this);
  page->Initialize(InitArg);
  return page;
}

std::uint32_t TIndexFile::GetUnitDataSize() const {
  // The test keeps the unsigned subtraction from wrapping to a huge size while no page size is
  // loaded.
  return PageSize_ > kPageHeaderSize ? PageSize_ - static_cast<std::uint32_t>(kPageHeaderSize) : 0;
}


std::int32_t TIndexFile::GetMaxBufferCount() const {
  const TDataEngine* engine = Engine();
  if (engine == nullptr) return ComputeMaxBufferCount(65536, 8192);
  return ComputeMaxBufferCount(engine->MaxTableIndexBufferSize, engine->MaxTableIndexBufferCount);
}

bool TIndexFile::GetPage(TDataCursor* Cursor, int IndexNo, std::int32_t Number, TPage*& Page) {
  Page = nullptr;
  // A read takes a page of the file: the one past the last would be appended
  // (a damaged pointer must not make a read write).
  if (Number < 1 || Number > GetUnitCount()) RaiseCorrupt();
  TBuffer* buffer = nullptr;
  if (!GetBuffer(Cursor, IndexNo, Number, false, 0, buffer)) return false;
  auto* page = static_cast<TPage*>(buffer);
  if (page->Damaged()) {
    // The buffer goes back before the raise, because the caller gets no page and so could not
    // release it.
    ReleaseBuffer(buffer);
    RaiseCorrupt();
  }
  Page = page;
  return true;
}

// ---- create, open, close ---------------------------------------------------------------------

void TIndexFile::LoadPageSize() { PageSize_ = Table() != nullptr ? Table()->GetIndexPageSize() : 0; }

void TIndexFile::CreateFile() {
  LoadPageSize();
  // Checked before the base class creates the file, so a refused page size leaves no new file
  // behind.
  if (!IsValidPageSize(PageSize_)) RaiseError(ORVANE_INDEXLIMIT);
  TBufferedFile::CreateFile();
  Header_.fill(0);
  Slots_.fill(TIndexDescriptor{});
  Header_[index_header::Version] = kCurrentTableVersion;
  TMD5Digest digest{};
  // Open accepts either the engine's signature or the default one, so a file made without an
  // engine can still be opened with one.
  if (Engine() != nullptr) digest = Engine()->SignatureDigest();
  else MD5DigestString(kDefaultEngineSignature, digest);
  std::memcpy(Header_.data() + index_header::Signature, digest.Bytes, sizeof digest.Bytes);
  // Pages are numbered from 1, since 0 stands for no page; a next number of 1 therefore means an
  // empty file.
  StoreLE32(Header_.data() + index_header::NextPageNo, 1);
  // The header and descriptors exist only in memory at this point. The marks make the next
  // WriteHeader and WriteIndexDescriptors write them out.
  HeaderModified_ = true;
  DescriptorsModified_ = true;
  ResetCache();
}

void TIndexFile::Open() {
  // A file that is already open is not opened again, but its header and descriptors are read anew.
  if (!Opened) TBufferedFile::Open();
  try {
    Header_.fill(0);
    Slots_.fill(TIndexDescriptor{});
    // The page size comes from the table, not from the index header, and has to be valid before
    // page room is worked out from it.
    LoadPageSize();
    if (!IsValidPageSize(PageSize_)) RaiseError(ORVANE_HEADERCORRUPT);
    ReadHeader();
    const std::uint8_t version = GetVersion();
    if (version != kCurrentTableVersion) {
      // Versions below 7 are reported as an old format, any other mismatch as a bad signature.
      RaiseError(version < 7 ? ORVANE_OLDVERSION : ORVANE_BADSIGNATURE);
    }
    TMD5Digest stored{};
    std::memcpy(stored.Bytes, Header_.data() + index_header::Signature, sizeof stored.Bytes);
    TMD5Digest defaultDigest{};
    MD5DigestString(kDefaultEngineSignature, defaultDigest);
    const bool current = Engine() != nullptr && DigestsEqual(stored, Engine()->SignatureDigest());
    if (!current && !DigestsEqual(stored, defaultDigest)) RaiseError(ORVANE_BADSIGNATURE);
    // ReadIndexDescriptors clamps the count, which would hide the damage, so too large a count is
    // refused first.
    if (GetIndexCount() > kMaxSecondaryIndexes) RaiseError(ORVANE_HEADERCORRUPT);
    ReadIndexDescriptors();
    ResetCache();
  } catch (...) {
    // Whatever step fails, the file ends up closed with its descriptors cleared, even if it was
    // open on entry; then the error goes on to the caller.
    TIndexFile::Close();
    throw;
  }
}

void TIndexFile::Close() {
  Slots_.fill(TIndexDescriptor{});
  // Descriptor changes not yet written are dropped, so WriteIndexDescriptors has to run before
  // this.
  DescriptorsModified_ = false;
  TBufferedFile::Close();
}

// ---- header and descriptor transfers ----------------------------------------------------------


void TIndexFile::ReadIndexDescriptors() {
  std::vector<std::uint8_t> area(kIndexDescriptorAreaSize);
  ReadArea(kIndexHeaderSize, area.data(), area.size(), TableEncrypted());
  Slots_.fill(TIndexDescriptor{});
  const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  // The bound is inclusive because the count leaves out the primary: a count of 2 reads slots 0, 1
  // and 2. Later slots keep the empty descriptor.
  for (int slot = 0; slot <= count; ++slot) {
    UnpackIndexDescriptor(area.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize, Slots_[slot]);
  }
  // The full-text slot is in use whatever the count says, so it is unpacked separately.
  UnpackIndexDescriptor(area.data() + static_cast<std::size_t>(kTextIndexSlot) * kIndexDescriptorSize,
                        Slots_[kTextIndexSlot]);
  DescriptorsModified_ = false;
}

bool TIndexFile::WriteIndexDescriptors(bool Force) {
  if (!Force && !DescriptorsModified_) return false;
  // The area starts as zeros and slots past the count are skipped, so a removed index leaves no
  // old definition on disk.
  std::vector<std::uint8_t> area(kIndexDescriptorAreaSize, 0);
  const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (slot > count && slot != kTextIndexSlot) continue;
    PackIndexDescriptor(Slots_[slot], area.data() + static_cast<std::size_t>(slot) * kIndexDescriptorSize);
  }
  WriteArea(kIndexHeaderSize, area.data(), area.size(), TableEncrypted());
  MarkTableWritten();
  FlushIfForced();
  // Cleared last: if the write or the flush raises, the descriptors stay marked and a later call
  // writes them.
  DescriptorsModified_ = false;
  return true;
}

void TIndexFile::Empty() {
  TBufferedFile::Empty();
  Header_[index_header::Version] = kCurrentTableVersion;
  // The pages are gone, so whatever refers to them is reset: roots, free chain and next page
  // number. The index definitions, their count and the signature stay, and the indexes can be
  // filled again.
  StoreLE32(Header_.data() + index_header::ChangeCount, 0);
  StoreLE32(Header_.data() + index_header::NextPageNo, 1);
  StoreLE32(Header_.data() + index_header::FirstFreePage, 0);
  std::memset(Header_.data() + index_header::RootPages, 0, 4 * kIndexSlotCount);
  std::memset(Header_.data() + index_header::DataRootPages, 0, 4 * kIndexSlotCount);
  HeaderModified_ = true;
}

// ---- descriptors ----------------------------------------------------------------------------

const TIndexDescriptor& TIndexFile::GetIndexDescriptor(int Slot) const {
  CheckSlot(Slot);
  return Slots_[Slot];
}

// The default primary is keyed on the RecordID. SetPrimaryIndex may replace it, and
// DeleteIndexDescriptor leaves its tree alone.
bool TIndexFile::HasDefaultPrimary() const { return Slots_[0].FieldNumbers[0] == kRecordIDFieldNo; }

bool TIndexFile::IndexNameExists(std::string_view Name) const {
  if (AnsiCompareTextShort(Slots_[0].Name, Name) == 0) return true;
  const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  // Only the primary and the counted secondary slots are searched, not the full-text one. Unlike
  // AddIndex, the comparison does not trim blanks.
  for (int slot = 1; slot <= count; ++slot) {
    if (AnsiCompareTextShort(Slots_[slot].Name, Name) == 0) return true;
  }
  return false;
}

void TIndexFile::CheckKeyFields(const TIndexDescriptor& Descriptor, std::string_view IndexName) const {
  if (Descriptor.FieldCount > kMaxKeyFields) RaiseError(ORVANE_INDEXLIMIT);
  // A key that no page could hold three times is refused as well: the key
  // size (without the RecordID tail) is 1..4,106 and at most a third of the
  // page's room.
  const std::int32_t tail = Descriptor.Unique ? 0 : kKeyRecordIDSize;
  // Signed arithmetic matters: a KeyLength shorter than the tail turns negative and is refused
  // below instead of wrapping.
  const std::int32_t keySize = static_cast<std::int32_t>(Descriptor.KeyLength) - tail;
  // With 4,000 bytes of page room a third is 1,333: a key of 1,333 bytes passes, one of 1,334 is
  // refused.
  const std::int32_t third = static_cast<std::int32_t>(GetUnitDataSize() / 3);
  if (keySize < 1 || keySize > kMaxKeySize || keySize > third) RaiseError(ORVANE_INDEXLIMIT);
  // Field types are known only through the table, so without one the BLOB test is left out.
  if (Table() == nullptr) return;
  for (int k = 0; k < Descriptor.FieldCount; ++k) {
    const TFieldDescriptor* field = Table()->FindFieldDef(Descriptor.FieldNumbers[k]);
    if (field != nullptr && field->DataType == dtBlob) RaiseNamed(ORVANE_SEARCHCOLREQD, field->Name, IndexName);
  }
}

// Puts a definition in its slot and resets the root page to 0, so the index starts without a tree.
// The data root page is left alone; SetPrimaryIndex and AddIndex clear it themselves. Checking the
// definition is up to the caller.
void TIndexFile::StoreDefinition(int Slot, const TIndexDescriptor& Descriptor, bool ForceUnique) {
  TIndexDescriptor& target = Slots_[Slot];
  target = Descriptor;
  target.Name = Slot == kPrimaryIndexSlot ? std::string() : Descriptor.Name.substr(0, kIndexNameMax);
  if (ForceUnique) target.Unique = true;
  target.RepairMark = false;
  SetRootPage(Slot, 0);
  // Set explicitly because SetRootPage marks the header only when the number changes, and it may
  // have been 0 already.
  HeaderModified_ = true;
  DescriptorsModified_ = true;
}

void TIndexFile::SetPrimaryIndex(const TIndexDescriptor& Descriptor) {
  // A primary may be set only over an empty slot (key length 0) or over the default RecordID key.
  if (Slots_[0].KeyLength != 0 && !HasDefaultPrimary()) RaiseError(ORVANE_PRIMARYKEYREDEFINE);
  TIndexDescriptor primary = Descriptor;
  // Has to come before CheckKeyFields, which would otherwise subtract a RecordID tail that a
  // unique key does not carry.
  primary.Unique = true;
  CheckKeyFields(primary, "Primary");
  StoreDefinition(kPrimaryIndexSlot, primary, true);
  SetDataRootPage(kPrimaryIndexSlot, 0);
}

// Every check comes before the first change, so a refused index leaves the slots and the header as
// they were.
void TIndexFile::AddIndex(const TIndexDescriptor& Descriptor) {
  const int count = GetIndexCount();
  if (count >= kMaxSecondaryIndexes || Descriptor.FieldCount > kMaxKeyFields) RaiseError(ORVANE_INDEXLIMIT);
  if (Descriptor.Name.empty()) RaiseError(ORVANE_INDEXNAMEREQUIRED);
  if (!StartsLikeAName(Descriptor.Name)) RaiseNamed(ORVANE_INVALIDINDEXNAME, {}, Descriptor.Name);
  // Names that differ only in outer blanks count as the same, so "ByDate " clashes with "ByDate".
  const std::string trimmed = TrimBlanks(Descriptor.Name);
  for (int slot = 1; slot <= count; ++slot) {
    if (AnsiCompareTextShort(TrimBlanks(Slots_[slot].Name), trimmed) == 0) {
      RaiseNamed(ORVANE_INDEXEXISTS, {}, Descriptor.Name);
    }
  }
  CheckKeyFields(Descriptor, Descriptor.Name);
  // Secondary indexes fill their slots without gaps: with 2 present, the new one takes slot 3 and
  // the count becomes 3.
  const int slot = count + 1;
  SetIndexCount(slot);
  StoreDefinition(slot, Descriptor, false);
  SetDataRootPage(slot, 0);
}

// Takes the descriptor without checking its name or key. The root page is reset, while the data
// root page and the index count stay.
void TIndexFile::SetIndexDescriptor(int Slot, const TIndexDescriptor& Descriptor) {
  CheckSlot(Slot);
  StoreDefinition(Slot, Descriptor, false);
}

// Changes name, fields and directions only. Key length, uniqueness and root pages stay, so the
// existing tree remains in use and the new field list must fit the keys stored in it. Nothing in
// the header changes, hence the single mark.
void TIndexFile::UpdateIndexDescriptor(int Slot, const TIndexDescriptor& Descriptor) {
  CheckSlot(Slot);
  TIndexDescriptor& target = Slots_[Slot];
  target.Name = Descriptor.Name.substr(0, kIndexNameMax);
  target.FieldDescending = Descriptor.FieldDescending;
  target.FieldNumbers = Descriptor.FieldNumbers;
  DescriptorsModified_ = true;
}

void TIndexFile::DeleteIndexDescriptor(int Slot, bool Remove) {
  CheckSlot(Slot);
  if (Remove && Slot >= 1 && Slot <= kMaxSecondaryIndexes) {
    // Later indexes move down with both their root pages: removing slot 2 of 4 puts 3 into 2 and 4
    // into 3, and the count becomes 3. Slot numbers above the removed one are therefore stale
    // afterwards. The full-text slot lies outside the loop and keeps its place.
    for (int s = Slot; s < kMaxSecondaryIndexes; ++s) {
      Slots_[s] = Slots_[s + 1];
      SetRootPage(s, GetRootPage(s + 1));
      SetDataRootPage(s, GetDataRootPage(s + 1));
    }
    Slots_[kMaxSecondaryIndexes] = TIndexDescriptor{};
    SetRootPage(kMaxSecondaryIndexes, 0);
    SetDataRootPage(kMaxSecondaryIndexes, 0);
    // Removing a slot past the count must not lower the count.
    if (Slot <= GetIndexCount()) SetIndexCount(GetIndexCount() - 1);
  } else if (Slot != kPrimaryIndexSlot || !HasDefaultPrimary()) {
    // Without removal the definition stays and only its tree is let go. A primary falls back to
    // the default RecordID key; one that is the default already skips this branch and keeps its
    // tree.
    SetRootPage(Slot, 0);
    if (Slot == kPrimaryIndexSlot) Slots_[0] = DefaultPrimaryIndex();
  }
  HeaderModified_ = true;
  DescriptorsModified_ = true;
}

// ---- verification and repair ------------------------------------------------------------------

bool TIndexFile::IsValidPage(std::int64_t Page) const {
  // 0 means no page and is valid: in a file of 10 pages 0 to 10 pass, while 11 and negative
  // numbers do not.
  return Page == 0 || (Page >= 1 && Page <= GetUnitCount());
}

void TIndexFile::VerifyHeader() { RunHeaderChecks(nullptr, false, false); }

bool TIndexFile::CheckHeader(TDataCursor* Cursor, bool VerifyOnly) {
  return RunHeaderChecks(Cursor, true, !VerifyOnly);
}

// Without Report the first fault raises 8961; with it each fault is logged
// through the cursor and, with Repair, mended in the header and descriptors.
bool TIndexFile::RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair) {
  bool clean = true;
  const auto fault = [&](const std::string& Text, std::string_view Fixed) {
    clean = false;
    // When not reporting, this leaves the whole check at the first fault, so the lines behind a
    // call of fault run only in reporting mode.
    if (!Report) RaiseError(ORVANE_HEADERCORRUPT);
    const std::string message = Repair ? Text + std::string(Fixed) : Text;
    if (Cursor != nullptr) Cursor->DoLog(message);
  };
  const std::string_view fixed = ", error fixed";

  if (!IsValidPage(GetFirstFreePage())) fault("Invalid free index page pointer", fixed);

  // Checks and mends work on a copy. A run that only verifies leaves Slots_ untouched, and later
  // checks see what earlier ones mended.
  std::array<TIndexDescriptor, kIndexSlotCount> slots = Slots_;
  const int count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  const std::uint32_t third = GetUnitDataSize() / 3;

  // The primary slot's own rules.
  {
    TIndexDescriptor& primary = slots[0];
    if (!primary.Name.empty() || !primary.Unique || primary.FieldNumbers[0] == 0) {
      fault("Invalid primary index definition", fixed);
      if (Repair) {
        primary.Name.clear();
        primary.Unique = true;
        if (primary.FieldNumbers[0] == 0) primary = DefaultPrimaryIndex();
      }
    }
  }
  // Secondary names.
  for (int slot = 1; slot <= count; ++slot) {
    TIndexDescriptor& index = slots[slot];
    if (!StartsLikeAName(index.Name)) {
      fault("Invalid index name for index " + index.Name, fixed);
      // The added character can push a name of full length over the limit, hence the cut.
      if (Repair) index.Name = ("_" + index.Name).substr(0, kIndexNameMax);
    }
    if (index.Name.size() > kIndexNameMax) {
      fault("Invalid index name (too long) for index " + index.Name, fixed);
      if (Repair) index.Name.resize(kIndexNameMax);
    }
    const std::string trimmed = TrimBlanks(index.Name);
    for (int other = 1; other <= count; ++other) {
      if (other == slot || AnsiCompareTextShort(TrimBlanks(slots[other].Name), trimmed) != 0) continue;
      fault("Duplicate index name for index " + index.Name, fixed);
      // Renaming one of a pair is enough: if slots 1 and 2 are both "ByDate", slot 1 becomes
      // "_ByDate" and slot 2 then finds no twin. Without Repair both are logged.
      if (Repair) index.Name = ("_" + index.Name).substr(0, kIndexNameMax);
      break;
    }
  }
  // The full-text slot's fixed definition.
  {
    TIndexDescriptor& text = slots[kTextIndexSlot];
    if (text.Name != kTextIndexName || text.KeyLength != kTextIndexKeyLength ||
        text.Compression != icFull || !text.NoRecordCounts) {
      fault("Invalid index definition for index " + text.Name, fixed);
      if (Repair) {
        text.Name = std::string(kTextIndexName);
        text.KeyLength = kTextIndexKeyLength;
        text.Compression = icFull;
        text.NoRecordCounts = true;
      }
    }
  }

  std::vector<int> inUse;
  // Slots past the count are not checked, as their descriptors are not in use.
  for (int slot = 0; slot <= count; ++slot) inUse.push_back(slot);
  inUse.push_back(kTextIndexSlot);
  for (const int slot : inUse) {
    TIndexDescriptor& index = slots[slot];
    const std::string name = slot == kPrimaryIndexSlot && index.Name.empty() ? std::string("Primary") : index.Name;
    const bool textIndex = slot == kTextIndexSlot;

    // Key fields: a 0 inside the list, a number that is no field of the table
    // or a field that may not be a key part is removed when repairing;
    // otherwise the list is cut at the fault.
    int found = 0;
    std::uint32_t keySize = 0;
    int k = 0;
    while (k < kMaxKeyFields) {
      const std::int16_t number = index.FieldNumbers[k];
      bool bad = false;
      const TFieldDescriptor* field = nullptr;
      if (number == 0) {
        // A 0 with no field behind it is the regular end of the list, not a fault.
        if (!HasFieldAfter(index, k)) break;
        bad = true;
      } else {
        field = Table() != nullptr ? Table()->FindFieldDef(number) : nullptr;
        // The full-text index takes string fields and memo BLOBs; the other indexes take any field
        // but a BLOB.
        bad = field == nullptr ||
              (textIndex ? !(field->DataType == dtString ||
                             (field->DataType == dtBlob && field->SubType == stMemo))
                         : field->DataType == dtBlob);
      }
      if (bad) {
        fault("Invalid field number " + std::to_string(number) + " in index " + name,
              ", error fixed and field removed from index");
        // When only verifying, the list ends at the fault, so the key size and field count tests
        // below see the fields before it and may log further faults.
        if (!Repair) break;
        RemoveKeyField(index, k);
        // k stays put because the next field has moved into this place: 3, 0, 7 becomes 3, 7, 0,
        // and position 1 is looked at again, now holding 7. Each removal shortens the list, so the
        // loop ends.
        continue;
      }
      keySize += FieldKeySize(*field) + 1u;
      ++found;
      ++k;
    }

    if (!textIndex) {
      // The same limits as in CheckKeyFields, without the RecordID tail. The size is 0 when no
      // usable field was found.
      if (keySize == 0 || keySize > kMaxKeySize || keySize > third) {
        fault("Invalid key size of " + std::to_string(keySize) + " for index " + name,
              ", error fixed and index removed");
        // Only marked here: removing the index at once would shift the later slots while the loop
        // still goes by their numbers.
        if (Repair) index.RepairMark = true;
      } else {
        const std::uint32_t expected = keySize + (index.Unique ? 0u : kKeyRecordIDSize);
        if (index.KeyLength != expected) {
          fault("Invalid key size of " + std::to_string(index.KeyLength) + " for index " + name, fixed);
          if (Repair) index.KeyLength = static_cast<std::uint16_t>(expected);
        }
      }
    }
    // Compared with the fields that passed, so a list of 3 that lost one to the repair gets a
    // count of 2.
    if (index.FieldCount != found) {
      fault("Invalid key field count of " + std::to_string(index.FieldCount) + " for index " + name, fixed);
      if (Repair) index.FieldCount = static_cast<std::uint8_t>(found);
    }
    // Invalid page pointers are reported; the rebuild of the index file that
    // follows a failed check resets them.
    if (!IsValidPage(GetRootPage(slot))) fault("Invalid root page pointer for index " + name, fixed);
    if (!IsValidPage(GetDataRootPage(slot))) fault("Invalid data root page pointer for index " + name, fixed);
  }

  if (Repair) {
    // The mended copy has to be in place before the removals, which shift the entries of Slots_
    // itself.
    Slots_ = slots;
    // Runs from the highest slot down, because a removal moves the later ones. With 2 and 3
    // marked, removing 2 first would bring the other into slot 2, and an upward loop would step
    // past it.
    for (int slot = count; slot >= 1; --slot) {
      if (Slots_[slot].RepairMark) DeleteIndexDescriptor(slot, true);
    }
    if (Slots_[0].RepairMark) {
      // The primary slot cannot be left without an index, so a bad one is replaced by the default
      // RecordID key with no tree.
      Slots_[0] = DefaultPrimaryIndex();
      SetRootPage(0, 0);
    }
    Header_[index_header::Version] = kCurrentTableVersion;
    HeaderModified_ = true;
    DescriptorsModified_ = true;
  }
  // False when a fault was found, even if it was mended, so a caller can tell a repaired file from
  // one that had no faults.
  return clean;
}

}  // namespace orvane
