/*
 * Turns a body and its header values into lines of plain text or of a whole HTML document. A
 * public call first makes a Build, which decodes the inputs to Unicode once and keeps a reference
 * to the TMsgBody for the other settings; Html or Plain then assembles the lines. Both put the
 * reply header before the body and choose the signature's place from the same options. References
 * to inline parts are resolved last, over the joined HTML document. The encoded result goes into
 * one list that both output forms share.
 */
#include "mail/engine/msg_body.h"

#include <QFileInfo>
#include <QUrl>

#include "foundation/file_routines.h"
#include "foundation/html_routines.h"
#include "foundation/settings_types.h"
#include "foundation/text_routines.h"
#include "mail/engine/address_list.h"
#include "mail/engine/body_charset.h"
#include "mail/engine/html_body_parts.h"
#include "mail/engine/html_entities.h"
#include "mail/engine/html_tags.h"
#include "mail/engine/html_to_plain.h"
#include "mail/engine/image_tag.h"
#include "mail/engine/inline_parts.h"
#include "mail/engine/link_decorator.h"
#include "mail/engine/mail_date_text.h"
#include "mail/engine/quote_prefix.h"
#include "mail/engine/text_lines.h"

namespace vl {
namespace {

// The composer's fixed texts.
const QString kGeneratedLine = QStringLiteral("<DIV><FONT face=\"%1\" size=%2 color=\"%3\">%4</FONT></DIV>");
const QString kNoSender = QStringLiteral("(Nadawca nieokreślony)");
const QString kNoRecipient = QStringLiteral("(Odbiorca nieokreślony)");
const QString kNoSubject = QStringLiteral("(Bez tematu)");
// These labels serve the header table alone. The quote headers below spell the same words inside
// their own texts, so a changed label has to be changed in both places.
const QString kLabelFrom = QStringLiteral("Od");
const QString kLabelTo = QStringLiteral("Do");
const QString kLabelCC = QStringLiteral("DW");
const QString kLabelBCC = QStringLiteral("UDW");
const QString kLabelDate = QStringLiteral("Data");
// The markers follow the argument order of the calls. The CC value shifts those after it: here the
// subject is %4 and the date %5, in the form without CC they are %3 and %4.
const QString kPlainQuoteHeaderCC =
    QStringLiteral("Tekst oryginalnej wiadomości:\nOd: %1\nDo: %2\nDW: %3\nTemat: %4\nData: %5\n");
const QString kPlainQuoteHeader =
    QStringLiteral("Tekst oryginalnej wiadomości:\nOd: %1\nDo: %2\nTemat: %3\nData: %4\n");
const QString kHtmlQuoteHeaderCC = QStringLiteral(
    "<DIV><FONT face=\"%1\" size=%2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> %3<BR><B>Do:</B> %4<BR>"
    "<B>DW:</B> %5<BR><B>Temat:</B> %6<BR><B>Data:</B> %7<BR></FONT></DIV>");
const QString kHtmlQuoteHeader = QStringLiteral(
    "<DIV><FONT face=\"%1\" size=%2>Tekst oryginalnej wiadomości:<BR><B>Od:</B> %3<BR><B>Do:</B> %4<BR>"
    "<B>Temat:</B> %5<BR><B>Data:</B> %6<BR></FONT></DIV>");
const QString kSubjectRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 18px; color: "
    "black\">%1</TD></TR>");
// The value spans two of the table's three columns, because the date row needs the third one for
// the size.
const QString kHeaderRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%1:</TD><TD align=left valign=top colspan=2 style=\"font-family: Tahoma, Arial; font-size: 14px; "
    "color: black\">%2</TD></TR>");
const QString kDateRow = QStringLiteral(
    "<TR><TD align=left valign=top width=50 style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%1:</TD><TD align=left valign=top style=\"font-family: Tahoma, Arial; font-size: 14px; color: "
    "black\">%2</TD><TD align=right valign=top style=\"font-family: Tahoma, Arial; font-size: 11px; color: "
    "black\">%3</TD></TR>");
