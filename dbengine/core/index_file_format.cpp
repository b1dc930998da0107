/*
 * Converts an index definition between its struct and its 768-byte slot image, and builds the
 * default primary and full-text definitions. Packing and unpacking share the index_desc offsets,
 * so a field added to one side must be added to the other. Neither side range-checks numbers such
 * as the key length or field count.
 */
#include "dbengine/core/index_file_format.h"

#include <cstring>

#include "dbengine/core/data_file_format.h"

namespace orvane {

void PackIndexDescriptor(const TIndexDescriptor& Descriptor, std::uint8_t* Image) {
  // Clearing must come before the stores, so that reserved gaps such as bytes 63 to 125 are zero
  // whatever the buffer held.
  std::memset(Image, 0, kIndexDescriptorSize);
  StoreShortString(Image + index_desc::Name, Descriptor.Name, kIndexNameMax);
  StoreLE16(Image + index_desc::KeyLength, Descriptor.KeyLength);
  Image[index_desc::Descending] = Descriptor.Descending ? 1 : 0;
  Image[index_desc::CaseInsensitive] = Descriptor.CaseInsensitive ? 1 : 0;
  Image[index_desc::Unique] = Descriptor.Unique ? 1 : 0;
  Image[index_desc::Compression] = Descriptor.Compression;
  Image[index_desc::FieldCount] = Descriptor.FieldCount;
  for (int k = 0; k < kMaxKeyFields; ++k) {
    Image[index_desc::FieldDescending + k] = Descriptor.FieldDescending[k] != 0 ? 1 : 0;
    // The cast keeps the bit pattern: RecordID, -1, is stored as FF FF and reads back as -1.
    StoreLE16(Image + index_desc::FieldNumbers + 2 * k,
              static_cast<std::uint16_t>(Descriptor.FieldNumbers[k]));
  }
  Image[index_desc::NoRecordCounts] = Descriptor.NoRecordCounts ? 1 : 0;
  Image[index_desc::RepairMark] = Descriptor.RepairMark ? 1 : 0;
}

void UnpackIndexDescriptor(const std::uint8_t* Image, TIndexDescriptor& Descriptor) {
  Descriptor = TIndexDescriptor{};
  // The name field is 61 bytes, but the length byte may claim up to 255: the
  // text is taken as stored (verification reports a name that is too long).
  Descriptor.Name = LoadShortString(Image + index_desc::Name);
  Descriptor.KeyLength = LoadLE16(Image + index_desc::KeyLength);
  Descriptor.Descending = Image[index_desc::Descending] != 0;
  Descriptor.CaseInsensitive = Image[index_desc::CaseInsensitive] != 0;
  Descriptor.Unique = Image[index_desc::Unique] != 0;
  Descriptor.Compression = Image[index_desc::Compression];
  Descriptor.FieldCount = Image[index_desc::FieldCount];
  for (int k = 0; k < kMaxKeyFields; ++k) {
    // Kept as the raw byte: a stored 7 stays 7 here and becomes 1 when packed again.
    Descriptor.FieldDescending[k] = Image[index_desc::FieldDescending + k];
    Descriptor.FieldNumbers[k] =
        static_cast<std::int16_t>(LoadLE16(Image + index_desc::FieldNumbers + 2 * k));
  }
  Descriptor.NoRecordCounts = Image[index_desc::NoRecordCounts] != 0;
  Descriptor.RepairMark = Image[index_desc::RepairMark] != 0;
}

TIndexDescriptor DefaultPrimaryIndex() {
  TIndexDescriptor descriptor;
  descriptor.Unique = true;
  // One indicator byte plus 4 RecordID bytes; being unique, the index adds no tail.
  descriptor.KeyLength = 5;
  descriptor.FieldCount = 1;
  descriptor.FieldNumbers[0] = kRecordIDFieldNo;
  return descriptor;
}

TIndexDescriptor TextIndexDefinition() {
  TIndexDescriptor descriptor;
  descriptor.Name = std::string(kTextIndexName);
  descriptor.KeyLength = kTextIndexKeyLength;
  descriptor.Compression = icFull;
  // An inner entry therefore takes 68 + 4 = 72 bytes instead of 76.
  descriptor.NoRecordCounts = true;
  return descriptor;
}

}  // namespace orvane
