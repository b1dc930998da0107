/*
 * Holds one mail message as Unicode in m_ and converts to or from bytes in CharSet only at the
 * accessors. MIME text is parsed into m_ and written back from it, while part contents lie as
 * files below TempFolder. PrepareContent derives what is displayed: it settles the content type
 * and charset, builds the body from the text parts, then names the parts. Those steps build on
 * each other through m_, IsAlternative_ and BodyText, so their order matters.
 */
#include "mail/engine/id_db_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "foundation/file_routines.h"
#include "foundation/vl_types.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/html_text_conversion.h"
#include "mail/engine/mime_reader.h"
#include "mail/engine/mime_writer.h"
#include "mail/engine/part_file_names.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

// Parsed parts' contents: ':' never survives in a part name.
const QString kPartsFolderName = QStringLiteral(":parts/");
// Names are cut here first, so that a number added for uniqueness still fits.
constexpr int kNameRoomForNumber = 12;

// Drops parameters and case, so "Text/HTML; charset=x" becomes "text/html"; an empty type stays
// empty and callers choose the default.
QString BaseType(const QString& ContentType) {
  const QString base = ContentType.section(u';', 0, 0).trimmed().toLower();
  return base;
}

// Tells FindPartReference whether an id found in the HTML goes on beyond the searched one.
bool IsIdChar(QChar Ch) {
  return Ch.isLetterOrNumber() || QStringLiteral("!#$%&*+-/=?^_`{|}~.@'").contains(Ch);
}

// Counts the bytes written to it.
class TCountingDevice : public QIODevice {
 public:
  std::int64_t Count = 0;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Reports the full Size as written so that the writer carries on, although the bytes are
  // dropped.
  qint64 writeData(const char*, qint64 Size) override {
    Count += Size;
    return Size;
  }
};

// QSaveFile writes to a temporary file and replaces FileName only in commit, so an error thrown by
// Write or a failed commit leaves an existing file as it was.
void WriteFileAtomically(const QString& FileName, const std::function<void(QIODevice&)>& Write) {
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly)) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(FileName));
  Write(file);
  if (!file.commit()) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(FileName));
}

}  // namespace

TIdDBMessage::TIdDBMessage() {
  const QString folder = CreateUniqueTempDir(QStringLiteral("TMP"));
  if (folder.isEmpty()) throw EVelmoError(QStringLiteral("Nie można utworzyć folderu tymczasowego."));
  SetTempFolder(folder);
}

TIdDBMessage::~TIdDBMessage() {
  DeleteDirectoryFiles(TempFolder(), true);
  // rmdir removes only an empty folder, so the contents have to be deleted first.
  QDir().rmdir(TempFolder());
}

// The name is appended without a separator, so TempFolder has to end with one.
QString TIdDBMessage::PartsFolder() const { return TempFolder() + kPartsFolderName; }

// ---- the byte face: texts in CharSet ----

QByteArray TIdDBMessage::Bytes(const QString& Text) const { return EncodeBodyPlain(m_.CharSet, Text); }
QString TIdDBMessage::Text(const QByteArray& Bytes) const { return DecodeBodyText(m_.CharSet, Bytes); }

QByteArray TIdDBMessage::From() const { return Bytes(m_.From); }
// The parameter hides the method Text, hence this->; the same holds in the setters below.
void TIdDBMessage::SetFrom(const QByteArray& Text) { m_.From = this->Text(Text); }
QByteArray TIdDBMessage::Sender() const { return Bytes(m_.Sender); }
void TIdDBMessage::SetSender(const QByteArray& Text) { m_.Sender = this->Text(Text); }
QByteArray TIdDBMessage::ReplyTo() const { return Bytes(m_.ReplyTo); }
void TIdDBMessage::SetReplyTo(const QByteArray& Text) { m_.ReplyTo = this->Text(Text); }
QByteArray TIdDBMessage::Recipients() const { return Bytes(m_.Recipients); }
void TIdDBMessage::SetRecipients(const QByteArray& Text) { m_.Recipients = this->Text(Text); }
QByteArray TIdDBMessage::CCList() const { return Bytes(m_.CCList); }
void TIdDBMessage::SetCCList(const QByteArray& Text) { m_.CCList = this->Text(Text); }
QByteArray TIdDBMessage::BCCList() const { return Bytes(m_.BCCList); }
void TIdDBMessage::SetBCCList(const QByteArray& Text) { m_.BCCList = this->Text(Text); }
QByteArray TIdDBMessage::Subject() const { return Bytes(m_.Subject); }
void TIdDBMessage::SetSubject(const QByteArray& Text) { m_.Subject = this->Text(Text); }

