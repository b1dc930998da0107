// TPOP3Session: one receiving worker's work on its thread: the database
// session, the POP3 protocol, storing each message, the spam test and the
// actions of the incoming rules.  Private to the receiving worker
// (pop3_worker.h states the contract); the worker owns one for its life, so
// the connection and the sync rows it knows last across the passes of a
// headers-first run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "datalayer/vl_database.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/sql/dataset.h"
#include "mail/engine/mail_status.h"
#include "mail/engine/mail_transport.h"
#include "mail/engine/pop3_client.h"
#include "mail/engine/pop3_worker.h"
#include "mail/engine/rule_execution.h"
#include "mail/engine/vl_anti_spam.h"

class QThread;

namespace vl {

class TIdDBMessage;

namespace pop3 {

inline constexpr std::int64_t kMiB = 1024 * 1024;
inline constexpr std::int32_t kInboxFolder = 3;
inline constexpr std::int32_t kTrashFolder = 7;

// Now as the program's date-time value.
double Now();
// Runs Call on the main thread and waits for it.
void OnMainThread(const std::function<void()>& Call);

}  // namespace pop3

class TPOP3Session : public TRuleActions {
 public:
  explicit TPOP3Session(TPOP3ThreadDM& Worker) : w_(Worker) {}
  ~TPOP3Session() override { CloseDatabase(); }

  TMailTransport* Transport() { return transport_.get(); }
  // Ends the session on the thread that holds the connection.
  void EndConnection() {
    if (Connected()) Disconnect();
  }

  void ThreadRun();
  void KeepAlive();
  void MoveConnectionTo(QThread* Thread) {
    if (transport_) transport_->MoveToThread(Thread);
  }

  // ---- TRuleActions ----
  bool MoveTo(std::int32_t FolderId) override;
  bool CopyTo(std::int32_t FolderId) override;
  bool Delete() override;
  bool DeleteFromServer() override;
  bool SetFlag() override;
  bool DisplayAlarm(const QString& Text) override;
  bool SendSMS(const QString& Text) override;
  bool RunApplication(const QString& Path) override;
  bool MarkAsSpam() override;

 private:
  // ---- status ----
  void Status(const std::function<void(orvane::TDataSet&)>& Change) {
    if (w_.TaskStatus) WriteTaskStatus(*w_.TaskStatus, w_.TaskId, Change);
  }
  void SetAction(const QString& Text) {
    Status([&](orvane::TDataSet& R) { SetStatusText(R, "Action", Text); });
  }
  void SetMessageCount(const QString& Text) {
    Status([&](orvane::TDataSet& R) { SetStatusText(R, "Message", Text); });
  }
  void Detail(const QString& Text) {
    if (w_.TaskDetails) AddTaskDetail(*w_.TaskDetails, w_.TaskId, Text);
  }
  void SetIcon(int Icon) {
    Status([&](orvane::TDataSet& R) { R.FieldByName("Icon_index").SetAsInteger(Icon); });
  }
  QString ConnectLine() const {
    return (w_.Connection.Tls == TTlsMode::None ? QStringLiteral("Nie można nawiązać połączenia z hostem %1")
                                                : QStringLiteral("Nie można nawiązać połączenia SSL z hostem %1"))
        .arg(w_.Connection.Host);
  }
  // Why the connection failed: a time-out as such, anything else as told.
  void TransportFailure(const ETransportError& E) {
    if (E.Kind == TTransportFailure::tfTimeout) {
      Detail(QStringLiteral("Limit czasu na odpowiedź został przekroczony."));
    } else if (E.Kind != TTransportFailure::tfStopped) {
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(E.Detail));
    }
  }
  void Interrupted() { Detail(QStringLiteral("Połączenie z hostem %1 zostało przerwane.").arg(w_.Connection.Host)); }
  void CountLine() {
    Detail(QStringLiteral("Liczba wiadomości na serwerze: %1 (Nowych: %2).").arg(w_.ServerCount).arg(w_.MarkedCount));
  }
  void Progress(std::int64_t Count);
  void FinalStatus();
  bool Connected() const { return transport_ && transport_->Connected(); }

  // ---- database ----
  void OpenDatabase();
  void CloseDatabase();
  std::unique_ptr<TVlTable> NewTable(const char* Name);
  void OpenReceiveTables();
  std::int32_t SpamFolderId();
  void ReportDatabaseError(const orvane::EORVANEEngineError& E);

  // ---- protocol ----
  void ConnectAndLogin();
  void BuildNewMessageList();
  void SynchronizeUids();
  void DeleteSyncRows(const std::vector<std::int32_t>& Ids);
  void FetchListDetails();
  void ReceiveMessages();
  bool DownloadMessage();
  bool StoreMessage(const QString& FileName, std::int64_t Bytes);
  bool ParseMessage(TIdDBMessage& Message, const QString& FileName);
  void WriteSyncRow();
  bool RecordSyncRow();
  bool SendDele(int Number);
  void Disconnect();
  void SaveDebugCopy(const QString& FileName);

  // ---- spam and rules ----
  bool SpamTest(TIdDBMessage& Message, double& Score);
  void LogDeletedSpam(TIdDBMessage& Message, double Score);
  TRuleMessage RuleTexts(TIdDBMessage& Message) const;

  TPOP3ThreadDM& w_;
  std::string sessionName_;
  std::unique_ptr<TVlSession> session_;
  std::unique_ptr<TVlDatabase> database_;
  std::unique_ptr<TVlTable> accounts_, sync_, inbox_, parts_, folders_, filters_, spamBody_, spamSubject_,
      whiteList_, blackList_, contacts_, spamLog_, sms_;
  std::unique_ptr<TVlAntiSpam> antiSpam_;
  std::unique_ptr<TMailTransport> transport_;
  std::unique_ptr<TPOP3Client> client_;

  // The message being handled and what its rules asked for after the commit.
  TIdDBMessage* message_ = nullptr;
  std::int32_t storedId_ = 0;
  bool removedByRule_ = false;
  bool deleteOnServer_ = false;
  std::vector<std::function<void()>> afterCommit_;
  // The account's sync rows by their exact uid.
  QHash<QByteArray, std::int32_t> syncIds_;

  std::int64_t bytesDone_ = 0, bytesTotal_ = 0, running_ = 0;
  double start_ = 0;
  bool processedAny_ = false;
};

}  // namespace vl
