#include "mail/engine/pop3_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QTemporaryFile>

#include "datalayer/engine_text.h"
#include "datalayer/vl_database.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "foundation/date_time_value.h"
#include "foundation/file_routines.h"
#include "foundation/known_folders.h"
#include "foundation/shell_routines.h"
#include "mail/engine/address_list.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/mail_session.h"
#include "mail/engine/mail_status.h"
#include "mail/engine/message_copy.h"
#include "mail/engine/pop3_client.h"
#include "mail/engine/pop3_uids.h"
#include "mail/engine/rule_execution.h"
#include "mail/engine/spam_verdict.h"
#include "mail/engine/vl_anti_spam.h"

namespace vl {

using orvane::TDataSet;
using orvane::TFieldType;
using orvane::TVariant;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int32_t kInboxFolder = 3;
constexpr std::int32_t kTrashFolder = 7;

double Now() { return ValueOfDateTime(QDateTime::currentDateTime()); }

QString HostText(const TMailConnection& C) { return C.Host; }

// Runs Call on the main thread and waits for it.
void OnMainThread(const std::function<void()>& Call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    Call();
    return;
  }
  QMetaObject::invokeMethod(app, Call, Qt::BlockingQueuedConnection);
}

class TWorkerThread : public QThread {
 public:
  explicit TWorkerThread(std::function<void()> Body) : body_(std::move(Body)) {}

 protected:
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

std::unique_ptr<orvane::TMemoryDataSet> NewMessagesTable() {
  auto table = std::make_unique<orvane::TMemoryDataSet>();
  auto& defs = table->FieldDefs();
  defs.Add("Msg_number", TFieldType::ftInteger);
  defs.Add("UID", TFieldType::ftString, 70);
  defs.Add("Read", TFieldType::ftBoolean);
  defs.Add("Receive", TFieldType::ftBoolean);
  defs.Add("Delete", TFieldType::ftBoolean);
  defs.Add("Priority", TFieldType::ftString, 1);
  defs.Add("Message_id", TFieldType::ftMemo);
  defs.Add("From", TFieldType::ftMemo);
  defs.Add("Subject", TFieldType::ftMemo);
  defs.Add("Size", TFieldType::ftInteger);
  defs.Add("Sent_date", TFieldType::ftDateTime);
  defs.Add("char_set", TFieldType::ftString, 10);
  // Not shown: the server lists the uid more than once (never known).
  defs.Add("Ambiguous", TFieldType::ftBoolean);
  return table;
}

}  // namespace

// ---- one pass of the thread: the database session and the protocol -----------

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
  void Status(const std::function<void(TDataSet&)>& Change) {
    if (w_.TaskStatus) WriteTaskStatus(*w_.TaskStatus, w_.TaskId, Change);
  }
  void SetAction(const QString& Text) {
    Status([&](TDataSet& R) { SetStatusText(R, "Action", Text); });
  }
  void SetMessageCount(const QString& Text) {
    Status([&](TDataSet& R) { SetStatusText(R, "Message", Text); });
  }
  void Detail(const QString& Text) {
    if (w_.TaskDetails) AddTaskDetail(*w_.TaskDetails, w_.TaskId, Text);
  }
  void SetIcon(int Icon) {
    Status([&](TDataSet& R) { R.FieldByName("Icon_index").SetAsInteger(Icon); });
  }
  QString ConnectLine() const {
    return (w_.Connection.Tls == TTlsMode::None ? QStringLiteral("Nie można nawiązać połączenia z hostem %1")
                                                : QStringLiteral("Nie można nawiązać połączenia SSL z hostem %1"))
        .arg(HostText(w_.Connection));
  }
  // Why the connection failed: a time-out as such, anything else as told.
  void TransportFailure(const ETransportError& E) {
    if (E.Kind == TTransportFailure::tfTimeout) {
      Detail(QStringLiteral("Limit czasu na odpowiedź został przekroczony."));
    } else if (E.Kind != TTransportFailure::tfStopped) {
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(E.Detail));
    }
  }
  void Interrupted() { Detail(QStringLiteral("Połączenie z hostem %1 zostało przerwane.").arg(HostText(w_.Connection))); }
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

// ---- database ----------------------------------------------------------------

std::unique_ptr<TVlTable> TPOP3Session::NewTable(const char* Name) {
  auto table = std::make_unique<TVlTable>();
  table->SetSessionName(sessionName_);
  table->SetDatabaseName("MailboxDB");
  table->SetTableName(Name);
  return table;
}

void TPOP3Session::OpenDatabase() {
  static std::atomic<int> counter{0};
  sessionName_ = "POP3Worker_" + std::to_string(++counter);
  session_ = NewMailSession(sessionName_, w_.DatabaseFolder);
  database_ = OpenMailDatabase(sessionName_, "MailboxDB", w_.DatabaseFolder);
  accounts_ = NewTable("accounts");
  accounts_->Open();
  if (!accounts_->Locate("account_id", TVariant(w_.AccountId), 0)) throw std::runtime_error("account gone");
  sync_ = NewTable("mail_synchronize");
  sync_->SetFilter("account_id=" + std::to_string(w_.AccountId));
  sync_->SetFiltered(true);
  sync_->Open();
}

