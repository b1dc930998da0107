// Fuzzes the two readers of parameter text and bytes from outside: the older
// binary "Data" form of a stored parameter list, and the scan of an SQL
// script into statements with their parameters.
//
// Input: the first byte chooses the mode.  Even: the rest is a "Data" form;
// it is either read whole (every value then lays out into engine buffers or
// raises a database error) or refused with "Damaged parameter data" and an
// empty list.  Odd: the rest is a script; every statement scan moves forward,
// the line count never shrinks, the statement text holds one "?" per
// parameter or more, and the whole text is scanned in at most its length of
// steps.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/query_params.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;

namespace {

void FuzzDataForm(std::span<const std::uint8_t> Data) {
  TORVANEParams params;
  params.Add("before").SetAsInteger(1);
  try {
    params.ReadDataForm(Data);
  } catch (const EDatabaseError& e) {
    Check(std::string_view(e.what()).starts_with("Damaged parameter data: "));
    Check(params.Count() == 0);
    return;
  }
  try {
    const TParamBuffers buffers = params.BuildBuffers();
    Check(buffers.Descriptors.size() == params.Count());
    for (const TParamDescriptor& descriptor : buffers.Descriptors) {
      Check(std::uint64_t{descriptor.Offset} + 1 + descriptor.Size <= buffers.Data.size());
    }
  } catch (const EDatabaseError&) {
    // An untyped or unsupported value: refused before any byte is laid out.
  } catch (const std::exception&) {
    // A text of another type that is no value of it.
  }
}

void FuzzScript(std::string_view Text) {
  TORVANEParams params;
  TSQLScanState state;
  std::size_t steps = 0;
  while (state.Position <= Text.size()) {
    const TSQLScanState before = state;
    const std::string statement = params.ParseSQL(Text, state, true);
    Check(state.Position > before.Position);
    Check(state.Line >= before.Line);
    Check(state.LineStart <= state.Position);
    std::size_t markers = 0;
    for (char ch : statement) markers += ch == '?' ? 1 : 0;
    Check(markers >= params.Count());
    Check(++steps <= Text.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return 0;
  if (Data[0] % 2 == 0) {
    FuzzDataForm(std::span<const std::uint8_t>(Data + 1, Size - 1));
  } else {
    FuzzScript(std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1));
  }
  return 0;
}
