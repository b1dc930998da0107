// Test scaffolding for SQL statements: an engine with its locales, one
// session and its in-memory database, statement handles prepared on it, and
// the message of the error a prepare raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"

namespace orvane::statement_tests {

// One row of a parse table: a statement and what its model must hold.
struct TParseCase {
  std::string_view Sql;
  std::function<void(const TDataQuery&)> Check;
};

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine.LoadLocales();
    Engine.Start();
    Session = std::make_unique<TEngineSession>(&Engine);
    Memory = Session->OpenDirectory("Memory", "", false, false);
  }
  void TearDown() override {
    Statements.clear();
    Session.reset();
    Engine.Stop();
  }

  TQueryStatement& NewStatement(TDataDirectory* Directory = nullptr) {
    Statements.push_back(std::make_unique<TQueryStatement>(Directory != nullptr ? Directory : Memory));
    return *Statements.back();
  }

  // A statement prepared from Sql; a failing prepare fails the test.
  TQueryStatement& Prepared(std::string_view Sql) {
    TQueryStatement& statement = NewStatement();
    try {
      statement.Parse(Sql);
    } catch (const EORVANEEngineError& error) {
      ADD_FAILURE() << Sql << "\n  raised: " << error.Message();
    }
    return statement;
  }

  // The error a prepare raises, or nullopt.
  std::optional<EORVANEEngineError> PrepareError(std::string_view Sql, std::uint32_t Line = 1,
                                                 std::uint32_t Column = 1) {
    TQueryStatement& statement = NewStatement();
    try {
      statement.Parse(Sql, Line, Column);
    } catch (const EORVANEEngineError& error) {
      return error;
    }
    return std::nullopt;
  }

  // The engine message of that error ("SQL parsing error - ... at line L,
  // column C"), or "(no error)".
  std::string ErrorText(std::string_view Sql, std::uint32_t Line = 1, std::uint32_t Column = 1) {
    const std::optional<EORVANEEngineError> error = PrepareError(Sql, Line, Column);
    if (!error) return "(no error)";
    EXPECT_EQ(error->ErrorCode(), ORVANE_SQLPARSE) << Sql;
    return GetErrorMessage(error->ErrorCode(), error->Context());
  }

  // Prepares each statement of a parse table and runs its checks.
  void RunParseTable(const std::vector<TParseCase>& Cases);

  TDataEngine Engine;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Memory = nullptr;
  std::vector<std::unique_ptr<TQueryStatement>> Statements;
};

inline void StatementTest::RunParseTable(const std::vector<TParseCase>& Cases) {
  for (const TParseCase& row : Cases) {
    SCOPED_TRACE(std::string(row.Sql));
    row.Check(Prepared(row.Sql).Query());
  }
}

// The engine message and database of the error Action raises; empty texts
// when it raises none.
struct TRaisedError {
  std::uint16_t Code = 0;
  std::string Message;
  std::string DatabaseName;
};

inline TRaisedError ErrorRaisedBy(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EORVANEEngineError& error) {
    return {error.ErrorCode(), GetErrorMessage(error.ErrorCode(), error.Context()),
            error.Context().DatabaseName()};
  }
  return {};
}

// One row of an error table: a statement and the message its prepare raises.
struct TErrorCase {
  std::string_view Sql;
  std::string_view Message;
};

}  // namespace orvane::statement_tests
