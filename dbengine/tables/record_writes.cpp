// Record insert, change and delete of TEditCursor (contract in edit_cursor.h).
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/quietly.h"
#include "dbengine/core/records.h"
#include "dbengine/tables/batched_key_removal.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/index_bulk_build.h"
#include "dbengine/tables/index_keeper.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_folder.h"
#include "dbengine/tables/write_journal.h"

namespace orvane {

namespace {

constexpr std::int32_t kLastCounterValue = std::numeric_limits<std::int32_t>::max();

// False only when the key Index makes of Record is certainly the one it makes
// of Old: every byte a key is built from is equal in both (each key field's
// null byte and value area, the record ID a key field or a non-unique key's
// tail takes).  Other special fields count as changed.
bool KeyMayDiffer(TSharedTable& Table, const TIndexDescriptor& Index, const std::uint8_t* Record,
                  const std::uint8_t* Old) {
  const bool sameID = TTableCursor::GetRecordID(Record) == TTableCursor::GetRecordID(Old);
  if (!Index.Unique && !sameID) return true;
  for (int k = 0; k < Index.FieldCount; ++k) {
    const std::int16_t number = Index.FieldNumbers[static_cast<std::size_t>(k)];
    if (number == kRecordIDFieldNo) {
      if (!sameID) return true;
      continue;
    }
    const TFieldDescriptor* field = number < 0 ? nullptr : Table.FindFieldDef(number);
    if (field == nullptr) return true;
    if (std::memcmp(Record + field->Offset, Old + field->Offset, 1u + field->PhysicalSize) != 0) return true;
  }
  return false;
}

// True when Deferred holds every index of the Count the table has and checks
// the unique ones itself: no key of a new record is looked for in a tree.
bool DeferralChecksEveryKey(const TDeferredIndexKeys* Deferred, int Count) {
  return Deferred != nullptr && Deferred->ChecksUnique() && Deferred->HoldsFirst(Count);
}

// Bit i set: KeyMayDiffer for index i of the Count the table has.
std::uint64_t KeysMayDiffer(TSharedTable& Table, int Count, const std::uint8_t* Record, const std::uint8_t* Old) {
  ORVANE_CHECK(Count <= 64, "every index has a bit");
  std::uint64_t bits = 0;
  for (int i = 0; i < Count; ++i) {
    if (KeyMayDiffer(Table, Table.GetIndexFile()->GetIndexDescriptor(i), Record, Old)) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

// False when the table's text index names no field: its records then have
// no words to keep, and TextIndexFields need not be worked out.
bool TextIndexNamesFields(TSharedTable& Table) {
  const TIndexDescriptor* index = Table.GetIndexDescriptor(kTextIndexSlot);
  return index != nullptr && index->FieldCount > 0;
}

}  // namespace

TEditCursor::TEditCursor(TTableFolder* Directory) : TNavigableCursor(Directory) {}

TEditCursor::~TEditCursor() {
  Quietly([&] { FreeAllBlobs(true); });
}

void TEditCursor::CheckWritable() const {
  if (ReadOnly || ReadOnlyFile()) RaiseError(ORVANE_OSEACCES);
}

void TEditCursor::CheckExclusive() const {
  if (!Exclusive) RaiseError(ORVANE_NEEDEXCLACCESS);
}

bool TEditCursor::TriggerHandlersRun() {
  if (NoTriggers || GetDirectory() == nullptr) return false;
  const TEngineHooks& hooks = GetDirectory()->Engine().Hooks();
  return hooks.OnTrigger || hooks.OnTriggerError;
}

bool TEditCursor::Optimistic() const {
  const TTableSession* session = GetTableSession();
  return session != nullptr && session->LockProtocol() == TLockProtocol::lpOptimistic;
}

int TEditCursor::IndexCount() { return 1 + GetTable()->GetIndexFile()->GetIndexCount(); }

// The hash covers the record as stored: computed fields behind it in the
// cursor's buffers do not count.
TMD5Digest TEditCursor::ComputeRecordHash(const std::uint8_t* Record) {
  const std::size_t size = GetTable()->GetDataFile()->GetRecordSize();
  TMD5Digest digest{};
  if (GetBlobFieldCount() == 0 && !ResultCursor) {
    MD5DigestBuffer(Record + kRecordHeaderSize, size - kRecordHeaderSize, digest);
    return digest;
  }
  // BLOB references change whenever a value is rewritten: only the other
  // fields, each with its null byte, count.  In a result table equal values
  // hash equal: a text counts up to its terminator, the bytes after it zero,
  // and hidden columns not at all.
  std::uint8_t* copy = HashRecord();
  std::memset(copy, 0, size);
  const int count = GetTable()->GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    if (field.DataType == dtBlob || (ResultCursor && field.Hidden)) continue;
    std::size_t end = std::min<std::size_t>(field.Offset + 1u + field.PhysicalSize, size);
    if (field.Offset >= end) continue;
    if (ResultCursor && field.DataType == dtString) {
      const auto* text = reinterpret_cast<const char*>(Record + field.Offset + 1);
      end = field.Offset + 1u + ::strnlen(text, end - field.Offset - 1u);
    }
    std::memcpy(copy + field.Offset, Record + field.Offset, end - field.Offset);
  }
  MD5DigestBuffer(copy + kRecordHeaderSize, size - kRecordHeaderSize, digest);
  return digest;
}

void TEditCursor::ComputeRecordHashes(const std::uint8_t* const* Records, std::size_t Count, TMD5Digest* Digests) {
  const std::size_t size = GetTable()->GetDataFile()->GetRecordSize();
  if (GetBlobFieldCount() != 0 || ResultCursor) {
    for (std::size_t i = 0; i < Count; ++i) Digests[i] = ComputeRecordHash(Records[i]);
    return;
  }
  constexpr std::size_t kGroup = 16;
  const std::uint8_t* fields[kGroup];
  for (std::size_t first = 0; first < Count; first += kGroup) {
    const std::size_t count = std::min(kGroup, Count - first);
    for (std::size_t i = 0; i < count; ++i) fields[i] = Records[first + i] + kRecordHeaderSize;
    MD5DigestBuffers(fields, count, size - kRecordHeaderSize, Digests + first);
  }
}

// ---- edits ------------------------------------------------------------------------------------

std::uint16_t TEditCursor::StartEdit(std::uint8_t* Buffer) {
  return Operation([&] { return BeginEdit(Buffer); });
}

std::uint16_t TEditCursor::BeginEdit(std::uint8_t* Buffer) {
  const std::size_t size = GetRecordSize();
  const TMD5Digest callerHash = GetRecordHash(Buffer);
  std::memcpy(SavedRecord(), CurrentRecord(), size);
  if (Optimistic()) {
    if (!DigestsEqual(callerHash, GetRecordHash(SavedRecord())) ||
        GetRecordStatus(SavedRecord()) == kRecordDeleted) {
      RaiseError(ORVANE_KEYORRECDELETED);
    }
  } else {
    // Caught up with other sessions under the read mark, the cursor's slot
    // is the current record's.
    ReadLockTable();
    const std::int32_t recNo = CurrentSlot();
    if (recNo == 0) return GetCurrentRecord(Buffer, false);
    LockRecord(recNo);
    const bool keepsLock = !Exclusive && !ReadOnlyFile();
    try {
      // Waiting for the lock lets others change the table; a record that is
      // no longer in the slot locked was deleted meanwhile.  The image read
      // before serves while nothing has changed the data file since.
      ReloadCurrentRecord();
      if (!Exclusive && (CurrentSlot() != recNo ||
                         !DigestsEqual(callerHash, GetRecordHash(CurrentRecord())) ||
                         GetRecordStatus(CurrentRecord()) == kRecordDeleted)) {
        RaiseError(ORVANE_KEYORRECDELETED);
      }
    } catch (...) {
      if (keepsLock) Quietly([&] { UnlockRecord(recNo); });
      throw;
    }
    EditLocked_ = keepsLock;
    std::memcpy(SavedRecord(), CurrentRecord(), size);
    // Loaded under the read mark after the lock: unless the table moved
    // since this cursor last caught up with it, the record is what a fresh
    // read would give.
    if (!HasTableChanged() && !ViewNeedsRefresh()) {
      const std::uint16_t status = CopyOut(CurrentRecordStatus(), Buffer);
      if constexpr (kEngineChecks) {
        std::vector<std::uint8_t> fresh(size);
        ORVANE_CHECK(GetCurrentRecord(fresh.data(), false) == status &&
                         std::memcmp(fresh.data(), Buffer, size) == 0,
                     "an edit hands out the record a fresh read gives");
      }
      return status;
    }
  }
  return GetCurrentRecord(Buffer, false);
}

void TEditCursor::CancelRecord() {
  Operation([&] {
    // The record's unposted BLOB values go with it: no later write may pick
    // them up.
    FreeUnpostedBlobs();
    if (EditLocked_) {
      EditLocked_ = false;
      const std::int32_t recNo = GetRecordNumber(SavedRecord());
      if (recNo > 0) UnlockRecord(recNo);
    }
    std::memset(SavedRecord(), 0, GetRecordSize());
  });
}

std::int32_t TEditCursor::KeptRecordLock() const {
  return EditLocked_ && GetRecordSize() > 0 ? GetRecordNumber(SavedRecord()) : 0;
}

std::uint16_t TEditCursor::CloneCurrentRecord(std::uint8_t* Buffer) {
  return Operation([&] { return CloneInto(Buffer); });
}

std::uint16_t TEditCursor::CloneInto(std::uint8_t* Buffer) {
  std::vector<std::uint8_t> current(GetRecordSize());
  const std::uint16_t status = GetCurrentRecord(current.data(), false);
  if (status != 0) return ORVANE_NOCURRREC;
  std::memset(Buffer, 0, GetRecordSize());
  const int count = GetTable()->GetFieldCount();
  std::vector<std::uint8_t> value;
  for (int i = 1; i <= count; ++i) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    bool isNull = true;
    GetPhysicalField(i, current.data(), isNull, nullptr);
    if (isNull || IsAutoInc(field)) continue;
    if (field.DataType == dtBlob) {
      const std::uint32_t size = OpenBlob(i, current.data(), kBlobModeRead, true, true);
      value.resize(size);
      GetBlob(i, current.data(), 0, value.data(), size, true);
      FreeBlob(i, current.data(), true);
      OpenBlob(i, Buffer, kBlobModeWrite, true, false);
      PutBlob(i, Buffer, 0, value.data(), size, true);
      continue;
    }
    std::memcpy(Buffer + field.Offset, current.data() + field.Offset, 1u + field.PhysicalSize);
  }
  return 0;
}

// ---- shared parts of a write ------------------------------------------------------------------

void TEditCursor::CheckUniqueKeys(const std::uint8_t* Record, const std::uint8_t* OldRecord,
                                  std::uint64_t KeysMayDiffer) {
  const int count = IndexCount();
  UniqueDescents_.resize(static_cast<std::size_t>(count));
  if (DeferralChecksEveryKey(DeferredKeys_, count)) {
    // Every index is deferred, the unique ones checked by the deferral.
    for (TKeyDescent& descent : UniqueDescents_) descent.Levels = 0;
    return;
  }
  TIndexKeeper keep(*this);
  // Not zeroed: BuildKey clears and fills the bytes each index uses (as in
  // every key buffer of the writes below, built once per record and index).
  TKeyBuffer key;
  TKeyBuffer oldKey;
  for (int i = 0; i < count; ++i) {
    TKeyDescent& descent = UniqueDescents_[static_cast<std::size_t>(i)];
    descent.Levels = 0;
    const TIndexDescriptor& index = GetTable()->GetIndexFile()->GetIndexDescriptor(i);
    if (!index.Unique) continue;
    if (DeferredKeys_ != nullptr && DeferredKeys_->Holds(i)) {
      // The deferral checks the keys it holds when it builds the tree.
      ORVANE_CHECK(DeferredKeys_->ChecksUnique(), "a deferred unique index is checked by the deferral alone");
      continue;
    }
    // A record keeping its key needs neither an index switch nor a search.
    if (OldRecord != nullptr && (KeysMayDiffer >> i & 1u) == 0) continue;
    SetCurrentIndex(i);
    BuildKey(Record, key.data());
    if (OldRecord != nullptr) {
      BuildKey(OldRecord, oldKey.data());
      if (CompareKeys(key.data(), oldKey.data(), GetKeyLength()) == 0) continue;
    }
    TIndexTree tree(*this);
    if (tree.KeyExists(key.data(), &descent)) tree.RaiseDuplicateKey();
  }
}

void TEditCursor::InsertKeys(const std::uint8_t* Record, std::int32_t Slot) {
  const int count = IndexCount();
  if (DeferredKeys_ != nullptr && DeferredKeys_->HoldsFirst(count)) {
    // Every key is only kept: no index switch per record.
    DeferredKeys_->AddRecord(*this, Record, Slot);
    return;
  }
  TIndexKeeper keep(*this);
  TKeyBuffer key;
  for (int i = 0; i < count; ++i) {
    SetCurrentIndex(i);
    BuildKey(Record, key.data());
    if (DeferredKeys_ != nullptr && DeferredKeys_->Holds(i)) {
      DeferredKeys_->Add(*this, i, key.data(), Slot);
    } else {
      const auto index = static_cast<std::size_t>(i);
      TKeyDescent* guess = index < UniqueDescents_.size() ? &UniqueDescents_[index] : nullptr;
      TIndexTree(*this).InsertKey(key.data(), Slot, guess);
      if (guess != nullptr) guess->Levels = 0;  // noted for this record only
    }
  }
}

void TEditCursor::ReadStoredRecord(std::int32_t Slot, std::vector<std::uint8_t>& Image) {
  TRecord* record = nullptr;
  if (!ReadRecord(Slot, false, 0, true, record) && !ReadRecord(Slot, false, 0, true, record)) {
    RaiseError(ORVANE_FILECORRUPT);
  }
  const std::size_t size = GetRecordSize();
  Image.assign(record->Data(), record->Data() + std::min(size, record->Size()));
  ReleaseRecord(record);
  Image.resize(size);
}

void TEditCursor::WriteRecordImage(std::int32_t Slot, const std::uint8_t* Record, bool Allocate) {
  if (Allocate && AppendRecordImage(Slot, Record, GetRecordSize())) return;
  TRecord* record = nullptr;
  bool got = false;
  for (int attempt = 0; attempt < 3 && !got; ++attempt) {
    got = Allocate ? AllocateRecord(record) : ReadRecord(Slot, false, 0, false, record);
  }
  if (!got) RaiseError(ORVANE_FILECORRUPT);
  if (record->Number != Slot) {
    ReleaseRecord(record);
    RaiseError(ORVANE_FILECORRUPT);
  }
  std::memcpy(record->Data(), Record, std::min<std::size_t>(GetRecordSize(), record->Size()));
  record->Modified = true;
  ReleaseRecord(record);
}

bool TEditCursor::WriteBlobsOf(std::uint8_t* Record, TWriteJournal* Journal) {
  if (GetBlobFieldCount() == 0) return false;
  SaveBlobStates(Record);
  if (Journal != nullptr) KeepBlobUnits(*Journal, Record);
  AssignBlobStamps(Record);
  const bool written = WriteModifiedBlobs(Record);
  PutBlobRefs(Record);
  return written;
}

void TEditCursor::RunAttempts(int BeforeKind, int ErrorKind, std::uint8_t* Buffer,
                              const std::function<void()>& Attempt) {
  // Record-view openings of the old record made for trigger handlers.
  const auto releaseRecordViews = [&] {
    if (BeforeKind != 0 && GetBlobFieldCount() > 0) {
      Quietly([&] { ReleaseRecordBlobs(SavedRecord(), true); });
    }
  };
  if (!TriggerHandlersRun()) {
    // No handler to call: the loop is one attempt, whose error goes up as
    // the loop below raises it.
    try {
      Attempt();
    } catch (const EORVANEEngineError&) {
      if (!NoTriggers && GetDirectory() != nullptr) releaseRecordViews();
      throw;
    }
    return;
  }
  TDataEngine* engine = &GetDirectory()->Engine();
  static const std::string kNoFolder;
  const std::string& folder = GetDirectory() != nullptr ? GetDirectory()->Folder() : kNoFolder;
  while (true) {
    TTriggerErrorAction action = TTriggerErrorAction::Fail;
    const std::int64_t recNo = BeforeKind == 0 ? 0 : CurrentSlot();
    if (!NoTriggers && engine != nullptr) {
      engine->DoTrigger(static_cast<TTriggerKind>(BeforeKind), GetSession(), SavedRecord(), Buffer,
                        recNo, this, folder);
    }
    try {
      Attempt();
      if (!NoTriggers && engine != nullptr) {
        engine->DoTrigger(static_cast<TTriggerKind>(BeforeKind + 1), GetSession(), SavedRecord(),
                          CurrentRecord(), GetRecordNumber(CurrentRecord()), this, folder);
      }
      return;
    } catch (const EORVANEEngineError& error) {
      if (NoTriggers || engine == nullptr) throw;
      releaseRecordViews();
      engine->DoTriggerError(static_cast<TTriggerErrorKind>(ErrorKind), GetSession(), action, error,
                             SavedRecord(), Buffer, recNo, this, folder);
      if (action == TTriggerErrorAction::Fail) throw;
      if (action == TTriggerErrorAction::Abort) throw TEngineAbort();
    }
  }
}

void TEditCursor::UpdateViewAfterWrite(std::int32_t /*Slot*/, const std::uint8_t* /*Old*/,
                                       bool /*Deleted*/) {
  RefreshView();
}

void TEditCursor::StandOnCurrentRecord(std::int32_t Slot, const std::uint8_t* Old, bool Deleted) {
  UpdateViewAfterWrite(Slot, Old, Deleted);
  if (IsOpen() && IsPhysicalOrder()) {
    // The written record's slot, or the nearest visible one when it left the view.
    GivenKey_.File = nullptr;
    SetToPhysicalBookmark(Slot);
    LoadCurrentRecord(0);
    return;
  }
  if (!IndexOrder() || ViewEmpty()) {
    ClearPosition();
    return;
  }
  TKeyBuffer key;  // BuildKey fills the key length
  BuildKey(CurrentRecord(), key.data());
  SearchKey(key.data(), true, true);
  LoadCurrentRecord(0);
}

// ---- append -----------------------------------------------------------------------------------

bool TEditCursor::BeginWrite() {
  TSharedTable& table = *GetTable();
  if (table.GetInTransaction()) {
    CheckRefresh();
    return true;
  }
  WriteLockTable();
  table.FlushBuffers({});
  return false;
}

void TEditCursor::CommitWrite(TWriteJournal& Journal, bool InTransaction, bool IndexChanged,
                              bool BlobsChanged) {
  if (InTransaction) {
    GetTable()->FlushBuffers(
        {.Headers = {.Data = true, .Index = IndexChanged, .Blob = BlobsChanged}});
  } else {
    Journal.Commit({.Data = true, .Index = IndexChanged, .Blob = BlobsChanged});
  }
}

void TEditCursor::AbandonWrite(TWriteJournal& Journal, bool Changed, bool InTransaction, bool SlotLocked,
                               std::int32_t Slot) {
  if (Changed && !InTransaction) {
    Journal.Abandon();
    RestoreBlobStates();
  }
  FreeAllBlobs(false);
  if (SlotLocked) {
    Quietly([&] { UnlockRecord(Slot); });
  }
  if (!InTransaction) WriteUnlockTable();
}

template <class F>
bool TEditCursor::AppendInBracket(TNewRecordWrite& Write, const F& Body) {
  CheckWritable();
  const std::size_t size = GetRecordSize();
  std::memset(SavedRecord(), 0, size);
  const bool inTransaction = BeginWrite();
  TWriteJournal journal(*GetTable());
  try {
    TIndexKeeper keep(*this);
    Body(inTransaction, journal);
  } catch (...) {
    AbandonWrite(journal, Write.Changed, inTransaction, Write.SlotLocked, Write.Slot);
    std::memset(SavedRecord(), 0, size);
    throw;
  }
  return inTransaction;
}

void TEditCursor::AppendRecord(std::uint8_t* Buffer, const TAppendOptions& Options) {
  // Without handlers Buffer stays as given: Hash holds for it throughout.
  const TMD5Digest* Hash = Options.Hash;
  if (Hash != nullptr && TriggerHandlersRun()) Hash = nullptr;
  const TNewRecordChoices choices{.KeepLink = Options.KeepLink, .KeepAutoInc = Options.KeepAutoInc,
                                  .SkipUniqueCheck = Options.SkipUniqueCheck, .ComputeHash = Options.ComputeHash};
  RunTriggerLoop(0, 0, Buffer, [&] {
    TNewRecordWrite write;
    const bool inTransaction = AppendInBracket(write, [&](bool InTransaction, TWriteJournal& Journal) {
      WriteNewRecord(Buffer, choices, Hash, InTransaction, Journal, write);
    });
    if (write.SlotLocked) UnlockRecord(write.Slot);
    if (!inTransaction) WriteUnlockTable();
    if (Options.Reposition) StandOnCurrentRecord(write.Slot, nullptr, false);
  });
}

void TEditCursor::AppendRecords(std::uint8_t* const* Rows, std::size_t Count, const TMD5Digest* Hashes,
                                std::size_t& Appended) {
  Appended = 0;
  if (Count == 0) return;
  if (TriggerHandlersRun() || !GetTable()->GetInTransaction()) {
    for (; Appended < Count; ++Appended) {
      AppendRecord(Rows[Appended], {.Hash = Hashes != nullptr ? &Hashes[Appended] : nullptr});
    }
    return;
  }
  const bool noBlobs = GetBlobFieldCount() == 0;
  const TNewRecordChoices choices{.ComputeHash = true,
                                  .LockToTransactionEnd = true,
                                  .MarksLeftToRun = noBlobs,
                                  .BuiltInBuffer = noBlobs};
  Operation([&] {
    // Room for the whole run is checked once where it fits.
    const TAppendRun run(*GetTable()->GetDataFile(), static_cast<std::int64_t>(Count));
    TNewRecordWrite write;
    AppendInBracket(write, [&](bool InTransaction, TWriteJournal& Journal) {
      // The run catches up with the table once: each record saves the change
      // counters it leaves, and inside the transaction nothing else moves them.
      if (HasTableChanged()) CatchUpWithTable();
      // Between the records of the run nothing reads the change marks or
      // the current record: they are made after the last record in, or the
      // one that failed.
      const auto leaveRun = [&] {
        if (choices.BuiltInBuffer && Appended > 0) std::memcpy(CurrentRecord(), Rows[Appended - 1], GetRecordSize());
        if (choices.MarksLeftToRun) MarkRecordsWritten(Appended);
      };
      try {
        for (; Appended < Count; ++Appended) {
          write = {};
          WriteNewRecord(Rows[Appended], choices, Hashes != nullptr ? &Hashes[Appended] : nullptr, InTransaction,
                         Journal, write);
        }
      } catch (...) {
        leaveRun();
        throw;
      }
      leaveRun();
    });
  });
}

void TEditCursor::MarkRecordsWritten(std::size_t Records) { MarkRecordsWritten(Records, Records); }

void TEditCursor::MarkRecordsWritten(std::size_t Records, std::size_t KeysChanged) {
  if (Records == 0) return;
  // CommitWrite's marks in a transaction, once per record (the index's once
  // per record whose keys changed).
  TSharedTable& table = *GetTable();
  ORVANE_CHECK(table.GetInTransaction(), "a run's records leave their change marks in a transaction only");
  if (!table.ReadOnly) {
    TDataFile& data = *table.GetDataFile();
    TIndexFile& index = *table.GetIndexFile();
    if (data.Opened) data.MarkHeaderChanged(static_cast<std::uint32_t>(Records));
    if (index.Opened) index.MarkHeaderChanged(static_cast<std::uint32_t>(std::min(Records, KeysChanged)));
  }
  SaveChangeCounters();
}

void TEditCursor::WriteNewRecord(std::uint8_t* Buffer, const TNewRecordChoices& Choices, const TMD5Digest* Hash,
                                 bool InTransaction, TWriteJournal& Journal, TNewRecordWrite& Write) {
  const std::size_t size = GetRecordSize();
  TDataFile& data = *GetTable()->GetDataFile();
  Write.Slot = GetFreeRecordNumber();
  if (Choices.LockToTransactionEnd) {
    LockNewRecordToTransactionEnd(Write.Slot);  // nothing to let go on failure
  } else {
    LockRecord(Write.Slot);
    Write.SlotLocked = true;
  }
  const std::int32_t slot = Write.Slot;

  std::uint8_t* build = Choices.BuiltInBuffer ? Buffer : BuildRecord();
  if (build != Buffer) std::memcpy(build, Buffer, size);
  SetRecordStatus(build, kRecordLive);
  if (!Choices.KeepLink) SetRecordNumber(build, 0);

  std::int32_t largestAutoInc = data.GetLastAutoIncValue();
  std::optional<std::int32_t> recordAutoInc;  // the record's largest
  bool drawn = false;  // past its header, build differs from Buffer by drawn values only
  for (const int i : data.AutoIncFieldPositions()) {
    const TFieldDescriptor& field = GetPhysicalFieldDef(i);
    bool isNull = true;
    std::int32_t value = 0;
    GetPhysicalField(i, build, isNull, &value);
    if (isNull && !Choices.KeepAutoInc) {
      if (data.GetLastAutoIncValue() == kLastCounterValue) RaiseError(ORVANE_TABLEFULL, field.Name);
      value = data.GetLastAutoIncValue() + 1;
      PutPhysicalField(i, build, false, &value);
      isNull = false;
      drawn = true;
    }
    if (isNull) continue;
    largestAutoInc = std::max(largestAutoInc, value);
    recordAutoInc = std::max(recordAutoInc.value_or(value), value);
  }
  if (HasConstraints()) CheckConstraints(build);
  if (!KeepRecordID) {
    if (data.GetLastRecordID() == kLastCounterValue) RaiseError(ORVANE_TABLEFULL);
    SetRecordID(build, data.GetLastRecordID() + 1);
  }
  if (Choices.ComputeHash) SetRecordHash(build, Hash != nullptr && !drawn ? *Hash : ComputeRecordHash(build));
  // With every key deferred there is nothing to check: the descents the
  // check would clear are guesses that an insert checks before it follows.
  if (!Choices.SkipUniqueCheck && !DeferralChecksEveryKey(DeferredKeys_, IndexCount())) {
    CheckUniqueKeys(build, nullptr, 0);
  }
  const TRecordTexts texts = TextIndexNamesFields(*GetTable()) ? PendingRecordTexts(build) : TRecordTexts{};

  // Every check has passed: from here on the files change.
  if (!InTransaction) Journal.Begin();
  Write.Changed = true;
  const bool blobsWritten = WriteBlobsOf(build, InTransaction ? nullptr : &Journal);
  WriteRecordImage(slot, build, true);
  data.IncRecordCount();
  if (largestAutoInc > data.GetLastAutoIncValue()) data.SetLastAutoIncValue(largestAutoInc);
  if (GetRecordID(build) > data.GetLastRecordID()) data.SetLastRecordID(GetRecordID(build));
  InsertKeys(build, slot);
  if (!texts.empty()) InsertRecordTextWords(texts, GetRecordID(build), slot);
  if (Choices.MarksLeftToRun) {
    ORVANE_CHECK(InTransaction && !blobsWritten, "a record leaves its change marks to a run in a transaction");
  } else {
    CommitWrite(Journal, InTransaction, true, blobsWritten);
    SaveChangeCounters();
  }
  if (recordAutoInc && !ResultCursor) GetTableSession()->KeepLastAutoIncValue(*recordAutoInc);
  FreeAllBlobs(true);
  if (!Choices.BuiltInBuffer) {
    std::memcpy(CurrentRecord(), build, size);
    SetRecordNumber(CurrentRecord(), slot);
    std::memcpy(Buffer, build, size);
  }
  SetRecordNumber(Buffer, slot);
}

// ---- modify -----------------------------------------------------------------------------------

void TEditCursor::ModifyRecord(std::uint8_t* Buffer, const TModifyOptions& Options) {
  // Without handlers Buffer stays as given: Hash holds for it throughout.
  TModifyOptions write = Options;
  if (write.Hash != nullptr && TriggerHandlersRun()) write.Hash = nullptr;
  RunTriggerLoop(2, 1, Buffer, [&] { WriteChangedRecord(Buffer, write, false); });
}

bool TEditCursor::WriteChangedRecord(std::uint8_t* Buffer, const TModifyOptions& Options, bool MarksLeftToRun) {
  CheckWritable();
  const std::size_t size = GetRecordSize();
  TSharedTable& table = *GetTable();
  TDataFile& data = *table.GetDataFile();
  const bool inTransaction = BeginWrite();
  const std::int32_t slot = GetRecordNumber(SavedRecord()) != 0 ? GetRecordNumber(SavedRecord())
                                                                 : CurrentSlot();
  TWriteJournal journal(table);
  bool lockedHere = false;
  bool changed = false;
  bool keyChanged = false;
  std::vector<std::uint8_t>& old = OldRecord_;
  try {
    TIndexKeeper keep(*this);
    if (slot == 0) RaiseError(ORVANE_NOCURRREC);
    // The record as it is on disk now: the image this cursor loaded of the
    // slot while it stands and holds no computed values, else a read.
    if (LoadedImageStands(slot) && !HasComputedFields()) {
      old.assign(CurrentRecord(), CurrentRecord() + size);
    } else {
      ReadStoredRecord(slot, old);
    }
    if constexpr (kEngineChecks) {
      std::vector<std::uint8_t> stored;
      ReadStoredRecord(slot, stored);
      ORVANE_CHECK(stored == old, "a modify starts from the record as it is stored");
    }
    if (Optimistic() && !Exclusive) {
      if (!DigestsEqual(GetRecordHash(SavedRecord()), GetRecordHash(old.data())) ||
          GetRecordStatus(old.data()) == kRecordDeleted) {
        RaiseError(ORVANE_KEYORRECDELETED);
      }
      LockRecord(slot);
      lockedHere = true;
    }
    if (GetRecordStatus(old.data()) == kRecordDeleted) RaiseError(ORVANE_KEYORRECDELETED);

    std::uint8_t* build = BuildRecord();
    std::memcpy(build, Buffer, size);
    std::memcpy(build, old.data(), kRecordHeaderSize);
    if (KeepRecordID) SetRecordID(build, GetRecordID(Buffer));
    // BLOB fields without an open handle take their reference and stamp
    // from the record as it is now: another cursor may have rewritten them.
    const int fieldCount = GetBlobFieldCount() > 0 ? table.GetFieldCount() : 0;
    for (int i = 1; i <= fieldCount; ++i) {
      const TFieldDescriptor& field = GetPhysicalFieldDef(i);
      if (field.DataType != dtBlob) continue;
      const auto reference =
          static_cast<std::int32_t>(LoadLE32(build + field.Offset + blob_area::FirstBlock));
      if (reference < 0 && FindHandle(reference) != nullptr) continue;
      std::memcpy(build + field.Offset, old.data() + field.Offset, 1u + field.PhysicalSize);
    }
    if (HasConstraints()) CheckConstraints(build);
    const bool given = Options.Hash != nullptr && std::memcmp(build + kRecordHeaderSize, Buffer + kRecordHeaderSize,
                                                      size - kRecordHeaderSize) == 0;
    SetRecordHash(build, given ? *Options.Hash : ComputeRecordHash(build));
    // Worked out once for the unique check and the key updates: no key holds
    // a BLOB field, so the BLOB writes between them leave the bits standing.
    const int indexCount = IndexCount();
    const std::uint64_t keysMayDiffer = KeysMayDiffer(table, indexCount, build, old.data());
    // A record keeping every key has none to look for in a unique index.
    if (!Options.SkipUniqueCheck && keysMayDiffer != 0) CheckUniqueKeys(build, old.data(), keysMayDiffer);
    const std::int32_t oldRecordID = GetRecordID(old.data());
    // A table without text index fields has no word keys to keep.
    const bool textIndexed = TextIndexNamesFields(table) && !TextIndexFields().empty();
    TRecordTexts newTexts = textIndexed ? PendingRecordTexts(build) : TRecordTexts{};
    const TRecordTexts oldTexts =
        textIndexed ? ReplacedRecordTexts(old.data(), slot, GetRecordID(build) != oldRecordID, newTexts)
                    : TRecordTexts{};

    if (!inTransaction) journal.Begin();
    changed = true;
    const bool blobsWritten = WriteBlobsOf(build, inTransaction ? nullptr : &journal);
    WriteRecordImage(slot, build, false);
    if (GetRecordID(build) > data.GetLastRecordID()) data.SetLastRecordID(GetRecordID(build));
    // Values given to auto-increment fields raise the table's last value,
    // so that later inserts never repeat them.
    for (const int i : data.AutoIncFieldPositions()) {
      bool isNull = true;
      std::int32_t value = 0;
      GetPhysicalField(i, build, isNull, &value);
      if (!isNull && value > data.GetLastAutoIncValue()) data.SetLastAutoIncValue(value);
    }
    {
      TKeyBuffer oldKey;
      TKeyBuffer newKey;
      for (int i = 0; i < indexCount; ++i) {
        if ((keysMayDiffer >> i & 1u) == 0) continue;
        SetCurrentIndex(i);
        BuildKey(old.data(), oldKey.data());
        BuildKey(build, newKey.data());
        if (std::memcmp(oldKey.data(), newKey.data(), GetKeyLength()) == 0) continue;
        TIndexTree(*this).UpdateKey(oldKey.data(), newKey.data(), slot);
        keyChanged = true;
      }
    }
    if (textIndexed) {
      keyChanged = UpdateRecordTextWords(newTexts, oldTexts, GetRecordID(build), oldRecordID,
                                         slot) ||
                   keyChanged;
    }
    if (MarksLeftToRun) {
      ORVANE_CHECK(inTransaction && !blobsWritten, "a record leaves its change marks to a run in a transaction");
    } else {
      CommitWrite(journal, inTransaction, keyChanged, blobsWritten);
      SaveChangeCounters();
    }
    FreeAllBlobs(true);
    std::memcpy(CurrentRecord(), build, size);
    SetRecordNumber(CurrentRecord(), slot);
    std::memcpy(Buffer, build, size);
    SetRecordNumber(Buffer, slot);
  } catch (...) {
    AbandonWrite(journal, changed, inTransaction, lockedHere, slot);
    throw;
  }
  if (lockedHere) UnlockRecord(slot);
  if (EditLocked_ && Options.Unlock) {
    EditLocked_ = false;
    UnlockRecord(slot);
  }
  if (!inTransaction) WriteUnlockTable();
  std::memset(SavedRecord(), 0, size);
  if (Options.Reposition) StandOnCurrentRecord(slot, old.data(), false);
  return keyChanged;
}

// ---- delete -----------------------------------------------------------------------------------

void TEditCursor::DeleteRecord(std::uint8_t* Buffer, bool Reposition) {
  RunTriggerLoop(4, 3, Buffer, [&] {
    CheckWritable();
    const std::size_t size = GetRecordSize();
    TSharedTable& table = *GetTable();
    TDataFile& data = *table.GetDataFile();
    const bool inTransaction = BeginWrite();
    // The record's unit stays pinned from this read to its release below.
    TRecordHold unit(*this, LoadCurrentRecordHeld());
    std::memcpy(SavedRecord(), CurrentRecord(), size);
    const std::int32_t slot = CurrentSlot();
    TWriteJournal journal(table);
    bool lockedHere = false;
    bool changed = false;
    try {
      TIndexKeeper keep(*this);
      if (slot == 0) RaiseError(ORVANE_NOCURRREC);
      if (!Exclusive && (!DigestsEqual(GetRecordHash(Buffer), GetRecordHash(CurrentRecord())) ||
                         GetRecordStatus(CurrentRecord()) == kRecordDeleted)) {
        RaiseError(ORVANE_KEYORRECDELETED);
      }
      if (!EditLocked_) {
        LockRecord(slot);
        lockedHere = true;
      }
      std::vector<std::uint8_t>& old = OldRecord_;
      old.assign(CurrentRecord(), CurrentRecord() + size);
      const bool textIndexed = !TextIndexFields().empty();
      const TRecordTexts texts = textIndexed ? StoredRecordTexts(old.data(), slot, true) : TRecordTexts{};

      if (!inTransaction) journal.Begin();
      changed = true;
      if (KeyRemovals_ != nullptr && !textIndexed) {
        KeyRemovals_->AddRecord(old.data());
      } else {
        TKeyBuffer key;
        const int count = IndexCount();
        RemovalDescents_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          SetCurrentIndex(i);
          BuildKey(old.data(), key.data());
          TIndexTree(*this).DeleteKey(key.data(), &RemovalDescents_[static_cast<std::size_t>(i)]);
        }
      }
      if (textIndexed) DeleteRecordTextWords(texts, GetRecordID(old.data()));
      data.DecRecordCount();
      bool blobsWritten = false;
      if (GetBlobFieldCount() > 0) {
        std::uint8_t* build = BuildRecord();
        std::memcpy(build, old.data(), size);
        // Handles of this cursor on the record are dropped: the values go.
        FreeAllBlobs(true);
        EmptyRecordBlobs(build);
        blobsWritten = WriteBlobsOf(build, inTransaction ? nullptr : &journal);
        FreeAllBlobs(true);
      }
      TRecord* record = unit.release();
      if (record == nullptr && !ReadRecord(slot, false, 0, false, record) &&
          !ReadRecord(slot, false, 0, false, record)) {
        RaiseError(ORVANE_FILECORRUPT);
      }
      FreeRecord(*record);
      ReleaseRecord(record);
      CommitWrite(journal, inTransaction, true, blobsWritten);
      SaveChangeCounters();
      std::memcpy(CurrentRecord(), old.data(), size);
      SetRecordStatus(CurrentRecord(), kRecordDeleted);
    } catch (...) {
      unit.reset();
      AbandonWrite(journal, changed, inTransaction, lockedHere, slot);
      std::memset(SavedRecord(), 0, size);
      throw;
    }
    if (lockedHere) UnlockRecord(slot);
    if (EditLocked_) {
      EditLocked_ = false;
      UnlockRecord(slot);
    }
    if (!inTransaction) WriteUnlockTable();
    std::memset(SavedRecord(), 0, size);
    if (Reposition) StandOnCurrentRecord(slot, nullptr, true);
  });
}

}  // namespace orvane
