// The grammar half of TExpressionParser: recursive descent from OR down to the
// primaries, the built-in functions and the SQL type names.
#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/core/field_types.h"
#include "dbengine/core/name_routines.h"
#include "dbengine/core/number_routines.h"
#include "dbengine/core/sql_literals.h"
#include "dbengine/expressions/builtin_functions.h"
#include "dbengine/expressions/expression_operators.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/name_compare.h"
#include "dbengine/expressions/statement_limits.h"
#include "dbengine/expressions/value_list.h"

namespace orvane {

namespace {

// Applied to the flags of right-hand operands and nested expressions, so that a star column is
// accepted only where the caller allowed it and at the start of the expression.
std::uint8_t WithoutStar(std::uint8_t Flags) { return static_cast<std::uint8_t>(Flags & ~pfStar); }

std::string TrimBlanks(std::string_view S) {
  // Each byte up to 32 counts as blank, control characters included. The cast keeps bytes above
  // 127 from turning negative where char is signed, which would make them blanks too.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!S.empty() && isBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && isBlank(S.back())) S.remove_suffix(1);
  return std::string(S);
}

// The data size counts the terminator: "ab" gives size 3 with the bytes a, b, 0, and an empty
// value gives size 1.
void SetStringValue(TExpToken& Node, std::string_view Value) {
  Node.DataType = dtString;
  Node.SetDataSize(static_cast<std::uint32_t>(Value.size() + 1));
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!Value.empty()) std::memcpy(Node.Value(), Value.data(), Value.size());
  Node.Value()[Value.size()] = 0;
}

// The size comes from T, so T has to be the storage width of DataType: 32 bits for dtInteger, 64
// for dtLargeInt, 16 for dtBoolean.
template <class T>
void SetFixedValue(TExpToken& Node, std::uint8_t DataType, T Value) {
  Node.DataType = DataType;
  Node.SetDataSize(sizeof(T));
  std::memcpy(Node.Value(), &Value, sizeof(T));
}

// Both a bare star and a qualified one such as T.* end up as a column node named "*", so one test
// covers both.
bool IsColumnStar(const TExpToken* Node) {
  return Node != nullptr && Node->Kind == ekColumn && Node->Name == "*";
}

// The integer value of a constant, when it is a 32-bit integer constant.
bool IntegerConstant(const TExpToken* Node, std::int32_t& Value) {
  if (Node == nullptr || Node->Kind != ekConstant || Node->IsNull || Node->DataType != dtInteger) {
    return false;
  }
  std::memcpy(&Value, Node->Value(), sizeof Value);
  return true;
}

// Adds Item to List when it is a literal: a constant written in the text
// (not a "?" parameter), or a sign before a number, taken with its value.
bool TakeLiteral(const TExpToken& Item, TValueListBuilder& List) {
  if (Item.Kind == ekConstant) {
    // A parameter has to remain a node in the tree: DoPrimary has handed its address to the
    // services, and its value is not known while parsing.
    if (Item.Text == "?") return false;
    List.Add(Item);
    return true;
  }
  const TExpToken* operand = Item.Left.get();
  // NOT, a NULL operand and operands that are not numbers are turned down here, and the item then
  // stays an expression of its own.
  if (Item.Kind != ekUnary || Item.Operator == opNot || operand == nullptr || operand->Kind != ekConstant ||
      operand->IsNull ||
      (operand->DataType != dtInteger && operand->DataType != dtLargeInt && operand->DataType != dtFloat)) {
    return false;
  }
  // The sign is applied now, into a temporary constant of the operand's type and size. For -5 the
  // operand holds 5 and the list receives -5, with the text and place of the signed item.
  TExpToken number;
  number.Kind = ekConstant;
  number.DataType = operand->DataType;
  number.SetDataSize(operand->Size);
  EvaluateUnaryOperator(Item.Operator, *operand, number);
  number.Text = Item.Text;
  number.Line = Item.Line;
  number.Column = Item.Column;
  List.Add(number);
  return true;
}

// SQL type names: type, subtype, and which size arguments follow.
enum class TSizeArguments : std::uint8_t { None, Length, PrecisionScale };

// One row of the table. Names that mean the same type repeat the DataType and SubType pair, and
// the subtype tells apart types that are stored alike, such as CHAR and VARCHAR.
struct TSqlTypeName {
  std::string_view Name;
  std::uint8_t DataType;
  std::uint8_t SubType;
  TSizeArguments Sizes;
};

// In the last column, Length stands for a length in parentheses that must follow the name, and
// PrecisionScale for a pair that may be left out; ReadDataType acts on it.
constexpr TSqlTypeName kSqlTypeNames[] = {
    {"SMALLINT", dtSmallInt, stNone, TSizeArguments::None},
    {"WORD", dtWord, stNone, TSizeArguments::None},
    {"INTEGER", dtInteger, stNone, TSizeArguments::None},
    {"INT", dtInteger, stNone, TSizeArguments::None},
    {"LARGEINT", dtLargeInt, stNone, TSizeArguments::None},
    {"AUTOINC", dtInteger, stAutoInc, TSizeArguments::None},
    {"DECIMAL", dtBcd, stNone, TSizeArguments::PrecisionScale},
    {"NUMERIC", dtBcd, stNone, TSizeArguments::PrecisionScale},
    {"FLOAT", dtFloat, stNone, TSizeArguments::PrecisionScale},
    {"MONEY", dtFloat, stMoney, TSizeArguments::None},
    {"CHARACTER", dtString, stFixedString, TSizeArguments::Length},
    {"CHAR", dtString, stFixedString, TSizeArguments::Length},
    {"VARCHAR", dtString, stNone, TSizeArguments::Length},
    {"WIDECHAR", dtString, stWideString, TSizeArguments::Length},
    {"GUID", dtString, stGuid, TSizeArguments::None},
    {"BYTES", dtBytes, stNone, TSizeArguments::Length},
    {"BINARY", dtBytes, stNone, TSizeArguments::Length},
    {"VARBYTES", dtVarBytes, stNone, TSizeArguments::Length},
    {"VARBINARY", dtVarBytes, stNone, TSizeArguments::Length},
    {"DATE", dtDate, stNone, TSizeArguments::None},
    {"TIME", dtTime, stNone, TSizeArguments::None},
    {"TIMESTAMP", dtTimeStamp, stNone, TSizeArguments::None},
    {"BOOLEAN", dtBoolean, stNone, TSizeArguments::None},
    {"BOOL", dtBoolean, stNone, TSizeArguments::None},
    {"BIT", dtBoolean, stNone, TSizeArguments::None},
    {"BLOB", dtBlob, stNone, TSizeArguments::None},
    {"LONGVARBINARY", dtBlob, stNone, TSizeArguments::None},
    {"LONGVARCHAR", dtBlob, stMemo, TSizeArguments::None},
    {"MEMO", dtBlob, stMemo, TSizeArguments::None},
    {"GRAPHIC", dtBlob, stGraphic, TSizeArguments::None},
};

// Compares whole names without regard to case. The result points into the constant table, so it
// stays valid and is not to be freed; an unknown name gives null.
const TSqlTypeName* FindSqlTypeName(std::string_view Name) {
  for (const TSqlTypeName& type : kSqlTypeNames) {
    if (SameNameIgnoringCase(Name, type.Name)) return &type;
  }
  return nullptr;
}

}  // namespace

