// The message table: completeness, exact texts (Polish letters included), the
// Windows-1250 form and safe formatting.
#include "foundation/message_table.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "foundation/message_format.h"
#include "foundation/named_charset.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

// The count can be checked by hand: 63951 to 64287 spans 337 numbers, the seven gaps leave 330,
// and the seven low identifiers from 63920 to 63938 bring it back to 337. A text added or dropped
// must change this number together with the gap or low-identifier lists below.
TEST(MessageTable, HoldsEveryIdentifierOnce) {
  const QList<int> ids = MessageIds();
  EXPECT_EQ(ids.size(), 337);  // 336 program texts and the file routines' one
  // The set collapses duplicates, so equal sizes mean that no identifier is listed twice.
  const QSet<int> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (int id : ids) {
    EXPECT_TRUE(HasMessage(id)) << id;
    EXPECT_FALSE(MessageText(id).isEmpty()) << id;
  }
  // Contiguous ranges, with the known gaps.
  for (int id = 63951; id <= 64287; ++id) {
    const bool gap = id == 64119 || id == 64256 || id == 64272 || id == 64273 || id == 64274 || id == 64275 ||
                     id == 64276;
    EXPECT_EQ(HasMessage(id), !gap) << id;
  }
  for (int id : {63920, 63921, 63922, 63923, 63936, 63937, 63938}) EXPECT_TRUE(HasMessage(id)) << id;
  EXPECT_FALSE(HasMessage(0));
  EXPECT_FALSE(HasMessage(64288));
  // An unknown identifier yields an empty text in both forms instead of an error. 64119 is one of
  // the gaps, and -1 shows that a negative number is handled too.
  EXPECT_TRUE(MessageText(64119).isEmpty());
  EXPECT_TRUE(MessageText1250(-1).isEmpty());
}

