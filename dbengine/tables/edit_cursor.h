// TEditCursor: a navigable cursor that writes: record insert, change and
// delete with their index keys and BLOB values, BLOB handles, and the small
// services record writes rest on (header values, field look-ups, flushing).
//
// Contract, record writes (record_writes.cpp):
// - StartEdit reads the current record for an edit: optimistic protocol, the
//   caller's RecordHash must still be the record's (8708); pessimistic, the
//   record is locked first (10258 while another holds it) and then compared.
// - AppendRecord, ModifyRecord and DeleteRecord refuse a read-only cursor
//   (11013), run every check (constraints 9730-9732, change detection 8708,
//   unique keys 9729 naming the index, "Primary" for the primary one) before
//   the first change, and change all or nothing: a failure after the first
//   change (a key page error, a refused disk write) drops the units the
//   operation dirtied and writes back what it had written, so that data,
//   index and BLOB files hold the table as before.  Each change is written
//   out when it ends, also for an exclusive cursor.  Inside a transaction the
//   transaction's rollback is the undo.
// - RecordIDs and auto-increment values grow by one from the table's last
//   value; at 2147483647 an insert fails with 9479 instead of reusing ids.
//   Given ids and values raise the table's last values.
// - The RecordHash is the MD5 of the field bytes; with BLOB fields only the
//   non-BLOB fields (with their null bytes) count, other bytes zero.
// - Each write runs in the trigger loop: before-trigger, the attempt, the
//   after-trigger; an engine error of the attempt goes to the error hook,
//   whose action re-raises (0), aborts silently (1, TEngineAbort) or retries
//   (2).  NoTriggers skips both hooks.
// - A failed ModifyRecord keeps the edit open (saved record, record lock);
//   a failed write keeps the BLOB handles of its record buffer, so that it
//   can be posted again.  CancelRecord ends the edit: it unlocks the record
//   (pessimistic protocol), clears the saved record and closes the handles
//   that hold unposted changes.
// - Each public operation runs in the bracket of cursor_operation.h: it gives
//   back every table mark it took; an edit keeps only its record lock.
// - Writes keep the full-text index's word keys with the other keys, inside
//   the same all-or-nothing bracket (text_index_upkeep.cpp): an insert adds
//   the words of its strings and of the memos it writes, a change replaces
//   the words that changed (all of them, under the new RecordID, when the
//   RecordID changes), a delete removes the words of every indexed value.
//
// Contract, BLOB handles (blob_handles.cpp):
// - A BLOB field of a record buffer holds a null byte, the first block (0
//   empty) or, while a handle is open on it, the handle's identity negated,
//   and the stamp of the value.  At most 128 handles per cursor (9494).
// - OpenBlob loads the whole value; a stamp that no longer matches re-reads
//   the record (gone or another RecordID: 8708) and loads again (8963 on a
//   second mismatch).  Reopening the same field raises the open count.
// - GetBlob, PutBlob, TruncateBlob, GetBlobSize and FreeBlob need a handle of
//   this cursor in the field (10030); PutBlob and TruncateBlob change only a
//   handle opened for writing.  FreeBlob at count 0 restores the first block
//   number; unposted changes are then lost.
// - Record writes store the modified values of the handles their own record
//   buffer holds (a handle of another record is never written with it) as
//   block chains under new stamps, put the first block numbers back into the
//   record and free the temporary handles.
//
// Contract, index management (index_management.cpp):
// - SelectIndex and SetIndexName switch the current index (10022 for an
//   unknown name, the cursor's index unchanged), clear the range and keep the
//   cursor on its record.
// - AddSecondaryIndex and DeleteIndex need an exclusive (10253), writable
//   (11013) cursor; a key length of 0, above 4106 or above a third of the
//   page's entry space raises 10026, all before anything changes.
// - AddSecondaryIndex builds the keys from every record under a backup of
//   the index file.  Duplicates of a unique index: with DeleteDuplicates the
//   later records go; otherwise the data-lost callback decides (continue:
//   delete the record; stop: the build ends with nothing changed).  Without a
//   callback no record is ever deleted: the call fails with 9729 and nothing
//   changes.  Records are deleted only after the whole build, so a stopped or
//   failed build leaves data and indexes as they were.  Any other error of
//   a record ends the build the same way, since an index must hold every
//   record.
// - DeleteIndex frees the index's pages; a deleted primary key gives way to
//   the default primary index on RecordID, rebuilt from the records.
//
// The cursor is used by its session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/md5.h"
#include "dbengine/core/text_index_words.h"
#include "dbengine/tables/index_btree.h"
#include "dbengine/tables/navigation.h"
#include "dbengine/tables/table_headers.h"

