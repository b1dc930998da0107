// TORVANETable: the dataset of one engine table of its database, in the
// order of a chosen index, with the table's field and index definitions and
// the table-level operations (existence, header values, creation).
//
// Contract:
// - TableName: "/" read as "\"; a value with a folder (":" or "\") sets
//   DatabaseName to the folder (with its closing delimiter) and TableName to
//   the name alone.  TableName, Exclusive and ReadOnly change only while
//   closed ("Cannot perform this operation on an open dataset").
// - IndexName and IndexFieldNames share one text: setting one clears the
//   other; an empty text selects the primary index.  A field list is served
//   by the index IndexDefs find for it ("No index for fields '%s'"), checked
//   when set on an open table and at every open.
// - Opening without TableName raises "Missing table name"; a cursor on
//   read-only files or folders opens read-only and sets ReadOnly.
// - FieldDefs (the table's engine definitions, hiding the dataset's own) and
//   IndexDefs are read from the table when not updated: the open cursor's,
//   else a temporary shared cursor's; a change made by the caller sets
//   StoreDefs.  The full-text index is not among IndexDefs.
// - Table-level operations hold the database (reason 3) only for their
//   duration and work on the own cursor when open, else on a temporary
//   cursor freed in a final step.  Exists answers true for an open table,
//   false without a name, else whether the folder has the table.  The header
//   getters read a closed table's header without opening it.
// - CreateTable (closed only) makes the table from FieldDefs and IndexDefs:
//   field numbers 1.. in collection order are written back; the one primary
//   index definition moves first ("Only one primary index allowed per
//   table" for two); without one the table gets the index on RecordID and
//   every definition is a secondary index.  More than 30 secondary indexes
//   (9487) or 1024 fields (9492) are refused before anything is built or
//   written.  An existing table raises 13060 and stays as it was.  Without
//   field definitions the persistent data fields, else the dataset's own
//   field definitions, give them.  DeleteTable works on closed tables only.
// - Key search and ranges work on the current index; switching the index
//   drops the range.  A detail table (MasterSource, MasterFields) keeps the
//   range start and end at the master's values over its leading key fields,
//   follows the master's moves, gives new records the master's values and
//   shows every record once the master closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/engine_field_defs.h"
#include "dbengine/sql/engine_index_defs.h"
#include "dbengine/sql/master_data_link.h"
#include "dbengine/sql/variant.h"

namespace orvane {

class TDataDirectory;
class TEditCursor;
class TFilteredCursor;
struct TTableDefinition;

// The header settings and full-text index settings of a new table.
struct TTableCreateSettings {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password{};
  std::string Description{};
  std::uint32_t IndexPageSize = 4096;
  std::uint32_t BlobBlockSize = 512;
  std::int32_t LastAutoIncValue = -1;
  // Field names separated by ";"; empty: no full-text index.
  std::string TextIndexFields{};
  // The full-text index's stop words (none given: the engine's default
  // words; an empty list: no stop words) and the characters that separate
  // and that form words (empty: the engine's defaults).
  std::optional<std::vector<std::string>> TextIndexStopWords{};
  std::string TextIndexSpaceChars{};
  std::string TextIndexIncludeChars{};
};

class TORVANETable : public TORVANEDBDataSet {
 public:
  explicit TORVANETable(TComponent* Owner = nullptr);
  ~TORVANETable() override;

  std::string EngineVersion() const;

  const std::string& TableName() const { return TableName_; }
  void SetTableName(std::string_view Value);
  std::string IndexName() const { return FieldsIndex_ ? std::string() : IndexText_; }
  void SetIndexName(std::string_view Value) { SetIndex(Value, false); }
  std::string IndexFieldNames() const { return FieldsIndex_ ? IndexText_ : std::string(); }
  void SetIndexFieldNames(std::string_view Value) { SetIndex(Value, !Value.empty()); }
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool Value);
  bool StoreDefs() const { return StoreDefs_; }
  void SetStoreDefs(bool Value) { StoreDefs_ = Value; }

