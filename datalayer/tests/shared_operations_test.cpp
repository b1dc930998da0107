// The shared operations of the data module: one table of their edge cases,
// and bulk update by key, category colours, trusted senders and overdue
// tasks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datalayer/engine_text.h"
#include "datalayer/sql_literals.h"
#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Each test gets its own seeded and opened document; the expected keys and counts below rest on
// those rows.
class SharedOperationsTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    ASSERT_TRUE(Module->Doc->Open());
  }

  // Joins the keys in list order without sorting, so the tests also check the order: 5 and then 1
  // gives "5,1".
  static std::string Keys(const TKeyList& List) {
    std::string text;
    for (int i = 0; i < List.Count(); ++i) text += (i == 0 ? "" : ",") + std::to_string(List.Items(i));
    return text;
  }

  // Fills spam_body with Words further words, Rare of them seen once at most.
  void FillSpamWords(int Words, int Rare) {
    // One transaction spans the whole fill, so that tens of thousands of rows are not committed
    // one by one.
    Module->DocDB->StartTransaction();
    TVlTable table;
    table.SetSessionName("Session");
    table.SetDatabaseName("DocDB");
    table.SetTableName("spam_body");
    table.Open();
    for (int i = 0; i < Words; ++i) {
      table.Append();
      table.FieldByName("word").SetAsString("w" + std::to_string(i));
      // The first Rare words add up to 1 sighting (1 + 0), the others to 5 (2 + 3), which keeps
      // the two groups well apart.
      table.FieldByName("spam").SetAsInteger(i < Rare ? 1 : 2);
      table.FieldByName("ham").SetAsInteger(i < Rare ? 0 : 3);
      table.Post();
    }
    table.Close();
    Module->DocDB->Commit(true);
  }
};

