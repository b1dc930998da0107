// The iCalendar writer: appointments loaded from a memory dataset with the
// export's column names, written and read back by python3-icalendar
// (summary, UTC times in summer and winter, description, location,
// categories, rules and alarms, Polish letters, long texts, commas and
// semicolons); the exact lines the format pins; folding at 75 octets; rows
// that cannot be read.  Runs in the zone Europe/Warsaw.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "dbengine/sql/memory_dataset.h"
#include "foundation/date_time_value.h"
#include "foundation/named_charset.h"
#include "foundation/tests/qt_printers.h"
#include "interchange/ical_collection.h"
#include "interchange/ical_lines.h"
#include "foundation/tests/time_zone.h"

namespace vl {
namespace {

using orvane::TFieldType;
using orvane::TMemoryDataSet;
using orvane::TVariant;

// Checks the iCalendar export against two kinds of evidence: exact text, and what a separate
// Python parser makes of it. Rows go through Append into a memory dataset in Windows-1250,
// LoadFromDataSet turns them into collection items, and BuildText writes the items as text, which
// the tests compare directly or pass to ReadBack. Recurrence rules are set on the loaded items.
// Times go in as Warsaw local time and are expected in UTC, so the zone is set in this
// initialiser, which runs before the tests do. The remaining tests drive the rule, component and
// line-folding code without a dataset.
const bool kInWarsaw = test::UseTimeZone("Europe/Warsaw");

// Builds a local date-time number whose unit is the day, so durations can be given as fractions:
// 1.5 / 24 is ninety minutes.
double At(int year, int month, int day, int hour, int minute) {
  return ValueOf(QDate(year, month, day), QTime(hour, minute));
}

// The dataset's string fields hold Windows-1250 bytes, so text is encoded here before SetAsString;
// passing UTF-8 instead would turn each Polish letter into two wrong characters on loading.
std::string Cp1250(const QString& text) {
  const QByteArray bytes = NamedCharset::Find("windows-1250")->Encode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// One appointment row of the export's query.
struct TRow {
  // The tests fill this struct by position, so the order of the members is part of each Append
  // call; a new member belongs at the end or every initialiser must change.
  QString Summary;
  QString Description;
  QString Categories;
  QString Location;
  // Ignored when the dataset declares DateStart as a string column; Append then writes a fixed
  // text instead.
  double DateStart = 0;
  // In days: 0.5 moves the end twelve hours past the start.
  double Duration = 0;
  // Zero means that Append leaves the column unset, as it does for AlarmDate.
  double LastModified = 0;
  bool Private = false;
  bool AlarmOn = false;
  // "B" puts the alarm before the start, "A" after it, and "D" at the moment in AlarmDate, as the
  // triggers expected below show.
  QString AlarmState;
  // Unit of AlarmBefore: "M" minutes, "H" hours, "D" days. "B", "M", "15" gives a trigger of -900
  // seconds, and "A", "H", "1" one of +3600.
  QString AlarmUnit;
  QString AlarmBefore;
  QString AlarmAction;
  QString AlarmParams;
  double AlarmDate = 0;
  QString UID;
};

// Owns a memory dataset with the columns the export reads. The two constructor arguments produce
// the failing shapes: a table without Location, and one whose DateStart is text that may not parse
// as a date.
class TAppointments {
 public:
  explicit TAppointments(bool withLocation = true, TFieldType dateType = TFieldType::ftDateTime) {
    auto& defs = Data.FieldDefs();
    defs.Add("Summary", TFieldType::ftString, 255);
    defs.Add("Description", TFieldType::ftMemo);
    defs.Add("Categories", TFieldType::ftString, 60);
    if (withLocation) defs.Add("Location", TFieldType::ftString, 255);
    defs.Add("LastModified", TFieldType::ftDateTime);
    // A string column needs a width, and 40 holds the nineteen characters of "2026-02-02
    // 10:00:00"; the date-time type takes no size.
    defs.Add("DateStart", dateType, dateType == TFieldType::ftString ? 40 : 0);
    defs.Add("Duration", TFieldType::ftFloat);
    defs.Add("PrivateChecked", TFieldType::ftBoolean);
    defs.Add("AlarmEnabled", TFieldType::ftBoolean);
    defs.Add("AlarmState", TFieldType::ftString, 1);
    defs.Add("AlarmTrigerUnit", TFieldType::ftString, 1);
    defs.Add("AlarmBefore", TFieldType::ftString, 10);
    defs.Add("AlarmAction", TFieldType::ftString, 20);
    defs.Add("AlarmParams", TFieldType::ftString, 255);
    defs.Add("AlarmDate", TFieldType::ftDateTime);
    defs.Add("UID", TFieldType::ftString, 60);
    // The columns have to be defined before the dataset is opened, and it has to be open before
    // Append adds rows.
    Data.Open();
  }

  void Append(const TRow& row) {
    Data.Append();
    Data.FieldByName("Summary").SetAsString(Cp1250(row.Summary));
    Data.FieldByName("Description").SetAsString(Cp1250(row.Description));
    Data.FieldByName("Categories").SetAsString(Cp1250(row.Categories));
    // Looked up with FindField because the column is missing when withLocation is false; the row's
    // location is then dropped.
    if (orvane::TField* location = Data.FindField("Location")) location->SetAsString(Cp1250(row.Location));
    if (row.LastModified != 0) Data.FieldByName("LastModified").SetAsDateTime(row.LastModified);
    orvane::TField& start = Data.FieldByName("DateStart");
    // With a text column the summary picks the outcome: "broken" stores something that is not a
    // date, any other summary a readable one. This lets one loop mix good and bad rows.
    if (start.DataType() == TFieldType::ftString) {
      start.SetAsString(row.Summary == u"broken" ? "not a date" : "2026-02-02 10:00:00");
    } else {
      start.SetAsDateTime(row.DateStart);
    }
    Data.FieldByName("Duration").SetAsFloat(row.Duration);
    Data.FieldByName("PrivateChecked").SetAsBoolean(row.Private);
    Data.FieldByName("AlarmEnabled").SetAsBoolean(row.AlarmOn);
    Data.FieldByName("AlarmState").SetAsString(Cp1250(row.AlarmState));
    Data.FieldByName("AlarmTrigerUnit").SetAsString(Cp1250(row.AlarmUnit));
    Data.FieldByName("AlarmBefore").SetAsString(Cp1250(row.AlarmBefore));
    Data.FieldByName("AlarmAction").SetAsString(Cp1250(row.AlarmAction));
    Data.FieldByName("AlarmParams").SetAsString(Cp1250(row.AlarmParams));
    if (row.AlarmDate != 0) Data.FieldByName("AlarmDate").SetAsDateTime(row.AlarmDate);
    Data.FieldByName("UID").SetAsString(Cp1250(row.UID));
    Data.Post();
  }

  // Collections keep a pointer to this member, so the TAppointments object must stay alive for as
  // long as a collection loads from it.
  TMemoryDataSet Data;
};

// What python3-icalendar reads from the text.
QJsonObject ReadBack(const QString& text) {
  // Removed with its contents on return, by which time Python has finished reading the file.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("export.ics"));
  QFile out(file);
  // An empty object makes the caller's check on the number of components fail, so the problem is
  // not passed over.
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.write(text.toUtf8());
  // Closing flushes the buffered text to disk; without it the Python process could read a
  // truncated file.
  out.close();
  QProcess python;
  // The script is looked up beside the test binary, through the Linux link to the running
  // executable, so the working directory does not matter.
  const QString script = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(
      QStringLiteral("ical_oracle.py"));
  python.start(QStringLiteral("/usr/bin/python3"), {script, file});
  // waitForFinished also returns false when the interpreter could not be started, so this covers a
  // missing Python, a run of over a minute and a script that exits with an error.
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    ADD_FAILURE() << python.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The phrase has 30 characters, so the loop stops at 210 and the text is cut to 200. In
// Windows-1250 that is 200 bytes, which fits the 255-wide Summary column, while in UTF-8 it is
// longer and has to be folded over several lines.
const QString kLongSummary = [] {
  QString text;
  while (text.size() < 200) text += QString::fromUtf8("Zażółć gęślą jaźń, spotkanie; ");
  return text.left(200);
}();

TEST(ICalendarWriterTest, AppointmentsReadBackByPythonIcalendar) {
  TAppointments rows;
  // Half past midnight in January is 23:30 UTC on the day before, so a date that was not shifted
  // along with the time would show. The texts carry commas, semicolons, a colon and a backslash,
  // to be escaped on writing and restored on reading.
  rows.Append({kLongSummary, QStringLiteral("<P>Linia 1</P>Linia 2; z przecinkiem, i \\ uko") + QString::fromUtf8("śnikiem"),
               QStringLiteral("Praca, dom"), QString::fromUtf8("Sala 3, piętro 2; Kraków"), At(2026, 1, 15, 0, 30),
               1.5 / 24, At(2026, 1, 10, 12, 0), true, true, "B", "M", "15", "A",
               QString::fromUtf8("Przypomnienie: spotkanie, ważne"), 0, "{0D4F6C2E-AAAA-BBBB-CCCC-1234567890AB}"});
  // Warsaw is two hours ahead of UTC in July: 00:30 on the 15th becomes 22:30 on the 14th, and the
  // half-day duration ends at 10:30 UTC on the 15th.
  rows.Append({QString::fromUtf8("Letnie spotkanie"),
               QStringLiteral("<HTML><BODY><P>Opis <B>HTML</B></P></BODY></HTML>"), QStringLiteral("Urodziny"),
               QString(), At(2026, 7, 15, 0, 30), 0.5, At(2026, 7, 1, 8, 15), false, true, "B", "D", "2", "A",
               QStringLiteral("Za dwa dni"), 0, QString()});
  // Clocks go forward at 02:00 on this date, so 01:30 still has the winter offset and becomes
  // 00:30 UTC. State "D" takes its trigger from AlarmDate, and unit and amount stay empty.
  rows.Append({QStringLiteral("Alarm o czasie"), QString(), QString(), QStringLiteral("Dom"), At(2026, 3, 29, 1, 30),
               1.0 / 24, 0, false, true, "D", "", "", "a", QStringLiteral("Teraz"), At(2026, 3, 28, 20, 0),
               QString()});
  // Clocks have gone back by 03:30 on this date, so the winter offset applies and gives 02:30 UTC;
  // the summer offset would give 01:30.
  rows.Append({QStringLiteral("Po rozpoczeciu"), QString(), QString(), QString(), At(2026, 10, 25, 3, 30), 1.0 / 24, 0,
               false, true, "A", "H", "1", "EMAIL", QString(), 0, QString()});

  TVLiCalCollection collection;
  collection.DataSet = &rows.Data;
  int errors = 0;
  collection.OnError = [&](const QString&) { ++errors; };
  ASSERT_TRUE(collection.LoadFromDataSet(QString(), true, true));
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(collection.Count(), 4);
  // The dataset has no recurrence columns, so the rules are set on the loaded items; Calendar and
  // Frequency return references, and BuildText sees the changes.
  TVlICalendarFreq& weekly = collection.Items(0)->Calendar().Frequency();
  weekly.Check = true;
  weekly.Weekly = true;
  // Chooses how the rule ends: 1 writes COUNT, 2 writes UNTIL from DateEnd, and the default writes
  // neither.
  weekly.AArray = 1;
  weekly.Count = 5;
  weekly.Interval = 2;
  weekly.ByDayMo = true;
  weekly.ByDayWE = true;
  weekly.WkSt = 1;
  TVlICalendarFreq& monthly = collection.Items(1)->Calendar().Frequency();
  monthly.Check = true;
  monthly.Monthly = true;
  monthly.AArray = 2;
  monthly.DateEnd = At(2026, 12, 31, 0, 0);
  // Together with the Friday flag this means the last Friday of each month.
  monthly.BySetPos = -1;
  // A monthly or yearly rule needs this switch before its day flags count, whereas the weekly rule
  // above lists its days without it.
  monthly.ByDay = true;
  monthly.ByDayFR = true;

  const QString text = collection.BuildText(false);
  // The limit is in octets, so each line is measured after encoding to UTF-8; counting characters
  // would let lines with Polish letters run over.
  for (const QString& line : text.split(QStringLiteral("\r\n")))
    EXPECT_LE(line.toUtf8().size(), 75) << line.toStdString();
  const QJsonObject calendar = ReadBack(text);
  EXPECT_EQ(calendar[u"version"].toString(), u"2.0");
  const QJsonArray events = calendar[u"components"].toArray();
  // Must stop the test on a mismatch, since the events are then taken by index in the order of the
  // rows.
  ASSERT_EQ(events.size(), 4);

  const QJsonObject winter = events[0].toObject();
  EXPECT_EQ(winter[u"type"].toString(), u"VEVENT");
  EXPECT_EQ(winter[u"summary"].toString(), kLongSummary);
  EXPECT_EQ(winter[u"dtstart"].toString(), u"2026-01-14T23:30:00Z");
  EXPECT_EQ(winter[u"dtend"].toString(), u"2026-01-15T01:00:00Z");
  EXPECT_EQ(winter[u"last_modified"].toString(), u"2026-01-10T11:00:00Z");
  // The tags are gone and the end of the paragraph has become a line break, while the backslash
  // and the semicolon come back unchanged.
  EXPECT_EQ(winter[u"description"].toString(),
            QStringLiteral("Linia 1\nLinia 2; z przecinkiem, i \\ uko") + QString::fromUtf8("śnikiem"));
  EXPECT_EQ(winter[u"location"].toString(), QString::fromUtf8("Sala 3, piętro 2; Kraków"));
  EXPECT_EQ(winter[u"categories"].toString(), u"Praca, dom");
  EXPECT_EQ(winter[u"uid"].toString(), u"{0D4F6C2E-AAAA-BBBB-CCCC-1234567890AB}");
  EXPECT_EQ(winter[u"class"].toString(), u"PRIVATE");
  EXPECT_EQ(winter[u"priority"].toInt(), 5);
  // The row sets no stamp, so its value is not known here and just the UTC suffix is checked.
  EXPECT_TRUE(winter[u"dtstamp"].toString().endsWith(u'Z'));
  const QJsonObject rule = winter[u"rrule"].toObject();
  EXPECT_EQ(rule[u"FREQ"].toArray()[0].toString(), u"WEEKLY");
  EXPECT_EQ(rule[u"COUNT"].toArray()[0].toString(), u"5");
  EXPECT_EQ(rule[u"INTERVAL"].toArray()[0].toString(), u"2");
  EXPECT_EQ(rule[u"BYDAY"].toArray(), (QJsonArray{"MO", "WE"}));
  EXPECT_EQ(rule[u"WKST"].toArray()[0].toString(), u"MO");
  const QJsonArray winterAlarms = winter[u"alarms"].toArray();
  ASSERT_EQ(winterAlarms.size(), 1);
  EXPECT_EQ(winterAlarms[0].toObject()[u"action"].toString(), u"DISPLAY");
  EXPECT_EQ(winterAlarms[0].toObject()[u"trigger"].toInt(), -15 * 60);
  EXPECT_EQ(winterAlarms[0].toObject()[u"description"].toString(),
            QString::fromUtf8("Przypomnienie: spotkanie, ważne"));

  const QJsonObject summer = events[1].toObject();
  EXPECT_EQ(summer[u"summary"].toString(), QString::fromUtf8("Letnie spotkanie"));
  EXPECT_EQ(summer[u"dtstart"].toString(), u"2026-07-14T22:30:00Z");
  EXPECT_EQ(summer[u"dtend"].toString(), u"2026-07-15T10:30:00Z");
  EXPECT_EQ(summer[u"last_modified"].toString(), u"2026-07-01T06:15:00Z");
  EXPECT_EQ(summer[u"description"].toString(), u"Opis HTML");
  EXPECT_EQ(summer[u"htmlbody"].toString(), u"<HTML><BODY><P>Opis <B>HTML</B></P></BODY></HTML>");
  // A missing key would be undefined in QJsonObject, not null, so this also requires the script to
  // report the property explicitly as null.
  EXPECT_TRUE(summer[u"location"].isNull());
  EXPECT_EQ(summer[u"categories"].toString(), u"Urodziny");
  EXPECT_EQ(summer[u"class"].toString(), u"PUBLIC");
  const QJsonObject monthlyRule = summer[u"rrule"].toObject();
  EXPECT_EQ(monthlyRule[u"FREQ"].toArray()[0].toString(), u"MONTHLY");
  // The end date keeps its calendar day and is not shifted to UTC, which would have given 23:00 on
  // the 30th. Comparing the start of the string leaves room for a zone suffix.
  EXPECT_TRUE(monthlyRule[u"UNTIL"].toArray()[0].toString().startsWith(u"2026-12-31 00:00:00"));
  EXPECT_EQ(monthlyRule[u"BYSETPOS"].toArray()[0].toString(), u"-1");
  EXPECT_EQ(monthlyRule[u"BYDAY"].toArray(), QJsonArray{"FR"});
  EXPECT_EQ(summer[u"alarms"].toArray()[0].toObject()[u"trigger"].toInt(), -2 * 86400);

  // Either side of the spring change of time, and a trigger at a moment.
  const QJsonObject spring = events[2].toObject();
  EXPECT_EQ(spring[u"dtstart"].toString(), u"2026-03-29T00:30:00Z");
  EXPECT_EQ(spring[u"alarms"].toArray()[0].toObject()[u"trigger"].toString(), u"2026-03-28T19:00:00Z");
  EXPECT_EQ(spring[u"alarms"].toArray()[0].toObject()[u"description"].toString(), u"Teraz");
  const QJsonObject autumn = events[3].toObject();
  EXPECT_EQ(autumn[u"dtstart"].toString(), u"2026-10-25T02:30:00Z");
  EXPECT_EQ(autumn[u"alarms"].toArray()[0].toObject()[u"action"].toString(), u"EMAIL");
  EXPECT_EQ(autumn[u"alarms"].toArray()[0].toObject()[u"trigger"].toInt(), 3600);
}

TEST(ICalendarWriterTest, LinesOfOneAndTwoAppointments) {
  TAppointments rows;
  rows.Append({QStringLiteral("Jeden"), QStringLiteral("a<BR>b"), QString(), QString(), At(2026, 1, 15, 0, 30),
               1.0 / 24, 0, false, true, "B", "D", "2", "A", QString(), 0, QStringLiteral("{U1}")});
  TVLiCalCollection collection;
  collection.DataSet = &rows.Data;
  // The list is kept in FieldNames but does not restrict what is loaded: the start, the UID and
  // the alarm still appear in the expected text.
  ASSERT_TRUE(collection.LoadFromDataSet(QStringLiteral("Summary;Description"), true, true));
  EXPECT_EQ(collection.FieldNames, (QStringList{"Summary", "Description"}));
  TVlICalendar& one = collection.Items(0)->Calendar();
  // Both stamps are fixed so that the whole text can be compared. They are written as given, 12:00
  // becoming 120000Z with no shift from Warsaw time, unlike the start.
  one.SetDateStamp(At(2026, 1, 1, 12, 0));
  one.SetTimeStamp(At(2026, 1, 1, 12, 0));
  // The HTML description appears twice, as plain text with an escaped line break and unchanged in
  // X-IRMC-HtmlBody. The alarm has no DESCRIPTION because AlarmParams is empty, and two days are
  // written as whole days, -P2D.
  const QString expected = QStringLiteral(
      "BEGIN:VCALENDAR\r\nPRODID:-//VELMO//PL\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\nBEGIN:VEVENT\r\n"
      "DTSTART:20260114T233000Z\r\nDTEND:20260115T003000Z\r\nSUMMARY:Jeden\r\nTRANSP:OPAQUE\r\nSEQUENCE:0\r\n"
      "UID:{U1}\r\nDTSTAMP:20260101T120000Z\r\nDESCRIPTION:a\\nb\r\nX-IRMC-HtmlBody:a<BR>b\r\nPRIORITY:5\r\n"
      "CLASS:PUBLIC\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P2D\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(collection.BuildText(false), expected);

  rows.Append({QStringLiteral("Dwa"), QString(), QString(), QString(), At(2026, 1, 16, 9, 0), 0, 0, false, false, "",
               "", "", "", QString(), 0, QString()});
  // Reloading replaces the earlier item: two rows give two events, not three. An empty list leaves
  // FieldNames from the previous load in place.
  ASSERT_TRUE(collection.LoadFromDataSet(QString(), true, false));
  EXPECT_EQ(collection.FieldNames, (QStringList{"Summary", "Description"}));
  // Set to something other than an event to show that the collection still writes a VEVENT for an
  // item after the first.
  collection.Items(1)->Calendar().WhichComponent = 2;
  const QString two = collection.BuildText(true);
  EXPECT_EQ(two.count(u"BEGIN:VCALENDAR"), 1);
  EXPECT_EQ(two.count(u"END:VCALENDAR"), 1);
  EXPECT_EQ(two.count(u"BEGIN:VEVENT"), 2);  // every further item is an event
  EXPECT_EQ(two.count(u"PRODID"), 1);        // the first keeps its own mode
  EXPECT_EQ(two.count(u"TRANSP:OPAQUE"), 1);
  // In short form the second item ends right after its summary, and the calendar is closed once,
  // after the last item.
  EXPECT_TRUE(two.endsWith(u"SUMMARY:Dwa\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
  // The short form applied during writing must not stick to the item, or a later export of it
  // would lose properties.
  EXPECT_FALSE(collection.Items(1)->Calendar().ShortMode);
  EXPECT_EQ(ReadBack(two)[u"components"].toArray().size(), 2);

  collection.Clear();
  // With no items not even the BEGIN:VCALENDAR wrapper is written.
  EXPECT_EQ(collection.BuildText(false), QString());
}

TEST(ICalendarWriterTest, RowsThatCannotBeReadAreLeftOutAndReportedOnce) {
  TAppointments rows(true, TFieldType::ftString);
  // The zero start does not matter, because Append writes its own text into a string column. Two
  // of the four rows are unreadable, which tells one message per load from one per row.
  for (const char* summary : {"good", "broken", "also good", "broken"})
    rows.Append({QString::fromLatin1(summary), {}, {}, {}, 0, 0, 0, false, false, "", "", "", "", {}, 0, {}});
  TVLiCalCollection collection;
  collection.DataSet = &rows.Data;
  QStringList errors;
  collection.OnError = [&](const QString& message) { errors << message; };
  // False reports that something went wrong, yet the readable rows stay loaded.
  EXPECT_FALSE(collection.LoadFromDataSet(QString(), true, true));
  EXPECT_EQ(errors, QStringList{QString::fromUtf8("Wystąpiły błędy podczas eksportu spotkań!")});
  ASSERT_EQ(collection.Count(), 2);
  // The third row has moved up to index 1: a failed row leaves no empty item behind.
  EXPECT_EQ(collection.Items(1)->Calendar().Summary, u"also good");

  TAppointments noLocation(false);
  noLocation.Append({QStringLiteral("x"), {}, {}, {}, At(2026, 1, 1, 10, 0), 0, 0, false, false, "", "", "", "", {}, 0,
                     {}});
  collection.DataSet = &noLocation.Data;
  // Emptied so that the count below covers this load alone.
  errors.clear();
  EXPECT_FALSE(collection.LoadFromDataSet(QString(), true, true));
  EXPECT_EQ(errors.size(), 1);
  // The two items of the previous load are gone as well, so a load that fails on every row does
  // not leave old data to be exported.
  EXPECT_EQ(collection.Count(), 0);
}

TEST(ICalendarWriterTest, RecurrenceRules) {
  struct TCase {
    std::function<void(TVlICalendarFreq&)> Set;
    const char* Rule;
  };
  // Each entry sets a few members and gives the whole line expected. An interval of 0 becomes 1;
  // CheckByEveryDay writes Monday to Friday and overrides the interval of 3; days come out in
  // Sunday-to-Saturday order; the Tuesday flag is ignored in the monthly rule, where ByDay is off;
  // and with no frequency chosen the line is empty.
  const TCase cases[] = {
      {[](TVlICalendarFreq& f) { f.Daily = true; f.Interval = 0; }, "RRULE:FREQ=DAILY;INTERVAL=1;WKST=SU"},
      {[](TVlICalendarFreq& f) { f.Daily = true; f.CheckByEveryDay = true; f.Interval = 3; f.AArray = 1; f.Count = -2; },
       "RRULE:FREQ=DAILY;COUNT=0;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;WKST=SU"},
      {[](TVlICalendarFreq& f) { f.Weekly = true; f.ByDaySA = true; f.ByDaySU = true; f.WkSt = 1; },
       "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=SU,SA;WKST=MO"},
      {[](TVlICalendarFreq& f) { f.Monthly = true; f.ByMonthDay = "15"; f.ByDayTU = true; },
       "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=15;WKST=SU"},
      {[](TVlICalendarFreq& f) { f.Yearly = true; f.BySetPos = 2; f.ByMonth = "3"; f.ByDay = true; f.ByDaySU = true;
         // The time of day is dropped from the end: 15:00 on 1 January 2030 is written as
         // 20300101T000000Z.
         f.AArray = 2; f.DateEnd = At(2030, 1, 1, 15, 0); },
       "RRULE:FREQ=YEARLY;UNTIL=20300101T000000Z;INTERVAL=1;BYSETPOS=2;BYMONTH=3;BYDAY=SU;WKST=SU"},
      {[](TVlICalendarFreq& f) { f.Yearly = true; f.ByYearDay = "100"; f.WkSt = 7; },
       "RRULE:FREQ=YEARLY;INTERVAL=1;BYYEARDAY=100;WKST="},
      {[](TVlICalendarFreq&) {}, ""},
  };
  for (const TCase& c : cases) {
    // A fresh object for each case, so that settings do not carry over and the rest of the line
    // shows the defaults.
    TVlICalendarFreq frequency;
    c.Set(frequency);
    EXPECT_EQ(frequency.RuleLine(), QLatin1String(c.Rule));
  }
}

TEST(ICalendarWriterTest, ComponentsAllDayAndShortMode) {
  TVlICalendar calendar;
  // A GUID in braces: 36 characters plus the two braces.
  EXPECT_TRUE(calendar.UID.startsWith(u'{') && calendar.UID.endsWith(u'}') && calendar.UID.size() == 38);
  calendar.IsFromVCard = true;
  calendar.AllDay = true;
  // The same moment is given to both setters; the date keeps midnight and the time keeps 13:45,
  // that is 825 / 1440 of a day.
  calendar.SetDateStart(At(2026, 5, 1, 13, 45));
  calendar.SetTimeStart(At(2026, 5, 1, 13, 45));
  EXPECT_EQ(calendar.DateStart(), At(2026, 5, 1, 0, 0));
  EXPECT_NEAR(calendar.TimeStart(), (13 * 60 + 45) / 1440.0, 1e-9);
  // From 13:45 on 1 May, 2.25 days reach 19:45 on 3 May, so DateEnd is 3 May. The all-day DTEND
  // below is 4 May, because iCalendar's end date is the first day no longer included.
  calendar.SetDuration(2.25);
  EXPECT_EQ(calendar.DateEnd(), At(2026, 5, 3, 0, 0));
  EXPECT_NEAR(calendar.Duration(), 2.25, 1e-9);
  calendar.Summary = QStringLiteral("Majówka");
  calendar.Location = QStringLiteral("Mazury");
  // The CR and LF inside the value must each become a blank; otherwise the second part would start
  // a property line of its own.
  calendar.Radevadiv = QStringLiteral("mailto:jan@example.com\r\nX-EVIL:1");
  calendar.ShortMode = true;
  calendar.Luid = QStringLiteral("7");
  // Separated by bare LF here, but each field is written as its own line ending in CR LF.
  calendar.UnknownFields = QStringLiteral("X-ONE:1\nX-TWO:2");
  EXPECT_EQ(calendar.BuildText(true, true),
            QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nORGANIZER:mailto:jan@example.com  X-EVIL:1\r\n"
                           "DTSTART;VALUE=DATE:20260501\r\nDTEND;VALUE=DATE:20260504\r\nSUMMARY:Majówka\r\n"
                           "LOCATION:Mazury\r\nX-IRMC-LUID:7\r\nX-ONE:1\r\nX-TWO:2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
  // 3 selects a journal entry, which is written without the end date and the location; the two
  // false arguments leave out the calendar wrapper.
  calendar.WhichComponent = 3;
  EXPECT_EQ(calendar.BuildText(false, false),
            QStringLiteral("BEGIN:VJOURNAL\r\nORGANIZER:mailto:jan@example.com  X-EVIL:1\r\nDTSTART;VALUE=DATE:20260501\r\n"
                           "SUMMARY:Majówka\r\nX-IRMC-LUID:7\r\nX-ONE:1\r\nX-TWO:2\r\nEND:VJOURNAL\r\n"));
  // A number with no component assigned writes no BEGIN line.
  calendar.WhichComponent = 9;
  EXPECT_FALSE(calendar.BuildText(false, false).contains(u"BEGIN:"));
}

TEST(ICalendarLinesTest, FoldingAtSeventyFiveOctetsNeverSplitsACharacter) {
  // "SUMMARY:" takes 8 of the 75 octets and leaves 67. That is not a multiple of 2 or 3, and the
  // leading "x" leaves 66 for the 4-octet characters, so in the last three values a cut at exactly
  // 75 would fall inside a character.
  const QString values[] = {
      QString(200, u'a'),
      QString(100, QChar(0x0105)),                                                   // ą: 2 octets
      QString(60, QChar(0x20AC)),                                                    // €: 3 octets
      QString::fromUtf8("x") + QString::fromUtf8("😀").repeated(40),                  // 4 octets
  };
  for (const QString& value : values) {
    TICalLines lines;
    lines.AddText(QStringLiteral("SUMMARY"), value);
    const QByteArray text = lines.Text().toUtf8();
    ASSERT_TRUE(text.endsWith("\r\n"));
    // The final CR LF is removed first so that split yields no empty last piece; every piece but
    // the last then still ends in CR, which is stripped before measuring.
    for (const QByteArray& line : text.chopped(2).split('\n')) {
      const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
      EXPECT_LE(bare.size(), 75);
      // A cut character decodes to the replacement character, which encodes to other bytes, so the
      // round trip exposes it.
      EXPECT_TRUE(QString::fromUtf8(bare).toUtf8() == bare) << "a character was split";
    }
    QByteArray unfolded = text;
    // Undoes the folding as a reader would. The values contain no line breaks or blanks of their
    // own, so each match is a fold.
    unfolded.replace("\r\n ", "");
    EXPECT_EQ(QString::fromUtf8(unfolded), QStringLiteral("SUMMARY:") + value + QStringLiteral("\r\n"));
  }
  // CR LF must become one escaped line break, not two, and a lone CR or LF one each; the backslash
  // is doubled so that it cannot be taken for the start of an escape.
  EXPECT_EQ(EscapeICalText(QStringLiteral("a\\b;c,d\r\ne\rf\ng")), QStringLiteral("a\\\\b\\;c\\,d\\ne\\nf\\ng"));
}

}  // namespace
}  // namespace vl
