// The message list's filter per view code: the filter text it writes, the
// messages it shows, the progress window only for record-by-record
// filters; texts with quotes, LIKE wildcards, line breaks and Polish
// letters; the list's notifications after a filter that fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "datalayer/engine_text.h"
#include "datalayer/sql_literals.h"
#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TVariant;

// The seeded messages plus two rows of its own, 5 and 6, with both sections open, so each test can
// call FilterMailMessages at once and read the outcome from the dataset and from Host.Log.
class MessageListFilterTest : public testing::DocDMTest {
 protected:
  // Rows are written by SQL before Doc and MailSection open, so the datasets see them from the
  // start. Each changed row serves a view: 2 is the flagged one, 1 has the attachment, 4 has
  // Polish letters in its subject.
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    // 5 and 6 tell the LIKE wildcards from the characters they are.
    Exec("INSERT INTO mail_messages (state, folder_id, account_id, \"read\", \"from\", from_sort, subject, "
         "subject_sort, sent_date) VALUES ('R', 3, 1, TRUE, 'Biuro <b@x.pl>', 'Biuro', 'Rabat 1000', 'Rabat 1000', "
         "'2024-03-10 10:00:00')");
    Exec("INSERT INTO mail_messages (state, folder_id, account_id, \"read\", \"from\", from_sort, subject, "
         "subject_sort, sent_date, cc_list) VALUES ('R', 8, 2, TRUE, 'D''Arc <d@x.pl>', 'D''Arc', 'Zebranie-01', "
         "'Zebranie-01', '2024-03-11 10:00:00', 'Jan <jan@praca.pl>')");
    Exec("UPDATE mail_messages SET flagged=TRUE WHERE mail_msg_id=2");
    Exec("UPDATE mail_messages SET attachments=TRUE WHERE mail_msg_id=1");
    Exec("UPDATE mail_messages SET subject='Zażółć gęślą', subject_sort='Zażółć gęślą' WHERE mail_msg_id=4");
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->MailSection->Open());
    // The window behind the "progress shown" and "progress hidden" entries of the log; without it
    // record filters run silently.
    Module->CreateSearchProgress();
    Module->Results->Open();
    // The stored search result that mvSearchResults filters by: messages 2 and 4.
    for (const int found : {2, 4}) {
      Module->Results->Append();
      Module->Results->FieldByName("Result_id").SetAsInteger(found);
      Module->Results->Post();
    }
  }

  // The ids that pass the current filter. A set, so the sort order plays no part; the walk scrolls
  // the list and leaves it at its end.
  std::set<int> Shown() {
    std::set<int> ids;
    for (Module->MailMessages->First(); !Module->MailMessages->Eof(); Module->MailMessages->Next()) {
      ids.insert(Module->MailMessages->FieldByName("mail_msg_id").AsInteger());
    }
    return ids;
  }
};

