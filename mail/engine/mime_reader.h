// The MIME reader: Internet message text into a TMimeMessage
// (mime_message.h), parsed by GMime.
//
// Contract:
// - Headers: every header goes into Headers unfolded (line breaks removed,
//   one blank after the colon dropped), 8-bit text read as UTF-8 or else in
//   the message's declared charset; the fields are decoded (RFC 2047 words,
//   address lists as text forms, the date as a local date-time value).
// - Body: a multipart message keeps its type in ContentType and its leaves
//   as parts; a nested multipart becomes a container text part.  A leaf is a
//   text part when it is text/* without a file name and not disposed as an
//   attachment (its text decoded from its charset, which stays its label);
//   any other leaf, and every message/rfc822 part, is a file part.  A single
//   text body goes into Body; a single message/rfc822 body into Body as one
//   character per octet.  Parts nested deeper than kMaxMimeDepth become one
//   file part holding their MIME text.
// - File parts' contents are written into new files of PartsFolder named by
//   the reader ("part<n>.dat"); no name from the message ever reaches a
//   path.  A file that can't be written raises EVelmoError.
// - RawText keeps the input.  With HeadersOnly the body is not read.
#pragma once

#include <QByteArray>
#include <QString>

#include "mail/engine/mime_message.h"

namespace vl {

inline constexpr int kMaxMimeDepth = 40;

void ReadMimeMessage(const QByteArray& Text, const QString& PartsFolder, TMimeMessage& Message,
                     bool HeadersOnly = false);

}  // namespace vl
