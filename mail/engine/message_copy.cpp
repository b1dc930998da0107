/*
 * Copies a message row, its part rows and their files, keeping a record of what was made so that a
 * failure can be taken back. Reading and writing use separate table objects, so appending does not
 * move the cursor that walks the source. Each new id or file name goes into TCopyUndo once it
 * exists, and the catch block at the end hands both target tables to its Run.
 */
#include "mail/engine/message_copy.h"

#include <memory>
#include <vector>

#include <QFile>

#include "datalayer/record_copy.h"
#include "datalayer/vl_database.h"
#include "dbengine/sql/field.h"
#include "dbengine/sql/variant.h"

namespace vl {

namespace {

std::unique_ptr<TVlTable> OpenTable(const std::string& SessionName, const std::string& DatabaseName, const char* Name) {
  auto table = std::make_unique<TVlTable>();
  table->SetSessionName(SessionName);
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(Name);
  table->Open();
  return table;
}

// Folder must end with its separator, since nothing is put between: "/a/" and 7 give "/a/7.dat".
QString PartFile(const QString& Folder, std::int32_t AttachmentId) {
  return Folder + QString::number(AttachmentId) + QStringLiteral(".dat");
}

// What a copy made so far, removed again when it fails.
struct TCopyUndo {
  std::int32_t MessageId = 0;
  std::vector<std::int32_t> PartIds;
  std::vector<QString> Files;

  // Called from a catch block, so no exception may escape. A row still being appended is cancelled
  // first, leaving only posted rows to find by id; MessageId 0 means that no message row was
  // recorded.
  void Run(TVlTable& Messages, TVlTable& Parts) noexcept {
    for (const QString& file : Files) QFile::remove(file);
    try {
      if (Parts.State() != orvane::TDataSetState::dsBrowse) Parts.Cancel();
      for (std::int32_t id : PartIds) {
        if (Parts.Locate("attachment_id", orvane::TVariant(id), 0)) Parts.Delete();
      }
      if (Messages.State() != orvane::TDataSetState::dsBrowse) Messages.Cancel();
      if (MessageId != 0 && Messages.Locate("mail_msg_id", orvane::TVariant(MessageId), 0)) Messages.Delete();
    } catch (...) {
    }
  }
};

}  // namespace

bool CopyMessageToFolder(const std::string& SessionName, const std::string& DatabaseName, std::int32_t MessageId,
                         std::int32_t FolderId, const QString& AttachmentsFolder, std::int32_t* NewId) {
  if (NewId != nullptr) *NewId = 0;
  std::unique_ptr<TVlTable> source, target, sourceParts, targetParts;
  TCopyUndo undo;
  try {
    source = OpenTable(SessionName, DatabaseName, "mail_messages");
    target = OpenTable(SessionName, DatabaseName, "mail_messages");
    sourceParts = OpenTable(SessionName, DatabaseName, "message_parts");
    targetParts = OpenTable(SessionName, DatabaseName, "message_parts");
    if (!source->Locate("mail_msg_id", orvane::TVariant(MessageId), 0)) return false;
    target->Append();
    CopyFieldValues(*source, *target);
    target->FieldByName("folder_id").SetAsInteger(FolderId);
    target->Post();
    undo.MessageId = target->FieldByName("mail_msg_id").AsInteger();
    sourceParts->SetFilter("mail_msg_id=" + std::to_string(MessageId));
    sourceParts->SetFiltered(true);
    // The new part rows go into the same table but are posted with the new message id, so the
    // filter keeps them out of this walk.
    for (sourceParts->First(); !sourceParts->Eof(); sourceParts->Next()) {
      targetParts->Append();
      CopyFieldValues(*sourceParts, *targetParts);
      targetParts->FieldByName("mail_msg_id").SetAsInteger(undo.MessageId);
      targetParts->Post();
      const std::int32_t partId = targetParts->FieldByName("attachment_id").AsInteger();
      undo.PartIds.push_back(partId);
      const QString from = PartFile(AttachmentsFolder, sourceParts->FieldByName("attachment_id").AsInteger());
      if (QFile::exists(from)) {
        const QString to = PartFile(AttachmentsFolder, partId);
        // QFile::copy does not overwrite, so a leftover file under the new id has to go first.
        QFile::remove(to);
        if (!QFile::copy(from, to)) throw std::runtime_error("copy of a part file failed");
        undo.Files.push_back(to);
      }
    }
    if (NewId != nullptr) *NewId = undo.MessageId;
    return true;
  } catch (...) {
    // targetParts is opened last: while it is null, no row has been written yet.
    if (target && targetParts) undo.Run(*target, *targetParts);
    return false;
  }
}

}  // namespace vl
