#include "dbengine/core/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "dbengine/core/engine_checks.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/file_fault_shim.h"
#include "dbengine/core/known_file_bytes.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/process_io_counts.h"
#include "dbengine/core/tests/table_fakes.h"
#include "dbengine/core/unit_spill_file.h"
#include "dbengine/core/tests/error_code_of.h"

namespace orvane {
namespace {

using testing::CodeOf;

using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TTestEngine;

constexpr std::int64_t kHeaderArea = 64;

// A file kind for the cache alone: units of UnitSize bytes after a 64-byte
// header area, kept in an in-memory file; it counts its reads and writes.
class TUnitFile : public TBufferedFile {
 public:
  TUnitFile(TDataTable* Table, TDataEngine* Engine, std::uint32_t UnitSize, std::int32_t BufferLimit)
      : TBufferedFile(Table, Engine), MaxBuffers(BufferLimit), UnitSize_(UnitSize) {
    InMemory = true;
    FileName = "units.tmp";
  }
  ~TUnitFile() override { Close(); }

  TOwnedBuffer CreateBuffer(std::int32_t /*InitArg*/) override {
    return UnitPool().Make<TBuffer>(GetUnitDataSize(), this);
  }
  [[noreturn]] void RaiseCorrupt() const override { RaiseError(ORVANE_FILECORRUPT); }
  bool CanGrowAfter(std::int64_t /*Appended*/) override { return true; }
  void IncUnitCount() override { ++UnitCount; }
  std::int32_t GetMaxBufferCount() const override { return MaxBuffers; }
  std::int32_t GetReadAheadLimit() const override {
    return std::max<std::int32_t>(static_cast<std::int32_t>(Capacity() / 2), 1);
  }
  std::uint32_t GetUnitSize() const override { return UnitSize_; }
  std::uint32_t GetUnitDataSize() const override { return UnitSize_; }
  std::int64_t GetFirstUnitOffset() const override { return kHeaderArea; }
  std::int64_t GetUnitCount() const override { return UnitCount; }
  std::uint32_t GetChangeCount() const override { return 0; }
  int GetGrowStep() const override { return 4; }
  std::int32_t GetReadAheadCount(TDataCursor* Cursor, int Direction) override {
    if (Cursor == nullptr) return 1;
    return std::clamp(Cursor->GetReadAheadCount(ReadAheadLimit, Direction), 1, ReadAheadLimit);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderChanged() override {}
  void VerifyHeader() override {}
  bool CheckHeader(TDataCursor*, bool) override { return true; }
  bool RefreshHeader() override { return ChangedElsewhere; }
  bool UnitsSaveAsHeld() const override { return SaveAsHeld; }

  std::int32_t Read(void* Buffer, std::int32_t Count, bool AllowShort) override {
    Reads.emplace_back(Seek(kFileSeekFromCurrent, 0), Count);
    return TBufferedFile::Read(Buffer, Count, AllowShort);
  }
  void Write(const void* Buffer, std::int32_t Count) override {
    Writes.emplace_back(Seek(kFileSeekFromCurrent, 0), Count);
    TBufferedFile::Write(Buffer, Count);
  }

  // Writes Count units whose bytes all hold (number + Base) & 0xFF, behind the
  // cache's back, and makes them the file's units.
  void Seed(std::int32_t Count, int Base = 0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Count) * UnitSize_);
    for (std::int32_t n = 1; n <= Count; ++n) {
      std::memset(bytes.data() + (n - 1) * UnitSize_, (n + Base) & 0xFF, UnitSize_);
    }
    Seek(kFileSeekFromStart, kHeaderArea);
    TEngineFile::Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    UnitCount = std::max<std::int64_t>(UnitCount, Count);
  }

  // The bytes of unit Number as they are in the file.
  std::vector<std::uint8_t> OnDisk(std::int32_t Number) {
    std::vector<std::uint8_t> bytes(UnitSize_);
    Seek(kFileSeekFromStart, kHeaderArea + (Number - 1) * static_cast<std::int64_t>(UnitSize_));
    TEngineFile::Read(bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
    return bytes;
  }

  std::int64_t UnitCount = 0;
  std::int32_t MaxBuffers;
  bool ChangedElsewhere = false;
  bool SaveAsHeld = false;
  std::vector<std::pair<std::int64_t, std::int32_t>> Reads;
  std::vector<std::pair<std::int64_t, std::int32_t>> Writes;

 private:
  std::uint32_t UnitSize_;
};

class BufferCacheTest : public ::testing::Test {
 protected:
  BufferCacheTest() : Table(Env.Engine, &Env.Session), Cursor(&Env.Session, nullptr) {}

  std::unique_ptr<TUnitFile> MakeFile(std::int32_t MaxBuffers, std::uint32_t UnitSize = 16) {
    auto file = std::make_unique<TUnitFile>(&Table, &Env.Engine, UnitSize, MaxBuffers);
    file->CreateFile();
    file->ResetCache();
    return file;
  }

  // A file of 16-byte units on disk in Folder, whose spill file goes there too.
  std::unique_ptr<TUnitFile> MakeDiskFile(testing::TTempFolder& Folder, std::int32_t MaxBuffers) {
    Env.Session.PrivateFolder = Folder.Path() + "/";
    auto file = std::make_unique<TUnitFile>(&Table, &Env.Engine, 16, MaxBuffers);
    file->InMemory = false;
    file->FileName = Folder.File("units.dat");
    file->CreateFile();
    file->ResetCache();
    return file;
  }

  // Units 1, 4, 7, ... up to Count, in an order that keeps no neighbours
  // together.
  static std::vector<std::int32_t> EveryThirdUnitShuffled(std::int32_t Count, std::mt19937& Random) {
    std::vector<std::int32_t> units;
    for (std::int32_t n = 1; n <= Count; n += 3) units.push_back(n);
    std::shuffle(units.begin(), units.end(), Random);
    return units;
  }

  // After the flush: every third unit from 1 holds Changed(n) in each byte on
  // disk, every other unit n its own number, and nothing stays spilled.
  template <class TChanged>
  static void ExpectEveryThirdUnitChangedOnDisk(TUnitFile& File, std::int32_t Count, TChanged Changed) {
    for (std::int32_t n = 1; n <= Count; ++n) {
      const auto value = static_cast<std::uint8_t>(n % 3 == 1 ? Changed(n) : n);
      ASSERT_EQ(File.OnDisk(n), std::vector<std::uint8_t>(16, value)) << n;
    }
    EXPECT_TRUE(File.SpilledNumbers().empty());
  }

  TBuffer* Get(TUnitFile& File, std::int32_t Number, bool ReadAhead = false, int Direction = 0) {
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(&Cursor, 0, Number, ReadAhead, Direction, buffer));
    return buffer;
  }

  // Marks unit Number modified with every byte set to Value, and unpins it.
  void Modify(TUnitFile& File, std::int32_t Number, std::uint8_t Value) {
    TBuffer* buffer = Get(File, Number);
    ASSERT_NE(buffer, nullptr);
    std::vector<std::uint8_t> bytes(buffer->Size(), Value);
    buffer->SetData(bytes.data());
    File.ReleaseBuffer(buffer);
  }

