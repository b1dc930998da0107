// TTransactionJournal: the undo journal that makes a commit over several
// tables reach the files together or not at all.
//
// File format ("orvane.jnl" in the database folder; integers little-endian):
//   0   8      magic "ORVJRNL1"
//   8   4      F, the number of table files
//   then F entries:
//       2      n, the length of the file's name
//       n      the name inside the folder (no delimiter)
//       8      the file's size before the commit
//   then undo records, any number:
//       4      the file's entry number (0..F-1)
//       8      offset
//       4      L, the length
//       L      the bytes the file held there before the commit
//   then the seal:
//       4      0xFFFFFFFF
//       4      CRC-32 (zlib) of every byte before the seal
// A record lies wholly inside its file's old size: bytes past it need no
// copy, since playback cuts the file back to that size.  Records need not
// cover what the commit writes over with the same bytes, and may repeat
// bytes an earlier record holds (padding, below).
//
// Contract:
// - The committer writes the journal and forces it (and, the first time
//   this process uses the file, the folder entry) to the device before it
//   writes the first byte into a table file, and ends it after every table
//   file written has been forced: that is the commit point.  It goes over
//   the file an earlier commit left; one longer by at most 4 KiB keeps its
//   length, the journal padded with records that repeat the start of its
//   first record, and a longer one is cut.  A journal of at most 1 MiB is
//   ended in place (its magic and its seal overwritten with zeros, forced)
//   and keeps its blocks; a larger one is cut to length 0, forced.  The
//   file stays for the next commit, which so needs no folder force.  A
//   missing or empty file, or one that does not begin with the
//   magic, is no journal.  So a sealed journal on disk means: the table
//   files may hold any mix of old and new bytes; playing it back restores
//   the old state.  A journal without a valid seal was never complete, so
//   no table file was touched: it is only deleted.
// - A journal ended in place gets a modification time no write gives (the
//   ended mark).  Exists trusts it while the folder is open, sparing the
//   read; opening a folder reads the file, since the mark is not forced.
// - The journal's lifetime is held under the folder's lock-file region (a
//   write lock); whoever holds that region and finds a journal knows its
//   writer has died (a hot journal) and plays it back.
// - Playback writes every record back, cuts each file to its old size,
//   forces the files, and deletes the journal.  A journal that names a file
//   outside the folder, or a record outside its file's old size, is
//   treated as damaged and raises 9217 naming the journal without touching
//   any table file; so is a record of no bytes.
// - Only for folders on disk; used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class TDataEngine;
class TEngineFile;

inline constexpr const char* kTransactionJournalName = "orvane.jnl";

// What a commit writes over a table file's units: unit n lies at
// FirstUnitOffset + (n - 1) x UnitSize; NewImage puts the UnitSize bytes
// the commit writes there into Dest, or answers false when they are not
// known.
struct TJournalUnitImages {
  std::int64_t FirstUnitOffset = 0;
  std::int64_t UnitSize = 0;
  std::function<bool(std::int32_t Number, std::uint8_t* Dest)> NewImage;
};

class TTransactionJournal {
 public:
  // Folder ends with its delimiter.
  TTransactionJournal(TDataEngine& Engine, std::string Folder);
  ~TTransactionJournal();
  TTransactionJournal(const TTransactionJournal&) = delete;
  TTransactionJournal& operator=(const TTransactionJournal&) = delete;

  // Reads Length bytes at Offset of a table file into Dest.
  using TRangeReader = std::function<void(std::int64_t Offset, std::uint32_t Length, std::uint8_t* Dest)>;

  // Adds a table file (its full path; it must lie in the folder) with its
  // size now; answers its entry number.  With Images, of every whole unit
  // inside a range whose new bytes are known only the runs of bytes the
  // commit changes are kept (runs a few bytes apart together); the rest of
  // each range is kept whole.
  std::uint32_t AddFile(const std::string& Path, std::int64_t OldSize, TRangeReader Reader,
                        TJournalUnitImages Images = {});
  // Notes a range about to be overwritten; the part at or past the old size
  // is dropped.  Ranges of one file may be given in any order and overlap.
  void AddRange(std::uint32_t File, std::int64_t Offset, std::int64_t Length);
  // AddRange for each (offset, length) of Ranges, in their order.
  void AddRanges(std::uint32_t File, std::span<const std::pair<std::int64_t, std::uint32_t>> Ranges);
  bool Empty() const { return Files_.empty(); }

  // Writes and forces the journal (and the folder).
  void Write();
  // Plays the journal just written back (the commit failed half way).
  void PlayBack();
  // Ends the journal just written: ends it in place or empties it, and
  // forces that, or, should that fail, deletes it and forces the folder.
  void Remove();

  std::string FileName() const;
  // How Exists tells a file left by an ended commit: by the ended mark when
  // it is there (for a folder this process has open), or by the content.
  enum class TJournalLook : std::uint8_t { TrustEndedMark, ReadContent };
  // True when the folder holds a journal: a file that begins with the magic
  // (every commit leaves a file that means nothing).
  static bool Exists(const std::string& Folder, TJournalLook Look = TJournalLook::TrustEndedMark);
  // Plays back a sealed journal of Folder, or deletes an unsealed one.
  // Answers true when a sealed journal was played back.
  static bool Recover(TDataEngine& Engine, const std::string& Folder);

 private:
  struct TRange {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
  };
  struct TFile {
    std::string Path;
    std::int64_t OldSize = 0;
    TRangeReader Reader;
    TJournalUnitImages Images;
    std::vector<TRange> Ranges;
    // No range was given before one that starts after it.
    bool Ascending = true;
  };

  static void AddRangeTo(TFile& File, std::int64_t Offset, std::int64_t Length);

  TDataEngine& Engine_;
  // Deletes the journal and forces the folder.
  void RemoveFile();
  void CloseFile();

  std::string Folder_;
  std::vector<TFile> Files_;
  bool Written_ = false;
  std::int64_t Size_ = 0;  // of the journal written
  // The journal's descriptor from Write until it is ended or played back.
  int Fd_ = -1;
};

// Forces a folder's entries (creations, deletions) to the device; false on
// failure.
bool SyncFolder(const std::string& Folder);

}  // namespace orvane
