// Fuzzes statement execution.  SELECT: statements of the grammar of the
// SELECT differential test (joins of every kind, WHERE trees, IN lists and
// sub-selects, live and canned results) over one fixed database of small
// tables (at most 12 rows); the result cursor reads back within the size the
// grammar allows.  Data changes and definitions: a few INSERT, UPDATE,
// DELETE, definition and maintenance statements, generated or read as raw
// text, run on a fresh copy of such a database in a sandbox folder of their
// own; afterwards every table still reads.  Every statement runs to the end
// or raises an engine error, and LeakSanitizer finds nothing left.
//
// The sandbox is the harness's, not the engine's: a statement that names a
// file or a folder outside the run's own folder (EXPORT and IMPORT files,
// tables given by path, another database) is refused before it is prepared.
//
// Input: the first byte chooses: below 128 a SELECT, below 192 a generated
// sequence, else the rest of the input is the text of one statement.  Then
// the grammar's choices, one byte each; zeros once they run out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/engine_error.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/tests/engine_mirror.h"
#include "dbengine/sql/tests/engine_rows.h"
#include "dbengine/sql/tests/random_data_change.h"
#include "dbengine/sql/tests/random_select.h"
#include "dbengine/testing/scratch_folder.h"
#include "fuzz/fuzz_support.h"

using namespace orvane;
using namespace orvane::select_tests;
using orvane::fuzzing::Check;

namespace {

// Grammar choices from the input's bytes; zeros once they run out.
class TByteChoices : public TChoices {
 public:
  TByteChoices(const std::uint8_t* Data, std::size_t Size) : Data_(Data), Size_(Size) {}
  std::uint32_t Next(std::uint32_t Bound) override {
    if (Bound <= 1 || At_ >= Size_) return 0;
    // Two bytes for bounds beyond one byte's reach.
    std::uint32_t value = Data_[At_++];
    if (Bound > 256 && At_ < Size_) value = value << 8 | Data_[At_++];
    return value % Bound;
  }