// Counts one level of the parser's recursion for its lifetime.
class TExpressionParser::TDepthGuard {
 public:
  explicit TDepthGuard(TExpressionParser& Parser) : Parser_(Parser) {
    // The test comes before the increment: when RaiseTooDeep throws, the object was never
    // constructed and its destructor will not run, so the count must not have been raised yet.
    if (Parser_.ParseDepth_ >= kMaxParseDepth) Parser_.RaiseTooDeep();
    ++Parser_.ParseDepth_;
  }
  ~TDepthGuard() { --Parser_.ParseDepth_; }
  // A copy would lower the count a second time when destroyed.
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  TExpressionParser& Parser_;
};

// --- Public levels ---

TExpTokenHolder TExpressionParser::ParseExpression(std::uint8_t Flags) {
  return DoExpression(Flags).Node;
}
// Each of these public methods enters the descent at its own level of precedence and gives out
// just the node. The height is dropped because it was already checked while the tree was built.
TExpTokenHolder TExpressionParser::ParseAnd(std::uint8_t Flags) { return DoAnd(Flags).Node; }
TExpTokenHolder TExpressionParser::ParseNot(std::uint8_t Flags) { return DoNot(Flags).Node; }
TExpTokenHolder TExpressionParser::ParseComparison(std::uint8_t Flags) {
  return DoComparison(Flags).Node;
}
TExpTokenHolder TExpressionParser::ParseAdditive(std::uint8_t Flags) {
  return DoAdditive(Flags).Node;
}
TExpTokenHolder TExpressionParser::ParseMultiplicative(std::uint8_t Flags) {
  return DoMultiplicative(Flags).Node;
}
TExpTokenHolder TExpressionParser::ParseUnary(std::uint8_t Flags) { return DoUnary(Flags).Node; }
TExpTokenHolder TExpressionParser::ParsePrimary(std::uint8_t Flags) {
  return DoPrimary(Flags).Node;
}

// Returns false only when Optional is set and the current token is no type name; without Optional
// that case raises an error. The height is needed by DoCast alone and is thrown away here.
bool TExpressionParser::ParseDataType(TExpToken& Node, std::uint8_t Flags, bool Optional) {
  std::uint32_t height = 1;
  return ReadDataType(Node, Flags, Optional, height);
}

// Called on a left operand once an operator is seen behind it. The left side is parsed with the
// caller's star flag, so "* + 1" gets this far and is refused here.
void TExpressionParser::CheckNotStar(const TExpToken* Node) {
  if (IsColumnStar(Node)) RaiseInvalidExpression(true);
}

// --- Building blocks ---

TParserServices& TExpressionParser::ActiveServices() {
  // Services set by the caller win. The defaults get their engine again on each call, so they
  // follow a change of Owner, and have none while there is no owner.
  if (Services != nullptr) return *Services;
  DefaultServices_.Engine = Owner != nullptr ? Owner->ExpressionEngine() : nullptr;
  return DefaultServices_;
}

// Guards the finished tree, not the parser's recursion. A long chain such as a + b + c + ... is
// built in a loop, so its tree gets one level higher per operator while the parse depth stays the
// same and TDepthGuard sees nothing.
void TExpressionParser::CheckHeight(std::uint32_t Height) {
  if (Height > kMaxExpressionHeight) RaiseTooDeep();
}

// Hangs both sides under the operator node and makes it one higher than the taller side. In a + b
// + c the leaves have height 1, a + b has 2 and the whole has 3.
TExpressionParser::TSubtree TExpressionParser::Binary(TSubtree Left, TExpTokenHolder Op,
                                                      TSubtree Right) {
  Op->Left = std::move(Left.Node);
  Op->Right = std::move(Right.Node);
  TSubtree result{std::move(Op), std::max(Left.Height, Right.Height) + 1};
  CheckHeight(result.Height);
  return result;
}

// Keeps the larger of the node's present height and the new argument's plus one, since an earlier
// argument may be the taller. Arguments of heights 3 and 1 give 4 after the first and still 4
// after the second.
void TExpressionParser::AddArgument(TSubtree& Node, TSubtree Argument, std::size_t Index) {
  const std::uint32_t height = Argument.Height + 1;
  Node.Node->SetArgument(Index, std::move(Argument.Node));
  Node.Height = std::max(Node.Height, height);
  CheckHeight(Node.Height);
}

// Uses the next free slot, for lists whose length is not known in advance.
void TExpressionParser::AppendArgument(TSubtree& Node, TSubtree Argument) {
  AddArgument(Node, std::move(Argument), Node.Node->Arguments.size());
}

// Callers mark the token first and move past it afterwards, so the node is made while its own
// token is current.
TExpTokenHolder TExpressionParser::NewConstant() {
  TExpTokenHolder node(NewNode());
  node->Kind = ekConstant;
  return node;
}

