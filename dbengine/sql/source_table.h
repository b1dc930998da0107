// TSourceTable: one table reference of a parsed SQL statement: a table of
// FROM or JOIN, the INSERT, UPDATE or DELETE target.
//
// Contract:
// - SetTableName takes a name as written: a table name, database\table or a
//   folder path ending in the table's file ("/" and "\" both delimit).  It
//   keeps TableName without folder and data-file extension, and DatabaseName:
//   "Memory" for the in-memory database, else the folder in the platform's
//   form ("/" delimiters, no trailing one).  A name without folder lies in the
//   statement's own database.  Setting the name that is already the table
//   name changes nothing (the database found before stays).
// - The correlation name defaults to the table name; SetCorrelationName and
//   SetTableName change nothing once the table has a cursor.
// - Directory and Cursor are set when the executor opens the table; the
//   parser leaves them empty.  Field numbers are the table's own, also while
//   a live result shows a view of it through the cursor.  Joins, RecordCondition and the record buffer
//   belong to the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expressions/expression_object.h"
#include "dbengine/expressions/expression_sources.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/query_records.h"
#include "dbengine/tables/filtered_cursor.h"

namespace orvane {

class TDataDirectory;
class TDataQuery;

class TSourceTable : public TExpressionObject, public TExpressionSourceTable {
 public:
  explicit TSourceTable(TDataQuery* AQuery) : Query(AQuery) {}
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  void SetTableName(std::string_view Name);
  void SetCorrelationName(std::string_view Name);
  void FreeJoins() { Joins.clear(); }
  // The number of the table's field of that name (case-insensitive), 0 when
  // the table has none or is not open.
  std::uint16_t FieldNumberOf(std::string_view Name) const;
  // The table's first field: its number and name; false (0 and empty) when
  // the table is not open.
  bool FirstField(std::uint16_t& FieldNo, std::string& Name) const;

  // Opens the cursor on the table's database (join_navigation.cpp).
  void Open();
  void Close() noexcept;

  // --- TExpressionSourceTable ---
  TDataCursor* GetSourceCursor() override;
  std::string GetSourceTableName() const override { return TableName; }

  // --- Join tree (join_navigation.cpp) ---
  void AddJoin(std::uint8_t JoinKind, TExpTokenHolder Condition, TSourceTable* ToTable);
  bool HasJoinTo(std::uint8_t JoinKind, const TSourceTable* ToTable) const;
  void SetLevels();
  void SplitJoinConditions();
  void AddRecordCondition(TExpTokenHolder Condition);
  bool RecordMatches();
  // True when the table's rows are read from the slots of a seek, which
  // leaves its cursor where it stood, rather than through its cursor.
  bool ReadsSeekSlots() const { return (SeekingJoin != nullptr || SeekingWhere) && !SeekScans; }
  // The records of this table that are live and match RecordCondition (and
  // the seeking join's filter), one at a time into RecordBuffer; past the
  // last (first) one AtEnd (AtBeginning) is set and the buffer cleared.
  void NextMatching();
  void PriorMatching();
  void FirstMatching();
  void LastMatching();
  // The rows of the tree below this table: its records, and for each the
  // rows of its joins as an odometer (the last join turns first).  Read
  // backwards, from LastRow on with PriorRow, the rows are the forward
  // ones in reverse order.  False when no row is left.
  bool FirstRow();
  // As FirstRow, but from the record after the current one (NextMatching),
  // leaving the rows of the current record behind: a DELETE walks on so
  // after removing it.  Past the last record the joins show their NULL
  // rows, the driver's too.
  bool FirstRowFromCurrent();
  bool NextRow();
  bool LastRow();
  bool PriorRow();
  // The odometer over the first Count joins, one row on (back).
  bool NextInChildren(std::size_t Count);
  bool PriorInChildren(std::size_t Count);
  bool IsDriver() const;

  TDataQuery* Query;
  TDataDirectory* Directory = nullptr;
  TFilteredCursor* Cursor = nullptr;
  std::unique_ptr<TFilteredCursor> OwnedCursor;
  std::uint16_t Level = 0;
  std::uint16_t TableNumber = 0;  // place in the text, from 1
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  bool Exclusive = false;
  std::vector<std::uint8_t> RecordBuffer;
  std::vector<std::unique_ptr<TJoin>> Joins;
  bool AtBeginning = false;
  bool AtEnd = false;
  // The table's records are read from its end (LastMatching) rather than
  // from its beginning (FirstMatching).
  bool ReadsFromEnd = false;
  TExpTokenHolder RecordCondition;
  TExpTokenHolder PreparedRecordCondition;  // a prepared copy, per run
  // While the join into this table seeks (TJoin::SeekTerm): that join, the
  // candidate slots of the current outer row and the next one to read; with
  // SeekScans the outer row's value found no index and every record of the
  // view is a candidate.
  TJoin* SeekingJoin = nullptr;
  // While the driver reads the slots its WHERE condition's key seek found
  // (TDataQuery::SeekWhereByKey), in SeekSlots.
  bool SeekingWhere = false;
  std::vector<std::int32_t> SeekSlots;
  std::size_t SeekNext = 0;
  // The seek found one slot and read its record into RecordBuffer in the same
  // operation, answering SeekSlotStatus: the first read of the slots takes
  // it as it is.  Cleared by that read and at every run's start.
  bool SeekSlotRead = false;
  std::uint16_t SeekSlotStatus = 0;
  // The runs in a row of a prepared statement whose key seek went through
  // index KeySeekIndex of this driver while the table stayed as the data
  // and index change counts KeySeekChanges give, its headers written
  // (TDataQuery::NoteKeySeekRun): at KeySeekRunsBeforeMap of them the
  // cursor keeps a map of the index's keys.
  std::int64_t KeySeekRuns = 0;
  std::int64_t KeySeekRunsBeforeMap = 0;
  int KeySeekIndex = -1;
  std::uint64_t KeySeekChanges = 0;
  bool SeekScans = false;
  std::uint32_t Line = 0;  // position of the name in the SQL text
  std::uint32_t Column = 0;
};

}  // namespace orvane
