// New messages from stored mail: an empty message, files to send, replies,
// forwards, re-edited drafts, read receipts queued in the outbox, stored
// messages saved as files, message files opened in a viewer, the
// List-Unsubscribe address, signatures, and recipients added to the
// contacts.
#include <memory>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "datalayer/blob_files.h"
#include "datalayer/busy_cursor.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/header_text.h"
#include "datalayer/statement_cache.h"
#include "foundation/charset_routines.h"
#include "foundation/date_time_value.h"
#include "foundation/file_routines.h"
#include "foundation/text_routines.h"
#include "foundation/velmo_ini.h"
#include "mail/engine/mail_text_routines.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Folder id that QueueReadReceipt hands to QueueTextMessage, so it must be the id of the outbox
// row in the folders of the database.
constexpr std::int32_t kOutbox = 5;

// The stored bytes of a message column: UTF-8 in a message whose char_set
// is "utf-8", else the program's code page.
QString StoredText(const TDataSet& Messages, std::string_view Column) {
  const std::string bytes = Messages.FieldByName(Column).AsString();
  if (Messages.FieldByName("char_set").AsString() == "utf-8") return LenientUtf8Decode(QByteArray::fromStdString(bytes));
  return FromCp1250(bytes);
}

// The column's bytes with no decoding, for the places that take bytes, such as the thread headers
// and FMsgBody. Code that shows or parses the value takes StoredText instead.
QByteArray StoredBytes(const TDataSet& Messages, std::string_view Column) {
  return QByteArray::fromStdString(Messages.FieldByName(Column).AsString());
}

