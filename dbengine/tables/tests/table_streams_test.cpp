// Table streams: images written byte by byte from the format load to their
// records, save-and-load round trips in both layouts, conversions and every
// format error.
#include <optional>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/md5.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/engine_fixture.h"
#include "dbengine/tables/tests/filtered_cursor_table.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::stream_tests {
namespace {

using testing::Field;

// A stream image, written field by field.
class TImage {
 public:
  // Every writer returns *this, so an image is one chain whose calls run in stream order.
  TImage& Bytes(std::initializer_list<std::uint8_t> B) {
    Out.insert(Out.end(), B);
    return *this;
  }
  // Writes the low Count bytes of Value, lowest first: LE(5, 4) gives 05 00 00 00. Count may be at
  // most 8, because shifting a 64-bit value by 64 or more is undefined. A Count below the real
  // field width is how the tests cut a field short.
  TImage& LE(std::uint64_t Value, int Count) {
    for (int i = 0; i < Count; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
    return *this;
  }
  TImage& Text(std::string_view S) {
    Out.insert(Out.end(), S.begin(), S.end());
    return *this;
  }
  // The stream opens with the 16-byte MD5 digest of the signature text, not with the text itself.
  // Passing another text gives a start of the right length but the wrong content.
  TImage& Signature(std::string_view S = kDefaultEngineSignature) {
    TMD5Digest digest{};
    MD5DigestString(S, digest);
    Out.insert(Out.end(), digest.Bytes, digest.Bytes + 16);
    return *this;
  }
  // A field definition: type, size (SizeBytes wide), scale, name.
  TImage& Def(std::uint8_t Type, std::uint16_t Size, std::string_view Name, int SizeBytes = 2) {
    // The scale is written as 0 and the name length takes one byte. Def(dtInteger, 4, "ID") gives
    // seven bytes: type, 04 00, 00, 02, 'I', 'D'.
    LE(Type, 1).LE(Size, SizeBytes).LE(0, 1).LE(Name.size(), 1);
    return Text(Name);
  }
  // A text value of Size stored bytes.
  TImage& Chars(std::string_view S, std::size_t Size) {
    // S must not be longer than Size: the subtraction is unsigned and would wrap to a huge padding
    // count. Chars("Anna", 21) writes 4 letters and 17 zeros.
    Text(S);
    Out.insert(Out.end(), Size - S.size(), 0);
    return *this;
  }
  std::vector<std::uint8_t> Out;
};

// Tables are created in the fixture's Dir and their cursors are owned by Cursors, so a test may
// hold several tables by reference at once, typically one per case.
class StreamTest : public testing::EngineTest {
 protected:
  // The cursors must go first, while the base fixture that provides Dir is still set up.
  void TearDown() override {
    Cursors.clear();
    EngineTest::TearDown();
  }

  // ID integer, Name text(20), Amount float, Memo memo.
  TFilteredCursor& MakeTable(const std::string& Name) {
    // Field numbers follow this order, counted from 1; Rows and Append rely on ID being 1, Name 2,
    // Amount 3 and Memo 4.
    return testing::CreateAndOpen(
        Dir, Name,
        testing::LayOut({Field("ID", dtInteger), Field("Name", dtString, 20),
                         Field("Amount", dtFloat), Field("Memo", dtBlob, 0, stMemo)}),
        Cursors);
  }

  // The checksums of TwoRecords' records, as loading an older stream without
  // hashes gives them.
  void TwoRecordHashes(TMD5Digest (&Hashes)[2]);
  // An identity load of Image stops at its second record's header, keeping
  // only the first record, FirstRow.
  static void ExpectRecordHeaderRefused(TFilteredCursor& Cursor, const TImage& Image, const std::string& FirstRow);