  TTestEngine Env;
  TFakeTable Table;
  TFakeCursor Cursor;
};

// ---- the engine file handle ---------------------------------------------------------

class EngineFileTest : public ::testing::Test {
 protected:
  testing::TTempFolder Folder;
  TTestEngine Env;
};

TEST_F(EngineFileTest, ReadsWritesAndReportsShortTransfers) {
  TEngineFile file(&Env.Engine);
  file.FileName = Folder.File("plik.txt");
  std::string name;
  EXPECT_EQ(CodeOf([&] { file.Open(); }, &name), ORVANE_OSENOENT);
  EXPECT_EQ(name, file.FileName);
  char byte = 0;
  EXPECT_EQ(CodeOf([&] { file.Read(&byte, 1, true); }), ORVANE_READERR);
  EXPECT_EQ(CodeOf([&] { file.Write(&byte, 1); }), ORVANE_WRITEERR);
  EXPECT_EQ(file.Seek(kFileSeekFromStart, 5), 0);
  EXPECT_FALSE(file.LockRegion(true, 1, 100));

  file.CreateFile();
  EXPECT_TRUE(file.Opened);
  EXPECT_GT(file.Handle(), 0);
  file.Write("abcdefgh", 8);
  EXPECT_EQ(file.Seek(kFileSeekFromStart, 3), 3);
  EXPECT_EQ(file.GetSize(), 8);
  EXPECT_EQ(file.Seek(kFileSeekFromCurrent, 0), 3);  // GetSize keeps the position
  char text[8] = {};
  EXPECT_EQ(CodeOf([&] { file.Read(text, 8, false); }), ORVANE_READERR);
  file.Seek(kFileSeekFromStart, 3);
  EXPECT_EQ(file.Read(text, 8, true), 5);
  EXPECT_EQ(std::string(text, 5), "defgh");
  file.Seek(kFileSeekFromStart, 4);
  file.Write(nullptr, 0);  // cuts the file here
  EXPECT_EQ(file.GetSize(), 4);

  TEngineFile exclusive(&Env.Engine);
  exclusive.FileName = file.FileName;
  exclusive.Exclusive = true;
  EXPECT_EQ(CodeOf([&] { exclusive.Open(); }), ORVANE_OSEACCES);
  file.Close();
  EXPECT_FALSE(file.Opened);
  EXPECT_EQ(file.Handle(), 0);
  EXPECT_NO_THROW(exclusive.Open());
  exclusive.Close();

  file.Rename(Folder.File("nowy.txt"));
  EXPECT_EQ(file.FileName, Folder.File("nowy.txt"));
  EXPECT_TRUE(file.FileExists());
  file.Delete();
  EXPECT_FALSE(file.FileExists());
}

TEST_F(EngineFileTest, BackupAndRestoreRoundTrip) {
  TEngineFile file(&Env.Engine);
  file.FileName = Folder.File("tabela.dat");
  file.CreateFile();
  std::vector<std::uint8_t> content(100000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 % 251);
  file.Write(content.data(), static_cast<std::int32_t>(content.size()));

  std::vector<std::uint16_t> progress;
  file.BackupToFile(Folder.File("tabela.dbk"), 6, 10,
                    [&](std::string_view, std::uint16_t Percent) { progress.push_back(Percent); });
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  file.Seek(kFileSeekFromStart, 0);
  std::vector<std::uint8_t> zeros(content.size(), 0);
  file.Write(zeros.data(), static_cast<std::int32_t>(zeros.size()));
  file.RestoreFromFile(Folder.File("tabela.dbk"), 0, nullptr);
  std::vector<std::uint8_t> back(content.size());
  file.Seek(kFileSeekFromStart, 0);
  file.Read(back.data(), static_cast<std::int32_t>(back.size()), false);
  EXPECT_EQ(back, content);

  std::string name;
  EXPECT_EQ(CodeOf([&] { file.RestoreFromFile(Folder.File("brak.dbk"), 0, nullptr); }, &name),
            ORVANE_OSENOENT);
}

TEST(BufferTest, AssignCopiesWhatBothSizesHold) {
  TBuffer small(nullptr);
  small.SetSize(4);
  TBuffer large(nullptr);
  large.SetSize(8);
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  large.SetData(bytes);
  large.Number = 7;
  small.Assign(large);
  EXPECT_TRUE(small.Modified);
  EXPECT_EQ(small.Number, 7);
  EXPECT_TRUE(small.SameData(bytes));
  large.Initialize(0);
  large.Assign(small);  // only four bytes come back
  EXPECT_EQ(large.Data()[3], 4);
  EXPECT_EQ(large.Data()[4], 0);
  // Shrinking keeps the allocation, growing keeps the bytes.
  large.SetSize(2);
  EXPECT_EQ(large.AllocatedSize(), 8u);
  large.SetSize(16);
  EXPECT_EQ(large.Data()[1], 2);
  EXPECT_EQ(large.AllocatedSize(), 16u);
  large.Release();
  EXPECT_EQ(large.PinCount, 0);
}

TEST_F(BufferCacheTest, AnAppendedUnitIsZeroedAndWrittenOnlyByAFlush) {
  auto file = MakeFile(8);
  file->Seed(2);
  TBuffer* appended = Get(*file, 3);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(appended->Number, 3);
  EXPECT_EQ(appended->PinCount, 1);
  EXPECT_TRUE(std::all_of(appended->Data(), appended->Data() + 16, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(appended->Modified);
  EXPECT_EQ(file->UnitCount, 3);
  EXPECT_TRUE(file->Reads.empty());
  std::vector<std::uint8_t> bytes(16, 0x33);
  appended->SetData(bytes.data());
  file->ReleaseBuffer(appended);
  EXPECT_EQ(file->GetSize(), kHeaderArea + 2 * 16);
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->GetSize(), kHeaderArea + 3 * 16);
  EXPECT_EQ(file->OnDisk(3), bytes);
  EXPECT_TRUE(Table.Written);
  EXPECT_FALSE(file->FlushBuffers(false));
}

// A unit appended holding bytes is what an append written with them is,
// whichever way the cache finds its buffer: a new one, one kept for a
// refill, or a clean one recycled from a full cache.
TEST_F(BufferCacheTest, AUnitAppendedHoldingBytesIsAnAppendWrittenWithThem) {
  struct TCase {
    const char* Name;
    std::size_t Count;  // bytes given
    bool Refill;        // units dropped for a refill first
    bool Full;          // a full cache of clean units
  };
  for (const TCase& test : {TCase{"whole unit", 16, false, false}, TCase{"short", 5, false, false},
                            TCase{"long", 24, false, false}, TCase{"after a refill", 16, true, false},
                            TCase{"full cache", 7, false, true}}) {
    SCOPED_TRACE(test.Name);
    auto file = MakeFile(4);
    file->Seed(4);
    if (test.Full) {
      for (std::int32_t n = 1; n <= 4; ++n) file->ReleaseBuffer(Get(*file, n));
      ASSERT_EQ(file->BufferCount(), 4u);
    }
    if (test.Refill) {
      Modify(*file, 1, 0x11);
      file->DropUnitsForRefill();
      ASSERT_GT(file->ReusableBufferCount(), 0u);
    }
    std::vector<std::uint8_t> bytes(24);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::uint64_t changes = file->UnitChanges();
    TBuffer* appended = file->AppendUnitHolding(bytes.data(), test.Count);
    ASSERT_NE(appended, nullptr);
    std::vector<std::uint8_t> expected(16, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(test.Count, 16), expected.begin());
    EXPECT_EQ(appended->Number, 5);
    EXPECT_EQ(appended->PinCount, 0);
    EXPECT_TRUE(appended->Modified);
    EXPECT_GT(file->UnitChanges(), changes);
    EXPECT_EQ(file->UnitCount, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(appended->Data(), appended->Data() + appended->Size()), expected);
    EXPECT_EQ(file->ModifiedNumbers().back(), 5);
    file->CheckChangeTally();
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(file->OnDisk(5), expected);
    // The next append follows it.
    EXPECT_EQ(file->AppendUnitHolding(bytes.data(), 1)->Number, 6);
  }
}

// The tally a reader past the cache relies on: modified units and spilled
// ones each keep the file from vouching for itself, and the engine checks
// catch a tally that misses a modified unit.
TEST_F(BufferCacheTest, TheChangeTallyFollowsModifiedUnitsAndItsCheckCatchesAMissingOne) {
  auto file = MakeFile(8);
  file->Seed(4);
  EXPECT_TRUE(file->FileHoldsNewest());
  const std::uint64_t changes = file->UnitChanges();
  Modify(*file, 2, 0x42);
  Modify(*file, 3, 0x43);
  Modify(*file, 2, 0x44);
  EXPECT_EQ(file->ChangeTally()->Modified, 2);
  EXPECT_GT(file->UnitChanges(), changes);
  EXPECT_FALSE(file->FileHoldsNewest());
  file->CheckChangeTally();
  if constexpr (kEngineChecks) {
    --file->ChangeTally()->Modified;
    EXPECT_DEATH(file->CheckChangeTally(), "tally counts every modified buffer");
    ++file->ChangeTally()->Modified;
  }
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->ChangeTally()->Modified, 0);
  EXPECT_TRUE(file->FileHoldsNewest());
  // Units dropped while modified leave the tally too.
  Modify(*file, 1, 0x41);
  file->FreeAllBuffers();
  EXPECT_EQ(file->ChangeTally()->Modified, 0);
}

// What a commit's journal asks for: the modified units up to a number (the
// units the file held before), and whether a modified one lies past it;
// units only read, or flushed since, are no answer.
TEST_F(BufferCacheTest, ModifiedNumbersUpToALastUnitAnswerOnlyThoseAndTellOfLaterOnes) {
  auto file = MakeFile(32);
  file->Seed(10);
  for (const std::int32_t number : {2, 9}) Modify(*file, number, 0x51);
  ASSERT_TRUE(file->FlushBuffers(false));
  file->ReleaseBuffer(Get(*file, 4));  // read only
  for (const std::int32_t number : {7, 3, 10}) Modify(*file, number, 0x52);
  for (const std::int32_t number : {11, 12, 13}) Modify(*file, number, 0x53);  // appended
  struct TCase {
    std::int32_t Last;
    std::vector<std::int32_t> Numbers;
    bool MoreAfter;
  };
  const std::vector<TCase> cases = {
      {0, {}, true}, {3, {3}, true}, {6, {3}, true}, {10, {3, 7, 10}, true}, {12, {3, 7, 10, 11, 12}, true},
      {13, {3, 7, 10, 11, 12, 13}, false}, {1000, {3, 7, 10, 11, 12, 13}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Last);
    bool moreAfter = !c.MoreAfter;
    EXPECT_EQ(file->ModifiedNumbersUpTo(c.Last, moreAfter), c.Numbers);
    EXPECT_EQ(moreAfter, c.MoreAfter);
  }
  EXPECT_EQ(file->ModifiedNumbers(), cases.back().Numbers);
}

TEST_F(BufferCacheTest, ReadAheadStaysInsideTheFile) {
  auto file = MakeFile(16);  // read-ahead limit 8
  file->Seed(10);
  TBuffer* buffer = Get(*file, 8, true, kReadAheadForward);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Data()[0], 8);
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{8, 9, 10}));
  ASSERT_EQ(file->Reads.size(), 1u);
  EXPECT_EQ(file->Reads[0], std::make_pair(kHeaderArea + 7 * 16, 3 * 16));

  Cursor.ReadAhead = 3;
  file->ReleaseBuffer(Get(*file, 5, true, kReadAheadBackward));
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{3, 4, 5, 8, 9, 10}));
  EXPECT_EQ(Cursor.LastReadAheadDirection, kReadAheadBackward);
  Cursor.ReadAhead = 0;
  file->ReleaseBuffer(Get(*file, 2, true, kReadAheadBackward));
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 8, 9, 10}));
  EXPECT_EQ(file->Reads.back(), std::make_pair(kHeaderArea, 2 * 16));
  // Without a direction one unit is read.
  file->ReleaseBuffer(Get(*file, 6, true, 0));
  EXPECT_EQ(file->Reads.back(), std::make_pair(kHeaderArea + 5 * 16, 16));
  for (std::int32_t n : file->CachedNumbers()) EXPECT_EQ(file->FindCached(n)->Data()[15], n);
  // A look whose unit the caller loaded itself finds what FindCached finds.
  for (std::int32_t n = 0; n <= 11; ++n) EXPECT_EQ(file->FindCachedLoaded(n), file->FindCached(n)) << n;
}

