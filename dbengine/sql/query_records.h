// The small records of a parsed SQL statement (TDataQuery, data_query.h):
// one JOIN clause as written, one edge of the join tree, one select item, one
// ORDER BY, GROUP BY, assigned column or value, one column or index of CREATE
// and ALTER TABLE.
//
// Contract:
// - Every record knows the TDataQuery it belongs to (Query) and owns the
//   expression trees it holds (TExpTokenHolder frees them with the record).
// - Names are texts of at most 255 characters: the parser cuts them before it
//   stores them.
// - Fields marked "executor" are filled when the statement is bound and
//   planned; the parser leaves them zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/index_file_format.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/sql/join_hash.h"
#include "dbengine/sql/record_column.h"
#include "dbengine/tables/index_condition.h"

namespace orvane {

class TDataQuery;
class TSourceTable;

// Join kinds of TJoinExpression and TJoin.
inline constexpr std::uint8_t jkNone = 0;  // tables only combined (TJoin only)
inline constexpr std::uint8_t jkInner = 1;
inline constexpr std::uint8_t jkLeftOuter = 2;
inline constexpr std::uint8_t jkRightOuter = 3;

// Aggregate kinds of TResultField.
inline constexpr std::uint8_t akNone = 0;
inline constexpr std::uint8_t akSum = 1;
inline constexpr std::uint8_t akRunSum = 2;
inline constexpr std::uint8_t akMin = 3;
inline constexpr std::uint8_t akMax = 4;
inline constexpr std::uint8_t akAvg = 5;
inline constexpr std::uint8_t akStdDev = 6;
inline constexpr std::uint8_t akCount = 8;

// The aggregate kind of an aggregate operator (opSum .. opStdDev); akNone for
// any other code.
std::uint8_t AggregateKindOf(std::uint8_t Operator);

// One JOIN clause as written.  The condition stays here until the join
// planner hands it on to a TJoin (std::move).
class TJoinExpression {
 public:
  TJoinExpression(TDataQuery* AQuery, TSourceTable* ATable, TExpTokenHolder ACondition,
                  std::uint8_t AJoinKind)
      : Query(AQuery), JoinKind(AJoinKind), Table(ATable), Condition(std::move(ACondition)) {}

  TDataQuery* Query;
  std::uint8_t JoinKind;
  TSourceTable* Table;  // the table named after JOIN
  TExpTokenHolder Condition;
};

// A filter the join planner installs on the joined table's cursor.
class TFilter;

// One edge of the join tree, owned by FromTable's Joins.
class TJoin {
 public:
  TJoin(TSourceTable* AFromTable, TSourceTable* AToTable, TExpTokenHolder ACondition,
        std::uint8_t AJoinKind)
      : FromTable(AFromTable), JoinKind(AJoinKind), ToTable(AToTable), Condition(std::move(ACondition)) {}

