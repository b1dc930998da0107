// A random database (random_database.h) made as engine tables of locale 0 in
// a database folder: the fields and indexes of the model, the rows appended
// through a table cursor in one transaction.  TEngineDatabase is an engine
// with buffers of a given size, one session and one database folder in a
// scratch folder of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/sessions.h"
#include "dbengine/sql/tests/random_database.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"
#include "dbengine/testing/scratch_folder.h"
#include "dbengine/testing/table_layout.h"

namespace orvane::select_tests {

inline std::vector<TFieldDescriptor> FieldsOf(const TTableModel& Table) {
  std::vector<TFieldDescriptor> fields;
  for (const TColumnModel& column : Table.Columns) {
    switch (column.Kind) {
      case TColumnKind::Integer:
        fields.push_back(testing::Field(column.Name, dtInteger));
        break;
      case TColumnKind::Float:
        fields.push_back(testing::Field(column.Name, dtFloat));
        break;
      case TColumnKind::Text:
        fields.push_back(testing::Field(column.Name, dtString, column.Size));
        break;
    }
  }
  return testing::LayOut(fields);
}

// The primary index on "id" and one index per indexed column.
inline std::vector<TIndexDescriptor> IndexesOf(const TTableModel& Table, const std::vector<TFieldDescriptor>& Fields) {
  std::vector<TIndexDescriptor> indexes{testing::MakeIndex(Fields, "", {{1}}, true)};
  for (std::size_t c = 1; c < Table.Columns.size(); ++c) {
    if (!Table.Columns[c].Indexed) continue;
    indexes.push_back(
        testing::MakeIndex(Fields, "By_" + Table.Columns[c].Name, {{static_cast<std::int16_t>(c + 1)}}, false));
  }
  return indexes;
}

inline void CreateEngineTables(TDataDirectory* Directory, const TDatabaseModel& Database) {
  for (const TTableModel& table : Database.Tables) {
    const std::vector<TFieldDescriptor> fields = FieldsOf(table);
    TTableHeaderSettings settings;
    settings.LocaleID = 0;
    settings.IndexPageSize = 4096;
    settings.BlobBlockSize = 512;
    {
      TSharedTable shared(Directory);
      shared.SetTableName(table.Name);
      shared.CreateFiles(settings, fields, IndexesOf(table, fields), nullptr);
      shared.Close({});
    }
    TEditCursor cursor(Directory);
    cursor.SetTableName(table.Name);
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    Directory->StartTransaction({});
    for (const std::vector<TCell>& row : table.Rows) {
      std::fill(record.begin(), record.end(), 0);
      for (std::size_t c = 0; c < row.size(); ++c) {
        const int field = static_cast<int>(c + 1);
        const TCell& cell = row[c];
        if (cell.Null) {
          cursor.PutField(field, record.data(), false, true, nullptr);
          continue;
        }
        switch (table.Columns[c].Kind) {
          case TColumnKind::Integer:
            cursor.PutField(field, record.data(), false, true, &cell.Int);
            break;
          case TColumnKind::Float:
            cursor.PutField(field, record.data(), false, true, &cell.Float);
            break;
          case TColumnKind::Text:
            cursor.PutField(field, record.data(), false, true, cell.Text.c_str());
            break;
        }
      }
      cursor.AppendRecord(record.data());
    }
    Directory->Commit({.ForceFlush = false, .EndTransaction = true});
    cursor.CloseCursor(false);
  }
}

class TEngineDatabase {
 public:
  // BufferBytes for the data buffers and as much again for the index buffers;
  // KeepTablesOpen: a table and its buffers stay open when its last cursor
  // closes, as long as the folder is open.  The folder is a scratch folder
  // of its own.
  explicit TEngineDatabase(std::int32_t BufferBytes, bool KeepTablesOpen = false)
      : Scratch_(std::make_unique<testing::TTempFolder>()) {
    Start(Scratch_->Folder(), BufferBytes, BufferBytes, KeepTablesOpen);
  }
  // The database folder Folder, which stays, with DataBytes of data and
  // IndexBytes of index buffers per table.
  TEngineDatabase(const std::string& Folder, std::int32_t DataBytes, std::int32_t IndexBytes, bool KeepTablesOpen) {
    Start(Folder, DataBytes, IndexBytes, KeepTablesOpen);
  }
  ~TEngineDatabase() {
    Session_.reset();
    SetDataEngine(nullptr);
    Engine_.Stop();
  }
  TEngineDatabase(const TEngineDatabase&) = delete;
  TEngineDatabase& operator=(const TEngineDatabase&) = delete;

  TDataDirectory* Directory() const { return Directory_; }

 private:
  void Start(const std::string& Folder, std::int32_t DataBytes, std::int32_t IndexBytes, bool KeepTablesOpen) {
    Engine_.LoadLocales();
    Engine_.MaxTableDataBufferSize = DataBytes;
    Engine_.MaxTableIndexBufferSize = IndexBytes;
    Engine_.MaxTableDataBufferCount = 1 << 20;
    Engine_.MaxTableIndexBufferCount = 1 << 20;
    Engine_.Start();
    SetDataEngine(&Engine_);
    Session_ = std::make_unique<TEngineSession>(&Engine_);
    Directory_ = Session_->OpenDirectory("Dane", Folder, KeepTablesOpen, false);
  }

  std::unique_ptr<testing::TTempFolder> Scratch_;
  TDataEngine Engine_;
  std::unique_ptr<TEngineSession> Session_;
  TDataDirectory* Directory_ = nullptr;
};

}  // namespace orvane::select_tests