// Names the same CharSet that HTMLText encodes the lines with, so the document's declaration and
// its bytes agree.
const QString kCharsetMeta = QStringLiteral("<META http-equiv=Content-Type content=\"text/html; charset=%1\">");
const QString kCompatibleMeta = QStringLiteral("<META http-equiv=X-UA-Compatible content=\"IE=edge\"/>");
const QString kBlockQuote = QStringLiteral(
    "<BLOCKQUOTE dir=ltr style=\"PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: #000000 "
    "2px solid; MARGIN-RIGHT: 0px\">");
const QString kDocType = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");

constexpr int kLinkPieces = lpHost | lpPath | lpQuery;

QString OrDefault(const QString& text, const QString& placeholder) { return text.isEmpty() ? placeholder : text; }

// How deep a plain line is quoted: the '>' run at the first '>', when that
// is not after ':' and comes before any '<'.
int QuoteDepth(const QString& line) {
  // The run ends at the first other character: ">> a" has depth 2, but "> > a" has depth 1 because
  // of the space. Text may stand before the run, so "Jan> a" has depth 1, while "x:> a" has 0.
  const qsizetype gt = line.indexOf(u'>');
  if (gt < 0 || (gt > 0 && line[gt - 1] == u':')) return 0;
  const qsizetype lt = line.indexOf(u'<');
  if (lt >= 0 && lt < gt) return 0;
  int depth = 0;
  for (qsizetype i = gt; i < line.size() && line[i] == u'>'; ++i) ++depth;
  return depth;
}

// Unlike QuoteDepth this accepts a '>' after ':', so "x:> a" can get the smaller font and still
// keep the plain text colour.
bool HasQuoteMark(const QString& line) {
  const qsizetype gt = line.indexOf(u'>');
  const qsizetype lt = line.indexOf(u'<');
  return gt >= 0 && (lt < 0 || gt < lt);
}

QString PlainSignature(const QStringList& signature) {
  // The signature is HTML, and it is joined before the conversion so that a tag running over
  // several lines is still read as one.
  return HtmlBodyToPlainText(signature.join(QStringLiteral("\r\n")));
}

// The composer's state in Unicode, for one build.
class Build {
 public:
  // Keeps a reference to body, so a Build must not outlive the composer it was made from. The
  // header values come as separate arguments because they are private there.
  Build(const TMsgBody& body, const QByteArray& from, const QByteArray& msgTo, const QByteArray& subject)
      : m_(body), utf8_(IsUtf8Charset(body.CharSet)) {
    const QByteArray& charset = body.CharSet;
    from_ = DecodeBodyText(charset, from);
    to_ = DecodeBodyText(charset, msgTo);
    cc_ = DecodeBodyText(charset, body.CC);
    bcc_ = DecodeBodyText(charset, body.BCC);
    subject_ = DecodeBodyText(charset, subject);
    for (const QByteArray& line : body.Body) body_.append(DecodeBodyText(charset, line));
    for (const QByteArray& line : body.Signature) signature_.append(DecodeBodyText(charset, line));
  }

  // Takes the decoded sender as it is, without the placeholder that From() gives for an empty one.
  QString QuotePrefix() const { return MakeQuotePrefix(from_, m_.QuoteStyle, m_.QuoteChar); }

  QStringList Html();
  QStringList Plain(const QString& quotePrefix);

 private:
  bool Has(TMsgBodyOption option) const { return (m_.Options & option) != 0; }
  // Also handed to the link functions as a function, so the text around and inside links is
  // escaped by the same rule as all other text.
  THtmlEscaper TextEscaper() const { return utf8_ ? EscapeHtml : EncodeHtmlEntities; }
  QString Escaped(const QString& text) const { return TextEscaper()(text); }
  QString From() const { return OrDefault(from_, kNoSender); }
  QString To() const { return OrDefault(to_, kNoRecipient); }
  QString Subject() const { return OrDefault(subject_, kNoSubject); }

  QString Line(const QString& color, int size, const QString& html) const {
    // The four values go in through one arg call, which replaces the markers in a single pass;
    // with chained calls a "%4" in the message text would be taken for a marker. The html argument
    // must be escaped already.
    return kGeneratedLine.arg(EscapeHtml(m_.FontName), QString::number(size), color, html);
  }
  // The non-breaking space gives the DIV a line's height; an empty DIV would collapse and the
  // blank line would vanish.
  QString EmptyLine() const { return Line(QString(), m_.FontSize, QStringLiteral("&nbsp;")); }
  QString GeneratedLine(const QString& plain) const;
  QString AddressLinks(const QString& text) const;
  QString CharsetMeta() const { return kCharsetMeta.arg(EscapeHtml(QString::fromLatin1(m_.CharSet))); }
  QStringList GeneratedHead() const;
  void AddHeaderTable(QStringList& lines) const;
  void AddReplyHeader(QStringList& lines) const;
  void AddImages(QStringList& lines) const;

