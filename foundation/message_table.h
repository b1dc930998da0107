// The program's message table: every user-visible text that code (rather than
// a form) shows, in Polish, under its fixed numeric identifier.
//
// Texts are format strings when they contain "%s" (a text), "%d" (an integer)
// or "%%" (a percent sign); others, such as 64109 with its bare "100%", are
// plain and must be shown as they are.  Format them only through
// FormatMessage (message_format.h), never through printf-style calls.
// Message-box texts separate lines with LF followed by CR; the problem-report
// and receipt templates use LF alone.
//
// The table is read-only and safe to use from any thread.  An unknown
// identifier gives empty text (HasMessage tells).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vl {

bool HasMessage(int id);

// The text as Unicode.
QString MessageText(int id);

// The text in Windows-1250, the program's code page (every text has that form).
QByteArray MessageText1250(int id);

// True for texts with placeholders or "%%"; false for plain texts and
// unknown identifiers.
bool IsFormatMessage(int id);

// Every identifier, in table order.
QList<int> MessageIds();

}  // namespace vl
