// Backup copies of table files: the copy format, round trips through backup
// files and backup streams, progress, and the refusal of damaged, cut and
// unwritable copies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/core/backup_copy.h"
#include "dbengine/core/compression_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/memory_file.h"
#include "dbengine/core/tests/error_code_of.h"
#include "dbengine/core/tests/os_test_support.h"

namespace orvane {
namespace {

using testing::CodeOf;

using TBytes = std::vector<std::uint8_t>;

// The runs are 1,000 bytes long: indexes 0 to 999 cycle through the letters a to g, 1,000 to 1,999
// take the low byte of a random draw, and so on. The same size and seed give the same bytes on
// each run, so a failure can be repeated.
TBytes TableLikeBytes(std::size_t Size, unsigned Seed) {
  // Half text-like (compressible), half random, so chunks vary in size.
  std::mt19937 Random(Seed);
  TBytes Bytes(Size);
  for (std::size_t i = 0; i < Size; ++i)
    Bytes[i] = (i / 1000) % 2 ? static_cast<std::uint8_t>(Random()) : static_cast<std::uint8_t>('a' + i % 7);
  return Bytes;
}

// A memory file with one open handle.
struct TOpenFile {
  // Leaves the handle at offset 0, with Content already written, so that a copy can read the file
  // from its start.
  explicit TOpenFile(std::string Name, const TBytes& Content = {})
      : File(std::make_unique<TMemoryFile>(nullptr, Name)), Handle(File->CreateFile()) {
    EXPECT_GT(Handle, 0);
    Append(Content);
    File->Seek(Handle, 0, kFileSeekFromStart);
  }
  // Writes at the handle's current position, which is not necessarily the end: right after
  // construction it overwrites from offset 0, while after a stream copy it adds behind that copy.
  // Empty content is skipped, since data() of an empty vector may be null.
  void Append(const TBytes& Content) {
    if (!Content.empty()) {
      EXPECT_EQ(File->Write(Handle, Content.data(), static_cast<std::int32_t>(Content.size())),
                static_cast<std::int32_t>(Content.size()));
    }
  }
  // Reads the whole file and then puts the handle back where it was, so a test can look at the
  // bytes without disturbing the position that stream copies depend on.
  TBytes Content() {
    TBytes Bytes(static_cast<std::size_t>(File->GetSize()));
    // A seek of 0 from the current position moves nothing and answers the position.
    const std::int64_t Position = File->Seek(Handle, 0, kFileSeekFromCurrent);
    File->Seek(Handle, 0, kFileSeekFromStart);
    if (!Bytes.empty()) {
      EXPECT_EQ(File->Read(Handle, Bytes.data(), static_cast<std::int32_t>(Bytes.size())),
                static_cast<std::int32_t>(Bytes.size()));
    }
    File->Seek(Handle, Position, kFileSeekFromStart);
    return Bytes;
  }
  std::int64_t Position() { return File->Seek(Handle, 0, kFileSeekFromCurrent); }
  // File must stay declared above Handle: members are initialised in order of declaration, and
  // Handle's initialiser calls CreateFile through File.
  std::unique_ptr<TBaseFile> File;
  std::int32_t Handle;
};

// The chunks of a compressed copy: stored length and unpacked size of each.
struct TChunk {
  std::int32_t Stored;
  std::size_t Unpacked;
};
// Walks the copy behind its head: four bytes of length, then that many stored bytes, which are
// unpacked to learn their source size. The closing check on At fails if bytes are left over or the
// last length points beyond the copy.
std::vector<TChunk> ParseChunks(const TBytes& Copy) {
  std::vector<TChunk> Chunks;
  const TEngineHooks Hooks{};
  std::size_t At = kCompressedCopyHeadSize;
  while (At + 4 <= Copy.size()) {
    std::int32_t Length;
    // Copied with memcpy because a length may start at any offset, so reading it through an
    // integer pointer could be misaligned.
    std::memcpy(&Length, Copy.data() + At, 4);
    TBytes Unpacked;
    Decompress(Hooks, Copy.data() + At + 4, static_cast<std::size_t>(Length), Unpacked);
    Chunks.push_back({Length, Unpacked.size()});
    At += 4 + static_cast<std::size_t>(Length);
  }
  EXPECT_EQ(At, Copy.size());
  return Chunks;
}

// The marker is part of the file format, as compressed copies begin with it. Comparing it with
// literal bytes makes a change visible here, which a round trip alone would miss because writer
// and reader would change together.
TEST(CompressionMarker, IsTheDigestOfTheMarkerText) {
  static const std::uint8_t Expected[16] = {0x8c, 0xb7, 0x7d, 0xc0, 0xb6, 0xcd, 0x53, 0x1a,
                                            0x5c, 0x9e, 0x26, 0x10, 0xd2, 0xbb, 0x02, 0x97};
  EXPECT_EQ(0, std::memcmp(CompressionMarker().Bytes, Expected, 16));
}

TEST(BackupFileCopy, RoundTripsWithTheDocumentedLayout) {
  // ChunkSources lists the source bytes each chunk must hold: 100,000 splits into 65,536 and
  // 34,464, while 131,072 gives two full chunks and no empty third one. At level 0 the list is not
  // used, as the copy is then the plain bytes without head or chunks.
  const struct {
    std::size_t Size;
    std::uint8_t Level;
    std::vector<std::size_t> ChunkSources;
  } cases[] = {
      {100000, 6, {65536, 34464}}, {131072, 6, {65536, 65536}}, {0, 6, {}},
      {1, 9, {1}},                 {65535, 1, {65535}},         {200000, 0, {}},
      {0, 0, {}},                  {65536, 0, {}},
  };
  const TEngineHooks Hooks{};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size << " bytes at level " << int(c.Level));
    const TBytes Data = TableLikeBytes(c.Size, static_cast<unsigned>(c.Size));
    TOpenFile Source("kontakty.dat", Data), Backup("kontakty.dbk"), Target("restored.dat");
    ASSERT_EQ(0, BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 10, nullptr, c.Level,
                                  Backup.File.get(), Backup.Handle));
    const TBytes Copy = Backup.Content();
    if (c.Level == 0) {
      EXPECT_EQ(Copy, Data);
    } else {
      // The head takes 17 bytes: the 16 of the marker and one for the level. An empty source at
      // level 6 yields just this head and no chunk.
      ASSERT_GE(Copy.size(), 17u);
      EXPECT_EQ(0, std::memcmp(Copy.data(), CompressionMarker().Bytes, 16));
      EXPECT_EQ(Copy[16], c.Level);
      std::vector<std::size_t> Sources;
      for (const TChunk& Chunk : ParseChunks(Copy)) {
        EXPECT_GE(Chunk.Stored, 1);
        EXPECT_LE(Chunk.Stored, kMaxStoredChunkSize);
        Sources.push_back(Chunk.Unpacked);
      }
      EXPECT_EQ(Sources, c.ChunkSources);
    }
    // The target is written from offset 0 and not cut.
    Target.Append(TBytes(c.Size + 10, 0xEE));
    ASSERT_EQ(0, RestoreFileFromFile(Hooks, Target.File.get(), Target.Handle, 10, nullptr,
                                     Backup.File.get(), Backup.Handle));
    TBytes Expected = Data;
    // The target held Size + 10 filler bytes beforehand, so ten of them must remain behind the
    // restored data; for a size of 1 that is one data byte followed by ten of 0xEE.
    Expected.resize(c.Size + 10, 0xEE);
    EXPECT_EQ(Target.Content(), Expected);
  }
}

