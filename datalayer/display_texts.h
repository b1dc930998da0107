// The texts and numbers the data module's grids show for stored values: the
// calculated fields and the display texts of its datasets, as plain
// functions of the values (no dataset), so that each rule stands alone.
//
// Dates are the program's date-time values (days since 1899-12-30); an
// empty value is passed as std::nullopt.  The program's formats are fixed:
// short date "yyyy-mm-dd", long time "hh:nn:ss".
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace vl {

// The message list's icon: base 1 unread, 4 read, 7 answered, 10 forwarded,
// 13 answered and forwarded; then -1 for priority "L", +1 for "H".
int MessageIconIndex(bool Answered, bool Forwarded, bool Read, const QString& Priority);

// A mail folder's text and counts in the folder tree.  SubtreeCount: the
// unread count of the folder's subtree (for folder 2, the local folders,
// the total over every folder), nothing when the folder has no tree node.
struct TFolderTexts {
  QString Text;
  int UnreadCount = 0;
  int TotalCount = 0;
};
TFolderTexts FolderTexts(const QString& FolderName, bool LocalFolders, bool CountsShown, int OwnCount,
                         std::optional<int> SubtreeCount);

// SMS status and type texts; an empty status or type is nothing.
QString SmsStatusText(std::optional<int> Status);
QString SmsTypeText(std::optional<int> SmsType, std::optional<int> Status);

// A postal address: Street, LF CR, then "PostCode ", "City ", "(woj.
// Province)" where not empty, LF CR, Country.
QString PostalAddressText(const QString& Street, const QString& PostCode, const QString& City,
                          const QString& Province, const QString& Country);

// A contact: the number, with " (description)" when there is one.
QString ContactText(const QString& Number, const QString& Description);
// A phone or e-mail of a person: the number, with " (Dom)" for kind "H" and
// " (Praca)" for kind "W".
QString PersonContactText(const QString& Number, const QString& Kind);

// The count of an anniversary shown for ReferenceYear: the years since its
// date when counted and the date lies in an earlier year, else nothing.
std::optional<int> AnniversaryCount(bool CountAnnivers, std::optional<double> Date, int ReferenceYear);

// A task's period: the begin date's text, then " - " and the end date's
// text when there is an end date.
QString TaskPeriodText(const QString& BeginText, const QString& EndText, bool HasEnd);
// The default text of a date-time value: the date, and the time when it is
// not midnight.
QString DateTimeValueText(std::optional<double> Value);
// A due date: "yyyy-mm-dd HH:mm", or the date alone at midnight.
QString DueDateText(std::optional<double> Value);
// An appointment's date and time, "yyyy-mm-dd hh:nn".
QString AppointmentDateText(std::optional<double> Value);
// An anniversary's date: the full date when counted, else "mm-dd".
QString AnniversaryDateText(std::optional<double> Value, bool CountAnnivers);
// A message list date: the time (long format) when it is Today, the date
// when it is after the zero date, else nothing.
QString MailDateText(std::optional<double> Value, double Today);
// A note's date: "d mmmm yyyy h:nn" with the Polish month name.
QString NoteDateText(std::optional<double> Value);
// An address list shown by names: each entry's display name, or its address
// without one, joined by "; ".
QString AddressNamesText(const QString& AddressList);
// A memo's lines joined by single blanks.
QString MemoLinesText(const QString& Memo);
// An attachment's name with its size, "name (size)".
QString AttachmentText(const QString& FileName, std::int64_t FileSize);

}  // namespace vl
