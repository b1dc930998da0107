/*
 * Runs send and receive passes over the mail accounts. PrepareSendReceive opens the database and
 * resets the counters, StartSendReceive queues tasks and starts up to MaxWorkers of them, and a 10
 * ms timer refills free slots until nothing is left and FinishRun closes the database. A task
 * moves from its queue to Running_, then through its worker's finish callback to Retired_, where a
 * later tick frees it. The status tables are handed to the receive workers as well, hence the
 * MailStatusLock around direct work on them.
 */
#include "mail/engine/mail_dm.h"

#include <QCoreApplication>
#include <QThread>

#include "datalayer/engine_text.h"
#include "datalayer/schema_upgrade.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "foundation/known_folders.h"
#include "foundation/text_codec.h"
#include "foundation/velmo_ini.h"
#include "foundation/vl_settings.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/mail_session.h"
#include "mail/engine/mail_status.h"
#include "mail/engine/pop3_worker.h"

namespace vl {

using orvane::TDataSet;
using orvane::TFieldType;
using orvane::TVariant;

namespace {

// The plain ports fill empty columns in FixZeroPorts; the other two are the ports on which
// TlsModeForPort picks implicit TLS.
constexpr int kPop3Port = 110, kPop3sPort = 995, kSmtpPort = 25, kSmtpsPort = 465;

QString Text(const TDataSet& Row, const char* Column) { return FromCp1250(Row.FieldByName(Column).AsString()); }

}  // namespace

// One account's work in one direction, Kind 'R' for receiving or 'S' for sending. Both worker
// pointers are null while the task is queued; the matching Create method sets one of them just
// before the start.
struct TMailDM::TMailTask {
  std::int32_t TaskId = 0;
  std::int32_t AccountId = 0;
  char Kind = 'R';
  std::unique_ptr<TPOP3ThreadDM> Receiver;
  std::unique_ptr<TMailSendWorker> Sender;

