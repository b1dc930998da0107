/*
 * Tests inserting, reading, changing and deleting records in a data file, partly through the
 * record functions and partly on the bytes they leave on disk. A fixture test must call Open
 * first, and Flush before it looks at raw bytes. A read hands out a stamp, and a change or delete
 * goes through only while that stamp still fits the record. Deleted records form a chain that
 * later inserts use up before the file grows. The last test forks a second process that changes a
 * record behind the first one's cache.
 */
#include "dbengine/core/records.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbengine/core/data_file.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/table_fakes.h"
#include "dbengine/core/tests/error_code_of.h"

namespace orvane {
namespace {

using testing::CodeOf;

using testing::CreateSmallTable;
using testing::SmallRecord;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TTempFolder;
using testing::TTestEngine;

using Bytes = std::vector<std::uint8_t>;

// Record n starts at 2048 + (n - 1) * 56, so record 3 starts at byte 2160. Within a record the
// tests expect the deleted flag at byte 0, the record's number or free link at 1, its identity at
// 5, the digest at 9 to 24 and the digested data from 25 on.
constexpr std::int64_t kFirstRecord = 512 + 2 * 768;
constexpr std::size_t kRecordSize = 56;

Bytes ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Record n's bytes as they lie in the file.
Bytes RawRecord(const std::string& Path, std::int32_t N) {
  const Bytes all = ReadAll(Path);
  const std::size_t at = static_cast<std::size_t>(kFirstRecord) + (N - 1) * kRecordSize;
  if (all.size() < at + kRecordSize) return {};
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at),
               all.begin() + static_cast<std::ptrdiff_t>(at + kRecordSize));
}

