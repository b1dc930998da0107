// The status tables of a mail run and the process-wide lock that guards
// them.  The coordinator owns TaskStatus (one row per task) and TaskDetails
// (detail lines of all tasks, in the order written); workers write them only
// through the helpers here, each of which holds MailStatusLock while it
// writes.  Texts are stored in the program's code page.
//
// TaskStatus columns: Task_id, Account_id, Kind ('R' receive, 'S' send),
// Icon_index, Task, Action, Progress, Message, Estimated_time, Elapsed_time
// (days), Transfer, CPS, Error.  TaskDetails: Task_id, Icon_index (empty),
// Status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "dbengine/sql/memory_dataset.h"

namespace vl {

// Icon_index values of TaskStatus rows.
enum TMailTaskIcon : std::int32_t {
  mtiSendQueued = 0, mtiSendRunning = 1, mtiSendDone = 2, mtiSendFailed = 3,
  mtiReceiveQueued = 4, mtiReceiveRunning = 5, mtiReceiveDone = 6, mtiReceiveFailed = 7,
};

// The lock of the status tables; a thread holding it may take it again.
std::recursive_mutex& MailStatusLock();

std::unique_ptr<orvane::TMemoryDataSet> NewTaskStatusTable();
std::unique_ptr<orvane::TMemoryDataSet> NewTaskDetailsTable();

// Rewrites the TaskStatus row of TaskId (nothing when there is none) with
// Change, inside the lock.
void WriteTaskStatus(orvane::TMemoryDataSet& TaskStatus, std::int32_t TaskId,
                     const std::function<void(orvane::TDataSet& Row)>& Change);
// Appends one detail line of the task, inside the lock.
void AddTaskDetail(orvane::TMemoryDataSet& TaskDetails, std::int32_t TaskId, const QString& Text);

// A text column of a status table.
void SetStatusText(orvane::TDataSet& Row, const char* Column, const QString& Text);
QString StatusText(const orvane::TDataSet& Row, const char* Column);

}  // namespace vl
