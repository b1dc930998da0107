/*
 * Turns stored values into the texts, icon numbers and counts that the grids show. Each function
 * works from its arguments alone, apart from fixed words fetched from the message table, so the
 * functions can be called in any order and keep no state between calls. Optional values come
 * first: a missing one gives an empty text or nothing before any conversion is tried. Most date
 * functions go the same way, from value to calendar day to a validity check, and differ in when
 * and how they add the time.
 */
#include "datalayer/display_texts.h"

#include <cmath>

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include "foundation/date_time_value.h"
#include "foundation/file_routines.h"
#include "foundation/message_table.h"
#include "mail/engine/address_list.h"

namespace vl {

namespace {

// Message-table texts of the SMS states 1..8 and of the unknown state.
constexpr int kSmsStatusMessages[] = {63962, 63963, 63964, 63965, 63966, 63967, 63936, 63937};
constexpr int kSmsStatusUnknown = 63938;
constexpr int kHomeWord = 63972;
constexpr int kWorkWord = 63980;

// Indexed by month - 1. The names are UTF-8 bytes, so they must be read with fromUtf8 to keep the
// Polish letters.
const char* const kPolishMonths[] = {"styczeń", "luty",     "marzec",   "kwiecień", "maj",      "czerwiec",
                                     "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};

QString DateText(const QDate& Day) { return Day.toString(QStringLiteral("yyyy-MM-dd")); }

// A value without a time part counts as midnight, so a time of exactly 00:00 cannot be told from a
// date alone.
bool IsMidnight(double Value) { return TimeOfValue(Value) == QTime(0, 0); }

}  // namespace

// The states are tested from the strongest down, so Read matters only for a message neither
// answered nor forwarded. An answered message with priority "H" gives 7 + 1 = 8. The bases lie 3
// apart, so the priority step never reaches another state's icons, and results run from 0 to 14.
int MessageIconIndex(bool Answered, bool Forwarded, bool Read, const QString& Priority) {
  int base = 1;
  if (Answered && Forwarded) {
    base = 13;
  } else if (Answered) {
    base = 7;
  } else if (Forwarded) {
    base = 10;
  } else if (Read) {
    base = 4;
  }
  if (Priority == u"L") return base - 1;
  if (Priority == u"H") return base + 1;
  return base;
}

TFolderTexts FolderTexts(const QString& FolderName, bool LocalFolders, bool CountsShown, int OwnCount,
                         std::optional<int> SubtreeCount) {
  TFolderTexts texts{FolderName, 0, 0};
  if (!CountsShown) return texts;
  const int subtree = SubtreeCount.value_or(0);
  texts.TotalCount = subtree;
  // With nothing unread in the subtree the plain name is shown, and UnreadCount stays 0 whatever
  // OwnCount is.
  if (subtree <= 0) return texts;
  texts.UnreadCount = OwnCount;
  // One number is enough when the folder itself holds all the unread messages, and the local
  // folders show only the total. With 2 of its own and 5 in the subtree, another folder shows
  // "Name (2/5)".
  if (LocalFolders || OwnCount == subtree) {
    texts.Text = FolderName + QStringLiteral(" (%1)").arg(subtree);
  } else {
    texts.Text = FolderName + QStringLiteral(" (%1/%2)").arg(OwnCount).arg(subtree);
  }
  return texts;
}

QString SmsStatusText(std::optional<int> Status) {
  if (!Status) return {};
  // States start at 1 and the array at 0, so state 1 reads entry 0 and state 8 entry 7. The range
  // check before it keeps the index inside the array.
  if (*Status >= 1 && *Status <= 8) return MessageText(kSmsStatusMessages[*Status - 1]);
  return MessageText(kSmsStatusUnknown);
}

QString SmsTypeText(std::optional<int> SmsType, std::optional<int> Status) {
  // A message without a status shows no type either, even if its type is known.
  if (!SmsType || !Status) return {};
  switch (*SmsType) {
    case 2: return QStringLiteral("Flash");
    case 3: return QStringLiteral("ECO");
    case 4: return QStringLiteral("2 Way");
    default: return QStringLiteral("PRO");
  }
}

QString PostalAddressText(const QString& Street, const QString& PostCode, const QString& City,
                          const QString& Province, const QString& Country) {
  // Both breaks are written even when the parts around them are empty, so the country stays on the
  // third line. Post code and city each bring their own trailing blank, which remains when nothing
  // follows.
  QString text = Street + QStringLiteral("\n\r");
  if (!PostCode.isEmpty()) text += PostCode + u' ';
  if (!City.isEmpty()) text += City + u' ';
  if (!Province.isEmpty()) text += QStringLiteral("(woj. ") + Province + u')';
  text += QStringLiteral("\n\r");
  if (!Country.isEmpty()) text += Country;
  return text;
}

QString ContactText(const QString& Number, const QString& Description) {
  if (Description.isEmpty()) return Number;
  return Number + QStringLiteral(" (") + Description + u')';
}

QString PersonContactText(const QString& Number, const QString& Kind) {
  if (Kind == u"H") return Number + QStringLiteral(" (") + MessageText(kHomeWord) + u')';
  if (Kind == u"W") return Number + QStringLiteral(" (") + MessageText(kWorkWord) + u')';
  return Number;
}

std::optional<int> AnniversaryCount(bool CountAnnivers, std::optional<double> Date, int ReferenceYear) {
  if (!CountAnnivers || !Date) return std::nullopt;
  const QDate day = DateOfValue(*Date);
  // A date in the reference year itself gives nothing, so the result is at least 1: a date in 1990
  // gives 34 for 2024.
  if (!day.isValid() || day.year() >= ReferenceYear) return std::nullopt;
  return ReferenceYear - day.year();
}

QString TaskPeriodText(const QString& BeginText, const QString& EndText, bool HasEnd) {
  if (!HasEnd) return BeginText;
  return BeginText + QStringLiteral(" - ") + EndText;
}

QString DateTimeValueText(std::optional<double> Value) {
  if (!Value) return {};
  const QDate day = DateOfValue(*Value);
  if (!day.isValid()) return {};
  if (IsMidnight(*Value)) return DateText(day);
  return DateText(day) + u' ' + TimeOfValue(*Value).toString(QStringLiteral("HH:mm:ss"));
}

QString DueDateText(std::optional<double> Value) {
  if (!Value) return {};
  const QDate day = DateOfValue(*Value);
  if (!day.isValid()) return {};
  if (IsMidnight(*Value)) return DateText(day);
  return DateText(day) + u' ' + TimeOfValue(*Value).toString(QStringLiteral("HH:mm"));
}

QString AppointmentDateText(std::optional<double> Value) {
  if (!Value) return {};
  const QDate day = DateOfValue(*Value);
  if (!day.isValid()) return {};
  return DateText(day) + u' ' + TimeOfValue(*Value).toString(QStringLiteral("HH:mm"));
}

QString AnniversaryDateText(std::optional<double> Value, bool CountAnnivers) {
  if (!Value) return {};
  const QDate day = DateOfValue(*Value);
  if (!day.isValid()) return {};
  // Without counting, the year has no meaning to the reader and is left out.
  return CountAnnivers ? DateText(day) : day.toString(QStringLiteral("MM-dd"));
}

QString MailDateText(std::optional<double> Value, double Today) {
  if (!Value) return {};
  // The whole part of a value is its day, so equal floors mean the same day whatever the times.
  // This test comes first, as a value of today would also pass the next one.
  if (std::floor(*Value) == std::floor(Today)) return TimeOfValue(*Value).toString(QStringLiteral("HH:mm:ss"));
  if (*Value > 0) return DateText(DateOfValue(*Value));
  return {};
}

QString NoteDateText(std::optional<double> Value) {
  if (!Value) return {};
  const QDate day = DateOfValue(*Value);
  if (!day.isValid()) return {};
  return QStringLiteral("%1 %2 %3 %4")
      .arg(day.day())
      .arg(QString::fromUtf8(kPolishMonths[day.month() - 1]))
      .arg(day.year())
      .arg(TimeOfValue(*Value).toString(QStringLiteral("H:mm")));
}

QString AddressNamesText(const QString& AddressList) {
  QStringList names;
  for (const TMailAddress& address : ParseAddressList(AddressList, true)) {
    names << (address.Name.isEmpty() ? address.Address : address.Name);
  }
  return names.join(QStringLiteral("; "));
}

QString MemoLinesText(const QString& Memo) {
  // "\r\n" stands first in the alternation, so a CR LF pair counts as one break and not as two.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
  QString text = Memo;
  // A final line break ends the last line; it starts no further one.
  if (text.endsWith(u'\n') || text.endsWith(u'\r')) text = text.left(text.size() - (text.endsWith(QStringLiteral("\r\n")) ? 2 : 1));
  // Empty lines inside the memo are kept as empty parts, so "a\n\nb" becomes "a" and "b" with two
  // blanks between them.
  return text.split(lineBreak).join(u' ');
}

QString AttachmentText(const QString& FileName, std::int64_t FileSize) {
  return FileName + QStringLiteral(" (") + FormatFileSize(FileSize) + u')';
}

}  // namespace vl