namespace orvane {

class TWriteJournal;
class TDeferredIndexKeys;
class TBatchedKeyRemoval;

// Thrown when a record-error handler chooses to end the operation silently.
class TEngineAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

inline constexpr std::size_t kMaxOpenBlobs = 128;
inline constexpr int kBlobModeRead = 1;
inline constexpr int kBlobModeWrite = 2;
inline constexpr int kBlobModeRecordView = 3;

// How AppendRecord writes its record.
struct TAppendOptions {
  // The cursor stands on the new record afterwards.
  bool Reposition = false;
  // The record number in the buffer is kept rather than cleared.
  bool KeepLink = false;
  // Null auto-increment fields stay null rather than drawing the next value.
  bool KeepAutoInc = false;
  bool SkipUniqueCheck = false;
  // The RecordHash is worked out and stored with the record.
  bool ComputeHash = true;
  // When given, what ComputeRecordHash answers for the buffer as it is at the
  // call: the append takes it when no trigger handler can have changed the
  // buffer and the record it writes holds the buffer's bytes (no
  // auto-increment value was drawn), and works the hash out otherwise.
  const TMD5Digest* Hash = nullptr;
};

// How ModifyRecord writes its record.
struct TModifyOptions {
  // The record lock of the edit is let go afterwards.
  bool Unlock = true;
  bool SkipUniqueCheck = false;
  // The cursor stands on the changed record afterwards, in its new place.
  bool Reposition = true;
  // When given, what ComputeRecordHash answers for the buffer as it is at the
  // call: the modify takes it when no trigger handler can have changed the
  // buffer and the record it writes holds the buffer's field bytes, and
  // works the hash out otherwise.
  const TMD5Digest* Hash = nullptr;
};

// What TEditCursor::FlushBuffers writes.
struct TCursorFlushOptions {
  // Written now also for an exclusive cursor, which otherwise only marks
  // what changed for its table's next flush.
  bool Force = false;
  // The caches give back their memory afterwards.
  bool Trim = false;
  // The headers written even when no unit was.
  TTableHeaders Headers{};
};

class TEditCursor : public TNavigableCursor {
 public:
  explicit TEditCursor(TTableFolder* Directory);
  ~TEditCursor() override;

