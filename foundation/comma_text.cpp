/*
 * Writes string lists as one line and reads them back. ToCommaText quotes only the items that need
 * it, and FromCommaText walks the text once with a single position p, taking an item and then its
 * separator in each round.
 */
#include "foundation/comma_text.h"

namespace vl {
namespace {

// NUL is left out, so it is not skipped in runs like the other control characters.
bool IsSeparatorBlank(QChar ch) { return ch.unicode() >= 1 && ch.unicode() <= 0x20; }

bool NeedsQuotes(const QString& item) {
  for (const QChar ch : item) {
    if (ch.unicode() <= 0x20 || ch == u',' || ch == u'"') {
      return true;
    }
  }
  return false;
}

}  // namespace

QString QuotedText(const QString& item) {
  QString result = item;
  result.replace(u'"', QStringLiteral("\"\""));
  return u'"' + result + u'"';
}

QString ToCommaText(const QStringList& items) {
  // Without this case the text would be empty, which reads back as no items.
  if (items.size() == 1 && items.front().isEmpty()) {
    return QStringLiteral("\"\"");
  }
  QStringList parts;
  parts.reserve(items.size());
  for (const QString& item : items) {
    parts.append(NeedsQuotes(item) ? QuotedText(item) : item);
  }
  return parts.join(u',');
}

// The text a "b,c" d, gives four items: a, then b,c, then d and an empty one.
QStringList FromCommaText(const QString& text) {
  QStringList items;
  const qsizetype n = text.size();
  qsizetype p = 0;
  while (p < n && IsSeparatorBlank(text[p])) {
    ++p;
  }
  while (p < n) {
    QString item;
    if (text[p] == u'"') {
      ++p;
      while (p < n) {
        if (text[p] == u'"') {
          if (p + 1 < n && text[p + 1] == u'"') {
            item.append(u'"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.append(text[p]);
        ++p;
      }
    } else {
      const qsizetype start = p;
      while (p < n && text[p].unicode() > 0x20 && text[p] != u',') {
        ++p;
      }
      item = text.mid(start, p - start);
    }
    items.append(item);
    while (p < n && IsSeparatorBlank(text[p])) {
      ++p;
    }
    if (p < n && text[p] == u',') {
      if (p + 1 == n) {
        items.append(QString());
      }
      // Steps over one comma only, so a,,b keeps its empty middle item.
      do {
        ++p;
      } while (p < n && IsSeparatorBlank(text[p]));
    } else if (p < n && text[p].unicode() == 0) {
      // Without this step an unquoted item would stop at the same NUL again and again, adding
      // empty items without end.
      ++p;  // a NUL separates like a blank
    }
  }
  return items;
}

}  // namespace vl
