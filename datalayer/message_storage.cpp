// Where messages live: into the trash and out of it, into other folders, as
// copies, or out of the database with their parts and part files; emptying
// and deleting folders; removing mail accounts.  Every change keeps the
// unread counters, the part files of the attachment folder and the server
// copies' marks in mail_synchronize in step.  A parked message is never
// moved or deleted here.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QFile>

#include "datalayer/busy_cursor.h"
#include "datalayer/dataset_states.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/record_copy.h"
#include "datalayer/statement_cache.h"
#include "dbengine/sql/engine_dataset.h"
#include "dbengine/sql/exception_handling.h"
#include "mail/engine/mail_text_routines.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TVariant;

// As the folder to move to the trash, this number stands for all folders:
// MoveFolderMessagesToTrash leaves the folder condition out for it.
constexpr std::int32_t kLocalFolders = 2;
constexpr std::int32_t kTrash = 7;
// EmptyFolderTree empties or deletes subfolders from this id up; those with lower ids keep their
// rows and messages.
constexpr std::int32_t kFirstUserFolder = 8;

// The condition that leaves parked messages out (parked is empty on most).
constexpr const char* kNotParked = "(mail_messages.parked IS NULL OR mail_messages.parked=FALSE)";

}  // namespace

bool TDocDM::IsParkedMessage(TDataSet& Messages) { return Messages.FieldByName("parked").AsBoolean(); }

void TDocDM::FlushDataSet(TDataSet& DataSet) {
  // A dataset that is closed, or is not one of the engine's own, is passed over silently, so
  // callers need not check first.
  if (auto* engine = dynamic_cast<orvane::TORVANEDataSet*>(&DataSet); engine != nullptr && engine->Active()) {
    engine->FlushBuffers();
  }
}

// The name is appended directly, so the folder must end with a separator. Part 57 is stored as
// "57.dat".
QString TDocDM::PartFileName(std::int32_t AttachmentId) const {
  return FAttachmentsFolder + QString::number(AttachmentId) + QStringLiteral(".dat");
}

bool TDocDM::AccountRemovesDeleted(std::int32_t AccountId) {
  if (AccountId <= 0) return false;
  TVlQuery& account = Statements_->Get("SELECT remove_deleted FROM accounts WHERE account_id=:account_id");
  account.ParamByName("account_id").SetAsInteger(AccountId);
  account.Open();
  // The answer is copied out before Close. The statement comes from a shared cache and is closed
  // again for its next user.
  const bool removes = !account.IsEmpty() && account.Fields()[0]->AsBoolean();
  account.Close();
  return removes;
}

// Sets only the "deleted" mark in mail_synchronize, and only for an account whose remove_deleted
// is on. True means that a row was found and marked.
bool TDocDM::MarkServerCopyDeleted(std::int32_t AccountId, const std::string& Uid, bool TryWithoutSize) {
  if (Uid.empty() || !AccountRemovesDeleted(AccountId)) return false;
  if (!MailSynchronize->Active()) MailSynchronize->Open();
  MailSynchronize->Refresh();
  // A uid is one account's: another account may use the same text.
  const auto find = [&](const std::string& Key) {
    return MailSynchronize->Locate("account_id;uid", TVariant(std::vector<TVariant>{AccountId, Key}), 0);
  };
  bool found = find(Uid);
  // A uid may carry a size suffix that the stored one lacks: when "123.host,S=4521" is not found,
  // "123.host" is tried.
  if (!found && TryWithoutSize) {
    const std::size_t size = Uid.find(",S=");
    if (size != std::string::npos) found = find(Uid.substr(0, size));
  }
  if (!found) return false;
  MailSynchronize->Edit();
  MailSynchronize->FieldByName("deleted").SetAsBoolean(true);
  MailSynchronize->Post();
  return true;
}

// An id of 0 or below is no folder, so a message without an origin is answered without a query.
bool TDocDM::FolderExists(std::int32_t FolderId) {
  if (FolderId <= 0) return false;
  TVlQuery& folder = Statements_->Get("SELECT folder_id FROM mail_folders WHERE folder_id=:folder_id");
  folder.ParamByName("folder_id").SetAsInteger(FolderId);
  folder.Open();
  const bool exists = !folder.IsEmpty();
  folder.Close();
  return exists;
}

