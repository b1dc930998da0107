// Incoming rules run by the receiving worker against Dovecot: every action
// as one table (what the stored row, the server and the host show), the
// first matching rule only, inactive rules, a condition without clauses,
// IN-GROUP through the real contact group query, a copy that fails half way
// leaving nothing behind, and the spam paths with their lists.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "mail/engine/tests/dovecot_fixture.h"

namespace vl {
namespace {

using testing::DovecotTest;

// Receives real mail through one worker per delivery and checks what the rules did to it, by
// reading back the stored rows, the server's mailbox count and the calls the test host recorded. A
// test starts Dovecot, sets account_, adds its rules and then calls Receive, in that order,
// because the worker is built for account_ and reads the rules during its run. Tables, mailbox and
// host all keep their contents between deliveries of one test, so a test that receives repeatedly
// empties what it compares or counts from a starting value.
class IncomingRulesTest : public DovecotTest {
 protected:
  void AddRule(const char* Name, int Kind, bool Active, const QString& Expression, const QString& Action) {
    auto filters = NewTable("mail_filters");
    filters->Open();
    filters->Append();
    filters->FieldByName("name").SetAsString(Name);
    filters->FieldByName("kind").SetAsInteger(Kind);
    // The order of the AddRule calls is the order of the rules. The counter goes on after
    // ClearRules, so rules added later still get rising numbers.
    filters->FieldByName("order").SetAsInteger(++order_);
    filters->FieldByName("active").SetAsBoolean(Active);
    // Expression and action are stored as cp1250 bytes, so both pass through the same conversion
    // before they reach the table.
    filters->FieldByName("expression").SetAsString(ToCp1250String(Expression));
    filters->FieldByName("action").SetAsString(ToCp1250String(Action));
    filters->Post();
  }
  // Each Delete shortens the table, so the loop needs no cursor movement and an empty table ends
  // it at once.
  void ClearRules() {
    auto filters = NewTable("mail_filters");
    filters->Open();
    while (!filters->IsEmpty()) filters->Delete();
  }
  // Delivers the message, runs a worker, answers the worker.
  std::unique_ptr<TPOP3ThreadDM> Receive(const QByteArray& Message, const std::function<void(TVlSettings&)>& Setup = {}) {
    Dovecot->Deliver(QStringLiteral("u1"), Message);
    auto worker = NewWorker(account_, Connection(TTlsMode::None));
    // Setup changes the worker's settings after NewWorker has filled them and before the run uses
    // them. The test for an empty function is needed, since calling an empty std::function throws.
    if (Setup) Setup(worker->Settings);
    Run(*worker);
    return worker;
  }
  // SpamNull stands beside Spam because a boolean read alone can't tell "checked and not spam"
  // from "never checked".
  struct TRow {
    int Folder = 0;
    bool Flagged = false;
    bool Spam = false;
    bool SpamNull = true;
  };
  std::vector<TRow> Rows() {
    auto table = NewTable("mail_messages");
    table->Open();
    std::vector<TRow> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      // The braces fill TRow by position, so the order here must follow the fields; swapped
      // booleans would still compile.
      rows.push_back({table->FieldByName("folder_id").AsInteger(), table->FieldByName("flagged").AsBoolean(),
                      table->FieldByName("spam").AsBoolean(), table->FieldByName("spam").IsNull()});
    }
    return rows;
  }
  // The sms table is emptied too, so a case can expect exactly one queued row. Rules, spam_log and
  // the mailbox on the server are left as they are.
  void EmptyMessages() {
    for (const char* name : {"mail_messages", "message_parts", "sms"}) {
      auto table = NewTable(name);
      table->Open();
      while (!table->IsEmpty()) table->Delete();
    }
  }
  // Answers 0 for a folder that doesn't exist, which callers must rule out before they compare ids
  // with it.
  std::int32_t FolderByName(const char* Name) {
    auto folders = NewTable("mail_folders");
    folders->Open();
    return folders->Locate("folder_name", orvane::TVariant(Name), 0) ? folders->FieldByName("folder_id").AsInteger() : 0;
  }

