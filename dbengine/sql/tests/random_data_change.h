// Random INSERT (VALUES and SELECT), single-table UPDATE and DELETE
// statements over a random database (random_database.h), in the part of the
// dialect where the engine and SQLite change the same rows alike.
//
// Beside the limits of random_select.h, which the WHERE conditions and
// sub-selects come from:
// - "id" keeps unique: it is never assigned, INSERT ... VALUES takes ids
//   from 500,000 on, and INSERT ... SELECT adds an offset of its own to the
//   source's original ids (1 to 2,000).
// - A column that holds no NULL never receives one; a nullable one may.
// - Assigned values are of the column's kind: constants, solid columns with
//   small steps ("+" and "-" only, so values stay within 32 bits), UPPER and
//   LOWER of texts, which keep within the column's size.
// - No UPDATE ... FROM: the two dialects read its FROM differently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/sql/tests/random_database.h"
#include "dbengine/sql/tests/random_select.h"

namespace orvane::select_tests {

class TDataChangeGenerator {
 public:
  TDataChangeGenerator(TChoices& Choices, const TDatabaseModel& Database, TSelectGenerator& Conditions)
      : Choices_(Choices), Database_(Database), Conditions_(Conditions) {}

  // The next statement; Table names the table it changes.
  std::string Next(std::string& Table) {
    const TTableModel& target = Database_.Tables[Pick(Database_.Tables.size())];
    Table = target.Name;
    const std::uint32_t pick = Choices_.Next(100);
    if (pick < 25) return InsertValues(target);
    if (pick < 40) return InsertSelect(target);
    if (pick < 80) return Update(target);
    return Delete(target);
  }

 private:
  std::uint32_t Pick(std::size_t Count) { return Choices_.Next(static_cast<std::uint32_t>(Count)); }

  // A value for Column: a constant of its domain, or NULL when it may hold one.
  std::string ConstantFor(const TColumnModel& Column) {
    if (Column.Nullable && Choices_.Chance(15)) return "NULL";
    return LiteralOf(Column.Kind, RandomValue(Choices_, Column));
  }

  // The solid columns of Table of Kind read under Alias.
  static std::vector<std::string> Solid(const TTableModel& Table, TColumnKind Kind, const std::string& Alias) {
    std::vector<std::string> columns;
    for (const TColumnModel& column : Table.Columns) {
      if (!column.Nullable && column.Kind == Kind) columns.push_back(Alias + "." + column.Name);
    }
    return columns;
  }

  // An expression of Column's kind over the row of Source under Alias.
  std::string ValueFor(const TColumnModel& Column, const TTableModel& Source, const std::string& Alias) {
    const std::vector<std::string> solid = Solid(Source, Column.Kind, Alias);
    if (solid.empty() || Choices_.Chance(30)) return ConstantFor(Column);
    const std::string& from = solid[Pick(solid.size())];
    const std::uint32_t step = Choices_.Next(10);
    switch (Column.Kind) {
      case TColumnKind::Integer:
        return Choices_.Chance(40) ? from : from + (Choices_.Chance(50) ? " + " : " - ") + std::to_string(step);
      case TColumnKind::Float:
        return Choices_.Chance(40) ? from : from + (Choices_.Chance(50) ? " + " : " - ") + std::to_string(step) + ".25";
      case TColumnKind::Text:
        return Choices_.Chance(40) ? from : std::string(Choices_.Chance(50) ? "UPPER(" : "LOWER(") + from + ")";
    }
    return from;
  }

  std::string Where(const TTableModel& Table, const std::string& Alias) {
    return Choices_.Chance(80) ? " WHERE " + Conditions_.ConditionOn(Table, Alias) : std::string();
  }

  std::string InsertValues(const TTableModel& Target) {
    std::string columns = "id";
    std::string values = std::to_string(NextId_++);
    for (std::size_t c = 1; c < Target.Columns.size(); ++c) {
      const TColumnModel& column = Target.Columns[c];
      // A nullable column may be left out: it gets NULL.
      if (column.Nullable && Choices_.Chance(20)) continue;
      columns += ", " + column.Name;
      values += ", " + ConstantFor(column);
    }
    return "INSERT INTO " + Target.Name + " (" + columns + ") VALUES (" + values + ")";
  }

  std::string InsertSelect(const TTableModel& Target) {
    const TTableModel& source = Database_.Tables[Pick(Database_.Tables.size())];
    std::string columns = "id";
    std::string values = "q.id + " + std::to_string(NextOffset_);
    NextOffset_ += kOffsetStep;
    std::string where = " WHERE q.id <= " + std::to_string(kOffsetStep);
    if (Choices_.Chance(80)) where += " AND " + Conditions_.ConditionOn(source, "q");
    for (std::size_t c = 1; c < Target.Columns.size(); ++c) {
      const TColumnModel& column = Target.Columns[c];
      // A select item may not be a bare NULL: the column is left out instead.
      const std::string value = ValueFor(column, source, "q");
      if (value == "NULL" || (column.Nullable && Choices_.Chance(20))) continue;
      columns += ", " + column.Name;
      values += ", " + value;
    }
    return "INSERT INTO " + Target.Name + " (" + columns + ") SELECT " + values + " FROM " + source.Name + " AS q" +
           where;
  }

  std::string Update(const TTableModel& Target) {
    std::string assignments;
    const std::uint32_t count = 1 + Choices_.Next(3);
    for (std::uint32_t i = 0; i < count; ++i) {
      const TColumnModel& column = Target.Columns[1 + Pick(Target.Columns.size() - 1)];
      if (assignments.find(column.Name + " =") != std::string::npos) continue;
      assignments += (assignments.empty() ? "" : ", ") + column.Name + " = " + ValueFor(column, Target, "a");
    }
    return "UPDATE " + Target.Name + " AS a SET " + assignments + Where(Target, "a");
  }

  std::string Delete(const TTableModel& Target) {
    // Mostly a few rows: a table emptied early makes the later statements dull.
    std::string where = " WHERE " + Conditions_.ConditionOn(Target, "a");
    if (Choices_.Chance(90)) where += " AND a.id " + std::string(Choices_.Chance(50) ? "<" : ">") + " " +
                                      std::to_string(Choices_.Chance(50) ? 20 : 2000);
    return "DELETE FROM " + Target.Name + " AS a" + where;
  }

  // Tables are made with ids up to 2,000; INSERT ... SELECT takes those and
  // gives each statement a block of its own from 1,000,000 on.
  static constexpr std::int32_t kOffsetStep = 2000;

  TChoices& Choices_;
  const TDatabaseModel& Database_;
  TSelectGenerator& Conditions_;
  std::int32_t NextId_ = 500000;
  std::int32_t NextOffset_ = 1000000;
};

}  // namespace orvane::select_tests
