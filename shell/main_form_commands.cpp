// The end of start-up, the command runner for switches and for the requests
// of second starts, and quitting.
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include "datalayer/doc_dm.h"
#include "shell/command_text.h"
#include "shell/main_form.h"
#include "shell/start_arguments.h"

namespace vl {

// The window is shown only when the first argument is not "/tray" and an identity is active.
// StartingUp stays true while the command runs, so a request arriving through a dialog's event
// loop is queued by HandleRequest and runs after it.
void TVlMainForm::FinishStartup(const QStringList& Arguments, const QString& CommandLine) {
  const QString first = Arguments.value(0);
  const bool show = first != QStringLiteral("/tray") && Doc_ != nullptr && Doc_->Descriptor().Active();
  // An exception from the command ends here as a message, so the window is still shown and the
  // queue below is still emptied.
  try {
    RunStartupCommand(show, Arguments, CommandLine);
  } catch (const std::exception& error) {
    QMessageBox::warning(nullptr, kAppTitle, QString::fromUtf8(error.what()));
  }
  if (show) {
    this->show();
  } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a notification area to hide in the window waits minimised.
    showMinimized();
  }
  StartingUp = false;
  // Requests of second starts that came in meanwhile, in their order.
  while (!QueuedRequests_.empty()) {
    const QStringList frames = QueuedRequests_.front();
    // Taken out of the queue before it runs, so a nested event loop never finds the running
    // request still waiting.
    QueuedRequests_.pop_front();
    // The result goes nowhere: the second start already got 0 when its request was queued.
    int result = 0;
    RunRequest(frames, result);
  }
}

void TVlMainForm::RunStartupCommand(bool OpenNow, const QStringList& Arguments, const QString& CommandLine) {
  if (OpenNow && Doc_->Descriptor().Active() && !Doc_->DatabaseOpen()) Doc_->OpenDatabase();
  // With "/tray" nothing above opens the database, so the switch and the files are dropped unless
  // it is open already.
  if (!Doc_->DatabaseOpen()) return;
  RunCommand(Arguments.value(0), Arguments.value(1), CommandLine);
  const QStringList files = FileArguments(Arguments);
  if (!files.isEmpty()) ShellCommands.ProcessCommandLine(files);
}

// A Switch that matches none of the names, such as a file path given as the first argument, does
// nothing here; RunStartupCommand passes files on by itself.
void TVlMainForm::RunCommand(const QString& Switch, const QString& Payload, const QString& CommandLine) {
  if (Locked) return;
  // Without an active identity the default one is opened or the user is asked; giving up there
  // closes the program, because of the true.
  if (!Doc_->Descriptor().Active() && !LoginIdentity(QString(), QString(), true)) return;
  const auto showSection = [this](int Id) {
    // Showing the current section again would refresh its data and restore its saved position, so
    // that is skipped.
    if (CurrentSection_ != Id) ShowSection(Id);
  };
  if (Switch == QStringLiteral("/mail")) {
    showSection(sectMail);
  } else if (Switch == QStringLiteral("/calendar")) {
    showSection(sectCalendar);
  } else if (Switch == QStringLiteral("/address")) {
    showSection(sectAddress);
  } else if (Switch == QStringLiteral("/dial")) {
    DialNumber(QString(), Payload);
  } else if (Switch == QStringLiteral("/sms")) {
    NewSMS(QString(), Payload, QString());
  } else if (Switch == QStringLiteral("/mailto")) {
    // The mailto text goes whole: its fields are split before any is decoded.
    TMailtoRequest request;
    // CommandLine is filled at start-up and empty when RunRequest calls, which has the mailto text
    // in Payload already.
    request.MailtoText = CommandLine.isEmpty() ? Payload : MailtoTextAfterSwitch(CommandLine);
    NewMessageFromMailto(request);
  } else if (Switch == QStringLiteral("/attachment")) {
    QStringList files = Payload.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The split is at LF, so trimming also removes the CR that a CR LF line end leaves on a name.
    for (QString& file : files) file = file.trimmed();
    Doc_->MailFiles(files);
  }
}

