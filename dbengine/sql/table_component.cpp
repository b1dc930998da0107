// The table component (contract in table_component.h).
#include "dbengine/sql/table_component.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dbengine/core/char_set.h"
#include "dbengine/core/data_file_format.h"
#include "dbengine/core/database_error.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/locale_string_list.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/short_string.h"
#include "dbengine/sql/component_messages.h"
#include "dbengine/sql/data_source.h"
#include "dbengine/sql/dataset_messages.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/definition_descriptors.h"
#include "dbengine/sql/fields.h"
#include "dbengine/sql/progress_bridge.h"
#include "dbengine/sql/table_creation.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/table_definition.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/table_optimize.h"
#include "dbengine/tables/table_restructure.h"

namespace orvane {
namespace {

// Sets Flag while it lives.
class TFlagScope {
 public:
  // The earlier value is put back rather than false, so a scope nested in another on the same flag
  // leaves it set until the outer one ends.
  explicit TFlagScope(bool& Flag) : Flag_(Flag), Previous_(Flag) { Flag_ = true; }
  ~TFlagScope() { Flag_ = Previous_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& Flag_;
  bool Previous_;
};

}  // namespace

TORVANETable::TORVANETable(TComponent* Owner)
    : TORVANEDBDataSet(Owner),
      EngineFieldDefs_(std::make_unique<TORVANEFieldDefs>(this)),
      EngineIndexDefs_(std::make_unique<TORVANEIndexDefs>(this)) {
  // Both lists report changes to DefinitionsChanged, which sets StoreDefs_ unless Filling_ shows
  // that the component itself is filling or clearing them.
  EngineFieldDefs_->OnChanged = [this] { DefinitionsChanged(); };
  EngineIndexDefs_->OnChanged = [this] { DefinitionsChanged(); };
  MasterLink_ = std::make_unique<TMasterDataLink>(this);
  MasterLink_->OnMasterChange = [this] { MasterChanged(); };
  MasterLink_->OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing happens here, while the members and overrides of this class still exist; once a base
// destructor runs, virtual calls no longer reach them. The master source is detached after that.
TORVANETable::~TORVANETable() {
  CloseForDestroy();
  MasterLink_->SetDataSource(nullptr);
}

std::string TORVANETable::EngineVersion() const { return std::string(kEngineVersionText); }

// ---- names and options --------------------------------------------------------------------------

void TORVANETable::SetTableName(std::string_view Value) {
  // While the component is loading, the text is kept as it stands: no folder is split off, and
  // neither CheckInactive nor PropertyChanged runs.
  if (Loading()) {
    TableName_ = std::string(Value);
    return;
  }
  std::string name = ToShortString(Value);
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == TableName_) return;
  CheckInactive();
  // The last colon or backslash ends the folder part and stays with it: "data/sub/orders" has
  // become "data\sub\orders", the separator is found at 8, the database name gets the first 9
  // characters and TableName_ gets "orders". The folder is set first, so an error raised there
  // leaves TableName_ as it was.
  const std::size_t folderEnd = name.find_last_of(":\\");
  if (folderEnd != std::string::npos) {
    SetDatabaseName(name.substr(0, folderEnd + 1));
    TableName_ = name.substr(folderEnd + 1);
  } else {
    TableName_ = name;
  }
  PropertyChanged();
}

void TORVANETable::SetExclusive(bool Value) {
  if (Value == Exclusive_) return;
  CheckInactive();
  Exclusive_ = Value;
}

void TORVANETable::SetReadOnly(bool Value) {
  if (Value == ReadOnly_) return;
  CheckInactive();
  ReadOnly_ = Value;
}

bool TORVANETable::GetCanModify() { return TORVANEDBDataSet::GetCanModify() && !ReadOnly_; }

// Marks all three definition lists as out of date, since they may describe the table named before.
// Without this UpdateIndexDefs would return early and keep the old indexes.
void TORVANETable::PropertyChanged() {
  TDataSet::FieldDefs().SetUpdated(false);
  EngineFieldDefs_->SetUpdated(false);
  EngineIndexDefs_->SetUpdated(false);
}

void TORVANETable::DefinitionsChanged() {
  if (!Filling_) StoreDefs_ = true;
}

// ---- index selection ----------------------------------------------------------------------------

std::string TORVANETable::ResolveIndexName(std::string_view Text, bool FieldList) {
  // An empty text gives an empty name, which CreateCursor takes as no index to select. A field
  // list is looked up in the index definitions, while a plain name is passed on unchecked.
  if (Text.empty()) return {};
  if (!FieldList) return std::string(Text);
  return IndexDefs().RequireIndexForFields(Text).Name();
}

void TORVANETable::SetIndex(std::string_view Text, bool FieldList) {
  if (Active()) CheckBrowseMode();
  if (Text == IndexText_ && FieldList == FieldsIndex_) return;
  if (Active()) {
    // The index is switched before the new text is stored, so when the lookup or ChangeIndex
    // raises, IndexText_ and FieldsIndex_ still hold the earlier choice. The master range is then
    // set again for the new index, and Resync follows when both are in place.
    ChangeIndex(ResolveIndexName(Text, FieldList));
    CheckMasterRange();
  }
  IndexText_ = std::string(Text);
  FieldsIndex_ = FieldList;
  if (Active()) Resync(0);
}

// ---- key search, ranges, master and detail ------------------------------------------------------

bool TORVANETable::FindKey(const std::vector<TVariant>& Values) {
  CheckBrowseMode();
  FillKeyBuffer(0, Values);
  return GotoKey();
}

void TORVANETable::ApplyRange() {
  CheckBrowseMode();
  // The move to the first row depends on the answer of ApplyCursorRange; when it is false the
  // current record stays where it is.
  if (ApplyCursorRange()) First();
}

void TORVANETable::CancelRange() {
  CheckBrowseMode();
  // The cursor is brought to the current record before the range goes, so that Resync(0) rebuilds
  // the view around that record.
  UpdateCursorPos();
  if (DropCursorRange()) Resync(0);
}

TDataSource* TORVANETable::MasterSource() const { return MasterLink_->DataSource(); }

void TORVANETable::SetMasterSource(TDataSource* Source) {
  // The check for a loop comes before the link is touched, so a refused source leaves the earlier
  // master in place. Null skips the check and unlinks the table.
  if (Source != nullptr && IsLinkedTo(Source)) DatabaseError(kCircularDataLink);
  MasterLink_->SetDataSource(Source);
}

const std::string& TORVANETable::MasterFields() const { return MasterLink_->FieldNames(); }

void TORVANETable::SetMasterFields(std::string_view Names) { MasterLink_->SetFieldNames(Names); }

// Follows the master to another record. The range must take the master's field values before
// ApplyRange puts it on the cursor and goes to the first detail row.
void TORVANETable::MasterChanged() {
  CheckBrowseMode();
  SetMasterRange(MasterLink_->Fields());
  ApplyRange();
}

void TORVANETable::MasterDisabled() { CancelRange(); }

// Pairs the master fields with the fields of the detail index. The index is chosen by name first,
// then by the field list, and otherwise is the first one marked primary. Without a master source,
// its dataset or master field names, both lists come back empty; when no index is found for the
// field list or as primary, only DetailFields does.
void TORVANETable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSource* source = MasterSource();
  // The parameter MasterFields hides the method of that name, so the method needs this-> here.
  if (source == nullptr || source->DataSet() == nullptr || this->MasterFields().empty()) return;
  source->DataSet()->GetFieldList(MasterFields, this->MasterFields());
  UpdateIndexDefs();
  const TORVANEIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = &IndexDefs().Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    index = IndexDefs().IndexForFields(IndexFieldNames(), false);
  } else {
    for (int i = 0; i < IndexDefs().Count() && index == nullptr; ++i) {
      if ((IndexDefs()[i].Options() & ixPrimary) != 0) index = &IndexDefs()[i];
    }
  }
  if (index != nullptr) GetFieldList(DetailFields, index->Fields());
}

