// ThtDiskCache: copies of web documents and pictures fetched for the HTML
// viewers, kept as files in one folder and found again by address.
//
// Key of an address: the address without its protocol part ("http://",
// "https://" ...) and without a leading "www." (SplitProtocol), so the http
// and https forms of one address share an entry.  Only http and https
// addresses are cached.  An entry made for a failed download has "*" behind
// its key, so it is never found by a lookup of the address.
//
// Files: "m" + a decimal number + an optional letters-only extension, inside
// the folder; numbers come from one process-wide counter (CacheFileCounter)
// that starts at 10000 and that reading an index moves past every number it
// sees.  A number whose file exists or that an entry holds is skipped.
//
// Index: "cachinfo.txt" in the folder, one entry per line, oldest first, four
// fields separated by a TAB: key, NewURL ("*" for none), DocType (decimal) and
// the file name.  The cache reads it when constructed and rewrites it (UTF-8,
// replaced atomically) after every change; failures to write are ignored.
// An index that cannot be read (no permission, a read error) is renamed to
// "cachinfo.txt.unreadable" and the cache starts empty.
// Lines with fewer than four fields or a file name of another form (a folder
// part, "..", an absolute name) are skipped, so no entry ever names a file
// outside the folder; so are lines longer than kMaxIndexLineBytes, as
// damaged.  Keys and NewURLs with control characters, with blanks at either
// end, or longer than kMaxCachedAddressLength are not cached: they would not
// read back unchanged.
//
// At most kMaxCacheEntries entries: adding one more deletes the oldest entries
// and their files, all in one pass.  The cache belongs to the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

class QFile;

namespace vl {

// What a cached file holds (the HTML viewers' document types).
enum ThtDocType : std::uint8_t { HTMLType = 0, TextType = 1, ImgType = 2, XHTMLType = 3, OtherType = 4 };

inline constexpr int kMaxCacheEntries = 512;
// The longest key or NewURL cached, in UTF-16 units.
inline constexpr int kMaxCachedAddressLength = 8192;
// The longest index line read, line end included; a line of the longest key
// and NewURL (three UTF-8 bytes a unit at most) fits.
inline constexpr qint64 kMaxIndexLineBytes = 64 * 1024;

struct ThtDiskCacheItem {
  QString URL;       // the key, "*" appended for a failed download
  QString NewURL;    // address after redirection, "*" for none
  QString FileName;  // name inside the cache folder, no folder part
  std::uint8_t DocType = HTMLType;
};

// The process-wide number of the next cache file.
int& CacheFileCounter();

class ThtDiskCache {
 public:
  // Creates the folder (with missing parents) and reads its index.  Throws
  // EVelmoError (64283, "Nie można odczytać pliku ...") when the index exists
  // but cannot be read.  Folder may be given with or without a trailing "/".
  explicit ThtDiskCache(const QString& folder);

  ThtDiskCache(const ThtDiskCache&) = delete;
  ThtDiskCache& operator=(const ThtDiskCache&) = delete;

  // Registers a download of url and gives in fileName the full name to write
  // it to: the file of an entry found for the key (by its key or its NewURL;
  // the entry is left as it is), else of a new entry (key + "*" when error
  // is set).  fileName is empty, and nothing is cached, for an address that
  // is not http or https or whose key or newURL cannot be stored.
  void AddEntry(const QString& url, const QString& newURL, QString& fileName, bool error, std::uint8_t docType);

  // Looks url up.  True with the full fileName and the docType of the entry
  // found by key or NewURL; newURL is that entry's NewURL when it was found
  // by its key and has one, else empty.  False with empty names and docType 0
  // when none.  Whether the file still exists is for the caller to check.
  bool GetCachedFile(const QString& url, QString& fileName, QString& newURL, std::uint8_t& docType) const;

  // Forgets the entry whose key is url's key (a NewURL match does not count)
  // and deletes its file.
  void RemoveURL(const QString& url);

  // Folder with a trailing "/".
  const QString& Folder() const { return folder_; }
  const std::vector<ThtDiskCacheItem>& Entries() const { return entries_; }

  // Key of url: protocol receives the lower-cased letters and digits before a
  // ':' when at least two stand at the start (the ':' and the two characters
  // behind it are removed with them), else "http"; then a leading "www." (any
  // case) is removed.
  static void SplitProtocol(QString& url, QString& protocol);

  // True for protocols that begin with "http" (http, https).
  static bool IsHttp(const QString& protocol);

  // 1 with the index of the first entry whose key equals key (exactly); else
  // 2 with the index of the last entry whose NewURL equals key; else 0.
  int FindEntry(const QString& key, int& index) const;

  // A new file name for key: "m" + CacheFileCounter (then counted on) + the
  // extension of key when a '.' stands among its last six characters and at
  // least one ASCII letter follows it (cut at the first non-letter).
  QString NewFileName(const QString& key);

 private:
  void ReadIndex();
  void ReadIndexEntries(QFile& file);
  void WriteIndex() const;
  void DeleteEntry(int index);
  void TrimEntries();
  bool NameInUse(const QString& name) const;

  QString folder_;
  std::vector<ThtDiskCacheItem> entries_;
};

}  // namespace vl
