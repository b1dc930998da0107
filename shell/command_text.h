// Texts that other processes hand the running program: the '#'-separated
// message of the mail extension, its "<SMTP:" prefixes, percent escapes and
// the mailto text of a command line.
//
// Contract:
// - SplitMapiField takes one field off the front of Text: empty Text gives an
//   empty field; a leading Separator gives an empty field and is removed;
//   otherwise the text before the first Separator is the field and it is
//   removed with its separator; without any Separator the field is empty and
//   Text stays (it is the remainder).
// - DecodePercentText decodes every "%hh" escape exactly once, left to
//   right: "%2541" gives "%41" and "50%25" gives "50%".  A '%' not followed
//   by two hexadecimal digits is dropped with the (at most two) characters
//   after it.  The decoded bytes are read as UTF-8, or as windows-1250 when
//   they are not valid UTF-8.  A text without '%' comes back unchanged.
// - Callers split a structured text first and decode each field once, so an
//   escaped separator never shifts the fields.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

void SplitMapiField(QString& Text, QChar Separator, QString& Field);
QString StripSmtpPrefix(const QString& Text);
QString DecodePercentText(const QString& Text);

// The fields of the mail extension's message: To, CC, BCC, Subject, Body
// and the attachment list, each decoded once after the split.
struct TMapiMessage {
  QString To, CC, BCC, Subject, Body;
  QStringList Attachments;
};
TMapiMessage ParseMapiText(const QString& Text);

// The command line after the first "/mailto" (case-sensitive), trimmed of
// blanks and control characters; empty when "/mailto" does not occur.
QString MailtoTextAfterSwitch(const QString& CommandLine);

}  // namespace vl