TEST_F(BufferCacheTest, ReadAheadLeavesModifiedAndPinnedUnitsAlone) {
  auto file = MakeFile(16);
  file->Seed(8);
  Modify(*file, 3, 0xA3);              // modified
  TBuffer* pinned = Get(*file, 4);     // pinned, with a change not yet marked
  pinned->Data()[0] = 0xA4;
  file->ReleaseBuffer(Get(*file, 6));  // clean and free
  file->Seed(8, 100);                  // another writer changes every unit
  file->ReleaseBuffer(Get(*file, 2, true, kReadAheadForward));
  EXPECT_EQ(file->FindCached(3)->Data()[0], 0xA3);
  EXPECT_EQ(file->FindCached(4)->Data()[0], 0xA4);
  EXPECT_EQ(file->FindCached(6)->Data()[0], 106);  // refreshed
  EXPECT_EQ(file->FindCached(2)->Data()[0], 102);
  file->ReleaseBuffer(pinned);
}

// Modified units close together go in one write, the units between them as
// the file holds them; units farther apart than kFlushGapBytes apart do not.
TEST_F(BufferCacheTest, DirtyUnitsCloseTogetherAreWrittenInOneSpan) {
  constexpr std::int32_t kGapUnits = static_cast<std::int32_t>(kFlushGapBytes / 16);
  constexpr std::int32_t kFar = 9 + kGapUnits + 2;  // one unit more than a gap may hold
  auto file = MakeFile(16);
  file->Seed(kFar + 5);
  for (std::int32_t n : {9, 4, kFar, 3, 5}) Modify(*file, n, static_cast<std::uint8_t>(0xB0 + n % 16));
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  ASSERT_EQ(file->Writes.size(), 2u);
  EXPECT_EQ(file->Writes[0], std::make_pair(kHeaderArea + 2 * 16, 7 * 16));
  EXPECT_EQ(file->Writes[1], std::make_pair(kHeaderArea + (kFar - 1) * 16, 16));
  for (std::int32_t n : {3, 4, 5, 9, kFar}) {
    EXPECT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(0xB0 + n % 16)));
  }
  for (std::int32_t n : {6, 8, 10, kFar - 1}) {
    EXPECT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(n))) << n;
  }
}

