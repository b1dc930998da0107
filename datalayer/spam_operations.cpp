// The user's spam verdicts and the clean-up of old spam: training the
// classifier with a message, the white and black sender lists, the folder
// "Spam", the training dialog, the spam score, and removing old spam and old
// entries of the spam log.
#include <cmath>
#include <string>
#include <vector>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_states.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/statement_cache.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TVariant;

// A clean-up of 100 messages runs without a splash; one of 101 shows it.
constexpr int kSplashThreshold = 100;
// Bounds the extra lessons, since a score may never cross the threshold.
constexpr int kRetrainRounds = 3;

// Splits a memo at either line ending and drops one empty last line: "a\r\nb\r\n" gives "a" and
// "b", and an empty memo gives no lines.
QStringList MemoLines(const orvane::TField& Field) {
  QString text = FromCp1250(Field.AsString());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Removes the address from a list table (any letter case).
void RemoveFromList(TVlTable& List, const QString& Address) {
  if (!List.Active()) List.Open();
  while (List.Locate("email", TVariant(ToCp1250String(Address)), orvane::loCaseInsensitive)) List.Delete();
  List.FlushBuffers();
}

// An address that differs only in letter case counts as present, so no second row is made.
void AddToList(TVlTable& List, const QString& Address) {
  if (!List.Active()) List.Open();
  if (List.Locate("email", TVariant(ToCp1250String(Address)), orvane::loCaseInsensitive)) return;
  List.Append();
  List.FieldByName("email").SetAsString(ToCp1250String(Address));
  List.Post();
  List.FlushBuffers();
}

}  // namespace

// Loads the current row into the classifier, which must exist. AttachmentNames is not touched: the
// caller must set or clear it before PrepareTokens, or the names of the previous message would
// count for this one.
void TDocDM::GiveMessageToClassifier(TDataSet& Messages) {
  FAntiSpam->OpenTables();
  FAntiSpam->Headers = MemoLines(Messages.FieldByName("headers"));
  FAntiSpam->BodyText = MemoLines(Messages.FieldByName("body"));
  FAntiSpam->IsHTML = Messages.FieldByName("body_format").AsString() != "P";
  FAntiSpam->Subject = FromCp1250(Messages.FieldByName("subject").AsString());
}

// Teaches the classifier the verdict in relation to the one stored in the row, so it must run
// before the row's spam field is overwritten.
void TDocDM::TrainClassifier(TDataSet& Messages, bool IsSpam, bool Retrain) {
  if (FAntiSpam == nullptr) return;
  GiveMessageToClassifier(Messages);
  FAntiSpam->AttachmentNames.clear();
  FAntiSpam->PrepareTokens();
  const orvane::TField& verdict = Messages.FieldByName("spam");
  const bool judged = !verdict.IsNull();
  const bool wasSpam = judged && verdict.AsBoolean();
  const double threshold = Settings().AntiSpamScore;
  if (IsSpam) {
    // A first verdict is learnt, and an opposite one is moved to the other side. A repeated one
    // changes nothing here, so that the same message is not counted twice.
    if (!judged) {
      FAntiSpam->LearnSpam();
    } else if (!wasSpam) {
      FAntiSpam->HamToSpam();
    }
    // Repeats the lesson until the score passes the threshold. With a threshold of 50 and scores
    // of 30, 45 and 60, two lessons are added and the third round stops.
    for (int round = 0; Retrain && round < kRetrainRounds; ++round) {
      const double score = FAntiSpam->CalcScore();
      if (score > threshold) break;
      if (score < threshold) FAntiSpam->LearnSpam();
    }
  } else {
    if (!judged) {
      FAntiSpam->LearnHam();
    } else if (wasSpam) {
      FAntiSpam->SpamToHam();
    }
    // The mirror case: lessons go on while the score lies above the threshold and stop once it is
    // below.
    for (int round = 0; Retrain && round < kRetrainRounds; ++round) {
      const double score = FAntiSpam->CalcScore();
      if (score < threshold) break;
      if (score > threshold) FAntiSpam->LearnHam();
    }
  }
}

// Answers the id of the folder "Spam", trying the current row of MailFolders first, then a search
// by name, and creating the folder only when both fail.
std::int32_t TDocDM::EnsureSpamFolder() {
  if (MailFolders->Active() && !MailFolders->IsEmpty() && MailFolders->FieldByName("folder_name").AsString() == "Spam") {
    FSpamFolderId = MailFolders->FieldByName("folder_id").AsInteger();
    return FSpamFolderId;
  }
  if (const std::int32_t found = SpamFolderIdByName(); found != 0) return found;
  TVlQuery& insert = Statements_->Get(
      "INSERT INTO mail_folders (folder_type, folder_name, parent_folder, picture_id, created_on, last_modify) "
      "VALUES ('L', 'Spam', 2, 6, :created_on, :last_modify)");
  insert.ParamByName("created_on").SetAsDateTime(Now());
  insert.ParamByName("last_modify").SetAsDateTime(Now());
  insert.ExecSQL();
  if (MailFolders->Active()) MailFolders->Refresh();
  // The insert does not give back the new id, so it is looked up by name.
  return SpamFolderIdByName();
}

