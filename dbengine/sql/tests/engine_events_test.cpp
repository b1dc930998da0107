// The engine component's events: the record events with their record view as
// one table of cases, the components they hand their handlers, and the hook
// events (encryption, compression, full-text filters).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/core/compression_hooks.h"
#include "dbengine/core/data_engine.h"
#include "dbengine/core/engine_error.h"
#include "dbengine/core/engine_error_codes.h"
#include "dbengine/core/field_types.h"
#include "dbengine/sql/query_component.h"
#include "dbengine/sql/record_view.h"
#include "dbengine/sql/tests/component_fixture.h"

namespace orvane::component_tests {
namespace {

// Log lines carry flags as digits, so a whole run of events can be compared as plain strings.
std::string Flag(bool Value) { return Value ? "1" : "0"; }

// A database on the scratch folder with the people table (unique names, a
// memo) holding Anna, Bogdan and Celina, open in Table.
class EventsTest : public ComponentTest {
 protected:
  // The three people are appended before a test assigns its handlers, so their inserts leave
  // nothing in Log. Dorota, added later by several cases, is therefore the fourth record.
  void SetUp() override {
    ComponentTest::SetUp();
    Database = PeopleDatabase();
    Table = std::make_unique<TTestTable>();
    Table->SetDatabaseName("DocDB");
    Table->Open();
    AppendPeople(*Table, {"Anna", "Bogdan", "Celina"});
  }
  // Released in the reverse order of SetUp: the table before the database it is open on, and both
  // before the base fixture takes down what they stand on.
  void TearDown() override {
    Table.reset();
    Database.reset();
    ComponentTest::TearDown();
  }

 public:
  // Edits the person Name: Field becomes Value.
  void Change(const std::string& Name, const std::string& Field, const std::string& Value) {
    // ASSERT returns from the function it stands in, so a person not found ends only this helper,
    // and the test goes on to its own checks.
    ASSERT_TRUE(Table->Locate("Name", TVariant(Name), loCaseInsensitive));
    Table->Edit();
    Table->FieldByName(Field).SetAsString(Value);
    Table->Post();
  }
  // Field of the person Name as stored (read through a fresh dataset).
  std::string Stored(const std::string& Name, const std::string& Field) {
    // A second table component reads what was posted, not what Table still holds in its record
    // buffer. The text (none) keeps a missing person apart from an empty field.
    TTestTable reader;
    reader.SetDatabaseName("DocDB");
    reader.Open();
    if (!reader.Locate("Name", TVariant(Name), loCaseInsensitive)) return "(none)";
    return reader.FieldByName(Field).AsString();
  }

  // Public because the lambdas of the case table are not members of the fixture and reach these
  // through an EventsTest reference.
  std::unique_ptr<TORVANEDatabase> Database;
  std::unique_ptr<TTestTable> Table;
  // Filled by the handlers in the order they are called.
  std::vector<std::string> Log;
};

// One event scenario in three steps: Arrange assigns handlers, Act changes data, Check looks at
// the result. Log is the complete expected sequence, so a handler called once too often fails the
// case as surely as one not called. Name becomes part of the test's name and must be unique, with
// letters and digits only.
struct TTriggerCase {
  const char* Name;
  std::function<void(EventsTest&, TORVANEEngine&, std::vector<std::string>&)> Arrange;
  std::function<void(EventsTest&)> Act;
  std::function<void(EventsTest&)> Check;
  std::vector<std::string> Log;
};

class TriggerTest : public EventsTest, public ::testing::WithParamInterface<TTriggerCase> {};

const std::vector<TTriggerCase> kTriggerCases = {
    {"BeforeInsertSetsAFieldThroughTheView",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       // The handler gets the record through a view that is still editing before the insert, so a
       // field set here becomes part of the stored row.
       E.BeforeInsertTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&,
                                      std::string_view TableName, TORVANERecord& R) {
         Log.push_back(std::string(TableName) + " editing " + Flag(R.IsEditing()));
         R.FieldByName("City").SetAsString("Krakow");
       };
     },
     [](EventsTest& T) { T.AppendPeople(*T.Table, {"Dorota"}); },
     [](EventsTest& T) {
       EXPECT_EQ(T.Stored("Dorota", "City"), "Krakow");
       // The table that posted the row also shows the handler's value, so the change travels back
       // into its current record and not only into storage.
       EXPECT_EQ(T.Table->FieldByName("City").AsString(), "Krakow");
     },
     {"people editing 1"}},