// A copy laid out by hand, with zlib's one-call compressor, restores.
TEST(BackupFileCopy, ReadsACopyWrittenByHand) {
  // Spelled out again instead of taken from CompressionMarker, so that the reader is tested
  // against bytes that do not come from the code under test.
  static const std::uint8_t Marker[16] = {0x8c, 0xb7, 0x7d, 0xc0, 0xb6, 0xcd, 0x53, 0x1a,
                                          0x5c, 0x9e, 0x26, 0x10, 0xd2, 0xbb, 0x02, 0x97};
  // 70,536 bytes make one full chunk and a last one of 5,000, so both kinds are read.
  const TBytes Data = TableLikeBytes(65536 + 5000, 11);
  TBytes Copy(Marker, Marker + 16);
  Copy.push_back(9);
  for (std::size_t At = 0; At < Data.size(); At += 65536) {
    const std::size_t Part = std::min<std::size_t>(65536, Data.size() - At);
    TBytes Packed(compressBound(Part));
    // Goes in as the room in Packed and comes out as the number of bytes really used; the rest of
    // Packed must not reach the copy.
    uLongf PackedSize = Packed.size();
    ASSERT_EQ(Z_OK, compress2(Packed.data(), &PackedSize, Data.data() + At, Part, 9));
    const auto Length = static_cast<std::uint32_t>(PackedSize);
    // The length is stored with its lowest byte first: a packed size of 5,000 (0x1388) would
    // become 88 13 00 00.
    for (int i = 0; i < 4; ++i) Copy.push_back(static_cast<std::uint8_t>(Length >> (8 * i)));
    Copy.insert(Copy.end(), Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(PackedSize));
  }
  const TEngineHooks Hooks{};
  TOpenFile Backup("r.dbk", Copy), Target("r.dat");
  ASSERT_EQ(0, RestoreFileFromFile(Hooks, Target.File.get(), Target.Handle, 0, nullptr, Backup.File.get(), Backup.Handle));
  EXPECT_EQ(Target.Content(), Data);
}

