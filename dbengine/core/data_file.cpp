/*
 * Keeps a table's data file: a fixed header, then one packed descriptor per field, then records of
 * one size numbered from 1. Header values live as bytes in Header_ and fields as objects in
 * Descriptors_; changes are made there first and noted in HeaderModified_ and DescriptorsModified_
 * for a later write. After CreateFile, SetFieldDescriptors must supply the record size before a
 * record buffer can be made, while Open takes both from the file and refuses one that fails its
 * checks. Field count and record size decide where records lie, so a layout change ends with
 * ResetCache. VerifyHeader and CheckHeader run the same checks, one raising at the first fault,
 * the other logging and optionally mending.
 */
#include "dbengine/core/data_file.h"

#include <algorithm>
#include <cstring>

#include "dbengine/core/calendar.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_session.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/quietly.h"

namespace orvane {

namespace {

// Works for an alignment that isn't a power of two, since it divides instead of masking. Were the
// alignment 8, a size of 61 would become 68 / 8 * 8 = 64, and 64 would stay 64.
std::uint32_t RoundUpToRecordAlignment(std::uint32_t Size) {
  return (Size + kRecordAlignment - 1) / kRecordAlignment * kRecordAlignment;
}

// For these types the declared Size decides the length and must not be 0; RunHeaderChecks demands
// a Size of 0 for the others.
bool HasDeclaredSize(std::uint8_t DataType) {
  return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// Digits, blanks and byte 255 are refused. The parameter is unsigned because a plain char may be
// signed, and bytes from 128 up would then compare as negative.
bool IsValidFirstNameChar(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 128 && C <= 254);
}

// Strips spaces alone, so tabs and other white space stay part of the name.
std::string TrimBlanks(std::string_view S) {
  while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == ' ') S.remove_suffix(1);
  return std::string(S);
}

// Describes a column that lies in the fixed part of a record and has no descriptor in the file.
// Members not set here keep the defaults of TFieldDescriptor.
TFieldDescriptor MakeSystemField(std::int16_t Number, const char* Name, std::uint8_t DataType,
                                 std::uint8_t SubType, std::uint16_t Size,
                                 std::uint16_t PhysicalSize, std::uint16_t Offset) {
  TFieldDescriptor field;
  field.FieldNo = Number;
  field.Name = Name;
  field.DataType = DataType;
  field.SubType = SubType;
  field.Size = Size;
  field.PhysicalSize = PhysicalSize;
  field.Offset = Offset;
  return field;
}

}  // namespace

// These offsets are part of the file format. Moving one would make existing files unreadable, so
// the build stops instead.
static_assert(kDataHeaderSize == kTableFileHeaderSize && data_header::ChangeCount == 0 &&
              data_header::Version == 8 && data_header::FirstFree == 25 &&
              data_header::NextRecordNo == 29);

// The numbers -1 and -2 given to the two system fields are the same ones that GetFieldDescriptor,
// FindFieldByNumber and GetFieldNumber use, clear of the 1-based positions of the table's own
// fields.
TDataFile::TDataFile(TDataTable* Table, TDataEngine* Engine)
    : THeaderedFile(
          Table, Engine,
          {.ModifiedMarkOffset = data_header::ModifiedMark,
           .CorruptCode = ORVANE_FILECORRUPT,
           .GrowStep = 64}),
      RecordIDField_(MakeSystemField(-1, "RecordID", dtInteger, stNone, 0, 4,
                                     static_cast<std::uint16_t>(record_image::RecordID))),
      RecordHashField_(MakeSystemField(-2, "RecordHash", dtBytes, 100, 16, 16,
                                       static_cast<std::uint16_t>(record_image::RecordHash))) {}

TDataFile::~TDataFile() {
  // A destructor never raises.
  Quietly([&] { Close(); });
}

// ---- errors --------------------------------------------------------------------

void TDataFile::RaiseHeaderError(std::uint16_t Code) const { RaiseError(Code); }

// ---- header image ----------------------------------------------------------------

TMD5Digest TDataFile::GetSignatureDigest() const {
  // Copied out byte by byte because the header is a raw image in which the digest needn't be
  // aligned.
  TMD5Digest digest{};
  std::memcpy(digest.Bytes, Header_.data() + data_header::Signature, sizeof digest.Bytes);
  return digest;
}

std::uint16_t TDataFile::GetFieldCount() const { return LoadLE16(Header_.data() + data_header::FieldCount); }
void TDataFile::SetFieldCount(std::uint16_t Value) { SetHeader16(data_header::FieldCount, Value); }
std::uint16_t TDataFile::GetBlobFieldCount() const { return LoadLE16(Header_.data() + data_header::BlobFieldCount); }
void TDataFile::SetBlobFieldCount(std::uint16_t Value) { SetHeader16(data_header::BlobFieldCount, Value); }
std::uint16_t TDataFile::GetRecordSize() const { return LoadLE16(Header_.data() + data_header::RecordSize); }
void TDataFile::SetRecordSize(std::uint16_t Value) { SetHeader16(data_header::RecordSize, Value); }

