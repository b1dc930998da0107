// What the receiving worker's tests share: an identity from the template,
// an account row, the status tables, a worker run to its end, and the rows
// it left.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "datalayer/engine_text.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/mail_status.h"
#include "mail/engine/pop3_worker.h"
#include "foundation/tests/test_http_server.h"
#include "mail/engine/tests/mail_identity_fixture.h"

namespace vl::testing {

// The Qt application the workers' queued calls need.
inline void EnsureApplication() {
  // Qt allows one application object in a process, and SetUp calls this for each test.
  if (QCoreApplication::instance() != nullptr) return;
  // Static because QCoreApplication keeps references to argc and argv for as long as it lives. The
  // object itself is never deleted and lasts until the process ends.
  static int argc = 1;
  static char name[] = "mail_transfer_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// The event loop until a condition holds (test_http_server.h).
using test::WaitFor;

// A host that records what it is told and answers from its fields.
class RecordingHost : public TMailHost {
 public:
  bool ChooseNewMessages(TPOP3ThreadDM& Worker) override {
    ++Choices;
    // The callback runs before ChooseAnswer is read, so it may edit the worker's list and also
    // change the answer.
    if (OnChoose) OnChoose(Worker);
    return ChooseAnswer;
  }
  bool PromptLogin(TLoginRequest& Request) override {
    ++Prompts;
    // Answers are used up from the front, one for each prompt. With none left the prompt counts as
    // cancelled, so an empty list refuses the first one.
    if (LoginAnswers.empty()) return false;
    Request.UserName = LoginAnswers.front().first;
    Request.Password = LoginAnswers.front().second;
    LoginAnswers.erase(LoginAnswers.begin());
    return true;
  }
  void ShowRuleAlarm(const QString& Text) override { Alarms << Text; }
  void RunSMSTask(int Mode, std::int32_t SmsId) override { SmsTasks.push_back({Mode, SmsId}); }
  void NotifyUnread(std::int32_t FolderId, bool) override { Unread.push_back(FolderId); }
  void ShowWarning(const QString& Text) override { Warnings << Text; }
  void ShowBalloon(const QString& Text) override { Balloons << Text; }
  void MailRunFinished(int NewCount, bool ShowReport, bool, bool) override {
    ++RunsFinished;
    LastNewCount = NewCount;
    LastShowReport = ShowReport;
  }

  bool Online = true;
  bool NetworkOnline() override { return Online; }
  bool ChooseAnswer = true;
  std::function<void(TPOP3ThreadDM&)> OnChoose;
  std::vector<std::pair<QString, QString>> LoginAnswers;
  // LastNewCount starts at -1 so that a run that finished with 0 new messages differs from one
  // that never reported.
  int Choices = 0, Prompts = 0, RunsFinished = 0, LastNewCount = -1;
  bool LastShowReport = false;
  QStringList Alarms, Warnings, Balloons;
  std::vector<std::pair<int, int>> SmsTasks;
  std::vector<int> Unread;
};

// Workers get plain pointers to the tables and the host held here, so a worker must have finished
// and be gone before TearDown frees the tables.
class MailTransferTest : public MailIdentityTest {
 protected:
  void SetUp() override {
    EnsureApplication();
    // Comes before the lines below because they build on the Scratch folder.
    MailIdentityTest::SetUp();
    // The closing slash is needed: file names are appended to this string directly.
    AttachmentsFolder = QString::fromStdString(Scratch.Folder()) + QStringLiteral("Attachments/");
    ASSERT_TRUE(QDir().mkpath(AttachmentsFolder));
    TaskStatus = NewTaskStatusTable();
    TaskDetails = NewTaskDetailsTable();
  }
  void TearDown() override {
    TaskDetails.reset();
    TaskStatus.reset();
    MailIdentityTest::TearDown();
  }

  // A new accounts row; answers its id.
  std::int32_t AddAccount(const QString& Name, const QString& HostName, int Port, bool Ssl, bool LeaveOnServer = true,
                          const std::function<void(orvane::TDataSet&)>& More = {}) {
    auto accounts = NewTable("accounts");
    accounts->Open();
    accounts->Append();
    accounts->FieldByName("account_name").SetAsString(ToCp1250String(Name));
    accounts->FieldByName("from_address").SetAsString(ToCp1250String(Name + QStringLiteral("@example.org")));
    accounts->FieldByName("host_in").SetAsString(HostName.toStdString());
    accounts->FieldByName("port_in").SetAsInteger(PortToColumn(Port));
    accounts->FieldByName("timeout_in").SetAsInteger(10);
    accounts->FieldByName("ssl_in").SetAsBoolean(Ssl);
    accounts->FieldByName("authentication_in").SetAsInteger(1);
    accounts->FieldByName("leave_on_server").SetAsBoolean(LeaveOnServer);
    accounts->FieldByName("remove_expired").SetAsBoolean(false);
    accounts->FieldByName("expire_days").SetAsInteger(0);
    accounts->FieldByName("skip").SetAsBoolean(false);
    // Runs after the defaults and before Post, so a test can override a column or fill in another.
    if (More) More(*accounts);
    accounts->Post();
    // Read after Post, when the new row has its key, and before Close.
    const std::int32_t id = accounts->FieldByName("account_id").AsInteger();
    accounts->Close();
    return id;
  }

  void AddStatusRow(std::int32_t TaskId, std::int32_t AccountId) {
    TaskStatus->Append();
    TaskStatus->FieldByName("Task_id").SetAsInteger(TaskId);
    TaskStatus->FieldByName("Account_id").SetAsInteger(AccountId);
    TaskStatus->FieldByName("Kind").SetAsString("R");
    TaskStatus->FieldByName("Icon_index").SetAsInteger(mtiReceiveQueued);
    TaskStatus->Post();
  }

  std::unique_ptr<TPOP3ThreadDM> NewWorker(std::int32_t AccountId, const TMailConnection& Connection) {
    auto worker = std::make_unique<TPOP3ThreadDM>();
    worker->AccountId = AccountId;
    // Ids start at 1 in each test and tie the status row and the detail lines to this worker.
    worker->TaskId = ++tasks_;
    worker->Connection = Connection;
    worker->DatabaseFolder = QString::fromStdString(Scratch.Path());
    worker->AttachmentsFolder = AttachmentsFolder;
    worker->TaskStatus = TaskStatus.get();
    worker->TaskDetails = TaskDetails.get();
    worker->Host = &Host;
    worker->Settings.SetDefaults();
    // Added before the worker starts, so StatusOf finds a row for the task whatever the worker
    // does.
    AddStatusRow(worker->TaskId, AccountId);
    return worker;
  }

  // Runs the worker to its end.
  void Run(TPOP3ThreadDM& Worker) {
    Worker.Start();
    // WaitFor runs the event loop, without which the worker's queued calls would not be delivered.
    // After two minutes the assertion leaves this function but not the calling test, which goes on
    // to its own checks.
    ASSERT_TRUE(WaitFor([&] { return Worker.Finished(); }, 120000)) << Details(Worker.TaskId).join(QLatin1Char('\n')).toStdString();
  }

  QStringList Details(std::int32_t TaskId) {
    QStringList lines;
    // The worker writes to these tables from its own side, and First and Next move a cursor that
    // is shared, so the lock is held for the whole walk.
    std::lock_guard guard(MailStatusLock());
    for (TaskDetails->First(); !TaskDetails->Eof(); TaskDetails->Next()) {
      if (TaskDetails->FieldByName("Task_id").AsInteger() == TaskId) lines << StatusText(*TaskDetails, "Status");
    }
    return lines;
  }
  QString StatusOf(std::int32_t TaskId, const char* Column) {
    std::lock_guard guard(MailStatusLock());
    // An unknown task gives a null string, which fails a comparison with the expected text.
    if (!TaskStatus->Locate("Task_id", orvane::TVariant(TaskId), 0)) return {};
    return StatusText(*TaskStatus, Column);
  }

  // Stored messages of the table, in key order, loaded back as messages.
  std::vector<std::unique_ptr<TIdDBMessage>> StoredMessages(const std::string& Filter = {}) {
    std::vector<std::unique_ptr<TIdDBMessage>> list;
    auto messages = NewTable("mail_messages");
    auto parts = NewTable("message_parts");
    if (!Filter.empty()) {
      messages->SetFilter(Filter);
      messages->SetFiltered(true);
    }
    messages->Open();
    parts->Open();
    for (messages->First(); !messages->Eof(); messages->Next()) {
      auto message = std::make_unique<TIdDBMessage>();
      // The message reads through these tables at their current row, and both are destroyed on
      // return. So loading and preparing happen here, inside the loop, and callers should rely on
      // what is already loaded.
      message->SetMessages(messages.get());
      message->SetAttachments(parts.get());
      message->SetRelatedParts(parts.get());
      message->AttachmentsFolder = AttachmentsFolder;
      message->LoadFromDB();
      message->PrepareContent();
      // Callers use this id to find the message's rows in message_parts.
      message->SetRecordId(messages->FieldByName("mail_msg_id").AsInteger());
      message->SetFolderId(messages->FieldByName("folder_id").AsInteger());
      list.push_back(std::move(message));
    }
    return list;
  }
  int RowCount(const std::string& Table, const std::string& Filter = {}) {
    auto table = NewTable(Table);
    if (!Filter.empty()) {
      table->SetFilter(Filter);
      table->SetFiltered(true);
    }
    table->Open();
    int count = 0;
    // Counted by walking the rows, so Filter applies; an empty Filter counts the whole table.
    for (table->First(); !table->Eof(); table->Next()) ++count;
    return count;
  }
  std::vector<std::string> SyncUids(std::int32_t AccountId) {
    auto table = NewTable("mail_synchronize");
    table->SetFilter("account_id=" + std::to_string(AccountId));
    table->SetFiltered(true);
    table->Open();
    std::vector<std::string> uids;
    // One uid for each message the account remembers from the server, which the tests compare with
    // what the server holds.
    for (table->First(); !table->Eof(); table->Next()) uids.push_back(table->FieldByName("uid").AsString());
    return uids;
  }

  QString AttachmentsFolder;
  std::unique_ptr<orvane::TMemoryDataSet> TaskStatus, TaskDetails;
  RecordingHost Host;

 private:
  int tasks_ = 0;
};

}  // namespace vl::testing
