// TIdDBMessage in the identity database: SaveToDB and LoadFromDB.
#include <algorithm>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/blob_files.h"
#include "dbengine/sql/database_component.h"
#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/table_component.h"
#include "foundation/date_time_value.h"
#include "foundation/vl_types.h"
#include "mail/engine/address_list.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/mail_text_routines.h"
#include "mail/engine/msg_body.h"
#include "mail/engine/mime_header_words.h"
#include "mail/engine/part_file_names.h"
#include "mail/engine/stored_text.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

using orvane::TDataSet;
using orvane::TDataSetState;

// The limit counts encoded bytes, not characters: in UTF-8, 100 bytes may hold as few as 25
// four-byte characters.
constexpr int kSortColumnBytes = 100;
constexpr int kUidBytes = 70;

double Now() { return ValueOfDateTime(QDateTime::currentDateTime()); }

// The first bytes of Text that fit Size, whole UTF-8 sequences (a cut in
// another single-byte charset is always whole).
QByteArray Cut(const QByteArray& Text, const QByteArray& Charset, int Size) {
  if (Text.size() <= Size) return Text;
  // Text[end] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut would
  // split a character, so end moves back to the lead byte. With Size 100 and a three-byte
  // character at bytes 98 to 100, end goes 100, 99, 98 and the whole character is left out.
  qsizetype end = Size;
  if (Charset == "utf-8") {
    while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80) --end;
  }
  return Text.left(end);
}

// Five levels are folded into three letters, so the row does not keep the outer ones: mpHighest is
// stored as H, and loading turns H into mpHigh.
QString PriorityCode(TMessagePriority Priority) {
  switch (Priority) {
    case TMessagePriority::mpHighest:
    case TMessagePriority::mpHigh: return QStringLiteral("H");
    case TMessagePriority::mpLow:
    case TMessagePriority::mpLowest: return QStringLiteral("L");
    case TMessagePriority::mpNormal: break;
  }
  return QStringLiteral("N");
}

// The display name of an address text's first mailbox, else its address.
QString SortName(const QString& AddressText) {
  TMailAddress address;
  if (!ParseFirstAddress(AddressText, address)) return {};
  return address.Name.isEmpty() ? address.Address : address.Name;
}

// In these two states the dataset holds an unposted row, which the failure path of Save has to
// cancel before it rolls back.
bool Editing(const TDataSet& DataSet) {
  return DataSet.State() == TDataSetState::dsEdit || DataSet.State() == TDataSetState::dsInsert;
}

// Empty for a dataset that is not a table; the constructor of TSaveTransaction then names no
// tables at all.
std::string TableName(TDataSet* DataSet) {
  auto* table = dynamic_cast<orvane::TORVANETable*>(DataSet);
  return table ? table->TableName() : std::string();
}

// The transaction a save runs in: the caller's when its database has one
// open, else one of its own over the message tables.
class TSaveTransaction {
 public:
  TSaveTransaction(TDataSet* Messages, TDataSet* Attachments, TDataSet* RelatedParts) {
    auto* dataset = dynamic_cast<orvane::TORVANEDBDataSet*>(Messages);
    database_ = dataset ? dataset->Database() : nullptr;
    // With no database, or inside the caller's transaction, own_ stays false. Commit and Rollback
    // then do nothing, and the outcome is left to the caller.
    if (database_ == nullptr || database_->InTransaction()) return;
    std::vector<std::string> tables;
    for (TDataSet* set : {Messages, Attachments, RelatedParts}) {
      const std::string name = TableName(set);
      if (name.empty()) {
        // One dataset without a table name empties the whole list, so the transaction does not
        // start with a list that covers just some of the datasets.
        tables.clear();
        break;
      }
      // Two datasets may stand on the same table, which is listed once.
      if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    }
    database_->StartTransaction(tables);
    own_ = true;
  }

  void Commit() {
    // own_ is cleared after the commit has returned. If Commit throws, the transaction still
    // counts as its own and the handler in Save can roll it back. No destructor ends the
    // transaction, so Save has to reach one of the two calls.
    if (own_) database_->Commit(true);
    own_ = false;
  }

  // Rolls back a transaction of its own; answers whether it did.
  bool Rollback() {
    if (!own_) return false;
    // Cleared first, so a rollback that throws is not tried a second time.
    own_ = false;
    database_->Rollback();
    return true;
  }