TEST(MessageTable, SpotChecksOfExactTexts) {
  // The comparison is exact, so the trailing blank of 64224 and the \n\r order in 64254 count as
  // part of the text. 63951 and 64066 hold the same words: identifiers are unique, texts need not
  // be.
  const std::pair<int, const char*> cases[] = {
      {64277, "Velmo Courier : Wyłączony"},
      {64260, "&Nie pytaj się następnym razem"},
      {64224, "Folder przechowywania danych musi się znajdowac na dysku "},
      {64250, "Niepoprawne hasło dostępu."},
      {64120, "Żadna drukarka nie została zainstalowana."},
      {63973, "Numer NIP został wpisany niepoprawnie!"},
      {63974, "Numer PESEL został wpisany niepoprawnie!"},
      {64066, "Łączenie..."},
      {63951, "Łączenie..."},
      {64091, "Załącznik"},
      {64174, "CSV (*.csv)|*.csv"},
      {63923, "Kopiowanie"},
      {64254, "Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)"},
      {64123, "Tekst oryginalnej wiadomości:\nOd: %s\nDo: %s\nDW: %s\nTemat: %s\nData: %s\n"},
      {64185, "<A href=\"%s\">%s</A>"},
      {64178,
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><META http-equiv=Content-Type "
       "content=\"text/html; charset=%s\"></HEAD><BODY><div><font face=\"Arial\" size=2>&nbsp</font></div></BODY></HTML>"},
      {64109,
       "<HTML><BODY><TABLE width=100% height=100%><TD align=center><B>Ładowanie...<B></TD></TABLE></BODY></HTML>"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(MessageText(id), QString::fromUtf8(text)) << id;
}

TEST(MessageTable, HtmlPagesStartWithTheStrictDoctype) {
  // 64178 is absent from the loop below because its page carries the Transitional doctype, as the
  // spot checks above show.
  const QString doctype =
      QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">");
  for (int id : {64176, 64177, 64179, 64180}) {
    const QString text = MessageText(id);
    EXPECT_TRUE(text.startsWith(doctype + QStringLiteral("<HTML><META HTTP-EQUIV="))) << id;
    EXPECT_TRUE(text.endsWith(QStringLiteral("</FONT></BODY></HTML>"))) << id;
  }
  EXPECT_TRUE(MessageText(64237).endsWith(QStringLiteral("który jest dostępny na https://www.velmo.example/")));
  EXPECT_TRUE(MessageText(64169).endsWith(QStringLiteral("który jest dostępny na https://www.velmo.example/")));
}

TEST(MessageTable, EveryTextHasAWindows1250Form) {
  const auto cp1250 = NamedCharset::Find("windows-1250");
  ASSERT_TRUE(cp1250);
  for (int id : MessageIds()) {
    const QByteArray bytes = MessageText1250(id);
    // The round trip finds characters that Windows-1250 lacks: one lost or replaced in the byte
    // form would decode to something other than the original text.
    EXPECT_EQ(cp1250->Decode(bytes), MessageText(id)) << id;
  }
  // A3 is Ł and B9 is ą. The letter c is written as \x63 because c is also a hex digit, and a
  // plain c after \xB9 would be read as part of that escape.
  EXPECT_EQ(MessageText1250(64066), QByteArray("\xA3\xB9\x63zenie..."));
}

TEST(MessageTable, FormatTextsUseOnlyKnownPlaceholders) {
  // Matches a percent sign that is not followed by s, d or another percent sign, which includes
  // one at the very end of the text.
  static const QRegularExpression unknownPercent(QStringLiteral("%(?![sd%])"));
  for (int id : MessageIds()) {
    QString text = MessageText(id);
    const bool hasPlaceholder = text.contains(QStringLiteral("%s")) || text.contains(QStringLiteral("%d")) ||
                                text.contains(QStringLiteral("%%"));
    EXPECT_EQ(IsFormatMessage(id), hasPlaceholder) << id;
    if (IsFormatMessage(id)) {
      // Double percents must go first. In 100%%" the second sign is followed by a quote and would
      // match the pattern by itself. The removal edits text in place, which is why hasPlaceholder
      // is worked out before it.
      EXPECT_FALSE(text.remove(QStringLiteral("%%")).contains(unknownPercent)) << id;
    }
  }
  // This page has width=100% with a single percent sign and no placeholder, so it counts as plain
  // text.
  EXPECT_FALSE(IsFormatMessage(64109));
}

TEST(MessageTable, SectionNamesFollowTheSectionOrder) {
  const std::pair<TVelmoSection, const char*> sections[] = {
      {sectSummary, "Podsumowanie"}, {sectMail, "Poczta"},   {sectCalendar, "Kalendarz"}, {sectTasks, "Zadania"},
      {sectAnnivers, "Rocznice"},    {sectAddress, "Adresy"}, {sectGroups, "Grupy"},       {sectNotes, "Notatki"},
      {sectSafe, "Sejf"},            {sectSMS, "SMS"},
  };
  // The section's number is the offset from 64096, so sectSMS, which is 9, reads 64105. Reordering
  // the enumeration without moving the texts would give sections each other's names.
  for (const auto& [section, name] : sections) EXPECT_EQ(MessageText(64096 + section), QString::fromUtf8(name));
  EXPECT_EQ(static_cast<int>(sectSMS), 9);
}

TEST(MessageFormat, BarePercentInAPlainTextIsNeverInterpreted) {
  // Since 64109 is not a format text, both arguments are dropped and the page comes back
  // unchanged.
  const QString loading = FormatMessage(64109, {QStringLiteral("ignored"), 5});
  EXPECT_EQ(loading, MessageText(64109));
  EXPECT_TRUE(loading.contains(QStringLiteral("width=100% height=100%>")));
}

TEST(MessageFormat, DoublePercentBecomesOneAndPlaceholdersFillInOrder) {
  const QString page = FormatMessage(64176, {"img.png", "show:", "config:"});
  EXPECT_TRUE(page.contains(QStringLiteral("WIDTH=\"100%\"")));
  EXPECT_FALSE(page.contains(QStringLiteral("%%")));
  EXPECT_TRUE(page.contains(QStringLiteral("<IMG SRC=\"img.png\"")));
  EXPECT_TRUE(page.contains(QStringLiteral("<A href=show:>Pokaż obrazy</A> | <A href=config:>Konfiguruj</A>")));

  const QString skin = FormatMessage(64287, {QStringLiteral("Niebieski")});
  // Two \n\r separators split the text into three parts, so the separators must survive
  // formatting.
  EXPECT_EQ(skin.split(QStringLiteral("\n\r")).size(), 3);
  EXPECT_TRUE(skin.contains(QStringLiteral("Motyw graficzny Niebieski nie istnieje")));

  EXPECT_EQ(FormatMessage(64280, {7}), QStringLiteral("Liczba nowych wiadomości: 7."));
  EXPECT_EQ(FormatMessage(64035, {12, 3}), QStringLiteral("Liczba wiadomości na serwerze: 12 (Nowych: 3)."));
  EXPECT_EQ(FormatMessage(64025, {1, 2, "1 KB", "2 KB"}), QStringLiteral("Wysłano 1/2 wiadomości. (1 KB/2 KB)"));
}

TEST(MessageFormat, ArgumentsAreNeverReinterpreted) {
  // A "%s" or "%%" inside an argument stays as it is.
  EXPECT_EQ(FormatMessage(64234, {QStringLiteral("50%s %% %d")}),
            QStringLiteral("Czy na pewno chcesz usunąć tożsamość 50%s %% %d?"));
}

TEST(MessageFormat, MissingExtraAndOddPlaceholders) {
  // A placeholder without an argument stays visible, and a surplus argument is dropped. Unknown
  // forms such as %x and a final lone percent sign are copied as they are and use up no argument.
  EXPECT_EQ(FormatText(QStringLiteral("%s i %s"), {"a"}), QStringLiteral("a i %s"));
  EXPECT_EQ(FormatText(QStringLiteral("%s"), {"a", "b"}), QStringLiteral("a"));
  EXPECT_EQ(FormatText(QStringLiteral("100% pewne %x %"), {"a"}), QStringLiteral("100% pewne %x %"));
  // The placeholder letter does not restrict the argument's type: %d accepts a text and %s accepts
  // a number.
  EXPECT_EQ(FormatText(QStringLiteral("%d/%s"), {"tekst", 42}), QStringLiteral("tekst/42"));
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so negating
  // that literal would give a wider type.
  EXPECT_EQ(FormatText(QStringLiteral("%d"), {-2147483647 - 1}), QStringLiteral("-2147483648"));
  EXPECT_TRUE(FormatMessage(12345, {"x"}).isEmpty());
}

}  // namespace
}  // namespace vl