// Remembers the master link and then cuts it, so that a move in the master does not change the
// range until RestoreViewState links the two again.
void TORVANETable::SaveViewState() {
  TORVANEDBDataSet::SaveViewState();
  SavedMasterSource_ = MasterLink_->DataSource();
  SavedMasterFields_ = MasterLink_->FieldNames();
  MasterLink_->SetFieldNames({});
  MasterLink_->SetDataSource(nullptr);
}

bool TORVANETable::RestoreViewState() {
  // Asked before the base call, so the answer tells how things stood before the restore. With
  // nothing saved the link must be left alone, since the saved members would overwrite it with a
  // null source and no fields.
  const bool saved = HasSavedViewState();
  const bool applied = TORVANEDBDataSet::RestoreViewState();
  if (!saved) return applied;
  MasterLink_->SetDataSource(std::exchange(SavedMasterSource_, nullptr));
  MasterLink_->SetFieldNames(std::exchange(SavedMasterFields_, {}));
  return applied;
}

// Sets the range on the cursor without moving to the first row, unlike MasterChanged. That suits
// its callers: AfterCursorOpen runs as part of opening, and SetIndex does its own Resync.
void TORVANETable::CheckMasterRange() {
  if (!MasterLink_->Active() || MasterLink_->Fields().empty()) return;
  SetMasterRange(MasterLink_->Fields());
  ApplyCursorRange();
}

