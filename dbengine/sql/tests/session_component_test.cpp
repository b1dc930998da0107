// The session component: activation and its refusals, settings reaching the
// engine session, auto-named sessions, databases opened and closed by name,
// and passwords asked through OnPassword.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/os_system.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

using SessionComponentTest = ComponentTest;

// Each case is run through MessageOf and judged by its text alone. The lambdas capture the
// sessions and owners by reference, so these are declared ahead of the table and live until the
// last check.
TEST_F(SessionComponentTest, EveryRefusalHasItsText) {
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  };
  // Stays open under the name "Aktywna" for the whole test: three cases need an active session,
  // and the name clash with "AKTYWNA" needs a bearer whose name differs only by case.
  TORVANESession active;
  active.SetSessionName("Aktywna");
  active.Open();
  // Never gets a name. The password cases need it closed, and the activation case needs the name
  // missing.
  TORVANESession idle;
  TComponent module;
  auto* automatic = new TORVANESession(&module);
  automatic->SetName("Auto");
  automatic->SetAutoSessionName(true);
  // Two plain sessions under one owner. Auto naming is refused on the first because of its
  // neighbour, so the second is created only to be there and its pointer is not kept.
  TComponent pair;
  auto* first = new TORVANESession(&pair);
  new TORVANESession(&pair);
  const std::vector<TCase> cases = {
      {"password on an inactive session", [&] { idle.AddPassword("x"); },
       "Cannot perform this operation on an inactive session"},
      {"removing a password", [&] { idle.RemovePassword("x"); },
       "Cannot perform this operation on an inactive session"},
      {"removing all passwords", [&] { idle.RemoveAllPasswords(); },
       "Cannot perform this operation on an inactive session"},
      {"renaming an active session", [&] { active.SetSessionName("Inna"); },
       "Cannot perform this operation on an active session"},
      {"auto name on an active session", [&] { active.SetAutoSessionName(true); },
       "Cannot perform this operation on an active session"},
      {"session type of an active session", [&] { active.SetSessionType(TSessionType::stRemote); },
       "Cannot perform this operation on an active session"},
      {"activating without a name", [&] { idle.Open(); }, "Session name is missing"},
      {"a name another session bears", [&] { idle.SetSessionName("AKTYWNA"); },
       "Session name 'AKTYWNA' already exists"},
      {"renaming an auto-named session", [&] { automatic->SetSessionName("Reczna"); },
       "Cannot perform this operation on the active auto-session"},
      {"auto name beside another session", [&] { first->SetAutoSessionName(true); },
       "The active auto-session can be the only active session"},
      {"a second session beside an auto-named one", [&] { TORVANESession another(&module); },
       "This auto-session already exists"},
  };
  // Counted after the set-up and before the cases, so a difference at the end can only come from a
  // refused action that left something behind.
  const std::size_t engineSessions = Engine->DataEngine().SessionCount();
  for (const TCase& c : cases) {
    // The cases share one EXPECT line; the trace names the case that failed.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf(c.Action), c.Message);
  }
  // The failed activation left no engine session behind.
  EXPECT_FALSE(idle.Active());
  EXPECT_EQ(Engine->DataEngine().SessionCount(), engineSessions);
  // The refusal of the second session comes out of its constructor, after it was given the owner.
  // A count of 1 shows that only the auto-named session is still registered there.
  EXPECT_EQ(module.ComponentCount(), 1u);
}

TEST_F(SessionComponentTest, ActivationHandsEverySettingToTheEngineSession) {
  // Closed on purpose: the later check that the default session is active proves something only if
  // it was inactive before Open.
  DefaultSession()->Close();
  TORVANESession session;
  session.SetSessionName("Robocza");
  session.SetPrivateDir(Folder);
  session.SetStrictChangeDetection(true);
  session.SetForceBufferFlush(true);
  session.SetLockRetryCount(4);
  session.SetLockWaitTime(25);
  session.SetLockProtocol(TLockProtocol::lpOptimistic);
  session.SetProgressSteps(150);  // ignored
  // 150 is dropped without an error and the earlier 20 stays. The 0 set next is accepted, and the
  // engine session reports it after activation.
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetProgressSteps(0);
  std::vector<std::string> events;
  // The handler records Active() as a digit. The single entry "startup 0" shows that it ran once,
  // before the session counted as active.
  session.OnStartup = [&](TORVANESession& S) { events.push_back("startup " + std::to_string(S.Active())); };
  session.Open();
  EXPECT_EQ(events, std::vector<std::string>{"startup 0"});
  // Another session than the default one opens the default session first.
  EXPECT_TRUE(DefaultSession()->Active());
  TEngineSession& engine = *session.EngineSession();
  // rfind with position 0 is a prefix test: it gives 0 only if the name begins with "Robocza_".
  // What follows the underscore is left open.
  EXPECT_EQ(engine.SessionName().rfind("Robocza_", 0), 0u);
  // The component takes the folder without a trailing delimiter; the engine session holds it with
  // one.
  EXPECT_EQ(engine.GetPrivateDir(), Folder + "/");
  EXPECT_TRUE(engine.StrictChangeDetection);
  EXPECT_TRUE(engine.ForceBufferFlush);
  EXPECT_EQ(engine.LockRetryCount, 4);
  EXPECT_EQ(engine.LockWaitTime, 25);
  EXPECT_EQ(engine.LockProtocol(), TLockProtocol::lpOptimistic);
  EXPECT_EQ(engine.ProgressSteps(), 0);
  EXPECT_TRUE(engine.InTrigger());
  EXPECT_TRUE(engine.HasPasswordHook());
  // While active a change reaches the engine session at once.
  session.SetLockWaitTime(300);
  // Read through the reference taken before the change, with no reopening in between.
  EXPECT_EQ(engine.LockWaitTime, 300);
  session.Close();
  session.SetLockWaitTime(7);
  session.Open();
  // The 7 was set while the session was closed, so it had to be kept by the component and handed
  // over at the next Open. The engine session is asked for anew, as the reference above belongs to
  // the earlier activation.
  EXPECT_EQ(session.EngineSession()->LockWaitTime, 7);
}