  TSourceTable* FromTable;
  std::uint8_t JoinKind;
  TSourceTable* ToTable;
  TExpTokenHolder Condition;  // nullptr when none
  TFilter* Filter = nullptr;
  // When set, the join seeks: for each outer row this AND term of Filter's
  // expression, bound to the row, finds ToTable's candidates through an
  // index, and Filter stays inactive and tests each of them.
  TExpToken* SeekTerm = nullptr;
  // ToTable's current index before the seeks, put back when the join ends.
  int IndexBeforeSeeks = -1;
  // Seeks so far in this run, and after how many a SELECT's join asks
  // ToTable's cursor to answer them from a map of the index's keys.
  std::int64_t Seeks = 0;
  std::int64_t MapAfterSeeks = 0;
  std::uint8_t OptimizeLevel = 0;
  bool RecordConditionNoted = false;
  // The outer record a seek is hinted for, and the outer row's own record
  // kept meanwhile (HintSeekAhead).
  std::vector<std::uint8_t> AheadRecord;
  std::vector<std::uint8_t> OuterRecord;
  // The seek of the outer row, kept so that its condition's room is reused.
  TIndexCondition SeekCondition;
  // True when SeekCondition is SeekTerm's analysis, made for an earlier
  // outer row.  A direct bind from the record (BoundColumn) changes only the
  // value of a constant that keeps its column's type, which the analysis
  // reads only as fitting the column: it holds for that row too.
  bool SeekConditionKept = false;
  // The index the first seek of this run chose for a condition on
  // SeekColumn with SeekCaseInsensitive: later seeks of such a condition go
  // through it without choosing again (-1: none chosen).  A run's tables
  // stay open, so their indexes cannot change before DropJoinFilter.
  int SeekIndex = -1;
  const TExpToken* SeekColumn = nullptr;
  bool SeekCaseInsensitive = false;
  // Where Filter is SeekTerm alone, ToTable's column compared with one
  // outer column of FromTable of its type (not a text): the outer row binds
  // the term by reading that column into SeekValue and assigning it to
  // SeekConstant, which is what binding the filter comes to.  Decided at the
  // first seek (DirectBind 0: undecided, 1: read directly, 2: bind).
  std::uint8_t DirectBind = 0;
  TExpTokenHolder SeekValue;
  TExpToken* SeekConstant = nullptr;
  // SeekValue's column in FromTable's records, taken at the first direct
  // bind: later binds copy it into SeekConstant straight from the record.
  TRecordColumn BoundColumn;
  // Where the directly bound term is an equality on a column of an integer
  // type, whose key holds its value exactly (decided with DirectBind).
  bool ExactIntegerEquality = false;
  // True when the outer row's seek found exactly the records Filter accepts
  // (an exact integer equality with a value that is not NULL), so that a
  // record the seek found passes without Filter's test while the table's
  // change counts stay SeekChanges (the data file's, the index file's).
  bool SeekAnswersFilter = false;
  std::uint32_t SeekChanges[2] = {0, 0};
  // Where SeekTerm is an equality of ToTable's column with an outer column
  // of FromTable of the same type (not a text): that column, read from the
  // record ahead into HintValue, is the hinted key's value, without binding
  // the term (HintCondition: the term's condition with HintValue).  Decided
  // at the first hint (HintDirect 0: undecided, 1: read directly, 2: bind).
  std::uint8_t HintDirect = 0;
  TExpTokenHolder HintValue;
  TIndexCondition HintCondition;
  // HintValue's column in FromTable's records (as BoundColumn).
  TRecordColumn HintColumn;
  // Where SeekTerm is an equality that no index answers, the groups of
  // ToTable's records by its column (SeekTerm's left), read once per run:
  // each outer row binds SeekTerm and reads the group of HashValue (its
  // right, the outer value) as its seek's slots.
  std::unique_ptr<TJoinHash> Hash;
  TExpToken* HashValue = nullptr;

  // join_conditions.cpp, join_navigation.cpp
  void AddCondition(std::uint8_t Kind, TExpTokenHolder Added);
  void SplitJoinCondition();
  void ReverseJoinComparisons();
  bool ReferencesTable(const TSourceTable* Table) const;
  void BuildJoinFilter();
  bool StartSeeking();
  void SeekOuterRow();
  void HintSeekAhead();
  // Seeking through Hash (join_hash.h) where one of Terms fits: a SELECT's
  // equality of a column of ToTable with one outer value.
  bool StartHashing(const std::vector<TExpToken*>& Terms);
  void SeekOuterRowInHash();
  bool ChooseDirectHint();
  bool ChooseDirectBind();
  // True when the row was bound straight from the record (BoundColumn).
  bool BindOuterRow();
  // SeekIndex for Seek where it was chosen for a seek like it; otherwise
  // the cursor chooses.
  int SeekIndexFor(const TIndexCondition& Seek) const;
  // True when the seek of the outer row vouches for Filter on the records it
  // found (SeekAnswersFilter) and the table has not changed since.
  bool SeekVouchesForFilter() const;
  void RestoreIndex() noexcept;
  void NoteRecordCondition();
  // ToTable at its first row for the outer row (FirstRow), at its last one
  // (LastRow): true when found, and always for a left outer join.
  bool JoinStep();
  bool JoinStepFromEnd();
  // Puts ToTable and the tables joined from it at their NULL rows.
  void NullStep();
  void DropJoinFilter() noexcept;
};

// One select item, or one hidden aggregate of a select-item expression.
class TResultField {
 public:
  explicit TResultField(TDataQuery* AQuery) : Query(AQuery) {}