// A comma may stand in for the keyword, so SUBSTRING(s FROM 2) and SUBSTRING(s, 2) give the same
// tree.
void TExpressionParser::SkipSeparator(std::string_view Keyword) {
  if (!SkipSeparatorIf(Keyword)) RaiseExpected(std::string(Keyword) + " or ,");
}

// When neither the keyword nor a comma is there, nothing is consumed and the caller can treat the
// part as absent.
bool TExpressionParser::SkipSeparatorIf(std::string_view Keyword) {
  if (!IsKeyword(Keyword) && !IsToken(',')) return false;
  NextToken();
  return true;
}

// --- Levels ---

TExpressionParser::TSubtree TExpressionParser::DoBooleanChain(std::uint8_t Flags, std::string_view Keyword,
                                                             std::uint8_t Operator, TLevel Next) {
  // Next parses the operands one level tighter, and the loop groups to the left: a OR b OR c
  // becomes (a OR b) OR c.
  TSubtree left = (this->*Next)(Flags);
  while (IsKeyword(Keyword)) {
    CheckNotStar(left.Node.get());
    // The mark and the node are made while the operator is the current token. Parsing the right
    // side sets marks of its own, so making the node later would give it the wrong text and place.
    MarkToken();
    TExpTokenHolder op(NewNode());
    op->Kind = ekBinary;
    op->Operator = Operator;
    op->DataType = dtBoolean;
    NextToken();
    TSubtree right = (this->*Next)(WithoutStar(Flags));
    left = Binary(std::move(left), std::move(op), std::move(right));
  }
  return left;
}

// OR binds loosest and takes its operands from the AND level, so a OR b AND c is read as a OR (b
// AND c).
TExpressionParser::TSubtree TExpressionParser::DoExpression(std::uint8_t Flags) {
  return DoBooleanChain(Flags, "OR", opOr, &TExpressionParser::DoAnd);
}

TExpressionParser::TSubtree TExpressionParser::DoAnd(std::uint8_t Flags) {
  return DoBooleanChain(Flags, "AND", opAnd, &TExpressionParser::DoNot);
}

// The operand is a whole comparison, so NOT a = b means NOT (a = b).
TExpressionParser::TSubtree TExpressionParser::DoNot(std::uint8_t Flags) {
  if (!IsKeyword("NOT")) return DoComparison(Flags);
  MarkToken();
  // Height 0 is a placeholder until the operand has been parsed.
  TSubtree result{NewNode(), 0};
  result.Node->Kind = ekUnary;
  result.Node->Operator = opNot;
  result.Node->DataType = dtBoolean;
  NextToken();
  TSubtree operand = DoComparison(WithoutStar(Flags));
  result.Height = operand.Height + 1;
  result.Node->Left = std::move(operand.Node);
  CheckHeight(result.Height);
  return result;
}

// At most one comparison or predicate is taken, without a loop, so a = b = c does not chain: the
// second sign is left for the caller.
TExpressionParser::TSubtree TExpressionParser::DoComparison(std::uint8_t Flags) {
  TSubtree left = DoAdditive(Flags);
  const std::uint8_t operandFlags = WithoutStar(Flags);

  // =, <>, ><, <, >, <=, >=
  if (IsToken('=') || IsToken('<') || IsToken('>')) {
    CheckNotStar(left.Node.get());
    MarkToken();
    TExpTokenHolder op(NewNode());
    op->Kind = ekBinary;
    op->DataType = dtBoolean;
    // Kept before moving on, because the second character of a sign like <= arrives as a token of
    // its own.
    const char first = static_cast<char>(TokenType());
    NextToken();
    std::uint8_t code = opEqual;
    if (first == '<') {
      code = opLess;
      if (IsToken('>')) code = opNotEqual;
      if (IsToken('=')) code = opLessOrEqual;
    } else if (first == '>') {
      code = opGreater;
      if (IsToken('<')) code = opNotEqual;
      if (IsToken('=')) code = opGreaterOrEqual;
    }
    // Two-character signs still have their second token to consume. For "<=" the code went from
    // opLess to opLessOrEqual; the text is taken again to cover both characters, and only then is
    // the token skipped.
    if (code == opNotEqual || code == opLessOrEqual || code == opGreaterOrEqual) {
      GetMarkedText(op->Text);
      NextToken();
    }
    op->Operator = code;
    TSubtree right = DoAdditive(operandFlags);
    return Binary(std::move(left), std::move(op), std::move(right));
  }

  // NOT BETWEEN, NOT LIKE, NOT IN
  if (IsKeyword("NOT")) {
    CheckNotStar(left.Node.get());
    // The mark goes on NOT, so the predicate's text and place begin there.
    MarkToken();
    NextToken();
    // Checked here because DoPredicate takes whatever is neither BETWEEN nor LIKE to be IN.
    if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN")) RaiseExpected("expression");
    return DoPredicate(std::move(left), Flags, true);
  }
  if (IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN")) {
    CheckNotStar(left.Node.get());
    MarkToken();
    return DoPredicate(std::move(left), Flags, false);
  }

  // IS NULL, IS NOT NULL
  if (IsKeyword("IS")) {
    CheckNotStar(left.Node.get());
    MarkToken();
    NextToken();
    // There is no operator for IS: the test becomes opEqual, or opNotEqual for IS NOT NULL, with a
    // NULL constant on the right.
    std::uint8_t code = opEqual;
    if (IsKeyword("NOT")) {
      code = opNotEqual;
      NextToken();
      if (!IsKeyword("NULL")) RaiseExpected("NULL");
    } else if (!IsKeyword("NULL")) {
      RaiseExpected("NULL or NOT");
    }
    // Made while NULL is the current token and the mark is still on IS.
    TExpTokenHolder op(NewNode());
    op->Kind = ekBinary;
    op->Operator = code;
    op->DataType = dtBoolean;
    if ((Flags & pfPredicates) == 0) RaiseInvalidExpression(true);
    NextToken();
    // The right side is built directly rather than from the marked text, so its query is set by
    // hand.
    TSubtree right{std::make_unique<TExpToken>(), 1};
    right.Node->Kind = ekConstant;
    right.Node->IsNull = true;
    right.Node->Query = Query;
    return Binary(std::move(left), std::move(op), std::move(right));
  }
  return left;
}