  // ---- record writes ----
  std::uint16_t StartEdit(std::uint8_t* Buffer);
  void AppendRecord(std::uint8_t* Buffer, const TAppendOptions& Options = {});
  // Appends Rows[0..Count) in order, each as AppendRecord(Rows[i],
  // {.Hash = Hashes ? &Hashes[i] : nullptr}) would, but as
  // one operation of the cursor that catches up with other sessions once:
  // for a table in a transaction with no trigger handler to run (otherwise
  // one AppendRecord each).  Appended counts the records in so far, also
  // when one fails: the records before it stay appended.  In a run the row
  // that fails may be left changed.
  void AppendRecords(std::uint8_t* const* Rows, std::size_t Count, const TMD5Digest* Hashes,
                     std::size_t& Appended);
  void ModifyRecord(std::uint8_t* Buffer, const TModifyOptions& Options = {});
  // Changes Count records in order (record_run_modify.cpp): the i-th, in
  // slot Slots[i], as standing on it (SetToBookmark), StartEdit(Record) and
  // ModifyRecord(Rows[i], {.Reposition = false, .Hash = &Hashes[i]}) would, Record
  // holding Walked's i-th record (records of GetRecordSize() bytes, as the
  // caller read them) before and Rows[i] as written after.  An edit that
  // hands out other than Walked's record calls Rebuild(i), which makes
  // Rows[i] again from Record; its hash is then worked out.  A failing
  // record's edit is cancelled.  For a table in a transaction with no
  // trigger handler and no BLOB field, read by a cursor that does not
  // refresh under lazy change detection, the records change in one held
  // operation and leave their change marks after the last (or the one that
  // failed); otherwise each alone.  Modified counts the records changed,
  // also when one fails.
  void ModifyRecordRun(const std::int32_t* Slots, const std::uint8_t* Walked, std::uint8_t* const* Rows,
                       const TMD5Digest* Hashes, std::size_t Count, std::uint8_t* Record,
                       const std::function<void(std::size_t)>& Rebuild, std::size_t& Modified);
  // Stands on the record in Slot, read in physical order (its bookmark is
  // the slot); raises 8708 when the slot holds no record any more.
  void StandOnSlot(std::int32_t Slot);
  // Stands on the record Record (a record image read from the table) was
  // read from, in the current order: its slot in physical order, its key in
  // an index's order; raises 8708 when no record of the view is there any
  // more.
  void StandOnRecordOf(const std::uint8_t* Record);
  void DeleteRecord(std::uint8_t* Buffer, bool Reposition);
  // Appending records in runs (record_run_append.cpp): true when the table
  // can take AppendRecordRun now: a temporary table (the records reach its
  // file before the commit, and a crash discards such a table whole) in a
  // transaction, writable, with no free slot to reuse, no BLOB field, no
  // text index, no constraint, no auto-increment field and no trigger hook
  // to run.
  bool CanAppendRecordRun();
  // True when a write's trigger or record-error handler is called.
  bool TriggerHandlersRun();
  // Appends Count records, Rows[i] the i-th, as AppendRecord (no
  // repositioning, link 0, RecordID drawn unless kept) would one by one, but
  // written past the cache in large sequential writes after the last unit,
  // with no journal of their own: the transaction's commit writes the
  // headers that count them, and its rollback (reading the headers again)
  // drops them whole.  The keys go to the deferral or into the trees,
  // unchecked: the caller vouches for unique keys.  A failure leaves the
  // records appended before it, which the caller's rollback drops.
  void AppendRecordRun(const std::uint8_t* const* Rows, std::size_t Count, bool ComputeHash);
  void CancelRecord();
  // The record locked by StartEdit until the edit ends.
  std::int32_t KeptRecordLock() const override;
  std::uint16_t CloneCurrentRecord(std::uint8_t* Buffer);
  TMD5Digest ComputeRecordHash(const std::uint8_t* Record);
  // Digests[i] = ComputeRecordHash(Records[i]) for i < Count, worked out
  // side by side.
  void ComputeRecordHashes(const std::uint8_t* const* Records, std::size_t Count, TMD5Digest* Digests);
  void CheckWritable() const;
  void CheckExclusive() const;
  bool Optimistic() const;
  // Appends leave the keys of the indexes Keys holds to it (index_bulk_build.h);
  // nullptr: every index takes its keys at once.
  void DeferIndexKeys(TDeferredIndexKeys* Keys) { DeferredKeys_ = Keys; }
  // Deletes hand the keys of the records they delete to Removals
  // (batched_key_removal.h), unless the table has full-text indexes;
  // nullptr: each delete removes its keys at once.
  void BatchKeyRemovals(TBatchedKeyRemoval* Removals) { KeyRemovals_ = Removals; }