  // Stores Name when it differs from ColumnName; while AliasName is empty and
  // Name is not "*", Name also becomes the alias.
  void SetColumnName(const std::string& Name);

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;  // executor
  std::string ColumnName;               // "*" for the items "*" and table.*
  std::uint16_t FieldNo = 0;            // executor
  std::string TableName;                // the qualifier as written
  std::uint8_t DataType = 0;            // executor: DataType .. Scale
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string AliasName;
  bool DefaultAlias = true;
  std::uint16_t ColumnNumber = 0;  // executor
  bool IsExpression = false;
  std::uint8_t AggregateKind = akNone;
  bool CountStar = false;  // executor
  bool HiddenAggregate = false;
  bool HasAggregates = false;
  std::string SourceText;  // as written, without CR and LF
  TExpTokenHolder Expression;
  TExpTokenHolder AliasExpression;
  std::string ResultName;       // executor: the unique name in the result
  std::uint16_t CountFieldNo = 0;  // executor: hidden count of AVG and STDDEV
  std::uint16_t SumFieldNo = 0;    // executor: hidden running mean of STDDEV
};

// A GROUP BY or ORDER BY item: a column (with its qualifier), or a number
// naming a column of the select list.
class TColumnItem {
 public:
  explicit TColumnItem(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  std::string ColumnName;
  std::string TableName;
  std::uint16_t ColumnPosition = 0;  // select-list position; 0 for a name
  std::string SourceText;
  TExpTokenHolder Expression;
  TResultField* ResultColumn = nullptr;  // executor: the result column it names
};

class TGroupByField : public TColumnItem {
 public:
  using TColumnItem::TColumnItem;
};

class TOrderByField : public TColumnItem {
 public:
  using TColumnItem::TColumnItem;

  bool Descending = false;
};

// A column of INSERT's column list ("*" for all columns) or an assigned
// column of UPDATE.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;  // executor
  std::string ColumnName;
  std::uint16_t FieldNo = 0;  // executor: FieldNo .. Scale
  std::string TableName;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string SourceText;
  TExpTokenHolder Expression;
};

class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  std::string SourceText;
  TExpTokenHolder Expression;
};

// One column of CREATE TABLE, or one column item of ALTER TABLE.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  std::string FieldName;
  std::string NewFieldName;  // REDEFINE with a new name
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;  // declared length of strings, BYTES and VARBYTES
  std::uint8_t Scale = 0;  // decimals of BCD
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  std::uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  bool MinGiven = false;
  bool MaxGiven = false;
  bool DefaultGiven = false;
  bool AlterAdd = false;
  bool AlterRedefine = false;
  bool AlterDrop = false;
  std::uint16_t AtPosition = 0;
  std::string SourceText;  // the (new) name as written
  TExpTokenHolder NameExpression;     // carries the type the parser read
  TExpTokenHolder NewNameExpression;  // REDEFINE's new name (and its type)
  bool IfExists = false;
  bool IfNotExists = false;
};

class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  std::string FieldName;
  bool Descending = false;
  std::string SourceText;
  TExpTokenHolder Expression;
};

class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery* AQuery) : Query(AQuery) {}

  TDataQuery* Query;
  std::string IndexName;  // empty for a primary key
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  std::uint8_t Compression = icNone;  // index_file_format.h
  bool AlterAdd = false;
  bool AlterRedefine = false;
  bool AlterDrop = false;
  std::uint32_t Line = 0;  // position for messages
  std::uint32_t Column = 0;
};

}  // namespace orvane
