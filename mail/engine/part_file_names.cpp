/*
 * Turns a received name into one that can stand for a file, in separate steps that the caller
 * combines: clean, shorten, check, make unique. The functions work on the text alone and never
 * look at a disk.
 */
#include "mail/engine/part_file_names.h"

#include <QRegularExpression>

#include "foundation/text_routines.h"

namespace vl {
namespace {

constexpr int kMaxExtensionBytes = 32;

// The name's extension with its dot ("" when none); a leading dot alone
// starts no extension.
qsizetype ExtensionStart(const QString& Name) {
  // "a.tar.gz" gives 5, so only ".gz" counts as the extension; ".profile" gives the full length,
  // so it is all stem.
  const qsizetype dot = Name.lastIndexOf(u'.');
  return dot > 0 ? dot : Name.size();
}

// The longest start of Text whose UTF-8 fits MaxBytes, whole characters.
QString CutUtf8(const QString& Text, qsizetype MaxBytes) {
  qsizetype bytes = 0;
  qsizetype i = 0;
  while (i < Text.size()) {
    // A surrogate pair is measured and taken as one, so the cut never leaves half a character.
    const qsizetype length = (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) ? 2 : 1;
    const qsizetype size = Text.mid(i, length).toUtf8().size();
    if (bytes + size > MaxBytes) break;
    bytes += size;
    i += length;
  }
  return Text.left(i);
}

bool Contains(const QStringList& Taken, const QString& Name) { return Taken.contains(Name, Qt::CaseInsensitive); }

}  // namespace

QString CleanPartName(const QString& Name) {
  QString name = Name;
  // The result can be empty or still "..", so it needs IsSafePartName before it names a file.
  name.remove(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|])")));
  return ReplaceControlChars(name);
}

bool IsSafePartName(const QString& Name) {
  if (Name.isEmpty() || Name == u"." || Name == u"..") return false;
  if (Name.contains(u'/') || Name.contains(u'\\') || Name.contains(QChar(0))) return false;
  return Name.toUtf8().size() <= kMaxPartNameBytes;
}

QString CutPartName(const QString& Name, int MaxBytes) {
  if (Name.toUtf8().size() <= MaxBytes) return Name;
  QString extension = Name.mid(ExtensionStart(Name));
  // An extension that is too long, or leaves no room for a stem, is cut like ordinary text. With
  // MaxBytes 10, "abcdefgh.txt" keeps ".txt" and six octets of stem: "abcdef.txt".
  if (extension.toUtf8().size() > kMaxExtensionBytes || extension.toUtf8().size() >= MaxBytes) extension.clear();
  const QString stem = Name.left(Name.size() - extension.size());
  return CutUtf8(stem, MaxBytes - extension.toUtf8().size()) + extension;
}

QString UniquePartName(const QString& Name, const QStringList& Taken) {
  if (Name.isEmpty() || !Contains(Taken, Name)) return Name;
  const qsizetype dot = ExtensionStart(Name);
  const QString stem = Name.left(dot);
  const QString extension = Name.mid(dot);
  // With "a.txt" and "a0.txt" taken, "a.txt" becomes "a1.txt".
  for (int n = 0;; ++n) {
    const QString candidate = stem + QString::number(n) + extension;
    if (!Contains(Taken, candidate)) return candidate;
  }
}

}  // namespace vl
