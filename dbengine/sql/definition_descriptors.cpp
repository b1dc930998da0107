/*
 * Translates field and index definitions of a dataset into the engine's descriptors, and index
 * descriptors back into definition values. Encoding starts from a blank descriptor, shortens long
 * texts and turns key field names into numbers through the field definitions; decoding turns the
 * numbers into semicolon-separated name lists. Both directions need field definitions that match
 * the table, and decoding also needs them in field number order, since it takes number n from
 * position n - 1. Decoded values are then handed to AddIndexDefFromDescriptor, which makes the
 * collection item.
 */
#include "dbengine/sql/definition_descriptors.h"

#include <algorithm>

#include "dbengine/core/locale_compare.h"
#include "dbengine/sql/dataset.h"
#include "dbengine/sql/field_type_mapping.h"

namespace orvane {
namespace {

constexpr std::int16_t kRecordIDField = -1;
constexpr std::int16_t kRecordHashField = -2;

std::string Cut(std::string_view Text, std::size_t Length) {
  return std::string(Text.substr(0, Length));
}

// The two reserved names are answered before the definitions are searched, so they work without a
// field definition of that name.
std::int16_t KeyFieldNumber(std::string_view Name, const TORVANEFieldDefs& FieldDefs) {
  if (AnsiCompareTextShort(Name, "RecordID") == 0) return kRecordIDField;
  if (AnsiCompareTextShort(Name, "RecordHash") == 0) return kRecordHashField;
  return static_cast<std::int16_t>(FieldDefs.Find(Name).FieldNo());
}

std::string KeyFieldName(std::int16_t Number, const TORVANEFieldDefs& FieldDefs, bool& Known) {
  Known = true;
  if (Number == kRecordIDField) return "RecordID";
  if (Number == kRecordHashField) return "RecordHash";
  // Known is what tells a miss from a field whose name is empty. With three definitions, number 3
  // gives Items(2), while 0 and 4 are unknown.
  if (Number >= 1 && Number <= FieldDefs.Count()) return FieldDefs.Items(Number - 1).Name();
  Known = false;
  return {};
}

void AppendName(std::string& List, const std::string& Name) {
  if (!List.empty()) List += ';';
  List += Name;
}

}  // namespace

void EncodeFieldDescriptor(TFieldDescriptor& Descriptor, const TORVANEFieldDef& Def) {
  using enum TFieldType;
  // Clears what a reused descriptor held, so that Size and Scale keep their defaults for the types
  // the switch does not set.
  Descriptor = TFieldDescriptor{};
  Descriptor.FieldNo = static_cast<std::int16_t>(Def.FieldNo());
  Descriptor.Name = Cut(Def.Name(), 60);
  Descriptor.DataType = EngineTypeOf(Def.DataType());
  Descriptor.SubType = EngineSubTypeOf(Def.DataType());
  switch (Def.DataType()) {
    case ftString: case ftBytes: case ftVarBytes: case ftFixedChar: case ftWideString:
      Descriptor.Size = static_cast<std::uint16_t>(Def.Size());
      break;
    // For this type the definition's Size carries the scale, and the descriptor's own Size stays
    // at its default.
    case ftBCD: Descriptor.Scale = static_cast<std::uint8_t>(Def.Size()); break;
    // Fixed for this type; the definition's Size is ignored.
    case ftGuid: Descriptor.Size = 38; break;
    default: break;
  }
  Descriptor.Required = Def.GetRequired();
  Descriptor.CharCase = Def.CharCase();
  Descriptor.DefaultValue = Cut(Def.DefaultValue(), 100);
  Descriptor.MinValue = Cut(Def.MinValue(), 100);
  Descriptor.MaxValue = Cut(Def.MaxValue(), 100);
  Descriptor.Description = Cut(Def.Description(), 100);
  Descriptor.Compression = Def.Compression();
}

void EncodeIndexDescriptor(TIndexDescriptor& Descriptor, const TORVANEFieldDefs& FieldDefs,
                           const TIndexDefValues& Values, bool NoRecordCounts) {
  Descriptor = TIndexDescriptor{};
  Descriptor.Name = Cut(Values.Name, 60);
  Descriptor.Descending = (Values.Options & ixDescending) != 0;
  Descriptor.CaseInsensitive = (Values.Options & ixCaseInsensitive) != 0;
  Descriptor.Unique = (Values.Options & ixUnique) != 0;
  int count = 0;
  for (const std::string& name : SplitFieldNames(Values.Fields)) {
    // Key fields beyond the limit are dropped without an error, which keeps the write inside
    // FieldNumbers.
    if (count >= kMaxIndexKeyFields) break;
    Descriptor.FieldNumbers[static_cast<std::size_t>(count++)] = KeyFieldNumber(name, FieldDefs);
  }
  Descriptor.FieldCount = static_cast<std::uint8_t>(count);
  // Runs after the key is complete, as it marks fields by their place in it. Fields "A;B" with
  // DescFields "B" gives the flags 0, 1; a name that is not in the key marks nothing. Descending
  // is not derived from this list but comes from the ixDescending option alone.
  for (const std::string& name : SplitFieldNames(Values.DescFields)) {
    const std::int16_t number = KeyFieldNumber(name, FieldDefs);
    for (int k = 0; k < count; ++k) {
      if (Descriptor.FieldNumbers[static_cast<std::size_t>(k)] == number) {
        Descriptor.FieldDescending[static_cast<std::size_t>(k)] = 1;
      }
    }
  }
  Descriptor.Compression = Values.Compression;
  Descriptor.NoRecordCounts = NoRecordCounts;
}

TIndexDefValues DecodeIndexDescriptor(const TIndexDescriptor& Descriptor, int IndexNo,
                                      const TORVANEFieldDefs& FieldDefs) {
  TIndexDefValues values;
  values.Name = Descriptor.Name;
  // The descriptor has no mark for the primary index; the slot number decides, so the caller must
  // pass the real one. Encoding does not read ixPrimary.
  if (IndexNo == 0) values.Options |= ixPrimary;
  if (Descriptor.Descending) values.Options |= ixDescending;
  if (Descriptor.CaseInsensitive) values.Options |= ixCaseInsensitive;
  if (Descriptor.Unique) values.Options |= ixUnique;
  const int count = std::min<int>(Descriptor.FieldCount, kMaxIndexKeyFields);
  for (int k = 0; k < count; ++k) {
    bool known = false;
    const std::string name = KeyFieldName(Descriptor.FieldNumbers[static_cast<std::size_t>(k)], FieldDefs, known);
    // A number without a definition is left out, so the list can be shorter than the key: numbers
    // 1, 9 with three definitions give only the first name.
    if (!known) continue;
    AppendName(values.Fields, name);
    // DescFields thus holds only names that are also in Fields, in key order.
    if (Descriptor.FieldDescending[static_cast<std::size_t>(k)] != 0) AppendName(values.DescFields, name);
  }
  values.Compression = Descriptor.Compression;
  return values;
}

TORVANEIndexDef& AddIndexDefFromDescriptor(TORVANEIndexDefs& IndexDefs, const TIndexDefValues& Values) {
  TORVANEIndexDef& def = IndexDefs.NewItem();
  def.SetName(Values.Name);
  def.SetFields(Values.Fields);
  def.SetDescFields(Values.DescFields);
  def.SetOptions(Values.Options);
  def.SetCompression(Values.Compression);
  return def;
}

}  // namespace orvane
