// Replacing a table's files by new ones in one step that a failure or a crash
// cannot leave half done: the swap that creation with overwrite,
// restructuring, emptying, optimisation and repair end with.
//
// A swap names, for each file of the table (data, index, BLOB), the name the
// table is known by (Target), the new file built beside it (Source; empty when
// the new table has no such file, so the old one just goes) and where the old
// file should end (Backup; empty to delete it).  Every name lies inside
// Folder and is given without it.
//
// Order of work:
//   1. the swap journal "<Table>.swj" is written and forced (disk folders
//      only), holding every name and the state "moving";
//   2. each old file is moved aside to "<Target>~";
//   3. each new file is moved under its Target name;
//   4. the folder is forced and the journal's state becomes "moved": from
//      here on the new table stands;
//   5. each old file is deleted or moved to its Backup name (an old backup
//      there is deleted first);
//   6. the journal is deleted.
// A failure in steps 1 to 4 puts every file back where it was (the new files
// under their Source names, for the caller to delete) and raises the error of
// the failed step.  A failure in step 5 raises nothing, since the new table
// stands: the journal stays, and the next recovery finishes the step.
//
// Recovery (RecoverTableFileSwaps, run when a folder is opened for writing):
// a journal whose writer is gone is played forward when its state is
// "moved", and undone otherwise; undoing deletes the new files too, since the
// work table they belonged to has no owner any more.  A journal that is cut
// short or fails its check sum was never complete, so no file had moved: it
// is only deleted.  A journal another swapper still holds open is left alone.
//
// Journal format (integers little-endian):
//   0  8  magic "ORVSWAP1"
//   8  1  state: 0 moving, 1 moved
//   9  4  N, the number of files (1 to 8)
//   then N entries: four names (Target, Source, Parked, Backup), each a
//      16-bit length and its bytes, and 1 byte: 1 when Target existed
//   then 4 bytes: CRC-32 (zlib) of every byte before it except the state
//
// Contract:
// - The caller holds the table so that no one else has its files open
//   (renames of open files are refused) and runs one swap per table at a time.
// - Names are plain file names (no delimiter, not "." or "..").
// - Memory folders (InMemory) keep no journal: the order and the putting back
//   on failure are the same; an old file that step 5 fails to remove stays
//   under its parked name until the next swap of the table drops it.
// - Disk swaps: a journal that never got written whole names no file, so
//   the work files of a swap killed while writing it stay (whole) behind.
// - Errors are engine errors naming the file concerned and Location as the
//   database: the negated answer of the engine's rename and delete (11013 for
//   a file held open, 11010 for a missing Source), 9218 for the journal.
#pragma once

#include <string>
#include <vector>

namespace orvane {

class TDataEngine;

inline constexpr const char* kTableSwapJournalExtension = ".swj";

struct TTableFileSwapEntry {
  std::string Target;
  std::string Source;
  std::string Backup;
};

struct TTableFileSwap {
  std::string Folder;  // with its trailing delimiter ("" for memory folders)
  bool InMemory = false;
  std::string Location;  // the database name errors carry
  std::string Table;     // names the journal
  std::vector<TTableFileSwapEntry> Files;
};

void SwapTableFiles(TDataEngine& Engine, const TTableFileSwap& Swap);

// Finishes or undoes every swap journal left in Folder by a writer that is
// gone; answers how many it handled.  Raises only when a file cannot be put
// in place (the journal then stays for the next try).
int RecoverTableFileSwaps(TDataEngine& Engine, const std::string& Folder,
                          const std::string& Location);

}  // namespace orvane
