// A held operation of a cursor: brought up to date with its table once at its
// start, so that it sees what another session committed before it, and the
// cursor's next operation after it (returned or failed) sees what another
// session committed while it ran.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/tables/tests/navigation_fixture.h"

namespace orvane::nav_tests {
namespace {

// Where the other session deletes a record: before the held operation (ID
// 3, the next one), inside it after its read (ID 4, the one after that), or
// inside it before it fails (ID 4).
enum class TWhen { Before, Inside, InsideFailing };

struct THeldCase {
  const char* Name;
  TWhen When;
  // The IDs the reader's next reads give: the held one, then one after it.
  std::int32_t HeldRead;
  std::int32_t ReadAfter;
};

class HeldOperationCases : public NavigationTest, public ::testing::WithParamInterface<THeldCase> {};

TEST_P(HeldOperationCases, AnotherSessionsDeleteShowsAtTheStartOfAHeldOperationAndAfterItsEnd) {
  const THeldCase& c = GetParam();
  const std::vector<std::int32_t> slots = WrittenRows(6);
  TTwoSessions sessions(*this);
  TNavigableCursor& reader = sessions.Reader;
  TNavigableCursor& writer = sessions.Writer;

  std::vector<std::uint8_t> buffer(reader.GetRecordSize());
  const auto id = [&] {
    std::int32_t value = 0;
    bool isNull = false;
    reader.GetField(1, buffer.data(), isNull, &value);
    return value;
  };
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(id(), 2);

  if (c.When == TWhen::Before) DeleteThrough(writer, slots[2]);
  const auto held = [&] {
    EXPECT_TRUE(reader.OperationHeld());
    EXPECT_EQ(reader.GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(id(), c.HeldRead);
    if (c.When == TWhen::Before) return;
    DeleteThrough(writer, slots[3]);
    if (c.When == TWhen::InsideFailing) throw std::runtime_error("failed");
  };
  if (c.When == TWhen::InsideFailing) {
    EXPECT_THROW(reader.HeldOperation(held), std::runtime_error);
  } else {
    reader.HeldOperation(held);
  }
  EXPECT_FALSE(reader.OperationHeld());

  ASSERT_EQ(reader.GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(id(), c.ReadAfter);
  EXPECT_EQ(reader.GetRecordCount(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Deletes, HeldOperationCases,
                         ::testing::Values(THeldCase{"DeletedBefore", TWhen::Before, 4, 5},
                                           THeldCase{"DeletedWhileItRuns", TWhen::Inside, 3, 5},
                                           THeldCase{"DeletedWhileItRunsThenItFails", TWhen::InsideFailing, 3, 5}),
                         [](const ::testing::TestParamInfo<THeldCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace orvane::nav_tests