void TORVANETable::AfterCursorOpen() { CheckMasterRange(); }

void TORVANETable::DoOnNewRecord() {
  // A new detail row takes its leading index fields from the master, by position: with two master
  // fields, index fields 0 and 1 are filled. This comes before the base step, which therefore
  // finds the values in place.
  if (MasterLink_->Active()) {
    const std::vector<TField*>& master = MasterLink_->Fields();
    for (std::size_t i = 0; i < master.size(); ++i) SetIndexFieldValue(static_cast<int>(i), *master[i]);
  }
  TORVANEDBDataSet::DoOnNewRecord();
}

// ---- cursors ------------------------------------------------------------------------------------

std::unique_ptr<TEditCursor> TORVANETable::NewCursor(bool WithExclusive) const {
  // The cursor is set up but not opened. The caller opens it where needed, so operations that work
  // on a closed table can use the same setup.
  auto cursor = std::make_unique<TFilteredCursor>(Database()->DataDirectory());
  cursor->SetTableName(ToShortString(TableName_));
  cursor->Exclusive = WithExclusive;
  cursor->ReadOnly = ReadOnly_;
  return cursor;
}

std::unique_ptr<TEditCursor> TORVANETable::CreateCursor() {
  if (TableName_.empty()) DatabaseError(kMissingTableName);
  // The index definitions are read afresh for each opening, as the table may have changed since
  // they were last read.
  EngineIndexDefs_->SetUpdated(false);
  std::unique_ptr<TEditCursor> cursor = NewCursor(Exclusive_);
  cursor->OpenCursor();
  // The cursor's answer replaces the requested value, so GetCanModify also refuses changes when
  // the file itself turned out to be read-only.
  ReadOnly_ = cursor->ReadOnly || cursor->ReadOnlyFile();
  // Cursor_ is not set to this cursor yet, but resolving a field list may need the index
  // definitions. Through OpeningCursor_, WithCursor reads them from the cursor being opened
  // instead of opening a second one.
  OpeningCursor_ = cursor.get();
  try {
    const std::string name = ResolveIndexName(IndexText_, FieldsIndex_);
    if (!name.empty()) cursor->SetIndexName(name);
  } catch (...) {
    // The cursor is destroyed as the error goes on, so the pointer must not outlive it.
    OpeningCursor_ = nullptr;
    throw;
  }
  OpeningCursor_ = nullptr;
  return cursor;
}