 private:
  orvane::TORVANEDatabase* database_ = nullptr;
  bool own_ = false;
};

}  // namespace

// ---- SaveToDB ----

class TIdDBMessage::TSaver {
 public:
  // A saver serves one save: the row id and both file lists start empty and gather what that save
  // does.
  explicit TSaver(TIdDBMessage& Message) : o_(Message), m_(Message.m_) {}

  void Save() {
    TDataSet& messages = *o_.Messages();
    o_.PrepareContent();
    // The charset must be settled before the first column is written, because the message row and
    // its part rows are all encoded with it. This runs ahead of the transaction, so an exception
    // here needs no rollback.
    ChooseStoredCharset();
    TSaveTransaction transaction(o_.Messages(), o_.Attachments(), o_.RelatedParts());
    try {
      // The message row goes first: it yields messageId_, which the deletion of old parts and each
      // new part row depend on.
      WriteRow(messages);
      if (o_.MsgType() == mmtEdit) DeleteOldParts();
      WriteParts();
      // Without a positive folder id the column is not touched, so an edited row stays in the
      // folder it had.
      if (o_.FolderId() > 0) {
        EditRow(messages);
        messages.FieldByName("folder_id").SetAsInteger(o_.FolderId());
        messages.Post();
      }
      // Known only once WriteParts has run; WriteRow has already posted the flag as false.
      if (hasAttachments_) {
        EditRow(messages);
        messages.FieldByName("attachments").SetAsBoolean(true);
        messages.Post();
      }
      // The commit is inside the try block, so a failing commit is undone like a failing write.
      transaction.Commit();
    } catch (...) {
      // Pending edits are dropped before the rollback. Each dataset has its own try block, so one
      // that fails to cancel does not keep the others from it or hide the first error.
      for (TDataSet* set : {o_.RelatedParts(), o_.Attachments(), o_.Messages()}) {
        try {
          if (Editing(*set)) set->Cancel();
        } catch (...) {
        }
      }
      // A rollback that throws counts as not done, and the datasets are then not refreshed.
      const bool rolledBack = [&] {
        try {
          return transaction.Rollback();
        } catch (...) {
          return false;
        }
      }();
      // This takes away finished part files as well as a copy still under its temporary name. The
      // files in obsolete_ are not deleted on this path, since the old rows may still need them.
      for (const QString& file : written_) QFile::remove(file);
      if (rolledBack) {
        // After the rollback the datasets may still show rows that are gone, so they are read
        // again.
        for (TDataSet* set : {o_.RelatedParts(), o_.Attachments(), o_.Messages()}) {
          try {
            set->Refresh();
          } catch (...) {
          }
        }
      }
      // The handlers above have ended by now, so this passes on the error that stopped the save,
      // not one from the cleanup.
      throw;
    }
    // The save stands: files it replaced or used up go now.
    for (const QString& file : obsolete_) QFile::remove(file);
  }

 private:
  // The texts of the row, for the choice of the stored charset.
  QStringList RowTexts() const {
    QStringList texts{m_.From, m_.Sender, m_.ReceiptRecipient, m_.ReplyTo, m_.Recipients, m_.CCList,
                      m_.BCCList, m_.NewsGroups, m_.References, m_.Subject, HeadersText(),
                      o_.BodyText.join(QStringLiteral("\r\n"))};
    // Part file names are tested too, because they are stored in the same charset as the message
    // row.
    texts += o_.PartFileNames;
    return texts;
  }

  // One charset serves the whole save. The first text that does not fit it moves everything to
  // UTF-8, and char_set records that. If stored_ is iso-8859-1 and the subject has the letter Ł,
  // even the plain ASCII columns are written as UTF-8. Otherwise char_set keeps the message's own
  // charset, and loading derives stored_ from it through the same StoredCharset call, so Localize
  // must agree between save and load.
  void ChooseStoredCharset() {
    charsetColumn_ = m_.CharSet;
    stored_ = StoredCharset(m_.CharSet, o_.Localize());
    QByteArray bytes;
    for (const QString& text : RowTexts()) {
      if (!StoredBytes(stored_, text, bytes)) {
        stored_ = "utf-8";
        charsetColumn_ = "utf-8";
        return;
      }
    }
  }

