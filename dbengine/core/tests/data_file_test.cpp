/*
 * These tests check the table data file byte by byte: a 512-byte header, one 768-byte descriptor
 * for each field, then records of a fixed size. Small helpers build or damage a file image in
 * memory and write it to a temporary folder. A TDataFile bound to a fake table and a test engine
 * then opens it, or the other way round, the class writes and the raw bytes are compared. The
 * later tests fill a table, damage one spot, and run VerifyHeader and CheckHeader over it, first
 * only reporting and then repairing. Every step depends on the offsets in ExpectedTableImage
 * matching the small table from the shared fakes.
 */
#include "dbengine/core/data_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/calendar.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/tests/os_test_support.h"
#include "dbengine/core/tests/table_fakes.h"

namespace orvane {
namespace {

using testing::CreateSmallTable;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TTempFolder;
using testing::TTestEngine;

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector and not an error, so callers that index into
// the result check its size first or have just created the file. Binary mode keeps newline bytes
// unchanged on every platform.
Bytes ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because several cases write an image shorter than the file already there;
// without it the old tail would survive. The stream is closed when the function returns, so the
// bytes are on hand for the Open that follows.
void WriteAll(const std::string& Path, const Bytes& Data) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// Stores the low byte first, whatever the byte order of the host: 1025 (0x0401) becomes 01 04.
// There is no bounds check, so At + 1 must lie inside B.
void Put16(Bytes& B, std::size_t At, std::uint16_t V) {
  B[At] = static_cast<std::uint8_t>(V & 0xFF);
  B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}

// Same low-byte-first order as Put16, over four bytes: 0x0415 becomes 15 04 00 00. At + 3 must lie
// inside B.
void Put32(Bytes& B, std::size_t At, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = static_cast<std::uint8_t>((V >> (8 * i)) & 0xFF);
}

// Text is stored as one length byte followed by the characters, with no terminator. The length
// must fit in a byte, and old bytes behind a shorter text stay in place, so a reader has to go by
// the length alone.
void PutText(Bytes& B, std::size_t At, const std::string& Text) {
  B[At] = static_cast<std::uint8_t>(Text.size());
  std::memcpy(B.data() + At + 1, Text.data(), Text.size());
}

// MD5 of the default signature "ORVANEDATA" (computed outside this project).
const std::uint8_t kDefaultSignatureDigest[16] = {47, 235, 106, 206, 7,  68, 25, 1,
                                                  31, 253, 11,  163, 1, 37, 32, 81};

// The file the test table below must produce, written from the format's
// table with explicit offsets.  The last update time (63..70) is left zero.
Bytes ExpectedTableImage() {
  // The image starts zeroed, so every offset not set below is also an assertion: the writer must
  // leave those bytes zero.
  Bytes b(512 + 2 * 768, 0);
  Put32(b, 0, 1);  // change counter after one header write
  b[8] = 6;
  std::memcpy(b.data() + 9, kDefaultSignatureDigest, 16);
  Put32(b, 25, 0);      // first free record
  Put32(b, 29, 1);      // next record number
  Put32(b, 37, 7);      // last auto-increment value
  Put16(b, 45, 56);     // record size
  Put16(b, 47, 2);      // field count
  Put16(b, 49, 0);      // BLOB fields
  Put32(b, 51, 1024);   // BLOB block size
  Put32(b, 59, 4096);   // index page size
  PutText(b, 71, "Klienci firmy");
  Put32(b, 189, 0x0415);
  Put16(b, 193, 3);
  Put16(b, 195, 2);
  b[197] = 1;  // the header was modified when it was written

  const std::size_t d1 = 512;
  Put16(b, d1 + 0, 1);
  PutText(b, d1 + 2, "Nazwa");
  PutText(b, d1 + 63, "Nazwa klienta");
  b[d1 + 164] = 1;  // string
  Put16(b, d1 + 166, 20);
  Put16(b, d1 + 169, 21);
  // A record begins with 25 bytes that belong to no user field: the first byte, the link at 1, the
  // RecordID at 5 and a 16-byte hash. The first user field therefore starts at 25.
  Put16(b, d1 + 172, 25);
  b[d1 + 174] = 1;  // required
  b[d1 + 175] = 2;  // upper case
  PutText(b, d1 + 176, "A");
  PutText(b, d1 + 277, "ZZZ");
  PutText(b, d1 + 378, "X");

  const std::size_t d2 = 512 + 768;
  Put16(b, d2 + 0, 2);
  PutText(b, d2 + 2, "Ile");
  b[d2 + 164] = 6;  // integer
  Put16(b, d2 + 169, 4);
  // Each field area is one flag byte plus its physical size, so the second field starts at 25 + 1
  // + 21 = 47. It ends at 47 + 1 + 4 = 52, which rounds up to the next multiple of 8 and gives the
  // record size of 56.
  Put16(b, d2 + 172, 47);
  PutText(b, d2 + 378, "5");
  return b;
}

// The in-memory counterpart of the two descriptors in ExpectedTableImage. A change to a value here
// needs the same change there, or the byte comparison fails.
std::vector<TFieldDescriptor> TestTableFields() {
  std::vector<TFieldDescriptor> fields = testing::SmallTableFields();
  fields[0].Description = "Nazwa klienta";
  fields[0].Required = true;
  fields[0].CharCase = TFieldCharCase::fcUpperCase;
  fields[0].MinValue = "A";
  fields[0].MaxValue = "ZZZ";
  fields[0].DefaultValue = "X";
  fields[1].DefaultValue = "5";
  return fields;
}

class DataFileTest : public ::testing::Test {
 protected:
  DataFileTest() : Table(Env.Engine, &Env.Session) {}

