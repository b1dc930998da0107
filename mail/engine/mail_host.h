// TMailHost: what the mail coordinator and its workers ask of the program
// around them: the network state, the prompts and boxes the user answers,
// the main window's notices and the central data module's unread counters.
// The program answers through its windows; tests answer directly.
//
// Contract:
// - Every member runs on the main thread (workers reach it through blocking
//   calls queued to the main thread, never while holding MailStatusLock).
// - The defaults: online (an unknown state counts as online), every prompt
//   cancelled, every notice dropped.
#pragma once

#include <cstdint>

#include <QString>

namespace vl {

class TPOP3ThreadDM;

// The login prompt's fields; the prompt fills the answer.
struct TLoginRequest {
  QString FromAddress;
  QString Host;
  QString UserName;
  QString Password;
  bool RememberPassword = false;
};

class TMailHost {
 public:
  virtual ~TMailHost() = default;

  virtual bool NetworkOnline() { return true; }
  // The login prompt; true after OK with the typed values in Request.
  virtual bool PromptLogin(TLoginRequest& /*Request*/) { return false; }
  // The new-messages dialog over the worker's NewMessages; true after "Wykonaj".
  virtual bool ChooseNewMessages(TPOP3ThreadDM& /*Worker*/) { return false; }
  // Closes an open login prompt or new-messages dialog as cancelled.
  virtual void CancelDialogs() {}
  // A warning box titled with the application's title.
  virtual void ShowWarning(const QString& /*Text*/) {}
  // The tray balloon, for runs without a user.
  virtual void ShowBalloon(const QString& /*Text*/) {}
  // A rule's alarm box; returns when the user closed it.
  virtual void ShowRuleAlarm(const QString& /*Text*/) {}
  // Asks the main window to send the queued SMS (mode 2, its id).
  virtual void RunSMSTask(int /*Mode*/, std::int32_t /*SmsId*/) {}
  // A stored unread message in the folder; Refresh: it is not spam and not
  // in the trash.
  virtual void NotifyUnread(std::int32_t /*FolderId*/, bool /*Refresh*/) {}
  // The dispatcher window's start and end of a run.
  virtual void RunStarted() {}
  virtual void RunFinished(bool /*Error*/) {}
  // The main window's end of a run.
  virtual void MailRunFinished(int /*NewCount*/, bool /*ShowReport*/, bool /*TableFull*/, bool /*NeedsRepair*/) {}
};

}  // namespace vl
