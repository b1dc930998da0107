// Transactions of a database folder: start, commit and rollback over a list
// of tables or over every table, and the journal that makes a commit reach
// the table files all together or not at all.
//
// Commit order of work:
//   1. the lock regions of the tables (restricted) or all of them at once,
//      held until step 5 is over, so no reader sees a table written before
//      the commit takes effect;
//   2. when anything is to be written: the lock-file region (it guards the
//      journal's lifetime), then the journal with the old bytes of every unit,
//      header and descriptor area about to be overwritten, forced to disk;
//   3. every table written in place, still inside its transaction, then
//      every written file forced, all at once;
//   4. the journal deleted: this is the moment the commit takes effect;
//   5. with EndTransaction, each table leaves its transaction; the regions go.
//      A failure here no longer undoes anything: it is raised once every
//      table has left and every lock is released.
// A failure in step 3 plays the journal back and rolls the transaction back,
// so the files are as they were before the commit.
#include <algorithm>
#include <exception>
#include <vector>
#include <memory>
#include <optional>
#include <utility>
#include <cstring>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/forced_together.h"
#include "dbengine/core/headered_file.h"
#include "dbengine/core/index_file.h"
#include "dbengine/core/known_file_bytes.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/quietly.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/held_locks.h"
#include "dbengine/sql/table_locks.h"
#include "dbengine/sql/transaction_journal.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_marks.h"