  QByteArray Stored(const QString& Text) const {
    QByteArray bytes;
    // This fallback matters for texts that RowTexts does not list, such as content_id.
    if (!StoredBytes(stored_, Text, bytes)) bytes = Text.toUtf8();
    return bytes;
  }

  void SetText(TDataSet& DataSet, const char* Column, const QString& Text, int Size = 0) const {
    QByteArray bytes = Stored(Text);
    // The cut comes after encoding, because Size is a number of bytes; 0 means no limit.
    if (Size > 0) bytes = Cut(bytes, stored_, Size);
    DataSet.FieldByName(Column).SetAsString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }

  // For values that must not go through the stored charset: uid, char_set, kind and an
  // unrecognized body.
  static void SetBytes(TDataSet& DataSet, const char* Column, const QByteArray& Bytes) {
    DataSet.FieldByName(Column).SetAsString(std::string_view(Bytes.constData(), static_cast<std::size_t>(Bytes.size())));
  }

  // Every header as "name=value", one a line; a message built here that has
  // no headers read keeps its In-Reply-To.
  QString HeadersText() const {
    QStringList lines;
    bool inReplyTo = false;
    // Loading takes each line of the column for one header, so a folded value must not keep its
    // line breaks. CR and LF each become a space: "a", CR, LF, " b" is stored as "a", three
    // spaces, "b".
    auto oneLine = [](QString Text) { return Text.replace(u'\r', u' ').replace(u'\n', u' '); };
    for (const TMimeHeader& header : m_.Headers) {
      lines.append(oneLine(header.Name) + u'=' + oneLine(header.Value));
      // The comparison ignores case, so a header read as "in-reply-to" is not added a second time
      // below.
      inReplyTo = inReplyTo || header.Name.compare(QLatin1String("In-Reply-To"), Qt::CaseInsensitive) == 0;
    }
    if (!inReplyTo && !m_.InReplyTo.isEmpty()) lines.append(QStringLiteral("In-Reply-To=") + oneLine(m_.InReplyTo));
    return lines.join(QStringLiteral("\r\n"));
  }