// Applies a verdict to the current message in a fixed order: training, sender lists, target
// folder, and last the row itself. The earlier steps read values that the edit replaces.
void TDocDM::MarkAsSpam(bool IsSpam, TDataSet& Messages, bool Retrain) {
  TMailAddress sender;
  ParseFirstAddress(FromCp1250(Messages.FieldByName("from").AsString()), sender);
  TrainClassifier(Messages, IsSpam, Retrain);
  const TVlSettings& settings = Settings();
  // Without a sender address the lists stay as they are. Otherwise each list changes only if its
  // own setting allows it, and the address leaves one list as it enters the other.
  if (!sender.Address.isEmpty()) {
    if (IsSpam) {
      if (settings.AutoUpdateWhiteList) RemoveFromList(*WhiteList, sender.Address);
      if (settings.AutoUpdateBlackList) AddToList(*BlackList, sender.Address);
    } else {
      if (settings.AutoUpdateBlackList) RemoveFromList(*BlackList, sender.Address);
      if (settings.AutoUpdateWhiteList) AddToList(*WhiteList, sender.Address);
    }
  }
  // Zero means that the message is not moved. Only a spam verdict may create the folder; a ham
  // verdict merely looks for it.
  const std::int32_t spamFolder = settings.MoveSpamIfMarked ? (IsSpam ? EnsureSpamFolder() : SpamFolderIdByName()) : 0;

  // Both values are taken before the edit, because the code below overwrites the fields and still
  // needs the old state for the unread counts.
  const bool unread = !Messages.FieldByName("read").AsBoolean();
  const std::int32_t folder = Messages.FieldByName("folder_id").AsInteger();
  Messages.Edit();
  try {
    // Spam becomes read, so the folder it is in now loses one unread message. The target folder
    // gains none, as the message arrives there read.
    if (IsSpam && unread) {
      DecrementUnreadCount(folder);
      Messages.FieldByName("read").SetAsBoolean(true);
    }
    Messages.FieldByName("spam").SetAsBoolean(IsSpam);
    if (IsSpam && spamFolder != 0) {
      // The origin is kept as a move to the trash keeps it: never the
      // folder "Spam" itself.
      if (Messages.FieldByName("delete_folder").IsNull() && folder != spamFolder) {
        Messages.FieldByName("delete_folder").SetAsInteger(folder);
      }
      Messages.FieldByName("folder_id").SetAsInteger(spamFolder);
    } else if (!IsSpam && spamFolder != 0 && folder == spamFolder) {
      const std::int32_t origin = Messages.FieldByName("delete_folder").AsInteger();
      // The message goes back only if its recorded origin still exists and is not the spam folder;
      // otherwise it stays where it is, with the new verdict.
      if (origin != spamFolder && FolderExists(origin)) {
        Messages.FieldByName("folder_id").SetAsInteger(origin);
        // Cleared because the spam branch records an origin only when this field is null; an old
        // value would send the message to the wrong folder next time.
        Messages.FieldByName("delete_folder").Clear();
        // The message stays unread, so its count moves with it from the spam folder to the origin.
        if (unread) {
          DecrementUnreadCount(folder);
          IncrementUnreadCount(origin);
        }
      }
    }
    Messages.Post();
  } catch (...) {
    CancelQuietly(Messages);
    throw;
  }
}

void TDocDM::RunSpamTrainer(bool AsSpam, bool CurrentOnly) {
  if (Host() == nullptr) return;
  TSpamTrainerRun run;
  // Mode 2 needs checked messages and a caller that did not ask for the current one only; every
  // other case is mode 1.
  run.Mode = CurrentOnly || FCheckedKeys[ckMessages].Count() == 0 ? 1 : 2;
  run.AsSpam = AsSpam;
  run.CancelQuestion = QStringLiteral("Czy na pewno chcesz przerwać trening systemu detekcji spamu?");
  Host()->RunSpamTrainer(run);
}