  const TMsgBody& m_;
  bool utf8_;
  QString from_, to_, cc_, bcc_, subject_;
  QStringList body_, signature_;
};

QString Build::GeneratedLine(const QString& plain) const {
  if (plain.isEmpty()) return EmptyLine();
  std::int32_t color = m_.TextColor;
  if (Has(mboColorLevels)) {
    const int depth = QuoteDepth(plain);
    // Colours alternate with depth: 1 and 3 take QuoteColor1, 2 and 4 take QuoteColor2. Depth 0
    // keeps TextColor.
    if (depth > 0) color = depth % 2 == 1 ? m_.QuoteColor1 : m_.QuoteColor2;
  }
  bool linked = false;
  QString html = LinkifyURLs(plain, kLinkPieces, TextEscaper(), &linked);
  // Starts again from the plain text, so it may run only when no URL was linked, else it would
  // throw those links away. A line with both a URL and a mail address therefore gets the URL link
  // alone.
  if (!linked) html = LinkifyEmails(plain, TextEscaper());
  const int size = Has(mboSmallQuotes) && HasQuoteMark(plain) ? m_.FontSize - 1 : m_.FontSize;
  // Done after the escaping, which would turn the '&' of these entities into "&amp;" and show them
  // as text.
  html.replace(u'\t', QStringLiteral("&nbsp;").repeated(8));
  return Line(ColorToHTML(color), size, html);
}

QString Build::AddressLinks(const QString& text) const {
  // Text without '@' holds no address to link. This also covers the placeholders for a missing
  // sender or recipient, which are not parsed as address lists.
  if (!text.contains(u'@')) return Escaped(text);
  const QList<TMailAddress> addresses = ParseAddressList(text, true);
  QStringList items;
  for (const TMailAddress& address : addresses) {
    QString item;
    if (address.Address.isEmpty()) {
      item = Escaped(address.Name);
    } else {
      item = QStringLiteral("<A href=\"mailto:") + EscapeHtml(address.Address) + QStringLiteral("\">") +
             Escaped(address.Name.isEmpty() ? address.Address : address.Name) + QStringLiteral("</A>");
    }
    // Each address ends with a line break inside the one table cell or header line. Html joins and
    // splits the whole document at its end, which makes separate lines of them.
    items.append(item + QStringLiteral("\r\n"));
  }
  return items.join(u' ');
}

// Leaves the HEAD element open; Html adds the STYLE element and the closing tag in both places
// that use this list.
QStringList Build::GeneratedHead() const {
  return {QStringLiteral("<HEAD>"), QStringLiteral("<TITLE>") + Escaped(Subject()) + QStringLiteral("</TITLE>"),
          CharsetMeta(), kCompatibleMeta};
}

void Build::AddHeaderTable(QStringList& lines) const {
  lines << QStringLiteral("<TABLE cols=1 width=100%>") << kSubjectRow.arg(Escaped(Subject()))
        << QStringLiteral("</TABLE>") << QStringLiteral("<TABLE cols=3 width=100%>");
  lines << kHeaderRow.arg(kLabelFrom, AddressLinks(From())) << kHeaderRow.arg(kLabelTo, AddressLinks(To()));
  if (!cc_.isEmpty()) lines << kHeaderRow.arg(kLabelCC, AddressLinks(cc_));
  if (!bcc_.isEmpty()) lines << kHeaderRow.arg(kLabelBCC, AddressLinks(bcc_));
  // The size has no row of its own: without a date above 0 it is not shown either. A size of 0 or
  // less leaves its cell empty, so the row keeps three cells.
  if (m_.Date > 0) {
    const QString size = m_.Size > 0 ? FormatFileSize(m_.Size) : QString();
    lines << kDateRow.arg(kLabelDate, Escaped(DateTimeText(m_.Date)), Escaped(size));
  }
  lines << QStringLiteral("</TABLE>") << EmptyLine();
}

