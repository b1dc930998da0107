// The engine component: settings with their defaults and clamps, the refusals
// of a running engine, the references, the engine exception's context, and
// starting and stopping with the sessions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using EngineComponentTest = ComponentTest;

// One row of the settings table: Get must give Default after a reset to the defaults, and After
// once Set has run.
struct TSettingCase {
  const char* Name;
  std::function<std::string(TORVANEEngine&)> Get;
  std::string Default;
  std::function<void(TORVANEEngine&)> Set;
  std::string After;
  // What the engine object itself holds afterwards (not checked without).
  std::function<std::string(TDataEngine&)> Engine;
  std::string EngineAfter;
};

// Numbers, flags and enumeration values all pass through here, so that every row can compare
// strings. A flag becomes "0" or "1".
std::string Text(std::int64_t Value) { return std::to_string(Value); }

TEST_F(EngineComponentTest, SettingsHaveTheirDefaultsAndKeepToTheirRanges) {
  // Buffer settings below their minimum are raised to it: a size of 100 becomes 8192 for data and
  // 32768 for indexes. An extension gets its dot if it has none and keeps its letter case, while
  // an empty one leaves ".blb" in place. A read lock count of 0 leaves 100, though 1 is accepted,
  // and a filter threshold of 150 leaves 1.
  const std::vector<TSettingCase> cases = {
      {"data buffer size", [](TORVANEEngine& E) { return Text(E.MaxTableDataBufferSize()); }, "32768",
       [](TORVANEEngine& E) { E.SetMaxTableDataBufferSize(100); }, "8192",
       [](TDataEngine& D) { return Text(D.MaxTableDataBufferSize); }, "8192"},
      {"data buffer count", [](TORVANEEngine& E) { return Text(E.MaxTableDataBufferCount()); }, "8192",
       [](TORVANEEngine& E) { E.SetMaxTableDataBufferCount(3); }, "16", nullptr, ""},
      {"index buffer size", [](TORVANEEngine& E) { return Text(E.MaxTableIndexBufferSize()); }, "65536",
       [](TORVANEEngine& E) { E.SetMaxTableIndexBufferSize(100); }, "32768", nullptr, ""},
      {"index buffer count", [](TORVANEEngine& E) { return Text(E.MaxTableIndexBufferCount()); }, "8192",
       [](TORVANEEngine& E) { E.SetMaxTableIndexBufferCount(3); }, "8",
       [](TDataEngine& D) { return Text(D.MaxTableIndexBufferCount); }, "8"},
      {"BLOB buffer size", [](TORVANEEngine& E) { return Text(E.MaxTableBlobBufferSize()); }, "32768",
       [](TORVANEEngine& E) { E.SetMaxTableBlobBufferSize(100); }, "8192", nullptr, ""},
      {"BLOB buffer count", [](TORVANEEngine& E) { return Text(E.MaxTableBlobBufferCount()); }, "8192",
       [](TORVANEEngine& E) { E.SetMaxTableBlobBufferCount(3); }, "32", nullptr, ""},
      {"data extension", [](TORVANEEngine& E) { return E.TableDataExtension(); }, ".dat",
       [](TORVANEEngine& E) { E.SetTableDataExtension("DAT"); }, ".DAT",
       [](TDataEngine& D) { return D.TableDataExtension; }, ".DAT"},
      {"index extension with a dot", [](TORVANEEngine& E) { return E.TableIndexExtension(); }, ".idx",
       [](TORVANEEngine& E) { E.SetTableIndexExtension(".ix2"); }, ".ix2", nullptr, ""},
      {"empty BLOB extension", [](TORVANEEngine& E) { return E.TableBlobExtension(); }, ".blb",
       [](TORVANEEngine& E) { E.SetTableBlobExtension(""); }, ".blb",
       [](TDataEngine& D) { return D.TableBlobExtension; }, ".blb"},
      {"backup extensions",
       [](TORVANEEngine& E) {
         // Three settings are joined into one string, so the row also shows that changing one
         // leaves its neighbours alone: only ".bbk" turns into ".BB".
         return E.TableDataBackupExtension() + E.TableIndexBackupExtension() + E.TableBlobBackupExtension();
       },
       ".dbk.ibk.bbk", [](TORVANEEngine& E) { E.SetTableBlobBackupExtension("BB"); }, ".dbk.ibk.BB", nullptr, ""},
      {"upgrade extensions",
       [](TORVANEEngine& E) {
         return E.TableDataUpgradeExtension() + E.TableIndexUpgradeExtension() + E.TableBlobUpgradeExtension();
       },
       ".dup.iup.bup", [](TORVANEEngine& E) { E.SetTableDataUpgradeExtension("up"); }, ".up.iup.bup", nullptr, ""},
      {"temporary extensions",
       [](TORVANEEngine& E) {
         // By default temporary tables use the same extensions as ordinary ones. They are settings
         // of their own, so ".tix" replaces only the middle part.
         return E.TableDataTempExtension() + E.TableIndexTempExtension() + E.TableBlobTempExtension();
       },
       ".dat.idx.blb", [](TORVANEEngine& E) { E.SetTableIndexTempExtension("tix"); }, ".dat.tix.blb",
       [](TDataEngine& D) { return D.TableIndexTempExtension; }, ".tix"},
      {"filter threshold above 100", [](TORVANEEngine& E) { return Text(E.TableFilterIndexThreshhold()); }, "1",
       [](TORVANEEngine& E) { E.SetTableFilterIndexThreshhold(150); }, "1", nullptr, ""},
      {"filter threshold within", [](TORVANEEngine& E) { return Text(E.TableFilterIndexThreshhold()); }, "1",
       [](TORVANEEngine& E) { E.SetTableFilterIndexThreshhold(40); }, "40",
       [](TDataEngine& D) { return Text(D.TableFilterIndexThreshhold); }, "40"},
      {"read lock count 0", [](TORVANEEngine& E) { return Text(E.TableMaxReadLockCount()); }, "100",
       [](TORVANEEngine& E) { E.SetTableMaxReadLockCount(0); }, "100", nullptr, ""},
      {"read lock count 1", [](TORVANEEngine& E) { return Text(E.TableMaxReadLockCount()); }, "100",
       [](TORVANEEngine& E) { E.SetTableMaxReadLockCount(1); }, "1",
       [](TDataEngine& D) { return Text(D.TableMaxReadLockCount); }, "1"},
      {"lock timing",
       [](TORVANEEngine& E) {
         // Each pair is wait time and retry count, for read, write and transaction locks in that
         // order. Setting the write wait to 7 changes only the first number of the middle pair.
         return Text(E.TableReadLockWaitTime()) + "/" + Text(E.TableReadLockRetryCount()) + " " +
                Text(E.TableWriteLockWaitTime()) + "/" + Text(E.TableWriteLockRetryCount()) + " " +
                Text(E.TableTransLockWaitTime()) + "/" + Text(E.TableTransLockRetryCount());
       },
       "3/32768 3/32768 3/32768", [](TORVANEEngine& E) { E.SetTableWriteLockWaitTime(7); },
       "3/32768 7/32768 3/32768", [](TDataEngine& D) { return Text(D.TableWriteLockWaitTime); }, "7"},
      {"lock file", [](TORVANEEngine& E) { return E.LockFileName(); }, "orvane.lck",
       [](TORVANEEngine& E) { E.SetLockFileName("inny.lck"); }, "inny.lck", nullptr, ""},
      {"signature", [](TORVANEEngine& E) { return E.EngineSignature(); }, "ORVANEDATA",
       [](TORVANEEngine& E) { E.SetEngineSignature("RADEVADIV1"); }, "RADEVADIV1",
       [](TDataEngine& D) { return D.EngineSignature(); }, "RADEVADIV1"},
      {"flags",
       [](TORVANEEngine& E) {
         // Four digits: large files, filtered record counts, temporary tables in the database and
         // the engine type. "0100" therefore means that only the filtered counts are on, and large
         // file support turns it into "1100".
         return Text(E.LargeFileSupport()) + Text(E.FilterRecordCounts()) + Text(E.CreateTempTablesInDatabase()) +
                Text(static_cast<int>(E.EngineType()));
       },
       "0100", [](TORVANEEngine& E) { E.SetLargeFileSupport(true); }, "1100",
       [](TDataEngine& D) { return Text(D.LargeFileSupport); }, "1"},
      {"version", [](TORVANEEngine& E) { return E.EngineVersion(); }, "4.26 Build 3",
       [](TORVANEEngine& E) { E.SetEngineVersion("9.9"); }, "4.26 Build 3", nullptr, ""},
  };
  for (const TSettingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every row shares one component, so the defaults are restored first. The two filter threshold
    // rows and the two read lock rows depend on it, since each expects the default again.
    Engine->ApplyEngineDefaults();
    EXPECT_EQ(c.Get(*Engine), c.Default);
    // In the version row this has no effect: the setter takes the text, and the getter goes on
    // giving the engine's own version.
    c.Set(*Engine);
    EXPECT_EQ(c.Get(*Engine), c.After);
    // An empty function tests as false, so rows with nullptr check the component alone. The others
    // show that the value also reached the engine object.
    if (c.Engine) {
      EXPECT_EQ(c.Engine(Engine->DataEngine()), c.EngineAfter);
    }
  }
}