namespace orvane {
namespace {

constexpr std::size_t kTableNameMax = 60;

std::int32_t SlotOf(const TSharedTable* Table) {
  return Table->LockState() == nullptr ? 0 : Table->LockState()->Slot();
}

// The tables of the running transaction, each once, from the last to the first.
std::vector<TSharedTable*> CommitOrder(const TDataDirectory& Directory) {
  std::vector<TSharedTable*> order;
  if (Directory.RestrictedTransaction) {
    for (auto it = Directory.TransactionTables.rbegin(); it != Directory.TransactionTables.rend(); ++it) {
      if (std::find(order.begin(), order.end(), *it) == order.end()) order.push_back(*it);
    }
  } else {
    for (std::size_t i = Directory.OpenTableCount(); i-- > 0;) {
      TSharedTable* table = Directory.OpenTableAt(i);
      if (table->GetInTransaction()) order.push_back(table);
    }
  }
  return order;
}

std::vector<TBufferedFile*> OpenFilesOf(TSharedTable& Table) {
  std::vector<TBufferedFile*> files;
  if (Table.GetDataFile()->Opened) files.push_back(Table.GetDataFile());
  if (Table.GetIndexFile()->Opened) files.push_back(Table.GetIndexFile());
  if (Table.HasBlobFields() && Table.GetBlobFile()->Opened) files.push_back(Table.GetBlobFile());
  return files;
}

// The units a commit of File writes over bytes the file holds now, the
// only ones whose old bytes the journal keeps: the modified cached units and
// the units spilled out of the cache that start before OldSize, ascending,
// each once.  Units appended since are passed over at no cost each; Writes
// tells whether the commit writes any unit at all.
std::vector<std::int32_t> ChangedUnitsOnFile(const TBufferedFile& File, std::int64_t OldSize, bool& Writes) {
  const std::int64_t held = OldSize - File.GetFirstUnitOffset();
  const std::int64_t unit = File.GetUnitSize();
  const auto last = static_cast<std::int32_t>(
      held <= 0 || unit <= 0 ? 0 : std::min<std::int64_t>((held + unit - 1) / unit, INT32_MAX));
  bool appended = false;
  std::vector<std::int32_t> numbers = File.ModifiedNumbersUpTo(last, appended);
  const std::vector<std::int32_t> spilled = File.SpilledNumbers();
  Writes = appended || !numbers.empty() || !spilled.empty();
  const auto spilledEnd = std::upper_bound(spilled.begin(), spilled.end(), last);
  if (spilledEnd != spilled.begin()) {
    const std::size_t middle = numbers.size();
    numbers.insert(numbers.end(), spilled.begin(), spilledEnd);
    std::inplace_merge(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(middle), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  }
  return numbers;
}

bool HeadersPending(TSharedTable& Table) {
  const TDataFile& data = *Table.GetDataFile();
  const TIndexFile& index = *Table.GetIndexFile();
  if (data.Opened && (data.HeaderModified() || data.DescriptorsModified())) return true;
  if (index.Opened && (index.HeaderModified() || index.DescriptorsModified())) return true;
  return Table.HasBlobFields() && Table.GetBlobFile()->Opened && Table.GetBlobFile()->HeaderModified();
}

// Hints for a walk of File's units Numbers (ascending) that stands at
// Numbers[At]: the buffer object of a unit some steps on (its place loaded
// by an earlier hint) and the cache place of one further on, so that the
// walk's look-ups find them loaded.  No answer, no change.
void HintUnitsAhead(const TBufferedFile& File, const std::vector<std::int32_t>& Numbers, std::size_t At) {
  constexpr std::size_t kStep = 8;
  if (At + kStep < Numbers.size()) File.PrefetchUnitObject(Numbers[At + kStep]);
  if (At + 2 * kStep < Numbers.size()) File.PrefetchUnitPlace(Numbers[At + 2 * kStep]);
}

// Gives a table file's old bytes for the journal, which asks for the
// ranges it was given, in ascending order.  A whole unit whose before-image
// the file kept (TBufferedFile::BeforeImage: the file's bytes, copied from
// a buffer known to hold them) comes from there; everything else from the
// file, where one read covers a range and the ranges after it that end
// within a window of it and lie at most kFlushGapBytes past the bytes before
// them (the holes a flush fills in its spans), so that neighbouring units
// cost one read and a scattered unit no more than its own bytes.  The
// windows read are kept in Known while its budget lasts: the flush of the
// commit takes the units between its modified ones from them.
// Nothing else comes from the cache: a clean cached unit may differ from the
// file (a unit read back from the spill file is clean but newer than it).
class TWindowedReader {
 public:
  // Ranges: (offset, length), ascending by offset, of the bytes to be read
  // from the file; Units: every unit asked for, ascending.
  TWindowedReader(TBufferedFile& File, std::vector<std::pair<std::int64_t, std::uint32_t>> Ranges,
                  std::vector<std::int32_t> Units, std::shared_ptr<TKnownFileBytes> Known)
      : File_(&File),
        FirstUnit_(File.GetFirstUnitOffset()),
        UnitSize_(File.GetUnitSize()),
        State_(std::make_shared<TState>()) {
    State_->Ranges = std::move(Ranges);
    State_->Units = std::move(Units);
    State_->Known = std::move(Known);
  }

  void operator()(std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest) const {
    if (File_->BeforeImageCount() == 0) {
      ReadFromFile(Offset, Length, Dest);
      return;
    }
    HintImagesAhead(Offset);
    const std::int64_t end = Offset + Length;
    std::int64_t at = Offset;
    while (at < end) {
      if (const std::uint8_t* image = ImageAt(at, end)) {
        if constexpr (kEngineChecks) CheckImage(at, image);
        std::memcpy(Dest + (at - Offset), image, static_cast<std::size_t>(UnitSize_));
        at += UnitSize_;
        continue;
      }
      // The bytes up to the next unit with an image come from the file.
      std::int64_t stop = at;
      do {
        stop = std::min(NextUnitStart(stop), end);
      } while (stop < end && ImageAt(stop, end) == nullptr);
      ReadFromFile(at, static_cast<std::uint32_t>(stop - at), Dest + (at - Offset));
      at = stop;
    }
  }

 private:
  // The before-image of the unit starting at Offset when it ends by End.
  const std::uint8_t* ImageAt(std::int64_t Offset, std::int64_t End) const {
    if (Offset < FirstUnit_ || UnitSize_ <= 0 || (Offset - FirstUnit_) % UnitSize_ != 0 || Offset + UnitSize_ > End) {
      return nullptr;
    }
    return File_->BeforeImage(static_cast<std::int32_t>((Offset - FirstUnit_) / UnitSize_ + 1));
  }
  // Hints for the before-images of the units asked for after the one at
  // Offset.
  void HintImagesAhead(std::int64_t Offset) const {
    if (Offset < FirstUnit_ || UnitSize_ <= 0) return;
    TState& state = *State_;
    const std::int64_t number = (Offset - FirstUnit_) / UnitSize_ + 1;
    while (state.NextUnit < state.Units.size() && state.Units[state.NextUnit] < number) ++state.NextUnit;
    HintUnitsAhead(*File_, state.Units, state.NextUnit);
  }
  // The start of the unit after the one Offset lies in (the first unit's
  // start for an offset in the header area).
  std::int64_t NextUnitStart(std::int64_t Offset) const {
    const std::int64_t unit = std::max<std::int64_t>(UnitSize_, 1);
    if (Offset < FirstUnit_) return FirstUnit_;
    return FirstUnit_ + ((Offset - FirstUnit_) / unit + 1) * unit;
  }
  void CheckImage(std::int64_t Offset, const std::uint8_t* Image) const {
    std::vector<std::uint8_t> held(File_->GetUnitSize());
    const std::int32_t got = ReadAt(Offset, held.data(), static_cast<std::uint32_t>(held.size()), true);
    ORVANE_CHECK(got == static_cast<std::int32_t>(held.size()) && std::memcmp(held.data(), Image, held.size()) == 0,
                 "a kept before-image is what the file holds");
  }

  void ReadFromFile(std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest) const {
    TState& state = *State_;
    std::int64_t end = Offset + Length;
    if (Offset < state.Start || end > state.Start + static_cast<std::int64_t>(state.Size)) {
      if (Length >= kWindowBytes) {
        ReadAt(Offset, Dest, Length, false);
        return;
      }
      auto next = std::lower_bound(state.Ranges.begin(), state.Ranges.end(), std::make_pair(Offset, 0u));
      for (; next != state.Ranges.end(); ++next) {
        const std::int64_t rangeEnd = next->first + next->second;
        if (rangeEnd - Offset > kWindowBytes || next->first - end > kFlushGapBytes) break;
        end = std::max(end, rangeEnd);
      }
      const auto size = static_cast<std::size_t>(end - Offset);
      std::uint8_t* window = state.Known != nullptr ? state.Known->Append(Offset, size) : nullptr;
      if (window == nullptr) {
        if (state.Scratch.size() < size) state.Scratch.resize(size);
        window = state.Scratch.data();
      }
      const std::int32_t got = std::max(ReadAt(Offset, window, static_cast<std::uint32_t>(size), true), 0);
      if (window != state.Scratch.data()) state.Known->ShortenLast(static_cast<std::size_t>(got));
      state.Start = Offset;
      state.Size = static_cast<std::size_t>(got);
      state.Window = window;
      if (Offset + Length > state.Start + static_cast<std::int64_t>(state.Size)) {
        File_->RaiseError(ORVANE_READERR);
      }
    }
    std::memcpy(Dest, state.Window + (Offset - state.Start), Length);
  }

  static constexpr std::uint32_t kWindowBytes = 256 * 1024;
  struct TState {
    std::int64_t Start = 0;
    std::size_t Size = 0;
    const std::uint8_t* Window = nullptr;  // in Known or in Scratch
    std::vector<std::uint8_t> Scratch;
    std::shared_ptr<TKnownFileBytes> Known;
    std::vector<std::pair<std::int64_t, std::uint32_t>> Ranges;
    std::vector<std::int32_t> Units;
    std::size_t NextUnit = 0;  // the first of Units not before the last asked for
  };

  std::int32_t ReadAt(std::int64_t Offset, std::uint8_t* Dest, std::uint32_t Length, bool AllowShort) const {
    File_->Lock();
    try {
      File_->Seek(kFileSeekFromStart, Offset);
      const std::int32_t got = File_->Read(Dest, static_cast<std::int32_t>(Length), AllowShort);
      File_->Unlock();
      return got;
    } catch (...) {
      File_->Unlock();
      throw;
    }
  }

  TBufferedFile* File_;
  // The file's unit layout, which stays as it is while the journal is written.
  std::int64_t FirstUnit_;
  std::int64_t UnitSize_;
  std::shared_ptr<TState> State_;  // shared by the copies the journal keeps
};

// The old bytes a commit's journal reads and keeps for the flushes after
// it: at most this many over all its files.
constexpr std::int64_t kKnownBytesBudget = 64LL << 20;

// The bytes the journal read of each file, handed to the file's flush once
// the journal is on disk and taken back, used or not, when the flushes are
// over.
class TKnownBytesOffers {
 public:
  TKnownBytesOffers() = default;
  TKnownBytesOffers(const TKnownBytesOffers&) = delete;
  TKnownBytesOffers& operator=(const TKnownBytesOffers&) = delete;
  // Before the files can go (a commit closes unused tables at its end).
  ~TKnownBytesOffers() { DropAll(); }

  std::shared_ptr<TKnownFileBytes> For(TBufferedFile& File) {
    Offers_.emplace_back(&File, std::make_shared<TKnownFileBytes>(Budget_));
    return Offers_.back().second;
  }
  void Offer() {
    for (const auto& [file, bytes] : Offers_) {
      if (!bytes->Empty()) file->OfferKnownBytes(bytes);
    }
  }
  void DropAll() {
    for (const auto& [file, bytes] : Offers_) file->DropKnownBytes();
    Offers_.clear();
  }

 private:
  std::shared_ptr<std::int64_t> Budget_ = std::make_shared<std::int64_t>(kKnownBytesBudget);
  std::vector<std::pair<TBufferedFile*, std::shared_ptr<TKnownFileBytes>>> Offers_;
};

// The bytes at the head of File that committing Table may write: the
// header, and behind it the descriptor area when its descriptors are to be
// written.
std::int64_t HeadAreaWritten(TSharedTable& Table, const TBufferedFile& File) {
  const bool descriptors = (&File == Table.GetDataFile() && Table.GetDataFile()->DescriptorsModified()) ||
                           (&File == Table.GetIndexFile() && Table.GetIndexFile()->DescriptorsModified());
  const std::int64_t header = static_cast<std::int64_t>(kTableFileHeaderSize);
  return descriptors ? std::max(header, File.GetFirstUnitOffset()) : std::min(header, File.GetFirstUnitOffset());
}

// Notes in the journal what committing Table may overwrite: the head area
// of each of its files that the commit writes (a change of any file also
// rewrites the data header) and every modified unit.
void JournalTable(TTransactionJournal& Journal, TSharedTable& Table, TKnownBytesOffers& Offers) {
  const std::vector<TBufferedFile*> files = OpenFilesOf(Table);
  std::vector<std::vector<std::int32_t>> changed;
  changed.reserve(files.size());
  // Each file's size now, taken only for a file that may have changed units
  // or once the table is to be journaled (-1 until then).
  std::vector<std::int64_t> sizes(files.size(), -1);
  bool pending = HeadersPending(Table);
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool writes = false;
    if (!files[i]->FileHoldsNewest()) sizes[i] = files[i]->GetSize();
    changed.push_back(sizes[i] < 0 ? std::vector<std::int32_t>{} : ChangedUnitsOnFile(*files[i], sizes[i], writes));
    pending = pending || writes;
  }
  if (!pending) return;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TBufferedFile* file = files[i];
    if (sizes[i] < 0) sizes[i] = file->GetSize();
    const std::int64_t unit = file->GetUnitSize();
    // Every range goes to the journal; those of units with a before-image
    // are not read from the file.
    std::vector<std::pair<std::int64_t, std::uint32_t>> ranges;
    std::vector<std::pair<std::int64_t, std::uint32_t>> reads;
    ranges.reserve(changed[i].size() + 1);
    reads.reserve(changed[i].size() + 1);
    ranges.emplace_back(0, static_cast<std::uint32_t>(HeadAreaWritten(Table, *file)));
    reads.push_back(ranges.back());
    for (std::size_t j = 0; j < changed[i].size(); ++j) {
      const std::int32_t number = changed[i][j];
      HintUnitsAhead(*file, changed[i], j);
      ranges.emplace_back(file->GetFirstUnitOffset() + (static_cast<std::int64_t>(number) - 1) * unit,
                          static_cast<std::uint32_t>(unit));
      if (file->BeforeImage(number) == nullptr) reads.push_back(ranges.back());
    }
    // The commit writes each cached modified unit as its buffer tells it.
    TJournalUnitImages images{
        .FirstUnitOffset = file->GetFirstUnitOffset(),
        .UnitSize = unit,
        .NewImage = [file](std::int32_t Number, std::uint8_t* Dest) { return file->ModifiedUnitImage(Number, Dest); }};
    const std::uint32_t entry =
        Journal.AddFile(file->FileName, sizes[i],
                        TWindowedReader(*file, std::move(reads), std::move(changed[i]), Offers.For(*file)),
                        std::move(images));
    Journal.AddRanges(entry, ranges);
  }
}

std::string ListedName(std::string_view Name, const TDataEngine& Engine) {
  std::string name = ExtractFileNameNoExt(Name, Engine.TableDataExtension);
  if (name.size() > kTableNameMax) name.resize(kTableNameMax);
  return name;
}

// The first of several failures of steps that all run whatever fails: Note
// runs a step and keeps its failure when it is the first; Raise raises that.
class TFirstFailure {
 public:
  template <typename TStep>
  void Note(TStep&& Step) {
    try {
      Step();
    } catch (...) {
      if (!First_) First_ = std::current_exception();
    }
  }
  void Raise() const {
    if (First_) std::rethrow_exception(First_);
  }

