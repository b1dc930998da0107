// The texts and numbers the grids show for stored values, rule by rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <QDate>
#include <QTime>

#include "datalayer/display_texts.h"
#include "foundation/date_time_value.h"

namespace vl {
namespace {

// Calls the display functions with literal inputs and compares their results, mostly through
// tables of cases walked in a loop. The tests share no state, so each can be read and changed
// alone. Dates go through At, which packs a day and a time into the double that the functions
// take. Hour and minute default to zero, so At(2024, 3, 15) is midnight, a value that DueDateText
// and DateTimeValueText show without a time.
double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0) {
  return ValueOf(QDate(Year, Month, Day), QTime(Hour, Minute));
}

TEST(DisplayTextsTest, MessageIconsComeInTriplesOfLowNormalHigh) {
  struct TCase {
    bool Answered, Forwarded, Read;
    int Low, Normal, High;
  };
  // The rows are the eight combinations of the three flags. Read matters only while a message is
  // neither answered nor forwarded: unread starts at 0 and read at 3, but answered starts at 6
  // either way, forwarded at 9 and both together at 12.
  const TCase cases[] = {
      {false, false, false, 0, 1, 2},  {false, false, true, 3, 4, 5},  {true, false, false, 6, 7, 8},
      {true, false, true, 6, 7, 8},    {false, true, false, 9, 10, 11}, {false, true, true, 9, 10, 11},
      {true, true, false, 12, 13, 14}, {true, true, true, 12, 13, 14},
  };
  for (const TCase& c : cases) {
    // Names the failing row by its flags, for example "101" for answered, not forwarded, read.
    SCOPED_TRACE(std::to_string(c.Answered) + std::to_string(c.Forwarded) + std::to_string(c.Read));
    EXPECT_EQ(MessageIconIndex(c.Answered, c.Forwarded, c.Read, QStringLiteral("L")), c.Low);
    EXPECT_EQ(MessageIconIndex(c.Answered, c.Forwarded, c.Read, QStringLiteral("N")), c.Normal);
    // A null priority gets the normal icon, the same as "N".
    EXPECT_EQ(MessageIconIndex(c.Answered, c.Forwarded, c.Read, QString()), c.Normal);
    EXPECT_EQ(MessageIconIndex(c.Answered, c.Forwarded, c.Read, QStringLiteral("H")), c.High);
  }
}

TEST(DisplayTextsTest, FolderTextsShowOwnAndSubtreeCounts) {
  struct TCase {
    const char* Name;
    bool LocalFolders, Shown;
    int Own;
    std::optional<int> Subtree;
    const char* Text;
    int Unread, Total;
  };
  // Differing counts show as own/subtree, equal ones as a single number. The local folders root
  // shows its subtree count alone, so 0 and 9 give "(9)". Hidden counts, zero counts and a missing
  // subtree count leave the bare name.
  const TCase cases[] = {
      {"Odebrane", false, true, 3, 5, "Odebrane (3/5)", 3, 5},
      {"Odebrane", false, true, 5, 5, "Odebrane (5)", 5, 5},
      {"Foldery lokalne", true, true, 0, 9, "Foldery lokalne (9)", 0, 9},
      {"Odebrane", false, false, 3, 5, "Odebrane", 0, 0},
      {"Projekty", false, true, 0, 0, "Projekty", 0, 0},
      {"Bez węzła", false, true, 2, std::nullopt, "Bez węzła", 0, 0},
  };
  for (const TCase& c : cases) {
    const TFolderTexts texts =
        FolderTexts(QString::fromUtf8(c.Name), c.LocalFolders, c.Shown, c.Own, c.Subtree);
    EXPECT_EQ(texts.Text, QString::fromUtf8(c.Text));
    // The numbers follow the text, not the input: with Shown false, 3 and 5 go in but 0 and 0 come
    // out.
    EXPECT_EQ(texts.UnreadCount, c.Unread) << c.Text;
    EXPECT_EQ(texts.TotalCount, c.Total) << c.Text;
  }
}

TEST(DisplayTextsTest, SmsStatusAndTypeTexts) {
  // A missing status gives an empty text, while a number outside 1 to 8, here 0 and 9, gives
  // "Nieznany".
  const std::pair<std::optional<int>, const char*> statuses[] = {
      {std::nullopt, ""},  {1, "Oczekuje"},   {2, "Zaplanowany"}, {3, "Wysłany"},     {4, "Doręczony"},
      {5, "Odrzucony"},    {6, "Anulowany"},  {7, "Niedoręczony"}, {8, "Wygasły"},    {0, "Nieznany"},
      {9, "Nieznany"},
  };
  for (const auto& [status, text] : statuses) EXPECT_EQ(SmsStatusText(status), QString::fromUtf8(text));
  // Each row holds type, status and text. Types 0 and 7 read as "PRO" like type 1, and a missing
  // type or status empties the text.
  const std::tuple<std::optional<int>, std::optional<int>, const char*> types[] = {
      {1, 3, "PRO"}, {2, 3, "Flash"}, {3, 3, "ECO"}, {4, 3, "2 Way"}, {7, 3, "PRO"}, {0, 3, "PRO"},
      {2, std::nullopt, ""}, {std::nullopt, 3, ""},
  };
  for (const auto& [type, status, text] : types) EXPECT_EQ(SmsTypeText(type, status), QString::fromUtf8(text));
}

TEST(DisplayTextsTest, AddressAndContactTexts) {
  // The line break is "\n\r", in that order, so an edit to "\r\n" would fail the comparison.
  EXPECT_EQ(PostalAddressText(QStringLiteral("Polna 1"), QStringLiteral("00-001"), QStringLiteral("Warszawa"),
                              QStringLiteral("mazowieckie"), QStringLiteral("Polska")),
            QStringLiteral("Polna 1\n\r00-001 Warszawa (woj. mazowieckie)\n\rPolska"));
  // Missing parts keep some separators: no postal code adds nothing before the town, but the space
  // after it and the break before the absent country remain.
  EXPECT_EQ(PostalAddressText(QStringLiteral("Polna 1"), {}, QStringLiteral("Opole"), {}, {}),
            QStringLiteral("Polna 1\n\rOpole \n\r"));
  EXPECT_EQ(ContactText(QStringLiteral("600100200"), {}), QStringLiteral("600100200"));
  EXPECT_EQ(ContactText(QStringLiteral("600100200"), QStringLiteral("szef")), QStringLiteral("600100200 (szef)"));
  EXPECT_EQ(PersonContactText(QStringLiteral("1"), QStringLiteral("P")), QStringLiteral("1"));
  EXPECT_EQ(PersonContactText(QStringLiteral("1"), QStringLiteral("H")), QStringLiteral("1 (Dom)"));
  EXPECT_EQ(PersonContactText(QStringLiteral("1"), QStringLiteral("W")), QStringLiteral("1 (Praca)"));
}

TEST(DisplayTextsTest, AnniversaryCountsOnlyForEarlierYears) {
  // The count is the difference of the years, and zero counts as none. Month and day play no part:
  // 31 December 2023 already gives 1 for 2024.
  EXPECT_EQ(AnniversaryCount(true, At(2024, 1, 5), 2024), std::nullopt);
  EXPECT_EQ(AnniversaryCount(true, At(2023, 12, 31), 2024), 1);
  EXPECT_EQ(AnniversaryCount(true, At(1990, 3, 15), 2024), 34);
  EXPECT_EQ(AnniversaryCount(false, At(1990, 3, 15), 2024), std::nullopt);
  EXPECT_EQ(AnniversaryCount(true, std::nullopt, 2024), std::nullopt);
}

TEST(DisplayTextsTest, DateTexts) {
  // Today carries a time of its own, so a mail from 09:05 shows its time only if the days are
  // compared without it.
  const double today = At(2024, 3, 15, 10, 30);
  EXPECT_EQ(MailDateText(At(2024, 3, 15, 9, 5), today), QStringLiteral("09:05:00"));
  EXPECT_EQ(MailDateText(At(2024, 3, 14, 9, 5), today), QStringLiteral("2024-03-14"));
  // Zero and negative values count as no date, like a missing one.
  EXPECT_EQ(MailDateText(0.0, today), QString());
  EXPECT_EQ(MailDateText(-3.5, today), QString());
  EXPECT_EQ(MailDateText(std::nullopt, today), QString());
  EXPECT_EQ(DueDateText(At(2024, 3, 15)), QStringLiteral("2024-03-15"));
  EXPECT_EQ(DueDateText(At(2024, 3, 15, 14, 30)), QStringLiteral("2024-03-15 14:30"));
  EXPECT_EQ(DueDateText(std::nullopt), QString());
  EXPECT_EQ(AppointmentDateText(At(2024, 3, 15, 8, 0)), QStringLiteral("2024-03-15 08:00"));
  EXPECT_EQ(AnniversaryDateText(At(1990, 3, 5), true), QStringLiteral("1990-03-05"));
  EXPECT_EQ(AnniversaryDateText(At(1990, 3, 5), false), QStringLiteral("03-05"));
  // Day and hour have no leading zero but the minutes do: 7:05. The month name stays in its base
  // form.
  EXPECT_EQ(NoteDateText(At(2024, 3, 2, 7, 5)), QString::fromUtf8("2 marzec 2024 7:05"));
  EXPECT_EQ(NoteDateText(At(2024, 9, 12, 17, 45)), QString::fromUtf8("12 wrzesień 2024 17:45"));
  EXPECT_EQ(DateTimeValueText(At(2024, 3, 15)), QStringLiteral("2024-03-15"));
  EXPECT_EQ(DateTimeValueText(At(2024, 3, 15, 14, 30)), QStringLiteral("2024-03-15 14:30:00"));
  EXPECT_EQ(TaskPeriodText(QStringLiteral("a"), QStringLiteral("b"), true), QStringLiteral("a - b"));
  EXPECT_EQ(TaskPeriodText(QStringLiteral("a"), QString(), false), QStringLiteral("a"));
}

TEST(DisplayTextsTest, ListAndMemoTexts) {
  // The comma inside the quotes must not split the name. Both "," and ";" part the entries, an
  // entry without a name shows its address, and the result is joined with "; ".
  EXPECT_EQ(AddressNamesText(QString::fromUtf8("\"Nowak, Anna\" <anna@x.pl>, bob@y.pl; Żaneta <z@z.pl>")),
            QString::fromUtf8("Nowak, Anna; bob@y.pl; Żaneta"));
  EXPECT_EQ(AddressNamesText(QString()), QString());
  // "\r\n" counts as one break and gives one space, and the break at the end leaves none.
  EXPECT_EQ(MemoLinesText(QStringLiteral("a\r\nb\nc\rd\r\n")), QStringLiteral("a b c d"));
  // 2048 / 1024 gives 2 KB, while 12 stays in bytes.
  EXPECT_EQ(AttachmentText(QStringLiteral("a.pdf"), 2048), QStringLiteral("a.pdf (2 KB)"));
  EXPECT_EQ(AttachmentText(QStringLiteral("b.txt"), 12), QString::fromUtf8("b.txt (12 Bajtów)"));
}

}  // namespace
}  // namespace vl
