// DELETE and UPDATE whose target is reached through a join from the table
// that drives the walk: the target's rows come from an index seek for each
// outer row, and each change must fall on exactly the row the join found,
// wherever the target's cursor stood before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/select_fixture.h"

namespace orvane::select_tests {
namespace {

// Messages in folders and their parts, as a mail store keeps them: part
// rows are found by the message they belong to (index ByMsg).  The parts of
// folder 6 lie after those of folder 5 in ByMsg.
class JoinedChangeTargetTest : public SelectTest {
 protected:
  void SetUp() override {
    SelectTest::SetUp();
    CreateTable("msg", {{"id", dtInteger}, {"folder", dtInteger}},
                {{std::int64_t{1}, std::int64_t{5}},
                 {std::int64_t{2}, std::int64_t{5}},
                 {std::int64_t{3}, std::int64_t{6}},
                 {std::int64_t{4}, std::int64_t{6}}},
                {{"", {1}, true}, {"ByFolder", {2}, false}});
    CreateTable("part", {{"id", dtInteger}, {"msg", dtInteger}, {"n", dtInteger}},
                {{std::int64_t{10}, std::int64_t{1}, std::int64_t{0}},
                 {std::int64_t{11}, std::int64_t{1}, std::int64_t{0}},
                 {std::int64_t{12}, std::int64_t{2}, std::int64_t{0}},
                 {std::int64_t{13}, std::int64_t{3}, std::int64_t{0}},
                 {std::int64_t{14}, std::int64_t{4}, std::int64_t{0}},
                 {std::int64_t{15}, std::int64_t{4}, std::int64_t{0}}},
                {{"", {1}, true}, {"ByMsg", {2}, false}});
  }

  std::vector<std::string> PartIds() { return Select("SELECT id FROM part"); }
};

const std::string kDeletePartsOfFolder =
    "DELETE FROM part INNER JOIN msg ON part.msg = msg.id AND msg.folder = ";

// How the folders' parts are deleted: the statement prepared once (a
// parameter for the folder) or parsed each time; inside the caller's
// transaction or each in its own.
struct TRunMode {
  const char* Name;
  bool PreparedOnce;
  bool InTransaction;
};

class JoinedDeleteInTurnTest : public JoinedChangeTargetTest, public ::testing::WithParamInterface<TRunMode> {};

// A folder's parts deleted through the join, its messages deleted, then the
// same statement for that folder and for the next one.
TEST_P(JoinedDeleteInTurnTest, RemovesThePartsOfEachFolderInTurn) {
  const TRunMode& mode = GetParam();
  TQueryStatement& kept = NewStatement();
  if (mode.PreparedOnce) kept.Prepare(kDeletePartsOfFolder + "?");
  const auto deleteParts = [&](std::int32_t FolderId) -> std::uint32_t {
    if (!mode.PreparedOnce) return Change(kDeletePartsOfFolder + std::to_string(FolderId));
    SetIntegerParam(kept, FolderId);
    TFilteredCursor* result = nullptr;
    EXPECT_TRUE(kept.Execute(result));
    return kept.RowsAffected;
  };
  if (mode.InTransaction) Change("START TRANSACTION");
  EXPECT_EQ(deleteParts(6), 3u);
  EXPECT_EQ(PartIds(), (std::vector<std::string>{"10", "11", "12"}));
  EXPECT_EQ(Change("DELETE FROM msg WHERE folder = 6"), 2u);
  EXPECT_EQ(deleteParts(6), 0u);
  EXPECT_EQ(deleteParts(5), 3u);
  if (mode.InTransaction) Change("COMMIT");
  EXPECT_EQ(PartIds(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RunModes, JoinedDeleteInTurnTest,
                         ::testing::Values(TRunMode{"ParsedEachTime", false, false},
                                           TRunMode{"PreparedOnce", true, false},
                                           TRunMode{"ParsedEachTimeInTransaction", false, true},
                                           TRunMode{"PreparedOnceInTransaction", true, true}),
                         [](const ::testing::TestParamInfo<TRunMode>& Info) { return Info.param.Name; });

// One change through the join and the rows it leaves.
struct TJoinedChange {
  const char* Name;
  std::string_view Sql;
  std::string_view Check;
  std::vector<std::string> Rows;
};

class JoinedChangeTest : public JoinedChangeTargetTest, public ::testing::WithParamInterface<TJoinedChange> {};

// UPDATE, also of the column the join seeks by: each changes the rows the
// join found and no other.
TEST_P(JoinedChangeTest, FallsOnTheRowsTheJoinFound) {
  const TJoinedChange& test = GetParam();
  EXPECT_EQ(Change(test.Sql), 3u);
  EXPECT_EQ(Select(test.Check), test.Rows);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, JoinedChangeTest,
    ::testing::Values(
        TJoinedChange{"Update",
                      "UPDATE part SET n = msg.folder FROM part INNER JOIN msg ON part.msg = msg.id AND msg.folder = 6",
                      "SELECT id, n FROM part", {"10|0", "11|0", "12|0", "13|6", "14|6", "15|6"}},
        TJoinedChange{"UpdateOfTheSoughtColumn",
                      "UPDATE part SET msg = msg.id + 10 FROM part INNER JOIN msg ON part.msg = msg.id AND msg.folder = 6",
                      "SELECT id, msg FROM part", {"10|1", "11|1", "12|2", "13|13", "14|14", "15|14"}}),
    [](const ::testing::TestParamInfo<TJoinedChange>& Info) { return Info.param.Name; });

}  // namespace
}  // namespace orvane::select_tests
