// A table component's field and index definitions: size rules, descending
// fields and options, the index that serves a field list, and the way into
// engine descriptors and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/core/database_error.h"
#include "dbengine/sql/definition_descriptors.h"
#include "dbengine/sql/engine_field_defs.h"
#include "dbengine/sql/engine_index_defs.h"
#include "dbengine/sql/field_type_mapping.h"
#include "dbengine/sql/tests/dataset_fixture.h"

namespace orvane {
namespace {

using dataset_tests::MessageOf;
using enum TFieldType;

// A definition's size follows its type: each SetDataType puts in the type's default, and SetSize
// then tests the new value against the type's own range.
TEST(EngineDefinitionsTest, TypeSetsDefaultSizeAndSizeIsCheckedWhole) {
  TORVANEFieldDefs defs(nullptr);
  TORVANEFieldDef& name = defs.Add("Name", ftString, 70);
  EXPECT_EQ(name.Size(), 70);
  // Add gives no field number, so it stays 0; Insert takes the number as its first argument.
  EXPECT_EQ(name.FieldNo(), 0);
  // Setting the type again resets the size even when the type is the same: 70 becomes the string
  // default 20. A caller who wants another size must set it after the type.
  name.SetDataType(ftString);
  EXPECT_EQ(name.Size(), 20);
  name.SetDataType(ftGuid);
  EXPECT_EQ(name.Size(), 38);
  name.SetDataType(ftInteger);
  EXPECT_EQ(name.Size(), 0);

  struct Case {
    TFieldType Type;
    int Size;
    bool Valid;
  };
  // 65556 is 65536 + 20, so a check on a size cut to 16 bits would see 20 and accept it; the full
  // value has to be tested. The neighbouring pairs mark the edges, such as 32 and 33 for BCD, and
  // an unknown type takes even 70000.
  const Case cases[] = {
      {ftString, 512, true},   {ftString, 600, false},  {ftString, 65556, false},
      {ftBytes, 1, true},      {ftVarBytes, 513, false}, {ftBCD, 32, true},
      {ftBCD, 33, false},      {ftInteger, 4, false},   {ftInteger, 0, true},
      {ftMemo, 0, true},       {ftUnknown, 70000, true}, {ftWideString, -1, false},
  };
  for (const Case& c : cases) {
    // Type and size share one number: the last five digits are the size, so a string case of 600
    // ends in 00600.
    SCOPED_TRACE(static_cast<int>(c.Type) * 100000 + c.Size);
    // A new definition for each case, because a refused size stays stored and would carry over
    // into the next one.
    TORVANEFieldDef def(nullptr);
    def.SetDataType(c.Type);
    const std::string error = MessageOf([&] { def.SetSize(c.Size); });
    EXPECT_EQ(error, c.Valid ? "" : "Invalid field size");
    EXPECT_EQ(def.Size(), c.Size);  // a refused size stays stored
  }
}

TEST(EngineDefinitionsTest, FailedAddLeavesTheCollectionAsItWas) {
  TORVANEFieldDefs defs(nullptr);
  defs.Add("Name", ftString, 40, true);
  EXPECT_EQ(MessageOf([&] { defs.Add("", ftInteger); }), "Field name missing");
  // Names are compared without regard to case, and the message quotes the name as the caller wrote
  // it.
  EXPECT_EQ(MessageOf([&] { defs.Add("NAME", ftInteger); }), "Duplicate field name 'NAME'");
  // The name Code is free here, so only the size can fail. The count of 1 and the failing Find
  // below show that no half-made definition is left behind.
  EXPECT_EQ(MessageOf([&] { defs.Add("Code", ftString, 65556); }), "Invalid field size");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(MessageOf([&] { defs.Find("Code"); }), "Field 'Code' not found");

  TORVANEFieldDef& city = defs.Insert(7, {.Name = "City", .DataType = ftString, .Size = 30,
                                          .DefaultValue = "Opole", .CharCase = TFieldCharCase::fcUpperCase});
  EXPECT_EQ(city.FieldNo(), 7);
  // Comparing addresses shows that Find hands out the stored definition itself and not a copy, so
  // changes made through it reach the collection.
  EXPECT_EQ(&defs.Find("city"), &city);

  // To and from the dataset's own definitions.
  TFieldDefs plain(nullptr);
  TFieldDef& copy = plain.AddFieldDef();
  city.AssignTo(copy);
  EXPECT_EQ(copy.Name(), "City");
  EXPECT_EQ(copy.FieldNo(), 7);
  EXPECT_EQ(copy.Size(), 30);
  TORVANEFieldDef& back = defs.NewItem();
  // Set before the assignment to show that a plain definition, which brings name, type and size,
  // leaves the engine's own description alone.
  back.SetDescription("kept");
  back.Assign(plain[0]);
  EXPECT_EQ(back.DataType(), ftString);
  EXPECT_EQ(back.Size(), 30);
  EXPECT_EQ(back.Description(), "kept");
  EXPECT_EQ(back.DefaultValue(), "");
  // Assigning from another engine definition also brings the default value and character case. The
  // reference city was taken before NewItem added an entry, so growing the collection must not
  // move the existing ones.
  back.Assign(city);
  EXPECT_EQ(back.DefaultValue(), "Opole");
  EXPECT_EQ(back.CharCase(), TFieldCharCase::fcUpperCase);
}

TEST(EngineDefinitionsTest, DescendingFieldsAndOptionsFollowEachOther) {
  TORVANEIndexDefs defs(nullptr);
  // The descending option without a field list means the whole key: DescFields becomes a copy of
  // Fields.
  TORVANEIndexDef& down = defs.Add("Down", "A;B", ixDescending);
  EXPECT_EQ(down.DescFields(), "A;B");
  // The link does not run back: emptying the list leaves the option set.
  down.SetDescFields("");
  EXPECT_NE(down.Options() & ixDescending, 0u);
  // A descending list given without the option switches it on, so ixUnique comes back as ixUnique
  // with ixDescending.
  TORVANEIndexDef& some = defs.Add("Some", "A;B", ixUnique, "B");
  EXPECT_EQ(some.Options(), ixUnique | ixDescending);
  EXPECT_EQ(some.DescFields(), "B");
  // An expression index and a field list exclude each other: setting the option empties Fields,
  // and setting Fields drops the option.
  some.SetOptions(ixExpression);
  EXPECT_EQ(some.Fields(), "");
  some.SetFields("A;B");
  EXPECT_EQ(some.Fields(), "A;B");
  EXPECT_EQ(some.Options() & ixExpression, 0u);
  EXPECT_EQ(MessageOf([&] { defs.Add("DOWN", "C", 0); }), "Duplicate index name 'DOWN'");
  TORVANEIndexDef& primary = defs.Add("", "A", ixPrimary);
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
  EXPECT_EQ(defs.Add("Plain", "A", 0).DisplayName(), "Plain");
  EXPECT_EQ(MessageOf([&] { defs.Find("Other"); }), "Index 'Other' not found");
}

TEST(EngineDefinitionsTest, IndexForFieldsTakesExactThenLeadingFields) {
  TORVANEIndexDefs defs(nullptr);
  defs.Add("ByADown", "A", ixDescending);
  defs.Add("ByAlpha", "Alpha", 0);
  defs.Add("ByAB", "A;B", 0);
  defs.Add("ByCi", "c", ixCaseInsensitive);
  // ByADown has exactly this field but is descending, and Alpha only begins with the same letter,
  // so the choice falls to ByAB, whose first field is A.
  EXPECT_EQ(defs.IndexForFields("A", false)->Name(), "ByAB");
  EXPECT_EQ(defs.IndexForFields("alpha", false)->Name(), "ByAlpha");
  EXPECT_EQ(defs.IndexForFields("a;b", false)->Name(), "ByAB");
  EXPECT_EQ(defs.IndexForFields("C", true)->Name(), "ByCi");
  // The flag must match the index's own case option: A leads only case-sensitive indexes here, and
  // the answer is null instead of a near match.
  EXPECT_EQ(defs.IndexForFields("A", true), nullptr);
  // B is the second field of ByAB, and a field list is served only from the front of a key.
  EXPECT_EQ(defs.IndexForFields("B", false), nullptr);
  // Whole field names are compared, so Alph does not find Alpha.
  EXPECT_EQ(defs.IndexForFields("Alph", false), nullptr);
  // The exact index is added last and still wins over ByAB, which stands earlier and matches only
  // by its leading field.
  defs.Add("ByA", "A", 0);
  EXPECT_EQ(defs.RequireIndexForFields("a").Name(), "ByA");
  EXPECT_EQ(MessageOf([&] { defs.RequireIndexForFields("B"); }), "No index for fields 'B'");
}

// ID integer, Name string 40, Price BCD 2, Key GUID.
void AddSampleFields(TORVANEFieldDefs& Defs) {
  Defs.Insert(1, {.Name = "ID", .DataType = ftAutoInc, .Required = true});
  // The description is 120 characters long on purpose: a descriptor keeps the first 100.
  Defs.Insert(2, {.Name = "Name", .DataType = ftString, .Size = 40, .DefaultValue = "nikt",
                  .MinValue = "a", .MaxValue = "z", .Description = std::string(120, 'd'),
                  .CharCase = TFieldCharCase::fcLowerCase});
  Defs.Insert(3, {.Name = "Price", .DataType = ftBCD, .Size = 2});
  Defs.Insert(4, {.Name = "Key", .DataType = ftGuid, .Size = 38});
  Defs.Insert(5, {.Name = "Notes", .DataType = ftMemo, .Compression = 6});
}

TEST(EngineDefinitionsTest, FieldDescriptorsRoundTrip) {
  TORVANEFieldDefs defs(nullptr);
  AddSampleFields(defs);
  // A name of 70 characters comes back cut to 60, while every other value of this field must
  // survive whole.
  defs.Insert(6, {.Name = std::string(70, 'N'), .DataType = ftInteger});
  for (int i = 0; i < defs.Count(); ++i) {
    const TORVANEFieldDef& def = defs[i];
    SCOPED_TRACE(def.Name());
    TFieldDescriptor descriptor;
    descriptor.Offset = 99;  // cleared
    EncodeFieldDescriptor(descriptor, def);
    EXPECT_EQ(descriptor.Offset, 0);
    const TDecodedFieldDef back = DecodeFieldDescriptor(descriptor);
    EXPECT_EQ(back.FieldNo, def.FieldNo());
    EXPECT_EQ(back.Name, def.Name().substr(0, 60));
    EXPECT_EQ(back.DataType, def.DataType());
    EXPECT_EQ(back.Size, def.Size());
    EXPECT_EQ(back.Required, def.GetRequired());
    EXPECT_EQ(back.DefaultValue, def.DefaultValue());
    EXPECT_EQ(back.MinValue, def.MinValue());
    EXPECT_EQ(back.MaxValue, def.MaxValue());
    EXPECT_EQ(back.Description, def.Description().substr(0, 100));
    EXPECT_EQ(back.CharCase, def.CharCase());
    EXPECT_EQ(back.Compression, def.Compression());
  }
}

TEST(EngineDefinitionsTest, IndexDescriptorsRoundTripWithPseudoFields) {
  TORVANEFieldDefs fields(nullptr);
  AddSampleFields(fields);
  struct Case {
    int IndexNo;
    TIndexDefValues Values;
  };
  // The position matters: only number 0 comes back with the primary option. The last case has a
  // mixed key, Price ascending and Name descending.
  const std::vector<Case> cases = {
      {0, {"", "ID", "", ixPrimary | ixUnique, icNone}},
      {1, {"ByName", "Name;RecordID", "", ixCaseInsensitive, icDuplicateByte}},
      {2, {"ByHash", "RecordHash", "", ixUnique, icNone}},
      {3, {"ByPriceDown", "Price;Name", "Name", ixDescending, icFull}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Values.Name);
    TIndexDescriptor descriptor;
    EncodeIndexDescriptor(descriptor, fields, c.Values, false);
    const TIndexDefValues back = DecodeIndexDescriptor(descriptor, c.IndexNo, fields);
    EXPECT_EQ(back.Name, c.Values.Name);
    EXPECT_EQ(back.Fields, c.Values.Fields);
    EXPECT_EQ(back.DescFields, c.Values.DescFields);
    EXPECT_EQ(back.Options, c.Values.Options);
    EXPECT_EQ(back.Compression, c.Values.Compression);
  }
  TIndexDescriptor descriptor;
  // The pseudo fields have no definition and are stored as negative numbers, RecordID as -1 and
  // RecordHash as -2. The descending list alone marks its slot, with no ixDescending in the
  // options.
  EncodeIndexDescriptor(descriptor, fields, {"ByName", "Name;RecordID;RecordHash", "RecordID"}, true);
  EXPECT_EQ(descriptor.FieldNumbers[1], -1);
  EXPECT_EQ(descriptor.FieldNumbers[2], -2);
  EXPECT_EQ(descriptor.FieldDescending[1], 1);
  EXPECT_FALSE(descriptor.Unique);
  EXPECT_TRUE(descriptor.NoRecordCounts);
  // The primary option is the position, never a flag of the descriptor.
  EncodeIndexDescriptor(descriptor, fields, {"", "ID", "", ixPrimary}, false);
  EXPECT_EQ(DecodeIndexDescriptor(descriptor, 1, fields).Options, 0u);
  EXPECT_EQ(MessageOf([&] { EncodeIndexDescriptor(descriptor, fields, {"X", "Name;Nope"}, false); }),
            "Field 'Nope' not found");

  // A number beyond the field definitions is skipped when read back.
  descriptor.FieldCount = 2;
  // Only numbers 1 to 5 are defined, so 9 drops out and 2 gives Name, although FieldCount says
  // two.
  descriptor.FieldNumbers[0] = 9;
  descriptor.FieldNumbers[1] = 2;
  EXPECT_EQ(DecodeIndexDescriptor(descriptor, 1, fields).Fields, "Name");

  TORVANEIndexDefs indexes(nullptr);
  EncodeIndexDescriptor(descriptor, fields, cases[3].Values, false);
  const TORVANEIndexDef& def = AddIndexDefFromDescriptor(indexes, DecodeIndexDescriptor(descriptor, 3, fields));
  EXPECT_EQ(def.Fields(), "Price;Name");
  EXPECT_EQ(def.DescFields(), "Name");
  EXPECT_EQ(def.Compression(), icFull);
}

TEST(EngineDefinitionsTest, OnlyTheFirst128KeyFieldsAreEncoded) {
  TORVANEFieldDefs fields(nullptr);
  std::string list;
  for (int i = 1; i <= 130; ++i) {
    const std::string name = "F" + std::to_string(i);
    fields.Insert(i, {.Name = name, .DataType = ftInteger});
    list += (i > 1 ? ";" : "") + name;
  }
  TIndexDescriptor descriptor;
  // F130 lies past the last slot and its descending mark is lost with it; F128 fills slot 127 and
  // keeps its mark.
  EncodeIndexDescriptor(descriptor, fields, {"Wide", list, "F130;F128"}, false);
  EXPECT_EQ(descriptor.FieldCount, 128);
  EXPECT_EQ(descriptor.FieldNumbers[127], 128);
  EXPECT_EQ(descriptor.FieldDescending[127], 1);
  EXPECT_EQ(descriptor.FieldDescending[126], 0);
  const TIndexDefValues back = DecodeIndexDescriptor(descriptor, 1, fields);
  // The text ;F128 has five characters, so finding it five before the end shows that the list
  // stops there.
  EXPECT_EQ(back.Fields.rfind(";F128"), back.Fields.size() - 5);
  EXPECT_EQ(back.DescFields, "F128");
}

}  // namespace
}  // namespace orvane
