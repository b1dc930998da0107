/*
 * Scores messages for spam and carries out the actions a mail rule can ask for. StoreMessage
 * passes the session itself to ApplyRules, so these methods work on the message it is storing:
 * message_ holds the parsed mail and storedId_ its row in inbox_, and both must be set first. Row
 * changes made here belong to the transaction StoreMessage has open. Effects outside the database
 * are queued in afterCommit_ and run only once that transaction is committed. A method that edits
 * a row answers false on failure and cancels the pending edit.
 */
#include "mail/engine/pop3_session.h"

#include "datalayer/engine_text.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"
#include "foundation/date_time_value.h"
#include "foundation/shell_routines.h"
#include "mail/engine/address_list.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/mail_host.h"
#include "mail/engine/message_copy.h"
#include "mail/engine/spam_verdict.h"

namespace vl {

using orvane::TDataSet;
using orvane::TVariant;
using namespace pop3;

// ---- spam ------------------------------------------------------------------------

bool TPOP3Session::SpamTest(TIdDBMessage& Message, double& Score) {
  // The inputs have to be in antiSpam_ before PrepareTokens runs, and the tokens before the score.
  // The verdict needs AntiSpamActive: with only DeleteSpam on, Score is still computed for the
  // caller, but the answer is false and nothing is learned. The limit is exclusive, so with
  // AntiSpamScore 50 a score of 50 is not spam and 51 is.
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
    // A failed test must not cost the user a message: it counts as not spam, and a zero score
    // can't exceed a deletion limit of zero or more.
    Score = 0;
    return false;
  }
}

void TPOP3Session::LogDeletedSpam(TIdDBMessage& Message, double Score) {
  // Null when logging is off or the spam_log table does not exist.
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
    // A failed log entry does not stop the deletion. Cancel drops the half-filled row so that the
    // table can take the next one.
    if (spamLog_->State() != orvane::TDataSetState::dsBrowse) spamLog_->Cancel();
  }
}

// ---- rules -------------------------------------------------------------------------

TRuleMessage TPOP3Session::RuleTexts(TIdDBMessage& Message) const {
  const TMimeMessage& m = Message.Message();
  TRuleMessage texts;
  texts.Sender = m.From;
  QStringList recipients;
  // Empty lists are skipped so that no stray separator appears: To "a", no Cc and Bcc "b" give "a,
  // b".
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
    // Located anew by id, since an earlier action of the same rule run may have left inbox_ on
    // another row.
    if (!inbox_->Locate("mail_msg_id", TVariant(storedId_), 0)) return false;
    inbox_->Edit();
    inbox_->FieldByName("folder_id").SetAsInteger(FolderId);
    inbox_->Post();
  } catch (const std::exception&) {
    if (inbox_->State() != orvane::TDataSetState::dsBrowse) inbox_->Cancel();
    return false;
  }
  // Set only after the post succeeded; StoreMessage then counts the message as removed.
  if (FolderId == kTrashFolder) removedByRule_ = true;
  return true;
}

bool TPOP3Session::CopyTo(std::int32_t FolderId) {
  return CopyMessageToFolder(sessionName_, "MailboxDB", storedId_, FolderId, w_.AttachmentsFolder);
}

bool TPOP3Session::Delete() { return MoveTo(kTrashFolder); }

bool TPOP3Session::DeleteFromServer() {
  // The local move comes first: if it fails, the server's copy is not marked for deletion.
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
  // The queued action captures copies, not the session's message: message_ is null again by the
  // time it runs. True therefore means queued, not shown.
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
  // Read after Post, while sms_ is still on the new row. The task waits for the commit because a
  // rollback would leave this id without a row.
  const std::int32_t smsId = sms_->FieldByName("sms_id").AsInteger();
  TMailHost* host = w_.Host;
  afterCommit_.push_back([host, smsId] {
    if (host != nullptr) OnMainThread([host, smsId] { host->RunSMSTask(2, smsId); });
  });
  return true;
}

bool TPOP3Session::RunApplication(const QString& Path) {
  // Unlike the alarm and SMS actions, this one is not passed to the main thread.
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
      // Every stored body format other than "P" is tokenized as HTML.
      antiSpam_->IsHTML = inbox_->FieldByName("body_format").AsString() != "P";
      antiSpam_->Headers = inputs.Headers;
      antiSpam_->PrepareTokens();
      // An empty field means no verdict was stored, so the message is learned as new. A false one
      // means it was judged ham and is converted. One already marked as spam is not taught twice.
      if (inbox_->FieldByName("spam").IsNull()) {
        antiSpam_->LearnSpam();
      } else if (!inbox_->FieldByName("spam").AsBoolean()) {
        antiSpam_->HamToSpam();
      }
    }
    // Obtained before Edit, because it may have to create the folder and can fail while doing so.
    const std::int32_t folder = SpamFolderId();
    inbox_->Locate("mail_msg_id", TVariant(storedId_), 0);
    inbox_->Edit();
    inbox_->FieldByName("folder_id").SetAsInteger(folder);
    // StoreMessage reads this field back after the rules to count the message in SpamStored.
    inbox_->FieldByName("spam").SetAsBoolean(true);
    inbox_->Post();
    return true;
  } catch (const std::exception&) {
    if (inbox_->State() != orvane::TDataSetState::dsBrowse) inbox_->Cancel();
    return false;
  }
}

}  // namespace vl
