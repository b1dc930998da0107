/*
 * Turns the text of one mail message into the flat TMimeMessage model, with GMime doing the
 * parsing. ReadMimeMessage readies GMime and runs one TReader, which fills the header fields and
 * then walks the MIME tree depth first, adding parts in the order it meets them. Text leaves are
 * decoded into lines, other content goes into numbered files. Where a text has no charset label,
 * UTF-8 is tried before the charset the header block declares. The reader refers to the caller's
 * text and message, so both must outlive it.
 */
#include "mail/engine/mime_reader.h"

#include <memory>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gmime/gmime.h>

#include "foundation/named_charset.h"
#include "foundation/date_time_value.h"
#include "foundation/text_routines.h"
#include "foundation/vl_types.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/gmime_support.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

// The charset the message's top Content-Type declares, read from the raw
// header block (for 8-bit header text).
QByteArray DeclaredCharset(const QByteArray& Text) {
  // The header block ends at the first blank line, with LF or CR LF ends, whichever comes first.
  // Without one, only the first 65536 octets are searched. This is a search, not a parse: the
  // first "charset=" in the block wins, so charset="ISO-8859-2" gives "iso-8859-2".
  qsizetype end = Text.indexOf("\n\n");
  const qsizetype crlf = Text.indexOf("\r\n\r\n");
  if (end < 0 || (crlf >= 0 && crlf < end)) end = crlf;
  const QString head = QString::fromLatin1(end < 0 ? Text.left(65536) : Text.left(end));
  static const QRegularExpression pattern(QStringLiteral(R"(charset\s*=\s*"?([A-Za-z0-9_.:-]{1,40}))"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(head);
  return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// Lets a unique_ptr hold one reference to a GObject, dropped on every way out, exceptions
// included. It is for references the code owns; objects GMime only lends, such as a message's
// parts, must not be wrapped.
template <typename T>
struct TUnref {
  void operator()(T* Object) const {
    if (Object != nullptr) g_object_unref(Object);
  }
};
template <typename T>
using TGObject = std::unique_ptr<T, TUnref<T>>;

QString FromUtf8(const char* Text) { return Text ? QString::fromUtf8(Text) : QString(); }

QByteArray StreamBytes(GMimeStream* Stream) {
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(Stream));
  return bytes ? QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len))
               : QByteArray();
}