  // Builds a name inside this test's own folder. Repeated calls with the default argument give the
  // same path, which is how a test closes a file and opens it again.
  std::string Path(const std::string& Name = "klienci.dat") const { return Folder.File(Name); }

  // A data file of the fake table over Path().
  std::unique_ptr<TDataFile> MakeFile(const std::string& FileName) {
    // The file keeps pointers to the fixture's table and engine, and the table gets a plain
    // pointer back to the file. The caller owns the file; a later MakeFile call makes Table.Data
    // point to the newest one.
    auto file = std::make_unique<TDataFile>(&Table, &Env.Engine);
    file->FileName = FileName;
    Table.Data = file.get();
    return file;
  }

  // Returns the error code of a failed Open, or 0 when the file opens, so a case that wrongly
  // succeeds shows up as a mismatch with the expected code. It also checks that a failed Open
  // leaves the file marked as closed and that the error names the table and database.
  std::uint16_t OpenError(const std::string& FileName) {
    auto file = MakeFile(FileName);
    try {
      file->Open();
    } catch (const EORVANEEngineError& E) {
      EXPECT_FALSE(file->Opened);
      EXPECT_EQ(E.Context().TableName(), "klienci");
      EXPECT_EQ(E.Context().DatabaseName(), "baza");
      return E.ErrorCode();
    }
    return 0;
  }