// The current token is BETWEEN, LIKE or IN; the mark is on it or on the NOT
// before it.
TExpressionParser::TSubtree TExpressionParser::DoPredicate(TSubtree Left, std::uint8_t Flags,
                                                           bool Negated) {
  const std::uint8_t operandFlags = WithoutStar(Flags);
  TSubtree result{NewNode(), 0};  // the words as written
  if ((Flags & pfPredicates) == 0) RaiseInvalidExpression(true);
  TExpToken& node = *result.Node;
  node.Kind = ekPredicate;
  node.DataType = dtBoolean;
  // The tested value is argument 0 for all predicates, which is where the evaluator and the
  // sub-query filter look for it.
  AddArgument(result, std::move(Left), 0);

  // The bounds are parsed at the additive level, which stops at AND. That leaves the word to
  // separate the bounds instead of being taken as the logical operator.
  if (IsKeyword("BETWEEN")) {
    node.Operator = Negated ? opNotBetween : opBetween;
    NextToken();
    AddArgument(result, DoAdditive(operandFlags), 1);
    ExpectKeyword("AND");
    NextToken();
    AddArgument(result, DoAdditive(operandFlags), 2);
    return result;
  }
  if (IsKeyword("LIKE")) {
    node.Operator = Negated ? opNotLike : opLike;
    NextToken();
    AddArgument(result, DoAdditive(operandFlags), 1);
    // Argument 2 exists only when ESCAPE was written, and the evaluator treats it as optional.
    if (IsKeyword("ESCAPE")) {
      NextToken();
      AddArgument(result, DoPrimary(operandFlags), 2);
    }
    return result;
  }
  // IN
  NextToken();
  SkipToken('(');
  if (IsKeyword("SELECT")) {
    // The sub-select becomes argument 1, next to the tested value.
    node.Operator = Negated ? opNotInSubSelect : opInSubSelect;
    AddArgument(result, DoSubSelect(Flags), 1);
  } else {
    node.Operator = Negated ? opNotInList : opInList;
    // The literals go into one list node, at the place of the first; the
    // other items stay nodes of their own.
    TValueListBuilder literals;
    // The index of the list node among the arguments, meaningful once the first literal has been
    // taken.
    std::size_t listAt = 0;
    std::uint32_t items = 0;
    std::uint32_t expressions = 0;
    do {
      // Counted before the item is parsed, so the first item beyond the limit is refused without
      // further work.
      if (++items > kMaxListItems) {
        RaiseStatementLimit("an IN list holds more than " + std::to_string(kMaxListItems) + " items", CurrentLine(),
                            CurrentColumn());
      }
      TSubtree item = DoAdditive(operandFlags);
      // A literal's value goes into the list and its own node is dropped, so a long list of
      // literals does not fill the tree. Other items stay as arguments and have a limit of their
      // own.
      if (!TakeLiteral(*item.Node, literals)) {
        if (++expressions > kMaxListExpressionItems) {
          RaiseStatementLimit("an IN list holds more than " + std::to_string(kMaxListExpressionItems) +
                                  " items that are not literals",
                              item.Node->Line, item.Node->Column);
        }
        AppendArgument(result, std::move(item));
      } else if (literals.Count() == 1) {
        // The first literal reserves the slot. For x IN (a, 3, b, 5) the arguments become x, a,
        // the list, b: listAt is 2, and 5 joins 3 in the list without adding an argument.
        listAt = node.Arguments.size();
        TExpTokenHolder list = std::make_unique<TExpToken>();
        list->Line = item.Node->Line;
        list->Column = item.Node->Column;
        list->Query = Query;
        AppendArgument(result, {std::move(list), 1});
      }
    } while (SkipTokenIf(','));
    // Done after the loop, when all literals are known; until then the reserved node is empty.
    if (literals.Count() > 0) literals.StoreInto(*node.Arguments[listAt]);
  }
  SkipToken(')');
  return result;
}

// Makes a column node that refers to a sub-query object and lets the services parse the text of
// the SELECT into it. Both the caller's flag and the services must allow sub-queries.
TExpressionParser::TSubtree TExpressionParser::DoSubSelect(std::uint8_t Flags) {
  TParserServices& services = ActiveServices();
  if ((Flags & pfSubSelects) == 0 || !services.SupportsSubQueries()) {
    RaiseInvalidExpression(false);
  }
  TDepthGuard guard(*this);
  MarkToken();
  TSubtree result{NewNode(), 1};
  result.Node->Kind = ekColumn;
  std::unique_ptr<TExpressionObject> created = services.CreateSubQuery(Owner);
  if (created == nullptr) RaiseInvalidExpression(false);
  // Ownership passes to the services here; the node and this method keep a plain pointer to the
  // object.
  TExpressionObject* subQuery = services.AddSubQuery(Query, std::move(created));
  if (subQuery == nullptr) RaiseInvalidExpression(false);
  result.Node->Query = subQuery;
  TExpressionObject* previous = Query;
  // Nodes made during the nested parse belong to the current query, so the sub-query takes that
  // place until its text has been read.
  Query = subQuery;
  // An error in the nested text must not leave the parser on the inner query, so the outer one is
  // put back before the exception goes on.
  try {
    services.ParseSubQuery(subQuery, previous);
  } catch (...) {
    Query = previous;
    throw;
  }
  Query = previous;
  result.Node->Text = services.SubQueryText(subQuery);
  return result;
}

// Groups to the left, which matters for subtraction: a - b - c is (a - b) - c.
TExpressionParser::TSubtree TExpressionParser::DoAdditive(std::uint8_t Flags) {
  TSubtree left = DoMultiplicative(Flags);
  for (;;) {
    std::uint8_t code = 0;
    // The bars make the same node as a plus sign; the evaluator joins text when both operands are
    // text values.
    if (IsToken('+') || IsToken('|')) {
      code = opAdd;
    } else if (IsToken('-')) {
      code = opSubtract;
    } else {
      return left;
    }
    CheckNotStar(left.Node.get());
    MarkToken();
    TExpTokenHolder op(NewNode());
    op->Kind = ekBinary;
    op->Operator = code;
    // The result type starts out as that of the left operand.
    op->DataType = left.Node->DataType;
    // The tokenizer delivers "||" as two single bars; the second one is required.
    if (IsToken('|')) {
      NextToken();
      CheckToken('|');  // the node's text stays one bar
    }
    NextToken();
    TSubtree right = DoMultiplicative(WithoutStar(Flags));
    left = Binary(std::move(left), std::move(op), std::move(right));
  }
}

