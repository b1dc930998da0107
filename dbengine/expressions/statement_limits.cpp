/*
 * Words an exceeded statement limit and raises it as an engine error with its place.
 */
#include "dbengine/expressions/statement_limits.h"

#include <string>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"

namespace orvane {

void RaiseStatementLimit(std::string_view What, std::uint32_t Line, std::uint32_t Column) {
  std::string text(What);
  if (Line != 0) text += " at line " + std::to_string(Line) + ", column " + std::to_string(Column);
  TErrorTexts texts;
  texts.ErrorText = text;
  // The place also goes along as numbers, 0 included.
  EngineErrors().RaiseError(ORVANE_SQLLIMIT, texts, Line, Column);
}

}  // namespace orvane
