/*
 * Checks a table definition before use and rewrites it into a normal form in place.
 * CheckTableDefinition is the entry point: it settles the header settings first, then the fields,
 * then the ordinary indexes and last the text index. The order matters, because index checks look
 * up fields by number and read their types, and the key limit depends on the rounded page size.
 * The first broken rule ends the run through TDefinitionCheck::Fail, so a refused definition may
 * already be partly rewritten.
 */
#include "dbengine/tables/table_definition.h"

#include <cctype>
#include <string>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/core/locale_compare.h"

namespace orvane {
namespace {

constexpr std::size_t kNameMax = 60;
constexpr std::size_t kPasswordMax = 128;
constexpr std::uint16_t kFirstFieldOffset = 25;
constexpr std::uint16_t kTextIndexKeyLength = 68;
// Key columns may use these two numbers without a matching entry in the field list; CheckIndex
// accepts them and KeyFieldLength gives them fixed lengths.
constexpr std::int16_t kRecordIDNumber = -1;
constexpr std::int16_t kRecordHashNumber = -2;

class TDefinitionCheck {
 public:
  TDefinitionCheck(std::string_view Location, std::string_view TableName)
      : Location_(Location), TableName_(TableName) {}
  // Callers rely on this not returning: they use a looked-up field pointer straight after the null
  // test that calls it.
  [[noreturn]] void Fail(std::uint16_t Code, std::string_view Field = {}, std::string_view Index = {}) const {
    EngineErrors().RaiseError(Code, {.DatabaseName = Location_, .TableName = TableName_,
                                     .FieldName = Field, .IndexName = Index});
  }

 private:
  std::string Location_;
  std::string TableName_;
};

// Values above 0xFFFFFFF8 come back unchanged, since adding 7 would wrap round to a small number.
// Otherwise 1020 becomes 1024 and 1024 stays as it is.
std::uint32_t RoundUpTo8(std::uint32_t Value) { return Value > 0xFFFFFFF8u ? Value : (Value + 7u) & ~7u; }

// Strips blanks and control characters from both ends. The unsigned cast keeps bytes from 128 up
// from comparing as negative and being stripped too, where char is signed.
std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}

// An overlong name is cut to 60 bytes, not refused, so two names that differ only after that point
// collide in the duplicate checks.
std::string NameOf(std::string_view Text) {
  std::string name = Trimmed(Text);
  if (name.size() > kNameMax) name.resize(kNameMax);
  return name;
}

bool GoodFirstCharacter(const std::string& Name) {
  if (Name.empty()) return false;
  const auto first = static_cast<unsigned char>(Name.front());
  return std::isalpha(first) != 0 || first == '_' || (first >= 128 && first <= 254);
}

// Lays out the record while checking: each field takes one byte plus its physical size. With a
// physical size of 4, a field at offset 25 puts the next one at 30.
void CheckFields(const TDefinitionCheck& Check, std::vector<TFieldDescriptor>& Fields) {
  std::uint32_t offset = kFirstFieldOffset;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    TFieldDescriptor& field = Fields[i];
    field.Name = NameOf(field.Name);
    const std::string& name = field.Name;
    if (!GoodFirstCharacter(name) || AnsiCompareTextShort(name, "RecordID") == 0 ||
        AnsiCompareTextShort(name, "RecordHash") == 0) {
      Check.Fail(ORVANE_INVALIDFIELDNAME, name);
    }
    // Earlier names are already trimmed and cut, so the comparison sees them in their final form.
    for (std::size_t j = 0; j < i; ++j) {
      if (AnsiCompareTextShort(Fields[j].Name, name) == 0) Check.Fail(ORVANE_INVALIDFIELDNAME, name);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (Fields[j].FieldNo == field.FieldNo && field.FieldNo != kRecordIDNumber &&
          field.FieldNo != kRecordHashNumber) {
        Check.Fail(ORVANE_INVALIDFLDTYPE, name);
      }
    }
    if (!IsKnownDataType(field.DataType) || !IsKnownSubType(field.DataType, field.SubType)) {
      Check.Fail(ORVANE_INVALIDFLDTYPE, name);
    }
    const bool sized = field.DataType == dtString || field.DataType == dtBytes || field.DataType == dtVarBytes;
    const std::uint16_t limit =
        field.DataType == dtString && field.SubType == stWideString ? kMaxWideFieldSize : kMaxFieldSize;
    if (sized && (field.Size < 1 || field.Size > limit)) Check.Fail(ORVANE_INVALIDFLDTYPE, name);
    // Other types take no size from the caller, so whatever was passed is dropped before the
    // physical size is worked out.
    if (!sized) field.Size = 0;
    const bool blob = field.DataType == dtBlob;
    // An empty text means no default or limit. Blobs may have none of the three.
    for (const std::string* text : {&field.DefaultValue, &field.MinValue, &field.MaxValue}) {
      if (!text->empty() && (blob || !IsValidValueText(*text, field.DataType))) {
        Check.Fail(ORVANE_INVALIDVCHKSTRUCT, name);
      }
    }
    // Compression runs from 0 to 9 and is for blobs only; a calculated field is refused outright.
    if ((field.Compression != 0 && (!blob || field.Compression > 9)) || field.Calculated) {
      Check.Fail(ORVANE_INVALIDFLDTYPE, name);
    }
    if (field.DataType != dtBcd) field.Scale = 0;
    // Needs the type, Size and Scale settled above, and must come before the offset is advanced by
    // PhysicalSize.
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = static_cast<std::uint16_t>(offset);
    offset += 1u + field.PhysicalSize;
    if (offset > kMaxRecordSize) Check.Fail(ORVANE_RECTOOBIG, name);
  }
}

