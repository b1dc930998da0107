/*
 * Cuts text into lines with one forward scan, and joins those lines with blanks.
 */
#include "mail/engine/text_lines.h"

namespace vl {

QStringList SplitTextLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    if (ch != u'\r' && ch != u'\n') continue;
    lines.append(text.mid(start, i - start));
    // The LF of a CR LF pair belongs to the same break: "a\r\nb" gives two lines.
    if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  lines.append(text.mid(start));
  return lines;
}

QString JoinTextLines(const QString& text) { return SplitTextLines(text).join(u' '); }

}  // namespace vl