TEST_F(SessionComponentTest, AnAutoNamedSessionNamesItselfAndItsOwnersComponents) {
  TComponent module;
  module.SetName("Modul");
  auto* session = new TORVANESession(&module);
  session->SetName("Watek");
  auto* database = new TORVANEDatabase(&module);
  auto* table = new TTestTable(&module);
  // Before auto naming the database belongs to the default session; the switch below has to move
  // it, not just fill in a name.
  EXPECT_EQ(database->Session(), DefaultSession());
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "Watek_1");
  EXPECT_EQ(table->SessionName(), "Watek_1");
  EXPECT_EQ(database->SessionName(), "Watek_1");
  EXPECT_EQ(database->Session(), session);
  // Components made later take the name at once.
  auto* later = new TTestTable(&module);
  EXPECT_EQ(later->SessionName(), "Watek_1");
  EXPECT_EQ((new TORVANEDatabase(&module))->Session(), session);

  // A separate owner is needed because an auto-named session must be the only session of its
  // owner. The number is shared across owners: with 1 taken, the same component name gives
  // "Watek_2".
  TComponent other;
  TORVANESession* second = new TORVANESession(&other);
  second->SetName("Watek");
  second->SetAutoSessionName(true);
  EXPECT_EQ(second->SessionName(), "Watek_2");
  // Renaming the component rebuilds the session name but keeps number 1, and the new name is
  // passed on to the table as well.
  session->SetName("Poczta");
  EXPECT_EQ(session->SessionName(), "Poczta_1");
  EXPECT_EQ(table->SessionName(), "Poczta_1");
  // Gives number 1 back while the second session still holds 2, so one number remains in use. The
  // next auto-named session gets the free 1, not 3.
  session->SetAutoSessionName(false);
  EXPECT_EQ(Engine->AutoSessionNumbersInUse(), 1u);
  TComponent last;
  auto* reused = new TORVANESession(&last);
  reused->SetName("Sms");
  reused->SetAutoSessionName(true);
  EXPECT_EQ(reused->SessionName(), "Sms_1");
}

TEST_F(SessionComponentTest, LoadingStoresActiveAndLoadedNamesTheOwnersComponents) {
  TComponent module;
  auto* table = new TTestTable(&module);
  auto* session = new TORVANESession(&module);
  // Between BeginLoading and EndLoading the setters only store their values: the session stays
  // closed and the table unnamed. EndLoading then names the session, opens it and names the table,
  // although the table was created first.
  module.BeginLoading();
  session->SetName("Alarmy");
  session->SetAutoSessionName(true);
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(table->SessionName(), "");
  module.EndLoading();
  EXPECT_TRUE(session->Active());
  EXPECT_EQ(session->SessionName(), "Alarmy_1");
  EXPECT_EQ(table->SessionName(), "Alarmy_1");
}

