// Random databases for the SELECT differential test and the SELECT fuzzer:
// three or four tables t1..t4 of 0 to 2,000 rows, each with an integer key
// "id" (1..n, unique, primary index) and three to five more columns of
// integers, floats and texts, some indexed, some nullable.
//
// The values keep to what the engine and SQLite store alike: 32-bit integers
// of small or medium range, floats that are exact binary fractions (k / 4),
// ASCII texts of 1 to 6 letters from a small alphabet (no blanks, never
// empty) in columns of 8 to 12 characters.  A column that is not nullable
// holds no NULL; a nullable one holds some.
//
// ScriptOf writes the database as CREATE TABLE, CREATE INDEX and INSERT
// statements that SQLite runs as they stand, the first part of a replay
// script for a mismatch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/tables/tests/filter_grammar.h"

namespace orvane::select_tests {

using filter_tests::TChoices;
using filter_tests::TRandomChoices;

enum class TColumnKind : std::uint8_t { Integer, Float, Text };

struct TColumnModel {
  std::string Name;
  TColumnKind Kind = TColumnKind::Integer;
  std::uint16_t Size = 0;  // text columns: characters
  bool Nullable = false;
  bool Indexed = false;
  // Values are drawn from -Range..Range (integers, and floats in quarters);
  // texts from Range letters of the alphabet.
  std::int32_t Range = 10;
};

struct TCell {
  bool Null = false;
  std::int32_t Int = 0;
  double Float = 0;
  std::string Text;
};

struct TTableModel {
  std::string Name;
  std::vector<TColumnModel> Columns;  // [0] is "id"
  std::vector<std::vector<TCell>> Rows;
};

struct TDatabaseModel {
  std::vector<TTableModel> Tables;
};

inline constexpr const char* kTextLetters = "abcABC";

// A random text of 1 to 6 letters from the first Range letters of the alphabet.
inline std::string RandomText(TChoices& Choices, std::int32_t Range) {
  std::string text;
  const std::uint32_t length = 1 + Choices.Next(Choices.Chance(70) ? 3 : 6);
  for (std::uint32_t i = 0; i < length; ++i) text += kTextLetters[Choices.Next(static_cast<std::uint32_t>(Range))];
  return text;
}

// A value of Column's domain (never NULL).
inline TCell RandomValue(TChoices& Choices, const TColumnModel& Column) {
  TCell cell;
  const std::int64_t span = 2 * static_cast<std::int64_t>(Column.Range) + 1;
  const std::int32_t offset =
      static_cast<std::int32_t>(static_cast<std::int64_t>(Choices.Next(static_cast<std::uint32_t>(span))) - Column.Range);
  switch (Column.Kind) {
    case TColumnKind::Integer:
      cell.Int = offset;
      break;
    case TColumnKind::Float:
      cell.Float = offset / 4.0;
      break;
    case TColumnKind::Text:
      cell.Text = RandomText(Choices, Column.Range);
      break;
  }
  return cell;
}

inline std::uint32_t RandomRowCount(TChoices& Choices, std::uint32_t MaxRows) {
  const std::uint32_t pick = Choices.Next(100);
  std::uint32_t count = 0;
  if (pick < 5) {
    count = 0;
  } else if (pick < 20) {
    count = 1 + Choices.Next(5);
  } else if (pick < 60) {
    count = 6 + Choices.Next(55);
  } else if (pick < 90) {
    count = 61 + Choices.Next(340);
  } else {
    count = 401 + Choices.Next(1600);
  }
  return count < MaxRows ? count : MaxRows;
}

inline TColumnModel RandomColumn(TChoices& Choices, int Number) {
  TColumnModel column;
  const std::uint32_t kind = Choices.Next(3);
  column.Kind = static_cast<TColumnKind>(kind);
  const char prefix = kind == 0 ? 'i' : kind == 1 ? 'f' : 's';
  column.Name = std::string(1, prefix) + std::to_string(Number);
  column.Nullable = Choices.Chance(35);
  column.Indexed = Choices.Chance(40);
  if (column.Kind == TColumnKind::Text) {
    column.Size = static_cast<std::uint16_t>(8 + Choices.Next(5));
    column.Range = 2 + static_cast<std::int32_t>(Choices.Next(5));
  } else {
    static constexpr std::int32_t kRanges[] = {3, 10, 50, 1000, 100000};
    column.Range = kRanges[Choices.Next(5)];
  }
  return column;
}

inline TDatabaseModel RandomDatabase(TChoices& Choices, std::uint32_t MaxRows = 2000) {
  TDatabaseModel database;
  const std::uint32_t tables = 3 + Choices.Next(2);
  for (std::uint32_t t = 0; t < tables; ++t) {
    TTableModel table;
    table.Name = "t" + std::to_string(t + 1);
    TColumnModel id;
    id.Name = "id";
    id.Indexed = true;
    table.Columns.push_back(id);
    const std::uint32_t columns = 3 + Choices.Next(3);
    for (std::uint32_t c = 0; c < columns; ++c) table.Columns.push_back(RandomColumn(Choices, static_cast<int>(c + 1)));
    const std::uint32_t rows = RandomRowCount(Choices, MaxRows);
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::vector<TCell> row;
      TCell key;
      key.Int = static_cast<std::int32_t>(r + 1);
      row.push_back(key);
      for (std::size_t c = 1; c < table.Columns.size(); ++c) {
        const TColumnModel& column = table.Columns[c];
        TCell cell;
        cell.Null = column.Nullable && Choices.Chance(20);
        if (!cell.Null) cell = RandomValue(Choices, column);
        row.push_back(cell);
      }
      table.Rows.push_back(std::move(row));
    }
    database.Tables.push_back(std::move(table));
  }
  return database;
}

