// Filters from a small grammar over the table of filter_table.h, each with
// the SQL condition that selects the same rows from a copy of the table in
// SQLite, and random rows whose values the grammar's constants hit.
//
// Grammar: comparisons of every column with a constant (either way round),
// UPPER and LOWER of a text column against UPPER and LOWER of a constant,
// "*" prefixes, LIKE patterns (prefixes and others), IN and NOT IN lists,
// BETWEEN and NOT BETWEEN, bare boolean columns, NOT, AND and OR.  Constants
// come from the values the rows hold, NULL and each type's extreme values.
//
// The SQL side keeps the engine's two-valued logic: = and <> are IS and IS
// NOT, every other comparison is coalesced to false, and a NULL text compared
// by order is the empty text.  It agrees with the engine on tables whose
// rows hold no NULL, with locale 0 (texts compared as bytes, ASCII case) and
// case_sensitive_like on; the filter options must be the defaults.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/tables/tests/filter_table.h"

namespace orvane::filter_tests {

// Where the grammar's choices come from: a random engine or a fuzzer's bytes.
class TChoices {
 public:
  virtual ~TChoices() = default;
  // A number in 0..Bound-1 (Bound at least 1).
  virtual std::uint32_t Next(std::uint32_t Bound) = 0;
  bool Chance(std::uint32_t Percent) { return Next(100) < Percent; }
};

class TRandomChoices : public TChoices {
 public:
  explicit TRandomChoices(std::uint32_t Seed) : Random_(Seed) {}
  std::uint32_t Next(std::uint32_t Bound) override {
    return Bound <= 1 ? 0 : static_cast<std::uint32_t>(Random_() % Bound);
  }