// Splits at either kind of line end and drops one empty item at the end: "a\r\nb\r\n" gives "a"
// and "b", not a third empty line. An empty column gives an empty list. A blank last line that was
// really stored ("a\n\n") is kept as "a" and "".
QList<QByteArray> StoredLines(const TDataSet& Messages, std::string_view Column) {
  QByteArray text = StoredBytes(Messages, Column);
  text.replace("\r\n", "\n");
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The value of a header in the stored "name=value" lines, empty when none.
QString HeaderValue(const QString& Headers, const QString& Name) {
  const QStringList lines = QString(Headers).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
  for (const QString& line : lines) {
    // Only the first equals sign separates name from value, so a value may contain more of them:
    // "X=a=b" gives "a=b". A line that starts with the sign has no name and is passed over. The
    // first matching line wins, and its value is returned untrimmed.
    const qsizetype equals = line.indexOf(u'=');
    if (equals > 0 && line.left(equals).trimmed().compare(Name, Qt::CaseInsensitive) == 0) return line.mid(equals + 1);
  }
  return {};
}

// Maps the stored letter to the number CreateMsgEditor takes. Anything but "H" and "L", an empty
// column included, gives 2, the same value new messages and replies pass.
int EditorPriority(const std::string& Stored) {
  if (Stored == "H") return 1;
  if (Stored == "L") return 3;
  return 2;
}

QString DateTimeText(double Value) {
  return DateTimeOfValue(Value, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

// ---- the composer and the editor ----------------------------------------------------------------

void TDocDM::ResetComposer(bool SetCharSet) {
  // FMsgBody is one object reused by each composed message, so what the last one left in it has to
  // go before the next is composed. With SetCharSet false the CharSet of the previous use stays in
  // place.
  TMsgBody& body = *FMsgBody;
  if (SetCharSet) body.CharSet = "windows-1250";
  body.Options = 0;
  body.Body.clear();
  body.Format = 0;
  body.SetSubject(QByteArray());
  body.Images.clear();
  // The signature joins the text through the mboSignature option. The option is assigned after
  // Options was zeroed, so it is the one option a fresh message can start with.
  if (Settings().SignAllMsg) {
    body.Options = mboSignature;
    QStringList signature;
    LoadDefaultSignature(signature);
    body.Signature = ToByteLines(signature);
  }
}

// FMsgBody keeps its text as code page bytes, while signatures arrive as QString lines; this
// bridges the two.
QList<QByteArray> TDocDM::ToByteLines(const QStringList& Lines) const {
  QList<QByteArray> bytes;
  for (const QString& line : Lines) bytes.append(ToCp1250(line));
  return bytes;
}

// Last step of new messages, replies and forwards. FMsgBody must be complete by now: the fonts go
// in first, then its text is rendered as HTML or plain and given to the editor, which is shown
// last.
void TDocDM::ComposeContent(TMsgEditorHook& Editor, const QByteArray& FromAddress, const QByteArray& CharSet,
                            bool IsHTML) {
  TMsgBody& body = *FMsgBody;
  const TVlSettings& settings = Settings();
  body.FontName = IsHTML ? settings.HTMLFontName : settings.PlainTextFontName;
  body.FontSize = IsHTML ? settings.HTMLFontSize : settings.PlainTextFontSize;
  Editor.SetContent(FromAddress, IsHTML ? body.HTMLText() : body.PlainText(), CharSet, IsHTML);
  Editor.Show();
}

// The editor is asked for before the shared body is reset, so when the host gives none FMsgBody
// stays as it was. The 0 stands for "no stored message".
void TDocDM::NewMessage() {
  if (Host() == nullptr) return;
  TMsgEditorHook* editor = Host()->CreateMsgEditor(mmtNew, 0, 2);
  if (editor == nullptr) return;
  ResetComposer(true);
  ComposeContent(*editor, QByteArray(), "iso-8859-2", Settings().MsgSendFormat != 0);
}

void TDocDM::MailFiles(const QStringList& FileNames) {
  if (Host() == nullptr) return;
  TMsgEditorHook* editor = Host()->CreateMsgEditor(mmtNew, 0, 2);
  if (editor == nullptr) return;
  QStringList names;
  for (const QString& file : FileNames) names.append(QFileInfo(file).fileName());
  // The subject is made of the bare file names: a.pdf and b.doc give "a.pdf; b.doc".
  editor->SetSubject(WithoutControlChars(names.join(QStringLiteral("; "))));
  ResetComposer(false);
  const QString folder = editor->Message().TempFolder();
  QStringList taken;
  for (const QString& file : FileNames) {
    // Files from different folders can have the same name. The list of taken names lets
    // UniqueSafeFileName tell them apart, since all of them land in the editor's one temporary
    // folder.
    const QString name = UniqueSafeFileName(folder, QFileInfo(file).fileName(), taken);
    // QFile::copy does not overwrite, so a file already under that name has to be removed first.
    QFile::remove(folder + name);
    QFile::copy(file, folder + name);
    editor->AddAttachment(0, QByteArray(), name);
  }
  ComposeContent(*editor, QByteArray(), "iso-8859-2", Settings().MsgSendFormat != 0);
}

// Copies the files of a part table into the editor's temporary folder and registers each with the
// editor. Names count as UTF-8 only when the caller asks for it and the current row of
// MailMessages is labelled "utf-8", so that row must still be the message the parts belong to.
// Callers that copy attachments and related parts pass the same Taken list to both calls, which
// keeps the two sets from colliding in the folder.
void TDocDM::CopyPartsToEditor(TMsgEditorHook& Editor, TDataSet& Parts, bool Related, bool ConvertNames,
                               QStringList& Taken) {
  if (!Parts.Active()) return;
  const QString folder = Editor.Message().TempFolder();
  const bool utf8Names = ConvertNames && MailMessages->FieldByName("char_set").AsString() == "utf-8";
  for (Parts.First(); !Parts.Eof(); Parts.Next()) {
    const std::int32_t id = Parts.FieldByName("attachment_id").AsInteger();
    const QByteArray stored = QByteArray::fromStdString(Parts.FieldByName("file_name").AsString());
    const QString original = utf8Names ? LenientUtf8Decode(stored) : FromCp1250(stored);
    const QString name = UniqueSafeFileName(folder, original, Taken);
    const QString target = folder + name;
    try {
      // Parts are kept in one of two ways: as files in the attachments folder, found by the part's
      // id, or, when no folder is set, as a blob in the row itself.
      if (!FAttachmentsFolder.isEmpty()) {
        QFile::remove(target);
        QFile::copy(PartFileName(id), target);
      } else {
        SaveBlobToFile(Parts.FieldByName("attachment"), target);
      }
    } catch (...) {
      // A part that can't be copied is still listed; the editor reports it.
    }
    const QByteArray contentType = QByteArray::fromStdString(Parts.FieldByName("content_type").AsString());
    // A related part also needs its content id, because an HTML body refers to its embedded images
    // by that id and not by file name.
    if (Related) {
      Editor.AddRelatedPart(id, contentType, QByteArray::fromStdString(Parts.FieldByName("content_id").AsString()),
                            name);
    } else {
      Editor.AddAttachment(id, contentType, name);
    }
  }
  // The data set belongs to the data module and not to this call, so it is put back on its first
  // row instead of being left at the end.
  Parts.First();
}

// The address of the account that holds the message, else that of the default account, else empty.
// The fallback depends on whether the account row exists, not on its address: an account with a
// blank address still counts as found.
QByteArray TDocDM::ReplySenderAddress() {
  TVlQuery& account = Statements_->Get("SELECT from_address FROM accounts WHERE account_id=:account_id");
  account.ParamByName("account_id").SetAsInteger(MailMessages->FieldByName("account_id").AsInteger());
  account.Open();
  QByteArray address = account.IsEmpty() ? QByteArray() : QByteArray::fromStdString(account.Fields()[0]->AsString());
  // Noted before Close, since IsEmpty speaks of the open result.
  const bool found = !account.IsEmpty();
  account.Close();
  if (found) return address;
  TVlQuery& fallback = Statements_->Get("SELECT from_address FROM accounts WHERE default_account=TRUE");
  fallback.Open();
  address = fallback.IsEmpty() ? QByteArray() : QByteArray::fromStdString(fallback.Fields()[0]->AsString());
  fallback.Close();
  return address;
}

// Loads the current row of MailMessages into FMsgBody as stored bytes; ConvertUtf8Original recodes
// them later. Quote adds the quoting marks if the settings want them, whereas the header of the
// original is requested in both cases. Options is assigned here, so any flag to be added, such as
// the signature, must come after this call.
void TDocDM::QuoteStoredMessage(bool Quote) {
  TMsgBody& body = *FMsgBody;
  TDataSet& m = *MailMessages;
  body.Options = 0;
  body.Body = StoredLines(m, "body");
  // "P" is plain text and gives 0; any other stored value counts as HTML and gives 1, the value
  // ReplyFormatIsHTML tests for.
  body.Format = m.FieldByName("body_format").AsString() != "P" ? 1 : 0;
  body.SetFrom(StoredBytes(m, "from"));
  body.SetTo(StoredBytes(m, "recipients"));
  body.CC = StoredBytes(m, "cc_list");
  // A subject folded over two lines, "A\r\n B", becomes the single line "A B".
  body.SetSubject(StoredBytes(m, "subject").replace('\r', "").replace('\n', ""));
  body.QuotedDate = m.FieldByName("sent_date").AsDateTime();
  body.Images.clear();
  body.Options = mboReplyHeader;
  if (Quote && Settings().Quotation) {
    body.Options |= mboQuote;
    body.QuoteChar = QChar(Settings().QuoteChar);
    body.QuoteStyle = Settings().QuoteStyle;
  }
}

// Adds to Options without replacing them, so it has to run after the body was loaded or cleared.
// NotSignReFwd wins over SignAllMsg.
void TDocDM::SignReplyOrForward() {
  const TVlSettings& settings = Settings();
  if (!settings.SignAllMsg || settings.NotSignReFwd) return;
  FMsgBody->Options |= mboSignature;
  QStringList signature;
  LoadDefaultSignature(signature);
  FMsgBody->Signature = ToByteLines(signature);
}

// Reads Format from FMsgBody, so the body must be loaded or cleared first. A reply without the
// original has Format 0 and therefore is plain when replies follow the original's format.
bool TDocDM::ReplyFormatIsHTML() const {
  return Settings().ReplyInOriginFormat ? FMsgBody->Format == 1 : Settings().MsgSendFormat != 0;
}

// Recodes the quoted original from UTF-8 to windows-1250, the code page in which ToByteLines also
// delivers the signature. It must run before ComposeContent renders the body. Messages with
// another char_set are left alone.
void TDocDM::ConvertUtf8Original() {
  if (MailMessages->FieldByName("char_set").AsString() != "utf-8") return;
  TMsgBody& body = *FMsgBody;
  body.CharSet = "windows-1250";
  QByteArray text = body.Body.join('\n');
  static const QRegularExpression span(QStringLiteral("><span style="), QRegularExpression::CaseInsensitiveOption);
  // The regular expression works on QString, but the bytes are still UTF-8. Latin-1 maps each byte
  // to the character of the same number and back, so a two-byte letter such as C5 82 passes
  // through unchanged while line breaks are put in front of the spans.
  text = QString::fromLatin1(text).replace(span, QStringLiteral(">\n\r<span style=")).toLatin1();
  QList<QByteArray> lines = text.split('\n');
  Utf8ListToWindows1250("utf-8", lines);
  // Joining before trimming removes blank lines at both ends of the text, not just spaces within a
  // line. An empty body comes back as a list with one empty line.
  body.Body = QByteArray(lines.join('\n')).trimmed().split('\n');
  body.SetFrom(Utf8ToWindows1250("utf-8", body.From()));
  body.SetTo(Utf8ToWindows1250("utf-8", body.MsgTo()));
  body.CC = Utf8ToWindows1250("utf-8", body.CC);
  body.SetSubject(Utf8ToWindows1250("utf-8", body.Subject()));
}

void TDocDM::ReplyToMessage(bool ReplyAll) {
  if (Host() == nullptr || !MailMessages->Active() || MailMessages->IsEmpty()) return;
  const TVlSettings& settings = Settings();
  bool quote = settings.IncludeReplyMsg;
  // The question comes before the editor is created, so Cancel leaves nothing to undo. It is asked
  // only when the settings include the original at all; No still replies, but without the text.
  if (quote && settings.AskBeforeInclude) {
    const TPromptAnswer answer = Host()->Ask(QStringLiteral("Czy chcesz włączyć oryginalną wiadomość?"), true);
    if (answer == TPromptAnswer::Cancel) return;
    quote = answer == TPromptAnswer::Yes;
  }
  TDataSet& m = *MailMessages;
  TMsgEditorHook* editor = Host()->CreateMsgEditor(mmtReply, m.FieldByName("mail_msg_id").AsInteger(), 2);
  if (editor == nullptr) return;

  if (ReplyAll) {
    for (const char* column : {"recipients", "cc_list"}) {
      QList<TMailAddress> list = ParseAddressList(StoredText(m, column));
      // Takes the user's own addresses out so that a reply to all does not come back to its
      // sender. Running from the end keeps the indexes still to be visited valid after a removal.
      for (qsizetype i = list.size(); i-- > 0;) {
        if (IsOwnAddress(list.at(i))) list.removeAt(i);
      }
      for (TMailAddress& item : list) item.Name = WithoutControlChars(item.Name);
      // Compared as string_view because two char pointers would be compared by address, not by
      // text.
      if (std::string_view(column) == "recipients") {
        editor->AddToRecipients(list);
      } else {
        editor->AddCCRecipients(list);
      }
    }
  }
  const QString replyTo = StoredText(m, "reply_to");
  // The answer goes to Reply-To if the message has one, and to From when that column is empty or
  // blank. This holds for both kinds of reply; with ReplyAll these addresses join the ones added
  // above.
  QList<TMailAddress> answerTo = ParseAddressList(replyTo.trimmed().isEmpty() ? StoredText(m, "from") : replyTo);
  for (TMailAddress& item : answerTo) item.Name = WithoutControlChars(item.Name);
  editor->AddToRecipients(answerTo);

  QString inReplyTo;
  GetOriginalInReplyTo(inReplyTo);
  editor->SetReplyHeaders(ToCp1250(inReplyTo), StoredBytes(m, "references"), StoredBytes(m, "message_id"));
  editor->SetSubject(WithoutControlChars(MakeReplySubject(StoredText(m, "subject"))));

  if (quote) {
    QuoteStoredMessage(true);
  } else {
    // Without the original the body still has to be emptied, as FMsgBody may hold the text of an
    // earlier message. Options must be zero before FinishReplyOrForward adds the signature flag.
    FMsgBody->Options = 0;
    FMsgBody->Body.clear();
    FMsgBody->Format = 0;
  }
  FinishReplyOrForward(*editor, false);
}

// Differs from a reply in that it keeps the priority of the original, adds no recipients, takes
// the attachments along and never marks the text as quoted.
void TDocDM::ForwardMessage() {
  if (Host() == nullptr || !MailMessages->Active() || MailMessages->IsEmpty()) return;
  TDataSet& m = *MailMessages;
  TMsgEditorHook* editor = Host()->CreateMsgEditor(mmtForward, m.FieldByName("mail_msg_id").AsInteger(),
                                                   EditorPriority(m.FieldByName("priority").AsString()));
  if (editor == nullptr) return;
  QString inReplyTo;
  GetOriginalInReplyTo(inReplyTo);
  editor->SetReplyHeaders(ToCp1250(inReplyTo), StoredBytes(m, "references"), StoredBytes(m, "message_id"));
  editor->SetSubject(WithoutControlChars(MakeForwardSubject(StoredText(m, "subject"))));
  QuoteStoredMessage(false);
  FinishReplyOrForward(*editor, true);
}

// Common end of replies and forwards, entered with FMsgBody already loaded or cleared. Attachments
// go along only with a forward, while related parts are copied in both cases, since a quoted HTML
// body may show them. The order matters: the signature flag and the recoding must both be in
// FMsgBody before ComposeContent renders it.
void TDocDM::FinishReplyOrForward(TMsgEditorHook& Editor, bool WithAttachments) {
  SignReplyOrForward();
  const bool html = ReplyFormatIsHTML();
  QStringList taken;
  if (WithAttachments) CopyPartsToEditor(Editor, *Attachments, false, true, taken);
  CopyPartsToEditor(Editor, *RelatedParts, true, false, taken);
  const QByteArray sender = ReplySenderAddress();
  ConvertUtf8Original();
  ComposeContent(Editor, sender, QByteArray::fromStdString(MailMessages->FieldByName("char_set").AsString()), html);
}

// Reopens a stored message as it is: the lines go to the editor with their own char_set and
// format, bypassing ComposeContent, so no signature, quotation or font setting is applied a second
// time.
void TDocDM::EditStoredMessage() {
  if (Host() == nullptr || !MailMessages->Active() || MailMessages->IsEmpty()) return;
  TDataSet& m = *MailMessages;
  TMsgEditorHook* editor = Host()->CreateMsgEditor(mmtEdit, m.FieldByName("mail_msg_id").AsInteger(),
                                                   EditorPriority(m.FieldByName("priority").AsString()));
  if (editor == nullptr) return;
  editor->AddToRecipients(ParseAddressList(StoredText(m, "recipients")));
  editor->AddCCRecipients(ParseAddressList(StoredText(m, "cc_list")));
  editor->AddBCCRecipients(ParseAddressList(StoredText(m, "bcc_list")));
  QString inReplyTo;
  GetOriginalInReplyTo(inReplyTo);
  // The message's own id is not passed here, unlike in a reply: a draft continues its thread and
  // does not answer itself.
  editor->SetThreadHeaders(ToCp1250(inReplyTo), StoredBytes(m, "references"));
  editor->SetSubject(WithoutControlChars(StoredText(m, "subject")));
  const QList<QByteArray> lines = StoredLines(m, "body");
  FMsgBody->Body = lines;
  QStringList taken;
  CopyPartsToEditor(*editor, *Attachments, false, false, taken);
  CopyPartsToEditor(*editor, *RelatedParts, true, false, taken);
  const QByteArray sender = ExtractEmailAddress(StoredText(m, "from")).toUtf8();
  editor->SetContent(sender, lines, QByteArray::fromStdString(m.FieldByName("char_set").AsString()),
                     m.FieldByName("body_format").AsString() != "P");
  editor->Show();
}

// ---- signatures and headers ---------------------------------------------------------------------

void TDocDM::LoadDefaultSignature(QStringList& Lines) {
  // Lines is emptied first, so a caller gets an empty list when no signature is marked as default.
  // Signatures is opened on demand and stays open.
  Lines.clear();
  if (!Signatures->Active()) Signatures->Open();
  const TVariant text = Signatures->Lookup("default_signature", TVariant(true), "text");
  if (text.IsClear() || text.IsNull()) return;
  QString value = FromCp1250(text.AsString());
  value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Lines = value.split(u'\n');
  if (!Lines.isEmpty() && Lines.last().isEmpty()) Lines.removeLast();
}

void TDocDM::SetDefaultSignature() {
  if (!Signatures->Active() || Signatures->IsEmpty()) return;
  // The current row is the one chosen. Its id is kept because the loop below moves through the
  // whole table and loses the position.
  const std::int32_t chosen = Signatures->FieldByName("signature_id").AsInteger();
  // Every row is cleared before the chosen one is set, so at most one default remains.
  // LoadDefaultSignature relies on that, as its lookup takes a single row.
  for (Signatures->First(); !Signatures->Eof(); Signatures->Next()) {
    Signatures->Edit();
    Signatures->FieldByName("default_signature").SetAsBoolean(false);
    Signatures->FieldByName("default_reply").SetAsBoolean(false);
    Signatures->Post();
  }
  if (Signatures->Locate("signature_id", TVariant(chosen), 0)) {
    Signatures->Edit();
    Signatures->FieldByName("default_signature").SetAsBoolean(true);
    Signatures->FieldByName("default_reply").SetAsBoolean(true);
    Signatures->Post();
  }
  Signatures->FlushBuffers();
}

// This is the message that the current one answered, taken from its stored headers, not the id of
// the current message itself.
void TDocDM::GetOriginalInReplyTo(QString& Value) {
  Value = HeaderValue(StoredText(*MailMessages, "headers"), QStringLiteral("In-Reply-To"));
}

// Picks one address from a header that may list several. The first entry that is not a mailto
// address wins; if all are mailto, the last one stays. A mailto entry followed by a web entry thus
// gives the web entry. Address comes back empty when nothing usable is found, which callers take
// as "no unsubscribing".
void TDocDM::ParseListUnsubscribe(const QString& Headers, QString& Address) {
  Address = HeaderValue(Headers, QStringLiteral("List-Unsubscribe"));
  QStringList entries;
  // Splits at the closing bracket with its comma and not at the comma alone, because a web address
  // may contain commas. The pieces then lack that bracket, so each bracket is stripped only where
  // it is present.
  if (Address.contains(QStringLiteral(">,"))) {
    SplitString(Address, QStringLiteral(">,"), entries);
  } else {
    entries.append(Address);
  }
  QString chosen;
  for (const QString& entry : std::as_const(entries)) {
    QString item = entry.trimmed();
    if (item.startsWith(u'<')) item.remove(0, 1);
    if (item.endsWith(u'>')) item.chop(1);
    item = item.trimmed();
    chosen = item;
    if (!item.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) break;
  }
  // Repairs parameters written like header lines: "subject: stop" becomes "subject=stop". This has
  // to precede the removal of spaces, after which the pattern would no longer match.
  chosen.replace(QStringLiteral(": "), QStringLiteral("="));
  chosen.remove(u' ');
  // The address goes to an opener: only web and mail addresses count.
  static const QRegularExpression allowed(QStringLiteral("^(https?://|mailto:)"),
                                          QRegularExpression::CaseInsensitiveOption);
  Address = allowed.match(chosen).hasMatch() && WithoutControlChars(chosen) == chosen ? chosen : QString();
}

void TDocDM::GetListUnsubscribe(QString& Address) {
  ParseListUnsubscribe(StoredText(*MailMessages, "headers"), Address);
}

// An empty prompt tells the caller that there is nothing to offer. For a web address the prompt
// names the target, so that users see where they will be taken before they agree.
void TDocDM::UnsubscribePromptFromHeaders(const QString& Headers, QString& Prompt) {
  QString address;
  ParseListUnsubscribe(Headers, address);
  if (address.isEmpty()) {
    Prompt.clear();
  } else if (!address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) {
    Prompt = QStringLiteral("Czy chcesz wypisać się z listy mailingowej? Zostaniesz przekierowany do strony: %1")
                 .arg(address);
  } else {
    Prompt = QStringLiteral("Czy chcesz wypisać się z listy mailingowej?");
  }
}

void TDocDM::UnsubscribePrompt(QString& Prompt) {
  UnsubscribePromptFromHeaders(StoredText(*MailMessages, "headers"), Prompt);
}

// ---- messages stored directly -------------------------------------------------------------------

void TDocDM::InitializeISOCharset(QByteArray& CharSet) { CharSet = "iso-8859-2"; }

// Builds a plain text message and stores it ready in the given folder. Returns false, with nothing
// written, when there is no factory for stored messages or the account does not exist.
bool TDocDM::QueueTextMessage(std::int32_t AccountId, std::int32_t FolderId, const QStringList& Body,
                              const QString& Subject, const QString& Recipients) {
  if (!Services_.NewStoredMessage) return false;
  TBusyCursor busy;
  TVlQuery& account = Statements_->Get("SELECT from_name, from_address FROM accounts WHERE account_id=:account_id");
  account.ParamByName("account_id").SetAsInteger(AccountId);
  account.Open();
  if (account.IsEmpty()) {
    account.Close();
    return false;
  }
  const QString fromName = FromCp1250(account.Fields()[0]->AsString());
  const QString fromAddress = FromCp1250(account.Fields()[1]->AsString());
  account.Close();

  // Opens separate table objects in the session of DocDB. Adding rows through them leaves the
  // cursor of MailMessages alone, which views and callers depend on.
  const auto table = [this](const char* Name) {
    auto made = std::make_unique<TVlTable>();
    made->SetSessionName(DocDB->SessionName());
    made->SetDatabaseName(DocDB->DatabaseName());
    made->SetTableName(Name);
    made->Open();
    return made;
  };
  // Both tables are declared before the message, which holds plain pointers to them. Locals are
  // destroyed in reverse order, so the message goes first and never points to a dead table.
  auto messages = table("mail_messages");
  auto parts = table("message_parts");
  std::unique_ptr<TStoredMessage> message = Services_.NewStoredMessage();
  message->SetMessages(messages.get());
  message->SetAttachments(parts.get());
  // Attachments and related parts share the one table message_parts, hence the same pointer twice.
  message->SetRelatedParts(parts.get());
  message->AttachmentsFolder = FAttachmentsFolder;
  message->OnInitializeISO = [](QByteArray& CharSet) { InitializeISOCharset(CharSet); };
  message->SetAccountId(AccountId);
  message->SetFolderId(FolderId);
  message->SetContentType("text/plain");
  // Texts are handed over in UTF-8, which holds every character; the
  // message keeps them as text and labels them afterwards.
  message->SetCharSet("utf-8");
  message->SetFrom(MailboxText(fromName, fromAddress).toUtf8());
  message->SetSender(QByteArray());
  message->SetReplyTo(QByteArray());
  QStringList recipients;
  // Parsing the recipients and writing them out again gives every entry the same form, whatever
  // spacing or separators the caller used.
  for (const TMailAddress& item : ParseAddressList(Recipients)) recipients.append(MailboxText(item.Name, item.Address));
  message->SetRecipients(recipients.join(QStringLiteral(", ")).toUtf8());
  message->SetSubject(WithoutControlChars(Subject).toUtf8());
  QList<QByteArray> lines;
  for (const QString& line : Body) lines.append(line.toUtf8());
  message->SetBody(lines);
  // The label changes only now, when sender, recipients, subject and body have all been handed
  // over as UTF-8. What DetectCharset then returns replaces it and is the label in force when the
  // message is saved.
  message->SetCharSet("iso-8859-2");
  message->SetIsEncoded(true);
  message->SetMsgSize(message->CalcSize());
  message->SetContentType(message->GetBaseContentType());
  message->SetCharSet(message->DetectCharset());
  message->SaveToDB();
  // Edit acts on the current row, so messages must still stand on the row that SaveToDB wrote;
  // nothing may move it in between.
  messages->Edit();
  messages->FieldByName("state").SetAsString("E");
  messages->Post();
  Doc->FlushBuffers();
  messages->FlushBuffers();
  parts->FlushBuffers();
  // Counted last, after the new rows have been flushed, so that a failure while saving does not
  // leave the folder with a count too high.
  IncrementUnreadCount(FolderId);
  return true;
}

// Answers the current row of MailMessages, from the account that holds it to the address in
// receipt_recipient. That column must therefore still be filled when this runs.
void TDocDM::QueueReadReceipt() {
  if (!MailMessages->Active() || MailMessages->IsEmpty()) return;
  TDataSet& m = *MailMessages;
  const std::int32_t accountId = m.FieldByName("account_id").AsInteger();
  TVlQuery& account = Statements_->Get("SELECT from_name, from_address FROM accounts WHERE account_id=:account_id");
  account.ParamByName("account_id").SetAsInteger(accountId);
  account.Open();
  if (account.IsEmpty()) {
    account.Close();
    return;
  }
  const QString sender = MailboxText(FromCp1250(account.Fields()[0]->AsString()),
                                     FromCp1250(account.Fields()[1]->AsString()));
  // QueueTextMessage asks the statement cache for the same SQL text, so the query is read out and
  // closed before that call.
  account.Close();
  // A message without a sent date leaves its place in the text blank instead of showing a date
  // made from a null.
  const QString sent = m.FieldByName("sent_date").IsNull() ? QString() : DateTimeText(m.FieldByName("sent_date").AsDateTime());
  // The three values go in with one arg call, which fills all places in a single pass. With
  // chained calls, a sender name containing "%2" would itself be taken for a place to fill.
  const QString body = QStringLiteral("To jest potwierdzenie dla wiadomości wysłanej przez Ciebie do\n%1 o godz. %2\n"
                                      "To potwierdzenie mówi, że wiadomość została wyświetlona na komputerze\n"
                                      "odbiorcy o godz. %3")
                           .arg(sender, sent, DateTimeText(Now()));
  QueueTextMessage(accountId, kOutbox, body.split(u'\n'),
                   QStringLiteral("Przeczytane: ") + WithoutControlChars(StoredText(m, "subject")),
                   StoredText(m, "receipt_recipient"));
}

// An empty receipt_recipient means the request has been dealt with, so both sending and declining
// end here.
void TDocDM::ClearReceiptRecipient(TDataSet& Messages) {
  try {
    Messages.Edit();
    Messages.FieldByName("receipt_recipient").Clear();
    Messages.Post();
  } catch (...) {
    // The exception may come from Edit itself, in which case there is nothing to cancel. If it
    // came later, Cancel takes the data set out of edit mode, so that a half-made change is not
    // posted by the next move.
    if (Messages.State() == orvane::TDataSetState::dsEdit) Messages.Cancel();
  }
  Doc->FlushBuffers();
  FlushDataSet(Messages);
}

void TDocDM::SendReadReceipt(std::int32_t MsgId, TDataSet& Messages) {
  if (!Messages.Locate("mail_msg_id", TVariant(MsgId), 0)) return;
  // The receipt is queued before the column is cleared, because QueueReadReceipt reads its address
  // from there.
  QueueReadReceipt();
  ClearReceiptRecipient(Messages);
  // Without a host the receipt simply waits in the outbox until messages are next sent.
  if (Host() != nullptr) Host()->SendAllMessages();
}

void TDocDM::DeclineReadReceipt(std::int32_t MsgId, TDataSet& Messages) {
  if (!Messages.Locate("mail_msg_id", TVariant(MsgId), 0)) return;
  ClearReceiptRecipient(Messages);
}

// ---- files --------------------------------------------------------------------------------------

void TDocDM::SaveSelectedMessagesAsFiles(const QString& Folder, QStringList& FileNames) {
  // An empty folder stays empty: adding a slash to it would turn a relative name into one at the
  // root of the file system.
  const QString folder = Folder.isEmpty() || Folder.endsWith(u'/') ? Folder : Folder + u'/';
  FMessagesByKey->Refresh();
  const TKeyList keys = FCheckedKeys[ckMessages];
  for (int i = 0; i < keys.Count(); ++i) {
    // A checked message that has since been deleted is skipped and gets no entry in FileNames.
    if (!FMessagesByKey->FindKey({TVariant(keys.Items(i))})) continue;
    const QString file = folder + MakeSafeFileName(StoredText(*FMessagesByKey, "subject")) + QStringLiteral(".eml");
    // A recognized message is put together again from its columns and parts. For any other, or
    // when there is no factory, the body column is written out byte for byte.
    if (FMessagesByKey->FieldByName("recognized").AsBoolean() && Services_.NewStoredMessage) {
      std::unique_ptr<TStoredMessage> message = Services_.NewStoredMessage();
      message->SetMessages(FMessagesByKey);
      message->SetAttachments(FPartsByKey);
      message->SetRelatedParts(FPartsByKey);
      message->AttachmentsFolder = FAttachmentsFolder;
      message->LoadFromDB();
      if (FMessagesByKey->FieldByName("char_set").AsString() == "utf-8") message->SetISOCharset();
      message->OnInitializeISO = [](QByteArray& CharSet) { InitializeISOCharset(CharSet); };
      message->SaveToFile(file);
    } else {
      QFile out(file);
      // A file that can't be opened ends the whole run. FileNames then lists the files finished
      // before it.
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw EVelmoError(file);
      out.write(StoredBytes(*FMessagesByKey, "body"));
      out.close();
    }
    FileNames.append(file);
  }
}

// The message comes from a file and not from the database, so its parts are unpacked into the
// viewer's temporary folder before the viewer shows it. Any exception on the way ends in one
// warning, and the viewer is released.
void TDocDM::OpenMessageFile(const QString& FileName) {
  if (Host() == nullptr) return;
  TMsgViewerHook* viewer = Host()->CreateMsgViewer();
  if (viewer == nullptr) return;
  try {
    TStoredMessage& message = viewer->Message();
    message.LoadFromFile(FileName, false);
    message.SetLocalize(true);
    message.SetMsgSize(GetFileSize64(FileName));
    message.PrepareContent();
    const QString folder = message.TempFolder();
    QStringList taken;
    // With no parts and this content type, the body is itself an enclosed message. It is written
    // as one file, with the line ends mail files use.
    if (message.PartCount() == 0 && message.GetBaseContentType() == "message/rfc822") {
      QFile out(folder + QStringLiteral("message.msg"));
      if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QByteArray& line : message.Body()) out.write(line + "\r\n");
      }
    } else {
      QByteArray html;
      // The body in one piece, to be searched for references to the related parts.
      for (const QByteArray& line : message.BodyLines) html += line + '\n';
      for (int i = 0; i < message.PartCount(); ++i) {
        // The list of names can be shorter than the number of parts; a part beyond its end gets an
        // empty name and is not saved.
        const QString entry = i < message.PartFileNames.size() ? message.PartFileNames.at(i) : QString();
        if (message.PartKind(i) == TStoredPartKind::Attachment) {
          if (entry.isEmpty() || !message.PartHasData(i)) continue;
          message.SavePartToFile(i, folder + UniqueSafeFileName(folder, entry, taken));
        } else if (!entry.isEmpty() && !message.FindPartReference(i, html).isEmpty()) {
          message.SavePartToFile(i, folder + UniqueSafeFileName(folder, entry, taken));
        }
      }
    }
    viewer->ShowLoadedMessage();
  } catch (...) {
    Host()->ShowMessage(TMessageKind::Warning, QStringLiteral("W trakcie otwierania wiadomości wystąpił błąd."));
    // On success the open viewer is left to the user. Here it was never shown, so it has to be
    // given back.
    viewer->Release();
  }
}

// The viewer is bound to the module's own data sets and reads the message from their current rows,
// so no files are unpacked here as they are in OpenMessageFile.
void TDocDM::OpenCurrentMessage() {
  if (Host() == nullptr) return;
  TMsgViewerHook* viewer = Host()->CreateMsgViewer();
  if (viewer == nullptr) return;
  viewer->BindStoredMessage(*MailMessages, *Attachments, *RelatedParts);
  viewer->OpenStoredMessage();
  if (ReadVelmoIniBool(QStringLiteral("Internal"), QStringLiteral("DebugAntiSpam"))) ShowSpamScore();
}

// ---- the contacts -------------------------------------------------------------------------------

void TDocDM::AddRecipientToContacts(const TMailAddress& Item) {
  const QString address = Item.Address.trimmed();
  if (address.isEmpty()) return;
  if (!AllContacts->Active()) AllContacts->Open();
  // The address decides whether a contact is already known, in any letter case, so adding the same
  // recipient twice changes nothing.
  if (AllContacts->Locate("number", TVariant(ToCp1250String(address)), orvane::loCaseInsensitive)) return;
  QString first, rest;
  const QString name = WithoutControlChars(Item.Name).trimmed();
  // Without a name, the part of the address before the at sign stands in, cut at its first dot:
  // "info.desk" gives "info" and "desk", hence "Desk, Info" for searching and "Info Desk" for
  // display. A name is cut at its first space, so in "a b c" the rest is "b c".
  const QString source = !name.isEmpty() ? name : address.left(address.indexOf(u'@'));
  const QChar separator = !name.isEmpty() ? QChar(u' ') : QChar(u'.');
  const qsizetype cut = source.indexOf(separator);
  if (cut > 0) {
    first = source.left(cut).trimmed();
    rest = source.mid(cut + 1).trimmed();
  } else {
    first = source.trimmed();
  }
  const bool twoParts = !rest.isEmpty();
  const QString searchForm = CapitalizeWords(twoParts ? rest + QStringLiteral(", ") + first : first);
  const QString displayForm = CapitalizeWords(twoParts ? first + u' ' + rest : first);
  if (!AddressList->Active()) AddressList->Open();
  std::int32_t person = 0;
  // Looks for a person already listed under this name, so that a new address joins that entry. The
  // first match ends the loop, but Next still runs once more, so the cursor no longer stands on
  // the person found. Zero means none was found.
  for (AddressList->First(); !AddressList->Eof() && person == 0; AddressList->Next()) {
    const QString search = FromCp1250(AddressList->FieldByName("search_name").AsString());
    const QString display = FromCp1250(AddressList->FieldByName("display_name").AsString());
    if (search.compare(displayForm, Qt::CaseInsensitive) == 0 || display.compare(displayForm, Qt::CaseInsensitive) == 0) {
      person = AddressList->FieldByName("address_id").AsInteger();
    }
  }
  if (person == 0) {
    AddressList->Append();
    // A single word can't be told to be a first or last name, so it goes only into the search and
    // display names.
    if (twoParts) {
      AddressList->FieldByName("first_name").SetAsString(ToCp1250String(CapitalizeWords(first)));
      AddressList->FieldByName("last_name").SetAsString(ToCp1250String(CapitalizeWords(rest)));
    }
    AddressList->FieldByName("search_name").SetAsString(ToCp1250String(searchForm));
    AddressList->FieldByName("display_name").SetAsString(ToCp1250String(displayForm));
    AddressList->Post();
    // Read after Post, when the new row has its key; the contact below needs it to point to the
    // person.
    person = AddressList->FieldByName("address_id").AsInteger();
  }
  AllContacts->Append();
  AllContacts->FieldByName("address_id").SetAsInteger(person);
  AllContacts->FieldByName("kind").SetAsString("P");
  AllContacts->FieldByName("contact_type_id").SetAsInteger(3);
  AllContacts->FieldByName("number").SetAsString(ToCp1250String(address));
  AllContacts->Post();
  const std::int32_t contact = AllContacts->FieldByName("contact_id").AsInteger();
  // Person and contact point to each other, so this link can be set only once both rows exist.
  // Locate is needed as the cursor may stand elsewhere after the search. A default address already
  // chosen is kept.
  if (AddressList->Locate("address_id", TVariant(person), 0) && AddressList->FieldByName("default_e_mail_id").IsNull()) {
    AddressList->Edit();
    AddressList->FieldByName("default_e_mail_id").SetAsInteger(contact);
    AddressList->Post();
  }
  AllContacts->FlushBuffers();
  AddressList->FlushBuffers();
}

}  // namespace vl