// A float of the domains above (quarters) in fixed notation: "-3.25", "2.00".
inline std::string FloatLiteral(double Value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f", Value);
  return buffer;
}

// A value as an SQL literal both sides read alike.
inline std::string LiteralOf(TColumnKind Kind, const TCell& Cell) {
  if (Cell.Null) return "NULL";
  switch (Kind) {
    case TColumnKind::Integer:
      return std::to_string(Cell.Int);
    case TColumnKind::Float:
      return FloatLiteral(Cell.Float);
    case TColumnKind::Text:
      return filter_tests::grammar::Quoted(Cell.Text);
  }
  return "NULL";
}

inline std::string TypeOf(const TColumnModel& Column) {
  switch (Column.Kind) {
    case TColumnKind::Integer:
      return "INTEGER";
    case TColumnKind::Float:
      return "FLOAT";
    case TColumnKind::Text:
      return "VARCHAR(" + std::to_string(Column.Size) + ")";
  }
  return "";
}

// CREATE TABLE, CREATE INDEX and INSERT statements, one a line, each ended
// by ";".
inline std::string ScriptOf(const TDatabaseModel& Database) {
  std::string script;
  for (const TTableModel& table : Database.Tables) {
    script += "CREATE TABLE " + table.Name + " (";
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
      const TColumnModel& column = table.Columns[c];
      if (c > 0) script += ", ";
      script += column.Name + " " + TypeOf(column);
      if (c == 0) {
        script += " PRIMARY KEY";
      } else if (!column.Nullable) {
        script += " NOT NULL";
      }
    }
    script += ");\n";
    for (std::size_t c = 1; c < table.Columns.size(); ++c) {
      if (!table.Columns[c].Indexed) continue;
      script += "CREATE INDEX " + table.Name + "_" + table.Columns[c].Name + " ON " + table.Name + " (" +
                table.Columns[c].Name + ");\n";
    }
    for (const std::vector<TCell>& row : table.Rows) {
      script += "INSERT INTO " + table.Name + " VALUES (";
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0) script += ", ";
        script += LiteralOf(table.Columns[c].Kind, row[c]);
      }
      script += ");\n";
    }
  }
  return script;
}

}  // namespace orvane::select_tests
