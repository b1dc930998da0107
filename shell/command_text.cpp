/*
 * Takes apart texts received from other processes. ParseMapiText cuts the raw message into fields
 * with SplitMapiField and only then runs DecodePercentText on each piece, so a "%23" inside a
 * field becomes '#' without being taken for a separator. MailtoTextAfterSwitch works on a command
 * line by itself and leaves escapes undecoded.
 */
#include "shell/command_text.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace vl {

namespace {

int HexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; }

QString TrimBlanksAndControls(const QString& Text) {
  qsizetype begin = 0;
  qsizetype end = Text.size();
  while (begin < end && IsBlankOrControl(Text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(Text[end - 1])) --end;
  return Text.mid(begin, end - begin);
}

}  // namespace

void SplitMapiField(QString& Text, QChar Separator, QString& Field) {
  Field.clear();
  if (Text.isEmpty()) return;
  if (Text.front() == Separator) {
    Text.remove(0, 1);
    return;
  }
  const qsizetype at = Text.indexOf(Separator);
  if (at < 0) return;
  Field = Text.left(at);
  Text.remove(0, at + 1);
}

QString StripSmtpPrefix(const QString& Text) {
  QString result = Text;
  result.replace(QStringLiteral("<SMTP:"), QStringLiteral("<"), Qt::CaseInsensitive);
  return result;
}

QString DecodePercentText(const QString& Text) {
  if (!Text.contains(QLatin1Char('%'))) return Text;
  QByteArray bytes;
  bytes.reserve(Text.size() * 3);
  qsizetype i = 0;
  while (i < Text.size()) {
    const qsizetype percent = Text.indexOf(QLatin1Char('%'), i);
    if (percent < 0) {
      bytes += Text.mid(i).toUtf8();
      break;
    }
    bytes += Text.mid(i, percent - i).toUtf8();
    // A digit beyond the end of the text counts as invalid, so a cut-off escape such as "a%4"
    // yields just "a".
    const int high = percent + 1 < Text.size() ? HexValue(Text[percent + 1]) : -1;
    const int low = percent + 2 < Text.size() ? HexValue(Text[percent + 2]) : -1;
    if (high >= 0 && low >= 0) bytes += static_cast<char>(high * 16 + low);
    // Moves on by three whether or not the escape was valid, so "5%zzb" gives "5b"; the minimum
    // keeps i within the text when the escape is cut off.
    i = std::min<qsizetype>(percent + 3, Text.size());
  }
  // The bytes are decoded together at the end because one character may span several escapes:
  // "%C5%82" is a single letter. Stateless makes an incomplete sequence at the end count as an
  // error, which leads to the fallback. Latin-1 is used where the windows-1250 codec is not
  // available.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(bytes);
  if (!utf8.hasError()) return decoded;
  QStringDecoder cp1250("windows-1250");
  if (cp1250.isValid()) return cp1250.decode(bytes);
  return QString::fromLatin1(bytes);
}

TMapiMessage ParseMapiText(const QString& Text) {
  QString rest = Text;
  QString fields[5];
  // Each call shortens rest, and what remains after five is the attachment list. "a#b##Hi#Text#f1"
  // gives To "a", CC "b", an empty BCC, Subject "Hi", Body "Text" and leaves "f1".
  for (QString& field : fields) SplitMapiField(rest, QLatin1Char('#'), field);
  TMapiMessage message;
  message.To = DecodePercentText(fields[0]);
  message.CC = DecodePercentText(fields[1]);
  message.BCC = DecodePercentText(fields[2]);
  message.Subject = DecodePercentText(fields[3]);
  message.Body = DecodePercentText(fields[4]);
  const QStringList lines = rest.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
  for (const QString& line : lines) message.Attachments.append(DecodePercentText(line));
  return message;
}

QString MailtoTextAfterSwitch(const QString& CommandLine) {
  const qsizetype at = CommandLine.indexOf(QStringLiteral("/mailto"));
  if (at < 0) return {};
  // 7 is the length of "/mailto"; a character directly after it, such as a colon, stays in the
  // result.
  return TrimBlanksAndControls(CommandLine.mid(at + 7));
}

}  // namespace vl
