// Seeded random steps on the table component, checked after every step
// against a plain vector of rows: index switches, ranges, key search,
// Locate (exact, partial, case-insensitive), Lookup, filters, appends and
// deletes; and a master and detail pair whose detail follows the master's
// moves, closing and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbengine/sql/data_source.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using dataset_tests::Column;

struct TItem {
  std::int32_t Id = 0;
  std::string Name;
  std::string Kind;
  bool operator==(const TItem&) const = default;
};

void PrintTo(const TItem& Item, std::ostream* Out) { *Out << Item.Id << ":" << Item.Name << ":" << Item.Kind; }

std::string Upper(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// The indexes of the items table, as the component selects them.
enum class TOrder { Primary, ByName, ByKind };

// A range over the ID or the name, both ends inclusive; an end that is not
// given stays open.
struct TRange {
  std::optional<std::string> Low;
  std::optional<std::string> High;
  bool operator==(const TRange&) const = default;
};

// The filters the walk uses; the case-insensitive option makes "Kind='a'"
// accept the capital A.
struct TFilterText {
  const char* Text;
  bool (*Accepts)(const std::string& Kind, bool CaseInsensitive);
};
const TFilterText kFilters[] = {
    {"Kind='A'", [](const std::string& Kind, bool) { return Kind == "A"; }},
    {"Kind='a'", [](const std::string& Kind, bool CaseInsensitive) { return CaseInsensitive && Kind == "A"; }},
    {"Kind<>'B'", [](const std::string& Kind, bool) { return Kind != "B"; }},
};

// What the table must show.
struct TTableModel {
  std::vector<TItem> Rows;  // every row of the table
  TOrder Order = TOrder::Primary;
  std::optional<TRange> Range;
  bool Filtered = false;
  int FilterText = -1;  // no filter text
  bool CaseInsensitive = false;
  std::int32_t CurrentId = 0;  // 0: no current record
  bool Bof = true;
  bool Eof = true;

  bool InRange(const TItem& Row) const {
    if (!Range) return true;
    const auto inside = [&](const std::string& Key, auto Less) {
      return !(Range->Low && Less(Key, *Range->Low)) && !(Range->High && Less(*Range->High, Key));
    };
    if (Order == TOrder::Primary) {
      return inside(std::to_string(Row.Id), [](const std::string& A, const std::string& B) {
        return std::stoi(A) < std::stoi(B);
      });
    }
    return inside(Row.Name, std::less<std::string>());
  }
  bool Shows(const TItem& Row) const {
    return InRange(Row) &&
           (!Filtered || FilterText < 0 || kFilters[FilterText].Accepts(Row.Kind, CaseInsensitive));
  }
  std::vector<TItem> View() const {
    std::vector<TItem> view;
    for (const TItem& row : Rows) {
      if (Shows(row)) view.push_back(row);
    }
    std::sort(view.begin(), view.end(), [&](const TItem& A, const TItem& B) {
      switch (Order) {
        case TOrder::Primary: return A.Id < B.Id;
        case TOrder::ByName: return A.Name < B.Name;
        case TOrder::ByKind: return std::tie(A.Kind, A.Name) < std::tie(B.Kind, B.Name);
      }
      return false;
    });
    return view;
  }
  void GoTo(std::int32_t Id) {
    CurrentId = Id;
    Bof = false;
    Eof = false;
  }
  // First: the first record shown with Bof set (Eof too when none is shown).
  void First() {
    const std::vector<TItem> view = View();
    CurrentId = view.empty() ? 0 : view.front().Id;
    Bof = true;
    Eof = view.empty();
  }
  void Last() {
    const std::vector<TItem> view = View();
    CurrentId = view.empty() ? 0 : view.back().Id;
    Bof = view.empty();
    Eof = true;
  }
  int PositionOf(std::int32_t Id, const std::vector<TItem>& View) const {
    for (std::size_t i = 0; i < View.size(); ++i) {
      if (View[i].Id == Id) return static_cast<int>(i);
    }
    return -1;
  }
  void MoveBy(int Distance) {
    const std::vector<TItem> view = View();
    if (view.empty() || Distance == 0 || (Distance > 0 && Eof) || (Distance < 0 && Bof)) return;
    const int target = PositionOf(CurrentId, view) + Distance;
    Bof = target < 0;
    Eof = target >= static_cast<int>(view.size());
    CurrentId = view[static_cast<std::size_t>(std::clamp(target, 0, static_cast<int>(view.size()) - 1))].Id;
  }
};

class TableModelTest : public DocDBTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    DocDBTest::SetUp();
    Random.seed(GetParam());
    const std::vector<TFieldDescriptor> fields =
        dataset_tests::LayOut({Column("ID", dtInteger, 0, stAutoInc), Column("Name", dtString, 20),
                               Column("Kind", dtString, 1)});
    CreateTable(*Database, "items", fields,
                {dataset_tests::IndexOn(fields, "", {1}, true),
                 dataset_tests::IndexOn(fields, "ByName", {2}, true, true),
                 dataset_tests::IndexOn(fields, "ByKind", {3, 2}, true)});
    Table = NewTable("items");
    Table->Open();
    for (int i = 0; i < 24; ++i) AppendItem();
    Table->First();
    Model.First();
  }
  void TearDown() override {
    Table.reset();
    DocDBTest::TearDown();
  }

  int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(Random); }
  // Lowercase letters only, so that the name index orders them as plain texts.
  std::string RandomText(int MinLength, int MaxLength) {
    std::string text(static_cast<std::size_t>(MinLength + Pick(MaxLength - MinLength + 1)), 'a');
    for (char& c : text) c = static_cast<char>('a' + Pick(8));
    return text;
  }
  std::string NewName() {
    for (;;) {
      std::string name = RandomText(2, 6);
      if (Names.insert(name).second) return name;
    }
  }
  std::string AKind() { return std::string(1, static_cast<char>('A' + Pick(3))); }

  // Appends a row (the table stands on it) and answers it.
  TItem AppendItem(std::string Kind = {}) {
    if (Kind.empty()) Kind = AKind();
    Table->Append();
    Table->FieldByName("Name").SetAsString(NewName());
    Table->FieldByName("Kind").SetAsString(Kind);
    Table->Post();
    const TItem item = Current();
    Model.Rows.push_back(item);
    return item;
  }
  TItem Current() {
    return {Table->FieldByName("ID").AsInteger(), Table->FieldByName("Name").AsString(),
            Table->FieldByName("Kind").AsString()};
  }
  // The rows the table shows: read by record number when it is sequenced;
  // a filtered view is walked as well, and the table stands on its record
  // again afterwards (its edge flags then clear, as the model's do).
  std::vector<TItem> Shown() {
    std::vector<TItem> rows;
    std::vector<TItem> window;
    Table->ReadWindow(1, Table->RecordCount(), [&](int) { window.push_back(Current()); });
    if (Table->IsSequenced()) return window;
    if (Table->IsEmpty()) return rows;
    const TBookmark mark = Table->GetBookmark();
    for (Table->First(); !Table->Eof(); Table->Next()) rows.push_back(Current());
    Table->GotoBookmark(mark);
    Model.Bof = Model.Eof = false;
    // Windows by record number read the records the walk met.
    EXPECT_EQ(window, rows);
    return rows;
  }
  // A row of the table, shown or not.
  const TItem& AnyRow() { return Model.Rows[static_cast<std::size_t>(Pick(static_cast<int>(Model.Rows.size())))]; }

  void Check(const std::string& Step) {
    SCOPED_TRACE(Step);
    const std::vector<TItem> view = Model.View();
    ASSERT_EQ(Table->RecordCount(), static_cast<int>(view.size()));
    ASSERT_EQ(Table->Bof(), Model.Bof);
    ASSERT_EQ(Table->Eof(), Model.Eof);
    if (!view.empty()) {
      ASSERT_EQ(Current().Id, Model.CurrentId);
      ASSERT_EQ(Table->RecNo(), Model.PositionOf(Model.CurrentId, view) + 1);
    }
    ASSERT_EQ(Shown(), view);
    if (!view.empty()) {
      ASSERT_EQ(Current().Id, Model.CurrentId);
    }
  }

  // A range bound typed into the key buffer of the current index.
  std::optional<std::string> RandomBound() {
    if (Pick(4) == 0) return std::nullopt;
    if (Model.Order == TOrder::Primary) return std::to_string(1 + Pick(static_cast<int>(Model.Rows.size()) + 4));
    return Pick(2) == 0 ? AnyRow().Name : RandomText(1, 3);
  }
  void EditBound(bool Start, const std::optional<std::string>& Bound) {
    if (Start) {
      Table->SetRangeStart();
    } else {
      Table->SetRangeEnd();
    }
    if (Bound) Table->FieldByName(Model.Order == TOrder::Primary ? "ID" : "Name").SetAsString(*Bound);
    Table->Post();
  }

  // The range goes; the current record stays, and from an empty range the
  // table takes one of the records now shown, at neither edge.
  void DropRange(const std::vector<TItem>& ViewBefore) {
    Model.Range.reset();
    AppliedBounds = {};
    if (ViewBefore.empty() && !Table->IsEmpty()) {
      Model.GoTo(Current().Id);
    }
  }

  std::unique_ptr<TORVANETable> Table;
  TTableModel Model;
  std::mt19937 Random;
  std::set<std::string> Names;
  // The bounds last applied (none: both ends open, as before any range).
  TRange AppliedBounds;
  // The index text the table holds and whether it is a field list.
  std::string IndexText;
  bool IndexByFields = false;
};

