// Fuzzes the two ways outside data enters a table: LoadFromStream (plain and
// identity layout) and ImportTable (with and without a header line), into a
// table of the in-memory database with a secondary index and a text index.
// Whatever the input, the load ends or raises one of the errors its contract
// lists, and afterwards every index holds exactly the table's records (the
// text index exactly their words), under unique RecordIDs, and the table's
// own verification finds nothing to mend.
//
// Input: byte 0 chooses the operation (0 plain stream, 1 identity stream,
// 2 import, 3 import with a header line; the delimiter is ',' or, with bit 2,
// ';'), the rest is the stream or the file.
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
#include "dbengine/testing/table_layout.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;

namespace {

// Inputs beyond this size are skipped: they add records, not paths.
constexpr std::size_t kMaxInput = 16384;

struct TFixture {
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TFilteredCursor> Cursor;
  std::string ImportFile;
};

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