TEST_F(EngineComponentTest, ARunningEngineRefusesGuardedChangesOnly) {
  Engine->SetActive(true);
  const std::string refused = "Cannot perform this operation when the engine is active";
  // The name is the one already set. A setter that changes nothing is not refused, even while the
  // engine runs.
  EXPECT_EQ(MessageOf([&] { Engine->SetLockFileName("orvane.lck"); }), "");
  EXPECT_EQ(MessageOf([&] { Engine->SetLockFileName("inny.lck"); }), refused);
  EXPECT_EQ(MessageOf([&] { Engine->SetTableDataExtension("dat2"); }), refused);
  EXPECT_EQ(MessageOf([&] { Engine->SetMaxTableBlobBufferCount(64); }), refused);
  EXPECT_EQ(MessageOf([&] { Engine->SetLargeFileSupport(true); }), refused);
  EXPECT_EQ(MessageOf([&] { Engine->SetEngineType(TEngineType::etServer); }), refused);
  TEngineServerSettings server;
  server.ServerName = "serwer";
  EXPECT_EQ(MessageOf([&] { Engine->SetServerSettings(server); }), refused);
  // Stored only: allowed while running.
  EXPECT_EQ(MessageOf([&] { Engine->SetFilterRecordCounts(false); }), "");
  EXPECT_FALSE(Engine->FilterRecordCounts());
  // The refused name "inny.lck" left no trace; the refusal comes before the value is stored.
  EXPECT_EQ(Engine->LockFileName(), "orvane.lck");

  // The same server settings that were refused above are accepted once the engine has stopped.
  Engine->SetActive(false);
  Engine->SetServerSettings(server);
  EXPECT_EQ(Engine->ServerSettings().ServerName, "serwer");
}