// Runs Action on the table's own cursor when there is one, open or being opened, and otherwise on
// a temporary cursor that is closed afterwards. With an own cursor, Open and WithExclusive have no
// effect and the cursor stays open. The hold on the database is taken first and lasts until the
// temporary cursor is gone.
void TORVANETable::WithCursor(bool Open, bool WithExclusive, const std::function<void(TEditCursor&)>& Action) {
  TDatabaseHold hold(*this, kReasonTableOperation);
  if (TEditCursor* own = Cursor_ != nullptr ? Cursor_ : OpeningCursor_) {
    Action(*own);
    return;
  }
  if (TableName_.empty()) DatabaseError(kMissingTableName);
  std::unique_ptr<TEditCursor> cursor = NewCursor(WithExclusive);
  if (Open) cursor->OpenCursor();
  try {
    Action(*cursor);
  } catch (...) {
    // Closing may raise as well; it is kept quiet so that the caller sees the error of Action.
    Quietly([&] { cursor->CloseCursor(false); });
    throw;
  }
  cursor->CloseCursor(false);
}

// ---- definitions from the table -----------------------------------------------------------------

void TORVANETable::ClearFieldDefs() {
  TORVANEDBDataSet::ClearFieldDefs();
  // Clearing done by the component must not count as a change of definitions, which would set
  // StoreDefs_.
  TFlagScope clearing(Filling_);
  EngineFieldDefs_->Clear();
}

void TORVANETable::AddDecodedFieldDef(const TDecodedFieldDef& Def) {
  TORVANEDBDataSet::AddDecodedFieldDef(Def);
  // A field of unknown type is passed to the base list but left out of the engine's list.
  if (Def.DataType == TFieldType::ftUnknown) return;
  TFlagScope filling(Filling_);
  EngineFieldDefs_->Insert(Def.FieldNo, {.Name = Def.Name, .DataType = Def.DataType, .Size = Def.Size,
                                         .Required = Def.Required, .DefaultValue = Def.DefaultValue,
                                         .MinValue = Def.MinValue, .MaxValue = Def.MaxValue,
                                         .Description = Def.Description, .CharCase = Def.CharCase,
                                         .Compression = Def.Compression});
}

// Index descriptors are decoded against EngineFieldDefs_, so the field definitions must be current
// first. Normally FieldDefs().Update() sees to that; while a cursor is being opened, they are read
// from that same cursor instead.
void TORVANETable::UpdateIndexDefs() {
  if (EngineIndexDefs_->Updated()) return;
  TDatabaseHold hold(*this, kReasonIndexDefs);
  if (OpeningCursor_ == nullptr) FieldDefs().Update();
  WithCursor(true, false, [&](TEditCursor& Cursor) {
    if (OpeningCursor_ != nullptr && !EngineFieldDefs_->Updated()) {
      ReadFieldDefs(Cursor);
      // Both field lists were filled by the one read, so both are marked; otherwise the next
      // update would read them again.
      TDataSet::FieldDefs().SetUpdated(true);
      EngineFieldDefs_->SetUpdated(true);
    }
    ReadIndexDefs(Cursor);
  });
}

void TORVANETable::ReadIndexDefs(TEditCursor& Cursor) {
  TFlagScope filling(Filling_);
  EngineIndexDefs_->InUpdate([&] {
    EngineIndexDefs_->Clear();
    // Descriptor 0 is the primary index's place and is not part of the count, so the loop includes
    // the upper bound: a count of 2 reads descriptors 0, 1 and 2.
    for (int number = 0; number <= Cursor.GetIndexCount(); ++number) {
      AddIndexDefFromDescriptor(*EngineIndexDefs_,
                                DecodeIndexDescriptor(Cursor.GetIndexDef(number), number, *EngineFieldDefs_));
    }
  });
  EngineIndexDefs_->SetUpdated(true);
}

// ---- existence and header values ----------------------------------------------------------------

bool TORVANETable::Exists() {
  // An active table answers true and an empty name false without asking the folder. The folder is
  // looked up after the hold is taken, and a missing database or folder counts as no table.
  if (Active()) return true;
  if (TableName_.empty()) return false;
  TDatabaseHold hold(*this, kReasonTableOperation);
  TDataDirectory* folder = Database() != nullptr ? Database()->DataDirectory() : nullptr;
  return folder != nullptr && folder->TableExists(TableName_, {});
}

