// The dispatcher of TQueryParser and the steps every statement kind shares.
#include "dbengine/sql/query_parser.h"

#include <array>
#include <limits>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/short_string.h"
#include "dbengine/core/text_routines.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"

namespace orvane {

namespace {

// The statements that start with one keyword and, for most, a second one.
struct TStatementOpening {
  std::string_view First;
  std::string_view Second;  // empty: none
  std::uint8_t Kind;
};

// CREATE, DROP, START, ROLLBACK and COMMIT are matched in Dispatch before this table is searched.
// Each first keyword stands here once, because the search stops at the first match and then
// insists on that entry's second keyword.
constexpr std::array<TStatementOpening, 13> kOpenings = {{
    {"SELECT", "", qkSelect},
    {"INSERT", "", qkInsert},
    {"UPDATE", "", qkUpdate},
    {"DELETE", "", qkDelete},
    {"ALTER", "TABLE", qkAlterTable},
    {"EMPTY", "TABLE", qkEmptyTable},
    {"OPTIMIZE", "TABLE", qkOptimizeTable},
    {"EXPORT", "TABLE", qkExportTable},
    {"IMPORT", "TABLE", qkImportTable},
    {"VERIFY", "TABLE", qkVerifyTable},
    {"REPAIR", "TABLE", qkRepairTable},
    {"UPGRADE", "TABLE", qkUpgradeTable},
    {"RENAME", "TABLE", qkRenameTable},
}};

// The text of the error raised when no opening matches. A new statement must be named here as well
// as in kOpenings or Dispatch, or the message will not offer it.
constexpr std::string_view kStatementKeywords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Changes only the bytes a to z, so the result does not depend on the C locale and the bytes of
// other characters pass through as they are.
std::string AsciiUpperCase(std::string S) {
  for (char& c : S) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return S;
}

// Restores the scanner's current query when a nested statement is done.
class TCurrentQueryScope {
 public:
  // Previous_ is read in the initializer list, before the body overwrites Scanner.Query. Scopes
  // can therefore nest, each one putting back the query of the level outside it.
  TCurrentQueryScope(TExpressionParser& Scanner, TDataQuery& Query)
      : Scanner_(Scanner), Previous_(Scanner.Query) {
    Scanner_.Query = &Query;
  }
  ~TCurrentQueryScope() { Scanner_.Query = Previous_; }
  // A copy would restore the query a second time, possibly after the scanner had moved on to
  // another one.
  TCurrentQueryScope(const TCurrentQueryScope&) = delete;
  TCurrentQueryScope& operator=(const TCurrentQueryScope&) = delete;

