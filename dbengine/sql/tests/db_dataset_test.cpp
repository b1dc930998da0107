// The database-bound dataset: the reasons that hold its database, a database
// component read before its session existed, a database that disconnects
// under its datasets, the name rules, and eight threads writing through their
// own auto-named sessions.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

// Checks how a dataset takes hold of its database and lets it go. Each dataset keeps a set of
// numbered reasons: the first one finds and connects the database, and dropping the last one
// releases it. The fixture turns KeepConnection off, so Connected() shows directly whether some
// dataset still holds the database, and two event counters show how often it came and went. Later
// tests cover name changes, a late session, a database closed or freed under its datasets, and
// parallel sessions on one folder.
class DBDataSetTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    Database = PeopleDatabase();
    Database->SetKeepConnection(false);
    ASSERT_FALSE(Database->Connected());
    // Attached once the database is known to be disconnected, so the counters start at zero and
    // count only what the test itself causes.
    Database->AfterConnect = [this](TCustomConnection&) { ++Connects; };
    Database->AfterDisconnect = [this](TCustomConnection&) { ++Disconnects; };
  }
  void TearDown() override {
    // The database goes before the base fixture is torn down; after a test that already freed it,
    // this does nothing.
    Database.reset();
    ComponentTest::TearDown();
  }

  std::unique_ptr<TTestTable> NewTable() {
    auto table = std::make_unique<TTestTable>();
    table->SetDatabaseName("DocDB");
    return table;
  }

  std::unique_ptr<TORVANEDatabase> Database;
  int Connects = 0;
  int Disconnects = 0;
};

TEST_F(DBDataSetTest, EachReasonConnectsTheDatabaseAndTheLastOneReleasesIt) {
  auto table = NewTable();
  for (const int reason : {kReasonCursor, kReasonTableOperation, kReasonFieldDefs, kReasonIndexDefs}) {
    SCOPED_TRACE(reason);
    // The result is the state before the call: false when the reason is newly taken, true when it
    // was already held. Clearing follows the same rule below.
    EXPECT_FALSE(table->SetDatabaseFlag(reason, true));
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(table->Database(), Database.get());
    EXPECT_EQ(Database->UserCount(), 1);
    EXPECT_EQ(Database->DataSetCount(), 1u);
    // The reasons form a bit mask in which reason r is the bit 1 << r.
    EXPECT_EQ(table->DatabaseReasons(), 1u << reason);
    EXPECT_TRUE(table->SetDatabaseFlag(reason, true));  // already held: nothing more
    EXPECT_EQ(Database->UserCount(), 1);
    EXPECT_TRUE(table->SetDatabaseFlag(reason, false));
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(Database->DataSetCount(), 0u);
    EXPECT_FALSE(table->SetDatabaseFlag(reason, false));
  }
  // One connection and one release for each of the four reasons; the repeated calls added none.
  EXPECT_EQ(Connects, 4);
  EXPECT_EQ(Disconnects, 4);
  // Two reasons: the database goes with the second one.
  table->SetDatabaseFlag(kReasonTableOperation, true);
  table->SetDatabaseFlag(kReasonFieldDefs, true);
  table->SetDatabaseFlag(kReasonTableOperation, false);
  EXPECT_TRUE(Database->Connected());
  table->SetDatabaseFlag(kReasonFieldDefs, false);
  EXPECT_FALSE(Database->Connected());
  // Reasons beyond 15 are never held.
  EXPECT_FALSE(table->SetDatabaseFlag(16, true));
  EXPECT_EQ(table->DatabaseReasons(), 0u);
  EXPECT_FALSE(Database->Connected());
}

TEST_F(DBDataSetTest, OpeningHoldsTheDatabaseUntilClosing) {
  auto table = NewTable();
  table->Open();
  EXPECT_EQ(table->DatabaseReasons(), 1u << kReasonCursor);
  AppendPeople(*table, {"Anna", "Bogdan"});
  {
    TDatabaseHold hold(*table, kReasonTableOperation);
    // Closing drops the cursor reason, but the hold's own reason keeps the database connected
    // until the block ends.
    table->Close();
    EXPECT_TRUE(Database->Connected());
  }
  EXPECT_FALSE(Database->Connected());
  // Two table operations in turn connect and release it each time.
  for (int i = 0; i < 2; ++i) TDatabaseHold hold(*table, kReasonTableOperation);
  EXPECT_EQ(Connects, 3);
  EXPECT_EQ(Disconnects, 3);
  // A database that keeps its connection stays.
  Database->SetKeepConnection(true);
  table->Open();
  EXPECT_EQ(table->RecordCount(), 2);
  table->Close();
  EXPECT_TRUE(Database->Connected());
  // Connected, yet with no users: KeepConnection alone keeps it open.
  EXPECT_EQ(Database->UserCount(), 0);
  // Opening that fails lets the database go again.
  Database->SetKeepConnection(false);
  table->TableName = "brak";
  // The failed opening has to give back the cursor reason it took, or the database would stay
  // connected.
  EXPECT_NE(CodeOf([&] { table->Open(); }), 0);
  EXPECT_EQ(table->DatabaseReasons(), 0u);
  EXPECT_FALSE(Database->Connected());
}

