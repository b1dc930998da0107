// Bytes of an HTML document <-> text, by the charset the document names.
//
// A document names its charset by a byte-order mark (UTF-8, UTF-16) or, within
// its first kCharsetScanLength bytes, by a META element: <meta charset=...> or
// <meta http-equiv="Content-Type" content="text/html; charset=...">.  A
// document that names none, or one no codec knows, is read as Windows-1250,
// the program's own code page.  Nothing is lost on the way out either: a
// character the 8-bit code page cannot hold is written as a numeric character
// reference ("&#1046;").
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

inline constexpr qsizetype kCharsetScanLength = 4096;

// The charset the document names ("utf-8", "UTF-16LE" for a byte-order mark,
// the META value as written), empty when none.
QByteArray HTMLDocumentCharset(const QByteArray& bytes);

// The document as text, decoded by HTMLDocumentCharset (a byte-order mark
// dropped).  Bytes invalid in the named charset never fail the decoding: UTF-8
// is decoded leniently (LenientUtf8Decode), other charsets fall back to
// Windows-1250.
QString DecodeHTMLDocument(const QByteArray& bytes);

// The text in Windows-1250, every character outside it as "&#N;" with its
// Unicode code point in decimal.
QByteArray EncodeHTMLCp1250(const QString& html);

}  // namespace vl