TExpressionParser::TSubtree TExpressionParser::DoMultiplicative(std::uint8_t Flags) {
  TSubtree left = DoUnary(Flags);
  for (;;) {
    std::uint8_t code = 0;
    // After an operand a star means multiplication. DoPrimary takes it as a star column only where
    // an operand is expected.
    if (IsToken('*')) {
      code = opMultiply;
    } else if (IsToken('/')) {
      code = opDivide;
    } else if (IsKeyword("MOD")) {
      code = opMod;
    } else {
      return left;
    }
    CheckNotStar(left.Node.get());
    MarkToken();
    TExpTokenHolder op(NewNode());
    op->Kind = ekBinary;
    op->Operator = code;
    op->DataType = left.Node->DataType;
    NextToken();
    TSubtree right = DoUnary(WithoutStar(Flags));
    left = Binary(std::move(left), std::move(op), std::move(right));
  }
}

// Takes one sign and then a primary, so -a * b is (-a) * b, and a second sign in a row ends in the
// error for a missing expression.
TExpressionParser::TSubtree TExpressionParser::DoUnary(std::uint8_t Flags) {
  if (!IsToken('+') && !IsToken('-')) return DoPrimary(Flags);
  TDepthGuard guard(*this);
  MarkToken();
  TSubtree result{NewNode(), 0};
  TExpToken& node = *result.Node;
  node.Kind = ekUnary;
  node.Operator = IsToken('-') ? opNegate : opPlusSign;
  NextToken();
  // Remembered before parsing, as the operand may span many tokens. Afterwards PrevEnd_ marks the
  // end of the last one consumed, and the text between the two is added to the sign, so "- 5" is
  // kept as "-5".
  const std::size_t operandStart = TokenStart_;
  TSubtree operand = DoPrimary(WithoutStar(Flags));
  node.DataType = operand.Node->DataType;
  // The sign followed by the operand as written.
  if (PrevEnd_ > operandStart) node.Text.append(Text_, operandStart, PrevEnd_ - operandStart);
  result.Height = operand.Height + 1;
  node.Left = std::move(operand.Node);
  CheckHeight(result.Height);
  return result;
}

TExpressionParser::TSubtree TExpressionParser::DoPrimary(std::uint8_t Flags) {
  // Parentheses, function arguments and CASE parts all come back through this method, so guarding
  // it bounds the recursion for nested expressions.
  TDepthGuard guard(*this);
  switch (TokenType()) {
    case ttIdentifier:
      return DoIdentifier(Flags);
    // Bracketed and quoted names skip the lookup in DoIdentifier, so a column that shares its name
    // with a function or keyword can still be reached this way.
    case ttBracketName:
    case ttQuotedName:
      return DoColumn(Flags);
    case ttString: {
      MarkToken();
      TSubtree result{NewConstant(), 1};
      const std::string value = TokenValue();
      SetStringValue(*result.Node, value);
      // An empty literal counts as NULL although its buffer holds a valid empty text.
      result.Node->IsNull = value.empty();
      NextToken();
      return result;
    }
    case ttCharCode: {
      MarkToken();
      std::int32_t code = -1;
      // The first character of the token only introduces the code and is cut off. What remains
      // must be a number from 0 to 255, since it becomes a single byte: 65 gives the text "A" with
      // size 2.
      const std::string digits = TokenText().substr(1);
      if (digits.empty() || !TryTextToInteger(digits, code) || code < 0 || code > 255) {
        RaiseExpected("character constant");
      }
      TSubtree result{NewConstant(), 1};
      result.Node->DataType = dtString;
      result.Node->SetDataSize(2);
      result.Node->Value()[0] = static_cast<std::uint8_t>(code);
      result.Node->Value()[1] = 0;
      NextToken();
      return result;
    }
    case ttInteger:
    case ttFloat:
      return DoNumber();
    case '(': {
      NextToken();
      // Parentheses leave no node behind: the inner tree is returned as it is, and its shape alone
      // keeps the grouping. A star inside them is refused.
      TSubtree inner = DoExpression(WithoutStar(Flags));
      SkipToken(')');
      return inner;
    }
    case '*': {
      if ((Flags & pfStar) == 0) RaiseInvalidExpression(false);
      MarkToken();
      TSubtree result{NewNode(), 1};
      result.Node->Kind = ekColumn;
      result.Node->Name = "*";
      NextToken();
      return result;
    }
    case '?': {
      if ((Flags & pfParameters) == 0) RaiseInvalidExpression(false);
      MarkToken();
      TSubtree result{NewConstant(), 1};
      // The parameter is NULL until it is given a value.
      result.Node->IsNull = true;
      NextToken();
      // The services receive the node's address. It stays good while the holder is moved up into
      // the tree, because the node itself does not move.
      ActiveServices().AddParameter(result.Node.get());
      return result;
    }
    default:
      RaiseExpected("expression");
  }
}

// Tries the narrowest type first: 7 fits 32 bits and becomes dtInteger, 3000000000 does not and
// becomes dtLargeInt, and 1.5 becomes dtFloat. Digits too long for 64 bits fall through to the
// float test as well.
TExpressionParser::TSubtree TExpressionParser::DoNumber() {
  MarkToken();
  const std::string text = TokenText();
  TSubtree result{NewConstant(), 1};
  TExpToken& node = *result.Node;
  std::int32_t integer = 0;
  std::int64_t largeInt = 0;
  if (IsToken(ttInteger) && TryTextToInteger(text, integer)) {
    SetFixedValue(node, dtInteger, integer);
  } else if (IsToken(ttInteger) && TryTextToLargeInt(text, largeInt)) {
    SetFixedValue(node, dtLargeInt, largeInt);
  } else if (IsValidSqlFloat(text)) {
    SetFixedValue(node, dtFloat, SqlStrToFloat(text));
  } else {
    RaiseExpected("numeric expression");
  }
  NextToken();
  return result;
}

