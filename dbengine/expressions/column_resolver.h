// TColumnResolver: how the owner of an expression binds its column
// references.
//
// The verifier (expression_verifier.h) hands every column node of a tree to
// the resolver of its owner: a table cursor binds names to its table's fields,
// an SQL statement searches its source tables.  The expression layer knows
// neither; the owners implement this interface.
#pragma once

#include <string_view>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_object.h"

namespace orvane {

class TColumnResolver {
 public:
  virtual ~TColumnResolver() = default;

  // Node is a column reference as parsed (Name, TableName and Query set), or
  // the node of an IN sub-select (its sub-query in Query).  When the column is
  // known: fills FieldNo, DataType, SubType, Size (through SetDataSize) and
  // Scale, may set TableName and Source, and returns true.  False for an
  // unknown column; the verifier then raises its "column name" error.
  virtual bool ResolveColumn(TExpToken& Node) = 0;

  // LASTAUTOINC and IDENT_CURRENT name a table by a text constant.  A statement
  // creates a source table of that name among its query's auxiliary tables and
  // returns it (the statement owns it); the node keeps it as its Source.  The
  // default, for owners without source tables, returns nullptr.
  virtual TExpressionObject* AddAutoIncSource(std::string_view TableName) {
    (void)TableName;
    return nullptr;
  }
};

}  // namespace orvane
