// The engine's locale list, sort tables and per-locale format settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "dbengine/core/collation_tables.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/locale_compare.h"
#include "dbengine/core/ordering_functions.h"

namespace orvane {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own engine, its
// locales freshly loaded. The test of the first concurrent use depends on this: it needs a sort
// table that nobody has asked for yet.
class LocalesTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine.LoadLocales(); }
  TDataEngine Engine;
};

TEST_F(LocalesTest, ListStartsWithAnsiStandardThenSortedByName) {
  const auto& locales = Engine.Locales();
  // Asserted and not just expected, because the lines below index into the list.
  ASSERT_GT(locales.size(), 2u);
  EXPECT_EQ(locales[0]->LocaleID(), 0u);
  EXPECT_EQ(locales[0]->Name(), "ANSI Standard");
  EXPECT_EQ(locales[0]->Abbreviation(), "ANSI");
  EXPECT_EQ(locales.size(), KnownLocales().size() + 2);  // ANSI and the phone book
  // Starts at 2, so the first pair is positions 1 and 2: the ANSI entry at 0 is fixed in front and
  // stands outside the order by name.
  for (std::size_t i = 2; i < locales.size(); ++i) {
    EXPECT_LE(CompareLocaleNames(locales[i - 1]->Name(), locales[i]->Name()), 0)
        << locales[i - 1]->Name() << " / " << locales[i]->Name();
  }
  std::set<std::uint32_t> ids;
  for (const auto& locale : locales) {
    EXPECT_TRUE(ids.insert(locale->LocaleID()).second) << locale->Name();
    EXPECT_FALSE(locale->Abbreviation().empty());
    EXPECT_EQ(locale->Engine(), &Engine);
  }

  Engine.LoadLocales();  // a second load replaces the list
  EXPECT_EQ(Engine.Locales().size(), locales.size());
}

TEST_F(LocalesTest, GermanPhoneBookStandsBesideGermany) {
  // 0x10407 is German (0x0407) with 1 in the high word, which selects the other sort order.
  EXPECT_EQ(Engine.LocaleIDByName("German (German Phone Book)"), 0x10407u);
  const auto& locales = Engine.Locales();
  const auto it = std::find_if(locales.begin(), locales.end(),
                               [](const auto& L) { return L->LocaleID() == 0x10407u; });
  // Must stop the test here, as the next line dereferences the iterator.
  ASSERT_NE(it, locales.end());
  EXPECT_EQ((*it)->Abbreviation(), "DEP");
  EXPECT_TRUE(Engine.IsValidLocaleID(0x10407));
}

TEST_F(LocalesTest, LookupByNameIgnoresCase) {
  EXPECT_EQ(Engine.LocaleIDByName("polish"), 0x0415u);
  EXPECT_EQ(Engine.LocaleIDByName("ENGLISH (UNITED STATES)"), 0x0409u);
  EXPECT_EQ(Engine.LocaleIDByName("ansi standard"), 0u);
  // An unknown name gives 0, the same as "ansi standard" does. The number alone cannot tell the
  // two apart; LocaleExists can.
  EXPECT_EQ(Engine.LocaleIDByName("Klingon"), 0u);
  EXPECT_TRUE(Engine.LocaleExists("pOLISH"));
  EXPECT_FALSE(Engine.LocaleExists("Klingon"));
}

TEST_F(LocalesTest, ValidLocaleIds) {
  EXPECT_TRUE(Engine.IsValidLocaleID(0));
  EXPECT_TRUE(Engine.IsValidLocaleID(0x0415));
  EXPECT_TRUE(Engine.IsValidLocaleID(0x0407));
  EXPECT_FALSE(Engine.IsValidLocaleID(0x7777));
  EXPECT_FALSE(Engine.IsValidLocaleID(0xFFFFFFFF));
}

TEST_F(LocalesTest, AnsiAndUnknownLocalesSortByteOrder) {
  EXPECT_EQ(Engine.GetLocaleSortTable(0), IdentitySortTable());
  // An identifier that is not in the list falls back to byte order and does not fail.
  EXPECT_EQ(Engine.GetLocaleSortTable(0x7777), IdentitySortTable());
  for (int c = 0; c < 256; ++c) EXPECT_EQ(IdentitySortTable()[static_cast<std::size_t>(c)], c);

  TDataEngine empty;  // no locales loaded
  // Even Polish gets the identity table here: the table is found through the loaded list, which is
  // empty.
  EXPECT_EQ(empty.GetLocaleSortTable(0x0415), IdentitySortTable());
}

