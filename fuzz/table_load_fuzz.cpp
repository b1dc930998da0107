// Fuzzes the ways outside data enters a table: LoadFromStream (plain and
// identity layout) and ImportTable (with and without a header line), into a
// table of the in-memory database with a secondary index and a text index,
// and a table whose data file arrives damaged.  Whatever the input, the load
// ends or raises one of the errors its contract lists, and afterwards every
// index holds exactly the table's records (the text index exactly their
// words), under unique RecordIDs, and the table's own verification finds
// nothing to mend.  The damaged table is refused when it opens, or its
// records are read, changed and appended to, each step ending or raising an
// engine error.
//
// Input: byte 0 chooses the operation (0 plain stream, 1 identity stream,
// 2 import, 3 import with a header line; the delimiter is ',' or, with bit 2,
// ';'), the rest is the stream or the file.  With bit 3 of byte 0 the rest is
// a list of 3-byte edits of the damaged table's data file instead: an offset
// (bytes 0-1, modulo the file's size) and the byte to put there.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/filtered_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/tables/table_maintenance.h"
#include "dbengine/tables/tests/text_index_entries.h"
#include "dbengine/testing/memory_file_bytes.h"
#include "dbengine/testing/table_layout.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;

namespace {

// Inputs beyond this size are skipped: they add records, not paths.
constexpr std::size_t kMaxInput = 16384;

using TBytes = std::vector<std::uint8_t>;
constexpr const char* kDamaged = "Uszkodzona";
const char* const kExtensions[3] = {".dat", ".idx", ".blb"};

struct TFixture {
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TFilteredCursor> Cursor;
  std::string ImportFile;
  // The files of the table that the damage mode damages, as made.
  TBytes Pristine[3];
};



std::unique_ptr<TFilteredCursor> DamagedTableCursor(TDataDirectory* Directory) {
  auto cursor = std::make_unique<TFilteredCursor>(Directory);
  cursor->SetTableName(kDamaged);
  cursor->Exclusive = true;
  return cursor;
}

// A record of the damaged table with values made from N, a memo among them.
void FillDamagedRecord(TFilteredCursor& Cursor, std::uint8_t* Record, std::int32_t N) {
  const std::string name = "nazwa " + std::to_string(N);
  const double amount = N * 1.5;
  const std::int32_t day = 730000 + N;
  const std::int16_t small = static_cast<std::int16_t>(N);
  Cursor.PutField(2, Record, false, true, name.c_str());
  Cursor.PutField(3, Record, false, true, &amount);
  Cursor.PutField(4, Record, false, true, &day);
  Cursor.PutField(6, Record, false, true, &small);
  const std::string memo(static_cast<std::size_t>(30 * N), 'm');
  Cursor.OpenBlob(5, Record, kBlobModeWrite, false, false);
  Cursor.PutBlob(5, Record, 0, memo.data(), static_cast<std::uint32_t>(memo.size()), false);
}

void AppendDamagedRecord(TFilteredCursor& Cursor, std::int32_t N) {
  std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
  Cursor.InitRecord(record.data());
  FillDamagedRecord(Cursor, record.data(), N);
  Cursor.AppendRecord(record.data(), {.Reposition = true});
}

// The table the damage mode damages, made once: a few records with memos, a
// unique and a non-unique index.
void MakeDamagedTable(TFixture& Made) {
  using testing::Field;
  const std::vector<TFieldDescriptor> fields =
      testing::LayOut({Field("ID", dtInteger, 0, stAutoInc), Field("Name", dtString, 20), Field("Amount", dtFloat),
                       Field("Day", dtDate), Field("Memo", dtBlob, 0, stMemo), Field("Small", dtSmallInt)});
  TTableHeaderSettings settings;
  settings.IndexPageSize = 1024;
  settings.BlobBlockSize = 64;
  {
    TSharedTable table(Made.Directory);
    table.SetTableName(kDamaged);
    table.CreateFiles(settings, fields,
                      {testing::MakeIndex(fields, "", {{1}}, true), testing::MakeIndex(fields, "ByName", {{2}}, false)},
                      nullptr);
    table.Close({});
  }
  const std::unique_ptr<TFilteredCursor> cursor = DamagedTableCursor(Made.Directory);
  cursor->OpenCursor();
  for (std::int32_t n = 1; n <= 4; ++n) AppendDamagedRecord(*cursor, n);
  cursor->CloseCursor(false);
  for (int f = 0; f < 3; ++f) Made.Pristine[f] = testing::MemoryFileBytes(fuzzing::Engine(), std::string(kDamaged) + kExtensions[f]);
}

// Opens the damaged table, reads every field of every record, changes each
// record and appends one; an engine error ends the run.
void UseDamagedTable(TFixture& Fixture, std::span<const std::uint8_t> Edits) {
  TBytes data = Fixture.Pristine[0];
  for (std::size_t at = 0; at + 3 <= Edits.size(); at += 3) {
    data[(Edits[at] | (Edits[at + 1] << 8u)) % data.size()] = Edits[at + 2];
  }
  testing::PutMemoryFileBytes(fuzzing::Engine(), std::string(kDamaged) + kExtensions[0], data);
  for (int f = 1; f < 3; ++f) testing::PutMemoryFileBytes(fuzzing::Engine(), std::string(kDamaged) + kExtensions[f], Fixture.Pristine[f]);
  const std::unique_ptr<TFilteredCursor> opened = DamagedTableCursor(Fixture.Directory);
  TFilteredCursor& cursor = *opened;
  try {
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    // Room for any value a field of the table may give.
    std::vector<std::uint8_t> value(2 * kMaxValueSize, 0);
    cursor.SetToBegin();
    // A change may move a record ahead of the scan (where a damaged key
    // definition orders by a changed field): a few rounds at most.
    std::int32_t n = 0;
    while (n < 16 && cursor.GetNextRecord(record.data()) == 0) {
      for (int field = 1; field <= cursor.GetFieldCount(); ++field) {
        bool isNull = false;
        cursor.GetField(field, record.data(), isNull, value.data());
      }
      if (cursor.StartEdit(record.data()) != 0) break;
      FillDamagedRecord(cursor, record.data(), 10 + ++n);
      cursor.ModifyRecord(record.data());
    }
    AppendDamagedRecord(cursor, 20);
    cursor.CloseCursor(false);
  } catch (const EORVANEEngineError&) {
  }
}

TFixture& Fixture() {
  static TFixture* fixture = [] {
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    auto* session = new TEngineSession(&engine);
    auto* made = new TFixture;
    TDataDirectory* directory = session->OpenDirectory("Memory", "", false, false);
    using testing::Field;
    const std::vector<TFieldDescriptor> fields =
        testing::LayOut({Field("ID", dtInteger), Field("Name", dtString, 20),
                         Field("Amount", dtFloat), Field("Day", dtDate),
                         Field("Memo", dtBlob, 0, stMemo)});
    TIndexDescriptor text = TextIndexDefinition();
    text.FieldCount = 2;
    text.FieldNumbers[0] = 2;
    text.FieldNumbers[1] = 5;
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 512;
    {
      TSharedTable table(directory);
      table.SetTableName("Wczytane");
      table.CreateFiles(settings, fields,
                        {DefaultPrimaryIndex(), testing::MakeIndex(fields, "ByID", {{1}}, false)},
                        &text);
      table.Close({});
    }
    made->Directory = directory;
    made->Cursor = std::make_unique<TFilteredCursor>(directory);
    made->Cursor->SetTableName("Wczytane");
    made->Cursor->Exclusive = true;
    made->Cursor->OpenCursor();
    MakeDamagedTable(*made);
    char name[] = "/tmp/orvane-import-fuzz-XXXXXX";
    const int handle = mkstemp(name);
    Check(handle >= 0);
    close(handle);
    made->ImportFile = name;
    return made;
  }();
  return *fixture;
}

// The records in the order of index Number.
std::int64_t CountInIndex(TFilteredCursor& Cursor, int Number, std::set<std::int32_t>* RecordIDs) {
  Cursor.SetCurrentIndex(Number);
  Cursor.Resync();
  std::vector<std::uint8_t> buffer(Cursor.GetRecordSize(), 0);
  std::int64_t count = 0;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(buffer.data()) == 0) {
    ++count;
    if (RecordIDs != nullptr) Check(RecordIDs->insert(TTableCursor::GetRecordID(buffer.data())).second);
  }
  return count;
}