// ---- single messages ----------------------------------------------------------------------------

bool TDocDM::DeleteMessage(bool ToTrash, TDataSet& Messages, TDataSet& Parts) {
  // Messages must stand on the message, and Parts must show the parts of that message alone,
  // because the permanent delete removes every row Parts shows. False means the message is parked
  // and was left as it was.
  if (IsParkedMessage(Messages)) return false;
  const bool unread = !Messages.FieldByName("read").AsBoolean();
  if (unread) AfterMailChange();
  const std::int32_t folder = Messages.FieldByName("folder_id").AsInteger();
  // A message already in the trash falls through to the permanent delete even when ToTrash is
  // true.
  if (ToTrash && folder != kTrash) {
    if (unread) DecrementUnreadCount(folder);
    Messages.Edit();
    try {
      // UndeleteMessage reads this origin to send the message back. As the message is also marked
      // read here, it leaves its old folder's unread count and does not enter the trash's.
      Messages.FieldByName("delete_folder").SetAsInteger(folder);
      Messages.FieldByName("folder_id").SetAsInteger(kTrash);
      Messages.FieldByName("read").SetAsBoolean(true);
      Messages.Post();
    } catch (...) {
      CancelQuietly(Messages);
      throw;
    }
    return true;
  }
  // Has to come before the delete, since account and uid are read from the row.
  MarkServerCopyDeleted(Messages.FieldByName("account_id").AsInteger(), Messages.FieldByName("uid").AsString(),
                        false);
  if (unread) DecrementUnreadCount(folder);
  QStringList files;
  Parts.First();
  // Delete brings up the next part, so the loop has no Next. The parts go before the message
  // because they are found through its row.
  while (!Parts.IsEmpty() && !Parts.Eof()) {
    files.append(PartFileName(Parts.FieldByName("attachment_id").AsInteger()));
    Parts.Delete();
  }
  Messages.Delete();
  // The files go last, so if deleting a row fails, no part file has been removed yet.
  for (const QString& file : std::as_const(files)) QFile::remove(file);
  return true;
}

// An unread message takes its count along from the old folder to the new one.
void TDocDM::MoveMessage(std::int32_t FolderId, TDataSet& Messages) {
  if (IsParkedMessage(Messages)) return;
  const std::int32_t folder = Messages.FieldByName("folder_id").AsInteger();
  if (!Messages.FieldByName("read").AsBoolean()) {
    DecrementUnreadCount(folder);
    IncrementUnreadCount(FolderId);
  }
  Messages.Edit();
  try {
    // The trash and the folder "Spam" remember where the message came from,
    // so that undeleting and "not spam" can send it back.
    const bool keepsOrigin = FolderId == kTrash || (FSpamFolderId != 0 && FolderId == FSpamFolderId);
    // A move within the same folder must not record that folder as the origin, or undeleting would
    // lead back to where the message already is. Moves to other folders leave the stored origin
    // alone.
    if (keepsOrigin && folder != FolderId) Messages.FieldByName("delete_folder").SetAsInteger(folder);
    Messages.FieldByName("folder_id").SetAsInteger(FolderId);
    Messages.Post();
  } catch (...) {
    CancelQuietly(Messages);
    throw;
  }
}

