/*
 * Converts text along two paths. The ISO-8859-2 and Windows-1250 pair is swapped byte for byte
 * through MapBytes, without going through Unicode. All other conversions decode to a QString and
 * use the charset found by NamedCharset::Find, with LenientUtf8Decode as the decoder wherever the
 * input is taken as UTF-8. The throwing routines do the work, and the tolerant ones wrap them in a
 * try block.
 */
#include "foundation/charset_routines.h"

#include <cstdint>

#include "foundation/code_pages.h"

namespace vl {
namespace {

// Output and input have the same length, as map gives exactly one byte for each byte.
QByteArray MapBytes(const QByteArray& text, std::uint8_t (*map)(std::uint8_t) noexcept) {
  QByteArray out(text.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(map(static_cast<std::uint8_t>(text[i])));
  return out;
}

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

QByteArray IsoToWin1250(const QByteArray& text) { return MapBytes(text, IsoToWin1250Byte); }

QByteArray Win1250ToIso(const QByteArray& text) { return MapBytes(text, Win1250ToIsoByte); }

QByteArray ConvertFromIso88592(const QByteArray& charset, const QByteArray& text) {
  return charset == "iso-8859-2" ? IsoToWin1250(text) : text;
}

QByteArray ConvertToIso88592(const QByteArray& charset, const QByteArray& text) {
  return charset == "iso-8859-2" ? Win1250ToIso(text) : text;
}

QString LenientUtf8Decode(const QByteArray& text) {
  QString out;
  // Each round of the loop consumes at least one byte and appends exactly one unit, so this is
  // always enough.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.constData());
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    // Stays 0 for bytes that cannot begin a sequence: 80 to C1 and F5 to FF.
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      length = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      cp = b & 0x1Fu;
      minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      cp = b & 0x0Fu;
      minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      cp = b & 0x07u;
      minimum = 0x10000;
    }
    // The length test comes first and keeps the reads of p[i + k] inside the text.
    bool valid = length > 0 && i + length <= n;
    for (int k = 1; valid && k < length; ++k) {
      if (!IsContinuation(p[i + k])) valid = false;
      else cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // The minimum turns away overlong forms: E0 80 80 would give 0, below 800h. Surrogate codes
    // are refused as well, as in ED A0 80. A good sequence such as E2 82 AC gives 20ACh.
    if (valid && length > 1 && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.append(QChar(char16_t{b}));
      // Only one byte is passed over, so the bytes after it are judged anew: E2 82 41 gives
      // U+00E2, U+0082 and "A".
      ++i;
      continue;
    }
    out.append(cp > 0xFFFF ? QChar(u' ') : QChar(static_cast<char16_t>(cp)));
    i += length;
  }
  return out;
}

QByteArray Utf8ToCharset(const QByteArray& charset, const QByteArray& text) {
  const auto target = NamedCharset::Find(charset);
  if (!target) return {};
  return target->Encode(LenientUtf8Decode(text));
}

QByteArray Utf8ToWindows1250(const QByteArray& charset, const QByteArray& text) {
  if (charset != "utf-8") return text;
  try {
    // Characters that Windows-1250 lacks make this throw, and the caller then gets the whole text
    // back in UTF-8, not a partly converted one.
    return Utf8ToCharset("windows-1250", text);
  } catch (const std::exception&) {
    return text;
  }
}

void Utf8ListToCharset(const QByteArray& charset, QList<QByteArray>& lines) {
  for (QByteArray& line : lines) {
    try {
      // The assignment happens only after the conversion has returned, so a throw leaves the line
      // intact.
      line = Utf8ToCharset(charset, line);
    } catch (const std::exception&) {
      // the line keeps its text
    }
  }
}

void Utf8ListToWindows1250(const QByteArray& charset, QList<QByteArray>& lines) {
  if (charset != "utf-8") return;
  Utf8ListToCharset("windows-1250", lines);
}

QByteArray CharsetToUtf8(const QByteArray& charset, const QByteArray& text) {
  const auto source = NamedCharset::Find(charset);
  if (!source) return {};
  // Covers both decoding and encoding; the lookup stands before it, as an unknown name answers
  // empty text instead of the input.
  try {
    QString decoded = source->Decode(text);
    QByteArray utf8 = NamedCharset::Find("utf-8")->Encode(decoded);
    return utf8;
  } catch (const std::exception&) {
    return text;
  }
}

QString CharsetToWideString(const QByteArray& charset, const QByteArray& text) {
  const auto source = NamedCharset::Find(charset);
  if (!source) return {};
  return source->Decode(text);
}

QString CharsetToWideStringSafe(const QByteArray& charset, const QByteArray& text) {
  try {
    return CharsetToWideString(charset, text);
  } catch (const std::exception&) {
    // Latin-1 gives every byte a character, so this fallback cannot fail on the text's content.
    return QString::fromLatin1(text);
  }
}

}  // namespace vl
