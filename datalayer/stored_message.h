// TStoredMessage: what the data layer asks of the program's database-backed
// mail message.  The message lives in the mail engine, a layer above; the
// central data module makes one through the factory the program hands it
// (TStoredMessageFactory), and meets the ones of the message editor and
// viewer through their hooks (doc_dm_host.h).
//
// Contract:
// - Stored form: one `mail_messages` row (Messages), one `message_parts` row
//   per attachment ('A', Attachments) or inline related part ('R',
//   RelatedParts; may be the same dataset as Attachments), and one part file
//   per part row, AttachmentsFolder + attachment_id + ".dat".  When
//   AttachmentsFolder does not exist the bytes go into the part row's
//   `attachment` BLOB instead.  The datasets are the caller's.
// - The base keeps what the stored message adds to a MIME message (the
//   properties and public state below, with their defaults); the MIME model
//   itself (addresses, subject, body, content type, charset, parts) is
//   reached through the virtual members.
// - Header texts and body lines are bytes in the message's charset (CharSet);
//   address texts are the header's text form ("Name" <a@b>, ...), parsed
//   by the implementation where it needs the addresses.
// - TempFolder is a folder of the message's own, made at construction and
//   removed with its files at destruction; loading copies parts there under
//   their PartFileNames entries.
// - SaveToDB / LoadFromDB do nothing unless Messages, Attachments and
//   RelatedParts are all set.  SaveToDB writes a new row, or with MsgType
//   mmtEdit rewrites the row RecordId (its old part rows and files deleted
//   first), then its parts, then moves it to FolderId when that is above 0.
//   LoadFromDB rebuilds the message from the current Messages row and its
//   part rows.  Database errors pass to the caller.  A part whose content
//   can't be loaded is left out and named in UnloadedParts, and LoadFromDB
//   then raises EVelmoError once the rest of the message is loaded.
// - PrepareContent normalises ContentType and CharSet, fills BodyFormat
//   (0 plain, 1 HTML, 2 HTML with a plain alternative) and BodyLines, and
//   gives every part its PartFileNames entry.  DetectCharset and
//   GetBaseContentType answer the charset and the lower-case content type
//   without parameters to use; CalcSize the size of the whole MIME message
//   in bytes; SetISOCharset relabels the message and its text parts
//   "iso-8859-2".  FindPartReference answers the Content-ID or
//   Content-Location by which HTMLText refers to part Index, empty when none.
// - LoadFromFile reads a message in the Internet message format (headers
//   only with HeadersOnly); SaveToFile writes it so.  Both raise on failure.
// - OnInitializeISO, when set, answers the charset a message built here is
//   given (the data module's always answers "iso-8859-2").
// - One thread at a time: the thread of the datasets' session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "dbengine/sql/dataset.h"
#include "foundation/vl_types.h"

namespace vl {

// What a part of a message is.
enum class TStoredPartKind : std::uint8_t {
  Text,        // a text part (or a multipart container)
  Attachment,  // a part with a file of its own: an attachment or an inline part
};

class TStoredMessage {
 public:
  TStoredMessage() = default;
  virtual ~TStoredMessage() = default;
  TStoredMessage(const TStoredMessage&) = delete;
  TStoredMessage& operator=(const TStoredMessage&) = delete;

  // ---- properties of the stored message ----
  std::int32_t AccountId() const { return AccountId_; }
  void SetAccountId(std::int32_t Value) { AccountId_ = Value; }
  bool EncryptPGP() const { return EncryptPGP_; }
  void SetEncryptPGP(bool Value) { EncryptPGP_ = Value; }
  std::int32_t FolderId() const { return FolderId_; }
  void SetFolderId(std::int32_t Value) { FolderId_ = Value; }
  bool Localize() const { return Localize_; }
  void SetLocalize(bool Value) { Localize_ = Value; }
  std::int64_t MsgSize() const { return MsgSize_; }
  void SetMsgSize(std::int64_t Value) { MsgSize_ = Value; }
  TMailMsgType MsgType() const { return MsgType_; }
  void SetMsgType(TMailMsgType Value) { MsgType_ = Value; }
  std::int32_t RecordId() const { return RecordId_; }
  void SetRecordId(std::int32_t Value) { RecordId_ = Value; }
  bool SignPGP() const { return SignPGP_; }
  void SetSignPGP(bool Value) { SignPGP_ = Value; }
  orvane::TDataSet* Messages() const { return Messages_; }
  void SetMessages(orvane::TDataSet* Value) { Messages_ = Value; }
  orvane::TDataSet* Attachments() const { return Attachments_; }
  void SetAttachments(orvane::TDataSet* Value) { Attachments_ = Value; }
  orvane::TDataSet* RelatedParts() const { return RelatedParts_; }
  void SetRelatedParts(orvane::TDataSet* Value) { RelatedParts_ = Value; }