  std::int32_t account_ = 0;
  int order_ = 0;
};

// The subject has "Raport" while the rules look for "raport", so these cases also need CONTAINS to
// ignore case.
const QByteArray kMessage =
    "From: \"Jan Kowalski\" <jan@example.org>\nTo: u1@example.org\nSubject: Raport kwartalny\n\nTreść raportu.\n";

struct TActionCase {
  const char* Name;
  QString Action;
  int Folder;       // of the stored row
  int Rows;         // messages stored in all
  bool Flagged;
  int Removed;      // counted by the worker
  int LeftOnServer;
};

TEST_F(IncomingRulesTest, EveryActionAsOneTable) {
  StartDovecot();
  account_ = AddAccount(QStringLiteral("rules"), QStringLiteral("127.0.0.1"), 0, false);
  // Folder 3 is where a message lands when no rule moves it, 7 is the trash. A move to 7 counts as
  // removed just as DELETE does, but of these actions only DELETE-FROM-SERVER takes the message
  // off the server. An empty action still uses up the match: the flag rule after it doesn't run.
  const TActionCase cases[] = {
      {"no action", QString(), 3, 1, false, 0, 1},
      {"move", QStringLiteral("MOVE-TO 4"), 4, 1, false, 0, 1},
      {"copy", QStringLiteral("COPY-TO 4"), 3, 2, false, 0, 1},
      {"delete", QStringLiteral("DELETE"), 7, 1, false, 1, 1},
      {"delete from server", QStringLiteral("DELETE-FROM-SERVER"), 7, 1, false, 1, 0},
      {"move to the trash", QStringLiteral("MOVE-TO 7"), 7, 1, false, 1, 1},
      {"flag", QStringLiteral("SET-FLAG"), 3, 1, true, 0, 1},
      {"stop", QStringLiteral("STOP-PROCESSING"), 3, 1, false, 0, 1},
      {"alarm", QStringLiteral("DISPLAY-ALARM \"\""), 3, 1, false, 0, 1},
      {"sms", QStringLiteral("SEND-SMS \"Poczta!\""), 3, 1, false, 0, 1},
  };
  for (const TActionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearRules();
    EmptyMessages();
    Host.Alarms.clear();
    Host.SmsTasks.clear();
    // Messages left by earlier cases stay in the mailbox, so only the difference counts. The first
    // four cases leave one each: "delete from server" starts at 4, is back at 4 after the run, and
    // 4 - 4 gives the expected 0.
    const int before = Dovecot->MessageCount(QStringLiteral("u1"));
    AddRule("r", 1, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"raport\""), c.Action);
    // Tried only when the first did not apply.
    AddRule("flag", 1, true, QStringLiteral("ALL\r\nSENDER CONTAINS \"jan\""), QStringLiteral("SET-FLAG"));
    auto worker = Receive(kMessage);
    EXPECT_FALSE(worker->Failed) << Details(worker->TaskId).join('\n').toStdString();
    const std::vector<TRow> rows = Rows();
    // Fatal, because rows[0] is read next. The count also shows that messages left on the server
    // by earlier cases aren't stored a second time.
    ASSERT_EQ(static_cast<int>(rows.size()), c.Rows);
    EXPECT_EQ(rows[0].Folder, c.Folder);
    EXPECT_EQ(rows[0].Flagged, c.Flagged);
    // Only the copy case has a second row: the original stays first in folder 3 and the copy
    // follows in folder 4.
    if (c.Rows == 2) {
      EXPECT_EQ(rows[1].Folder, 4);
    }
    EXPECT_EQ(worker->Removed, c.Removed);
    EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")) - before, c.LeftOnServer);
    // The action's own text is empty here, so the alarm shows the default text built from subject
    // and sender name.
    if (c.Action.startsWith(QLatin1String("DISPLAY-ALARM"))) {
      EXPECT_EQ(Host.Alarms, QStringList{QStringLiteral("Wiadomość: Raport kwartalny od Jan Kowalski")});
    }
    if (c.Action.startsWith(QLatin1String("SEND-SMS"))) {
      ASSERT_EQ(Host.SmsTasks.size(), 1u);
      EXPECT_EQ(Host.SmsTasks[0].first, 2);
      EXPECT_EQ(RowCount("sms", "state='Q'"), 1);
    }
  }
}

