// Field and index definition collections: adding, refusing, finding, and the
// index that serves a list of fields.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/field_defs.h"
#include "dbengine/sql/index_defs.h"
#include "dbengine/sql/tests/dataset_fixture.h"

namespace orvane {
namespace {

using dataset_tests::MessageOf;

// The collections are built with a null owner, so what is checked here needs no dataset.
TEST(DefinitionsTest, FieldDefinitionsRefuseMissingAndDuplicateNames) {
  TFieldDefs defs(nullptr);
  int changes = 0;
  defs.OnChanged = [&] { ++changes; };
  TFieldDef& name = defs.Add("Name", TFieldType::ftString, 70, true);
  EXPECT_EQ(name.Size(), 70);
  EXPECT_TRUE(name.Required());
  EXPECT_EQ(name.FieldNo(), 1);
  EXPECT_EQ(MessageOf([&] { defs.Add("", TFieldType::ftInteger); }), "Field name missing");
  EXPECT_EQ(MessageOf([&] { defs.Add("NAME", TFieldType::ftInteger); }), "Duplicate field name 'NAME'");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(&defs.Find("name"), &name);
  EXPECT_EQ(MessageOf([&] { defs.Find("City"); }), "Field 'City' not found");
  // How often the earlier calls notified is not fixed by the test, so only the difference counts:
  // two additions inside one update bracket give one notification.
  const int before = changes;
  defs.BeginUpdate();
  defs.Add("City", TFieldType::ftString, 30);
  defs.Add("Age", TFieldType::ftSmallint);
  defs.EndUpdate();
  EXPECT_EQ(changes, before + 1);
  // A field number is the position plus one, 2 + 1 = 3. The two refused additions used up no
  // number.
  EXPECT_EQ(defs[2].FieldNo(), 3);
}

TEST(DefinitionsTest, IndexForFieldsTakesExactThenLeadingFields) {
  TIndexDefs defs(nullptr);
  defs.Add("ByADesc", "A", ixDescending);
  defs.Add("ByAB", "A;B", 0);
  defs.Add("ByAlpha", "Alpha", 0);
  defs.Add("ByC", "C", ixCaseInsensitive);
  EXPECT_EQ(MessageOf([&] { defs.Add("byab", "X", 0); }), "Duplicate index name 'byab'");
  ASSERT_NE(defs.GetIndexForFields("A", false), nullptr);
  // ByADesc names exactly "A" and stands first, but it is descending and is passed over. ByAB
  // serves because A is its leading field.
  EXPECT_EQ(defs.GetIndexForFields("A", false)->Name(), "ByAB");
  EXPECT_EQ(defs.GetIndexForFields("alpha", false)->Name(), "ByAlpha");
  EXPECT_EQ(defs.GetIndexForFields("C", true)->Name(), "ByC");
  // With true the index must ignore case, and neither ByAB nor ByADesc does.
  EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("B", false), nullptr);
  EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("B"); }), "No index for fields 'B'");
  EXPECT_EQ(MessageOf([&] { defs.Find("ByZ"); }), "Index 'ByZ' not found");
  // Position 1 is ByAB. ByAlpha stays, yet "A" now finds nothing: field names are matched whole,
  // not by their first letters.
  defs.Delete(1);
  EXPECT_EQ(defs.GetIndexForFields("A", false), nullptr);
}

}  // namespace
}  // namespace orvane