// Scores the current message without teaching the classifier anything.
void TDocDM::ShowSpamScore() {
  if (FAntiSpam == nullptr || !MailMessages->Active() || MailMessages->IsEmpty()) return;
  GiveMessageToClassifier(*MailMessages);
  FAntiSpam->AttachmentNames.clear();
  if (Attachments->Active()) {
    for (Attachments->First(); !Attachments->Eof(); Attachments->Next()) {
      const QString name = FromCp1250(Attachments->FieldByName("file_name").AsString());
      // The classifier expects no empty names, so unnamed attachments are left out.
      if (!name.isEmpty()) FAntiSpam->AttachmentNames.append(name);
    }
    // The loop leaves the cursor at the end; it returns to the first attachment, not to the one
    // that was current before.
    Attachments->First();
  }
  FAntiSpam->PrepareTokens();
  const long score = std::lround(FAntiSpam->CalcScore());
  if (Host() != nullptr) {
    Host()->ShowMessage(TMessageKind::Information, QStringLiteral("Spam: %1%").arg(score));
  }
}

void TDocDM::PurgeOldSpam() {
  TBusyCursor busy;
  TDocDMHost* host = Host();
  // True only if this call opened the splash, so a splash that was already visible is neither
  // advanced nor closed here. It also implies that host is not null.
  bool splashShown = false;
  const QString status = QStringLiteral("Usuwanie niechcianej poczty...");
  const auto progress = [&](int Done, int Total) {
    // The call with Done at 0 announces the total and decides about the splash; later calls only
    // advance it.
    if (Done == 0) {
      if (host == nullptr || host->SplashVisible() || Total <= kSplashThreshold) return;
      host->ShowSplash();
      splashShown = true;
      host->SplashSetProgress(status, Total, 0);
    } else if (splashShown) {
      host->SplashSetStatus(status + QStringLiteral(" (%1/%2)").arg(Done).arg(Total));
      host->SplashStepProgress();
    }
  };
  try {
    DeleteQueriedMessages(
        "SELECT * FROM MAIL_MESSAGES M\r\nWHERE SPAM=TRUE\r\nAND RECEIVED_DATE<:RECEIVED_DATE",
        [&](TVlQuery& Messages) {
          // Dates count in days, so a period of 30 sets the limit thirty days before this moment.
          Messages.ParamByName("RECEIVED_DATE").SetAsDateTime(Now() - Settings().DeleteSpamPeriod);
        },
        false, progress);
  } catch (...) {
    if (splashShown) host->CloseSplash();
    throw;
  }
  if (splashShown) host->CloseSplash();
}

void TDocDM::PurgeSpamLog() {
  // The purge also marks server copies, so it does nothing while MailSynchronize is closed.
  if (!MailSynchronize->Active()) return;
  MailSynchronize->Refresh();
  Query->Close();
  Query->SetSQL("SELECT * FROM spam_log WHERE log_date<:log_date");
  Query->ParamByName("log_date").SetAsDateTime(Now() - Settings().LogExpireDays);
  try {
    Query->Open();
    // Each pass deletes the first row, which leaves the result, so the loop ends when nothing is
    // left.
    while (!Query->IsEmpty()) {
      Query->First();
      DeleteMessageRow(*Query);
    }
  } catch (...) {
    Query->Close();
    throw;
  }
  Query->Close();
}

// Marks the server copy before deleting the row, because the row holds the account and uid that
// identify it. A row without either is just deleted.
void TDocDM::DeleteMessageRow(TDataSet& LogRows) {
  const orvane::TField& account = LogRows.FieldByName("account_id");
  const std::string uid = LogRows.FieldByName("uid").AsString();
  if (!account.IsNull() && !uid.empty()) MarkServerCopyDeleted(account.AsInteger(), uid, false);
  LogRows.Delete();
}

void TDocDM::SetSyncReadForSender(const QString& FromAddress, bool Read) {
  if (!MailSynchronize->Active()) MailSynchronize->Open();
  MailSynchronize->Refresh();
  TVlQuery& log = Statements_->Get("SELECT account_id, uid FROM spam_log WHERE from_address=:from_address");
  log.ParamByName("from_address").SetAsString(ToCp1250String(FromAddress));
  log.Open();
  // The pairs are collected first, so the cached statement is closed again before MailSynchronize
  // is searched and edited.
  std::vector<std::pair<std::int32_t, std::string>> copies;
  for (log.First(); !log.Eof(); log.Next()) {
    copies.emplace_back(log.Fields()[0]->AsInteger(), log.Fields()[1]->AsString());
  }
  log.Close();
  for (const auto& [account, uid] : copies) {
    if (uid.empty()) continue;
    // A uid is matched together with its account; a copy without an entry is skipped.
    if (!MailSynchronize->Locate("account_id;uid", TVariant(std::vector<TVariant>{account, uid}), 0)) continue;
    MailSynchronize->Edit();
    MailSynchronize->FieldByName("read").SetAsBoolean(Read);
    MailSynchronize->Post();
  }
  // One flush after the loop covers all the edits.
  MailSynchronize->FlushBuffers();
}

}  // namespace vl