QList<QByteArray> TIdDBMessage::Body() const {
  QList<QByteArray> lines;
  for (const QString& line : m_.Body) lines.append(Bytes(line));
  return lines;
}

// Lines are decoded with the present CharSet, so SetCharSet has to come before this and the other
// text setters when the bytes are in a new charset.
void TIdDBMessage::SetBody(const QList<QByteArray>& Lines) {
  m_.Body.clear();
  for (const QByteArray& line : Lines) m_.Body.append(Text(line));
}

QByteArray TIdDBMessage::ContentType() const { return m_.ContentType.toUtf8(); }
void TIdDBMessage::SetContentType(const QByteArray& Value) { m_.ContentType = QString::fromUtf8(Value); }
QByteArray TIdDBMessage::CharSet() const { return m_.CharSet; }
// Changes only the label: texts already held are Unicode and are not converted, but the accessors
// use the new charset from now on.
void TIdDBMessage::SetCharSet(const QByteArray& Value) { m_.CharSet = Value; }
bool TIdDBMessage::IsEncoded() const { return m_.IsEncoded; }
void TIdDBMessage::SetIsEncoded(bool Value) { m_.IsEncoded = Value; }

// ---- parts ----

int TIdDBMessage::PartCount() const { return static_cast<int>(m_.Parts.size()); }
TStoredPartKind TIdDBMessage::PartKind(int Index) const { return m_.Parts.at(Index).Kind; }

// A text part counts even when it has no lines, unless it is a container; a file part counts only
// while its stored file exists.
bool TIdDBMessage::PartHasData(int Index) const {
  const TMimePart& part = m_.Parts.at(Index);
  if (part.Kind == TStoredPartKind::Text) return !part.IsContainer();
  return !part.StoredFile.isEmpty() && QFileInfo(part.StoredFile).isFile();
}

// Text parts are written as UTF-8 with CR LF between lines, whatever their CharSet label. The
// source is read completely before the target is replaced. Index must be below PartCount.
void TIdDBMessage::SavePartToFile(int Index, const QString& FileName) const {
  const TMimePart& part = m_.Parts.at(Index);
  QByteArray content;
  if (part.Kind == TStoredPartKind::Text) {
    content = part.Lines.join(QStringLiteral("\r\n")).toUtf8();
  } else {
    QFile source(part.StoredFile);
    if (!source.open(QIODevice::ReadOnly)) {
      throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1.").arg(part.StoredFile));
    }
    content = source.readAll();
  }
  WriteFileAtomically(FileName, [&](QIODevice& file) {
    if (file.write(content) != content.size()) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(FileName));
  });
}

// Records the path only and neither opens nor copies the file, so it must stay in place until the
// message is written. The part goes to the end, so existing indexes stay valid, but references
// into m_.Parts may not.
int TIdDBMessage::AddAttachment(const QString& StoredFile, const QString& FileName, const QString& ContentType,
                                int ParentPart) {
  TMimePart part;
  part.Kind = TStoredPartKind::Attachment;
  part.StoredFile = StoredFile;
  part.FileName = FileName;
  part.ContentType = ContentType;
  part.ParentPart = ParentPart;
  m_.Parts.append(part);
  return static_cast<int>(m_.Parts.size()) - 1;
}