  // Master and detail: the table shows the records whose leading key fields
  // hold the master's MasterFields ("Circular data links are not allowed").
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* Source);
  const std::string& MasterFields() const;
  void SetMasterFields(std::string_view Names);
  TDataSource* GetDataSource() const override { return MasterSource(); }
  // The master's MasterFields and this table's fields of the index that
  // serves the link (IndexName, else IndexFieldNames, else the primary
  // index); both empty without a master dataset or master fields.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;

  // Key search and ranges over the current index.
  bool FindKey(const std::vector<TVariant>& Values);
  bool GotoKey() { return GotoCursorKey(); }
  void SetKey() { BeginKeyEdit(0, true); }
  void SetRangeStart() { BeginKeyEdit(1, true); }
  void SetRangeEnd() { BeginKeyEdit(2, true); }
  // A changed range moves to the first record.
  void ApplyRange();
  void CancelRange();

  TORVANEFieldDefs& FieldDefs() { return *EngineFieldDefs_; }
  TORVANEIndexDefs& IndexDefs() { return *EngineIndexDefs_; }

  bool Exists();
  std::uint32_t GetIndexPageSize();
  std::uint32_t GetBlobBlockSize();
  std::int32_t GetLastAutoIncValue();
  std::uint16_t GetUserMajorVersion();
  std::uint16_t GetUserMinorVersion();
  std::uint32_t GetLocaleID();
  bool GetEncrypted();
  std::string GetPassword();
  std::string GetDescription();
  std::string GetTextIndexFields();
  // The table's own list, refilled by each call.
  const std::vector<std::string>& GetTextIndexStopWords();
  // The characters of the set, in code order.
  std::string GetTextIndexSpaceChars();
  std::string GetTextIndexIncludeChars();

  // Deletes the closed table's files (an encrypted table's password is
  // asked for first); a running transaction of the folder commits first.
  void DeleteTable();
  // Deletes every record, keeping the definitions and header values: open,
  // through the own cursor, which must be exclusive (10253); closed,
  // through a temporary exclusive cursor.
  void EmptyTable();
  // Rewrites the closed table in the order of IndexName (empty: the primary
  // index) without deleted slots (an exclusive cursor of its own);
  // OnOptimizeProgress reports.  Answers the number of records written.
  std::int32_t OptimizeTable(std::string_view IndexName, bool NoBackup);
  // Transfers through the open table's cursor, else a temporary shared one
  // (engine_dataset.h); the import and load append to the table.
  std::int64_t ImportTable(const TTextTransfer& Transfer) override;
  std::int64_t ExportTable(const TTextTransfer& Transfer) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Checks and mends the closed table (an exclusive cursor of its own):
  // OnRepairProgress and OnRepairLog report; true when nothing was found.
  bool RepairTable(bool ForceIndexRebuild);
  void CreateTable(const TTableCreateSettings& Settings);
  // Restructures the closed table to FieldDefs, IndexDefs and Settings,
  // keeping its records.  Definitions with a field number keep it (that is
  // the table's field of that number); those without take the next numbers.
  // LastAutoIncValue -1, no stop-word list and empty character sets keep
  // the table's.  NoBackup deletes the old files instead of keeping them
  // under the backup extensions.  OnAlterProgress reports; OnDataLost
  // decides about each loss, and without it a record that would be dropped
  // fails the call with nothing changed.  False when OnDataLost stopped it
  // (the table is as it was).
  bool AlterTable(const TTableCreateSettings& Settings, bool NoBackup);
  // Fills FieldDefs from the persistent data fields, else from the dataset's
  // own field definitions, when it is empty.
  void EnsureFieldDefs();

  void UpdateIndexDefs() override;

  // The view state also keeps the master link: saving detaches it (the
  // master's range goes), restoring attaches it again.
  void SaveViewState() override;
  bool RestoreViewState() override;

 protected:
  std::unique_ptr<TEditCursor> CreateCursor() override;
  void ClearFieldDefs() override;
  void AddDecodedFieldDef(const TDecodedFieldDef& Def) override;
  bool GetCanModify() override;
  void PropertyChanged() override;
  void AfterCursorOpen() override;
  void DoOnNewRecord() override;

 private:
  void SetIndex(std::string_view Text, bool FieldList);
  void MasterChanged();
  void MasterDisabled();
  // Applies the master's range when the link is active with fields.
  void CheckMasterRange();
  // The index name the index text stands for (empty: the primary index).
  std::string ResolveIndexName(std::string_view Text, bool FieldList);
  std::unique_ptr<TEditCursor> NewCursor(bool WithExclusive) const;
  // Runs Action on the own cursor when open, else on a temporary cursor
  // (opened when Open is set) that is freed afterwards, under reason 3.
  void WithCursor(bool Open, bool WithExclusive, const std::function<void(TEditCursor&)>& Action);
  void ReadIndexDefs(TEditCursor& Cursor);
  // WithCursor (opened, shared) for a transfer.
  void WithTransferCursor(const std::function<void(TFilteredCursor&)>& Action);
  // A header value through a temporary cursor that is not opened.
  template <typename TGetter>
  auto HeaderValue(TGetter Getter);
  void DefinitionsChanged();
  // Stores the full-text settings given for a new table (none: defaults).
  void StoreTextIndexParams(const TTableCreateSettings& Settings);
  // The index definitions reordered so that the primary one is first.
  void PutPrimaryIndexFirst();
  // More than 1024 fields (9492) or 30 secondary indexes (9487) are refused
  // before anything is numbered, built or written.
  void RefuseOversizedDefinitions(const TDataDirectory& Folder) const;
  // Checks the definitions' size, numbers the fields (anew from 1 in
  // collection order, or KeepFieldNumbers: those without a number take the
  // next after the largest) and hands the encoded definition to Make, all
  // on the closed table holding the database (reason 3).
  void MakeTable(const TTableCreateSettings& Settings, bool KeepFieldNumbers,
                 const std::function<void(TDataDirectory&, TTableDefinition&)>& Make);
  // The engine's definition of the table from FieldDefs (numbered) and
  // IndexDefs (put primary first) and the header settings.
  TTableDefinition EncodeDefinition(const TTableCreateSettings& Settings);

  bool StoreDefs_ = false;
  // Set while the table itself fills or clears its definitions.
  bool Filling_ = false;
  std::unique_ptr<TORVANEFieldDefs> EngineFieldDefs_;
  std::unique_ptr<TORVANEIndexDefs> EngineIndexDefs_;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  bool FieldsIndex_ = false;
  std::string TableName_;
  std::string IndexText_;
  std::unique_ptr<TMasterDataLink> MasterLink_;
  TDataSource* SavedMasterSource_ = nullptr;
  std::string SavedMasterFields_;
  std::vector<std::string> StopWords_;
  // The cursor being opened, before the dataset holds it.
  TEditCursor* OpeningCursor_ = nullptr;
};

}  // namespace orvane
