// The tree's record snapshot: ID lookups in ordinal order, the parent index
// in Polish text order, and the comparison that decides between nothing,
// relabelling and a rebuild.
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <vector>

#include "foundation/controls/tv_record_list.h"

namespace vl {
namespace {

// One row of test data, with the fields in the order Add takes them. The texts are UTF-8 literals,
// which ListOf decodes, so Polish letters can be written directly.
struct TEntry {
  const char* ID;
  const char* ParentID;
  const char* Text;
};

// Adds the entries in the given order and sorts nothing, so the tests also cover the ordering done
// by lookups and by Compare.
std::unique_ptr<TTVRecordList> ListOf(const std::vector<TEntry>& Entries) {
  auto list = std::make_unique<TTVRecordList>();
  for (const TEntry& entry : Entries) {
    list->Add(QString::fromUtf8(entry.ID), QString::fromUtf8(entry.ParentID), QString::fromUtf8(entry.Text));
  }
  return list;
}

// The common starting list: an empty ParentID marks a top record, and "9" sits two levels below
// "2".
const std::vector<TEntry> kFolders = {
    {"2", "", "Lokalne"}, {"5", "2", "Skrzynka"}, {"9", "5", "Archiwum"}, {"10", "2", "Wysłane"}};

// The results are 0 for equal lists, 1 when only texts differ, 2 when the counts differ or there
// is no other list, and 3 when the counts match but an ID or a parent differs. A structural
// difference outweighs a text one, so a changed parent together with a changed text still gives 3.
TEST(TVRecordListTest, CompareTellsNothingTextsOrStructure) {
  struct TCase {
    const char* What;
    std::vector<TEntry> Other;
    bool Missing;
    int Expected;
  };
  const std::vector<TCase> cases = {
      {"same entries", kFolders, false, 0},
      {"same entries, other order",
       {{"10", "2", "Wysłane"}, {"9", "5", "Archiwum"}, {"2", "", "Lokalne"}, {"5", "2", "Skrzynka"}},
       false,
       0},
      {"one text differs",
       {{"2", "", "Lokalne"}, {"5", "2", "Skrzynka odbiorcza"}, {"9", "5", "Archiwum"}, {"10", "2", "Wysłane"}},
       false,
       1},
      {"a text differs only in case",
       {{"2", "", "lokalne"}, {"5", "2", "Skrzynka"}, {"9", "5", "Archiwum"}, {"10", "2", "Wysłane"}},
       false,
       1},
      {"one parent differs",
       {{"2", "", "Lokalne"}, {"5", "2", "Skrzynka"}, {"9", "2", "Archiwum"}, {"10", "2", "Wysłane"}},
       false,
       3},
      {"a parent and a text differ",
       {{"2", "", "Inne"}, {"5", "2", "Skrzynka"}, {"9", "2", "Archiwum"}, {"10", "2", "Wysłane"}},
       false,
       3},
      {"one ID differs",
       {{"2", "", "Lokalne"}, {"5", "2", "Skrzynka"}, {"9", "5", "Archiwum"}, {"11", "2", "Wysłane"}},
       false,
       3},
      {"one entry fewer", {{"2", "", "Lokalne"}, {"5", "2", "Skrzynka"}, {"9", "5", "Archiwum"}}, false, 2},
      {"no other list", {}, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto mine = ListOf(kFolders);
    auto other = ListOf(c.Other);
    // Missing passes a null list; the empty one built from Other is then not used.
    EXPECT_EQ(mine->Compare(c.Missing ? nullptr : other.get()), c.Expected);
  }
}

TEST(TVRecordListTest, IDsSortOrdinallySoTenComesBeforeNine) {
  auto list = ListOf({{"9", "", "a"}, {"10", "", "b"}, {"1", "", "c"}, {"Ab", "", "d"}, {"ab", "", "e"}});
  // Items is read by position, so the order is requested explicitly here; Find below sorts by
  // itself when needed.
  list->SetSorted(true);
  QStringList order;
  for (int i = 0; i < list->Count(); ++i) order << list->Items(i).ID;
  // Characters compare by code: "10" precedes "9" because '1' is below '9', and "Ab" precedes "ab"
  // because capitals have the lower codes.
  EXPECT_EQ(order, QStringList({"1", "10", "9", "Ab", "ab"}));

  int index = -1;
  EXPECT_TRUE(list->Find("9", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list->Find("2", index));  // would stand between "10" and "9"
  // A failed Find still sets the index, to the place where the ID would be inserted.
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(list->Find("AB", index));
  EXPECT_FALSE(list->Find("zz", index));
  // "zz" sorts after every entry, so its place is one past the end, which is not a valid position
  // for Items.
  EXPECT_EQ(index, list->Count());

  // Adding leaves the list unsorted until the next lookup.
  list->Add("0", "", "f");
  EXPECT_FALSE(list->Sorted());
  EXPECT_TRUE(list->Find("0", index));
  EXPECT_EQ(index, 0);
}

TEST(TVRecordListTest, ParentIndexOrdersChildrenByPolishTextWithoutCase) {
  auto list = ListOf({{"1", "", "Lokalne"},
                      {"20", "1", "Łódź"},
                      {"21", "1", "lublin"},
                      {"22", "1", "Mazury"},
                      {"23", "1", "ćma"},
                      {"24", "1", "Cyrk"},
                      {"25", "1", "dom"},
                      {"26", "1", "Źródło"},
                      {"27", "1", "żaba"},
                      {"28", "1", "Zebra"},
                      {"30", "7", "inny"}});
  int index = -1;
  // FindParent gives the first record of the group; its siblings follow directly, so the loop
  // walks on until the parent changes or the index ends.
  ASSERT_TRUE(list->FindParent("1", index));
  QStringList texts;
  for (; index < list->ParentCount() && list->ParentItems(index).ParentID == "1"; ++index) {
    texts << list->ParentItems(index).Text;
  }
  // Accented letters follow their base letter as letters of their own: "Cyrk" before "ćma",
  // "lublin" before "Łódź", and Z, Ź, Ż at the end. By character code all the capitals would come
  // before "dom".
  EXPECT_EQ(texts, QStringList({QString::fromUtf8("Cyrk"), QString::fromUtf8("ćma"), QString::fromUtf8("dom"),
                                QString::fromUtf8("lublin"), QString::fromUtf8("Łódź"),
                                QString::fromUtf8("Mazury"), QString::fromUtf8("Zebra"),
                                QString::fromUtf8("Źródło"), QString::fromUtf8("żaba")}));

  // Top records (empty parent) come first; "7" sorts after "1".
  ASSERT_TRUE(list->FindParent("", index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(list->FindParent("7", index));
  EXPECT_EQ(list->ParentItems(index).ID, "30");
}

// For a parent with several children the index is that of the first one: "1" occupies 1 and 2 and
// gives 1. A missing parent gets the place before the next greater one, so both "2" and "10" give
// 3, in front of "3".
TEST(TVRecordListTest, FindParentOfAMissingParentGivesItsInsertionPlace) {
  // No record has the ID "9", yet "5" is still filed under it: the parent index goes by ParentID
  // alone.
  auto list = ListOf({{"1", "", "a"}, {"2", "1", "b"}, {"3", "1", "c"}, {"4", "3", "d"}, {"5", "9", "e"}});
  struct TCase {
    const char* Parent;
    bool Found;
    int Index;
  };
  // Parent index order: "", "1", "1", "3", "9".
  for (const TCase& c : std::vector<TCase>{
           {"", true, 0}, {"1", true, 1}, {"0", false, 1}, {"2", false, 3}, {"3", true, 3},
           {"4", false, 4}, {"10", false, 3}, {"99", false, 5}}) {
    SCOPED_TRACE(c.Parent);
    int index = -1;
    EXPECT_EQ(list->FindParent(c.Parent, index), c.Found);
    EXPECT_EQ(index, c.Index);
  }
}

TEST(TVRecordListTest, SetParentMovesAnEntryInTheParentIndex) {
  auto list = ListOf({{"1", "", "a"}, {"2", "1", "b"}, {"3", "1", "c"}});
  int index = -1;
  // Looked up once before the change, so that SetParent has to correct a parent order already in
  // use.
  ASSERT_TRUE(list->FindParent("1", index));
  list->SetParent("3", "2");
  list->SetParent("77", "2");  // no such entry: nothing happens
  ASSERT_TRUE(list->FindParent("2", index));
  EXPECT_EQ(list->ParentItems(index).ID, "3");
  ASSERT_TRUE(list->FindParent("1", index));
  EXPECT_EQ(list->ParentItems(index).ID, "2");
  // The order is now "", "1", "2", so index + 1 is still within the list and holds entry "3" under
  // its new parent.
  EXPECT_FALSE(list->ParentItems(index + 1).ParentID == "1");
  // Comparing with a list built in the final state shows that nothing but the parent of "3" has
  // changed, and that the unknown "77" was not added.
  EXPECT_EQ(list->Compare(ListOf({{"1", "", "a"}, {"2", "1", "b"}, {"3", "2", "c"}}).get()), 0);
}

}  // namespace
}  // namespace vl