TEST_F(DBDataSetTest, NamesFollowTheirRules) {
  auto table = NewTable();
  table->SetDatabaseName("Dane\\Archiwum");
  EXPECT_EQ(table->DatabaseName(), "Dane/Archiwum");
  table->SetDatabaseName("DocDB");
  {
    TDatabaseHold hold(*table, kReasonTableOperation);
    // The dataset is closed here, so it is the held database that forbids the new name; once the
    // dataset is open, the message speaks of the dataset instead.
    EXPECT_EQ(MessageOf([&] { table->SetDatabaseName("Inna"); }),
              "Cannot perform this operation on an open database");
    table->SetSessionName("Inna");  // the session may change while the dataset is closed
    table->SetSessionName("");
  }
  table->Open();
  table->SetDatabaseName("DocDB");  // the name it has: nothing happens
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName("Inna"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table->SetSessionName("Inna"); }),
            "Cannot perform this operation on an open dataset");
  table->Close();
  // An unknown session name is accepted when set and refused only by Open, which must leave no
  // reason behind.
  table->SetSessionName("Brak");
  EXPECT_EQ(MessageOf([&] { table->Open(); }), "Session name 'Brak' is not valid");
  EXPECT_EQ(table->DatabaseReasons(), 0u);
  // A folder path as the name: the session makes a database there.
  table->SetSessionName("");
  table->SetDatabaseName(Folder);
  table->Open();
  EXPECT_TRUE(table->Database()->CreatedBySession());
  EXPECT_EQ(table->Database()->Directory(), Folder);
}

TEST_F(DBDataSetTest, ADatabaseReadBeforeItsSessionMovesToItWhenFirstNeeded) {
  TComponent module;
  auto* early = new TORVANEDatabase(&module);
  // The names are set while the module is loading, so a session that cannot be found yet raises no
  // error.
  module.BeginLoading();
  early->SetDatabaseName("Wczesna");
  early->SetDirectory(Folder);
  early->SetSessionName("Pozniejsza");
  module.EndLoading();
  // Its session does not exist yet: it stays with the default session.
  EXPECT_EQ(early->Session(), DefaultSession());
  EXPECT_EQ(DefaultSession()->FindDatabase("Wczesna"), early);

  TORVANESession later;
  later.SetSessionName("Pozniejsza");
  TTestTable table;
  table.SetSessionName("Pozniejsza");
  table.SetDatabaseName("Wczesna");
  // Opening looks for Wczesna in the session Pozniejsza, and that search moves the database over
  // from the default session. It also activates the session, which nothing here opens directly.
  table.Open();
  EXPECT_EQ(early->Session(), &later);
  EXPECT_EQ(later.FindDatabase("Wczesna"), early);
  EXPECT_EQ(DefaultSession()->FindDatabase("Wczesna"), nullptr);
  EXPECT_EQ(table.Database(), early);
  EXPECT_TRUE(later.Active());
}