int TIdDBMessage::AddTextPart(const QString& ContentType, const QStringList& Lines, const QByteArray& CharSet,
                              int ParentPart) {
  TMimePart part;
  part.ContentType = ContentType;
  part.Lines = Lines;
  part.CharSet = CharSet;
  part.ParentPart = ParentPart;
  m_.Parts.append(part);
  return static_cast<int>(m_.Parts.size()) - 1;
}

// ---- reading and writing MIME ----

void TIdDBMessage::LoadFromText(const QByteArray& Text, bool HeadersOnly) {
  // The contents of the message read before belong to no part any more.
  DeleteDirectoryFiles(PartsFolder(), false);
  // Has to follow the deletion above, which would otherwise remove the contents stored by this
  // very read.
  ReadMimeMessage(Text, PartsFolder(), m_, HeadersOnly);
}

QByteArray TIdDBMessage::MimeText(bool WithBcc) const {
  TMimeWriteOptions options;
  options.WithBcc = WithBcc;
  if (OnInitializeISO) {
    // The hook works on a copy, so it can choose another charset for the headers while m_.CharSet
    // stays as it is.
    QByteArray charset = m_.CharSet;
    OnInitializeISO(charset);
    options.HeaderCharset = charset;
  }
  return MimeMessageText(m_, options);
}

void TIdDBMessage::LoadFromFile(const QString& FileName, bool HeadersOnly) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) throw EVelmoError(QStringLiteral("Nie można odczytać pliku %1.").arg(FileName));
  LoadFromText(file.readAll(), HeadersOnly);
}

void TIdDBMessage::SaveToFile(const QString& FileName) {
  // The text is complete before the file is opened, and it includes Bcc, which MimeText leaves out
  // by default.
  const QByteArray text = MimeText(true);
  WriteFileAtomically(FileName, [&](QIODevice& file) {
    if (file.write(text) != text.size()) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(FileName));
  });
}

// Runs the MIME writer against a device that only counts, so the size includes encoding and
// headers without the output being collected.
std::int64_t TIdDBMessage::CalcSize() {
  TCountingDevice counter;
  counter.open(QIODevice::WriteOnly);
  TMimeWriteOptions options;
  WriteMimeMessage(m_, counter, options);
  return counter.Count;
}

// Relabels the message and its text parts; the Unicode lines are untouched and file parts keep
// their label.
void TIdDBMessage::SetISOCharset() {
  m_.CharSet = "iso-8859-2";
  for (TMimePart& part : m_.Parts) {
    if (part.Kind == TStoredPartKind::Text) part.CharSet = "iso-8859-2";
  }
}

// ---- the content ----

QByteArray TIdDBMessage::GetBaseContentType() {
  const QLatin1String alternative("multipart/alternative");
  // Besides answering the base type this refreshes IsAlternative_, which ExtractBody reads.
  // Containers are parts of kind Text too, so a multipart/alternative nested inside another
  // multipart is found by the loop.
  IsAlternative_ = m_.ContentType.contains(alternative, Qt::CaseInsensitive);
  for (const TMimePart& part : m_.Parts) {
    if (part.Kind == TStoredPartKind::Text && part.ContentType.contains(alternative, Qt::CaseInsensitive)) {
      IsAlternative_ = true;
    }
  }
  QString base = BaseType(m_.ContentType);
  if (base.isEmpty()) base = QStringLiteral("text/plain");
  KnownContentType_ = false;
  for (const char* family : {"text", "image", "audio", "video", "application", "multipart", "message/rfc822"}) {
    KnownContentType_ = KnownContentType_ || base.startsWith(QLatin1String(family));
  }
  return base.toUtf8();
}

