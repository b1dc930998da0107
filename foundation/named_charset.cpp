/*
 * Maps a charset name to one of four codecs and converts between its bytes and UTF-16. Find
 * settles the kind once; Decode, Encode and EncodeReplacing then switch on it. The two single-byte
 * charsets go through tables one unit at a time, UTF-8 through Qt, and the rest through a fresh
 * iconv descriptor per call, so a NamedCharset holds no conversion state. Failures surface as
 * ECharsetError, which EncodeReplacing uses as its signal to split the text.
 */
#include "foundation/named_charset.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <iconv.h>

#include "foundation/code_pages.h"

namespace vl {
namespace {

// Naming the byte order matches QChar's layout in memory and keeps iconv from adding a byte-order
// mark, as plain "UTF-16" may.
constexpr const char* kIconvUtf16 = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? "UTF-16LE" : "UTF-16BE";

// The caller passes the name in lower case, and the listed names must be lower case too, as the
// comparison is exact.
bool IsOneOf(const QByteArray& lower, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (lower == n) return true;
  return false;
}

// Owns one iconv descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    // iconv_open reports failure as -1, not null, and such a value must not be closed.
    if (valid()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input, flushing any shift state at the end.
  QByteArray Convert(const char* data, std::size_t size, const QByteArray& charsetName) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state
    // Output grows as needed but stays within a fixed multiple of the input:
    // no charset needs more than 16 output bytes per input byte.
    const std::size_t limit = size * 16 + 64;
    // For 10 input bytes the buffer starts at 36 and may grow to 72, 144 and then the limit of
    // 224. The constant parts leave room for a flush sequence even when the input is empty.
    std::string out(size * 2 + 16, '\0');
    char* in = const_cast<char*>(data);
    std::size_t inLeft = size;
    std::size_t used = 0;
    bool flushing = false;
    for (;;) {
      // Worked out afresh in each pass, because resize may move the buffer.
      char* outPtr = out.data() + used;
      std::size_t outLeft = out.size() - used;
      // iconv advances in and inLeft itself, so after the buffer grows the conversion resumes
      // where it stopped. The call with null input writes the bytes that return a stateful charset
      // to its initial state.
      const std::size_t rc = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                      : iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      used = static_cast<std::size_t>(outPtr - out.data());
      if (rc != static_cast<std::size_t>(-1)) {
        if (flushing) break;
        flushing = true;
        continue;
      }
      // The flush can run out of room too; flushing stays set, so only that step is repeated. Once
      // the limit is reached, the error falls through to the last throw.
      if (errno == E2BIG && out.size() < limit) {
        out.resize(std::min(limit, out.size() * 2));
        continue;
      }
      if (errno == EILSEQ)
        throw ECharsetError("invalid or unmappable character for charset " + charsetName.toStdString());
      if (errno == EINVAL)
        throw ECharsetError("incomplete character at the end of the text for charset " + charsetName.toStdString());
      throw ECharsetError("conversion failed for charset " + charsetName.toStdString());
    }
    return QByteArray(out.data(), static_cast<qsizetype>(used));
  }

 private:
  iconv_t cd_;
};

// Appends text encoded by the throwing encode; a part that fails is halved
// until each character the charset cannot hold stands alone.
void EncodeHalving(const std::function<QByteArray(const QString&)>& encode, QStringView text, QByteArray& out,
                   const std::function<QByteArray(char32_t)>& replacement) {
  // Nothing is appended unless the whole part encodes, so a failed try leaves no partial bytes in
  // out. With four characters of which the third cannot be encoded, "ab" succeeds, the second half
  // splits again, the third character is replaced and the fourth encoded.
  try {
    out += encode(text.toString());
    return;
  } catch (const ECharsetError&) {
    // halved below
  }
  qsizetype half = text.size() / 2;
  // Moves the cut off the middle of a surrogate pair, as neither half can be encoded alone.
  if (half > 0 && text[half].isLowSurrogate() && text[half - 1].isHighSurrogate()) --half;
  if (half == 0) {
    // toUcs4 joins a surrogate pair, so replacement gets the full code point instead of two
    // halves.
    for (uint code : text.toUcs4()) out += replacement(static_cast<char32_t>(code));
    return;
  }
  EncodeHalving(encode, text.left(half), out, replacement);
  EncodeHalving(encode, text.mid(half), out, replacement);
}

}  // namespace

