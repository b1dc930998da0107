// TMsgBody, the message body composer: a body (plain text or HTML) and a few
// header values become a plain-text body (PlainText) or a complete HTML
// document (HTMLText).  It decides how a message looks in the viewer (the
// optional header table), how a reply or forward quotes the earlier message,
// where the signature goes, how plain lines become HTML lines with fonts,
// colours and links, and how "cid:" references reach the files of inline
// parts.
//
// Texts: Body, Signature and the header values are bytes in CharSet, and so
// is the output.  Inside, the composer works in Unicode: its inputs are
// decoded leniently (body_charset.h; an unknown charset reads as
// windows-1250), its fixed Polish texts are Unicode, and the output is
// encoded back, a character the charset lacks written "&#N;" in HTML and '?'
// in plain text.  File names and folders are Unicode paths.
//
// Every text taken from a message (header values, plain lines, file names)
// is escaped before it enters HTML: with "utf-8" only & < > and " become
// entities, with other charsets every character of the entity table
// (html_entities.h) does, as the plain body lines always did.  Links and
// images keep their values inside their attributes.
//
// A composer is refilled before every build; each build replaces Lines.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace vl {

// Options, as bits of TMsgBody::Options.
enum TMsgBodyOption : std::uint16_t {
  mboSignature = 1 << 0,     // add the signature (above the quote with mboReplyHeader, else below the body)
  mboHeaderTable = 1 << 1,   // HTMLText starts the body with the header table
  mboReplyHeader = 1 << 2,   // the "Tekst oryginalnej wiadomości:" quote header before the body
  mboQuote = 1 << 3,         // quote the body (plain: prefixed lines; HTML: BLOCKQUOTE)
  mboPreview = 1 << 4,       // set by the mail views; no effect here
  mboColorLevels = 1 << 5,   // generated lines coloured by quote depth
  mboSmallQuotes = 1 << 6,   // quoted generated lines one font size smaller
  mboStripIFrames = 1 << 7,  // IFRAME elements removed from an HTML body
  mboTrimLines = 1 << 8,     // every line of HTMLText trimmed
};
using TMsgBodyOptions = std::uint16_t;

// Body formats.
inline constexpr std::uint8_t kBodyPlain = 0;
inline constexpr std::uint8_t kBodyHTML = 1;
inline constexpr std::uint8_t kBodyHTMLWithPlain = 2;  // HTML for HTMLText, plain lines for PlainText

class TMsgBody {
 public:
  TMsgBody();

  QList<QByteArray> Body;
  std::uint8_t Format = kBodyPlain;
  QByteArray CharSet = "windows-1250";
  QByteArray CC;
  QByteArray BCC;
  double Date = 0;        // header table date; no row when not above 0
  std::int64_t Size = 0;  // shown beside the date when above 0
  double QuotedDate;      // date of the quote header; now by default
  QString FontName = QStringLiteral("Arial CE");
  int FontSize = 2;
  std::int32_t TextColor;       // colour values of html_routines.h
  std::int32_t QuoteColor1;     // odd quote depth, maroon
  std::int32_t QuoteColor2;     // even quote depth, purple
  std::uint8_t QuoteStyle = 1;  // quote_prefix.h
  QChar QuoteChar = u'>';
  QString QuotePrefix = QStringLiteral(">");  // recomputed from QuoteStyle when quoting
  QList<QByteArray> Signature;                // HTML
  QStringList Images;                         // picture files shown below the body
  QString ImagesFolder;                       // folder of the inline parts' files
  QStringList ContentFiles;                   // inline parts: file names ...
  QStringList ContentIds;                     // ... and their Content-IDs, index-aligned
  TMsgBodyOptions Options = mboTrimLines;

  // Header values (bytes in CharSet).  An empty value is shown as
  // "(Nadawca nieokreślony)", "(Odbiorca nieokreślony)" and "(Bez tematu)",
  // written in the charset of the build.
  void SetFrom(const QByteArray& text);
  void SetTo(const QByteArray& text);
  void SetSubject(const QByteArray& text);
  const QByteArray& From() const { return from_; }
  const QByteArray& MsgTo() const { return msgTo_; }
  const QByteArray& Subject() const { return subject_; }

  // Appends an inline part (file name, Content-ID).
  void AddContentFile(const QString& fileName, const QString& contentId);

  // Build Lines (in CharSet) and return them.  Lines never hold a line break.
  const QList<QByteArray>& PlainText();
  const QList<QByteArray>& HTMLText();

  // The same builds in Unicode, before the output is encoded (Lines is not
  // touched).  HTML texts are kept for encoding by EncodeBodyHtml, plain texts
  // by EncodeBodyPlain.
  QStringList BuildPlainText();
  QStringList BuildHTMLText();

  const QList<QByteArray>& Lines() const { return lines_; }

 private:
  QByteArray from_;
  QByteArray msgTo_;
  QByteArray subject_;
  QList<QByteArray> lines_;
};

}  // namespace vl