    {"BeforeDeleteRaisingFailsWithTheTriggerError",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>&) {
       // A plain exception is wrapped: the caller sees an engine error with the trigger code, the
       // table's name and the exception's text at the end of the message. The record stays.
       E.BeforeDeleteTrigger = [](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                  TORVANERecord&) { throw std::runtime_error("usuwanie zabronione"); };
     },
     [](EventsTest& T) {
       ASSERT_TRUE(T.Table->Locate("Name", TVariant("Bogdan"), 0));
       // Caught by hand because code, table name and text are all checked; the failure after
       // Delete reports the case where nothing is thrown.
       try {
         T.Table->Delete();
         ADD_FAILURE() << "the delete went through";
       } catch (const EORVANEEngineError& e) {
         EXPECT_EQ(e.ErrorCode(), ORVANE_TRIGGERERROR);
         EXPECT_EQ(e.TableName(), "people");
         EXPECT_STREQ(e.what(),
                      "ORVANE Engine Error # 11314 An error occurred during a trigger on the table "
                      "'people' - usuwanie zabronione");
       }
     },
     [](EventsTest& T) { EXPECT_EQ(T.Stored("Bogdan", "City"), "Opole"); },
     {}},

    {"BeforeDeleteEngineErrorPassesUnchanged",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>&) {
       E.BeforeDeleteTrigger = [](TORVANEEngine& Sender, TORVANESession&, TORVANEDatabase&, std::string_view,
                                  TORVANERecord&) {
         // This is already an engine error, so it is not wrapped a second time. The foreign table
         // name inna proves it: wrapping would have put people and the trigger code in its place.
         Sender.DataEngine().RaiseError(ORVANE_KEYORRECDELETED, TErrorTexts{.TableName = "inna"});
       };
     },
     [](EventsTest& T) {
       ASSERT_TRUE(T.Table->Locate("Name", TVariant("Celina"), 0));
       try {
         T.Table->Delete();
         ADD_FAILURE() << "the delete went through";
       } catch (const EORVANEEngineError& e) {
         EXPECT_EQ(e.ErrorCode(), ORVANE_KEYORRECDELETED);
         EXPECT_EQ(e.TableName(), "inna");
       }
     },
     [](EventsTest& T) { EXPECT_EQ(T.Table->RecordCount(), 3); },
     {}},

    {"UpdateErrorRetryKeepsTheViewEditing",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       E.BeforeUpdateTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                      TORVANERecord& R) {
         Log.push_back("before " + R.FieldByName("Name").AsString() + " editing " + Flag(R.IsEditing()));
       };
       // The handler repairs the record and answers through Action. With daRetry the update starts
       // over with the changed values, the before event included, which is why the log has two
       // lines beginning with before.
       E.OnUpdateError = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                TORVANERecord& R, const std::exception& Error, TDataAction& Action) {
         Log.push_back("error " + std::to_string(EngineErrorCode(Error)));
         R.FieldByName("Name").SetAsString("Bogna");
         Action = TDataAction::daRetry;
       };
       // By now the row is written and the view no longer edits, hence the 0 at the end of the
       // last log line.
       E.AfterUpdateTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                     TORVANERecord& R) {
         Log.push_back("after " + R.FieldByName("Name").AsString() + " editing " + Flag(R.IsEditing()));
       };
     },
     [](EventsTest& T) { T.Change("Bogdan", "Name", "ANNA"); },
     [](EventsTest& T) {
       EXPECT_EQ(T.Stored("Bogna", "City"), "Opole");
       EXPECT_EQ(T.Stored("Bogdan", "City"), "(none)");
     },
     {"before ANNA editing 1", "error 9729", "before Bogna editing 1", "after Bogna editing 0"}},

    {"AfterUpdateSeesTheNewBlobValues",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       E.AfterUpdateTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                     TORVANERecord& R) {
         Log.push_back(R.FieldByName("Name").AsString() + ": " + R.FieldByName("Notes").AsString());
       };
     },
     [](EventsTest& T) {
       T.Change("Anna", "Notes", "pierwsza notatka");
       // This change leaves the memo alone, yet the view must still read the stored note; the
       // expected log therefore has the first note twice.
       T.Change("Anna", "City", "Gdansk");
       T.Change("Anna", "Notes", "druga notatka");
     },
     [](EventsTest& T) { EXPECT_EQ(T.Stored("Anna", "Notes"), "druga notatka"); },
     {"Anna: pierwsza notatka", "Anna: pierwsza notatka", "Anna: druga notatka"}},

    {"MemosGoThroughTheViewsBlobStream",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       // Setting the memo as a string in the before event must reach the stored row, just as for
       // an ordinary field.
       E.BeforeInsertTrigger = [](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                  TORVANERecord& R) { R.FieldByName("Notes").SetAsString("z wyzwalacza"); };
       E.AfterInsertTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                     TORVANERecord& R) {
         // Not editing: a writing stream only reads.
         TField& notes = R.FieldByName("Notes");
         // Asked for in write mode outside of editing, the stream still holds the stored memo: its
         // Size gives the length of the text, and reading that many bytes returns it.
         std::unique_ptr<TStream> stream = R.DataSet().CreateBlobStream(notes, TBlobStreamMode::bmWrite);
         std::string text(static_cast<std::size_t>(stream->Size()), ' ');
         stream->ReadBuffer(text.data(), text.size());
         Log.push_back(text);
       };
     },
     [](EventsTest& T) { T.AppendPeople(*T.Table, {"Dorota"}); },
     [](EventsTest& T) { EXPECT_EQ(T.Stored("Dorota", "Notes"), "z wyzwalacza"); },
     {"z wyzwalacza"}},

    {"TheViewShowsOneRecord",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       E.AfterInsertTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                     TORVANERecord& R) {
         TORVANERecordDataSet& view = R.DataSet();
         // The view counts a single record but keeps the record's number in the table: Dorota
         // comes after three people, so the line reads count 1 recno 4.
         Log.push_back("count " + std::to_string(view.RecordCount()) + " recno " +
                       std::to_string(view.RecNo()) + " fields " + std::to_string(view.FieldCount()));
         // Moving on reaches the end without losing the record: the name can still be read while
         // Eof is set. Prior does the same at the beginning, and First goes back to the record.
         view.Next();
         Log.push_back("next eof " + Flag(view.Eof()) + " " + view.FieldByName("Name").AsString());
         view.Prior();
         Log.push_back("prior bof " + Flag(view.Bof()));
         view.First();
         // Not editing: the write is ignored.
         R.FieldByName("City").SetAsString("Torun");
         Log.push_back("city " + R.FieldByName("City").AsString());
       };
       E.BeforeUpdateTrigger = [&Log](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view,
                                      TORVANERecord& R) {
         TField& name = R.FieldByName("Name");
         // An attempt to overwrite the old value has no effect: the log still shows Dorota as old
         // and Dorota K as new.
         name.DataSet()->SetStateFieldValue(TDataSetState::dsOldValue, name, TVariant("Zmiana"));
         Log.push_back("old " + name.OldValue().AsString() + " new " + name.AsString() + " key " +
                       Flag(R.FieldByName("ID").IsIndexField()));
       };
     },
     [](EventsTest& T) {
       T.AppendPeople(*T.Table, {"Dorota"});
       T.Change("Dorota", "Name", "Dorota K");
     },
     [](EventsTest& T) { EXPECT_EQ(T.Stored("Dorota K", "City"), "Opole"); },
     {"count 1 recno 4 fields 6", "next eof 1 Dorota", "prior bof 1", "city Opole",
      "old Dorota new Dorota K key 1"}},

    // Only the INSERT's row reaches the handlers: the queries' result
    // tables, filled, emptied for a re-run and refilled, call none.
    {"QueriesFillTheirResultsWithoutRecordEvents",
     [](EventsTest&, TORVANEEngine& E, std::vector<std::string>& Log) {
       const auto log = [&Log](const std::string& Kind) {
         // Kind is copied into the returned handler, since the argument is gone once log returns;
         // Log is taken by reference so that all four handlers write to the same list.
         return [&Log, Kind](TORVANEEngine&, TORVANESession&, TORVANEDatabase&, std::string_view TableName,
                             TORVANERecord&) { Log.push_back(Kind + " " + std::string(TableName)); };
       };
       E.BeforeInsertTrigger = log("before insert");
       E.AfterInsertTrigger = log("after insert");
       E.BeforeDeleteTrigger = log("before delete");
       E.AfterDeleteTrigger = log("after delete");
     },
     [](EventsTest& T) {
       std::vector<std::string> seen;
       TORVANEQuery byKey;
       byKey.SetDatabaseName("DocDB");
       byKey.SetSQL("SELECT Name FROM people WHERE ID = :id");
       byKey.Prepare();
       // The same prepared query runs for each key. 9 matches nobody and gives a dash, and the 1
       // after it shows that an empty result does not spoil the next run.
       for (const std::int32_t id : {2, 3, 9, 1}) {
         byKey.ParamByName("id").SetAsInteger(id);
         byKey.Open();
         seen.push_back(byKey.Eof() ? "-" : byKey.FieldByName("Name").AsString());
         byKey.Close();
       }
       TORVANEQuery all;
       all.SetDatabaseName("DocDB");
       all.SetSQL("SELECT Name, City FROM people ORDER BY Name DESC");
       // The second run has to empty and refill the result; the names must come out once per run
       // and not pile up.
       for (int run = 0; run < 2; ++run) {
         all.Open();
         for (const std::string& name : T.ValuesOf(all, "Name")) seen.push_back(name);
         all.Close();
       }
       // Four answers from the query by key, then the descending list twice: ten entries in all.
       EXPECT_EQ(seen, (std::vector<std::string>{"Bogdan", "Celina", "-", "Anna", "Celina", "Bogdan", "Anna",
                                                 "Celina", "Bogdan", "Anna"}));
       T.Database->Execute("INSERT INTO people (Name, City) VALUES ('Dorota', 'Lodz')");
     },
     [](EventsTest& T) { EXPECT_EQ(T.Stored("Dorota", "City"), "Lodz"); },
     {"before insert people", "after insert people"}},
};