// A run of modified units longer than one flush write goes in consecutive
// writes of at most kMaxFlushWriteBytes, each unit whole and in place.
TEST_F(BufferCacheTest, ALongRunIsFlushedInBoundedWrites) {
  constexpr std::uint32_t kUnit = 48 * 1024;  // does not divide the bound
  constexpr std::int32_t kPerWrite = static_cast<std::int32_t>(kMaxFlushWriteBytes / kUnit);
  constexpr std::int32_t kUnits = 2 * kPerWrite + 3;
  auto file = MakeFile(kUnits + 2, kUnit);
  file->Seed(kUnits + 1);
  for (std::int32_t n = 2; n <= kUnits + 1; ++n) Modify(*file, n, static_cast<std::uint8_t>(0x40 + n));
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  const std::vector<std::pair<std::int64_t, std::int32_t>> expected = {
      {kHeaderArea + kUnit, kPerWrite * kUnit},
      {kHeaderArea + (1 + kPerWrite) * static_cast<std::int64_t>(kUnit), kPerWrite * kUnit},
      {kHeaderArea + (1 + 2 * kPerWrite) * static_cast<std::int64_t>(kUnit), 3 * kUnit}};
  EXPECT_EQ(file->Writes, expected);
  EXPECT_EQ(file->OnDisk(1), std::vector<std::uint8_t>(kUnit, 1));
  for (std::int32_t n = 2; n <= kUnits + 1; ++n) {
    EXPECT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(kUnit, static_cast<std::uint8_t>(0x40 + n))) << n;
  }
}

// A large flush hands its list of units on to the next one, of this file or
// another: each flush writes its own units, with its own bytes, and no other.
TEST_F(BufferCacheTest, LargeFlushesOfFilesInTurnWriteOnlyTheirOwnUnits) {
  // Lists of some 560 and 280 KiB: the smaller flushes take the larger's list.
  constexpr std::int32_t kUnits = 24000;
  auto first = MakeFile(kUnits + 16);
  auto second = std::make_unique<TUnitFile>(&Table, &Env.Engine, 16, kUnits + 16);
  second->FileName = "other.tmp";
  second->CreateFile();
  second->ResetCache();
  first->Seed(kUnits);
  second->Seed(kUnits, 0x80);
  struct TCase {
    TUnitFile* File;
    std::int32_t Units;  // units 1..Units change
    std::uint8_t Value;
  };
  const TCase cases[] = {{first.get(), kUnits, 0x11},
                         {second.get(), kUnits / 2, 0x22},
                         {second.get(), kUnits, 0x33},
                         {first.get(), kUnits / 2, 0x44},
                         {first.get(), kUnits / 2, 0x55}};
  std::map<const TUnitFile*, std::vector<std::uint8_t>> expected;
  for (std::int32_t n = 1; n <= kUnits; ++n) {
    expected[first.get()].push_back(static_cast<std::uint8_t>(n));
    expected[second.get()].push_back(static_cast<std::uint8_t>(n + 0x80));
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Value));
    for (std::int32_t n = 1; n <= c.Units; ++n) Modify(*c.File, n, c.Value);
    std::fill_n(expected[c.File].begin(), c.Units, c.Value);
    EXPECT_TRUE(c.File->FlushBuffers(false));
    for (TUnitFile* file : {first.get(), second.get()}) {
      for (std::int32_t n = 1; n <= kUnits; ++n) {
        ASSERT_EQ(file->OnDisk(n),
                  std::vector<std::uint8_t>(16, expected[file][static_cast<std::size_t>(n - 1)]))
            << (file == first.get() ? "first" : "second") << " file, unit " << n;
      }
    }
  }
}

TEST_F(BufferCacheTest, ABusyFullCacheGrowsInATransactionAndIsTrimmedAfterIt) {
  auto file = MakeFile(4);
  file->Seed(6);
  Table.InTransaction = true;
  for (std::int32_t n = 1; n <= 4; ++n) Modify(*file, n, 0xC0);
  file->Writes.clear();
  file->ReleaseBuffer(Get(*file, 5));
  EXPECT_TRUE(file->Writes.empty());
  EXPECT_EQ(file->Capacity(), 8u);
  EXPECT_EQ(file->BufferCount(), 5u);

  Table.InTransaction = false;
  EXPECT_TRUE(file->FlushBuffers(false));
  file->TrimBuffers();
  EXPECT_EQ(file->BufferCount(), 4u);
  EXPECT_EQ(file->Capacity(), 4u);
  for (std::int32_t n = 1; n <= 4; ++n) EXPECT_EQ(file->OnDisk(n)[0], 0xC0);
}

// A victim search that found nothing is not repeated until a buffer turns
// clean and unpinned; each way a buffer can turn so must make it a victim again.
TEST_F(BufferCacheTest, VictimsAreTheLeastRecentlyUsedCleanUnitsPastModifiedOnes) {
  auto file = MakeFile(4);
  file->Seed(8);
  Table.InTransaction = true;
  Modify(*file, 1, 0xE1);  // the two least recently used units stay modified
  Modify(*file, 2, 0xE2);
  file->ReleaseBuffer(Get(*file, 3));
  file->ReleaseBuffer(Get(*file, 4));
  // Each miss passes over the modified units and takes the oldest clean one.
  for (const auto& [number, cached] :
       std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>{
           {5, {1, 2, 4, 5}}, {6, {1, 2, 5, 6}}, {3, {1, 2, 3, 6}}, {7, {1, 2, 3, 7}}}) {
    TBuffer* buffer = Get(*file, number);
    EXPECT_EQ(buffer->Data()[0], number);
    file->ReleaseBuffer(buffer);
    EXPECT_EQ(file->CachedNumbers(), cached) << "after unit " << number;
  }
  EXPECT_EQ(file->Capacity(), 4u);
  EXPECT_EQ(file->FindCached(1)->Data()[0], 0xE1);
  EXPECT_EQ(file->FindCached(2)->Data()[0], 0xE2);
  Table.InTransaction = false;
}

// A unit asked for again while cached outlives units not asked for since,
// however old its first use; a unit modified and written by a flush turns a
// victim again.
TEST_F(BufferCacheTest, AUnitUsedAgainOutlivesUnitsNotUsedSince) {
  auto file = MakeFile(4);
  file->Seed(12);
  for (std::int32_t n = 1; n <= 4; ++n) file->ReleaseBuffer(Get(*file, n));
  for (const auto& [number, cached] : std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>>{
           {1, {1, 2, 3, 4}},   // a hit on the oldest unit
           {5, {1, 3, 4, 5}},   // 2 goes, not 1
           {6, {1, 4, 5, 6}},   // then 3
           {4, {1, 4, 5, 6}},   // a hit on 4
           {7, {4, 5, 6, 7}},   // 1 had its second round
           {8, {4, 6, 7, 8}}}) {
    file->ReleaseBuffer(Get(*file, number));
    EXPECT_EQ(file->CachedNumbers(), cached) << "after unit " << number;
  }
  Modify(*file, 6, 0xE6);
  EXPECT_TRUE(file->FlushBuffers(false));
  file->ReleaseBuffer(Get(*file, 9));
  file->ReleaseBuffer(Get(*file, 10));
  file->ReleaseBuffer(Get(*file, 11));
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{6, 9, 10, 11}));
  file->ReleaseBuffer(Get(*file, 12));
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{9, 10, 11, 12}));
  EXPECT_EQ(file->OnDisk(6)[0], 0xE6);
}