  // ---- BLOB handles ----
  std::uint32_t OpenBlob(int FieldNo, std::uint8_t* Buffer, int Mode, bool Physical,
                         bool TemporaryHandle);
  void FreeBlob(int FieldNo, std::uint8_t* Buffer, bool Physical);
  std::uint32_t GetBlob(int FieldNo, const std::uint8_t* Buffer, std::uint32_t Offset, void* Dest,
                        std::uint32_t Length, bool Physical);
  void PutBlob(int FieldNo, std::uint8_t* Buffer, std::uint32_t Offset, const void* Source,
               std::uint32_t Length, bool Physical);
  void TruncateBlob(int FieldNo, std::uint8_t* Buffer, std::uint32_t NewSize, bool Physical);
  std::uint32_t GetBlobSize(int FieldNo, const std::uint8_t* Buffer, bool Physical);
  void FreeAllBlobs(bool All);
  // Closes every handle that holds an unposted change or is temporary: what
  // a cancelled record leaves behind.
  void FreeUnpostedBlobs();
  std::size_t OpenBlobCount() const { return Blobs_.size(); }
  // The record-level steps of a write act only on the handles that the
  // record buffer's own fields hold (no record views): a handle left open by
  // another record's refused write is never stored with this one.
  void AssignBlobStamps(std::uint8_t* Buffer);
  bool WriteModifiedBlobs(const std::uint8_t* Buffer);
  void PutBlobRefs(std::uint8_t* Buffer);
  void EmptyRecordBlobs(std::uint8_t* Buffer);
  void ReleaseRecordBlobs(std::uint8_t* Buffer, bool Physical);
  void OpenRecordBlobs(std::uint8_t* Buffer, bool Physical);
  // Closes one opening of every handle in the buffer that holds no unposted
  // change (or is temporary).
  void FreeUnmodifiedBlobs(std::uint8_t* Buffer);

  // ---- full-text index (text_index_upkeep.cpp) ----
  // The text index holds one 68-byte key per distinct word per field per
  // record: byte 0 = 1, the field number (2 bytes, big-endian), the word
  // upper-cased by the table locale and zero-filled to 61 bytes, the
  // RecordID (4 sortable bytes); the entry points at the record's slot.
  // Stop words are never indexed.  Texts of stored values go through the
  // engine's text filter first; words through its token filter.
  //
  // The indexed fields: the string and memo fields the text index lists,
  // in its order (empty: the table has no text index).
  std::vector<std::int16_t> TextIndexFields();
  bool FieldInTextIndex(int FieldNo);
  // Cuts Text into words with the table's parameters (stored values are
  // filtered first unless SearchMode).
  void ExtractWords(std::string_view FieldName, std::string_view Text, TTextIndexWords& Words,
                    bool CountMode, bool SearchMode);
  void BuildTextKey(std::int16_t FieldNo, std::string_view Word, std::int32_t RecordID,
                    std::uint8_t* Key);
  // Word upkeep of one field; the text index must be the current index.
  void AddTextWords(std::int16_t FieldNo, std::string_view FieldName, std::string_view Text,
                    std::int32_t RecordID, std::int32_t RecNo);
  // Old keys carry OldRecordID, new ones NewRecordID; with equal ids only the
  // words that changed are touched.  A missing old key raises 8965.  True
  // when any key changed.
  bool UpdateTextWords(std::int16_t FieldNo, std::string_view FieldName, std::string_view NewText,
                       std::string_view OldText, std::int32_t NewRecordID,
                       std::int32_t OldRecordID, std::int32_t RecNo);
  void DeleteTextWords(std::int16_t FieldNo, std::string_view FieldName, std::string_view Text,
                       std::int32_t RecordID);
  // True when every indexed word of Text has its key pointing at RecNo;
  // Keys counts the keys checked.
  bool VerifyTextWords(std::int16_t FieldNo, std::string_view FieldName, std::string_view Text,
                       std::int32_t RecordID, std::int32_t RecNo, std::int64_t& Keys);
  // Record level, from the stored values of a record image (memo values read
  // from the BLOB file): the words of a rebuild, and their check (Keys grows
  // by the keys the record should have).
  void IndexRecordTextWords(const std::uint8_t* Record, std::int32_t RecNo);
  bool VerifyRecordTextWords(const std::uint8_t* Record, std::int32_t RecNo, std::int64_t& Keys);

  // ---- index management ----
  void SelectIndex(int Number);
  void SetIndexName(std::string_view Name);
  // Answers false when the data-lost callback stopped the build.
  bool AddSecondaryIndex(TIndexDescriptor Descriptor, bool DeleteDuplicates);
  void DeleteIndex(std::string_view Name);
  void RemoveIndex(int Number, bool Rebuild);
  void RebuildPrimaryIndex();
  int GetIndexCount();
  bool IsDefaultPrimaryIndex();
  bool IsUniqueIndex(int Number);