void TPOP3Session::OpenReceiveTables() {
  const TVlSettings& s = w_.Settings;
  for (auto [table, name] : {std::pair{&filters_, "mail_filters"}, {&folders_, "mail_folders"},
                             {&inbox_, "mail_messages"}, {&parts_, "message_parts"}, {&sms_, "sms"}}) {
    *table = NewTable(name);
  }
  filters_->SetIndexName("OrderIndex");
  folders_->SetIndexName("FolderNameIndex");
  for (auto* table : {&filters_, &folders_, &inbox_, &parts_, &sms_}) (*table)->Open();
  if (s.AntiSpamActive || s.DeleteSpam) {
    if (s.LogDeletedSpam) {
      spamLog_ = NewTable("spam_log");
      if (spamLog_->Exists()) {
        spamLog_->Open();
      } else {
        spamLog_.reset();
      }
    }
    spamBody_ = NewTable("spam_body");
    spamSubject_ = NewTable("spam_subject");
    whiteList_ = NewTable("white_list");
    blackList_ = NewTable("black_list");
    for (auto* table : {&spamBody_, &spamSubject_, &whiteList_, &blackList_}) (*table)->Open();
    if (s.KnownAsWhiteList || s.UnknownAsBlackList) {
      contacts_ = NewTable("contacts");
      contacts_->Open();
    }
    antiSpam_ = std::make_unique<TVlAntiSpam>();
    antiSpam_->SetSpamBody(spamBody_.get());
    antiSpam_->SetSpamSub(spamSubject_.get());
    antiSpam_->SetAutoLearn(false);
    antiSpam_->SetColorPercent(5);
    antiSpam_->SetFontMinSize(QChar(51));
  }
}

void TPOP3Session::CloseDatabase() {
  try {
    if (database_ && database_->InTransaction()) database_->Rollback();
  } catch (...) {
  }
  antiSpam_.reset();
  for (auto* table : {&accounts_, &sync_, &inbox_, &parts_, &folders_, &filters_, &spamBody_, &spamSubject_,
                      &whiteList_, &blackList_, &contacts_, &spamLog_, &sms_}) {
    table->reset();
  }
  database_.reset();
  session_.reset();
}

std::int32_t TPOP3Session::SpamFolderId() {
  folders_->Refresh();
  const TVariant id = folders_->Lookup("folder_name", TVariant(std::string("Spam")), "folder_id");
  if (!id.IsClear()) return static_cast<std::int32_t>(id.AsInteger());
  folders_->Append();
  folders_->FieldByName("created_on").SetAsDateTime(Now());
  folders_->FieldByName("last_modify").SetAsDateTime(Now());
  folders_->FieldByName("folder_type").SetAsString("L");
  folders_->FieldByName("folder_name").SetAsString("Spam");
  folders_->FieldByName("parent_folder").SetAsInteger(2);
  folders_->FieldByName("picture_id").SetAsInteger(6);
  folders_->Post();
  return folders_->FieldByName("folder_id").AsInteger();
}

void TPOP3Session::ReportDatabaseError(const orvane::EORVANEEngineError& E) {
  const int code = E.ErrorCode();
  QString text;
  switch (code) {
    case 8961: case 8962: case 8963: case 8965: case 9217: case 9998: case 10030:
      w_.NeedsRepair = true;
      text = QStringLiteral("Błąd w strukturze bazy danych. Tożsamość wymaga naprawy.");
      break;
    case 9479:
      w_.TableFull = true;
      text = QStringLiteral("Błąd zapisu do bazy danych. Brak wolnego miejsca na dysku.");
      break;
    default:
      text = QStringLiteral("Błąd zapisu do bazy danych. ") + QString::fromLocal8Bit(E.what());
  }
  Detail(text);
}

// ---- the thread ----------------------------------------------------------------

void TPOP3Session::ThreadRun() {
  w_.Failed = false;
  w_.LoginFailed = false;
  bool early = false;
  try {
    OpenDatabase();
    SetIcon(mtiReceiveRunning);
    if (w_.AwaitingChoice) {
      w_.AwaitingChoice = false;
      if (Connected()) {
        ReceiveMessages();
      } else {
        // Lost while the user chose: nothing was fetched.
        Interrupted();
        w_.Failed = true;
      }
    } else {
      ConnectAndLogin();
      if (!Connected() || w_.Failed || w_.Terminated()) {
        early = true;
      } else {
        BuildNewMessageList();
        if (w_.Failed || w_.Terminated()) {
          early = true;
        } else if (Connected() && !w_.NewMessages().IsEmpty()) {
          if (w_.HeadersOnly) {
            w_.AwaitingChoice = true;
          } else {
            ReceiveMessages();
          }
        }
      }
    }
  } catch (const orvane::EORVANEEngineError& e) {
    ReportDatabaseError(e);
    w_.Failed = true;
  } catch (const std::exception& e) {
    Detail(QString::fromLocal8Bit(e.what()));
    w_.Failed = true;
  }
  if (early || w_.Terminated()) w_.Failed = true;
  CloseDatabase();
  if (!w_.AwaitingChoice && Connected()) Disconnect();
  if (w_.AwaitingChoice && transport_) {
    // The connection waits on the main thread for the user's choice.
    transport_->MoveToThread(QCoreApplication::instance()->thread());
  } else {
    // The socket belongs to this thread: it goes with it.
    client_.reset();
    transport_.reset();
  }
  const bool failed = w_.Failed;
  Status([&](TDataSet& R) {
    R.FieldByName("Icon_index").SetAsInteger(failed ? mtiReceiveFailed : mtiReceiveDone);
    SetStatusText(R, "Action", failed ? QStringLiteral("Przerwane") : QStringLiteral("Wykonane"));
  });
}