template <typename TGetter>
auto TORVANETable::HeaderValue(TGetter Getter) {
  // The result type is taken from the getter, so one template serves numbers, flags and strings.
  // Open is false: without an own cursor, the getter runs on a temporary cursor that was set up
  // but not opened.
  decltype((std::declval<TEditCursor&>().*Getter)()) value{};
  WithCursor(false, false, [&](TEditCursor& Cursor) { value = (Cursor.*Getter)(); });
  return value;
}

std::uint32_t TORVANETable::GetIndexPageSize() { return HeaderValue(&TEditCursor::GetIndexPageSize); }
std::uint32_t TORVANETable::GetBlobBlockSize() { return HeaderValue(&TEditCursor::GetBlobBlockSize); }
std::int32_t TORVANETable::GetLastAutoIncValue() { return HeaderValue(&TEditCursor::GetLastAutoIncValue); }
std::uint16_t TORVANETable::GetUserMajorVersion() { return HeaderValue(&TEditCursor::GetUserMajorVersion); }
std::uint16_t TORVANETable::GetUserMinorVersion() { return HeaderValue(&TEditCursor::GetUserMinorVersion); }
std::uint32_t TORVANETable::GetLocaleID() { return HeaderValue(&TEditCursor::GetLocaleID); }
bool TORVANETable::GetEncrypted() { return HeaderValue(&TEditCursor::GetEncrypted); }
std::string TORVANETable::GetPassword() { return HeaderValue(&TEditCursor::GetPassword); }
std::string TORVANETable::GetDescription() { return HeaderValue(&TEditCursor::GetDescription); }

std::string TORVANETable::GetTextIndexFields() {
  // The descriptor is decoded against EngineFieldDefs_, so the field definitions are brought up to
  // date first.
  FieldDefs().Update();
  std::string fields;
  WithCursor(true, false, [&](TEditCursor& c) {
    fields = DecodeIndexDescriptor(c.GetIndexDef(kTextIndexNumber), kTextIndexNumber, *EngineFieldDefs_).Fields;
  });
  return fields;
}

const std::vector<std::string>& TORVANETable::GetTextIndexStopWords() {
  // The words are copied into a member because a temporary cursor is gone when WithCursor returns.
  // The reference handed out shows the new words after the next call.
  WithCursor(true, false, [&](TEditCursor& Cursor) { StopWords_ = Cursor.GetTextIndexStopWords().Items(); });
  return StopWords_;
}

std::string TORVANETable::GetTextIndexSpaceChars() {
  std::string chars;
  WithCursor(true, false, [&](TEditCursor& Cursor) { chars = SetToChars(Cursor.GetTextIndexSpaceChars()); });
  return chars;
}

std::string TORVANETable::GetTextIndexIncludeChars() {
  std::string chars;
  WithCursor(true, false, [&](TEditCursor& Cursor) { chars = SetToChars(Cursor.GetTextIndexIncludeChars()); });
  return chars;
}

// ---- maintenance --------------------------------------------------------------------------------

void TORVANETable::DeleteTable() {
  CheckInactive();
  WithCursor(false, true, [&](TEditCursor& Cursor) {
    TDataDirectory& folder = *Database()->DataDirectory();
    // A transaction running in the folder is committed before the table goes, so its changes to
    // other tables are kept and can no longer be rolled back.
    folder.CommitIfActive();
    std::array<std::uint8_t, kDataHeaderSize> header{};
    // The bytes read are not used, but the read comes before the deletion: if it raises, the table
    // is not deleted.
    Cursor.GetDataHeader(header);
    folder.DeleteTable(TableName_);
  });
}

void TORVANETable::EmptyTable() {
  if (Active()) CheckBrowseMode();
  // The leading :: picks the engine function, since the method of the same name hides it. On an
  // active table the work is done with the table's own cursor, and the exclusive request applies
  // only to a temporary one.
  WithCursor(true, true, [](TEditCursor& Cursor) { ::orvane::EmptyTable(Cursor); });
  if (!Active()) return;
  // The buffers still hold rows that were just removed, so they are dropped before the controls
  // are told to read again.
  ClearBuffers();
  DataEvent(TDataEvent::deDataSetChange);
}

