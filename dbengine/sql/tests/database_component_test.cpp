// The database component: names and folders, connecting, the refusals of a
// connected database, names unique in a session, transactions, and the
// session a database belongs to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using DatabaseComponentTest = ComponentTest;

// Shows that a backslash is stored as a slash and that a trailing delimiter is dropped unless it
// is the whole path: `\dane\docs\` is kept as `/dane/docs`, while `/` stays `/`.
TEST_F(DatabaseComponentTest, NamesAndFoldersTakeForwardDelimiters) {
  TORVANEDatabase database;
  struct TFolderCase {
    std::string Given;
    std::string Kept;
  };
  for (const TFolderCase& c : std::vector<TFolderCase>{{"/dane/docs/", "/dane/docs"},
                                                       {"\\dane\\docs\\", "/dane/docs"},
                                                       {"/", "/"},
                                                       {"dane", "dane"},
                                                       {"", ""}}) {
    database.SetDirectory(c.Given);
    // The given folder is streamed into the failure text, so a failing row of the table names
    // itself.
    EXPECT_EQ(database.Directory(), c.Kept) << c.Given;
  }
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("dane/docs"); }), "Database name 'dane/docs' is not valid");
  // The message quotes the name with a forward slash although a backslash was given, so delimiters
  // are converted before the name is checked.
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("dane\\docs"); }), "Database name 'dane/docs' is not valid");
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("./docs"); }), "Database name './docs' is not valid");
  database.SetDatabaseName("C:Dane");  // a drive means nothing here
  EXPECT_EQ(database.DatabaseName(), "C:Dane");
  EXPECT_EQ(database.EngineVersion(), "4.26 Build 3");
}

TEST_F(DatabaseComponentTest, ConnectingOpensTheFolderOrTheMemoryDatabase) {
  TORVANEDatabase nameless;
  EXPECT_EQ(MessageOf([&] { nameless.Open(); }), "Database name is missing");
  auto database = NewDatabase("DocDB");
  // An unknown session name is accepted by the setter; the lookup fails only when the database is
  // opened.
  database->SetSessionName("Brak");
  EXPECT_EQ(MessageOf([&] { database->Open(); }), "Session name 'Brak' is not valid");
  EXPECT_FALSE(database->Connected());

  // An empty session name stands for the default session, which the Open below also activates.
  database->SetSessionName("");
  std::vector<std::string> events;
  // All four handlers write to one vector, so the comparison checks their order as well as their
  // number. They hold a reference to it, which is why the database is closed before the vector
  // goes out of scope.
  database->BeforeConnect = [&](TCustomConnection&) { events.push_back("before connect"); };
  database->AfterConnect = [&](TCustomConnection&) { events.push_back("after connect"); };
  database->BeforeDisconnect = [&](TCustomConnection&) { events.push_back("before disconnect"); };
  database->AfterDisconnect = [&](TCustomConnection&) { events.push_back("after disconnect"); };
  database->Open();
  EXPECT_TRUE(DefaultSession()->Active());
  ASSERT_NE(database->DataDirectory(), nullptr);
  // The engine's directory reports its folder with a trailing slash, unlike the component's
  // Directory, which drops it.
  EXPECT_EQ(database->DataDirectory()->Folder(), Folder + "/");
  EXPECT_FALSE(database->DataDirectory()->IsInMemory());
  database->Open();  // already connected: nothing
  database->Close();
  EXPECT_EQ(events, (std::vector<std::string>{"before connect", "after connect", "before disconnect",
                                              "after disconnect"}));

  // "Memory" is the in-memory database whatever the folder says.
  auto memory = NewDatabase("MEMORY");
  memory->Open();
  EXPECT_TRUE(memory->DataDirectory()->IsInMemory());
  EXPECT_EQ(memory->DataDirectory()->Folder(), "");
  // No component has this name yet, so the session makes one. The delimiters are turned but kept,
  // and the name still selects the in-memory database, down to sharing one directory object with
  // the component above.
  TORVANEDatabase* made = DefaultSession()->OpenDatabase("\\Memory\\");
  EXPECT_EQ(made->DatabaseName(), "/Memory/");
  EXPECT_EQ(made->Directory(), "");
  EXPECT_EQ(made->DataDirectory(), memory->DataDirectory());
}

TEST_F(DatabaseComponentTest, AConnectedDatabaseKeepsItsSettings) {
  auto database = NewDatabase();
  database->Open();
  const std::string refused = "Cannot perform this operation on an open database";
  // The setters are wrapped as functions so that one loop can hold each of them to the same
  // message.
  const std::vector<std::function<void()>> changes = {
      [&] { database->SetDatabaseName("Inna"); }, [&] { database->SetDirectory("/tmp"); },
      [&] { database->SetKeepTablesOpen(true); }, [&] { database->SetSessionName("Inna"); },
      [&] { database->SetRemoteDatabase("zdalna"); }};
  for (const auto& change : changes) EXPECT_EQ(MessageOf(change), refused);
  // This passes only if the refused "/tmp" above left the old folder in place; otherwise the value
  // would count as a change and be refused too.
  database->SetDirectory(Folder);  // unchanged: allowed
  EXPECT_EQ(database->DatabaseName(), "Dane");
}