std::int32_t TDataFile::GetRecordCount() const {
  return static_cast<std::int32_t>(Header32(data_header::RecordCount));
}
void TDataFile::SetRecordCount(std::int32_t Value) {
  SetHeader32(data_header::RecordCount, static_cast<std::uint32_t>(Value));
}
void TDataFile::IncRecordCount() {
  StoreLE32(Header_.data() + data_header::RecordCount, Header32(data_header::RecordCount) + 1);
  HeaderModified_ = true;
}
// Expects a count above 0: the subtraction is unsigned, so from 0 it would wrap and GetRecordCount
// would then answer -1.
void TDataFile::DecRecordCount() {
  StoreLE32(Header_.data() + data_header::RecordCount, Header32(data_header::RecordCount) - 1);
  HeaderModified_ = true;
}

std::int32_t TDataFile::GetLastRecordID() const {
  return static_cast<std::int32_t>(Header32(data_header::LastRecordID));
}
void TDataFile::SetLastRecordID(std::int32_t Value) {
  SetHeader32(data_header::LastRecordID, static_cast<std::uint32_t>(Value));
}
// The header holds the last number handed out, and the new one is stored before it is returned, so
// the next call continues from it. The change is in memory until the header is written.
std::int32_t TDataFile::NextRecordID() {
  const std::int32_t next = IncrementCounter(GetLastRecordID());
  StoreLE32(Header_.data() + data_header::LastRecordID, static_cast<std::uint32_t>(next));
  HeaderModified_ = true;
  return next;
}

std::int32_t TDataFile::GetLastAutoIncValue() const {
  return static_cast<std::int32_t>(Header32(data_header::LastAutoInc));
}
void TDataFile::SetLastAutoIncValue(std::int32_t Value) {
  SetHeader32(data_header::LastAutoInc, static_cast<std::uint32_t>(Value));
}

// Follows the same scheme as NextRecordID, on the counter for BLOB revisions.
std::int32_t TDataFile::NextBlobRevision() {
  const std::int32_t next =
      IncrementCounter(static_cast<std::int32_t>(Header32(data_header::LastBlobRevision)));
  StoreLE32(Header_.data() + data_header::LastBlobRevision, static_cast<std::uint32_t>(next));
  HeaderModified_ = true;
  return next;
}

std::uint32_t TDataFile::GetBlobBlockSize() const { return Header32(data_header::BlobBlockSize); }
void TDataFile::SetBlobBlockSize(std::uint32_t Value) { SetHeader32(data_header::BlobBlockSize, Value); }
std::uint32_t TDataFile::GetIndexPageSize() const { return Header32(data_header::IndexPageSize); }
void TDataFile::SetIndexPageSize(std::uint32_t Value) { SetHeader32(data_header::IndexPageSize, Value); }
std::uint32_t TDataFile::GetLocaleID() const { return Header32(data_header::LocaleID); }
void TDataFile::SetLocaleID(std::uint32_t Value) { SetHeader32(data_header::LocaleID, Value); }
std::uint16_t TDataFile::GetUserMajorVersion() const {
  return LoadLE16(Header_.data() + data_header::UserMajorVersion);
}
void TDataFile::SetUserMajorVersion(std::uint16_t Value) { SetHeader16(data_header::UserMajorVersion, Value); }
std::uint16_t TDataFile::GetUserMinorVersion() const {
  return LoadLE16(Header_.data() + data_header::UserMinorVersion);
}
void TDataFile::SetUserMinorVersion(std::uint16_t Value) { SetHeader16(data_header::UserMinorVersion, Value); }

std::string TDataFile::GetDescription() const {
  std::string text = LoadShortString(Header_.data() + data_header::Description);
  // The length comes from the file, so a text longer than the field's limit is cut here rather
  // than passed on.
  if (text.size() > data_header::DescriptionMax) text.resize(data_header::DescriptionMax);
  return text;
}
void TDataFile::SetDescription(std::string_view Value) {
  // The cut comes before the comparison, so setting the same overlong text twice leaves the header
  // unmodified the second time.
  const std::string_view cut = Value.substr(0, data_header::DescriptionMax);
  if (GetDescription() == cut) return;
  StoreShortString(Header_.data() + data_header::Description, cut, data_header::DescriptionMax);
  HeaderModified_ = true;
}

// Undoes the shift that StampHeader applies: the file holds the time less kStoredDateTimeDelta,
// and both places must use the same constant.
double TDataFile::GetLastUpdated() const {
  return LoadLEDouble(Header_.data() + data_header::LastUpdated) + kStoredDateTimeDelta;
}