  // The order of these members matters. Table is built from Env and so must follow it, and
  // destruction runs backwards, so the folder outlives the engine and the table.
  TTempFolder Folder;
  TTestEngine Env;
  TFakeTable Table;
};

TEST_F(DataFileTest, WritesHeaderAndDescriptorsAtTheirOffsets) {
  {
    auto file = MakeFile(Path());
    file->CreateFile();
    file->SetFieldDescriptors(TestTableFields());
    // The arguments are not in file order: 3 is the major version, 7 the last auto-increment
    // value, and the closing 2 the minor version. They land at offsets 193, 37 and 195.
    file->SetHeaderInfo(0x0415, 3, 7, 1024, 4096, "Klienci firmy", {}, false, 2);
    const double before = Now();
    EXPECT_TRUE(file->WriteHeader(false));
    EXPECT_TRUE(file->WriteFieldDescriptors());
    EXPECT_FALSE(file->WriteFieldDescriptors());  // nothing modified any more
    EXPECT_TRUE(Table.Written);
    file->Close();

    Bytes actual = ReadAll(Path());
    ASSERT_EQ(actual.size(), 512u + 2 * 768);
    double stored = 0;
    std::memcpy(&stored, actual.data() + 63, 8);
    // The update time can't be predicted exactly, and the stored number is 693594 lower than what
    // Now() returns, so it is compared with a tolerance. Its eight bytes are then cleared to match
    // the zeros in the expected image.
    EXPECT_NEAR(stored + 693594.0, before, 1.0 / 24);
    std::memset(actual.data() + 63, 0, 8);
    const Bytes expected = ExpectedTableImage();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
    }
  }
}

TEST_F(DataFileTest, OpensAHandWrittenFileWithARecord) {
  Bytes image = ExpectedTableImage();
  Bytes record(56, 0);
  Put32(record, 1, 1);   // link: own number
  Put32(record, 5, 41);  // RecordID
  // The byte in front of each value is set to 1 for a field that holds one: 25 for the name, whose
  // text begins at 26, and 47 for the integer, whose value begins at 48.
  record[25] = 1;
  std::memcpy(record.data() + 26, "KOWALSKI", 8);
  record[47] = 1;
  Put32(record, 48, 12);
  image.insert(image.end(), record.begin(), record.end());
  // The header has to agree with the appended record: next record number 2, last RecordID 41 at
  // offset 33 and record count 1 at offset 41. VerifyHeader would refuse a next record number that
  // doesn't fit the file length.
  Put32(image, 29, 2);   // one record in the file
  Put32(image, 33, 41);
  Put32(image, 41, 1);
  WriteAll(Path(), image);

  auto file = MakeFile(Path());
  file->Open();
  file->VerifyHeader();
  EXPECT_EQ(file->GetFieldCount(), 2);
  EXPECT_EQ(file->GetRecordSize(), 56);
  EXPECT_EQ(file->GetRecordCount(), 1);
  EXPECT_EQ(file->GetLastRecordID(), 41);
  EXPECT_EQ(file->GetLastAutoIncValue(), 7);
  EXPECT_EQ(file->GetLocaleID(), 0x0415u);
  EXPECT_EQ(file->GetDescription(), "Klienci firmy");
  EXPECT_EQ(file->GetUserMajorVersion(), 3);
  EXPECT_EQ(file->GetUserMinorVersion(), 2);
  EXPECT_EQ(file->GetBlobBlockSize(), 1024u);
  EXPECT_EQ(file->GetIndexPageSize(), 4096u);
  EXPECT_EQ(file->GetFirstUnitOffset(), 512 + 2 * 768);

  const TFieldDescriptor* name = file->GetFieldDescriptor(1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Name, "Nazwa");
  EXPECT_EQ(name->Description, "Nazwa klienta");
  EXPECT_EQ(name->PhysicalSize, 21);
  EXPECT_EQ(name->Offset, 25);
  EXPECT_TRUE(name->Required);
  EXPECT_EQ(name->CharCase, TFieldCharCase::fcUpperCase);
  EXPECT_EQ(name->MaxValue, "ZZZ");
  // Name lookup ignores case and hands back the very descriptor that the number lookup returns,
  // not a copy.
  EXPECT_EQ(file->FindFieldByName("ILE"), file->GetFieldDescriptor(2));
  // The built-in fields have negative numbers, -1 for the RecordID and -2 for the hash, while user
  // fields count from 1. That leaves 0 free to mean that no field has the name.
  EXPECT_EQ(file->GetFieldNumber("recordhash"), -2);
  EXPECT_EQ(file->GetFieldNumber("Brak"), 0);
  EXPECT_EQ(file->FindFieldByNumber(-1)->Offset, 5);
  EXPECT_EQ(file->FindFieldByNumber(-2)->PhysicalSize, 16);
  EXPECT_EQ(file->GetFieldDescriptor(3), nullptr);

  TFakeCursor cursor(&Env.Session, file.get());
  std::vector<std::uint8_t> data;
  TRecordStamp stamp;
  ASSERT_TRUE(ReadRecord(*file, &cursor, 1, data, stamp));
  EXPECT_EQ(stamp.RecordID, 41);
  // The string can be read up to its terminator because the 8 characters sit in a zeroed 21-byte
  // area.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + 26)), "KOWALSKI");
  std::int32_t count = 0;
  std::memcpy(&count, data.data() + 48, 4);
  EXPECT_EQ(count, 12);
}

TEST_F(DataFileTest, VersionAndSignatureDecideWhetherAFileOpens) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  const Bytes good = ReadAll(Path());
  struct Case {
    std::uint8_t Version;
    std::uint16_t Code;
  };
  // Version 6 is the one that opens. Lower numbers are reported as an old version, while higher
  // ones count as a foreign file and give the same error as a wrong signature.
  for (const Case& c : {Case{0, ORVANE_OLDVERSION}, Case{5, ORVANE_OLDVERSION},
                        Case{7, ORVANE_BADSIGNATURE}, Case{200, ORVANE_BADSIGNATURE}}) {
    Bytes bad = good;
    bad[8] = c.Version;
    WriteAll(Path(), bad);
    EXPECT_EQ(OpenError(Path()), c.Code) << "version " << int(c.Version);
  }
  Bytes foreign = good;
  // Flipping the first byte of the digest at offset 9 is enough to make the file foreign, with the
  // version still correct.
  foreign[9] ^= 0xFF;
  WriteAll(Path(), foreign);
  EXPECT_EQ(OpenError(Path()), ORVANE_BADSIGNATURE);
}

