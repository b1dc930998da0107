// Fuzzes the preparation of SQL statements up to the parse: every statement
// kind, sub-selects, set members and the expressions inside them, read by a
// statement handle on the in-memory database.  Every input either prepares
// or raises engine error 11949 at a position inside its text; a prepared
// statement takes a value for each of its parameters and frees cleanly.
//
// Input: the first byte chooses the mode.  Below 240 the rest is the text,
// prepared as if it began at line 1 + byte % 4, column 1 + byte / 4 % 8 of a
// script.  From 240 on the text is nested inside more IN sub-selects than the
// grammar allows, and the prepare must fail with its "nested too deeply"
// error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/expressions/expression_parser.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/plan_text.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;

namespace {

TDataDirectory& MemoryDatabase() {
  static TDataDirectory* directory = [] {
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    auto* session = new TEngineSession(&engine);
    return session->OpenDirectory("Memory", "", false, false);
  }();
  return *directory;
}

// The lengths of the lines the scanner sees: it stops at a zero byte and
// ends a line at CR, LF or CR LF.
std::vector<std::size_t> LineLengths(std::string_view Text) {
  Text = Text.substr(0, Text.find('\0'));
  std::vector<std::size_t> lengths{0};
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' || Text[i] == '\n') {
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      lengths.push_back(0);
    } else {
      ++lengths.back();
    }
  }
  return lengths;
}

void CheckPositionInside(const TErrorContext& Error, std::string_view Text, std::uint32_t Line,
                         std::uint32_t Column) {
  const std::vector<std::size_t> lengths = LineLengths(Text);
  Check(Error.Line >= Line && Error.Line - Line < lengths.size());
  const std::size_t index = Error.Line - Line;
  const std::uint32_t first = index == 0 ? Column : 1;
  Check(Error.Column >= first && Error.Column - first <= lengths[index]);
}

// One integer value per parameter.
void RunWithValues(TQueryStatement& Statement) {
  const std::uint32_t count = Statement.ParamCount();
  Check(count == Statement.Params().size());
  std::vector<TParamDescriptor> descriptors(count);
  std::vector<std::uint8_t> data(count * 5, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    descriptors[i].Number = static_cast<std::uint16_t>(i + 1);
    descriptors[i].DataType = dtInteger;
    descriptors[i].Size = 4;
    descriptors[i].Offset = i * 5;
    data[i * 5] = 1;
    std::memcpy(data.data() + i * 5 + 1, &i, 4);
  }
  Statement.SetParams(descriptors, data);
}

void PrepareText(std::string_view Text, std::uint32_t Line, std::uint32_t Column) {
  auto statement = std::make_unique<TQueryStatement>(&MemoryDatabase());
  try {
    statement->Parse(Text, Line, Column);
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == ORVANE_SQLPARSE);
    CheckPositionInside(error.Context(), Text, Line, Column);
    Check(statement->Params().empty() && statement->Query().Kind == 0);
    return;
  }
  const TDataQuery& query = statement->Query();
  Check(query.Kind >= qkSelect && query.Kind <= qkCommit);
  Check(Text.find(query.SqlText) != std::string_view::npos);
  RunWithValues(*statement);
  statement->AddPlanLine(query.SqlText);
}

void PrepareNested(std::string_view Text, int Depth) {
  std::string sql;
  for (int i = 0; i < Depth; ++i) sql += "SELECT a FROM t WHERE a IN (";
  sql += Text;
  sql.append(static_cast<std::size_t>(Depth), ')');
  TQueryStatement statement(&MemoryDatabase());
  try {
    statement.Parse(sql);
  } catch (const EORVANEEngineError& error) {
    Check(error.ErrorCode() == ORVANE_SQLPARSE);
    Check(error.Context().ErrorText().find("nested too deeply") != std::string::npos);
    return;
  }
  Check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode < 240) {
    PrepareText(text, 1u + mode % 4u, 1u + mode / 4u % 8u);
  } else {
    PrepareNested(text, kMaxParseDepth + 1 + (mode - 240) * 2);
  }
  return 0;
}
