// The message charset at the edges of the body composer: its input bytes
// decoded into Unicode and its output encoded back.
//
// Decoding is lenient and never fails: an unknown charset name reads as
// windows-1250; bytes the charset does not allow make the whole text read as
// windows-1250 (UTF-8 text keeps its valid sequences and widens the other
// bytes).  Encoding writes a character the charset cannot hold as "&#N;" in
// HTML and as '?' in plain text; an unknown charset name writes windows-1250.
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

// "utf-8" in any case.
bool IsUtf8Charset(const QByteArray& charset);

QString DecodeBodyText(const QByteArray& charset, const QByteArray& bytes);

QByteArray EncodeBodyHtml(const QByteArray& charset, const QString& text);
QByteArray EncodeBodyPlain(const QByteArray& charset, const QString& text);

}  // namespace vl