 private:
  std::exception_ptr First_;
};

// Puts a table whose failed commit took it out of its transaction back to
// the state of a rolled back one.
void ForgetTable(TSharedTable& Table, bool Restricted) {
  if (Table.GetInTransaction()) {
    Quietly([&] { Table.EndTransaction(); });
    return;
  }
  Quietly([&] {
    Table.DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDescriptors = true});
  });
  Quietly([&] { Table.UnlockAllRecords(true); });
  if (Table.LockState() != nullptr) {
    if (Restricted) {
      Quietly([&] { Table.LockState()->TransUnlock(); });
    } else {
      Table.LockState()->ClearMark(TTableMarks::kTransMark);
    }
  }
}

}  // namespace

bool TDataDirectory::RecoverJournal() { return RecoverJournal(TTransactionJournal::TJournalLook::TrustEndedMark); }

bool TDataDirectory::RecoverJournal(TTransactionJournal::TJournalLook Look) {
  if (IsInMemory() || ReadOnly_ || !TTransactionJournal::Exists(Folder_, Look)) return false;
  // Readers and writers stay out while the files are restored; the journal's
  // writer, were it alive, would hold the lock-file region.
  THeldLock allRegions([&] { Locks_->WriteLockAll(); }, [&] { Locks_->WriteUnlockAll(); });
  THeldLock lockFile([&] { Locks_->WriteLockFile(); }, [&] { Locks_->WriteUnlockFile(); });
  const bool played = TTransactionJournal::Recover(Engine(), Folder_);
  lockFile.Release();
  allRegions.Release();
  if (played) {
    for (const auto& table : Tables_) {
      if (table->IsOpen() && !table->GetInTransaction()) {
        table->DiscardBuffers({.Trim = true, .RereadHeaders = true, .RereadIndexDescriptors = true});
      }
    }
  }
  return played;
}