void TPOP3Session::ConnectAndLogin() {
  SetAction(QStringLiteral("Łączenie..."));
  transport_ = std::make_unique<TMailTransport>(w_.Connection, &w_.Stop_);
  client_ = std::make_unique<TPOP3Client>(*transport_);
  client_->TlsRequired = w_.Connection.Tls == TTlsMode::StartTLS;
  client_->OnProgress = [this](std::int64_t Count) { Progress(Count); };
  client_->OnCommand = w_.OnCommand;
  try {
    client_->Connect();
  } catch (const EPOP3Reply& e) {
    Detail(ConnectLine());
    Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
    w_.Failed = true;
    return;
  } catch (const ETransportError& e) {
    Detail(ConnectLine());
    TransportFailure(e);
    w_.Failed = true;
    return;
  }
  if (w_.Terminated()) return;
  Detail(QStringLiteral("Nawiązano połączenie z hostem %1.").arg(HostText(w_.Connection)));
  try {
    client_->Login(w_.Connection.UserName, w_.Connection.Password);
  } catch (const EPOP3Reply& e) {
    if (e.Kind == EPOP3Reply::StlsRefused) {
      Detail(ConnectLine());
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
    } else {
      Detail(QStringLiteral("Niepoprawny identyfikator lub hasło."));
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
      if (!Connected()) {
        Detail(QStringLiteral("Połączenie z hostem %1 zostało zakończone.").arg(HostText(w_.Connection)));
      } else if (!w_.Terminated() && e.Kind == EPOP3Reply::Err) {
        w_.LoginFailed = true;
      }
    }
    w_.Failed = true;
  } catch (const ETransportError& e) {
    Detail(ConnectLine());
    TransportFailure(e);
    w_.Failed = true;
  }
}

void TPOP3Session::BuildNewMessageList() {
  w_.NewMessages().EmptyTable();
  SetAction(QStringLiteral("Pobieranie liczby wiadomości..."));
  try {
    w_.ServerCount = client_->Stat();
  } catch (const std::exception&) {
    Interrupted();
    return;
  }
  if (w_.ServerCount == 0) {
    // Every row names a message the server no longer has.
    std::vector<std::int32_t> all;
    for (sync_->First(); !sync_->Eof(); sync_->Next()) all.push_back(sync_->FieldByName("id").AsInteger());
    DeleteSyncRows(all);
    w_.MarkedCount = 0;
    SetAction({});
    SetMessageCount(QStringLiteral("0/0"));
    CountLine();
    return;
  }
  SetAction(QStringLiteral("Pobieranie nagłówków wiadomości..."));
  const auto rows = [this] { return QString::number(w_.NewMessages().RecordCount()); };
  try {
    SynchronizeUids();
    if (w_.Terminated()) return;
    FetchListDetails();
  } catch (const orvane::EORVANEEngineError&) {
    throw;
  } catch (const std::exception&) {
    Interrupted();
    w_.Failed = true;
    SetMessageCount(QStringLiteral("0/") + rows());
    CountLine();
    return;
  }
  w_.MarkedCount = 0;
  TDataSet& list = w_.NewMessages();
  for (list.First(); !list.Eof(); list.Next()) w_.MarkedCount += list.FieldByName("Receive").AsBoolean() ? 1 : 0;
  SetMessageCount(QStringLiteral("0/") + rows());
  CountLine();
}

void TPOP3Session::SynchronizeUids() {
  const std::vector<TPOP3Uid> uids = client_->Uidl(w_.ServerCount);
  const TServerUids server = NormalizeUids(uids);
  if (w_.Terminated()) return;

  // The account's rows by their exact uid.
  struct TSyncRow {
    std::int32_t Id;
    bool Read, Deleted;
    double Received;
  };
  QHash<QByteArray, TSyncRow> known;
  syncIds_.clear();
  std::vector<std::int32_t> vanished;
  for (sync_->First(); !sync_->Eof(); sync_->Next()) {
    const QByteArray uid = QByteArray::fromStdString(sync_->FieldByName("uid").AsString());
    const TSyncRow row{sync_->FieldByName("id").AsInteger(), sync_->FieldByName("read").AsBoolean(),
                       sync_->FieldByName("deleted").AsBoolean(),
                       sync_->FieldByName("received_date").IsNull() ? 0.0 : sync_->FieldByName("received_date").AsDateTime()};
    if (!server.Counts.contains(uid)) {
      vanished.push_back(row.Id);
    } else {
      known.insert(uid, row);
      syncIds_.insert(uid, row.Id);
    }
  }
  DeleteSyncRows(vanished);

  const TDataSet& account = *accounts_;
  const bool leave = account.FieldByName("leave_on_server").AsBoolean();
  const bool expire = account.FieldByName("remove_expired").AsBoolean();
  const int expireDays = account.FieldByName("expire_days").AsInteger();
  const double now = Now();
  TDataSet& list = w_.NewMessages();
  for (const TServerUid& uid : server.List) {
    if (w_.Terminated()) return;
    const auto add = [&](bool Read, bool Receive, bool Delete) {
      list.Append();
      list.FieldByName("Msg_number").SetAsInteger(uid.Number);
      list.FieldByName("UID").SetAsString(uid.Uid.toStdString());
      list.FieldByName("Read").SetAsBoolean(Read);
      list.FieldByName("Receive").SetAsBoolean(Receive);
      list.FieldByName("Delete").SetAsBoolean(Delete);
      list.FieldByName("From").SetAsString(ToCp1250String(QStringLiteral("<Nieznany adres>")));
      list.FieldByName("Subject").SetAsString("Nieznany");
      list.FieldByName("Size").SetAsInteger(0);
      list.FieldByName("Sent_date").SetAsDateTime(now);
      list.FieldByName("Ambiguous").SetAsBoolean(server.Counts.value(uid.Uid) > 1);
      list.Post();
    };
    const bool ambiguous = server.Counts.value(uid.Uid) > 1;
    const auto found = known.constFind(uid.Uid);
    if (ambiguous || found == known.constEnd()) {
      add(true, true, !ambiguous && !leave);
      continue;
    }
    const TSyncRow& row = found.value();
    if (!row.Read) {
      add(true, true, row.Deleted);
      continue;
    }
    const bool expired = leave && expire && row.Received != 0 && now - row.Received >= expireDays;
    const bool remove = row.Deleted || !leave || expired;
    if (w_.AllMessages) {
      add(true, false, remove);
    } else if (remove) {
      // Stored in an earlier run: its deletion is safe now.
      SendDele(uid.Number);
    }
  }
}

