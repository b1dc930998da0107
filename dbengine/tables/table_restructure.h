// Restructuring a table: new fields, indexes, text-index parameters or
// header values, with the least work that gives them.
//
// The new definition (table_definition.h) names fields by number: a field
// that keeps a number of the table is that field, whatever its position or
// name; any other number is a new field.  Index field numbers are these
// numbers too.  The result stores every field and index by position.
//
// Contract of AlterTable (Cursor names the table, carries the options and
// the callbacks, and stays closed):
// - Preconditions as every maintenance operation (table_maintenance.h):
//   commit, closed (10031), exclusive (10253), writable (11013); then the
//   definition is checked as for creation.  LastAutoIncValue -1 keeps the
//   table's; no stop-word list and empty character sets keep the table's.
// - The kind of work (ChooseRestructure):
//   * full copy when encryption, password, index page size, BLOB block size,
//     locale or field count change, or a field differs from the table's in
//     its position (FieldDefsDiffer);
//   * else index rebuild when the secondary index count, the text-index
//     parameters or an index (IndexDefsDiffer) change;
//   * else header only: names, descriptions and header values are stored.
// - Full copy: a work table is built in the table's folder, every live
//   record is copied into it with its RecordID (fields matched by number,
//   values converted), and the work table is swapped in (table_file_swap.h):
//   the old files are kept under the backup extensions unless NoBackup or
//   the folder is in memory.  The copy appends through the ordinary record
//   writes, so the new table's indexes and text index are built as it goes;
//   the work table takes them as one transaction of its own, written and
//   forced before the swap.
// - Index rebuild: under a copy of the index file, the changed and new
//   indexes are emptied and filled again from every live record (a changed
//   text index takes the words of each record's stored texts under the new
//   parameters); records that a new unique index cannot take are dropped
//   from the data and BLOB files, with their keys and words in the indexes
//   kept, only once the whole rebuild has succeeded.  A stop or any failure
//   brings the index file back.
// - Losses go to Cursor.OnDataLost (cause, context, Continue, StopAsking):
//   dlFieldDeletion and dlFieldConversion (field name) for a value that
//   cannot be carried (the record is copied without it), dlKeyViolation
//   (the index error's text) and dlValidityCheckFail (the field name) for a
//   record that is dropped.  Once StopAsking is answered, later losses are
//   not reported and the last Continue holds.  Continue false stops: the
//   table is left as it was and AlterTable answers Completed false.
//   Without a callback, lost fields and failed conversions are accepted, but
//   a record that would be dropped fails the call with its engine error
//   (9729, 9730 to 9732), nothing changed.  Any other error (a file error,
//   a full disk) fails the call with the table left as it was; only errors
//   of the final swap can leave it under its backup names, and then the
//   swap's journal puts it back when the folder is next opened.
// - Progress goes to Cursor.OnProgress as in index building.
#pragma once

#include <vector>

#include "dbengine/core/field_descriptor.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/tables/table_definition.h"

namespace orvane {

class TEditCursor;

enum class TRestructureKind { HeaderOnly, IndexRebuild, FullCopy };

struct TRestructureResult {
  TRestructureKind Kind = TRestructureKind::HeaderOnly;
  bool Completed = true;
};

TRestructureResult AlterTable(TEditCursor& Cursor, TTableDefinition Definition, bool NoBackup);

// True when two field definitions differ in what the stored values depend
// on: number, type, stored size or scale, required mark, character case,
// compression, becoming auto-increment, or default / minimum / maximum texts
// (compared without regard to case).
bool FieldDefsDiffer(const TFieldDescriptor& Old, const TFieldDescriptor& New);

// True when an index must be built again: key length, field count, case,
// uniqueness or compression differ, or at some key position the field
// numbers, descending flags or the fields' definitions differ.  OldFields
// and NewFields are found by number.
bool IndexDefsDiffer(const TIndexDescriptor& Old, const TIndexDescriptor& New,
                     const std::vector<TFieldDescriptor>& OldFields,
                     const std::vector<TFieldDescriptor>& NewFields);

}  // namespace orvane