  bool WorkerRunning() const { return (Receiver && Receiver->Running()) || (Sender && Sender->Running()); }
  void Terminate() {
    if (Receiver) Receiver->Terminate();
    if (Sender) Sender->Terminate();
  }
};

TMailDM::TMailDM()
    : TaskStatus_(NewTaskStatusTable()), TaskDetails_(NewTaskDetailsTable()), PasswordCache_(std::make_unique<orvane::TMemoryDataSet>()) {
  // Logins typed by the user are kept in this memory table for as long as the object lives, so
  // later runs can use them without asking again.
  auto& defs = PasswordCache_->FieldDefs();
  defs.Add("account_id", TFieldType::ftInteger);
  defs.Add("username", TFieldType::ftString, 50);
  defs.Add("password", TFieldType::ftMemo);
  PasswordCache_->Open();
  Timer_.setInterval(10);
  QObject::connect(&Timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
}

TMailDM::~TMailDM() {
  // Set first, because StopSendReceive may end a run through FinishRun, which must not show a
  // report at this point. The database is closed separately for the case that no run was active.
  Destroying_ = true;
  StopSendReceive();
  CloseMailDatabase();
}

bool TMailDM::Busy() const { return !ReceiveQueue_.empty() || !SendQueue_.empty() || !Running_.empty(); }
int TMailDM::QueuedCount() const { return static_cast<int>(ReceiveQueue_.size() + SendQueue_.size()); }
int TMailDM::RunningCount() const { return static_cast<int>(Running_.size()); }

// ---- preparing a run ----------------------------------------------------------------

bool TMailDM::PrepareSendReceive() {
  MaxWorkers = std::max(1, Settings != nullptr ? Settings->MaxMailThreads : 2);
  // A request made during a run joins it, so the counts and status rows gathered so far are kept.
  if (!Busy()) {
    NewCount = SentCount = SpamCount = 0;
    std::lock_guard guard(MailStatusLock());
    TaskStatus_->Close();
    TaskStatus_->Open();
    TaskDetails_->Close();
    TaskDetails_->Open();
  }
  if (Host != nullptr && !Host->NetworkOnline()) {
    if (Interactive) {
      Host->ShowWarning(QStringLiteral("Brak połączenia."));
    } else {
      Host->ShowBalloon(QStringLiteral("Brak połączenia."));
    }
    return false;
  }
  if (!OpenMailDatabase()) {
    if (Interactive && Host != nullptr) {
      Host->ShowWarning(QStringLiteral(
          "Nie można otworzyć bazy danych.\n\r(Niepoprawne hasło dostępu lub tożsamość wymaga naprawy)"));
    }
    return false;
  }
  FixZeroPorts();
  Accounts_->First();
  if (!Accounts_->Eof()) return true;
  // Without accounts the run ends here, report included, and false tells the caller that there is
  // nothing to start.
  FinishRun(true);
  return false;
}

bool TMailDM::OpenMailDatabase() {
  try {
    // Each object is created only when absent, so a call during a run reuses what is open and just
    // refreshes the accounts. The session and database come first because the tables refer to them
    // by name. After a failure everything is closed, and the next attempt builds it anew.
    if (!Session_) Session_ = NewMailSession("MailCoordinator", DatabaseFolder);
    if (!Database_) Database_ = vl::OpenMailDatabase("MailCoordinator", "ConnectionDB", DatabaseFolder);
    if (!Accounts_) {
      Accounts_ = std::make_unique<TVlTable>();
      Accounts_->SetSessionName("MailCoordinator");
      Accounts_->SetDatabaseName("ConnectionDB");
      Accounts_->SetTableName("accounts");
      Accounts_->SetIndexName("AccountNameIndex");
    }
    if (Accounts_->Active()) {
      Accounts_->Refresh();
    } else {
      Accounts_->Open();
    }
    if (!Outbox_) {
      Outbox_ = std::make_unique<TVlQuery>();
      Outbox_->SetSessionName("MailCoordinator");
      Outbox_->SetDatabaseName("ConnectionDB");
      Outbox_->SetSQLLines({"SELECT COUNT(*) FROM MAIL_MESSAGES", "  WHERE ACCOUNT_ID=:ACCOUNT_ID", "    AND FOLDER_ID=5"});
    }
    if (!Outbox_->Prepared()) Outbox_->Prepare();
    TVlTable spamLog;
    spamLog.SetSessionName("MailCoordinator");
    spamLog.SetDatabaseName("ConnectionDB");
    spamLog.SetTableName("spam_log");
    EnsureSpamLogTable(spamLog, Accounts_->GetPassword());
    return true;
  } catch (const std::exception& e) {
    qWarning("mail database: %s", e.what());
    CloseMailDatabase();
    return false;
  }
}

void TMailDM::CloseMailDatabase() {
  // Users go before what they use: query and table, then database, then session. Exceptions are
  // swallowed because the destructor also comes through here, and one leaving it would terminate
  // the program.
  try {
    Outbox_.reset();
    Accounts_.reset();
    Database_.reset();
    Session_.reset();
  } catch (...) {
  }
}

void TMailDM::FixZeroPorts() {
  // Each account is handled on its own: a row that cannot be saved is cancelled and the loop goes
  // on with the next. Rows with both ports set are not edited.
  for (Accounts_->First(); !Accounts_->Eof(); Accounts_->Next()) {
    try {
      const bool in = Accounts_->FieldByName("port_in").AsInteger() == 0;
      const bool out = Accounts_->FieldByName("port_out").AsInteger() == 0;
      if (!in && !out) continue;
      Accounts_->Edit();
      if (in) Accounts_->FieldByName("port_in").SetAsInteger(kPop3Port);
      if (out) Accounts_->FieldByName("port_out").SetAsInteger(kSmtpPort);
      Accounts_->Post();
      Accounts_->FlushBuffers();
    } catch (...) {
      if (Accounts_->State() != orvane::TDataSetState::dsBrowse) Accounts_->Cancel();
    }
  }
}

int TMailDM::OutboxCount(std::int32_t Account) {
  // The query stays prepared between accounts; closing it first lets the new parameter take effect
  // at the next Open.
  Outbox_->Close();
  Outbox_->ParamByName("ACCOUNT_ID").SetAsInteger(Account);
  Outbox_->Open();
  const int count = Outbox_->Fields().Count() > 0 ? Outbox_->FieldByNumber(1)->AsInteger() : 0;
  Outbox_->Close();
  return count;
}

// ---- queues -----------------------------------------------------------------------

void TMailDM::StartSendReceive() {
  QCoreApplication::processEvents();
  if (Interactive && Host != nullptr) Host->RunStarted();
  QCoreApplication::processEvents();
  // The event processing above may have run a handler that closed the database, so the table is
  // checked again.
  if (!Accounts_) return;
  if (AccountId != 0) {
    if (LocateAccount(AccountId)) {
      // Mode 0 sends and receives, 1 only sends, 2 only receives. The skip flag is not consulted
      // for an account chosen by id.
      if (Mode < 2 && OutboxCount(AccountId) > 0) QueueTask(AccountId, 'S');
      if (Mode == 0 || Mode == 2) QueueTask(AccountId, 'R');
    }
  } else {
    // The accounts are copied first because QueueTask moves the cursor of Accounts_ with Locate,
    // which would disturb a loop running over the table itself.
    std::vector<std::pair<std::int32_t, bool>> accounts;
    for (Accounts_->First(); !Accounts_->Eof(); Accounts_->Next()) {
      accounts.push_back({Accounts_->FieldByName("account_id").AsInteger(), Accounts_->FieldByName("skip").AsBoolean()});
    }
    if (Mode < 2) {
      for (const auto& [id, skip] : accounts) {
        if (OutboxCount(id) > 0) QueueTask(id, 'S');
      }
    }
    if (Mode == 0 || Mode == 2) {
      for (const auto& [id, skip] : accounts) {
        // The skip flag holds back receiving only; waiting mail of such an account was already
        // queued for sending above.
        if (!skip) QueueTask(id, 'R');
      }
    }
  }
  if (Interactive && Host != nullptr) Host->RunStarted();
  QCoreApplication::processEvents();
  while (!SendQueue_.empty() && static_cast<int>(Running_.size()) < MaxWorkers) StartNext(SendQueue_);
  while (!ReceiveQueue_.empty() && static_cast<int>(Running_.size()) < MaxWorkers) StartNext(ReceiveQueue_);
  // Started even when nothing was queued: the first tick then finds no work and ends the run in
  // the usual way.
  Timer_.start();
}

bool TMailDM::HasTask(std::int32_t Account, char Kind) const {
  // Each queue holds a single kind, so comparing the account is enough there; Running_ mixes both
  // and needs the kind as well.
  const auto& queue = Kind == 'R' ? ReceiveQueue_ : SendQueue_;
  for (const auto& task : queue) {
    if (task->AccountId == Account) return true;
  }
  for (const auto& task : Running_) {
    if (task->AccountId == Account && task->Kind == Kind) return true;
  }
  return false;
}

void TMailDM::QueueTask(std::int32_t Account, char Kind) {
  // An account has at most one waiting or running task of each kind. When a finished one is queued
  // again in the same run, its status row and id are reused; otherwise the id is one above the
  // highest present, so rows 1, 2 and 4 lead to 5.
  if (HasTask(Account, Kind) || !LocateAccount(Account)) return;
  const QString name = Text(*Accounts_, "account_name");
  const int icon = Kind == 'R' ? mtiReceiveQueued : mtiSendQueued;
  std::int32_t taskId = 0;
  {
    std::lock_guard guard(MailStatusLock());
    TaskStatus_->DisableControls();
    std::int32_t highest = 0;
    for (TaskStatus_->First(); !TaskStatus_->Eof(); TaskStatus_->Next()) {
      highest = std::max(highest, TaskStatus_->FieldByName("Task_id").AsInteger());
      if (taskId == 0 && TaskStatus_->FieldByName("Account_id").AsInteger() == Account &&
          TaskStatus_->FieldByName("Kind").AsString() == std::string(1, Kind)) {
        taskId = TaskStatus_->FieldByName("Task_id").AsInteger();
      }
    }
    // A task id is never given twice in a run, whatever was cancelled.
    if (taskId != 0) {
      TaskStatus_->Locate("Task_id", TVariant(taskId), 0);
      TaskStatus_->Edit();
      // The earlier outcome must go, above all Error, which FinishRun would otherwise count
      // against the run.
      for (const char* column : {"Action", "Progress", "Message", "Estimated_time", "Elapsed_time", "Transfer", "CPS", "Error"}) {
        TaskStatus_->FieldByName(column).Clear();
      }
    } else {
      taskId = highest + 1;
      TaskStatus_->Append();
      TaskStatus_->FieldByName("Task_id").SetAsInteger(taskId);
      TaskStatus_->FieldByName("Account_id").SetAsInteger(Account);
      TaskStatus_->FieldByName("Kind").SetAsString(std::string(1, Kind));
    }
    TaskStatus_->FieldByName("Icon_index").SetAsInteger(icon);
    SetStatusText(*TaskStatus_, "Task", name);
    TaskStatus_->Post();
    TaskStatus_->EnableControls();
  }
  auto task = std::make_unique<TMailTask>();
  task->TaskId = taskId;
  task->AccountId = Account;
  task->Kind = Kind;
  (Kind == 'R' ? ReceiveQueue_ : SendQueue_).push_back(std::move(task));
}

void TMailDM::StartNext(std::vector<std::unique_ptr<TMailTask>>& Queue) {
  std::unique_ptr<TMailTask> task = std::move(Queue.front());
  Queue.erase(Queue.begin());
  const bool created = task->Kind == 'R' ? CreateReceiveWorker(*task) : CreateSendWorker(*task);
  if (!created) return;  // dropped; its row stays as queued
  TMailTask& running = *task;
  // Registered before the start, so that TaskFinished finds the task however soon the worker ends.
  // The reference stays valid because the move hands over the pointer, not the object.
  Running_.push_back(std::move(task));
  if (running.Receiver) {
    running.Receiver->Start();
  } else {
    running.Sender->Start();
  }
}

bool TMailDM::LocateAccount(std::int32_t Account) {
  // Leaves the cursor on the found row; callers read the account's columns from there straight
  // afterwards.
  return Accounts_ && Accounts_->Locate("account_id", TVariant(Account), 0);
}

bool TMailDM::CachedLogin(std::int32_t Account, QString& UserName, QString& Password) {
  // On a miss the two output strings are left as they were, and the caller goes on to the stored
  // login.
  if (!PasswordCache_->Locate("account_id", TVariant(Account), 0)) return false;
  UserName = Text(*PasswordCache_, "username");
  Password = Text(*PasswordCache_, "password");
  return true;
}

void TMailDM::CacheLogin(std::int32_t Account, const QString& UserName, const QString& Password) {
  // There is one row for each account, so a newer login replaces the older. The user name is cut
  // to the 50 characters its column was declared with.
  if (PasswordCache_->Locate("account_id", TVariant(Account), 0)) {
    PasswordCache_->Edit();
  } else {
    PasswordCache_->Append();
    PasswordCache_->FieldByName("account_id").SetAsInteger(Account);
  }
  PasswordCache_->FieldByName("username").SetAsString(ToCp1250String(UserName.left(50)));
  // Kept whole in memory: a password longer than the column is not cut.
  PasswordCache_->FieldByName("password").SetAsString(ToCp1250String(Password));
  PasswordCache_->Post();
}

bool TMailDM::CreateReceiveWorker(TMailTask& Task) {
  // A false result makes StartNext drop the task. The login is taken from the cache, else from the
  // account row, else from the user. All settings are copied into the worker before it starts.
  if (!LocateAccount(Task.AccountId)) return false;
  auto worker = std::make_unique<TPOP3ThreadDM>();
  worker->AccountId = Task.AccountId;
  worker->TaskId = Task.TaskId;
  worker->AllMessages = AllMessages;
  worker->HeadersOnly = HeadersOnly;
  worker->Interactive = Interactive;
  worker->DatabaseFolder = DatabaseFolder;
  worker->AttachmentsFolder = AttachmentsFolder;
  if (Settings != nullptr) worker->Settings.Assign(*Settings);
  if (ReadVelmoIniBool(QStringLiteral("Internal"), QStringLiteral("DebugMail"))) {
    worker->DebugFolder = GetAppDataDir() + QStringLiteral("/Velmo Radevadiv/Debug/");
  }
  worker->TaskStatus = TaskStatus_.get();
  worker->TaskDetails = TaskDetails_.get();
  worker->Host = Host;
  TMailConnection& c = worker->Connection;
  c.Host = Text(*Accounts_, "host_in");
  // A port above 32767 is stored as a negative number: -25536 is read back as 40000.
  c.Port = PortFromColumn(Accounts_->FieldByName("port_in").AsInteger());
  // The column counts seconds. A value of 0 stays 0 here and becomes the 60 s default in the
  // EffectiveConnectTimeout and EffectiveReadTimeout methods.
  c.ConnectTimeoutMs = c.ReadTimeoutMs = Accounts_->FieldByName("timeout_in").AsInteger() * 1000;
  // With ssl_in set, port 995 gives implicit TLS and port 110 gives STARTTLS.
  c.Tls = TlsModeForPort(Accounts_->FieldByName("ssl_in").AsBoolean(), c.Port, kPop3sPort);
  if (!CachedLogin(Task.AccountId, c.UserName, c.Password)) {
    if (Accounts_->FieldByName("authentication_in").AsInteger() == 1) {
      const QString user = Text(*Accounts_, "username_in");
      const QByteArray stored = QByteArray::fromStdString(Accounts_->FieldByName("password_in").AsString());
      // The stored login is used only when it is complete and the account is not set to ask each
      // time; otherwise the user is prompted, and declining drops the task.
      if (!Accounts_->FieldByName("prompt_in").AsBoolean() && !user.isEmpty() && !stored.isEmpty()) {
        c.UserName = user;
        c.Password = QString::fromUtf8(DecryptString(stored));
      } else if (!PromptIncomingLogin(Task.AccountId, c)) {
        return false;
      }
    } else {
      c.UserName.clear();
      c.Password.clear();
    }
  }
  const std::int32_t taskId = Task.TaskId;
  // The callback carries the id rather than a pointer to the task, and TaskFinished ignores an id
  // it no longer finds in Running_.
  worker->OnFinished = [this, taskId](TPOP3ThreadDM&) { TaskFinished(taskId); };
  // The new login is written into the worker's own Connection; false means that no login was
  // obtained.
  worker->OnLoginFailed = [this](TPOP3ThreadDM& W) { return PromptIncomingLogin(W.AccountId, W.Connection); };
  Task.Receiver = std::move(worker);
  return true;
}

bool TMailDM::CreateSendWorker(TMailTask& Task) {
  // Without a factory nothing can be sent, and the task is dropped.
  if (!SendWorkerFactory || !LocateAccount(Task.AccountId)) return false;
  TSendWorkerRequest request;
  request.AccountId = Task.AccountId;
  request.TaskId = Task.TaskId;
  TMailConnection& c = request.Connection;
  c.Host = Text(*Accounts_, "host_out");
  c.Port = PortFromColumn(Accounts_->FieldByName("port_out").AsInteger());
  c.ConnectTimeoutMs = c.ReadTimeoutMs = Accounts_->FieldByName("timeout_out").AsInteger() * 1000;
  c.Tls = TlsModeForPort(Accounts_->FieldByName("ssl_out").AsBoolean(), c.Port, kSmtpsPort);
  // Authenticate is set along with a cached or stored login. When the account asks for no
  // authentication and nothing is cached, the request goes out without a login.
  if (CachedLogin(Task.AccountId, c.UserName, c.Password)) {
    request.Authenticate = true;
  } else if (Accounts_->FieldByName("authentication_out").AsInteger() == 1) {
    const QString user = Text(*Accounts_, "username_out");
    const QByteArray stored = QByteArray::fromStdString(Accounts_->FieldByName("password_out").AsString());
    if (!Accounts_->FieldByName("prompt_out").AsBoolean() && !user.isEmpty() && !stored.isEmpty()) {
      c.UserName = user;
      c.Password = QString::fromUtf8(DecryptString(stored));
      request.Authenticate = true;
    } else if (!PromptOutgoingLogin(Task.AccountId, c, request.Authenticate)) {
      return false;
    }
  }
  std::unique_ptr<TMailSendWorker> worker = SendWorkerFactory(request);
  if (!worker) return false;
  const std::int32_t taskId = Task.TaskId;
  worker->OnFinished = [this, taskId] { TaskFinished(taskId); };
  Task.Sender = std::move(worker);
  return true;
}

// ---- login prompts ------------------------------------------------------------------

namespace {

// Runs the login prompt for one server of the account and stores its answer
// in the account row; Suffix "_in" or "_out".
bool PromptLogin(TMailHost* Host, TVlTable& Accounts, std::int32_t Account, const char* Suffix, bool& PromptOpen,
                 TLoginRequest& Request) {
  if (Host == nullptr || !Accounts.Locate("account_id", TVariant(Account), 0)) return false;
  const std::string in = Suffix;
  Request.FromAddress = Text(Accounts, "from_address");
  Request.Host = Text(Accounts, ("host" + in).c_str());
  Request.UserName = Text(Accounts, ("username" + in).c_str());
  Request.Password = QString::fromUtf8(DecryptString(QByteArray::fromStdString(Accounts.FieldByName("password" + in).AsString())));
  Request.RememberPassword = !Accounts.FieldByName("prompt" + in).AsBoolean();
  // While this is set, TimerTimer neither starts tasks nor ends the run, so a tick arriving during
  // the dialog cannot close the tables in use here.
  PromptOpen = true;
  const bool ok = Host->PromptLogin(Request);
  PromptOpen = false;
  if (!ok) return false;
  // The account may have been changed or deleted while the dialog was open, so the row is read
  // afresh and located again before editing.
  Accounts.Refresh();
  if (!Accounts.Locate("account_id", TVariant(Account), 0)) return false;
  Accounts.Edit();
  try {
    const bool outgoing = in == "_out";
    // A blank user name for the outgoing server means that it wants no login and stores 0; the
    // incoming server is stored as 1 in either case.
    Accounts.FieldByName("authentication" + in)
        .SetAsInteger(outgoing ? (Request.UserName.trimmed().isEmpty() ? 0 : 1) : 1);
    Accounts.FieldByName("username" + in).SetAsString(ToCp1250String(Request.UserName.left(50)));
    Accounts.FieldByName("prompt" + in).SetAsBoolean(!Request.RememberPassword);
    // If the password is not to be remembered, its column is left alone, and the prompt flag makes
    // the Create methods ask again unless a login is cached.
    if (Request.RememberPassword) {
      Accounts.FieldByName("password" + in).SetAsString(EncryptString(Request.Password.toUtf8()).toStdString());
    }
    Accounts.Post();
    Accounts.FlushBuffers();
  } catch (...) {
    // Takes the shared table out of its edit state before the caller sees the error, as later
    // tasks go on using it.
    Accounts.Cancel();
    throw;
  }
  return true;
}

}  // namespace

bool TMailDM::PromptIncomingLogin(std::int32_t Account, TMailConnection& Connection) {
  if (!Accounts_) return false;
  TLoginRequest request;
  if (!PromptLogin(Host, *Accounts_, Account, "_in", PromptOpen_, request)) return false;
  // Caching the answer spares the user the same question when this account is queued again.
  CacheLogin(Account, request.UserName, request.Password);
  Connection.UserName = request.UserName;
  Connection.Password = request.Password;
  return true;
}

bool TMailDM::PromptOutgoingLogin(std::int32_t Account, TMailConnection& Connection, bool& Authenticate) {
  if (!Accounts_) return false;
  TLoginRequest request;
  if (!PromptLogin(Host, *Accounts_, Account, "_out", PromptOpen_, request)) return false;
  CacheLogin(Account, request.UserName, request.Password);
  Connection.UserName = request.UserName;
  Connection.Password = request.Password;
  // The prompt may be confirmed with an empty name or password; the mail is then sent without
  // authentication instead of being held back.
  Authenticate = !request.UserName.isEmpty() && !request.Password.isEmpty();
  return true;
}

// ---- the run ------------------------------------------------------------------------

void TMailDM::TimerTimer() {
  Retired_.clear();
  // Retired tasks are freed even in these two states, but queues and run must stay untouched until
  // the prompt is answered or the stop is complete.
  if (PromptOpen_ || Stopping_) return;
  if (Busy()) {
    while (!SendQueue_.empty() && static_cast<int>(Running_.size()) < MaxWorkers) StartNext(SendQueue_);
    while (!ReceiveQueue_.empty() && static_cast<int>(Running_.size()) < MaxWorkers) StartNext(ReceiveQueue_);
  }
  if (!Busy()) {
    // FinishRun takes this lock again on the same thread, so it has to be a recursive one. The
    // timer is stopped first, so that no tick re-enters while the host is reporting.
    std::lock_guard guard(MailStatusLock());
    Timer_.stop();
    FinishRun(true);
  }
}

void TMailDM::TaskFinished(std::int32_t TaskId) {
  auto it = std::find_if(Running_.begin(), Running_.end(), [&](const auto& T) { return T->TaskId == TaskId; });
  if (it == Running_.end()) return;
  TMailTask& task = **it;
  bool failed = true;
  if (task.Receiver) {
    const TPOP3ThreadDM& w = *task.Receiver;
    failed = w.Failed;
    // With 10 processed, 2 removed and 3 stored as spam, NewCount grows by 8 and SpamCount by 3,
    // and FinishRun passes 5 to the host.
    NewCount += w.Processed - w.Removed;
    SpamCount += w.SpamStored;
    TableFull = TableFull || w.TableFull;
    NeedsRepair = NeedsRepair || w.NeedsRepair;
  } else if (task.Sender) {
    failed = task.Sender->Failed();
    SentCount += task.Sender->SentCount();
  }
  // The worker is still on the stack of this call: freed at the next tick.
  Retired_.push_back(std::move(*it));
  // The move left an empty pointer in Running_; it must go before other code walks the list and
  // dereferences it.
  Running_.erase(it);
  WriteTaskStatus(*TaskStatus_, TaskId, [&](TDataSet& Row) { Row.FieldByName("Error").SetAsBoolean(failed); });
}

void TMailDM::FinishRun(bool ShowReport) {
  bool error = false;
  {
    // A single failed task marks the whole run as failed. Rows of tasks that never ran have no
    // error set and do not count.
    std::lock_guard guard(MailStatusLock());
    for (TaskStatus_->First(); !TaskStatus_->Eof(); TaskStatus_->Next()) {
      error = error || TaskStatus_->FieldByName("Error").AsBoolean();
    }
  }
  CloseMailDatabase();
  if (Destroying_) ShowReport = false;
  if (Host != nullptr) {
    if (ShowReport) Host->RunFinished(error);
    Host->MailRunFinished(NewCount - SpamCount, ShowReport, TableFull, NeedsRepair);
  }
  NewCount = 0;
}

void TMailDM::CancelTask(std::int32_t TaskId) {
  // A waiting task is simply removed, its status row remaining. A running one is only asked to
  // stop; it leaves Running_ later through TaskFinished.
  for (auto* queue : {&ReceiveQueue_, &SendQueue_}) {
    auto it = std::find_if(queue->begin(), queue->end(), [&](const auto& T) { return T->TaskId == TaskId; });
    if (it != queue->end()) {
      queue->erase(it);
      return;
    }
  }
  for (const auto& task : Running_) {
    if (task->TaskId == TaskId && task->WorkerRunning()) task->Terminate();
  }
}

void TMailDM::StopSendReceive() {
  // Comes before the wait below, so that an open dialog does not keep a worker from finishing.
  if (Host != nullptr) Host->CancelDialogs();
  ReceiveQueue_.clear();
  SendQueue_.clear();
  // Ticks while the workers wind down neither start tasks nor end the run
  // with a report: a stopped run ends below, without one.
  Stopping_ = true;
  // Running_ shrinks only in TaskFinished, so events are processed in each round to let pending
  // finish callbacks through. The short sleep keeps the loop from using a full processor core.
  while (!Running_.empty()) {
    for (const auto& task : Running_) task->Terminate();
    QThread::msleep(1);
    QCoreApplication::processEvents();
  }
  Stopping_ = false;
  Retired_.clear();
  std::lock_guard guard(MailStatusLock());
  // An active timer means that a run was started and not yet finished, since ticks could not end
  // it while Stopping_ was set. Without one there is nothing to close.
  if (Timer_.isActive()) {
    Timer_.stop();
    FinishRun(false);
  }
}

}  // namespace vl