void TPOP3Session::DeleteSyncRows(const std::vector<std::int32_t>& Ids) {
  if (Ids.empty()) return;
  database_->StartTransaction();
  try {
    for (std::int32_t id : Ids) {
      if (sync_->Locate("id", TVariant(id), 0)) sync_->Delete();
    }
    database_->Commit(true);
  } catch (...) {
    database_->Rollback();
    throw;
  }
}

void TPOP3Session::FetchListDetails() {
  const QHash<int, std::int64_t> sizes = client_->ListAll(w_.ServerCount);
  TDataSet& list = w_.NewMessages();
  const int rows = list.RecordCount();
  int row = 0;
  for (list.First(); !list.Eof(); list.Next()) {
    if (w_.Terminated()) return;
    const int number = list.FieldByName("Msg_number").AsInteger();
    list.Edit();
    list.FieldByName("Size").SetAsInteger(static_cast<std::int32_t>(std::min<std::int64_t>(sizes.value(number), INT32_MAX)));
    if (w_.HeadersOnly) {
      const QList<QByteArray> header = client_->Top(number);
      TIdDBMessage message;
      message.LoadFromText(header.join("\r\n") + "\r\n\r\n", true);
      const TMimeMessage& m = message.Message();
      const char* priority = m.Priority == TMessagePriority::mpHighest || m.Priority == TMessagePriority::mpHigh ? "H"
                             : m.Priority == TMessagePriority::mpNormal                                        ? "N"
                                                                                                                : "L";
      list.FieldByName("Priority").SetAsString(priority);
      list.FieldByName("Message_id").SetAsString(m.MsgId.trimmed().toStdString());
      // Decoded texts, kept in UTF-8 with their charset.
      list.FieldByName("From").SetAsString(m.From.toUtf8().toStdString());
      list.FieldByName("Subject").SetAsString(m.Subject.toUtf8().toStdString());
      list.FieldByName("char_set").SetAsString("utf-8");
      if (m.Date != 0) list.FieldByName("Sent_date").SetAsDateTime(m.Date);
    }
    list.Post();
    SetMessageCount(QStringLiteral("%1/%2").arg(++row).arg(rows));
  }
}

void TPOP3Session::ReceiveMessages() {
  OpenReceiveTables();
  TDataSet& list = w_.NewMessages();
  start_ = Now();
  w_.ServerCount = 0;
  w_.Processed = w_.SpamStored = w_.Removed = 0;
  bytesTotal_ = bytesDone_ = 0;
  for (list.First(); !list.Eof(); list.Next()) {
    if (!list.FieldByName("Receive").AsBoolean()) continue;
    ++w_.ServerCount;
    bytesTotal_ += list.FieldByName("Size").AsInteger();
  }
  Status([&](TDataSet& R) {
    SetStatusText(R, "Action", QStringLiteral("Pobieranie wiadomości..."));
    R.FieldByName("Progress").SetAsInteger(0);
    SetStatusText(R, "Message", QStringLiteral("0/%1").arg(w_.ServerCount));
    SetStatusText(R, "Transfer", FormatFileSize(0) + QLatin1Char('/') + FormatFileSize(bytesTotal_));
  });
  for (list.First(); !list.Eof(); list.Next()) {
    if (list.FieldByName("Receive").AsBoolean()) {
      if (!DownloadMessage()) w_.Failed = true;
    } else if (!RecordSyncRow()) {
      w_.Failed = true;
    }
    SetMessageCount(QStringLiteral("%1/%2").arg(w_.Processed).arg(w_.ServerCount));
    if (w_.Terminated()) break;
    if (!Connected()) {
      Interrupted();
      break;
    }
  }
  FinalStatus();
  Detail(QStringLiteral("Liczba pobranych wiadomości: %1").arg(w_.Processed - w_.Removed));
  if (w_.Removed > 0) Detail(QStringLiteral("Liczba usuniętych wiadomości: %1").arg(w_.Removed));
}

