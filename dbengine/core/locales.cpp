/*
 * Builds the engine's list of locales and answers questions about names, sort tables and format
 * settings. Look-ups by name find a locale only once LoadLocales has filled the list. It puts
 * locale 0 in front, where GetLocaleSortTable falls back to it for an ID that is not listed. Each
 * TDataLocale fills its own sort table on the first request and keeps it until the locale is
 * destroyed. Format settings do not need the list: they come from kConventions, by language and
 * region, over general defaults.
 */
#include "dbengine/core/locales.h"

#include <algorithm>
#include <vector>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/ordering_functions.h"

namespace orvane {

namespace {

constexpr std::uint32_t kGermanGermany = 0x0407;
// The low 16 bits equal kGermanGermany, so FindConventions gives both the same entry.
constexpr std::uint32_t kGermanPhoneBook = 0x10407;
// Characters below this keep their own positions in a sort table; the other 225 are sorted.
constexpr int kFirstSortedChar = 31;

// A hex escape takes in every hex digit that follows it, so a name is split into two literals
// where such a letter comes next, as in "pa\x9F" "dziernik": joined, the d would become part of
// the escape.
struct TLocaleNames {
  std::array<const char*, 12> ShortMonths;
  std::array<const char*, 12> LongMonths;
  std::array<const char*, 7> ShortDays;  // Sunday first
  std::array<const char*, 7> LongDays;
};

// Names in the locale's code page (cp1250 for Polish, cp1252 for German).
constexpr TLocaleNames kPolishNames = {
    {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "pa\x9F", "lis", "gru"},
    {"stycze\xF1", "luty", "marzec", "kwiecie\xF1", "maj", "czerwiec", "lipiec", "sierpie\xF1",
     "wrzesie\xF1", "pa\x9F" "dziernik", "listopad", "grudzie\xF1"},
    {"N", "Pn", "Wt", "\x8C" "r", "Cz", "Pt", "So"},
    {"niedziela", "poniedzia\xB3" "ek", "wtorek", "\x9C" "roda", "czwartek", "pi\xB9" "tek",
     "sobota"}};

constexpr TLocaleNames kGermanNames = {
    {"Jan", "Feb", "M\xE4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}};

// The conventions of one locale, as the system's locale information gives
// them (without user overrides).  Names: nullptr for the English names.
struct TLocaleConventions {
  std::uint16_t LangID;
  const char* CurrencyString;
  std::int32_t CurrencyFormat;
  std::int32_t NegCurrFormat;
  char ThousandSeparator;
  char DecimalSeparator;
  std::int32_t CurrencyDecimals;
  char DateSeparator;
  const char* ShortDateFormat;
  const char* LongDateFormat;
  char TimeSeparator;
  const char* TimeAMString;
  const char* TimePMString;
  bool HourLeadingZero;
  bool TwelveHourClock;
  const TLocaleNames* Names;
};

// Order matters within a language: its first entry also serves the regions not listed, so 0x0C09
// gets the conventions of 0x0409 and not those of 0x0809.
constexpr TLocaleConventions kConventions[] = {
    {0x0415, "z\xB3", 3, 8, '\xA0', ',', 2, '-', "yyyy-MM-dd", "d MMMM yyyy", ':', "", "", true,
     false, &kPolishNames},
    {0x0409, "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy", "dddd, MMMM dd, yyyy", ':', "AM", "PM",
     false, true, nullptr},
    {0x0809, "\xA3", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "dd MMMM yyyy", ':', "AM", "PM", true,
     false, nullptr},
    {0x0407, "\x80", 3, 8, '.', ',', 2, '.', "dd.MM.yyyy", "dddd, d. MMMM yyyy", ':', "", "", true,
     false, &kGermanNames},
    {0x040C, "\x80", 3, 8, '\xA0', ',', 2, '/', "dd/MM/yyyy", "dddd d MMMM yyyy", ':', "", "",
     true, false, nullptr},
    {0x0405, "K\xE8", 3, 8, '\xA0', ',', 2, '.', "d.M.yyyy", "d. MMMM yyyy", ':', "dop.", "odp.",
     false, false, nullptr},
};

// The entry of the locale's language and region, else the first of its
// language, else nullptr.
const TLocaleConventions* FindConventions(std::uint32_t LocaleID) {
  const auto langID = static_cast<std::uint16_t>(LocaleID & 0xFFFF);
  for (const TLocaleConventions& entry : kConventions) {
    if (entry.LangID == langID) return &entry;
  }
  // A separate pass, run only when no entry matches exactly; tested in the loop above, 0x0809
  // would already stop at 0x0409.
  for (const TLocaleConventions& entry : kConventions) {
    if (PrimaryLangId(entry.LangID) == PrimaryLangId(langID)) return &entry;
  }
  return nullptr;
}

}  // namespace

// Filled on the first call, which the language makes thread-safe for a local static. The reference
// stays valid when the engine's locales are freed.
const TSortTable& IdentitySortTable() {
  static const TSortTable table = [] {
    TSortTable identity{};
    for (int c = 0; c < 256; ++c) identity[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    return identity;
  }();
  return table;
}

TDataLocale::TDataLocale(TDataEngine* Engine, std::uint32_t LocaleID, std::string_view Name,
                         std::string_view Abbreviation)
    : Engine_(Engine), LocaleID_(LocaleID), Name_(Name), Abbreviation_(Abbreviation) {}

// The flag is set after the last position is written, so true means a complete table. Asking does
// not build it.
bool TDataLocale::SortTableBuilt() const { return SortTableBuilt_.load(); }

// Threads that arrive during the build wait in call_once until the table is full. If the build
// throws, the next call tries again. The reference is valid as long as this locale exists.
const TSortTable& TDataLocale::GetSortTable() const {
  std::call_once(SortTableOnce_, [this] {
    std::vector<TLocaleSortEntry> entries;
    entries.reserve(256 - kFirstSortedChar);
    for (int c = kFirstSortedChar; c < 256; ++c) {
      entries.push_back(TLocaleSortEntry{LocaleID_, static_cast<char>(c)});
    }
    // For locale 0 the entries stay in byte order, so position 31 + i receives character 31 + i
    // and the table is the identity.
    if (LocaleID_ != 0) {
      std::stable_sort(entries.begin(), entries.end(),
                       [](const TLocaleSortEntry& A, const TLocaleSortEntry& B) {
                         return CompareLocaleSortEntries(A, B) < 0;
                       });
    }
    for (int c = 0; c < kFirstSortedChar; ++c) {
      SortTable_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The cast brings back the byte value where char is signed: 0xE1 is held as -31 and stored
      // as 225.
      SortTable_[kFirstSortedChar + i] = static_cast<std::uint8_t>(entries[i].Ch);
    }
    SortTableBuilt_.store(true);
  });
  return SortTable_;
}

void TDataEngine::LoadLocales() {
  // The old locales go first, so references to their sort tables end here, and Locales_ stays
  // empty if building the new list throws.
  FreeLocales();
  std::vector<std::unique_ptr<TDataLocale>> list;
  for (const TLocaleInfo& info : KnownLocales()) {
    if (info.Abbreviation.empty()) continue;
    list.push_back(std::make_unique<TDataLocale>(this, info.LocaleID, info.Name, info.Abbreviation));
    if (info.LocaleID == kGermanGermany) {
      list.push_back(std::make_unique<TDataLocale>(this, kGermanPhoneBook,
                                                   "German (German Phone Book)", "DEP"));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& A, const auto& B) {
    return CompareLocaleNames(A->Name(), B->Name()) < 0;
  });
  // Inserted after the sort so that it stands first whatever the other names are;
  // GetLocaleSortTable relies on that place.
  list.insert(list.begin(), std::make_unique<TDataLocale>(this, 0, "ANSI Standard", "ANSI"));
  Locales_ = std::move(list);
}

// Destroys the locales from last to first, together with their sort tables.
void TDataEngine::FreeLocales() {
  while (!Locales_.empty()) Locales_.pop_back();
}

// Asks the built-in table and not Locales_, so the answer does not depend on LoadLocales.
bool TDataEngine::IsValidLocaleID(std::uint32_t LocaleID) const {
  return LocaleID == 0 || IsInstalledLocale(LocaleID);
}

// Searches the loaded list, so it is false for every name while the list is empty. Case does not
// count, accents do.
bool TDataEngine::LocaleExists(std::string_view Name) const {
  return std::any_of(Locales_.begin(), Locales_.end(), [Name](const auto& Locale) {
    return AnsiCompareTextShort(Locale->Name(), Name) == 0;
  });
}

// Answers 0 for "ANSI Standard" and for an unknown name alike; LocaleExists tells the two apart.
std::uint32_t TDataEngine::LocaleIDByName(std::string_view Name) const {
  for (const auto& locale : Locales_) {
    if (AnsiCompareTextShort(locale->Name(), Name) == 0) return locale->LocaleID();
  }
  return 0;
}

// The first request for a locale builds its table. An ID that is not listed gets the table of the
// front locale, which after LoadLocales is locale 0, and an empty list gives the shared identity
// table.
const TSortTable& TDataEngine::GetLocaleSortTable(std::uint32_t LocaleID) const {
  for (const auto& locale : Locales_) {
    if (locale->LocaleID() == LocaleID) return locale->GetSortTable();
  }
  return Locales_.empty() ? IdentitySortTable() : Locales_.front()->GetSortTable();
}

// For an ID other than 0 the result is put together in a local and moved into Settings last, so an
// exception on the way leaves the caller's settings as they were.
void TDataEngine::GetLocaleFormatSettings(std::uint32_t LocaleID, TFormatSettings& Settings) const {
  if (LocaleID == 0) {
    Settings = DefaultFormatSettings();
    return;
  }
  // What a locale without information gets.
  TFormatSettings result = DefaultFormatSettings();
  result.CurrencyString = "$";
  result.CurrencyFormat = 0;
  result.NegCurrFormat = 0;
  result.ThousandSeparator = ',';
  result.DecimalSeparator = '.';
  result.CurrencyDecimals = 0;
  result.DateSeparator = '/';
  result.ShortDateFormat = "M/d/yyyy";
  result.LongDateFormat = "dddd, MMMM dd, yyyy";
  result.TimeSeparator = ':';
  result.TimeAMString = "AM";
  result.TimePMString = "PM";
  bool leadingZero = false;
  bool twelveHour = true;

  if (const TLocaleConventions* entry = FindConventions(LocaleID)) {
    result.CurrencyString = entry->CurrencyString;
    result.CurrencyFormat = entry->CurrencyFormat;
    result.NegCurrFormat = entry->NegCurrFormat;
    result.ThousandSeparator = entry->ThousandSeparator;
    result.DecimalSeparator = entry->DecimalSeparator;
    result.CurrencyDecimals = entry->CurrencyDecimals;
    result.DateSeparator = entry->DateSeparator;
    result.ShortDateFormat = entry->ShortDateFormat;
    result.LongDateFormat = entry->LongDateFormat;
    result.TimeSeparator = entry->TimeSeparator;
    result.TimeAMString = entry->TimeAMString;
    result.TimePMString = entry->TimePMString;
    leadingZero = entry->HourLeadingZero;
    twelveHour = entry->TwelveHourClock;
    // Entries without names, such as 0x040C, keep the month and day names that came with
    // DefaultFormatSettings.
    if (entry->Names != nullptr) {
      for (std::size_t i = 0; i < 12; ++i) {
        result.ShortMonthNames[i] = entry->Names->ShortMonths[i];
        result.LongMonthNames[i] = entry->Names->LongMonths[i];
      }
      for (std::size_t i = 0; i < 7; ++i) {
        result.ShortDayNames[i] = entry->Names->ShortDays[i];
        result.LongDayNames[i] = entry->Names->LongDays[i];
      }
    }
  }
  // The time formats are derived from the two flags: 0x0415 gives "hh:mm" and "hh:mm:ss", 0x0409
  // gives "h:mm AMPM" and "h:mm:ss AMPM", and 0x0405, with both flags false, gives "h:mm" and
  // "h:mm:ss".
  const std::string hour = leadingZero ? "hh" : "h";
  const std::string suffix = twelveHour ? " AMPM" : "";
  result.ShortTimeFormat = hour + ":mm" + suffix;
  result.LongTimeFormat = hour + ":mm:ss" + suffix;
  Settings = std::move(result);
}

}  // namespace orvane