TEST(BackupFileCopy, ProgressRunsFromZeroToHundredInSteps) {
  const TEngineHooks Hooks{};
  // Forty full chunks and a small one, each full chunk being about 2.5 percent of the data.
  // Progress could thus be reported far more often than the step of 10 allows, which gives the
  // step something to hold back.
  const TBytes Data = TableLikeBytes(40 * 65536 + 123, 7);
  for (std::uint8_t Level : {0, 6}) {
    SCOPED_TRACE(int(Level));
    TOpenFile Source("zrodlo.dat", Data), Backup("zrodlo.dbk"), Target("cel.dat");
    std::vector<std::pair<std::string, int>> Calls;
    TCopyProgress Progress = [&](std::string_view Name, std::uint16_t Percent) {
      Calls.emplace_back(std::string(Name), Percent);
    };
    BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 10, Progress, Level, Backup.File.get(),
                     Backup.Handle);
    // Checks the calls of one copy. An ASSERT in here leaves the lambda and not the test, but it
    // does keep front() and back() from being used on an empty list.
    auto CheckCalls = [&](const std::string& Name) {
      ASSERT_GE(Calls.size(), 3u);
      EXPECT_EQ(Calls.front().second, 0);
      EXPECT_EQ(Calls.back().second, 100);
      // The last call is left out of the spacing check: the closing 100 has to come even when the
      // call before it was less than ten percent away.
      for (std::size_t i = 1; i + 1 < Calls.size(); ++i) EXPECT_GE(Calls[i].second - Calls[i - 1].second, 10);
      // Progress names the table file in both directions, the source of a backup and the target of
      // a restore, and not the backup file.
      for (const auto& Call : Calls) EXPECT_EQ(Call.first, Name);
    };
    CheckCalls("zrodlo.dat");
    // Emptied so that the restore has to deliver its own 0 and 100.
    Calls.clear();
    RestoreFileFromFile(Hooks, Target.File.get(), Target.Handle, 10, Progress, Backup.File.get(),
                        Backup.Handle);
    CheckCalls("cel.dat");
    EXPECT_EQ(Target.Content(), Data);
  }
}

// Puts a raw and a compressed copy one behind the other in a stream. Stream copies work from the
// handle's current position and must leave it exactly behind the copy, since the caller's own data
// or the next copy follows there.
TEST(BackupStreamCopy, SkippingLandsBehindACopyAndTheNextOneRestores) {
  const TEngineHooks Hooks{};
  const TBytes First = TableLikeBytes(70000, 1), Second = TableLikeBytes(150000, 2);
  TOpenFile FirstFile("a.dat", First), SecondFile("b.dat", Second), Stream("baza.bak");
  Stream.Append({'H', 'D'});  // an entry head of the caller
  BackupFileToStream(Hooks, FirstFile.File.get(), FirstFile.Handle, 0, nullptr, 0, Stream.File.get(), Stream.Handle);
  const std::int64_t SecondStart = Stream.Position();
  // Two bytes of entry head plus the raw data: a level 0 copy adds nothing of its own.
  EXPECT_EQ(SecondStart, 2 + 70000);
  BackupFileToStream(Hooks, SecondFile.File.get(), SecondFile.Handle, 0, nullptr, 6, Stream.File.get(), Stream.Handle);
  const std::int64_t End = Stream.Position();
  // A byte behind the second copy, so that End is not the end of the file and reading too far
  // would show in the position.
  Stream.Append({'T'});

  Stream.File->Seek(Stream.Handle, 2, kFileSeekFromStart);
  // A raw copy holds neither a head nor a length, so the caller has to pass the size of the
  // source.
  SkipFileInStream(Hooks, Stream.File.get(), Stream.Handle, 70000);
  EXPECT_EQ(Stream.Position(), SecondStart);
  TOpenFile Target("b2.dat");
  RestoreFileFromStream(Hooks, Target.File.get(), Target.Handle, 0, nullptr, 150000, Stream.File.get(), Stream.Handle);
  EXPECT_EQ(Stream.Position(), End);
  EXPECT_EQ(Target.Content(), Second);

  // Now the other way round: the raw copy is restored and the compressed one skipped. The size
  // given for the latter is again that of the source, 150,000, and not the room it takes in the
  // stream.
  Stream.File->Seek(Stream.Handle, 2, kFileSeekFromStart);
  TOpenFile FirstTarget("a2.dat");
  RestoreFileFromStream(Hooks, FirstTarget.File.get(), FirstTarget.Handle, 0, nullptr, 70000, Stream.File.get(), Stream.Handle);
  EXPECT_EQ(FirstTarget.Content(), First);
  SkipFileInStream(Hooks, Stream.File.get(), Stream.Handle, 150000);
  EXPECT_EQ(Stream.Position(), End);

  // An empty copy of either form takes no room beyond its head.
  TOpenFile Empty("e.dat"), EmptyStream("e.bak");
  BackupFileToStream(Hooks, Empty.File.get(), Empty.Handle, 0, nullptr, 6, EmptyStream.File.get(), EmptyStream.Handle);
  EmptyStream.File->Seek(EmptyStream.Handle, 0, kFileSeekFromStart);
  SkipFileInStream(Hooks, EmptyStream.File.get(), EmptyStream.Handle, 0);
  EXPECT_EQ(EmptyStream.Position(), 17);
}

