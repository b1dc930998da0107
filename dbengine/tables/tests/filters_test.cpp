// Filters of a cursor: making, activating, dropping, errors, the view and
// its count, chained filters, Locate through a filter.
#include "dbengine/tables/tests/filter_fixture.h"

namespace orvane::filter_tests {
namespace {

std::vector<TRow> SmallRows() {
  std::vector<TRow> rows;
  for (int id = 1; id <= 40; ++id) {
    TRow row;
    row.Id = id;
    if (id % 7 != 0) row.I = id % 10;
    row.S = static_cast<std::int16_t>(100 - id);
    row.T = std::string(1, static_cast<char>('a' + id % 5)) + std::to_string(id);
    row.C = id % 2 == 0 ? "Ala" : "ola";
    row.B = id % 3 == 0;
    rows.push_back(row);
  }
  return rows;
}

TEST_F(FilterTest, SmokeAFilterNarrowsTheView) {
  MakeTable();
  AppendAll(SmallRows());
  Cursor->SetCurrentIndex(kById);
  Cursor->Resync();
  TFilter* filter = Cursor->AddFilter("I > 5", {});
  Cursor->ActivateFilter(filter);
  EXPECT_EQ(ViewIds(*Cursor), Expected("I > 5", kById));
  EXPECT_EQ(Cursor->GetRecordCount(), Expected("I > 5", kById).size());
  EXPECT_EQ(ViewIdsBackward(*Cursor), Expected("I > 5", kById));
}

}  // namespace
}  // namespace orvane::filter_tests
namespace orvane::filter_tests {
namespace {
TEST_F(FilterTest, DebugPhysical) {
  MakeTable();
  AppendAll(SmallRows());
  EXPECT_EQ(Expected("I > 5", kPhysicalOrder).size(), Expected("I > 5", kById).size());
  Cursor->SetCurrentIndex(kPhysicalOrder);
  Cursor->Resync();
  EXPECT_EQ(Cursor->GetRecordCount(), 40u);
  EXPECT_EQ(ViewIds(*Cursor).size(), 40u);
}
}
}