// The cases share one document and run in table order, so each sees what the earlier ones left
// behind. Moving or adding a case can change the counts expected further down.
TEST_F(SharedOperationsTest, EdgeCases) {
  struct TCase {
    const char* Name;
    std::function<std::string()> Run;
    std::string Expected;
  };
  const TCase cases[] = {
      {"toggling one row twice leaves the keys as they were",
       [this] {
         // This list is a local one, while the "checked" field follows the module's own list for
         // groups. That is why it stays F although key 1 is added.
         TKeyList keys;
         keys.Add(5);
         Module->Groups->First();
         Module->ToggleKey(*Module->Groups, "group_id", keys);
         const std::string once = Keys(keys) + " " + (Module->Groups->FieldByName("checked").AsBoolean() ? "T" : "F");
         Module->ToggleKey(*Module->Groups, "group_id", keys);
         return once + " | " + Keys(keys);
       },
       "5,1 F | 5"},
      {"toggling an empty list changes nothing",
       [this] {
         TKeyList keys;
         Module->SMS->Open();
         Exec("DELETE FROM sms");
         // The rows were deleted by SQL, so the dataset must be read again to become empty.
         Module->SMS->Refresh();
         Module->ToggleKey(*Module->SMS, "sms_id", keys);
         return std::to_string(keys.Count());
       },
       "0"},
      {"select all with a filter event takes only the rows it accepts",
       [this] {
         TKeyList keys;
         // A key from before: it is missing from the expected "2,4", so selecting all replaces the
         // list and does not add to it.
         keys.Add(42);
         Module->SelectAllKeys(QStringLiteral("Mail_messages M"), QStringLiteral("mail_msg_id"), keys, QString(),
                               [](TDataSet& D, bool& Accept) { Accept = D.FieldByName("read").AsBoolean(); });
         // The shared Query has to be handed back closed and without its filter, or the next user
         // would inherit both.
         return Keys(keys) + (Module->Query->Active() || Module->Query->Filtered() ? " left open" : "");
       },
       "2,4"},
      {"select all with a where-clause of values from the helper",
       [this] {
         TKeyList keys;
         Module->SelectAllKeys(QStringLiteral("Address_book"), QStringLiteral("address_id"), keys,
                               SqlLikeStartingWith(QStringLiteral("SEARCH_NAME"), QStringLiteral("Z"), false));
         return Keys(keys);
       },
       "2"},
      {"select all dates the first parameter today",
       [this] {
         TKeyList keys;
         // CURR_DATE is filled from the clock. Task 2 ended on 10 March and is taken; task 1 ends
         // on the 15th at 14:30, which the cast cuts to the same day, so it is not earlier.
         Module->SelectAllKeys(QStringLiteral("Tasks"), QStringLiteral("task_id"), keys,
                               QStringLiteral("CAST(END_DATE AS DATE)<:CURR_DATE"));
         return Keys(keys);
       },
       "2"},
      {"60000 words of which 40000 rare: nothing pruned",
       [this] {
         // Two rows are already there, so 59998 more make 60000. With 40000 rare words the limit
         // of 50000 is not reached.
         FillSpamWords(59998, 40000);
         Module->PruneSpamWords();
         return std::to_string(Scalar("SELECT COUNT(*) FROM spam_body"));
       },
       "60000"},
      {"more than 50000 rare words: the rare ones go, the totals row stays",
       [this] {
         // Only the totals row, whose word is empty, stays. Of the 60000 new words 50001 are rare
         // and go: 9999 + 1 = 10000 rows remain.
         Exec("DELETE FROM spam_body WHERE word<>''");
         FillSpamWords(60000, 50001);
         Module->PruneSpamWords();
         return std::to_string(Scalar("SELECT COUNT(*) FROM spam_body")) + " " +
                std::to_string(Scalar("SELECT COUNT(*) FROM spam_body WHERE word=''"));
       },
       "10000 1"},
      {"a read receipt is not due from the quarantine",
       [this] {
         Exec("UPDATE mail_folders SET folder_name='Kwarantanna' WHERE folder_id=8");
         Exec("UPDATE mail_messages SET receipt_recipient='a@b.pl'");
         // The folder was renamed by SQL, so the list is read again before the module judges
         // folders by name.
         Module->MailFolders->Refresh();
         Module->MailSection->Open();
         std::string answers;
         for (const int message : {1, 3, 4}) {
           Module->MailMessages->Locate("mail_msg_id", TVariant(message), 0);
           answers += Module->IsReadReceiptRequested(*Module->MailMessages) ? "T" : "F";
         }
         // Message 1 was the one with a receipt due. Without a recipient it is no longer due,
         // which gives the last F.
         Exec("UPDATE mail_messages SET receipt_recipient=NULL WHERE mail_msg_id=1");
         Module->MailMessages->Refresh();
         Module->MailMessages->Locate("mail_msg_id", TVariant(1), 0);
         return answers + (Module->IsReadReceiptRequested(*Module->MailMessages) ? "T" : "F");
       },
       "TFFF"},
      {"the white list takes an address only once, whatever its case",
       [this] {
         // Anna is on the seeded list already and "Nowy" comes twice, so the count grows only from
         // 1 to 2. The bare address is stored, in the spelling that came first.
         Module->AddToWhiteList(QStringLiteral("\"Anna K.\" <anna@x.pl>"));
         Module->AddToWhiteList(QStringLiteral("Nowy <Nowy@Example.com>"));
         Module->AddToWhiteList(QStringLiteral("nowy@example.COM"));
         return std::to_string(Scalar("SELECT COUNT(*) FROM white_list")) + " " +
                std::to_string(Scalar("SELECT COUNT(*) FROM white_list WHERE email='Nowy@Example.com'"));
       },
       "2 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Run(), c.Expected);
  }
}

TEST_F(SharedOperationsTest, SetFieldForKeysChangesOnlyTheListedRows) {
  TKeyList keys;
  // The keys are unsorted, and 77 matches no message: it must be passed over without an error.
  for (const int key : {4, 1, 77}) keys.Add(key);
  Module->SetFieldForKeys(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), QStringLiteral("flagged"),
                          TVariant(true), keys);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE flagged=TRUE"), 2);
  // Together the two counts show that exactly messages 1 and 4 changed, and no others.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE flagged=TRUE AND mail_msg_id IN (1,4)"), 2);
  // Table and field names in capitals and a text value must work just as well as the lower-case
  // names and the boolean above.
  Module->SetFieldForKeys(QStringLiteral("MAIL_MESSAGES"), QStringLiteral("MAIL_MSG_ID"), QStringLiteral("SUBJECT"),
                          TVariant(std::string("x")), keys);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE subject='x'"), 2);
}

TEST_F(SharedOperationsTest, CategoriesGetTheirDefaultColours) {
  // Two categories are seeded, so these eleven get the keys 3 to 13, on which the lookup by id
  // below relies.
  for (int i = 3; i <= 13; ++i) {
    Exec("INSERT INTO cal_categories (cal_category, picture_id, color) VALUES ('k" + std::to_string(i) + "', 0, 0)");
  }
  Module->CalCategories->Refresh();
  Module->InitCategoryColors();
  // Indexed by key - 1. There are colours for twelve categories; the thirteenth is expected to
  // keep the 0 it was inserted with.
  const int expected[] = {0x78FCFC, 0xD6AD8D, 0x93D79C, 0xFF00FF, 0x77AEF1, 0xC0C0C0,
                          0x7774E8, 0x00FF00, 0x0080FF, 0xDF8FA6, 0x00A8A8, 0x008000, 0};
  for (int id = 1; id <= 13; ++id) {
    EXPECT_EQ(Scalar("SELECT color FROM cal_categories WHERE cal_category_id=" + std::to_string(id)),
              expected[id - 1])
        << id;
  }
}