// Takes the low byte first whatever the machine's own order: 01 02 00 00 gives 513. The casts come
// before the shifts because a byte promoted to int could be shifted into the sign bit.
std::uint32_t Le32(const Bytes& B, std::size_t At) {
  return static_cast<std::uint32_t>(B[At]) | (static_cast<std::uint32_t>(B[At + 1]) << 8) |
         (static_cast<std::uint32_t>(B[At + 2]) << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

class RecordsTest : public ::testing::Test {
 protected:
  RecordsTest() : Table(Env.Engine, &Env.Session) {}

  // The table and the file refer to each other, and the table gets the password the file was
  // created with before the file opens. Until this has run, File and Cursor are null and the other
  // helpers cannot be called.
  void Open(const std::string& Password = {}) {
    CreateSmallTable(Env.Engine, &Env.Session, Path, Password);
    Table.Password = Password;
    File = std::make_unique<TDataFile>(&Table, &Env.Engine);
    File->FileName = Path;
    Table.Data = File.get();
    File->Open();
    Cursor = std::make_unique<TFakeCursor>(&Env.Session, File.get());
  }

  std::int32_t Insert(const std::string& Name, std::int32_t Count) {
    std::int32_t recNo = 0;
    EXPECT_TRUE(InsertRecord(*File, Cursor.get(), SmallRecord(Name, Count), recNo));
    return recNo;
  }

  TRecordStamp Stamp(std::int32_t RecNo) {
    Bytes image;
    TRecordStamp stamp;
    EXPECT_TRUE(ReadRecord(*File, Cursor.get(), RecNo, image, stamp));
    return stamp;
  }

  void Delete(std::int32_t RecNo) { EXPECT_TRUE(DeleteRecord(*File, Cursor.get(), RecNo, Stamp(RecNo))); }

  // The table's flush: records, then the header when anything was written.
  void Flush() { File->WriteHeader(File->FlushBuffers(false)); }

  // Members are built from top to bottom and destroyed in reverse: Path needs Folder, Table needs
  // Env, and the cursor and the file go before the table, engine and folder they refer to.
  TTempFolder Folder;
  std::string Path = Folder.File("klienci.dat");
  TTestEngine Env;
  TFakeTable Table;
  std::unique_ptr<TDataFile> File;
  std::unique_ptr<TFakeCursor> Cursor;
};

TEST_F(RecordsTest, DeletedRecordsAreReusedLastInFirstOut) {
  Open();
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Insert("R" + std::to_string(i), i), i);
  Delete(3);
  Delete(7);
  // The chain's head is the record deleted last: 7 links to 3, and 3 links to 0, which ends it.
  // The inserts below take 7, then 3, and only then add record 9.
  EXPECT_EQ(File->GetFirstFreeRecord(), 7);
  EXPECT_EQ(File->GetRecordCount(), 6);
  Flush();
  const Bytes seven = RawRecord(Path, 7);
  EXPECT_EQ(seven[0], 1);
  EXPECT_EQ(Le32(seven, 1), 3u);
  EXPECT_EQ(Le32(RawRecord(Path, 3), 1), 0u);  // the chain ends at 3

  EXPECT_EQ(Insert("N1", 1), 7);
  EXPECT_EQ(File->GetFirstFreeRecord(), 3);
  EXPECT_EQ(Insert("N2", 2), 3);
  EXPECT_EQ(File->GetFirstFreeRecord(), 0);
  EXPECT_EQ(Insert("N3", 3), 9);
  EXPECT_EQ(File->GetRecordCount(), 9);
}

TEST_F(RecordsTest, DeletingTheOnlyRecordLeavesAnEmptyLink) {
  Open();
  EXPECT_EQ(Insert("Jedyny", 1), 1);
  Delete(1);
  Flush();
  const Bytes raw = RawRecord(Path, 1);
  EXPECT_EQ(raw[0], 1);
  // While the record was live these bytes held its own number, 1; left in place, that would link
  // the record to itself.
  EXPECT_EQ(Le32(raw, 1), 0u);
  EXPECT_EQ(File->GetFirstFreeRecord(), 1);
  EXPECT_EQ(File->GetRecordCount(), 0);
}

TEST_F(RecordsTest, ARecordCarriesItsNumberIdentityAndDigest) {
  Open();
  File->SetLastRecordID(2147483646);
  EXPECT_EQ(Insert("Pierwszy", 10), 1);
  EXPECT_EQ(Insert("Drugi", 20), 2);
  Flush();
  const Bytes first = RawRecord(Path, 1);
  const Bytes second = RawRecord(Path, 2);
  ASSERT_EQ(first.size(), kRecordSize);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(Le32(first, 1), 1u);
  EXPECT_EQ(Le32(first, 5), 2147483647u);
  EXPECT_EQ(Le32(second, 5), 1u);  // the identity counter wraps to 1
  EXPECT_EQ(File->GetLastRecordID(), 1);
  TMD5Digest digest{};
  // The digest covers the 31 bytes from 25 to the end. Flag, number, identity and the digest
  // itself lie before them and are not part of it.
  MD5DigestBuffer(first.data() + 25, kRecordSize - 25, digest);
  EXPECT_EQ(std::memcmp(first.data() + 9, digest.Bytes, 16), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data() + 26)), "Pierwszy");
  EXPECT_EQ(Le32(first, 48), 10u);
}

TEST_F(RecordsTest, ChangesMadeSinceAReadAreRefused) {
  Open();
  Insert("Stary", 1);
  Insert("Inny", 2);
  const TRecordStamp read = Stamp(1);
  ASSERT_TRUE(ModifyRecord(*File, Cursor.get(), 1, read, SmallRecord("Nowy", 5)));
  Bytes image;
  TRecordStamp now;
  ASSERT_TRUE(ReadRecord(*File, Cursor.get(), 1, image, now));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 26)), "Nowy");
  // A change keeps the record's identity but gives a new digest, so it is the digest that exposes
  // the old stamp.
  EXPECT_EQ(now.RecordID, read.RecordID);
  EXPECT_FALSE(DigestsEqual(now.Hash, read.Hash));

  // The stamp read before the change no longer fits.
  EXPECT_EQ(CodeOf([&] { ModifyRecord(*File, Cursor.get(), 1, read, SmallRecord("X", 0)); }),
            ORVANE_KEYORRECDELETED);
  EXPECT_EQ(CodeOf([&] { DeleteRecord(*File, Cursor.get(), 1, read); }), ORVANE_KEYORRECDELETED);
  ASSERT_TRUE(DeleteRecord(*File, Cursor.get(), 1, now));
  EXPECT_EQ(CodeOf([&] { ModifyRecord(*File, Cursor.get(), 1, now, SmallRecord("X", 0)); }),
            ORVANE_KEYORRECDELETED);
  // Record numbers outside the file.
  EXPECT_EQ(CodeOf([&] { ReadRecord(*File, Cursor.get(), 3, image, now); }), ORVANE_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { ReadRecord(*File, Cursor.get(), 0, image, now); }), ORVANE_FILECORRUPT);
  // Field data longer than the record is cut, never written beyond it.
  Bytes huge(4096, 0x41);
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(*File, Cursor.get(), huge, recNo));
  ASSERT_TRUE(ReadRecord(*File, Cursor.get(), recNo, image, now));
  EXPECT_EQ(image.size(), kRecordSize);
}

