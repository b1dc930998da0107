/*
 * Cleans text so that it can stand in a header line or serve as a file name. The header functions
 * share one test for control characters, while the file name function shortens a name and numbers
 * it until it is free.
 */
#include "datalayer/header_text.h"

#include <QFileInfo>

#include "mail/engine/mail_text_routines.h"

namespace vl {

namespace {

constexpr int kMaxNameBytes = 200;

bool IsControl(QChar Ch) { return Ch.unicode() < 0x20 || Ch.unicode() == 0x7F; }

// Name cut to MaxBytes octets of UTF-8, whole characters, keeping Extension.
QString CutName(const QString& Stem, const QString& Extension, int MaxBytes) {
  QString stem = Stem;
  while (!stem.isEmpty() && (stem + Extension).toUtf8().size() > MaxBytes) {
    // Half a surrogate pair would be invalid text, so both units go together.
    stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  return stem + Extension;
}

}  // namespace

QString WithoutControlChars(const QString& Text) {
  QString result;
  result.reserve(Text.size());
  for (const QChar ch : Text) {
    if (!IsControl(ch)) result.append(ch);
  }
  return result;
}

QString MailboxText(const QString& Name, const QString& Address) {
  QString name;
  for (const QChar ch : WithoutControlChars(Name)) {
    if (ch == u'"' || ch == u'\\') name.append(u'\\');
    name.append(ch);
  }
  QString address;
  for (const QChar ch : Address) {
    if (IsControl(ch) || ch.isSpace() || QStringView(u"<>\",").contains(ch)) continue;
    address.append(ch);
  }
  return u'"' + name + QStringLiteral("\" <") + address + u'>';
}

QString UniqueSafeFileName(const QString& Folder, const QString& Name, QStringList& Taken) {
  QString safe = MakeSafeFileName(Name);
  // A name made only of dots, such as "..", would mean a folder.
  if (safe.isEmpty() || (safe.startsWith(u'.') && safe.count(u'.') == safe.size())) safe = QStringLiteral("part");
  // A dot at position 0 starts no extension, so ".profile" is all stem.
  const qsizetype dot = safe.lastIndexOf(u'.');
  QString stem = dot > 0 ? safe.left(dot) : safe;
  QString extension = dot > 0 ? safe.mid(dot) : QString();
  if (extension.toUtf8().size() > 32) {
    stem = safe;
    extension.clear();
  }
  const auto taken = [&](const QString& Candidate) {
    return Taken.contains(Candidate, Qt::CaseInsensitive) || QFileInfo::exists(Folder + Candidate);
  };
  QString candidate = CutName(stem, extension, kMaxNameBytes);
  for (int n = 0; taken(candidate); ++n) {
    const QString suffix = QString::number(n);
    // The stem is cut again to make room for the number: "a.txt" is followed by "a0.txt", then
    // "a1.txt".
    candidate = CutName(stem, suffix + extension, kMaxNameBytes);
  }
  Taken.append(candidate);
  return candidate;
}

}  // namespace vl
