// The HTML disk cache: keys, file names, lookups, trimming and the index file.
#include "foundation/ht_disk_cache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/tests/qt_printers.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

// Runs the disk cache against real files in a temporary folder and checks three things together:
// the entries in memory, the files they name and the text index that carries them to the next
// cache object. Addresses are first reduced to keys, AddEntry then hands out a file name, and the
// caller writes the content itself, which the fixture's Add does for most tests. File numbers come
// from a counter shared by all cache objects, so it is reset before each test. Tests that prepare
// an index must write it before constructing the cache, because the constructor reads it.
void WriteFile(const QString& name, const QByteArray& bytes) {
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
  file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// and not as an error of its own.
QByteArray ReadFile(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// gtest builds a new fixture object for each test, so each one gets its own empty folder, and
// QTemporaryDir deletes it with its contents afterwards.
class DiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Ends in a slash because file names are appended to it directly. The folder itself is not
    // created here: a test that writes into it before constructing a cache has to call mkpath
    // first.
    folder_ = dir_.path() + QStringLiteral("/cache/");
    // The counter outlives any one cache object. Without this reset, names such as m10000.png
    // would depend on which tests ran earlier.
    CacheFileCounter() = 10000;
  }

  // Adds url and writes content to the file the cache names.
  static QString Add(ThtDiskCache& cache, const QString& url, const QByteArray& content, std::uint8_t docType = ImgType,
                     const QString& newURL = QString()) {
    // Stays empty when the cache refuses the address; then nothing is written and the caller sees
    // the refusal in the empty result.
    QString fileName;
    cache.AddEntry(url, newURL, fileName, false, docType);
    if (!fileName.isEmpty()) WriteFile(fileName, content);
    return fileName;
  }

  QTemporaryDir dir_;
  QString folder_;
};

TEST(DiskCacheKeys, SplitProtocol) {
  struct Case {
    const char* url;
    const char* key;
    const char* protocol;
  };
  const Case cases[] = {
      {"http://example.com/a.gif", "example.com/a.gif", "http"},
      {"HTTPS://www.example.com/a.gif", "example.com/a.gif", "https"},
      {"https://WWW.example.com/", "example.com/", "https"},
      {"ftp://files.example.com/x", "files.example.com/x", "ftp"},
      {"file:///tmp/x.html", "/tmp/x.html", "file"},
      {"example.com/x", "example.com/x", "http"},         // no protocol
      {"www.example.com/x", "example.com/x", "http"},
      {"c:/folder/x.html", "c:/folder/x.html", "http"},   // one letter is no protocol
      {"mailto:ala@example.com", "a@example.com", "mailto"},  // two characters behind ':' always go
      {"a-b://x", "a-b://x", "http"},
      {"", "", "http"},
  };
  for (const Case& c : cases) {
    QString url = QString::fromLatin1(c.url);
    QString protocol;
    ThtDiskCache::SplitProtocol(url, protocol);
    EXPECT_EQ(url, QString::fromLatin1(c.key)) << c.url;
    EXPECT_EQ(protocol, QString::fromLatin1(c.protocol)) << c.url;
  }
  EXPECT_TRUE(ThtDiskCache::IsHttp(QStringLiteral("http")));
  EXPECT_TRUE(ThtDiskCache::IsHttp(QStringLiteral("https")));
  EXPECT_FALSE(ThtDiskCache::IsHttp(QStringLiteral("ftp")));
  EXPECT_FALSE(ThtDiskCache::IsHttp(QStringLiteral("file")));
}

// Each call uses up one number even when no extension is found, so the six keys take 10000 to
// 10005 and leave the counter at 10006. For "track.mp3" the letters behind the dot stop at the
// digit, which gives ".mp".
TEST_F(DiskCacheTest, NewFileNameTakesLettersOnlyExtensionsOfTheLastSixCharacters) {
  ThtDiskCache cache(folder_);
  struct Case {
    const char* key;
    const char* name;
  };
  const Case cases[] = {
      {"example.com/photo.jpeg", "m10000.jpeg"},
      {"example.com/a.gif?size=123456", "m10001"},  // more than five characters behind the dot
      {"example.com/track.mp3", "m10002.mp"},       // cut at the digit
      {"example.com/x.9", "m10003"},                // no letter behind the dot
      {"example.com/dir", "m10004"},
      {"example.com/a.b.html", "m10005.html"},      // the last dot
  };
  for (const Case& c : cases) EXPECT_EQ(cache.NewFileName(QString::fromLatin1(c.key)), QString::fromLatin1(c.name));
  EXPECT_EQ(CacheFileCounter(), 10006);
}