TEST_F(RecordsTest, ADamagedFreeChainNeverOverwritesALiveRecord) {
  Open();
  Insert("A", 1);
  Insert("B", 2);
  // An insert takes the record at the head of the chain, so it must find the deleted flag there
  // before it writes; otherwise B would be lost.
  File->SetFirstFreeRecord(2);  // points at a live record
  std::int32_t recNo = 0;
  EXPECT_EQ(CodeOf([&] { InsertRecord(*File, Cursor.get(), SmallRecord("C", 3), recNo); }),
            ORVANE_FILECORRUPT);
  Bytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(*File, Cursor.get(), 2, image, stamp));
  EXPECT_EQ(image[26], 'B');
}

TEST_F(RecordsTest, EncryptedRecordsAreEncipheredWholeAndTheHeaderStaysPlain) {
  Open("haslo");
  EXPECT_EQ(Insert("Tajny", 7), 1);
  EXPECT_EQ(Insert("Drugi", 8), 2);
  Delete(2);
  Flush();

  const Bytes all = ReadAll(Path);
  EXPECT_EQ(Le32(all, 29), 3u);  // the header reads without a key
  Bytes raw = RawRecord(Path, 1);
  ASSERT_EQ(raw.size(), kRecordSize);
  EXPECT_EQ(std::search(raw.begin(), raw.end(), std::begin("Tajny"), std::end("Tajny") - 1), raw.end());
  TCipherContext context;
  // The whole 56 bytes have to be deciphered, flag and number included, before any of the checks
  // below can read them.
  CryptoInit(Env.Engine.Hooks(), reinterpret_cast<const std::uint8_t*>("haslo"), 5, context);
  ::orvane::DecryptBuffer(Env.Engine.Hooks(), context, raw.data(), raw.size());
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data() + 26)), "Tajny");
  TMD5Digest digest{};
  // The digest matches the deciphered data, so it is taken before enciphering and then enciphered
  // with the rest.
  MD5DigestBuffer(raw.data() + 25, kRecordSize - 25, digest);
  EXPECT_EQ(std::memcmp(raw.data() + 9, digest.Bytes, 16), 0);
  Bytes deleted = RawRecord(Path, 2);
  ::orvane::DecryptBuffer(Env.Engine.Hooks(), context, deleted.data(), deleted.size());
  EXPECT_EQ(deleted[0], 1);

  // Read back through a fresh file: the deleted record deciphers as deleted.
  File->Close();
  File->Open();
  Bytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(*File, Cursor.get(), 1, image, stamp));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 26)), "Tajny");
  // Reading a deleted record succeeds; the caller has to look at the first byte to tell it from a
  // live one.
  ASSERT_TRUE(ReadRecord(*File, Cursor.get(), 2, image, stamp));
  EXPECT_EQ(image[0], kRecordDeleted);
  // The chain's head survives closing, so the insert reuses record 2 instead of adding record 3.
  EXPECT_EQ(Insert("Trzeci", 9), 2);
}

// With record size 0, (n - 1) * size is 0 for every n and all records would share one place, so
// the insert must refuse.
TEST(RecordsWithoutLayoutTest, AFileWithoutFieldsRefusesRecords) {
  TTestEngine env;
  TFakeTable table(env.Engine, &env.Session);
  TDataFile file(&table, &env.Engine);
  table.Data = &file;
  file.InMemory = true;
  file.FileName = "bez_pol.dat";
  file.CreateFile();  // no descriptors yet: record size 0
  TFakeCursor cursor(&env.Session, &file);
  std::int32_t recNo = 0;
  try {
    InsertRecord(file, &cursor, SmallRecord("A", 1), recNo);
    FAIL() << "a record went into a file without a layout";
  } catch (const EORVANEEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ORVANE_FILECORRUPT);
  }
}