  void WriteRow(TDataSet& Messages) {
    bool editing = false;
    if (o_.MsgType() == mmtEdit) {
      // An edited message whose row can no longer be found is appended as a new row instead of
      // failing.
      editing = Messages.Locate("mail_msg_id", orvane::TVariant(o_.RecordId()), 0);
    }
    if (editing) {
      Messages.Edit();
    } else {
      Messages.Append();
    }
    // Taken once, so that the time columns filled from it in this row are equal.
    const double now = Now();
    if (o_.MsgType() == mmtNew) Messages.FieldByName("created_on").SetAsDateTime(now);
    Messages.FieldByName("last_modify").SetAsDateTime(now);
    if (o_.AccountId() > 0) Messages.FieldByName("account_id").SetAsInteger(o_.AccountId());
    SetBytes(Messages, "uid", Cut(m_.UID.toUtf8(), "utf-8", kUidBytes));
    for (const char* flag : {"read", "answered", "forwarded", "flagged", "attachments"}) {
      Messages.FieldByName(flag).SetAsBoolean(false);
    }
    SetText(Messages, "priority", PriorityCode(m_.Priority));
    SetText(Messages, "message_id", m_.MsgId.isEmpty() ? m_.ExtraHeader(QStringLiteral("Message-ID")) : m_.MsgId);
    // The column holds 32 bits: a size of 3,000,000,000 is stored as 2147483647, and a negative
    // one as 0.
    Messages.FieldByName("size").SetAsInteger(static_cast<std::int32_t>(std::clamp<std::int64_t>(o_.MsgSize(), 0, INT32_MAX)));
    // A date of 0 or less means the message has none, and the time of saving stands in for it.
    Messages.FieldByName("sent_date").SetAsDateTime(m_.Date > 0 ? m_.Date : now);
    Messages.FieldByName("received_date").SetAsDateTime(now);
    SetText(Messages, "content_type", m_.ContentType);
    SetBytes(Messages, "char_set", charsetColumn_);
    SetText(Messages, "from", m_.From);
    SetText(Messages, "from_sort", SortName(m_.From), kSortColumnBytes);
    SetText(Messages, "sender", m_.Sender);
    SetText(Messages, "receipt_recipient", m_.ReceiptRecipient);
    SetText(Messages, "reply_to", m_.ReplyTo);
    SetText(Messages, "recipients", m_.Recipients);
    SetText(Messages, "cc_list", m_.CCList);
    SetText(Messages, "bcc_list", m_.BCCList);
    const QString recipient = SortName(m_.Recipients);
    if (!recipient.isEmpty()) SetText(Messages, "recipient_sort", recipient, kSortColumnBytes);
    SetText(Messages, "news_groups", m_.NewsGroups);
    SetText(Messages, "references", m_.References);
    SetText(Messages, "subject", m_.Subject);
    // The sort key drops the reply prefixes, so that answers sort beside the message they belong
    // to.
    SetText(Messages, "subject_sort", StripReplyPrefixes(m_.Subject), kSortColumnBytes);
    Messages.FieldByName("is_encoded").SetAsBoolean(m_.IsEncoded);
    Messages.FieldByName("encrypt_pgp").SetAsBoolean(o_.EncryptPGP());
    Messages.FieldByName("sign_pgp").SetAsBoolean(o_.SignPGP());
    SetText(Messages, "headers", HeadersText());
    Messages.FieldByName("recognized").SetAsBoolean(o_.KnownContentType_);
    if (o_.KnownContentType_) {
      SetText(Messages, "body", o_.BodyText.join(QStringLiteral("\r\n")));
      // P, H and B stand for formats 0, 1 and any other value. ReadBody tells only P from the
      // rest, so H and B are both loaded as HTML.
      SetText(Messages, "body_format", o_.BodyFormat == 0 ? QStringLiteral("P") : o_.BodyFormat == 1 ? QStringLiteral("H") : QStringLiteral("B"));
    } else {
      // The message as it came, or as written here when it was built here.
      SetBytes(Messages, "body", m_.RawText.isEmpty() ? o_.MimeText(true) : m_.RawText);
      SetText(Messages, "body_format", QStringLiteral("P"));
    }
    Messages.Post();
    // This code never sets mail_msg_id, so for an appended row the id can be read only after Post.
    messageId_ = Messages.FieldByName("mail_msg_id").AsInteger();
  }

  // The row of the message is current in Messages again, in edit state.
  void EditRow(TDataSet& Messages) {
    // Locate is called only if the dataset has moved off the row. A row that cannot be found again
    // throws, which makes Save undo everything.
    if (Messages.FieldByName("mail_msg_id").AsInteger() != messageId_ &&
        !Messages.Locate("mail_msg_id", orvane::TVariant(messageId_), 0)) {
      throw EVelmoError(QStringLiteral("Nie można odnaleźć zapisanej wiadomości."));
    }
    Messages.Edit();
  }

  // Decides where part content lives: in files of this folder when it exists, else in the
  // attachment column of the row. ReadParts makes the same test, so the folder must be there on
  // loading if it was there on saving.
  bool FolderExists() const { return !o_.AttachmentsFolder.isEmpty() && QFileInfo(o_.AttachmentsFolder).isDir(); }
  // The row id is the file name: part 42 in folder "/data/parts" is "/data/parts/42.dat", with or
  // without a slash at the end of the setting.
  QString PartFile(std::int32_t Id) const {
    QString folder = o_.AttachmentsFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + QString::number(Id) + QStringLiteral(".dat");
  }

  void DeleteOldParts() {
    for (TDataSet* set : {o_.RelatedParts(), o_.Attachments()}) {
      set->First();
      while (!set->Eof()) {
        // Only rows of this message are deleted. Next is called just for rows that stay, since
        // after Delete the following row is current and another step would pass over it.
        if (set->FieldByName("mail_msg_id").AsInteger() != messageId_) {
          set->Next();
          continue;
        }
        // Queued, not deleted, because a rollback brings the row back and it needs its file.
        if (FolderExists()) obsolete_.append(PartFile(set->FieldByName("attachment_id").AsInteger()));
        set->Delete();
      }
    }
  }

