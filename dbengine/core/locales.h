// The locales the engine offers to tables, their character sort tables and
// their format settings.
//
// Contract:
// - The engine's locale list (TDataEngine::LoadLocales) holds the built-in
//   "ANSI Standard" locale (ID 0, abbreviation "ANSI") first, then every
//   locale of the built-in locale table (collation_tables.h) sorted by name,
//   with "German (German Phone Book)" (0x10407, "DEP") beside German (Germany).
// - A sort table holds the 256 characters in the locale's collation order:
//   positions 0 to 30 the characters 0 to 30, positions 31 to 255 the
//   characters 31 to 255 ordered by LocaleCompareChar (characters the locale
//   ranks equal keep byte order).  Position 255 is the highest character.
//   Locale 0 has the identity table.  A table is built once, on first use,
//   safely from any thread.
// - Format settings of a locale come from a built-in table of conventions
//   (texts in the locale's code page); ID 0 gives the engine's fixed
//   defaults (DefaultFormatSettings); a locale without an entry gets the
//   general defaults ("$", ".", ",", "/", "M/d/yyyy", 12-hour clock, English
//   names).  Nothing here reads or changes process-wide state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane {

class TDataEngine;

using TSortTable = std::array<std::uint8_t, 256>;

// The identity sort table (locale 0).
const TSortTable& IdentitySortTable();

class TDataLocale {
 public:
  explicit TDataLocale(TDataEngine* Engine) : Engine_(Engine) {}
  TDataLocale(TDataEngine* Engine, std::uint32_t LocaleID, std::string_view Name,
              std::string_view Abbreviation);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* Engine() const { return Engine_; }
  std::uint32_t LocaleID() const { return LocaleID_; }
  const std::string& Name() const { return Name_; }
  const std::string& Abbreviation() const { return Abbreviation_; }

  // The sort table, built on first use.
  const TSortTable& GetSortTable() const;
  bool SortTableBuilt() const;

 private:
  TDataEngine* Engine_;
  std::uint32_t LocaleID_ = 0;
  std::string Name_;
  std::string Abbreviation_;
  mutable TSortTable SortTable_{};
  mutable std::once_flag SortTableOnce_;
  mutable std::atomic<bool> SortTableBuilt_{false};
};

}  // namespace orvane
