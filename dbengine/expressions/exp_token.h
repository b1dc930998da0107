// TExpToken: one node of an expression tree.
//
// Every expression of the engine (a table filter, each clause of an SQL
// statement, a custom function's argument) is a tree of these nodes.  The
// parser builds it, the verifier types it and binds its columns, preparation
// folds it, and the evaluator writes each node's value into the node itself.
//
// Ownership: a node owns its value buffer and its operands (Left, Right and
// the entries of Arguments, each a TExpTokenHolder), never the nodes Parent
// and SourceExpression refer to.  A whole tree belongs to whoever holds its
// root in a TExpTokenHolder; freeing a node frees its subtree, of any height,
// without recursion.  A node is never shared between two trees: copies are
// deep (CopyExpression, expression_tree.h).
//
// The value is held in the engine's expression layout of DataType
// (field_types.h): a string is zero-terminated text and Size counts the
// terminator; a boolean is a 16-bit 0 or 1; integer 32-bit, largeint 64-bit,
// float a double, BCD the 34-byte record, date a 32-bit day number, time 32-bit
// milliseconds, timestamp a double of milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/expressions/expression_object.h"

namespace orvane {

// Node kinds (TExpToken::Kind).
inline constexpr std::uint8_t ekUnary = 1;          // Left
inline constexpr std::uint8_t ekBinary = 2;         // Left, Right
inline constexpr std::uint8_t ekStringCompare = 3;  // Left, Right; made only by preparation
inline constexpr std::uint8_t ekPredicate = 4;      // Arguments; argument 0 is the tested value
inline constexpr std::uint8_t ekColumn = 5;         // also "*" and an IN sub-select
inline constexpr std::uint8_t ekConstant = 6;       // also NULL, TRUE, FALSE and "?"
inline constexpr std::uint8_t ekValueList = 7;      // the constant items of an IN list, packed (value_list.h)
inline constexpr std::uint8_t ekFunction = 8;       // Arguments

// Operator and function codes (TExpToken::Operator), one code space for all
// kinds.  Column and constant nodes carry none (0).
inline constexpr std::uint8_t opEqual = 3;          // also IS NULL
inline constexpr std::uint8_t opNotEqual = 4;       // also >< and IS NOT NULL
inline constexpr std::uint8_t opGreater = 5;
inline constexpr std::uint8_t opLess = 6;
inline constexpr std::uint8_t opGreaterOrEqual = 7;
inline constexpr std::uint8_t opLessOrEqual = 8;
inline constexpr std::uint8_t opNot = 9;
inline constexpr std::uint8_t opAnd = 10;
inline constexpr std::uint8_t opOr = 11;
inline constexpr std::uint8_t opNegate = 15;
inline constexpr std::uint8_t opPlusSign = 16;
inline constexpr std::uint8_t opAdd = 17;  // also the concatenation ||
inline constexpr std::uint8_t opSubtract = 18;
inline constexpr std::uint8_t opMultiply = 19;
inline constexpr std::uint8_t opDivide = 20;
inline constexpr std::uint8_t opSum = 21;
inline constexpr std::uint8_t opRunSum = 22;
inline constexpr std::uint8_t opCount = 23;
inline constexpr std::uint8_t opMin = 24;
inline constexpr std::uint8_t opMax = 25;
inline constexpr std::uint8_t opAvg = 26;
inline constexpr std::uint8_t opStdDev = 27;
inline constexpr std::uint8_t opLike = 28;           // value, pattern[, escape]
inline constexpr std::uint8_t opInList = 29;         // value, items...
inline constexpr std::uint8_t opInSubSelect = 30;    // value, sub-select node
inline constexpr std::uint8_t opUpper = 31;
inline constexpr std::uint8_t opLower = 32;
inline constexpr std::uint8_t opBetween = 33;        // value, low, high
inline constexpr std::uint8_t opNotBetween = 34;
inline constexpr std::uint8_t opNotLike = 35;
inline constexpr std::uint8_t opNotInList = 36;
inline constexpr std::uint8_t opNotInSubSelect = 37;
inline constexpr std::uint8_t opSubstring = 38;
inline constexpr std::uint8_t opReplace = 39;
inline constexpr std::uint8_t opPosition = 40;
inline constexpr std::uint8_t opOccurs = 41;
inline constexpr std::uint8_t opTrimLeading = 42;    // trim character, text
inline constexpr std::uint8_t opTrimTrailing = 43;
inline constexpr std::uint8_t opTrimBoth = 44;
inline constexpr std::uint8_t opLength = 45;
inline constexpr std::uint8_t opLeft = 46;
inline constexpr std::uint8_t opRight = 47;
inline constexpr std::uint8_t opRepeat = 48;
inline constexpr std::uint8_t opConcat = 49;
inline constexpr std::uint8_t opCast = 50;           // value[, length or precision, scale]
inline constexpr std::uint8_t opExtractYear = 51;    // 51..60 in the order of the part names
inline constexpr std::uint8_t opExtractMonth = 52;
inline constexpr std::uint8_t opExtractWeek = 53;
inline constexpr std::uint8_t opExtractDay = 54;
inline constexpr std::uint8_t opExtractDayOfWeek = 55;
inline constexpr std::uint8_t opExtractDayOfYear = 56;
inline constexpr std::uint8_t opExtractHour = 57;
inline constexpr std::uint8_t opExtractMinute = 58;
inline constexpr std::uint8_t opExtractSecond = 59;
inline constexpr std::uint8_t opExtractMSecond = 60;
inline constexpr std::uint8_t opYearsFromMSecs = 61;
inline constexpr std::uint8_t opDaysFromMSecs = 62;
inline constexpr std::uint8_t opHoursFromMSecs = 63;
inline constexpr std::uint8_t opMinsFromMSecs = 64;
inline constexpr std::uint8_t opSecsFromMSecs = 65;
inline constexpr std::uint8_t opMSecsFromMSecs = 66;
inline constexpr std::uint8_t opIf = 67;
inline constexpr std::uint8_t opCoalesce = 68;
inline constexpr std::uint8_t opIfNull = 69;
inline constexpr std::uint8_t opAbs = 70;
inline constexpr std::uint8_t opRound = 71;
inline constexpr std::uint8_t opMod = 72;  // operator (kind 2) and function (kind 8)
inline constexpr std::uint8_t opAcos = 73;
inline constexpr std::uint8_t opAsin = 74;
inline constexpr std::uint8_t opAtan = 75;
inline constexpr std::uint8_t opAtan2 = 76;
inline constexpr std::uint8_t opCeiling = 77;
inline constexpr std::uint8_t opCos = 78;
inline constexpr std::uint8_t opCot = 79;
inline constexpr std::uint8_t opDegrees = 80;
inline constexpr std::uint8_t opExp = 81;
inline constexpr std::uint8_t opFloor = 82;
inline constexpr std::uint8_t opLog = 83;
inline constexpr std::uint8_t opLog10 = 84;
inline constexpr std::uint8_t opPi = 85;
inline constexpr std::uint8_t opPower = 86;
inline constexpr std::uint8_t opRadians = 87;
inline constexpr std::uint8_t opRand = 88;
inline constexpr std::uint8_t opSign = 89;
inline constexpr std::uint8_t opSin = 90;
inline constexpr std::uint8_t opSqrt = 91;
inline constexpr std::uint8_t opTan = 92;
inline constexpr std::uint8_t opTruncate = 93;
inline constexpr std::uint8_t opTextSearch = 94;
inline constexpr std::uint8_t opTextOccurs = 95;
inline constexpr std::uint8_t opLastAutoInc = 96;
inline constexpr std::uint8_t opIdentCurrent = 97;
inline constexpr std::uint8_t opCustomFunction = 98;
inline constexpr std::uint8_t opCurrentDate = 99;
inline constexpr std::uint8_t opCurrentTime = 100;
inline constexpr std::uint8_t opCurrentTimestamp = 101;
inline constexpr std::uint8_t opCurrentGuid = 102;
inline constexpr std::uint8_t opNullIf = 105;
inline constexpr std::uint8_t opCase = 106;      // WHEN list node, THEN list node
inline constexpr std::uint8_t opWhenList = 107;  // the conditions
inline constexpr std::uint8_t opThenList = 108;  // the results, then the ELSE result

// The value buffer a node starts with; sizes up to this keep it.
inline constexpr std::uint32_t kExpTokenBufferSize = 1024;
// A string longer than this reaches a custom function as a memo reference.
inline constexpr std::uint32_t kMaxParamStringLength = 512;

// How a custom function receives a long string or a BLOB value: the text's
// length and the address of the node's buffer (valid while the node lives and
// its size does not change).
struct TMemoParamReference {
  std::uint32_t Length = 0;
  std::uint32_t Reserved = 0;
  const char* Text = nullptr;
};

class TExpToken;

// A form computed from a node's value and kept with the node for as long as
// the value stays (a LIKE pattern compiled once for every row).
class TDerivedValue {
 public:
  virtual ~TDerivedValue() = default;
};

// The owner of a node and so of its subtree.
using TExpTokenHolder = std::unique_ptr<TExpToken>;

class TExpToken {
 public:
  TExpToken();
  // Frees the subtree bottom-up, one node at a time.
  virtual ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // Source text: the operator, keyword, name or literal as written (for
  // table.column the whole qualified text; for a unary sign the sign followed by
  // the operand as written; for a sub-select its SQL text).
  std::string Text;
  std::uint8_t Kind = 0;
  std::uint8_t Operator = 0;
  // Annotations of the table layer's filter optimiser; Depth is the nesting
  // inside an AND chain.
  std::uint8_t OptimizeLevel = 0;
  std::uint32_t OptimizeData = 0;
  std::uint64_t OptimizeCount = 0;
  std::int64_t OptimizeCost = 0;  // bytes read to answer the node
  std::uint32_t Depth = 0;
  std::string Name;       // column name without qualifier, function name or "*"
  std::uint16_t FieldNo = 0;  // field number of a bound column; 0 = not bound
  std::string TableName;  // qualifier of a column reference
  TExpressionObject* Source = nullptr;  // bound table or cursor
  TExpressionObject* Query = nullptr;   // query the node belongs to; a sub-select's own query
  bool IsNull = false;
  bool Clamped = false;          // a folded constant was clamped to its type's limit
  std::uint32_t PrefixLength = 0;  // kind 3: leading characters compared; 0 = all
  bool CaseInsensitive = false;
  std::uint8_t DataType = 0;  // 0 = untyped
  std::uint8_t SubType = 0;
  std::uint32_t Size = 0;     // byte size of the value
  std::uint8_t Scale = 0;
  std::uint32_t Line = 0;     // position of the node's first token, 1-based
  std::uint32_t Column = 0;
  TExpToken* Parent = nullptr;  // set by the verifier and the optimiser only
  TExpTokenHolder Left;
  TExpTokenHolder Right;
  TExpToken* SourceExpression = nullptr;  // not owned
  std::vector<TExpTokenHolder> Arguments;  // entries may be empty

