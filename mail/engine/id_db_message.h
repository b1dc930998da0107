// TIdDBMessage: the program's mail message, kept as a TMimeMessage
// (mime_message.h) in Unicode, that loads itself from and saves itself to
// the identity database (`mail_messages`, `message_parts` and the part files
// of the attachment folder) through the datasets of TStoredMessage.
//
// Contract, beyond TStoredMessage's (datalayer/stored_message.h):
// - Texts stay Unicode inside; a charset is applied only where bytes are
//   made: by the MIME writer (the label's charset when it holds every
//   character, else UTF-8), by the stored columns (stored_text.h: when the
//   stored charset can't hold every text of the message, the row is written
//   in UTF-8 with char_set "utf-8"), and at the byte face of TStoredMessage
//   (From(), Body(), BodyLines ...: bytes in CharSet, a character CharSet
//   lacks written '?', or "&#N;" in HTML body lines).  Unicode is reached
//   through Message() and BodyText.
// - SaveToDB writes the row, its part rows and its part files as one unit:
//   inside the caller's transaction when the database of Messages has one
//   open (the caller rolls back on the error it gets), else inside a
//   transaction of its own.  On any failure no file it wrote stays, no file
//   it was to remove is gone, and the error passes on.
// - Unrecognised messages keep their text as read (RawText) in `body`.
// - `headers` holds one "name=value" line per header, unfolded, split at its
//   first ':' with one blank dropped.
// - Content-IDs count where the HTML says "cid:" + id; Content-Locations as
//   written.
// - Part names: received names are cleaned (part_file_names.h); ".", ".."
//   and empty names get the part's index name, long ones are cut keeping the
//   extension; only a plain name inside TempFolder is ever opened.
// - Parsed parts' contents live in a folder of TempFolder that no part name
//   can name.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "datalayer/stored_message.h"
#include "mail/engine/mime_message.h"

namespace vl {

class TIdDBMessage : public TStoredMessage {
 public:
  // Makes TempFolder ("TMP" + n in the private temporary folder); raises
  // EVelmoError when it can't.
  TIdDBMessage();
  ~TIdDBMessage() override;

  // The message itself, in Unicode.
  TMimeMessage& Message() { return m_; }
  const TMimeMessage& Message() const { return m_; }
  // The displayable body made by PrepareContent, in Unicode (BodyLines holds
  // it in CharSet).
  QStringList BodyText;

  // Reads Internet message text (POP3 downloads, ".eml" files).
  void LoadFromText(const QByteArray& Text, bool HeadersOnly = false);
  // The message as Internet message text; Bcc only with WithBcc.
  QByteArray MimeText(bool WithBcc = false) const;
  // Adds a file part for a file (its content is read when the message is
  // written or saved); answers its index.
  int AddAttachment(const QString& StoredFile, const QString& FileName, const QString& ContentType = {},
                    int ParentPart = -1);
  // Adds a text part; answers its index.
  int AddTextPart(const QString& ContentType, const QStringList& Lines, const QByteArray& CharSet = {},
                  int ParentPart = -1);

  // ---- TStoredMessage ----
  QByteArray From() const override;
  void SetFrom(const QByteArray& Text) override;
  QByteArray Sender() const override;
  void SetSender(const QByteArray& Text) override;
  QByteArray ReplyTo() const override;
  void SetReplyTo(const QByteArray& Text) override;
  QByteArray Recipients() const override;
  void SetRecipients(const QByteArray& Text) override;
  QByteArray CCList() const override;
  void SetCCList(const QByteArray& Text) override;
  QByteArray BCCList() const override;
  void SetBCCList(const QByteArray& Text) override;
  QByteArray Subject() const override;
  void SetSubject(const QByteArray& Text) override;
  QList<QByteArray> Body() const override;
  void SetBody(const QList<QByteArray>& Lines) override;
  QByteArray ContentType() const override;
  void SetContentType(const QByteArray& Value) override;
  QByteArray CharSet() const override;
  void SetCharSet(const QByteArray& Value) override;
  bool IsEncoded() const override;
  void SetIsEncoded(bool Value) override;

  int PartCount() const override;
  TStoredPartKind PartKind(int Index) const override;
  bool PartHasData(int Index) const override;
  void SavePartToFile(int Index, const QString& FileName) const override;

  void SaveToDB() override;
  void LoadFromDB() override;
  void PrepareContent() override;
  QByteArray DetectCharset() override;
  QByteArray GetBaseContentType() override;
  QString FindPartReference(int Index, const QByteArray& HTMLText) const override;
  QString FindPartReference(int Index, const QString& HTMLText) const;
  std::int64_t CalcSize() override;
  void SetISOCharset() override;
  void LoadFromFile(const QString& FileName, bool HeadersOnly) override;
  void SaveToFile(const QString& FileName) override;

 private:
  class TSaver;
  class TLoader;

  QByteArray Bytes(const QString& Text) const;
  QString Text(const QByteArray& Bytes) const;
  QString PartsFolder() const;
  // The body extraction into BodyFormat and BodyText; text/calendar texts
  // become file parts.
  void ExtractBody();
  QString CalendarFile(const QStringList& Lines) const;
  void AssignPartFileNames();

  TMimeMessage m_;
  bool IsAlternative_ = false;
  bool KnownContentType_ = false;
  int AlternativePartIndex_ = -1;
  int RelatedPartIndex_ = -1;
};

}  // namespace vl
