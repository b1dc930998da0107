/*
 * Builds and strips the reply and forward prefixes of subjects, takes addresses and server roots
 * out of text, and checks or cleans strings. Prefixes are compared through views without regard to
 * case, so the subject keeps its own spelling. Making a reply counts prefixes strictly and stops
 * at the first thing it cannot read, while stripping for sorting removes bracketed ones without
 * looking at their content. The functions share no state and can be called in any order.
 */
#include "mail/engine/mail_text_routines.h"

#include <limits>

#include "foundation/text_routines.h"
#include "mail/engine/address_list.h"
#include "mail/engine/link_decorator.h"

namespace vl {
namespace {

bool StartsAt(const QString& text, qsizetype pos, QStringView prefix) {
  return QStringView(text).mid(pos).startsWith(prefix, Qt::CaseInsensitive);
}

// The number of "RE[" n "]:" at pos (pointing at "RE["), and where it ends.
bool ReadBracketLevel(const QString& subject, qsizetype pos, qint64& levels, qsizetype& end) {
  const qsizetype close = subject.indexOf(u"]:", pos + 3);
  if (close < 0 || close == pos + 3) return false;
  qint64 number = 0;
  for (qsizetype i = pos + 3; i < close; ++i) {
    const QChar ch = subject[i];
    if (ch < u'0' || ch > u'9') return false;
    number = number * 10 + (ch.unicode() - u'0');
    // Checked after each digit, so the qint64 cannot overflow however many digits follow; levels
    // and end are written only on success.
    if (number > std::numeric_limits<int>::max()) return false;
  }
  levels = number;
  end = close + 2;
  return true;
}

}  // namespace

QString MakeReplySubject(const QString& subject) {
  qint64 level = 1;
  qsizetype pos = 0;
  while (pos < subject.size() - 1) {
    const QChar ch = subject[pos];
    if (ch == u' ' || ch == u'\t') {
      ++pos;
    } else if (StartsAt(subject, pos, u"RE:")) {
      ++level;
      pos += 3;
    } else if (StartsAt(subject, pos, u"ODP:")) {
      ++level;
      pos += 4;
    } else if (StartsAt(subject, pos, u"RE[")) {
      qint64 levels = 0;
      qsizetype end = 0;
      // An unreadable or too large count ends the walk with pos still on "RE[", so that text
      // stays: "Re: Re[x]: a" becomes "Re[2]: Re[x]: a".
      if (!ReadBracketLevel(subject, pos, levels, end) || level + levels > std::numeric_limits<int>::max()) break;
      level += levels;
      pos = end;
    } else {
      break;
    }
  }
  if (level == 1) return QStringLiteral("Re: ") + subject;
  return QStringLiteral("Re[%1]: ").arg(level) + subject.mid(pos);
}

QString MakeForwardSubject(const QString& subject) {
  // The blank is part of the test, so "Fw:x" becomes "Fw: Fw:x".
  if (subject.startsWith(u"FW: ", Qt::CaseInsensitive)) return subject;
  return QStringLiteral("Fw: ") + subject;
}

bool IsReplySubject(const QString& subject) {
  const QString trimmed = TrimBlanks(subject);
  return StartsAt(trimmed, 0, u"RE:") || StartsAt(trimmed, 0, u"ODP:") || StartsAt(trimmed, 0, u"RE[");
}

QString StripReplyPrefixes(const QString& subject) {
  static const char16_t* const kPrefixes[] = {u"RE:", u"FW:", u"FWD:", u"ODP:", u"PD:"};
  // The rest is a view that moves on: the subject is copied once, at the end.
  QStringView rest = TrimBlanks(QStringView(subject));
  for (;;) {
    qsizetype cut = -1;
    for (const char16_t* prefix : kPrefixes) {
      if (rest.startsWith(QStringView(prefix), Qt::CaseInsensitive)) {
        cut = QStringView(prefix).size();
        break;
      }
    }
    if (cut < 0 && (rest.startsWith(u"RE[", Qt::CaseInsensitive) || rest.startsWith(u"RE [", Qt::CaseInsensitive))) {
      // Whatever stands in the brackets goes, digits or not: "Fwd: RE [3]: offer" ends as "offer".
      // Without "]:" cut stays -1 and the rest is returned.
      const qsizetype close = rest.indexOf(u"]:");
      if (close >= 0) cut = close + 2;
    }
    if (cut < 0) return rest.toString();
    rest = TrimBlanks(rest.mid(cut));
  }
}

QString ExtractEmailAddress(const QString& text) {
  TMailAddress address;
  return ParseFirstAddress(text, address) ? address.Address : QString();
}

QString URLServerRoot(const QString& url) {
  const qsizetype separator = url.indexOf(u"://");
  if (separator <= 0) return QString();
  const qsizetype hostStart = separator + 3;
  qsizetype hostEnd = hostStart;
  while (hostEnd < url.size() && url[hostEnd] != u'/' && url[hostEnd] != u'?' && url[hostEnd] != u'#') ++hostEnd;
  if (hostEnd == hostStart) return QString();
  return url.left(hostEnd);
}

int POP3SecurityIndex(bool useSSL, int port) {
  if (!useSSL) return 0;
  return port == 995 ? 2 : 1;
}

int SMTPSecurityIndex(bool useSSL, int port) {
  if (!useSSL) return 0;
  return port == 465 ? 2 : 1;
}

QString MakeSafeFileName(const QString& text) {
  QString result = text;
  for (QChar& ch : result) {
    // Control characters are replaced before the trim, so a leading TAB turns into '_' while
    // leading blanks disappear.
    if (ch.unicode() < 0x20 || QStringView(u"\"*/:<>?\\|").contains(ch)) ch = u'_';
  }
  result = TrimBlanks(result);
  if (result == u"." || result == u"..") result.fill(u'_');
  return result;
}

bool IsValidEmailAddress(const QString& text) {
  const QString trimmed = TrimBlanks(text);
  if (trimmed.isEmpty() || trimmed.endsWith(u'.')) return false;
  return EmailPattern().match(text).hasMatch();
}

bool IsValidPhoneNumber(const QString& text) {
  int digits = 0;
  for (QChar ch : text) {
    if (ch >= u'0' && ch <= u'9') {
      ++digits;
    } else if (ch != u' ' && ch != u'+') {
      return false;
    }
  }
  // "+48 12 345" passes the character test but holds only seven digits, so it fails here.
  return digits > 8;
}

bool IsValidURL(const QString& text) { return URLPattern().match(text).hasMatch(); }

void HangUpDialUp() {}

}  // namespace vl