 private:
  const std::uint8_t* Data_;
  std::size_t Size_;
  std::size_t At_ = 0;
};

struct TFixture {
  testing::TTempFolder Folder;
  TDatabaseModel Database;
  std::unique_ptr<TEngineSession> Session;
  TDataDirectory* Directory = nullptr;
};

TFixture& Fixture() {
  static TFixture* fixture = [] {
    auto* made = new TFixture;
    TDataEngine& engine = fuzzing::Engine();
    engine.LoadLocales();
    made->Session = std::make_unique<TEngineSession>(&engine);
    made->Directory = made->Session->OpenDirectory("Dane", made->Folder.Folder(), false, false);
    TRandomChoices choices(2912);
    made->Database = RandomDatabase(choices, 12);
    CreateEngineTables(made->Directory, made->Database);
    return made;
  }();
  return *fixture;
}

// ---- data changes and definitions in a sandbox ---------------------------------------------

// True when Path (either delimiter) lies inside Folder, with no ".." step.
bool InsideFolder(std::string Path, const std::string& Folder) {
  std::replace(Path.begin(), Path.end(), '\\', '/');
  if (Path.rfind(Folder + "/", 0) != 0) return false;
  return Path.find("/../") == std::string::npos && !Path.ends_with("/..");
}

// A statement keeps to the sandbox when every file, folder and table path it
// names lies inside it; plain table names and the in-memory database do.
bool KeepsToSandbox(const TDataQuery& Query, const std::string& Folder) {
  for (const auto& table : Query.SourceTables) {
    if (!table->DatabaseName.empty() && table->DatabaseName != "Memory" && table->DatabaseName + "/" != Folder + "/" &&
        !InsideFolder(table->DatabaseName, Folder)) {
      return false;
    }
  }
  for (const std::string* name : {&Query.TableName, &Query.NewTableName}) {
    if (name->find_first_of("/\\") != std::string::npos && !InsideFolder(*name, Folder)) return false;
  }
  if ((Query.Kind == qkExportTable || Query.Kind == qkImportTable) && !InsideFolder(Query.FileName, Folder)) {
    return false;
  }
  for (const auto& sub : Query.SubQueries) {
    if (!KeepsToSandbox(*sub, Folder)) return false;
  }
  for (const auto& member : Query.SetQueries) {
    if (!KeepsToSandbox(*member, Folder)) return false;
  }
  return true;
}

// LASTAUTOINC and IDENT_CURRENT name their tables in texts that only
// preparation reads: with a delimiter anywhere in the statement they might
// name a folder outside.
bool NamesAutoIncTablesByPath(const std::string& Sql) {
  std::string upper = Sql;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  const bool calls = upper.find("LASTAUTOINC") != std::string::npos || upper.find("IDENT_CURRENT") != std::string::npos;
  return calls && Sql.find_first_of("/\\") != std::string::npos;
}

// Runs Sql when it keeps to the sandbox; engine errors end it cleanly.
void RunInSandbox(TDataDirectory* Directory, const std::string& Folder, const std::string& Sql) {
  if (NamesAutoIncTablesByPath(Sql)) return;
  try {
    TQueryStatement probe(Directory);
    probe.Parse(Sql);
    if (!KeepsToSandbox(probe.Query(), Folder)) return;
    TQueryStatement statement(Directory);
    statement.Prepare(Sql);
    TFilteredCursor* result = nullptr;
    statement.Execute(result);
    if (result != nullptr) ForEachResultRow(*result, [](const std::vector<TResultValue>&) {});
  } catch (const EORVANEEngineError&) {
  }
}

// Definition and maintenance statements over the tables of Database and the
// new table "n".
std::string DefinitionStatement(TChoices& Choices, const TDatabaseModel& Database, const std::string& Folder) {
  const auto pick = [&](std::size_t Count) { return Choices.Next(static_cast<std::uint32_t>(Count)); };
  const TTableModel& table = Database.Tables[pick(Database.Tables.size())];
  const std::string name = Choices.Chance(80) ? table.Name : std::string("n");
  const std::string column = table.Columns[pick(table.Columns.size())].Name;
  const std::string file = "\"" + Folder + "/export.txt\"";
  switch (pick(14)) {
    case 0: return "CREATE TABLE IF NOT EXISTS n (a INTEGER, b VARCHAR(8), c FLOAT, PRIMARY KEY (a))";
    case 1: return "ALTER TABLE " + name + " ADD IF NOT EXISTS x INTEGER DEFAULT 3";
    case 2: return "ALTER TABLE " + name + " DROP IF EXISTS " + column;
    case 3: return "ALTER TABLE " + name + " REDEFINE IF EXISTS " + column + " VARCHAR(4)";
    case 4: return "CREATE " + std::string(Choices.Chance(50) ? "UNIQUE " : "") + "INDEX IF NOT EXISTS ix ON " + name +
                   " (" + column + (Choices.Chance(50) ? " DESC" : "") + ")";
    case 5: return "DROP INDEX IF EXISTS " + name + "." + (Choices.Chance(50) ? "ix" : "PRIMARY");
    case 6: return "EMPTY TABLE IF EXISTS " + name;
    case 7: return "OPTIMIZE TABLE IF EXISTS " + name;
    case 8: return "EXPORT TABLE " + name + " TO " + file + (Choices.Chance(50) ? " WITH HEADERS" : "");
    case 9: return "IMPORT TABLE " + name + " FROM " + file + (Choices.Chance(50) ? " WITH HEADERS" : "");
    case 10: return "VERIFY TABLE IF EXISTS " + name;
    case 11: return "REPAIR TABLE IF EXISTS " + name;
    case 12: return "RENAME TABLE IF EXISTS " + name + " TO " + (name == "n" ? table.Name : std::string("n"));
    default: return "DROP TABLE IF EXISTS " + name;
  }
}

void RunSandbox(TChoices& Choices, const std::string* RawText) {
  testing::TTempFolder folder;
  Check(folder.Valid());
  TEngineSession session(&fuzzing::Engine());
  TDataDirectory* directory = session.OpenDirectory("Piaskownica", folder.Folder(), false, false);
  TRandomChoices seeded(2912);
  const TDatabaseModel database = RandomDatabase(seeded, 12);
  CreateEngineTables(directory, database);
  if (RawText != nullptr) {
    RunInSandbox(directory, folder.Path(), *RawText);
  } else {
    TSelectGenerator conditions(Choices, database, {.MaxJoinProduct = 300, .MaxSubSelectDepth = 2});
    TDataChangeGenerator changes(Choices, database, conditions);
    const std::uint32_t count = 1 + Choices.Next(6);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string table;
      const std::string sql =
          Choices.Chance(60) ? changes.Next(table) : DefinitionStatement(Choices, database, folder.Path());
      RunInSandbox(directory, folder.Path(), sql);
    }
  }
  // Whatever ran, every table that is left reads to its end.
  for (const TTableModel& table : database.Tables) RunInSandbox(directory, folder.Path(), "SELECT * FROM " + table.Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  TByteChoices choices(data + 1, size - 1);
  if (mode >= 192) {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    RunSandbox(choices, &text);
    return 0;
  }
  if (mode >= 128) {
    RunSandbox(choices, nullptr);
    return 0;
  }
  TFixture& fixture = Fixture();
  TSelectGenerator generator(choices, fixture.Database, {.MaxJoinProduct = 300, .MaxSubSelectDepth = 2});
  const TGeneratedSelect select = generator.Next();
  std::size_t rows = 0;
  try {
    RunSelect(fixture.Directory, select.Sql, select.RequestLive, [&](const std::vector<TResultValue>& Values) {
      Check(!Values.empty());
      ++rows;
    });
  } catch (const EORVANEEngineError&) {
    // Refused or failed cleanly: the handle and its result are gone.
  }
  Check(rows <= 300);
  return 0;
}