// The order of the lookups decides what an unquoted name means: aggregate, built-in function, TRUE
// or FALSE, NULL, custom function and last a column. A custom function therefore cannot replace a
// built-in one of the same name.
TExpressionParser::TSubtree TExpressionParser::DoIdentifier(std::uint8_t Flags) {
  const std::string name = TokenText();
  if (const std::uint8_t code = AggregateCode(name); code != 0) {
    if ((Flags & pfAggregates) == 0) {
      // Marked first so that the error can refer to the aggregate's name.
      MarkToken();
      RaiseInvalidExpression(true);
    }
    return DoAggregate(Flags, code);
  }
  if (const TBuiltinFunction* function = FindBuiltinFunction(name)) {
    return DoFunction(Flags, function->Code);
  }
  if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
    MarkToken();
    TSubtree result{NewConstant(), 1};
    SetFixedValue<std::uint16_t>(*result.Node, dtBoolean, IsKeyword("TRUE") ? 1 : 0);
    NextToken();
    return result;
  }
  if (IsKeyword("NULL")) {
    MarkToken();
    TSubtree result{NewConstant(), 1};
    result.Node->IsNull = true;
    NextToken();
    return result;
  }
  // Asked only after all built-in names have failed; the services fill info with the argument
  // count and result type.
  TCustomFunctionInfo info;
  if (ActiveServices().FindCustomFunction(name, info)) {
    return DoCustomFunction(Flags, info);
  }
  return DoColumn(Flags);
}

TExpressionParser::TSubtree TExpressionParser::DoColumn(std::uint8_t Flags) {
  MarkToken();
  TSubtree result{NewNode(), 1};
  TExpToken& node = *result.Node;
  node.Kind = ekColumn;
  node.Name = TrimBlanks(TokenValue());
  NextToken();
  // Without a dot the name read so far is the column. With one it turns out to be the table, and
  // the name behind the dot replaces it.
  if (!IsToken('.')) return result;
  if ((Flags & pfQualifiedNames) == 0) RaiseInvalidExpression(false);
  NextToken();
  std::string column;
  if (IsName()) {
    column = TrimBlanks(TokenValue());
  } else if (IsToken('*')) {
    if ((Flags & pfStar) == 0) RaiseInvalidExpression(false);
    column = "*";
  } else {
    RaiseExpected("identifier");
  }
  const std::string extension = ActiveServices().TableDataExtension();
  // The table part may be written as a file name, so the data extension is handed over for the
  // name to be reduced to its bare form.
  node.TableName = ExtractFileNameNoExt(node.Name, extension);
  node.Name = column;
  // Extends the text over the table, the dot and the column; it has to happen while the column is
  // still the current token.
  GetMarkedText(node.Text);
  NextToken();
  return result;
}

TExpressionParser::TSubtree TExpressionParser::DoAggregate(std::uint8_t Flags, std::uint8_t Code) {
  MarkToken();
  TSubtree result{NewNode(), 1};
  result.Node->Kind = ekFunction;
  result.Node->Operator = Code;
  result.Node->Name = TokenText();
  NextToken();
  SkipToken('(');
  // COUNT accepts a star even where the caller does not, and the other aggregates refuse it even
  // where the caller does.
  const std::uint8_t argumentFlags =
      Code == opCount ? static_cast<std::uint8_t>(Flags | pfStar) : WithoutStar(Flags);
  AddArgument(result, DoAdditive(argumentFlags), 0);
  SkipToken(')');
  return result;
}

TExpressionParser::TSubtree TExpressionParser::DoCustomFunction(std::uint8_t Flags,
                                                                const TCustomFunctionInfo& Info) {
  MarkToken();
  TSubtree result{NewNode(), 1};
  TExpToken& node = *result.Node;
  node.Kind = ekFunction;
  node.Operator = opCustomFunction;
  node.Name = TokenText();
  // The result type is known from the registration, so it is set at once instead of being derived
  // from the arguments.
  node.DataType = Info.ResultType;
  node.SubType = Info.ResultSubType;
  node.Size = DataTypeSize(Info.ResultType, Info.ResultSubType);
  NextToken();
  SkipToken('(');
  // Exactly the registered number of arguments is read. With none, the parentheses must still be
  // written and be empty.
  for (std::uint32_t i = 0; i < Info.ArgumentCount; ++i) {
    if (i > 0) SkipToken(',');
    AppendArgument(result, DoExpression(WithoutStar(Flags)));
  }
  SkipToken(')');
  return result;
}