void Build::AddReplyHeader(QStringList& lines) const {
  lines << EmptyLine();
  // The signature is HTML already and goes in unescaped. It stands before the BLOCKQUOTE opens, so
  // it is not part of the quoted text.
  if (Has(mboSignature)) lines << signature_ << EmptyLine();
  // Opens an element that Html closes after the body when mboReplyHeader and mboQuote are both
  // set; the two conditions must stay in step.
  if (Has(mboQuote)) lines << kBlockQuote;
  const QString font = EscapeHtml(m_.FontName);
  const QString size = QString::number(m_.FontSize);
  const QString date = Escaped(DateTimeText(m_.QuotedDate));
  if (cc_.isEmpty()) {
    lines << kHtmlQuoteHeader.arg(font, size, AddressLinks(From()), AddressLinks(To()), Escaped(Subject()), date);
  } else {
    lines << kHtmlQuoteHeaderCC.arg(font, size, AddressLinks(From()), AddressLinks(To()), AddressLinks(cc_),
                                    Escaped(Subject()), date);
  }
  lines << EmptyLine();
}

void Build::AddImages(QStringList& lines) const {
  for (const QString& path : m_.Images) {
    // Both separators become '/', so that the file name and the URL come out right for either
    // style of path: "C:\pics\a.png" is captioned "a.png".
    const QString local = QString(path).replace(u'\\', u'/');
    lines << QStringLiteral("<BR>") << QStringLiteral("<HR>") << GeneratedLine(QFileInfo(local).fileName())
          << EmptyLine()
          << ImageTag(QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded), QString(), 0, QString(),
                      QStringLiteral("100%"));
  }
}

QStringList Build::Html() {
  QStringList lines;
  QStringList pieces;
  // Every format other than kBodyPlain counts as HTML here, so kBodyHTMLWithPlain takes this
  // branch too, though Plain reads its body as plain lines.
  if (m_.Format != kBodyPlain) {
    // Handed to the splitter for a document with a head of its own; a generated head carries the
    // same two tags through GeneratedHead.
    const QString metaTags = QStringLiteral("\r\n%1\r\n%2\r\n").arg(CharsetMeta(), kCompatibleMeta);
    const THtmlBodyParts parts = SplitHtmlBody(body_.join(QStringLiteral("\r\n")), metaTags);
    lines << QStringLiteral("<HTML>");
    if (parts.HasHead) {
      lines << parts.Head;
    } else {
      lines << GeneratedHead() << QStringLiteral("<STYLE></STYLE>") << QStringLiteral("</HEAD>");
    }
    // The split head may already contain the BODY tag, and a second one must not follow it.
    if (!parts.HeadHasBody) lines << QStringLiteral("<BODY>");
    pieces = parts.Pieces;
  } else {
    lines << QStringLiteral("<HTML>") << GeneratedHead() << QStringLiteral("<STYLE>") << QStringLiteral("</STYLE>")
          << QStringLiteral("</HEAD>") << QStringLiteral("<BODY>");
  }
  // The lines up to here end inside BODY, so the header table and the reply header come before the
  // body's own content in both formats.
  if (Has(mboHeaderTable)) AddHeaderTable(lines);
  if (Has(mboReplyHeader)) AddReplyHeader(lines);
  if (m_.Format != kBodyPlain) {
    for (QString piece : pieces) {
      // Moves the space into the FONT element, so that the blank line takes the height of that
      // font and not of the default one.
      piece.replace(QStringLiteral("</FONT>&nbsp;</DIV>"), QStringLiteral("&nbsp;</FONT></DIV>"), Qt::CaseInsensitive);
      if (Has(mboStripIFrames)) RemoveIFrames(piece);
      lines << piece;
    }
  } else if (body_.isEmpty()) {
    lines << EmptyLine();
  } else {
    for (const QString& line : body_) lines << GeneratedLine(line);
  }
  if (Has(mboReplyHeader) && Has(mboQuote)) lines << QStringLiteral("</BLOCKQUOTE>");
  // With mboReplyHeader the signature is already in place above the quote, so this condition keeps
  // it from appearing twice.
  if (!Has(mboReplyHeader) && Has(mboSignature)) lines << EmptyLine() << signature_ << EmptyLine();
  AddImages(lines);
  if (Has(mboTrimLines)) TrimAllLines(lines);
  lines << QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
  // Added at the very end because the document type has to be the first line, ahead of the HTML
  // tag.
  lines.prepend(kDocType);
  const QString document = lines.join(QStringLiteral("\r\n"));
  if (m_.ContentIds.isEmpty()) return SplitTextLines(document);
  // The file and Content-ID lists are matched by index, so they must be equally long;
  // AddContentFile keeps them so.
  return PointInlineParts(document, m_.ImagesFolder, m_.ContentFiles, m_.ContentIds);
}