std::int32_t TORVANETable::OptimizeTable(std::string_view IndexName, bool NoBackup) {
  CheckInactive();
  std::int32_t written = 0;
  WithCursor(false, true, [&](TEditCursor& Cursor) {
    // The bridge is destroyed before WithCursor closes the cursor, so it never refers to a cursor
    // that is gone.
    const TProgressBridge bridge(Cursor, *this, OnOptimizeProgress);
    written = ::orvane::OptimizeTable(Cursor, IndexName.substr(0, 255), NoBackup);
  });
  return written;
}

void TORVANETable::WithTransferCursor(const std::function<void(TFilteredCursor&)>& Action) {
  // The cast is by reference, so a cursor of another type would raise std::bad_cast. NewCursor
  // makes filtered cursors, both for the open table and for temporary use.
  WithCursor(true, false, [&](TEditCursor& Cursor) { Action(dynamic_cast<TFilteredCursor&>(Cursor)); });
}

std::int64_t TORVANETable::ImportTable(const TTextTransfer& Transfer) {
  std::int64_t count = 0;
  WithTransferCursor([&](TFilteredCursor& Cursor) { count = ImportTableWith(Cursor, Transfer); });
  return count;
}

std::int64_t TORVANETable::ExportTable(const TTextTransfer& Transfer) {
  std::int64_t count = 0;
  WithTransferCursor([&](TFilteredCursor& Cursor) { count = ExportTableWith(Cursor, Transfer); });
  return count;
}

void TORVANETable::LoadFromStream(TStream& Stream) {
  WithTransferCursor([&](TFilteredCursor& Cursor) { LoadFromStreamWith(Cursor, Stream); });
}

void TORVANETable::SaveToStream(TStream& Stream) {
  WithTransferCursor([&](TFilteredCursor& Cursor) { SaveToStreamWith(Cursor, Stream); });
}

bool TORVANETable::RepairTable(bool ForceIndexRebuild) {
  CheckInactive();
  bool clean = false;
  WithCursor(false, true, [&](TEditCursor& Cursor) {
    // The callbacks are set only for assigned handlers, so the cursor's own callbacks stay
    // untouched otherwise. They capture this and are used on a temporary cursor, as CheckInactive
    // has ruled out an active table.
    if (OnRepairProgress) {
      Cursor.OnSteppedProgress = [this](std::string_view Step, int Percent) {
        OnRepairProgress(*this, std::string(Step), Percent);
      };
    }
    if (OnRepairLog) Cursor.OnLog = [this](std::string_view Message) { OnRepairLog(*this, std::string(Message)); };
    clean = Cursor.RepairTable(false, false, ForceIndexRebuild);
  });
  return clean;
}

// ---- creation -----------------------------------------------------------------------------------

void TORVANETable::EnsureFieldDefs() {
  // Finds the fields for a new table in three places, in order: definitions already given, then
  // the dataset's data fields, then the base class's definitions. The first place that yields any
  // wins. Calculated and other fields not of kind fkData are skipped, since they have no column in
  // the table.
  TORVANEFieldDefs& defs = FieldDefs();
  if (defs.Count() > 0) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TField& field = *Fields()[i];
    if (field.FieldKind() != TFieldKind::fkData) continue;
    defs.Insert(field.FieldNo(), {.Name = field.FieldName(), .DataType = field.DataType(),
                                  .Size = field.Size(), .Required = field.Required()});
  }
  if (defs.Count() > 0) return;
  TFieldDefs& own = TDataSet::FieldDefs();
  for (int i = 0; i < own.Count(); ++i) defs.NewItem().Assign(own[i]);
}

