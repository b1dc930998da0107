/*
 * Parses an INI text into a flat list of lines, each tagged with the section in force at that
 * point, and writes the list back in the same order. FindKey scans from the top, so the first
 * duplicate wins for ReadString and WriteString, while DeleteKey, ReplaceSection and EraseSection
 * act on every block of a repeated section. Lookups go by the section tag and not by position, so
 * an inserted line needs the right tag and also a place where the saved file reads back the same
 * way. Changes reach the disk only through Save.
 */
#include "foundation/ini_document.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "foundation/named_charset.h"

namespace vl {
namespace {

// 1,048,576 bytes; a file of exactly this size is still read.
constexpr qint64 kMaxFileSize = 1 << 20;

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Covers codes 0 to 31, tab included, and 127. A line feed in a key or value would split the saved
// entry into two lines.
bool HasControl(const QString& text) {
  for (const QChar ch : text)
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return true;
  return false;
}

// The size test keeps a single quote character from counting as both ends of a pair.
QString Unquote(const QString& value) {
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') return value.mid(1, value.size() - 2);
  return value;
}

}  // namespace

// Refuses keys that Load would read back differently: outer spaces would be trimmed, "=" would end
// the key early, and a leading '[', ';' or '#' would make the line a header or a comment. Empty
// keys are turned away first, so front() has a character to return.
bool TVlIniDocument::IsWritableKey(const QString& key) {
  if (key.trimmed().isEmpty() || key != key.trimmed() || key.contains(u'=') || HasControl(key)) return false;
  const QChar first = key.front();
  return first != u'[' && first != u';' && first != u'#';
}

bool TVlIniDocument::IsWritableValue(const QString& value) { return !HasControl(value); }

bool TVlIniDocument::Load(const QString& fileName) {
  lines_.clear();
  error_.clear();
  QFile file(fileName);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    error_ = file.errorString();
    return false;
  }
  if (file.size() > kMaxFileSize) {
    error_ = QStringLiteral("the file is larger than 1 MiB");
    return false;
  }
  const QByteArray bytes = file.read(kMaxFileSize);
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  // Find matches this name before it turns to iconv, so the optional holds a value and needs no
  // test.
  if (utf8.hasError()) text = NamedCharset::Find("windows-1250")->Decode(bytes);
  // A mark left in front would keep the first line from starting with '[', and its header would be
  // missed.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QString section;
  const QStringList rawLines = text.split(u'\n');
  for (qsizetype i = 0; i < rawLines.size(); ++i) {
    QString raw = rawLines[i];
    if (raw.endsWith(u'\r')) raw.chop(1);
    // Text ending in a line feed splits into one extra empty piece: "a=1\n" gives "a=1" and "".
    // Keeping it would add a blank line with each load and save.
    if (i == rawLines.size() - 1 && raw.isEmpty()) break;
    Line line;
    line.Text = raw;
    const QString trimmed = raw.trimmed();
    if (trimmed.startsWith(u'[')) {
      // Text after ']' does not count: "[ Mail ] x" names the section "Mail". Without a ']' the
      // line is no header and stays in the current section as plain text.
      const qsizetype close = trimmed.indexOf(u']');
      if (close > 0) {
        section = trimmed.mid(1, close - 1).trimmed();
        line.IsHeader = true;
      }
    } else if (!trimmed.isEmpty() && !trimmed.startsWith(u';') && !trimmed.startsWith(u'#')) {
      // The first "=" splits, so "a = b=c" gives the key "a" and the value "b=c". A line that
      // begins with "=" has no key and is kept as text.
      const qsizetype equals = trimmed.indexOf(u'=');
      if (equals > 0) {
        line.Key = trimmed.left(equals).trimmed();
        line.Value = Unquote(trimmed.mid(equals + 1).trimmed());
      }
    }
    // Assigned after the header test, so a header carries its own name, which HasSection and
    // SectionEnd rely on.
    line.Section = section;
    lines_.append(line);
  }
  return true;
}

bool TVlIniDocument::Save(const QString& fileName) {
  error_.clear();
  if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
    error_ = QStringLiteral("cannot create the folder of ") + fileName;
    return false;
  }
  QString text;
  for (const Line& line : lines_) {
    // Entries are rebuilt from Key and Value, so WriteString need not update Text.
    text += line.Key.isEmpty() ? line.Text : line.Key + u'=' + line.Value;
    text += u'\n';
  }
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    error_ = file.errorString();
    return false;
  }
  file.write(text.toUtf8());
  // An earlier failed write makes commit fail as well, so this test covers both. The previous file
  // stays in place until commit succeeds.
  if (!file.commit()) {
    error_ = file.errorString();
    return false;
  }
  return true;
}