  // Each record as "RecordID:ID|Name|Amount|Memo", NULL as "-".
  static std::vector<std::string> Rows(TFilteredCursor& C, bool WithRecordID) {
    std::vector<std::string> rows;
    C.Resync();
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.SetToBegin();
    // A result other than 0 ends the list, so a read that stops early shows up as missing rows in
    // the comparison.
    while (C.GetNextRecord(buffer.data()) == 0) {
      std::string row = WithRecordID ? std::to_string(TTableCursor::GetRecordID(buffer.data())) + ":" : "";
      bool isNull = true;
      std::int32_t id = 0;
      C.GetField(1, buffer.data(), isNull, &id);
      row += isNull ? "-" : std::to_string(id);
      // Large enough for the 20 characters of Name and a terminating zero.
      char name[32] = {};
      C.GetField(2, buffer.data(), isNull, name);
      row += std::string("|") + (isNull ? "-" : name);
      double amount = 0;
      C.GetField(3, buffer.data(), isNull, &amount);
      // std::to_string writes six decimals, so 2.5 is expected as "2.500000".
      row += "|" + (isNull ? std::string("-") : std::to_string(amount));
      // The length returned by OpenBlob sizes the memo string. The memo has no "-" form: a NULL
      // one has length 0 and leaves the row ending in "|", as in "78:6|-|-|".
      const std::uint32_t size = C.OpenBlob(4, buffer.data(), kBlobModeRead, false, true);
      std::string memo(size, '\0');
      if (size > 0) C.GetBlob(4, buffer.data(), 0, memo.data(), size, false);
      C.FreeBlob(4, buffer.data(), false);
      row += "|" + memo;
      rows.push_back(row);
    }
    return rows;
  }

  // Name is put even when it is the empty string, while a missing Amount or an empty Memo is not
  // put at all and stays as InitRecord left it. The round trip therefore covers both an empty text
  // and untouched fields.
  void Append(TFilteredCursor& C, std::int32_t Id, const char* Name, std::optional<double> Amount,
              const std::string& Memo) {
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.InitRecord(buffer.data());
    C.PutField(1, buffer.data(), false, true, &Id);
    C.PutField(2, buffer.data(), false, true, Name);
    if (Amount) C.PutField(3, buffer.data(), false, true, &*Amount);
    if (!Memo.empty()) {
      // The BLOB has to be opened for writing before PutBlob, and both must come before
      // AppendRecord stores the buffer.
      C.OpenBlob(4, buffer.data(), kBlobModeWrite, false, false);
      C.PutBlob(4, buffer.data(), 0, Memo.data(), static_cast<std::uint32_t>(Memo.size()), false);
    }
    C.AppendRecord(buffer.data());
  }

