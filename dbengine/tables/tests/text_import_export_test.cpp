// Delimited text import and export: small files with their records or their
// error, the export's bytes for a row of every type, and export-then-import
// round trips.
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/engine_fixture.h"
#include "dbengine/tables/tests/filtered_cursor_table.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::import_tests {
namespace {

using testing::Field;

// ID integer, Name text(20), Amount float, Kind integer with default 7,
// Day date, At time, Stamp timestamp, Flag boolean, Small smallint,
// Big largeint, Memo memo.
std::vector<TFieldDescriptor> Columns() {
  // The position here gives the field number, counted from 1: Rows reads fields 1 to 4 and FillRow
  // writes 1 to 11 by number.
  std::vector<TFieldDescriptor> fields = testing::LayOut(
      {Field("ID", dtInteger), Field("Name", dtString, 20), Field("Amount", dtFloat),
       Field("Kind", dtInteger), Field("Day", dtDate), Field("At", dtTime),
       Field("Stamp", dtTimeStamp), Field("Flag", dtBoolean), Field("Small", dtSmallInt),
       Field("Big", dtLargeInt), Field("Memo", dtBlob, 0, stMemo)});
  // Index 3 is Kind, field number 4. The default is given as text although the field is an
  // integer, and it is why expected rows end in "|7" when a file has no value for Kind.
  fields[3].DefaultValue = "7";
  return fields;
}

class ImportExportTest : public testing::EngineTest {
 protected:
  void TearDown() override {
    Cursors.clear();
    EngineTest::TearDown();
  }

  // The table is always built from Columns, so tests differ only in its name.
  TFilteredCursor& MakeTable(const std::string& Name) {
    return testing::CreateAndOpen(Dir, Name, Columns(), Cursors);
  }

  // Binary mode keeps CR, LF and zero bytes exactly as given. The temporary stream is closed at
  // the end of its statement, so the file is complete before the import opens it. Each call
  // overwrites the same file.
  std::string WriteFile(const std::string& Bytes) {
    const std::string name = Folder + "import.txt";
    std::ofstream(name, std::ios::binary | std::ios::trunc) << Bytes;
    return name;
  }