TEST_P(TriggerTest, Case) {
  const TTriggerCase& c = GetParam();
  // The handlers go in only now, after SetUp has added its people. Log is compared last, so an
  // event raised while checking would show up too.
  c.Arrange(*this, *Engine, Log);
  c.Act(*this);
  c.Check(*this);
  EXPECT_EQ(Log, c.Log);
}

// The case's name replaces the running number in the test's name, so a failing scenario can be
// picked out directly.
INSTANTIATE_TEST_SUITE_P(RecordEvents, TriggerTest, ::testing::ValuesIn(kTriggerCases),
                         [](const ::testing::TestParamInfo<TTriggerCase>& Info) { return Info.param.Name; });

TEST_F(EventsTest, HandlersGetComponentsThatBelongToTheEngineObjects) {
  // Counted before the first event, because the session component for the handlers is made only
  // when one is needed.
  const std::size_t sessions = Engine->SessionCount();
  TORVANESession* seen = nullptr;
  Engine->AfterInsertTrigger = [&](TORVANEEngine& Sender, TORVANESession& S, TORVANEDatabase& D,
                                   std::string_view, TORVANERecord&) {
    EXPECT_EQ(&Sender, Engine);
    // Only the first eight characters of the session name are compared, as the rest is not fixed.
    // The flags that follow show that both components are attached, belong together and point at
    // the fixture's folder.
    Log.push_back(S.SessionName().substr(0, 8) + " " + Flag(S.Attached()) + " " + D.DatabaseName() + " " +
                  Flag(D.Attached()) + " " + Flag(D.Session() == &S) + " " + Flag(D.Directory() == Folder));
    // The second record must arrive with the very same session component, not a new one per event;
    // the count below grows by one for two inserts.
    EXPECT_TRUE(seen == nullptr || seen == &S);
    seen = &S;
  };
  AppendPeople(*Table, {"Dorota", "Edward"});
  EXPECT_EQ(Log, (std::vector<std::string>{"Default_ 1 DocDB 1 1 1", "Default_ 1 DocDB 1 1 1"}));
  EXPECT_EQ(Engine->SessionCount(), sessions + 1);
  // The wrappers go with the engine session; a handler of another session
  // gets its own.
  Table.reset();
  Database.reset();
  // Closing the engine session takes its wrapper along, which brings the count back to where it
  // began. The table and database have to be released first.
  DefaultSession()->Close();
  EXPECT_EQ(Engine->SessionCount(), sessions);
  TORVANESession other;
  other.SetSessionName("Inna");
  TTestTable table;
  table.SetSessionName("Inna");
  // The folder is given directly, since the DocDB component was released above.
  table.SetDatabaseName(Folder);
  // Cleared because the old pointer names a component that is gone; the handler would otherwise
  // compare the new session with it and fail.
  seen = nullptr;
  table.Open();
  AppendPeople(table, {"Filip"});
  EXPECT_EQ(Log.back().substr(0, 5), "Inna_");
  // Stopping the engine closes every session, wrappers among them.
  table.Close();
  Engine->SetActive(false);
  EXPECT_FALSE(other.Active());
}