// A case passes when the filter text, the record handler, the progress log and the messages left
// all agree, so a view that slips from a text filter to a record filter fails even if it shows the
// same messages.
TEST_F(MessageListFilterTest, EachViewFiltersByTextOrRecordByRecord) {
  struct TCase {
    int Account, Folder, View;
    std::string Text;
    // For example "*FOLDER_ID=3" means the text FOLDER_ID=3 and a record handler together, and "*"
    // alone a handler with no text.
    const char* Filter;  // the filter text, "*" before it for a record filter
    std::set<int> Ids;
  };
  // Account 0 and folder 2 add no condition. "Today" is the fixture's fixed day, 2024-03-15.
  // Unescaped, "100%" would also find 5 ("Rabat 1000") and "e_0" also 6 ("Zebranie-01", by its
  // "e-0"). Texts with Polish letters go record by record; the recipient view does so even for
  // plain ASCII, and finds 6 by its cc_list. The explicit length 9 keeps the zero character at the
  // end of "Oferta" in the text.
  const TCase cases[] = {
      {0, 3, mvAll, "", "FOLDER_ID=3", {1, 2, 5}},
      {1, 3, mvAll, "", "ACCOUNT_ID=1 AND FOLDER_ID=3", {1, 5}},
      {0, 2, mvAll, "", "", {1, 2, 3, 4, 5, 6}},
      {2, 2, mvAll, "", "ACCOUNT_ID=2", {2, 6}},
      {0, 2, mvToday, "", "SENT_DATE>='2024-03-15' AND SENT_DATE<'2024-03-16'", {1}},
      {0, 2, mvYesterday, "", "SENT_DATE>='2024-03-14' AND SENT_DATE<'2024-03-15'", {2}},
      {0, 2, mvUnread, "", "READ=FALSE", {1, 3}},
      {0, 3, mvRead, "", "FOLDER_ID=3 AND READ=TRUE", {2, 5}},
      {0, 2, mvFlagged, "", "FLAGGED=TRUE", {2}},
      {0, 2, mvWithAttachments, "", "ATTACHMENTS=TRUE", {1}},
      {0, 2, mvFromContacts, "", "*", {1}},
      {0, 2, mvSenderText, "kowal", "UPPER(FROM_SORT) LIKE UPPER('%kowal%') ESCAPE '\\'", {1}},
      {0, 2, mvSenderText, "d'a", "UPPER(FROM_SORT) LIKE UPPER('%d''a%') ESCAPE '\\'", {6}},
      {0, 2, mvSenderText, "Łęcka", "*", {3}},
      {0, 2, mvRecipientText, "JAN@PRACA", "*", {1, 3, 6}},
      {0, 2, mvSubjectText, "100%", "UPPER(SUBJECT_SORT) LIKE UPPER('%100\\%%') ESCAPE '\\'", {2}},
      {0, 2, mvSubjectText, "e_0", "UPPER(SUBJECT_SORT) LIKE UPPER('%e\\_0%') ESCAPE '\\'", {3}},
      {0, 2, mvSubjectText, "\\", "UPPER(SUBJECT_SORT) LIKE UPPER('%\\\\%') ESCAPE '\\'", {}},
      {0, 2, mvSubjectText, std::string("Ofer\r\nta\0", 9), "UPPER(SUBJECT_SORT) LIKE UPPER('%Oferta%') ESCAPE '\\'", {1}},
      {0, 2, mvSubjectText, "gęślą", "*", {4}},
      {0, 6, mvSubjectText, "ŻÓŁĆ", "*FOLDER_ID=6", {4}},
      {0, 2, mvSearchResults, "", "*", {2, 4}},
      {0, 3, mvSearchResults, "", "*FOLDER_ID=3", {2}},
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromStdString(c.Text);
    SCOPED_TRACE(std::to_string(c.View) + " " + text.toStdString());
    // Cleared per case, because the counts below are for one call.
    Host.Log.clear();
    Module->FilterMailMessages(c.Account, c.Folder, c.View, 1, true, text);
    std::string filter = c.Filter;
    const bool recordFilter = !filter.empty() && filter[0] == '*';
    if (recordFilter) filter.erase(0, 1);
    // The dataset holds its filter in code page 1250, so it is converted before it is compared.
    EXPECT_EQ(FromCp1250(Module->MailMessages->Filter()).toStdString(), filter);
    EXPECT_EQ(static_cast<bool>(Module->MailMessages->OnFilterRecord()), recordFilter);
    // With no text and no handler, as for account 0, folder 2 and mvAll, filtering is switched off
    // altogether.
    EXPECT_EQ(Module->MailMessages->Filtered(), recordFilter || !filter.empty());
    const std::vector<std::string> progress =
        recordFilter ? std::vector<std::string>{"progress shown, no cancel", "progress hidden"}
                     : std::vector<std::string>{};
    EXPECT_EQ(Host.Entries("progress"), progress);
    // One disable, with enable as the very last entry: everything the filter does to the list
    // happens between the two.
    EXPECT_EQ(Host.Entries("disable").size(), 1u);
    EXPECT_EQ(Host.Log.back(), "enable");
    EXPECT_EQ(Module->CurrentFolderId(), c.Folder);
    // Comes after the log checks, since walking the list scrolls it and scrolling writes to the
    // log.
    EXPECT_EQ(Shown(), c.Ids);
  }
}

// FilterMailMessages replaces the checked messages with the first one in the new order.
TEST_F(MessageListFilterTest, TheFirstMessageIsTheCheckedOneInTheChosenOrder) {
  // A key left from an earlier list, which the filter must drop.
  Module->CheckedKeys(ckMessages).Add(99);
  Module->FilterMailMessages(0, 2, mvAll, 1, true, QString());
  EXPECT_EQ(Module->MailMessages->IndexName(), "SentDateDescIndex");
  ASSERT_EQ(Module->CheckedKeys(ckMessages).Count(), 1);
  EXPECT_EQ(Module->CheckedKeys(ckMessages).Items(0), 1);
  // Same column, ascending: the check moves from message 1, the latest, to message 4, the
  // earliest.
  Module->FilterMailMessages(0, 2, mvAll, 1, false, QString());
  EXPECT_EQ(Module->CheckedKeys(ckMessages).Items(0), 4);
  Module->FilterMailMessages(0, 2, mvAll, 5, false, QString());
  EXPECT_EQ(Module->MailMessages->IndexName(), "SubjectAscIndex");
  // An empty list checks nothing.
  Module->FilterMailMessages(0, 5, mvAll, 1, true, QString());
  EXPECT_EQ(Module->CheckedKeys(ckMessages).Count(), 0);
  // One entry for each of the four filter calls above. The log is not cleared in this test, so
  // SetUp must add none.
  EXPECT_EQ(Host.Entries("mail.list").size(), 4u);
  // The column numbers are the ones FilterMailMessages takes as its sort argument; each needs an
  // ascending and a descending index.
  const std::pair<int, const char*> indexes[] = {{0, "Priority"}, {1, "SentDate"}, {2, "ReceivedDate"}, {3, "From"},
                                                 {4, "Recipient"}, {5, "Subject"}, {6, "Size"}};
  for (const auto& [column, stem] : indexes) {
    EXPECT_EQ(TDocDM::GetSortIndexName(column, false), std::string(stem) + "AscIndex");
    EXPECT_EQ(TDocDM::GetSortIndexName(column, true), std::string(stem) + "DescIndex");
  }
}