TExpressionParser::TSubtree TExpressionParser::DoFunction(std::uint8_t Flags, std::uint8_t Code) {
  // DoIdentifier has just found this same token in the table and has not moved on, so the lookup
  // succeeds; calling this with another current token would break that.
  const TBuiltinFunction& function = *FindBuiltinFunction(TokenText());
  // CASE has no parentheses and marks its own token, so it leaves before the common part.
  if (function.Form == TFunctionForm::Case) return DoCase(Flags);
  MarkToken();
  TSubtree result{NewNode(), 1};
  TExpToken& node = *result.Node;
  node.Kind = ekFunction;
  node.Operator = Code;
  node.Name = TokenText();
  node.DataType = function.DataType;
  node.Size = function.Size;
  NextToken();
  const std::uint8_t args = WithoutStar(Flags);

  // These two forms may be written without parentheses and are finished here; the forms in the
  // second switch all require them.
  switch (function.Form) {
    case TFunctionForm::NoArguments:
      if (SkipTokenIf('(')) SkipToken(')');
      return result;
    case TFunctionForm::Rand:
      // Accepts the bare name, empty parentheses, a single value, or RANGE before that value;
      // RANGE leaves no trace in the tree.
      if (SkipTokenIf('(')) {
        if (!IsToken(')')) {
          if (IsKeyword("RANGE")) NextToken();
          AddArgument(result, DoAdditive(args), 0);
        }
        SkipToken(')');
      }
      return result;
    default:
      break;
  }

  SkipToken('(');
  switch (function.Form) {
    case TFunctionForm::OneArgument:
      AddArgument(result, DoAdditive(args), 0);
      break;
    case TFunctionForm::TwoWithFor:
    case TFunctionForm::TwoWithWith:
    case TFunctionForm::TwoWithIn:
    case TFunctionForm::TwoWithTo: {
      // The four forms differ only in the word between the two arguments, for which SkipSeparator
      // also takes a comma.
      const std::string_view keyword = function.Form == TFunctionForm::TwoWithFor    ? "FOR"
                                       : function.Form == TFunctionForm::TwoWithWith ? "WITH"
                                       : function.Form == TFunctionForm::TwoWithIn   ? "IN"
                                                                                     : "TO";
      AddArgument(result, DoAdditive(args), 0);
      SkipSeparator(keyword);
      AddArgument(result, DoAdditive(args), 1);
      break;
    }
    case TFunctionForm::TwoWithComma:
      AddArgument(result, DoAdditive(args), 0);
      SkipToken(',');
      AddArgument(result, DoAdditive(args), 1);
      break;
    case TFunctionForm::Substring:
      AddArgument(result, DoAdditive(args), 0);
      SkipSeparator("FROM");
      AddArgument(result, DoAdditive(args), 1);
      // The third argument is added only when the length part is written.
      if (SkipSeparatorIf("FOR")) AddArgument(result, DoAdditive(args), 2);
      break;
    case TFunctionForm::Replace:
      AddArgument(result, DoAdditive(args), 0);
      SkipSeparator("WITH");
      AddArgument(result, DoAdditive(args), 1);
      SkipSeparator("IN");
      AddArgument(result, DoAdditive(args), 2);
      break;
    case TFunctionForm::Cast:
      // The node is moved into the helper and comes back with its arguments, type and height
      // filled in.
      result = DoCast(std::move(result), args);
      break;
    case TFunctionForm::Trim:
      result = DoTrim(std::move(result), args);
      break;
    // Builds the same layout as DoTrim, with the character to trim as argument 0 and the text as
    // argument 1, by supplying a blank the statement does not contain.
    case TFunctionForm::TrimBlanks: {
      TSubtree blank{std::make_unique<TExpToken>(), 1};
      blank.Node->Kind = ekConstant;
      blank.Node->Text = " ";
      blank.Node->Query = Query;
      SetStringValue(*blank.Node, " ");
      AddArgument(result, std::move(blank), 0);
      AddArgument(result, DoAdditive(args), 1);
      break;
    }
    case TFunctionForm::Extract:
      result = DoExtract(std::move(result), args);
      break;
    case TFunctionForm::RoundTo:
      AddArgument(result, DoAdditive(args), 0);
      // The second part is optional; when absent, the node has a single argument.
      if (SkipSeparatorIf("TO")) AddArgument(result, DoPrimary(args), 1);
      break;
    case TFunctionForm::If:
    case TFunctionForm::IfNull: {
      // The parts of IF may hold predicates even where the caller does not allow them, while
      // IFNULL keeps the caller's rule.
      const std::uint8_t parts = function.Form == TFunctionForm::If
                                     ? static_cast<std::uint8_t>(args | pfPredicates)
                                     : args;
      AddArgument(result, DoExpression(parts), 0);
      // THEN and ELSE can each be written as a comma, so the short form with three plain arguments
      // gives the same tree.
      SkipSeparator("THEN");
      AddArgument(result, DoExpression(parts), 1);
      SkipSeparator("ELSE");
      AddArgument(result, DoExpression(parts), 2);
      break;
    }
    case TFunctionForm::NullIf:
      AddArgument(result, DoExpression(args), 0);
      SkipToken(',');
      AddArgument(result, DoExpression(args), 1);
      break;
    case TFunctionForm::Coalesce:
      // At least one argument is required; beyond that the count is open.
      do {
        AppendArgument(result, DoExpression(args));
      } while (SkipTokenIf(','));
      break;
    case TFunctionForm::TextSearch:
      AddArgument(result, DoAdditive(args), 0);
      SkipSeparator("IN");
      AddArgument(result, DoPrimary(args), 1);
      break;
    case TFunctionForm::PrimaryArgument:
      AddArgument(result, DoPrimary(args), 0);
      break;
    default:
      break;
  }
  SkipToken(')');
  return result;
}

// The word after the parenthesis replaces the operator set by DoFunction with the code for that
// side. The character comes first and the text second, as in the statement.
TExpressionParser::TSubtree TExpressionParser::DoTrim(TSubtree Node, std::uint8_t Flags) {
  if (IsKeyword("LEADING")) {
    Node.Node->Operator = opTrimLeading;
  } else if (IsKeyword("TRAILING")) {
    Node.Node->Operator = opTrimTrailing;
  } else if (IsKeyword("BOTH")) {
    Node.Node->Operator = opTrimBoth;
  } else {
    RaiseExpected("LEADING, TRAILING, or BOTH");
  }
  NextToken();
  AddArgument(Node, DoPrimary(Flags), 0);
  SkipSeparator("FROM");
  AddArgument(Node, DoAdditive(Flags), 1);
  return Node;
}