const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& Fields, std::int16_t Number) {
  for (const TFieldDescriptor& field : Fields) {
    if (field.FieldNo == Number) return &field;
  }
  return nullptr;
}

// The key fields up to the first 0; a number behind it is refused.
std::uint8_t CountKeyFields(const TDefinitionCheck& Check, const TIndexDescriptor& Index,
                            const std::string& Shown) {
  std::size_t count = 0;
  while (count < kMaxKeyFields && Index.FieldNumbers[count] != 0) ++count;
  for (std::size_t k = count; k < kMaxKeyFields; ++k) {
    if (Index.FieldNumbers[k] != 0) Check.Fail(ORVANE_INVALIDIDXDESC, std::to_string(Index.FieldNumbers[k]), Shown);
  }
  return static_cast<std::uint8_t>(count);
}

// Adds up the key length column by column. A column with a key size of 20 counts 21, and a record
// ID column adds 5, giving 26.
void CheckIndex(const TDefinitionCheck& Check, const std::vector<TFieldDescriptor>& Fields,
                std::uint32_t PageSize, TIndexDescriptor& Index, bool Primary) {
  const std::string shown = Primary ? "Primary" : Index.Name;
  Index.FieldCount = CountKeyFields(Check, Index, shown);
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Index.FieldCount; ++k) {
    const std::int16_t number = Index.FieldNumbers[k];
    const TFieldDescriptor* field = FieldNumbered(Fields, number);
    if (field == nullptr && number != kRecordIDNumber && number != kRecordHashNumber) {
      Check.Fail(ORVANE_INVALIDIDXDESC, std::to_string(number), shown);
    }
    if (field != nullptr && field->DataType == dtBlob) Check.Fail(ORVANE_SEARCHCOLREQD, field->Name, shown);
    length += KeyFieldLength(field, number);
  }
  // A length of 0 means no key columns were given. The last test makes three keys fit in a page
  // after its header; the unsigned subtraction relies on the page size having been range-checked
  // already.
  if (length == 0 || length > kMaxKeySize || length > (PageSize - kPageHeaderSize) / 3) {
    Check.Fail(ORVANE_INVALIDKEY, {}, shown);
  }
  // Added after the limit test, so the limits apply to the columns alone and the stored KeyLength
  // may be larger.
  if (!Index.Unique) length += kKeyRecordIDSize;
  Index.KeyLength = static_cast<std::uint16_t>(length);
}

