// What the evaluator asks of the tables and statements a tree is bound to.
//
// A node's Source and Query are plain TExpressionObject references
// (expression_object.h).  The evaluator reaches the services behind them by
// casting to these interfaces, which the layers above implement next to
// TExpressionObject:
//   - TExpressionSourceTable: a table a column or a function call is bound to,
//     either a source table of an SQL statement or a table cursor itself.
//     TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT run on its cursor,
//     and custom functions name their column parameters after its table.
//   - TExpressionSubQuery: the statement of an IN (SELECT ...) sub-select.
// An object that implements neither is treated as "no table" / "no query".
#pragma once

#include <string>

#include "dbengine/core/table_services.h"

namespace orvane {

class TExpToken;

class TExpressionSourceTable {
 public:
  virtual ~TExpressionSourceTable() = default;
  // The cursor the table's services run on; nullptr when the table is not open.
  virtual TDataCursor* GetSourceCursor() = 0;
  // The table's name as custom-function parameter names carry it.
  virtual std::string GetSourceTableName() const = 0;
};

class TExpressionSubQuery {
 public:
  virtual ~TExpressionSubQuery() = default;
  // Filters the result set to the rows whose result column equals the current
  // value of Node's argument 0 (Node is the IN or NOT IN predicate; the
  // evaluator has just computed that argument); builds the
  // filter on the first call and re-applies it later.  Errors pass to the caller.
  virtual void ApplySubQueryFilter(TExpToken& Node) = 0;
  // The result cursor after ApplySubQueryFilter; nullptr when there is none.
  virtual TDataCursor* GetResultCursor() = 0;
};

}  // namespace orvane