 private:
  std::mt19937 Random_;
};

struct TGrammarSettings {
  // Texts hold Polish letters (cp1250) besides ASCII: for locale 1045 tables.
  bool PolishTexts = false;
  // Percentage of NULL values in random rows.
  std::uint32_t NullPercent = 10;
  // The highest record ID of the table.
  std::int32_t RowCount = 100;
};

struct TGeneratedFilter {
  std::string Text;
  std::string Sql;
};

namespace grammar {

enum class TKind : std::uint8_t { Integer, SmallInt, LargeInt, Float, Text, Boolean, Date };

struct TColumn {
  const char* Name;
  TKind Kind;
};

inline constexpr TColumn kColumns[] = {
    {"ID", TKind::Integer}, {"I", TKind::Integer}, {"S", TKind::SmallInt}, {"L", TKind::LargeInt},
    {"F", TKind::Float},    {"T", TKind::Text},    {"C", TKind::Text},     {"N", TKind::Text},
    {"B", TKind::Boolean},  {"D", TKind::Date},    {"U", TKind::Integer}};

inline constexpr const char* kAsciiLetters = "aAbBzZ_[`";
// a-ogonek, A-ogonek, l-stroke, L-stroke, e-acute, E-acute in cp1250.
inline constexpr const char* kPolishLetters = "\xB9\xA5\xB3\xA3\xE9\xC9";

struct TValue {
  bool Null = false;
  std::int64_t Int = 0;  // integers, dates (day number), booleans
  double Float = 0;
  std::string Text;
};

inline std::int32_t BaseDay() {
  std::int32_t day = 0;
  TryEncodeDate(2024, 1, 1, day);
  return day;
}

inline std::string Letters(TChoices& Choices, const TGrammarSettings& Settings, std::size_t Length) {
  std::string letters = kAsciiLetters;
  if (Settings.PolishTexts) letters += kPolishLetters;
  std::string text;
  for (std::size_t i = 0; i < Length; ++i) text += letters[Choices.Next(static_cast<std::uint32_t>(letters.size()))];
  return text;
}

// A value of the column's domain; Extreme picks the type's limits instead.
inline TValue DomainValue(TChoices& Choices, const TColumn& Column, const TGrammarSettings& Settings,
                          bool Extreme) {
  TValue value;
  const std::int64_t small = static_cast<std::int64_t>(Choices.Next(41)) - 20;
  const bool high = Choices.Chance(50);
  switch (Column.Kind) {
    case TKind::Integer:
      if (Column.Name == std::string("ID")) {
        value.Int = static_cast<std::int64_t>(Choices.Next(static_cast<std::uint32_t>(Settings.RowCount) + 2));
      } else {
        value.Int = small;
      }
      if (Extreme) {
        value.Int = high ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
      }
      break;
    case TKind::SmallInt:
      value.Int = Extreme ? (high ? 32767 : -32768) : small;
      break;
    case TKind::LargeInt:
      value.Int = Extreme ? (high ? std::numeric_limits<std::int64_t>::max()
                                  : -std::numeric_limits<std::int64_t>::max())
                          : small * 1000000007LL;
      break;
    case TKind::Float:
      value.Float = Extreme ? (high ? 1e300 : -1e300) : static_cast<double>(small) / 4.0;
      break;
    case TKind::Text:
      value.Text = Extreme ? Letters(Choices, Settings, 11) : Letters(Choices, Settings, 1 + Choices.Next(3));
      break;
    case TKind::Boolean:
      value.Int = high ? 1 : 0;
      break;
    case TKind::Date: {
      std::int32_t day = BaseDay() + static_cast<std::int32_t>(Choices.Next(31));
      if (Extreme) TryEncodeDate(high ? 9999 : 1, high ? 12 : 1, high ? 31 : 1, day);
      value.Int = day;
      break;
    }
  }
  return value;
}

inline TValue Constant(TChoices& Choices, const TColumn& Column, const TGrammarSettings& Settings,
                       bool AllowNull = true) {
  const std::uint32_t pick = Choices.Next(100);
  if (AllowNull && pick < 10) {
    TValue null;
    null.Null = true;
    return null;
  }
  if (Column.Kind == TKind::Text && pick < 14) {
    // Longer than the field holds.
    TValue value;
    value.Text = Letters(Choices, Settings, 15);
    return value;
  }
  return DomainValue(Choices, Column, Settings, pick < 24);
}

inline std::string FloatText(double Value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return std::string(buffer, result.ptr);
}

inline std::string Quoted(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

inline std::string DateText(std::int64_t Day) {
  int year = 0;
  int month = 0;
  int day = 0;
  TryDecodeDate(static_cast<std::int32_t>(Day), year, month, day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "'%04d-%02d-%02d'", year, month, day);
  return buffer;
}

// The constant as a filter text writes it, or with Sql as SQLite's SQL does
// (dates as day numbers, booleans as 1 and 0).
inline std::string Literal(const TColumn& Column, const TValue& Value, bool Sql) {
  if (Value.Null) return "NULL";
  switch (Column.Kind) {
    case TKind::Float:
      return FloatText(Value.Float);
    case TKind::Text:
      return Quoted(Value.Text);
    case TKind::Boolean:
      if (!Sql) return Value.Int != 0 ? "TRUE" : "FALSE";
      break;
    case TKind::Date:
      if (!Sql) return DateText(Value.Int);
      break;
    default:
      break;
  }
  return std::to_string(Value.Int);
}

inline const char* OperatorText(int Operator) {
  static const char* const kTexts[] = {"=", "<>", "<", ">", "<=", ">="};
  return kTexts[Operator];
}

// The operator that reads the same with the operands exchanged.
inline int Mirrored(int Operator) {
  static const int kMirror[] = {0, 1, 3, 2, 5, 4};
  return kMirror[Operator];
}

// The SQL of Left <op> Right in the engine's two-valued logic; Right may be
// NULL, and for a text an ordering against NULL is against the empty text.
inline std::string SqlComparison(const std::string& Left, int Operator, const TColumn& Column,
                                 const TValue& Value, const std::string& Wrap = "") {
  if (Operator == 0 || Operator == 1) {
    const std::string right = Wrap.empty() ? Literal(Column, Value, true)
                                           : Wrap + "(" + Literal(Column, Value, true) + ")";
    return "(" + Left + (Operator == 0 ? " IS " : " IS NOT ") + right + ")";
  }
  std::string right;
  if (Value.Null) {
    if (Column.Kind != TKind::Text) return "0";
    right = "''";
  } else {
    right = Literal(Column, Value, true);
  }
  if (!Wrap.empty()) right = Wrap + "(" + right + ")";
  return "coalesce(" + Left + " " + OperatorText(Operator) + " " + right + ", 0)";
}

inline TGeneratedFilter Comparison(TChoices& Choices, const TColumn& Column,
                                   const TGrammarSettings& Settings) {
  const TValue value = Constant(Choices, Column, Settings);
  const int op = Column.Kind == TKind::Boolean ? static_cast<int>(Choices.Next(2))
                                                : static_cast<int>(Choices.Next(6));
  const std::string literal = Literal(Column, value, false);
  TGeneratedFilter filter;
  if (Choices.Chance(20)) {
    filter.Text = literal + " " + OperatorText(Mirrored(op)) + " " + Column.Name;
  } else {
    filter.Text = std::string(Column.Name) + " " + OperatorText(op) + " " + literal;
  }
  filter.Sql = SqlComparison(Column.Name, op, Column, value);
  return filter;
}

inline TGeneratedFilter CaseComparison(TChoices& Choices, const TColumn& Column,
                                       const TGrammarSettings& Settings) {
  TValue value = Constant(Choices, Column, Settings, false);
  const bool upper = Choices.Chance(50);
  const std::string function = upper ? "UPPER" : "LOWER";
  const std::string sqlFunction = upper ? "upper" : "lower";
  const int op = static_cast<int>(Choices.Next(6));
  TGeneratedFilter filter;
  const std::string column = function + "(" + Column.Name + ")";
  const std::string sqlColumn = sqlFunction + "(" + Column.Name + ")";
  if (Choices.Chance(25)) {
    // Against a plain constant: no case-insensitive comparison.
    filter.Text = column + " " + OperatorText(op) + " " + Literal(Column, value, false);
    filter.Sql = SqlComparison(sqlColumn, op, Column, value);
    return filter;
  }
  filter.Text = column + " " + OperatorText(op) + " " + function + "(" + Literal(Column, value, false) + ")";
  filter.Sql = SqlComparison(sqlColumn, op, Column, value, sqlFunction);
  return filter;
}

inline std::string Prefix(TChoices& Choices, const TGrammarSettings& Settings) {
  std::string prefix = Letters(Choices, Settings, 1 + Choices.Next(3));
  // "_" is a LIKE wildcard: a prefix pattern holds none.
  for (char& c : prefix) {
    if (c == '_') c = 'a';
  }
  return prefix;
}

inline TGeneratedFilter PrefixComparison(TChoices& Choices, const TColumn& Column,
                                         const TGrammarSettings& Settings) {
  const std::string prefix = Prefix(Choices, Settings);
  const bool equal = Choices.Chance(60);
  TGeneratedFilter filter;
  filter.Text = std::string(Column.Name) + (equal ? " = " : " <> ") + Quoted(prefix + "*");
  const std::string test = "(substr(" + std::string(Column.Name) + ", 1, " +
                           std::to_string(prefix.size()) + ") IS " + Quoted(prefix) + ")";
  filter.Sql = equal ? test : "NOT " + test;
  return filter;
}

inline TGeneratedFilter Like(TChoices& Choices, const TColumn& Column, const TGrammarSettings& Settings) {
  std::string pattern = Prefix(Choices, Settings);
  switch (Choices.Next(3)) {
    case 0:
      pattern += "%";
      break;
    case 1:
      pattern += "%" + Letters(Choices, Settings, 1) + "%";
      break;
    default:
      pattern += "_%";
      break;
  }
  const bool negated = Choices.Chance(30);
  TGeneratedFilter filter;
  filter.Text = std::string(Column.Name) + (negated ? " NOT LIKE " : " LIKE ") + Quoted(pattern);
  const std::string test = "coalesce(" + std::string(Column.Name) + " LIKE " + Quoted(pattern) + ", 0)";
  filter.Sql = negated ? "NOT " + test : test;
  return filter;
}

inline TGeneratedFilter InList(TChoices& Choices, const TColumn& Column, const TGrammarSettings& Settings) {
  const bool negated = Choices.Chance(30);
  // With a text column the list may be of UPPER or LOWER calls.
  const int caseFunction = Column.Kind == TKind::Text ? static_cast<int>(Choices.Next(4)) : 0;
  const std::string function = caseFunction == 1 ? "UPPER" : caseFunction == 2 ? "LOWER" : "";
  const std::string sqlFunction = caseFunction == 1 ? "upper" : caseFunction == 2 ? "lower" : "";
  const std::uint32_t count = 1 + Choices.Next(3);
  TGeneratedFilter filter;
  const std::string column = function.empty() ? std::string(Column.Name)
                                              : function + "(" + Column.Name + ")";
  const std::string sqlColumn = function.empty() ? std::string(Column.Name)
                                                 : sqlFunction + "(" + Column.Name + ")";
  filter.Text = column + (negated ? " NOT IN (" : " IN (");
  std::string any;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TValue value = Constant(Choices, Column, Settings, function.empty());
    if (i > 0) {
      filter.Text += ", ";
      any += " OR ";
    }
    const std::string literal = Literal(Column, value, false);
    filter.Text += function.empty() ? literal : function + "(" + literal + ")";
    any += SqlComparison(sqlColumn, 0, Column, value, sqlFunction);
  }
  filter.Text += ")";
  filter.Sql = negated ? "NOT (" + any + ")" : "(" + any + ")";
  return filter;
}

inline TGeneratedFilter Between(TChoices& Choices, const TColumn& Column, const TGrammarSettings& Settings) {
  const bool negated = Choices.Chance(30);
  const TValue low = Constant(Choices, Column, Settings);
  const TValue high = Constant(Choices, Column, Settings);
  TGeneratedFilter filter;
  filter.Text = std::string(Column.Name) + (negated ? " NOT BETWEEN " : " BETWEEN ") +
                Literal(Column, low, false) + " AND " + Literal(Column, high, false);
  const std::string test = "(" + SqlComparison(Column.Name, 5, Column, low) + " AND " +
                           SqlComparison(Column.Name, 4, Column, high) + ")";
  filter.Sql = negated ? "NOT " + test : test;
  return filter;
}

inline TGeneratedFilter Atom(TChoices& Choices, const TGrammarSettings& Settings) {
  const TColumn& column = kColumns[Choices.Next(std::size(kColumns))];
  if (column.Kind == TKind::Boolean) {
    if (Choices.Chance(40)) return {"B", "(B IS 1)"};
    if (Choices.Chance(40)) return InList(Choices, column, Settings);
    return Comparison(Choices, column, Settings);
  }
  const std::uint32_t pick = Choices.Next(column.Kind == TKind::Text ? 7 : 3);
  switch (pick) {
    case 0:
      return Comparison(Choices, column, Settings);
    case 1:
      return InList(Choices, column, Settings);
    case 2:
      return Between(Choices, column, Settings);
    case 3:
      return CaseComparison(Choices, column, Settings);
    case 4:
      return PrefixComparison(Choices, column, Settings);
    case 5:
      return Like(Choices, column, Settings);
    default:
      return Comparison(Choices, column, Settings);
  }
}

}  // namespace grammar

// A filter of at most Depth levels of NOT, AND and OR over atoms.
inline TGeneratedFilter GenerateFilter(TChoices& Choices, const TGrammarSettings& Settings, int Depth) {
  if (Depth <= 0 || Choices.Chance(35)) return grammar::Atom(Choices, Settings);
  switch (Choices.Next(5)) {
    case 0: {
      const TGeneratedFilter operand = GenerateFilter(Choices, Settings, Depth - 1);
      return {"NOT (" + operand.Text + ")", "NOT (" + operand.Sql + ")"};
    }
    case 1:
    case 2: {
      const TGeneratedFilter left = GenerateFilter(Choices, Settings, Depth - 1);
      const TGeneratedFilter right = GenerateFilter(Choices, Settings, Depth - 1);
      return {"(" + left.Text + ") OR (" + right.Text + ")", "(" + left.Sql + ") OR (" + right.Sql + ")"};
    }
    default: {
      const TGeneratedFilter left = GenerateFilter(Choices, Settings, Depth - 1);
      const TGeneratedFilter right = GenerateFilter(Choices, Settings, Depth - 1);
      return {"(" + left.Text + ") AND (" + right.Text + ")",
              "(" + left.Sql + ") AND (" + right.Sql + ")"};
    }
  }
}

// A row with the given ID whose values come from the grammar's domains.
inline TRow RandomRow(TChoices& Choices, const TGrammarSettings& Settings, std::int32_t Id) {
  using grammar::DomainValue;
  using grammar::kColumns;
  const auto pick = [&](int Column) {
    const bool extreme = Choices.Chance(2);
    return DomainValue(Choices, kColumns[Column - 1], Settings, extreme);
  };
  const auto present = [&] { return !Choices.Chance(Settings.NullPercent); };
  TRow row;
  row.Id = Id;
  if (present()) row.I = static_cast<std::int32_t>(pick(kI).Int);
  if (present()) row.S = static_cast<std::int16_t>(pick(kS).Int);
  if (present()) row.L = pick(kL).Int;
  if (present()) row.F = pick(kF).Float;
  if (present()) row.T = pick(kT).Text;
  if (present()) row.C = pick(kC).Text;
  if (present()) row.N = pick(kN).Text;
  if (present()) row.B = pick(kB).Int != 0;
  if (present()) row.D = static_cast<std::int32_t>(pick(kD).Int);
  if (present()) row.U = static_cast<std::int32_t>(pick(kU).Int);
  return row;
}

}  // namespace orvane::filter_tests