// Entries above the first header have an empty section name and are found with section "".
qsizetype TVlIniDocument::FindKey(const QString& section, const QString& key) const {
  for (qsizetype i = 0; i < lines_.size(); ++i)
    if (!lines_[i].Key.isEmpty() && SameName(lines_[i].Section, section) && SameName(lines_[i].Key, key)) return i;
  return -1;
}

bool TVlIniDocument::HasSection(const QString& section) const {
  for (const Line& line : lines_)
    if (line.IsHeader && SameName(line.Section, section)) return true;
  return false;
}

// Index after the last line of the first block of the section.
qsizetype TVlIniDocument::SectionEnd(const QString& section) const {
  qsizetype end = -1;
  for (qsizetype i = 0; i < lines_.size(); ++i) {
    if (lines_[i].IsHeader && SameName(lines_[i].Section, section)) {
      // With "[A]", "x=1", "", "[B]" the end runs to 3, then steps back over the blank line to 2,
      // so a new entry lands right under "x=1".
      end = i + 1;
      while (end < lines_.size() && !lines_[end].IsHeader) ++end;
      // Keep blank separator lines after the new entries.
      while (end > i + 1 && lines_[end - 1].Key.isEmpty() && lines_[end - 1].Text.trimmed().isEmpty()) --end;
      return end;
    }
  }
  return end;
}

bool TVlIniDocument::HasKey(const QString& section, const QString& key) const { return FindKey(section, key) >= 0; }

QString TVlIniDocument::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
  const qsizetype index = FindKey(section, key);
  return index < 0 ? defaultValue : lines_[index].Value;
}

bool TVlIniDocument::WriteString(const QString& section, const QString& key, const QString& value) {
  if (!IsWritableKey(key) || !IsWritableValue(value)) return false;
  const qsizetype index = FindKey(section, key);
  if (index >= 0) {
    lines_[index].Value = value;
    return true;
  }
  Line line;
  line.Section = section;
  line.Key = key;
  line.Value = value;
  if (!HasSection(section)) {
    Line header;
    header.Section = section;
    header.Text = u'[' + section + u']';
    header.IsHeader = true;
    lines_.append(header);
    lines_.append(line);
    return true;
  }
  // HasSection has just confirmed a header, so SectionEnd cannot answer -1 here.
  lines_.insert(SectionEnd(section), line);
  return true;
}

void TVlIniDocument::DeleteKey(const QString& section, const QString& key) {
  // Walks backwards so that a removal does not shift lines still to be visited. All duplicates go;
  // otherwise the next one would become visible to reads.
  for (qsizetype i = lines_.size() - 1; i >= 0; --i)
    if (!lines_[i].Key.isEmpty() && SameName(lines_[i].Section, section) && SameName(lines_[i].Key, key))
      lines_.removeAt(i);
}

QStringList TVlIniDocument::Sections() const {
  QStringList result;
  for (const Line& line : lines_) {
    if (!line.IsHeader) continue;
    const bool known = std::any_of(result.cbegin(), result.cend(),
                                   [&line](const QString& name) { return SameName(name, line.Section); });
    if (!known) result.append(line.Section);
  }
  return result;
}

QList<QPair<QString, QString>> TVlIniDocument::Entries(const QString& section) const {
  QList<QPair<QString, QString>> result;
  for (const Line& line : lines_)
    if (!line.Key.isEmpty() && SameName(line.Section, section)) result.append({line.Key, line.Value});
  return result;
}

bool TVlIniDocument::ReplaceSection(const QString& section, const QList<QPair<QString, QString>>& entries) {
  // Every entry is checked before the first removal, so a refusal leaves the document untouched.
  for (const auto& entry : entries)
    if (!IsWritableKey(entry.first) || !IsWritableValue(entry.second)) return false;
  // Headers and blank lines stay, which keeps the section at its place in the file.
  for (qsizetype i = lines_.size() - 1; i >= 0; --i)
    if (!lines_[i].IsHeader && SameName(lines_[i].Section, section) &&
        (!lines_[i].Key.isEmpty() || !lines_[i].Text.trimmed().isEmpty()))
      lines_.removeAt(i);
  for (const auto& entry : entries) {
    // A key equal to an earlier one but for letter case overwrites it, as the
    // profile service would; callers keep their keys unique.
    WriteString(section, entry.first, entry.second);
  }
  // Reached without a header only when the entry list is empty, since WriteString adds a missing
  // one.
  if (!HasSection(section)) {
    Line header;
    header.Section = section;
    header.Text = u'[' + section + u']';
    header.IsHeader = true;
    lines_.append(header);
  }
  return true;
}

void TVlIniDocument::EraseSection(const QString& section) {
  for (qsizetype i = lines_.size() - 1; i >= 0; --i)
    if (SameName(lines_[i].Section, section)) lines_.removeAt(i);
}

}  // namespace vl
