/*
 * Turns the bytes of an HTML document into text, and text back into bytes. Decoding asks
 * HTMLDocumentCharset for a name, then takes one of four routes by it: Qt's UTF-16 decoder, the
 * lenient UTF-8 routine, a codec found by name, or the Windows-1250 table that catches the rest.
 * Encoding produces Windows-1250 alone, whatever charset the text was read from.
 */
#include "foundation/html_charset.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "foundation/charset_routines.h"
#include "foundation/code_pages.h"
#include "foundation/named_charset.h"

namespace vl {
namespace {

QString DecodeCp1250(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  // The cast keeps bytes from 80h up from turning negative where char is signed.
  for (qsizetype i = 0; i < bytes.size(); ++i) text[i] = QChar(Cp1250ToUnicode(static_cast<std::uint8_t>(bytes[i])));
  return text;
}

}  // namespace

QByteArray HTMLDocumentCharset(const QByteArray& bytes) {
  // Marks are tested before the META element, so a marked UTF-8 document whose META says
  // iso-8859-2 is still "utf-8".
  if (bytes.startsWith("\xEF\xBB\xBF")) return QByteArrayLiteral("utf-8");
  if (bytes.startsWith("\xFF\xFE")) return QByteArrayLiteral("UTF-16LE");
  if (bytes.startsWith("\xFE\xFF")) return QByteArrayLiteral("UTF-16BE");
  static const QRegularExpression meta(
      QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:\\-]+)"),
      QRegularExpression::CaseInsensitiveOption);
  // Latin-1 maps each byte to one character, so the scan cannot fail before the charset is known.
  const QRegularExpressionMatch match = meta.match(QString::fromLatin1(bytes.left(kCharsetScanLength)));
  return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QString DecodeHTMLDocument(const QByteArray& bytes) {
  const QByteArray charset = HTMLDocumentCharset(bytes);
  if (charset.startsWith("UTF-16")) {
    QStringDecoder decoder(charset == "UTF-16LE" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return decoder.decode(bytes.mid(2));
  }
  if (charset.compare("utf-8", Qt::CaseInsensitive) == 0 || charset.compare("utf8", Qt::CaseInsensitive) == 0) {
    return LenientUtf8Decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
  }
  if (!charset.isEmpty()) {
    if (const std::optional<NamedCharset> codec = NamedCharset::Find(charset)) {
      try {
        return codec->Decode(bytes);
      } catch (const ECharsetError&) {
        // Invalid bytes for the named charset: read as the program's own.
      }
    }
  }
  return DecodeCp1250(bytes);
}

QByteArray EncodeHTMLCp1250(const QString& html) {
  QByteArray bytes;
  bytes.reserve(html.size());
  for (qsizetype i = 0; i < html.size(); ++i) {
    std::uint8_t byte = 0;
    if (UnicodeToCp1250(html[i].unicode(), byte)) {
      bytes.append(static_cast<char>(byte));
      continue;
    }
    char32_t code = html[i].unicode();
    // A surrogate pair makes one reference: D83Dh DE00h gives "&#128512;". The extra step of i
    // keeps the low half from being written again.
    if (html[i].isHighSurrogate() && i + 1 < html.size() && html[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(html[i], html[i + 1]);
      ++i;
    }
    bytes.append("&#" + QByteArray::number(static_cast<qulonglong>(code)) + ';');
  }
  return bytes;
}

}  // namespace vl