// Answers 1 for a malformed request or a full queue and 0 for a queued one. After start-up the
// request runs before the answer, which is then RunRequest's result.
int TVlMainForm::HandleRequest(const QStringList& Frames) {
  if (!IsValidRequest(Frames)) return 1;
  if (StartingUp) {
    if (QueuedRequests_.size() >= kMaxQueuedRequests) return 1;
    QueuedRequests_.push_back(Frames);
    return 0;
  }
  int result = 0;
  RunRequest(Frames, result);
  return result;
}

// Frames is a flat list in which some names are followed by a payload. For {kRequestDial, "123",
// kRequestRestore} the name is read at 0, the ++i takes "123" at 1, and the loop goes on with the
// restore at 2. Result stays 0 unless a MAPI request sets it.
void TVlMainForm::RunRequest(const QStringList& Frames, int& Result) {
  Result = 0;
  for (qsizetype i = 0; i < Frames.size(); ++i) {
    const QString& name = Frames[i];
    if (name == kRequestRestore) {
      ShowMainWindow();
      RestoreReceived = true;
    } else if (name == kRequestClose) {
      if (Doc_ != nullptr) Doc_->CloseIdentity(false);
      CloseAppExecute(false);
      // Frames after a close request are not run.
      return;
    } else if (name == kRequestRepair) {
      ChooseAndRepairIdentity();
    } else if (name == kRequestInbox || name == kRequestCalendar || name == kRequestAddress) {
      const int id = name == kRequestInbox ? sectMail : name == kRequestCalendar ? sectCalendar : sectAddress;
      if (Doc_ != nullptr && Doc_->DatabaseOpen() && CurrentSection_ != id) ShowSection(id);
    } else if (name == kRequestMacro) {
      ShellCommands.ExecuteMacro(Frames.value(++i).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    } else {
      // A payload missing at the end of the list reads as an empty string, since value() does not
      // fail past the end.
      const QString text = Frames.value(++i);
      RelaunchToFront();
      if (name == kRequestDial) {
        RunCommand(QStringLiteral("/dial"), text, QString());
      } else if (name == kRequestSMS) {
        RunCommand(QStringLiteral("/sms"), text, QString());
      } else if (name == kRequestMailto) {
        RunCommand(QStringLiteral("/mailto"), text, QString());
      } else if (name == kRequestAttachment) {
        RunCommand(QStringLiteral("/attachment"), text, QString());
      } else if (name == kRequestMapi) {
        Result = HandleMapiSendMail(text);
      }
    }
  }
}

// Answers 3 when no identity could be opened and 0 once the message has been handed to
// ComposeMessage.
int TVlMainForm::HandleMapiSendMail(const QString& Text) {
  if (!Doc_->Descriptor().Active() && !LoginIdentity(QString(), QString(), true)) return 3;
  // Lines end in CR LF, the last one too; the fields are split before any of
  // them is decoded.
  QString text = Text;
  // CR LF must be replaced before the single CR, or one line end would become two. "a\r\nb\rc"
  // turns into "a\nb\nc\n" after the next step and then gets CR LF throughout.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  const TMapiMessage message = ParseMapiText(text);
  TComposeRequest request;
  request.To = StripSmtpPrefix(message.To);
  request.CC = StripSmtpPrefix(message.CC);
  request.BCC = StripSmtpPrefix(message.BCC);
  request.Subject = message.Subject;
  request.Body = message.Body;
  request.Attachments = message.Attachments;
  ComposeMessage(request);
  return 0;
}

bool TVlMainForm::RelaunchToFront() {
  // No helper process and no wait: the window is shown and raised here.
  ShowMainWindow();
  RestoreReceived = true;
  return Doc_ != nullptr && Doc_->DatabaseOpen();
}

// CloseRequested is true while close() runs and is taken back if the window refuses, so a later
// ordinary close does not look like a quit. With Force the identity is closed before the window is
// asked.
void TVlMainForm::CloseAppExecute(bool Force) {
  CloseRequested = true;
  if (Force && Doc_ != nullptr) Doc_->CloseIdentity(true);
  if (!close()) CloseRequested = false;
}

}  // namespace vl