void TPOP3Session::Progress(std::int64_t Count) {
  if (Count <= running_ || bytesDone_ + Count > bytesTotal_) return;
  // Written every 64 KiB of a message: enough for the display.
  if (Count - running_ < 64 * 1024) return;
  running_ = Count;
  const std::int64_t done = bytesDone_ + Count;
  const double elapsed = Now() - start_;
  Status([&](TDataSet& R) {
    R.FieldByName("Progress").SetAsInteger(bytesTotal_ > 0 ? static_cast<int>(qRound64(done * 100.0 / bytesTotal_)) : 0);
    SetStatusText(R, "Transfer", FormatFileSize(done) + QLatin1Char('/') + FormatFileSize(bytesTotal_));
    R.FieldByName("Elapsed_time").SetAsDateTime(elapsed);
    if (done > 0) R.FieldByName("Estimated_time").SetAsDateTime(elapsed / done * (bytesTotal_ - done));
    if (elapsed > 0) R.FieldByName("CPS").SetAsInteger(static_cast<int>(done / (elapsed * 86400.0)));
  });
}

void TPOP3Session::FinalStatus() {
  const double elapsedSeconds = (Now() - start_) * 86400.0;
  const bool partial = w_.Processed < w_.ServerCount;
  const std::int64_t done = partial ? bytesDone_ : bytesTotal_;
  Status([&](TDataSet& R) {
    R.FieldByName("Progress").SetAsInteger(
        partial ? (bytesTotal_ > 0 ? static_cast<int>(qRound64(bytesDone_ * 100.0 / bytesTotal_)) : 0) : 100);
    SetStatusText(R, "Transfer", FormatFileSize(done) + QLatin1Char('/') + FormatFileSize(bytesTotal_));
    R.FieldByName("Estimated_time").SetAsDateTime(0);
    if (elapsedSeconds > 0) R.FieldByName("CPS").SetAsInteger(static_cast<int>(done / elapsedSeconds));
  });
}