  // Binary mode again, so the CR LF pairs of an export can be compared. A file that cannot be
  // opened gives an empty string.
  static std::string ReadFile(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The fields of C by name.
  static std::vector<const TFieldDescriptor*> FieldsOf(TFilteredCursor& C,
                                                        const std::vector<std::string>& Names) {
    // The pointers lead to descriptors held by the cursor, so the list must not outlive it. An
    // empty name gives a null entry, a place in the list without a field.
    std::vector<const TFieldDescriptor*> fields;
    for (const std::string& name : Names) fields.push_back(name.empty() ? nullptr : &C.FindFieldDef(name));
    return fields;
  }

  // Each record as "ID|Name|Amount|Kind", NULL written as "-".
  static std::vector<std::string> Rows(TFilteredCursor& C) {
    std::vector<std::string> rows;
    C.Resync();
    std::vector<std::uint8_t> buffer(C.GetRecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(buffer.data()) == 0) {
      std::string row;
      bool isNull = true;
      std::int32_t number = 0;
      C.GetField(1, buffer.data(), isNull, &number);
      row += isNull ? "-" : std::to_string(number);
      char name[32] = {};
      C.GetField(2, buffer.data(), isNull, name);
      row += std::string("|") + (isNull ? "-" : name);
      double amount = 0;
      C.GetField(3, buffer.data(), isNull, &amount);
      char text[32];
      // %g drops trailing zeros: 2.5 prints as "2.5" and 3 as "3". It keeps six significant
      // digits, enough for the amounts used with Rows.
      std::snprintf(text, sizeof text, "%g", amount);
      row += std::string("|") + (isNull ? "-" : text);
      // number still holds the ID here; the isNull test keeps it from being printed for a NULL
      // Kind.
      C.GetField(4, buffer.data(), isNull, &number);
      row += "|" + (isNull ? std::string("-") : std::to_string(number));
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::unique_ptr<TFilteredCursor>> Cursors;
};

// On success the number of Rows is also the expected return value of the import; on an error Rows
// lists what was stored before the bad line. An empty Message or a Column of 0 means that this
// part of the error is not compared, while Code and Line are.
struct TImportCase {
  const char* Name;
  std::string File;
  std::vector<std::string> Rows;  // the table afterwards
  std::uint16_t Code = 0;         // 0: no error
  std::string Message;            // the error text
  std::uint32_t Line = 0;
  std::uint32_t Column = 0;
};

TEST_F(ImportExportTest, SmallFilesGiveTheirRecordsOrTheirError) {
  const std::vector<TImportCase> cases = {
      {"double quotes, doubled", "1,\"Anna \"\"A\"\"\",2.5\r\n", {"1|Anna \"A\"|2.5|7"}, 0, "", 0, 0},
      {"single quotes, doubled", "2,'Bo''b',3\r\n", {"2|Bo'b|3|7"}, 0, "", 0, 0},
      {"an empty place keeps the default", "3,,4\r\n4,x\r\n", {"3|-|4|7", "4|x|-|7"}, 0, "", 0, 0},
      {"leading blanks skipped, trailing kept", "5,  ab ,1\r\n", {"5|ab|1|7"}, 0, "", 0, 0},
      {"no final CR LF", "6,x,1\r\n7,y,2", {"6|x|1|7", "7|y|2|7"}, 0, "", 0, 0},
      {"an empty file", "", {}, 0, "", 0, 0},
      {"CR then X", "1,x,1\r\n2,y,2\rX", {"1|x|1|7"}, ORVANE_IMPORTERROR,
       "Expected \n but instead found X in import data", 2, 7},
      {"one value too many", "1,x,1,9\r\n", {}, ORVANE_IMPORTERROR,
       "Invalid number of fields in import data", 1, 7},
      {"a value that does not convert", "1,x,1\r\nabc,y,2\r\n", {"1|x|1|7"}, ORVANE_IMPORTERROR,
       "Invalid expression abc found  in import data", 2, 1},
      {"a zero byte among the data", std::string("1,x,1\r\n2,y\0z,2\r\n3,z,3\r\n", 22),
       {"1|x|1|7"}, ORVANE_IMPORTERROR, "Invalid expression  found  in import data", 2, 4},
      {"a bare LF", "1,x,1\n2,y,2\r\n", {}, ORVANE_IMPORTERROR, "Invalid line end in import data", 1, 6},
      {"a quote left open", "1,\"x,1\r\n", {}, ORVANE_IMPORTERROR, "Expected \" but instead found \"x, in import data", 1, 3},
      {"a line of 65,537 bytes", "1,\"" + std::string(65529, 'v') + "\",1\r\n2,w,2\r\n", {},
       ORVANE_IMPORTERROR, "", 1, 0},
  };
  for (const TImportCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The table name is used again for each case, so the cursors are let go before the files are
    // deleted and a new, empty table is made. On the first pass there is nothing to delete and the
    // result of remove is ignored.
    Cursors.clear();
    for (const char* ext : {".dat", ".idx", ".blb"}) std::remove((Folder + "Wiersze" + ext).c_str());
    TFilteredCursor& cursor = MakeTable("Wiersze");
    const std::string file = WriteFile(c.File);
    const auto fields = FieldsOf(cursor, {"ID", "Name", "Amount"});
    try {
      // The last argument says whether the file starts with a header line; here it does not, so
      // the field list gives the order of the columns.
      const std::int64_t count = cursor.ImportTable(file, ',', fields, "yyyy-mm-dd", "hh:mm:ss", '.', false);
      // An import that succeeds where an error was expected is caught here, as Code is then not 0.
      EXPECT_EQ(c.Code, 0);
      EXPECT_EQ(count, static_cast<std::int64_t>(c.Rows.size()));
    } catch (const EORVANEEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << e.what();
      if (!c.Message.empty()) {
        EXPECT_EQ(e.DetailText(), c.Message);
      }
      EXPECT_EQ(e.ErrorLine(), c.Line);
      if (c.Column != 0) {
        EXPECT_EQ(e.ErrorColumn(), c.Column);
      }
    }
    // Checked after success and error alike: lines before the bad one stay imported and the bad
    // line leaves no partial record.
    EXPECT_EQ(Rows(cursor), c.Rows);
  }
}

TEST_F(ImportExportTest, LinesAndQuotedValuesCutAtEveryChunkOffsetImportWhole) {
  // This line is 13 bytes long. Its quoted value holds both the delimiter and a doubled quote, the
  // places where a cut is hardest to handle.
  const std::string second = "2,\"q,\"\"v\",8\r\n";
  // The longest line the buffer takes is 65,536 bytes.
  for (std::size_t first = 65536 - second.size() - 2; first <= 65536; ++first) {
    SCOPED_TRACE(first);
    TFilteredCursor& cursor = MakeTable("W" + std::to_string(first));
    const auto fields = FieldsOf(cursor, {"ID", "Name", "Amount"});
    // A first line of First bytes: "1,"" and padding inside quotes, then ",1" CR LF.
    const std::string line = "1,\"" + std::string(first - 8, 'p') + "\",1\r\n";
    // Three bytes before the padding and five after it make up the 8 subtracted; a wrong sum would
    // shift all the cuts.
    ASSERT_EQ(line.size(), first);
    EXPECT_EQ(cursor.ImportTable(WriteFile(line + second + second), ',', fields, "yyyy-mm-dd",
                                 "hh:mm:ss", '.', false),
              3);
    const std::vector<std::string> rows = Rows(cursor);
    // The first row is counted but not compared, since its padding is far longer than the 20
    // characters of Name.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "2|q,\"v|8|7");
    EXPECT_EQ(rows[2], "2|q,\"v|8|7");
  }
}

TEST_F(ImportExportTest, HeaderLines) {
  TFilteredCursor& cursor = MakeTable("Wiersze");
  const std::vector<const TFieldDescriptor*> none;
  // With a header line the names in the file choose the fields, so the list is empty. They stand
  // in another order and case than in the table. Name, which is not mentioned, stays NULL and Kind
  // takes its default. The header is not counted in the result.
  EXPECT_EQ(cursor.ImportTable(WriteFile("amount,id\r\n2.5,1\r\n"), ',', none, "yyyy-mm-dd",
                               "hh:mm:ss", '.', true),
            1);
  EXPECT_EQ(Rows(cursor), std::vector<std::string>{"1|-|2.5|7"});
  try {
    cursor.ImportTable(WriteFile("ID,Nope\r\n3,4\r\n"), ',', none, "yyyy-mm-dd", "hh:mm:ss", '.', true);
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_OUTOFRANGE);
  }
  std::string header;
  // Twelve names for a table of eleven fields: the count is refused although each name on its own
  // exists.
  for (int i = 0; i < 12; ++i) header += (i > 0 ? "," : "") + std::string("ID");
  try {
    cursor.ImportTable(WriteFile(header + "\r\n"), ',', none, "yyyy-mm-dd", "hh:mm:ss", '.', true);
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_IMPORTERROR);
    EXPECT_EQ(e.DetailText(), "Invalid number of fields in import data");
  }
  // Neither refused header may have added a record to the one from the first import.
  EXPECT_EQ(Rows(cursor).size(), 1u);
}

// A table whose last RecordID is the largest one (an identity stream may
// give it) has none left for imported records: the import says so and adds
// nothing.
TEST_F(ImportExportTest, AfterTheLargestRecordIDAnImportAddsNothing) {
  TFilteredCursor& cursor = MakeTable("Wiersze");
  std::vector<std::uint8_t> buffer(cursor.GetRecordSize(), 0);
  cursor.InitRecord(buffer.data());
  const std::int32_t id = 1;
  cursor.PutField(1, buffer.data(), false, true, &id);
  // The RecordID is put into the buffer after InitRecord and before the append.
  TTableCursor::SetRecordID(buffer.data(), std::numeric_limits<std::int32_t>::max());
  // Switched on for this one append, so that the record keeps the RecordID in its buffer. It is
  // off again before the import, whose records need new ones.
  cursor.KeepRecordID = true;
  cursor.AppendRecord(buffer.data());
  cursor.KeepRecordID = false;
  try {
    cursor.ImportTable(WriteFile("2,x,1\r\n3,y,2\r\n"), ',', FieldsOf(cursor, {"ID", "Name", "Amount"}),
                       "yyyy-mm-dd", "hh:mm:ss", '.', false);
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_TABLEFULL) << e.what();
  }
  EXPECT_EQ(Rows(cursor), std::vector<std::string>{"1|-|-|7"});
}

// Fills a row of every type; Variant changes every value.
void FillRow(TFilteredCursor& C, std::uint8_t* Buffer, int Variant) {
  // Buffer must come fresh from InitRecord, and the caller appends it. Variant is 0 or 1.
  const std::int32_t id = 1 + Variant;
  // Between them the two names contain both kinds of quote and all the delimiters used in the
  // round trip: comma, semicolon and tab.
  const std::string name = Variant == 0 ? "Anna \"A\", 'B'; x" : "tab\there";
  const double amount = Variant == 0 ? 2.5 : -1234.125;
  const std::int32_t kind = 40 + Variant;
  // 739000 is 2024-04-24, as the golden export shows; variant 1 is the day after.
  const std::int32_t day = 739000 + Variant;          // days since 0001-01-01
  // Milliseconds since midnight: 13:45:00 is 49,500 seconds, so 49,500,000. Variant 1 is one
  // second later.
  const std::int32_t at = (13 * 3600 + 45 * 60 + Variant) * 1000;
  // Days and time of day together in milliseconds. The sum, about 6.4e13, is far below 2^53, so
  // the double holds it exactly. The day is the same in both variants; only the time moves.
  const double stamp = 739000.0 * 86400000.0 + at;
  const std::uint16_t flag = Variant == 0 ? 1 : 0;
  const std::int16_t small = Variant == 0 ? -7 : 300;
  // The first value does not fit in 32 bits, so a conversion through a smaller integer would show.
  const std::int64_t big = Variant == 0 ? 1234567890123LL : -5;
  C.PutField(1, Buffer, false, true, &id);
  C.PutField(2, Buffer, false, true, name.c_str());
  C.PutField(3, Buffer, false, true, &amount);
  C.PutField(4, Buffer, false, true, &kind);
  C.PutField(5, Buffer, false, true, &day);
  C.PutField(6, Buffer, false, true, &at);
  C.PutField(7, Buffer, false, true, &stamp);
  C.PutField(8, Buffer, false, true, &flag);
  C.PutField(9, Buffer, false, true, &small);
  C.PutField(10, Buffer, false, true, &big);
  C.OpenBlob(11, Buffer, kBlobModeWrite, false, false);
  C.PutBlob(11, Buffer, 0, "memo", 4, false);
}

// Sets the column order of the exports and, in the round trip, of the import that reads them back.
const std::vector<std::string> kAllColumns = {"ID",    "Name", "Amount", "Kind",
                                              "Day",   "At",   "Stamp",  "Flag",
                                              "Small", "Big",  "Memo"};

TEST_F(ImportExportTest, ExportWritesEveryTypeAsTheGoldenBytes) {
  TFilteredCursor& cursor = MakeTable("Wiersze");
  std::vector<std::uint8_t> buffer(cursor.GetRecordSize(), 0);
  cursor.InitRecord(buffer.data());
  FillRow(cursor, buffer.data(), 0);
  cursor.AppendRecord(buffer.data());
  // Clears the first row's values out of the buffer before it is used for the second.
  cursor.InitRecord(buffer.data());
  // A null data pointer leaves ID without a value. The row then exports as bare delimiters, except
  // for the 7 that InitRecord gave Kind.
  cursor.PutField(1, buffer.data(), false, true, nullptr);
  cursor.AppendRecord(buffer.data());
  cursor.Resync();
  const std::string file = Folder + "export.txt";
  // The result counts records, so the header line requested by the last argument is not in the 2.
  EXPECT_EQ(cursor.ExportTable(file, ',', FieldsOf(cursor, kAllColumns), "yyyy-mm-dd", "hh:mm:ss",
                               '.', true),
            2);
  // Name is quoted, with its inner double quotes doubled and its single quotes left alone. The
  // first row has a memo, yet its last column is empty: BLOB contents are not exported.
  EXPECT_EQ(ReadFile(file),
            "ID,Name,Amount,Kind,Day,At,Stamp,Flag,Small,Big,Memo\r\n"
            "1,\"Anna \"\"A\"\", 'B'; x\",2.5,40,2024-04-24,13:45:00,2024-04-24 13:45:00,True,-7,"
            "1234567890123,\r\n"
            ",,,7,,,,,,,\r\n");
  // Without fields: 11310.
  try {
    cursor.ExportTable(file, ',', {}, "yyyy-mm-dd", "hh:mm:ss", '.', true);
    ADD_FAILURE() << "no error";
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ORVANE_EXPORTERROR);
    EXPECT_EQ(e.DetailText(), "No fields specified for export data");
  }
}