bool TDataFile::GetEncrypted() const { return Header_[data_header::Encrypted] != 0; }
// Reading treats any nonzero byte as encrypted, but writing stores exactly 1 or 0. The early
// return keeps an unchanged setting from marking the header for writing.
void TDataFile::SetEncrypted(bool Value) {
  const std::uint8_t byte = Value ? 1 : 0;
  if (Header_[data_header::Encrypted] == byte) return;
  Header_[data_header::Encrypted] = byte;
  HeaderModified_ = true;
}

std::array<std::uint8_t, 16> TDataFile::GetPasswordCheck() const {
  std::array<std::uint8_t, 16> check{};
  std::memcpy(check.data(), Header_.data() + data_header::PasswordCheck, check.size());
  return check;
}

void TDataFile::SetHeaderInfo(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                              std::int32_t LastAutoIncValue, std::uint32_t BlobBlockSize,
                              std::uint32_t IndexPageSize, std::string_view Description,
                              const std::array<std::uint8_t, 16>& PasswordCheck, bool Encrypted,
                              std::uint16_t UserMinorVersion) {
  SetLocaleID(LocaleID);
  SetUserMajorVersion(UserMajorVersion);
  SetLastAutoIncValue(LastAutoIncValue);
  SetBlobBlockSize(BlobBlockSize);
  SetIndexPageSize(IndexPageSize);
  SetDescription(Description);
  // The password check is copied without comparing it to the old bytes, which is why
  // HeaderModified_ is set unconditionally below.
  std::memcpy(Header_.data() + data_header::PasswordCheck, PasswordCheck.data(), PasswordCheck.size());
  SetEncrypted(Encrypted);
  SetUserMinorVersion(UserMinorVersion);
  HeaderModified_ = true;
}

// ---- buffered-file kind ------------------------------------------------------------

TOwnedBuffer TDataFile::CreateBuffer(std::int32_t /*InitArg*/) {
  // Every record holds at least its fixed part (status, link, identity, digest).
  // A new record is zeroed: as Initialize leaves it.
  const std::uint16_t size = GetRecordSize();
  if (size < kMinRecordSize) RaiseCorrupt();
  return UnitPool().Make<TRecord>(size, this, std::size_t{size});
}

TOwnedBuffer TDataFile::CreateBufferHolding(const std::uint8_t* Bytes, std::size_t Count) {
  // The buffer is sized by the header's record size, not by Count, and the same minimum applies as
  // in CreateBuffer.
  const std::uint16_t size = GetRecordSize();
  if (size < kMinRecordSize) RaiseCorrupt();
  return UnitPool().MakeHolding<TRecord>(size, Bytes, Count, this, std::size_t{size});
}

// Records start right after the last descriptor, so this offset moves with the field count: with 3
// fields it is the header size plus three descriptor sizes. The field count must therefore be
// right before a record is located.
std::int64_t TDataFile::GetFirstUnitOffset() const {
  return static_cast<std::int64_t>(kDataHeaderSize) +
         static_cast<std::int64_t>(kFieldDescriptorSize) * GetFieldCount();
}

// Keeps the number of records below the size of the record lock area, on top of the base class's
// own limit. The comparison is strict: with the default of 200000000, growth may bring the count
// to 199999999 and no further. Without an engine the same default applies.
bool TDataFile::CanGrowAfter(std::int64_t Appended) {
  const TDataEngine* engine = Engine();
  const std::int64_t maxRecords = engine != nullptr ? engine->RecordLockAreaSize : 200000000;
  return GetUnitCount() + Appended < maxRecords && THeaderedFile::CanGrowAfter(Appended);
}

std::int32_t TDataFile::GetMaxBufferCount() const {
  const TDataEngine* engine = Engine();
  // These are the engine's default settings, so a file without an engine buffers as one with an
  // unchanged engine does.
  if (engine == nullptr) return ComputeMaxBufferCount(32768, 8192);
  return ComputeMaxBufferCount(engine->MaxTableDataBufferSize, engine->MaxTableDataBufferCount);
}

// Half the capacity, so that one read-ahead can't fill the whole cache, but at least 1: a capacity
// of 9 gives 4, and a capacity of 1 gives 1 rather than 0.
std::int32_t TDataFile::GetReadAheadLimit() const {
  return std::max<std::int32_t>(static_cast<std::int32_t>(Capacity() / 2), 1);
}

std::int32_t TDataFile::GetReadAheadCount(TDataCursor* Cursor, int Direction) {
  if (Cursor == nullptr) return 1;
  const std::int32_t wanted = Cursor->GetReadAheadCount(ReadAheadLimit, Direction);
  // The inner max keeps the upper bound from falling below the lower one, for which std::clamp has
  // no defined result.
  return std::clamp<std::int32_t>(wanted, 1, std::max(ReadAheadLimit, 1));
}

