// Texts of a message between Unicode and the stored columns of
// `mail_messages` and `message_parts`.
//
// Contract:
// - StoredCharset: the charset the columns hold a message's texts in:
//   Windows-1250 for a message in "iso-8859-2" (any case) with Localize on,
//   and for a message without charset; the message's own charset otherwise.
// - StoredBytes answers false when that charset can't hold the text (or is
//   unknown), leaving Bytes empty.
// - StoredText reads bytes back: strictly in the charset, else leniently
//   (body_charset.h), never failing.
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

QByteArray StoredCharset(const QByteArray& Charset, bool Localize);
bool StoredBytes(const QByteArray& Charset, const QString& Text, QByteArray& Bytes);
QString StoredText(const QByteArray& Charset, const QByteArray& Bytes);

}  // namespace vl
