// The MIME writer: a TMimeMessage (mime_message.h) as Internet message text.
//
// Contract:
// - Header fields of the model are written as RFC 5322 and RFC 2047 ask
//   (mime_header_words.h), then the extra headers (those the fields above
//   already wrote, and the MIME ones, are left out), then MIME-Version and the
//   body.  Bcc only with WithBcc (never in mail that is sent).
// - Text goes out in its label's charset when that holds every character,
//   else in UTF-8; as 7bit when it is 7-bit with lines of at most 998
//   octets, else quoted-printable.  File parts go out in base64 (a
//   message/rfc822 part as 7bit when it is 7-bit CR LF text).  Every line of
//   the output is at most 998 octets and the whole output is 7-bit.
// - A message with parts is multipart (its own ContentType when that is
//   multipart, else multipart/mixed); a body of its own goes first, as a
//   text part.  A part whose parent is not an earlier container belongs to
//   the message.  A container without parts gets one empty text part.
// - A file part's content is read from StoredFile; a missing file gives an
//   empty part; a file that exists but can't be read, or an output that
//   can't be written, raises EVelmoError.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include "mail/engine/mime_message.h"

namespace vl {

struct TMimeWriteOptions {
  bool WithBcc = false;
  // The charset header texts prefer (empty: the message's CharSet).
  QByteArray HeaderCharset;
};

void WriteMimeMessage(const TMimeMessage& Message, QIODevice& Output, const TMimeWriteOptions& Options = {});
QByteArray MimeMessageText(const TMimeMessage& Message, const TMimeWriteOptions& Options = {});

}  // namespace vl