// The rule works one way only. A table made under an engine's own signature is refused by the
// default engine, but a table with the default signature is accepted by an engine that has set
// another one. The signature is set before Start in both engines that change it.
TEST(DataFileSignatureTest, AFileOfAnotherSignatureOpensOnlyUnderIt) {
  TTempFolder folder;
  const std::string path = folder.File("t.dat");
  {
    TDataEngine own;
    own.SetEngineSignature("WLASNYSYGN");
    own.Start();
    TDataSession session(&own);
    CreateSmallTable(own, &session, path);
    TFakeTable table(own, &session);
    TDataFile file(&table, &own);
    table.Data = &file;
    file.FileName = path;
    EXPECT_NO_THROW(file.Open());
  }
  TDataEngine standard;
  standard.Start();
  TDataSession session(&standard);
  TFakeTable table(standard, &session);
  TDataFile file(&table, &standard);
  table.Data = &file;
  file.FileName = path;
  try {
    file.Open();
    FAIL() << "opened under the default signature";
  } catch (const EORVANEEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ORVANE_BADSIGNATURE);
  }
  // A file made under the default signature opens under any signature.
  const std::string second = folder.File("u.dat");
  CreateSmallTable(standard, &session, second);
  TDataEngine other;
  other.SetEngineSignature("INNYSYGNAT");
  other.Start();
  TDataSession otherSession(&other);
  TFakeTable otherTable(other, &otherSession);
  TDataFile otherFile(&otherTable, &other);
  otherTable.Data = &otherFile;
  otherFile.FileName = second;
  EXPECT_NO_THROW(otherFile.Open());
}

TEST_F(DataFileTest, DamagedCountsAndSizesAreRefusedOnOpen) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  const Bytes good = ReadAll(Path());
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Damage;
    std::uint16_t Code;
  };
  // Open applies only the limits it needs to read on: at most 1024 fields, and a record size that
  // is a multiple of 8, larger than the built-in fields and no more than 65528. So 60 is refused
  // here, whereas 64 opens even though it doesn't match the descriptors, and is left for
  // VerifyHeader and CheckHeader to find. A short file is a read error, not a corrupt header.
  const std::vector<Case> cases = {
      {"field count 1025", [](Bytes& b) { Put16(b, 47, 1025); }, ORVANE_HEADERCORRUPT},
      {"field count 65535", [](Bytes& b) { Put16(b, 47, 65535); }, ORVANE_HEADERCORRUPT},
      {"record size 0", [](Bytes& b) { Put16(b, 45, 0); }, ORVANE_HEADERCORRUPT},
      {"record size 16", [](Bytes& b) { Put16(b, 45, 16); }, ORVANE_HEADERCORRUPT},
      {"record size 60", [](Bytes& b) { Put16(b, 45, 60); }, ORVANE_HEADERCORRUPT},
      {"record size 65535", [](Bytes& b) { Put16(b, 45, 65535); }, ORVANE_HEADERCORRUPT},
      {"descriptors cut", [](Bytes& b) { b.resize(512 + 700); }, ORVANE_READERR},
      {"header cut", [](Bytes& b) { b.resize(100); }, ORVANE_READERR},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.Damage(bad);
    WriteAll(Path(), bad);
    EXPECT_EQ(OpenError(Path()), c.Code) << c.What;
  }
  EXPECT_EQ(OpenError(Path("brak.dat")), ORVANE_OSENOENT);
}

// Bytes fields of the given declared sizes, laid out.
std::vector<TFieldDescriptor> BytesFields(const std::vector<std::uint16_t>& Sizes) {
  std::vector<TFieldDescriptor> fields;
  std::int16_t number = 1;
  for (std::uint16_t size : Sizes) {
    fields.push_back(testing::MakeField(number, "F" + std::to_string(number), dtBytes, size));
    ++number;
  }
  // Offsets and physical sizes come from this call; the fields have no usable place in the record
  // before it.
  testing::LayOut(fields);
  return fields;
}

