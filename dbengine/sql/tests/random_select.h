// Random SELECT statements over a random database (random_database.h) in
// the part of the dialect where the engine and SQLite give the same rows.
//
// The grammar: one to four sources (a table may appear twice) joined by
// commas with join comparisons in WHERE, or by INNER, LEFT and RIGHT JOIN
// with ON conditions; WHERE trees of AND, OR and NOT over comparisons with
// constants and between columns, BETWEEN, IN lists, LIKE, UPPER and LOWER,
// IS [NOT] NULL, arithmetic with small constants, and IN / NOT IN
// sub-selects; select lists of *, alias.*, columns and expressions.
//
// What the engine's dialect does differently, and the generator therefore
// never writes:
// - NULL: the engine's NULL = NULL is true and so is NOT of NULL; '' is
//   NULL; a NULL text sorts as ''.  Only columns that hold no NULL are
//   compared, negated, computed with or joined on, and never a column of a
//   table that an outer join may leave without a row; IS [NOT] NULL reads
//   any column.  Texts are never empty.
// - Arithmetic: integers divide into floats, "+" joins texts: no "/", no
//   "+" on texts; results stay within 32 bits.
// - Types: an integer is never compared with a fraction (integers meet
//   integers, floats meet floats, texts meet texts).
// - Texts: ASCII without blanks, within the column size, tables of locale 0
//   (bytes compared as they are), LIKE case-sensitive (SQLite runs with
//   case_sensitive_like=ON).
// - IN sub-selects are uncorrelated, of one column that holds no NULL,
//   tested against a column that holds none.
// - Joins: the engine nests a join under the table it joins from, so an
//   INNER join never starts from a table that an outer join may leave
//   without a row, nor does a LEFT JOIN except in chains of LEFT JOINs only,
//   and a RIGHT JOIN follows only INNER joins.  Each table is joined from
//   one table only.
// - Shaped statements (DISTINCT, GROUP BY with COUNT, SUM, MIN, MAX and AVG,
//   HAVING, ORDER BY, TOP): GROUP BY and ORDER BY name select columns that
//   hold no NULL; every non-aggregate item is grouped; aggregates read plain
//   columns; HAVING only with GROUP BY, on a COUNT of the select list (a
//   NULL compares unlike SQLite's); the engine's AVG of integers divides
//   integers, SQLite's is CAST(AVG(x) AS INTEGER); TOP n is LIMIT n and is
//   used only where the order is total: on the unique id of one table, or
//   on DISTINCT or GROUP BY ordered by every column they compare (a single
//   indexed one now and then, which an index puts in order).  No
//   COUNT(DISTINCT), and
//   floats are quarters, so sums and averages are exact on both sides.
// - Results are compared as multisets of rows, columns by position; where
//   ORDER BY fixes the order, the ordered columns also row by row.
// - Set operations: chains of UNION, UNION ALL, INTERSECT and EXCEPT, taken
//   from left to right, of members that select plain columns of one kind
//   per position (INTERSECT ALL and EXCEPT ALL have no peer in SQLite);
//   no parenthesised members.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/random_database.h"

namespace orvane::select_tests {

struct TSelectSettings {
  // The largest product of the row counts of the sources of one statement.
  std::uint64_t MaxJoinProduct = 40000;
  // Sub-selects inside sub-selects.
  int MaxSubSelectDepth = 1;
  // A RIGHT JOIN may follow INNER joins (else it only joins two tables).
  bool RightJoinAfterInner = true;
  // Statements that are chains of set operations, in percent.
  std::uint32_t SetChainPercent = 20;
};

struct TGeneratedSelect {
  std::string Sql;
  std::string SqliteSql;  // SQLite's text where it differs from Sql
  bool RequestLive = false;
  // Select-list positions (from 0) whose values ORDER BY puts in order.
  std::vector<std::size_t> OrderColumns;
  // One SELECT without DISTINCT, GROUP BY, ORDER BY or TOP: a canned
  // result stores its rows in the order the row loop walks them.
  bool InWalkOrder = false;
  // TOP n keeps the first rows of the ORDER BY order.
  bool Top = false;
};

class TSelectGenerator {
 public:
  TSelectGenerator(TChoices& Choices, const TDatabaseModel& Database, TSelectSettings Settings = {})
      : Choices_(Choices), Database_(Database), Settings_(Settings) {}

