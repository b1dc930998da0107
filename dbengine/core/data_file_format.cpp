/*
 * Converts doubles, short strings and whole field descriptors between their in-memory values and
 * the little-endian bytes of the data file. The two descriptor routines mirror each other field by
 * field over one set of offsets, so a change to one needs the same change in the other. Nothing
 * here keeps state or reports errors: overlong text is cut, and sizes, types and offsets pass
 * through unchecked.
 */
#include "dbengine/core/data_file_format.h"

#include <algorithm>
#include <cstring>

namespace orvane {

double LoadLEDouble(const std::uint8_t* P) {
  std::uint64_t bits = 0;
  // Starting at the highest byte leaves P[0] in the low bits, whatever the host's byte order.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | P[i];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void StoreLEDouble(std::uint8_t* P, double Value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  for (int i = 0; i < 8; ++i) P[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::string LoadShortString(const std::uint8_t* P) {
  return std::string(reinterpret_cast<const char*>(P + 1), P[0]);
}

void StoreShortString(std::uint8_t* P, std::string_view Text, std::size_t Max) {
  // The 255 limit keeps the length within its single byte; 70 characters with Max 60 store as 60.
  const std::size_t length = std::min({Text.size(), Max, std::size_t{255}});
  // Clears Max + 1 bytes, so Text must not point into this field.
  std::memset(P, 0, Max + 1);
  P[0] = static_cast<std::uint8_t>(length);
  // An empty view may hold a null pointer, which memcpy must not receive.
  if (length > 0) std::memcpy(P + 1, Text.data(), length);
}

void PackFieldDescriptor(const TFieldDescriptor& Descriptor, std::uint8_t* Image) {
  using namespace field_desc;
  // Must precede the stores, which leave gaps between fields untouched.
  std::memset(Image, 0, kFieldDescriptorSize);
  StoreLE16(Image + FieldNo, static_cast<std::uint16_t>(Descriptor.FieldNo));
  StoreShortString(Image + Name, Descriptor.Name, NameMax);
  StoreShortString(Image + field_desc::Description, Descriptor.Description, TextMax);
  Image[DataType] = Descriptor.DataType;
  Image[SubType] = Descriptor.SubType;
  StoreLE16(Image + Size, Descriptor.Size);
  Image[Scale] = Descriptor.Scale;
  StoreLE16(Image + PhysicalSize, Descriptor.PhysicalSize);
  Image[PhysicalScale] = Descriptor.PhysicalScale;
  StoreLE16(Image + Offset, Descriptor.Offset);
  Image[Required] = Descriptor.Required ? 1 : 0;
  Image[CharCase] = static_cast<std::uint8_t>(Descriptor.CharCase);
  StoreShortString(Image + MinValue, Descriptor.MinValue, TextMax);
  StoreShortString(Image + MaxValue, Descriptor.MaxValue, TextMax);
  StoreShortString(Image + DefaultValue, Descriptor.DefaultValue, TextMax);
  Image[Compression] = Descriptor.Compression;
  Image[Calculated] = Descriptor.Calculated ? 1 : 0;
  Image[field_desc::Hidden] = Descriptor.Hidden ? 1 : 0;
}

void UnpackFieldDescriptor(const std::uint8_t* Image, TFieldDescriptor& Descriptor) {
  using namespace field_desc;
  // The signed cast restores system field numbers: -1 is stored as 0xFFFF.
  Descriptor.FieldNo = static_cast<std::int16_t>(LoadLE16(Image + FieldNo));
  Descriptor.Name = LoadShortString(Image + Name);
  Descriptor.Description = LoadShortString(Image + field_desc::Description);
  Descriptor.DataType = Image[DataType];
  Descriptor.SubType = Image[SubType];
  Descriptor.Size = LoadLE16(Image + Size);
  Descriptor.Scale = Image[Scale];
  Descriptor.PhysicalSize = LoadLE16(Image + PhysicalSize);
  Descriptor.PhysicalScale = Image[PhysicalScale];
  Descriptor.Offset = LoadLE16(Image + Offset);
  Descriptor.Required = Image[Required] != 0;
  // An unknown case byte, such as 7, becomes 0 (none), keeping the enum within its known values.
  Descriptor.CharCase = static_cast<TFieldCharCase>(Image[CharCase] <= 2 ? Image[CharCase] : 0);
  Descriptor.MinValue = LoadShortString(Image + MinValue);
  Descriptor.MaxValue = LoadShortString(Image + MaxValue);
  Descriptor.DefaultValue = LoadShortString(Image + DefaultValue);
  Descriptor.Compression = Image[Compression];
  Descriptor.Calculated = Image[Calculated] != 0;
  Descriptor.Hidden = Image[field_desc::Hidden] != 0;
}

}  // namespace orvane
