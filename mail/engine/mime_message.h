// TMimeMessage: the mail engine's own small model of an Internet message, in
// Unicode.  The reader (mime_reader.h) fills it from MIME text through GMime,
// the writer (mime_writer.h) makes MIME text of it, and the database-backed
// message (id_db_message.h) keeps one.
//
// Contract:
// - Every text is Unicode.  A charset is only a label: the message's CharSet
//   and each text part's CharSet say what the writer should prefer; it uses
//   another when the label's charset cannot hold the text.
// - Address fields are the headers' text forms ("Jan Kowalski" <jan@x.pl>,
//   ...), decoded.
// - Parts are one flat list in MIME order.  A text part whose ContentType
//   starts with "multipart/" is a container; ParentPart names the container a
//   part belongs to (-1: the message itself).  A parent always comes before
//   its children.
// - A file part's content lives in the file StoredFile (none when empty or
//   missing); the model never owns that file.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "datalayer/stored_message.h"

namespace vl {

enum class TMessagePriority : std::uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

struct TMimeHeader {
  QString Name;
  QString Value;
};

struct TMimePart {
  TStoredPartKind Kind = TStoredPartKind::Text;
  QString ContentType;  // as written, parameters included (may carry a charset)
  QByteArray CharSet;   // text parts: the charset label
  QStringList Lines;    // text parts: the text
  int ParentPart = -1;
  QString FileName;  // file parts: the name the part carries
  QString StoredFile;
  QString ContentID;  // as in the header, angle brackets included
  QString ContentLocation;
  QString Disposition;  // "attachment", "inline" or empty

  bool IsContainer() const { return ContentType.startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive); }
};

struct TMimeMessage {
  QString From;
  QString Sender;
  QString ReplyTo;
  QString Recipients;
  QString CCList;
  QString BCCList;
  QString ReceiptRecipient;
  QString NewsGroups;
  QString References;
  QString InReplyTo;
  QString MsgId;  // as in the header, angle brackets included
  QString Subject;
  QString UID;    // the server's unique id (POP3 UIDL); never written
  double Date = 0;
  TMessagePriority Priority = TMessagePriority::mpNormal;
  QString ContentType;
  QByteArray CharSet;
  bool IsEncoded = false;
  QStringList Body;                 // the body of a message without parts
  QList<TMimeHeader> Headers;       // every header as read (unfolded); not written
  QList<TMimeHeader> ExtraHeaders;  // written after the ones of the fields above
  QList<TMimePart> Parts;
  QByteArray RawText;  // the message as read; empty for a message built here

  // The value of the first extra header of that name (any case), or empty.
  QString ExtraHeader(const QString& Name) const {
    for (const TMimeHeader& header : ExtraHeaders) {
      if (header.Name.compare(Name, Qt::CaseInsensitive) == 0) return header.Value;
    }
    return {};
  }
};

}  // namespace vl