  // A part row; its content from StoredFile (none when empty or missing).
  void WritePart(TDataSet& Parts, const char* Kind, const QString& ContentType, const QString& ContentId,
                 const QString& FileName, const QString& StoredFile) {
    // A missing file is no error here: the part gets a row with file_size 0, and ReadParts later
    // makes an empty file from it.
    const bool hasFile = !StoredFile.isEmpty() && QFileInfo(StoredFile).isFile();
    Parts.Append();
    Parts.FieldByName("mail_msg_id").SetAsInteger(messageId_);
    SetBytes(Parts, "kind", Kind);
    SetText(Parts, "content_type", ContentType);
    SetText(Parts, "content_id", ContentId);
    SetText(Parts, "file_name", FileName);
    SetBytes(Parts, "boundary", {});
    Parts.FieldByName("file_size").SetAsInteger(hasFile ? static_cast<std::int32_t>(std::min<qint64>(QFileInfo(StoredFile).size(), INT32_MAX)) : 0);
    // The two ways need opposite orders. A file is named after attachment_id, which is known only
    // after Post; content kept in the row has to be loaded before Post.
    if (FolderExists()) {
      Parts.Post();
      if (hasFile) CopyIn(StoredFile, PartFile(Parts.FieldByName("attachment_id").AsInteger()));
    } else {
      if (hasFile) LoadBlobFromFile(Parts.FieldByName("attachment"), StoredFile);
      Parts.Post();
    }
  }

  // Copies Source to Target through a temporary name beside it.
  void CopyIn(const QString& Source, const QString& Target) {
    const QString temporary = Target + QStringLiteral(".new");
    // QFile::copy does not overwrite, so a copy left under this name would make it fail.
    QFile::remove(temporary);
    if (!QFile::copy(Source, temporary)) {
      QFile::remove(temporary);
      throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(Target));
    }
    // Listed at once, so that a failure in the next steps still removes the temporary copy.
    written_.append(temporary);
    // QFile::rename does not overwrite either, so an existing target has to go first.
    if (QFileInfo::exists(Target) && !QFile::remove(Target)) {
      throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(Target));
    }
    if (!QFile::rename(temporary, Target)) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(Target));
    // After the rename the last entry names nothing, and the final file takes its place in the
    // list that a failed save deletes.
    written_.removeLast();
    written_.append(Target);
  }

  // A part's working file goes after the save unless it is the part's copy
  // in TempFolder.
  void UsedUp(int Index) {
    // Called after the part is written. The file is only queued, so a save that fails leaves it
    // for another try.
    const TMimePart& part = m_.Parts[Index];
    if (part.Kind != TStoredPartKind::Attachment || part.StoredFile.isEmpty()) return;
    const QString name = o_.PartFileNames.value(Index);
    if (!name.isEmpty() && IsSafePartName(name) && QFileInfo::exists(o_.TempFolder() + name)) return;
    obsolete_.append(part.StoredFile);
  }

  void WriteParts() {
    const QString body = o_.BodyText.join(QStringLiteral("\r\n"));
    QList<int> attachments;
    for (int i = 0; i < m_.Parts.size(); ++i) {
      const TMimePart& part = m_.Parts[i];
      const QString reference = o_.FindPartReference(i, body);
      // A part the body refers to becomes a related row under that reference. Of the others,
      // attachments wait for the second loop, and text or container parts get no row.
      if (reference.isEmpty()) {
        if (part.Kind == TStoredPartKind::Attachment) attachments.append(i);
        continue;
      }
      WritePart(*o_.RelatedParts(), "R", part.ContentType, reference, o_.PartFileNames.value(i),
                part.Kind == TStoredPartKind::Attachment ? part.StoredFile : QString());
      UsedUp(i);
    }
    for (int i : attachments) {
      const TMimePart& part = m_.Parts[i];
      WritePart(*o_.Attachments(), "A", part.ContentType, QString(), o_.PartFileNames.value(i), part.StoredFile);
      UsedUp(i);
      hasAttachments_ = true;
    }
    // A message that is itself a message/rfc822 has no parts, so its body is turned into one
    // attachment named message.msg.
    if (m_.Parts.isEmpty() && m_.ContentType == u"message/rfc822") {
      const QString file = o_.TempFolder() + QStringLiteral("message.msg");
      if (!QFileInfo::exists(file)) {
        const QString text = m_.Body.join(QStringLiteral("\r\n"));
        // The file gets one byte per character if each code is at most FF: é (U+00E9) becomes the
        // byte E9. A single ł (U+0142) puts the whole text into UTF-8.
        bool latin1 = true;
        for (QChar ch : text) latin1 = latin1 && ch.unicode() <= 0xFF;
        const QByteArray bytes = latin1 ? text.toLatin1() : text.toUtf8();
        // The file is closed at the end of this block, before WritePart reads its size and copies
        // it.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size()) {
          throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(file));
        }
        // Only a file made here is queued for deletion; a message.msg that was already in
        // TempFolder stays.
        obsolete_.append(file);
      }
      WritePart(*o_.Attachments(), "A", QString(), QString(), QStringLiteral("message.msg"), file);
    }
  }

  TIdDBMessage& o_;
  TMimeMessage& m_;
  // The charset the text columns are encoded in; it can differ from charsetColumn_, which is what
  // char_set says.
  QByteArray stored_;
  QByteArray charsetColumn_;
  // 0 until WriteRow has posted the row.
  std::int32_t messageId_ = 0;
  bool hasAttachments_ = false;
  // Files this save has made; they are deleted if it fails.
  QStringList written_;
  // Files to delete once the save is committed; a failed save leaves them alone.
  QStringList obsolete_;
};