TEST_P(TableModelTest, TableAgreesWithTheModel) {
  Check("start");
  for (int step = 0; step < 300; ++step) {
    std::string title = std::to_string(step) + ": ";
    const std::vector<TItem> view = Model.View();
    switch (Pick(16)) {
      case 0:
        title += "Next";
        Table->Next();
        Model.MoveBy(1);
        break;
      case 1:
        title += "Prior";
        Table->Prior();
        Model.MoveBy(-1);
        break;
      case 2: {
        const int distance = Pick(9) - 4;
        title += "MoveBy " + std::to_string(distance);
        Table->MoveBy(distance);
        Model.MoveBy(distance);
        break;
      }
      case 3:
        title += "First";
        Table->First();
        Model.First();
        break;
      case 4:
        title += "Last";
        Table->Last();
        Model.Last();
        break;
      case 5: {
        // Switching the index drops the range and keeps the current record.
        const TOrder order = static_cast<TOrder>(Pick(3));
        const char* names[] = {"", "ByName", "ByKind"};
        const char* fields[] = {"ID", "name", "Kind;Name"};
        const bool byFields = Pick(2) == 0;
        title += std::string(byFields ? "IndexFieldNames " : "IndexName ") +
                 (byFields ? fields : names)[static_cast<int>(order)];
        if (byFields) {
          Table->SetIndexFieldNames(fields[static_cast<int>(order)]);
        } else {
          Table->SetIndexName(names[static_cast<int>(order)]);
        }
        const std::string text = (byFields ? fields : names)[static_cast<int>(order)];
        if (text != IndexText || byFields != IndexByFields) DropRange(view);
        IndexText = text;
        IndexByFields = byFields && !text.empty();
        Model.Order = order;
        break;
      }
      case 6: {
        if (Model.Order == TOrder::ByKind) continue;
        const TRange bounds{RandomBound(), RandomBound()};
        title += "SetRange " + bounds.Low.value_or("*") + ".." + bounds.High.value_or("*");
        EditBound(true, bounds.Low);
        EditBound(false, bounds.High);
        Table->ApplyRange();
        // The same bounds applied again change nothing.
        if (AppliedBounds != bounds) {
          Model.Range = bounds;
          AppliedBounds = bounds;
          Model.First();
        }
        break;
      }
      case 7:
        title += "CancelRange";
        Table->CancelRange();
        if (Model.Range) DropRange(view);
        break;
      case 8: {
        // The key of a row, shown or not, in the case the index ignores or not.
        const TItem target = AnyRow();
        std::vector<TVariant> key;
        switch (Model.Order) {
          case TOrder::Primary: key = {TVariant(target.Id)}; break;
          case TOrder::ByName: key = {TVariant(Pick(2) == 0 ? target.Name : Upper(target.Name))}; break;
          case TOrder::ByKind:
            key = Pick(2) == 0 ? std::vector<TVariant>{TVariant(target.Kind)}
                               : std::vector<TVariant>{TVariant(target.Kind), TVariant(target.Name)};
            break;
        }
        const bool useGotoKey = Pick(2) == 0;
        title += std::string(useGotoKey ? "GotoKey " : "FindKey ") + key.front().AsString() +
                 (key.size() > 1 ? ";" + key.back().AsString() : "");
        bool found = false;
        if (useGotoKey) {
          Table->SetKey();
          Table->FieldByName(Model.Order == TOrder::Primary ? "ID" : Model.Order == TOrder::ByName ? "Name" : "Kind")
              .SetAsVariant(key.front());
          if (key.size() > 1) Table->FieldByName("Name").SetAsVariant(key.back());
          Table->Post();
          found = Table->GotoKey();
        } else {
          found = Table->FindKey(key);
        }
        // FindKey by the kind alone finds the first row of that kind; a key
        // typed for GotoKey is searched over every key field (the name NULL).
        std::optional<TItem> expected;
        for (const TItem& row : view) {
          if (useGotoKey && key.size() < 2 && Model.Order == TOrder::ByKind) break;
          const bool match = Model.Order != TOrder::ByKind || key.size() > 1 ? row.Id == target.Id
                                                                             : row.Kind == target.Kind;
          if (match) {
            expected = row;
            break;
          }
        }
        ASSERT_EQ(found, expected.has_value()) << title;
        if (expected) Model.GoTo(expected->Id);
        break;
      }
      case 9: {
        // Locate by name: exact, any case, or by its beginning.
        const TItem target = AnyRow();
        const int how = Pick(3);
        const std::string text = how == 1 ? Upper(target.Name) : how == 2 ? target.Name.substr(0, 2) : target.Name;
        const unsigned options = how == 1 ? loCaseInsensitive : how == 2 ? loPartialKey : 0;
        title += "Locate " + text + " options " + std::to_string(options);
        const bool found = Table->Locate("Name", TVariant(text), options);
        const bool expected = std::any_of(view.begin(), view.end(), [&](const TItem& Row) {
          return how == 2 ? Row.Name.rfind(text, 0) == 0 : Row.Name == target.Name;
        });
        ASSERT_EQ(found, expected) << title;
        if (found) {
          const TItem at = Current();
          ASSERT_TRUE(how == 2 ? at.Name.rfind(text, 0) == 0 : at.Name == target.Name) << title;
          Model.GoTo(at.Id);
        }
        // The case matters without the option.
        if (how == 1) {
          ASSERT_FALSE(Table->Locate("Name", TVariant(text), 0)) << title;
        }
        break;
      }
      case 10: {
        const TItem target = AnyRow();
        title += "Lookup " + target.Name;
        const TVariant kind = Table->Lookup("Name", TVariant(target.Name), "Kind");
        const bool shown = Model.Shows(target);
        ASSERT_EQ(kind.IsNull(), !shown) << title;
        if (shown) {
          ASSERT_EQ(kind.AsString(), target.Kind) << title;
        }
        break;
      }
      case 11: {
        const int text = Pick(3);
        title += std::string("Filter ") + kFilters[text].Text;
        Table->SetFilter(kFilters[text].Text);
        Model.FilterText = text;
        if (Model.Filtered) Model.First();
        break;
      }
      case 12: {
        const bool caseInsensitive = Pick(2) == 0;
        title += caseInsensitive ? "FilterOptions case-insensitive" : "FilterOptions none";
        Table->SetFilterOptions(caseInsensitive ? foCaseInsensitive : 0);
        Model.CaseInsensitive = caseInsensitive;
        if (Model.Filtered) Model.First();
        break;
      }
      case 13: {
        const bool filtered = !Model.Filtered;
        title += filtered ? "Filtered" : "Not filtered";
        Table->SetFiltered(filtered);
        Model.Filtered = filtered;
        Model.First();
        break;
      }
      case 14: {
        // Appends a row that the table shows: a kind the filter accepts, no range.
        if (Model.Range) continue;
        std::string kind;
        for (const char* k : {"A", "B", "C"}) {
          if (!Model.Filtered || Model.FilterText < 0 || kFilters[Model.FilterText].Accepts(k, Model.CaseInsensitive)) {
            kind = k;
          }
        }
        if (kind.empty()) continue;
        const TItem item = AppendItem(kind);
        title += "Append " + item.Name;
        Model.GoTo(item.Id);
        break;
      }
      case 15: {
        if (view.empty()) continue;
        title += "Delete " + std::to_string(Model.CurrentId);
        const int at = Model.PositionOf(Model.CurrentId, view);
        Table->Delete();
        std::erase_if(Model.Rows, [&](const TItem& Row) { return Row.Id == Model.CurrentId; });
        const std::vector<TItem> after = Model.View();
        // The edge flags stay as they were while records remain.
        if (after.empty()) {
          Model.CurrentId = 0;
          Model.Bof = Model.Eof = true;
        } else {
          Model.CurrentId = after[static_cast<std::size_t>(std::min(at, static_cast<int>(after.size()) - 1))].Id;
        }
        break;
      }
    }
    Check(title);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TableModelTest, ::testing::Values(21u, 22u, 23u, 24u));

// A detail line as the model keeps it.
struct TLine {
  std::int32_t Owner = 0;
  std::int32_t Line = 0;
  std::string Text;
  bool operator==(const TLine&) const = default;
};

void PrintTo(const TLine& Line, std::ostream* Out) { *Out << Line.Owner << "/" << Line.Line << ":" << Line.Text; }

// Owners (the master, in ID order) and their lines (the detail, in the order
// of its primary index on owner and line number).
class MasterDetailModelTest : public DocDBTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    DocDBTest::SetUp();
    Random.seed(GetParam());
    const std::vector<TFieldDescriptor> owners =
        dataset_tests::LayOut({Column("ID", dtInteger, 0, stAutoInc), Column("Name", dtString, 10)});
    CreateTable(*Database, "owners", owners, {dataset_tests::IndexOn(owners, "", {1}, true)});
    const std::vector<TFieldDescriptor> lines = dataset_tests::LayOut(
        {Column("OwnerID", dtInteger), Column("Line", dtInteger), Column("Text", dtString, 10)});
    CreateTable(*Database, "lines", lines, {dataset_tests::IndexOn(lines, "", {1, 2}, true)});
    Master = NewTable("owners");
    Detail = NewTable("lines");
    Master->Open();
    for (const char* name : {"ala", "bolek", "celina", "darek", "ela"}) {
      Master->Append();
      Master->FieldByName("Name").SetAsString(name);
      Master->Post();
    }
    Master->First();
    Source.SetDataSet(Master.get());
    Detail->SetMasterSource(&Source);
    Detail->SetMasterFields("ID");
    Detail->Open();
    MasterId = 1;
  }
  void TearDown() override {
    Detail.reset();
    Master.reset();
    DocDBTest::TearDown();
  }
  int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(Random); }
  TLine CurrentLine() {
    return {Detail->FieldByName("OwnerID").AsInteger(), Detail->FieldByName("Line").AsInteger(),
            Detail->FieldByName("Text").AsString()};
  }
  // The lines the detail must show: the master's, or every line while the
  // master is closed.
  std::vector<TLine> Expected() const {
    std::vector<TLine> view;
    for (const TLine& line : Lines) {
      if (!Master->Active() || line.Owner == MasterId) view.push_back(line);
    }
    std::sort(view.begin(), view.end(), [](const TLine& A, const TLine& B) {
      return std::tie(A.Owner, A.Line) < std::tie(B.Owner, B.Line);
    });
    return view;
  }
  void Check(const std::string& Step) {
    SCOPED_TRACE(Step);
    if (Master->Active()) {
      ASSERT_EQ(Master->FieldByName("ID").AsInteger(), MasterId);
    }
    const std::vector<TLine> view = Expected();
    std::vector<TLine> shown;
    Detail->ReadWindow(1, Detail->RecordCount(), [&](int) { shown.push_back(CurrentLine()); });
    ASSERT_EQ(shown, view);
    if (!view.empty()) {
      ASSERT_EQ(std::make_pair(CurrentLine().Owner, CurrentLine().Line), Current);
    }
  }
  // After a move of the master: the detail's range follows it and moves the
  // detail to its first record when the master stands on another owner.
  void MasterMoved(std::int32_t Before) {
    MasterId = Master->FieldByName("ID").AsInteger();
    if (MasterId != Before) DetailToFirst();
  }
  void DetailToFirst() {
    const std::vector<TLine> view = Expected();
    Current = view.empty() ? std::pair{0, 0} : std::pair{view.front().Owner, view.front().Line};
  }

  std::unique_ptr<TORVANETable> Master;
  std::unique_ptr<TORVANETable> Detail;
  TDataSource Source;
  std::mt19937 Random;
  std::vector<TLine> Lines;
  std::int32_t MasterId = 0;
  std::pair<std::int32_t, std::int32_t> Current{0, 0};  // the detail's owner and line
  std::int32_t NextLine = 1;
};