  // ---- verification and repair (table_repair.cpp) ----
  // Checks (VerifyOnly) or mends the closed table's three files and its
  // indexes record by record, logging each finding through OnLog; true when
  // nothing was found.  Needs an exclusive cursor (10253), closed (10031), and
  // for a repair a writable one (11013).  Verification changes no byte.  A
  // repair first copies the three files to the backup extensions (forced to
  // disk); an error that escapes it puts the copies back.  FromUpgrade takes
  // the stamps of the records' BLOB references for their blocks;
  // ForceIndexRebuild rebuilds the indexes even when they are sound.
  bool RepairTable(bool VerifyOnly, bool FromUpgrade, bool ForceIndexRebuild);

  // ---- services ----
  void FlushBuffers(const TCursorFlushOptions& Options);
  const TFieldDescriptor& FindFieldDef(std::string_view Name) const;
  bool HasField(std::string_view Name) const;
  // -1 "RecordID", -2 "RecordHash", else the 1-based table position, 0 none.
  int GetFieldPosition(std::string_view Name) const;
  // The table's field of that name, nullptr when none.
  const TFieldDescriptor* FindTableFieldDef(std::string_view Name) const;
  const TIndexDescriptor& GetIndexDef(int IndexNo);
  // Copies Def's number, name, subtype, description, required flag and value
  // texts into the table's descriptor of field FieldNo (1..field count) and
  // marks the descriptors changed for the next flush; type, sizes and offset
  // stay.  A field number outside the table raises 9985.
  void SetFieldDef(int FieldNo, const TFieldDescriptor& Def);
  // Sets the index file's count of secondary indexes (restructuring).
  void SetIndexCount(int Count);
  void FlushOSBuffers();
  void DiscardTableBuffers(bool Trim, bool RereadHeaders, bool RereadIndexDescriptors);
  // Open: the table's values; closed: read from the data file's header.
  std::string GetDescription();
  bool GetEncrypted();
  std::string GetPassword();
  std::int64_t GetRecordSlotCount();
  std::int64_t GetIndexPageCount();
  std::int64_t GetBlobFileBlockCount();
  // 0 for a table without BLOB fields.
  std::int64_t GetBlobFileSize();
  std::uint8_t* GetCurrentRecordBuffer() { return CurrentRecord(); }

 protected:
  struct TOpenBlob {
    std::int32_t Id = 0;
    bool Temporary = false;
    std::unique_ptr<TBlobBuffer> Buffer;
  };
  TOpenBlob* FindHandle(std::int32_t Reference);
  TOpenBlob& HandleOf(int FieldNo, const std::uint8_t* Buffer, bool Physical);
  const TFieldDescriptor& BlobFieldDef(int FieldNo, bool Physical) const;
  bool LoadBlob(TBlobBuffer& Blob);
  void CloseHandle(std::size_t Index);

