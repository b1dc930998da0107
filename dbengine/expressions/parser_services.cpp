/*
 * Answers the grammar's default questions from the engine pointer, which may be null; a failed
 * function lookup returns false and leaves Info untouched, so the result must be tested before
 * Info is read.
 */
#include "dbengine/expressions/parser_services.h"

#include "dbengine/core/data_engine.h"

namespace orvane {

bool TParserServices::FindCustomFunction(std::string_view Name, TCustomFunctionInfo& Info) {
  if (Engine == nullptr) return false;
  const TCustomFunctionDescription* function = Engine->FindCustomFunction(Name);
  if (function == nullptr) return false;
  Info.ResultType = function->ResultType;
  Info.ResultSubType = function->ResultSubType;
  Info.ArgumentCount = function->ArgumentCount;
  return true;
}

std::string TParserServices::TableDataExtension() {
  return Engine != nullptr ? Engine->TableDataExtension : std::string(".dat");
}

}  // namespace orvane