TEST_F(DiskCacheTest, NewFileNameSkipsNumbersInUse) {
  ThtDiskCache cache(folder_);
  // A file on disk that no entry knows of. Its name would be the next one handed out, and reusing
  // it would overwrite the file.
  WriteFile(folder_ + QStringLiteral("m10000.gif"), "stray");
  const QString first = Add(cache, QStringLiteral("http://a.example/1.gif"), "1");
  EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("m10001.gif"));
  EXPECT_EQ(ReadFile(folder_ + QStringLiteral("m10000.gif")), QByteArray("stray"));
}

// The result tells how the entry was found: 1 by its own key, 2 by its NewURL, 0 not at all, with
// the index at -1. Entries 0 and 1 share the NewURL "b.example/", so that lookup must give index
// 1, the later of the two.
TEST_F(DiskCacheTest, FindEntryPrefersKeysAndTheLastNewURL) {
  ThtDiskCache cache(folder_);
  QString name;
  cache.AddEntry(QStringLiteral("http://a.example/"), QStringLiteral("b.example/"), name, false, HTMLType);
  cache.AddEntry(QStringLiteral("http://c.example/"), QStringLiteral("b.example/"), name, false, HTMLType);
  cache.AddEntry(QStringLiteral("http://d.example/"), QStringLiteral("a.example/"), name, false, HTMLType);
  struct Case {
    const char* key;
    int result;
    int index;
  };
  const Case cases[] = {
      {"a.example/", 1, 0},  // key of entry 0 wins over entry 2's NewURL
      {"b.example/", 2, 1},  // the later NewURL match
      {"c.example/", 1, 1},
      {"A.example/", 0, -1},  // exact comparison
      {"x.example/", 0, -1},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(cache.FindEntry(QString::fromLatin1(c.key), index), c.result) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

TEST_F(DiskCacheTest, AddAndLookUp) {
  ThtDiskCache cache(folder_);
  const QString file = Add(cache, QStringLiteral("https://www.example.com/logo.png"), "png", ImgType);
  EXPECT_EQ(file, folder_ + QStringLiteral("m10000.png"));

  QString fileName;
  QString newURL;
  // A value that the lookup must overwrite, so the check below cannot pass by accident.
  std::uint8_t docType = 99;
  // The plain http address without www. finds the https entry.
  EXPECT_TRUE(cache.GetCachedFile(QStringLiteral("http://example.com/logo.png"), fileName, newURL, docType));
  EXPECT_EQ(fileName, file);
  EXPECT_TRUE(newURL.isEmpty());
  EXPECT_EQ(docType, ImgType);

  // Adding the address again gives the same file and changes nothing.
  QString again;
  // The other document type is passed on purpose: the existing entry keeps ImgType, as the first
  // addition decides.
  cache.AddEntry(QStringLiteral("http://example.com/logo.png"), QString(), again, false, HTMLType);
  EXPECT_EQ(again, file);
  EXPECT_EQ(cache.Entries().size(), 1u);
  EXPECT_EQ(cache.Entries()[0].DocType, ImgType);

  // A miss also resets the outputs, clearing the file name and setting the type to HTMLType, so
  // nothing is left over from the successful lookup above.
  EXPECT_FALSE(cache.GetCachedFile(QStringLiteral("http://example.com/other.png"), fileName, newURL, docType));
  EXPECT_TRUE(fileName.isEmpty());
  EXPECT_EQ(docType, HTMLType);
}

TEST_F(DiskCacheTest, NewURLEntriesAreReusedAndReported) {
  ThtDiskCache cache(folder_);
  QString file;
  cache.AddEntry(QStringLiteral("http://short.example/x"), QStringLiteral("long.example/page.html"), file, false,
                 HTMLType);
  QString fileName;
  QString newURL;
  std::uint8_t docType = 0;
  // Found by its key: the NewURL is reported.
  EXPECT_TRUE(cache.GetCachedFile(QStringLiteral("http://short.example/x"), fileName, newURL, docType));
  EXPECT_EQ(newURL, QStringLiteral("long.example/page.html"));
  // Found by the NewURL alone: true with an empty NewURL.
  EXPECT_TRUE(cache.GetCachedFile(QStringLiteral("http://long.example/page.html"), fileName, newURL, docType));
  EXPECT_EQ(fileName, file);
  EXPECT_TRUE(newURL.isEmpty());
  // Adding the NewURL's address reuses the entry's file.
  QString reused;
  cache.AddEntry(QStringLiteral("https://long.example/page.html"), QString(), reused, false, HTMLType);
  EXPECT_EQ(reused, file);
  EXPECT_EQ(cache.Entries().size(), 1u);
  // Removing by the NewURL alone removes nothing; by the key it does.
  WriteFile(file, "doc");
  // A NewURL is enough to find an entry but not to delete it. Only the entry's own key removes it,
  // together with its file.
  cache.RemoveURL(QStringLiteral("http://long.example/page.html"));
  EXPECT_EQ(cache.Entries().size(), 1u);
  cache.RemoveURL(QStringLiteral("http://short.example/x"));
  EXPECT_TRUE(cache.Entries().empty());
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(DiskCacheTest, OnlyHttpAndStorableAddressesAreCached) {
  ThtDiskCache cache(folder_);
  for (const QString& url : {QStringLiteral("ftp://files.example/a.zip"), QStringLiteral("file:///etc/passwd"),
                             QStringLiteral("http://"), QStringLiteral("http://a.example/x\ty"),
                             QStringLiteral("http://a.example/x\r\n")}) {
    // Starts non-empty to prove that a refusal clears the name; a caller may therefore take an
    // empty name as "not cached".
    QString fileName = QStringLiteral("unchanged");
    cache.AddEntry(url, QString(), fileName, false, HTMLType);
    EXPECT_TRUE(fileName.isEmpty()) << url.toStdString();
    QString newURL;
    std::uint8_t docType = 0;
    EXPECT_FALSE(cache.GetCachedFile(url, fileName, newURL, docType)) << url.toStdString();
  }
  QString fileName;
  cache.AddEntry(QStringLiteral("http://a.example/"), QStringLiteral("b\tc"), fileName, false, HTMLType);
  EXPECT_TRUE(fileName.isEmpty());
  EXPECT_TRUE(cache.Entries().empty());
}

TEST_F(DiskCacheTest, FailedDownloadsAreMarkedAndNeverFound) {
  ThtDiskCache cache(folder_);
  QString fileName;
  cache.AddEntry(QStringLiteral("http://a.example/x.gif"), QString(), fileName, true, ImgType);
  EXPECT_FALSE(fileName.isEmpty());
  // The star appended to the key is what hides a failed download: an exact lookup of
  // "a.example/x.gif" no longer matches. The entry still receives a file name.
  EXPECT_EQ(cache.Entries()[0].URL, QStringLiteral("a.example/x.gif*"));
  EXPECT_EQ(cache.Entries()[0].NewURL, QStringLiteral("*"));
  QString newURL;
  std::uint8_t docType = 0;
  EXPECT_FALSE(cache.GetCachedFile(QStringLiteral("http://a.example/x.gif"), fileName, newURL, docType));
}

// Fills the cache to its limit and then adds one more. Entries are kept in the order they were
// added, so the front one is the oldest: 0.gif goes with its file, 1.gif moves to the front and
// the new entry stands at the back.
TEST_F(DiskCacheTest, The513thEntryDeletesTheOldestAndItsFile) {
  ThtDiskCache cache(folder_);
  QStringList files;
  for (int i = 0; i < kMaxCacheEntries; ++i) {
    files.append(Add(cache, QStringLiteral("http://a.example/%1.gif").arg(i), "x"));
  }
  EXPECT_EQ(cache.Entries().size(), static_cast<size_t>(kMaxCacheEntries));
  EXPECT_TRUE(QFileInfo::exists(files[0]));
  Add(cache, QStringLiteral("http://a.example/new.gif"), "x");
  EXPECT_EQ(cache.Entries().size(), static_cast<size_t>(kMaxCacheEntries));
  EXPECT_FALSE(QFileInfo::exists(files[0]));
  EXPECT_TRUE(QFileInfo::exists(files[1]));
  EXPECT_EQ(cache.Entries().front().URL, QStringLiteral("a.example/1.gif"));
  EXPECT_EQ(cache.Entries().back().URL, QStringLiteral("a.example/new.gif"));
}

TEST_F(DiskCacheTest, IndexReadsBackUnchanged) {
  {
    ThtDiskCache cache(folder_);
    Add(cache, QStringLiteral("http://a.example/p.png"), "1", ImgType);
    Add(cache, QStringLiteral("http://b.example/"), "2", HTMLType, QStringLiteral("c.example/index.html"));
    Add(cache, QStringLiteral("https://d.example/żółw.gif"), "3", ImgType);
    QString failed;
    cache.AddEntry(QStringLiteral("http://e.example/x"), QString(), failed, true, OtherType);
  }
  const QByteArray index = ReadFile(folder_ + QStringLiteral("cachinfo.txt"));
  // One line holds the key, the NewURL or "*" for none, the document type as a number and the bare
  // file name, separated by tabs and ended by CR LF.
  EXPECT_TRUE(index.startsWith("a.example/p.png\t*\t2\tm10000.png\r\n")) << index.toStdString();

  // Puts the counter back as in a newly started program, so the value checked below can come only
  // from the index. The four entries took 10000 to 10003, which makes 10004 the next free number.
  CacheFileCounter() = 10000;
  ThtDiskCache reread(folder_);
  ASSERT_EQ(reread.Entries().size(), 4u);
  EXPECT_EQ(reread.Entries()[1].NewURL, QStringLiteral("c.example/index.html"));
  EXPECT_EQ(reread.Entries()[2].URL, QStringLiteral("d.example/żółw.gif"));
  EXPECT_EQ(reread.Entries()[3].URL, QStringLiteral("e.example/x*"));
  EXPECT_EQ(reread.Entries()[3].DocType, OtherType);
  EXPECT_EQ(CacheFileCounter(), 10004);  // past the highest number read
  QString fileName;
  QString newURL;
  std::uint8_t docType = 0;
  EXPECT_TRUE(reread.GetCachedFile(QStringLiteral("http://a.example/p.png"), fileName, newURL, docType));
  EXPECT_EQ(ReadFile(fileName), QByteArray("1"));
  // Writing it again gives the same bytes.
  Add(reread, QStringLiteral("http://a.example/p.png"), "1");
  reread.RemoveURL(QStringLiteral("http://nothing.example/"));
  QString extra;
  reread.AddEntry(QStringLiteral("http://f.example/"), QString(), extra, false, HTMLType);
  reread.RemoveURL(QStringLiteral("http://f.example/"));
  EXPECT_EQ(ReadFile(folder_ + QStringLiteral("cachinfo.txt")), index);
}

// Of the eight non-empty lines three are accepted. Blanks around a field are trimmed, and a type
// that is not a number becomes HTMLType. A line is dropped when fields are missing or when its
// file name contains a path or does not begin with m.
TEST_F(DiskCacheTest, IndexLinesAreCheckedAndNumbersCounted) {
  QDir().mkpath(folder_);
  // Lies one level above the cache folder, where "../precious.txt", the absolute name and
  // "m100.gif/../../precious.txt" all lead.
  const QString outside = dir_.path() + QStringLiteral("/precious.txt");
  WriteFile(outside, "keep me");
  const QByteArray outsideName = QFile::encodeName(outside);
  WriteFile(folder_ + QStringLiteral("cachinfo.txt"),
            "  a.example/1.gif\t*\t2\tm10007.gif  \r\n"
            "b.example/\t*\tnot a number\t m10002 \n"
            "c.example/\t*\t2\n"                                     // three fields
            "d.example/\t*\t2\t../precious.txt\n"                     // leaves the folder
            "e.example/\t*\t2\t" + outsideName + "\n"                  // absolute name
            "f.example/\t*\t2\tm123456.gif\n"                         // six digits: 12345 counts
            "g.example/\t*\t2\tm100.gif/../../precious.txt\n"
            "h.example/\t*\t2\tx10001.gif\n"
            "\n");
  ThtDiskCache cache(folder_);
  ASSERT_EQ(cache.Entries().size(), 3u);
  EXPECT_EQ(cache.Entries()[0].URL, QStringLiteral("a.example/1.gif"));
  EXPECT_EQ(cache.Entries()[0].FileName, QStringLiteral("m10007.gif"));
  EXPECT_EQ(cache.Entries()[1].DocType, HTMLType);
  EXPECT_EQ(cache.Entries()[1].FileName, QStringLiteral("m10002"));
  EXPECT_EQ(cache.Entries()[2].FileName, QStringLiteral("m123456.gif"));
  // The highest number read decides. Five characters behind the m are taken, so m123456.gif counts
  // as 12345, which beats 10007 and gives 12346.
  EXPECT_EQ(CacheFileCounter(), 12346);

  // Trimming everything away never touches the file outside the cache.
  for (int i = 0; i <= kMaxCacheEntries; ++i) Add(cache, QStringLiteral("http://z.example/%1").arg(i), "z");
  EXPECT_EQ(ReadFile(outside), QByteArray("keep me"));
}

// A line over the limit must be skipped up to its end. Reading it in pieces would turn the rest, a
// tab followed by valid-looking fields, into a line of its own. The entries after each long line
// show that reading resumes at the right place, and the last line checks the same at the end of
// the file.
TEST_F(DiskCacheTest, OverlongIndexLinesAreSkippedAsDamaged) {
  QDir().mkpath(folder_);
  const QByteArray overlong = QByteArray(kMaxIndexLineBytes, 'x');
  WriteFile(folder_ + QStringLiteral("cachinfo.txt"),
            "a.example/\t*\t2\tm10001.gif\r\n" +
            overlong + "\t*\t2\tm10002.gif\r\n"  // one line, longer than a line may be
            "c.example/\t*\t2\tm10003.gif\n" +
            QByteArray(kMaxIndexLineBytes - 1, 'y') + "\n"  // the longest line read: too short for an entry
            "e.example/\t*\t2\tm10005.gif\n" + overlong + "\t*\t2\tm10006.gif");  // no line end
  ThtDiskCache cache(folder_);
  ASSERT_EQ(cache.Entries().size(), 3u);
  EXPECT_EQ(cache.Entries()[0].URL, QStringLiteral("a.example/"));
  EXPECT_EQ(cache.Entries()[1].URL, QStringLiteral("c.example/"));
  EXPECT_EQ(cache.Entries()[2].URL, QStringLiteral("e.example/"));
}

TEST_F(DiskCacheTest, AddressesUpToTheLongestCachedReadBack) {
  // Three UTF-8 bytes a character: the longest line the cache writes.
  const QString longest = QString(kMaxCachedAddressLength, QChar(0x20AC));
  {
    ThtDiskCache cache(folder_);
    EXPECT_FALSE(Add(cache, QStringLiteral("http://") + longest, "1", ImgType, longest).isEmpty());
    EXPECT_TRUE(Add(cache, QStringLiteral("http://") + longest + u'x', "2").isEmpty());
    EXPECT_TRUE(Add(cache, QStringLiteral("http://a.example/"), "3", ImgType, longest + u'x').isEmpty());
    EXPECT_EQ(cache.Entries().size(), 1u);
  }
  ThtDiskCache reread(folder_);
  ASSERT_EQ(reread.Entries().size(), 1u);
  EXPECT_EQ(reread.Entries()[0].URL, longest);
  EXPECT_EQ(reread.Entries()[0].NewURL, longest);
}

TEST_F(DiskCacheTest, SmallNumbersStartTheCounterAt10000) {
  QDir().mkpath(folder_);
  WriteFile(folder_ + QStringLiteral("cachinfo.txt"), "a.example/\t*\t0\tm123.gif\n");
  // Set below 10000 to show that the constructor raises the counter. Five characters are read
  // behind the m here too, and they include the dot.
  CacheFileCounter() = 9000;
  ThtDiskCache cache(folder_);
  EXPECT_EQ(CacheFileCounter(), 10001);  // "123.g" is no number: read as 10000
}

TEST_F(DiskCacheTest, AnUnreadableIndexIsSetAsideAndTheCacheStartsEmpty) {
  QDir().mkpath(folder_ + QStringLiteral("cachinfo.txt"));  // a folder cannot be read as the index
  ThtDiskCache cache(folder_);
  EXPECT_TRUE(cache.Entries().empty());
  // The obstacle is renamed, not deleted, which keeps its contents and frees the name for a new
  // index.
  EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("cachinfo.txt.unreadable")).isDir());
  // The cache works on: a new entry is written into a new index.
  QString fileName;
  cache.AddEntry(QStringLiteral("http://a.example/p.png"), QString(), fileName, false, ImgType);
  // The first cache still exists at this point, so the entry can be read back only because
  // AddEntry itself writes the index.
  ThtDiskCache reread(folder_);
  ASSERT_EQ(reread.Entries().size(), 1u);
  EXPECT_EQ(reread.Entries()[0].URL, QStringLiteral("a.example/p.png"));
}

}  // namespace
}  // namespace vl
