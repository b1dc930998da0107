// The unread counters of the mail folders (the in-memory table
// unread_folders) and the operations that mark messages read or unread.
#include <string>

#include "datalayer/busy_cursor.h"
#include "datalayer/doc_dm.h"
#include "datalayer/identity_schema.h"
#include "datalayer/sql_literals.h"
#include "datalayer/statement_cache.h"
#include "foundation/message_table.h"

namespace vl {

namespace {

using orvane::TDataSetState;
using orvane::TVariant;

constexpr int kCountingUnread = 64238;

bool IsEditing(const orvane::TDataSet& DataSet) {
  return DataSet.State() == TDataSetState::dsEdit || DataSet.State() == TDataSetState::dsInsert;
}

}  // namespace

void TDocDM::SetCounterAccount(std::int32_t AccountId) {
  const std::string account = AccountId != 0 ? " AND m.account_id=" + SqlInteger(AccountId).toStdString() : "";
  MailFolderCount->Close();
  MailFolderCount->SetSQL("SELECT m.folder_id, COUNT(m.mail_msg_id) AS unread_count\r\nFROM mail_messages m\r\n"
                          "WHERE m.\"read\"=FALSE" + account + "\r\nGROUP BY folder_id\r\nORDER BY folder_id");
  MailFolderSize->Close();
  MailFolderSize->SetSQL("SELECT SUM(m.\"size\") FROM mail_messages m\r\nWHERE m.folder_id=:folder_id" + account);
  MailFolderSize->ParamByName("folder_id").SetDataType(orvane::TFieldType::ftInteger);
  MailFolderCount->Prepare();
  MailFolderSize->Prepare();
}

void TDocDM::CountUnreadMessages(std::int32_t FolderId, std::int32_t ParentId) {
  if (!MailFolders->Active()) return;
  TDocDMHost* host = Host();
  if (host != nullptr && host->SplashVisible()) host->SplashSetProgress(MessageText(kCountingUnread), 100, 0);
  if (!UnreadFolders->Active()) {
    if (!UnreadFolders->Exists()) {
      CreateSchemaTable(*UnreadFolders, UnreadFoldersTable(), UnreadFoldersSettings());
    }
    UnreadFolders->SetIndexName("FolderIdIndex");
    UnreadFolders->Open();
  }
  MailFolderCount->Open();
  try {
    if (FolderId != 0) {
      const TVariant counted = MailFolderCount->Lookup("folder_id", TVariant(FolderId), "unread_count");
      const std::int32_t count = counted.IsClear() ? 0 : counted.AsInteger();
      if (FindUnreadRow(FolderId)) {
        UnreadFolders->Edit();
      } else {
        UnreadFolders->Append();
        UnreadFolders->FieldByName("folder_id").SetAsInteger(FolderId);
        UnreadFolders->FieldByName("parent_id").SetAsInteger(ParentId);
      }
      UnreadFolders->FieldByName("unread_count").SetAsInteger(count);
      UnreadFolders->Post();
    } else {
      UnreadFolders->EmptyTable();
      for (MailFolderCount->First(); !MailFolderCount->Eof(); MailFolderCount->Next()) {
        const std::int32_t folder = MailFolderCount->FieldByName("folder_id").AsInteger();
        const std::int32_t parent = ParentOfFolder(folder);
        UnreadFolders->Append();
        UnreadFolders->FieldByName("folder_id").SetAsInteger(folder);
        UnreadFolders->FieldByName("parent_id").SetAsInteger(parent);
        UnreadFolders->FieldByName("unread_count").SetAsInteger(MailFolderCount->FieldByName("unread_count").AsInteger());
        UnreadFolders->Post();
      }
    }
  } catch (...) {
    if (IsEditing(*UnreadFolders)) UnreadFolders->Cancel();
    MailFolderCount->Close();
    throw;
  }
  MailFolderCount->Close();
  if (host != nullptr && host->SplashVisible()) host->SplashSetProgress(QString(), 100, 0);
}

std::int32_t TDocDM::ParentOfFolder(std::int32_t FolderId) {
  if (!MailFolders->Active()) return 0;
  const TVariant parent = MailFolders->Lookup("folder_id", TVariant(FolderId), "parent_folder");
  return parent.IsClear() ? 0 : parent.AsInteger();
}

bool TDocDM::FindUnreadRow(std::int32_t FolderId) {
  // A row being written is no row to read (the folder texts read the counts
  // while the counts are written).
  return UnreadFolders->Active() && !IsEditing(*UnreadFolders) && UnreadFolders->FindKey({TVariant(FolderId)});
}

void TDocDM::IncrementUnreadCount(std::int32_t FolderId) {
  if (!UnreadFolders->Active()) return;
  if (FindUnreadRow(FolderId)) {
    UnreadFolders->Edit();
    UnreadFolders->FieldByName("unread_count").SetAsInteger(UnreadFolders->FieldByName("unread_count").AsInteger() + 1);
  } else {
    const std::int32_t parent = ParentOfFolder(FolderId);
    UnreadFolders->Append();
    UnreadFolders->FieldByName("folder_id").SetAsInteger(FolderId);
    UnreadFolders->FieldByName("parent_id").SetAsInteger(parent);
    UnreadFolders->FieldByName("unread_count").SetAsInteger(1);
  }
  UnreadFolders->Post();
}

void TDocDM::DecrementUnreadCount(std::int32_t FolderId) {
  if (!FindUnreadRow(FolderId)) return;
  const std::int32_t count = UnreadFolders->FieldByName("unread_count").AsInteger();
  if (count > 1) {
    UnreadFolders->Edit();
    UnreadFolders->FieldByName("unread_count").SetAsInteger(count - 1);
    UnreadFolders->Post();
  } else {
    UnreadFolders->Delete();
  }
}

int TDocDM::GetUnreadCount(std::int32_t FolderId) {
  if (!FindUnreadRow(FolderId)) return 0;
  return UnreadFolders->FieldByName("unread_count").AsInteger();
}

int TDocDM::GetFolderUnreadTotal(std::int32_t /*FolderId*/) {
  if (!UnreadFolders->Active() || IsEditing(*UnreadFolders)) return 0;
  int total = 0;
  for (UnreadFolders->First(); !UnreadFolders->Eof(); UnreadFolders->Next()) {
    total += UnreadFolders->FieldByName("unread_count").AsInteger();
  }
  return total;
}

void TDocDM::AfterMailChange() {
  if (TDocDMHost* host = Host()) {
    host->SetNewMailTotal(0);
    host->UpdateTrayIcon();
  }
}

void TDocDM::MarkCurrentMessageRead() {
  try {
    if (!MailMessages->Active() || MailMessages->IsEmpty() || MailMessages->FieldByName("read").AsBoolean()) return;
    MailMessages->Edit();
    MailMessages->FieldByName("read").SetAsBoolean(true);
    MailMessages->Post();
    MailMessages->FlushBuffers();
    DecrementUnreadCount(MailMessages->FieldByName("folder_id").AsInteger());
    MailFolders->Refresh();
    AfterMailChange();
  } catch (...) {
    try {
      if (IsEditing(*MailMessages)) MailMessages->Cancel();
    } catch (...) {
    }
  }
}

void TDocDM::MarkMessageRead(std::int32_t MsgId) {
  if (!FMessagesByKey->Active()) return;
  TBusyCursor busy;
  FMessagesByKey->Refresh();
  if (!FMessagesByKey->FindKey({TVariant(MsgId)}) || FMessagesByKey->FieldByName("read").AsBoolean()) return;
  DecrementUnreadCount(FMessagesByKey->FieldByName("folder_id").AsInteger());
  FMessagesByKey->Edit();
  FMessagesByKey->FieldByName("read").SetAsBoolean(true);
  FMessagesByKey->Post();
  FMessagesByKey->FlushBuffers();
  if (MailFolders->Active()) MailFolders->Refresh();
  if (MailMessages->Active()) MailMessages->Refresh();
  AfterMailChange();
}

void TDocDM::MarkMessageUnread(std::int32_t MsgId) {
  if (!FMessagesByKey->Active()) return;
  if (!FMessagesByKey->FindKey({TVariant(MsgId)}) || !FMessagesByKey->FieldByName("read").AsBoolean()) return;
  IncrementUnreadCount(FMessagesByKey->FieldByName("folder_id").AsInteger());
  FMessagesByKey->Edit();
  FMessagesByKey->FieldByName("read").SetAsBoolean(false);
  FMessagesByKey->Post();
  FMessagesByKey->FlushBuffers();
  if (MailFolders->Active()) MailFolders->Refresh();
  if (MailMessages->Active()) MailMessages->Refresh();
  AfterMailChange();
}

void TDocDM::MarkAllRead(std::int32_t AccountId, std::int32_t FolderId) {
  {
    TBusyCursor busy;
    std::string sql = "UPDATE MAIL_MESSAGES M\r\nSET READ=TRUE";
    const bool byFolder = FolderId != 2;
    const bool byAccount = AccountId != 0;
    if (byFolder || byAccount) sql += "\r\nWHERE ";
    if (byFolder) sql += "M.FOLDER_ID=:FOLDER_ID";
    if (byFolder && byAccount) sql += "\r\nAND ";
    if (byAccount) sql += "M.ACCOUNT_ID=:ACCOUNT_ID";
    TVlQuery& update = Statements_->Get(sql);
    if (byFolder) update.ParamByName("FOLDER_ID").SetAsInteger(FolderId);
    if (byAccount) update.ParamByName("ACCOUNT_ID").SetAsInteger(AccountId);
    update.ExecSQL();
  }
  if (FolderId == 2) {
    CountUnreadMessages(0, 0);
  } else if (FindUnreadRow(FolderId)) {
    UnreadFolders->Edit();
    UnreadFolders->FieldByName("unread_count").SetAsInteger(0);
    UnreadFolders->Post();
  }
  AfterMailChange();
}

}  // namespace vl
