/*
 * Writes a TMimeMessage as 7-bit MIME text into a device or a byte array. TWriter's constructor
 * turns the parent numbers of the flat part list into child lists; Write then puts out the headers
 * and after them either a single entity or a multipart, descending into containers by recursion.
 * The transfer encoding of a text is chosen from its encoded octets. All output goes through Put,
 * which raises on a failed write, so the device may be left with the beginning of a message.
 */
#include "mail/engine/mime_writer.h"

#include <optional>
#include <vector>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

#include <gmime/gmime.h>

#include "foundation/date_time_value.h"
#include "foundation/named_charset.h"
#include "foundation/vl_types.h"
#include "mail/engine/gmime_support.h"
#include "mail/engine/mime_header_words.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

constexpr qsizetype kMaxLine = 998;
constexpr qsizetype kQuotedLine = 76;

// A content type read from its text: the lower-case type and the parameters
// but the charset and the boundary.
struct TContentType {
  QByteArray MimeType;
  TMimeParameters Parameters;
};

// An RFC 2045 token: printable ASCII but blanks and tspecials.
bool IsToken(const QByteArray& Text) {
  if (Text.isEmpty()) return false;
  for (char ch : Text) {
    // Octets from 0x80 up are refused whether char is signed or not: as negative values they fail
    // the first test, as positive ones the second.
    if (ch <= 0x20 || ch >= 0x7F || QByteArray("()<>@,;:\\\"/[]?=").contains(ch)) return false;
  }
  return true;
}

// Reads a content type so that it can be written again. Blank text gives Default, and so does a
// type whose halves are not both tokens, though its parameters are still kept. Charset and
// boundary are dropped because the writer sets its own: multipart/related; type="text/html";
// boundary=x keeps only the type parameter.
TContentType ParseContentType(const QString& Text, const QByteArray& Default) {
  EnsureGMime();
  QString unfolded = Text;
  unfolded.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
  TContentType type{Default, {}};
  if (unfolded.trimmed().isEmpty()) return type;
  GMimeContentType* parsed = g_mime_content_type_parse(nullptr, unfolded.toUtf8().constData());
  if (parsed == nullptr) return type;
  char* mimeType = g_mime_content_type_get_mime_type(parsed);
  const QByteArray name = QByteArray(mimeType).toLower();
  g_free(mimeType);
  const qsizetype slash = name.indexOf('/');
  if (slash > 0 && IsToken(name.left(slash)) && IsToken(name.mid(slash + 1))) type.MimeType = name;
  GMimeParamList* parameters = g_mime_content_type_get_parameters(parsed);
  for (int i = 0; i < g_mime_param_list_length(parameters); ++i) {
    GMimeParam* parameter = g_mime_param_list_get_parameter_at(parameters, i);
    const QByteArray key = QByteArray(g_mime_param_get_name(parameter)).toLower();
    if (key == "charset" || key == "boundary" || !IsToken(key)) continue;
    const char* value = g_mime_param_get_value(parameter);
    type.Parameters.append({key, QString::fromUtf8(value ? value : "")});
  }
  g_object_unref(parsed);
  return type;
}

bool IsSevenBit(const QByteArray& Bytes) {
  for (char ch : Bytes) {
    if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\0') return false;
  }
  return true;
}

// CR LF lines of at most 998 octets, 7-bit, no lone CR or LF.
bool IsSevenBitText(const QByteArray& Bytes) {
  if (!IsSevenBit(Bytes)) return false;
  // Index of the current line's first octet, so the differences below are lengths without CR LF:
  // 998 passes, 999 fails. The last line needs no CR LF, and empty content passes.
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < Bytes.size(); ++i) {
    if (Bytes[i] == '\r') {
      if (i + 1 >= Bytes.size() || Bytes[i + 1] != '\n') return false;
      if (i - lineStart > kMaxLine) return false;
      ++i;
      lineStart = i + 1;
    } else if (Bytes[i] == '\n') {
      return false;
    }
  }
  return Bytes.size() - lineStart <= kMaxLine;
}

