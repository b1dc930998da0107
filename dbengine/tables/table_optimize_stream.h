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
//   table's header counts the records and blocks.  Answers the records
//   written; Progress hears the count after each record.
// - An index leading outside the file, to a deleted record, to one record
//   twice, or through more pages than the index file holds counts only the
//   records it gives once; the caller compares the count with the table's.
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

std::optional<std::int32_t> StreamInIndexOrder(TEditCursor& Source, TEditCursor& Work, TDeferredIndexKeys& Keys,
                                               const std::function<void(std::int64_t)>& Progress);

}  // namespace orvane
