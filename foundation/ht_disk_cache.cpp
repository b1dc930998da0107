/*
 * Maps web addresses to files in one folder and keeps that map in a text index. The constructor
 * prepares the folder and loads the index; after that the entries in memory lead, and changes to
 * them are followed by a complete rewrite of the index. Lookups, additions and removals first
 * reduce the address to a key with SplitProtocol and then search with FindEntry. AddEntry only
 * reserves a name and records it, and the caller writes the file itself. Entries stay in order of
 * age, which TrimEntries relies on.
 */
#include "foundation/ht_disk_cache.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "foundation/message_format.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

const QString kIndexName = QStringLiteral("cachinfo.txt");
// A visible mark is needed because an empty field would not survive reading: TakeField trims the
// TAB that follows, so the later fields move up by one and the line ends up one field short.
const QString kNoURL = QStringLiteral("*");

// The only file names an entry may have.
bool IsCacheFileName(const QString& name) {
  // A name written by NewFileName must match this pattern, or its entry is dropped at the next
  // start.
  static const QRegularExpression pattern(QStringLiteral("^m[0-9]+(\\.[A-Za-z]+)?$"));
  return pattern.match(name).hasMatch();
}

// A field that the index can hold and read back unchanged.
bool IsStorableField(const QString& field) {
  // Blanks at the ends would be trimmed on reading, and a TAB or line break inside would split the
  // entry.
  if (field.isEmpty() || field.size() > kMaxCachedAddressLength || field.front().isSpace() || field.back().isSpace()) {
    return false;
  }
  for (const QChar ch : field) {
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return false;
  }
  return true;
}

bool IsAsciiLetter(QChar ch) {
  return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'));
}

bool IsAsciiLetterOrDigit(QChar ch) { return IsAsciiLetter(ch) || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')); }

// Trims blanks and control characters at both ends (as the index reader does).
QString TrimControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

// Reads the next line of the index, line end included, into buffer; false
// when the line is longer than kMaxIndexLineBytes: the rest of it is passed
// over.  Throws on a read error.
bool ReadIndexLine(QFile& file, QByteArray& buffer, QByteArrayView& line) {
  // readLine stores at most one byte less than the size it is given, so the extra byte allows a
  // line of exactly kMaxIndexLineBytes.
  buffer.resize(kMaxIndexLineBytes + 1);  // room for the '\0' readLine adds
  const qint64 read = file.readLine(buffer.data(), buffer.size());
  // The caller checks atEnd first, so reading nothing here is an error and not the end of the
  // file.
  if (read <= 0) throw EVelmoError(FormatMessage(64283, {file.fileName()}));
  // The view points into buffer and holds only until the next call.
  line = QByteArrayView(buffer.constData(), read);
  // A last line without a line end is complete too.
  if (line.endsWith('\n') || file.atEnd()) return true;
  char rest[4096];
  qint64 more = 0;
  do {
    more = file.readLine(rest, sizeof rest);
  } while (more > 0 && rest[more - 1] != '\n');
  return false;
}

// Splits off the text before the first TAB; false when there is no TAB.
bool TakeField(QString& rest, QString& field) {
  const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
  if (tab < 0) return false;
  field = rest.left(tab);
  rest = TrimControls(rest.mid(tab + 1));
  return true;
}

}  // namespace

int& CacheFileCounter() {
  // Handed out by reference so that NewFileName and ReadIndexEntries, in whichever cache, advance
  // the same number.
  static int counter = 10000;
  return counter;
}

ThtDiskCache::ThtDiskCache(const QString& folder) : folder_(QDir::fromNativeSeparators(folder)) {
  folder_.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
  QDir().mkpath(folder_);
  ReadIndex();
}

void ThtDiskCache::SplitProtocol(QString& url, QString& protocol) {
  qsizetype n = 0;
  while (n < url.size() && IsAsciiLetterOrDigit(url[n])) ++n;
  if (n >= 2 && n < url.size() && url[n] == QLatin1Char(':')) {
    protocol = url.left(n).toLower();
    // Removes the protocol, the ':' and two more characters: for "https" n is 5, so eight
    // characters go.
    url.remove(0, n + 3);
  } else {
    protocol = QStringLiteral("http");
  }
  if (url.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) url.remove(0, 4);
}

bool ThtDiskCache::IsHttp(const QString& protocol) { return protocol.startsWith(QStringLiteral("http")); }

int ThtDiskCache::FindEntry(const QString& key, int& index) const {
  int result = 0;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    if (entries_[i].URL == key) {
      index = i;
      return 1;
    }
    // A NewURL match is only noted and the scan goes on, so an entry found later by its own key
    // still wins, and otherwise the last such match stays.
    if (entries_[i].NewURL == key) {
      index = i;
      result = 2;
    }
  }
  return result;
}

QString ThtDiskCache::NewFileName(const QString& key) {
  QString extension;
  // Looks back over the last six characters and stops at the first '.' met. "pic.jpeg" gives
  // ".jpeg"; for "a.jpg?x" the letters end at the '?', which leaves ".jpg".
  for (qsizetype i = key.size() - 1; i >= 0 && i >= key.size() - 6; --i) {
    if (key[i] != QLatin1Char('.')) continue;
    qsizetype end = i + 1;
    while (end < key.size() && IsAsciiLetter(key[end])) ++end;
    if (end > i + 1) extension = key.mid(i, end - i);
    break;
  }
  QString name;
  do {
    // The counter moves on with each attempt, so a taken name is not tried again.
    name = QStringLiteral("m%1").arg(CacheFileCounter()++) + extension;
  } while (NameInUse(name));
  return name;
}

