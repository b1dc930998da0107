/*
 * Picks the charset for a message's stored texts and converts them both ways, reporting failure
 * when writing but falling back when reading.
 */
#include "mail/engine/stored_text.h"

#include <optional>

#include "foundation/named_charset.h"
#include "mail/engine/body_charset.h"

namespace vl {

QByteArray StoredCharset(const QByteArray& Charset, bool Localize) {
  const QByteArray charset = Charset.trimmed().toLower();
  if (charset.isEmpty() || (Localize && charset == "iso-8859-2")) return "windows-1250";
  return charset;
}

bool StoredBytes(const QByteArray& Charset, const QString& Text, QByteArray& Bytes) {
  Bytes.clear();
  const std::optional<NamedCharset> codec = NamedCharset::Find(Charset);
  if (!codec) return false;
  try {
    // If Encode throws, nothing is assigned and Bytes keeps the emptiness set at the top.
    Bytes = codec->Encode(Text);
    return true;
  } catch (const ECharsetError&) {
    return false;
  }
}

QString StoredText(const QByteArray& Charset, const QByteArray& Bytes) {
  if (const std::optional<NamedCharset> codec = NamedCharset::Find(Charset)) {
    try {
      return codec->Decode(Bytes);
    } catch (const ECharsetError&) {
    }
  }
  // Reached both for an unknown charset and for bytes the strict decoder refused.
  return DecodeBodyText(Charset, Bytes);
}

}  // namespace vl
