/*
 * Runs one POP3 receive for an account on a worker thread, from login to the last stored message.
 * ThreadRun drives the stages: BuildNewMessageList compares the server's uids with the
 * mail_synchronize rows and fills the NewMessages list, which ReceiveMessages then walks,
 * downloading or just recording each entry. With HeadersOnly the work is split over two runs, and
 * the open connection is kept between them while the user chooses. StoreMessage writes the
 * message, the effects of its rules and its sync row in one transaction, and the server is told to
 * delete only after the commit.
 */
#include "mail/engine/pop3_session.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "datalayer/engine_text.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "foundation/date_time_value.h"
#include "foundation/file_routines.h"
#include "foundation/known_folders.h"
#include "mail/engine/address_list.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/mail_session.h"
#include "mail/engine/pop3_uids.h"
#include "mail/engine/spam_verdict.h"

namespace vl {

namespace pop3 {

// Counted in days: differences are multiplied by 86400 where seconds are needed.
double Now() { return ValueOfDateTime(QDateTime::currentDateTime()); }

void OnMainThread(const std::function<void()>& Call) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the thread one is already on would deadlock, so the call is made
  // directly there.
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    Call();
    return;
  }
  // Waits until the main thread has run the call. The main thread must not itself be blocked
  // waiting for this worker at that moment, or both hang.
  QMetaObject::invokeMethod(app, Call, Qt::BlockingQueuedConnection);
}

}  // namespace pop3

using orvane::TDataSet;
using orvane::TVariant;
using namespace pop3;

// ---- database ----------------------------------------------------------------

std::unique_ptr<TVlTable> TPOP3Session::NewTable(const char* Name) {
  // Answered closed, so that the caller can still set an index or a filter before Open.
  auto table = std::make_unique<TVlTable>();
  table->SetSessionName(sessionName_);
  table->SetDatabaseName("MailboxDB");
  table->SetTableName(Name);
  return table;
}

