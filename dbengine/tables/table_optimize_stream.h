// The copy of an optimisation run as a stream: the source's data and BLOB
// files read whole in large reads, the records taken in the order of the
// source's current index, and the work table's records and BLOB blocks
// written in large sequential writes, with no cache object per unit.
//
// Contract of StreamInIndexOrder (Source open, exclusive, committed, on the
// chosen index; Work the open, empty work table with its writes in one
// transaction; Keys deferring every index of Work):
// - Answers nothing, having changed nothing, when the stream can't run: the
//   work table has a text index, or the source's data or BLOB file holds
//   more units than its cache could (the stream holds both files in memory,
//   as the caches would).
// - Otherwise writes every record the index leads to, as an append of the
//   record would: the fields and the RecordID and RecordHash kept, the link
//   0, each BLOB's stored bytes in a new chain of consecutive blocks under a
//   revision drawn from the work table; its keys go to Keys.  The work
//   table's header counts the records and blocks.  Progress hears the count
//   after each record written.
// - Answers the keys the index gave and the records written.  Keys leading
//   outside the file, to a deleted record or to a record already written
//   are passed over, so each record is written at most once; the caller
//   compares both counts with the table's record count.  The walk reads at
//   most as many pages as the index file holds.
// - A damaged BLOB chain raises 8963 (8711 for one that ends early), as
//   reading the value would; write errors are those of the file layer.
// - Enciphered tables are deciphered unit by unit on reading and enciphered
//   on writing, as their caches would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

class TDeferredIndexKeys;
class TEditCursor;

// What a copy in the order of an index met: the keys it walked (the
// records the index gave) and the records it wrote.
struct TIndexCopyCount {
  std::int32_t Keys = 0;
  std::int32_t Written = 0;
};

std::optional<TIndexCopyCount> StreamInIndexOrder(TEditCursor& Source, TEditCursor& Work, TDeferredIndexKeys& Keys,
                                               const std::function<void(std::int64_t)>& Progress);

}  // namespace orvane