TEST_F(ImportExportTest, ExportThenImportRestoresEveryValueButBlobs) {
  struct TFormat {
    char Delimiter;
    char DecimalSeparator;
    const char* DateFormat;
  };
  // In the last three formats the delimiter is also the decimal separator, and in two of them part
  // of the date. With ',' throughout, 2.5 becomes 2,5 and the day 2024,04,24, and each must still
  // come back as one value.
  const std::vector<TFormat> formats = {
      {',', '.', "yyyy-mm-dd"}, {';', ',', "dd/mm/yyyy"}, {'\t', '.', "yyyy-mm-dd"},
      {',', ',', "yyyy,mm,dd"}, {';', ';', "dd;mm;yyyy"}, {'\t', '\t', "yyyy-mm-dd"}};
  int table = 0;
  for (const TFormat& format : formats) {
    SCOPED_TRACE(std::string("delimiter ") + format.Delimiter + ", separator " +
                 format.DecimalSeparator + ", dates " + format.DateFormat);
    // The counter moves twice per format, giving each source and each target its own table: Z0 and
    // Z1, then Z2 and Z3.
    TFilteredCursor& source = MakeTable("Z" + std::to_string(table++));
    std::vector<std::uint8_t> buffer(source.GetRecordSize(), 0);
    for (int variant = 0; variant < 2; ++variant) {
      source.InitRecord(buffer.data());
      FillRow(source, buffer.data(), variant);
      source.AppendRecord(buffer.data());
    }
    source.Resync();
    const std::string file = Folder + "round.txt";
    // No header is written, and the import below is told to expect none; a mismatch would lose a
    // row or read names as values.
    ASSERT_EQ(source.ExportTable(file, format.Delimiter, FieldsOf(source, kAllColumns),
                                 format.DateFormat, "hh:mm:ss", format.DecimalSeparator, false),
              2);
    TFilteredCursor& target = MakeTable("Z" + std::to_string(table++));
    ASSERT_EQ(target.ImportTable(file, format.Delimiter, FieldsOf(target, kAllColumns),
                                 format.DateFormat, "hh:mm:ss", format.DecimalSeparator, false),
              2);
    // Every field but the memo compares byte for byte.
    std::vector<std::uint8_t> a(source.GetRecordSize(), 0);
    std::vector<std::uint8_t> b(target.GetRecordSize(), 0);
    source.SetToBegin();
    target.Resync();
    target.SetToBegin();
    for (int row = 0; row < 2; ++row) {
      ASSERT_EQ(source.GetNextRecord(a.data()), 0);
      ASSERT_EQ(target.GetNextRecord(b.data()), 0);
      // Field 11, the memo, is left out because the export writes nothing for it.
      for (int field = 1; field <= 10; ++field) {
        const TFieldDescriptor& f = source.GetFieldDef(field);
        // Compares PhysicalSize plus one bytes from the field's Offset in both buffers. Floats and
        // timestamps are thus compared bit by bit, so a digit lost in the text form fails the
        // test.
        EXPECT_EQ(std::vector<std::uint8_t>(a.begin() + f.Offset, a.begin() + f.Offset + 1 + f.PhysicalSize),
                  std::vector<std::uint8_t>(b.begin() + f.Offset, b.begin() + f.Offset + 1 + f.PhysicalSize))
            << "row " << row << " " << f.Name;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::import_tests