// A compressed backup of two chunks (65,536 and 4,464 source bytes) to damage.
class DamagedCopy : public ::testing::Test {
 protected:
  // Makes the intact copy and notes where its parts lie. The first chunk's length is at offset 17,
  // its stored bytes start at 21, and SecondAt is the offset of the second chunk's length.
  void SetUp() override {
    TOpenFile Source("t.dat", Data), Backup("t.dbk");
    BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, nullptr, 6, Backup.File.get(), Backup.Handle);
    Good = Backup.Content();
    std::memcpy(&FirstLength, Good.data() + 17, 4);
    SecondAt = 17 + 4 + static_cast<std::size_t>(FirstLength);
  }
  void PutLength(TBytes& Copy, std::size_t At, std::int32_t Length) { std::memcpy(Copy.data() + At, &Length, 4); }

  // Restores Copy as a backup file and as a stream copy; both must fail with
  // Code (StreamCode for the stream), naming the copy, and never report 100.
  void ExpectRefused(const TBytes& Copy, std::uint16_t Code, std::uint16_t StreamCode = 0) {
    if (StreamCode == 0) StreamCode = Code;
    bool Done = false;
    TCopyProgress Progress = [&](std::string_view, std::uint16_t Percent) { Done |= Percent == 100; };
    TOpenFile Backup("t.dbk", Copy), Target("t.dat");
    std::string Name;
    EXPECT_EQ(Code, CodeOf([&] {
                RestoreFileFromFile(Hooks, Target.File.get(), Target.Handle, 1, Progress, Backup.File.get(), Backup.Handle);
              }, &Name));
    // For ORVANE_UNCOMPRESS the name is not compared; the other codes must come with the name of
    // the copy and not of the target.
    if (Code != ORVANE_UNCOMPRESS) {
      EXPECT_EQ(Name, "t.dbk");
    }
    // Stream calls start at the current position, so the handle is taken back to the head before
    // each of them.
    Backup.File->Seek(Backup.Handle, 0, kFileSeekFromStart);
    EXPECT_EQ(StreamCode, CodeOf([&] {
                RestoreFileFromStream(Hooks, Target.File.get(), Target.Handle, 1, Progress,
                                      static_cast<std::int64_t>(Data.size()), Backup.File.get(), Backup.Handle);
              }));
    Backup.File->Seek(Backup.Handle, 0, kFileSeekFromStart);
    // Skipping must refuse with the same code as restoring. That includes ORVANE_UNCOMPRESS, so a
    // skip has to unpack the chunks and cannot just hop from length to length.
    EXPECT_EQ(StreamCode, CodeOf([&] {
                SkipFileInStream(Hooks, Backup.File.get(), Backup.Handle, static_cast<std::int64_t>(Data.size()));
              }));
    EXPECT_FALSE(Done);
  }

  const TEngineHooks Hooks{};
  const TBytes Data = TableLikeBytes(70000, 3);
  TBytes Good;
  std::int32_t FirstLength = 0;
  std::size_t SecondAt = 0;
};