 private:
  TExpressionParser& Scanner_;
  TExpressionObject* Previous_;
};

}  // namespace

// Scanner and verifier belong to the statement handle and are only referenced here, so the handle
// must outlive this object. The scanner's position and context carry over from one parser on the
// handle to the next.
TQueryParser::TQueryParser(TDataQuery& Query)
    : Query_(Query), Scanner_(Query.Statement->Parser()), Verifier_(Query.Statement->Verifier()) {}

// The order matters: ParentQuery is stored first because IsStatementOfItsOwn reads it, dispatching
// sets Kind and Start_ for ParseKind, and SqlText can be cut out only when the last token has been
// read.
void TQueryParser::Parse(TDataQuery* ParentQuery) {
  Query_.ParentQuery = ParentQuery;
  if (ParentQuery == nullptr) {
    Dispatch();
  } else {
    DispatchNested();
  }
  ParseKind();
  Scanner_.GetRawTextFrom(Start_, Query_.SqlText);
}

void TQueryParser::Dispatch() {
  Start_ = Scanner_.TokenOffset();
  if (Scanner_.IsToken('(')) {
    // An opening parenthesis leaves SELECT as the only choice. Nothing has been skipped yet, so
    // DispatchNested sets Start_ to the same offset again.
    DispatchNested();
    return;
  }
  const std::size_t contextStart = Start_;
  std::uint8_t kind = 0;
  if (Scanner_.IsKeyword("CREATE")) {
    Scanner_.NextToken();
    if (Scanner_.IsKeyword("TABLE")) {
      kind = qkCreateTable;
    } else if (Scanner_.IsKeyword("INDEX")) {
      kind = qkCreateIndex;
    } else if (Scanner_.IsKeyword("UNIQUE")) {
      // For CREATE UNIQUE and CREATE NOCASE the opening ends at this word. Whatever follows it is
      // left to ParseCreateIndex, which finds the word already recorded in the query.
      kind = qkCreateIndex;
      Query_.CreateUnique = true;
    } else if (Scanner_.IsKeyword("NOCASE")) {
      kind = qkCreateIndex;
      Query_.CreateNoCase = true;
    } else {
      Scanner_.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (Scanner_.IsKeyword("DROP")) {
    Scanner_.NextToken();
    if (Scanner_.IsKeyword("TABLE")) {
      kind = qkDropTable;
    } else if (Scanner_.IsKeyword("INDEX")) {
      kind = qkDropIndex;
    } else {
      Scanner_.RaiseExpected("TABLE or INDEX");
    }
  } else if (Scanner_.IsKeyword("START")) {
    Scanner_.NextToken();
    Scanner_.ExpectKeyword("TRANSACTION");
    kind = qkStartTransaction;
  } else if (Scanner_.IsKeyword("ROLLBACK")) {
    kind = qkRollback;
  } else if (Scanner_.IsKeyword("COMMIT")) {
    kind = qkCommit;
  } else {
    for (const TStatementOpening& opening : kOpenings) {
      if (!Scanner_.IsKeyword(opening.First)) continue;
      if (!opening.Second.empty()) {
        // Once the first keyword fits, the statement is settled: a wrong second word raises an
        // error here instead of letting the search go on.
        Scanner_.NextToken();
        Scanner_.ExpectKeyword(opening.Second);
      }
      kind = opening.Kind;
      break;
    }
    // Works because the statement kinds start at 1, which leaves 0 free to mean that nothing
    // matched.
    if (kind == 0) Scanner_.RaiseExpected(kStatementKeywords);
  }
  Query_.Kind = kind;
  // Each branch stops on its last keyword without passing it, for example on TABLE after ALTER or
  // on ROLLBACK itself. This one step passes it for all of them, and it must come before
  // SetContext, which takes the text of the tokens already read.
  Scanner_.NextToken();
  SetContext(contextStart);
}

// A sub-select, INSERT's source or a set member: SELECT or (SELECT.
void TQueryParser::DispatchNested() {
  Start_ = Scanner_.TokenOffset();
  if (Scanner_.SkipTokenIf('(')) Query_.Parenthesised = true;
  // Taken after the parenthesis, so the context reads "SELECT SQL statement", while Start_ still
  // points at the parenthesis and keeps it in SqlText.
  const std::size_t contextStart = Scanner_.TokenOffset();
  Scanner_.ExpectKeyword("SELECT");
  Query_.Kind = qkSelect;
  Scanner_.NextToken();
  SetContext(contextStart);
}

void TQueryParser::SetContext(std::size_t Start) {
  std::string keywords;
  Scanner_.GetRawTextFrom(Start, keywords);
  const std::string context =
      ToShortString(AsciiUpperCase(RemoveLineBreaks(keywords)) + " SQL statement");
  // Both get the same text, since either of them may be the one to report a fault in this
  // statement.
  Scanner_.Context = context;
  Verifier_.Context = context;
}

void TQueryParser::ParseKind() {
  switch (Query_.Kind) {
    case qkSelect: ParseSelect(); break;
    case qkInsert: ParseInsert(); break;
    case qkUpdate: ParseUpdate(); break;
    case qkDelete: ParseDelete(); break;
    case qkCreateTable: ParseCreateTable(); break;
    case qkCreateIndex: ParseCreateIndex(); break;
    case qkAlterTable: ParseAlterTable(); break;
    case qkStartTransaction: ParseStartTransaction(); break;
    case qkRollback: ParseRollback(); break;
    case qkCommit: ParseCommit(); break;
    // Takes DROP TABLE, DROP INDEX, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR and
    // UPGRADE. A new kind without a case of its own also ends up here.
    default: ParseTableStatement(); break;
  }
}

bool TQueryParser::IsStatementOfItsOwn() const { return Query_.ParentQuery == nullptr; }

void TQueryParser::ExpectEndOfStatement() {
  // The ";" stays the current token: what follows it is not scanned.
  if (Scanner_.IsToken(';') || Scanner_.IsToken(ttEnd)) return;
  Scanner_.RaiseExpected("end of statement");
}

std::string TQueryParser::ParseTableName() {
  std::string name = ParseName("table name");
  // A name may have two parts joined by a backslash. ParseName cuts each part to 255 characters
  // and the joined name is cut again: parts of 200 and 100 make 301 characters, of which 255 stay.
  if (Scanner_.SkipTokenIf('\\')) name += "\\" + ParseName("table name");
  return ToShortString(name);
}

std::uint64_t TQueryParser::ParseInteger(std::uint64_t Max, std::string_view What) {
  if (!Scanner_.IsToken(ttInteger)) Scanner_.RaiseExpected(What);
  const std::uint64_t value = IntegerTokenValue(Max);
  Scanner_.NextToken();
  return value;
}

std::uint64_t TQueryParser::IntegerTokenValue(std::uint64_t Max) {
  std::uint64_t value = 0;
  for (const char digit : Scanner_.TokenText()) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    // Testing after each digit stops before the value can wrap, provided Max * 10 + 9 fits in 64
    // bits. With the 32-bit maximum 4294967295, the text 4294967296 reaches 429496729 after nine
    // digits and is refused at the tenth.
    if (value > Max) Scanner_.RaiseExpected("Integer");
  }
  return value;
}

void TQueryParser::ParseLocale() {
  const TDataEngine& engine = Query_.Statement->Engine();
  Scanner_.NextToken();
  if (SkipKeywordIf("CODE")) {
    if (!Scanner_.IsToken(ttInteger)) Scanner_.RaiseExpected("locale code");
    // IntegerTokenValue does not advance, so the number is still the current token if the engine
    // rejects the code, and the error points at it. The NextToken at the end serves both branches.
    const auto locale = static_cast<std::uint32_t>(IntegerTokenValue(std::numeric_limits<std::uint32_t>::max()));
    if (!engine.IsValidLocaleID(locale)) Scanner_.RaiseExpected("locale code");
    Query_.LocaleID = locale;
  } else {
    if (!Scanner_.IsName() || !engine.LocaleExists(Scanner_.TokenValue())) {
      Scanner_.RaiseExpected("locale constant");
    }
    Query_.LocaleID = engine.LocaleIDByName(Scanner_.TokenValue());
  }
  Query_.LocaleGiven = true;
  Scanner_.NextToken();
}

void TQueryParser::ParseEncryption() {
  Scanner_.NextToken();
  SkipKeyword("WITH");
  if (!Scanner_.IsString()) Scanner_.RaiseExpected("String");
  Query_.Password = ToShortString(Scanner_.TokenValue());
  // An empty password leaves Encrypted false but still sets EncryptionGiven, so a clause that asks
  // for no encryption can be told from a missing clause.
  Query_.Encrypted = !Query_.Password.empty();
  Query_.EncryptionGiven = true;
  Scanner_.NextToken();
}

// Accepts INTERVAL n, INTERVAL n FLUSH, or FLUSH alone; FLUSH must come last. Without INTERVAL the
// interval fields keep their earlier values.
void TQueryParser::ParseCommitClause() {
  Scanner_.NextToken();
  if (SkipKeywordIf("INTERVAL")) {
    Query_.CommitInterval = static_cast<std::uint32_t>(ParseInteger(std::numeric_limits<std::uint32_t>::max()));
    Query_.CommitIntervalGiven = true;
    if (SkipKeywordIf("FLUSH")) Query_.CommitFlush = true;
  } else if (SkipKeywordIf("FLUSH")) {
    Query_.CommitFlush = true;
  } else {
    Scanner_.RaiseExpected("INTERVAL and/or FLUSH");
  }
}

void TQueryParser::ParseNested(TDataQuery& Nested) {
  TCurrentQueryScope scope(Scanner_, Nested);
  // Passing this query as the parent makes the nested parse go through DispatchNested, which
  // accepts nothing but a SELECT.
  Nested.Parse(&Query_);
}

// ---- scanner helpers --------------------------------------------------------------------------

bool TQueryParser::IsKeywordIn(TWords Words) const {
  for (const std::string_view word : Words) {
    if (Scanner_.IsKeyword(word)) return true;
  }
  return false;
}

// For optional words: the scanner moves only on a match, so a caller can try one word after
// another. SkipKeyword is the form for required words and raises an error instead.
bool TQueryParser::SkipKeywordIf(std::string_view Word) {
  if (!Scanner_.IsKeyword(Word)) return false;
  Scanner_.NextToken();
  return true;
}

void TQueryParser::SkipKeyword(std::string_view Word) { SkipKeyword(Word, Word); }

void TQueryParser::SkipKeyword(std::string_view Word, std::string_view What) {
  if (!Scanner_.IsKeyword(Word)) Scanner_.RaiseExpected(What);
  Scanner_.NextToken();
}

void TQueryParser::SkipChar(char Ch) {
  // Single-character tokens carry their character code as token type. The cast to an unsigned byte
  // keeps a negative char from becoming a different number.
  if (!Scanner_.IsToken(static_cast<std::uint8_t>(Ch))) Scanner_.RaiseExpected(std::string(1, Ch));
  Scanner_.NextToken();
}

std::string TQueryParser::ParseName(std::string_view What) {
  if (!Scanner_.IsName()) Scanner_.RaiseExpected(What);
  // The value is copied out before NextToken, which makes another token current.
  std::string name = ToShortString(Scanner_.TokenValue());
  Scanner_.NextToken();
  return name;
}

TExpTokenHolder TQueryParser::ParseTree(std::uint8_t Flags) {
  return TExpTokenHolder(Scanner_.ParseExpression(Flags));
}

// Reads a single primary, where ParseTree reads a whole expression; an operator after the operand
// is left for the caller.
TExpTokenHolder TQueryParser::ParseOperand(std::uint8_t Flags) {
  return TExpTokenHolder(Scanner_.ParsePrimary(Flags));
}

std::string TQueryParser::SourceTextFrom(std::size_t Offset) const {
  std::string text;
  Scanner_.GetRawTextFrom(Offset, text);
  return RemoveLineBreaks(text);
}

}  // namespace orvane
