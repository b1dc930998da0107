// Test scaffolding for the engine, session and database components: a
// scratch folder, the process's engine component given back after each test
// (the next test starts from a fresh one), tables made in a database's folder
// and TTestTable, a database-bound dataset over one table; DocDBTest for
// table components.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/database_component.h"
#include "dbengine/sql/database_folders.h"
#include "dbengine/sql/db_dataset.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/sql/session_component.h"
#include "dbengine/sql/table_component.h"
#include "dbengine/sql/tests/dataset_fixture.h"
#include "dbengine/testing/scratch_folder.h"
#include "dbengine/tables/edit_cursor.h"
#include "dbengine/tables/open_table.h"

namespace orvane::component_tests {

using dataset_tests::Column;
using dataset_tests::IndexOn;
using dataset_tests::LayOut;
using dataset_tests::MessageOf;
using dataset_tests::PeopleFields;
using testing::CodeOf;

// A database-bound dataset over one table of its database, in the order of
// one index.
class TTestTable : public TORVANEDBDataSet {
 public:
  explicit TTestTable(TComponent* Owner = nullptr, std::string Table = "people")
      : TORVANEDBDataSet(Owner), TableName(std::move(Table)) {}
  ~TTestTable() override { CloseForDestroy(); }

  std::string TableName;
  int IndexNumber = 0;
  bool Exclusive = false;

 protected:
  std::unique_ptr<TEditCursor> CreateCursor() override {
    auto cursor = std::make_unique<TEditCursor>(Database()->DataDirectory());
    cursor->SetTableName(TableName);
    cursor->Exclusive = Exclusive;
    cursor->OpenCursor();
    cursor->SelectIndex(IndexNumber);
    return cursor;
  }
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Scratch.Valid());
    Folder = Scratch.Path();
    Engine = EngineComponent();
  }
  void TearDown() override { FinalizeEngineComponent(); }

 public:

  // A database component of the default session named Name on the scratch
  // folder (not connected).
  std::unique_ptr<TORVANEDatabase> NewDatabase(const std::string& Name = "Dane",
                                               TComponent* Owner = nullptr) {
    auto database = std::make_unique<TORVANEDatabase>(Owner);
    database->SetDatabaseName(Name);
    database->SetDirectory(Folder);
    return database;
  }

  // The database "DocDB" on the scratch folder, connected, with the people
  // table made in it.
  std::unique_ptr<TORVANEDatabase> PeopleDatabase() {
    auto database = NewDatabase("DocDB");
    database->Open();
    CreatePeople(*database);
    return database;
  }

  // Creates a table in the connected database's folder.
  static void CreateTable(TORVANEDatabase& Database, const std::string& Name,
                          const std::vector<TFieldDescriptor>& Fields,
                          const std::vector<TIndexDescriptor>& Indexes,
                          TTableHeaderSettings Settings = Defaults()) {
    TSharedTable table(Database.DataDirectory());
    table.SetTableName(Name);
    table.CreateFiles(Settings, Fields, Indexes, nullptr);
    table.Close({});
  }
  static TTableHeaderSettings Defaults() {
    TTableHeaderSettings settings;
    settings.LocaleID = 1045;
    settings.IndexPageSize = 4096;
    settings.BlobBlockSize = 512;
    return settings;
  }
  // The people table (dataset_fixture.h) with a unique index on Name.
  static void CreatePeople(TORVANEDatabase& Database, TTableHeaderSettings Settings = Defaults()) {
    const std::vector<TFieldDescriptor> fields = PeopleFields();
    CreateTable(Database, "people", fields,
                {IndexOn(fields, "", {1}, true), IndexOn(fields, "ByName", {2}, true, true)}, Settings);
  }

  // Appends people with these names (city "Opole").
  static void AppendPeople(TDataSet& Table, const std::vector<std::string>& Names) {
    for (const std::string& name : Names) {
      Table.Append();
      Table.FieldByName("Name").SetAsString(name);
      Table.FieldByName("City").SetAsString("Opole");
      Table.Post();
    }
  }
  // The values of one field, record by record.
  static std::vector<std::string> ValuesOf(TDataSet& Table, const std::string& Field) {
    std::vector<std::string> values;
    Table.First();
    while (!Table.Eof()) {
      values.push_back(Table.FieldByName(Field).AsString());
      Table.Next();
    }
    return values;
  }

  testing::TTempFolder Scratch;
  std::string Folder;  // without its trailing delimiter
  TORVANEEngine* Engine = nullptr;
};

// The database "DocDB" on the scratch folder, connected, and table
// components of it.
class DocDBTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    Database = NewDatabase("DocDB");
    Database->Open();
  }
  void TearDown() override {
    Database.reset();
    ComponentTest::TearDown();
  }

  static std::unique_ptr<TORVANETable> NewTable(const std::string& Name) {
    auto table = std::make_unique<TORVANETable>();
    table->SetDatabaseName("DocDB");
    table->SetTableName(Name);
    return table;
  }

  std::unique_ptr<TORVANEDatabase> Database;
};

}  // namespace orvane::component_tests