// Moves the primary index to the front and keeps the order of the others: A, B, P, C becomes P, A,
// B, C. EncodeDefinition relies on this, as it tests only the first definition for being primary.
// After the move the loop goes on, so a second primary further back meets the one now at 0 and is
// refused.
void TORVANETable::PutPrimaryIndexFirst() {
  TORVANEIndexDefs& defs = IndexDefs();
  for (int i = 1; i < defs.Count(); ++i) {
    if ((defs[i].Options() & ixPrimary) == 0) continue;
    if ((defs[0].Options() & ixPrimary) != 0) DatabaseError(kOnePrimaryIndex);
    // The new order is built in a separate list because Clear destroys the definitions being
    // copied.
    TORVANEIndexDefs ordered(this);
    const auto add = [&](const TORVANEIndexDef& def) {
      ordered.Add(def.Name(), def.Fields(), def.Options(), def.DescFields(), def.Compression());
    };
    add(defs[i]);
    for (int j = 0; j < defs.Count(); ++j) {
      if (j != i) add(defs[j]);
    }
    defs.InUpdate([&] {
      defs.Clear();
      for (int j = 0; j < ordered.Count(); ++j) defs.NewItem().Assign(ordered[j]);
    });
  }
}

void TORVANETable::RefuseOversizedDefinitions(const TDataDirectory& Folder) const {
  // The descriptor lists hold 1024 fields and, beside the primary and the
  // full-text index, 30 secondary indexes: longer lists are refused here.
  const TORVANEIndexDefs& indexes = *EngineIndexDefs_;
  int primaries = 0;
  for (int i = 0; i < indexes.Count(); ++i) {
    if ((indexes[i].Options() & ixPrimary) != 0) ++primaries;
  }
  // One primary at most is left out of the count. With 31 indexes, one of them primary, 30 are
  // secondary and pass; 31 without a primary are refused.
  const int secondaries = indexes.Count() - std::min(primaries, 1);
  const auto refuse = [&](std::uint16_t Code) {
    EngineErrors().RaiseError(Code, {.DatabaseName = Folder.GetLocation(), .TableName = TableName_});
  };
  if (EngineFieldDefs_->Count() > kMaxFieldCount) refuse(ORVANE_FLDLIMIT);
  if (secondaries > kMaxSecondaryIndexes) refuse(ORVANE_INDEXLIMIT);
}

TTableDefinition TORVANETable::EncodeDefinition(const TTableCreateSettings& Settings) {
  TORVANEFieldDefs& fields = FieldDefs();
  TORVANEIndexDefs& indexes = IndexDefs();
  TTableDefinition definition;
  definition.Fields.resize(static_cast<std::size_t>(fields.Count()));
  for (int i = 0; i < fields.Count(); ++i) {
    EncodeFieldDescriptor(definition.Fields[static_cast<std::size_t>(i)], fields[i]);
  }
  PutPrimaryIndexFirst();
  // The full-text entry is encoded even when the settings name no fields for it.
  EncodeIndexDescriptor(definition.TextIndex, fields,
                        {.Name = "Sys Text", .Fields = Settings.TextIndexFields, .Compression = icFull}, true);
  // Place 0 of the list belongs to the primary index. Without one, an empty descriptor takes it,
  // so that the first secondary index still lands at 1.
  if (indexes.Count() == 0 || (indexes[0].Options() & ixPrimary) == 0) definition.Indexes.emplace_back();
  for (int i = 0; i < indexes.Count(); ++i) {
    const TORVANEIndexDef& def = indexes[i];
    EncodeIndexDescriptor(definition.Indexes.emplace_back(), fields,
                          {def.Name(), def.Fields(), def.DescFields(), def.Options(), def.Compression()}, false);
  }
  TTableHeaderSettings& header = definition.Header;
  header.LocaleID = Settings.LocaleID;
  header.UserMajorVersion = Settings.UserMajorVersion;
  header.UserMinorVersion = Settings.UserMinorVersion;
  header.LastAutoIncValue = Settings.LastAutoIncValue;
  header.BlobBlockSize = Settings.BlobBlockSize;
  header.IndexPageSize = Settings.IndexPageSize;
  header.Description = ToShortString(Settings.Description);
  header.Password = ToShortString(Settings.Password);
  header.Encrypted = Settings.Encrypted;
  return definition;
}

