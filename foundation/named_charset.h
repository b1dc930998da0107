// A charset known by its IANA name or alias (case-insensitive): decodes its
// bytes to Unicode and encodes Unicode to its bytes.
//
// Windows-1250 and ISO-8859-2 use the program's own tables (code_pages.h),
// UTF-8 the Qt codec, every other name the C library's iconv.  Find answers
// nullopt for a name no codec knows.  Decode and Encode are strict: a byte
// sequence that is not valid in the charset, or a character the charset cannot
// hold, throws ECharsetError; nothing is silently replaced.  UTF-8 byte-order
// marks are kept as characters, never added.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace vl {

class ECharsetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class NamedCharset {
 public:
  static std::optional<NamedCharset> Find(const QByteArray& name);

  QString Decode(const QByteArray& bytes) const;
  QByteArray Encode(const QString& text) const;

  // As Encode, but each character the charset cannot hold is written as
  // replacement(its code point) instead (a lone surrogate counts as U+FFFD);
  // never throws for that.
  QByteArray EncodeReplacing(const QString& text, const std::function<QByteArray(char32_t)>& replacement) const;

 private:
  enum class Kind { Cp1250, Iso88592, Utf8, Iconv };
  NamedCharset(Kind kind, QByteArray iconvName) : kind_(kind), iconvName_(std::move(iconvName)) {}

  Kind kind_;
  QByteArray iconvName_;
};

}  // namespace vl