TEST_F(DataFileTest, RecordLayoutIsLimitedTo65528Bytes) {
  auto file = MakeFile(Path());
  file->CreateFile();
  // 127 areas of 513 bytes end at 65176; a last area of 352 bytes ends at 65528.
  std::vector<std::uint16_t> sizes(127, 512);
  // 351 bytes plus the flag byte make the 352-byte area. With the 25 leading bytes the sum is 25 +
  // 127 * 513 + 352 = 65528, itself a multiple of 8, so nothing is added by rounding.
  sizes.push_back(351);
  file->SetFieldDescriptors(BytesFields(sizes));
  EXPECT_EQ(file->GetRecordSize(), 65528);
  EXPECT_EQ(file->GetFieldCount(), 128);

  // Gives the error code, or 0 if the definition is accepted. An accepted definition replaces the
  // file's layout, so the checks of the unchanged layout further down hold only because each call
  // before them was refused.
  const auto refused = [&](const std::vector<TFieldDescriptor>& Fields) -> std::uint16_t {
    try {
      file->SetFieldDescriptors(Fields);
    } catch (const EORVANEEngineError& E) {
      return E.ErrorCode();
    }
    return 0;
  };
  sizes.back() = 352;  // ends at 65529, rounds up to 65536
  EXPECT_EQ(refused(BytesFields(sizes)), ORVANE_RECTOOBIG);
  // 130 strings of 512 characters: 66,845 bytes, beyond what 16 bits hold.
  std::vector<TFieldDescriptor> strings;
  for (std::int16_t i = 1; i <= 130; ++i) {
    strings.push_back(testing::MakeField(i, "S" + std::to_string(i), dtString, 512));
  }
  testing::LayOut(strings);  // offsets wrap in their 16-bit fields
  // The sum must be kept in more than 16 bits. Cut to 16 bits, 66,845 would look like a harmless
  // 1,309. The expected code also shows that the size is judged before the wrapped offsets are,
  // which alone would give a corrupt header.
  EXPECT_EQ(refused(strings), ORVANE_RECTOOBIG);
  // A refused definition leaves the file as it was.
  EXPECT_EQ(file->GetRecordSize(), 65528);
  EXPECT_EQ(file->GetFieldCount(), 128);

  std::vector<TFieldDescriptor> misplaced = testing::SmallTableFields();
  // The right offset is 47. One byte more would still fit inside the 56-byte record, so this
  // proves that offsets are compared with the computed layout and not just kept in range.
  misplaced[1].Offset = 48;
  EXPECT_EQ(refused(misplaced), ORVANE_HEADERCORRUPT);

  std::vector<TFieldDescriptor> blobs;
  for (std::int16_t i = 1; i <= 129; ++i) {
    blobs.push_back(testing::MakeField(i, "B" + std::to_string(i), dtBlob));
  }
  testing::LayOut(blobs);
  EXPECT_EQ(refused(blobs), ORVANE_BLOBLIMIT);
  blobs.pop_back();
  file->SetFieldDescriptors(blobs);
  EXPECT_EQ(file->GetBlobFieldCount(), 128);

  // These are 1025 copies of one field with no layout at all, so the count has to be tested before
  // the offsets. In a definition too many fields gives ORVANE_FLDLIMIT; the same count read from a
  // file is a corrupt header.
  std::vector<TFieldDescriptor> many(1025, testing::MakeField(1, "X", dtBoolean));
  EXPECT_EQ(refused(many), ORVANE_FLDLIMIT);
}

TEST_F(DataFileTest, EncryptedTableEnciphersDescriptorsButNeverTheHeader) {
  CreateSmallTable(Env.Engine, &Env.Session, Path(), "tajne");
  const Bytes raw = ReadAll(Path());
  ASSERT_EQ(raw.size(), 512u + 2 * 768);
  // Offset 172 is the flag for encryption. It stays readable like the description at 71, since
  // Open has to know about the encryption before it can use the table's password. The file is also
  // no longer than a plain one.
  EXPECT_EQ(raw[172], 1);
  EXPECT_EQ(raw[71], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data() + 72), 4), "opis");
  // The descriptor area deciphers, as one buffer, to the plain layout.
  Bytes area(raw.begin() + 512, raw.end());
  EXPECT_NE(std::string(reinterpret_cast<const char*>(area.data() + 3), 5), "Nazwa");
  TCipherContext context;
  // Both descriptors must go through one DecryptBuffer call, as they were enciphered in one run.
  // The check of byte 768 + 172, the offset of the second field, shows that the run carries on
  // correctly past the first descriptor.
  CryptoInit(Env.Engine.Hooks(), reinterpret_cast<const std::uint8_t*>("tajne"), 5, context);
  ::orvane::DecryptBuffer(Env.Engine.Hooks(), context, area.data(), area.size());
  EXPECT_EQ(area[2], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data() + 3), 5), "Nazwa");
  EXPECT_EQ(area[768 + 172], 47);

  Table.Password = "tajne";
  auto file = MakeFile(Path());
  file->Open();
  EXPECT_TRUE(file->GetEncrypted());
  EXPECT_EQ(file->GetFieldDescriptor(2)->Name, "Ile");
  file->Close();

  // A wrong password is reported as missing rights and not as damaged descriptors, although the
  // deciphered bytes would be meaningless.
  Table.Password = "zle";
  EXPECT_EQ(OpenError(Path()), ORVANE_NOTSUFFTABLERIGHTS);
}