QByteArray QuotedPrintable(const QByteArray& Text) {
  static const char kHex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(Text.size() * 3 / 2);
  const QList<QByteArray> lines = Text.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QByteArray line = lines[n];
    if (line.endsWith('\r')) line.chop(1);
    qsizetype width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      QByteArray piece;
      // A blank or tab stands for itself only inside a line; at the end it becomes =20 or =09,
      // because trailing blanks may be stripped on the way.
      if ((byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !last)) {
        piece = QByteArray(1, static_cast<char>(byte));
      } else {
        piece = QByteArray("=") + kHex[byte >> 4] + kHex[byte & 15];
      }
      // One column is held back for the "=" of a soft break. At width 73 a three-character escape
      // would reach 76, over the 75 allowed, so the line is closed and the escape moves whole to
      // the next one.
      if (width + piece.size() > kQuotedLine - 1) {
        out += "=\r\n";
        width = 0;
      }
      out += piece;
      width += piece.size();
    }
    if (n + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

// The C locale keeps day and month names English. The sign is taken apart from the digits: an
// offset of -210 minutes has magnitude 210, 210 / 60 = 3 and 210 % 60 = 30, hence "-0330". An
// invalid value gives an empty result, and the caller then leaves the header out.
QByteArray DateText(double Value) {
  const QDateTime local = DateTimeOfValue(Value, Qt::LocalTime);
  if (!local.isValid()) return {};
  const int offset = local.offsetFromUtc() / 60;
  const int magnitude = offset < 0 ? -offset : offset;
  return QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy hh:mm:ss ")).toLatin1() +
         (offset < 0 ? '-' : '+') + QByteArray::number(magnitude / 60).rightJustified(2, '0') +
         QByteArray::number(magnitude % 60).rightJustified(2, '0');
}

// Twelve random octets give 24 hex digits, 31 characters with the prefix, within the 70 that MIME
// allows. "=_" can't occur in quoted-printable or base64 output; for 7bit content uniqueness rests
// on the randomness, as contents are not searched for the boundary.
QByteArray NewBoundary() {
  QByteArray random(12, '\0');
  for (char& ch : random) ch = static_cast<char>(QRandomGenerator::system()->bounded(256));
  return "=_Part_" + random.toHex();
}

// Extra headers of these names are skipped, since the writer makes such lines from the fields and
// the content, and a second copy could contradict them. Having "bcc" here also keeps an extra Bcc
// header out when WithBcc is off.
bool IsStandardHeader(const QString& Name) {
  static const char* const kNames[] = {
      "from", "sender", "reply-to", "to", "cc", "bcc", "newsgroups", "subject", "date", "message-id",
      "in-reply-to", "references", "disposition-notification-to", "x-priority", "importance", "mime-version",
      "content-type", "content-transfer-encoding", "content-disposition", "content-id", "content-location"};
  for (const char* name : kNames) {
    if (Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// A blank, a colon or a line break in a name would break the header line. Passing this test also
// makes the later toLatin1 lossless.
bool IsHeaderName(const QString& Name) {
  if (Name.isEmpty()) return false;
  for (QChar ch : Name) {
    if (ch.unicode() <= 0x20 || ch.unicode() > 0x7E || ch == u':') return false;
  }
  return true;
}

class TWriter {
 public:
  // A parent counts only when it is a container earlier in the list; otherwise the part joins the
  // message's own children. Asking for an earlier index rules out cycles, so the recursion ends.
  // With part 0 a container, part 1 its child and part 2 at parent -1, children_[0] is {0, 2} and
  // children_[1] is {1}.
  TWriter(const TMimeMessage& Message, QIODevice& Output, const TMimeWriteOptions& Options)
      : m_(Message), out_(Output), options_(Options), children_(static_cast<std::size_t>(Message.Parts.size()) + 1) {
    for (int i = 0; i < Message.Parts.size(); ++i) {
      const int parent = Message.Parts[i].ParentPart;
      const bool valid = parent >= 0 && parent < i && Message.Parts[parent].IsContainer();
      children_[valid ? static_cast<std::size_t>(parent) + 1 : 0].push_back(i);
    }
  }

  void Write() {
    WriteHeaders();
    Put("MIME-Version: 1.0\r\n");
    const bool hasBody = !m_.Body.join(QString()).trimmed().isEmpty();
    if (m_.Parts.isEmpty()) {
      WriteSinglePart();
      return;
    }
    TContentType type = ParseContentType(m_.ContentType, "multipart/mixed");
    // Parts need a multipart around them. A message read as one lone file has that file's type
    // here and becomes multipart/mixed.
    if (!type.MimeType.startsWith("multipart/")) type = {"multipart/mixed", {}};
    std::vector<int> top = children_[0];
    if (hasBody) top.insert(top.begin(), kMessageBody);
    WriteMultipart(type, top);
  }

 private:
  // Stands for m_.Body in a child list; part indexes start at 0, so the two can't clash.
  static constexpr int kMessageBody = -1;

  void Put(const QByteArray& Bytes) {
    if (out_.write(Bytes) != Bytes.size()) throw EVelmoError(QStringLiteral("Nie można zapisać wiadomości."));
  }

  void WriteHeaders() {
    const QByteArray charset = options_.HeaderCharset.isEmpty() ? m_.CharSet : options_.HeaderCharset;
    // AddressHeader answers empty text for a list without mailboxes and Put then writes nothing,
    // so the address lines need no test of their own.
    Put(AddressHeader("From", m_.From, charset));
    Put(AddressHeader("Sender", m_.Sender, charset));
    Put(AddressHeader("Reply-To", m_.ReplyTo, charset));
    Put(AddressHeader("To", m_.Recipients, charset));
    Put(AddressHeader("Cc", m_.CCList, charset));
    if (options_.WithBcc) Put(AddressHeader("Bcc", m_.BCCList, charset));
    if (!m_.NewsGroups.trimmed().isEmpty()) Put(TokenHeader("Newsgroups", m_.NewsGroups));
    Put(TextHeader("Subject", m_.Subject, charset));
    if (m_.Date > 0) {
      const QByteArray date = DateText(m_.Date);
      if (!date.isEmpty()) Put("Date: " + date + "\r\n");
    }
    // The extra headers are a second source for this and for In-Reply-To, because the loop below
    // skips both names.
    const QString messageId = m_.MsgId.isEmpty() ? m_.ExtraHeader(QStringLiteral("Message-ID")) : m_.MsgId;
    if (!messageId.trimmed().isEmpty()) Put(TokenHeader("Message-ID", messageId));
    const QString inReplyTo = m_.InReplyTo.isEmpty() ? m_.ExtraHeader(QStringLiteral("In-Reply-To")) : m_.InReplyTo;
    if (!inReplyTo.trimmed().isEmpty()) Put(TokenHeader("In-Reply-To", inReplyTo));
    if (!m_.References.trimmed().isEmpty()) Put(TokenHeader("References", m_.References));
    Put(AddressHeader("Disposition-Notification-To", m_.ReceiptRecipient, charset));
    switch (m_.Priority) {
      case TMessagePriority::mpHighest: Put("X-Priority: 1\r\nImportance: high\r\n"); break;
      case TMessagePriority::mpHigh: Put("X-Priority: 2\r\nImportance: high\r\n"); break;
      case TMessagePriority::mpLow: Put("X-Priority: 4\r\nImportance: low\r\n"); break;
      case TMessagePriority::mpLowest: Put("X-Priority: 5\r\nImportance: low\r\n"); break;
      case TMessagePriority::mpNormal: break;
    }
    for (const TMimeHeader& header : m_.ExtraHeaders) {
      if (!IsHeaderName(header.Name) || IsStandardHeader(header.Name)) continue;
      Put(TextHeader(header.Name.toLatin1(), header.Value, charset));
    }
  }

  // The text's bytes in the charset chosen for it, lines joined by CR LF.
  static QByteArray EncodeText(const QStringList& Lines, const QByteArray& Charset) {
    // Joining and splitting again also divides entries that hold line breaks themselves, so each
    // break comes out as CR LF. Charset should be CharsetFor's answer for the same text, as the
    // header's label is written from it.
    const QString text = SplitTextLines(Lines.join(u'\n')).join(QStringLiteral("\r\n"));
    if (Charset == "utf-8") return text.toUtf8();
    const std::optional<NamedCharset> codec = NamedCharset::Find(Charset);
    try {
      return codec ? codec->Encode(text) : text.toUtf8();
    } catch (const ECharsetError&) {
      return text.toUtf8();
    }
  }

  void WriteTextEntity(const TContentType& Type, const QStringList& Lines, const QByteArray& Label) {
    const QByteArray charset = CharsetFor(Label.isEmpty() ? m_.CharSet : Label, Lines.join(u'\n'));
    TMimeParameters parameters = Type.Parameters;
    const bool isText = Type.MimeType.startsWith("text/");
    if (isText) parameters.prepend({"charset", QString::fromLatin1(charset)});
    const QByteArray bytes = EncodeText(Lines, charset);
    Put(ParameterHeader("Content-Type", Type.MimeType, parameters));
    // The octets decide, not the charset's name: plain ASCII with a line of 999 also needs
    // quoted-printable. The CR LF put after the content makes the next boundary start a line; MIME
    // counts it as part of that boundary, not of the content.
    if (IsSevenBitText(bytes)) {
      Put("Content-Transfer-Encoding: 7bit\r\n\r\n" + bytes + "\r\n");
    } else if (isText) {
      Put("Content-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(bytes) + "\r\n");
    } else {
      Put("Content-Transfer-Encoding: base64\r\n\r\n");
      WriteBase64(bytes);
    }
  }

  void WriteSinglePart() {
    TContentType type = ParseContentType(m_.ContentType, "text/plain");
    if (type.MimeType.startsWith("multipart/")) type = {"text/plain", {}};
    if (type.MimeType == "message/rfc822") {
      // The body holds the message's octets, one character each.
      const QString text = m_.Body.join(QStringLiteral("\r\n"));
      // Up to U+00FF a character is one octet, as the reader stored it. A body with a higher
      // character was not made that way and goes out as UTF-8.
      bool latin1 = true;
      for (QChar ch : text) latin1 = latin1 && ch.unicode() <= 0xFF;
      WriteContent(type, {}, latin1 ? text.toLatin1() : text.toUtf8());
      return;
    }
    WriteTextEntity(type, m_.Body, m_.CharSet);
  }

  void WriteBase64(const QByteArray& Bytes) {
    // 57 octets are 19 groups of three, so 76 characters. Padding can appear only on the last
    // line: 100 octets give lines of 76 and 60.
    for (qsizetype i = 0; i < Bytes.size(); i += 57) Put(Bytes.mid(i, 57).toBase64() + "\r\n");
  }

  // Content of a file or a message part, headers first.
  void WriteContent(const TContentType& Type, const QByteArray& Headers, const QByteArray& Content) {
    Put(ParameterHeader("Content-Type", Type.MimeType, Type.Parameters));
    Put(Headers);
    // An enclosed message stays readable when its octets allow; other content goes as base64,
    // which preserves it octet for octet, line ends included.
    if (Type.MimeType == "message/rfc822" && IsSevenBitText(Content)) {
      Put("Content-Transfer-Encoding: 7bit\r\n\r\n" + Content + "\r\n");
    } else {
      Put("Content-Transfer-Encoding: base64\r\n\r\n");
      WriteBase64(Content);
    }
  }

  void WriteFilePart(const TMimePart& Part) {
    TContentType type = ParseContentType(Part.ContentType, "application/octet-stream");
    if (type.MimeType.startsWith("multipart/") || !type.MimeType.contains('/')) type = {"application/octet-stream", {}};
    QByteArray headers;
    if (!Part.FileName.isEmpty()) {
      bool named = false;
      // ParseContentType lower-cased the keys, so this also finds "Name". A name already in the
      // type is kept, while filename below comes from FileName.
      for (const auto& parameter : type.Parameters) named = named || parameter.first == "name";
      if (!named) type.Parameters.append({"name", Part.FileName});
    }
    const QString disposition = Part.Disposition.trimmed().toLower();
    TMimeParameters dispositionParameters;
    if (!Part.FileName.isEmpty()) dispositionParameters.append({"filename", Part.FileName});
    headers += ParameterHeader("Content-Disposition", disposition == u"inline" ? "inline" : "attachment",
                               dispositionParameters);
    if (!Part.ContentID.trimmed().isEmpty()) {
      QString id = Part.ContentID.trimmed();
      if (!id.startsWith(u'<')) id = u'<' + id + u'>';
      headers += TokenHeader("Content-ID", id);
    }
    if (!Part.ContentLocation.trimmed().isEmpty()) {
      headers += TextHeader("Content-Location", Part.ContentLocation.trimmed(), "utf-8");
    }
    QByteArray content;
    // A part with no stored file, or whose file is gone, is still written, with empty content. A
    // file that exists but can't be read raises.
    if (!Part.StoredFile.isEmpty() && QFile::exists(Part.StoredFile)) {
      QFile file(Part.StoredFile);
      if (!file.open(QIODevice::ReadOnly)) {
        throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1.").arg(Part.StoredFile));
      }
      content = file.readAll();
      if (file.error() != QFileDevice::NoError) {
        throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1.").arg(Part.StoredFile));
      }
    }
    WriteContent(type, headers, content);
  }

  // Puts each child behind a boundary line and closes with the final one. A child's output has to
  // end in CR LF, or the next "--" would not begin a line. Nested containers come through here
  // again and get boundaries of their own.
  void WriteMultipart(const TContentType& Type, const std::vector<int>& Children) {
    const QByteArray boundary = NewBoundary();
    TMimeParameters parameters = Type.Parameters;
    parameters.append({"boundary", QString::fromLatin1(boundary)});
    Put(ParameterHeader("Content-Type", Type.MimeType, parameters));
    Put("\r\n");
    // MIME wants at least one part in a multipart, so a container without children gets an empty
    // text part.
    if (Children.empty()) {
      Put("--" + boundary + "\r\n");
      WriteTextEntity({"text/plain", {}}, {}, m_.CharSet);
    }
    for (int child : Children) {
      Put("--" + boundary + "\r\n");
      WritePart(child);
    }
    Put("--" + boundary + "--\r\n");
  }

  // Kind is tested before IsContainer, which looks at the content type alone. For a container only
  // its children are written, not its Lines.
  void WritePart(int Index) {
    if (Index == kMessageBody) {
      WriteTextEntity({"text/plain", {}}, m_.Body, m_.CharSet);
      return;
    }
    const TMimePart& part = m_.Parts[Index];
    if (part.Kind == TStoredPartKind::Attachment) {
      WriteFilePart(part);
    } else if (part.IsContainer()) {
      WriteMultipart(ParseContentType(part.ContentType, "multipart/mixed"), children_[static_cast<std::size_t>(Index) + 1]);
    } else {
      WriteTextEntity(ParseContentType(part.ContentType, "text/plain"), part.Lines, part.CharSet);
    }
  }

  const TMimeMessage& m_;
  QIODevice& out_;
  TMimeWriteOptions options_;
  std::vector<std::vector<int>> children_;  // [0]: the message's own, [i + 1]: part i's
};

}  // namespace

void WriteMimeMessage(const TMimeMessage& Message, QIODevice& Output, const TMimeWriteOptions& Options) {
  TWriter(Message, Output, Options).Write();
}

QByteArray MimeMessageText(const TMimeMessage& Message, const TMimeWriteOptions& Options) {
  QByteArray text;
  QBuffer buffer(&text);
  buffer.open(QIODevice::WriteOnly);
  WriteMimeMessage(Message, buffer, Options);
  return text;
}

}  // namespace vl
