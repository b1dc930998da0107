// Reading a table's files in large runs for a pass over all of it.
//
// The BLOB file reads one block per miss on its own; TBlobPassReadAhead lets
// it read up to Blocks following blocks at once while a pass walks chains
// that mostly run upwards through the file.
//
// PreloadTableUnits brings every record and BLOB block of the cursor's open
// table into the caches in runs of large reads, file by file, when the
// file's cache holds all of its units; a pass that then visits them in
// another order (an index's) finds them there instead of reading each one
// alone.  It answers whether both files are now wholly cached.  Reads go
// through the caches' own path, so an enciphered table is deciphered as
// usual; a cache dropped by another process ends the preload early.
#pragma once

#include <cstdint>

namespace orvane {

class TBlobFile;
class TTableCursor;

class TBlobPassReadAhead {
 public:
  TBlobPassReadAhead(TTableCursor& Cursor, std::int32_t Blocks);
  ~TBlobPassReadAhead();
  TBlobPassReadAhead(const TBlobPassReadAhead&) = delete;
  TBlobPassReadAhead& operator=(const TBlobPassReadAhead&) = delete;

 private:
  TBlobFile* File_ = nullptr;
  std::int32_t Kept_ = 1;
};

// Units a preload or a pass reads at once.
inline constexpr std::int32_t kPreloadRun = 256;

bool PreloadTableUnits(TTableCursor& Cursor);

}  // namespace orvane
