// The five predefined XML entities.
//
// XmlEscape: "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", '"' -> "&quot;",
// "'" -> "&apos;".  XmlUnescape: "&apos;", "&quot;", "&gt;", "&lt;" and
// "&amp;" back to their characters, each occurrence once (an escaped
// ampersand followed by the letters of another entity keeps that entity as
// written: "&amp;lt;" gives "&lt;").  Every other "&" sequence, numeric
// references included, stays as it is.  Texts are bytes.
#pragma once

#include <QByteArray>

namespace vl {

QByteArray XmlEscape(const QByteArray& text);
QByteArray XmlUnescape(const QByteArray& text);

}  // namespace vl