// Lets the cursor name single records to read ahead, which needn't follow one another. Numbers
// must have room for kMaxScatteredReadAhead entries at most, and the answer says how many of them
// count. The limit is a quarter of the capacity, so with a capacity below 4 nothing is asked and
// the answer is 0.
std::int32_t TDataFile::GetScatteredReadAhead(TDataCursor* Cursor, int Direction, std::int32_t* Numbers) {
  const auto limit = static_cast<std::int32_t>(std::min<std::size_t>(Capacity() / 4, kMaxScatteredReadAhead));
  if (Cursor == nullptr || limit < 1) return 0;
  return std::clamp(Cursor->GetScatteredReadAhead(limit, Direction, Numbers), 0, limit);
}

// ---- create, open, close ---------------------------------------------------------

void TDataFile::FreeDescriptors() {
  Descriptors_.clear();
  NoteAutoIncFields();
  DescriptorsModified_ = false;
}

// AutoIncFields_ is derived from Descriptors_ and holds 1-based positions: an auto-increment field
// at index 2 is noted as 3. Whatever changes Descriptors_ must call this afterwards, or the list
// points at the wrong fields.
void TDataFile::NoteAutoIncFields() {
  AutoIncFields_.clear();
  for (std::size_t i = 0; i < Descriptors_.size(); ++i) {
    if (IsAutoInc(*Descriptors_[i])) AutoIncFields_.push_back(static_cast<int>(i) + 1);
  }
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  // Zeroing gives the counters, the locale and the encryption flag their starting values. The
  // record size is 0 as well, and CreateBuffer refuses that until SetFieldDescriptors has run.
  Header_.fill(0);
  FreeDescriptors();
  Header_[data_header::Version] = kCurrentTableVersion;
  const TDataEngine* engine = Engine();
  TMD5Digest digest{};
  // The digest marks which engine signature the file belongs to. Without an engine the default
  // signature is used, which Open accepts under any engine.
  if (engine != nullptr) digest = engine->SignatureDigest();
  else MD5DigestString(kDefaultEngineSignature, digest);
  std::memcpy(Header_.data() + data_header::Signature, digest.Bytes, sizeof digest.Bytes);
  // Holds the number the next appended record gets, not a count; 1 means that there are no records
  // yet.
  StoreLE32(Header_.data() + data_header::NextRecordNo, 1);
  HeaderModified_ = true;
  ResetCache();
}

// Judges the header's own numbers before anything is allocated or located by them. Sizes are
// widened to 32 bits for the comparisons.
void TDataFile::CheckLayout() const {
  if (GetFieldCount() > kMaxFieldCount) RaiseHeaderError(ORVANE_HEADERCORRUPT);
  const std::uint32_t recordSize = GetRecordSize();
  if (recordSize % kRecordAlignment != 0 || recordSize < kMinRecordSize ||
      recordSize > kMaxRecordSize) {
    RaiseHeaderError(ORVANE_HEADERCORRUPT);
  }
}

void TDataFile::Open() {
  // On a file that is already open, the header and descriptors are read again without reopening
  // it.
  if (!Opened) TBufferedFile::Open();
  try {
    Header_.fill(0);
    FreeDescriptors();
    ReadHeader();
    const std::uint8_t version = GetVersion();
    // The version is judged before the signature, so a table of version 0 to 5 is reported as old,
    // whatever its signature. A code of 7 or more isn't a table version and counts as a bad
    // signature.
    if (version != kCurrentTableVersion) {
      RaiseHeaderError(version < 7 ? ORVANE_OLDVERSION : ORVANE_BADSIGNATURE);
    }
    const TMD5Digest stored = GetSignatureDigest();
    TMD5Digest defaultDigest{};
    MD5DigestString(kDefaultEngineSignature, defaultDigest);
    // Two signatures pass: that of the running engine and the built-in default. A file made under
    // another custom signature is refused.
    const bool current = Engine() != nullptr && DigestsEqual(stored, Engine()->SignatureDigest());
    if (!current && !DigestsEqual(stored, defaultDigest)) RaiseHeaderError(ORVANE_BADSIGNATURE);
    CheckLayout();
    // Comes before the descriptors are read, because in an encrypted table these are encrypted
    // too. The result of the call isn't used, so a wrong password can stop the open just by
    // raising.
    if (GetEncrypted() && Table() != nullptr) Table()->CheckPasswordValue(GetPasswordCheck());
    ReadFieldDescriptors();
    ResetCache();
  } catch (...) {
    // Whatever failed above, the file is closed and the descriptors are dropped before the error
    // goes on, so a failed Open doesn't leave a half-read table open.
    TDataFile::Close();
    throw;
  }
}