  // The value buffer and its allocated size.  The writable buffer drops the
  // derived form kept with the value: a writer asks for it at each write.
  std::uint8_t* Value() {
    DropDerived();
    return Buffer_.data();
  }
  const std::uint8_t* Value() const { return Buffer_.data(); }
  std::uint32_t ValueCapacity() const { return static_cast<std::uint32_t>(Buffer_.size()); }

  // 1..1024 gives exactly 1024 bytes (a larger buffer shrinks back); a larger
  // size grows the buffer and never shrinks it; 0 frees it.  Kept bytes stay,
  // new bytes are zero.
  void SetBufferSize(std::uint32_t NewSize);
  // When NewSize differs from Size: sizes the buffer by SetBufferSize and
  // stores NewSize.  Every writer of a value of another size calls it first.
  void SetDataSize(std::uint32_t NewSize);

  // Copies everything but Line, Column, SourceExpression and the operands
  // (Left, Right and Arguments stay as they are): a node is copied by itself,
  // a subtree by CopyExpression.
  void Assign(const TExpToken& Other);
  // Copies only the value: buffer, IsNull, Clamped, DataType, SubType, Size, Scale.
  void AssignValue(const TExpToken& Other);

  // The argument at Index, or nullptr beyond the list.
  TExpToken* GetArgument(std::size_t Index) const;
  // Stores Node at Index (freeing what was there), growing the list with
  // empty entries when needed.
  void SetArgument(std::size_t Index, TExpTokenHolder Node);
  // Moves every operand (Left, Right, each argument) that is not empty onto
  // Into, leaving this node without operands.
  void TakeOperands(std::vector<TExpTokenHolder>& Into);

  // The value as a custom function receives it: a string of more than 512
  // characters and any BLOB value as a memo (type 3, subtype 22) whose bytes are
  // a TMemoParamReference; every other value with its own type, subtype, size
  // and bytes.  Buffer must hold ParamSize() bytes.
  std::uint8_t ParamDataType() const;
  std::uint8_t ParamSubType() const;
  std::uint32_t ParamSize() const;
  void GetParamValue(void* Buffer) const;

  // The form derived from the value and kept with it (nullptr when none is
  // kept).  Every path that may change the value drops it: the writable
  // Value(), SetBufferSize, SetDataSize, Assign and AssignValue; a copy keeps
  // none.  Keeping a form changes no value, so a reader of a constant node
  // keeps one through a const node.
  const TDerivedValue* Derived() const { return Derived_.get(); }
  void KeepDerived(std::shared_ptr<const TDerivedValue> Form) const { Derived_ = std::move(Form); }

 private:
  bool PassedAsMemo() const;
  void DropDerived() {
    if (Derived_ != nullptr) Derived_.reset();
  }

  std::vector<std::uint8_t> Buffer_;
  mutable std::shared_ptr<const TDerivedValue> Derived_;
};

}  // namespace orvane
