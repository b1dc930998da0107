// Checking a new table's definition and making its files (contract in
// table_creation.h).
#include "dbengine/sql/table_creation.h"

#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_keys.h"
#include "dbengine/sql/database_folders.h"

namespace orvane {
namespace {

constexpr std::uint16_t kRecordIDKeySize = 5;
constexpr std::uint16_t kRecordHashKeySize = 17;
constexpr std::uint16_t kFirstFieldOffset = 25;

class TCreationCheck {
 public:
  TCreationCheck(TDataDirectory& Directory, std::string_view TableName)
      : Location_(Directory.GetLocation()), TableName_(TableName) {}

  [[noreturn]] void Fail(std::uint16_t Code, std::string_view Field = {}, std::string_view Index = {}) const {
    EngineErrors().RaiseError(Code, {.DatabaseName = Location_, .TableName = TableName_,
                                     .FieldName = Field, .IndexName = Index});
  }

 private:
  std::string Location_;
  std::string TableName_;
};

std::uint32_t RoundUpTo8(std::uint32_t Value) { return (Value + 7u) & ~7u; }

std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return std::string(Text);
}

void LayOutFields(const TCreationCheck& Check, std::vector<TFieldDescriptor>& Fields) {
  std::uint32_t offset = kFirstFieldOffset;
  for (TFieldDescriptor& field : Fields) {
    if (field.DataType == 0) Check.Fail(ORVANE_INVALIDFLDTYPE, field.Name);
    const bool sized = field.DataType == dtString || field.DataType == dtBytes || field.DataType == dtVarBytes;
    const std::uint16_t limit =
        field.DataType == dtString && field.SubType == stWideString ? kMaxWideFieldSize : kMaxFieldSize;
    if (sized && (field.Size < 1 || field.Size > limit)) Check.Fail(ORVANE_INVALIDFLDTYPE, field.Name);
    if (!sized) field.Size = 0;
    if (field.DataType != dtBcd) field.Scale = 0;
    CalcFieldPhysicalSize(field);
    SetFieldPhysicalScale(field);
    field.Offset = static_cast<std::uint16_t>(offset);
    offset += 1u + field.PhysicalSize;
  }
}

const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& Fields, std::int16_t Number) {
  for (const TFieldDescriptor& field : Fields) {
    if (field.FieldNo == Number) return &field;
  }
  return nullptr;
}

void CheckIndex(const TCreationCheck& Check, const std::vector<TFieldDescriptor>& Fields,
                std::uint32_t PageSize, TIndexDescriptor& Index, bool Primary) {
  const std::string shownName = Primary ? "Primary" : Index.Name;
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < Index.FieldCount && k < kMaxKeyFields; ++k) {
    const std::int16_t number = Index.FieldNumbers[k];
    if (number == -1) {
      length += kRecordIDKeySize;
      continue;
    }
    if (number == -2) {
      length += kRecordHashKeySize;
      continue;
    }
    const TFieldDescriptor* field = FieldNumbered(Fields, number);
    if (field == nullptr) Check.Fail(ORVANE_INVALIDIDXDESC, std::to_string(number), shownName);
    if (field->DataType == dtBlob) Check.Fail(ORVANE_SEARCHCOLREQD, field->Name, shownName);
    length += FieldKeySize(*field) + 1u;
  }
  if (length == 0 || length > kMaxKeySize || length > (PageSize - kPageHeaderSize) / 3) {
    Check.Fail(ORVANE_INVALIDKEY, {}, shownName);
  }
  if (!Index.Unique) length += kKeyRecordIDSize;
  Index.KeyLength = static_cast<std::uint16_t>(length);
}

void CheckTextIndex(const TCreationCheck& Check, const std::vector<TFieldDescriptor>& Fields,
                    const TIndexDescriptor& Index) {
  for (std::size_t k = 0; k < Index.FieldCount && k < kMaxKeyFields; ++k) {
    const TFieldDescriptor* field = FieldNumbered(Fields, Index.FieldNumbers[k]);
    if (field == nullptr) Check.Fail(ORVANE_INVALIDIDXDESC, std::to_string(Index.FieldNumbers[k]), Index.Name);
    const bool text = field->DataType == dtString || (field->DataType == dtBlob && field->SubType == stMemo);
    if (!text) Check.Fail(ORVANE_SEARCHCOLREQD, field->Name, Index.Name);
  }
}

}  // namespace

void CreateTableFiles(TDataDirectory& Directory, std::string_view TableName, TTableHeaderSettings Settings,
                      std::vector<TFieldDescriptor> Fields, std::vector<TIndexDescriptor> Indexes,
                      TIndexDescriptor TextIndex, bool Temporary) {
  const TCreationCheck check(Directory, TableName);
  Settings.IndexPageSize = RoundUpTo8(Settings.IndexPageSize);
  Settings.BlobBlockSize = RoundUpTo8(Settings.BlobBlockSize);
  if (Settings.Encrypted) {
    const std::string password = Trimmed(Settings.Password);
    if (password.empty() || password.size() > 128) check.Fail(ORVANE_INVALIDPASSWORD);
  }
  if (Fields.empty() || Fields.size() > kMaxFieldCount) check.Fail(ORVANE_FLDLIMIT);
  if (Settings.IndexPageSize < 1024 || Settings.IndexPageSize > 16384) check.Fail(ORVANE_INDEXLIMIT);
  if (Indexes.size() > kMaxSecondaryIndexes + 1) check.Fail(ORVANE_INDEXLIMIT);
  if (Settings.BlobBlockSize < 64 || Settings.BlobBlockSize > 65536) check.Fail(ORVANE_BLOBLIMIT);
  LayOutFields(check, Fields);

  if (Indexes.empty()) Indexes.emplace_back();
  TIndexDescriptor& primary = Indexes.front();
  primary.Name.clear();
  if (primary.FieldCount == 0) {
    primary = DefaultPrimaryIndex();
  } else {
    primary.Unique = true;
  }
  for (std::size_t i = 0; i < Indexes.size(); ++i) {
    CheckIndex(check, Fields, Settings.IndexPageSize, Indexes[i], i == 0);
  }
  TIndexDescriptor text = TextIndexDefinition();
  text.FieldCount = TextIndex.FieldCount;
  text.FieldNumbers = TextIndex.FieldNumbers;
  CheckTextIndex(check, Fields, text);

  if (Directory.TableExists(TableName, {})) check.Fail(ORVANE_TABLEEXISTS);
  Directory.CheckWritable(TableName);

  TSharedTable table(&Directory);
  table.SetTableName(TableName);
  table.Temporary = Temporary;
  table.CreateFiles(Settings, Fields, Indexes, &text);
  table.Close({});
}

}  // namespace orvane
