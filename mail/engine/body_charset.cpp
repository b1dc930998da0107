/*
 * Converts body bytes to Unicode and back, handling UTF-8 apart from the charsets that go through
 * NamedCharset. Both directions share one name test and one lookup with its fallback; the two
 * encoders differ only in the callback that supplies bytes for a character the charset lacks.
 */
#include "mail/engine/body_charset.h"

#include <optional>

#include <QStringDecoder>

#include "foundation/charset_routines.h"
#include "foundation/named_charset.h"

namespace vl {
namespace {

NamedCharset CharsetOrWindows1250(const QByteArray& charset) {
  std::optional<NamedCharset> named = NamedCharset::Find(charset);
  // The dereference below relies on NamedCharset::Find knowing this name.
  if (!named) named = NamedCharset::Find("windows-1250");
  return *named;
}

QString DecodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  // decode() converts lazily, so its result must be stored in a QString before hasError() can tell
  // anything.
  return decoder.hasError() ? LenientUtf8Decode(bytes) : text;
}

template <typename Replacement>
QByteArray Encode(const QByteArray& charset, const QString& text, Replacement replacement) {
  if (IsUtf8Charset(charset)) return text.toUtf8();
  return CharsetOrWindows1250(charset).EncodeReplacing(text, replacement);
}

}  // namespace

bool IsUtf8Charset(const QByteArray& charset) { return charset.compare("utf-8", Qt::CaseInsensitive) == 0; }

QString DecodeBodyText(const QByteArray& charset, const QByteArray& bytes) {
  if (IsUtf8Charset(charset)) return DecodeUtf8(bytes);
  try {
    return CharsetOrWindows1250(charset).Decode(bytes);
  } catch (const ECharsetError&) {
    return CharsetOrWindows1250("windows-1250").Decode(bytes);
  }
}

QByteArray EncodeBodyHtml(const QByteArray& charset, const QString& text) {
  // The callback gets a whole code point, so U+20AC is written as "&#8364;".
  return Encode(charset, text, [](char32_t code) { return "&#" + QByteArray::number(static_cast<uint>(code)) + ';'; });
}

QByteArray EncodeBodyPlain(const QByteArray& charset, const QString& text) {
  return Encode(charset, text, [](char32_t) { return QByteArray("?"); });
}

}  // namespace vl