TEST_F(DataFileTest, EmptyKeepsTheDefinitionAndResetsTheCounters) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  auto file = MakeFile(Path());
  file->Open();
  TFakeCursor cursor(&Env.Session, file.get());
  std::int32_t recNo = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("A", i), recNo));
  }
  // This call itself uses up a revision number. The next one, after Empty, must give revision + 1:
  // unlike the other counters this one goes on, so a number handed out before is not used again.
  const std::int32_t revision = file->NextBlobRevision();
  file->SetLastAutoIncValue(9);
  ASSERT_TRUE(file->FlushBuffers(false));
  file->WriteHeader(false);

  // Three records, a changed auto-increment value and a written header come first, so the zeros
  // checked below are the work of Empty and not just the state of a new table.
  file->Empty();
  EXPECT_EQ(file->GetSize(), 512 + 2 * 768);
  EXPECT_EQ(file->BufferCount(), 0u);
  EXPECT_EQ(file->GetNextRecordNo(), 1);
  EXPECT_EQ(file->GetRecordCount(), 0);
  EXPECT_EQ(file->GetLastRecordID(), 0);
  EXPECT_EQ(file->GetLastAutoIncValue(), 0);
  EXPECT_EQ(file->GetFirstFreeRecord(), 0);
  EXPECT_EQ(file->GetChangeCount(), 0u);
  EXPECT_EQ(file->NextBlobRevision(), revision + 1);
  EXPECT_EQ(file->GetDescription(), "opis");
  EXPECT_EQ(file->GetFieldDescriptor(1)->Name, "Nazwa");
  ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("B", 1), recNo));
  EXPECT_EQ(recNo, 1);
}

TEST_F(DataFileTest, CacheSizeFollowsTheEngineLimits) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  Env.Engine.MaxTableDataBufferSize = 10;  // smaller than one record
  auto file = MakeFile(Path());
  file->Open();
  // A limit too small for even one 56-byte record still yields one buffer. Read-ahead is half the
  // buffer count but not below 1, so a single buffer gives 1 and not 0.
  EXPECT_EQ(file->GetMaxBufferCount(), 1);
  EXPECT_EQ(file->Capacity(), 1u);
  EXPECT_EQ(file->ReadAheadLimit, 1);
  file->Close();

  Env.Engine.MaxTableDataBufferSize = 1 << 20;
  Env.Engine.MaxTableDataBufferCount = 100;
  // The engine limits are read on Open, so the same object takes up the new ones when it is opened
  // again. One megabyte would hold far more than 100 records, so the count limit decides.
  file->Open();
  EXPECT_EQ(file->GetMaxBufferCount(), 100);
  EXPECT_EQ(file->ReadAheadLimit, 50);
}

TEST_F(DataFileTest, AFullTableRefusesAnotherRecord) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  auto file = MakeFile(Path());
  file->Open();
  TFakeCursor cursor(&Env.Session, file.get());
  // The size of the lock area bounds the record numbers, as each record needs its own place in it.
  // It is changed after Open and still takes effect, so the insert reads it each time.
  Env.Engine.RecordLockAreaSize = 2;
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("A", 1), recNo));
  ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("B", 2), recNo));
  try {
    InsertRecord(*file, &cursor, testing::SmallRecord("C", 3), recNo);
    FAIL() << "a third record went in";
  } catch (const EORVANEEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ORVANE_TABLEFULL);
  }
  // The refused insert must not use up a number: after records 1 and 2 the next is still 3.
  EXPECT_EQ(file->GetNextRecordNo(), 3);
  Env.Engine.RecordLockAreaSize = 200000000;
}

// ---- verification and repair ------------------------------------------------------

struct RepairCase {
  const char* What;
  std::function<void(Bytes&)> Damage;
  std::vector<std::string> VerifyLog;
  // Left empty when the repair log is just the verify log with the success note on every line. It
  // is filled in only where mending one fault makes a later one disappear.
  std::vector<std::string> RepairLog;
  std::function<void(TDataFile&)> AfterRepair;
};

constexpr std::size_t kD1 = 512;
constexpr std::size_t kD2 = 512 + 768;

// Turns the messages of a report-only run into those of a repairing run in which every fault could
// be mended.
std::vector<std::string> Fixed(const std::vector<std::string>& Texts) {
  std::vector<std::string> fixed;
  for (const std::string& t : Texts) fixed.push_back(t + ", error fixed");
  return fixed;
}

