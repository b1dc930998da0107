// Built-in locale data of the engine: the locales it knows (identifier, display
// name, abbreviation, ANSI code page) and the collation tables by which texts
// of a locale compare and change case.  The engine calls no system locale
// service; these tables are the whole of its locale knowledge.
//
// A collation table gives every byte of a single-byte code page a weight in
// three parts: a primary letter (or symbol, or digit) rank, an accent rank and
// a case rank (0 lower case or caseless, 1 upper case).  Order of primaries:
// symbols and control characters in byte order, then the digits, then the
// letters in alphabetical order, the locale's own letters right after the
// letter they build on.  Byte 0 is the terminator and never carries a weight.
//
// Tables:
// - Polish (cp1250): a ą b c ć d đ e ę f g h i j k l ł m n ń o ó p q r s ś ß
//   t u v w x y z ź ż.  The other accented letters of cp1250 (á, ä, č, ř, ...)
//   are accent variants of their base letter.
// - Central European generic (cp1250): the letters a..z; đ, ł and ß are letters
//   of their own after d, l and s; every other accented letter is an accent
//   variant of its base.  Serves every cp1250 locale except Polish (Czech,
//   Slovak, Hungarian, ... collate here without their own digraph rules).
// - Western generic (cp1252): a..z; æ after a, ð after d, ø and œ after o,
//   ß after s, þ after z; other accented letters are accent variants.  Serves
//   every cp1252 locale (the German phone-book order included) and every
//   locale identifier the engine does not know.
// - Basic: for the other code pages (Cyrillic, Greek, Baltic, Turkish, Hebrew,
//   Arabic, Vietnamese, Thai and the double-byte code pages): the ASCII
//   letters a..z with their case, and every byte above 127 a letter of its own
//   after z, in byte order, without case mapping.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

// The locale under which the engine compares texts "in the user's default
// locale" (file and table names, wildcard listings): Polish.
inline constexpr std::uint32_t kLocaleUserDefault = 0x0415;
inline constexpr std::uint32_t kLocalePolish = 0x0415;

enum class TCollationKind : std::uint8_t { Polish1250, Latin1250, Latin1252, Basic };

struct TCollationWeight {
  std::uint16_t Primary = 0;
  std::uint8_t Accent = 0;
  std::uint8_t Case = 0;
};

struct TCollationTable {
  TCollationKind Kind;
  std::array<TCollationWeight, 256> Weights;
  std::array<unsigned char, 256> Upper;
  std::array<unsigned char, 256> Lower;
};

struct TLocaleInfo {
  std::uint32_t LocaleID;
  std::string_view Name;
  std::string_view Abbreviation;
  std::uint16_t CodePage;
  TCollationKind Collation;
};

// The locales the engine offers, in no particular order (the engine object
// sorts them by name and puts "ANSI Standard", ID 0, first).  The German
// phone-book order (0x10407) is not listed: the engine object adds it beside
// German (Germany).
std::span<const TLocaleInfo> KnownLocales();

// The entry of LocaleID (its language and sort identifier as given), or
// nullptr.  0x10407 is found as German (Germany)'s phone-book variant.
const TLocaleInfo* FindLocaleInfo(std::uint32_t LocaleID);

// The collation table of a locale; unknown identifiers get the Western table.
// Must not be called for locale 0, which compares plain bytes.
const TCollationTable& CollationTableOf(std::uint32_t LocaleID);
const TCollationTable& CollationTable(TCollationKind Kind);

// True when C starts a two-byte character in the locale's code page (only the
// double-byte code pages 932, 936, 949 and 950 have lead bytes).
bool IsLeadByte(std::uint32_t LocaleID, unsigned char C);

}  // namespace orvane