TEST_F(EventsTest, HookEventsInstallTheirDispatchersWhileAssigned) {
  // The data engine calls plain hooks that know nothing of the component. Each SetOn method puts a
  // dispatcher into its hook, which passes the call on with the component as Sender.
  TEngineHooks& hooks = Engine->DataEngine().Hooks();
  std::vector<std::string> calls;
  const auto sender = [&](TORVANEEngine& Sender, const std::string& What) {
    EXPECT_EQ(&Sender, Engine);
    calls.push_back(What);
  };
  Engine->SetOnCryptoInit([&](TORVANEEngine& S, const std::uint8_t*, int KeyLen, TCipherContext& Out) {
    sender(S, "init " + std::to_string(KeyLen));
    // The size of 2 is checked after the calls, to show that the handler fills the caller's own
    // context and not a copy.
    Out.assign(2, 0);
  });
  Engine->SetOnEncryptBlock([&](TORVANEEngine& S, TCipherContext&, std::uint8_t*) { sender(S, "encrypt"); });
  Engine->SetOnDecryptBlock([&](TORVANEEngine& S, TCipherContext&, std::uint8_t*) { sender(S, "decrypt"); });
  Engine->SetOnCryptoReset([&](TORVANEEngine& S, TCipherContext&) { sender(S, "reset"); });
  Engine->SetOnCompress([&](TORVANEEngine& S, const std::uint8_t*, std::size_t, std::uint8_t Level,
                            std::vector<std::uint8_t>&) { sender(S, "compress " + std::to_string(Level)); });
  Engine->SetOnDecompress(
      [&](TORVANEEngine& S, const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&) { sender(S, "expand"); });
  Engine->SetOnTextIndexFilter([&](TORVANEEngine& S, std::string_view TableName, std::string_view Field,
                                   std::string& Text) {
    sender(S, "filter " + std::string(TableName) + "." + std::string(Field));
    Text = "inny";
  });
  Engine->SetOnTextIndexTokenFilter([&](TORVANEEngine& S, std::string_view, std::string_view,
                                        std::string_view Token, bool& Include) {
    sender(S, "token " + std::string(Token));
    Include = false;
  });
  TCipherContext context;
  std::uint8_t block[8] = {};
  std::vector<std::uint8_t> out;
  std::string text = "tekst";
  bool include = true;
  // The hooks are called directly, with no table involved, so the order of calls is exactly the
  // one written here.
  hooks.OnCryptoInit(block, 8, context);
  hooks.OnEncryptBlock(context, block);
  hooks.OnDecryptBlock(context, block);
  hooks.OnCryptoReset(context);
  hooks.OnCompress(block, 8, 6, out);
  hooks.OnDecompress(block, 8, out);
  hooks.OnTextIndexFilter("people", "Notes", text);
  // The hook takes the include flag before the token, while the handler gets the token first; the
  // dispatcher swaps them, and a change to either signature must keep that in step.
  hooks.OnTextIndexTokenFilter("people", "Notes", include, "slowo");
  EXPECT_EQ(calls, (std::vector<std::string>{"init 8", "encrypt", "decrypt", "reset", "compress 6", "expand",
                                             "filter people.Notes", "token slowo"}));
  EXPECT_EQ(context.size(), 2u);
  EXPECT_EQ(text, "inny");
  EXPECT_FALSE(include);

  // Assigning null must empty the hook itself and not leave a dispatcher with nothing to call,
  // because a filled hook counts as a custom handler.
  Engine->SetOnCryptoInit(nullptr);
  Engine->SetOnEncryptBlock(nullptr);
  Engine->SetOnDecryptBlock(nullptr);
  Engine->SetOnCryptoReset(nullptr);
  Engine->SetOnCompress(nullptr);
  Engine->SetOnDecompress(nullptr);
  Engine->SetOnTextIndexFilter(nullptr);
  Engine->SetOnTextIndexTokenFilter(nullptr);
  // The hooks are joined with or, so a single one still installed makes the check fail.
  EXPECT_FALSE(hooks.OnCryptoInit || hooks.OnEncryptBlock || hooks.OnDecryptBlock || hooks.OnCryptoReset ||
               hooks.OnCompress || hooks.OnDecompress || hooks.OnTextIndexFilter || hooks.OnTextIndexTokenFilter);
}