TEST_F(DBDataSetTest, DisconnectingDetachesEveryDatasetOnceAndClearsItsReasons) {
  Database->SetKeepConnection(true);
  auto first = NewTable();
  auto second = NewTable();
  auto idle = NewTable();
  int firstClosed = 0;
  int secondClosed = 0;
  first->AfterClose = [&](TDataSet&) { ++firstClosed; };
  second->AfterClose = [&](TDataSet&) { ++secondClosed; };
  first->Open();
  second->Open();
  // The second table now holds two reasons but counts as one user, so three datasets still give a
  // UserCount of 3.
  second->SetDatabaseFlag(kReasonTableOperation, true);
  idle->SetDatabaseFlag(kReasonIndexDefs, true);
  EXPECT_EQ(Database->DataSetCount(), 3u);
  EXPECT_EQ(Database->UserCount(), 3);
  // Datasets are numbered from 0 in the order they attached.
  EXPECT_EQ(Database->GetDataSet(1), second.get());

  // This must also detach idle, which has no cursor to close and holds the database by a reason
  // alone.
  Database->Close();
  EXPECT_FALSE(Database->Connected());
  EXPECT_EQ(Database->DataSetCount(), 0u);
  EXPECT_EQ(Database->UserCount(), 0);
  for (TTestTable* table : {first.get(), second.get(), idle.get()}) {
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_EQ(table->DatabaseReasons(), 0u);
  }
  EXPECT_EQ(firstClosed, 1);
  EXPECT_EQ(secondClosed, 1);
  // The datasets acquire it again when they need it.
  first->Open();
  EXPECT_TRUE(Database->Connected());
  EXPECT_EQ(first->RecordCount(), 0);
  // A close event that fails still detaches the dataset and closes its cursor.
  first->BeforeClose = [](TDataSet&) { throw std::runtime_error("nie zamykaj"); };
  // The handler's exception still reaches the caller of Close, but only after the dataset has been
  // detached and the database disconnected.
  EXPECT_EQ(MessageOf([&] { Database->Close(); }), "nie zamykaj");
  EXPECT_FALSE(Database->Connected());
  EXPECT_EQ(first->Cursor(), nullptr);
  EXPECT_EQ(first->Database(), nullptr);
}

TEST_F(DBDataSetTest, FreeingAHeldDatabaseLetsItsDatasetsGo) {
  auto table = NewTable();
  table->Open();
  // The table outlives its database, so it must be closed and its pointer cleared rather than left
  // dangling.
  Database.reset();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_EQ(table->DatabaseReasons(), 0u);
}

TEST_F(DBDataSetTest, EightThreadsWriteThroughTheirOwnAutoNamedSessions) {
  // Opened before the counts below are taken, so that whatever it adds is already part of them.
  DefaultSession()->Open();
  const std::size_t sessions = Engine->SessionCount();
  const std::size_t engineSessions = Engine->DataEngine().SessionCount();
  constexpr int kThreads = 8;
  constexpr int kRows = 40;
  std::mutex failuresLock;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it; the rest may be captured
    // by reference, since the threads are joined before those locals go.
    threads.emplace_back([&, t] {
      // An exception leaving a thread function would end the whole program, so its message is
      // collected and checked after the join.
      try {
        // Owns the session, database and table, and frees them when the try block ends, on failure
        // too.
        TComponent module;
        auto* session = new TORVANESession(&module);
        session->SetName("Watek");
        // All eight sessions share one component name and all eight databases one database name,
        // so the automatic session names have to keep them apart.
        session->SetAutoSessionName(true);
        auto* database = new TORVANEDatabase(&module);
        database->SetDatabaseName("Wspolna");
        database->SetDirectory(Folder);
        auto* table = new TTestTable(&module);
        table->SetDatabaseName("Wspolna");
        table->Open();
        for (int i = 0; i < kRows; ++i) {
          table->Append();
          table->FieldByName("Name").SetAsString("w" + std::to_string(t) + "_" + std::to_string(i));
          // Marks each row with its thread, for the count per thread at the end.
          table->FieldByName("Age").SetAsInteger(t);
          table->Post();
        }
        table->Close();
        session->Close();
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> guard(failuresLock);
        failures.push_back(e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read without the lock, as every thread has been joined.
  EXPECT_EQ(failures, std::vector<std::string>{});
  // Every row arrived; nothing of the threads is left.
  EXPECT_EQ(Engine->SessionCount(), sessions);
  EXPECT_EQ(Engine->DataEngine().SessionCount(), engineSessions);
  EXPECT_EQ(Engine->AutoSessionNumbersInUse(), 0u);
  EXPECT_EQ(DefaultSession()->EngineSession()->DirectoryCount(), 0u);
  EXPECT_EQ(Engine->DataEngine().FileCount(false), 0u);  // no table or lock file open
  auto table = NewTable();
  table->Exclusive = true;  // no other session holds anything of the table
  table->Open();
  // 8 threads with 40 rows each make 320.
  EXPECT_EQ(table->RecordCount(), kThreads * kRows);
  std::vector<int> perThread(kThreads, 0);
  table->First();
  while (!table->Eof()) {
    // The total alone would not show one thread's missing rows made up by another's extra ones. An
    // Age outside 0 to 7 makes at() throw instead of writing past the vector.
    ++perThread.at(static_cast<std::size_t>(table->FieldByName("Age").AsInteger()));
    table->Next();
  }
  EXPECT_EQ(perThread, std::vector<int>(kThreads, kRows));
}

}  // namespace
}  // namespace orvane::component_tests
