// Calendar, tasks and anniversaries with the fixed clock (2024-03-15
// 10:30): the task list's views and orders as a table, completing a task
// and opening it again, the day lists, the bold days of a month calendar
// (the leading days of the month before included), deleting checked
// anniversaries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "datalayer/engine_text.h"
#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TVariant;

// Takes the place of the month control: it names the month shown and keeps the days marked, so a
// test can compare them as a set.
class RecordingMonthCalendar : public TMonthCalendarMarks {
 public:
  explicit RecordingMonthCalendar(QDate First) : First_(First) {}
  QDate FirstShownMonth() const override { return First_; }
  void ClearBoldDays() override { Bold.clear(); }
  // An invalid date would be stored as an empty string, so marking one makes the comparison of the
  // sets fail.
  void MarkBold(const QDate& Day) override { Bold.insert(Day.toString(Qt::ISODate).toStdString()); }
  std::set<std::string> Bold;

 private:
  QDate First_;
};

// Adds tasks placed around the fixed clock, so that each view has something to show and something
// to leave out: one ended, one not begun, one spanning the month, one without dates. The
// appointment and the anniversary both fall on 29 February.
class OrganizerStorageTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    for (const char* sql : {
             "INSERT INTO tasks (state, priority, subject) VALUES (1, 3, 'Bez daty')",
             "INSERT INTO tasks (state, priority, subject, begin_date, end_date) VALUES (1, 1, 'Zaległe', "
             "'2024-03-01 00:00:00', '2024-03-10 00:00:00')",
             "INSERT INTO tasks (state, priority, subject, begin_date, end_date) VALUES (1, 2, 'Przyszłe', "
             "'2024-03-20 00:00:00', '2024-03-25 00:00:00')",
             "INSERT INTO tasks (state, priority, subject, begin_date, end_date) VALUES (1, 3, 'Długie', "
             "'2024-03-01 08:00:00', '2024-03-31 18:00:00')",
             "INSERT INTO appointments (appointm_date, subject) VALUES ('2024-02-29 09:00:00', 'Przestępny')",
             "INSERT INTO anniversaries (address_id, annivers_type_id, annivers_date) VALUES (2, 1, '2000-02-29')",
         }) {
      Exec(sql);
    }
    ASSERT_TRUE(Module->Doc->Open());
  }

  // Joins the subjects in list order, so the comparison covers the sort as well as the filter. It
  // leaves the dataset at its end.
  static std::string Subjects(orvane::TDataSet& DataSet) {
    std::string text;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
      text += (text.empty() ? "" : ", ") + FromCp1250(DataSet.FieldByName("subject").AsString()).toStdString();
    }
    return text;
  }
};

// Views 0 to 3 split the tasks into overdue, current, future and completed; view 4 shows them all.
// Order 3 goes by subject. Order 2 goes by priority: in view 4 Zaległe (1) comes before Przyszłe
// (2), and Bez daty and Długie (both 3) close the list.
TEST_F(OrganizerStorageTest, TaskViewsAndOrders) {
  struct TCase {
    int View;
    int Order;
    const char* Subjects;
  };
  const TCase cases[] = {
      {0, 3, "Zaległe"},
      {1, 3, "Bez daty, Długie, Raport"},
      {2, 3, "Przyszłe"},
      {3, 3, "Faktura"},
      {4, 3, "Bez daty, Długie, Faktura, Przyszłe, Raport, Zaległe"},
      // The period view leaves completed tasks out and keeps one spanning it.
      {5, 3, "Długie"},
      {1, 0, "Bez daty, Długie, Raport"},
      {1, 1, "Bez daty, Raport, Długie"},
      {1, 2, "Raport, Bez daty, Długie"},
      {4, 2, "Faktura, Zaległe, Raport, Przyszłe, Bez daty, Długie"},
  };
  // The period is 12 to 13 March. Długie, 1 to 31 March, has neither end inside it and must still
  // be found; Zaległe ended on the 10th and Przyszłe begins on the 20th.
  const double periodBegin = ValueOf(QDate(2024, 3, 12));
  const double periodEnd = ValueOf(QDate(2024, 3, 13), QTime(23, 59));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.View) + "/" + std::to_string(c.Order));
    Module->SelectTasks(c.View, c.Order, periodBegin, periodEnd);
    EXPECT_EQ(Subjects(*Module->SelTasks), c.Subjects);
    // Subjects left the list at its end; the one checked task has to be the first row.
    Module->SelTasks->First();
    ASSERT_EQ(Module->CheckedKeys(ckTasks).Count(), 1);
    EXPECT_EQ(Module->CheckedKeys(ckTasks).Items(0), Module->SelTasks->FieldByName("task_id").AsInteger());
  }
}