// The two pairs of datasets must be separate cursors, because appending to the destination would
// otherwise move the source off its row. SourceParts must show only the parts of the source
// message.
void TDocDM::CopyMessage(std::int32_t FolderId, TDataSet& Source, TDataSet& SourceParts, TDataSet& DestMessages,
                         TDataSet& DestParts) {
  DestMessages.Append();
  try {
    CopyFieldValues(Source, DestMessages);
    DestMessages.FieldByName("folder_id").SetAsInteger(FolderId);
    DestMessages.Post();
  } catch (...) {
    CancelQuietly(DestMessages);
    throw;
  }
  // Read after Post, when the new row has its own key; the copied parts are tied to the copy by
  // it.
  const std::int32_t copy = DestMessages.FieldByName("mail_msg_id").AsInteger();
  for (SourceParts.First(); !SourceParts.Eof(); SourceParts.Next()) {
    DestParts.Append();
    try {
      CopyFieldValues(SourceParts, DestParts);
      DestParts.FieldByName("mail_msg_id").SetAsInteger(copy);
      DestParts.Post();
    } catch (...) {
      CancelQuietly(DestParts);
      throw;
    }
    const QString target = PartFileName(DestParts.FieldByName("attachment_id").AsInteger());
    const QString source = PartFileName(SourceParts.FieldByName("attachment_id").AsInteger());
    if (QFile::exists(source)) {
      // QFile::copy does not overwrite, so a leftover file under the new part's number would keep
      // its old content.
      QFile::remove(target);
      QFile::copy(source, target);
    }
  }
  // Counted only once the message and all its parts are copied.
  if (!DestMessages.FieldByName("read").AsBoolean()) IncrementUnreadCount(FolderId);
}

// Works on the current row of MailMessages, which the caller has to position.
void TDocDM::UndeleteMessage() {
  if (!MailMessages->Active() || MailMessages->IsEmpty()) return;
  const std::int32_t origin = MailMessages->FieldByName("delete_folder").AsInteger();
  // Without a folder to go back to the message stays in the trash.
  if (!FolderExists(origin)) return;
  const std::int32_t folder = MailMessages->FieldByName("folder_id").AsInteger();
  if (!MailMessages->FieldByName("read").AsBoolean()) {
    DecrementUnreadCount(folder);
    IncrementUnreadCount(origin);
  }
  MailMessages->Edit();
  try {
    MailMessages->FieldByName("folder_id").SetAsInteger(origin);
    // Back in its folder the message has no origin any more. A later move to the trash records a
    // new one.
    MailMessages->FieldByName("delete_folder").Clear();
    MailMessages->Post();
  } catch (...) {
    CancelQuietly(*MailMessages);
    throw;
  }
}

// ---- checked messages ---------------------------------------------------------------------------

template <typename TStep>
void TDocDM::ForEachCheckedMessage(TStep&& Step) {
  // Step takes no arguments: it finds its message as the current row of FMessagesByKey.
  FMessagesByKey->Refresh();
  FPartsByKey->Refresh();
  // The loop runs over a copy of the list, so a change to the checked keys during a step does not
  // disturb it.
  const TKeyList keys = FCheckedKeys[ckMessages];
  for (int i = 0; i < keys.Count(); ++i) {
    // A key whose message no longer exists is skipped.
    if (!FMessagesByKey->FindKey({TVariant(keys.Items(i))})) continue;
    Step();
  }
  // Reached only when each step succeeded; after an exception the messages stay checked.
  FCheckedKeys[ckMessages].Clear();
}

void TDocDM::DeleteSelectedMessages(bool ToTrash) {
  TBusyCursor busy;
  try {
    ForEachCheckedMessage([&] { DeleteMessage(ToTrash, *FMessagesByKey, *FPartsByKey); });
  } catch (...) {
    // Messages handled before the failure have already been changed, so the tables are flushed on
    // this path too.
    FlushMessageKeyTables();
    throw;
  }
  FlushMessageKeyTables();
}

void TDocDM::FlushMessageKeyTables() {
  FlushDataSet(*FMessagesByKey);
  FlushDataSet(*FPartsByKey);
}

