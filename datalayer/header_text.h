// Texts that become header fields or file names of messages made from
// stored mail.
//
// Contract:
// - WithoutControlChars: the text without characters below 32 and 127, so
//   that a decoded subject or name can't start a header line of its own.
// - MailboxText: one mailbox in the header's text form, the name as a quoted
//   string ('"' and '\' escaped, control characters removed) and the bare
//   address in angle brackets (control characters, blanks, '<', '>', '"'
//   and ',' removed); the message's writer encodes the name.
// - UniqueSafeFileName: a plain name for a file of Folder made from a
//   received or stored part name: MakeSafeFileName, "part" when nothing is
//   left, cut to 200 octets of UTF-8 keeping the extension, and, when Taken
//   holds it or a file of that name exists in Folder (any letter case for
//   Taken), stem + n + extension with the first n from 0 that is free.  The
//   answer is added to Taken.  Never names anything outside Folder.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

QString WithoutControlChars(const QString& Text);
QString MailboxText(const QString& Name, const QString& Address);
QString UniqueSafeFileName(const QString& Folder, const QString& Name, QStringList& Taken);

}  // namespace vl