// Without all three datasets nothing is saved and no error is raised.
void TIdDBMessage::SaveToDB() {
  if (Messages() == nullptr || Attachments() == nullptr || RelatedParts() == nullptr) return;
  TSaver(*this).Save();
}

// ---- LoadFromDB ----

class TIdDBMessage::TLoader {
 public:
  explicit TLoader(TIdDBMessage& Message) : o_(Message), m_(Message.m_) {}

  // Loads the row that is current in Messages, so the caller has to position it. The header
  // columns come first because they set the charsets used to decode the rest. The body comes
  // before the parts because it adds the text and container parts, whose indexes the related parts
  // refer to.
  void Load() {
    TDataSet& messages = *o_.Messages();
    o_.AlternativePartIndex_ = -1;
    o_.RelatedPartIndex_ = -1;
    o_.UnloadedParts.clear();
    m_ = TMimeMessage();
    messageId_ = messages.FieldByName("mail_msg_id").AsInteger();
    ReadHeaderColumns(messages);
    ReadBody(messages);
    ReadParts(*o_.RelatedParts(), "R");
    ReadParts(*o_.Attachments(), "A");
    // This has to follow ReadBody, which still needs m_.CharSet. With no parts the charset belongs
    // to the message's own content type; otherwise each text part already carries it and the
    // message has none.
    if (m_.Parts.isEmpty()) {
      if (!m_.CharSet.isEmpty()) m_.ContentType += QStringLiteral(";\r\n\tcharset=\"%1\"").arg(QString::fromLatin1(m_.CharSet));
    } else {
      m_.CharSet.clear();
    }
    // Thrown at the end, so the parts that could be loaded are already in the message when the
    // caller gets the error.
    if (!o_.UnloadedParts.isEmpty()) {
      throw EVelmoError(QStringLiteral("Nie można wczytać części wiadomości: %1.").arg(o_.UnloadedParts.join(QStringLiteral(", "))));
    }
  }

 private:
  QByteArray Column(TDataSet& DataSet, const char* Name) const {
    const std::string value = DataSet.FieldByName(Name).AsString();
    return QByteArray(value.data(), static_cast<qsizetype>(value.size()));
  }
  // Usable only after ReadHeaderColumns has set stored_; char_set itself is therefore read with
  // Column.
  QString Text(TDataSet& DataSet, const char* Name) const { return StoredText(stored_, Column(DataSet, Name)); }

