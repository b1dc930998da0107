/*
 * Holds the locale list and builds the collation tables from compact letter lists. A locale
 * identifier leads through FindLocaleInfo to a TLocaleInfo, whose collation kind selects one of
 * four tables made by BuildTable. Two of the tables share the cp1250 letter list and differ in
 * which letters rank as letters of their own. The tables are built together on the first request
 * and not changed afterwards, so the references and pointers handed out stay valid while the
 * program runs.
 */
#include "dbengine/core/collation_tables.h"

#include <iterator>
#include <vector>

namespace orvane {

namespace {

// Accent ranks: they order accent variants of one letter when accents count.
enum TAccent : std::uint8_t {
  // The enumerator values are copied into the Accent weights, so changing their order changes the
  // order of accent variants. Rank 0 is the plain letter.
  kNone = 0,
  kAcute,
  kGrave,
  kCircumflex,
  kTilde,
  kDiaeresis,
  kRing,
  kBreve,
  kCaron,
  kCedilla,
  kOgonek,
  kDotAbove,
  kDoubleAcute,
  // The letters with this rank or a later one are own letters in each table that uses them, so
  // BuildTable does not copy these ranks into a weight.
  kStroke,
  kLigature,
  kSharp,
  kThorn,
};

// A letter of a code page beyond ASCII: its upper- and lower-case bytes (0 when
// the letter has no such form), the letter it builds on and its accent.
struct TLetter {
  unsigned char UpperByte;
  unsigned char LowerByte;
  // Must be a lower-case ASCII letter: BuildTable matches it against 'a' to 'z', and a letter with
  // any other base would get no primary weight.
  char Base;
  TAccent Accent;
};

// Serves both the Polish and the generic Central European table; a letter's accent rank takes
// effect only in a table that does not list it as an own letter.
constexpr TLetter kLetters1250[] = {
    {0x8A, 0x9A, 's', kCaron},       {0x8C, 0x9C, 's', kAcute},      {0x8D, 0x9D, 't', kCaron},
    {0x8E, 0x9E, 'z', kCaron},       {0x8F, 0x9F, 'z', kAcute},      {0xA3, 0xB3, 'l', kStroke},
    {0xA5, 0xB9, 'a', kOgonek},      {0xAA, 0xBA, 's', kCedilla},    {0xAF, 0xBF, 'z', kDotAbove},
    {0xBC, 0xBE, 'l', kCaron},       {0xC0, 0xE0, 'r', kAcute},      {0xC1, 0xE1, 'a', kAcute},
    {0xC2, 0xE2, 'a', kCircumflex},  {0xC3, 0xE3, 'a', kBreve},      {0xC4, 0xE4, 'a', kDiaeresis},
    {0xC5, 0xE5, 'l', kAcute},       {0xC6, 0xE6, 'c', kAcute},      {0xC7, 0xE7, 'c', kCedilla},
    {0xC8, 0xE8, 'c', kCaron},       {0xC9, 0xE9, 'e', kAcute},      {0xCA, 0xEA, 'e', kOgonek},
    {0xCB, 0xEB, 'e', kDiaeresis},   {0xCC, 0xEC, 'e', kCaron},      {0xCD, 0xED, 'i', kAcute},
    {0xCE, 0xEE, 'i', kCircumflex},  {0xCF, 0xEF, 'd', kCaron},      {0xD0, 0xF0, 'd', kStroke},
    {0xD1, 0xF1, 'n', kAcute},       {0xD2, 0xF2, 'n', kCaron},      {0xD3, 0xF3, 'o', kAcute},
    {0xD4, 0xF4, 'o', kCircumflex},  {0xD5, 0xF5, 'o', kDoubleAcute}, {0xD6, 0xF6, 'o', kDiaeresis},
    {0xD8, 0xF8, 'r', kCaron},       {0xD9, 0xF9, 'u', kRing},       {0xDA, 0xFA, 'u', kAcute},
    {0xDB, 0xFB, 'u', kDoubleAcute}, {0xDC, 0xFC, 'u', kDiaeresis},  {0xDD, 0xFD, 'y', kAcute},
    {0xDE, 0xFE, 't', kCedilla},     {0x00, 0xDF, 's', kSharp},
};

constexpr TLetter kLetters1252[] = {
    {0x8A, 0x9A, 's', kCaron},      {0x8C, 0x9C, 'o', kLigature},   {0x8E, 0x9E, 'z', kCaron},
    {0x9F, 0xFF, 'y', kDiaeresis},  {0xC0, 0xE0, 'a', kGrave},      {0xC1, 0xE1, 'a', kAcute},
    {0xC2, 0xE2, 'a', kCircumflex}, {0xC3, 0xE3, 'a', kTilde},      {0xC4, 0xE4, 'a', kDiaeresis},
    {0xC5, 0xE5, 'a', kRing},       {0xC6, 0xE6, 'a', kLigature},   {0xC7, 0xE7, 'c', kCedilla},
    {0xC8, 0xE8, 'e', kGrave},      {0xC9, 0xE9, 'e', kAcute},      {0xCA, 0xEA, 'e', kCircumflex},
    {0xCB, 0xEB, 'e', kDiaeresis},  {0xCC, 0xEC, 'i', kGrave},      {0xCD, 0xED, 'i', kAcute},
    {0xCE, 0xEE, 'i', kCircumflex}, {0xCF, 0xEF, 'i', kDiaeresis},  {0xD0, 0xF0, 'd', kStroke},
    {0xD1, 0xF1, 'n', kTilde},      {0xD2, 0xF2, 'o', kGrave},      {0xD3, 0xF3, 'o', kAcute},
    {0xD4, 0xF4, 'o', kCircumflex}, {0xD5, 0xF5, 'o', kTilde},      {0xD6, 0xF6, 'o', kDiaeresis},
    {0xD8, 0xF8, 'o', kStroke},     {0xD9, 0xF9, 'u', kGrave},      {0xDA, 0xFA, 'u', kAcute},
    {0xDB, 0xFB, 'u', kCircumflex}, {0xDC, 0xFC, 'u', kDiaeresis},  {0xDD, 0xFD, 'y', kAcute},
    {0xDE, 0xFE, 'z', kThorn},      {0x00, 0xDF, 's', kSharp},
};

// Letters of their own (by their lower-case byte), in alphabetical order; each
// follows the letter it builds on and the own letters listed before it.
constexpr unsigned char kOwnLettersPolish[] = {0xB9, 0xE6, 0xF0, 0xEA, 0xB3, 0xF1,
                                               0xF3, 0x9C, 0xDF, 0x9F, 0xBF};
constexpr unsigned char kOwnLetters1250[] = {0xF0, 0xB3, 0xDF};
// Order matters only between letters with the same base: ø (0xF8) stands before œ (0x9C) and so
// gets the lower primary after o.
constexpr unsigned char kOwnLetters1252[] = {0xE6, 0xF0, 0xF8, 0x9C, 0xDF, 0xFE};

// Works in two stages. First it fills the case maps and sorts the bytes into symbols, digits and
// letters; then it hands out primaries from one rising counter, so the order of the loops below is
// the collation order. OwnLetters must hold lower-case bytes that also occur in Letters, since
// their base and their upper-case partner are looked up from there.
TCollationTable BuildTable(TCollationKind Kind, std::span<const TLetter> Letters,
                           std::span<const unsigned char> OwnLetters) {
  TCollationTable Table{};
  Table.Kind = Kind;
  for (int B = 0; B < 256; ++B) {
    // Bytes start out mapping to themselves, so symbols, digits and letters without a partner pass
    // through a case change as they are.
    Table.Upper[B] = static_cast<unsigned char>(B);
    Table.Lower[B] = static_cast<unsigned char>(B);
  }
  // Byte classes: 0 symbol, 1 digit, 2 letter.
  std::array<std::uint8_t, 256> Class{};
  std::array<char, 256> Base{};
  std::array<TAccent, 256> Accent{};
  for (int B = 'a'; B <= 'z'; ++B) {
    const int U = B - 'a' + 'A';
    Class[B] = Class[U] = 2;
    Base[B] = Base[U] = static_cast<char>(B);
    Table.Weights[U].Case = 1;
    Table.Upper[B] = static_cast<unsigned char>(U);
    Table.Lower[U] = static_cast<unsigned char>(B);
  }
  for (int B = '0'; B <= '9'; ++B) Class[B] = 1;
  for (const TLetter& L : Letters) {
    for (unsigned char B : {L.UpperByte, L.LowerByte}) {
      // 0 stands for a missing form here; byte 0 itself is the terminator and must not become a
      // letter.
      if (B == 0) continue;
      Class[B] = 2;
      Base[B] = L.Base;
      Accent[B] = L.Accent;
    }
    // ß has no upper-case byte. Without this test its upper case would become byte 0, the
    // terminator, and byte 0 would get ß as its lower case.
    if (L.UpperByte != 0) {
      Table.Weights[L.UpperByte].Case = 1;
      Table.Upper[L.LowerByte] = L.UpperByte;
      Table.Lower[L.UpperByte] = L.LowerByte;
    }
  }
  std::array<bool, 256> Own{};
  for (unsigned char B : OwnLetters) {
    Own[B] = true;
    // Upper maps a letter without an upper-case form to itself, so for ß this marks the same byte
    // again.
    Own[Table.Upper[B]] = true;
  }

  // Starts at 1 because primary 0 is left to the terminator. In the Basic table the 65 ASCII
  // symbols and control characters take 1 to 65, the digits 66 to 75, the letters 76 to 101 and
  // the bytes from 0x80 on 102 to 229.
  std::uint16_t Next = 1;
  // Bytes above 127 that no letter entry names rank among the symbols, except in the Basic table,
  // where they are held back to follow z.
  for (int B = 1; B < 256; ++B)
    if (Class[B] == 0 && !(Kind == TCollationKind::Basic && B >= 0x80)) Table.Weights[B].Primary = Next++;
  for (int B = '0'; B <= '9'; ++B) Table.Weights[B].Primary = Next++;
  for (char Letter = 'a'; Letter <= 'z'; ++Letter) {
    const std::uint16_t LetterPrimary = Next++;
    for (int B = 1; B < 256; ++B) {
      // The base letter, its upper case and its accent variants share one primary and differ in
      // Accent and Case. Own letters are left out here, or they would be taken for variants.
      if (Class[B] == 2 && Base[B] == Letter && !Own[B]) {
        Table.Weights[B].Primary = LetterPrimary;
        Table.Weights[B].Accent = Accent[B];
      }
    }
    // Own letters take the next primaries in list order, with both cases sharing one. In the
    // Polish table ą therefore falls between a and b, while the generic cp1250 table keeps it as
    // an accent variant of a.
    for (unsigned char B : OwnLetters) {
      if (Base[B] != Letter) continue;
      const std::uint16_t OwnPrimary = Next++;
      Table.Weights[B].Primary = OwnPrimary;
      Table.Weights[Table.Upper[B]].Primary = OwnPrimary;
    }
  }
  // Each byte gets a primary of its own here, and no accent or case weight, since the Basic table
  // has no letter list for these code pages.
  if (Kind == TCollationKind::Basic)
    for (int B = 0x80; B < 256; ++B) Table.Weights[B].Primary = Next++;
  return Table;
}

constexpr TLocaleInfo kLocales[] = {
    {0x0415, "Polish", "PLK", 1250, TCollationKind::Polish1250},
    {0x0405, "Czech", "CSY", 1250, TCollationKind::Latin1250},
    {0x041B, "Slovak", "SKY", 1250, TCollationKind::Latin1250},
    {0x040E, "Hungarian", "HUN", 1250, TCollationKind::Latin1250},
    {0x041A, "Croatian", "HRV", 1250, TCollationKind::Latin1250},
    {0x0424, "Slovenian", "SLV", 1250, TCollationKind::Latin1250},
    {0x0418, "Romanian", "ROM", 1250, TCollationKind::Latin1250},
    {0x041C, "Albanian", "SQI", 1250, TCollationKind::Latin1250},
    {0x081A, "Serbian (Latin)", "SRL", 1250, TCollationKind::Latin1250},
    {0x0409, "English (United States)", "ENU", 1252, TCollationKind::Latin1252},
    {0x0809, "English (United Kingdom)", "ENG", 1252, TCollationKind::Latin1252},
    {0x0407, "German (Germany)", "DEU", 1252, TCollationKind::Latin1252},
    {0x0C07, "German (Austria)", "DEA", 1252, TCollationKind::Latin1252},
    {0x0807, "German (Switzerland)", "DES", 1252, TCollationKind::Latin1252},
    {0x040C, "French (France)", "FRA", 1252, TCollationKind::Latin1252},
    {0x0410, "Italian (Italy)", "ITA", 1252, TCollationKind::Latin1252},
    {0x0C0A, "Spanish (Spain)", "ESN", 1252, TCollationKind::Latin1252},
    {0x0413, "Dutch (Netherlands)", "NLD", 1252, TCollationKind::Latin1252},
    {0x0416, "Portuguese (Brazil)", "PTB", 1252, TCollationKind::Latin1252},
    {0x0816, "Portuguese (Portugal)", "PTG", 1252, TCollationKind::Latin1252},
    {0x041D, "Swedish", "SVE", 1252, TCollationKind::Latin1252},
    {0x0414, "Norwegian (Bokmal)", "NOR", 1252, TCollationKind::Latin1252},
    {0x0406, "Danish", "DAN", 1252, TCollationKind::Latin1252},
    {0x040B, "Finnish", "FIN", 1252, TCollationKind::Latin1252},
    {0x040F, "Icelandic", "ISL", 1252, TCollationKind::Latin1252},
    {0x0403, "Catalan", "CAT", 1252, TCollationKind::Latin1252},
    {0x0419, "Russian", "RUS", 1251, TCollationKind::Basic},
    {0x0422, "Ukrainian", "UKR", 1251, TCollationKind::Basic},
    {0x0402, "Bulgarian", "BGR", 1251, TCollationKind::Basic},
    {0x0423, "Belarusian", "BEL", 1251, TCollationKind::Basic},
    {0x0C1A, "Serbian (Cyrillic)", "SRB", 1251, TCollationKind::Basic},
    {0x042F, "FYRO Macedonian", "MKI", 1251, TCollationKind::Basic},
    {0x0408, "Greek", "ELL", 1253, TCollationKind::Basic},
    {0x041F, "Turkish", "TRK", 1254, TCollationKind::Basic},
    {0x040D, "Hebrew", "HEB", 1255, TCollationKind::Basic},
    {0x0401, "Arabic (Saudi Arabia)", "ARA", 1256, TCollationKind::Basic},
    {0x0427, "Lithuanian", "LTH", 1257, TCollationKind::Basic},
    {0x0426, "Latvian", "LVI", 1257, TCollationKind::Basic},
    {0x0425, "Estonian", "ETI", 1257, TCollationKind::Basic},
    {0x042A, "Vietnamese", "VIT", 1258, TCollationKind::Basic},
    {0x041E, "Thai", "THA", 874, TCollationKind::Basic},
    {0x0411, "Japanese", "JPN", 932, TCollationKind::Basic},
    {0x0804, "Chinese (PRC)", "CHS", 936, TCollationKind::Basic},
    {0x0412, "Korean", "KOR", 949, TCollationKind::Basic},
    {0x0404, "Chinese (Taiwan)", "CHT", 950, TCollationKind::Basic},
};

// Kept apart from kLocales so that KnownLocales does not list it, while FindLocaleInfo still finds
// it. It shares the Western table with the other German entries.
constexpr TLocaleInfo kGermanPhoneBook = {0x10407, "German (German Phone Book)", "DEP", 1252,
                                          TCollationKind::Latin1252};

}  // namespace

std::span<const TLocaleInfo> KnownLocales() { return kLocales; }

// Compares the whole identifier, so a known language with a different sort or region part is not
// found. The result points into static data and must not be freed.
const TLocaleInfo* FindLocaleInfo(std::uint32_t LocaleID) {
  if (LocaleID == kGermanPhoneBook.LocaleID) return &kGermanPhoneBook;
  for (const TLocaleInfo& Info : kLocales)
    if (Info.LocaleID == LocaleID) return &Info;
  return nullptr;
}

// The first call builds all four tables, whichever kind it asks for; later calls just pick a
// reference.
const TCollationTable& CollationTable(TCollationKind Kind) {
  // Built once, thread-safely, on first use.
  static const TCollationTable Polish =
      BuildTable(TCollationKind::Polish1250, kLetters1250, kOwnLettersPolish);
  static const TCollationTable Latin1250 =
      BuildTable(TCollationKind::Latin1250, kLetters1250, kOwnLetters1250);
  static const TCollationTable Latin1252 =
      BuildTable(TCollationKind::Latin1252, kLetters1252, kOwnLetters1252);
  // With no letter lists, only the ASCII letters get case maps and shared primaries.
  static const TCollationTable Basic = BuildTable(TCollationKind::Basic, {}, {});
  switch (Kind) {
    case TCollationKind::Polish1250: return Polish;
    case TCollationKind::Latin1250: return Latin1250;
    case TCollationKind::Latin1252: return Latin1252;
    // Leaves the switch for the return below, which also covers a value outside the enumeration.
    case TCollationKind::Basic: break;
  }
  return Basic;
}

// An identifier that is not found falls back to the Western table, so callers get a usable table
// without checking for null.
const TCollationTable& CollationTableOf(std::uint32_t LocaleID) {
  const TLocaleInfo* Info = FindLocaleInfo(LocaleID);
  return CollationTable(Info != nullptr ? Info->Collation : TCollationKind::Latin1252);
}

bool IsLeadByte(std::uint32_t LocaleID, unsigned char C) {
  const TLocaleInfo* Info = FindLocaleInfo(LocaleID);
  // An unknown locale counts as single-byte, in keeping with the cp1252 table that
  // CollationTableOf gives it.
  if (Info == nullptr) return false;
  switch (Info->CodePage) {
    // Code page 932 has two lead-byte ranges; the bytes 0xA0 to 0xDF between them are not lead
    // bytes, so 0xB1 gives false.
    case 932: return (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC);
    case 936:
    case 949:
    case 950: return C >= 0x81 && C <= 0xFE;
    default: return false;
  }
}

}  // namespace orvane