// Overwrites the first chunk's length. A length below 1 or above kMaxStoredChunkSize is refused
// for its value (ORVANE_READERR); one within the limit that asks for more bytes than the copy has
// left is reported as missing data (ORVANE_WRITEERR).
TEST_F(DamagedCopy, ChunkLengthsOutsideTheBufferOrTheFileAreRefused) {
  const struct {
    std::int32_t Length;
    std::uint16_t Code;
  } cases[] = {{-1, ORVANE_READERR},
               {INT32_MIN, ORVANE_READERR},
               {0, ORVANE_READERR},
               {kMaxStoredChunkSize + 1, ORVANE_READERR},
               {INT32_MAX, ORVANE_READERR},
               {kMaxStoredChunkSize, ORVANE_WRITEERR}};  // within the buffer, past the end
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Length);
    TBytes Copy = Good;
    PutLength(Copy, 17, c.Length);
    ExpectRefused(Copy, c.Code);
  }
}

TEST_F(DamagedCopy, CutCopiesAreRefused) {
  // The cuts fall behind the marker but before the level byte (16), inside the first length (19),
  // inside the first chunk's bytes, inside the second length, and one byte before the end.
  for (std::size_t Keep : {std::size_t{16 + 1} - 1, std::size_t{19}, SecondAt - 100, SecondAt + 2, Good.size() - 1}) {
    SCOPED_TRACE(Keep);
    ExpectRefused(TBytes(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Keep)), ORVANE_WRITEERR);
  }
}

TEST_F(DamagedCopy, DamagedContentIsRefused) {
  TBytes Flipped = Good;
  // Offset 31 lies in the packed bytes of the first chunk, so head and lengths stay valid and the
  // damage shows up in unpacking.
  Flipped[17 + 4 + 10] ^= 0x5A;
  ExpectRefused(Flipped, ORVANE_UNCOMPRESS);

  // Levels 1 to 9 are valid in a head. A 0 is damage too, because an uncompressed copy has no head
  // that could hold it.
  for (std::uint8_t Level : {0, 10, 255}) {
    TBytes BadLevel = Good;
    BadLevel[16] = Level;
    ExpectRefused(BadLevel, ORVANE_READERR);
  }

  // The short last chunk placed first: in a backup file a chunk that is not
  // full must be the last; a stream copy sees its data end early.
  TBytes Swapped(Good.begin(), Good.begin() + 17);
  // The head stays in front and the two chunks change places. They are intact and still add up to
  // 70,000 bytes, so their order is all there is to refuse.
  Swapped.insert(Swapped.end(), Good.begin() + static_cast<std::ptrdiff_t>(SecondAt), Good.end());
  Swapped.insert(Swapped.end(), Good.begin() + 17, Good.begin() + static_cast<std::ptrdiff_t>(SecondAt));
  ExpectRefused(Swapped, ORVANE_READERR, ORVANE_WRITEERR);
}

TEST(BackupStreamCopy, CopiesShorterOrLongerThanTheirSizeAreRefused) {
  const TEngineHooks Hooks{};
  const TBytes Data = TableLikeBytes(70000, 4);
  for (std::uint8_t Level : {0, 6}) {
    SCOPED_TRACE(int(Level));
    TOpenFile Source("s.dat", Data), Stream("s.bak");
    BackupFileToStream(Hooks, Source.File.get(), Source.Handle, 0, nullptr, Level, Stream.File.get(), Stream.Handle);
    // The size comes from the caller and may disagree with the stream: 70,001 asks for one byte
    // more than the copy has, and a negative size is refused as such, with another code.
    const struct {
      std::int64_t Size;
      std::uint16_t Code;
    } cases[] = {{70001, ORVANE_WRITEERR}, {200000, ORVANE_WRITEERR}, {-5, ORVANE_READERR}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Size);
      TOpenFile Target("s2.dat");
      // The case before has moved the stream's position, so each one starts again at the copy.
      Stream.File->Seek(Stream.Handle, 0, kFileSeekFromStart);
      std::string Name;
      EXPECT_EQ(c.Code, CodeOf([&] {
                  RestoreFileFromStream(Hooks, Target.File.get(), Target.Handle, 0, nullptr, c.Size,
                                        Stream.File.get(), Stream.Handle);
                }, &Name));
      // The error names the stream, where the data is missing, and not the target.
      EXPECT_EQ(Name, "s.bak");
    }
    // A compressed copy whose chunks hold more than its size is damaged.
    if (Level > 0) {
      TOpenFile Target("s3.dat");
      Stream.File->Seek(Stream.Handle, 0, kFileSeekFromStart);
      EXPECT_EQ(ORVANE_READERR, CodeOf([&] {
                  RestoreFileFromStream(Hooks, Target.File.get(), Target.Handle, 0, nullptr, 60000,
                                        Stream.File.get(), Stream.Handle);
                }));
    }
  }
}