// Checks a locale's table against the locale's own character comparison.
void ExpectCollationOrder(std::uint32_t LocaleID, const TSortTable& Table) {
  // Counts how often each byte value occurs. 256 values counted exactly once mean that none is
  // missing or doubled, so sorting by the table cannot merge two characters.
  std::vector<int> seen(256, 0);
  for (int c : Table) ++seen[static_cast<std::size_t>(c)];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256) << "not a permutation";
  // The control characters 0 to 30 keep their own positions; the collated part begins at position
  // 31.
  for (int c = 0; c <= 30; ++c) EXPECT_EQ(Table[static_cast<std::size_t>(c)], c);
  // Begins with the pair 31 and 32, the first two collated positions. Neighbours may compare
  // equal, as accented variants do in some locales, hence LE and not LT.
  for (std::size_t i = 32; i < 256; ++i) {
    EXPECT_LE(LocaleCompareChar(LocaleID, static_cast<char>(Table[i - 1]), static_cast<char>(Table[i])), 0)
        << "positions " << i - 1 << " and " << i;
  }
  // The last position must hold a character that no other from 31 up exceeds, which also catches
  // an order that is right between neighbours only.
  for (int c = 31; c < 256; ++c) {
    EXPECT_GE(LocaleCompareChar(LocaleID, static_cast<char>(Table[255]), static_cast<char>(c)), 0);
  }
}

TEST_F(LocalesTest, SortTablesFollowTheLocaleCollation) {
  for (std::uint32_t id : {0x0415u, 0x0409u, 0x0405u, 0x0419u, 0x10407u}) {
    SCOPED_TRACE(id);
    ExpectCollationOrder(id, Engine.GetLocaleSortTable(id));
  }
  // Polish: a < ą (0xB9) < b, l < ł (0xB3) < m.
  const TSortTable& polish = Engine.GetLocaleSortTable(0x0415);
  // The table lists characters by position, so the rank of a character is found by searching for
  // its value.
  const auto position = [&polish](unsigned char c) {
    return std::find(polish.begin(), polish.end(), c) - polish.begin();
  };
  EXPECT_LT(position('a'), position(0xB9));
  EXPECT_LT(position(0xB9), position('b'));
  EXPECT_LT(position('l'), position(0xB3));
  EXPECT_LT(position(0xB3), position('m'));
}

TEST_F(LocalesTest, SortTableIsBuiltOnceUnderConcurrentFirstUse) {
  const auto& locales = Engine.Locales();
  const auto it = std::find_if(locales.begin(), locales.end(),
                               [](const auto& L) { return L->LocaleID() == 0x0415u; });
  ASSERT_NE(it, locales.end());
  const TDataLocale& polish = **it;
  // Makes sure the threads below really meet a table that is not built yet; otherwise the test
  // would only show concurrent reading.
  EXPECT_FALSE(polish.SortTableBuilt());
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<TSortTable> copies(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // i is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&polish, &copies, i] { copies[i] = polish.GetSortTable(); });
  }
  // The copies may be read only after the joins, which make the writes of the threads visible
  // here.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(polish.SortTableBuilt());
  for (const TSortTable& copy : copies) EXPECT_EQ(copy, copies.front());
  // Equal copies alone would also come out if each thread got the byte-order fallback; this rules
  // that out.
  EXPECT_NE(copies.front(), IdentitySortTable());
}

