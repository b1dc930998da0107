// Looking fields, field definitions and parameters up by name: the first one whose name equals the
// asked name, ignoring case, whatever the case the caller wrote it in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/field_defs.h"
#include "dbengine/sql/fields.h"
#include "dbengine/sql/query_params.h"
#include "dbengine/sql/typed_fields.h"

namespace orvane {
namespace {

// Names that differ only in case stand side by side, so that a look-up that
// takes an exact match before an earlier caseless one answers wrongly.
const std::vector<std::string> kNames = {"ab", "AB", "Źródło", "źródło", "zażółć", "Id", "id", "ŁÓDŹ"};

const std::vector<std::string> kAsked = {"ab",     "AB",      "aB",      "Źródło", "źródło", "ŹRÓDŁO",
                                         "zażółć", "ZAżółć",  "ZAŻÓŁĆ",  "id",     "ID",     "ŁÓDŹ",
                                         "łódź",   "Łódź",    "zażółć ", "a",      "",       "abc"};

TEST(NameLookupTest, FindFieldAnswersTheFirstFieldWhoseNameComparesEqualIgnoringCase) {
  std::vector<std::unique_ptr<TIntegerField>> owned;
  TFields fields;
  for (const std::string& name : kNames) {
    owned.push_back(std::make_unique<TIntegerField>(nullptr));
    owned.back()->SetFieldName(name);
    fields.Add(owned.back().get());
  }
  for (const std::string& asked : kAsked) {
    TField* expected = nullptr;
    for (const auto& field : owned) {
      if (AnsiCompareTextShort(field->FieldName(), asked) == 0) {
        expected = field.get();
        break;
      }
    }
    EXPECT_EQ(fields.FindField(asked), expected) << asked;
  }
  // ASCII letters fold in every locale: the later exact "AB" loses to "ab".
  EXPECT_EQ(fields.FindField("AB"), owned[0].get());
  EXPECT_EQ(fields.FindField("id"), owned[5].get());
}

TEST(NameLookupTest, FieldDefsFindTheFirstDefinitionWhoseNameComparesEqualIgnoringCase) {
  // Add refuses a caseless duplicate: named one by one, equal names stand side by side.
  TFieldDefs defs(nullptr);
  for (const std::string& name : kNames) defs.AddFieldDef().SetName(name);
  for (const std::string& asked : kAsked) {
    int expected = -1;
    for (std::size_t i = 0; i < kNames.size() && expected < 0; ++i) {
      if (AnsiCompareTextShort(kNames[i], asked) == 0) expected = static_cast<int>(i);
    }
    EXPECT_EQ(defs.IndexOf(asked), expected) << asked;
    EXPECT_EQ(defs.FindItem(asked), expected < 0 ? nullptr : &defs.Items(expected)) << asked;
  }
  EXPECT_EQ(defs.IndexOf("AB"), 0);
  EXPECT_EQ(defs.IndexOf("id"), 5);
}

TEST(NameLookupTest, FindParamFoldsOnlyAsciiLettersAndAnswersTheFirstMatch) {
  TORVANEParams params;
  for (const std::string& name : kNames) params.Add(name);
  struct TCase {
    std::string Asked;
    int Expected;  // index in kNames, -1 for none
  };
  const std::vector<TCase> cases = {
      {"ab", 0},      {"AB", 0},      {"aB", 0},  {"Źródło", 2}, {"źródło", 3}, {"ŹRÓDŁO", -1},
      {"zażółć", 4},  {"ZAżółć", 4},  {"ZAŻÓŁĆ", -1}, {"id", 5},  {"ID", 5},     {"ŁÓDŹ", 7},
      {"łódź", -1},   {"zażółć ", -1}, {"a", -1}, {"", -1},       {"abc", -1},
  };
  for (const TCase& c : cases) {
    TORVANEParam* found = params.FindParam(c.Asked);
    if (c.Expected < 0) {
      EXPECT_EQ(found, nullptr) << c.Asked;
    } else {
      ASSERT_NE(found, nullptr) << c.Asked;
      EXPECT_EQ(found, &params.ParamByName(c.Asked)) << c.Asked;
      EXPECT_EQ(found->Name(), kNames[static_cast<std::size_t>(c.Expected)]) << c.Asked;
      // The first of equal names: for "ab"/"AB" and "Id"/"id" the earlier one.
      std::size_t index = 0;
      while (index < params.Count() && &params.Items(index) != found) ++index;
      EXPECT_EQ(index, static_cast<std::size_t>(c.Expected)) << c.Asked;
    }
  }
}

}  // namespace
}  // namespace orvane
