// Fuzzes SELECT execution: statements of the grammar of the SELECT
// differential test (joins of every kind, WHERE trees, IN lists and
// sub-selects, live and canned results), chosen by the input's bytes, run
// over one fixed database of small tables (at most 12 rows).  Every statement runs to
// the end or raises an engine error, its result cursor reads back within
// the size the grammar allows, and LeakSanitizer finds nothing left.
//
// Input: the grammar's choices, one byte each; zeros once they run out.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/sql/tests/random_select.h"
#include "dbengine/testing/scratch_folder.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using namespace orvane::select_tests;
using orvane::fuzzing::Check;

namespace {

// Grammar choices from the input's bytes; zeros once they run out.
class TByteChoices : public TChoices {
 public:
  TByteChoices(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
  std::uint32_t Next(std::uint32_t Bound) override {
    if (Bound <= 1 || At_ >= Size_) return 0;
    // Two bytes for bounds beyond one byte's reach.
    std::uint32_t value = Data_[At_++];
    if (Bound > 256 && At_ < Size_) value = value << 8 | Data_[At_++];
    return value % Bound;
  }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t At_ = 0;
};

struct TFixture {
  testing::TTempFolder Folder;
  TDatabaseModel Database;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Directory = nullptr;
};

TFixture& Fixture() {
  static TFixture* fixture = [] {
    auto* made = new TFixture;
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    made->Session = std::make_unique<TEngineSession>(&engine);
    made->Directory = made->Session->OpenDirectory("Dane", made->Folder.Folder(), false, false);
    TRandomChoices choices(2912);
    made->Database = RandomDatabase(choices, 12);
    CreateEngineTables(made->Directory, made->Database);
    return made;
  }();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFixture& fixture = Fixture();
  TByteChoices choices(data, size);
  TSelectGenerator generator(choices, fixture.Database, {.MaxJoinProduct = 300, .MaxSubSelectDepth = 2});
  const TGeneratedSelect select = generator.Next();
  std::size_t rows = 0;
  try {
    RunSelect(fixture.Directory, select.Sql, select.RequestLive, [&](const std::vector<TResultValue>& Values) {
      Check(!Values.empty());
      ++rows;
    });
  } catch (const EORVANEEngineError&) {
    // Refused or failed cleanly: the handle and its result are gone.
  }
  Check(rows <= 300);
  return 0;
}