TEST_F(LocalesTest, AnsiFormatSettingsAreFixed) {
  TFormatSettings settings;
  // Wrong values are put in first to show that the call overwrites what the caller's record held.
  settings.DecimalSeparator = '#';
  settings.ShortDateFormat = "garbage";
  Engine.GetLocaleFormatSettings(0, settings);
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(settings.DecimalSeparator, '.');
  EXPECT_EQ(settings.ThousandSeparator, ',');
  EXPECT_EQ(settings.DateSeparator, '-');
  EXPECT_EQ(settings.CurrencyString, "");
  EXPECT_EQ(settings.CurrencyDecimals, 2);
  EXPECT_EQ(settings.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(settings.LongTimeFormat, "hh:mm:ss");
  // Names count from 0, with January first among the months and Sunday first among the days.
  EXPECT_EQ(settings.ShortMonthNames[0], "Jan");
  EXPECT_EQ(settings.LongMonthNames[11], "December");
  EXPECT_EQ(settings.ShortDayNames[0], "Sun");
  EXPECT_EQ(settings.LongDayNames[6], "Saturday");
}

// One row of expected settings. The texts are bytes in the code page of the locale, so they are
// compared without conversion.
struct TFormatCase {
  std::uint32_t LocaleID;
  char Decimal;
  char DateSeparator;
  const char* ShortDate;
  const char* LongTime;
  const char* Currency;
  const char* FirstLongMonth;
};

TEST_F(LocalesTest, LocaleFormatSettings) {
  // The same sign can have different bytes per code page: \xB3, \xF1 and \xE8 are ł, ń and č in
  // cp1250, while \x80 and \xA3 are the euro and pound signs in cp1252.
  const TFormatCase cases[] = {
      // Polish: 24-hour clock with leading zeros, names in cp1250.
      {0x0415, ',', '-', "yyyy-MM-dd", "hh:mm:ss", "z\xB3", "stycze\xF1"},
      // US English: 12-hour clock without leading zeros.
      {0x0409, '.', '/', "M/d/yyyy", "h:mm:ss AMPM", "$", "January"},
      {0x0809, '.', '/', "dd/MM/yyyy", "hh:mm:ss", "\xA3", "January"},
      // Czech: 24-hour clock without leading zeros.
      {0x0405, ',', '.', "d.M.yyyy", "h:mm:ss", "K\xE8", "January"},
      {0x0407, ',', '.', "dd.MM.yyyy", "hh:mm:ss", "\x80", "Januar"},
      // The phone-book order and Austria take German conventions.
      {0x10407, ',', '.', "dd.MM.yyyy", "hh:mm:ss", "\x80", "Januar"},
      {0x0C07, ',', '.', "dd.MM.yyyy", "hh:mm:ss", "\x80", "Januar"},
      // No information: the general defaults.
      {0x7777, '.', '/', "M/d/yyyy", "h:mm:ss AMPM", "$", "January"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.LocaleID);
    TFormatSettings settings;
    Engine.GetLocaleFormatSettings(c.LocaleID, settings);
    EXPECT_EQ(settings.DecimalSeparator, c.Decimal);
    EXPECT_EQ(settings.DateSeparator, c.DateSeparator);
    EXPECT_EQ(settings.ShortDateFormat, c.ShortDate);
    EXPECT_EQ(settings.LongTimeFormat, c.LongTime);
    EXPECT_EQ(settings.CurrencyString, c.Currency);
    EXPECT_EQ(settings.LongMonthNames[0], c.FirstLongMonth);
    // The short time format is the long one without the seconds.
    std::string expectedShort = settings.LongTimeFormat;
    // Removes the three characters ":ss" wherever they stand: "h:mm:ss AMPM" becomes "h:mm AMPM".
    // Each row's long format has to contain them, since erase throws when find gives npos.
    expectedShort.erase(expectedShort.find(":ss"), 3);
    EXPECT_EQ(settings.ShortTimeFormat, expectedShort);
  }
  TFormatSettings unknown;
  Engine.GetLocaleFormatSettings(0x7777, unknown);
  // Locale 0 has 2 currency decimals, so the 0 here shows that an unknown locale does not take the
  // ANSI settings, although it does take the ANSI sort table.
  EXPECT_EQ(unknown.CurrencyDecimals, 0);
  EXPECT_EQ(unknown.LongDateFormat, "dddd, MMMM dd, yyyy");
}

TEST_F(LocalesTest, PolishNamesAreInCodePage1250) {
  TFormatSettings settings;
  Engine.GetLocaleFormatSettings(0x0415, settings);
  // The literals are split after the escape where a hex digit follows, such as the d here and the
  // e in the next name; unsplit, it would become part of the escape.
  EXPECT_EQ(settings.LongMonthNames[9], "pa\x9F" "dziernik");
  EXPECT_EQ(settings.LongDayNames[1], "poniedzia\xB3" "ek");
  // Sunday is index 0, so index 3 is Wednesday.
  EXPECT_EQ(settings.LongDayNames[3], "\x9C" "roda");
  EXPECT_EQ(settings.ShortDayNames[3], "\x8C" "r");
  // 0xA0 is the no-break space, not the ordinary space 0x20.
  EXPECT_EQ(settings.ThousandSeparator, '\xA0');
}

// Settings of different locales are separate records: filling one never
// changes another, nor the engine's defaults, even from many threads at once.
TEST_F(LocalesTest, FormatSettingsAreNeverProcessWide) {
  std::vector<std::thread> threads;
  // One element per thread, allocated before the threads start, so the threads never write to the
  // same place.
  std::vector<char> decimals(16, 0);
  for (std::size_t i = 0; i < decimals.size(); ++i) {
    threads.emplace_back([this, &decimals, i] {
      TFormatSettings settings;
      for (int r = 0; r < 200; ++r) {
        // Even threads ask for Polish and odd ones for US English, whose decimal separators
        // differ; a record shared between threads would soon show the wrong one.
        Engine.GetLocaleFormatSettings(i % 2 == 0 ? 0x0415 : 0x0409, settings);
        // Leaving the loop keeps the wrong separator in settings, so it is stored below and fails
        // the check after the joins. The last round is stored unchecked and judged there as well.
        if (settings.DecimalSeparator != (i % 2 == 0 ? ',' : '.')) break;
      }
      decimals[i] = settings.DecimalSeparator;
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < decimals.size(); ++i) EXPECT_EQ(decimals[i], i % 2 == 0 ? ',' : '.');
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, '.');
  // This date format differs from both the Polish and the US one, so defaults overwritten by
  // either would be noticed.
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "yyyy-mm-dd");
}

}  // namespace
}  // namespace orvane
