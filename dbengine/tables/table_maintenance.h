// The table-level operations of a cursor that change which tables exist and
// what they hold: creation, deletion, renaming, emptying, and the upgrade
// check.  The cursor names the table (and carries the options); restructuring
// is in table_restructure.h.
//
// Preconditions, each operation in this order (all before anything changes):
//   a running transaction of the folder is committed (except on a result
//   cursor that is not in physical order); then, as the operation needs:
//   closed cursor (10031), exclusive option (10253), writable (11013).
//     CreateTable   commit, exclusive, writable
//     DeleteTable   commit, closed
//     RenameTable   commit, closed
//     EmptyTable    commit, exclusive, writable (on the open cursor)
//     UpgradeTable  commit, closed, exclusive, writable
//
// Contract:
// - CreateTable checks the definition (table_definition.h), then refuses an
//   existing table without Overwrite (13060).  Replacing one first proves
//   the right to it as deleting would (its header, its password: 10498 when
//   declined) and that no cursor or transaction holds it (11013).  The new
//   table is built whole under a work name in the same folder, with its
//   text-index parameters, and only then swapped in for the old files
//   (table_file_swap.h), which go; a failure anywhere deletes the work table
//   and leaves an existing table as it was.  The cursor stays closed.
// - DeleteTable and RenameTable read the table's header first (12036 for a
//   file that is no table of this engine, 12035 for an earlier version,
//   10498 when its password is declined), then delete or rename its files;
//   a rename onto a name that is taken is refused (11013) before a file
//   moves.
// - EmptyTable empties the three files of the open table and keeps its field
//   and index definitions, header values and text-index parameters; the
//   cursor stands before the first record.
// - UpgradeTable knows the table versions 0 to 6 ("1.00", "1.02", "1.04",
//   "1.08", "2.00", "3.00", "4.00").  Files of earlier versions are not
//   converted: no such files exist for this engine.  It logs why it stops
//   and changes nothing: a current table "<name> is already at the highest
//   table version of 4.00, upgrade aborted"; a newer one "<name> is already
//   at a higher table version then the current engine version, upgrade
//   aborted"; an earlier one "<name> is at table version <text>, upgrade
//   aborted" and raises 12035.
#pragma once

#include <string>
#include <string_view>

#include "dbengine/tables/table_definition.h"

namespace orvane {

class TEditCursor;
class TTableFolder;

void CreateTable(TEditCursor& Cursor, TTableDefinition Definition, bool Overwrite);
void DeleteTable(TEditCursor& Cursor);
void RenameTable(TEditCursor& Cursor, std::string_view NewName);
void EmptyTable(TEditCursor& Cursor);
void UpgradeTable(TEditCursor& Cursor);

// The version text of a table version byte ("" for an unknown one).
std::string TableVersionText(std::uint8_t Version);

// The shared preconditions (see above).
void CommitPendingTransaction(TEditCursor& Cursor);

// A free work table name in the cursor's folder (no extension).
std::string NewWorkTableName(TTableFolder& Folder);
// The definition of the cursor's open table as it stands: header values,
// fields, the primary and secondary indexes, the text index and its
// parameters.
TTableDefinition CurrentDefinition(TEditCursor& Cursor);
// Opens Target on the work table Work exclusively, keeping given RecordIDs
// and firing no triggers, under the display name of the table it stands in
// for: how a copy into a work table writes.
void OpenWorkCursor(TEditCursor& Target, const std::string& Work, const std::string& DisplayName);
// Records a copy writes into its work table between two write-outs (4096;
// tests make it small to write out often).
std::int32_t WorkTableBatchRecords();
void SetWorkTableBatchRecordsForTests(std::int32_t Records);
// Inside the work table's transaction, writes out (unforced) what the copy
// has put in its caches and empties them: nobody reads a work table before
// the swap, so its caches hold only the batch being written.  The commit at
// the end forces the files; a failure deletes the work table anyway.
void WriteOutWorkTable(TEditCursor& Work);
// Makes the closed work table Work from a checked definition, with its
// text-index parameters; on failure nothing of it is left.
void BuildWorkTable(TTableFolder& Folder, const std::string& Work, const TTableDefinition& Definition);

// Replaces the table Name's files in Folder by those of the closed work table
// Work (a table without a BLOB file loses the old one); Backups keeps the old
// files under the backup extensions.  A failure leaves the old table and the
// work table as they were.
void ReplaceTableFiles(TEditCursor& Cursor, const std::string& Work, bool Backups);

}  // namespace orvane
