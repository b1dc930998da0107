// The ZIP archive: a round trip of a folder with a subfolder, masks, the
// overwrite modes, an abort, and hostile or damaged archives.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/zip_archive.h"

namespace vl {
namespace {

void WriteFile(const QString& Path, const QByteArray& Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(Bytes), Bytes.size());
}

QByteArray ReadFile(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void PutU16(QByteArray& Bytes, std::uint16_t Value) {
  Bytes.append(static_cast<char>(Value & 0xFF)).append(static_cast<char>(Value >> 8));
}
void PutU32(QByteArray& Bytes, std::uint32_t Value) {
  PutU16(Bytes, static_cast<std::uint16_t>(Value & 0xFFFF));
  PutU16(Bytes, static_cast<std::uint16_t>(Value >> 16));
}

// The fields a local and a central header share, from the version needed
// to the name's length: a stored entry of Content, dated 1980-01-01.
void PutEntryFields(QByteArray& Zip, const QByteArray& Name, const QByteArray& Content) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Content.constData()), static_cast<uInt>(Content.size())));
  for (const std::uint16_t value : {10, 0, 0, 0, 0x21}) PutU16(Zip, value);
  PutU32(Zip, crc);
  PutU32(Zip, static_cast<std::uint32_t>(Content.size()));
  PutU32(Zip, static_cast<std::uint32_t>(Content.size()));
  PutU16(Zip, static_cast<std::uint16_t>(Name.size()));
}

// An archive of one stored entry, composed by hand (its name may be anything).
QByteArray OneEntryArchive(const QByteArray& Name, const QByteArray& Content) {
  QByteArray zip;
  PutU32(zip, 0x04034b50);
  PutEntryFields(zip, Name, Content);
  PutU16(zip, 0);
  zip += Name + Content;
  const auto central = static_cast<std::uint32_t>(zip.size());
  PutU32(zip, 0x02014b50);
  PutU16(zip, 20);
  PutEntryFields(zip, Name, Content);
  for (int i = 0; i < 4; ++i) PutU16(zip, 0);
  PutU32(zip, 0);
  PutU32(zip, 0);
  zip += Name;
  const auto centralSize = static_cast<std::uint32_t>(zip.size()) - central;
  PutU32(zip, 0x06054b50);
  PutU16(zip, 0);
  PutU16(zip, 0);
  PutU16(zip, 1);
  PutU16(zip, 1);
  PutU32(zip, centralSize);
  PutU32(zip, central);
  PutU16(zip, 0);
  return zip;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Source = Temp.filePath(QStringLiteral("source"));
    Target = Temp.filePath(QStringLiteral("target"));
    Archive = Temp.filePath(QStringLiteral("backup.zip"));
    WriteFile(Source + "/velmo_db.dat", "descriptor");
    WriteFile(Source + "/notes.DAT", QByteArray(100000, 'n'));
    WriteFile(Source + "/notes.idx", "index");
    WriteFile(Source + "/Attachments/17.dat", "attachment");
    QDir().mkpath(Target);
  }

  QTemporaryDir Temp;
  QString Source, Target, Archive;
};

TEST_F(ZipArchiveTest, FolderRoundTrip) {
  for (const bool recurse : {false, true}) {
    SCOPED_TRACE(recurse ? "with subfolders" : "files only");
    TVlZipArchive zip;
    zip.CreateArchive(Archive);
    zip.BaseDir = Source;
    zip.Recurse = recurse;
    zip.StoreFolders = recurse;
    zip.CompressionLevel = recurse ? TZipCompression::zcNormal : TZipCompression::zcNone;
    int last = -1;
    zip.OnOverallProgress = [&](int Percent, bool&) { last = Percent; };
    EXPECT_EQ(zip.AddFiles(QStringLiteral("*.*")), recurse ? 4 : 3);
    zip.CloseArchive();
    EXPECT_EQ(last, 100);

    TVlZipArchive reader;
    reader.OpenArchive(Archive);
    EXPECT_EQ(reader.FileCount(), recurse ? 4 : 3);
    EXPECT_TRUE(reader.FileExists(QStringLiteral("VELMO_DB.dat")));
    EXPECT_EQ(reader.FileExists(QStringLiteral("Attachments\\17.dat")), recurse);
    reader.BaseDir = Target;
    reader.OverwriteMode = TZipOverwrite::zoAlways;
    EXPECT_EQ(reader.ExtractFiles(QStringLiteral("*.*")), recurse ? 4 : 3);
    EXPECT_EQ(ReadFile(Target + "/notes.DAT"), QByteArray(100000, 'n'));
    EXPECT_EQ(ReadFile(Target + "/Attachments/17.dat"), recurse ? QByteArray("attachment") : QByteArray("<missing>"));
    QDir(Target).removeRecursively();
  }
}