  // ---- public state ----
  // The identity's attachment folder, with its trailing "/".
  QString AttachmentsFolder;
  // 0 plain text, 1 HTML, 2 HTML with a plain-text alternative.
  std::uint8_t BodyFormat = 0;
  QList<QByteArray> BodyLines;
  // One entry per part, in part order (empty for parts that are neither
  // attachment nor related part).
  QStringList PartFileNames;
  std::function<void(QByteArray& CharSet)> OnInitializeISO;
  // The file names of the parts the last LoadFromDB could not load.
  QStringList UnloadedParts;
  // The message's own temporary folder, with its trailing "/".
  const QString& TempFolder() const { return TempFolder_; }

  // ---- the MIME message ----
  virtual QByteArray From() const = 0;
  virtual void SetFrom(const QByteArray& Text) = 0;
  virtual QByteArray Sender() const = 0;
  virtual void SetSender(const QByteArray& Text) = 0;
  virtual QByteArray ReplyTo() const = 0;
  virtual void SetReplyTo(const QByteArray& Text) = 0;
  virtual QByteArray Recipients() const = 0;
  virtual void SetRecipients(const QByteArray& Text) = 0;
  virtual QByteArray CCList() const = 0;
  virtual void SetCCList(const QByteArray& Text) = 0;
  virtual QByteArray BCCList() const = 0;
  virtual void SetBCCList(const QByteArray& Text) = 0;
  virtual QByteArray Subject() const = 0;
  virtual void SetSubject(const QByteArray& Text) = 0;
  virtual QList<QByteArray> Body() const = 0;
  virtual void SetBody(const QList<QByteArray>& Lines) = 0;
  virtual QByteArray ContentType() const = 0;
  virtual void SetContentType(const QByteArray& Value) = 0;
  virtual QByteArray CharSet() const = 0;
  virtual void SetCharSet(const QByteArray& Value) = 0;
  virtual bool IsEncoded() const = 0;
  virtual void SetIsEncoded(bool Value) = 0;

  virtual int PartCount() const = 0;
  virtual TStoredPartKind PartKind(int Index) const = 0;
  // The part has content to save (its stored file exists).
  virtual bool PartHasData(int Index) const = 0;
  // Writes the part's content to FileName; raises on failure.
  virtual void SavePartToFile(int Index, const QString& FileName) const = 0;

  // ---- operations ----
  virtual void SaveToDB() = 0;
  virtual void LoadFromDB() = 0;
  virtual void PrepareContent() = 0;
  virtual QByteArray DetectCharset() = 0;
  virtual QByteArray GetBaseContentType() = 0;
  virtual QString FindPartReference(int Index, const QByteArray& HTMLText) const = 0;
  virtual std::int64_t CalcSize() = 0;
  virtual void SetISOCharset() = 0;
  virtual void LoadFromFile(const QString& FileName, bool HeadersOnly) = 0;
  virtual void SaveToFile(const QString& FileName) = 0;

 protected:
  void SetTempFolder(const QString& Folder) { TempFolder_ = Folder; }

 private:
  std::int32_t AccountId_ = 0;
  bool EncryptPGP_ = false;
  std::int32_t FolderId_ = 0;
  bool Localize_ = true;
  std::int64_t MsgSize_ = 0;
  TMailMsgType MsgType_ = mmtNew;
  std::int32_t RecordId_ = 0;
  bool SignPGP_ = false;
  orvane::TDataSet* Messages_ = nullptr;
  orvane::TDataSet* Attachments_ = nullptr;
  orvane::TDataSet* RelatedParts_ = nullptr;
  QString TempFolder_;
};

// Makes a new, empty stored message with its temporary folder; the program
// installs one that makes the mail engine's message.
using TStoredMessageFactory = std::function<std::unique_ptr<TStoredMessage>()>;

}  // namespace vl
