// TMailDM: the coordinator of one send/receive run of the open identity's
// mail accounts.  It queues a send and/or a receive task per account, runs
// at most MaxWorkers workers at a time (send tasks first), each with its own
// database session and thread, asks for missing credentials, collects the
// workers' results and reports the end of the run to the host.
//
// Contract:
// - Main thread only.  Bind the identity (DatabaseFolder, AttachmentsFolder,
//   Settings, Host), set the run parameters, then PrepareSendReceive and,
//   when it answers true, StartSendReceive; further StartSendReceive calls
//   add tasks to the running run (never a second task of one account and
//   kind).
// - Task ids are unique within a run and a task's status row stays while the
//   run lasts (a cancelled queued task keeps its row as queued).
// - Workers report through TaskStatus and TaskDetails under MailStatusLock;
//   every write of the coordinator to TaskStatus, and the end of the run,
//   happen under it too.
// - Send tasks run the workers SendWorkerFactory makes; without a factory a
//   send task is dropped, its row left as queued.
// - Connection: host, port (0 becomes 110 / 25 and is stored so), time-out
//   in seconds, TLS by the port rule (implicit on 995 / 465, else STARTTLS,
//   which is then required), login from the password cache, the stored
//   account, or the login prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "dbengine/sql/memory_dataset.h"
#include "mail/engine/mail_connection.h"

namespace vl {

class TMailHost;
class TPOP3ThreadDM;
class TVlDatabase;
class TVlQuery;
class TVlSession;
class TVlSettings;
class TVlTable;

// A sending worker, made by the sending side for one task.
class TMailSendWorker {
 public:
  virtual ~TMailSendWorker() = default;
  virtual void Start() = 0;
  virtual void Terminate() = 0;
  virtual bool Running() const = 0;
  virtual bool Failed() const = 0;
  virtual int SentCount() const = 0;
  // Set by the coordinator; the worker calls it on the main thread at its end.
  std::function<void()> OnFinished;
};

struct TSendWorkerRequest {
  std::int32_t AccountId = 0;
  std::int32_t TaskId = 0;
  TMailConnection Connection;
  bool Authenticate = false;
};

class TMailDM : public QObject {
 public:
  TMailDM();
  ~TMailDM() override;

  // ---- the identity and the program around it ----
  QString DatabaseFolder;
  QString AttachmentsFolder;
  const TVlSettings* Settings = nullptr;
  TMailHost* Host = nullptr;
  std::function<std::unique_ptr<TMailSendWorker>(const TSendWorkerRequest& Request)> SendWorkerFactory;

  // ---- run parameters ----
  std::int32_t AccountId = 0;  // 0: all accounts
  std::uint8_t Mode = 0;       // 0 send and receive, 1 send only, 2 receive only
  bool AllMessages = false;
  bool HeadersOnly = false;
  bool Interactive = true;

  // ---- run state ----
  int MaxWorkers = 1;
  int NewCount = 0;
  int SpamCount = 0;
  int SentCount = 0;
  bool TableFull = false;
  bool NeedsRepair = false;

  orvane::TMemoryDataSet& TaskStatus() { return *TaskStatus_; }
  orvane::TMemoryDataSet& TaskDetails() { return *TaskDetails_; }
  // Typed logins of this identity: account_id, username, password (whole).
  orvane::TMemoryDataSet& PasswordCache() { return *PasswordCache_; }

  bool PrepareSendReceive();
  void StartSendReceive();
  void StopSendReceive();
  void CancelTask(std::int32_t TaskId);
  void TaskFinished(std::int32_t TaskId);
  bool PromptIncomingLogin(std::int32_t Account, TMailConnection& Connection);
  bool PromptOutgoingLogin(std::int32_t Account, TMailConnection& Connection, bool& Authenticate);

  // A run is queued or running.
  bool Busy() const;
  int QueuedCount() const;
  int RunningCount() const;

 private:
  struct TMailTask;

  bool OpenMailDatabase();
  void CloseMailDatabase();
  void FixZeroPorts();
  int OutboxCount(std::int32_t Account);
  void QueueTask(std::int32_t Account, char Kind);
  bool HasTask(std::int32_t Account, char Kind) const;
  void StartNext(std::vector<std::unique_ptr<TMailTask>>& Queue);
  bool CreateReceiveWorker(TMailTask& Task);
  bool CreateSendWorker(TMailTask& Task);
  bool LocateAccount(std::int32_t Account);
  bool CachedLogin(std::int32_t Account, QString& UserName, QString& Password);
  void CacheLogin(std::int32_t Account, const QString& UserName, const QString& Password);
  void TimerTimer();
  void FinishRun(bool ShowReport);

  std::unique_ptr<orvane::TMemoryDataSet> TaskStatus_, TaskDetails_, PasswordCache_;
  std::unique_ptr<TVlSession> Session_;
  std::unique_ptr<TVlDatabase> Database_;
  std::unique_ptr<TVlTable> Accounts_;
  std::unique_ptr<TVlQuery> Outbox_;
  std::vector<std::unique_ptr<TMailTask>> ReceiveQueue_, SendQueue_, Running_, Retired_;
  QTimer Timer_;
  bool PromptOpen_ = false;
  bool Destroying_ = false;
  bool Stopping_ = false;
};

}  // namespace vl