// Closes the loaded table, runs its verification (which must pass) and opens
// it again.
void CheckVerifies(TFixture& Fixture) {
  Fixture.Cursor->CloseCursor(false);
  TEditCursor verifier(Fixture.Directory);
  verifier.SetTableName("Wczytane");
  verifier.Exclusive = true;
  std::string log;
  verifier.OnLog = [&](std::string_view Line) { log.append(Line).push_back('\n'); };
  if (!verifier.RepairTable(true, false, false)) {
    std::fprintf(stderr, "verification after a load failed:\n%s", log.c_str());
    std::abort();
  }
  Fixture.Cursor->OpenCursor();
}

bool Listed(std::uint16_t Code, bool Import) {
  switch (Code) {
    case ORVANE_OUTOFRANGE:  // a name that is no field
    case ORVANE_KEYVIOL:     // a RecordID of an identity stream given twice
    case ORVANE_TABLEFULL:   // no RecordID left for an append
      return true;
    case ORVANE_IMPORTERROR:
      return Import;
    case ORVANE_LOADSTREAMERROR:
      return !Import;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1 || Size > kMaxInput) return 0;
  TFixture& fixture = Fixture();
  if ((Data[0] & 8) != 0) {
    UseDamagedTable(fixture, std::span(Data + 1, Size - 1));
    return 0;
  }
  TFilteredCursor& cursor = *fixture.Cursor;
  const int operation = Data[0] & 3;
  const bool import = operation >= 2;
  const std::span<const std::uint8_t> rest(Data + 1, Size - 1);
  try {
    if (import) {
      std::ofstream(fixture.ImportFile, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
      std::vector<const TFieldDescriptor*> columns;
      if (operation == 2) {
        for (const char* name : {"ID", "Name", "Amount", "Day", "Memo"}) {
          columns.push_back(&cursor.FindFieldDef(name));
        }
      }
      cursor.ImportTable(fixture.ImportFile, (Data[0] & 4) != 0 ? ';' : ',', columns, "yyyy-mm-dd",
                         "hh:mm:ss", '.', operation == 3);
    } else {
      cursor.LoadFromStream(rest, operation);
    }
  } catch (const EORVANEEngineError& e) {
    Check(Listed(e.ErrorCode(), import));
  }
  Check(cursor.OpenBlobCount() == 0);
  std::set<std::int32_t> recordIDs;
  const std::int64_t records = CountInIndex(cursor, 0, &recordIDs);
  Check(CountInIndex(cursor, 1, nullptr) == records);
  Check(text_index_tests::TextIndexEntries(cursor) == text_index_tests::RebuiltTextEntries(cursor));
  CheckVerifies(fixture);
  // Empty the table for the next input, as a copy is emptied before an
  // identity stream refreshes it (deleted slots would keep their RecordIDs).
  EmptyTable(cursor);
  return 0;
}
