// The ZLB archive: its layout against archives composed here byte by byte,
// round trips in every compression level and behind other bytes, updates,
// damage, and hostile archives that must be refused before any file is
// written.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "datalayer/tests/file_helpers.h"
#include "datalayer/zlb_archive.h"

namespace vl {
namespace {

using testing::ListTree;
using testing::ReadFile;
using testing::SeededBytes;
using testing::WriteFile;

void PutLE(QByteArray& Bytes, std::uint64_t Value, int Size) {
  for (int i = 0; i < Size; ++i) Bytes.append(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

QByteArray Deflate(const QByteArray& Plain, int Level) {
  uLongf size = compressBound(static_cast<uLong>(Plain.size()));
  QByteArray out(static_cast<qsizetype>(size), '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Plain.constData()),
                      static_cast<uLong>(Plain.size()), Level),
            Z_OK);
  out.truncate(static_cast<qsizetype>(size));
  return out;
}

std::uint32_t Crc(const QByteArray& Bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Bytes.constData()), static_cast<uInt>(Bytes.size())));
}

// One entry as the tables lay it out, written here without the code under
// test.
struct THandEntry {
  QByteArray Name;
  QByteArray Folder;
  std::uint64_t Size = 0, Compressed = 0, Encrypted = 0, Offset = 0;
  std::uint32_t Crc = 0;
  int Mode = 1, Level = 0;
};

QByteArray TextField(const QByteArray& Text) {
  QByteArray field(256, '\0');
  field[0] = static_cast<char>(Text.size());
  field.replace(1, Text.size(), Text);
  return field.left(256);
}

QByteArray EntryBytes(const THandEntry& Entry, int Version) {
  QByteArray bytes = TextField(Entry.Name) + TextField(Entry.Folder);
  const int wide = Version == 1 ? 4 : 8;
  PutLE(bytes, Entry.Size, wide);
  PutLE(bytes, Entry.Compressed, wide);
  if (Version == 2) PutLE(bytes, Entry.Encrypted, 8);
  PutLE(bytes, Entry.Offset, wide);
  PutLE(bytes, Entry.Crc, 4);
  bytes.append(static_cast<char>(Entry.Mode)).append(static_cast<char>(Entry.Level));
  if (Version == 1) bytes.append(2, '\0');
  return bytes;
}

// A whole archive: Prefix, Data, the registry of Entries and the trailer.
// Count, DataSize and the registry bytes may be made to lie.
struct THandArchive {
  QByteArray Prefix;
  QByteArray Data;
  std::vector<THandEntry> Entries;
  int Version = 2;
  bool CompressRegistry = true;
  int Level = Z_DEFAULT_COMPRESSION;
  std::optional<std::uint32_t> Count;
  std::optional<std::uint64_t> DataSize;
  std::function<void(QByteArray&)> EditRegistry;

  QByteArray Registry() const {
    QByteArray raw;
    for (const THandEntry& entry : Entries) raw += EntryBytes(entry, Version);
    QByteArray registry = CompressRegistry ? Deflate(raw, Level) : raw;
    if (EditRegistry) EditRegistry(registry);
    return registry;
  }

  QByteArray Bytes() const {
    const QByteArray registry = Registry();
    const QByteArray body = Data + registry;
    QByteArray trailer;
    PutLE(trailer, Crc(body), 4);
    PutLE(trailer, Count.value_or(static_cast<std::uint32_t>(Entries.size())), 4);
    PutLE(trailer, static_cast<std::uint32_t>(Version), 4);
    PutLE(trailer, static_cast<std::uint32_t>(registry.size()), 4);
    PutLE(trailer, DataSize.value_or(static_cast<std::uint64_t>(Data.size())), Version == 1 ? 4 : 8);
    trailer.append(CompressRegistry ? '\1' : '\0');
    trailer.append(36 - trailer.size(), '\0');
    return Prefix + body + trailer;
  }

  // Appends a file's entry the way the writer stores it.
  void Add(const QByteArray& Name, const QByteArray& Content, bool Compress, int ZLevel = Z_DEFAULT_COMPRESSION,
           int LevelOrdinal = 2) {
    THandEntry entry;
    entry.Name = Name;
    entry.Size = static_cast<std::uint64_t>(Content.size());
    entry.Offset = static_cast<std::uint64_t>(Data.size());
    entry.Crc = Crc(Content);
    if (Compress) {
      const QByteArray packed = Deflate(Content, ZLevel);
      entry.Compressed = static_cast<std::uint64_t>(packed.size());
      entry.Mode = 0;
      entry.Level = LevelOrdinal;
      Data += packed;
    } else {
      Data += Content;
    }
    Entries.push_back(entry);
  }
};

class ZLBArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Root.isValid()); }
  QString Path(const QString& Name) const { return Root.filePath(Name); }

  QTemporaryDir Root;
};

const QByteArray kText = QByteArray("Ala ma kota, a kot ma Ale. ").repeated(200);

TEST_F(ZLBArchiveTest, WritesTheLayoutByteForByte) {
  const QByteArray noise = SeededBytes(300, 1);
  WriteFile(Path("in/list.txt"), kText);
  WriteFile(Path("in/noise.bin"), noise);
  WriteFile(Path("in/empty"), QByteArray());
  TZLBArc2 archive;
  archive.CreateArchive(Path("out.bak"));
  archive.AddFiles({Path("in/list.txt"), Path("in/noise.bin"), Path("in/empty")}, false);

  THandArchive expected;
  expected.Add("list.txt", kText, true);
  expected.Add("noise.bin", noise, false);
  expected.Add("empty", QByteArray(), false);
  EXPECT_EQ(ReadFile(Path("out.bak")), expected.Bytes());
  EXPECT_EQ(archive.FileCount(), 3);
  EXPECT_EQ(archive.IndexOf(QStringLiteral("NOISE.BIN")), 1);
  EXPECT_EQ(archive.FindFile(QStringLiteral("missing")), -1);
  EXPECT_EQ(ListTree(Root.path()), QStringList({"in", "in/empty", "in/list.txt", "in/noise.bin", "out.bak"}));
}

TEST_F(ZLBArchiveTest, AnEmptyArchiveHasAnEmptyRegistryAndATrailer) {
  TZLBArc2 archive;
  archive.CreateArchive(Path("empty.bak"));
  archive.AddFiles({}, false);
  EXPECT_EQ(ReadFile(Path("empty.bak")), THandArchive().Bytes());
  EXPECT_EQ(archive.FileCount(), 0);
}

TEST_F(ZLBArchiveTest, ReadsRawRegistriesAndFormatOneButWritesNoFormatOne) {
  for (const int version : {1, 2}) {
    SCOPED_TRACE(version);
    THandArchive hand;
    hand.Version = version;
    hand.CompressRegistry = false;
    hand.Add("a.txt", kText, true);
    hand.Add("b.bin", "plain", false);
    WriteFile(Path("old.bak"), hand.Bytes());
    TZLBArc2 archive;
    archive.VerifyFileCRC = true;
    ASSERT_TRUE(archive.OpenArchive(Path("old.bak")));
    EXPECT_EQ(archive.OldFormat(), version == 1);
    archive.ExtractAll(Path("x"));
    EXPECT_EQ(ReadFile(Path("x/a.txt")), kText);
    EXPECT_EQ(ReadFile(Path("x/b.bin")), "plain");
    WriteFile(Path("new.txt"), "new");
    if (version == 1) {
      EXPECT_THROW(archive.AddFiles({Path("new.txt")}, false), EZLBArchiveError);
      EXPECT_THROW(archive.UpdateFiles({Path("new.txt")}, false), EZLBArchiveError);
      EXPECT_EQ(ReadFile(Path("old.bak")), hand.Bytes());
    } else {
      archive.AddFiles({Path("new.txt")}, false);
      EXPECT_EQ(archive.FileCount(), 3);
    }
  }
}