// The first text part with a charset other than us-ascii decides, then the message's own label,
// then the charset parameter of the content type, and last "iso-8859-2". Part labels may change on
// the way.
QByteArray TIdDBMessage::DetectCharset() {
  if (m_.CharSet.compare("utf8", Qt::CaseInsensitive) == 0) m_.CharSet = "utf-8";
  for (TMimePart& part : m_.Parts) {
    if (part.Kind != TStoredPartKind::Text) continue;
    const QByteArray charset = part.CharSet.trimmed().toLower();
    // With a "utf-8" message, a part labelled "iso-8859-2" or not at all is relabelled and the
    // search goes on, so such a part can't pull the whole message back to a narrower charset.
    if (charset != "utf-8" && m_.CharSet == "utf-8") {
      // The text is Unicode already: only its label changes.
      part.CharSet = "utf-8";
      continue;
    }
    if (!charset.isEmpty() && charset != "us-ascii") return charset;
  }
  if (!m_.CharSet.isEmpty()) return m_.CharSet.toLower();
  const QString type = m_.ContentType.toLower();
  const qsizetype at = type.indexOf(QLatin1String("charset="));
  if (at >= 0) {
    // Skips the 8 characters of "charset=" and stops at the next ';', so `charset="iso-8859-2";
    // format=flowed` gives iso-8859-2 without its quotes.
    QString value = type.mid(at + 8).section(u';', 0, 0).trimmed();
    value.remove(u'"');
    if (!value.isEmpty()) return value.toLatin1();
  }
  return "iso-8859-2";
}

// HTMLText must be in CharSet, as BodyLines is.
QString TIdDBMessage::FindPartReference(int Index, const QByteArray& HTMLText) const {
  return FindPartReference(Index, DecodeBodyText(m_.CharSet, HTMLText));
}

// Answers the id or location by which the HTML refers to the part, or an empty string when it
// doesn't. A file part marked "attachment" is not looked for unless the message is
// multipart/related.
QString TIdDBMessage::FindPartReference(int Index, const QString& HTMLText) const {
  const TMimePart& part = m_.Parts.at(Index);
  if (!m_.ContentType.startsWith(QLatin1String("multipart/related"), Qt::CaseInsensitive) &&
      part.Kind == TStoredPartKind::Attachment &&
      part.Disposition.trimmed().startsWith(QLatin1String("attachment"), Qt::CaseInsensitive)) {
    return {};
  }
  QString id = part.ContentID.trimmed();
  // The header form is "<id>" while the HTML uses the bare id, so the brackets go before the
  // search.
  if (id.size() >= 2 && id.startsWith(u'<') && id.endsWith(u'>')) id = id.mid(1, id.size() - 2);
  if (!id.isEmpty()) {
    // "cid:" + id, not running on into further id characters.
    const QString reference = QStringLiteral("cid:") + id;
    for (qsizetype at = HTMLText.indexOf(reference, 0, Qt::CaseInsensitive); at >= 0;
         at = HTMLText.indexOf(reference, at + 1, Qt::CaseInsensitive)) {
      const qsizetype end = at + reference.size();
      // The search ignores case so that "CID:" is found too, but the id itself must match exactly.
      // For id "img1" the text "cid:img10" is passed over, because '0' continues the id, and the
      // search resumes one character further on.
      if (QStringView(HTMLText).mid(at + 4, id.size()) == id && (end >= HTMLText.size() || !IsIdChar(HTMLText[end]))) {
        return id;
      }
    }
  }
  // The fallback is a plain, case-sensitive search for the location exactly as the header gives
  // it.
  const QString location = part.ContentLocation.trimmed();
  if (!location.isEmpty() && HTMLText.contains(location)) return location;
  return {};
}

// Stores calendar text under the first free name, calendar0.ics, calendar1.ics and so on, and
// answers its path.
QString TIdDBMessage::CalendarFile(const QStringList& Lines) const {
  QDir().mkpath(PartsFolder());
  for (int n = 0;; ++n) {
    const QString name = PartsFolder() + QStringLiteral("calendar%1.ics").arg(n);
    QFile file(name);
    // NewOnly makes opening fail on an existing file, so no earlier calendar is overwritten. Only
    // that failure tries the next number; another one throws, or the loop would never end.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (QFile::exists(name)) continue;
      throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(name));
    }
    const QByteArray bytes = Lines.join(QStringLiteral("\r\n")).toUtf8();
    if (file.write(bytes) != bytes.size()) throw EVelmoError(QStringLiteral("Nie można zapisać pliku %1.").arg(name));
    return name;
  }
}