  // Holds pointers rather than cursors, so the references MakeTable returned stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<TFilteredCursor>> Cursors;
};

// Fields ID, Name and Memo in the plain or identity layout of a version.
TImage Header(std::int64_t Version, int SizeBytes = 2) {
  // The names "name" and "MEMO" differ in case from the table's own, so a load succeeds only if
  // names match regardless of case. Amount is left out on purpose: loaded rows must show it as
  // NULL. Name's size is 21, one byte more than its 20 characters.
  TImage image;
  image.Signature().LE(static_cast<std::uint64_t>(Version), 8).LE(3, 2);
  image.Def(dtInteger, 4, "ID", SizeBytes).Def(dtString, 21, "name", SizeBytes).Def(dtBlob, 13, "MEMO", SizeBytes);
  return image;
}

// Two records, (5, "Anna", NULL, "memo") and (6, NULL, NULL, NULL); in the
// identity layout RecordIDs 77 and 78, with Hashes when given.
void TwoRecords(TImage& Image, bool Identity, const TMD5Digest* Hashes) {
  // What precedes a record in the identity layout: slot, RecordID, the 16-byte hash if there is
  // one, and a closing zero byte. That makes 25 bytes with a hash and 9 without.
  const auto header = [&](std::uint32_t Slot, std::uint32_t RecordID, const TMD5Digest* Hash) {
    Image.LE(Slot, 4).LE(RecordID, 4);
    if (Hash != nullptr) Image.Out.insert(Image.Out.end(), Hash->Bytes, Hash->Bytes + sizeof Hash->Bytes);
    Image.LE(0, 1);
  };
  // The slots, 9 and then 3, run against the order of the RecordIDs, 77 and then 78. The expected
  // rows show the RecordIDs.
  if (Identity) header(9, 77, Hashes);
  // A leading 1 says a value follows. ID is 01 05 00 00 00, Name is 01 and 21 bytes, and the memo
  // is 01, a four-byte length of 4, then its text.
  Image.LE(1, 1).LE(5, 4).LE(1, 1).Chars("Anna", 21).LE(1, 1).LE(4, 4).Text("memo");
  // Without hashes a null pointer must be passed on as null; Hashes + 1 would get past the
  // lambda's null test and be read.
  if (Identity) header(3, 78, Hashes != nullptr ? Hashes + 1 : nullptr);
  // A NULL value is a single 0 byte with nothing behind it.
  Image.LE(1, 1).LE(6, 4).LE(0, 1).LE(0, 1);
}

// Image must hold a good first record and a bad second one. The load is not undone on the error:
// the first record has been stored by then and has to be there afterwards.
void StreamTest::ExpectRecordHeaderRefused(TFilteredCursor& Cursor, const TImage& Image, const std::string& FirstRow) {
  try {
    Cursor.LoadFromStream(Image.Out, 1);
    // ADD_FAILURE notes the failure and carries on, so the rows below are compared in that case
    // too.
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_LOADSTREAMERROR);
    EXPECT_EQ(e.DetailText(), "Invalid record header in stream data");
  }
  EXPECT_EQ(Rows(Cursor, true), std::vector<std::string>{FirstRow});
}

// Version 41700 carries no hashes, so the table has to compute them while loading; they are then
// read back from the record buffers. ASSERT_EQ needs a void function, hence the array parameter.
// Hashes[0] belongs to RecordID 77 and Hashes[1] to 78.
void StreamTest::TwoRecordHashes(TMD5Digest (&Hashes)[2]) {
  TFilteredCursor& scratch = MakeTable("Hashes");
  TImage older = Header(41700, 2);
  TwoRecords(older, true, nullptr);
  scratch.LoadFromStream(older.Out, 1);
  std::vector<std::uint8_t> buffer(scratch.GetRecordSize(), 0);
  scratch.Resync();
  scratch.SetToBegin();
  for (TMD5Digest& hash : Hashes) {
    // A failure here leaves this helper but not the test that called it, and the remaining digests
    // keep their zeros.
    ASSERT_EQ(scratch.GetNextRecord(buffer.data()), 0);
    hash = TTableCursor::GetRecordHash(buffer.data());
  }
}

TEST_F(StreamTest, HandWrittenImagesLoadToTheirRecords) {
  TMD5Digest hashes[2] = {};
  TwoRecordHashes(hashes);
  // Equal digests, for instance two that were never filled in, would make the hash comparisons
  // below meaningless.
  ASSERT_FALSE(DigestsEqual(hashes[0], hashes[1]));

  struct TCase {
    const char* Name;
    std::int64_t Version;
    int SizeBytes;
    int Mode;
    std::vector<std::string> Rows;  // with RecordIDs
  };
  // The same two records are expected from all four images. Plain loads number them 1 and 2 in the
  // new table, identity loads keep 77 and 78.
  const std::vector<TCase> cases = {
      {"plain, current version", 42600, 2, 0, {"1:5|Anna|-|memo", "2:6|-|-|"}},
      {"identity, current version", 42600, 2, 1, {"77:5|Anna|-|memo", "78:6|-|-|"}},
      {"plain, 4.01 with 1-byte sizes", 40100, 1, 0, {"1:5|Anna|-|memo", "2:6|-|-|"}},
      {"identity, 4.17 without hashes", 41700, 2, 1, {"77:5|Anna|-|memo", "78:6|-|-|"}},
  };
  int table = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFilteredCursor& cursor = MakeTable("S" + std::to_string(table++));
    TImage image = Header(c.Version, c.SizeBytes);
    // Identity images carry hashes from version 41800 on, so the 41700 case gets none. In plain
    // images TwoRecords writes no record header and ignores the argument.
    TwoRecords(image, c.Mode == 1, c.Version >= 41800 ? hashes : nullptr);
    cursor.LoadFromStream(image.Out, c.Mode);
    EXPECT_EQ(Rows(cursor, true), c.Rows);
    // Every record carries the hash of its values, kept or computed.
    std::vector<std::uint8_t> buffer(cursor.GetRecordSize(), 0);
    cursor.Resync();
    cursor.SetToBegin();
    // This holds for the plain cases as well: a record stored under RecordID 1 must have the
    // digest computed under RecordID 77, so the RecordID is no part of what is hashed.
    for (const TMD5Digest& expected : hashes) {
      ASSERT_EQ(cursor.GetNextRecord(buffer.data()), 0);
      EXPECT_TRUE(DigestsEqual(TTableCursor::GetRecordHash(buffer.data()), expected));
    }
  }
}