void TDataDirectory::StartTransaction(const std::vector<std::string>& Tables) {
  if (ReadOnly_ || InTransaction) return;
  RecoverJournal();
  if (!Tables.empty()) {
    RestrictedTransaction = true;
    TransactionTables.clear();
    try {
      for (const std::string& listed : Tables) {
        std::size_t index = 0;
        if (!FindOpenTable(ListedName(listed, Engine()), index)) {
          OpenTable(ListedName(listed, Engine()), "", {.VerifyHeaders = true, .NotCounted = true});
        }
      }
      for (const auto& table : Tables_) {
        for (const std::string& listed : Tables) {
          if (AnsiCompareTextShort(ListedName(listed, Engine()), table->TableName()) == 0) {
            TransactionTables.push_back(table.get());
          }
        }
      }
      // Ascending slot order: two transactions over the same tables can't
      // deadlock.
      std::stable_sort(TransactionTables.begin(), TransactionTables.end(),
                       [](const TSharedTable* A, const TSharedTable* B) { return SlotOf(A) < SlotOf(B); });
      for (TSharedTable* table : TransactionTables) table->StartTransaction();
    } catch (...) {
      for (auto it = TransactionTables.rbegin(); it != TransactionTables.rend(); ++it) {
        Quietly([&] { (*it)->EndTransaction(); });
      }
      TransactionTables.clear();
      RestrictedTransaction = false;
      InTransaction = false;
      Quietly([&] { CloseUnusedTables(); });
      throw;
    }
  } else {
    RestrictedTransaction = false;
    TransactionTables.clear();
    Locks_->TransLockAll();
    try {
      for (const auto& table : Tables_) table->StartTransaction();
    } catch (...) {
      for (auto it = Tables_.rbegin(); it != Tables_.rend(); ++it) {
        Quietly([&] { (*it)->EndTransaction(); });
      }
      Quietly([&] { Locks_->TransUnlockAll(); });
      InTransaction = false;
      throw;
    }
  }
  InTransaction = true;
}