  // A WHERE condition over Table read under Alias, for the statements that
  // change it (random_data_change.h).
  std::string ConditionOn(const TTableModel& Table, const std::string& Alias) {
    const TSources sources{{&Table, Alias, false}};
    return Predicate(sources, {0}, 0);
  }

  TGeneratedSelect Next() {
    TGeneratedSelect generated;
    generated.RequestLive = Choices_.Chance(50);
    const bool chain = Choices_.Next(100) < Settings_.SetChainPercent;
    generated.Sql = chain ? SetChain() : Select(0);
    generated.SqliteSql = generated.Sql;
    generated.InWalkOrder = !chain;
    return generated;
  }

  // A SELECT over three or four tables joined by LEFT JOINs, each from any
  // table before it.
  TGeneratedSelect NextOuterChain() {
    TGeneratedSelect generated;
    generated.RequestLive = Choices_.Chance(50);
    generated.Sql = SelectFrom(PickTables(3 + Choices_.Next(2)), 0, true);
    generated.SqliteSql = generated.Sql;
    generated.InWalkOrder = true;
    return generated;
  }

  // A statement with DISTINCT, GROUP BY, ORDER BY or TOP.
  TGeneratedSelect NextShaped() {
    TGeneratedSelect generated;
    generated.RequestLive = Choices_.Chance(50);
    ShapedSelect(generated);
    if (generated.SqliteSql.empty()) generated.SqliteSql = generated.Sql;
    return generated;
  }

  // DISTINCT or GROUP BY ordered by all the columns that tell their rows
  // apart and cut by TOP n (SQLite's LIMIT n): the rows kept are known.
  TGeneratedSelect NextCutShaped() {
    TGeneratedSelect generated;
    generated.RequestLive = Choices_.Chance(50);
    CutShapedSelect(generated);
    return generated;
  }

  // A chain ordered by all its columns and cut by TOP n (SQLite's LIMIT n):
  // rows that tie are equal, so the rows kept are known.
  TGeneratedSelect NextOrderedChain() {
    TGeneratedSelect generated;
    generated.RequestLive = Choices_.Chance(50);
    std::size_t columns = 0;
    const std::string chain = SetChain(&columns);
    std::string order;
    for (std::size_t i = 0; i < columns; ++i) {
      order += (i > 0 ? ", " : "") + std::to_string(i + 1) + Direction();
      generated.OrderColumns.push_back(i);
    }
    const std::string limit = std::to_string(Choices_.Next(12));
    generated.Sql = chain + " ORDER BY " + order + " TOP " + limit;
    generated.Top = true;
    generated.SqliteSql = chain + " ORDER BY " + order + " LIMIT " + limit;
    return generated;
  }

 private:
  struct TSource {
    const TTableModel* Table = nullptr;
    std::string Alias;
    bool Optional = false;  // an outer join may leave it without a row
  };
  struct TColumnRef {
    const TSource* Source = nullptr;
    const TColumnModel* Column = nullptr;
    std::string Text() const { return Source->Alias + "." + Column->Name; }
  };
  using TSources = std::vector<TSource>;
  static constexpr int kNoSubSelects = 1000;

  std::uint32_t Pick(std::size_t Count) { return Choices_.Next(static_cast<std::uint32_t>(Count)); }

  // ---- sources ----