TExpressionParser::TSubtree TExpressionParser::DoExtract(TSubtree Node, std::uint8_t Flags) {
  std::uint8_t code = 0;
  for (std::size_t i = 0; i < std::size(kExtractPartNames); ++i) {
    // The codes must run in the same order as kExtractPartNames, without gaps: the name at index 2
    // gives opExtractYear + 2. A code of 0 afterwards means that no name matched.
    if (IsKeyword(kExtractPartNames[i])) code = static_cast<std::uint8_t>(opExtractYear + i);
  }
  if (code == 0) {
    RaiseExpected(
        "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
  }
  Node.Node->Operator = code;
  NextToken();
  SkipSeparator("FROM");
  AddArgument(Node, DoAdditive(Flags), 0);
  return Node;
}

// Argument 0 is the value to convert. ReadDataType writes the target type into the node itself and
// puts a length or precision into argument 1 and a scale into argument 2.
TExpressionParser::TSubtree TExpressionParser::DoCast(TSubtree Node, std::uint8_t Flags) {
  AddArgument(Node, DoExpression(Flags), 0);
  SkipSeparator("AS");
  TExpToken& node = *Node.Node;
  std::uint32_t height = 1;
  ReadDataType(node, Flags, false, height);
  // ReadDataType stores its arguments without AddArgument, so the height they need is merged and
  // checked here.
  Node.Height = std::max(Node.Height, height);
  CheckHeight(Node.Height);
  // The size and scale of the target type; a length or scale that is not a
  // plain integer constant within the limits is left to the verifier.
  node.Size = DataTypeSize(node.DataType, node.SubType);
  std::int32_t length = 0;
  if (IntegerConstant(node.GetArgument(1), length) && length >= 1 && length <= kMaxFieldSize) {
    // Text needs one byte more for its terminator: VARCHAR(20) gives size 21, while BYTES(20)
    // gives 20. A GUID keeps the size of its type.
    if (node.DataType == dtString && node.SubType != stGuid) {
      node.Size = static_cast<std::uint32_t>(length) + 1;
    } else if (node.DataType == dtBytes || node.DataType == dtVarBytes) {
      node.Size = static_cast<std::uint32_t>(length);
    }
  }
  std::int32_t scale = 0;
  // For DECIMAL(10, 2) the scale becomes 2. It is bounded by 255 because it is stored in eight
  // bits.
  if (node.DataType == dtBcd && IntegerConstant(node.GetArgument(2), scale) && scale >= 0 &&
      scale <= 255) {
    node.Scale = static_cast<std::uint8_t>(scale);
  }
  return Node;
}

// Turns both forms of CASE into one node with a list of conditions and a list of results. In the
// form with a selector each WHEN value becomes a comparison, so the evaluator needs to know only
// one form.
TExpressionParser::TSubtree TExpressionParser::DoCase(std::uint8_t Flags) {
  const std::uint8_t parts = WithoutStar(Flags);
  MarkToken();
  TSubtree result{NewNode(), 1};
  result.Node->Kind = ekFunction;
  result.Node->Operator = opCase;
  result.Node->Name = TokenText();
  NextToken();
  // Both lists are made at the CASE mark: their text runs to the end of the
  // token after CASE.
  TSubtree whenList{NewNode(), 1};
  whenList.Node->Kind = ekFunction;
  whenList.Node->Operator = opWhenList;
  TSubtree thenList{NewNode(), 1};
  thenList.Node->Kind = ekFunction;
  thenList.Node->Operator = opThenList;

  TSubtree selector;
  // Anything other than WHEN after CASE is the selector. It serves as a template for the copies
  // and is not itself placed in the tree.
  if (!IsKeyword("WHEN")) selector = DoExpression(parts);
  ExpectKeyword("WHEN");
  while (IsKeyword("WHEN")) {
    NextToken();
    if (selector.Node != nullptr) {
      MarkToken();
      TExpTokenHolder equal(NewNode());
      // The mark is on the WHEN value, as no equals sign was written, so the text taken from there
      // is replaced.
      equal->Text = "=";
      equal->Kind = ekBinary;
      equal->Operator = opEqual;
      equal->DataType = dtBoolean;
      // Each comparison owns its operands, so every WHEN needs a copy of its own. CASE x WHEN 1
      // ... WHEN 2 ... yields the conditions x = 1 and x = 2.
      TSubtree copy{CopyExpression(selector.Node.get()), selector.Height};
      TSubtree value = DoExpression(parts);
      AppendArgument(whenList, Binary(std::move(copy), std::move(equal), std::move(value)));
    } else {
      AppendArgument(whenList, DoExpression(parts));
    }
    ExpectKeyword("THEN");
    NextToken();
    AppendArgument(thenList, DoExpression(parts));
  }
  // The ELSE result goes behind the last THEN result. Without ELSE a NULL constant takes that
  // place, so the result list is always one longer than the condition list.
  if (IsKeyword("ELSE")) {
    NextToken();
    AppendArgument(thenList, DoExpression(parts));
  } else {
    TSubtree null{std::make_unique<TExpToken>(), 1};
    null.Node->Kind = ekConstant;
    null.Node->IsNull = true;
    null.Node->Text = "NULL";
    null.Node->Query = Query;
    AppendArgument(thenList, std::move(null));
  }
  ExpectKeyword("END");
  NextToken();
  // The lists are attached only when complete, because AddArgument takes their height at that
  // moment and moves them away.
  AddArgument(result, std::move(whenList), 0);
  AddArgument(result, std::move(thenList), 1);
  return result;
}

// With Optional set, an unknown name returns false before anything is consumed or changed, so the
// caller can go on reading the same token as something else.
bool TExpressionParser::ReadDataType(TExpToken& Node, std::uint8_t Flags, bool Optional,
                                     std::uint32_t& Height) {
  const TSqlTypeName* type = IsToken(ttIdentifier) ? FindSqlTypeName(TokenText()) : nullptr;
  if (type == nullptr) {
    if (Optional) return false;
    RaiseExpected("SQL data type");
  }
  const std::uint8_t args = WithoutStar(Flags);
  Node.DataType = type->DataType;
  Node.SubType = type->SubType;
  NextToken();
  // The indexes start at 1 because argument 0 belongs to the value of a CAST. The height is
  // reported through the reference, leaving the check to the caller.
  auto setSize = [&](std::size_t index) {
    TSubtree size = DoPrimary(args);
    Height = std::max(Height, size.Height + 1);
    Node.SetArgument(index, std::move(size.Node));
  };
  switch (type->Sizes) {
    case TSizeArguments::None:
      // INTEGER IDENTITY ends up with the same type and subtype as AUTOINC.
      if (type->DataType == dtInteger && type->SubType == stNone && IsKeyword("IDENTITY")) {
        Node.SubType = stAutoInc;
        NextToken();
      }
      break;
    case TSizeArguments::Length:
      SkipToken('(');
      setSize(1);
      SkipToken(')');
      break;
    case TSizeArguments::PrecisionScale:
      // The parentheses may be left out, but once opened they must hold both numbers separated by
      // a comma.
      if (SkipTokenIf('(')) {
        setSize(1);
        SkipToken(',');
        setSize(2);
        SkipToken(')');
      }
      break;
  }
  return true;
}

}  // namespace orvane