TEST_P(MasterDetailModelTest, DetailFollowsTheMaster) {
  Check("start");
  for (int step = 0; step < 200; ++step) {
    std::string title = std::to_string(step) + ": ";
    const std::vector<TLine> view = Expected();
    const std::int32_t before = MasterId;
    switch (Pick(9)) {
      case 0:
      case 1: {
        if (!Master->Active()) continue;
        const int distance = Pick(7) - 3;
        title += "master MoveBy " + std::to_string(distance);
        Master->MoveBy(distance);
        MasterMoved(before);
        break;
      }
      case 2:
        if (!Master->Active()) continue;
        if (Pick(2) == 0) {
          title += "master First";
          Master->First();
        } else {
          title += "master Last";
          Master->Last();
        }
        MasterMoved(before);
        break;
      case 3:
      case 4: {
        // A new line takes the master's key; the detail stands on it.
        if (!Master->Active()) continue;
        const TLine line{MasterId, NextLine++, "t" + std::to_string(step)};
        title += "detail Append " + std::to_string(line.Line);
        Detail->Append();
        ASSERT_EQ(Detail->FieldByName("OwnerID").AsInteger(), MasterId) << title;
        Detail->FieldByName("Line").SetAsInteger(line.Line);
        Detail->FieldByName("Text").SetAsString(line.Text);
        Detail->Post();
        Lines.push_back(line);
        Current = {line.Owner, line.Line};
        break;
      }
      case 5: {
        if (view.empty()) continue;
        title += "detail Delete";
        std::size_t at = 0;
        while (std::pair{view[at].Owner, view[at].Line} != Current) ++at;
        Detail->Delete();
        std::erase_if(Lines, [&](const TLine& L) { return std::pair{L.Owner, L.Line} == Current; });
        const std::vector<TLine> after = Expected();
        if (after.empty()) {
          Current = {0, 0};
        } else {
          const TLine& next = after[std::min(at, after.size() - 1)];
          Current = {next.Owner, next.Line};
        }
        break;
      }
      case 6: {
        if (view.empty()) continue;
        const bool forward = Pick(2) == 0;
        title += forward ? "detail Next" : "detail Prior";
        std::size_t at = 0;
        while (std::pair{view[at].Owner, view[at].Line} != Current) ++at;
        if (forward) {
          Detail->Next();
          at = std::min(at + 1, view.size() - 1);
        } else {
          Detail->Prior();
          at = at == 0 ? 0 : at - 1;
        }
        Current = {view[at].Owner, view[at].Line};
        break;
      }
      case 7:
        // Closing the master drops the range; the detail stays on its line.
        if (!Master->Active()) continue;
        title += "master Close";
        Master->Close();
        // From an empty range the detail takes one of the lines now shown.
        if (view.empty() && !Detail->IsEmpty()) Current = {CurrentLine().Owner, CurrentLine().Line};
        break;
      case 8:
        if (Master->Active()) continue;
        title += "master Open";
        Master->Open();
        MasterId = Master->FieldByName("ID").AsInteger();
        DetailToFirst();
        break;
    }
    Check(title);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MasterDetailModelTest, ::testing::Values(31u, 32u, 33u));

}  // namespace
}  // namespace orvane::component_tests