TEST_F(ZLBArchiveTest, RoundTripsAtEveryLevelAndBehindOtherBytes) {
  const QByteArray noise = SeededBytes(70000, 2);
  const QByteArray big = kText.repeated(40) + noise;
  WriteFile(Path("in/sub/text.txt"), kText);
  WriteFile(Path("in/noise.bin"), noise);
  WriteFile(Path("in/big.dat"), big);
  const struct {
    TFileCompressionLevel Level;
    int Zlib;
  } levels[] = {{TFileCompressionLevel::fcNone, 0},
                {TFileCompressionLevel::fcFastest, 1},
                {TFileCompressionLevel::fcDefault, 6},
                {TFileCompressionLevel::fcMaximum, 9}};
  for (const auto& level : levels) {
    for (const bool prefixed : {false, true}) {
      SCOPED_TRACE(static_cast<int>(level.Level) * 10 + prefixed);
      const QString name = Path(QStringLiteral("r%1%2.bak").arg(static_cast<int>(level.Level)).arg(prefixed));
      {
        TZLBArc2 archive;
        archive.CompressionLevel = level.Level;
        archive.SavePaths = true;
        archive.RecursePaths = true;
        archive.CreateArchive(name);
        archive.AddFiles({Path("in")}, false);
      }
      QByteArray stub("#!stub program\n");
      if (prefixed) WriteFile(name, stub + ReadFile(name));
      TZLBArc2 archive;
      archive.VerifyFileCRC = true;
      archive.ExtractWithPath = true;
      archive.SavePaths = true;  // updates match folder and name
      ASSERT_TRUE(archive.OpenArchive(name));
      EXPECT_EQ(archive.StartPosition(), prefixed ? stub.size() : 0);
      ASSERT_EQ(archive.FileCount(), 3);
      TZLBEntry entry;
      archive.GetEntry(archive.IndexOf(QStringLiteral("noise.bin")), entry);
      EXPECT_EQ(entry.Mode, smStored);  // does not shrink
      archive.GetEntry(archive.IndexOf(QStringLiteral("big.dat")), entry);
      EXPECT_EQ(entry.Mode, level.Zlib == 0 ? smStored : smCompressed);
      EXPECT_TRUE(entry.Folder.endsWith(QStringLiteral("in\\")));
      EXPECT_FALSE(entry.Folder.startsWith(u'\\'));
      const QString out = Path(QStringLiteral("out%1%2").arg(static_cast<int>(level.Level)).arg(prefixed));
      archive.ExtractAll(out);
      const QString folder = out + u'/' + QString(entry.Folder).replace(u'\\', u'/');
      EXPECT_EQ(ReadFile(folder + QStringLiteral("big.dat")), big);
      EXPECT_EQ(ReadFile(folder + QStringLiteral("noise.bin")), noise);
      EXPECT_EQ(ReadFile(folder + QStringLiteral("sub/text.txt")), kText);

      // Update one entry: the stub stays, the others keep their bytes.
      WriteFile(Path("in/noise.bin"), "now small");
      archive.UpdateFiles({Path("in/noise.bin"), Path("in/not-in-archive.txt")}, false);
      WriteFile(Path("in/noise.bin"), noise);
      EXPECT_TRUE(ReadFile(name).startsWith(prefixed ? stub : QByteArray()));
      ASSERT_EQ(archive.FileCount(), 3);
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      EXPECT_TRUE(archive.ExtractToStream(archive.IndexOf(QStringLiteral("noise.bin")), buffer));
      EXPECT_EQ(buffer.data(), "now small");
      buffer.close();
      buffer.setData(QByteArray());
      buffer.open(QIODevice::WriteOnly);
      EXPECT_TRUE(archive.ExtractToStream(archive.IndexOf(QStringLiteral("big.dat")), buffer));
      EXPECT_EQ(buffer.data(), big);
    }
  }
}

TEST_F(ZLBArchiveTest, ArchiveCrcCatchesAChangedByteOnlyWhenAskedTo) {
  THandArchive hand;
  hand.Add("a.txt", "stored bytes", false);
  QByteArray bytes = hand.Bytes();
  bytes[3] = 'X';
  WriteFile(Path("changed.bak"), bytes);
  TZLBArc2 archive;
  try {
    archive.OpenArchive(Path("changed.bak"));
    FAIL() << "opened";
  } catch (const EZLBArchiveError& error) {
    EXPECT_STREQ(error.what(), "The archive appears to be corrupted");
  }
  EXPECT_FALSE(archive.IsOpen());
  archive.VerifyArchiveCRC = false;
  EXPECT_TRUE(archive.OpenArchive(Path("changed.bak")));
  archive.VerifyFileCRC = true;
  EXPECT_THROW(archive.ExtractFile(Path("x"), 0), EZLBArchiveError);
  EXPECT_FALSE(QFileInfo::exists(Path("x/a.txt")));
}

TEST_F(ZLBArchiveTest, AFailedRewriteLeavesTheOldArchiveAndNoTemporaryFile) {
  WriteFile(Path("in/a.txt"), kText);
  TZLBArc2 archive;
  archive.CreateArchive(Path("keep.bak"));
  archive.AddFiles({Path("in/a.txt")}, false);
  const QByteArray before = ReadFile(Path("keep.bak"));
  // An update whose replacement cannot be read fails as a whole.
  EXPECT_THROW(archive.UpdateFiles({Path("gone/a.txt")}, false), EZLBArchiveError);
  EXPECT_EQ(ReadFile(Path("keep.bak")), before);
  // An unreadable file of an addition is logged and left out.
  QStringList logged;
  archive.OnErrorLogged = [&](const QString& Text) { logged.append(Text); };
  ASSERT_TRUE(archive.OpenArchive(Path("keep.bak")));
  archive.AddFiles({Path("in/missing.txt")}, false);
  EXPECT_EQ(logged, QStringList({QStringLiteral("Unable to open archive %1").arg(Path("in/missing.txt"))}));
  EXPECT_EQ(archive.FileCount(), 1);
  EXPECT_EQ(ListTree(Root.path()), QStringList({"in", "in/a.txt", "keep.bak"}));
  EXPECT_THROW(archive.CreateArchive(Path("keep.bak")), EZLBArchiveError);
  EXPECT_THROW(archive.FileCount(), EZLBArchiveError);  // none open
}

