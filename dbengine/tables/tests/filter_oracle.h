// The plain evaluation of a filter text, the contract every filter view is
// held to: the text parsed, verified, turned round at the root and prepared
// the way a filter text is, then evaluated on every live record through the
// expression layer alone, a NULL value counting as false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_evaluator.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/expressions/expression_preparation.h"
#include "dbengine/expressions/expression_tree.h"
#include "dbengine/expressions/expression_verifier.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/tests/filter_table.h"

namespace orvane::filter_tests {

// The IDs of the records of Scan's view (a cursor without filters) that
// Text accepts, in Scan's order.  Raises the errors of an invalid text.
inline std::vector<std::int32_t> PlainEvaluation(TFilteredCursor& Scan, const std::string& Text,
                                                 const TFilterOptions& Options) {
  TExpressionParser& parser = *Scan.GetParser();
  parser.SetText(Text, 1, 1);
  parser.NextToken();
  TExpTokenHolder tree(parser.ParseExpression(kFilterParseFlags));
  if (!parser.IsToken(ttEnd)) parser.RaiseInvalidExpression();
  Scan.GetVerifier()->Verify(tree.get(), true, true);
  if (tree->DataType != dtBoolean) {
    EngineErrors().RaiseError(ORVANE_INVALIDFILTER, {.ErrorText = "not a boolean expression"});
  }
  TFilteredCursor::NormalizeFilterComparison(*tree);
  TExpTokenHolder prepared(PrepareExpression(tree.get(), &Scan,
                                             &TTableCursor::ReadColumnForExpression,
                                             Scan.GetLocaleID(), Options.CaseInsensitive,
                                             Options.NoPartialCompare));
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> buffer(Scan.GetRecordSize(), 0);
  Scan.SetToBegin();
  while (Scan.GetNextRecord(buffer.data()) == 0) {
    EvaluateExpression(prepared.get(), buffer.data(), &Scan, &TTableCursor::ReadColumnForExpression,
                       Scan.GetLocaleID());
    if (!prepared->IsNull && StoredValueIsTrue(*prepared)) {
      bool isNull = true;
      std::int32_t id = 0;
      Scan.GetField(kId, buffer.data(), isNull, &id);
      ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace orvane::filter_tests