bool TPOP3Session::SendDele(int Number) {
  try {
    client_->Delete(Number);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TPOP3Session::SaveDebugCopy(const QString& FileName) {
  if (w_.DebugFolder.isEmpty()) return;
  // A copy for diagnosis only: its failure is logged, never the download's.
  QDir().mkpath(w_.DebugFolder);
  QFile::setPermissions(w_.DebugFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (int n = 1; n < 100000; ++n) {
    const QString name = QDir(w_.DebugFolder).filePath(QStringLiteral("Debug%1.eml").arg(n, 5, 10, QLatin1Char('0')));
    if (QFile::exists(name)) continue;
    if (!QFile::copy(FileName, name)) qWarning("mail debug copy failed: %s", qPrintable(name));
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return;
  }
}

bool TPOP3Session::DownloadMessage() {
  TDataSet& list = w_.NewMessages();
  const int number = list.FieldByName("Msg_number").AsInteger();
  const std::int64_t size = list.FieldByName("Size").AsInteger();
  QTemporaryFile file(QDir(GetTempDir()).filePath(QStringLiteral("tmpXXXXXX")));
  if (!file.open()) {
    Detail(QStringLiteral("Nie można utworzyć pliku tymczasowego."));
    return false;
  }
  running_ = 0;
  std::int64_t bytes = 0;
  try {
    bytes = client_->Retrieve(number, 4 * size + kMiB, file);
    if (!file.flush()) throw std::runtime_error("write failed");
  } catch (const ETransportError& e) {
    if (e.Kind == TTransportFailure::tfTooLong) {
      Detail(QStringLiteral("Wiadomość %1 jest większa niż zapowiadał serwer (%2); nie pobrano jej.").arg(number).arg(FormatFileSize(size)));
    }
    // The answer was not read to its end: nothing more can be said in this session.
    transport_->Abort();
    return false;
  } catch (const EPOP3Reply& e) {
    Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
    if (!client_->AtCommandBoundary()) transport_->Abort();
    return false;
  } catch (const std::exception& e) {
    Detail(QString::fromLocal8Bit(e.what()));
    transport_->Abort();
    return false;
  }
  bytesDone_ += std::min(size, bytes);
  running_ = 0;
  SaveDebugCopy(file.fileName());
  return StoreMessage(file.fileName(), bytes);
}

bool TPOP3Session::ParseMessage(TIdDBMessage& Message, const QString& FileName) {
  try {
    Message.LoadFromFile(FileName, false);
    Message.PrepareContent();
    return true;
  } catch (const std::exception&) {
  }
  // Unreadable: the raw text is the body; the list row gives what it knows.
  TDataSet& list = w_.NewMessages();
  Message.Message() = TMimeMessage();
  QFile file(FileName);
  QByteArray raw;
  if (file.open(QIODevice::ReadOnly)) raw = file.readAll();
  Message.Message().ContentType = QStringLiteral("unknown");
  Message.Message().MsgId = QString::fromStdString(list.FieldByName("Message_id").AsString());
  Message.Message().Body = QString::fromLatin1(raw).split(QStringLiteral("\r\n"));
  Message.Message().RawText = raw;
  if (w_.HeadersOnly) {
    Message.Message().From = QString::fromUtf8(list.FieldByName("From").AsString());
    Message.Message().Subject = QString::fromUtf8(list.FieldByName("Subject").AsString());
  }
  return false;
}

bool TPOP3Session::StoreMessage(const QString& FileName, std::int64_t Bytes) {
  TDataSet& list = w_.NewMessages();
  TIdDBMessage message;
  message.AttachmentsFolder = w_.AttachmentsFolder;
  message.OnInitializeISO = [](QByteArray& CharSet) { CharSet = "iso-8859-2"; };
  ParseMessage(message, FileName);
  message.Message().UID = QString::fromStdString(list.FieldByName("UID").AsString());
  message.SetMsgSize(list.FieldByName("Size").AsInteger() > 0 ? list.FieldByName("Size").AsInteger() : Bytes);

  message_ = &message;
  storedId_ = 0;
  removedByRule_ = deleteOnServer_ = false;
  afterCommit_.clear();
  processedAny_ = true;
  const TVlSettings& s = w_.Settings;
  database_->StartTransaction();
  try {
    bool spam = false;
    double score = 0;
    if (s.AntiSpamActive || s.DeleteSpam) spam = SpamTest(message, score);
    if (s.DeleteSpam && score > s.DeleteSpamScore) {
      if (s.LogDeletedSpam) LogDeletedSpam(message, score);
      ++w_.Processed;
      ++w_.Removed;
      WriteSyncRow();
      database_->Commit(true);
      message_ = nullptr;
      if (list.FieldByName("Delete").AsBoolean()) SendDele(list.FieldByName("Msg_number").AsInteger());
      return true;
    }
    const bool toSpamFolder = spam && s.MoveSpamIfMarked;
    message.SetAccountId(w_.AccountId);
    message.SetFolderId(toSpamFolder ? SpamFolderId() : kInboxFolder);
    message.SetMessages(inbox_.get());
    message.SetAttachments(parts_.get());
    message.SetRelatedParts(parts_.get());
    message.SaveToDB();
    storedId_ = inbox_->FieldByName("mail_msg_id").AsInteger();
    inbox_->Edit();
    inbox_->FieldByName("state").SetAsString("R");
    if (s.AntiSpamActive || s.DeleteSpam) {
      inbox_->FieldByName("spam").SetAsBoolean(spam);
    } else {
      inbox_->FieldByName("spam").Clear();
    }
    if (toSpamFolder) inbox_->FieldByName("delete_folder").SetAsInteger(kInboxFolder);
    inbox_->Post();
    if (!spam) {
      const TGroupLookup inGroup = MakeGroupLookup(sessionName_, "MailboxDB");
      ApplyRules(*filters_, TRuleDirection::Incoming, RuleTexts(message), *this, inGroup);
    }
    if (removedByRule_) {
      ++w_.Removed;
    } else if (inbox_->Locate("mail_msg_id", TVariant(storedId_), 0) && inbox_->FieldByName("spam").AsBoolean()) {
      ++w_.SpamStored;
    }
    ++w_.Processed;
    WriteSyncRow();
    database_->Commit(true);
  } catch (const orvane::EORVANEEngineError& e) {
    try {
      database_->Rollback();
    } catch (...) {
    }
    message_ = nullptr;
    ReportDatabaseError(e);
    w_.Terminate();
    return false;
  } catch (const std::exception& e) {
    try {
      database_->Rollback();
    } catch (...) {
    }
    message_ = nullptr;
    Detail(QString::fromLocal8Bit(e.what()));
    return false;
  }
  message_ = nullptr;
  // Durable now: the server may forget it.
  if (list.FieldByName("Delete").AsBoolean() || deleteOnServer_) SendDele(list.FieldByName("Msg_number").AsInteger());
  for (const auto& action : afterCommit_) action();
  afterCommit_.clear();
  if (storedId_ != 0 && inbox_->Locate("mail_msg_id", TVariant(storedId_), 0) && !inbox_->FieldByName("read").AsBoolean()) {
    const std::int32_t folder = inbox_->FieldByName("folder_id").AsInteger();
    const bool refresh = !inbox_->FieldByName("spam").AsBoolean() && folder != kTrashFolder;
    if (w_.Host != nullptr) {
      TMailHost* host = w_.Host;
      OnMainThread([host, folder, refresh] { host->NotifyUnread(folder, refresh); });
    }
  }
  return true;
}

void TPOP3Session::WriteSyncRow() {
  TDataSet& list = w_.NewMessages();
  // An id the server lists twice can't name one message: no row for it.
  if (list.FieldByName("Ambiguous").AsBoolean()) return;
  const std::string uid = list.FieldByName("UID").AsString();
  const auto known = syncIds_.constFind(QByteArray::fromStdString(uid));
  if (known != syncIds_.constEnd() && sync_->Locate("id", TVariant(known.value()), 0)) {
    sync_->Edit();
  } else {
    sync_->Append();
    sync_->FieldByName("account_id").SetAsInteger(w_.AccountId);
    sync_->FieldByName("uid").SetAsString(uid);
  }
  sync_->FieldByName("read").SetAsBoolean(list.FieldByName("Read").AsBoolean());
  sync_->FieldByName("deleted").SetAsBoolean(list.FieldByName("Delete").AsBoolean() || deleteOnServer_);
  if (list.FieldByName("Receive").AsBoolean() && sync_->FieldByName("received_date").IsNull()) {
    sync_->FieldByName("received_date").SetAsDateTime(Now());
  }
  sync_->Post();
  syncIds_.insert(QByteArray::fromStdString(uid), sync_->FieldByName("id").AsInteger());
}

bool TPOP3Session::RecordSyncRow() {
  TDataSet& list = w_.NewMessages();
  try {
    database_->StartTransaction();
    try {
      WriteSyncRow();
      database_->Commit(true);
    } catch (...) {
      database_->Rollback();
      throw;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (list.FieldByName("Delete").AsBoolean()) SendDele(list.FieldByName("Msg_number").AsInteger());
  return true;
}

void TPOP3Session::Disconnect() {
  SetAction(QStringLiteral("Rozłączanie..."));
  try {
    if (client_ && client_->AtCommandBoundary()) {
      client_->Quit();
    } else if (transport_) {
      transport_->Abort();
    }
  } catch (...) {
  }
  Detail(QStringLiteral("Połączenie z hostem %1 zostało zakończone.").arg(HostText(w_.Connection)));
}

void TPOP3Session::KeepAlive() {
  try {
    if (Connected()) client_->Noop();
  } catch (...) {
  }
}

// ---- spam ------------------------------------------------------------------------

bool TPOP3Session::SpamTest(TIdDBMessage& Message, double& Score) {
  const TVlSettings& s = w_.Settings;
  try {
    TSpamInputs inputs = SpamInputsOf(Message);
    antiSpam_->Subject = inputs.Subject;
    antiSpam_->BodyText = inputs.Body;
    antiSpam_->IsHTML = Message.BodyFormat != 0;
    antiSpam_->Headers = inputs.Headers;
    antiSpam_->AttachmentNames = inputs.AttachmentNames;
    antiSpam_->PrepareTokens();
    TSpamLists lists{whiteList_.get(), blackList_.get(), contacts_.get(), accounts_.get()};
    Score = CalcSpamScore(*antiSpam_, s, lists, inputs);
    bool spam = false;
    if (s.AntiSpamActive) {
      spam = Score > s.AntiSpamScore;
      if (s.AntiSpamAutoLearn) {
        if (spam) {
          antiSpam_->LearnSpam();
        } else {
          antiSpam_->LearnHam();
        }
      }
    }
    return spam;
  } catch (const std::exception&) {
    Score = 0;
    return false;
  }
}

void TPOP3Session::LogDeletedSpam(TIdDBMessage& Message, double Score) {
  if (!spamLog_) return;
  try {
    const TMimeMessage& m = Message.Message();
    TMailAddress sender;
    ParseFirstAddress(m.From, sender);
    QStringList headers;
    for (const TMimeHeader& h : m.Headers) headers << h.Name + QLatin1Char('=') + h.Value;
    spamLog_->Append();
    spamLog_->FieldByName("log_action").SetAsInteger(1);
    spamLog_->FieldByName("log_date").SetAsDateTime(Now());
    spamLog_->FieldByName("spam_score").SetAsInteger(static_cast<int>(qRound(Score)));
    spamLog_->FieldByName("msg_headers").SetAsString(ToCp1250String(headers.join(QStringLiteral("\r\n"))));
    spamLog_->FieldByName("msg_from").SetAsString(ToCp1250String(m.From));
    spamLog_->FieldByName("msg_recipients").SetAsString(ToCp1250String(m.Recipients));
    spamLog_->FieldByName("msg_subject").SetAsString(ToCp1250String(m.Subject));
    spamLog_->FieldByName("msg_size").SetAsInteger(static_cast<std::int32_t>(Message.MsgSize()));
    spamLog_->FieldByName("account_id").SetAsInteger(w_.AccountId);
    spamLog_->FieldByName("uid").SetAsString(m.UID.toStdString());
    spamLog_->FieldByName("from_address").SetAsString(ToCp1250String(sender.Address.left(100)));
    spamLog_->Post();
  } catch (...) {
    if (spamLog_->State() != orvane::TDataSetState::dsBrowse) spamLog_->Cancel();
  }
}

// ---- rules -------------------------------------------------------------------------

TRuleMessage TPOP3Session::RuleTexts(TIdDBMessage& Message) const {
  const TMimeMessage& m = Message.Message();
  TRuleMessage texts;
  texts.Sender = m.From;
  QStringList recipients;
  for (const QString& list : {m.Recipients, m.CCList, m.BCCList}) {
    if (!list.isEmpty()) recipients << list;
  }
  texts.Recipients = recipients.join(QStringLiteral(", "));
  texts.Subject = m.Subject;
  texts.Text = Message.BodyText.join(QStringLiteral("\r\n"));
  QStringList headers;
  for (const TMimeHeader& h : m.Headers) headers << h.Name + QLatin1Char('=') + h.Value;
  texts.Header = headers.join(QStringLiteral("\r\n"));
  texts.Account = QString::number(w_.AccountId);
  return texts;
}

bool TPOP3Session::MoveTo(std::int32_t FolderId) {
  try {
    if (!inbox_->Locate("mail_msg_id", TVariant(storedId_), 0)) return false;
    inbox_->Edit();
    inbox_->FieldByName("folder_id").SetAsInteger(FolderId);
    inbox_->Post();
  } catch (const std::exception&) {
    if (inbox_->State() != orvane::TDataSetState::dsBrowse) inbox_->Cancel();
    return false;
  }
  if (FolderId == kTrashFolder) removedByRule_ = true;
  return true;
}

bool TPOP3Session::CopyTo(std::int32_t FolderId) {
  return CopyMessageToFolder(sessionName_, "MailboxDB", storedId_, FolderId, w_.AttachmentsFolder);
}

bool TPOP3Session::Delete() { return MoveTo(kTrashFolder); }

bool TPOP3Session::DeleteFromServer() {
  if (!MoveTo(kTrashFolder)) return false;
  // Sent once the message is committed.
  deleteOnServer_ = true;
  return Connected();
}

bool TPOP3Session::SetFlag() {
  try {
    if (!inbox_->Locate("mail_msg_id", TVariant(storedId_), 0)) return false;
    inbox_->Edit();
    inbox_->FieldByName("flagged").SetAsBoolean(true);
    inbox_->Post();
    return true;
  } catch (const std::exception&) {
    if (inbox_->State() != orvane::TDataSetState::dsBrowse) inbox_->Cancel();
    return false;
  }
}

namespace {

// The text of an alarm or SMS: the rule's, else who sent what.
QString AlertText(const QString& RuleText, const TMimeMessage& M) {
  if (!RuleText.isEmpty()) return RuleText;
  TMailAddress sender;
  ParseFirstAddress(M.From, sender);
  const QString name = sender.Name.isEmpty() ? sender.Address : sender.Name;
  return QStringLiteral("Wiadomość: ") + M.Subject + QStringLiteral(" od ") + name;
}

}  // namespace

bool TPOP3Session::DisplayAlarm(const QString& Text) {
  // Plain text only: the box never reads markup.
  const QString text = AlertText(Text, message_->Message());
  TMailHost* host = w_.Host;
  afterCommit_.push_back([host, text] {
    if (host != nullptr) OnMainThread([host, text] { host->ShowRuleAlarm(text); });
  });
  return true;
}

bool TPOP3Session::SendSMS(const QString& Text) {
  const QString text = AlertText(Text, message_->Message());
  try {
    sms_->Append();
    sms_->FieldByName("created_on").SetAsDateTime(Now());
    sms_->FieldByName("last_modify").SetAsDateTime(Now());
    sms_->FieldByName("sms_type").SetAsInteger(1);
    sms_->FieldByName("state").SetAsString("Q");
    sms_->FieldByName("number").SetAsString(ToCp1250String(w_.Settings.UserCellPhone));
    sms_->FieldByName("message").SetAsString(ToCp1250String(text));
    sms_->FieldByName("signature").SetAsString("Velmo Courier");
    sms_->FieldByName("sent_date").SetAsDateTime(Now());
    sms_->FieldByName("status").SetAsInteger(1);
    sms_->Post();
  } catch (const std::exception&) {
    if (sms_->State() != orvane::TDataSetState::dsBrowse) sms_->Cancel();
    return false;
  }
  const std::int32_t smsId = sms_->FieldByName("sms_id").AsInteger();
  TMailHost* host = w_.Host;
  afterCommit_.push_back([host, smsId] {
    if (host != nullptr) OnMainThread([host, smsId] { host->RunSMSTask(2, smsId); });
  });
  return true;
}

bool TPOP3Session::RunApplication(const QString& Path) {
  afterCommit_.push_back([Path] { ShellOpen(Path); });
  return true;
}

bool TPOP3Session::MarkAsSpam() {
  try {
    if (!inbox_->Locate("mail_msg_id", TVariant(storedId_), 0)) return false;
    if (antiSpam_) {
      TSpamInputs inputs = SpamInputsOf(*message_);
      antiSpam_->Subject = inputs.Subject;
      antiSpam_->BodyText = inputs.Body;
      antiSpam_->IsHTML = inbox_->FieldByName("body_format").AsString() != "P";
      antiSpam_->Headers = inputs.Headers;
      antiSpam_->PrepareTokens();
      if (inbox_->FieldByName("spam").IsNull()) {
        antiSpam_->LearnSpam();
      } else if (!inbox_->FieldByName("spam").AsBoolean()) {
        antiSpam_->HamToSpam();
      }
    }
    const std::int32_t folder = SpamFolderId();
    inbox_->Locate("mail_msg_id", TVariant(storedId_), 0);
    inbox_->Edit();
    inbox_->FieldByName("folder_id").SetAsInteger(folder);
    inbox_->FieldByName("spam").SetAsBoolean(true);
    inbox_->Post();
    return true;
  } catch (const std::exception&) {
    if (inbox_->State() != orvane::TDataSetState::dsBrowse) inbox_->Cancel();
    return false;
  }
}

// ---- the worker -------------------------------------------------------------------

TPOP3ThreadDM::TPOP3ThreadDM() : NewMessages_(NewMessagesTable()) {
  NewMessages_->Open();
  Session_ = std::make_unique<TPOP3Session>(*this);
  KeepAliveTimer_.setInterval(1000);
  QObject::connect(&KeepAliveTimer_, &QTimer::timeout, this, [this] {
    if (!Running()) Session_->KeepAlive();
  });
}

TPOP3ThreadDM::~TPOP3ThreadDM() {
  Stop_ = true;
  // The thread may wait for a call on this (the main) thread: serve it.
  while (Thread_ && !Thread_->wait(10)) QCoreApplication::processEvents();
}

void TPOP3ThreadDM::Start() {
  Finished_ = false;
  if (!Thread_) {
    Thread_ = std::make_unique<TWorkerThread>([this] { Session_->ThreadRun(); });
    QObject::connect(Thread_.get(), &QThread::finished, this, [this] { ThreadEnded(); }, Qt::QueuedConnection);
  }
  // A connection kept for the second pass moves to the worker's thread.
  Session_->MoveConnectionTo(Thread_.get());
  Thread_->start(QThread::LowestPriority);
}

void TPOP3ThreadDM::ThreadEnded() {
  if (Interactive && LoginFailed && !Stop_ && OnLoginFailed && OnLoginFailed(*this)) {
    Start();
    return;
  }
  if (AwaitingChoice && !Stop_ && Host != nullptr) {
    KeepAliveTimer_.start();
    const bool chosen = Host->ChooseNewMessages(*this);
    KeepAliveTimer_.stop();
    if (chosen && !Stop_) {
      Start();
      return;
    }
  }
  if (AwaitingChoice) {
    // The choice was cancelled: the session ends here, nothing fetched.
    AwaitingChoice = false;
    Session_->EndConnection();
  }
  Finished_ = true;
  if (OnFinished) OnFinished(*this);
}

}  // namespace vl