// Shared path of CreateTable and AlterTable: finds the fields, checks the limits, numbers the
// fields, encodes the definition and hands it to Make. Checks and encoding come first, so an error
// there leaves the table's files untouched.
void TORVANETable::MakeTable(const TTableCreateSettings& Settings, bool KeepFieldNumbers,
                             const std::function<void(TDataDirectory&, TTableDefinition&)>& Make) {
  CheckInactive();
  EnsureFieldDefs();
  TDatabaseHold hold(*this, kReasonTableOperation);
  TDataDirectory& folder = *Database()->DataDirectory();
  RefuseOversizedDefinitions(folder);
  TORVANEFieldDefs& fields = FieldDefs();
  int last = 0;
  for (int i = 0; i < fields.Count(); ++i) {
    if (!KeepFieldNumbers) fields[i].SetFieldNo(0);
    // New fields are numbered after the highest number in use. When numbers are kept, 1, 3, 0
    // becomes 1, 3, 4, so existing columns keep their identity; otherwise all are set to 0 first
    // and come out as 1, 2, 3.
    last = std::max(last, fields[i].FieldNo());
  }
  for (int i = 0; i < fields.Count(); ++i) {
    if (fields[i].FieldNo() == 0) fields[i].SetFieldNo(++last);
  }
  TTableDefinition definition = EncodeDefinition(Settings);
  Make(folder, definition);
}

void TORVANETable::CreateTable(const TTableCreateSettings& Settings) {
  MakeTable(Settings, false, [&](TDataDirectory& Folder, TTableDefinition& Definition) {
    CreateTableFiles(Folder, TableName_, std::move(Definition.Header), std::move(Definition.Fields),
                     std::move(Definition.Indexes), std::move(Definition.TextIndex));
  });
  // The stop words and character sets are not passed to CreateTableFiles, so they are stored in a
  // second step, once the table exists.
  StoreTextIndexParams(Settings);
}

bool TORVANETable::AlterTable(const TTableCreateSettings& Settings, bool NoBackup) {
  bool completed = false;
  MakeTable(Settings, true, [&](TDataDirectory& Folder, TTableDefinition& Definition) {
    Definition.StopWords = Settings.TextIndexStopWords;
    Definition.SpaceChars = CharsToSet(ToShortString(Settings.TextIndexSpaceChars));
    Definition.IncludeChars = CharsToSet(ToShortString(Settings.TextIndexIncludeChars));
    // The change runs on a cursor of its own, exclusive and not opened here. The bridge is
    // declared after it and so is destroyed first.
    TEditCursor cursor(&Folder);
    cursor.SetTableName(TableName_);
    cursor.Exclusive = true;
    const TProgressBridge bridge(cursor, *this, OnAlterProgress);
    // Only an assigned handler may let records go; without one the engine
    // refuses to drop a record and changes nothing.
    if (OnDataLost) {
      cursor.OnDataLost = [this](TDataLostCause Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
        OnDataLost(*this, Cause, std::string(Context), Continue, StopAsking);
      };
    }
    completed = ::orvane::AlterTable(cursor, std::move(Definition), NoBackup).Completed;
  });
  return completed;
}

void TORVANETable::StoreTextIndexParams(const TTableCreateSettings& Settings) {
  const TCharSet space = CharsToSet(ToShortString(Settings.TextIndexSpaceChars));
  const TCharSet include = CharsToSet(ToShortString(Settings.TextIndexIncludeChars));
  // With nothing given, the new table keeps its own settings and is not opened. A list of stop
  // words that is given but empty does count as given.
  if (!Settings.TextIndexStopWords && space == TCharSet{} && include == TCharSet{}) return;
  WithCursor(true, true, [&](TEditCursor& Cursor) {
    TLocaleStringList words;
    words.SetLocale(Cursor.GetLocaleID());
    // The engine call takes all three values together, so each one not given is filled in from the
    // table's current setting. Giving only space characters thus leaves the stop words and include
    // characters as they were.
    for (const std::string& word : Settings.TextIndexStopWords ? *Settings.TextIndexStopWords
                                                               : Cursor.GetTextIndexStopWords().Items()) {
      words.Add(word);
    }
    Cursor.SetTextIndexParams(&words, space == TCharSet{} ? Cursor.GetTextIndexSpaceChars() : space,
                              include == TCharSet{} ? Cursor.GetTextIndexIncludeChars() : include);
  });
}

}  // namespace orvane