// Damaged and hostile archives.  Each is refused at open, or (streams that
// lie, read without the archive CRC) at extraction, and no file appears
// outside what was there.
TEST_F(ZLBArchiveTest, RefusesHostileArchivesBeforeWritingAnything) {
  const auto named = [](QByteArray Name, QByteArray Folder = {}) {
    THandArchive hand;
    hand.Add(Name, "payload", false);
    hand.Entries[0].Folder = Folder;
    return hand;
  };
  struct TCase {
    const char* What;
    THandArchive Hand;
  };
  std::vector<TCase> cases = {
      {"dot-dot name", named("..")},
      {"parent path in name", named("../x")},
      {"absolute name", named("/x")},
      {"drive name", named("C:\\x")},
      {"backslash in name", named("a\\x")},
      {"climbing folder", named("x", "a\\..\\..\\")},
      {"absolute folder", named("x", "\\etc\\")},
      {"drive folder", named("x", "C:\\")},
      {"folder without delimiter", named("x", "a")},
      {"NUL in name", named(QByteArray("x\0y", 3))},
      {"empty name", named("")},
  };
  {
    THandArchive hand = named("x");
    hand.Count = 0x7FFFFFFF;  // a huge count against a small raw registry
    hand.CompressRegistry = false;
    cases.push_back({"huge count, raw", hand});
    hand.CompressRegistry = true;
    cases.push_back({"huge count, deflated", hand});
    hand.Count = 2;
    cases.push_back({"count beyond the inflated registry", hand});
  }
  {
    THandArchive hand = named("x");
    hand.Entries[0].Size = 1ULL << 62;  // a stored entry longer than the file
    cases.push_back({"huge stored size", hand});
    THandArchive bomb;
    bomb.Add("x", kText, true);
    bomb.Entries[0].Size = 1ULL << 40;
    cases.push_back({"inflated size beyond deflate's reach", bomb});
    THandArchive offset = named("x");
    offset.Entries[0].Offset = ~0ULL - 2;
    cases.push_back({"offset wrapping around", offset});
  }
  {
    THandArchive hand = named("x");
    hand.DataSize = 1ULL << 40;  // start would lie before the file
    cases.push_back({"negative start", hand});
    hand.DataSize = ~0ULL;
    cases.push_back({"data size wrapping", hand});
  }
  {
    THandArchive hand;
    hand.Add("a", "0123456789", false);
    hand.Add("b", "abcdefghij", false);
    hand.Entries[1].Offset = 5;
    cases.push_back({"overlapping entries", hand});
    THandArchive mode = named("x");
    mode.Entries[0].Mode = 7;
    cases.push_back({"unknown mode", mode});
    THandArchive runOn = named("x");
    runOn.EditRegistry = [](QByteArray& Registry) { Registry += "tail"; };
    cases.push_back({"registry running on", runOn});
  }
  for (TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFile(Path("hostile.bak"), c.Hand.Bytes());
    const QStringList before = ListTree(Root.path());
    for (const bool crc : {true, false}) {
      TZLBArc2 archive;
      archive.VerifyArchiveCRC = crc;
      archive.ExtractWithPath = true;
      EXPECT_THROW(archive.OpenArchive(Path("hostile.bak")), EZLBArchiveError);
      EXPECT_FALSE(archive.IsOpen());
      EXPECT_THROW(archive.ExtractAll(Path("target")), EZLBArchiveError);
    }
    EXPECT_EQ(ListTree(Root.path()), before);
  }
}

TEST_F(ZLBArchiveTest, RefusesEveryTruncationOfTrailerAndRegistry) {
  for (const bool compressed : {true, false}) {
    THandArchive hand;
    hand.CompressRegistry = compressed;
    hand.Add("a.txt", kText, true);
    hand.Add("b.txt", "bytes", false);
    const QByteArray whole = hand.Bytes();
    const qsizetype registryStart = hand.Data.size();
    for (qsizetype cut = registryStart; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      WriteFile(Path("cut.bak"), whole.left(cut));
      for (const bool crc : {true, false}) {
        TZLBArc2 archive;
        archive.VerifyArchiveCRC = crc;
        EXPECT_THROW(archive.OpenArchive(Path("cut.bak")), EZLBArchiveError);
      }
    }
  }
  EXPECT_EQ(ListTree(Root.path()), QStringList({"cut.bak"}));
}

