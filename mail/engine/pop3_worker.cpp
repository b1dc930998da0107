#include "mail/engine/pop3_worker.h"

#include <QCoreApplication>

#include "dbengine/sql/field.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/pop3_session.h"

namespace vl {

using orvane::TFieldType;

namespace {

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