TEST_F(EngineComponentTest, AFormsComponentIsTheUnitsOneAndAThirdIsRefused) {
  {
    TEngineComponentReference form;
    // The form's reference creates nothing of its own; it shares the component that the unit
    // already holds.
    EXPECT_EQ(&*form, Engine);
    // The unit and one form may hold the component together. A further reference is refused while
    // the form's one exists.
    EXPECT_EQ(MessageOf([] { TEngineComponentReference third; }), "An engine component already exists");
    form->SetLockFileName("formularz.lck");
  }
  // The form's reference is gone, but the unit still holds the component, so the name set through
  // the form remains.
  EXPECT_EQ(Engine->LockFileName(), "formularz.lck");
  // The unit's end leaves the component to the form that still holds it.
  auto form = std::make_unique<TEngineComponentReference>();
  // The unit gives up its hold while the form keeps one, so the component and its default session
  // live on.
  FinalizeEngineComponent();
  EXPECT_EQ(&**form, Engine);
  EXPECT_NE(DefaultSession(), nullptr);
  // This was the last hold. The checks below ask EngineComponent() again instead of using the
  // fixture's Engine pointer, which was taken from the earlier component.
  form.reset();
  // The next use starts a fresh component with its defaults.
  EXPECT_EQ(EngineComponent()->LockFileName(), "orvane.lck");
  EXPECT_EQ(DefaultSession()->SessionName(), "Default");
}