void TDataDirectory::Commit(const TCommitOptions& Options) {
  const bool EndTransaction = Options.EndTransaction;
  if (ReadOnly_ || !InTransaction) return;
  const bool restricted = RestrictedTransaction;
  const std::vector<TSharedTable*> order = CommitOrder(*this);

  // 1. Lock regions.  Each table of a restricted transaction releases its own
  // region after its write; whatever is still held is released at the end.
  // The guards give back what a failure leaves held.
  THeldRegions regions;
  std::optional<THeldLock> allRegions;
  if (restricted) {
    for (TSharedTable* table : order) {
      if (table->LockState() != nullptr) regions.Take(*table->LockState());
    }
  } else {
    allRegions.emplace([&] { Locks_->WriteLockAll(); }, [&] { Locks_->WriteUnlockAll(); });
  }

  // 2. The journal, under the lock-file region (it guards the journal's
  // lifetime).
  // The bytes the journal reads serve the flushes of step 3; whatever is
  // left of them goes when the commit ends, whichever way.
  TKnownBytesOffers knownBytes;
  TTransactionJournal journal(Engine(), Folder_);
  if (!IsInMemory()) {
    for (TSharedTable* table : order) JournalTable(journal, *table, knownBytes);
  }
  const bool journaled = !journal.Empty();
  std::optional<THeldLock> lockFile;
  if (journaled) {
    lockFile.emplace([&] { Locks_->WriteLockFile(); }, [&] { Locks_->WriteUnlockFile(); });
    journal.Write();
    knownBytes.Offer();
  }

  // 3. Write in place, forced when journaled: the journal may only go once
  // every byte it undoes is on the device.  The files are forced together,
  // once every table is written.
  try {
    std::vector<TEngineFile*> toForce;
    for (TSharedTable* table : order) {
      table->CommitTransaction({.ForceFlush = Options.ForceFlush || journaled, .ForceLater = &toForce});
    }
    if (TEngineFile* failed = ForceTogether(toForce)) failed->RaiseError(ORVANE_WRITEERR);
    knownBytes.DropAll();
  } catch (...) {
    knownBytes.DropAll();
    if (journaled) {
      Quietly([&] { journal.PlayBack(); });
      Quietly([&] { journal.Remove(); });
    }
    lockFile.reset();
    for (TSharedTable* table : order) ForgetTable(*table, restricted);
    regions.ReleaseQuietly();
    allRegions.reset();
    if (!restricted) Quietly([&] { Locks_->TransUnlockAll(); });
    InTransaction = false;
    RestrictedTransaction = false;
    TransactionTables.clear();
    Quietly([&] { CloseUnusedTables(); });
    throw;
  }

  // 4. The commit point.
  if (journaled) {
    journal.Remove();
    lockFile->Release();
  }

  // 5. Leave the transaction: nothing is left to write, so this only drops
  // the marks, the lock regions and the deferred record locks.  The changes
  // are committed whatever fails now, so every table still leaves and every
  // lock goes; the first failure (10230 for the folder's bytes) is raised at
  // the end.
  TFirstFailure failure;
  if (EndTransaction) {
    for (TSharedTable* table : order) {
      failure.Note([&] { table->CommitTransaction({.EndTransaction = true}); });
    }
  }
  failure.Note([&] { regions.Release(); });
  if (allRegions && EndTransaction) {
    // The write regions and the transaction bytes lie side by side.
    allRegions->Forget();
    failure.Note([&] { Locks_->WriteAndTransUnlockAll(); });
  } else if (allRegions) {
    failure.Note([&] { allRegions->Release(); });
  }
  if (EndTransaction) {
    InTransaction = false;
    RestrictedTransaction = false;
    TransactionTables.clear();
    failure.Note([&] { CloseUnusedTables(); });
  }
  failure.Raise();
}

void TDataDirectory::Rollback() {
  if (ReadOnly_ || !InTransaction) return;
  // Every table leaves and the folder's transaction ends whatever fails on
  // the way: a folder left in a transaction would take every later change
  // into it, and none of them would reach the files.  The first failure is
  // raised at the end.
  const bool restricted = RestrictedTransaction;
  TFirstFailure failure;
  for (TSharedTable* table : CommitOrder(*this)) failure.Note([&] { table->EndTransaction(); });
  InTransaction = false;
  RestrictedTransaction = false;
  TransactionTables.clear();
  if (!restricted) failure.Note([&] { Locks_->TransUnlockAll(); });
  failure.Note([&] { CloseUnusedTables(); });
  failure.Raise();
}

}  // namespace orvane
