/*
 * Builds the in-memory tables that show the progress of a run and gives the coordinator and its
 * workers one way to write them. Both writers take MailStatusLock themselves, so callers need not
 * hold it. Texts cross into the tables as code page 1250 through SetStatusText and come back
 * through StatusText.
 */
#include "mail/engine/mail_status.h"

#include "datalayer/engine_text.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"

namespace vl {

using orvane::TFieldType;

// Recursive, so a thread that already holds it can still call WriteTaskStatus or AddTaskDetail,
// which lock again.
std::recursive_mutex& MailStatusLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::unique_ptr<orvane::TMemoryDataSet> NewTaskStatusTable() {
  auto table = std::make_unique<orvane::TMemoryDataSet>();
  auto& defs = table->FieldDefs();
  defs.Add("Task_id", TFieldType::ftInteger);
  defs.Add("Account_id", TFieldType::ftInteger);
  defs.Add("Kind", TFieldType::ftString, 1);
  defs.Add("Icon_index", TFieldType::ftInteger);
  defs.Add("Task", TFieldType::ftString, 50);
  defs.Add("Action", TFieldType::ftString, 50);
  defs.Add("Progress", TFieldType::ftInteger);
  defs.Add("Message", TFieldType::ftString, 20);
  defs.Add("Estimated_time", TFieldType::ftTime);
  defs.Add("Elapsed_time", TFieldType::ftTime);
  defs.Add("Transfer", TFieldType::ftString, 20);
  defs.Add("CPS", TFieldType::ftInteger);
  defs.Add("Error", TFieldType::ftBoolean);
  table->Open();
  return table;
}

std::unique_ptr<orvane::TMemoryDataSet> NewTaskDetailsTable() {
  auto table = std::make_unique<orvane::TMemoryDataSet>();
  auto& defs = table->FieldDefs();
  defs.Add("Task_id", TFieldType::ftInteger);
  defs.Add("Icon_index", TFieldType::ftInteger);
  // A memo, so a message is not held to a fixed width like the string columns of the status table.
  defs.Add("Status", TFieldType::ftMemo);
  table->Open();
  return table;
}

// Change runs with the lock held and the cursor on the task's row, already in edit mode, so it
// only sets fields. It must not make a blocking call to the main thread. If the table is closed or
// has no such task, Change is not called.
void WriteTaskStatus(orvane::TMemoryDataSet& TaskStatus, std::int32_t TaskId,
                     const std::function<void(orvane::TDataSet& Row)>& Change) {
  std::lock_guard guard(MailStatusLock());
  if (!TaskStatus.Active()) return;
  TaskStatus.DisableControls();
  try {
    if (TaskStatus.Locate("Task_id", orvane::TVariant(TaskId), 0)) {
      TaskStatus.Edit();
      Change(TaskStatus);
      TaskStatus.Post();
    }
  } catch (...) {
    // If Change or Post throws, the half-made edit is dropped and the controls are enabled again
    // before the error goes on.
    if (TaskStatus.State() != orvane::TDataSetState::dsBrowse) TaskStatus.Cancel();
    TaskStatus.EnableControls();
    throw;
  }
  TaskStatus.EnableControls();
}

// Appends a new row each time, so a task can gather several messages.
void AddTaskDetail(orvane::TMemoryDataSet& TaskDetails, std::int32_t TaskId, const QString& Text) {
  std::lock_guard guard(MailStatusLock());
  if (!TaskDetails.Active()) return;
  TaskDetails.Append();
  TaskDetails.FieldByName("Task_id").SetAsInteger(TaskId);
  SetStatusText(TaskDetails, "Status", Text);
  TaskDetails.Post();
}

void SetStatusText(orvane::TDataSet& Row, const char* Column, const QString& Text) {
  Row.FieldByName(Column).SetAsString(ToCp1250String(Text));
}

QString StatusText(const orvane::TDataSet& Row, const char* Column) {
  return FromCp1250(Row.FieldByName(Column).AsString());
}

}  // namespace vl
