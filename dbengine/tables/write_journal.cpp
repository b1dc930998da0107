/*
 * Makes a group of file changes reversible by copying old bytes from disk before they are
 * overwritten. Files_ carries the state from call to call: Begin fills it with one entry for each
 * open file, KeepUnit and Commit add saved ranges to the entries, and Abandon plays them back. The
 * copies must be read while the disk still holds the old contents, so Commit finishes them for all
 * files before it flushes.
 */
#include "dbengine/core/quietly.h"
#include "dbengine/tables/write_journal.h"

#include <algorithm>

#include "dbengine/core/blob_file.h"
#include "dbengine/core/buffered_file.h"
#include "dbengine/core/data_file.h"
#include "dbengine/core/index_file.h"
#include "dbengine/tables/open_table.h"

namespace orvane {

// A file left out here gets no entry in Files_, so KeepUnit does nothing for it.
std::vector<TBufferedFile*> TWriteJournal::OpenFiles() {
  std::vector<TBufferedFile*> files;
  if (TDataFile* data = Table_.GetDataFile(); data != nullptr && data->Opened) files.push_back(data);
  if (TIndexFile* index = Table_.GetIndexFile(); index != nullptr && index->Opened) {
    files.push_back(index);
  }
  if (Table_.HasBlobFields()) {
    if (TBlobFile* blobs = Table_.GetBlobFile(); blobs != nullptr && blobs->Opened) {
      files.push_back(blobs);
    }
  }
  return files;
}

void TWriteJournal::Begin() {
  Files_.clear();
  for (TBufferedFile* file : OpenFiles()) {
    TFileState state;
    state.File = file;
    state.Size = file->GetSize();
    Files_.push_back(std::move(state));
  }
}

void TWriteJournal::Keep(TFileState& State, std::int64_t Offset, std::int64_t Length) {
  // Bytes past the size noted at Begin need no copy: the file is cut there.
  const std::int64_t end = std::min(Offset + Length, State.Size);
  // With a noted size of 10000, a range of 4096 bytes at 8192 is kept as 1808 bytes; one that
  // starts at or past 10000 is not kept.
  if (end <= Offset) return;
  TSavedRange range;
  range.Offset = Offset;
  range.Bytes.resize(static_cast<std::size_t>(end - Offset));
  TBufferedFile& file = *State.File;
  file.Lock();
  try {
    file.Seek(kFileSeekFromStart, Offset);
    const std::int32_t got =
        file.Read(range.Bytes.data(), static_cast<std::int32_t>(range.Bytes.size()), true);
    // A short read shrinks the range, so Abandon doesn't write back the zeros resize put in.
    range.Bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
  } catch (...) {
    file.Unlock();
    throw;
  }
  file.Unlock();
  State.Ranges.push_back(std::move(range));
}

void TWriteJournal::KeepUnitOf(TFileState& State, std::int32_t Number) {
  // A second copy could pick up bytes the operation has already written, so a number already in
  // KeptUnits is passed over.
  if (Number < 1 || !State.KeptUnits.insert(Number).second) return;
  TBufferedFile& file = *State.File;
  Keep(State,
       file.GetFirstUnitOffset() +
           static_cast<std::int64_t>(Number - 1) * static_cast<std::int64_t>(file.GetUnitSize()),
       file.GetUnitSize());
}

void TWriteJournal::KeepUnit(TBufferedFile& File, std::int32_t Number) {
  for (TFileState& state : Files_) {
    if (state.File == &File) KeepUnitOf(state, Number);
  }
}

void TWriteJournal::Commit(const TTableHeaders& Changed) {
  for (TFileState& state : Files_) {
    TBufferedFile& file = *state.File;
    Keep(state, 0, file.GetFirstUnitOffset());
    // The list of modified units is taken before the flush, while they are still waiting to be
    // written.
    for (const std::int32_t number : file.ModifiedNumbers()) KeepUnitOf(state, number);
  }
  Table_.FlushBuffers({.Headers = Changed});
}

void TWriteJournal::Abandon() {
  for (TFileState& state : Files_) {
    TBufferedFile& file = *state.File;
    // Each file has its own try block, so a failure in one doesn't keep the others from being
    // restored.
    try {
      file.Lock();
      for (const TSavedRange& range : state.Ranges) {
        file.Seek(kFileSeekFromStart, range.Offset);
        file.Write(range.Bytes.data(), static_cast<std::int32_t>(range.Bytes.size()));
      }
      if (file.GetSize() > state.Size) {
        file.Seek(kFileSeekFromStart, state.Size);
        // The write of no bytes at the noted size is what cuts the file there, dropping units the
        // operation added.
        file.Write(nullptr, 0);
      }
      file.Unlock();
    } catch (...) {
      file.Unlock();
    }
  }
  // Comes after the files are restored, because the headers and index descriptors are read again
  // from them.
  Quietly([&] { Table_.DiscardBuffers({.RereadHeaders = true, .RereadIndexDescriptors = true}); });
  Files_.clear();
}

}  // namespace orvane