TEST_F(StreamTest, AnIdentityRecordWhoseHashDoesNotMatchItsValuesIsRefused) {
  // The hash becomes the record's checksum: a wrong one would store a record
  // the table's verification calls corrupt.
  TMD5Digest hashes[2] = {};
  TwoRecordHashes(hashes);
  // One flipped bit in the second record's hash is enough. The first hash stays right, so the load
  // gets as far as storing record 77.
  hashes[1].Bytes[7] ^= 1;
  TFilteredCursor& cursor = MakeTable("Damaged");
  TImage image = Header(42600, 2);
  TwoRecords(image, true, hashes);
  ExpectRecordHeaderRefused(cursor, image, "77:5|Anna|-|memo");
}

TEST_F(StreamTest, SaveAndLoadRoundTripInBothLayouts) {
  TFilteredCursor& source = MakeTable("Zrodlo");
  Append(source, 1, "Anna", 2.5, "first memo");
  Append(source, 2, "", std::nullopt, "");
  // A memo of 3000 bytes checks that a longer BLOB comes through whole.
  Append(source, 3, "Celina", -7.25, std::string(3000, 'x'));
  source.Resync();
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    // Plain streams append behind what a table holds; identity streams
    // refresh an emptied copy.
    TFilteredCursor& target = MakeTable("Cel" + std::to_string(mode));
    std::vector<std::string> expected;
    if (mode == 0) {
      // This record takes RecordID 1, so the plain load has to continue with 2.
      Append(target, 99, "already there", 1, "");
      expected.push_back("1:99|already there|1.000000|");
    }
    target.LoadFromStream(source.SaveToStream(mode), mode);
    const std::vector<std::string> saved = Rows(source, true);
    // For a plain load the number before the colon is replaced: "1:1|Anna|2.500000|first memo" at
    // i = 0 is expected as "2:1|Anna|2.500000|first memo".
    for (std::size_t i = 0; i < saved.size(); ++i) {
      // Plain: new RecordIDs after the table's last one; identity: kept.
      expected.push_back(mode == 1 ? saved[i]
                                   : std::to_string(i + 2) + saved[i].substr(saved[i].find(':')));
    }
    EXPECT_EQ(Rows(target, true), expected);
  }
}

TEST_F(StreamTest, AnIntegerBecomesAFloatAndUnknownNamesAreRefused) {
  TFilteredCursor& cursor = MakeTable("Liczby");
  TImage image;
  image.Signature().LE(42600, 8).LE(1, 2).Def(dtInteger, 4, "Amount");
  // -12 is 0xFFFFFFF4 and goes out as F4 FF FF FF; the sign must survive the conversion to the
  // float field Amount.
  image.LE(1, 1).LE(static_cast<std::uint32_t>(-12), 4);
  cursor.LoadFromStream(image.Out, 0);
  EXPECT_EQ(Rows(cursor, false), std::vector<std::string>{"-|-|-12.000000|"});

  TImage unknown;
  unknown.Signature().LE(42600, 8).LE(1, 2).Def(dtInteger, 4, "Nope").LE(1, 1).LE(1, 4);
  try {
    cursor.LoadFromStream(unknown.Out, 0);
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    // An unknown field name is reported by its own code, not as ORVANE_LOADSTREAMERROR.
    EXPECT_EQ(e.ErrorCode(), ORVANE_OUTOFRANGE);
  }
  EXPECT_EQ(Rows(cursor, false).size(), 1u);
  // An empty stream loads nothing.
  cursor.LoadFromStream({}, 0);
  EXPECT_EQ(Rows(cursor, false).size(), 1u);
}