TEST_F(BufferCacheTest, ABusyCacheFindsAVictimAgainOnceABufferTurnsFree) {
  auto file = MakeFile(2);
  file->Seed(20);
  Table.InTransaction = true;
  Modify(*file, 1, 0xE1);
  Modify(*file, 2, 0xE2);
  std::vector<TBuffer*> held;
  // Fills the grown cache with pinned units First.. so that every buffer is busy.
  const auto holdUntilFull = [&](std::int32_t First) {
    for (std::int32_t n = First; file->BufferCount() < file->Capacity(); ++n) held.push_back(Get(*file, n));
  };
  held.push_back(Get(*file, 3));  // no victim: the cache grows
  ASSERT_EQ(file->Capacity(), 6u);
  holdUntilFull(4);  // units 4..6

  // Unpinned through the file.
  file->ReleaseBuffer(held[1]);  // unit 4
  TBuffer* seventh = Get(*file, 7);
  EXPECT_EQ(seventh->Data()[0], 7);
  held.push_back(seventh);
  EXPECT_EQ(file->Capacity(), 6u);
  EXPECT_EQ(file->FindCached(4), nullptr);

  held.push_back(Get(*file, 8));  // no victim again: grows to 10
  ASSERT_EQ(file->Capacity(), 10u);
  holdUntilFull(9);  // units 9..11
  // Unpinned directly on the buffer.
  held[2]->Release();  // unit 5
  held.push_back(Get(*file, 12));
  EXPECT_EQ(file->Capacity(), 10u);
  EXPECT_EQ(file->FindCached(5), nullptr);

  held.push_back(Get(*file, 13));  // grows to 14
  ASSERT_EQ(file->Capacity(), 14u);
  holdUntilFull(14);  // units 14..16
  // Written: units 1 and 2 turn clean; the older one goes first.
  EXPECT_TRUE(file->FlushBuffers(true));
  held.push_back(Get(*file, 17));
  EXPECT_EQ(file->Capacity(), 14u);
  EXPECT_EQ(file->FindCached(1), nullptr);
  ASSERT_NE(file->FindCached(2), nullptr);
  EXPECT_EQ(file->OnDisk(1)[0], 0xE1);
}

using testing::ReadCalls;
using testing::WriteCalls;

// Units appended in a transaction far larger than the cache spill a run at a
// time and reach the table file in runs at the commit, every byte in place.
TEST_F(BufferCacheTest, UnitsAppendedInATransactionLargerThanTheCacheSpillAndReachTheFileInRuns) {
  if (WriteCalls() < 0) GTEST_SKIP() << "no write counts in /proc/self/io";
  testing::TTempFolder folder;
  ASSERT_TRUE(folder.Valid());
  auto file = MakeDiskFile(folder, 16);
  constexpr std::int32_t kUnits = 400;
  Table.InTransaction = true;
  const std::int64_t before = WriteCalls();
  for (std::int32_t n = 1; n <= kUnits; ++n) Modify(*file, n, static_cast<std::uint8_t>(n));
  const std::int64_t spillWrites = WriteCalls() - before;
  const std::size_t spilled = file->SpilledNumbers().size();
  EXPECT_GE(spilled, static_cast<std::size_t>(kUnits - 16));
  // One write per spilled unit would be some 384.
  EXPECT_LE(spillWrites, static_cast<std::int64_t>(spilled / 2));
  EXPECT_LE(testing::TTempFolder::Read(file->FileName).size(), static_cast<std::size_t>(kHeaderArea));
  Table.InTransaction = false;
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_LE(file->Writes.size(), 3u);
  for (std::int32_t n = 1; n <= kUnits; ++n) {
    EXPECT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(n))) << n;
  }
  EXPECT_TRUE(file->SpilledNumbers().empty());
}

// A unit read into a full cache of modified units in a transaction spills
// one of them and takes its buffer: the change count moves, though no unit
// became modified, so that a holder of the spilled unit's buffer finds out.
TEST_F(BufferCacheTest, ASpillMovesTheChangeCountAsItsBufferGoesToAnotherUnit) {
  testing::TTempFolder folder;
  ASSERT_TRUE(folder.Valid());
  auto file = MakeDiskFile(folder, 4);
  file->Seed(8);
  Table.InTransaction = true;
  for (std::int32_t n = 1; n <= 4; ++n) Modify(*file, n, static_cast<std::uint8_t>(0xA0 + n));
  EXPECT_EQ(file->ChangeTally()->Modified, 4);
  const std::uint64_t changes = file->UnitChanges();
  // A read only: unit 5 takes the buffer of a modified unit it spills.
  TBuffer* read = Get(*file, 5);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Data()[0], 5);
  EXPECT_FALSE(read->Modified);
  file->ReleaseBuffer(read);
  const std::vector<std::int32_t> spilled = file->SpilledNumbers();
  ASSERT_EQ(spilled.size(), 1u);
  const std::int32_t gone = spilled.front();
  EXPECT_EQ(file->PeekCached(gone), nullptr);
  EXPECT_EQ(file->ChangeTally()->Modified, 3);
  EXPECT_NE(file->UnitChanges(), changes);
  // Read back from the spill file, the unit still holds its change.
  const auto value = static_cast<std::uint8_t>(0xA0 + gone);
  TBuffer* back = Get(*file, gone);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Data()[0], value);
  file->ReleaseBuffer(back);
  Table.InTransaction = false;
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->OnDisk(gone), std::vector<std::uint8_t>(16, value));
}

// Units changed here and there in a transaction far larger than the cache
// reach the table file at the commit in spans: the spill file read at once,
// the units between read from the table file or taken from the bytes
// offered for it.  Every byte lands in place.
TEST_F(BufferCacheTest, UnitsChangedHereAndThereReachTheFileInSpansAtTheCommit) {
  if (WriteCalls() < 0) GTEST_SKIP() << "no read and write counts in /proc/self/io";
  constexpr std::int32_t kUnits = 3000;
  constexpr std::int32_t kLastChanged = 2998;
  for (const bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "old bytes offered" : "nothing offered");
    testing::TTempFolder folder;
    ASSERT_TRUE(folder.Valid());
    auto file = MakeDiskFile(folder, 64);
    file->Seed(kUnits);
    std::mt19937 random(23);
    const std::vector<std::int32_t> changed = EveryThirdUnitShuffled(kUnits, random);
    Table.InTransaction = true;
    for (const std::int32_t n : changed) Modify(*file, n, static_cast<std::uint8_t>(0xC0 + n % 32));
    ASSERT_GE(file->SpilledNumbers().size(), changed.size() - 64);
    Table.InTransaction = false;
    if (offered) {
      const std::string bytes = testing::TTempFolder::Read(file->FileName);
      auto known = std::make_shared<TKnownFileBytes>(std::make_shared<std::int64_t>(1 << 20));
      std::uint8_t* room = known->Append(0, bytes.size());
      ASSERT_NE(room, nullptr);
      std::memcpy(room, bytes.data(), bytes.size());
      file->OfferKnownBytes(known);
    }
    file->Reads.clear();
    file->Writes.clear();
    const std::int64_t readsBefore = ReadCalls();
    EXPECT_TRUE(file->FlushBuffers(false));
    const std::int64_t reads = ReadCalls() - readsBefore;
    // One write per spilled unit would be some 940.
    ASSERT_EQ(file->Writes.size(), 1u);
    EXPECT_EQ(file->Writes[0], std::make_pair(kHeaderArea, kLastChanged * 16));
    // The spill file in one read, and the count's own reads of /proc/self/io.
    EXPECT_LE(reads - static_cast<std::int64_t>(file->Reads.size()), 5);
    // With engine checks on, the bytes offered are read again to check them.
    if constexpr (!kEngineChecks) {
      EXPECT_EQ(file->Reads.empty(), offered);
    }
    ExpectEveryThirdUnitChangedOnDisk(*file, kUnits, [](std::int32_t n) { return 0xC0 + n % 32; });
  }
}