// A memory file whose writes fail once Budget bytes have been written.
class TFailingFile : public TMemoryFile {
 public:
  TFailingFile(std::string_view Name, std::int64_t Budget) : TMemoryFile(nullptr, Name), Budget_(Budget) {}
  // With a budget of 10, a write of 16 bytes stores 10 and answers 10, and the next one stores
  // nothing and answers -1. Callers thus meet both a short count and a plain failure. A write that
  // exactly uses up the budget still succeeds.
  std::int32_t Write(std::int32_t Handle, const void* Buffer, std::int32_t Count) override {
    if (Count > Budget_) {
      // A short write: part of the bytes land.
      const auto Part = static_cast<std::int32_t>(Budget_);
      Budget_ = 0;
      return Part > 0 ? TMemoryFile::Write(Handle, Buffer, Part) : -1;
    }
    Budget_ -= Count;
    return TMemoryFile::Write(Handle, Buffer, Count);
  }

 private:
  std::int64_t Budget_;
};

TEST(BackupCopyWrites, FailedOrShortWritesRaise9218AndReportNothingDone) {
  const TEngineHooks Hooks{};
  const TBytes Data = TableLikeBytes(150000, 5);
  for (std::uint8_t Level : {0, 6}) {
    TOpenFile Source("w.dat", Data), Full("full.dbk");
    BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, nullptr, Level, Full.File.get(), Full.Handle);
    // Measured on a complete backup, so that the largest budget below can lack a single byte: at
    // level 0 that is 149,999 of 150,000.
    const auto FullSize = static_cast<std::int64_t>(Full.Content().size());
    // At level 6, a budget of 0 fails on the first write, 10 ends inside the marker and 17 lets
    // just the head through.
    for (std::int64_t Budget : {std::int64_t{0}, std::int64_t{10}, std::int64_t{17}, std::int64_t{65536}, FullSize - 1}) {
      SCOPED_TRACE(::testing::Message() << "budget " << Budget << " level " << int(Level));
      TFailingFile Backup("w.dbk", Budget);
      const std::int32_t BackupHandle = Backup.CreateFile();
      // Shared by the backup and the restore below through Progress, so the last check covers
      // both: neither may report 100 after a failed write.
      bool Done = false;
      TCopyProgress Progress = [&](std::string_view, std::uint16_t Percent) { Done |= Percent == 100; };
      std::string Name;
      EXPECT_EQ(ORVANE_WRITEERR, CodeOf([&] {
                  BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, Progress, Level, &Backup, BackupHandle);
                }, &Name));
      EXPECT_EQ(Name, "w.dbk");
      EXPECT_FALSE(Done);

      // And the restore side: a target that stops taking bytes.
      TOpenFile Good("w.dbk");
      BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, nullptr, Level, Good.File.get(), Good.Handle);
      TFailingFile Target("w2.dat", Budget);
      const std::int32_t TargetHandle = Target.CreateFile();
      EXPECT_EQ(ORVANE_WRITEERR, CodeOf([&] {
                  RestoreFileFromFile(Hooks, &Target, TargetHandle, 0, Progress, Good.File.get(), Good.Handle);
                }, &Name));
      // On a restore the file that failed is the target, so its name is expected here and not that
      // of the backup.
      EXPECT_EQ(Name, "w2.dat");
      EXPECT_FALSE(Done);
    }
  }
}