// The final folder tells which rule ran: 4 for one of the three that must not, 5 for the later
// match, 6 for the expected one, 3 for none.
TEST_F(IncomingRulesTest, SelectionOfRules) {
  StartDovecot();
  account_ = AddAccount(QStringLiteral("rules"), QStringLiteral("127.0.0.1"), 0, false);
  // Inactive, outgoing-only and clause-less rules never run; of two matching
  // rules only the first.
  AddRule("inactive", 1, false, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"raport\""), QStringLiteral("MOVE-TO 4"));
  AddRule("outgoing", 2, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"raport\""), QStringLiteral("MOVE-TO 4"));
  // ALL over no clauses would be true in plain logic; here such a rule counts as not matching.
  AddRule("empty", 1, true, QStringLiteral("ALL"), QStringLiteral("MOVE-TO 4"));
  // Kind 3 is tried on incoming mail as kind 1 is. With ANY the account clause is enough, although
  // the subject isn't "x"; ALL would fail here.
  AddRule("account", 3, true, QStringLiteral("ANY\r\nACCOUNT EQUAL \"%1\"\r\nSUBJECT EQUAL \"x\"").arg(account_),
          QStringLiteral("MOVE-TO 6"));
  AddRule("second", 1, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"raport\""), QStringLiteral("MOVE-TO 5"));
  auto worker = Receive(kMessage);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Folder, 6);
}

// The lookup goes from the sender's address to a contacts row, from there by address_id to
// group_addresses, and so to the group id named in the rule. All four tables need their row, or
// the rule can't match.
TEST_F(IncomingRulesTest, InGroupAsksTheContactGroups) {
  StartDovecot();
  account_ = AddAccount(QStringLiteral("rules"), QStringLiteral("127.0.0.1"), 0, false);
  auto groups = NewTable("groups");
  groups->Open();
  groups->Append();
  groups->FieldByName("group_name").SetAsString("Firma");
  groups->Post();
  // The id is read after Post from the row just added, and the link rows below depend on it.
  const std::int32_t group = groups->FieldByName("group_id").AsInteger();
  auto people = NewTable("address_book");
  people->Open();
  people->Append();
  people->FieldByName("display_name").SetAsString("Jan");
  people->Post();
  const std::int32_t person = people->FieldByName("address_id").AsInteger();
  auto member = NewTable("group_addresses");
  member->Open();
  member->Append();
  member->FieldByName("group_id").SetAsInteger(group);
  member->FieldByName("address_id").SetAsInteger(person);
  member->Post();
  auto contacts = NewTable("contacts");
  contacts->Open();
  contacts->Append();
  contacts->FieldByName("address_id").SetAsInteger(person);
  contacts->FieldByName("contact_type_id").SetAsInteger(3);
  contacts->FieldByName("number").SetAsString("JAN@example.org");
  contacts->Post();
  // Jan is not put into a group with this id. If the query ignored the id, this earlier rule would
  // win and the message would lie in folder 5.
  AddRule("other group", 1, true, QStringLiteral("ALL\r\nSENDER IN-GROUP \"%1\"").arg(group + 1), QStringLiteral("MOVE-TO 5"));
  AddRule("group", 1, true, QStringLiteral("ALL\r\nSENDER IN-GROUP \"%1\"").arg(group), QStringLiteral("MOVE-TO 4"));
  Receive(kMessage);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Folder, 4);
}

TEST_F(IncomingRulesTest, AFailedCopyLeavesNothingAndTheNextRuleRuns) {
  StartDovecot();
  account_ = AddAccount(QStringLiteral("rules"), QStringLiteral("127.0.0.1"), 0, false);
  // The message's two parts become part rows 1 and 2; the copy's second
  // part file, 4.dat, can't be written.
  ASSERT_TRUE(QDir().mkpath(AttachmentsFolder + QStringLiteral("4.dat")));
  // The copy needs part rows 3 and 4. A directory already has the name 4.dat, so 3.dat can be
  // written before the copy fails, and has to be taken back.
  AddRule("copy", 1, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"pliki\""), QStringLiteral("COPY-TO 4"));
  AddRule("flag", 1, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"pliki\""), QStringLiteral("SET-FLAG"));
  auto worker = Receive(
      "From: a@example.org\nSubject: Dwa pliki\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
      "--B\nContent-Type: text/plain\n\ntext\n--B\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\n\nAAAA\n--B\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"b.bin\"\n\nBBBB\n--B--\n");
  // A rule that fails doesn't fail the run; the message itself is received and stored.
  EXPECT_FALSE(worker->Failed) << Details(worker->TaskId).join('\n').toStdString();
  const std::vector<TRow> rows = Rows();
  // One message row, two part rows and no 3.dat together show that row, parts and files of the
  // half-made copy are all gone.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].Flagged);
  EXPECT_EQ(RowCount("message_parts"), 2);
  EXPECT_FALSE(QFile::exists(AttachmentsFolder + QStringLiteral("3.dat")));
}