TEST_F(ZLBArchiveTest, StreamsThatLieFailTheirEntryAndLeaveNoFile) {
  struct TCase {
    const char* What;
    std::function<void(THandArchive&)> Edit;
  };
  const std::vector<TCase> cases = {
      {"ends early", [](THandArchive& H) { H.Entries[0].Size += 10; }},
      {"runs on", [](THandArchive& H) { H.Entries[0].Size -= 10; }},
      {"cut stream", [](THandArchive& H) {
         H.Entries[0].Compressed -= 6;
         H.Data.chop(6);
       }},
      {"damaged stream", [](THandArchive& H) { H.Data[5] = static_cast<char>(H.Data[5] ^ 0x55); }},
      {"bytes after the stream", [](THandArchive& H) {
         H.Data += "xx";
         H.Entries[0].Compressed += 2;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    THandArchive hand;
    hand.Add("a.txt", kText, true);
    c.Edit(hand);
    WriteFile(Path("lying.bak"), hand.Bytes());
    TZLBArc2 archive;
    QStringList logged;
    archive.OnErrorLogged = [&](const QString& Text) { logged.append(Text); };
    ASSERT_TRUE(archive.OpenArchive(Path("lying.bak")));
    EXPECT_THROW(archive.ExtractFile(Path("x"), 0), EZLBArchiveError);
    archive.ExtractAll(Path("x"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("The archive appears to be corrupted"));
    EXPECT_EQ(ListTree(Path("x")), QStringList());
  }
}

TEST_F(ZLBArchiveTest, ExtractionReplacesALinkInsteadOfWritingThroughIt) {
  WriteFile(Path("in/a.txt"), "inside");
  WriteFile(Path("victim.txt"), "untouched");
  TZLBArc2 archive;
  archive.CreateArchive(Path("a.bak"));
  archive.AddFiles({Path("in/a.txt")}, false);
  QDir().mkpath(Path("x"));
  ASSERT_TRUE(QFile::link(Path("victim.txt"), Path("x/a.txt")));
  bool asked = false;
  archive.OnReplaceFile = [&](const QString&, bool& Replace) {
    asked = true;
    Replace = true;
  };
  archive.ExtractFile(Path("x//"), 0);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ReadFile(Path("victim.txt")), "untouched");
  EXPECT_FALSE(QFileInfo(Path("x/a.txt")).isSymLink());
  EXPECT_EQ(ReadFile(Path("x/a.txt")), "inside");
}

TEST_F(ZLBArchiveTest, EncryptedEntriesGoThroughTheTwoEvents) {
  WriteFile(Path("in/a.txt"), kText);
  WriteFile(Path("in/n.bin"), SeededBytes(100, 3));
  const auto flip = [](QIODevice& Source, QIODevice& Dest) {
    QByteArray bytes = Source.readAll();
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    Dest.write(bytes);
  };
  TZLBArc2 archive;
  archive.Password = QStringLiteral("secret");
  archive.OnEncryptStream = [&](QIODevice& S, QIODevice& D, const QString&) { flip(S, D); };
  archive.OnDecryptStream = [&](QIODevice& S, QIODevice& D, const QString&, std::int64_t Count) {
    QByteArray bytes = S.read(Count);
    QBuffer part(&bytes);
    part.open(QIODevice::ReadOnly);
    flip(part, D);
  };
  archive.CreateArchive(Path("e.bak"));
  archive.AddFiles({Path("in/a.txt"), Path("in/n.bin")}, true);
  TZLBEntry entry;
  archive.GetEntry(0, entry);
  EXPECT_EQ(entry.Mode, smCompressedEncrypted);
  archive.GetEntry(1, entry);
  EXPECT_EQ(entry.Mode, smStoredEncrypted);
  archive.VerifyFileCRC = true;
  archive.ExtractAll(Path("x"));
  EXPECT_EQ(ReadFile(Path("x/a.txt")), kText);
  EXPECT_EQ(ReadFile(Path("x/n.bin")), SeededBytes(100, 3));
  archive.Password.clear();
  EXPECT_THROW(archive.ExtractFile(Path("y"), 0), EZLBArchiveError);
}

}  // namespace
}  // namespace vl