// The hooks store the chunks unpacked, which makes sizes predictable, and show that the level
// reaches the compressor unchanged.
TEST(BackupCopyWrites, HooksCompressTheChunksAndBadLevelsAreRefused) {
  TEngineHooks Hooks;
  int Calls = 0;
  Hooks.OnCompress = [&](const std::uint8_t* Buffer, std::size_t Size, int Level, TBytes& Out) {
    ++Calls;
    EXPECT_EQ(Level, 3);
    Out.assign(Buffer, Buffer + Size);
  };
  Hooks.OnDecompress = [](const std::uint8_t* Buffer, std::size_t Size, TBytes& Out) { Out.assign(Buffer, Buffer + Size); };
  const TBytes Data = TableLikeBytes(70000, 6);
  TOpenFile Source("h.dat", Data), Backup("h.dbk"), Target("h2.dat");
  BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, nullptr, 3, Backup.File.get(), Backup.Handle);
  // One call for each chunk: 65,536 and 4,464 bytes.
  EXPECT_EQ(Calls, 2);
  // 70,025 bytes: the head of 17, and each chunk with four bytes of length in front.
  EXPECT_EQ(Backup.Content().size(), 17u + 4 + 65536 + 4 + 4464);
  RestoreFileFromFile(Hooks, Target.File.get(), Target.Handle, 0, nullptr, Backup.File.get(), Backup.Handle);
  EXPECT_EQ(Target.Content(), Data);

  // A compressor whose chunk the readers could not take fails the backup.
  Hooks.OnCompress = [](const std::uint8_t*, std::size_t, int, TBytes& Out) { Out.assign(kMaxStoredChunkSize + 1, 0); };
  EXPECT_EQ(ORVANE_COMPRESS, CodeOf([&] {
              BackupFileToFile(Hooks, Source.File.get(), Source.Handle, 0, nullptr, 3, Backup.File.get(), Backup.Handle);
            }));
  const TEngineHooks Defaults{};
  // Level 10 lies above the highest level, 9. On writing this is a compression error, whereas a
  // bad level found in a copy's head is ORVANE_READERR.
  EXPECT_EQ(ORVANE_COMPRESS, CodeOf([&] {
              BackupFileToFile(Defaults, Source.File.get(), Source.Handle, 0, nullptr, 10, Backup.File.get(), Backup.Handle);
            }));
}

// Holds a file's handle lock for a scope.
struct THeld {
  explicit THeld(TBaseFile& File) : Held(File) { Held.LockHandles(); }
  // Running in the destructor, the unlock also happens when an assertion or an exception leaves
  // the scope early.
  ~THeld() { Held.UnlockHandles(); }
  TBaseFile& Held;
};

// Backup files beside a table, made and read through the engine's open-file table.
class EngineBackupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.Valid());
    Engine.Start();
  }
  void TearDown() override { Engine.Stop(); }

  // Opens (creating it from Content when given) a table file of the engine.
  std::int32_t OpenTable(const std::string& Name, bool InMemory, TBaseFile*& File, const TBytes* Content = nullptr) {
    std::int32_t Handle = 0;
    if (Content) {
      Handle = Engine.CreateFile(Name, InMemory, {}, File);
      if (Handle > 0 && !Content->empty())
        File->Write(Handle, Content->data(), static_cast<std::int32_t>(Content->size()));
    } else {
      TFileAccess access;
      Handle = Engine.OpenFile(Name, InMemory, {}, access, File);
    }
    return Handle;
  }
  // The lock spans the size, the seek and the read, which belong together. Unlike
  // TOpenFile::Content, this leaves the handle behind the last byte read.
  TBytes ReadAll(TBaseFile* File, std::int32_t Handle) {
    THeld Lock(*File);
    TBytes Bytes(static_cast<std::size_t>(File->GetSize()));
    File->Seek(Handle, 0, kFileSeekFromStart);
    if (!Bytes.empty()) File->Read(Handle, Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    return Bytes;
  }

  // Declared before Engine and therefore destroyed after it.
  testing::TTempFolder Folder;
  TDataEngine Engine;
  const TBytes Data = TableLikeBytes(100000, 9);
};

TEST_F(EngineBackupFile, RoundTripOnDiskAndInMemory) {
  for (bool InMemory : {false, true}) {
    for (std::uint8_t Level : {0, 6}) {
      SCOPED_TRACE(::testing::Message() << (InMemory ? "memory" : "disk") << " level " << int(Level));
      const std::string Table = InMemory ? "Mem/kontakty.dat" : Folder.File("kontakty.dat");
      const std::string Backup = InMemory ? "Mem/kontakty.dbk" : Folder.File("kontakty.dbk");
      TBaseFile* Source = nullptr;
      const std::int32_t SourceHandle = OpenTable(Table, InMemory, Source, &Data);
      ASSERT_GT(SourceHandle, 0);
      // Counted while the table is open and before the backup exists, as the base for the counts
      // below.
      const std::size_t FilesBefore = Engine.FileCount(InMemory);
      std::vector<int> Percents;
      TCopyProgress Progress = [&](std::string_view Name, std::uint16_t Percent) {
        EXPECT_EQ(Name, Source->FileName());
        Percents.push_back(Percent);
      };
      ASSERT_EQ(0, BackupFile(Engine, Source, SourceHandle, 25, Progress, Level, Backup, InMemory));
      EXPECT_EQ(Percents.front(), 0);
      EXPECT_EQ(Percents.back(), 100);
      // The backup's handle is closed: on disk the object leaves the table, in
      // memory it stays with its content.
      EXPECT_EQ(Engine.FileCount(InMemory), FilesBefore + (InMemory ? 1 : 0));
      EXPECT_TRUE(Engine.FileExists(Backup, InMemory));
      if (!InMemory) {
        // Level 6 must have written more than the bare head; level 0 must have written at least
        // all 100,000 bytes.
        EXPECT_GT(std::filesystem::file_size(Backup), Level ? 17u : Data.size() - 1);
      }

      // Damage the table, then restore it from the backup.
      const TBytes Zeros(Data.size(), 0);
      {
        // The lock lasts for this block and is released before RestoreFile works on the same file.
        THeld Lock(*Source);
        Source->Seek(SourceHandle, 0, kFileSeekFromStart);
        Source->Write(SourceHandle, Zeros.data(), static_cast<std::int32_t>(Zeros.size()));
      }
      ASSERT_EQ(0, RestoreFile(Engine, Source, SourceHandle, 0, nullptr, Backup, InMemory));
      EXPECT_EQ(ReadAll(Source, SourceHandle), Data);
      EXPECT_EQ(Engine.FileCount(InMemory), FilesBefore + (InMemory ? 1 : 0));
      EXPECT_EQ(0, Engine.CloseFile(Source, InMemory, SourceHandle));
      // The backup has to go before the next level is tried: left in memory it would already be
      // part of FilesBefore, and the expected increase by one would not occur.
      EXPECT_EQ(0, Engine.DeleteFile(Backup, InMemory));
    }
  }
}

