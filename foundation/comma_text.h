// Comma texts: a list of items written on one line, as the program stores
// file associations and shell command arguments.
//
// Writing: items are joined with ","; an item that contains a character at or
// below the blank, a "," or a double quote is enclosed in double quotes with
// inner double quotes doubled.  A list of one empty item is written as "".
//
// Reading: leading blanks and control characters are skipped; an item that
// begins with a double quote runs to the closing quote (doubled quotes stand
// for one; a missing closing quote takes the rest of the text); any other item
// runs to the next blank, control character or ",".  Blanks and control
// characters between items separate them like ",", and a "," at the very end
// adds one empty item.  An empty text gives no items.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

QString ToCommaText(const QStringList& items);
QStringList FromCommaText(const QString& text);

// The item enclosed in double quotes, inner double quotes doubled.
QString QuotedText(const QString& item);

}  // namespace vl