  void ReadHeaderColumns(TDataSet& Messages) {
    m_.CharSet = Column(Messages, "char_set");
    stored_ = StoredCharset(m_.CharSet, o_.Localize());
    const QString priority = QString::fromLatin1(Column(Messages, "priority"));
    m_.Priority = priority == u"H" ? TMessagePriority::mpHigh : priority == u"L" ? TMessagePriority::mpLow : TMessagePriority::mpNormal;
    m_.MsgId = Text(Messages, "message_id");
    if (!m_.MsgId.isEmpty()) m_.ExtraHeaders.append({QStringLiteral("Message-ID"), m_.MsgId});
    o_.SetMsgSize(Messages.FieldByName("size").AsInteger());
    m_.Date = Messages.FieldByName("sent_date").AsFloat();
    m_.ContentType = Text(Messages, "content_type");
    if (m_.ContentType == u"multipart/related") {
      m_.ContentType = QStringLiteral("multipart/related; type=\"multipart/alternative\"");
    }
    m_.From = Text(Messages, "from");
    m_.Sender = Text(Messages, "sender");
    m_.ReceiptRecipient = Text(Messages, "receipt_recipient");
    m_.ReplyTo = Text(Messages, "reply_to");
    m_.Recipients = Text(Messages, "recipients");
    m_.CCList = Text(Messages, "cc_list");
    m_.BCCList = Text(Messages, "bcc_list");
    m_.NewsGroups = Text(Messages, "news_groups");
    m_.References = Text(Messages, "references");
    m_.Subject = Text(Messages, "subject");
    o_.SetEncryptPGP(Messages.FieldByName("encrypt_pgp").AsBoolean());
    o_.SetSignPGP(Messages.FieldByName("sign_pgp").AsBoolean());
    for (const QString& line : SplitTextLines(Text(Messages, "headers"))) {
      // Split at the first equals sign: "Subject=a=b" gives the name "Subject" and the value
      // "a=b". Lines with no sign, or with nothing before it, are skipped.
      const qsizetype equals = line.indexOf(u'=');
      if (equals <= 0) continue;
      m_.Headers.append({line.left(equals), line.mid(equals + 1)});
      if (line.left(equals).compare(QLatin1String("In-Reply-To"), Qt::CaseInsensitive) == 0) {
        m_.InReplyTo = line.mid(equals + 1);
      }
    }
  }

  // Leaves the dataset at its end, so later readers start again with First. The kind is tested
  // because both part datasets may show the same rows.
  int CountRows(TDataSet& Parts, const char* Kind) const {
    int count = 0;
    for (Parts.First(); !Parts.Eof(); Parts.Next()) {
      if (Parts.FieldByName("mail_msg_id").AsInteger() == messageId_ && Column(Parts, "kind") == Kind) ++count;
    }
    return count;
  }

  int AddText(const QString& Type, const QStringList& Lines) {
    TMimePart part;
    part.ContentType = Type;
    if (!m_.CharSet.isEmpty()) part.ContentType += QStringLiteral(";\r\n\tcharset=\"%1\"").arg(QString::fromLatin1(m_.CharSet));
    part.CharSet = m_.CharSet;
    part.Lines = Lines;
    // The parent is the alternative container if there is one, else the related one, else -1. A
    // container must therefore be added, and its index stored, before its children.
    part.ParentPart = o_.AlternativePartIndex_ >= 0 ? o_.AlternativePartIndex_ : o_.RelatedPartIndex_;
    m_.Parts.append(part);
    return static_cast<int>(m_.Parts.size()) - 1;
  }

  void ReadBody(TDataSet& Messages) {
    const QStringList body = SplitTextLines(Text(Messages, "body"));
    const bool plain = Column(Messages, "body_format") == "P";
    // The composer works in the message's charset when that holds the text.
    TMsgBody composer;
    // The encoding of each line below and the composer itself have to use this same charset.
    composer.CharSet = CharsetFor(m_.CharSet, body.join(u'\n'));
    for (const QString& line : body) {
      composer.Body.append(plain ? EncodeBodyPlain(composer.CharSet, line) : EncodeBodyHtml(composer.CharSet, line));
    }
    composer.Format = plain ? kBodyPlain : kBodyHTML;
    const int attachments = CountRows(*o_.Attachments(), "A");
    const int related = CountRows(*o_.RelatedParts(), "R");
    auto addAlternative = [&] {
      o_.AlternativePartIndex_ = AddText(QStringLiteral("multipart/alternative"), {});
      AddText(QStringLiteral("text/plain"), composer.BuildPlainText());
      AddText(QStringLiteral("text/html"), composer.BuildHTMLText());
    };
    // An HTML message with one attachment and two related parts gets 0 related, 1 alternative
    // under 0, then 2 plain and 3 HTML under 1. ReadParts then adds the related parts as 4 and 5
    // under 0, and the attachment as 6.
    if (attachments + related > 0) {
      if (attachments > 0 && related > 0) {
        o_.RelatedPartIndex_ = AddText(QStringLiteral("multipart/related;\r\n\ttype=\"multipart/alternative\""), {});
      }
      if (!plain) {
        addAlternative();
      } else {
        AddText(QStringLiteral("text/plain"), composer.BuildPlainText());
      }
    } else if (!plain) {
      addAlternative();
    } else {
      // Plain text without stored parts stays in the message body and leaves the part list empty,
      // which Load tests.
      m_.Body = composer.BuildPlainText();
    }
  }