TEST_F(IncomingRulesTest, SpamPathsAndLists) {
  StartDovecot();
  account_ = AddAccount(QStringLiteral("spam"), QStringLiteral("127.0.0.1"), 0, false);
  const auto spamOn = [](TVlSettings& S) {
    S.AntiSpamActive = true;
    S.AntiSpamAutoLearn = false;
    // An entry is a header name and its value joined by "=", so the second one matches the line
    // "X-Spam-Flag: YES".
    S.BlockedHeaders = QStringList{QString(), QStringLiteral("X-Spam-Flag=YES")};
  };
  // A blank BlockedHeaders line marks nothing.
  auto clean = Receive(kMessage, spamOn);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Folder, 3);
  // With the spam check on, a clean message gets an explicit false, not a null.
  EXPECT_FALSE(Rows()[0].SpamNull);
  EXPECT_FALSE(Rows()[0].Spam);
  EXPECT_EQ(clean->SpamStored, 0);

  // A blocked header: spam, moved to a new "Spam" folder, no rule runs.
  EmptyMessages();
  // Matches any sender with an "@", so an unflagged row proves that the rules were passed over.
  AddRule("flag", 1, true, QStringLiteral("ALL\r\nSENDER CONTAINS \"@\""), QStringLiteral("SET-FLAG"));
  auto spam = Receive("From: s@example.org\nX-Spam-Flag: YES\nSubject: Win\n\nbuy\n", spamOn);
  const std::int32_t spamFolder = FolderByName("Spam");
  ASSERT_NE(spamFolder, 0);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Folder, spamFolder);
  EXPECT_TRUE(Rows()[0].Spam);
  EXPECT_FALSE(Rows()[0].Flagged);
  EXPECT_EQ(spam->SpamStored, 1);

  // White list beats the blocked header; a black-listed sender with
  // DeleteSpam is dropped unstored, logged and counted as removed.
  EmptyMessages();
  auto white = NewTable("white_list");
  white->Open();
  white->Append();
  white->FieldByName("email").SetAsString("friend@example.org");
  white->Post();
  auto black = NewTable("black_list");
  black->Open();
  black->Append();
  black->FieldByName("email").SetAsString("bad@example.org");
  black->Post();
  // Builds on spamOn, so the blocked header still applies. With DeleteSpam on, a message judged
  // spam would leave no row at all.
  const auto deleting = [&](TVlSettings& S) {
    spamOn(S);
    S.DeleteSpam = true;
    S.LogDeletedSpam = true;
  };
  // The sender differs from the white list entry in case only, and must still be found.
  auto listed = Receive("From: FRIEND@example.org\nX-Spam-Flag: YES\nSubject: Hi\n\nhello\n", deleting);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_FALSE(Rows()[0].Spam);
  const int logged = RowCount("spam_log");
  auto dropped = Receive("From: bad@example.org\nSubject: Bad\n\nbad\n", deleting);
  // The one row is still the friend's message from the delivery before, since the table wasn't
  // emptied in between.
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(dropped->Removed, 1);
  EXPECT_EQ(dropped->Processed, 1);
  EXPECT_EQ(RowCount("spam_log"), logged + 1);

  // The SPAM rule marks a clean message and makes the folder when missing.
  EmptyMessages();
  // The flag rule would match this sender first and keep the SPAM rule from running.
  ClearRules();
  AddRule("spam", 1, true, QStringLiteral("ALL\r\nSUBJECT CONTAINS \"raport\""), QStringLiteral("SPAM"));
  Receive(kMessage);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].Folder, FolderByName("Spam"));
  EXPECT_TRUE(Rows()[0].Spam);
}

}  // namespace
}  // namespace vl
