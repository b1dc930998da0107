// What the data layer's tests share: the process's engine component for one
// test, the session "Session" and the database "DocDB" on a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datalayer/vl_database.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/testing/scratch_folder.h"

namespace vl::testing {

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Scratch.Valid());
    orvane::EngineComponent();
    Session = std::make_unique<TVlSession>();
    Session->SetSessionName("Session");
    Session->Open();
    Database = std::make_unique<TVlDatabase>();
    Database->SetSessionName("Session");
    Database->SetDatabaseName("DocDB");
    Database->SetDirectory(Scratch.Path());
  }
  void TearDown() override {
    Database.reset();
    Session.reset();
    orvane::FinalizeEngineComponent();
  }

  // A table component of DocDB.
  static std::unique_ptr<TVlTable> NewTable(const std::string& Name) {
    auto table = std::make_unique<TVlTable>();
    table->SetSessionName("Session");
    table->SetDatabaseName("DocDB");
    table->SetTableName(Name);
    return table;
  }

  orvane::testing::TTempFolder Scratch;
  std::unique_ptr<TVlSession> Session;
  std::unique_ptr<TVlDatabase> Database;
};

}  // namespace vl::testing