// Each damage is applied to a table holding three 56-byte records, so the right next record number
// is 4. All the cases must still pass Open, because CheckHeader works on an open file.
std::vector<RepairCase> RepairCases() {
  const std::string a60(60, 'A');
  // Later checks use the corrected layout even when only reporting. With the record size set to
  // 64, the 168 bytes of records would not divide evenly, yet only the record length is logged.
  // The duplicate name is logged for both fields when reporting, but once when repairing, since
  // the first field is renamed before the second is looked at.
  return {
      {"blank name", [](Bytes& b) { b[kD1 + 2] = 0; },
       {"Invalid field name (blank) for field # 1 in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(1)->Name, "Repaired_Fld1"); }},
      {"first character", [](Bytes& b) { PutText(b, kD1 + 2, "9Nazwa"); },
       {"Invalid field name (first character) for field 9Nazwa in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(1)->Name, "_9Nazwa"); }},
      {"name too long",
       [a60](Bytes& b) {
         // The name has room for 60 characters, and the description begins at 63. A length of 70
         // makes the reader run on into the description, so the message shows all 70 characters
         // while the repair cuts the name back to 60.
         b[kD1 + 2] = 70;
         std::memcpy(b.data() + kD1 + 3, a60.data(), 60);
         std::memset(b.data() + kD1 + 63, 'B', 10);
       },
       {"Invalid field name (too long) for field " + a60 + "BBBBBBBBBB in table header"}, {},
       [a60](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(1)->Name, a60); }},
      {"duplicate name", [](Bytes& b) { PutText(b, kD2 + 2, "NAZWA"); },
       {"Invalid field name (duplicate) for field Nazwa in table header",
        "Invalid field name (duplicate) for field NAZWA in table header"},
       {"Invalid field name (duplicate) for field Nazwa in table header, error fixed"},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(1)->Name, "_1Nazwa"); }},
      {"size on an integer", [](Bytes& b) { Put16(b, kD2 + 166, 4); },
       {"Invalid field length for field Ile in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(2)->Size, 0); }},
      {"defaults", [](Bytes& b) {
         PutText(b, kD2 + 378, "abc");
         PutText(b, kD2 + 176, "1x");
         // Fits the text format of an integer but exceeds the 32-bit maximum of 2147483647,
         // whereas the two values above it are not numbers at all. All three are mended by
         // clearing the text.
         PutText(b, kD2 + 277, "99999999999");
       },
       {"Invalid default value for field Ile in table header",
        "Invalid minimum value for field Ile in table header",
        "Invalid maximum value for field Ile in table header"}, {},
       [](TDataFile& f) {
         EXPECT_EQ(f.GetFieldDescriptor(2)->DefaultValue, "");
         EXPECT_EQ(f.GetFieldDescriptor(2)->MaxValue, "");
       }},
      {"decimals", [](Bytes& b) { b[kD2 + 168] = 3; },
       {"Invalid field decimals for field Ile in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(2)->Scale, 0); }},
      {"offset", [](Bytes& b) { Put16(b, kD2 + 172, 48); },
       {"Invalid field offset for field Ile in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(2)->Offset, 47); }},
      {"number", [](Bytes& b) { Put16(b, kD2 + 0, 5); },
       {"Invalid field number for field Ile in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFieldDescriptor(2)->FieldNo, 2); }},
      {"record size", [](Bytes& b) { Put16(b, 45, 64); },
       {"Invalid physical record length in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetRecordSize(), 56); }},
      {"partial record", [](Bytes& b) { b.insert(b.end(), 10, 0xEE); },
       {"Physical records not aligned on even record size boundaries"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetSize(), 512 + 2 * 768 + 3 * 56); }},
      {"next record number", [](Bytes& b) { Put32(b, 29, 9); },
       {"Physical record count not correct"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetNextRecordNo(), 4); }},
      {"first free record", [](Bytes& b) { Put32(b, 25, 99); },
       {"Invalid next free record pointer"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetFirstFreeRecord(), 0); }},
      {"BLOB field count", [](Bytes& b) { Put16(b, 49, 3); },
       {"Invalid BLOB field count in table header"}, {},
       [](TDataFile& f) { EXPECT_EQ(f.GetBlobFieldCount(), 0); }},
      {"string too long", [](Bytes& b) { Put16(b, kD1 + 166, 600); },
       {"Invalid field length for field Nazwa in table header (600)",
        "Invalid field offset for field Ile in table header",
        "Invalid physical record length in table header",
        "Physical records not aligned on even record size boundaries",
        "Physical record count not correct"},
       {},
       [](TDataFile& f) {
         // The size is cut from 600 to the limit of 512, and the rest follows: the next field
         // moves to 25 + 1 + 513 = 539, and the record ends at 544, already a multiple of 8. The
         // 168 bytes of old records don't fill even one such record, so none is left and the next
         // number is 1.
         EXPECT_EQ(f.GetFieldDescriptor(1)->Size, 512);
         EXPECT_EQ(f.GetFieldDescriptor(1)->PhysicalSize, 513);
         EXPECT_EQ(f.GetFieldDescriptor(2)->Offset, 539);
         EXPECT_EQ(f.GetRecordSize(), 544);
         EXPECT_EQ(f.GetNextRecordNo(), 1);
       }},
  };
}

TEST_F(DataFileTest, VerifyAndRepairReportEachFaultAndMendIt) {
  for (const RepairCase& c : RepairCases()) {
    SCOPED_TRACE(c.What);
    // Each case starts from a new table, so damage and repairs don't carry over to the next.
    CreateSmallTable(Env.Engine, &Env.Session, Path());
    {
      auto file = MakeFile(Path());
      file->Open();
      TFakeCursor cursor(&Env.Session, file.get());
      std::int32_t recNo = 0;
      for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("R", i), recNo));
      }
      file->FlushBuffers(false);
      file->WriteHeader(false);
    }
    Bytes image = ReadAll(Path());
    c.Damage(image);
    WriteAll(Path(), image);

    auto file = MakeFile(Path());
    file->Open();
    try {
      file->VerifyHeader();
      ADD_FAILURE() << "the damage passed VerifyHeader";
    } catch (const EORVANEEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), ORVANE_HEADERCORRUPT);
    }

    TFakeCursor cursor(&Env.Session, file.get());
    EXPECT_FALSE(file->CheckHeader(&cursor, true));
    EXPECT_EQ(cursor.Log, c.VerifyLog);
    // A report-only run must change nothing; otherwise the repair below would no longer meet the
    // same damage.
    EXPECT_FALSE(file->HeaderModified());

    cursor.Log.clear();
    // The result says whether the header was found in order, so it is false here even though every
    // fault gets mended. Only a further run returns true.
    EXPECT_FALSE(file->CheckHeader(&cursor, false));
    EXPECT_EQ(cursor.Log, c.RepairLog.empty() ? Fixed(c.VerifyLog) : c.RepairLog);
    c.AfterRepair(*file);
    // The mended header and the descriptors are written by separate calls, and both are needed
    // before the file is read again from disk.
    file->WriteHeader(false);
    file->WriteFieldDescriptors();
    file->Close();

    auto reopened = MakeFile(Path());
    reopened->Open();
    EXPECT_NO_THROW(reopened->VerifyHeader());
    TFakeCursor again(&Env.Session, reopened.get());
    EXPECT_TRUE(reopened->CheckHeader(&again, true));
    EXPECT_TRUE(again.Log.empty());
  }
}

TEST_F(DataFileTest, FaultsThatCannotBeMendedSaySo) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  Bytes image = ReadAll(Path());
  image[kD2 + 164] = 0;  // type unknown; the integer keeps its 4-byte area
  Put16(image, kD2 + 166, 4);
  PutText(image, kD1 + 378, "");
  image[kD1 + 164] = 9;  // bytes of size 0
  Put16(image, kD1 + 166, 0);
  Put16(image, kD1 + 169, 0);
  WriteAll(Path(), image);

  auto file = MakeFile(Path());
  file->Open();
  TFakeCursor cursor(&Env.Session, file.get());
  EXPECT_FALSE(file->CheckHeader(&cursor, false));
  ASSERT_GE(cursor.Log.size(), 2u);
  // Fields are checked in order, so the first field's fault heads the log. The other message is
  // searched for instead, because the changed sizes may put further lines between the two.
  EXPECT_EQ(cursor.Log[0], "Invalid field length for field Nazwa in table header (0), error cannot be fixed");
  EXPECT_NE(std::find(cursor.Log.begin(), cursor.Log.end(),
                      "Invalid field data type (Unknown) for field Ile in table header, error cannot be fixed"),
            cursor.Log.end());
}

TEST_F(DataFileTest, RepairResetsAValidFreeChainAndVerifyChecksTheLocale) {
  CreateSmallTable(Env.Engine, &Env.Session, Path());
  auto file = MakeFile(Path());
  file->Open();
  TFakeCursor cursor(&Env.Session, file.get());
  std::int32_t recNo = 0;
  ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("A", 1), recNo));
  ASSERT_TRUE(InsertRecord(*file, &cursor, testing::SmallRecord("B", 2), recNo));
  std::vector<std::uint8_t> data;
  TRecordStamp stamp;
  // Reading the record supplies the stamp that DeleteRecord takes. The deleted record then heads
  // the free chain, so the first free record is 1.
  ASSERT_TRUE(ReadRecord(*file, &cursor, 1, data, stamp));
  ASSERT_TRUE(DeleteRecord(*file, &cursor, 1, stamp));
  file->FlushBuffers(false);
  file->WriteHeader(false);
  EXPECT_EQ(file->GetFirstFreeRecord(), 1);

  // True means that no fault was found, not that nothing changed. A repairing run drops even a
  // valid free chain and marks the header and descriptors for writing, so its caller still has to
  // write them.
  EXPECT_TRUE(file->CheckHeader(&cursor, false));
  EXPECT_TRUE(cursor.Log.empty());
  EXPECT_EQ(file->GetFirstFreeRecord(), 0);
  EXPECT_TRUE(file->HeaderModified());
  EXPECT_TRUE(file->DescriptorsModified());

  // The setter takes any number without complaint; the locale is checked only in VerifyHeader,
  // which reports it with an error code of its own and not as a corrupt header.
  file->SetLocaleID(0x7FFF1234);
  try {
    file->VerifyHeader();
    FAIL() << "an unknown locale passed";
  } catch (const EORVANEEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ORVANE_CANNOTLOADLDDRV);
  }
}

}  // namespace
}  // namespace orvane