  std::vector<const TTableModel*> PickTables(std::uint32_t Count) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::vector<const TTableModel*> tables;
      std::uint64_t product = 1;
      for (std::uint32_t i = 0; i < Count; ++i) {
        tables.push_back(&Database_.Tables[Pick(Database_.Tables.size())]);
        product *= tables.back()->Rows.empty() ? 1 : tables.back()->Rows.size();
      }
      if (product <= Settings_.MaxJoinProduct) return tables;
    }
    return Count > 1 ? PickTables(Count - 1) : std::vector<const TTableModel*>{&Database_.Tables[0]};
  }

  // Columns of Source that hold no NULL (of Kind, or any with Any); with
  // WhereRowed those of an outer-joined source too, for a join from it.
  std::vector<TColumnRef> SolidColumns(const TSource& Source, bool Any, TColumnKind Kind,
                                       bool WhereRowed = false) const {
    std::vector<TColumnRef> columns;
    if (Source.Optional && !WhereRowed) return columns;
    for (const TColumnModel& column : Source.Table->Columns) {
      if (!column.Nullable && (Any || column.Kind == Kind)) columns.push_back({&Source, &column});
    }
    return columns;
  }
  std::vector<TColumnRef> SolidColumns(const TSources& Sources) const {
    std::vector<TColumnRef> columns;
    for (const TSource& source : Sources) {
      for (const TColumnRef& ref : SolidColumns(source, true, TColumnKind::Integer)) columns.push_back(ref);
    }
    return columns;
  }
  std::vector<TColumnRef> AllColumns(const TSources& Sources) const {
    std::vector<TColumnRef> columns;
    for (const TSource& source : Sources) {
      for (const TColumnModel& column : source.Table->Columns) columns.push_back({&source, &column});
    }
    return columns;
  }

  // "Left.c OP Right.c" for two solid columns of one kind; empty when the
  // two tables have none in common.  Left may be an outer-joined table: the
  // join from its NULL row finds no row on either side.
  std::string JoinComparison(const TSource& Left, const TSource& Right) {
    std::vector<std::pair<TColumnRef, TColumnRef>> pairs;
    for (const TColumnRef& a : SolidColumns(Left, true, TColumnKind::Integer, true)) {
      for (const TColumnRef& b : SolidColumns(Right, false, a.Column->Kind)) pairs.emplace_back(a, b);
    }
    if (pairs.empty()) return {};
    // Mostly columns of one domain, which meet more often.
    std::vector<std::pair<TColumnRef, TColumnRef>> alike;
    for (const auto& pair : pairs) {
      if (pair.first.Column->Range == pair.second.Column->Range) alike.push_back(pair);
    }
    if (!alike.empty() && Choices_.Chance(70)) pairs = alike;
    const auto& [a, b] = pairs[Pick(pairs.size())];
    const std::string op = Choices_.Chance(80) ? "=" : ComparisonOperator();
    return Choices_.Chance(50) ? a.Text() + " " + op + " " + b.Text() : b.Text() + " " + Mirrored(op) + " " + a.Text();
  }

  std::string ComparisonOperator() {
    static constexpr const char* kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
    return kOperators[Pick(6)];
  }
  static std::string Mirrored(const std::string& Op) {
    if (Op == "<") return ">";
    if (Op == ">") return "<";
    if (Op == "<=") return ">=";
    if (Op == ">=") return "<=";
    return Op;
  }

  enum class TJoinKind : std::uint8_t { Comma, Inner, Left, Right };

  // The kinds of the joins of Count sources: all commas, or INNER and LEFT
  // joins with at most one RIGHT JOIN, which follows only INNER joins.
  std::vector<TJoinKind> JoinKinds(std::size_t Count) {
    std::vector<TJoinKind> kinds;
    const bool commas = Choices_.Chance(30);
    bool onlyInner = true;
    for (std::size_t i = 1; i < Count; ++i) {
      const std::uint32_t pick = Choices_.Next(100);
      TJoinKind kind = TJoinKind::Inner;
      if (commas) {
        kind = TJoinKind::Comma;
      } else if (pick >= 40 && pick < 75) {
        kind = TJoinKind::Left;
      } else if (pick >= 75 && onlyInner && (i == 1 || Settings_.RightJoinAfterInner)) {
        kind = TJoinKind::Right;
      }
      onlyInner = onlyInner && kind == TJoinKind::Inner;
      kinds.push_back(kind);
    }
    return kinds;
  }

  // The FROM clause over Tables with Alias followed by a, b, c, d; fills
  // Sources and adds the join comparisons of comma joins to Where.  With
  // OuterChain every join is a LEFT JOIN from any table before it, one that
  // an outer join may leave without a row too.
  std::string FromClause(const std::vector<const TTableModel*>& Tables, TSources& Sources,
                         std::vector<std::string>& Where, bool OuterChain = false) {
    Sources.clear();
    for (std::size_t i = 0; i < Tables.size(); ++i) {
      Sources.push_back({Tables[i], std::string(1, static_cast<char>('a' + i)), false});
    }
    const std::vector<TJoinKind> kinds =
        OuterChain ? std::vector<TJoinKind>(Sources.size() - 1, TJoinKind::Left) : JoinKinds(Sources.size());
    bool rightFollows = false;
    for (const TJoinKind kind : kinds) rightFollows = rightFollows || kind == TJoinKind::Right;
    std::string from = Sources[0].Table->Name + " " + Sources[0].Alias;
    for (std::size_t i = 1; i < Sources.size(); ++i) {
      TSource& joined = Sources[i];
      const TJoinKind kind = kinds[i - 1];
      if (kind == TJoinKind::Right) rightFollows = false;
      std::vector<std::size_t> origins;
      for (std::size_t j = 0; j < i; ++j) {
        if (OuterChain || !Sources[j].Optional) origins.push_back(j);
      }
      const std::size_t origin = origins[Pick(origins.size())];
      // Every solid source has its "id", so there is always a comparison.
      const std::string comparison = JoinComparison(Sources[origin], joined);
      const std::string table = joined.Table->Name + " " + joined.Alias;
      if (kind == TJoinKind::Comma) {
        from += ", " + table;
        if (Choices_.Chance(85)) Where.push_back(comparison);
        continue;
      }
      std::string on = comparison;
      // An INNER join's single-table conditions move to WHERE, which a later
      // RIGHT JOIN would put outside the join: none then.
      if (!(kind == TJoinKind::Inner && rightFollows) && Choices_.Chance(20)) {
        on += " AND " + Predicate(Sources, {i}, 1, kNoSubSelects);
      }
      switch (kind) {
        case TJoinKind::Inner:
          from += (Choices_.Chance(50) ? " JOIN " : " INNER JOIN ") + table + " ON " + on;
          break;
        case TJoinKind::Left:
          if (Choices_.Chance(15)) on += " AND " + Predicate(Sources, {origin}, 1, kNoSubSelects);
          from += (Choices_.Chance(50) ? " LEFT JOIN " : " LEFT OUTER JOIN ") + table + " ON " + on;
          joined.Optional = true;
          break;
        case TJoinKind::Right:
          from += (Choices_.Chance(50) ? " RIGHT JOIN " : " RIGHT OUTER JOIN ") + table + " ON " + on;
          for (std::size_t j = 0; j < i; ++j) Sources[j].Optional = true;
          break;
        case TJoinKind::Comma:
          break;
      }
    }
    return from;
  }

  // ---- constants ----

  // A constant of Column's kind: mostly a value the table holds.
  std::string Constant(const TColumnRef& Ref) {
    const TTableModel& table = *Ref.Source->Table;
    const TColumnModel& column = *Ref.Column;
    const std::uint32_t pick = Choices_.Next(100);
    TCell cell;
    if (pick < 70 && !table.Rows.empty()) {
      const std::size_t index = static_cast<std::size_t>(Ref.Column - table.Columns.data());
      cell = table.Rows[Pick(table.Rows.size())][index];
      if (cell.Null) cell = RandomValue(Choices_, column);
    } else if (pick < 95 || column.Kind == TColumnKind::Text) {
      cell = RandomValue(Choices_, column);
      if (column.Name == "id") cell.Int = static_cast<std::int32_t>(Pick(table.Rows.size() + 3));
    } else if (column.Kind == TColumnKind::Integer) {
      cell.Int = Choices_.Chance(50) ? 2147483647 : -2147483647;
    } else {
      cell.Float = Choices_.Chance(50) ? 1.0e9 : -1.0e9;
    }
    return LiteralOf(column.Kind, cell);
  }

  std::string LikePattern(const TColumnRef& Ref) {
    std::string text = Constant(Ref);
    text = text.substr(1, text.size() - 2);  // unquoted; the letters need no escapes
    std::string pattern;
    for (char c : text) {
      const std::uint32_t pick = Choices_.Next(100);
      if (pick < 15) {
        pattern += '_';
      } else if (pick < 25) {
        pattern += '%';
      } else if (pick < 30) {
        pattern += '%';
        pattern += c;
      } else {
        pattern += c;
      }
    }
    if (Choices_.Chance(40)) pattern += '%';
    if (Choices_.Chance(25)) pattern = "%" + pattern;
    return "'" + pattern + "'";
  }

  // ---- conditions ----

  // A condition over the sources numbered in Scope (their solid columns, and
  // IS [NOT] NULL on any of their columns).
  std::string Predicate(const TSources& Sources, const std::vector<std::size_t>& Scope, int Depth,
                        int SubDepth = 0) {
    const std::uint32_t shape = Choices_.Next(100);
    if (Depth < 3 && shape < 30) {
      const char* op = Choices_.Chance(50) ? " AND " : " OR ";
      return "(" + Predicate(Sources, Scope, Depth + 1, SubDepth) + op + Predicate(Sources, Scope, Depth + 1, SubDepth) +
             ")";
    }
    if (Depth < 3 && shape < 38) return "NOT (" + Predicate(Sources, Scope, Depth + 1, SubDepth) + ")";
    const TSource& source = Sources[Scope[Pick(Scope.size())]];
    const std::vector<TColumnRef> solid = SolidColumns(source, true, TColumnKind::Integer);
    const std::uint32_t atom = Choices_.Next(100);
    if (solid.empty() || atom < 12) {
      std::vector<TColumnRef> all;
      for (const TColumnModel& column : source.Table->Columns) all.push_back({&source, &column});
      return all[Pick(all.size())].Text() + (Choices_.Chance(50) ? " IS NULL" : " IS NOT NULL");
    }
    const TColumnRef ref = solid[Pick(solid.size())];
    const std::string column = ref.Text();
    const std::string no = Choices_.Chance(30) ? "NOT " : "";
    if (atom < 40) return column + " " + ComparisonOperator() + " " + Constant(ref);
    if (atom < 48) {
      const std::vector<TColumnRef> same = SolidColumns(source, false, ref.Column->Kind);
      return column + " " + ComparisonOperator() + " " + same[Pick(same.size())].Text();
    }
    if (atom < 58) return column + " " + no + "BETWEEN " + Constant(ref) + " AND " + Constant(ref);
    if (atom < 68) {
      std::string list = Constant(ref);
      const std::uint32_t more = Choices_.Next(4);
      for (std::uint32_t i = 0; i < more; ++i) list += ", " + Constant(ref);
      return column + " " + no + "IN (" + list + ")";
    }
    if (atom < 80 && ref.Column->Kind == TColumnKind::Text) {
      if (Choices_.Chance(25)) {
        const char* function = Choices_.Chance(50) ? "UPPER" : "LOWER";
        return std::string(function) + "(" + column + ") " + ComparisonOperator() + " " + function + "(" +
               Constant(ref) + ")";
      }
      return column + " " + no + "LIKE " + LikePattern(ref);
    }
    if (atom < 88 && ref.Column->Kind != TColumnKind::Text) {
      const std::string step = std::to_string(Choices_.Next(10));
      const char* op = Choices_.Chance(50) ? " + " : Choices_.Chance(50) ? " - " : " * ";
      return column + op + (ref.Column->Kind == TColumnKind::Float ? step + ".00" : step) + " " +
             ComparisonOperator() + " " + Constant(ref);
    }
    if (SubDepth < Settings_.MaxSubSelectDepth) {
      const std::string sub = SubSelect(ref.Column->Kind, SubDepth + 1);
      if (!sub.empty()) return column + " " + no + "IN (" + sub + ")";
    }
    return column + " " + ComparisonOperator() + " " + Constant(ref);
  }

  // "SELECT q.c FROM t q [WHERE ...]" of one solid column of Kind; empty
  // when no table has one.
  std::string SubSelect(TColumnKind Kind, int SubDepth) {
    std::vector<const TTableModel*> tables;
    for (const TTableModel& table : Database_.Tables) {
      for (const TColumnModel& column : table.Columns) {
        if (!column.Nullable && column.Kind == Kind) {
          tables.push_back(&table);
          break;
        }
      }
    }
    if (tables.empty()) return {};
    TSources sources{{tables[Pick(tables.size())], "q" + std::to_string(SubDepth), false}};
    const std::vector<TColumnRef> columns = SolidColumns(sources[0], false, Kind);
    std::string sql = "SELECT " + columns[Pick(columns.size())].Text() + " FROM " + sources[0].Table->Name + " " +
                      sources[0].Alias;
    if (Choices_.Chance(70)) sql += " WHERE " + Predicate(sources, {0}, 1, SubDepth);
    return sql;
  }

  // ---- select list ----

  std::string SelectItem(const TSources& Sources) {
    const std::uint32_t pick = Choices_.Next(100);
    const std::vector<TColumnRef> solid = SolidColumns(Sources);
    if (pick < 10) return Sources[Pick(Sources.size())].Alias + ".*";
    if (pick < 30 && !solid.empty()) {
      const TColumnRef ref = solid[Pick(solid.size())];
      const std::string step = std::to_string(Choices_.Next(10));
      switch (ref.Column->Kind) {
        case TColumnKind::Integer:
          return ref.Text() + (Choices_.Chance(50) ? " + " : Choices_.Chance(50) ? " - " : " * ") + step;
        case TColumnKind::Float:
          return ref.Text() + (Choices_.Chance(50) ? " * " : " - ") + step + ".50";
        case TColumnKind::Text:
          return std::string(Choices_.Chance(50) ? "UPPER(" : "LOWER(") + ref.Text() + ")";
      }
    }
    if (pick < 33) return std::to_string(Choices_.Next(100));
    const std::vector<TColumnRef> all = AllColumns(Sources);
    return all[Pick(all.size())].Text();
  }

  std::string Select(int SubDepth) {
    const std::uint32_t pick = Choices_.Next(100);
    const std::uint32_t count = pick < 45 ? 1 : pick < 80 ? 2 : pick < 95 ? 3 : 4;
    return SelectFrom(PickTables(count), SubDepth);
  }

  std::string SelectFrom(const std::vector<const TTableModel*>& Tables, int SubDepth, bool OuterChain = false) {
    TSources sources;
    std::vector<std::string> where;
    const std::string from = FromClause(Tables, sources, where, OuterChain);
    std::vector<std::size_t> scope;
    for (std::size_t i = 0; i < sources.size(); ++i) scope.push_back(i);
    if (Choices_.Chance(75)) where.push_back(Predicate(sources, scope, 0, SubDepth));
    std::string list;
    if (Choices_.Chance(15)) {
      list = "*";
    } else {
      const std::uint32_t items = 1 + Choices_.Next(4);
      for (std::uint32_t i = 0; i < items; ++i) list += (i > 0 ? ", " : "") + SelectItem(sources);
    }
    std::string sql = "SELECT " + list + " FROM " + from;
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
    return sql;
  }

  // ---- grouped, distinct and ordered statements ----

  // " ASC" or " DESC" (or nothing) for an ORDER BY item.
  std::string Direction() {
    const std::uint32_t pick = Choices_.Next(3);
    return pick == 0 ? "" : pick == 1 ? " ASC" : " DESC";
  }

  // An aggregate of a plain column of Sources: the engine's text and SQLite's.
  std::pair<std::string, std::string> Aggregate(const TSources& Sources, bool& IsCount) {
    const std::vector<TColumnRef> all = AllColumns(Sources);
    std::vector<TColumnRef> numbers;
    for (const TColumnRef& ref : all) {
      if (ref.Column->Kind != TColumnKind::Text) numbers.push_back(ref);
    }
    const std::uint32_t pick = Choices_.Next(100);
    IsCount = pick < 30;
    if (pick < 15) return {"COUNT(*)", "COUNT(*)"};
    const TColumnRef any = all[Pick(all.size())];
    if (pick < 30) return {"COUNT(" + any.Text() + ")", "COUNT(" + any.Text() + ")"};
    if (pick < 50) return {"MIN(" + any.Text() + ")", "MIN(" + any.Text() + ")"};
    if (pick < 65) return {"MAX(" + any.Text() + ")", "MAX(" + any.Text() + ")"};
    if (numbers.empty()) return {"COUNT(*)", "COUNT(*)"};
    const TColumnRef number = numbers[Pick(numbers.size())];
    if (pick < 85) return {"SUM(" + number.Text() + ")", "SUM(" + number.Text() + ")"};
    const std::string engine = "AVG(" + number.Text() + ")";
    return {engine, number.Column->Kind == TColumnKind::Integer ? "CAST(" + engine + " AS INTEGER)" : engine};
  }

  // " FROM ... [WHERE ...]" over Count tables, with a condition in
  // WherePercent of the statements.
  std::string FromAndWhere(std::uint32_t Count, std::uint32_t WherePercent, TSources& Sources) {
    std::vector<std::string> where;
    const std::string from = FromClause(PickTables(Count), Sources, where);
    std::vector<std::size_t> scope;
    for (std::size_t i = 0; i < Sources.size(); ++i) scope.push_back(i);
    if (Choices_.Chance(WherePercent)) where.push_back(Predicate(Sources, scope, 0, 0));
    std::string tail = " FROM " + from;
    for (std::size_t i = 0; i < where.size(); ++i) tail += (i == 0 ? " WHERE " : " AND ") + where[i];
    return tail;
  }

  void ShapedSelect(TGeneratedSelect& Generated) {
    const std::uint32_t shape = Choices_.Next(3);
    const std::uint32_t count = shape == 2 && Choices_.Chance(50) ? 1 : (Choices_.Chance(70) ? 1 : 2);
    TSources sources;
    const std::string tail = FromAndWhere(count, 60, sources);
    const std::vector<TColumnRef> solid = SolidColumns(sources);
    if (shape == 0) {
      // Grouped: the group columns first, then one to three aggregates.
      const std::uint32_t groups = Choices_.Next(3);
      std::vector<std::string> grouped;
      for (std::uint32_t i = 0; i < groups; ++i) grouped.push_back(solid[Pick(solid.size())].Text());
      std::string engine;
      std::string sqlite;
      std::vector<std::size_t> counts;
      for (std::size_t i = 0; i < grouped.size(); ++i) {
        engine += (i > 0 ? ", " : "") + grouped[i];
        sqlite += (i > 0 ? ", " : "") + grouped[i];
      }
      const std::uint32_t aggregates = 1 + Choices_.Next(3);
      std::vector<std::string> countTexts;
      for (std::uint32_t i = 0; i < aggregates; ++i) {
        bool isCount = false;
        const auto [mine, theirs] = Aggregate(sources, isCount);
        if (isCount) countTexts.push_back(mine);
        engine += (engine.empty() ? "" : ", ") + mine;
        sqlite += (sqlite.empty() ? "" : ", ") + theirs;
      }
      std::string clauses = tail;
      if (!grouped.empty()) {
        clauses += " GROUP BY ";
        for (std::size_t i = 0; i < grouped.size(); ++i) clauses += (i > 0 ? ", " : "") + grouped[i];
        if (!countTexts.empty() && Choices_.Chance(40)) {
          clauses += " HAVING " + countTexts[Pick(countTexts.size())] + (Choices_.Chance(50) ? " > " : " <= ") +
                     std::to_string(Choices_.Next(4));
        }
        if (Choices_.Chance(50)) {
          clauses += " ORDER BY ";
          for (std::size_t i = 0; i < grouped.size(); ++i) {
            clauses += (i > 0 ? ", " : "") + (Choices_.Chance(50) ? grouped[i] : std::to_string(i + 1)) + Direction();
            Generated.OrderColumns.push_back(i);
          }
        }
      }
      Generated.Sql = "SELECT " + engine + clauses;
      Generated.SqliteSql = "SELECT " + sqlite + clauses;
      return;
    }
    if (shape == 1) {
      // Distinct plain columns, perhaps in the order of a solid one.
      const std::vector<TColumnRef> all = AllColumns(sources);
      std::string list;
      const std::uint32_t items = 1 + Choices_.Next(3);
      for (std::uint32_t i = 0; i < items; ++i) list += (i > 0 ? ", " : "") + all[Pick(all.size())].Text();
      std::string order;
      if (Choices_.Chance(50)) {
        const std::string first = solid[Pick(solid.size())].Text();
        list = first + ", " + list;
        order = " ORDER BY " + first + Direction();
        Generated.OrderColumns.push_back(0);
      }
      Generated.Sql = "SELECT DISTINCT " + list + tail + order;
      return;
    }
    // Ordered: by solid columns of the select list; one table's id under TOP.
    std::string list;
    std::string order;
    const std::uint32_t keys = 1 + Choices_.Next(2);
    for (std::uint32_t i = 0; i < keys; ++i) {
      const std::string key = solid[Pick(solid.size())].Text();
      list += (i > 0 ? ", " : "") + key;
      order += (i > 0 ? ", " : "") + key + Direction();
      Generated.OrderColumns.push_back(i);
    }
    const std::uint32_t more = Choices_.Next(3);
    for (std::uint32_t i = 0; i < more; ++i) list += ", " + SelectItem(sources);
    if (sources.size() == 1 && Choices_.Chance(50)) {
      const std::string id = sources[0].Alias + ".id";
      const std::string direction = Choices_.Chance(50) ? " DESC" : "";
      const std::string limit = std::to_string(Choices_.Next(12));
      Generated.OrderColumns.assign({0});
      Generated.Top = true;
      Generated.Sql = "SELECT " + id + ", " + list + tail + " ORDER BY " + id + direction + " TOP " + limit;
      Generated.SqliteSql = "SELECT " + id + ", " + list + tail + " ORDER BY " + id + direction + " LIMIT " + limit;
      return;
    }
    Generated.Sql = "SELECT " + list + tail + " ORDER BY " + order;
  }

  // DISTINCT or GROUP BY over solid columns of one or two tables, ordered by
  // all of them, under TOP; now and then one indexed column of one table,
  // whose index may give the order.
  void CutShapedSelect(TGeneratedSelect& Generated) {
    const bool grouped = Choices_.Chance(50);
    TSources sources;
    const std::string tail = FromAndWhere(Choices_.Chance(70) ? 1 : 2, 50, sources);
    const std::vector<TColumnRef> solid = SolidColumns(sources);
    std::vector<TColumnRef> indexed;
    for (const TColumnRef& ref : solid) {
      if (ref.Column->Indexed) indexed.push_back(ref);
    }
    std::vector<std::string> keys;
    if (sources.size() == 1 && !indexed.empty() && Choices_.Chance(50)) {
      keys.push_back(indexed[Pick(indexed.size())].Text());
    } else {
      const std::uint32_t count = 1 + Choices_.Next(3);
      for (std::uint32_t i = 0; i < count; ++i) keys.push_back(solid[Pick(solid.size())].Text());
    }
    std::string list;
    std::string order;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      list += (i > 0 ? ", " : "") + keys[i];
      order += (i > 0 ? ", " : "") + (Choices_.Chance(50) ? keys[i] : std::to_string(i + 1)) + Direction();
      Generated.OrderColumns.push_back(i);
    }
    std::string engine = list;
    std::string sqlite = list;
    std::string clauses = tail;
    if (grouped) {
      std::vector<std::string> countTexts;
      const std::uint32_t aggregates = Choices_.Next(3);
      for (std::uint32_t i = 0; i < aggregates; ++i) {
        bool isCount = false;
        const auto [mine, theirs] = Aggregate(sources, isCount);
        if (isCount) countTexts.push_back(mine);
        engine += ", " + mine;
        sqlite += ", " + theirs;
      }
      clauses += " GROUP BY " + list;
      if (!countTexts.empty() && Choices_.Chance(30)) {
        clauses += " HAVING " + countTexts[Pick(countTexts.size())] + (Choices_.Chance(50) ? " > " : " <= ") +
                   std::to_string(Choices_.Next(4));
      }
    }
    const std::string distinct = grouped ? "" : "DISTINCT ";
    const std::string limit = std::to_string(Choices_.Next(12));
    Generated.Sql = "SELECT " + distinct + engine + clauses + " ORDER BY " + order + " TOP " + limit;
    Generated.Top = true;
    Generated.SqliteSql = "SELECT " + distinct + sqlite + clauses + " ORDER BY " + order + " LIMIT " + limit;
  }

  // ---- set operations ----

  // Two to four members, each selecting columns of Kinds by position; the
  // number of columns goes to Columns when given.
  std::string SetChain(std::size_t* Columns = nullptr) {
    std::vector<TColumnKind> kinds(1 + Choices_.Next(3));
    if (Columns != nullptr) *Columns = kinds.size();
    for (TColumnKind& kind : kinds) kind = static_cast<TColumnKind>(Choices_.Next(3));
    std::string sql = Member(kinds);
    if (sql.empty()) {
      kinds.assign(kinds.size(), TColumnKind::Integer);  // every table has its id
      sql = Member(kinds);
    }
    static constexpr const char* kOperations[] = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
    const std::uint32_t members = 1 + Choices_.Next(3);
    for (std::uint32_t i = 0; i < members; ++i) {
      const std::string member = Member(kinds);
      if (!member.empty()) sql += kOperations[Pick(4)] + member;
    }
    return sql;
  }

  // "SELECT columns FROM sources [WHERE ...]" with a column of each of Kinds;
  // empty when the tables picked lack a kind.
  std::string Member(const std::vector<TColumnKind>& Kinds) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      TSources sources;
      std::vector<std::string> where;
      const std::string from = FromClause(PickTables(1 + Choices_.Next(2)), sources, where);
      const std::vector<TColumnRef> all = AllColumns(sources);
      std::string list;
      for (const TColumnKind kind : Kinds) {
        std::vector<TColumnRef> fitting;
        for (const TColumnRef& ref : all) {
          if (ref.Column->Kind == kind) fitting.push_back(ref);
        }
        if (fitting.empty()) {
          list.clear();
          break;
        }
        list += (list.empty() ? "" : ", ") + fitting[Pick(fitting.size())].Text();
      }
      if (list.empty()) continue;
      std::vector<std::size_t> scope;
      for (std::size_t i = 0; i < sources.size(); ++i) scope.push_back(i);
      if (Choices_.Chance(60)) where.push_back(Predicate(sources, scope, 1));
      std::string sql = "SELECT " + list + " FROM " + from;
      for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + where[i];
      return sql;
    }
    return {};
  }

  TChoices& Choices_;
  const TDatabaseModel& Database_;
  TSelectSettings Settings_;
};

}  // namespace orvane::select_tests
