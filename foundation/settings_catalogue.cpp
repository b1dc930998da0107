/*
 * Builds a constant table with one entry per stored setting, pairing the key's name with functions
 * that read and write its field in TVlSettings. The list macro VL_SETTINGS drives it: the adapter
 * macros pick an entry macro by kind, and that macro supplies the range, the names and two
 * captureless lambdas, which convert to the plain function pointers of TSettingKey. Code that
 * walks the table or finds a key by name can thus handle settings of different types through
 * TSettingValue alone. The setters check type and range before they assign, so a refused value
 * leaves the field untouched.
 */
#include "foundation/settings_catalogue.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "foundation/settings_types.h"
#include "foundation/vl_settings.h"

namespace vl {
namespace {

template <typename T>
const T* As(const TSettingValue& value) {
  // Gives null when the variant holds another alternative. Nothing is converted: the integer 1 is
  // not accepted for a Boolean.
  return std::get_if<T>(&value);
}

// Has the same signature as the functions that list value names, so an entry without names can
// carry it and ValueNames can be called without a null test.
const QStringList& NoNames() {
  static const QStringList none;
  return none;
}

template <typename Field>
bool SetInteger(Field& field, const TSettingValue& value) {
  const std::int64_t* number = As<std::int64_t>(value);
  // The comparison comes before the narrowing cast: for a one-byte unsigned field 256 is refused,
  // not wrapped to 0.
  if (number == nullptr || *number < std::numeric_limits<Field>::min() || *number > std::numeric_limits<Field>::max())
    return false;
  field = static_cast<Field>(*number);
  return true;
}

template <typename Enum>
bool SetEnumeration(Enum& field, const TSettingValue& value, const QStringList& names) {
  const std::int64_t* number = As<std::int64_t>(value);
  // The names bound the ordinals: with five names 4 is accepted and 5 refused. An empty list would
  // refuse every number.
  if (number == nullptr || *number < 0 || *number >= names.size()) return false;
  field = static_cast<Enum>(*number);
  return true;
}

template <typename SetType>
bool SetMask(SetType& field, const TSettingValue& value, const QStringList& names) {
  const std::int64_t* number = As<std::int64_t>(value);
  // With n names the masks run from 0 to 2^n - 1: four names allow 0 to 15, and eight allow the
  // full byte, 0 to 255. More than eight would let through bits that the cast below cuts off.
  if (number == nullptr || *number < 0 || *number >= (std::int64_t{1} << names.size())) return false;
  field = SetType::FromBits(static_cast<std::uint8_t>(*number));
  return true;
}

template <typename T>
bool SetPlain(T& field, const TSettingValue& value) {
  // T is both the field's type and the alternative asked for, so the assignment needs no
  // conversion or range check.
  const T* typed = As<T>(value);
  if (typed == nullptr) return false;
  field = *typed;
  return true;
}

// Widens the limit of the field's type to the 64 bits of Minimum; a std::uint8_t field gives 0
// here and 255 from MaxOf.
template <typename Field>
constexpr std::int64_t MinOf() {
  return std::numeric_limits<Field>::min();
}
template <typename Field>
constexpr std::int64_t MaxOf() {
  return std::numeric_limits<Field>::max();
}

// The bare type of a field expression, found without creating a TVlSettings. References and const
// are stripped because numeric_limits needs the plain type.
#define VL_FIELD_TYPE(field) std::remove_cvref_t<decltype(std::declval<TVlSettings&>().field)>

// One catalogue entry of each kind: the stored key Key of the field expression Field.
#define VL_Boolean(Key, Field, Names)                                                      \
  {#Key, TSettingKind::Boolean, 0, 1, Names,                                               \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<bool>(s.Field); },      \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<bool>(s.Field, v); }},

// The range follows the field's declared type, so changing that type changes what the setter
// accepts.
#define VL_Integer(Key, Field, Names)                                                                         \
  {#Key, TSettingKind::Integer, MinOf<VL_FIELD_TYPE(Field)>(), MaxOf<VL_FIELD_TYPE(Field)>(), Names,          \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.Field); },                   \
   [](TVlSettings& s, const TSettingValue& v) { return SetInteger(s.Field, v); }},

#define VL_Text(Key, Field, Names)                                                   \
  {#Key, TSettingKind::Text, 0, 0, Names,                                            \
   [](const TVlSettings& s) -> TSettingValue { return s.Field; },                   \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<QString>(s.Field, v); }},

// The limits 0, 0 are not a range: the setter checks just that the value is a double.
#define VL_Time(Key, Field, Names)                                                   \
  {#Key, TSettingKind::Time, 0, 0, Names,                                            \
   [](const TVlSettings& s) -> TSettingValue { return s.Field; },                   \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<double>(s.Field, v); }},

// Names serves twice: as the ValueNames pointer and, called, as the setter's bound. The 255 is
// merely the limit of the one-byte ordinal; the names set the tighter one.
#define VL_Enumeration(Key, Field, Names)                                                     \
  {#Key, TSettingKind::Enumeration, 0, 255, Names,                                            \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.Field); }, \
   [](TVlSettings& s, const TSettingValue& v) { return SetEnumeration(s.Field, v, Names()); }},

#define VL_Set(Key, Field, Names)                                                                   \
  {#Key, TSettingKind::Set, 0, 255, Names,                                                          \
   [](const TVlSettings& s) -> TSettingValue { return static_cast<std::int64_t>(s.Field.Bits()); }, \
   [](TVlSettings& s, const TSettingValue& v) { return SetMask(s.Field, v, Names()); }},

#define VL_List(Key, Field, Names)                                                   \
  {#Key, TSettingKind::List, 0, 0, Names,                                            \
   [](const TVlSettings& s) -> TSettingValue { return s.Field; },                   \
   [](TVlSettings& s, const TSettingValue& v) { return SetPlain<QStringList>(s.Field, v); }},

// Pastes Kind onto VL_, so kind Integer selects VL_Integer. Field is passed twice because here the
// stored key is spelled like the field.
#define VL_CATALOGUE_SETTING(Kind, Type, Field, Default, Names) VL_##Kind(Field, Field, Names)
// For a key whose name differs from its field expression, such as one member of a record.
#define VL_CATALOGUE_KEY(Kind, Key, Field, Names) VL_##Kind(Key, Field, Names)
// Expands to nothing, as does the next macro, so fields that are not stored get no entry.
#define VL_NOT_STORED_FIELD(Type, Field, Default)
#define VL_NOT_STORED_KEPT(Type, Field)

// The keys in stored order, from the list of settings (vl_settings_list.h).
const TSettingKey kCatalogue[] = {
    VL_SETTINGS(VL_CATALOGUE_SETTING, VL_NOT_STORED_FIELD, VL_NOT_STORED_KEPT, VL_CATALOGUE_KEY)};

}  // namespace

// The span views a static array, so it and pointers to its entries stay valid while the program
// runs.
std::span<const TSettingKey> SettingsCatalogue() { return kCatalogue; }

const TSettingKey* FindSettingKey(QStringView name) {
  for (const TSettingKey& key : kCatalogue)
    if (name == QLatin1StringView(key.Name)) return &key;
  return nullptr;
}

}  // namespace vl