void TPOP3Session::OpenDatabase() {
  // Gives each opening its own session name, such as POP3Worker_1 and then POP3Worker_2, even when
  // several workers start at once. NewTable binds every table to the current name.
  static std::atomic<int> counter{0};
  sessionName_ = "POP3Worker_" + std::to_string(++counter);
  session_ = NewMailSession(sessionName_, w_.DatabaseFolder);
  database_ = OpenMailDatabase(sessionName_, "MailboxDB", w_.DatabaseFolder);
  accounts_ = NewTable("accounts");
  accounts_->Open();
  // Also leaves accounts_ on the account's row, from which SynchronizeUids reads the leave and
  // expiry options.
  if (!accounts_->Locate("account_id", TVariant(w_.AccountId), 0)) throw std::runtime_error("account gone");
  sync_ = NewTable("mail_synchronize");
  // The code that walks sync_ relies on this filter: with an empty mailbox BuildNewMessageList
  // deletes every row it sees, which must never include another account's.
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
  // With both options off antiSpam_ stays null; StoreMessage then skips the test and MarkAsSpam
  // skips the learning.
  if (s.AntiSpamActive || s.DeleteSpam) {
    if (s.LogDeletedSpam) {
      spamLog_ = NewTable("spam_log");
      // The log table is optional. Without it the pointer is dropped, and LogDeletedSpam does
      // nothing.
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
    // Learning is left to the explicit calls in SpamTest and MarkAsSpam.
    antiSpam_->SetAutoLearn(false);
    antiSpam_->SetColorPercent(5);
    antiSpam_->SetFontMinSize(QChar(51));
  }
}

void TPOP3Session::CloseDatabase() {
  try {
    // An exception may have left a transaction open; it is undone before the tables go.
    if (database_ && database_->InTransaction()) database_->Rollback();
  } catch (...) {
  }
  // The order matters: antiSpam_ holds plain pointers to the spam tables, and the tables depend on
  // the database, which in turn depends on the session.
  antiSpam_.reset();
  for (auto* table : {&accounts_, &sync_, &inbox_, &parts_, &folders_, &filters_, &spamBody_, &spamSubject_,
                      &whiteList_, &blackList_, &contacts_, &spamLog_, &sms_}) {
    table->reset();
  }
  database_.reset();
  session_.reset();
}

std::int32_t TPOP3Session::SpamFolderId() {
  // Refreshed first, so that a folder added through another session is found instead of being
  // created a second time.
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
  // The first two groups also set a flag on the worker, so that its owner can react to damage or a
  // full disk without parsing the text. Other codes only pass on the engine's message.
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
    // Second run of a HeadersOnly receive: the list and the connection are left from the first, so
    // login and listing are skipped.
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
            // Ends this run with the connection open; the next ThreadRun takes it up from here.
            w_.AwaitingChoice = true;
          } else {
            ReceiveMessages();
          }
        }
      }
    }
  } catch (const orvane::EORVANEEngineError& e) {
    // Handled ahead of other exceptions because the error code decides which flag is set.
    ReportDatabaseError(e);
    w_.Failed = true;
  } catch (const std::exception& e) {
    Detail(QString::fromLocal8Bit(e.what()));
    w_.Failed = true;
  }
  if (early || w_.Terminated()) w_.Failed = true;
  // The database is closed even when a choice is awaited: only the connection outlives this run,
  // and the next one opens its own session.
  CloseDatabase();
  if (!w_.AwaitingChoice && Connected()) Disconnect();
  if (w_.AwaitingChoice && transport_) {
    // The connection waits on the main thread for the user's choice.
    transport_->MoveToThread(QCoreApplication::instance()->thread());
  } else {
    // The socket belongs to this thread: it goes with it.
    client_.reset();
    // Released after client_, which holds a reference to it.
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
  // Makes Login insist on STLS, so that neither user name nor password is sent if the server
  // refuses it.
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
  Detail(QStringLiteral("Nawiązano połączenie z hostem %1.").arg(w_.Connection.Host));
  try {
    client_->Login(w_.Connection.UserName, w_.Connection.Password);
  } catch (const EPOP3Reply& e) {
    // Raised before any credentials were sent, so it must not be reported as a wrong password.
    if (e.Kind == EPOP3Reply::StlsRefused) {
      Detail(ConnectLine());
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
    } else {
      Detail(QStringLiteral("Niepoprawny identyfikator lub hasło."));
      Detail(QStringLiteral("Odpowiedź serwera: %1").arg(QString::fromUtf8(e.Reply.trimmed())));
      // LoginFailed is set only for a plain -ERR on a connection that is still up and was not
      // being stopped. A dropped line or a malformed answer proves nothing about the password.
      if (!Connected()) {
        Detail(QStringLiteral("Połączenie z hostem %1 zostało zakończone.").arg(w_.Connection.Host));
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
    // The ids are collected first because deleting rows during the walk would shift the cursor.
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
    // Passed on to ThreadRun, which reports the error code; the handler below would treat it as a
    // lost connection.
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
  // The count from STAT bounds the answer: more lines than that is a protocol error.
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
    // A row whose uid the server no longer lists has served its purpose and is deleted below. The
    // others are indexed twice: known for the decisions here, syncIds_ for WriteSyncRow later.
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
    // From, Subject and Size are placeholders. FetchListDetails fills in the size, and with
    // HeadersOnly the texts too.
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
    // A uid listed more than once can't be matched to a stored row, so such a message is always
    // fetched and not marked for deletion here. A new, unique one is marked unless the account
    // leaves mail on the server.
    if (ambiguous || found == known.constEnd()) {
      add(true, true, !ambiguous && !leave);
      continue;
    }
    const TSyncRow& row = found.value();
    // Known but not yet recorded as read, so it is still to be fetched, with the deletion mark it
    // was stored with.
    if (!row.Read) {
      add(true, true, row.Deleted);
      continue;
    }
    // Times are in days and the limit is inclusive: with expire_days 7, a message received at
    // 100.5 expires at 107.5, not at 107.4. A missing received_date was read as 0 and never
    // expires.
    const bool expired = leave && expire && row.Received != 0 && now - row.Received >= expireDays;
    const bool remove = row.Deleted || !leave || expired;
    // With AllMessages a stored message is still listed, but with Receive off; RecordSyncRow then
    // handles its deletion.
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
  // Opens its own transaction, so it must not be called inside another. Either all the rows go or
  // none.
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
  // One LIST for the whole mailbox instead of a command per message. A number missing from the
  // answer gets size 0.
  const QHash<int, std::int64_t> sizes = client_->ListAll(w_.ServerCount);
  TDataSet& list = w_.NewMessages();
  const int rows = list.RecordCount();
  int row = 0;
  for (list.First(); !list.Eof(); list.Next()) {
    if (w_.Terminated()) return;
    const int number = list.FieldByName("Msg_number").AsInteger();
    list.Edit();
    // The field holds 32 bits: an announced size of 3000000000 is stored as 2147483647 instead of
    // wrapping to a negative number.
    list.FieldByName("Size").SetAsInteger(static_cast<std::int32_t>(std::min<std::int64_t>(sizes.value(number), INT32_MAX)));
    if (w_.HeadersOnly) {
      const QList<QByteArray> header = client_->Top(number);
      TIdDBMessage message;
      // The added empty line ends the header block, so that the parser sees a complete message
      // with no body.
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
      // Without a usable date the row keeps the time of synchronization.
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
  // From here on ServerCount means the messages to receive, no longer all those in the mailbox.
  // FinalStatus compares Processed with it.
  w_.ServerCount = 0;
  w_.Processed = w_.SpamStored = w_.Removed = 0;
  bytesTotal_ = bytesDone_ = 0;
  // A pass of its own, since the totals must be known before the first progress report.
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
      // One failed message marks the run as failed but does not stop it; the loop ends only on a
      // stop request or a lost connection.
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
  // Processed includes the removed ones: 10 processed with 3 removed are reported as 7 received.
  Detail(QStringLiteral("Liczba pobranych wiadomości: %1").arg(w_.Processed - w_.Removed));
  if (w_.Removed > 0) Detail(QStringLiteral("Liczba usuniętych wiadomości: %1").arg(w_.Removed));
}

void TPOP3Session::Progress(std::int64_t Count) {
  // running_ is the count last reported for the current message. Reports that would pass the total
  // are dropped, as happens when a message is longer than the server announced.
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
    // The average time per byte so far, applied to the rest: 1 MiB in 10 seconds with 3 MiB to go
    // gives 30 seconds.
    if (done > 0) R.FieldByName("Estimated_time").SetAsDateTime(elapsed / done * (bytesTotal_ - done));
    if (elapsed > 0) R.FieldByName("CPS").SetAsInteger(static_cast<int>(done / (elapsed * 86400.0)));
  });
}

void TPOP3Session::FinalStatus() {
  const double elapsedSeconds = (Now() - start_) * 86400.0;
  // A complete run shows 100 percent and the full total even if the bytes received differ from the
  // announced sizes. With nothing to receive, 0 < 0 is false and it counts as complete.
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

// Failure is only answered, not reported, and the callers go on. The message then stays on the
// server, and the deleted mark in its sync row makes a later run try again.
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
  // Takes the first free name, starting at Debug00001.eml; with all 99999 in use no copy is made.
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
  // The file is removed when this object goes out of scope, which is after StoreMessage has read
  // it by name.
  QTemporaryFile file(QDir(GetTempDir()).filePath(QStringLiteral("tmpXXXXXX")));
  if (!file.open()) {
    Detail(QStringLiteral("Nie można utworzyć pliku tymczasowego."));
    return false;
  }
  running_ = 0;
  std::int64_t bytes = 0;
  try {
    // The announced size may be somewhat wrong, so the limit is generous, and the constant part
    // leaves room even for a size of 0. It still keeps an endless answer from filling the disk.
    bytes = client_->Retrieve(number, 4 * size + kMiB, file);
    // Flushed because the debug copy and the parser open the file by name and would miss buffered
    // data.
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
    // After a plain -ERR the session can go on with the next message; only a partly read answer
    // forces the connection to be dropped.
    if (!client_->AtCommandBoundary()) transport_->Abort();
    return false;
  } catch (const std::exception& e) {
    Detail(QString::fromLocal8Bit(e.what()));
    transport_->Abort();
    return false;
  }
  // Capped at the announced size so that the sum can't exceed bytesTotal_: 1200 bytes received for
  // 1000 announced add 1000.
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
  // Discards whatever the failed parse left behind.
  Message.Message() = TMimeMessage();
  QFile file(FileName);
  QByteArray raw;
  if (file.open(QIODevice::ReadOnly)) raw = file.readAll();
  Message.Message().ContentType = QStringLiteral("unknown");
  Message.Message().MsgId = QString::fromStdString(list.FieldByName("Message_id").AsString());
  // Latin-1 maps every byte to one character, so the text keeps all bytes whatever the real
  // charset is.
  Message.Message().Body = QString::fromLatin1(raw).split(QStringLiteral("\r\n"));
  Message.Message().RawText = raw;
  // Only then does the list hold real header texts; otherwise they are placeholders and not worth
  // storing.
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

  // Points to a local object for the rule actions to use, so it is cleared again before this
  // method returns.
  message_ = &message;
  storedId_ = 0;
  removedByRule_ = deleteOnServer_ = false;
  // Drops actions queued for an earlier message that was rolled back; they must not run for this
  // one.
  afterCommit_.clear();
  processedAny_ = true;
  const TVlSettings& s = w_.Settings;
  // Covers the message, the row changes of its rules and its sync row, so a message can't be
  // stored without being recorded as fetched, or the reverse.
  database_->StartTransaction();
  try {
    bool spam = false;
    double score = 0;
    if (s.AntiSpamActive || s.DeleteSpam) spam = SpamTest(message, score);
    // Tests the score and not the verdict, so it works with AntiSpamActive off. The message is
    // never stored, but its sync row is written, which keeps a copy left on the server from being
    // fetched again.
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
      // Left empty to tell "never judged" from "judged not spam", a difference MarkAsSpam relies
      // on.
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
    // A database error would most likely hit the next message too, so the whole run stops. Other
    // errors below give up only this message; in both cases no DELE has been sent, so the server
    // keeps its copy.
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
  // Rules may have changed the row, so its folder and flags are read afresh. The refresh is not
  // asked for when the message ended up as spam or in the trash.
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
  // A remembered id may no longer have a row; then a new one is added. The caller must have a
  // transaction open.
  if (known != syncIds_.constEnd() && sync_->Locate("id", TVariant(known.value()), 0)) {
    sync_->Edit();
  } else {
    sync_->Append();
    sync_->FieldByName("account_id").SetAsInteger(w_.AccountId);
    sync_->FieldByName("uid").SetAsString(uid);
  }
  sync_->FieldByName("read").SetAsBoolean(list.FieldByName("Read").AsBoolean());
  sync_->FieldByName("deleted").SetAsBoolean(list.FieldByName("Delete").AsBoolean() || deleteOnServer_);
  // Only the first receipt sets the date, so fetching a message again does not restart its expiry
  // period.
  if (list.FieldByName("Receive").AsBoolean() && sync_->FieldByName("received_date").IsNull()) {
    sync_->FieldByName("received_date").SetAsDateTime(Now());
  }
  sync_->Post();
  // Remembered so that a later write for the same uid edits this row instead of adding a second
  // one.
  syncIds_.insert(QByteArray::fromStdString(uid), sync_->FieldByName("id").AsInteger());
}

bool TPOP3Session::RecordSyncRow() {
  TDataSet& list = w_.NewMessages();
  try {
    // For list entries that are not downloaded. As in StoreMessage, the row is committed before
    // the server is asked to delete.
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
    // QUIT makes the server carry out the deletions, but it can be sent only between commands. In
    // the middle of an answer the connection is cut instead, and deletions marked in this session
    // are not applied.
    if (client_ && client_->AtCommandBoundary()) {
      client_->Quit();
    } else if (transport_) {
      transport_->Abort();
    }
  } catch (...) {
  }
  Detail(QStringLiteral("Połączenie z hostem %1 zostało zakończone.").arg(w_.Connection.Host));
}

void TPOP3Session::KeepAlive() {
  try {
    // Errors are swallowed: a lost connection shows at the next Connected() test, such as the one
    // ThreadRun makes when it resumes after the user's choice.
    if (Connected()) client_->Noop();
  } catch (...) {
  }
}

}  // namespace vl
