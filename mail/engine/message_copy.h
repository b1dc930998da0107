// Copying a stored message into another folder (a rule's COPY-TO): a new
// `mail_messages` row with every data field of the source row and the
// target folder, a copy of each of its `message_parts` rows pointing at the
// new row, and a copy of each part file in the attachment folder.
//
// Contract:
// - All or nothing: on any failure the rows and files already made are
//   removed again and false is answered; the source is never changed.
// - Runs on the session's thread with its own table components.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

namespace vl {

// Answers the new message's id through NewId (0 on failure).
bool CopyMessageToFolder(const std::string& SessionName, const std::string& DatabaseName, std::int32_t MessageId,
                         std::int32_t FolderId, const QString& AttachmentsFolder, std::int32_t* NewId = nullptr);

}  // namespace vl