void TDataFile::Close() {
  FreeDescriptors();
  TBufferedFile::Close();
}

// ---- header and descriptor transfers ------------------------------------------------

void TDataFile::StampHeader() {
  StoreLEDouble(Header_.data() + data_header::LastUpdated, Now() - kStoredDateTimeDelta);
}

// Needs the header in memory, since the field count and the encryption flag come from it. The
// count is checked here again because it sizes the buffer.
void TDataFile::ReadFieldDescriptors() {
  const std::size_t count = GetFieldCount();
  if (count > kMaxFieldCount) RaiseHeaderError(ORVANE_HEADERCORRUPT);
  std::vector<std::uint8_t> area(count * kFieldDescriptorSize);
  ReadArea(kDataHeaderSize, area.data(), area.size(), GetEncrypted());
  std::vector<std::unique_ptr<TFieldDescriptor>> descriptors;
  descriptors.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto descriptor = std::make_unique<TFieldDescriptor>();
    UnpackFieldDescriptor(area.data() + i * kFieldDescriptorSize, *descriptor);
    // The physical scale is the declared one, whatever the file holds.
    SetFieldPhysicalScale(*descriptor);
    descriptors.push_back(std::move(descriptor));
  }
  // The new set replaces the old one after all descriptors have been unpacked; an error before
  // this point leaves the previous descriptors in use.
  Descriptors_ = std::move(descriptors);
  NoteAutoIncFields();
  DescriptorsModified_ = false;
}

// Answers whether anything was written. The area's length follows Descriptors_, while
// ReadFieldDescriptors goes by the header's field count, so the two must agree;
// SetFieldDescriptors sets them together.
bool TDataFile::WriteFieldDescriptors() {
  if (!DescriptorsModified_) return false;
  std::vector<std::uint8_t> area(Descriptors_.size() * kFieldDescriptorSize);
  for (std::size_t i = 0; i < Descriptors_.size(); ++i) {
    PackFieldDescriptor(*Descriptors_[i], area.data() + i * kFieldDescriptorSize);
  }
  WriteArea(kDataHeaderSize, area.data(), area.size(), GetEncrypted());
  MarkTableWritten();
  FlushIfForced();
  // Cleared last: if the write or the flush raises, the flag stays set and the next call writes
  // the descriptors again.
  DescriptorsModified_ = false;
  return true;
}

// Resets the counters to those of a table without records, so record numbers, record IDs and
// auto-increment values start over. The field layout, locale and encryption settings aren't
// touched here.
void TDataFile::Empty() {
  TBufferedFile::Empty();
  StoreLE32(Header_.data() + data_header::ChangeCount, 0);
  StoreLE32(Header_.data() + data_header::FirstFree, 0);
  StoreLE32(Header_.data() + data_header::NextRecordNo, 1);
  StoreLE32(Header_.data() + data_header::LastRecordID, 0);
  StoreLE32(Header_.data() + data_header::LastAutoInc, 0);
  StoreLE32(Header_.data() + data_header::RecordCount, 0);
  HeaderModified_ = true;
}

// ---- descriptors ----------------------------------------------------------------

void TDataFile::SetFieldDescriptors(const std::vector<TFieldDescriptor>& Descriptors) {
  if (Descriptors.size() > kMaxFieldCount) RaiseError(ORVANE_FLDLIMIT);
  // Sizes are summed in 32 bits: the on-disk record size and offsets are
  // 16-bit, so a layout beyond kMaxRecordSize is refused before anything
  // is changed.
  std::uint32_t size = kFirstFieldOffset;
  std::uint16_t blobCount = 0;
  for (const TFieldDescriptor& descriptor : Descriptors) {
    if (descriptor.DataType == dtBlob) {
      if (blobCount >= kMaxBlobFieldCount) RaiseError(ORVANE_BLOBLIMIT);
      ++blobCount;
    }
    // Each stored field takes one byte more than its physical size, and calculated fields take no
    // room in the record. Physical sizes of 4 and 21 add 5 and 22, so 27 bytes before rounding.
    if (!descriptor.Calculated) size += static_cast<std::uint32_t>(descriptor.PhysicalSize) + 1;
  }
  size = RoundUpToRecordAlignment(size);
  if (size > kMaxRecordSize) RaiseError(ORVANE_RECTOOBIG);

  std::uint32_t running = kFirstFieldOffset;
  for (const TFieldDescriptor& descriptor : Descriptors) {
    if (descriptor.Calculated) continue;
    // The caller supplies the offsets, and they must be packed without gaps in list order. With
    // physical sizes of 4 and 21 the second field must lie 5 bytes after the first.
    if (descriptor.Offset != running) RaiseError(ORVANE_HEADERCORRUPT);
    running += static_cast<std::uint32_t>(descriptor.PhysicalSize) + 1;
  }

  // The copies are complete before Descriptors_ is replaced, so running out of memory here leaves
  // the old layout whole.
  std::vector<std::unique_ptr<TFieldDescriptor>> copies;
  copies.reserve(Descriptors.size());
  for (const TFieldDescriptor& descriptor : Descriptors) {
    copies.push_back(std::make_unique<TFieldDescriptor>(descriptor));
  }
  Descriptors_ = std::move(copies);
  NoteAutoIncFields();
  SetFieldCount(static_cast<std::uint16_t>(Descriptors.size()));
  SetBlobFieldCount(blobCount);
  SetRecordSize(static_cast<std::uint16_t>(size));
  HeaderModified_ = true;
  DescriptorsModified_ = true;
  // Record size and first record offset have just changed, so what the cache derived from the old
  // layout no longer holds.
  ResetCache();
}

