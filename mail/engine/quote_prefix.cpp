/*
 * Builds the prefix for a reply's quoted lines from the sender's text, and quotes single lines
 * with it. The two public functions share no state: the caller passes the finished prefix to each
 * line, and it is used only where the line has no usable quote mark yet.
 */
#include "mail/engine/quote_prefix.h"

#include <QStringList>

#include "foundation/text_routines.h"
#include "mail/engine/address_list.h"

namespace vl {
namespace {

bool IsWordSeparator(QChar ch) { return ch == u' ' || ch == u'.' || ch == u'@'; }

// Empty runs are dropped, so a name made only of separators, such as "..", gives an empty list;
// styles 3, 5 and 6 check for that before taking a word.
QStringList Words(const QString& name) {
  QStringList words;
  QString word;
  for (QChar ch : name) {
    if (IsWordSeparator(ch)) {
      if (!word.isEmpty()) words.append(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.isEmpty()) words.append(word);
  return words;
}

QString SenderName(const QString& from) {
  TMailAddress address;
  if (!ParseFirstAddress(from, address)) return TrimBlanks(from);
  return TrimBlanks(address.Name.isEmpty() ? address.Address : address.Name);
}

}  // namespace

QString MakeQuotePrefix(const QString& from, int style, QChar quoteChar) {
  const QString name = SenderName(from);
  // Past this point name[0] exists, which styles 1 and 2 rely on.
  if (name.isEmpty()) return QStringLiteral(">");
  const QStringList words = Words(name);
  switch (style) {
    case 1: {
      QString initials(name[0]);
      for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        // Only a separator followed by a non-separator counts, so "Jan  Kowalski" with two spaces
        // still gives "JK".
        if (IsWordSeparator(name[i]) && !IsWordSeparator(name[i + 1])) initials += name[i + 1];
      }
      return initials + quoteChar;
    }
    case 2:
      return QString(name[0]) + u'>';
    case 3:
      return words.isEmpty() ? QString(quoteChar) : words.last().left(1) + quoteChar;
    case 4:
      return name + quoteChar;
    case 5:
      return words.isEmpty() ? QString(quoteChar) : words.first() + quoteChar;
    case 6:
      return words.isEmpty() ? QString(quoteChar) : words.last() + quoteChar;
    default:
      return QString(quoteChar);
  }
}

QString QuotePlainLine(const QString& line, QChar quoteChar, const QString& prefix) {
  if (line.isEmpty()) return line;
  qsizetype p = line.indexOf(quoteChar);
  // A mark right after a colon, as in ":>", is not taken as quoting, and no later mark is looked
  // for.
  if (p > 0 && line[p - 1] == u':') p = -1;
  const qsizetype q = quoteChar == u'>' ? line.indexOf(u'<') : -1;
  // With '>', "<b> x" has q = 0 before p = 2 and gets the prefix, while "> <b>" has p = 0 and
  // becomes ">> <b>".
  if (p < 0 || (q >= 0 && q < p)) return prefix + u' ' + line;
  QString quoted = line;
  quoted.insert(p, quoteChar);
  return quoted;
}

}  // namespace vl