// Builds the body in one of three ways: from m_.Body when there are no text parts, by joining the
// text parts, or by choosing among alternatives. Format is 0 for plain text, 1 for HTML and 2 for
// HTML that also has another text version.
void TIdDBMessage::ExtractBody() {
  const QString type = QString::fromUtf8(GetBaseContentType());
  QList<int> texts;
  for (int i = 0; i < m_.Parts.size(); ++i) {
    if (m_.Parts[i].Kind == TStoredPartKind::Text) texts.append(i);
  }
  // A part without a type of its own counts as having the message's type.
  auto partType = [&](int Index) {
    const QString own = BaseType(m_.Parts[Index].ContentType);
    return own.isEmpty() ? type : own;
  };
  auto isHtml = [&](int Index) { return partType(Index).contains(QLatin1String("text/html")); };
  QStringList body;
  std::uint8_t format = 0;
  if (texts.isEmpty()) {
    if (type == u"text/html") {
      format = 1;
      body = m_.Body;
    } else if (type == u"text/calendar") {
      if (!m_.Body.join(QString()).isEmpty()) {
        const QString file = CalendarFile(m_.Body);
        // The text now lives in the file part; clearing it keeps a second run from adding the
        // calendar again.
        m_.Body.clear();
        AddAttachment(file, QFileInfo(file).fileName(), QStringLiteral("text/calendar"));
      }
    } else if (type != u"message/rfc822") {
      body = m_.Body;
    }
  } else if (!IsAlternative_) {
    // One HTML part makes the whole body HTML, so this must be known before the first part is
    // joined.
    for (int index : texts) format = isHtml(index) ? 1 : format;
    QString html;
    for (int index : texts) {
      const TMimePart& part = m_.Parts[index];
      const QString own = BaseType(part.ContentType);
      if (isHtml(index)) {
        if (format == 1) html += (html.isEmpty() ? QString() : QStringLiteral("\r\n")) + part.Lines.join(QStringLiteral("\r\n"));
        else body += part.Lines;
      } else if (own.isEmpty() || own == u"text/plain") {
        if (format == 0) {
          body += part.Lines;
        } else {
          // Plain text among HTML parts is converted to a document, and its inner text goes before
          // the "</BODY>" collected so far. While html is still empty there is no such tag, and
          // the whole generated document becomes its start.
          html = InsertHTMLBody(html, PlainTextToHTML(part.Lines.join(QStringLiteral("\r\n"))));
        }
      }
    }
    if (format == 1) body = SplitTextLines(html);
  } else {
    bool anyHtml = false;
    bool anyOther = false;
    for (int index : texts) {
      if (isHtml(index)) {
        anyHtml = true;
      } else if (!m_.Parts[index].IsContainer()) {
        // Containers hold no text of their own, so they don't count as another version.
        anyOther = true;
      }
    }
    if (!anyHtml) {
      if (type == u"text/plain") body += m_.Body;
      for (int index : texts) {
        const QString own = BaseType(m_.Parts[index].ContentType);
        if (own.isEmpty() || own == u"text/plain") body += m_.Parts[index].Lines;
      }
      // With no plain text to show, the lines of all text parts are used rather than an empty
      // body.
      if (body.isEmpty()) {
        for (int index : texts) body += m_.Parts[index].Lines;
      }
    } else {
      // Only the HTML version is displayed; 2 records that a further text part exists beside it.
      format = anyOther ? 2 : 1;
      for (int index : texts) {
        if (isHtml(index)) body += m_.Parts[index].Lines;
      }
    }
  }
  // Runs after the body is assembled, because it empties the parts. Added parts go to the end, so
  // the indexes in texts stay right.
  for (int index : texts) {
    TMimePart& part = m_.Parts[index];
    if (BaseType(part.ContentType) != u"text/calendar" || part.Lines.join(QString()).isEmpty()) continue;
    const QString file = CalendarFile(part.Lines);
    // Must precede AddAttachment: appending to m_.Parts may move the list and leave the reference
    // part dangling.
    part.Lines.clear();
    AddAttachment(file, QFileInfo(file).fileName(), QStringLiteral("text/calendar"));
  }
  BodyFormat = format;
  BodyText = body;
  BodyLines.clear();
  for (const QString& line : body) {
    // Encodes with m_.CharSet, so the charset has to be settled before this method runs; BodyText
    // keeps the Unicode lines.
    BodyLines.append(format == 0 ? EncodeBodyPlain(m_.CharSet, line) : EncodeBodyHtml(m_.CharSet, line));
  }
}