// Writes one byte to a pipe, or reads one; false on failure.
bool Send(int Fd, char C) { return ::write(Fd, &C, 1) == 1; }
// The '?' stands for a failed or ended read; neither side sends it, so comparing with the expected
// letter is enough. The read waits for its byte, and the alarm of 60 seconds ends a test whose
// partner never writes.
char Receive(int Fd) {
  char c = '?';
  return ::read(Fd, &c, 1) == 1 ? c : '?';
}

TEST(RecordsChangeTest, AnotherProcessWriteIsNoticedAndDropsTheCache) {
  ::alarm(60);
  TTempFolder folder;
  const std::string path = folder.File("klienci.dat");
  {
    TTestEngine env;
    CreateSmallTable(env.Engine, &env.Session, path);
    TFakeTable table(env.Engine, &env.Session);
    TDataFile file(&table, &env.Engine);
    table.Data = &file;
    file.FileName = path;
    file.Open();
    TFakeCursor cursor(&env.Session, &file);
    std::int32_t recNo = 0;
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(InsertRecord(file, &cursor, SmallRecord("Stary", i), recNo));
    file.FlushBuffers(false);
    file.WriteHeader(false);
  }

  int go[2];
  // One pipe carries the start signal to the child, the other its result back. The order depends
  // on them: the parent caches record 2 before the child changes it, and reads again only after
  // the child has reported.
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer: its own engine, file object and system handle.
    bool ok = false;
    try {
      if (Receive(go[0]) == 'g') {
        TDataEngine engine;
        engine.Start();
        TDataSession session(&engine);
        TFakeTable table(engine, &session);
        TDataFile file(&table, &engine);
        table.Data = &file;
        file.FileName = path;
        file.Open();
        TFakeCursor cursor(&session, &file);
        Bytes image;
        TRecordStamp stamp;
        ok = ReadRecord(file, &cursor, 2, image, stamp) &&
             ModifyRecord(file, &cursor, 2, stamp, SmallRecord("Nowy", 22));
        file.WriteHeader(file.FlushBuffers(false));
      }
    } catch (...) {
      ok = false;
    }
    // Checks made in the child would not reach the parent's test result, so the outcome travels as
    // a letter. _exit then ends the child without running the exit handlers copied from the
    // parent.
    Send(done[1], ok ? 'd' : 'x');
    ::_exit(0);
  }

  TTestEngine env;
  env.Engine.MaxTableDataBufferCount = 64;
  TFakeTable table(env.Engine, &env.Session);
  TDataFile file(&table, &env.Engine);
  table.Data = &file;
  file.FileName = path;
  file.Open();
  TFakeCursor cursor(&env.Session, &file);
  Bytes image;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(file, &cursor, 1, image, stamp));
  ASSERT_TRUE(ReadRecord(file, &cursor, 2, image, stamp));
  const std::uint32_t counter = file.GetChangeCount();
  EXPECT_EQ(cursor.ChangesSeen, 0);

  ASSERT_TRUE(Send(go[1], 'g'));
  EXPECT_EQ(Receive(done[0]), 'd');
  int status = 0;
  ::waitpid(child, &status, 0);

  // A cached record is served from the cache without a look at the file.
  ASSERT_TRUE(ReadRecord(file, &cursor, 2, image, stamp));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 26)), "Stary");
  // The next miss finds the moved change counter: the cache is dropped and
  // the caller starts again.
  EXPECT_FALSE(ReadRecord(file, &cursor, 3, image, stamp));
  // False here is no error: the cache is gone, the cursor has been told once, and a repeated read
  // now gets the new data from the file.
  EXPECT_EQ(cursor.ChangesSeen, 1);
  EXPECT_GT(file.GetChangeCount(), counter);
  EXPECT_EQ(file.BufferCount(), 0u);
  ASSERT_TRUE(ReadRecord(file, &cursor, 2, image, stamp));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 26)), "Nowy");
  ::alarm(0);
}

}  // namespace
}  // namespace orvane