TEST_F(EngineComponentTest, TheEngineErrorNamesWhatTheFailureConcerns) {
  try {
    // Code 9729 builds its message from the index and table names given here. The database name
    // does not appear in the message but can be read from the exception.
    Engine->DataEngine().RaiseError(9729, TErrorTexts{.DatabaseName = "/dane", .TableName = "people",
                                                      .IndexName = "ByName"});
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9729);
    EXPECT_EQ(e.IndexName(), "ByName");
    EXPECT_EQ(e.TableName(), "people");
    EXPECT_EQ(e.DatabaseName(), "/dane");
    // Texts that were not passed read as empty strings and the network code as 0, so a handler can
    // read all of them whatever the error.
    EXPECT_EQ(e.FieldName(), "");
    EXPECT_EQ(e.NetErrorCode(), 0u);
    EXPECT_EQ(e.ServerAddress() + e.UserName() + e.ProcedureName() + e.EventName(), "");
    EXPECT_STREQ(e.what(), "ORVANE Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'people'");
  }
  try {
    // The last two arguments are the line and column of the error, which come back through
    // ErrorLine and ErrorColumn.
    Engine->DataEngine().RaiseError(11949, TErrorTexts{.ErrorText = "Expected FROM"}, 3, 14);
  } catch (const EORVANEEngineError& e) {
    EXPECT_EQ(e.DetailText(), "Expected FROM");
    EXPECT_EQ(e.ErrorLine(), 3u);
    EXPECT_EQ(e.ErrorColumn(), 14u);
  }
  // A code without a message of its own still gives its number, followed by a general text.
  EXPECT_EQ(MessageOf([&] { Engine->DataEngine().RaiseError(1); }),
            "ORVANE Engine Error # 1 An unknown error occurred");
}

TEST_F(EngineComponentTest, StoppingClosesTheSessionsLastCreatedFirst) {
  std::vector<std::string> events;
  Engine->OnStartup = [&](TORVANEEngine&) { events.push_back("engine up"); };
  Engine->OnShutdown = [&](TORVANEEngine&) { events.push_back("engine down"); };
  DefaultSession()->OnShutdown = [&](TORVANESession& S) { events.push_back(S.SessionName()); };
  std::vector<std::unique_ptr<TORVANESession>> sessions;
  // The order of creation, A, B, C, decides the order of closing. The sessions are opened below in
  // another order, B, C, A, to tell the two apart.
  for (const char* name : {"A", "B", "C"}) {
    sessions.push_back(std::make_unique<TORVANESession>());
    sessions.back()->SetSessionName(name);
    sessions.back()->OnShutdown = [&](TORVANESession& S) { events.push_back(S.SessionName()); };
  }
  // Opening a session starts the engine and the default session.
  sessions[1]->Open();
  EXPECT_TRUE(Engine->Active());
  EXPECT_TRUE(DefaultSession()->Active());
  sessions[2]->Open();
  sessions[0]->Open();
  const std::size_t engineSessions = Engine->DataEngine().SessionCount();
  // A, B and C, and the default session that was opened along with the first of them.
  EXPECT_EQ(engineSessions, 4u);
  Engine->SetActive(false);
  // Closing in reverse order of opening would give A, C, B. The default session is older than the
  // three and closes after them, and the engine reports its own stop last. "engine up" appears
  // once, although three sessions were opened.
  EXPECT_EQ(events, (std::vector<std::string>{"engine up", "C", "B", "A", "Default", "engine down"}));
  EXPECT_EQ(Engine->DataEngine().SessionCount(), 0u);
  for (const auto& session : sessions) EXPECT_FALSE(session->Active());
}

TEST_F(EngineComponentTest, LoadingStoresActiveAndLoadedAppliesIt) {
  Engine->BeginLoading();
  Engine->SetActive(true);
  // Between BeginLoading and EndLoading the request is only remembered, so the engine does not
  // start yet.
  EXPECT_FALSE(Engine->Active());
  Engine->EndLoading();
  EXPECT_TRUE(Engine->Active());
}

TEST_F(EngineComponentTest, SessionsAreFoundByNameWithoutRegardToCase) {
  TORVANESession mail;
  mail.SetSessionName("Poczta");
  // The session was never opened; existing and having a name is enough to be found.
  EXPECT_EQ(Engine->FindSession("POCZTA"), &mail);
  // An empty name stands for the default session.
  EXPECT_EQ(Engine->FindSession(""), DefaultSession());
  EXPECT_EQ(&Engine->GetSession("default"), DefaultSession());
  EXPECT_EQ(Engine->FindSession("Brak"), nullptr);
  // FindSession answers an unknown name with null, while GetSession raises an error, so its result
  // needs no null check.
  EXPECT_EQ(MessageOf([&] { Engine->GetSession("Brak"); }), "Session name 'Brak' is not valid");
  EXPECT_EQ(Engine->AllocAutoSessionNumber(), 0);
  EXPECT_EQ(Engine->AllocAutoSessionNumber(), 1);
  Engine->ReleaseAutoSessionNumber(0);
  // Releasing -1 is ignored. The next number is 0, the one freed just before, although 1 is still
  // taken.
  Engine->ReleaseAutoSessionNumber(-1);
  EXPECT_EQ(Engine->AllocAutoSessionNumber(), 0);
}

}  // namespace
}  // namespace orvane::component_tests
