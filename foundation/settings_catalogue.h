// The catalogue of the stored settings: every key of the identity's settings
// file, in the order in which it is stored, with its type and the field of
// TVlSettings that it reads and writes.
//
// Values travel as TSettingValue: Boolean -> bool; Integer, Enumeration
// (ordinal) and Set (mask, bit i = ordinal i) -> std::int64_t; Time (a
// date-time of which only the time of day is used) -> double; Text -> QString;
// List -> QStringList.  Minimum and Maximum are the range of an Integer
// field's type (one byte, 16 or 32 bits).  ValueNames gives the stored value
// names of an Enumeration or Set, which also bound its ordinals and masks.
// Set stores a value of the right type and range and answers true; otherwise
// it changes nothing and answers false.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include <QString>
#include <QStringList>
#include <QStringView>

namespace vl {

class TVlSettings;

enum class TSettingKind { Boolean, Integer, Text, Time, Enumeration, Set, List };

using TSettingValue = std::variant<bool, std::int64_t, double, QString, QStringList>;

struct TSettingKey {
  const char* Name;
  TSettingKind Kind;
  std::int64_t Minimum;
  std::int64_t Maximum;
  const QStringList& (*ValueNames)();
  TSettingValue (*Get)(const TVlSettings& settings);
  bool (*Set)(TVlSettings& settings, const TSettingValue& value);
};

std::span<const TSettingKey> SettingsCatalogue();

// The key of that name (exact case), or nullptr.
const TSettingKey* FindSettingKey(QStringView name);

}  // namespace vl
