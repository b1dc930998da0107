/*
 * Exercises a list of texts whose order and equality come from its locale, with case ignored. Add
 * puts a text in its place by the locale in force at that moment, so the locale is set before
 * filling; changing it later leaves the items where they are until Sort runs. Searches return
 * whether they found something and give the position through Index, which after a miss holds the
 * insertion point. For FindPartial, Index is also the position where the search starts.
 */
#include "dbengine/core/locale_string_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/tests/cp1250_test_text.h"

namespace orvane {
namespace {

using testing_cp1250::Cp1250;

constexpr std::uint32_t kPolish = 0x0415;

std::vector<std::string> Cp1250All(std::initializer_list<const char*> Words) {
  std::vector<std::string> Out;
  for (const char* W : Words) Out.push_back(Cp1250(W));
  return Out;
}

TEST(LocaleStringList, AddKeepsPolishOrderAndIgnoresDuplicatesOfAnyCase) {
  TLocaleStringList List;
  EXPECT_EQ(List.GetLocale(), 0u);
  List.SetLocale(kPolish);
  for (const char* Word : {"żaba", "zebra", "łódź", "lody", "ćma", "cma", "źle", "abc", "Ąb", "mama"})
    List.Add(Cp1250(Word));
  EXPECT_EQ(List.Items(),
            Cp1250All({"abc", "Ąb", "cma", "ćma", "lody", "łódź", "mama", "zebra", "źle", "żaba"}));
  // The result is the position of the equal text already in the list, here "abc" at 0, and the
  // count stays at 10.
  EXPECT_EQ(List.Add("ABC"), 0) << "an equal text is not added";
  EXPECT_EQ(List.Count(), 10);
  EXPECT_EQ(List.Strings(0), "abc");
  EXPECT_EQ(List.IndexOf(Cp1250("ŁÓDŹ")), 5);
  EXPECT_EQ(List.IndexOf("nic"), -1);
}

TEST(LocaleStringList, FindGivesTheInsertionPoint) {
  TLocaleStringList List;
  List.SetLocale(kPolish);
  for (const char* Word : {"b", "d", "f"}) List.Add(Word);
  // Starts at a value no search gives back, so the 0 expected next proves that a miss writes Index
  // as well.
  int Index = -1;
  EXPECT_FALSE(List.Find("a", Index));
  EXPECT_EQ(Index, 0);
  EXPECT_FALSE(List.Find("c", Index));
  EXPECT_EQ(Index, 1);
  EXPECT_FALSE(List.Find("z", Index));
  // An insertion point equal to the count means that the text belongs at the end.
  EXPECT_EQ(Index, 3);
  EXPECT_TRUE(List.Find("D", Index));
  EXPECT_EQ(Index, 1);
}

TEST(LocaleStringList, SortFollowsTheLocaleAndKeepsCaseVariantsTogether) {
  TLocaleStringList List;
  List.SetDuplicates(TDuplicates::dupAccept);
  for (const char* Word : {"b", "ą", "Abc", "z", "abc", "ABC"}) List.Add(Cp1250(Word));
  // Locale 0: bytes compared after ASCII upper-casing; ą (0xB9) last.  An
  // accepted duplicate goes in front of the equal texts already present.
  EXPECT_EQ(List.Items(), Cp1250All({"ABC", "abc", "Abc", "b", "z", "ą"}));
  List.SetLocale(kPolish);
  EXPECT_EQ(List.Strings(5), Cp1250("ą")) << "setting the locale does not re-sort";
  // ABC, abc and Abc compare equal, and they are expected in the same relative order as before the
  // sort; only ą moves, from the end to between a and b.
  List.Sort();
  EXPECT_EQ(List.Items(), Cp1250All({"ABC", "abc", "Abc", "ą", "b", "z"}));
}

TEST(LocaleStringList, DuplicateErrorRejectsAndKeepsTheList) {
  TLocaleStringList List;
  List.SetDuplicates(TDuplicates::dupError);
  List.Add("one");
  // "ONE" equals "one" because case is ignored, and the failed Add must leave the count at 1.
  EXPECT_THROW(List.Add("ONE"), std::invalid_argument);
  EXPECT_EQ(List.Count(), 1);
  EXPECT_THROW(List.Strings(1), std::out_of_range);
  EXPECT_THROW(List.Delete(-1), std::out_of_range);
  List.Delete(0);
  EXPECT_EQ(List.Count(), 0);
}

TEST(LocaleStringList, PrefixEntriesMatchTextsBeginningWithThem) {
  TLocaleStringList List;
  List.SetLocale(kPolish);
  List.Add("net*");
  List.Add("zeta");
  int Index = -1;
  EXPECT_TRUE(List.FindWithPrefixEntries("network", Index));
  EXPECT_EQ(Index, 0);
  // The star may stand for nothing at all: "NET" is just the prefix itself.
  EXPECT_TRUE(List.FindWithPrefixEntries("NET", Index));
  // "ne" is shorter than the prefix "net" and so does not begin with it.
  EXPECT_FALSE(List.FindWithPrefixEntries("ne", Index));
  EXPECT_FALSE(List.Find("network", Index)) << "a plain search takes the star literally";
}

TEST(LocaleStringList, FindPartialComparesTheFirstCharactersFromAStart) {
  TLocaleStringList List;
  List.SetLocale(kPolish);
  for (const char* Word : {"alfa", "beta", "betonowy", "gamma"}) List.Add(Word);
  int Index = 0;
  // Only "BET" is compared and the x is left out. Both "beta" and "betonowy" match, and the lower
  // position is given.
  EXPECT_TRUE(List.FindPartial("BETx", Index, 3));
  EXPECT_EQ(Index, 1) << "the first item with that beginning";
  Index = 3;
  EXPECT_FALSE(List.FindPartial("bet", Index, 3));
  EXPECT_EQ(Index, 3) << "positions below the start are not searched";
  Index = 0;
  EXPECT_FALSE(List.FindPartial("be", Index, 3)) << "the shorter text ends first";
  // "be" sorts before texts beginning with "bet" and after "alfa", hence position 1.
  EXPECT_EQ(Index, 1);
}

TEST(LocaleStringList, ListsEqualUnderTheLocaleIgnoringCase) {
  TLocaleStringList A, B, C;
  for (TLocaleStringList* L : {&A, &B, &C}) L->SetLocale(kPolish);
  A.Add(Cp1250("łódź"));
  A.Add("kot");
  B.Add(Cp1250("ŁÓDŹ"));
  B.Add("KOT");
  C.Add("kot");
  EXPECT_TRUE(LocaleListsEqual(kPolish, &A, &B));
  // Here the counts already differ; after "pies" is added below both lists have two items and the
  // texts must decide.
  EXPECT_FALSE(LocaleListsEqual(kPolish, &A, &C));
  // A null list equals only another null list, whichever side it is on.
  EXPECT_FALSE(LocaleListsEqual(kPolish, &A, nullptr));
  EXPECT_FALSE(LocaleListsEqual(kPolish, nullptr, &A));
  EXPECT_TRUE(LocaleListsEqual(kPolish, nullptr, nullptr));
  C.Add("pies");
  EXPECT_FALSE(LocaleListsEqual(kPolish, &A, &C));
}

}  // namespace
}  // namespace orvane
