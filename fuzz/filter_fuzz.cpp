// Fuzzes cursor filters over a small fixed table of the in-memory database
// (every key kind, NULLs, deleted slots, locale 1045, key lists for views of
// up to a quarter of the table): whatever the input,
// a filter is refused with engine error 10051 or its view holds exactly the
// records the plain evaluation of its text accepts, in the cursor's order.
//
// Input: byte 0 chooses the cursor's order (index 0 to 8, else physical
// order), byte 1 the options (estimates, chaining after a fixed filter,
// case-insensitive texts, no partial compares) and whether the rest is the
// filter text itself (bit 7) or the choices of the filter grammar of the
// filter tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/tests/filter_grammar.h"
#include "dbengine/tables/tests/filter_oracle.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using namespace orvane::filter_tests;
using orvane::fuzzing::Check;

namespace {

constexpr std::int32_t kRows = 64;
constexpr const char* kBaseFilter = "I <> 3 OR T > 'b'";

// Grammar choices from the input's bytes; zeros once they run out.
class TByteChoices : public TChoices {
 public:
  TByteChoices(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
  std::uint32_t Next(std::uint32_t Bound) override {
    if (Bound <= 1 || At_ >= Size_) return 0;
    return Data_[At_++] % Bound;
  }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t At_ = 0;
};

struct TFixture {
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TFilteredCursor> Cursor;
  std::unique_ptr<TFilteredCursor> Scan;
};

TFixture& Fixture() {
  static TFixture* fixture = [] {
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    // Views of up to a quarter of the table get a key list, which navigation
    // then walks.
    engine.TableFilterIndexThreshhold = 25;
    auto* session = new TEngineSession(&engine);
    auto* made = new TFixture;
    made->Directory = session->OpenDirectory("Memory", "", false, false);
    const std::vector<TFieldDescriptor> fields = RowFields();
    TTableHeaderSettings settings;
    settings.LocaleID = 1045;
    settings.IndexPageSize = 1024;
    {
      TSharedTable table(made->Directory);
      table.SetTableName("Rekordy");
      table.CreateFiles(settings, fields, RowIndexes(fields), nullptr);
      table.Close({});
    }
    made->Cursor = std::make_unique<TFilteredCursor>(made->Directory);
    made->Cursor->SetTableName("Rekordy");
    made->Cursor->OpenCursor();
    TRandomChoices choices(2024);
    TGrammarSettings grammar;
    grammar.PolishTexts = true;
    grammar.RowCount = kRows;
    for (std::int32_t id = 1; id <= kRows; ++id) {
      std::vector<std::uint8_t> record = MakeRecord(*made->Cursor, RandomRow(choices, grammar, id));
      made->Cursor->AppendRecord(record.data());
    }
    made->Cursor->Resync();
    // Deleted slots: every seventh record.
    for (std::int32_t id = 7; id <= kRows; id += 7) {
      std::vector<std::uint8_t> values(made->Cursor->GetRecordSize(), 0);
      made->Cursor->PutField(kId, values.data(), false, true, &id);
      std::vector<std::uint8_t> current(made->Cursor->GetRecordSize(), 0);
      Check(made->Cursor->LocateByIndex(kById, values.data(), current.data(), 0, false, 1));
      made->Cursor->DeleteRecord(current.data(), false);
    }
    made->Scan = std::make_unique<TFilteredCursor>(made->Directory);
    made->Scan->SetTableName("Rekordy");
    made->Scan->OpenCursor();
    return made;
  }();
  return *fixture;
}

std::vector<std::int32_t> ViewIds(TFilteredCursor& Cursor) {
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> buffer(Cursor.GetRecordSize(), 0);
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == 0) {
    bool isNull = true;
    std::int32_t id = 0;
    Cursor.GetField(kId, buffer.data(), isNull, &id);
    ids.push_back(id);
  }
  return ids;
}

std::vector<std::int32_t> Intersect(const std::vector<std::int32_t>& Ordered,
                                    const std::vector<std::int32_t>& Other) {
  std::vector<std::int32_t> result;
  for (std::int32_t id : Ordered) {
    for (std::int32_t other : Other) {
      if (other == id) {
        result.push_back(id);
        break;
      }
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  TFixture& fixture = Fixture();
  TFilteredCursor& cursor = *fixture.Cursor;
  const int index = Data[0] % 10 == 9 ? kPhysicalOrder : Data[0] % 10;
  const TFilterOptions options{.Chained = (Data[1] & 2) != 0,
                               .EstimateCosts = (Data[1] & 1) != 0,
                               .CaseInsensitive = (Data[1] & 4) != 0,
                               .NoPartialCompare = (Data[1] & 8) != 0};
  std::string text;
  if ((Data[1] & 0x80) != 0) {
    text.assign(reinterpret_cast<const char*>(Data + 2), Size - 2);
  } else {
    TByteChoices choices(Data + 2, Size - 2);
    TGrammarSettings grammar;
    grammar.PolishTexts = true;
    grammar.RowCount = kRows;
    text = GenerateFilter(choices, grammar, 4).Text;
  }
  if (cursor.CurrentIndex().Number != index) {
    cursor.SetCurrentIndex(index);
    cursor.Resync();
    fixture.Scan->SetCurrentIndex(index);
    fixture.Scan->Resync();
  }
  std::vector<std::int32_t> expected;
  try {
    expected = PlainEvaluation(*fixture.Scan, text, options);
  } catch (const EORVANEEngineError& error) {
    // A text that does not parse or verify is refused with its error; one
    // whose evaluation fails may fail the filter the same way, unless the
    // indexes spare the records it failed on.
    bool failed = false;
    try {
      cursor.ActivateFilter(cursor.AddFilter(text, options));
    } catch (const EORVANEEngineError& refused) {
      Check(refused.ErrorCode() == error.ErrorCode());
      failed = true;
    }
    Check(failed || error.ErrorCode() != ORVANE_INVALIDFILTER);
    cursor.DropFilter(nullptr);
    return 0;
  }
  if (options.Chained) {
    cursor.ActivateFilter(cursor.AddFilter(kBaseFilter, {}));
    expected = Intersect(expected, PlainEvaluation(*fixture.Scan, kBaseFilter, {}));
  }
  TFilter* filter = cursor.AddFilter(text, options);
  cursor.ActivateFilter(filter);
  Check(cursor.GetRecordCount() == expected.size());
  Check(ViewIds(cursor) == expected);
  cursor.DropFilter(nullptr);
  return 0;
}