  void ReadParts(TDataSet& Parts, const char* Kind) {
    const bool folderExists = !o_.AttachmentsFolder.isEmpty() && QFileInfo(o_.AttachmentsFolder).isDir();
    QString folder = o_.AttachmentsFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    for (Parts.First(); !Parts.Eof(); Parts.Next()) {
      if (Parts.FieldByName("mail_msg_id").AsInteger() != messageId_ || Column(Parts, "kind") != Kind) continue;
      const QString contentType = Text(Parts, "content_type");
      const QString stored = Text(Parts, "file_name");
      const int index = static_cast<int>(m_.Parts.size());
      QString name = stored;
      // Parts of both kinds share TempFolder, so names are compared across both calls and without
      // regard to case. An unsafe name is replaced by the part's index: at index 4, "4.msg" for a
      // message/rfc822, else "4.att", made unique if needed.
      if (!IsSafePartName(name) || taken_.contains(name, Qt::CaseInsensitive)) {
        const QString indexName = QString::number(index) + (contentType.contains(QLatin1String("message/rfc822"), Qt::CaseInsensitive) ? QStringLiteral(".msg") : QStringLiteral(".att"));
        name = UniquePartName(IsSafePartName(name) ? name : indexName, taken_);
      }
      const QString target = o_.TempFolder() + name;
      bool loaded = false;
      if (folderExists) {
        const QString source = folder + QString::number(Parts.FieldByName("attachment_id").AsInteger()) + QStringLiteral(".dat");
        // A file left from an earlier load would make QFile::copy fail.
        QFile::remove(target);
        if (QFileInfo(source).isFile()) {
          loaded = QFile::copy(source, target);
        } else if (Parts.FieldByName("file_size").AsInteger() == 0) {
          QFile empty(target);
          loaded = empty.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
      } else {
        try {
          QFile::remove(target);
          SaveBlobToFile(Parts.FieldByName("attachment"), target);
          // An empty column may produce no file, yet the part still needs one to point to.
          if (!QFileInfo::exists(target)) {
            QFile empty(target);
            empty.open(QIODevice::WriteOnly);
          }
          loaded = QFileInfo(target).isFile();
        } catch (const EVelmoError&) {
          loaded = false;
        }
      }
      // A part that failed gets no entry in the message and does not reserve its name; reading
      // goes on with the next row.
      if (!loaded) {
        o_.UnloadedParts.append(stored.isEmpty() ? name : stored);
        continue;
      }
      taken_.append(name);
      TMimePart part;
      part.Kind = TStoredPartKind::Attachment;
      part.StoredFile = target;
      part.FileName = name;
      // The stored type also goes with an attachment, so that it is sent as
      // what it is.
      part.ContentType = contentType;
      if (QByteArray(Kind) == "R") {
        part.Disposition = QStringLiteral("inline");
        QString id = Text(Parts, "content_id");
        // Content-ID values stand in angle brackets, so "image1" becomes "<image1>" and a value
        // that has them is kept.
        if (!id.isEmpty() && !(id.startsWith(u'<') && id.endsWith(u'>'))) id = u'<' + id + u'>';
        part.ContentID = id;
        part.ParentPart = o_.RelatedPartIndex_;
      }
      m_.Parts.append(part);
    }
  }

  TIdDBMessage& o_;
  TMimeMessage& m_;
  QByteArray stored_;
  std::int32_t messageId_ = 0;
  // Names already given out in TempFolder, kept across both ReadParts calls.
  QStringList taken_;
};

// Without all three datasets the message is left as it was.
void TIdDBMessage::LoadFromDB() {
  if (Messages() == nullptr || Attachments() == nullptr || RelatedParts() == nullptr) return;
  TLoader(*this).Load();
}

}  // namespace vl
