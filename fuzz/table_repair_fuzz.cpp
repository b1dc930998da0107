// Fuzzes table verification and repair over a small table with BLOBs and a
// text index whose three files carry the input's damage.  Every input must
// end in a result or an engine error, never a crash, a hang or an unbounded
// allocation; verification must change no byte, and after a repair that
// completed (and found nothing it could not mend) a verification finds
// nothing.
//
// Input: a list of 4-byte edits, each a file (byte 0 modulo 3: data, index,
// BLOB), an offset (bytes 1-2, modulo the file's size) and the byte to put
// there (byte 3).  The table lives in the in-memory database.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/field_types.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/core/key_bytes.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/memory_file_bytes.h"
#include "dbengine/testing/table_layout.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using orvane::fuzzing::Check;

namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr const char* kTable = "Osoby";
const char* const kExtensions[3] = {".dat", ".idx", ".blb"};

struct TWorld {
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Memory = nullptr;
  TBytes Pristine[3];
};



std::unique_ptr<TEditCursor> NewCursor(TWorld& World) {
  auto cursor = std::make_unique<TEditCursor>(World.Memory);
  cursor->SetTableName(kTable);
  cursor->Exclusive = true;
  return cursor;
}

void Append(TEditCursor& Cursor, std::int32_t Val, const char* Name, const std::string& Memo) {
  std::vector<std::uint8_t> buffer(Cursor.GetRecordSize(), 0);
  Cursor.PutField(1, buffer.data(), false, true, nullptr);
  Cursor.PutField(2, buffer.data(), false, true, &Val);
  Cursor.PutField(3, buffer.data(), false, true, Name);
  if (!Memo.empty()) {
    Cursor.OpenBlob(4, buffer.data(), kBlobModeWrite, false, false);
    Cursor.PutBlob(4, buffer.data(), 0, Memo.data(), static_cast<std::uint32_t>(Memo.size()), false);
  }
  Cursor.AppendRecord(buffer.data(), {.Reposition = true});
}

// The table, made once through the engine: records with memos over several
// blocks, two deleted ones, a unique and a non-unique index.
TWorld& World() {
  static TWorld* world = [] {
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    auto* made = new TWorld;
    made->Session = std::make_unique<TEngineSession>(&engine);
    made->Memory = made->Session->OpenDirectory("Memory", "", false, false);
    using testing::Field;
    const std::vector<TFieldDescriptor> fields = testing::LayOut(
        {Field("ID", dtInteger, 0, stAutoInc), Field("Val", dtInteger), Field("Name", dtString, 16),
         Field("Memo", dtBlob, 0, stMemo)});
    TIndexDescriptor text = TextIndexDefinition();
    text.FieldNumbers[0] = 4;
    text.FieldCount = 1;
    TTableHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.BlobBlockSize = 64;
    {
      TSharedTable table(made->Memory);
      table.SetTableName(kTable);
      table.CreateFiles(settings, fields,
                        {testing::MakeIndex(fields, "", {{1}}, true), testing::MakeIndex(fields, "ByName", {{3}}, true),
                         testing::MakeIndex(fields, "ByVal", {{2}}, false)},
                        &text);
      table.Close({});
    }
    {
      auto cursor = NewCursor(*made);
      cursor->OpenCursor();
      const char* names[] = {"Anna", "Beata", "Celina", "Dorota", "Ewa", "Franek"};
      for (int i = 0; i < 6; ++i) Append(*cursor, 10 * (i % 4), names[i], std::string(40 * i, 'a' + i) + " oraz kot");
      std::vector<std::uint8_t> buffer(cursor->GetRecordSize(), 0);
      for (const int skip : {2, 3}) {
        cursor->SetToBegin();
        for (int i = 0; i <= skip; ++i) cursor->GetNextRecord(buffer.data());
        cursor->DeleteRecord(buffer.data(), true);
      }
      cursor->CloseCursor(false);
    }
    for (int f = 0; f < 3; ++f) made->Pristine[f] = testing::MemoryFileBytes(engine, std::string(kTable) + kExtensions[f]);
    return made;
  }();
  return *world;
}

struct TOutcome {
  bool Completed = false;
  bool Result = false;
  bool Unmendable = false;
};

TOutcome Run(TWorld& W, bool VerifyOnly) {
  auto cursor = NewCursor(W);
  TOutcome outcome;
  cursor->OnLog = [&](std::string_view Line) {
    if (Line.find("cannot be fixed") != std::string_view::npos) outcome.Unmendable = true;
  };
  try {
    outcome.Result = cursor->RepairTable(VerifyOnly, false, false);
    outcome.Completed = true;
  } catch (const EORVANEEngineError&) {
  }
  Check(!cursor->IsOpen());
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TWorld& world = World();
  TDataEngine& engine = fuzzing::Engine();
  TBytes files[3] = {world.Pristine[0], world.Pristine[1], world.Pristine[2]};
  for (std::size_t at = 0; at + 4 <= Size; at += 4) {
    TBytes& file = files[Data[at] % 3];
    const std::size_t offset = (Data[at + 1] | (Data[at + 2] << 8u)) % file.size();
    file[offset] = Data[at + 3];
  }
  for (int f = 0; f < 3; ++f) testing::PutMemoryFileBytes(engine, std::string(kTable) + kExtensions[f], files[f]);

  Run(world, true);
  for (int f = 0; f < 3; ++f) Check(testing::MemoryFileBytes(engine, std::string(kTable) + kExtensions[f]) == files[f]);
  const TOutcome repaired = Run(world, false);
  if (repaired.Completed && !repaired.Unmendable) {
    const TOutcome verified = Run(world, true);
    Check(verified.Completed && verified.Result);
  }
  return 0;
}