// Task 2 starts out completed, so the first toggle opens it and the second completes it again.
TEST_F(OrganizerStorageTest, TogglingACompletedTaskTwice) {
  // Reads the row by a fresh query and writes NULL as "-", so the cleared completion date can be
  // seen.
  const auto row = [] {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL("SELECT state, complete_level, alarm_on, completed_on FROM tasks WHERE task_id=2");
    query.Open();
    std::string text;
    for (int i = 0; i < 4; ++i) text += (i == 0 ? "" : " ") + (query.Fields()[i]->IsNull() ? "-" : query.Fields()[i]->AsString());
    return text;
  };
  // Switched on first, to show that opening a task leaves its alarm alone and completing it turns
  // the alarm off.
  Exec("UPDATE tasks SET alarm_on=TRUE WHERE task_id=2");
  Module->ToggleTaskCompleted(2);
  EXPECT_EQ(row(), "1 0 True -");
  Module->ToggleTaskCompleted(2);
  // The completion time is the fixed clock's, so it can be compared to the second.
  EXPECT_EQ(row(), "3 100 False 2024-03-15 10:30:00");
  Module->ToggleTaskCompleted(99);  // gone: nothing happens
  Module->SetTaskPriority(2, 3);
  // Writes the change out before Scalar reads the table by SQL.
  Module->Tasks->FlushBuffers();
  EXPECT_EQ(Scalar("SELECT priority FROM tasks WHERE task_id=2"), 3);
}

TEST_F(OrganizerStorageTest, DayListsOfTheFixedDay) {
  Module->OpenDayQueries(testing::FixedNow());
  // A task without dates shows every day; one completed today stays today.
  EXPECT_EQ(Subjects(*Module->DayTasks), "Raport, Bez daty, Długie, Faktura");
  EXPECT_EQ(Subjects(*Module->DayAppointm), "Obiad");
  EXPECT_EQ(Module->DayAnnivers->RecordCount(), 2);
  EXPECT_EQ(Module->DayViewDate(), testing::FixedNow());
  Module->CloseDayQueries();
  EXPECT_FALSE(Module->DayTasks->Active());
}

TEST_F(OrganizerStorageTest, BoldDaysIncludeTheLeadingDaysAndEveryYearsAnniversaries) {
  RecordingMonthCalendar march(QDate(2024, 3, 1));
  // 1 March 2024 is a Friday, so the first week shown also has the last days of February, and the
  // 29th must be bold.
  Module->MarkCalendarDays(2, march);
  EXPECT_EQ(march.Bold, (std::set<std::string>{"2024-02-29", "2024-03-15"}));
  RecordingMonthCalendar anniversaries(QDate(2031, 3, 10));
  // Anniversaries are marked in the year shown, here 2031. The one of 29 February 2000 has no such
  // day in that year and is skipped.
  Module->MarkCalendarDays(4, anniversaries);
  EXPECT_EQ(anniversaries.Bold, (std::set<std::string>{"2031-03-15"}));
  // Appointments keep their own year; 29 February of a year without it is
  // no day to mark.
  RecordingMonthCalendar february(QDate(2023, 2, 1));
  Module->MarkCalendarDays(2, february);
  // 2023-03-15 is an anniversary moved to the year shown; the 2024 days are appointments, so this
  // kind of calendar marks both.
  EXPECT_EQ(february.Bold, (std::set<std::string>{"2024-02-29", "2023-03-15", "2024-03-15"}));
  RecordingMonthCalendar other(QDate(2024, 3, 1));
  // A kind with nothing to mark leaves the calendar without bold days.
  Module->MarkCalendarDays(3, other);
  EXPECT_TRUE(other.Bold.empty());
}

// The unknown key 99 stands between two real ones, so the deletion has to go on past it.
TEST_F(OrganizerStorageTest, CheckedAnniversariesAreDeleted) {
  TKeyList& checked = Module->CheckedKeys(ckAnnivers);
  checked.Add(1);
  checked.Add(99);
  checked.Add(2);
  // Counts the rows deleted, not the keys checked; a key without a row is not counted and stays
  // checked.
  EXPECT_EQ(Module->DeleteSelectedAnniversaries(), 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM anniversaries"), 1);
  ASSERT_EQ(checked.Count(), 1);
  EXPECT_EQ(checked.Items(0), 99);
}

}  // namespace
}  // namespace vl
