// Seeded random moves, bookmarks, searches and edits on engine datasets (in
// index and physical order, under both lock protocols) and on a memory
// dataset, each checked after every step against a plain vector of rows:
// the rows in order, the current record, RecNo, the count, Bof and Eof.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/memory_dataset.h"
#include "dbengine/sql/tests/dataset_fixture.h"

namespace orvane::dataset_tests {
namespace {

// Runs one random sequence of moves, edits and searches on a dataset and on a plain vector model,
// and fails at the first step where the two differ. SetUp fills both with the same 20 rows; the
// test body then picks an operation, applies it to the dataset, repeats its expected effect on the
// model and calls Check. Rows are matched by ID, because an edit or insert can change a row's
// position. Names, row choices and steps all draw from the one generator seeded by the case, so an
// added or removed draw changes the rest of the walk.
enum class TOrder { Index, Physical, Memory };

struct TWalkCase {
  TOrder Order;
  // Read only for the engine orders; SetUp ignores it for a memory dataset.
  TLockProtocol Protocol;
  unsigned Seed;
};

struct TRow {
  std::int32_t Id = 0;
  std::string Name;
  // Lets Check compare whole row vectors with ASSERT_EQ.
  bool operator==(const TRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a differing row as, say, 7:anna.
void PrintTo(const TRow& Row, std::ostream* Out) { *Out << Row.Id << ":" << Row.Name; }

// What the dataset must show.
struct TModel {
  std::vector<TRow> Rows;
  // Zero-based index into Rows, so RecNo is Current + 1; -1 exactly when there are no rows.
  int Current = -1;
  bool Bof = true;
  bool Eof = true;

  int Size() const { return static_cast<int>(Rows.size()); }
  int PositionOf(std::int32_t Id) const {
    for (int i = 0; i < Size(); ++i) {
      if (Rows[static_cast<std::size_t>(i)].Id == Id) return i;
    }
    return -1;
  }
  // Passing an end stops on the outermost row and sets its flag; landing exactly on that row does
  // not. With 5 rows and Current 3, a move by 1 gives Current 4 with Eof false, while a move by 4
  // aims at 7 and gives Current 4 with Eof true. An empty model has both flags set, so the first
  // line returns before Current is touched.
  void MoveBy(int Distance) {
    if ((Distance > 0 && Eof) || (Distance < 0 && Bof) || Distance == 0) return;
    Bof = false;
    Eof = false;
    const int target = Current + Distance;
    if (target >= Size()) {
      Current = Size() - 1;
      Eof = true;
    } else if (target < 0) {
      Current = 0;
      Bof = true;
    } else {
      Current = target;
    }
  }
  // Clears both flags even when Position is the first or last row; First and Last set theirs again
  // afterwards.
  void GoTo(int Position) {
    Current = Position;
    Bof = false;
    Eof = false;
  }
  void Emptied() {
    Current = -1;
    Bof = true;
    Eof = true;
  }
};

class DataSetRandomWalkTest : public ::testing::TestWithParam<TWalkCase> {
 protected:
  void SetUp() override {
    Random.seed(GetParam().Seed);
    if (GetParam().Order == TOrder::Memory) {
      auto memory = std::make_unique<TMemoryDataSet>();
      memory->FieldDefs().Add("ID", TFieldType::ftInteger);
      memory->FieldDefs().Add("Name", TFieldType::ftString, 40);
      Data = std::move(memory);
    } else {
      Folder.SetLockProtocol(GetParam().Protocol);
      CreatePeople(Folder);
      auto table = std::make_unique<TTableDataSet>(Folder.DirA, "people");
      // CreatePeople lists ByName second, so index 1 is the name order that Reorder imitates.
      table->IndexNumber = GetParam().Order == TOrder::Index ? 1 : kPhysicalOrder;
      Data = std::move(table);
    }
    Data->Open();
    for (int i = 0; i < 20; ++i) {
      Data->Append();
      std::int32_t id = FillNew();
      Data->Post();
      // The engine's ID can be read only after the post, while the new row is still the current
      // one.
      FixNewId(id);
      Model.Rows.push_back({id, Data->FieldByName("Name").AsString()});
    }
    Reorder();
    Data->First();
    Model.GoTo(0);
    Model.Bof = true;
  }
  void TearDown() override { Data.reset(); }

  // A name no row has: lowercase letters, so that the index's order is the
  // plain order of the texts.
  std::string NewName() {
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(3, 10);
    for (;;) {
      std::string name(static_cast<std::size_t>(length(Random)), 'a');
      for (char& c : name) c = static_cast<char>(letter(Random));
      // Names are kept even after a row is renamed or deleted, so none returns later in the walk.
      // The sort in Reorder therefore has no ties, and Locate by name has just one row to find.
      if (Names.insert(name).second) return name;
    }
  }
  // Fills the new record; answers its ID (given here for memory, by the engine otherwise).
  std::int32_t FillNew() {
    Data->FieldByName("Name").SetAsString(NewName());
    if (GetParam().Order == TOrder::Memory) Data->FieldByName("ID").SetAsInteger(++LastId);
    // -1 marks an ID still to come; FixNewId replaces it after the post.
    return GetParam().Order == TOrder::Memory ? LastId : -1;
  }
  std::int32_t CurrentId() { return Data->FieldByName("ID").AsInteger(); }

  // The rows as the dataset shows them, read without moving it.
  std::vector<TRow> Shown() {
    std::vector<TRow> rows;
    Data->ReadWindow(1, Data->RecordCount(), [&](int) {
      rows.push_back({Data->FieldByName("ID").AsInteger(), Data->FieldByName("Name").AsString()});
    });
    return rows;
  }
  // Engine IDs come back after the post; the order follows the dataset's.
  void Reorder() {
    switch (GetParam().Order) {
      case TOrder::Index:
        std::sort(Model.Rows.begin(), Model.Rows.end(),
                  [](const TRow& A, const TRow& B) { return A.Name < B.Name; });
        break;
      case TOrder::Physical: {
        // Where a new record lands in physical order is the engine's free-slot
        // choice: the model takes the order from the dataset, the rest is checked.
        const std::vector<TRow> shown = Shown();
        ASSERT_EQ(shown.size(), Model.Rows.size());
        Model.Rows = shown;
        break;
      }
      case TOrder::Memory:
        // The model already put the row where the memory dataset should show it.
        break;
    }
  }
  void FixNewId(std::int32_t& Id) {
    if (Id < 0) Id = CurrentId();
  }

  void Check(const std::string& Step) {
    SCOPED_TRACE(Step);
    ASSERT_EQ(Data->RecordCount(), Model.Size());
    ASSERT_EQ(Data->IsEmpty(), Model.Size() == 0);
    ASSERT_EQ(Data->Bof(), Model.Bof);
    ASSERT_EQ(Data->Eof(), Model.Eof);
    // Shown runs before the current record is read below, so those checks also prove that
    // ReadWindow left the position alone.
    ASSERT_EQ(Shown(), Model.Rows);
    // Current is -1 here and must not be used as an index.
    if (Model.Size() == 0) return;
    const TRow& current = Model.Rows[static_cast<std::size_t>(Model.Current)];
    ASSERT_EQ(CurrentId(), current.Id);
    ASSERT_EQ(Data->FieldByName("Name").AsString(), current.Name);
    ASSERT_EQ(Data->RecNo(), Model.Current + 1);
  }

  // Gives 0 to Count - 1. Count must be at least 1, so steps that pick a row skip an empty dataset
  // first.
  int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(Random); }

  TEngineFolder Folder;
  std::unique_ptr<TDataSet> Data;
  TModel Model;
  std::mt19937 Random;
  std::set<std::string> Names;
  std::int32_t LastId = 0;
  TBookmark Saved;
  // The ID of the row Saved was taken on; it lets the model find that row after it has moved and
  // notice when it is deleted.
  std::int32_t SavedId = 0;
};

TEST_P(DataSetRandomWalkTest, DataSetAgreesWithTheModel) {
  Check("start");
  for (int step = 0; step < 250; ++step) {
    const int n = Model.Size();
    std::string title = std::to_string(step) + ": ";
    // Two of the 15 values insert and one deletes, so the dataset tends to grow. A step that does
    // not apply uses continue, which counts as a step but skips Check.
    switch (Pick(15)) {
      case 0:
        title += "Next";
        Data->Next();
        Model.MoveBy(1);
        break;
      case 1:
        title += "Prior";
        Data->Prior();
        Model.MoveBy(-1);
        break;
      case 2:
        title += "First";
        Data->First();
        if (n > 0) Model.GoTo(0);
        Model.Bof = true;
        break;
      case 3:
        title += "Last";
        Data->Last();
        if (n > 0) Model.GoTo(n - 1);
        Model.Eof = true;
        break;
      case 4: {
        // Distances run from -5 to 5; 0 must change neither the row nor the flags.
        const int distance = Pick(11) - 5;
        title += "MoveBy " + std::to_string(distance);
        Data->MoveBy(distance);
        Model.MoveBy(distance);
        break;
      }
      case 5: {
        if (n == 0) continue;
        const int recNo = Pick(n) + 1;
        title += "RecNo " + std::to_string(recNo);
        // Outside physical order, setting the number the dataset already has is expected to leave
        // Bof and Eof alone: RecNo 1 straight after First keeps Bof true.
        const bool same = GetParam().Order != TOrder::Physical && recNo == Model.Current + 1;
        Data->SetRecNo(recNo);
        if (!same) Model.GoTo(recNo - 1);
        break;
      }
      case 6:
        if (n == 0) continue;
        title += "Bookmark";
        Saved = Data->Bookmark();
        SavedId = CurrentId();
        break;
      case 7: {
        // A bookmark whose row is deleted is skipped, but one whose row was renamed must still be
        // valid and lead to the row's new place.
        if (Saved.empty() || Model.PositionOf(SavedId) < 0) continue;
        title += "GotoBookmark";
        ASSERT_TRUE(Data->BookmarkValid(Saved));
        Data->GotoBookmark(Saved);
        Model.GoTo(Model.PositionOf(SavedId));
        break;
      }
      case 8: {
        if (n == 0) continue;
        title += "Edit";
        Data->Edit();
        const std::string name = NewName();
        Data->FieldByName("Name").SetAsString(name);
        Data->Post();
        const std::int32_t id = Model.Rows[static_cast<std::size_t>(Model.Current)].Id;
        Model.Rows[static_cast<std::size_t>(Model.Current)].Name = name;
        Reorder();
        // Set without GoTo, because posting an edit is expected to keep Bof and Eof as they were.
        Model.Current = Model.PositionOf(id);
        break;
      }
      case 9:
      case 10: {
        const bool append = Pick(2) == 0;
        title += append ? "Append" : "Insert";
        if (append) {
          Data->Append();
        } else {
          Data->Insert();
        }
        std::int32_t id = FillNew();
        const std::string name = Data->FieldByName("Name").AsString();
        Data->Post();
        FixNewId(id);
        // Only Insert into a non-empty memory dataset uses the position: with Current 2 the new
        // row takes index 2 and the old one moves to 3. For engine orders the row is put at the
        // end and Reorder places it.
        const int at = GetParam().Order != TOrder::Memory || append || n == 0 ? n : Model.Current;
        Model.Rows.insert(Model.Rows.begin() + at, {id, name});
        Reorder();
        Model.GoTo(Model.PositionOf(id));
        break;
      }
      case 11: {
        if (n == 0) continue;
        title += "Delete";
        Data->Delete();
        Model.Rows.erase(Model.Rows.begin() + Model.Current);
        if (Model.Rows.empty()) {
          Model.Emptied();
        } else {
          // The next row slides into the deleted one's index. Deleting the last of 5 rows leaves
          // Current 4 with Size 4, so min(4, 3) steps back to the new last row.
          Model.Current = std::min(Model.Current, Model.Size() - 1);
        }
        break;
      }
      case 12: {
        if (n == 0) continue;
        const TRow& target = Model.Rows[static_cast<std::size_t>(Pick(n))];
        title += "Locate " + target.Name;
        ASSERT_TRUE(Data->Locate("Name", TVariant(target.Name), 0));
        Model.GoTo(Model.PositionOf(target.Id));
        break;
      }
      case 13:
        if (n == 0) continue;
        title += "Edit and cancel";
        Data->Edit();
        Data->FieldByName("Name").SetAsString("zzz");
        Data->Cancel();
        break;
      case 14:
        title += "Insert and cancel";
        Data->Insert();
        Data->FieldByName("Name").SetAsString("zzz");
        Data->Cancel();
        // Cancelling returns to the same row but clears both flags; an empty dataset keeps both
        // set.
        if (n > 0) {
          Model.Bof = false;
          Model.Eof = false;
        }
        break;
    }
    Check(title);
    // A failed ASSERT leaves only the helper it is in, so the walk has to be stopped here.
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, DataSetRandomWalkTest,
    ::testing::Values(TWalkCase{TOrder::Index, TLockProtocol::lpPessimistic, 11},
                      TWalkCase{TOrder::Index, TLockProtocol::lpOptimistic, 12},
                      TWalkCase{TOrder::Physical, TLockProtocol::lpPessimistic, 13},
                      TWalkCase{TOrder::Physical, TLockProtocol::lpOptimistic, 14},
                      TWalkCase{TOrder::Memory, TLockProtocol::lpPessimistic, 15}));

}  // namespace
}  // namespace orvane::dataset_tests
