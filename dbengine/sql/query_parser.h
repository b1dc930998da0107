// TQueryParser: reads one SQL statement into a TDataQuery.
//
// A single-pass recursive-descent reader over the statement handle's
// TExpressionParser, which serves as its scanner and reads every expression.
// TDataQuery::Parse runs one TQueryParser per statement; sub-selects and set
// members are read by further TDataQuery::Parse calls on the same scanner.
// It binds no names and checks no types beyond its own rules.
//
// Contract:
// - Parse starts on the statement's first token, fills the query and leaves
//   the scanner on the first token after the statement; SqlText is the text
//   from the first token to the end of the last one read.  A statement of its
//   own ends with ";" or the end of the text, and nothing after the ";" is
//   read, not even scanned.
// - A sub-select, INSERT's source and a set member must be SELECTs (written
//   in parentheses or not).
// - The error context ("<KEYWORDS> SQL statement") is set on the scanner and
//   the verifier once the statement's leading keywords are read.
// - Every fault raises engine error 11949 with the scanner's or verifier's
//   text and the position of the offending token.  Numbers read into fields
//   narrower than the text allows raise expected "Integer" rather than wrap.
// - The reader's own recursion goes only through sub-selects, which the
//   expression grammar counts against its nesting bound.
//
// The statements of kinds 1 to 4 are read in select_parser.cpp and
// data_change_parser.cpp, kinds 5 to 20 in definition_parser.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expressions/expression_tree.h"

namespace orvane {

class TColumnItem;
class TCreateField;
class TCreateIndex;
class TCreateIndexField;
class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TGroupByField;
class TOrderByField;
class TResultField;
class TSourceTable;
class TUpdateField;
class TUpdateValue;

class TQueryParser {
 public:
  explicit TQueryParser(TDataQuery& Query);
  void Parse(TDataQuery* ParentQuery);

 private:
  using TWords = std::span<const std::string_view>;

  // ---- dispatcher and shared steps (query_parser.cpp) ----
  void Dispatch();
  void DispatchNested();
  void SetContext(std::size_t Start);
  void ParseKind();
  bool IsStatementOfItsOwn() const;
  void ExpectEndOfStatement();
  std::string ParseTableName();
  // An integer token of at most Max; else expected What, or expected
  // "Integer" for a number that does not fit.
  std::uint64_t ParseInteger(std::uint64_t Max, std::string_view What = "Integer");
  // The value of the current integer token, not advancing.
  std::uint64_t IntegerTokenValue(std::uint64_t Max);
  void ParseLocale();
  void ParseEncryption();
  void ParseCommitClause();
  // Reads one statement into Nested with the scanner's current query switched
  // to it, restored also on error.
  void ParseNested(TDataQuery& Nested);

  // Scanner helpers.
  bool IsKeywordIn(TWords Words) const;
  bool SkipKeywordIf(std::string_view Word);
  void SkipKeyword(std::string_view Word);
  void SkipKeyword(std::string_view Word, std::string_view What);
  void SkipChar(char Ch);
  // The value of a name token (cut to 255 characters); else expected What.
  std::string ParseName(std::string_view What);
  TExpTokenHolder ParseTree(std::uint8_t Flags);
  TExpTokenHolder ParseOperand(std::uint8_t Flags);
  // Text from Offset to the end of the last token read, without CR and LF.
  std::string SourceTextFrom(std::size_t Offset) const;

  // ---- SELECT (select_parser.cpp) ----
  void ParseSelect();
  void ParseSelectItem(TResultField& Item);
  void RegisterAggregateItem(TResultField& Item, TExpToken& Call);
  void RegisterHiddenAggregates(TResultField& Item, TExpToken* Node);
  void CheckAggregateArgument(TExpToken& Call);
  // FROM's sources up to the first word that ends them.  With Target (UPDATE
  // ... FROM) the first source names the target again.
  void ParseSources(TWords StopWords, TSourceTable* Target);
  void CountOpenParentheses(int& Open);
  TSourceTable& NewSourceTable();
  void ParseCorrelationName(TSourceTable& Table, TWords StopWords);
  void ParseTargetAgain(TSourceTable& Target, TWords StopWords);
  void CheckDuplicateCorrelation(TSourceTable& Table);
  void ParseJoins(int& Open);
  void ParseWhere();
  void ParseGroupBy();
  void ParseGroupByItem(TGroupByField& Item);
  // The column or select-list number of a GROUP BY or ORDER BY item.
  void ParseColumnItem(TColumnItem& Item);
  void ParseHaving();
  void ParseOrderBy();
  void ParseOrderByItem(TOrderByField& Item);
  void ParseSelectOptions();
  void ParseSetOperations();
  void ParseJoinOptimizeOptions();

  // ---- INSERT, UPDATE, DELETE (data_change_parser.cpp) ----
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  TSourceTable& ParseTargetTable(TWords StopWords);
  void ParseUpdateColumn(TUpdateField& Item);
  void ParseUpdateValue(TUpdateValue& Item, std::uint8_t Flags);

  // ---- definitions, maintenance, transactions (definition_parser.cpp) ----
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseAlterItem();
  void ParseTableStatement();
  void ParseFileTransfer(std::string_view Direction);
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  bool ParseIfExists();
  bool ParseIfNotExists();
  void ParseColumnDefinition(TCreateField& Field, bool TypeRequired);
  void ParseColumnAttributes(TCreateField& Field);
  void ParseColumnPosition(TCreateField& Field);
  std::string ParseColumnValue(std::string_view Which);
  TCreateIndex& NewIndex();
  void ParseKeyIndex(TCreateIndex& Index, bool Fields);
  void AddColumnIndex(TCreateField& Field, TCreateIndex& Index);
  void ParseIndexUniqueNoCase(TCreateIndex& Index);
  void ParseIndexFields(TCreateIndex& Index);
  void ParseIndexFieldList(TCreateIndex& Index);  // after the "("
  void ParseIndexField(TCreateIndexField& Field);
  void ParseIndexCompression(TCreateIndex& Index);
  void ParseTableOptions(bool Alter);
  void ParseTextIndex();
  std::string ParseConstantText();
  char ParseCharacter();
  void ParseFileOptions();

  TDataQuery& Query_;
  TExpressionParser& Scanner_;
  TExpressionVerifier& Verifier_;
  std::size_t Start_ = 0;  // offset of the statement's first token
  std::uint16_t NextTableNumber_ = 1;
  // The statement's tables sorted by correlation name, for the duplicate check.
  std::vector<TSourceTable*> ByCorrelation_;
};

}  // namespace orvane