// In a kind whose buffers are their units' file images, a transaction's
// first look at a unit keeps its old bytes, and the flush takes the units
// between the changed ones from the cache.  A buffer changed behind the
// cache's back (ForgetFileImage, as a record's link) or read back from the
// spill file gives neither; outside a transaction nothing is kept.
TEST_F(BufferCacheTest, BuffersHoldingTheirFileImagesGiveOldBytesAndTheUnitsBetweenChangedOnes) {
  constexpr std::int32_t kUnits = 600;
  struct TCase {
    const char* Name;
    std::int32_t Buffers;  // small: changed units spill and are read back
  };
  for (const TCase& c : {TCase{"all cached", 1024}, TCase{"spilled", 64}}) {
    SCOPED_TRACE(c.Name);
    testing::TTempFolder folder;
    ASSERT_TRUE(folder.Valid());
    auto file = MakeDiskFile(folder, c.Buffers);
    file->SaveAsHeld = true;
    file->Seed(kUnits);
    for (std::int32_t n = 1; n <= kUnits; ++n) file->ReleaseBuffer(Get(*file, n));
    EXPECT_EQ(file->BeforeImageCount(), 0u);
    Table.InTransaction = true;
    // Unit 5 lies between changed units and differs from the file unmodified.
    TBuffer* behind = Get(*file, 5);
    behind->Data()[0] = 0xEE;
    behind->ForgetFileImage();
    file->ReleaseBuffer(behind);
    std::mt19937 random(31);
    const std::vector<std::int32_t> changed = EveryThirdUnitShuffled(kUnits, random);
    for (const std::int32_t n : changed) Modify(*file, n, 0x11);
    for (const std::int32_t n : changed) Modify(*file, n, static_cast<std::uint8_t>(0xC0 + n % 32));
    Table.InTransaction = false;
    for (const std::int32_t n : changed) {
      const std::uint8_t* old = file->BeforeImage(n);
      if (c.Buffers > kUnits) {
        ASSERT_NE(old, nullptr) << n;
      }
      if (old != nullptr) {
        EXPECT_EQ(std::vector<std::uint8_t>(old, old + 16), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(n)))
            << n;
      }
    }
    file->Reads.clear();
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(file->BeforeImageCount(), 0u);
    if constexpr (!kEngineChecks) {
      if (c.Buffers > kUnits) {
        EXPECT_EQ(file->Reads, (std::vector<std::pair<std::int64_t, std::int32_t>>{{kHeaderArea + 4 * 16, 16}}));
      }
    }
    ExpectEveryThirdUnitChangedOnDisk(*file, kUnits, [](std::int32_t n) { return 0xC0 + n % 32; });
  }
}

// Units spilled one at a time, none next to the one before, reach the spill
// file a run of kSpillRunBytes at a time; read back, changed and spilled
// again, whether their image was written already or is still gathered, and
// flushed, every unit holds its last value.
TEST_F(BufferCacheTest, ScatteredUnitsSpilledOneByOneAreWrittenInRunsAndReadBackWhereverTheyLie) {
  if (WriteCalls() < 0) GTEST_SKIP() << "no write counts in /proc/self/io";
  constexpr std::int32_t kUnits = 30000;
  testing::TTempFolder folder;
  ASSERT_TRUE(folder.Valid());
  auto file = MakeDiskFile(folder, 64);
  file->Seed(kUnits);
  std::mt19937 random(31);
  std::vector<std::int32_t> changed = EveryThirdUnitShuffled(kUnits, random);
  Table.InTransaction = true;
  const std::int64_t before = WriteCalls();
  for (const std::int32_t n : changed) Modify(*file, n, static_cast<std::uint8_t>(0x40 + n % 64));
  const std::int64_t spillWrites = WriteCalls() - before;
  const std::size_t spilled = file->SpilledNumbers().size();
  ASSERT_GE(spilled, changed.size() - 64);
  // One write per spilled unit would be some 10,000.
  EXPECT_LE(spillWrites, static_cast<std::int64_t>(spilled * 16 / kSpillRunBytes) + 1);
  // Every unit once more: its image comes from the spill file or from the
  // images gathered in memory, and goes back to its slot.
  std::shuffle(changed.begin(), changed.end(), random);
  for (const std::int32_t n : changed) {
    TBuffer* buffer = Get(*file, n);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Data()[7], static_cast<std::uint8_t>(0x40 + n % 64)) << n;
    file->ReleaseBuffer(buffer);
    Modify(*file, n, static_cast<std::uint8_t>(0x80 + n % 64));
  }
  Table.InTransaction = false;
  EXPECT_TRUE(file->FlushBuffers(false));
  ExpectEveryThirdUnitChangedOnDisk(*file, kUnits, [](std::int32_t n) { return 0x80 + n % 64; });
}

// Units that go back and forth between the cache and the spill file do so
// through a mapping of the spill file, without a read or write call; a spill
// written once is not mapped.  Where the mapping may not grow (the fault hook
// refuses it, as a full device would) the units beyond it go by positioned
// writes and reads.  Every unit reaches the table file at the flush.
TEST_F(BufferCacheTest, UnitsGoingBackAndForthUseAMappingAndPositionedTransfersWhereItMayNotGrow) {
  if (WriteCalls() < 0) GTEST_SKIP() << "no read and write counts in /proc/self/io";
  struct TCase {
    const char* Name;
    // The growth of the mapping refused (1 is the first; 0 none).
    int RefusedGrowth;
    bool Mapped;
    bool MappedWhole;
  };
  const std::vector<TCase> cases = {
      {"every growth allowed", 0, true, true},
      {"the first growth refused", 1, false, false},
      {"the second growth refused", 2, true, false},
  };
  constexpr std::int32_t kUnits = 1200;
  constexpr std::int32_t kMore = 600;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    testing::TTempFolder folder;
    ASSERT_TRUE(folder.Valid());
    auto file = MakeDiskFile(folder, 16);
    int growths = 0;
    SetFileFaultHookForTests([&](TFileOperation Operation, std::string_view Name) {
      return Operation != TFileOperation::Write || !Name.ends_with(".spl") || ++growths != test.RefusedGrowth;
    });
    Table.InTransaction = true;
    // Written once: positioned writes.
    for (std::int32_t n = 1; n <= kUnits; ++n) Modify(*file, n, static_cast<std::uint8_t>(n));
    ASSERT_GE(file->SpilledNumbers().size(), static_cast<std::size_t>(kUnits - 16));
    EXPECT_EQ(file->SpillMappedBytes(), 0u);
    // Read back, changed and spilled again; then more units past the mapping.
    for (std::int32_t n = 1; n <= kUnits; ++n) Modify(*file, n, static_cast<std::uint8_t>(n + 7));
    for (std::int32_t n = kUnits + 1; n <= kUnits + kMore; ++n) Modify(*file, n, static_cast<std::uint8_t>(n + 7));
    const std::size_t spilled = file->SpilledNumbers().size();
    EXPECT_EQ(file->SpillMappedBytes() > 0, test.Mapped);
    EXPECT_EQ(file->SpillMappedBytes() >= spilled * 16, test.MappedWhole);
    const std::int64_t writesBefore = WriteCalls();
    const std::int64_t readsBefore = ReadCalls();
    for (std::int32_t n = 1; n <= kUnits + kMore; ++n) {
      TBuffer* buffer = Get(*file, n);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->Data()[15], static_cast<std::uint8_t>(n + 7)) << n;
      file->ReleaseBuffer(buffer);
    }
    const std::int64_t spillReads = ReadCalls() - readsBefore;
    const std::int64_t spillWrites = WriteCalls() - writesBefore;
    if (test.MappedWhole) {
      EXPECT_EQ(spillWrites, 0);
      // The count's own reads of /proc/self/io only.
      EXPECT_LE(spillReads, 4);
    } else {
      EXPECT_GT(spillReads, 4);
    }
    SetFileFaultHookForTests(nullptr);
    Table.InTransaction = false;
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_EQ(file->SpillMappedBytes(), 0u);
    for (std::int32_t n = 1; n <= kUnits + kMore; ++n) {
      ASSERT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(n + 7))) << n;
    }
  }
}

