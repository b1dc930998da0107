// The HTML disk cache over an index far longer than it keeps: the first
// entry added trims all the oldest ones in one pass, so this ends in a second
// or two; trimming one entry at a time from the front would take many
// minutes, and the test's short timeout fails it (see radevadiv_test).
#include "foundation/ht_disk_cache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/tests/qt_printers.h"

namespace vl {
namespace {

TEST(DiskCacheSizes, AHugeIndexIsTrimmedInOnePass) {
  constexpr int kEntries = 400000;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + QStringLiteral("/cache/");
  QDir().mkpath(folder);
  QByteArray index;
  for (int i = 0; i < kEntries; ++i) index += "a.example/" + QByteArray::number(i) + "\t*\t2\tm" + QByteArray::number(i) + "\n";
  QFile file(folder + QStringLiteral("cachinfo.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(index), index.size());
  file.close();
  // The file of the oldest entry and of the oldest one kept.
  const int firstKept = kEntries + 1 - kMaxCacheEntries;
  for (const int number : {0, firstKept}) {
    QFile picture(folder + QStringLiteral("m%1").arg(number));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  }

  ThtDiskCache cache(folder);
  ASSERT_EQ(cache.Entries().size(), std::size_t{kEntries});
  QString fileName;
  cache.AddEntry(QStringLiteral("http://b.example/new.gif"), QString(), fileName, false, ImgType);
  ASSERT_FALSE(fileName.isEmpty());
  ASSERT_EQ(cache.Entries().size(), std::size_t{kMaxCacheEntries});
  EXPECT_EQ(cache.Entries().front().URL, QStringLiteral("a.example/%1").arg(firstKept));
  EXPECT_EQ(cache.Entries().back().URL, QStringLiteral("b.example/new.gif"));
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("m0")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("m%1").arg(firstKept)));
}

}  // namespace
}  // namespace vl