void TDocDM::MoveSelectedMessages(std::int32_t FolderId) {
  TBusyCursor busy;
  // The lookup also stores the id in FSpamFolderId, which MoveMessage needs to record the origin,
  // so it comes before the moves. It is made only while AntiSpamActive is on.
  const bool toSpam = Settings().AntiSpamActive && FolderId == SpamFolderIdByName();
  // Runs after a failure as well, since messages moved up to then already count in their new
  // folders. The open lists are refreshed because the moves went through other table components.
  const auto finish = [&] {
    CountUnreadMessages(0, 0);
    if (MailFolders->Active()) MailFolders->Refresh();
    if (MailMessages->Active()) MailMessages->Refresh();
    FlushMessageKeyTables();
  };
  try {
    ForEachCheckedMessage([&] {
      MoveMessage(FolderId, *FMessagesByKey);
      // MoveMessage leaves a parked message where it is, so it must not be marked as spam either.
      if (toSpam && !IsParkedMessage(*FMessagesByKey)) MarkAsSpam(true, *FMessagesByKey, true);
    });
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Opens its own four tables, which keeps the cursors of the visible lists and of the key tables in
// place while rows are read and appended.
void TDocDM::CopySelectedMessages(std::int32_t FolderId) {
  TBusyCursor busy;
  const auto table = [this](const char* Name) {
    auto made = std::make_unique<TVlTable>();
    made->SetSessionName(DocDB->SessionName());
    made->SetDatabaseName(DocDB->DatabaseName());
    made->SetTableName(Name);
    return made;
  };
  auto sources = table("mail_messages");
  auto sourceParts = table("message_parts");
  auto copies = table("mail_messages");
  auto copyParts = table("message_parts");
  orvane::TDataSource sourcesLink;
  sources->Open();
  // FindKey below searches through the active index, so it must be the one on mail_msg_id.
  sources->SetIndexFieldNames("mail_msg_id");
  sourcesLink.SetDataSet(sources.get());
  sourceParts->SetIndexName("Mail_msg_id");
  // Links the part rows to the current source message: each FindKey on sources also changes what
  // sourceParts shows. The destination tables are not linked.
  sourceParts->SetMasterSource(&sourcesLink);
  sourceParts->SetMasterFields("mail_msg_id");
  sourceParts->Open();
  copies->Open();
  copyParts->Open();
  const TKeyList keys = FCheckedKeys[ckMessages];
  for (int i = 0; i < keys.Count(); ++i) {
    if (!sources->FindKey({TVariant(keys.Items(i))})) continue;
    CopyMessage(FolderId, *sources, *sourceParts, *copies, *copyParts);
  }
  copies->FlushBuffers();
  copyParts->FlushBuffers();
  FCheckedKeys[ckMessages].Clear();
  CountUnreadMessages(0, 0);
  if (MailFolders->Active()) MailFolders->Refresh();
  if (MailMessages->Active()) MailMessages->Refresh();
}

void TDocDM::UndeleteSelectedMessages() {
  // Locate moves the cursor of the visible list from message to message, so its notifications stay
  // off until the end and are restored on both ways out.
  SetMailMessagesNotifications(false);
  try {
    const TKeyList keys = FCheckedKeys[ckMessages];
    for (int i = 0; i < keys.Count(); ++i) {
      if (MailMessages->Locate("mail_msg_id", TVariant(keys.Items(i)), 0)) UndeleteMessage();
    }
    FCheckedKeys[ckMessages].Clear();
    MailMessages->FlushBuffers();
  } catch (...) {
    SetMailMessagesNotifications(true);
    throw;
  }
  SetMailMessagesNotifications(true);
}

// ---- folders ------------------------------------------------------------------------------------

std::int32_t TDocDM::SpamFolderIdByName() {
  TVlQuery& spam = Statements_->Get("SELECT folder_id FROM mail_folders WHERE folder_name='Spam'");
  spam.Open();
  const std::int32_t id = spam.IsEmpty() ? 0 : spam.Fields()[0]->AsInteger();
  spam.Close();
  // When there is no such folder the method returns 0, but FSpamFolderId keeps the id it had.
  if (id != 0) FSpamFolderId = id;
  return id;
}

void TDocDM::EmptyFolder(std::int32_t AccountId, std::int32_t FolderId, bool ToTrash) {
  // A chain of parents that loops must end: each folder is emptied once
  // per outermost call.
  const bool outermost = FFoldersBeingEmptied.empty();
  // If folders 10 and 11 are each other's parent, emptying 10 enters 11, where 10 is found in the
  // set and not entered again.
  if (!FFoldersBeingEmptied.insert(FolderId).second) return;
  try {
    if (ToTrash) {
      MoveFolderMessagesToTrash(AccountId, FolderId);
    } else {
      EmptyFolderTree(AccountId, FolderId);
    }
  } catch (...) {
    // Only the outermost call empties the set. If a nested one did, the folders above it would no
    // longer be known and a loop could start over.
    if (outermost) FFoldersBeingEmptied.clear();
    throw;
  }
  if (outermost) FFoldersBeingEmptied.clear();
}

// Subfolders are not visited. With folder 2 and account 0 no condition remains and the messages of
// the whole database are taken.
void TDocDM::MoveFolderMessagesToTrash(std::int32_t AccountId, std::int32_t FolderId) {
  TBusyCursor busy;
  std::string sql = "SELECT * FROM MAIL_MESSAGES M";
  std::vector<std::string> conditions;
  if (FolderId != kLocalFolders) conditions.emplace_back("M.FOLDER_ID=:FOLDER_ID");
  if (AccountId != 0) conditions.emplace_back("M.ACCOUNT_ID=:ACCOUNT_ID");
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? "\r\nWHERE " : "\r\nAND ") + conditions[i];
  // DeleteMessage deletes for good what already lies in folder 7, although true is passed for
  // ToTrash.
  DeleteQueriedMessages(
      sql,
      [&](TVlQuery& Messages) {
        // These tests must match the ones that built the SQL, so that only parameters present in
        // the text are set.
        if (FolderId != kLocalFolders) Messages.ParamByName("FOLDER_ID").SetAsInteger(FolderId);
        if (AccountId != 0) Messages.ParamByName("ACCOUNT_ID").SetAsInteger(AccountId);
      },
      true, nullptr);
}

// The query must return mail_msg_id and the columns DeleteMessage reads and writes, and Progress
// may be empty. SetParams is called after the SQL is set, since the parameters come from its text.
void TDocDM::DeleteQueriedMessages(const std::string& SQL, const std::function<void(TVlQuery&)>& SetParams,
                                   bool ToTrash, const std::function<void(int Done, int Total)>& Progress) {
  TVlQuery messages;
  messages.SetSessionName(DocDB->SessionName());
  messages.SetDatabaseName(DocDB->DatabaseName());
  // DeleteMessage edits and deletes rows through this query, which needs a live result.
  messages.SetRequestLive(true);
  messages.SetSQL(SQL);
  SetParams(messages);
  orvane::TDataSource link;
  link.SetDataSet(&messages);
  TVlTable parts;
  parts.SetSessionName(DocDB->SessionName());
  parts.SetDatabaseName(DocDB->DatabaseName());
  parts.SetTableName("message_parts");
  parts.SetIndexName("Mail_msg_id");
  // With this link parts shows the rows of the current message only, as DeleteMessage requires.
  parts.SetMasterSource(&link);
  parts.SetMasterFields("mail_msg_id");
  // Serves both ways out; the linked parts are closed before the query they depend on.
  const auto finish = [&] {
    FlushDataSet(messages);
    FlushDataSet(parts);
    parts.Close();
    messages.Close();
  };
  try {
    messages.Open();
    parts.Open();
    // Ids first: a message moved or deleted leaves the result.
    std::vector<std::int32_t> ids;
    for (messages.First(); !messages.Eof(); messages.Next()) ids.push_back(messages.FieldByName("mail_msg_id").AsInteger());
    const int total = static_cast<int>(ids.size());
    if (Progress) Progress(0, total);
    int done = 0;
    for (const std::int32_t id : ids) {
      // A message that can no longer be located is skipped but still counted, so the progress
      // always reaches the total unless an error ends the loop.
      if (messages.Locate("mail_msg_id", TVariant(id), 0)) DeleteMessage(ToTrash, messages, parts);
      if (Progress) Progress(++done, total);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Handles the subfolders first, then the messages of the folder itself.
void TDocDM::EmptyFolderTree(std::int32_t AccountId, std::int32_t FolderId) {
  std::vector<std::int32_t> subfolders;
  {
    TVlQuery& children = Statements_->Get("SELECT folder_id FROM MAIL_FOLDERS\r\nWHERE PARENT_FOLDER=:FOLDER_ID");
    children.ParamByName("FOLDER_ID").SetAsInteger(FolderId);
    children.Open();
    // The list is read to its end and the statement closed before any recursion, because nested
    // calls take the same cached statement with another folder id.
    for (children.First(); !children.Eof(); children.Next()) subfolders.push_back(children.Fields()[0]->AsInteger());
    children.Close();
  }
  for (const std::int32_t sub : subfolders) {
    // Skips a folder that is its own parent and those already being emptied further up.
    if (sub == FolderId || FFoldersBeingEmptied.contains(sub)) continue;
    // A subfolder with a low id outlives its parent: it is hung under folder 2, or left alone when
    // folder 2 is the one being emptied.
    if (sub < kFirstUserFolder) {
      if (FolderId == kLocalFolders) continue;
      TVlQuery& reparent = Statements_->Get("UPDATE MAIL_FOLDERS SET PARENT_FOLDER=2 WHERE FOLDER_ID=:FOLDER_ID");
      reparent.ParamByName("FOLDER_ID").SetAsInteger(sub);
      reparent.ExecSQL();
    } else if (AccountId != 0) {
      // For one account the subfolder itself stays and only loses that account's messages. With
      // account 0 the branch below removes its row too.
      EmptyFolder(AccountId, sub, false);
    } else {
      TVlTable folder;
      folder.SetSessionName(DocDB->SessionName());
      folder.SetDatabaseName(DocDB->DatabaseName());
      folder.SetTableName("mail_folders");
      folder.SetIndexFieldNames("folder_id");
      folder.Open();
      // DeleteFolderRow empties the subfolder through EmptyFolder first, so deeper folders go
      // before the ones that hold them.
      if (folder.FindKey({TVariant(sub)})) DeleteFolderRow(folder);
      folder.Close();
    }
  }
  PurgeFolderMessages(AccountId, FolderId);
}

// Deletes for good with SQL and not row by row. Part ids and uids are collected first, because
// they can no longer be queried once the rows are gone. The statements on mail_messages must share
// the same folder, account and parked conditions, or parts of a message that stays would be
// deleted.
void TDocDM::PurgeFolderMessages(std::int32_t AccountId, std::int32_t FolderId) {
  TBusyCursor busy;
  const std::string folder = std::to_string(FolderId);
  const std::string account = std::to_string(AccountId);
  const std::string byAccount = AccountId != 0 ? "\r\nAND mail_messages.account_id=" + account : "";
  const std::string notParked = std::string("\r\nAND ") + kNotParked;

  std::vector<std::int32_t> parts;
  Query->Close();
  Query->SetSQL("SELECT message_parts.attachment_id\r\nFROM mail_messages, message_parts\r\n"
                "WHERE message_parts.mail_msg_id=mail_messages.mail_msg_id\r\nAND mail_messages.folder_id=" +
                folder + byAccount + notParked);
  Query->Open();
  for (Query->First(); !Query->Eof(); Query->Next()) parts.push_back(Query->Fields()[0]->AsInteger());
  Query->Close();

  Query->SetSQL("SELECT mail_msg_id,account_id,uid FROM mail_messages\r\nWHERE mail_messages.folder_id=" + folder +
                byAccount + notParked);
  Query->Open();
  std::vector<std::pair<std::int32_t, std::string>> serverCopies;
  for (Query->First(); !Query->Eof(); Query->Next()) {
    serverCopies.emplace_back(Query->FieldByName("account_id").AsInteger(), Query->FieldByName("uid").AsString());
  }
  Query->Close();
  // Done after Query is closed, from the collected list. Unlike DeleteMessage, this also accepts a
  // uid stored without its size suffix.
  for (const auto& [messageAccount, uid] : serverCopies) MarkServerCopyDeleted(messageAccount, uid, true);

  // The part rows go by their keys: the parts of exactly the messages found.
  TVlQuery& deletePart = Statements_->Get("DELETE FROM message_parts WHERE attachment_id=:attachment_id");
  QStringList files;
  for (const std::int32_t part : parts) {
    deletePart.ParamByName("attachment_id").SetAsInteger(part);
    deletePart.ExecSQL();
    files.append(PartFileName(part));
  }
  Query->SetSQL("DELETE FROM mail_messages\r\nWHERE mail_messages.folder_id=" + folder + byAccount + notParked);
  Query->ExecSQL();
  Query->Close();

  if (MailSynchronize->Active()) MailSynchronize->FlushBuffers();
  // As in DeleteMessage, the files are removed only after the rows are gone.
  for (const QString& file : std::as_const(files)) QFile::remove(file);
  CountUnreadMessages(0, 0);
  AfterMailChange();
}

// Parked messages count here, since the query has no condition on them; after a purge they are
// what can still hold a folder.
bool TDocDM::FolderHoldsMessages(std::int32_t FolderId) {
  TVlQuery& held = Statements_->Get("SELECT COUNT(*) FROM mail_messages WHERE folder_id=:folder_id");
  held.ParamByName("folder_id").SetAsInteger(FolderId);
  held.Open();
  // COUNT(*) without grouping returns one row even for an empty folder, so the field can be read
  // without a check.
  const bool holds = held.Fields()[0]->AsLargeInt() > 0;
  held.Close();
  return holds;
}

// Folders must stand on the folder to delete. False means the row was kept or could not be found
// again.
bool TDocDM::DeleteFolderRow(TDataSet& Folders) {
  const std::int32_t folder = Folders.FieldByName("folder_id").AsInteger();
  EmptyFolder(0, folder, false);
  ClearDeleteFolderReferences(folder);
  // A parked message keeps its folder.
  if (FolderHoldsMessages(folder)) return false;
  Folders.Refresh();
  // Emptying may have deleted or changed other folder rows, and the refresh can leave the cursor
  // elsewhere. Without this test the Delete below could hit the wrong folder.
  if (Folders.FieldByName("folder_id").AsInteger() != folder && !Folders.Locate("folder_id", TVariant(folder), 0)) {
    return false;
  }
  Folders.Delete();
  return true;
}

// Purges only the messages of this folder; subfolders are not handled here.
void TDocDM::MailFoldersBeforeDelete() {
  const std::int32_t folder = MailFolders->FieldByName("folder_id").AsInteger();
  PurgeFolderMessages(0, folder);
  ClearDeleteFolderReferences(folder);
  // A parked message keeps its folder: the delete is given up quietly.
  if (FolderHoldsMessages(folder)) orvane::Abort();
}

// Both tables have a DELETE_FOLDER column and share this tail of the statement. Clearing it keeps
// rows from naming a folder that is about to disappear.
void TDocDM::ClearDeleteFolderReferences(std::int32_t FolderId) {
  const std::string where = "\r\nSET DELETE_FOLDER=NULL\r\nWHERE DELETE_FOLDER=" + std::to_string(FolderId);
  Query->Close();
  Query->SetSQL("UPDATE MAIL_FOLDERS" + where);
  Query->ExecSQL();
  Query->SetSQL("UPDATE MAIL_MESSAGES" + where);
  Query->ExecSQL();
  Query->Close();
}

// Climbs the chain of parents. With 12 under 10 and 10 under 8, asking for 12 and 8 compares 10,
// then 8, and answers true. Outside a loop a folder is not its own subfolder.
bool TDocDM::IsSubfolderOf(std::int32_t FolderId, std::int32_t AncestorId) {
  std::set<std::int32_t> seen;
  std::int32_t folder = FolderId;
  while (seen.insert(folder).second) {
    const TVariant parent = MailFolders->Lookup("folder_id", TVariant(folder), "parent_folder");
    // A folder that is not found or has no parent ends the climb.
    if (parent.IsClear()) return false;
    const std::int32_t parentId = static_cast<std::int32_t>(parent.AsInteger());
    if (parentId == AncestorId) return true;
    // Folder 1 ends the chain too, but only after the comparison above, so 1 itself can be asked
    // for as the ancestor.
    if (parentId == 1 || parentId == folder) return false;
    folder = parentId;
  }
  return false;  // the chain of parents loops
}

// ---- accounts -----------------------------------------------------------------------------------

bool TDocDM::DeleteAccount() {
  // Rows that refer to the account are dealt with before the account goes: its synchronize rows
  // are deleted, while its messages stay without an account. Any failure is turned into false and
  // not passed on.
  try {
    const std::int32_t account = Accounts->FieldByName("account_id").AsInteger();
    TVlQuery& sync = Statements_->Get("DELETE FROM MAIL_SYNCHRONIZE\r\nWHERE ACCOUNT_ID=:ACCOUNT_ID");
    sync.ParamByName("ACCOUNT_ID").SetAsInteger(account);
    sync.ExecSQL();
    TVlQuery& messages = Statements_->Get("UPDATE MAIL_MESSAGES\r\nSET ACCOUNT_ID=NULL\r\nWHERE ACCOUNT_ID=:ACCOUNT_ID");
    messages.ParamByName("ACCOUNT_ID").SetAsInteger(account);
    messages.ExecSQL();
    // Read now, because after the delete the cursor is on another account.
    const bool wasDefault = Accounts->FieldByName("default_account").AsBoolean();
    Accounts->Delete();
    Doc->FlushBuffers();
    if (wasDefault && !Accounts->IsEmpty()) SetDefaultAccount();
    return true;
  } catch (...) {
    CancelQuietly(*Accounts);
    return false;
  }
}

void TDocDM::SetDefaultAccount() {
  Accounts->DisableControls();
  try {
    Accounts->Refresh();
    // The account under the cursor becomes the default. Its id is taken before the loop below
    // moves the cursor, and 0 stands for an empty table.
    const std::int32_t chosen = Accounts->IsEmpty() ? 0 : Accounts->FieldByName("account_id").AsInteger();
    // Each existing mark is cleared before the new one is set, so no second default remains.
    for (Accounts->First(); !Accounts->Eof(); Accounts->Next()) {
      if (!Accounts->FieldByName("default_account").AsBoolean()) continue;
      Accounts->Edit();
      Accounts->FieldByName("default_account").SetAsBoolean(false);
      Accounts->Post();
    }
    if (chosen != 0 && Accounts->Locate("account_id", TVariant(chosen), 0)) {
      Accounts->Edit();
      Accounts->FieldByName("default_account").SetAsBoolean(true);
      Accounts->Post();
    }
    Accounts->FlushBuffers();
  } catch (...) {
    CancelQuietly(*Accounts);
    Accounts->EnableControls();
    throw;
  }
  Accounts->EnableControls();
}

// Clears the stored passwords and turns both prompts on, for incoming and outgoing mail alike. The
// cursor then returns to its row if the bookmark still holds.
void TDocDM::ForgetAccountPasswords() {
  const orvane::TBookmark mark = Accounts->Bookmark();
  for (Accounts->First(); !Accounts->Eof(); Accounts->Next()) {
    Accounts->Edit();
    Accounts->FieldByName("prompt_in").SetAsBoolean(true);
    Accounts->FieldByName("password_in").Clear();
    Accounts->FieldByName("prompt_out").SetAsBoolean(true);
    Accounts->FieldByName("password_out").Clear();
    Accounts->Post();
  }
  Doc->FlushBuffers();
  if (Accounts->BookmarkValid(mark)) Accounts->GotoBookmark(mark);
  // The host keeps passwords in a cache of its own, which clearing the table does not touch.
  if (Host() != nullptr) Host()->ClearMailPasswordCache();
}

bool TDocDM::HasAccounts() {
  TVlQuery& any = Statements_->Get("SELECT ACCOUNT_ID FROM ACCOUNTS");
  any.Open();
  const bool has = !any.IsEmpty();
  any.Close();
  return has;
}

bool TDocDM::IsOwnAddress(const TMailAddress& Item) {
  // Whole addresses, without regard to letter case.
  const QString wanted = ExtractEmailAddress(Item.Address).trimmed();
  // Without this an empty address would equal that of an account whose address is empty.
  if (wanted.isEmpty()) return false;
  TVlQuery& accounts = Statements_->Get("SELECT FROM_ADDRESS FROM ACCOUNTS");
  accounts.Open();
  bool own = false;
  // Stops at the first match; Close below is reached either way.
  for (accounts.First(); !accounts.Eof() && !own; accounts.Next()) {
    const QString address = ExtractEmailAddress(FromCp1250(accounts.Fields()[0]->AsString())).trimmed();
    own = address.compare(wanted, Qt::CaseInsensitive) == 0;
  }
  accounts.Close();
  return own;
}

}  // namespace vl
