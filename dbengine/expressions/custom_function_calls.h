// EvaluateCustomFunction: the call of a function that the application
// registered in the engine (TDataEngine's custom-function registry and its
// OnCustomFunction hook).
//
// The call:
//   1. The engine's description is looked up by the node's Text (ignoring
//      case) at every evaluation, so a registry reloaded while the engine was
//      stopped is never read through a stale reference.  No engine object or
//      no such function: the node is NULL.
//   2. The arguments the description declares are evaluated in order
//      (EvaluateNode with the caller's inputs).
//   3. They are laid out like a record: from offset 0, per argument one
//      indicator byte followed by the value as TExpToken::GetParamValue gives
//      it (a text of more than 512 characters and any BLOB as a 16-byte
//      TMemoParamReference: length, reserved word, full pointer to the node's
//      buffer, valid for the duration of the call).  The indicator is 1 for a
//      value that is not NULL, except that a string (not of the fixed-length
//      subtype) loses its trailing blanks in the copy and keeps indicator 0
//      when that leaves it empty.  One parameter descriptor per argument
//      carries field number i (1-based), the name, ParamDataType,
//      ParamSubType, ParamSize as physical size, the argument's Scale as
//      physical scale and the offset of its area.  Names (at most 60
//      characters): for a column "<table>_<column>_<i>", the table being the
//      name of the table the column (or else the call) is bound to
//      (expression_sources.h), and the column's TableName when neither is
//      bound; for anything else "Param_<i>".
//   4. TDataEngine::DoCustomFunction receives the upper-cased name, the
//      argument count, the node's DataType, the values, 1023 and the
//      descriptors.
//   5. A result: the node is sized to it (a string result gets a terminator,
//      a fixed-size type at least its own size) and takes its bytes.  No
//      result, an empty one, or any exception of the hook: the node is NULL.
// Errors of the arguments' own evaluation pass to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/expressions/exp_token.h"
#include "dbengine/expressions/expression_evaluator.h"

namespace orvane {

void EvaluateCustomFunction(TExpToken& Node, const std::uint8_t* RecordBuffer,
                            TExpressionObject* Owner, TColumnReader ColumnReader,
                            std::uint32_t Locale);

// The parameter name of argument Index (1-based) of a custom-function call.
std::string CustomParameterName(const TExpToken& Call, const TExpToken& Argument,
                                std::uint32_t Index);

}  // namespace orvane
