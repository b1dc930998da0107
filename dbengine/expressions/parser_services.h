// What the expression grammar asks of the parser's owner and of the engine.
//
// The grammar lives below the SQL layer and the engine object's function
// registry, so it reaches them through this interface, which the owner of a
// parser (a table cursor or an SQL statement handle) implements and hands to
// the parser.  The defaults serve a table cursor: custom functions and the
// table-file extension come from the services' engine, there are no
// sub-selects, and "?" parameters go into no list.  A parser without
// services uses these defaults with its owner's engine
// (TExpressionObject::ExpressionEngine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbengine/expressions/expression_object.h"

namespace orvane {

class TDataEngine;
class TExpToken;

// A custom function registered in the engine, as the grammar needs it.
struct TCustomFunctionInfo {
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint32_t ArgumentCount = 0;
};

class TParserServices {
 public:
  explicit TParserServices(const TDataEngine* AEngine = nullptr) : Engine(AEngine) {}
  virtual ~TParserServices() = default;

  // The engine whose functions and settings the defaults read; nullptr for none.
  const TDataEngine* Engine = nullptr;

  // The engine's registered function of that name (ignoring case); false when
  // there is none or no engine is given.
  virtual bool FindCustomFunction(std::string_view Name, TCustomFunctionInfo& Info);

  // The engine's table data-file extension (".dat" without an engine),
  // removed from the table part of a qualified column name.
  virtual std::string TableDataExtension();

  // A statement handle keeps its "?" parameter nodes in the order of the text;
  // the node stays owned by its tree.  When the parse fails the tree is freed:
  // the owner then drops the parameters it received during that parse.
  virtual void AddParameter(TExpToken* Node) { (void)Node; }

  // IN (SELECT ...): true when the owner can read sub-selects at all.
  virtual bool SupportsSubQueries() const { return false; }

  // A new empty statement for Owner, marked as a sub-query of the IN
  // sub-select kind.  The caller hands it to AddSubQuery at once.
  virtual std::unique_ptr<TExpressionObject> CreateSubQuery(TExpressionObject* Owner) {
    (void)Owner;
    return nullptr;
  }

  // Appends SubQuery to Query's sub-queries; Query's statement tree owns it from
  // then on.  Returns the sub-query, or nullptr when Query keeps none (the
  // sub-query is then dropped and the sub-select refused).
  virtual TExpressionObject* AddSubQuery(TExpressionObject* Query,
                                         std::unique_ptr<TExpressionObject> SubQuery) {
    (void)Query;
    (void)SubQuery;
    return nullptr;
  }

  // Parses one select statement into SubQuery from the parser's current token
  // (SELECT), with Parent as its enclosing statement; raises the parser's
  // engine error on a syntax error.  The parser's Query is SubQuery meanwhile.
  virtual void ParseSubQuery(TExpressionObject* SubQuery, TExpressionObject* Parent) {
    (void)SubQuery;
    (void)Parent;
  }

  // The statement's source text once parsed.
  virtual std::string SubQueryText(TExpressionObject* SubQuery) {
    (void)SubQuery;
    return {};
  }
};

}  // namespace orvane