TEST_F(DatabaseComponentTest, ANameIsUniqueInItsSession) {
  auto first = NewDatabase("DocDB");
  auto second = NewDatabase("Druga");
  // Names are compared without regard to case, so "docdb" collides with "DocDB". The refused call
  // leaves the old name standing.
  EXPECT_EQ(MessageOf([&] { second->SetDatabaseName("docdb"); }), "Database name 'docdb' already exists");
  EXPECT_EQ(second->DatabaseName(), "Druga");
  // A database the session made and nobody uses gives way.
  TORVANEDatabase* made = DefaultSession()->OpenDatabase("Memory");
  // Closing gives up the use but leaves the component registered in the session, as the next check
  // confirms.
  DefaultSession()->CloseDatabase(made);
  ASSERT_EQ(DefaultSession()->FindDatabase("memory"), made);
  // Taking the name pushes out the session's own component, so the pointer to it is not used
  // again. The count of 2 below is "DocDB" and the renamed second database.
  second->SetDatabaseName("Memory");
  EXPECT_EQ(DefaultSession()->FindDatabase("MEMORY"), second.get());
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 2u);
  // Another session may use the same name.
  TORVANESession other;
  other.SetSessionName("Inna");
  auto third = std::make_unique<TORVANEDatabase>();
  // Without a session name the database belongs to the default session, where "DocDB" is taken.
  // The session therefore has to be set before the name, as the next two lines do.
  EXPECT_EQ(MessageOf([&] { third->SetDatabaseName("DocDB"); }), "Database name 'DocDB' already exists");
  third->SetSessionName("Inna");
  third->SetDatabaseName("DocDB");
  EXPECT_EQ(other.FindDatabase("DocDB"), third.get());
}

TEST_F(DatabaseComponentTest, TransactionsNeedAConnectedDatabaseAndRunOnItsFolder) {
  auto database = NewDatabase("DocDB");
  // Both calls test the connection first; once the database is open, the same Commit fails for
  // want of a transaction instead.
  EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), "Cannot perform this operation on a closed database");
  EXPECT_EQ(MessageOf([&] { database->Commit(true); }), "Cannot perform this operation on a closed database");
  database->Open();
  CreatePeople(*database);
  EXPECT_EQ(MessageOf([&] { database->Commit(true); }), "Database 'DocDB' has no active transaction");
  EXPECT_EQ(MessageOf([&] { database->Rollback(); }), "Database 'DocDB' has no active transaction");
  TTestTable table;
  table.SetDatabaseName("DocDB");
  table.Open();
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  EXPECT_EQ(MessageOf([&] { database->StartTransaction({"people"}); }),
            "Database 'DocDB' already has an active transaction");
  // The table is tied to the database only by its name, yet its append falls under the database's
  // transaction and goes away with the Rollback.
  AppendPeople(table, {"Anna"});
  database->Rollback();
  EXPECT_FALSE(database->InTransaction());
  // The table was open throughout, so it is refreshed before its records are checked against the
  // folder.
  table.Refresh();
  EXPECT_EQ(table.RecordCount(), 0);
  database->StartTransaction({"people"});
  AppendPeople(table, {"Bogdan"});
  database->Commit(true);
  table.Refresh();
  EXPECT_EQ(ValuesOf(table, "Name"), std::vector<std::string>{"Bogdan"});
}

TEST_F(DatabaseComponentTest, KeepConnectionFalseDisconnectsWhenTheLastUserLetsGo) {
  auto database = NewDatabase();
  // OpenDatabase returns the existing component and counts as a user of it. That use keeps the
  // connection alive when KeepConnection turns false, until CloseDatabase gives it up.
  EXPECT_EQ(DefaultSession()->OpenDatabase("Dane"), database.get());
  database->SetKeepConnection(false);
  EXPECT_TRUE(database->Connected());
  DefaultSession()->CloseDatabase(database.get());
  EXPECT_FALSE(database->Connected());
  // Without users the change itself disconnects.
  database->Open();
  // The property is already false here, so it is set to true first to make the following call a
  // real change.
  database->SetKeepConnection(true);
  database->SetKeepConnection(false);
  EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseComponentTest, ADatabaseWhoseSessionGoesFallsBackToTheDefaultSession) {
  auto session = std::make_unique<TORVANESession>();
  session->SetSessionName("Poczta");
  auto database = NewDatabase("Skrzynka");
  // The session is found although its name was registered as "Poczta".
  database->SetSessionName("poczta");
  EXPECT_EQ(database->Session(), session.get());
  database->Open();
  EXPECT_TRUE(session->Active());
  // Destroying the session closes the database and hands it to the default session with its
  // session name cleared. It can be opened again there without further setup, and its directory
  // then belongs to that session's engine session.
  session.reset();
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->Session(), DefaultSession());
  EXPECT_EQ(database->SessionName(), "");
  database->Open();
  EXPECT_EQ(database->DataDirectory()->Session(), DefaultSession()->EngineSession());
}

TEST_F(DatabaseComponentTest, LoadingStoresTheSettingsAndLoadedConnects) {
  TComponent module;
  // The database is created under the module so that the module's BeginLoading and EndLoading
  // reach it.
  auto* database = new TORVANEDatabase(&module);
  module.BeginLoading();
  database->SetDatabaseName("DocDB");
  database->SetDirectory(Folder);
  // During loading this only records the wish to connect; EndLoading carries it out once the name
  // and folder are both stored.
  database->SetConnected(true);
  EXPECT_FALSE(database->Connected());
  module.EndLoading();
  EXPECT_TRUE(database->Connected());
}

}  // namespace
}  // namespace orvane::component_tests
