// Header lines of outgoing mail: RFC 2047 encoded words for texts and display
// names, RFC 2231 parameters, address lists, and folding.
//
// Contract:
// - Every function answers whole header lines, each ending in CR LF, folded
//   at blanks near 76 octets and never longer than 998; the text is 7-bit.
// - A CR or LF in a value never reaches the output as a line break: it is
//   written as one blank (a decoded subject may hold "\r\nBcc: ..."), and NUL
//   characters are dropped.
// - Texts that are printable ASCII (and hold no "=?") are written as they
//   stand; others as encoded words in CharsetFor(charset, text), whole
//   characters per word.
// - Parameters that are printable ASCII of at most 60 characters are quoted
//   strings; others use RFC 2231's extended form in UTF-8, continued over
//   several parameters when long.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace vl {

// Preferred when it names a charset that can hold every character of Text,
// else "utf-8".
QByteArray CharsetFor(const QByteArray& Preferred, const QString& Text);

// Name: Value for an unstructured text (Subject, extra headers).
QByteArray TextHeader(const QByteArray& Name, const QString& Value, const QByteArray& Charset);

// Name: Value for tokens that are never encoded (Message-ID, References,
// Date); a non-ASCII value is written as a text instead.
QByteArray TokenHeader(const QByteArray& Name, const QString& Value);

// Name: the mailboxes of the address text (address_list.h), display names
// encoded where needed, international domains in their ASCII form.  Empty
// text when the list has no mailbox.
QByteArray AddressHeader(const QByteArray& Name, const QString& AddressText, const QByteArray& Charset);

using TMimeParameters = QList<QPair<QByteArray, QString>>;

// Name: Value; parameters (Content-Type, Content-Disposition).
QByteArray ParameterHeader(const QByteArray& Name, const QByteArray& Value, const TMimeParameters& Parameters);

}  // namespace vl