// Both checks are needed: an entry's file may not have been written yet, and a file in the folder
// may have no entry.
bool ThtDiskCache::NameInUse(const QString& name) const {
  for (const ThtDiskCacheItem& entry : entries_) {
    if (entry.FileName == name) return true;
  }
  return QFileInfo::exists(folder_ + name);
}

void ThtDiskCache::AddEntry(const QString& url, const QString& newURL, QString& fileName, bool error,
                            std::uint8_t docType) {
  QString key = url;
  QString protocol;
  SplitProtocol(key, protocol);
  fileName.clear();
  if (!IsHttp(protocol) || !IsStorableField(key) || (!newURL.isEmpty() && !IsStorableField(newURL))) return;
  int index = 0;
  // An existing entry keeps its NewURL and DocType; the new arguments are ignored and the index is
  // not rewritten.
  if (FindEntry(key, index) != 0) {
    fileName = folder_ + entries_[index].FileName;
    return;
  }
  ThtDiskCacheItem item;
  item.FileName = NewFileName(key);
  item.URL = error ? key + QLatin1Char('*') : key;
  item.NewURL = newURL.isEmpty() ? kNoURL : newURL;
  item.DocType = docType;
  entries_.push_back(item);
  // Trimming takes entries from the front, so the one just appended at the back stays.
  TrimEntries();
  WriteIndex();
  fileName = folder_ + item.FileName;
}

bool ThtDiskCache::GetCachedFile(const QString& url, QString& fileName, QString& newURL, std::uint8_t& docType) const {
  QString key = url;
  QString protocol;
  SplitProtocol(key, protocol);
  fileName.clear();
  newURL.clear();
  docType = HTMLType;
  if (!IsHttp(protocol)) return false;
  int index = 0;
  const int found = FindEntry(key, index);
  if (found == 0) return false;
  const ThtDiskCacheItem& entry = entries_[index];
  if (found == 1 && entry.NewURL != kNoURL) newURL = entry.NewURL;
  fileName = folder_ + entry.FileName;
  docType = entry.DocType;
  return true;
}

void ThtDiskCache::RemoveURL(const QString& url) {
  QString key = url;
  QString protocol;
  SplitProtocol(key, protocol);
  int index = 0;
  // A result of 2 is left alone, because that entry belongs to another address that was redirected
  // here.
  if (FindEntry(key, index) == 1) {
    DeleteEntry(index);
    WriteIndex();
  }
}

void ThtDiskCache::DeleteEntry(int index) {
  // The file goes first, as its name is lost with the entry.
  QFile::remove(folder_ + entries_[index].FileName);
  entries_.erase(entries_.begin() + index);
}

void ThtDiskCache::TrimEntries() {
  if (entries_.size() <= std::size_t{kMaxCacheEntries}) return;
  // Loading does not trim, so one addition may remove many: 600 entries read plus a new one make
  // 601, and the oldest 89 go.
  const auto kept = entries_.end() - kMaxCacheEntries;
  for (auto entry = entries_.begin(); entry != kept; ++entry) QFile::remove(folder_ + entry->FileName);
  entries_.erase(entries_.begin(), kept);
}

void ThtDiskCache::ReadIndex() {
  QFile file(folder_ + kIndexName);
  // No index is the normal state of a new folder, not an error.
  if (!file.exists()) return;
  try {
    if (!file.open(QIODevice::ReadOnly)) throw EVelmoError(FormatMessage(64283, {file.fileName()}));
    ReadIndexEntries(file);
  } catch (const EVelmoError&) {
    // An index that cannot be read is set aside; the cache starts empty.
    file.close();
    // Drops the entries read before the failure; the counter keeps its advance.
    entries_.clear();
    const QString aside = folder_ + kIndexName + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so an older file set aside has to go first.
    QFile::remove(aside);
    if (!QFile::rename(file.fileName(), aside)) QFile::remove(file.fileName());
  }
}

void ThtDiskCache::ReadIndexEntries(QFile& file) {
  QByteArray buffer;
  QByteArrayView line;
  while (!file.atEnd()) {
    if (!ReadIndexLine(file, buffer, line)) continue;  // damaged
    QString rest = TrimControls(QString::fromUtf8(line));
    ThtDiskCacheItem item;
    QString docType;
    if (!TakeField(rest, item.URL) || !TakeField(rest, item.NewURL) || !TakeField(rest, docType)) continue;
    item.FileName = rest;
    if (!IsCacheFileName(item.FileName) || item.URL.isEmpty() || item.NewURL.isEmpty()) continue;
    bool ok = false;
    const int type = docType.toInt(&ok);
    item.DocType = ok ? static_cast<std::uint8_t>(type) : std::uint8_t{HTMLType};
    const int number = item.FileName.mid(1, 5).toInt(&ok);
    const int seen = ok ? number : 10000;
    // The counter is only raised, never lowered, as other caches share it. For "m10023.jpg" it
    // becomes at least 10024.
    if (seen >= CacheFileCounter()) CacheFileCounter() = seen + 1;
    entries_.push_back(item);
  }
}

void ThtDiskCache::WriteIndex() const {
  // QSaveFile writes to a temporary file, so the old index stays intact until commit succeeds.
  QSaveFile file(folder_ + kIndexName);
  if (!file.open(QIODevice::WriteOnly)) return;
  for (const ThtDiskCacheItem& entry : entries_) {
    const QString line = entry.URL + QLatin1Char('\t') + entry.NewURL + QLatin1Char('\t') +
                         QString::number(entry.DocType) + QLatin1Char('\t') + entry.FileName + QStringLiteral("\r\n");
    file.write(line.toUtf8());
  }
  file.commit();
}

}  // namespace vl