TEST_F(SessionComponentTest, OpenDatabaseCountsUsersAndCloseDatabaseLetsGo) {
  TORVANESession session;
  session.SetSessionName("Dane");
  // Passed on to databases the session makes itself. With false, the last user's CloseDatabase
  // ends the connection instead of leaving it open.
  session.SetKeepConnections(false);
  TORVANEDatabase* database = session.OpenDatabase(Folder);
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(database->CreatedBySession());
  EXPECT_EQ(database->DatabaseName(), Folder);
  EXPECT_EQ(database->Directory(), Folder);
  EXPECT_FALSE(database->KeepConnection());
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(session.OpenDatabase(Folder), database);
  EXPECT_EQ(session.OpenDatabase(Folder), database);
  // Three opens of one folder make three users, so three closes are needed below: 3 to 2, 2 to 1
  // with the database still connected, then 1 to 0.
  EXPECT_EQ(database->UserCount(), 3);
  // Folders differ by case on this platform: so do the databases named by them.
  TORVANEDatabase* upper = session.OpenDatabase(Folder + "/A");
  EXPECT_NE(session.OpenDatabase(Folder + "/a"), upper);
  // Looked up because the pointer from the comparison above was not kept. Each of these two
  // databases was opened once, so one close is enough.
  session.CloseDatabase(session.FindDatabase(Folder + "/a"));
  session.CloseDatabase(upper);
  session.CloseDatabase(database);
  session.CloseDatabase(database);
  EXPECT_TRUE(database->Connected());
  // The last user leaves and the session frees the database. The pointer must not be used again
  // until it is assigned anew.
  session.CloseDatabase(database);
  EXPECT_EQ(session.DatabaseCount(), 0u);  // freed

  // With KeepConnections the database stays connected without users.
  session.SetKeepConnections(true);
  database = session.OpenDatabase("Memory");
  EXPECT_TRUE(database->DataDirectory()->IsInMemory());
  EXPECT_EQ(database->Directory(), "");
  session.CloseDatabase(database);
  // One close more than there were opens: the count stops at 0 and does not go negative.
  session.CloseDatabase(database);
  EXPECT_EQ(database->UserCount(), 0);
  EXPECT_TRUE(database->Connected());
  // Closing the session frees what it made.
  session.Close();
  EXPECT_EQ(session.DatabaseCount(), 0u);

  // A database the application made is only disconnected.
  auto own = NewDatabase("Wlasna");
  own->SetKeepConnection(false);
  own->SetSessionName("Dane");
  // Database names match without regard to case, so "wlasna" finds the application's "Wlasna",
  // unlike the folders above.
  EXPECT_EQ(session.OpenDatabase("wlasna"), own.get());
  session.CloseDatabase(own.get());
  EXPECT_FALSE(own->Connected());
  // Still listed: the session disconnects a database it did not make but leaves the object to its
  // owner.
  EXPECT_EQ(session.DatabaseCount(), 1u);
}

TEST_F(SessionComponentTest, OnPasswordAddsPasswordsUntilTheTableOpens) {
  auto database = NewDatabase();
  database->Open();
  TTableHeaderSettings settings = Defaults();
  settings.Encrypted = true;
  settings.Password = "tajne";
  CreatePeople(*database, settings);
  database->Close();
  // Clears passwords left from creating the table, so that the first Open has nothing to unlock it
  // with.
  DefaultSession()->RemoveAllPasswords();

  TTestTable table;
  table.SetDatabaseName("Dane");
  // No handler and no password dialog: the table stays closed.
  EXPECT_EQ(CodeOf([&] { table.Open(); }), ORVANE_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(table.Active());

  std::vector<std::string> tried;
  // Called again as long as the table cannot be opened and Continue comes back true. The first
  // call adds the wrong "zle", the second the right "tajne", which gives exactly two entries.
  DefaultSession()->OnPassword = [&](TORVANESession& Session, bool& Continue) {
    const std::string next = tried.empty() ? "zle" : "tajne";
    tried.push_back(next);
    Session.AddPassword(next);
    Continue = true;
  };
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(tried, (std::vector<std::string>{"zle", "tajne"}));
  // An accepted password stays with the engine session. That is why all are removed before the
  // next case; otherwise the table would open without asking.
  EXPECT_TRUE(DefaultSession()->EngineSession()->HasPassword("tajne"));
  table.Close();

  // A handler that gives up answers false.
  DefaultSession()->RemoveAllPasswords();
  DefaultSession()->OnPassword = [](TORVANESession&, bool&) {};
  // The handler leaves Continue untouched, and that counts as a refusal: the error is the same as
  // with no handler at all.
  EXPECT_EQ(CodeOf([&] { table.Open(); }), ORVANE_NOTSUFFTABLERIGHTS);
}

// Query results go to the session's private folder, which starts as the
// system's temporary folder: a run leaves the working folder as it was.
TEST_F(SessionComponentTest, QueryResultsLeaveTheWorkingFolderAlone) {
  const std::filesystem::path working = Scratch.Subfolder("robocze");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(working);
  // The current folder belongs to the whole process. The destructor restores it even when the
  // ASSERT below returns early, so later tests are not run from the scratch folder.
  struct TBack {
    std::filesystem::path Path;
    ~TBack() { std::filesystem::current_path(Path); }
  } back{before};

  TORVANESession session;
  EXPECT_EQ(session.PrivateDir(), OSTempPath());
  EXPECT_EQ(DefaultSession()->PrivateDir(), OSTempPath());
  auto database = PeopleDatabase();
  TORVANEQuery query;
  query.SetDatabaseName("DocDB");
  query.SetSQL("SELECT Name FROM people ORDER BY Name DESC");
  query.Open();
  // Asserted so that the empty folder means something: the query must really have produced a
  // result of its own before its files are looked for.
  ASSERT_TRUE(query.CannedResult());
  query.Close();
  EXPECT_TRUE(std::filesystem::is_empty(working));
}

}  // namespace
}  // namespace orvane::component_tests