// Index is the 1-based position, or -1 and -2 for the system fields; 0 and positions past the end
// give nullptr. The pointer stays the file's own and is valid until the descriptors are replaced
// or freed.
const TFieldDescriptor* TDataFile::GetFieldDescriptor(int Index) const {
  if (Index == -1) return &RecordIDField_;
  if (Index == -2) return &RecordHashField_;
  if (Index < 1 || static_cast<std::size_t>(Index) > Descriptors_.size()) return nullptr;
  return Descriptors_[static_cast<std::size_t>(Index) - 1].get();
}

// Searches by the stored FieldNo, which in a damaged header can differ from the position that
// GetFieldDescriptor takes. With duplicate numbers the first field wins.
const TFieldDescriptor* TDataFile::FindFieldByNumber(int Number) const {
  if (Number == -1) return &RecordIDField_;
  if (Number == -2) return &RecordHashField_;
  for (const auto& descriptor : Descriptors_) {
    if (descriptor->FieldNo == Number) return descriptor.get();
  }
  return nullptr;
}

const TFieldDescriptor* TDataFile::FindFieldByName(std::string_view Name) const {
  const int number = GetFieldNumber(Name);
  return number == 0 ? nullptr : GetFieldDescriptor(number);
}

// Answers the position in the list, not the stored FieldNo, so the result fits GetFieldDescriptor.
// The system names are compared first and hide a table field of the same name; 0 means not found.
int TDataFile::GetFieldNumber(std::string_view Name) const {
  if (AnsiCompareTextShort(Name, RecordIDField_.Name) == 0) return -1;
  if (AnsiCompareTextShort(Name, RecordHashField_.Name) == 0) return -2;
  for (std::size_t i = 0; i < Descriptors_.size(); ++i) {
    if (AnsiCompareTextShort(Name, Descriptors_[i]->Name) == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Takes over just the attributes that leave the record layout alone: data type, size, scale and
// offset keep their values, so existing records still fit. A position outside the list, system
// fields included, is ignored without an error.
void TDataFile::UpdateFieldDescriptor(int Index, const TFieldDescriptor& Descriptor) {
  if (Index < 1 || static_cast<std::size_t>(Index) > Descriptors_.size()) return;
  TFieldDescriptor& target = *Descriptors_[static_cast<std::size_t>(Index) - 1];
  target.FieldNo = Descriptor.FieldNo;
  // Name and texts are cut to the limits of the packed descriptor, so what is held in memory is
  // what can be stored.
  target.Name = Descriptor.Name.substr(0, field_desc::NameMax);
  target.SubType = Descriptor.SubType;
  target.Description = Descriptor.Description.substr(0, field_desc::TextMax);
  target.Required = Descriptor.Required;
  target.MinValue = Descriptor.MinValue.substr(0, field_desc::TextMax);
  target.MaxValue = Descriptor.MaxValue.substr(0, field_desc::TextMax);
  target.DefaultValue = Descriptor.DefaultValue.substr(0, field_desc::TextMax);
  // SubType is among the copied attributes, so the auto-increment list is built again.
  NoteAutoIncFields();
  DescriptorsModified_ = true;
}

// ---- verification and repair ------------------------------------------------------

void TDataFile::VerifyHeader() {
  const std::uint32_t locale = GetLocaleID();
  // Locale 0 passes even without an engine; any other needs an engine that knows it.
  if (locale != 0 && (Engine() == nullptr || !Engine()->IsValidLocaleID(locale))) {
    RaiseError(ORVANE_CANNOTLOADLDDRV);
  }
  RunHeaderChecks(nullptr, false, false);
}

// True means that no fault was found. A repairing run answers false even when it mended all it
// found, so a second run is needed to confirm the result.
bool TDataFile::CheckHeader(TDataCursor* Cursor, bool VerifyOnly) {
  return RunHeaderChecks(Cursor, true, !VerifyOnly);
}

// Without Report the first fault raises 8961; with it each fault is logged
// through the cursor and, with Repair, mended in the header and descriptors.
bool TDataFile::RunHeaderChecks(TDataCursor* Cursor, bool Report, bool Repair) {
  bool clean = true;
  // Text is the verify-only message; a repair run adds whether it was fixed.
  const auto fault = [&](const std::string& Text, bool CanFix) {
    clean = false;
    if (!Report) RaiseHeaderError(ORVANE_HEADERCORRUPT);
    std::string message = Text;
    if (Repair) message += CanFix ? ", error fixed" : ", error cannot be fixed";
    if (Cursor != nullptr) Cursor->DoLog(message);
  };

  // The checks work on copies, and repairs reach Descriptors_ at the end of a repairing run, so a
  // verify-only run leaves the descriptors as they were.
  std::vector<TFieldDescriptor> fields;
  fields.reserve(Descriptors_.size());
  for (const auto& descriptor : Descriptors_) fields.push_back(*descriptor);

  std::uint32_t running = kFirstFieldOffset;
  std::uint16_t blobCount = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    // Records are read and written by the stored physical size: it must be
    // what type and declared size give.
    const TFieldDescriptor& stored = *Descriptors_[i];
    const int position = static_cast<int>(i) + 1;
    // Taken before FieldNo is mended further down, so messages and repaired names carry the number
    // that the file holds.
    const std::string number = std::to_string(field.FieldNo);
    // Recalculates the size in the copy alone; the stored one is kept for the comparison below.
    // From here on the offsets are checked against calculated sizes.
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);

    if (field.Name.empty()) {
      fault("Invalid field name (blank) for field # " + number + " in table header", true);
      if (Repair) field.Name = "Repaired_Fld" + number;
    } else if (!IsValidFirstNameChar(static_cast<unsigned char>(field.Name.front()))) {
      fault("Invalid field name (first character) for field " + field.Name + " in table header", true);
      // The old name is kept behind an underscore: "1st" becomes "_1st". The cut to the limit
      // means that the length check below finds nothing more to report.
      if (Repair) field.Name = ("_" + field.Name).substr(0, field_desc::NameMax);
    }
    if (field.Name.size() > field_desc::NameMax) {
      fault("Invalid field name (too long) for field " + field.Name + " in table header", true);
      if (Repair) field.Name.resize(field_desc::NameMax);
    }
    // Compares with all other fields, not just the later ones. Verifying thus reports both of a
    // pair, while a repair renames the first and the second no longer clashes: with "City" as
    // fields 2 and 5, field 2 becomes "_2City" and field 5 keeps its name.
    for (std::size_t j = 0; j < fields.size(); ++j) {
      if (j == i || AnsiCompareTextShort(field.Name, TrimBlanks(fields[j].Name)) != 0) continue;
      fault("Invalid field name (duplicate) for field " + field.Name + " in table header", true);
      // The number alone would start the name with a digit, which the next
      // verification refuses; "_" keeps the repaired name valid.
      if (Repair) field.Name = ("_" + number + field.Name).substr(0, field_desc::NameMax);
      break;
    }
    const bool knownType = IsKnownDataType(field.DataType) && IsKnownSubType(field.DataType, field.SubType);
    if (!knownType) {
      fault("Invalid field data type (Unknown) for field " + field.Name + " in table header", false);
    }
    // Stays true unless a branch below accepts the declared size, so that one bad size isn't
    // reported a second time by the physical size check.
    bool sizeFault = true;
    if (HasDeclaredSize(field.DataType)) {
      const std::uint16_t maximum =
          field.DataType == dtString && field.SubType == stWideString ? kMaxWideFieldSize : kMaxFieldSize;
      if (field.Size > maximum) {
        fault("Invalid field length for field " + field.Name + " in table header (" +
                  std::to_string(field.Size) + ")", true);
        if (Repair) {
          // The physical size depends on the declared one, so it is calculated again before it
          // goes into the running offset.
          field.Size = maximum;
          CalcFieldPhysicalSize(field);
        }
      } else if (field.Size == 0) {
        fault("Invalid field length for field " + field.Name + " in table header (0)", false);
      } else {
        sizeFault = false;
      }
    } else if (field.Size != 0) {
      fault("Invalid field length for field " + field.Name + " in table header", true);
      if (Repair) {
        field.Size = 0;
        CalcFieldPhysicalSize(field);
      }
    } else {
      sizeFault = false;
    }
    // Needs no repair step of its own: the copy already holds the calculated size, which replaces
    // the stored one when the copies are written back. For an unknown type there is no reliable
    // size to compare with.
    if (knownType && !sizeFault && stored.PhysicalSize != field.PhysicalSize) {
      fault("Invalid field length for field " + field.Name + " in table header", true);
    }
    if (!IsValidValueText(field.DefaultValue, field.DataType)) {
      fault("Invalid default value for field " + field.Name + " in table header", true);
      if (Repair) field.DefaultValue.clear();
    }
    if (!IsValidValueText(field.MinValue, field.DataType)) {
      fault("Invalid minimum value for field " + field.Name + " in table header", true);
      if (Repair) field.MinValue.clear();
    }
    if (!IsValidValueText(field.MaxValue, field.DataType)) {
      fault("Invalid maximum value for field " + field.Name + " in table header", true);
      if (Repair) field.MaxValue.clear();
    }
    // Decimals belong to dtBcd fields alone. The physical scale follows from the declared one and
    // is set again after the reset.
    if (field.Scale != 0 && field.DataType != dtBcd) {
      fault("Invalid field decimals for field " + field.Name + " in table header", true);
      if (Repair) {
        field.Scale = 0;
        SetFieldPhysicalScale(field);
      }
    }
    if (field.Offset != running) {
      fault("Invalid field offset for field " + field.Name + " in table header",
            running <= kMaxRecordSize);
      if (Repair && running <= kMaxRecordSize) field.Offset = static_cast<std::uint16_t>(running);
    }
    // In a sound header the stored number equals the 1-based position, which makes searches by
    // number and by position agree.
    if (field.FieldNo != position) {
      fault("Invalid field number for field " + field.Name + " in table header", true);
      if (Repair) field.FieldNo = static_cast<std::int16_t>(position);
    }
    if (field.DataType == dtBlob) ++blobCount;
    running += static_cast<std::uint32_t>(field.PhysicalSize) + 1;
  }

  // The record size the layout needs; a layout beyond the 16-bit limit can't
  // be mended here.
  const std::uint32_t computed = RoundUpToRecordAlignment(running);
  const bool computedFits = computed <= kMaxRecordSize;
  std::uint32_t recordSize = GetRecordSize();
  if (recordSize != computed) {
    fault("Invalid physical record length in table header", computedFits);
    // Set in a verify-only run too, so the record area below is measured with the size that the
    // fields call for, not with the faulty one. The header itself changes in the repair block at
    // the end.
    if (computedFits) recordSize = computed;
  }

  // Also keeps a zero size out of the division into whole records.
  if (recordSize >= kMinRecordSize) {
    const std::int64_t descriptorsEnd = GetFirstUnitOffset();
    if (GetSize() > descriptorsEnd) {
      std::int64_t partial = 0;
      // Splits the bytes after the descriptors into whole records and a rest. With records of 128
      // bytes, an area of 1300 holds 10 records and 20 bytes over; a repair cuts those off, and
      // the next record number must be 11.
      const std::int64_t wholeRecords = WholeUnits(descriptorsEnd, recordSize, partial);
      if (partial != 0) {
        fault("Physical records not aligned on even record size boundaries", true);
        if (Repair) CutPartialUnit(partial);
      }
      if (static_cast<std::int64_t>(GetNextRecordNo()) != wholeRecords + 1) {
        fault("Physical record count not correct", true);
        if (Repair) StoreLE32(Header_.data() + data_header::NextRecordNo,
                              static_cast<std::uint32_t>(wholeRecords + 1));
      }
      const std::int64_t firstFree = GetFirstFreeRecord();
      // 0 stands for no free record; otherwise the pointer must name a record that exists, from 1
      // to the number of whole records.
      if (firstFree < 0 || firstFree > wholeRecords) {
        fault("Invalid next free record pointer", true);
        if (Repair) StoreLE32(Header_.data() + data_header::FirstFree, 0);
      }
    }
  }

  if (GetBlobFieldCount() != blobCount) {
    fault("Invalid BLOB field count in table header", true);
    if (Repair) StoreLE16(Header_.data() + data_header::BlobFieldCount, blobCount);
  }

  // Runs in a repair even when no fault was found. It changes the header and descriptors in memory
  // and marks both as modified, so they still have to be written.
  if (Repair) {
    for (std::size_t i = 0; i < fields.size(); ++i) *Descriptors_[i] = fields[i];
    NoteAutoIncFields();
    if (computedFits) StoreLE16(Header_.data() + data_header::RecordSize, static_cast<std::uint16_t>(computed));
    Header_[data_header::Version] = kCurrentTableVersion;
    // Cleared even if the pointer passed the check above, so a repaired table starts without a
    // free record to reuse.
    StoreLE32(Header_.data() + data_header::FirstFree, 0);
    HeaderModified_ = true;
    DescriptorsModified_ = true;
    // The buffers were made for the old record size and offsets, so they must go before the cache
    // is set up for the new layout.
    FreeAllBuffers();
    ResetCache();
  }
  return clean;
}

}  // namespace orvane