QStringList Build::Plain(const QString& quotePrefix) {
  // mboQuote alone does nothing: lines are prefixed only when a reply header introduces them.
  const bool quote = Has(mboReplyHeader) && Has(mboQuote);
  QStringList lines;
  if (Has(mboReplyHeader)) {
    if (Has(mboSignature)) lines << QString() << SplitTextLines(PlainSignature(signature_));
    const QString date = DateTimeText(m_.QuotedDate);
    const QString header = cc_.isEmpty() ? kPlainQuoteHeader.arg(From(), To(), Subject(), date)
                                         : kPlainQuoteHeaderCC.arg(From(), To(), cc_, Subject(), date);
    lines << QString() << SplitTextLines(header);  // the header ends with its own line break
  }
  QStringList body;
  if (!body_.isEmpty()) {
    const QString text = body_.join(QStringLiteral("\r\n"));
    // Only kBodyHTML is converted. For kBodyHTMLWithPlain the caller has to fill Body with plain
    // lines before this build.
    body = SplitTextLines(m_.Format == kBodyHTML ? HtmlBodyToPlainText(text) : text);
  }
  for (const QString& line : body) lines << (quote ? QuotePlainLine(line, m_.QuoteChar, quotePrefix) : line);
  // An empty message still gives one empty line, so the result is never an empty list.
  if (lines.isEmpty()) lines << QString();
  if (!Has(mboReplyHeader) && Has(mboSignature)) lines << QString() << SplitTextLines(PlainSignature(signature_));
  return lines;
}

}  // namespace

TMsgBody::TMsgBody()
    : QuotedDate(CurrentDateTime()),
      TextColor(RGBColor(0, 0, 0)),
      QuoteColor1(RGBColor(0x80, 0, 0)),
      QuoteColor2(RGBColor(0x80, 0, 0x80)) {}

void TMsgBody::SetFrom(const QByteArray& text) { from_ = text; }
void TMsgBody::SetTo(const QByteArray& text) { msgTo_ = text; }
void TMsgBody::SetSubject(const QByteArray& text) { subject_ = text; }

void TMsgBody::AddContentFile(const QString& fileName, const QString& contentId) {
  ContentFiles.append(fileName);
  ContentIds.append(contentId);
}

QStringList TMsgBody::BuildHTMLText() {
  Build build(*this, from_, msgTo_, subject_);
  // The prefix is stored in the public field, where a caller can read it after the build. The HTML
  // itself quotes with BLOCKQUOTE and does not use it.
  if (Options & mboReplyHeader && Options & mboQuote) QuotePrefix = build.QuotePrefix();
  return build.Html();
}

QStringList TMsgBody::BuildPlainText() {
  Build build(*this, from_, msgTo_, subject_);
  // Without both options the field keeps its earlier value, and Plain then leaves the lines
  // unprefixed.
  if (Options & mboReplyHeader && Options & mboQuote) QuotePrefix = build.QuotePrefix();
  return build.Plain(QuotePrefix);
}

// The returned reference is to the list that PlainText fills as well, so the next build of either
// kind replaces its content. A caller that needs both forms must copy the first.
const QList<QByteArray>& TMsgBody::HTMLText() {
  lines_.clear();
  for (const QString& line : BuildHTMLText()) lines_.append(EncodeBodyHtml(CharSet, line));
  return lines_;
}

const QList<QByteArray>& TMsgBody::PlainText() {
  lines_.clear();
  for (const QString& line : BuildPlainText()) lines_.append(EncodeBodyPlain(CharSet, line));
  return lines_;
}

}  // namespace vl