std::optional<NamedCharset> NamedCharset::Find(const QByteArray& name) {
  const QByteArray trimmed = name.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (char c : trimmed) {
    // Printable ASCII only, and no "//" suffixes that would change iconv's
    // error handling.
    if (c <= ' ' || c > '~' || c == '/') return std::nullopt;
  }
  const QByteArray lower = trimmed.toLower();
  // These names are settled before iconv is tried, so they work whatever charsets the C library
  // offers.
  if (IsOneOf(lower, {"windows-1250", "cp1250", "x-cp1250", "cswindows1250"}))
    return NamedCharset(Kind::Cp1250, {});
  if (IsOneOf(lower, {"iso-8859-2", "iso8859-2", "iso_8859-2", "iso_8859-2:1987", "iso-ir-101", "latin2", "l2",
                      "csisolatin2", "iso88592"}))
    return NamedCharset(Kind::Iso88592, {});
  if (IsOneOf(lower, {"utf-8", "utf8", "csutf8"})) return NamedCharset(Kind::Utf8, {});
  // Opened just to learn that both directions exist, and closed on return. Decode and Encode open
  // their own descriptor and check it again.
  IconvHandle decoder(kIconvUtf16, trimmed.constData());
  IconvHandle encoder(trimmed.constData(), kIconvUtf16);
  if (!decoder.valid() || !encoder.valid()) return std::nullopt;
  return NamedCharset(Kind::Iconv, trimmed);
}

QString NamedCharset::Decode(const QByteArray& bytes) const {
  switch (kind_) {
    case Kind::Cp1250:
    case Kind::Iso88592: {
      // Each byte gives exactly one UTF-16 unit, so the size is known and the loop fills every
      // position.
      QString text(bytes.size(), Qt::Uninitialized);
      char16_t* out = reinterpret_cast<char16_t*>(text.data());
      for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        out[i] = kind_ == Kind::Cp1250 ? Cp1250ToUnicode(b) : Iso88592ToUnicode(b);
      }
      return text;
    }
    case Kind::Utf8: {
      // ConvertInitialBom keeps a leading mark as U+FEFF, which Qt would otherwise drop. Stateless
      // makes a sequence cut off at the end an error instead of saving it for a later call.
      QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
      QString text = decoder.decode(bytes);
      if (decoder.hasError()) throw ECharsetError("invalid UTF-8 text");
      return text;
    }
    case Kind::Iconv: {
      IconvHandle handle(kIconvUtf16, iconvName_.constData());
      if (!handle.valid()) throw ECharsetError("charset not available: " + iconvName_.toStdString());
      const QByteArray utf16 = handle.Convert(bytes.constData(), static_cast<std::size_t>(bytes.size()), iconvName_);
      // Convert counts bytes, and a QChar takes two.
      return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
    }
  }
  return {};
}

QByteArray NamedCharset::Encode(const QString& text) const {
  switch (kind_) {
    case Kind::Cp1250:
    case Kind::Iso88592: {
      QByteArray bytes(text.size(), Qt::Uninitialized);
      for (qsizetype i = 0; i < text.size(); ++i) {
        std::uint8_t b = 0;
        const char16_t ch = text[i].unicode();
        const bool ok = kind_ == Kind::Cp1250 ? UnicodeToCp1250(ch, b) : UnicodeToIso88592(ch, b);
        // Stops at the first unit the table lacks; the bytes gathered so far are discarded with
        // the exception.
        if (!ok)
          throw ECharsetError("character U+" + QString::number(ch, 16).toUpper().toStdString() +
                              " has no code in the charset");
        bytes[i] = static_cast<char>(b);
      }
      return bytes;
    }
    case Kind::Utf8: {
      QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
      QByteArray bytes = encoder.encode(text);
      if (encoder.hasError()) throw ECharsetError("text holds an unpaired surrogate");
      return bytes;
    }
    case Kind::Iconv: {
      IconvHandle handle(iconvName_.constData(), kIconvUtf16);
      if (!handle.valid()) throw ECharsetError("charset not available: " + iconvName_.toStdString());
      return handle.Convert(reinterpret_cast<const char*>(text.utf16()),
                            static_cast<std::size_t>(text.size()) * 2, iconvName_);
    }
  }
  return {};
}

// The tables can be asked about each unit, so those charsets need one pass. The other codecs
// report failure for a whole text, so the troublesome characters are found by halving.
QByteArray NamedCharset::EncodeReplacing(const QString& text,
                                         const std::function<QByteArray(char32_t)>& replacement) const {
  switch (kind_) {
    case Kind::Cp1250:
    case Kind::Iso88592: {
      QByteArray bytes;
      bytes.reserve(text.size());
      for (qsizetype i = 0; i < text.size(); ++i) {
        std::uint8_t b = 0;
        const char16_t ch = text[i].unicode();
        if (kind_ == Kind::Cp1250 ? UnicodeToCp1250(ch, b) : UnicodeToIso88592(ch, b)) {
          bytes += static_cast<char>(b);
        } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
          // Advancing i consumes the low half as well, so a pair such as D83D DE00 yields a single
          // replacement for U+1F600.
          bytes += replacement(QChar::surrogateToUcs4(ch, text[++i].unicode()));
        } else {
          bytes += replacement(ch);
        }
      }
      return bytes;
    }
    case Kind::Utf8:
    case Kind::Iconv: {
      QByteArray bytes;
      EncodeHalving([this](const QString& part) { return Encode(part); }, text, bytes, replacement);
      return bytes;
    }
  }
  return {};
}

}  // namespace vl