// A backup file that cannot be opened or created is answered as a negated return value, unlike
// errors during the copying, which are raised.
TEST_F(EngineBackupFile, MissingOrHeldBackupsAnswerNegatedCodes) {
  TBaseFile* Source = nullptr;
  const std::int32_t SourceHandle = OpenTable(Folder.File("t.dat"), false, Source, &Data);
  ASSERT_GT(SourceHandle, 0);
  EXPECT_EQ(-static_cast<std::int32_t>(ORVANE_OSENOENT),
            RestoreFile(Engine, Source, SourceHandle, 0, nullptr, Folder.File("none.dbk"), false));
  EXPECT_EQ(-static_cast<std::int32_t>(ORVANE_OSENOENT),
            RestoreFile(Engine, Source, SourceHandle, 0, nullptr, "Mem/none.dbk", true));
  // The folder does not exist, so the backup cannot be created; the test asks for a negative
  // answer without fixing the code.
  EXPECT_LT(BackupFile(Engine, Source, SourceHandle, 0, nullptr, 6, Folder.File("no/such/t.dbk"), false), 0);
  // A backup file held open by another opener is not overwritten.
  TBaseFile* Held = nullptr;
  const std::int32_t HeldHandle = OpenTable(Folder.File("held.dbk"), false, Held, &Data);
  ASSERT_GT(HeldHandle, 0);
  EXPECT_EQ(-static_cast<std::int32_t>(ORVANE_OSEACCES),
            BackupFile(Engine, Source, SourceHandle, 0, nullptr, 6, Folder.File("held.dbk"), false));
  // The refusal must come before anything is written: the held file keeps its content.
  EXPECT_EQ(ReadAll(Held, HeldHandle), Data);
  Engine.CloseFile(Held, false, HeldHandle);
  Engine.CloseFile(Source, false, SourceHandle);
}

TEST_F(EngineBackupFile, ACutBackupOnDiskFailsAndClosesItsHandle) {
  TBaseFile* Source = nullptr;
  const std::int32_t SourceHandle = OpenTable(Folder.File("c.dat"), false, Source, &Data);
  ASSERT_GT(SourceHandle, 0);
  const std::string Backup = Folder.File("c.dbk");
  ASSERT_EQ(0, BackupFile(Engine, Source, SourceHandle, 0, nullptr, 6, Backup, false));
  // Takes seven bytes off the end of the last chunk, so the restore gets well into the copy before
  // it fails.
  std::filesystem::resize_file(Backup, std::filesystem::file_size(Backup) - 7);
  const std::size_t FilesBefore = Engine.FileCount(false);
  // The error leaves RestoreFile by being raised, a path on which the handle it opened must be
  // closed as well; the count and the deletion below show that it was.
  EXPECT_EQ(ORVANE_WRITEERR, CodeOf([&] { RestoreFile(Engine, Source, SourceHandle, 0, nullptr, Backup, false); }));
  EXPECT_EQ(Engine.FileCount(false), FilesBefore);
  EXPECT_EQ(0, Engine.DeleteFile(Backup, false));  // not held open any more
  Engine.CloseFile(Source, false, SourceHandle);
}

}  // namespace
}  // namespace orvane