// An exception must not leave the list silent: the window is hidden, the controls are enabled and
// the dataset's events fire again.
TEST_F(MessageListFilterTest, AFailingFilterGivesTheListItsNotificationsBack) {
  Host.Mail.FailListUpdate = true;
  Host.Log.clear();
  EXPECT_THROW(Module->FilterMailMessages(0, 2, mvSenderText, 1, true, QString::fromUtf8("Łęcka")),
               std::runtime_error);
  EXPECT_EQ(Host.Entries("progress"), (std::vector<std::string>{"progress shown, no cancel", "progress hidden"}));
  EXPECT_EQ(Host.Log.back(), "enable");
  Host.Log.clear();
  // The entry comes from the dataset's own events, so it shows that they were put back after the
  // exception.
  Module->MailMessages->Refresh();
  EXPECT_EQ(Host.Entries("mail.actions").size(), 1u);
  // And so does one that fails before the list is filtered.
  Host.Mail.FailListUpdate = false;
  // A closed list makes the next filter call fail early.
  Module->MailMessages->Close();
  EXPECT_ANY_THROW(Module->FilterMailMessages(0, 3, mvAll, 1, true, QString()));
  Host.Log.clear();
  Module->MailMessages->Open();
  EXPECT_EQ(Host.Entries("mail.actions").size(), 2u);  // after open, after scroll
}

// The handler finds the same message 1 as with the window; only the log entries are missing.
TEST_F(MessageListFilterTest, WithoutTheProgressWindowRecordFiltersStillRun) {
  Module->FreeSearchProgress();
  Host.Log.clear();
  Module->FilterMailMessages(0, 2, mvFromContacts, 1, true, QString());
  EXPECT_TRUE(Host.Entries("progress").empty());
  EXPECT_EQ(Shown(), std::set<int>{1});
}

TEST(SqlLiteralsTest, EveryValueStaysOneLiteral) {
  EXPECT_EQ(SqlString(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
  // Control characters, here CR, LF, tab, 0 and 127, are dropped and not replaced by a space.
  EXPECT_EQ(SqlString(QStringLiteral("a\r\nb\tc") + QChar(0) + QChar(127) + u'd'), QStringLiteral("'abcd'"));
  EXPECT_EQ(SqlString(QString()), QStringLiteral("''"));
  // The backslash is escaped as well as % and _, since it is the ESCAPE character itself.
  EXPECT_EQ(LikeEscaped(QStringLiteral("50%_a\\b")), QStringLiteral("50\\%\\_a\\\\b"));
  // Quote doubling and wildcard escaping both apply: O'_ becomes O''\_ and only the final % stays
  // a wildcard. The last argument, false, leaves out UPPER.
  EXPECT_EQ(SqlLikeStartingWith(QStringLiteral("SEARCH_NAME"), QStringLiteral("O'_"), false),
            QStringLiteral("SEARCH_NAME LIKE 'O''\\_%' ESCAPE '\\'"));
  EXPECT_EQ(SqlLikeContaining(QStringLiteral("SUBJECT"), QStringLiteral("x"), true),
            QStringLiteral("UPPER(SUBJECT) LIKE UPPER('%x%') ESCAPE '\\'"));
  EXPECT_EQ(SqlInteger(-42), QStringLiteral("-42"));
  EXPECT_EQ(SqlDate(QDate(2024, 2, 29)), QStringLiteral("'2024-02-29'"));
  // An invalid date becomes the bare word NULL, without quotes, whereas a null string above stays
  // an empty literal.
  EXPECT_EQ(SqlDate(QDate()), QStringLiteral("NULL"));
}

}  // namespace
}  // namespace vl
