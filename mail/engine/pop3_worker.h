// TPOP3ThreadDM: the receiving worker of one account in one mail run.  It
// logs in, compares the server's unique ids with `mail_synchronize`, lists
// the server's messages in NewMessages, optionally lets the user choose
// (HeadersOnly), downloads, tests for spam, stores each message, runs the
// incoming rules and deletes on the server by the account's settings.
//
// Contract:
// - Configure the public members, then Start (main thread).  The work runs on
//   the worker's own thread with its own database session; it reports only
//   through TaskStatus and TaskDetails (mail_status.h) and through Host's
//   members, called on the main thread.  When the thread has ended, the
//   main thread prompts for a login again, shows the new-messages choice, or
//   calls OnFinished (the coordinator's TaskFinished).
// - Durability: each message's row, parts, spam training, rule changes and
//   `mail_synchronize` row are one transaction committed with a flush to
//   disk; only then is its DELE sent (list flag, rule or expiry), and QUIT
//   only after the last commit, so a message gone from the server is always
//   in the database.  A message that fails gets no row and is offered again.
// - Unique ids are compared exactly.  An id the server lists twice (two ids
//   alike in their first 70 characters, which is all the table keeps) is
//   never known: those messages are downloaded and never deleted.
// - The message is streamed into a file as received, dot-stuffing undone;
//   it may be at most 4 x its LIST size + 1 MiB.
// - Terminate asks the thread to stop; it ends at its next wait slice,
//   sends QUIT only when the protocol stands between commands (so only
//   deletions of committed messages take effect), and ends as "Przerwane".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include "dbengine/sql/memory_dataset.h"
#include "foundation/vl_settings.h"
#include "mail/engine/mail_connection.h"

namespace vl {

class TMailHost;
class TPOP3Session;

class TPOP3ThreadDM : public QObject {
 public:
  TPOP3ThreadDM();
  ~TPOP3ThreadDM() override;

  // ---- configuration, set before Start ----
  std::int32_t AccountId = 0;
  std::int32_t TaskId = 0;
  bool AllMessages = false;
  bool HeadersOnly = false;
  bool Interactive = true;
  TMailConnection Connection;
  QString DatabaseFolder;     // the identity's folder
  QString AttachmentsFolder;  // with its trailing "/"
  QString DebugFolder;        // with DebugMail: where downloads are also saved (owner only)
  TVlSettings Settings;       // the worker's own copy
  orvane::TMemoryDataSet* TaskStatus = nullptr;
  orvane::TMemoryDataSet* TaskDetails = nullptr;
  TMailHost* Host = nullptr;
  // The protocol trace (pop3_client.h), called on the worker's thread.
  std::function<void(const QByteArray& Command, bool Answered)> OnCommand;
  // Called on the main thread once the task has ended.
  std::function<void(TPOP3ThreadDM& Worker)> OnFinished;
  // Called on the main thread when the server refused the login; true:
  // Connection holds new credentials and the worker tries again.
  std::function<bool(TPOP3ThreadDM& Worker)> OnLoginFailed;

  // ---- results ----
  bool Failed = true;
  bool LoginFailed = false;
  bool AwaitingChoice = false;
  bool TableFull = false;
  bool NeedsRepair = false;
  int ServerCount = 0;
  int MarkedCount = 0;
  int Processed = 0;
  int SpamStored = 0;
  int Removed = 0;

  // The list of one run (the new-messages dialog shows it).
  orvane::TMemoryDataSet& NewMessages() { return *NewMessages_; }

  void Start();
  // Asks the thread to stop.
  void Terminate() { Stop_ = true; }
  bool Terminated() const { return Stop_.load(); }
  bool Running() const { return Thread_ != nullptr && Thread_->isRunning(); }

  // Waits until the task has ended and OnFinished ran (tests).
  bool Finished() const { return Finished_; }

 private:
  friend class TPOP3Session;
  void ThreadRun();
  void ThreadEnded();

  std::unique_ptr<orvane::TMemoryDataSet> NewMessages_;
  std::unique_ptr<QThread> Thread_;
  std::unique_ptr<TPOP3Session> Session_;
  QTimer KeepAliveTimer_;
  std::atomic<bool> Stop_{false};
  bool Finished_ = false;
};

}  // namespace vl