class TReader {
 public:
  TReader(const QByteArray& Text, const QString& PartsFolder, TMimeMessage& Message)
      : text_(Text), folder_(PartsFolder), m_(Message), charset_(DeclaredCharset(Text)) {
    options_ = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options_, GMIME_RFC_COMPLIANCE_LOOSE);
    // GMime tries these charsets in turn on 8-bit header text. UTF-8 goes first because text in
    // another charset seldom passes as UTF-8, while ISO-8859-2 accepts nearly any octet and so
    // belongs at the end. The declared charset joins only when NamedCharset knows it.
    fallbacks_ = {"utf-8"};
    if (!charset_.isEmpty() && NamedCharset::Find(charset_)) fallbacks_.append(charset_);
    fallbacks_.append("iso-8859-2");
    // The C array points into the strings of fallbacks_, so that list must stay unchanged after
    // this loop. GMime finds the end of the array by its closing null pointer.
    for (const QByteArray& name : fallbacks_) fallbackNames_.push_back(name.constData());
    fallbackNames_.push_back(nullptr);
    g_mime_parser_options_set_fallback_charsets(options_, fallbackNames_.data());
  }
  ~TReader() { g_mime_parser_options_free(options_); }
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  void Read(bool HeadersOnly) {
    // The message is emptied first, so nothing of an earlier read remains. Text therefore must not
    // be this message's own RawText, which would be gone before the parser saw it.
    m_ = TMimeMessage();
    m_.RawText = text_;
    TGObject<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(text_.constData(), static_cast<std::size_t>(text_.size())));
    TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    TGObject<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options_));
    if (!message) {
      m_.ContentType = QStringLiteral("text/plain");
      if (!HeadersOnly) m_.Body = SplitTextLines(DecodeBodyText("utf-8", text_));
      return;
    }
    ReadHeaders(message.get());
    // Walk is what sets ContentType, CharSet, Body and Parts, so a headers-only read that gets
    // here leaves them empty and writes no file.
    if (HeadersOnly) return;
    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    if (root != nullptr) Walk(root, -1, 0, true);
  }

 private:
  // 8-bit header text: UTF-8 when it is, else the declared charset.
  QString HeaderText(const QByteArray& Bytes) const {
    return DecodeBodyText(TextCharset(QByteArray(), Bytes), Bytes);
  }

  // The charset to read a part's text in: its label, else UTF-8 when the
  // bytes are, else the message's declared charset or ISO-8859-2.
  QByteArray TextCharset(const QByteArray& Label, const QByteArray& Bytes) const {
    if (!Label.isEmpty()) return Label;
    if (IsUtf8Text(Bytes)) return "utf-8";
    return charset_.isEmpty() ? QByteArray("iso-8859-2") : charset_;
  }

  QString RawHeader(GMimeObject* Object, const char* Name) const {
    const char* value = g_mime_object_get_header(Object, Name);
    return value ? HeaderText(QByteArray(value)).replace(u'\r', QString()).replace(u'\n', QString()).trimmed()
                 : QString();
  }

  QString Addresses(GMimeMessage* Message, GMimeAddressType Type) const {
    // The list is lent by the message, but the string made from it is ours to free. FALSE asks for
    // readable display names instead of encoded words.
    InternetAddressList* list = g_mime_message_get_addresses(Message, Type);
    if (list == nullptr || internet_address_list_length(list) == 0) return {};
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    const QString result = FromUtf8(text);
    g_free(text);
    return result;
  }

  void ReadHeaders(GMimeMessage* Message) {
    GMimeObject* object = GMIME_OBJECT(Message);
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
      const char* raw = g_mime_header_get_raw_value(header);
      // The raw value still has the blank after the colon and its folds: " a\r\n b\r\n" becomes "a
      // b". Only the charset is resolved here, so encoded words stay encoded in Headers, unlike in
      // Subject.
      QByteArray value(raw ? raw : "");
      value.replace('\r', QByteArray()).replace('\n', QByteArray());
      if (value.startsWith(' ') || value.startsWith('\t')) value.remove(0, 1);
      m_.Headers.append({HeaderText(QByteArray(g_mime_header_get_name(header))), HeaderText(value)});
    }
    m_.Subject = FromUtf8(g_mime_message_get_subject(Message));
    m_.From = Addresses(Message, GMIME_ADDRESS_TYPE_FROM);
    m_.Sender = Addresses(Message, GMIME_ADDRESS_TYPE_SENDER);
    m_.ReplyTo = Addresses(Message, GMIME_ADDRESS_TYPE_REPLY_TO);
    m_.Recipients = Addresses(Message, GMIME_ADDRESS_TYPE_TO);
    m_.CCList = Addresses(Message, GMIME_ADDRESS_TYPE_CC);
    m_.BCCList = Addresses(Message, GMIME_ADDRESS_TYPE_BCC);
    const QString receipt = RawHeader(object, "Disposition-Notification-To");
    if (!receipt.isEmpty()) {
      TGObject<InternetAddressList> list(internet_address_list_parse(options_, receipt.toUtf8().constData()));
      if (list) {
        char* text = internet_address_list_to_string(list.get(), nullptr, FALSE);
        m_.ReceiptRecipient = FromUtf8(text);
        g_free(text);
      }
    }
    m_.MsgId = RawHeader(object, "Message-ID");
    m_.InReplyTo = RawHeader(object, "In-Reply-To");
    m_.References = RawHeader(object, "References");
    m_.NewsGroups = RawHeader(object, "Newsgroups");
    m_.IsEncoded = g_mime_object_get_header(object, "MIME-Version") != nullptr;
    if (GDateTime* date = g_mime_message_get_date(Message)) {
      // Going through the absolute time honours the offset in the header; the local time is what
      // the writer's DateText expects. Without a date the field stays 0, which the writer takes as
      // none.
      const QDateTime utc = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
      m_.Date = ValueOfDateTime(utc.toLocalTime());
    }
    m_.Priority = Priority(object);
  }

  // X-Priority decides by its first character, so "1 (Highest)" gives mpHighest; "3" or anything
  // unknown falls through to the other two headers. Those are joined, so Importance decides
  // whenever it has text: "normal" and "urgent" make "normalurgent", which gives mpNormal.
  TMessagePriority Priority(GMimeObject* Object) const {
    const QString level = RawHeader(Object, "X-Priority");
    if (!level.isEmpty()) {
      switch (level[0].unicode()) {
        case u'1': return TMessagePriority::mpHighest;
        case u'2': return TMessagePriority::mpHigh;
        case u'4': return TMessagePriority::mpLow;
        case u'5': return TMessagePriority::mpLowest;
        default: break;
      }
    }
    const QString importance = (RawHeader(Object, "Importance") + RawHeader(Object, "Priority")).toLower();
    if (importance.startsWith(u"high") || importance.startsWith(u"urgent")) return TMessagePriority::mpHigh;
    if (importance.startsWith(u"low") || importance.startsWith(u"non-urgent")) return TMessagePriority::mpLow;
    return TMessagePriority::mpNormal;
  }

  // Answers the lower-case type without its charset, which travels in CharSet instead. A multipart
  // keeps its "type" parameter, as in multipart/related; type="text/html". Quotes and backslashes
  // are removed from that value so that it can't end the quoted string early.
  static QString MimeType(GMimeObject* Object) {
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    if (type == nullptr) return QStringLiteral("text/plain");
    char* name = g_mime_content_type_get_mime_type(type);
    QString result = FromUtf8(name).toLower();
    g_free(name);
    // Parameters that say what a container holds stay with it.
    const char* inner = g_mime_content_type_get_parameter(type, "type");
    if (result.startsWith(u"multipart/") && inner != nullptr) {
      result += QStringLiteral("; type=\"%1\"").arg(FromUtf8(inner).remove(u'"').remove(u'\\'));
    }
    return result;
  }

  // A new file of the parts folder holding Bytes.
  QString StoreFile(const QByteArray& Bytes) {
    if (files_ == 0) QDir().mkpath(folder_);
    for (;;) {
      const QString name = folder_ + QStringLiteral("part%1.dat").arg(++files_);
      QFile file(name);
      // NewOnly refuses an existing name, so no older file is overwritten and the next number is
      // tried: with part1.dat present, the first file is part2.dat. A failure without such a file
      // is a real error and must raise, or the loop would not end.
      if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFile::exists(name)) continue;
        throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(name));
      }
      // The flush brings out errors that buffering would hide. The incomplete file is removed
      // before raising.
      if (file.write(Bytes) != Bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(name);
        throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(name));
      }
      return name;
    }
  }

  // The entity as MIME text with CR LF line ends.
  static QByteArray ObjectText(GMimeObject* Object) {
    TGObject<GMimeStream> stream(g_mime_stream_mem_new());
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(Object, options, stream.get());
    g_mime_format_options_free(options);
    return StreamBytes(stream.get());
  }

  // Writing the wrapper undoes the transfer encoding, so the result is the content's own octets,
  // still in the part's charset.
  static QByteArray PartContent(GMimePart* Part) {
    GMimeDataWrapper* content = g_mime_part_get_content(Part);
    if (content == nullptr) return {};
    TGObject<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return StreamBytes(stream.get());
  }

  void AddFilePart(GMimeObject* Object, int Parent, const QString& Type, const QByteArray& Content) {
    TMimePart part;
    part.Kind = TStoredPartKind::Attachment;
    part.ParentPart = Parent;
    part.ContentType = Type;
    if (GMIME_IS_PART(Object)) part.FileName = FromUtf8(g_mime_part_get_filename(GMIME_PART(Object)));
    if (part.FileName.isEmpty()) {
      part.FileName = FromUtf8(g_mime_object_get_content_disposition_parameter(Object, "filename"));
    }
    if (part.FileName.isEmpty()) {
      GMimeContentType* type = g_mime_object_get_content_type(Object);
      if (type != nullptr) part.FileName = FromUtf8(g_mime_content_type_get_parameter(type, "name"));
    }
    if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(Object)) {
      part.Disposition = FromUtf8(g_mime_content_disposition_get_disposition(disposition)).toLower();
    }
    part.ContentID = RawHeader(Object, "Content-ID");
    part.ContentLocation = RawHeader(Object, "Content-Location");
    // Storing comes before the append, so if it raises, the list holds no part without its file.
    part.StoredFile = StoreFile(Content);
    m_.Parts.append(part);
  }

  void Walk(GMimeObject* Object, int Parent, int Depth, bool Root) {
    const QString type = MimeType(Object);
    // Bounds the recursion: the root is at depth 0, and an entity at depth 40 is stored whole, its
    // headers included, instead of being opened.
    if (Depth >= kMaxMimeDepth) {
      AddFilePart(Object, Parent, QStringLiteral("application/octet-stream"), ObjectText(Object));
      return;
    }
    if (GMIME_IS_MULTIPART(Object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(Object);
      int parent = -1;
      if (Root) {
        m_.ContentType = type;
      } else {
        TMimePart container;
        container.ContentType = type;
        container.ParentPart = Parent;
        m_.Parts.append(container);
        // Appending the container before walking its children gives the index they refer to and
        // keeps parents ahead of children, which the writer needs to accept a parent.
        parent = static_cast<int>(m_.Parts.size()) - 1;
      }
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i), parent, Depth + 1, false);
      return;
    }
    if (GMIME_IS_MESSAGE_PART(Object)) {
      // An enclosed message is not walked; its MIME text is kept in one piece. As the root's body
      // it becomes one character per octet, which the writer turns back with toLatin1.
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Object));
      const QByteArray content = inner ? ObjectText(GMIME_OBJECT(inner)) : QByteArray();
      if (Root) {
        m_.ContentType = type;
        m_.Body = SplitTextLines(QString::fromLatin1(content));
      } else {
        AddFilePart(Object, Parent, type, content);
      }
      return;
    }
    if (!GMIME_IS_PART(Object)) return;
    GMimePart* part = GMIME_PART(Object);
    QString disposition;
    if (GMimeContentDisposition* value = g_mime_object_get_content_disposition(Object)) {
      disposition = FromUtf8(g_mime_content_disposition_get_disposition(value)).toLower();
    }
    const bool named = g_mime_part_get_filename(part) != nullptr;
    const bool text = type.startsWith(u"text/") && !named && disposition != u"attachment";
    const QByteArray content = PartContent(part);
    if (Root) m_.ContentType = type;
    // A message that is a single file comes here too: ContentType takes the file's type, and Parts
    // gets one entry with parent -1.
    if (!text) {
      AddFilePart(Object, Parent, type, content);
      return;
    }
    GMimeContentType* contentType = g_mime_object_get_content_type(Object);
    const char* charsetName = contentType ? g_mime_content_type_get_parameter(contentType, "charset") : nullptr;
    const QByteArray charset = charsetName ? QByteArray(charsetName).trimmed() : QByteArray();
    const QStringList lines = SplitTextLines(DecodeBodyText(TextCharset(charset, content), content));
    if (Root) {
      // The label is kept as given, empty when there was none, even if the decoding had to guess a
      // charset.
      m_.CharSet = charset;
      m_.Body = lines;
      return;
    }
    TMimePart textPart;
    textPart.ContentType = type;
    textPart.CharSet = charset;
    textPart.Lines = lines;
    textPart.ParentPart = Parent;
    m_.Parts.append(textPart);
  }

  const QByteArray& text_;
  QString folder_;
  TMimeMessage& m_;
  QByteArray charset_;
  QList<QByteArray> fallbacks_;
  std::vector<const char*> fallbackNames_;
  GMimeParserOptions* options_;
  int files_ = 0;
};

}  // namespace

void ReadMimeMessage(const QByteArray& Text, const QString& PartsFolder, TMimeMessage& Message, bool HeadersOnly) {
  // Must come before TReader, whose constructor already calls GMime.
  EnsureGMime();
  QString folder = PartsFolder;
  if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
  TReader(Text, folder, Message).Read(HeadersOnly);
}

}  // namespace vl