// Position 0 is the primary index and has no name; secondary indexes start at 1, which is why both
// loops skip 0.
void CheckIndexes(const TDefinitionCheck& Check, const std::vector<TFieldDescriptor>& Fields,
                  std::uint32_t PageSize, std::vector<TIndexDescriptor>& Indexes) {
  // Guarantees an entry for the primary, and happens before the reference is taken because growing
  // the vector could invalidate it.
  if (Indexes.empty()) Indexes.emplace_back();
  TIndexDescriptor& primary = Indexes.front();
  primary.Name.clear();
  // Without a first key column the whole entry is replaced by the default, so its other settings
  // are lost.
  if (primary.FieldNumbers[0] == 0) {
    primary = DefaultPrimaryIndex();
  } else {
    primary.Unique = true;
  }
  CheckIndex(Check, Fields, PageSize, primary, true);
  for (std::size_t i = 1; i < Indexes.size(); ++i) {
    TIndexDescriptor& index = Indexes[i];
    index.Name = NameOf(index.Name);
    if (!GoodFirstCharacter(index.Name)) Check.Fail(ORVANE_INVALIDINDEXNAME, {}, index.Name);
    for (std::size_t j = 1; j < i; ++j) {
      if (AnsiCompareTextShort(Indexes[j].Name, index.Name) == 0) Check.Fail(ORVANE_INDEXEXISTS, {}, index.Name);
    }
    CheckIndex(Check, Fields, PageSize, index, false);
  }
}

// Keeps only the caller's field numbers; everything else comes from the standard text index
// definition. Having no fields is allowed here, unlike in CheckIndex.
void CheckTextIndex(const TDefinitionCheck& Check, const std::vector<TFieldDescriptor>& Fields,
                    TIndexDescriptor& Index) {
  TIndexDescriptor text = TextIndexDefinition();
  text.FieldNumbers = Index.FieldNumbers;
  text.FieldCount = CountKeyFields(Check, text, text.Name);
  for (std::size_t k = 0; k < text.FieldCount; ++k) {
    const TFieldDescriptor* field = FieldNumbered(Fields, text.FieldNumbers[k]);
    if (field == nullptr) Check.Fail(ORVANE_INVALIDIDXDESC, std::to_string(text.FieldNumbers[k]), text.Name);
    const bool words = field->DataType == dtString || (field->DataType == dtBlob && field->SubType == stMemo);
    if (!words) Check.Fail(ORVANE_SEARCHCOLREQD, field->Name, text.Name);
  }
  // The key length is fixed, not summed from the columns.
  text.KeyLength = kTextIndexKeyLength;
  Index = text;
}

}  // namespace

std::uint32_t KeyFieldLength(const TFieldDescriptor* Field, std::int16_t Number) {
  if (Number == kRecordIDNumber) return 5;
  if (Number == kRecordHashNumber) return 17;
  return Field == nullptr ? 0 : FieldKeySize(*Field) + 1u;
}

void CheckTableDefinition(TDataEngine& Engine, std::string_view Location, std::string_view TableName,
                          TTableDefinition& Definition) {
  const TDefinitionCheck check(Location, TableName);
  TTableHeaderSettings& header = Definition.Header;
  // Rounding comes before the range tests, so a page size of 1020 passes as 1024, while 16385
  // becomes 16392 and is refused.
  header.IndexPageSize = RoundUpTo8(header.IndexPageSize);
  header.BlobBlockSize = RoundUpTo8(header.BlobBlockSize);
  if (header.Encrypted) {
    const std::string password = Trimmed(header.Password);
    if (password.empty() || password.size() > kPasswordMax) check.Fail(ORVANE_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without asking the engine.
  if (header.LocaleID != 0 && !Engine.IsValidLocaleID(header.LocaleID)) check.Fail(ORVANE_CANNOTLOADLDDRV);
  if (Definition.Fields.empty() || Definition.Fields.size() > kMaxFieldCount) check.Fail(ORVANE_FLDLIMIT);
  if (header.IndexPageSize < 1024 || header.IndexPageSize > 16384) check.Fail(ORVANE_INDEXLIMIT);
  // The extra one is the primary index at position 0.
  if (Definition.Indexes.size() > static_cast<std::size_t>(kMaxSecondaryIndexes) + 1) {
    check.Fail(ORVANE_INDEXLIMIT);
  }
  if (header.BlobBlockSize < 64 || header.BlobBlockSize > 65536) check.Fail(ORVANE_BLOBLIMIT);
  // A long description is shortened silently instead of being refused.
  if (header.Description.size() > 100) header.Description.resize(100);
  CheckFields(check, Definition.Fields);
  CheckIndexes(check, Definition.Fields, header.IndexPageSize, Definition.Indexes);
  CheckTextIndex(check, Definition.Fields, Definition.TextIndex);
}

}  // namespace orvane