// A disk file in a transaction spills modified units instead of growing; the
// table file stays untouched until the flush of the commit, and a rollback
// (dropping the cache, or dropping its units for a refill) leaves it as it
// was.  The spill file lives only while units are spilled.
TEST_F(BufferCacheTest, ATransactionLargerThanTheCacheSpillsAndStaysOutOfTheFile) {
  enum class TEnd { Commit, Rollback, DropForRefill };
  for (const TEnd end : {TEnd::Commit, TEnd::Rollback, TEnd::DropForRefill}) {
    const bool commit = end == TEnd::Commit;
    SCOPED_TRACE(commit ? "commit" : end == TEnd::Rollback ? "rollback" : "drop for a refill");
    testing::TTempFolder folder;
    ASSERT_TRUE(folder.Valid());
    auto file = MakeDiskFile(folder, 4);
    file->Seed(12);
    const std::string before = testing::TTempFolder::Read(file->FileName);

    Table.InTransaction = true;
    // Every other unit, so that read-ahead from a unit in the file meets spilled ones.
    for (std::int32_t n = 2; n <= 12; n += 2) Modify(*file, n, static_cast<std::uint8_t>(0xA0 + n));
    EXPECT_EQ(file->Capacity(), 4u);
    EXPECT_LE(file->BufferCount(), 4u);
    EXPECT_FALSE(file->SpilledNumbers().empty());
    EXPECT_FALSE(file->FileHoldsNewest());
    const std::string spill = file->SpillFileName();
    ASSERT_TRUE(std::filesystem::exists(spill));
    EXPECT_EQ(std::filesystem::path(spill).parent_path(), std::filesystem::path(folder.Path()));
    EXPECT_EQ(std::filesystem::status(spill).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Every unit reads back as changed, also through read-ahead over spilled
    // units (with room beside the modified buffers for the units read ahead).
    file->MaxBuffers = 8;
    file->ResetCache();
    for (const int direction : {kReadAheadForward, kReadAheadBackward}) {
      for (std::int32_t i = 1; i <= 12; ++i) {
        const std::int32_t n = direction == kReadAheadForward ? i : 13 - i;
        TBuffer* buffer = Get(*file, n, true, direction);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Data()[0], n % 2 == 0 ? 0xA0 + n : n) << n;
        file->ReleaseBuffer(buffer);
      }
    }
    Modify(*file, 2, 0x52);  // a spilled unit changed again
    for (std::int32_t n = 2; n <= 10; ++n) file->ReleaseBuffer(Get(*file, n));
    EXPECT_EQ(testing::TTempFolder::Read(file->FileName), before);

    if (commit) {
      Table.InTransaction = false;
      EXPECT_TRUE(file->FlushBuffers(false));
      for (std::int32_t n = 1; n <= 12; ++n) {
        EXPECT_EQ(file->OnDisk(n)[0], n == 2 ? 0x52 : n % 2 == 0 ? 0xA0 + n : n) << n;
      }
    } else {
      if (end == TEnd::Rollback) {
        file->FreeAllBuffers();
      } else {
        file->DropUnitsForRefill();
      }
      Table.InTransaction = false;
      EXPECT_EQ(testing::TTempFolder::Read(file->FileName), before);
      for (std::int32_t n = 1; n <= 12; ++n) {
        TBuffer* buffer = Get(*file, n);
        EXPECT_EQ(buffer->Data()[0], n) << n;
        file->ReleaseBuffer(buffer);
      }
    }
    EXPECT_TRUE(file->SpilledNumbers().empty());
    EXPECT_TRUE(file->FileHoldsNewest());
    EXPECT_TRUE(file->SpillFileName().empty());
    EXPECT_FALSE(std::filesystem::exists(spill));
    file.reset();
  }
}

TEST_F(BufferCacheTest, AFullCacheOutsideATransactionWritesBeforeItRecycles) {
  auto file = MakeFile(2);
  file->Seed(4);
  Modify(*file, 1, 0xD1);
  Modify(*file, 2, 0xD2);
  file->Writes.clear();
  TBuffer* third = Get(*file, 3);
  EXPECT_EQ(third->Data()[0], 3);
  file->ReleaseBuffer(third);
  EXPECT_EQ(file->Writes.size(), 1u);  // units 1 and 2 in one run
  EXPECT_EQ(file->BufferCount(), 2u);
  EXPECT_EQ(file->OnDisk(1)[0], 0xD1);
  EXPECT_EQ(file->OnDisk(2)[0], 0xD2);
  // The least recently used clean buffer went: unit 1.
  EXPECT_EQ(file->CachedNumbers(), (std::vector<std::int32_t>{2, 3}));
}

// A flush that writes some units and leaves a pinned modified one behind:
// the one left behind is still found and written by the next flush, and the
// units written are not written again.
TEST_F(BufferCacheTest, AUnitAFlushLeavesBehindIsWrittenByTheNextOne) {
  auto file = MakeFile(16);
  file->Seed(8);
  Modify(*file, 1, 0xA1);
  Modify(*file, 3, 0xA3);
  TBuffer* pinnedModified = Get(*file, 5);
  std::vector<std::uint8_t> bytes(16, 0xA5);
  pinnedModified->SetData(bytes.data());
  TBuffer* pinnedClean = Get(*file, 6);
  Modify(*file, 7, 0xA7);
  EXPECT_TRUE(file->FlushBuffers(true));
  for (const std::int32_t n : {1, 3, 7}) EXPECT_EQ(file->OnDisk(n), std::vector<std::uint8_t>(16, 0xA0 + n)) << n;
  EXPECT_EQ(file->OnDisk(5), std::vector<std::uint8_t>(16, 5));
  EXPECT_EQ(file->ModifiedNumbers(), std::vector<std::int32_t>{5});
  file->ReleaseBuffer(pinnedModified);
  file->ReleaseBuffer(pinnedClean);
  file->Writes.clear();
  EXPECT_TRUE(file->FlushBuffers(false));
  EXPECT_EQ(file->OnDisk(5), bytes);
  ASSERT_EQ(file->Writes.size(), 1u);
  EXPECT_EQ(file->Writes[0].second, 16);
  EXPECT_TRUE(file->ModifiedNumbers().empty());
}