  // One write attempt's shared parts.  RunTriggerLoop runs the attempts as
  // one operation of the cursor (cursor_operation.h).
  // Attempt is passed on by reference, so a write allocates no closure.
  template <class F>
  void RunTriggerLoop(int BeforeKind, int ErrorKind, std::uint8_t* Buffer, const F& Attempt) {
    const std::function<void()> attempt = std::cref(Attempt);
    Operation([&] { RunAttempts(BeforeKind, ErrorKind, Buffer, attempt); });
  }
  void RunAttempts(int BeforeKind, int ErrorKind, std::uint8_t* Buffer,
                   const std::function<void()>& Attempt);
  // ModifyRecord's write of Buffer over the record edited, as one attempt.
  // With MarksLeftToRun (a table in a transaction without BLOB fields) the
  // record leaves its header change marks to the run it is part of.
  // Answers whether a key changed.
  bool WriteChangedRecord(std::uint8_t* Buffer, const TModifyOptions& Options, bool MarksLeftToRun);
  // The bodies of StartEdit and CloneCurrentRecord.
  std::uint16_t BeginEdit(std::uint8_t* Buffer);
  std::uint16_t CloneInto(std::uint8_t* Buffer);
  // Inserts the record's keys into every index, a unique one along the
  // descent its check noted.
  void InsertKeys(const std::uint8_t* Record, std::int32_t Slot);
  // OldRecord given (a change): only the unique indexes whose bit i is set in
  // KeysMayDiffer are checked, the others keeping the old record's key.
  void CheckUniqueKeys(const std::uint8_t* Record, const std::uint8_t* OldRecord,
                       std::uint64_t KeysMayDiffer);
  // Image becomes the record size's bytes Slot holds in the data file.
  void ReadStoredRecord(std::int32_t Slot, std::vector<std::uint8_t>& Image);
  void WriteRecordImage(std::int32_t Slot, const std::uint8_t* Record, bool Allocate);
  // Journal nullptr: inside a transaction.
  bool WriteBlobsOf(std::uint8_t* Record, TWriteJournal* Journal);
  // Keeps the on-disk bytes of every block the pending BLOB writes may
  // change: the old chains and as many blocks of the free chain as the new
  // values may take.
  void KeepBlobUnits(TWriteJournal& Journal, const std::uint8_t* Buffer);
  void FreeIndexPages(std::int32_t Page, int Depth);
  // Writes the table out and copies its index file to the index backup file.
  void BackupIndexFile();
  // Builds the keys of the last secondary index; false when stopped.
  // Slots whose records must go are added to Doomed.
  bool BuildIndexKeys(bool DeleteDuplicates, std::vector<std::int32_t>& Doomed);
  // Removes those records: their keys in the first KeepIndexes indexes,
  // their words, their BLOB values, their slots.
  void DeleteDoomedRecords(const std::vector<std::int32_t>& Doomed, int KeepIndexes);
  void DoProgressStep(std::int64_t Done, std::int64_t Total, int& LastReported);
  int IndexCount();
  // After a write with repositioning: brings the view up to date with the
  // record at Slot and stands on the record of the current-record buffer
  // (the written one; after a delete, the one that follows it).
  void StandOnCurrentRecord(std::int32_t Slot, const std::uint8_t* Old, bool Deleted);
  // The view's side of a write: the current-record buffer holds the record as
  // written (a deleted one with its old values), Old the record before a
  // change (nullptr for an insert).  Here the whole view is recomputed; the
  // filters layer enters or removes the one record.
  virtual void UpdateViewAfterWrite(std::int32_t Slot, const std::uint8_t* Old, bool Deleted);

  // The texts of the indexed fields (TextIndexFields order) that a write
  // gives or a record holds; nullopt where the field has no text to index
  // (NULL, or a memo whose value the write leaves alone).
  using TRecordTexts = std::vector<std::optional<std::string>>;
  // Strings from the record, memos from a modified handle of the record.
  TRecordTexts PendingRecordTexts(const std::uint8_t* Record);
  // Strings from the record, memos from the BLOB file (Memos false: none).
  TRecordTexts StoredRecordTexts(const std::uint8_t* Record, std::int32_t RecNo, bool Memos);
  std::string StoredMemoText(const TFieldDescriptor& Field, const std::uint8_t* Record,
                             std::int32_t RecNo);
  // The words of Text that the index holds (no stop words).
  std::vector<std::string> IndexedWords(std::string_view FieldName, std::string_view Text);
  // The stored texts a change replaces: the strings, the memos it rewrites
  // and, when the RecordID changes (every key carries it), every memo, which
  // then keeps its stored value in NewTexts too.
  TRecordTexts ReplacedRecordTexts(const std::uint8_t* Old, std::int32_t RecNo,
                                   bool RecordIDChanged, TRecordTexts& NewTexts);
  // The keys of a write, with the text index made current for them.
  void InsertRecordTextWords(const TRecordTexts& Texts, std::int32_t RecordID, std::int32_t RecNo);
  bool UpdateRecordTextWords(const TRecordTexts& NewTexts, const TRecordTexts& OldTexts,
                             std::int32_t NewRecordID, std::int32_t OldRecordID,
                             std::int32_t RecNo);
  void DeleteRecordTextWords(const TRecordTexts& Texts, std::int32_t RecordID);