// A toy cipher of our own: each byte of a block mixed with the key's first byte.
void UseToyCipher(TORVANEEngine& Engine, int& Blocks) {
  Engine.SetOnCryptoInit([](TORVANEEngine&, const std::uint8_t* Key, int, TCipherContext& Out) {
    // The context is one byte, the key's first with its lowest bit set: 0x74 becomes 0x75.
    Out.assign(1, static_cast<std::uint8_t>(Key[0] | 1));
  });
  // One function serves both directions, because the same xor applied twice gives the byte back:
  // with a context of 5, byte 2 is mixed with 7, so 0x10 turns into 0x17 and then into 0x10 again.
  // Blocks is held by reference and must outlive the handlers.
  const auto mix = [&Blocks](TORVANEEngine&, TCipherContext& Data, std::uint8_t* Block) {
    ++Blocks;
    for (int i = 0; i < 8; ++i) Block[i] = static_cast<std::uint8_t>(Block[i] ^ (Data.at(0) + i));
  };
  Engine.SetOnEncryptBlock(mix);
  Engine.SetOnDecryptBlock(mix);
  // Mixing does not change the context, so there is nothing to put back between runs of blocks.
  Engine.SetOnCryptoReset([](TORVANEEngine&, TCipherContext&) {});
}

TEST_F(EventsTest, ATableEncipheredByCustomHandlersNeedsThem) {
  int blocks = 0;
  // Assigned before the table is created, so that its very first blocks already go through these
  // handlers.
  UseToyCipher(*Engine, blocks);
  {
    TTableHeaderSettings settings = Defaults();
    settings.Encrypted = true;
    settings.Password = "tajne";
    const std::vector<TFieldDescriptor> fields = PeopleFields();
    CreateTable(*Database, "sejf", fields, {IndexOn(fields, "", {1}, true)}, settings);
  }
  TTestTable safe(nullptr, "sejf");
  safe.SetDatabaseName("DocDB");
  safe.Open();
  AppendPeople(safe, {"Haslo1", "Haslo2"});
  // Closed and opened again before reading, so the rows must survive a full round. The block count
  // then shows that the custom handlers took part.
  safe.Close();
  safe.Open();
  EXPECT_EQ(ValuesOf(safe, "Name"), (std::vector<std::string>{"Haslo1", "Haslo2"}));
  safe.Close();
  EXPECT_GT(blocks, 0);

  // Without the handlers the engine's own cipher does not know the table.
  Table.reset();
  Database.reset();
  // The session is closed before the handlers go, so no open table is left that was started with
  // them.
  DefaultSession()->Close();
  Engine->SetOnCryptoInit(nullptr);
  Engine->SetOnEncryptBlock(nullptr);
  Engine->SetOnDecryptBlock(nullptr);
  Engine->SetOnCryptoReset(nullptr);
  DefaultSession()->Open();
  // With the right password given, the refusal below can only come from the changed cipher. The
  // engine reports it as missing table rights.
  DefaultSession()->AddPassword("tajne");
  auto database = NewDatabase("DocDB");
  EXPECT_EQ(CodeOf([&] { safe.Open(); }), ORVANE_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(safe.Active());
}

TEST_F(EventsTest, ClearingOnCompressGivesTheEngineZlibAgain) {
  std::vector<TFieldDescriptor> fields = {Column("ID", dtInteger, 0, stAutoInc), Column("Body", dtBlob, 0, stMemo)};
  // Compression is switched on for the memo column before the fields are laid out and the table is
  // made; without it the handler would not be called for the body.
  fields[1].Compression = 6;
  fields = LayOut(fields);
  CreateTable(*Database, "notes", fields, {IndexOn(fields, "", {1}, true)});
  int compressed = 0;
  Engine->SetOnCompress([&](TORVANEEngine&, const std::uint8_t* In, std::size_t Size, std::uint8_t Level,
                            std::vector<std::uint8_t>& Out) {
    ++compressed;
    // The handler counts and then uses the engine's own zlib routine. No OnDecompress is assigned,
    // so the output has to be something the engine can expand by itself.
    ZlibCompress(In, Size, Level, Out);
  });
  TTestTable notes(nullptr, "notes");
  notes.SetDatabaseName("DocDB");
  notes.Open();
  // A long run of one letter leaves plenty to compress; the digit added at the end tells the two
  // records apart.
  const std::string body(3000, 'z');
  notes.Append();
  notes.FieldByName("Body").SetAsString(body + "1");
  notes.Post();
  EXPECT_GT(compressed, 0);
  const int before = compressed;
  // Cleared while the table is open, so the switch must take effect at the next post, without
  // reopening.
  Engine->SetOnCompress(nullptr);
  EXPECT_FALSE(Engine->DataEngine().Hooks().OnCompress);
  notes.Append();
  notes.FieldByName("Body").SetAsString(body + "2");
  notes.Post();
  EXPECT_EQ(compressed, before);
  // Both bodies read back alike, one compressed through the handler and one by the engine, so
  // records of either origin can stand in the same table.
  EXPECT_EQ(ValuesOf(notes, "Body"), (std::vector<std::string>{body + "1", body + "2"}));
}

}  // namespace
}  // namespace orvane::component_tests