TEST_F(StreamTest, EveryFormatErrorHasItsText) {
  // The auto return type drops the reference that LE returns, so the caller gets a copy and not a
  // reference to a dead temporary.
  const auto base = [] { return TImage().Signature().LE(42600, 8); };
  struct TCase {
    const char* Text;
    std::vector<std::uint8_t> Stream;
    std::size_t RowsBefore = 0;  // records appended before the error
  };
  // Takes the chain's result by value, which copies it before the temporary at its start is
  // destroyed.
  const auto image = [](TImage I) { return I.Out; };
  TImage value = base();
  value.LE(1, 2).Def(dtInteger, 4, "ID");
  const std::vector<std::uint8_t> oneIntField = value.Out;
  TImage blob = base();
  blob.LE(1, 2).Def(dtBlob, 13, "Memo");
  const std::vector<std::uint8_t> oneBlobField = blob.Out;
  // Head is a copy, so the shared images oneIntField and oneBlobField stay as they are.
  const auto with = [](std::vector<std::uint8_t> Head, std::initializer_list<std::uint8_t> Tail) {
    Head.insert(Head.end(), Tail);
    return Head;
  };
  // The cases follow the stream from front to back, each cut short or altered at the part its text
  // names. LE(42600, 7) leaves the version one byte short; {1, 5, 0, 0, 0} ends where Amount's
  // NULL byte should be; {1, 200, 0, 0, 0, 'a'} announces 200 BLOB bytes and holds one. In
  // oneIntField's case 5 is a complete record and the next value has two of its four bytes, so one
  // row remains.
  const std::vector<TCase> cases = {
      {"Invalid signature in stream data", {1, 2, 3}},
      {"Invalid signature in stream data", image(TImage().Signature("OTHERSIGNS").LE(42600, 8).LE(0, 2))},
      {"Invalid engine version number in stream data", image(TImage().Signature().LE(42600, 7))},
      {"Invalid field count in stream data", image(base().LE(1, 1))},
      {"Invalid field count in stream data", image(base().LE(1025, 2))},
      {"Invalid field count in stream data", image(base().LE(0, 2).LE(1, 1))},
      {"Invalid field definitions in stream data", image(base().LE(1, 2).LE(dtInteger, 1).LE(4, 2))},
      {"Invalid field definitions in stream data", image(base().LE(1, 2).Def(99, 4, "ID"))},
      {"Invalid field definitions in stream data", image(base().LE(1, 2).Def(dtInteger, 3, "ID"))},
      {"Invalid field definitions in stream data", image(base().LE(1, 2).Def(dtString, 0, "Name"))},
      {"Invalid NULL byte in stream data",
       image(base().LE(2, 2).Def(dtInteger, 4, "ID").Def(dtFloat, 8, "Amount").Bytes({1, 5, 0, 0, 0}))},
      {"Invalid data value in stream data", with(oneIntField, {1, 5, 0, 0, 0, 1, 6, 0}), 1},
      // A BLOB value for the integer field ID: read as a BLOB, then refused.
      {"Invalid data value in stream data",
       image(base().LE(1, 2).Def(dtBlob, 13, "ID").Bytes({1, 2, 0, 0, 0, 'a', 'b'}))},
      {"Invalid BLOB field size in stream data", with(oneBlobField, {1, 2, 0})},
      {"Invalid BLOB data value in stream data", with(oneBlobField, {1, 200, 0, 0, 0, 'a'})},
  };
  int table = 0;
  for (const TCase& c : cases) {
    // Several cases share a text, so the number tells them apart in a failure.
    SCOPED_TRACE(std::string(c.Text) + " #" + std::to_string(table));
    TFilteredCursor& cursor = MakeTable("E" + std::to_string(table++));
    try {
      cursor.LoadFromStream(c.Stream, 0);
      ADD_FAILURE() << "no error";
    } catch (const EORVANEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), ORVANE_LOADSTREAMERROR);
      EXPECT_EQ(e.DetailText(), c.Text);
    }
    EXPECT_EQ(Rows(cursor, false).size(), c.RowsBefore);
  }
}

// RecordIDs count from 1, and the largest would leave the table none for
// later appends: an identity record carrying 0, a negative or the largest
// RecordID is refused.
TEST_F(StreamTest, AnIdentityRecordCannotTakeTheLargestRecordID) {
  // Read as signed 32-bit numbers these are 2147483647, -2 and 0.
  for (const std::uint32_t recordID : {0x7FFFFFFFu, 0xFFFFFFFEu, 0u}) {
    TFilteredCursor& cursor = MakeTable("T" + std::to_string(recordID));
    TImage image = Header(41700);  // without hashes
    image.LE(9, 4).LE(77, 4);
    // The first 0 still belongs to the record header. The values follow: ID 5, then Name and Memo
    // as NULL.
    image.LE(0, 1).LE(1, 1).LE(5, 4).LE(0, 1).LE(0, 1);
    image.LE(3, 4).LE(recordID, 4);
    image.LE(0, 1).LE(1, 1).LE(6, 4).LE(0, 1).LE(0, 1);
    ExpectRecordHeaderRefused(cursor, image, "77:5|-|-|");
    // The refused RecordID must not have raised the table's last one.
    EXPECT_EQ(cursor.GetLastRecordID(), 77);
  }
}

}  // namespace
}  // namespace orvane::stream_tests