TEST_F(ZipArchiveTest, MasksAndOverwriteModes) {
  TVlZipArchive zip;
  zip.CreateArchive(Archive);
  zip.BaseDir = Source;
  EXPECT_EQ(zip.AddFiles(QStringLiteral("notes.*")), 2);
  zip.CloseArchive();
  zip.OpenArchive(Archive);
  EXPECT_EQ(zip.FileNames(), (QStringList{QStringLiteral("notes.DAT"), QStringLiteral("notes.idx")}));
  zip.BaseDir = Target;

  WriteFile(Target + "/notes.idx", "kept");
  zip.OverwriteMode = TZipOverwrite::zoNever;
  EXPECT_EQ(zip.ExtractFiles(QStringLiteral("*.idx")), 0);
  EXPECT_EQ(ReadFile(Target + "/notes.idx"), "kept");

  QStringList asked;
  zip.OverwriteMode = TZipOverwrite::zoConfirm;
  zip.OnConfirmOverwrite = [&](const QString& Name, bool& Overwrite) {
    asked << Name;
    Overwrite = Name.endsWith(QStringLiteral(".idx"));
  };
  EXPECT_EQ(zip.ExtractFiles(QStringLiteral("NOTES.*")), 2);
  EXPECT_EQ(asked, QStringList{QStringLiteral("notes.idx")});
  EXPECT_EQ(ReadFile(Target + "/notes.idx"), "index");
  EXPECT_EQ(QDir(Target).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

TEST_F(ZipArchiveTest, AbortedArchiveLeavesNothing) {
  TVlZipArchive zip;
  zip.CreateArchive(Archive);
  zip.BaseDir = Source;
  zip.AddFiles(QStringLiteral("*.*"));
  zip.OnOverallProgress = [](int, bool& Abort) { Abort = true; };
  EXPECT_THROW(zip.CloseArchive(), EZipArchiveError);
  EXPECT_FALSE(zip.Active());
  EXPECT_FALSE(QFileInfo::exists(Archive));
}

TEST_F(ZipArchiveTest, HostileAndDamagedArchivesAreRefused) {
  for (const QByteArray& name : {QByteArray("../escaped.dat"), QByteArray("/tmp/escaped.dat"),
                                 QByteArray("a/../../escaped.dat"), QByteArray("..\\escaped.dat")}) {
    SCOPED_TRACE(name.toStdString());
    WriteFile(Archive, OneEntryArchive(name, "payload"));
    TVlZipArchive zip;
    zip.OpenArchive(Archive);
    zip.BaseDir = Target;
    zip.OverwriteMode = TZipOverwrite::zoAlways;
    EXPECT_THROW(zip.ExtractFiles(QStringLiteral("*.*")), EZipArchiveError);
    EXPECT_FALSE(QFileInfo::exists(Temp.filePath(QStringLiteral("escaped.dat"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped.dat")));
  }

  WriteFile(Archive, OneEntryArchive("inside/good.dat", "payload"));
  TVlZipArchive good;
  good.OpenArchive(Archive);
  good.BaseDir = Target;
  EXPECT_EQ(good.ExtractFiles(QStringLiteral("*.*")), 1);
  EXPECT_EQ(ReadFile(Target + "/inside/good.dat"), "payload");

  QByteArray corrupt = OneEntryArchive("good.dat", "payload");
  corrupt[30 + 8] = 'X';  // the content no longer matches its checksum
  WriteFile(Archive, corrupt);
  WriteFile(Target + "/good.dat", "old");
  TVlZipArchive damaged;
  damaged.OpenArchive(Archive);
  damaged.BaseDir = Target;
  damaged.OverwriteMode = TZipOverwrite::zoAlways;
  EXPECT_THROW(damaged.ExtractFiles(QStringLiteral("*.*")), EZipArchiveError);
  EXPECT_EQ(ReadFile(Target + "/good.dat"), "old");

  WriteFile(Archive, "no archive at all");
  TVlZipArchive garbage;
  EXPECT_THROW(garbage.OpenArchive(Archive), EZipArchiveError);
  EXPECT_FALSE(garbage.Active());
}

}  // namespace
}  // namespace vl
