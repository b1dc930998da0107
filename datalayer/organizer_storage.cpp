// Calendar, tasks and anniversaries: the day queries, the bold days of a
// month calendar, the task list's views and orders, completing tasks and
// their priority, deleting checked anniversaries, and the flushes after an
// editor saved.
#include <cmath>
#include <string>

#include "datalayer/doc_dm.h"
#include "foundation/date_time_value.h"

namespace vl {

namespace {

using orvane::TVariant;

// The kinds that MarkCalendarDays and MarkMonthDays understand: 2 marks appointments and
// anniversaries, 4 marks anniversaries alone. With another kind the old bold days are cleared and
// no new ones are set.
constexpr int kCalendarKind = 2;
constexpr int kAnniversKind = 4;

// The condition of a task view, empty for none (view 4 and unknown views).
const char* TaskViewCondition(int View) {
  switch (View) {
    // Open tasks that ended before today. A task without an end date fails the comparison in SQL
    // and so is left out.
    case 0: return "WHERE CAST(END_DATE AS DATE)<:CURR_DATE and COMPLETED_ON IS NULL";
    case 1:
      return "WHERE (COMPLETED_ON IS NULL and BEGIN_DATE IS NULL) or\r\n"
             "(COMPLETED_ON IS NULL and CAST(BEGIN_DATE AS DATE)<=:CURR_DATE and CAST(END_DATE AS DATE)>=:CURR_DATE)";
    case 2: return "WHERE CAST(BEGIN_DATE AS DATE)>:CURR_DATE and COMPLETED_ON IS NULL";
    case 3: return "WHERE COMPLETED_ON IS NOT NULL";
    case 5:
      // An overlap test: the task must end on or after the range's start and begin on or before
      // its end. For a range of 7 to 13 May, a task from 3 to 8 May is listed, because 8 is not
      // before 7 and 3 is not after 13.
      return "WHERE CAST(END_DATE AS DATE)>=:BEGIN_DATE and\r\n"
             "CAST(BEGIN_DATE AS DATE)<=:END_DATE and COMPLETED_ON IS NULL";
    default: return "";
  }
}

// An unknown order gives an empty clause, so SelectTasks adds no ORDER BY and the engine decides
// the order of the rows.
const char* TaskOrderClause(int Order) {
  switch (Order) {
    case 0: return "ORDER BY BEGIN_DATE, PRIORITY, SUBJECT";
    case 1: return "ORDER BY END_DATE, PRIORITY, SUBJECT";
    case 2: return "ORDER BY PRIORITY, END_DATE, SUBJECT";
    case 3: return "ORDER BY SUBJECT";
    default: return "";
  }
}

// The views name different parameters, and view 3 names none, so a parameter that the statement
// lacks is skipped instead of being an error.
void SetParamIfPresent(TVlQuery& Query, const char* Name, orvane::TFieldType Type, double Value) {
  orvane::TORVANEParam* param = Query.Params().FindParam(Name);
  if (param == nullptr) return;
  param->SetDataType(Type);
  if (Type == orvane::TFieldType::ftDate) {
    param->SetAsDate(Value);
  } else {
    param->SetAsDateTime(Value);
  }
}

}  // namespace

void TDocDM::OpenDayQueries(double Date) {
  // The value is kept with its time part, while the queries get the whole day: 45000.75 is stored
  // as it is and becomes 45000 below. It is stored before the try block, so it holds even if a
  // query fails to open.
  FDayViewDate = Date;
  const double day = std::floor(Date);
  // The queries are closed before their parameters change, so that opening them runs them with the
  // new day.
  CloseDayQueries();
  try {
    DayTasks->ParamByName("BEGIN_DATE").SetAsDate(day);
    DayTasks->ParamByName("END_DATE").SetAsDate(day);
    DayAppointm->ParamByName("CURR_DATE").SetAsDate(day);
    const QDate date = DateOfValue(day);
    // No year is passed, so an anniversary of 14 March 1980 is looked up by 3 and 14 whatever year
    // is shown.
    DayAnnivers->ParamByName("MONTH").SetAsSmallInt(static_cast<std::int16_t>(date.month()));
    DayAnnivers->ParamByName("DAY").SetAsSmallInt(static_cast<std::int16_t>(date.day()));
    // The first failure skips the queries after it; those already opened stay open.
    DayTasks->Open();
    DayAppointm->Open();
    DayAnnivers->Open();
  } catch (...) {
    // The views show empty lists rather than fail.
  }
}

void TDocDM::CloseDayQueries() {
  DayTasks->Close();
  DayAppointm->Close();
  DayAnnivers->Close();
}

void TDocDM::MarkCalendarDays(int Kind, TMonthCalendarMarks& MonthCalendar) {
  // MarkMonthDays only adds marks, so the old ones are cleared once here, before up to three
  // months are marked.
  MonthCalendar.ClearBoldDays();
  const QDate first = MonthCalendar.FirstShownMonth();
  if (!first.isValid()) return;
  // Stepping by months from the first day also carries the year: one month before January 2024 is
  // December 2023, and the anniversaries of that month are then marked in 2023.
  const QDate month(first.year(), first.month(), 1);
  MarkMonthDays(Kind, MonthCalendar, month);
  if (Kind == kCalendarKind) {
    MarkMonthDays(Kind, MonthCalendar, month.addMonths(-1));
    MarkMonthDays(Kind, MonthCalendar, month.addMonths(1));
  }
}

void TDocDM::MarkMonthDays(int Kind, TMonthCalendarMarks& MonthCalendar, const QDate& Date) {
  // The queries get the month alone. An appointment is marked on its own full date, while an
  // anniversary takes its year from Date.
  const auto month = static_cast<std::int16_t>(Date.month());
  if (Kind == kCalendarKind) {
    MonthAppointm->Close();
    MonthAppointm->ParamByName("MONTH").SetAsSmallInt(month);
    MonthAppointm->Open();
    for (MonthAppointm->First(); !MonthAppointm->Eof(); MonthAppointm->Next()) {
      // The date is read by position, so the query must return it as its first column. The same
      // holds for the anniversaries below.
      const orvane::TField& when = *MonthAppointm->Fields()[0];
      if (!when.IsNull()) MonthCalendar.MarkBold(DateOfValue(when.AsDateTime()));
    }
    MonthAppointm->Close();
  }
  if (Kind == kCalendarKind || Kind == kAnniversKind) {
    MonthAnnivers->Close();
    MonthAnnivers->ParamByName("MONTH").SetAsSmallInt(month);
    MonthAnnivers->Open();
    for (MonthAnnivers->First(); !MonthAnnivers->Eof(); MonthAnnivers->Next()) {
      const orvane::TField& when = *MonthAnnivers->Fields()[0];
      if (when.IsNull()) continue;
      const QDate born = DateOfValue(when.AsDateTime());
      // 29 February has no day in other years.
      const QDate day(Date.year(), born.month(), born.day());
      if (day.isValid()) MonthCalendar.MarkBold(day);
    }
    MonthAnnivers->Close();
  }
}

void TDocDM::SelectTasks(int View, int Order, double BeginDate, double EndDate) {
  // The old checks go before the query runs, so a failed selection leaves no task checked.
  FCheckedKeys[ckTasks].Clear();
  try {
    std::string sql = "SELECT * FROM TASKS";
    // An empty condition adds no line. View 4 with an unknown order thus runs the bare SELECT over
    // all tasks.
    if (*TaskViewCondition(View) != 0) sql += std::string("\r\n") + TaskViewCondition(View);
    if (*TaskOrderClause(Order) != 0) sql += std::string("\r\n") + TaskOrderClause(Order);
    SelTasks->Close();
    SelTasks->SetSQL(sql);
    // The parameters are set after the text that names them has been put in.
    SetParamIfPresent(*SelTasks, "CURR_DATE", orvane::TFieldType::ftDateTime, Today());
    // BeginDate and EndDate count for view 5 alone; the other views ignore them.
    if (View == 5) {
      SetParamIfPresent(*SelTasks, "BEGIN_DATE", orvane::TFieldType::ftDateTime, BeginDate);
      SetParamIfPresent(*SelTasks, "END_DATE", orvane::TFieldType::ftDateTime, EndDate);
    }
    SelTasks->Prepare();
    SelTasks->Open();
    SelTasks->Refresh();
    // The row under the cursor after opening becomes the only checked task.
    if (!SelTasks->IsEmpty()) FCheckedKeys[ckTasks].Add(SelTasks->FieldByName("task_id").AsInteger());
  } catch (...) {
    // The list stays as the engine left it.
  }
}

void TDocDM::ToggleTaskCompleted(std::int32_t TaskId) {
  if (!Tasks->Active()) Tasks->Open();
  // Fresh rows are needed because the present value of completed_on decides which way the task is
  // switched.
  Tasks->Refresh();
  if (!Tasks->Locate("task_id", TVariant(TaskId), 0)) return;
  Tasks->Edit();
  try {
    if (Tasks->FieldByName("completed_on").IsNull()) {
      Tasks->FieldByName("completed_on").SetAsDateTime(Now());
      Tasks->FieldByName("state").SetAsInteger(3);
      Tasks->FieldByName("complete_level").SetAsInteger(100);
      Tasks->FieldByName("alarm_on").SetAsBoolean(false);
    } else {
      // Reopening resets the state and the level but does not switch alarm_on back on.
      Tasks->FieldByName("completed_on").Clear();
      Tasks->FieldByName("state").SetAsInteger(1);
      Tasks->FieldByName("complete_level").SetAsInteger(0);
    }
    Tasks->Post();
  } catch (...) {
    // The table must leave the edit state before the exception reaches the caller.
    Tasks->Cancel();
    throw;
  }
  Tasks->FlushBuffers();
  // The calendar reads tasks through a query of its own, so it is reopened after the post, and
  // only while its section is open.
  if (TDocDMHost* host = Host(); host != nullptr && host->IsSectionOpen(sectCalendar)) {
    if (TCalendarViewHook* calendar = host->CalendarView()) calendar->ReopenTasksQuery();
  }
}

// An unknown task id changes nothing and raises nothing, whereas a failed post is cancelled and
// passed on to the caller.
void TDocDM::SetTaskPriority(std::int32_t TaskId, int Priority) {
  if (!Tasks->Active()) Tasks->Open();
  if (!Tasks->Locate("task_id", TVariant(TaskId), 0)) return;
  Tasks->Edit();
  try {
    Tasks->FieldByName("priority").SetAsInteger(Priority);
    Tasks->Post();
  } catch (...) {
    Tasks->Cancel();
    throw;
  }
}

int TDocDM::DeleteSelectedAnniversaries() {
  TKeyList& checked = FCheckedKeys[ckAnnivers];
  if (checked.Count() == 0) return 0;
  if (!Annivers->Active()) Annivers->Open();
  Annivers->Refresh();
  int deleted = 0;
  // The loop runs backwards because Remove shortens the list: with three keys i is 2, 1, 0, and
  // removing the last key leaves the places of the others unchanged.
  for (int i = checked.Count(); i-- > 0;) {
    const std::int32_t key = checked.Items(i);
    try {
      if (!Annivers->Locate("annivers_id", TVariant(key), 0)) continue;
      Annivers->Delete();
      // The key is removed only after the row is gone. Keys whose row was not found stay checked
      // and are not counted.
      checked.Remove(key);
      ++deleted;
    } catch (...) {
      // The key stays checked.
    }
  }
  Annivers->FlushBuffers();
  Annivers->Refresh();
  return deleted;
}

void TDocDM::FlushTaskTables() {
  for (TVlTable* table : {AddressList, Tasks, Workgroups, RepeatEntry}) {
    // Closed tables are skipped, so the caller need not know which of them the editor used.
    if (table->Active()) table->FlushBuffers();
  }
}

void TDocDM::FlushAppointmentTables() {
  for (TVlTable* table : {AddressList, Appointm, Invitations, RepeatEntry}) {
    if (table->Active()) table->FlushBuffers();
  }
}

}  // namespace vl