// Makes one entry per part, in part order, so PartFileNames can be indexed like m_.Parts. Parts
// referred to by the body count as related, whatever their kind.
void TIdDBMessage::AssignPartFileNames() {
  const QString html = BodyText.join(QStringLiteral("\r\n"));
  PartFileNames.clear();
  for (int i = 0; i < m_.Parts.size(); ++i) {
    const TMimePart& part = m_.Parts[i];
    const bool related = !FindPartReference(i, html).isEmpty();
    const bool message = part.ContentType.contains(QLatin1String("message/rfc822"), Qt::CaseInsensitive);
    // The fallback name: part 2 gives "2" when related, "2.msg" for an enclosed message and
    // "2.att" otherwise.
    const QString indexName = QString::number(i) + (related ? QString() : message ? QStringLiteral(".msg") : QStringLiteral(".att"));
    QString name;
    if (related) {
      name = part.FileName;
      if (name.isEmpty()) {
        QString id = part.ContentID.trimmed();
        if (id.size() >= 2 && id.startsWith(u'<') && id.endsWith(u'>')) id = id.mid(1, id.size() - 2);
        name = id.isEmpty() ? part.ContentLocation.trimmed() : id;
        name = name.section(u'/', -1);
        // Keeps what follows the last '\' or ':', so "C:\pics\a.png" gives "a.png"; with neither,
        // both searches answer -1 and the name stays whole.
        name = name.mid(std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u':')) + 1);
      }
    } else if (part.Kind == TStoredPartKind::Attachment) {
      name = part.FileName;
      // An enclosed message named "Report" becomes "Report.msg"; a name with an extension is kept.
      if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty() && message) name += QStringLiteral(".msg");
      if (name.isEmpty()) name = indexName;
    } else {
      // A text part the body doesn't refer to gets no file name, but its empty entry keeps the
      // indexes aligned.
      PartFileNames.append(QString());
      continue;
    }
    name = CleanPartName(name);
    // Checked after cleaning, which may leave nothing; "." and ".." would name folders.
    if (name.isEmpty() || name == u"." || name == u"..") name = indexName;
    name = CutPartName(name, kMaxPartNameBytes - kNameRoomForNumber);
    // Compared with the names given so far, so the earlier part keeps its name and the later one
    // changes.
    PartFileNames.append(UniquePartName(name, PartFileNames));
  }
}

void TIdDBMessage::PrepareContent() {
  // Makes the outcome independent of part order. With an "iso-8859-2" message whose parts are
  // "iso-8859-2" and then "utf-8", DetectCharset would stop at the first; once the message says
  // "utf-8", it relabels that part and answers "utf-8".
  if (Localize() && !m_.CharSet.isEmpty() && m_.CharSet != "utf-8") {
    for (const TMimePart& part : m_.Parts) {
      if (part.Kind == TStoredPartKind::Text && part.CharSet.compare("utf-8", Qt::CaseInsensitive) == 0) {
        // The header texts are Unicode already: only the label changes.
        m_.CharSet = "utf-8";
        break;
      }
    }
  }
  // From here on the content type is the bare lower-case type without parameters.
  m_.ContentType = QString::fromUtf8(GetBaseContentType());
  m_.CharSet = DetectCharset();
  // Needs the charset just set to encode BodyLines.
  ExtractBody();
  // Comes last because it searches BodyText for references and must also name the calendar parts
  // ExtractBody adds.
  AssignPartFileNames();
}

}  // namespace vl