  // Handle states before a write, put back when the write is abandoned.
  struct TBlobState {
    std::int32_t Id = 0;
    std::int32_t FirstBlock = 0;
    std::int32_t Revision = 0;
    bool Modified = false;
  };
  void SaveBlobStates(const std::uint8_t* Buffer);
  void RestoreBlobStates();

  // How a new record is made from the caller's buffer (AppendRecord's flags).
  struct TNewRecordChoices {
    bool KeepLink = false;
    bool KeepAutoInc = false;
    bool SkipUniqueCheck = false;
    bool ComputeHash = false;
    // Inside a transaction: the new record's lock is let go at its end, as
    // an unlock right after the append would leave it.
    bool LockToTransactionEnd = false;
    // Inside a transaction, for a table without BLOB fields: the record
    // leaves its header change marks to the run it is part of.
    bool MarksLeftToRun = false;
    // The record is built in Buffer itself (a failed record leaves Buffer
    // changed), and the cursor's current record is left to the run.
    bool BuiltInBuffer = false;
  };
  // What a failed append has to undo: the slot taken, whether its lock is
  // held and whether the files have changed.
  struct TNewRecordWrite {
    std::int32_t Slot = 0;
    bool SlotLocked = false;
    bool Changed = false;
  };
  // The bracket of appends: the cursor checked writable, the table taken
  // (BeginWrite), Body(InTransaction, Journal) run with the current index
  // kept; a failure is undone by what Write tells (AbandonWrite) and raised
  // again.  Answers whether the table is in a transaction.
  template <class F>
  bool AppendInBracket(TNewRecordWrite& Write, const F& Body);
  // An append between BeginWrite and the lock's release: Buffer's record is
  // built, checked and written to a free slot, locked for it; Buffer and the
  // current record become the record written.  Hash as for AppendRecord.
  void WriteNewRecord(std::uint8_t* Buffer, const TNewRecordChoices& Choices, const TMD5Digest* Hash,
                      bool InTransaction, TWriteJournal& Journal, TNewRecordWrite& Write);
  // Takes the table for a write: inside a transaction it only catches up with
  // other sessions; otherwise it takes the write mark and writes out what the
  // caches hold.  Answers whether the table is in a transaction.
  bool BeginWrite();
  // Makes a finished write stick: inside a transaction the caches are flushed
  // (the transaction's commit journals them), otherwise the write's journal commits.
  void CommitWrite(TWriteJournal& Journal, bool InTransaction, bool IndexChanged, bool BlobsChanged);
  // The change marks CommitWrite makes in a transaction, for Records records
  // of a run written without them, and the counters they leave.
  void MarkRecordsWritten(std::size_t Records);
  // The same for a run of changes, KeysChanged of which changed a key.
  void MarkRecordsWritten(std::size_t Records, std::size_t KeysChanged);
  // Undoes a failed write: the journal's undo (outside a transaction) with the
  // handles' states, the handles, the record lock taken for it and the table lock.
  void AbandonWrite(TWriteJournal& Journal, bool Changed, bool InTransaction, bool SlotLocked,
                    std::int32_t Slot);

  std::vector<TOpenBlob> Blobs_;
  std::vector<TBlobState> BlobStates_;
  std::int32_t NextBlobId_ = 1;
  bool EditLocked_ = false;
  TDeferredIndexKeys* DeferredKeys_ = nullptr;
  TBatchedKeyRemoval* KeyRemovals_ = nullptr;
  // By index: the descent of the last unique check (Levels 0: none).
  std::vector<TKeyDescent> UniqueDescents_;
  // By index: where the last record deleted found its key.
  std::vector<TKeyDescent> RemovalDescents_;
  // The record before a modify or delete; its memory serves every row.
  std::vector<std::uint8_t> OldRecord_;
};

}  // namespace orvane