TEST_F(SharedOperationsTest, TrustedSendersFollowTheImageSetting) {
  Module->MailSection->Open();
  struct TCase {
    int Setting;
    const char* Sender;
    bool Trusted;
  };
  // Setting 1 trusts the senders on the white list, whatever the case of the address; 2 trusts not
  // even a listed one; 0 trusts a stranger too.
  const TCase cases[] = {
      {1, "Anna <ANNA@x.pl>", true},       {1, "Biała <Anna@X.PL>", true}, {1, "Obcy <obcy@x.pl>", false},
      {2, "Anna <anna@x.pl>", false},      {0, "Obcy <obcy@x.pl>", true},
  };
  for (const TCase& c : cases) {
    Host.Settings().BlockExtImages = static_cast<std::uint8_t>(c.Setting);
    EXPECT_EQ(Module->IsTrustedSender(QString::fromUtf8(c.Sender)), c.Trusted) << c.Setting << " " << c.Sender;
  }
  Host.Settings().BlockExtImages = 1;
  // With the list closed nobody can be found on it, so even a listed address must count as not
  // trusted.
  Module->WhiteList->Close();
  EXPECT_FALSE(Module->IsTrustedSender(QStringLiteral("anna@x.pl")));
}

// Of the seeded tasks neither belongs here: task 2 ended on 10 March but is completed, and task 1
// is due only later on the clock's day.
TEST_F(SharedOperationsTest, OverdueTasksAreTheOpenOnesPastTheirEnd) {
  Exec("INSERT INTO tasks (state, priority, subject, end_date) VALUES (1, 3, 'Stare', '2024-03-01 00:00:00')");
  Exec("INSERT INTO tasks (state, priority, subject, end_date) VALUES (1, 1, 'Pilne', '2024-03-14 18:00:00')");
  Module->OpenOverdueTasks();
  std::vector<std::string> subjects;
  // The result is left open in the shared Query, where the caller reads it.
  for (Module->Query->First(); !Module->Query->Eof(); Module->Query->Next()) {
    subjects.push_back(Module->Query->FieldByName("subject").AsString());
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"Pilne", "Stare"}));
}

TEST_F(SharedOperationsTest, CancellingTheSpamWizardLeavesTheTotalsRow) {
  // Opening the mail section offers the wizard when the filter is active and this table is empty,
  // so the seeded rows must go first.
  Exec("DELETE FROM spam_body");
  Host.Settings().AntiSpamActive = true;
  Host.WizardCompletes = false;
  // With mail running, the wizard must first stop it and wait; both show up once in the host's
  // log.
  Host.MailRunning = true;
  ASSERT_TRUE(Module->MailSection->Open());
  EXPECT_EQ(Host.Entries("spam wizard").size(), 1u);
  EXPECT_EQ(Host.Entries("wait dispatcher").size(), 1u);
  EXPECT_EQ(Host.Entries("stop mail").size(), 1u);
  // Cancelling still writes the totals row, with 1 for spam and for ham. It is the only row, and
  // it keeps the table from being empty at the next opening.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM spam_body WHERE word='' AND spam=1 AND ham=1"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM spam_body"), 1);
  EXPECT_EQ(Host.Entries("timer"), (std::vector<std::string>{"timer off", "timer on"}));
  // The table is no longer empty: the wizard is not offered again.
  Module->MailSection->Close();
  ASSERT_TRUE(Module->MailSection->Open());
  EXPECT_EQ(Host.Entries("spam wizard").size(), 1u);
  // A wait the user gives up ends the operation, the timer back on.
  Host.Log.clear();
  // Now the wait for the mail to stop fails, so the wizard must not appear, but the timer switched
  // off before it has to come on again.
  Host.WaitSucceeds = false;
  Module->RunAntiSpamWizard();
  EXPECT_TRUE(Host.Entries("spam wizard").empty());
  EXPECT_EQ(Host.Entries("timer"), (std::vector<std::string>{"timer off", "timer on"}));
}

}  // namespace
}  // namespace vl