TEST_F(BufferCacheTest, InconsistentRequestsRaiseTheCorruptBufferError) {
  auto file = MakeFile(4);
  file->Seed(3);
  EXPECT_EQ(CodeOf([&] { Get(*file, 0); }), ORVANE_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { Get(*file, -5); }), ORVANE_FILECORRUPT);
  TBuffer* pinned = Get(*file, 2);
  pinned->Modified = true;
  EXPECT_FALSE(file->FlushBuffers(true));
  EXPECT_EQ(CodeOf([&] { file->FlushBuffers(false); }), ORVANE_FILECORRUPT);
  file->ReleaseBuffer(pinned);
  EXPECT_TRUE(file->FlushBuffers(false));
}

TEST_F(BufferCacheTest, AShortReadRaisesAndLeavesTheCacheUsable) {
  auto file = MakeFile(8);
  file->Seed(4);
  file->UnitCount = 10;  // the header claims more units than the file holds
  EXPECT_EQ(CodeOf([&] { Get(*file, 8); }), ORVANE_READERR);
  EXPECT_EQ(file->BufferCount(), 0u);
  // A read-ahead that runs past the file's end is short as well.
  EXPECT_EQ(CodeOf([&] { Get(*file, 3, true, kReadAheadForward); }), ORVANE_READERR);
  file->Exclusive = true;  // units may be in the cache only
  Table.Written = true;
  file->Reads.clear();
  EXPECT_NO_THROW(file->ReleaseBuffer(Get(*file, 2, true, kReadAheadForward)));
  EXPECT_EQ(file->Reads.size(), 1u);
  EXPECT_EQ(file->FindCached(4)->Data()[0], 4);
  EXPECT_EQ(file->FindCached(5), nullptr);
}

TEST_F(BufferCacheTest, AMissFirstChecksForChangesByOthers) {
  auto file = MakeFile(8);
  file->Seed(4);
  TFakeCursor cursor(&Env.Session, file.get());
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(&cursor, 0, 1, false, 0, buffer));
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(cursor.ChangeChecks, 1);

  file->ChangedElsewhere = true;
  ASSERT_TRUE(file->GetBuffer(&cursor, 0, 1, false, 0, buffer));  // a hit asks nothing
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(cursor.ChangeChecks, 1);
  EXPECT_FALSE(file->GetBuffer(&cursor, 0, 2, false, 0, buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(file->BufferCount(), 0u);

  // Strict detection asks as well: the cursor knows whether it already
  // checked under its read mark.
  Env.Session.StrictChangeDetection = true;
  file->ChangedElsewhere = false;
  ASSERT_TRUE(file->GetBuffer(&cursor, 0, 2, false, 0, buffer));
  file->ReleaseBuffer(buffer);
  EXPECT_EQ(cursor.ChangeChecks, 3);
}

// Random use of a small cache against a plain model of the file's units.
// Lookups start near the last unit found; gaps in the cached numbers and a
// list that shifted since must never make them answer another unit.
TEST_F(BufferCacheTest, LookupsNearTheLastUnitFoundAnswerOnlyThatUnit) {
  auto file = MakeFile(64, 8);
  file->Seed(40);
  for (std::int32_t n = 2; n <= 40; n += 2) file->ReleaseBuffer(Get(*file, n));
  ASSERT_EQ(file->FindCached(10)->Number, 10);
  for (std::int32_t n = 1; n <= 41; ++n) {
    SCOPED_TRACE(n);
    TBuffer* found = file->FindCached(n);
    if (n % 2 == 0 && n <= 40) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Number, n);
      EXPECT_EQ(found->Data()[0], n);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
  // Units cached below the last one found shift its place in the list.
  ASSERT_EQ(file->FindCached(30)->Number, 30);
  for (std::int32_t n = 1; n <= 29; n += 2) file->ReleaseBuffer(Get(*file, n));
  ASSERT_EQ(file->FindCached(30)->Number, 30);
  for (std::int32_t n = 40; n >= 1; --n) {
    SCOPED_TRACE(n);
    TBuffer* found = file->FindCached(n);
    if (n <= 30 || n % 2 == 0) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Number, n);
      EXPECT_EQ(found->Data()[0], n);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
  // Dropping the cache leaves nothing to find.
  file->FreeAllBuffers();
  for (std::int32_t n = 1; n <= 40; ++n) EXPECT_EQ(file->FindCached(n), nullptr);
}

TEST_F(BufferCacheTest, RandomUseKeepsCacheAndFileConsistent) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto file = MakeFile(6, 8);
    // Held exclusively: units appended in the cache may be missing on disk
    // while others are read around them.
    file->Exclusive = true;
    std::mt19937 random(seed);
    std::map<std::int32_t, std::uint8_t> model;  // unit -> its byte value
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      const int action = static_cast<int>(random() % 100);
      const auto count = static_cast<std::int32_t>(file->UnitCount);
      if (action < 55 || count == 0) {
        const std::int32_t number = static_cast<std::int32_t>(random() % (count + 1)) + 1;
        const bool readAhead = random() % 2 == 0;
        const int direction = readAhead ? 1 + static_cast<int>(random() % 2) : 0;
        TBuffer* buffer = Get(*file, number, readAhead, direction);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Number, number);
        const std::uint8_t expected = model.count(number) != 0 ? model[number] : 0;
        ASSERT_EQ(buffer->Data()[0], expected) << "unit " << number;
        if (random() % 2 == 0) {
          const auto value = static_cast<std::uint8_t>(random() % 250 + 1);
          std::vector<std::uint8_t> bytes(8, value);
          buffer->SetData(bytes.data());
          model[number] = value;
        } else if (model.count(number) == 0) {
          model[number] = 0;
        }
        file->ReleaseBuffer(buffer);
      } else if (action < 70) {
        file->FlushBuffers(false);
      } else if (action < 80) {
        file->FlushBuffers(false);
        file->TrimBuffers();
      } else if (action < 90) {
        Table.InTransaction = !Table.InTransaction;
      } else {
        file->FlushBuffers(false);
        file->FreeAllBuffers();
      }
      const std::vector<std::int32_t> numbers = file->CachedNumbers();
      ASSERT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(),
                                     [](std::int32_t a, std::int32_t b) { return a >= b; }) ==
                  numbers.end());
      for (std::int32_t n : numbers) ASSERT_EQ(file->FindCached(n)->Number, n);
      for (std::int32_t n = 1; n <= count + 1; ++n) {
        if (!std::binary_search(numbers.begin(), numbers.end(), n)) {
          ASSERT_EQ(file->FindCached(n), nullptr);
        }
      }
    }
    Table.InTransaction = false;
    file->FlushBuffers(false);
    for (const auto& [number, value] : model) {
      ASSERT_EQ(file->OnDisk(number), std::vector<std::uint8_t>(8, value)) << "unit " << number;
    }
  }
}

}  // namespace
}  // namespace orvane
