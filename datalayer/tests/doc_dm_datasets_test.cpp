// The central data module's datasets after Doc.Open on a template identity
// with a few rows per table: one table of what each dataset shows, the
// lookups, the groups and the view notifications.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "datalayer/engine_text.h"
#include "datalayer/tests/doc_dm_fixture.h"

namespace vl {
namespace {

using orvane::TDataSet;

// One dataset: kind (T table, Q query), its table or the start of its SQL,
// the index name or "=fields", the master "dsX:fields", the filter, flags (f
// filtered, L live query) and its marks in Doc ("-" none of Doc, "" opened,
// "m" not opened, "mp" prepared).
struct TDataSetRow {
  const char* Name;
  char Kind;
  // For a query this is compared with the beginning of its SQL, so a row needs just enough text to
  // tell the statement apart.
  const char* Source;
  const char* Order;
  // A query's entry ends at the colon, as in "dsGroups:", because a query has a data source but no
  // master fields to compare.
  const char* Master;
  const char* Filter;
  const char* Flags;
  const char* DocMarks;
};

// The test finds each dataset by name, so the order of the rows is free, but their number is not:
// 34 tables and 22 queries are counted at the end. Five rows are marked "-", which leaves the 51
// datasets that Doc holds. A new row changes these totals too.
const TDataSetRow kDataSets[] = {
    {"RepeatEntry", 'T', "repeat_entry", "", "", "", "", ""},
    {"CalCategories", 'T', "cal_categories", "=cal_category", "", "", "", ""},
    {"ContactTypes", 'T', "contact_types", "=contact_type", "", "", "", ""},
    {"AnniversTypes", 'T', "annivers_types", "=annivers_type", "", "", "", ""},
    {"ConnectTypes", 'T', "connect_types", "=connect_type", "", "", "", ""},
    {"SafeCategories", 'T', "safe_categories", "=category", "", "", "", ""},
    {"AllContacts", 'T', "contacts", "=number", "", "", "", ""},
    {"AddressList", 'T', "address_book", "SearchNameIndex", "", "", "", ""},
    {"AddressBook", 'T', "address_book", "SearchNameIndex", "", "", "", ""},
    {"MailFilters", 'T', "mail_filters", "OrderIndex", "", "", "", ""},
    {"Accounts", 'T', "accounts", "AccountNameIndex", "", "", "", ""},
    {"MailSynchronize", 'T', "mail_synchronize", "=uid", "", "", "", ""},
    {"MailFolders", 'T', "mail_folders", "=folder_id", "", "", "", ""},
    {"MailMessages", 'T', "mail_messages", "SentDateDescIndex", "", "", "f", "m"},
    {"Attachments", 'T', "message_parts", "Mail_msg_id", "dsMailMessages:mail_msg_id", "KIND='A'", "f", "m"},
    {"RelatedParts", 'T', "message_parts", "Mail_msg_id", "dsMailMessages:mail_msg_id", "KIND='R'", "f", "m"},
    {"AddressMail", 'T', "mail_messages", "ReceivedDateDescIndex", "", "", "f", "-"},
    {"Tasks", 'T', "tasks", "", "", "", "", ""},
    {"Workgroups", 'T', "workgroups", "=task_id", "dsTasks:task_id", "", "", ""},
    {"Appointm", 'T', "appointments", "", "", "", "", ""},
    {"Invitations", 'T', "invitations", "Appointm_id", "dsAppointm:appointm_id", "", "", ""},
    {"Annivers", 'T', "anniversaries", "", "", "", "", ""},
    {"AddressAnnivers", 'T', "anniversaries", "Address_id", "dsSelAddress:address_id", "", "", ""},
    {"Connections", 'T', "connections", "Address1_id", "dsSelAddress:address_id", "", "", ""},
    {"Groups", 'T', "groups", "=group_name", "", "", "", ""},
    {"Notes", 'T', "notes", "NoteDateIndex", "", "", "", ""},
    {"Safe", 'T', "safe", "TitleIndex", "", "", "", "m"},
    {"SMS", 'T', "sms", "SentDateDescIndex", "", "", "", "m"},
    {"SpamBody", 'T', "spam_body", "=word", "", "", "", "m"},
    {"SpamSubject", 'T', "spam_subject", "=word", "", "", "", "m"},
    {"WhiteList", 'T', "white_list", "=email", "", "", "", "m"},
    {"BlackList", 'T', "black_list", "=email", "", "", "", "m"},
    {"Signatures", 'T', "signatures", "=signature_id", "", "", "", "m"},
    {"SpamLog", 'T', "spam_log", "LogDateIndex", "", "", "", "-"},
    {"MailFolderCount", 'Q', "SELECT m.folder_id, COUNT(m.mail_msg_id) AS unread_count", "", "", "", "", "mp"},
    {"MailFolderSize", 'Q', "SELECT SUM(M.\"SIZE\") FROM MAIL_MESSAGES M", "", "", "", "", "mp"},
    {"DayTasks", 'Q', "SELECT * FROM TASKS WHERE ((BEGIN_DATE IS NULL", "", "", "", "L", "mp"},
    {"DayAppointm", 'Q', "SELECT * FROM APPOINTMENTS WHERE CAST(APPOINTM_DATE", "", "", "", "L", "mp"},
    {"DayAnnivers", 'Q', "SELECT * FROM ANNIVERSARIES WHERE (EXTRACT(MONTH", "", "", "", "L", "mp"},
    {"MonthTasks", 'Q', "SELECT BEGIN_DATE, END_DATE FROM TASKS", "", "", "", "", "mp"},
    {"MonthAppointm", 'Q', "SELECT APPOINTM_DATE FROM APPOINTMENTS", "", "", "", "", "mp"},
    {"MonthAnnivers", 'Q', "SELECT ANNIVERS_DATE FROM ANNIVERSARIES", "", "", "", "", "mp"},
    {"SelTasks", 'Q', "SELECT * FROM TASKS", "", "", "", "L", "mp"},
    {"SelAnnivers", 'Q', "SELECT ANNIVERS_ID, ADDRESS_ID", "", "", "", "L", "mp"},
    {"SelAddress", 'Q', "SELECT * FROM ADDRESS_BOOK", "", "", "", "", "mp"},
    {"PrivContacts", 'Q', "SELECT * FROM CONTACTS WHERE ADDRESS_ID=:ADDRESS_ID AND KIND='P'", "",
     "dsSelAddress:", "", "L", "mp"},
    {"HomeContacts", 'Q', "SELECT * FROM CONTACTS WHERE ADDRESS_ID=:ADDRESS_ID AND KIND='H'", "",
     "dsSelAddress:", "", "L", "mp"},
    {"WorkContacts", 'Q', "SELECT * FROM CONTACTS WHERE ADDRESS_ID=:ADDRESS_ID AND KIND='W'", "",
     "dsSelAddress:", "", "L", "mp"},
    {"Additions", 'Q', "SELECT * FROM ADDITIONS WHERE ADDRESS_ID=:ADDRESS_ID", "", "dsSelAddress:", "", "L", "mp"},
    {"AddressTasks", 'Q', "SELECT * FROM tasks t, workgroups w", "", "dsSelAddress:", "", "", "mp"},
    {"AddressAppointm", 'Q', "SELECT * FROM appointments a, invitations i", "", "dsSelAddress:", "", "", "mp"},
    {"GroupAddresses", 'Q', "SELECT G.GROUP_ID, A.ADDRESS_ID", "", "dsGroups:", "", "L", "mp"},
    {"Phones", 'Q', "SELECT CONTACT_ID,KIND,CONTACT_TYPE_ID, NUMBER,DESCRIPTION, CAST(1 AS INTEGER)", "", "", "",
     "", "-"},
    {"CellPhones", 'Q', "SELECT CONTACT_ID,KIND,CONTACT_TYPE_ID", "", "", "", "", "-"},
    {"EMails", 'Q', "SELECT CONTACT_ID,KIND,CONTACT_TYPE_ID", "", "", "", "", "-"},
    {"SelNotes", 'Q', "SELECT * FROM NOTES", "", "", "", "L", "m"},
};

// The sections: their datasets, auto-opened ones marked with "*".
const std::map<std::string, std::vector<std::string>> kSections = {
    {"SummarySection", {}},
    {"MailSection",
     {"MailFolders", "*MailMessages", "*Attachments", "*RelatedParts", "*SpamBody", "*SpamSubject", "*WhiteList",
      "*BlackList"}},
    {"CalendarSection", {"DayTasks", "Workgroups", "DayAppointm", "Invitations", "DayAnnivers"}},
    {"TasksSection", {"SelTasks", "Workgroups"}},
    {"AnniversSection", {"SelAnnivers"}},
    {"AddressSection",
     {"*SelAddress", "*PrivContacts", "*HomeContacts", "*WorkContacts", "AddressAnnivers", "Connections",
      "Additions", "AddressTasks", "AddressAppointm"}},
    {"GroupsSection", {"Groups", "GroupAddresses"}},
    {"NotesSection", {"Notes"}},
    {"SafeSection", {"*Safe", "SafeCategories"}},
};

// Gives each test the seeded rows with Doc still closed, so a test can add or delete rows and
// change settings before it calls Doc->Open.
class DocDMDatasetsTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
  }

  // Doc's marks of a dataset ("-" when Doc does not hold it).
  std::string DocMarks(const TDataSet& DataSet) const {
    // Items are matched by the address of the dataset, not by name.
    for (int i = 0; i < Module->Doc->DataSets().Count(); ++i) {
      const TDBDocItem& item = Module->Doc->DataSets().Items(i);
      // The marks are built from two independent switches: no automatic opening gives "m" and
      // preparing adds "p". An empty result therefore means that Doc holds the dataset and opens
      // it.
      if (item.DataSet() == &DataSet) return std::string(item.AutoOpen() ? "" : "m") + (item.Prepare() ? "p" : "");
    }
    return "-";
  }

  std::string Text(TDataSet& DataSet, const char* Field) const {
    // Fields hold Windows-1250 bytes. They are turned into UTF-8 here so that they can be compared
    // with the Polish literals in this source.
    return FromCp1250(DataSet.FieldByName(Field).AsString()).toStdString();
  }
};

// Compares the module with kDataSets row by row, then the sections with kSections, and last the
// state that opening Doc leaves behind. A dataset whose table, order, master or opening changes
// needs its row changed as well.
TEST_F(DocDMDatasetsTest, EveryDatasetShowsItsSourceAfterDocOpens) {
  ASSERT_TRUE(Module->Doc->Open());
  EXPECT_TRUE(Module->AllDatasetsOpen());
  int tables = 0;
  int queries = 0;
  for (const TDataSetRow& row : kDataSets) {
    SCOPED_TRACE(row.Name);
    TDataSet* dataSet = Module->FindDataSet(row.Name);
    ASSERT_NE(dataSet, nullptr);
    const std::string marks = DocMarks(*dataSet);
    EXPECT_EQ(marks, row.DocMarks);
    EXPECT_NE(Module->DataSourceOf(*dataSet), nullptr);
    const std::string flags = row.Flags;
    if (row.Kind == 'T') {
      ++tables;
      // The cast checks the class too: a 'T' row must be a TVlTable, as a 'Q' row must be a
      // TVlQuery further down.
      auto* table = dynamic_cast<TVlTable*>(dataSet);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->TableName(), row.Source);
      const std::string order = row.Order;
      if (!order.empty() && order[0] == '=') {
        // The "=" is a mark of kDataSets and is cut off, so "=folder_id" is compared as
        // "folder_id".
        EXPECT_EQ(table->IndexFieldNames(), order.substr(1));
      } else {
        // Rows with an empty order land here as well and require that no index is named.
        EXPECT_EQ(table->IndexName(), order);
      }
      const std::string master = row.Master;
      if (master.empty()) {
        EXPECT_EQ(table->MasterSource(), nullptr);
      } else {
        ASSERT_NE(table->MasterSource(), nullptr);
        // Puts the two parts back into the form of the row, for example "dsTasks:task_id".
        EXPECT_EQ(table->MasterSource()->Name() + ":" + table->MasterFields(), master);
      }
      // The filter text and its switch are checked apart because they can differ: MailMessages is
      // filtered while its text is still empty.
      EXPECT_EQ(table->Filter(), row.Filter);
      EXPECT_EQ(table->Filtered(), flags.find('f') != std::string::npos);
    } else {
      ++queries;
      auto* query = dynamic_cast<TVlQuery*>(dataSet);
      ASSERT_NE(query, nullptr);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // A failure prints the whole statement.
      EXPECT_EQ(query->SQL().rfind(row.Source, 0), 0u) << query->SQL();
      EXPECT_EQ(query->RequestLive(), flags.find('L') != std::string::npos);
      const std::string master = row.Master;
      if (master.empty()) {
        EXPECT_EQ(query->DataSource(), nullptr);
      } else {
        ASSERT_NE(query->DataSource(), nullptr);
        EXPECT_EQ(query->DataSource()->Name() + ":", master);
      }
      // SelAddress is marked as prepared but left out of this check. Its name is wrapped in
      // std::string because comparing two plain C strings would compare pointers.
      if (marks.find('p') != std::string::npos && row.Name != std::string("SelAddress")) {
        EXPECT_TRUE(query->Prepared());
      }
    }
    // Doc opened exactly the datasets it does not mark.
    if (marks != "-") {
      // With "" the dataset must be active, with "m" or "mp" it must be closed. Those marked "-"
      // are skipped, since Doc does not decide about them.
      EXPECT_EQ(dataSet->Active(), marks.empty());
    }
  }
  EXPECT_EQ(tables, 34);
  EXPECT_EQ(queries, 22);
  // 34 + 22 rows less the five marked "-". The splash text and the splash steps below repeat this
  // 51, so they change together with it.
  EXPECT_EQ(Module->Doc->DataSets().Count(), 51);
  for (const auto& [name, members] : kSections) {
    SCOPED_TRACE(name);
    auto* section = dynamic_cast<TDBSection*>(Module->FindComponent(name));
    ASSERT_NE(section, nullptr);
    std::vector<std::string> found;
    for (int i = 0; i < section->DataSets().Count(); ++i) {
      const TDBSectionItem& item = section->DataSets().Items(i);
      found.push_back((item.AutoOpen() ? "*" : "") + item.DataSet()->Name());
    }
    // Vectors compare in order, so kSections must list the members as the section holds them.
    // SummarySection has to exist although it has none.
    EXPECT_EQ(found, members);
  }
  // Query and UnreadFolders have no row in kDataSets, so their settings are checked here.
  EXPECT_TRUE(Module->Query->RequestLive());
  EXPECT_TRUE(Module->UnreadFolders->Exclusive());
  EXPECT_EQ(Module->UnreadFolders->DatabaseName(), "Memory");
  // The inbox is the folder shown first; every folder's count is in place.
  EXPECT_EQ(Module->MailFolders->FieldByName("folder_id").AsInteger(), 3);
  EXPECT_EQ(Module->GetUnreadCount(3), 1);
  EXPECT_EQ(Module->GetUnreadCount(8), 1);
  EXPECT_EQ(Host.Entries("splash Otwieranie"), std::vector<std::string>{"splash Otwieranie bazy danych... 51 0"});
  EXPECT_EQ(Host.SplashSteps, 51);
  EXPECT_EQ(Module->SpamFolderId(), 9);
}

TEST_F(DocDMDatasetsTest, LookupsResolveThroughTheirDictionaries) {
  ASSERT_TRUE(Module->Doc->Open());
  // Doc leaves MailMessages closed; it is this section that opens it.
  ASSERT_TRUE(Module->MailSection->Open());
  // MailMessages is a filtered table, so the filter is set before message 2 is looked up in it.
  Module->FilterMailMessages(0, 2, mvAll, 1, true, QString());
  // Stops the test if the message is not found, because the account name below is read from the
  // record the cursor stands on.
  ASSERT_TRUE(Module->MailMessages->Locate("mail_msg_id", orvane::TVariant(2), 0));
  EXPECT_EQ(Text(*Module->MailMessages, "account_name"), "Dom");
  EXPECT_EQ(FromCp1250(Module->MailMessages->FieldByName("sent_date").DisplayLabel()).toStdString(), "Wysłano");
  // Workgroups follows the current task through dsTasks, so the cursor is placed before the
  // member's names are read.
  Module->Tasks->First();
  EXPECT_EQ(Text(*Module->Tasks, "cal_category"), "Praca");
  EXPECT_EQ(Text(*Module->Workgroups, "display_name"), "Piotr Zieliński");
  EXPECT_EQ(Text(*Module->Workgroups, "search_name"), "Zieliński, Piotr");
  EXPECT_EQ(Text(*Module->Appointm, "cal_category"), "Dom");
  EXPECT_EQ(Text(*Module->Invitations, "display_name"), "Anna Kowalska");
  Module->Annivers->First();
  EXPECT_EQ(Text(*Module->Annivers, "display_name"), "Anna Kowalska");
  EXPECT_EQ(Text(*Module->Annivers, "annivers_type"), "Urodziny");

  ASSERT_TRUE(Module->AddressSection->Open());
  // Connections and PrivContacts follow the current record of SelAddress. The texts below
  // therefore belong to Kowalska, and another current person would change them.
  EXPECT_EQ(Text(*Module->SelAddress, "search_name"), "Kowalska, Anna");
  EXPECT_EQ(Text(*Module->Connections, "display_name"), "Piotr Zieliński");
  EXPECT_EQ(Text(*Module->Connections, "connect_type"), "Brat");
  EXPECT_EQ(Text(*Module->PrivContacts, "contact_calc"), "600100200");

  // Doc prepares DayAnnivers without opening it. The parameters are set before Open so that the
  // query runs for 15 March.
  Module->DayAnnivers->ParamByName("MONTH").SetAsSmallInt(3);
  Module->DayAnnivers->ParamByName("DAY").SetAsSmallInt(15);
  Module->DayAnnivers->Open();
  EXPECT_EQ(Module->DayAnnivers->RecordCount(), 2);
  // Read from the record that is current after Open, the first of the two.
  EXPECT_EQ(Module->DayAnnivers->FieldByName("icon_index").AsInteger(), 21);

  Module->SelTasks->Open();
  EXPECT_EQ(Module->SelTasks->FieldByName("icon_index").AsInteger(), 11);

  Module->Groups->First();
  // Doc does not open GroupAddresses and this test does not open GroupsSection. The scroll handler
  // is called directly, and the members are then read for the first group.
  Module->GroupsAfterScroll();
  EXPECT_EQ(Text(*Module->GroupAddresses, "DEFAULT_PHONE"), "600100200");
  // The address keeps its capitals; nothing folds it to lower case on the way.
  EXPECT_EQ(Text(*Module->GroupAddresses, "DEFAULT_EMAIL"), "Anna@X.pl");

  ASSERT_TRUE(Module->SafeSection->Open());
  // The list counts from zero, so this is the second default category.
  EXPECT_EQ(Text(*Module->Safe, "category"), DefaultSafeCategories()[1]);
  EXPECT_EQ(Module->Safe->FieldByName("icon_index").AsInteger(), 1);
}

// Runs the same steps twice, without and with views, and compares which notifications reached the
// host. A new notification raised by these steps has to join the expected set.
TEST_F(DocDMDatasetsTest, ViewsHearOfTheirDatasetsOnlyWhileTheyExist) {
  // Clears the log first, so each run reports just its own notifications and nothing from
  // Doc->Open.
  const auto run = [this] {
    Host.Log.clear();
    // Doc left this dataset, SelNotes, SMS and Safe closed, so the first run opens them for the
    // first time. In the second run Close ends that opening, so that Open happens again.
    Module->MailMessages->Close();
    Module->MailMessages->Open();
    Module->MailMessages->Last();
    Module->SelNotes->Close();
    Module->SelNotes->Open();
    Module->SMS->Close();
    Module->SMS->Open();
    Module->Safe->Close();
    Module->Safe->Open();
    Module->Groups->Refresh();
    Module->MailFolders->Refresh();
    std::set<std::string> heard;
    for (const std::string& entry : Host.Log) {
      // Notifications are told from other entries by the dot in their name. The name is cut at the
      // first space, so "mail.reload" followed by arguments counts as "mail.reload", and the set
      // drops repeats and order.
      if (entry.find('.') != std::string::npos) heard.insert(entry.substr(0, entry.find(' ')));
    }
    return heard;
  };
  ASSERT_TRUE(Module->Doc->Open());
  Host.WithViews = false;
  EXPECT_TRUE(run().empty());
  Host.WithViews = true;
  // The set ignores order and repeats, but a missing or additional name fails.
  EXPECT_EQ(run(), (std::set<std::string>{"mail.actions", "notes.status", "sms.status", "safe.status",
                                          "groups.status", "mail.reload", "mail.subtree"}));
}

// Doc stays closed throughout, so what is checked here has to be in place before any Doc->Open.
TEST_F(DocDMDatasetsTest, ModuleCreationAndDestructionWithoutAnIdentity) {
  EXPECT_EQ(DocDM, Module.get());
  // A vector, so the entries must also come in this order.
  EXPECT_EQ(Host.Entries("entry"),
            (std::vector<std::string>{"entry task", "entry appointment", "entry anniversary",
                                      "entry contact Kontakt prywatny", "entry contact Kontakt domowy",
                                      "entry contact Kontakt do pracy"}));
  ASSERT_NE(Classifier, nullptr);
  // The classifier must point at the module's own spam tables, not merely at tables with the same
  // content.
  EXPECT_EQ(Classifier->SpamBody(), Module->SpamBody);
  EXPECT_EQ(Classifier->SpamSub(), Module->SpamSubject);
  EXPECT_FALSE(Classifier->AutoLearn());
  EXPECT_EQ(Classifier->ColorPercent(), 5);
  // The size is a character, the digit 3, not the number three.
  EXPECT_EQ(Classifier->FontMinSize(), u'3');
  EXPECT_FALSE(Module->Session->PrivateDir().empty());
  const QString temp = QString::fromStdString(Scratch.File("left.tmp"));
  // Leaves an empty file on disk: the unnamed QFile closes it at the end of the statement, before
  // the module has to delete it.
  QFile(temp).open(QIODevice::WriteOnly);
  Module->TempFiles() << temp;
  // Destroys the module while the fixture still lives. Module is null from here on, so the checks
  // below use just the global pointer and the disk.
  Module.reset();
  EXPECT_EQ(DocDM, nullptr);
  EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(DocDMDatasetsTest, AddressListWithTheLetterFilterShowsThePersonsOfA) {
  // Seeded persons such as Kowalska are not under A, so this row is the one the filter should
  // leave.
  Exec("INSERT INTO address_book (search_name, display_name) VALUES ('Adamska, Ewa', 'Ewa Adamska')");
  // Set before Doc and the section open, so that the filter is already in force when SelAddress is
  // read.
  Host.Settings().FilterAddress = true;
  ASSERT_TRUE(Module->Doc->Open());
  ASSERT_TRUE(Module->AddressSection->Open());
  EXPECT_EQ(Module->SelAddress->RecordCount(), 1);
  EXPECT_EQ(Text(*Module->SelAddress, "search_name"), "Adamska, Ewa");
  // The checked keys must match what is shown: one key, and it is the address_id of the current
  // person.
  EXPECT_EQ(Module->CheckedKeys(ckPersons).Count(), 1);
  EXPECT_EQ(Module->CheckedKeys(ckPersons).Items(0), Module->SelAddress->FieldByName("address_id").AsInteger());
  EXPECT_TRUE(Module->MessagesByKey().Active());
}

TEST_F(DocDMDatasetsTest, AMissingInboxOpensAndStaysWhereItIs) {
  // Folder 3 is the inbox, the folder Doc otherwise shows first. It is deleted before opening, so
  // the search for it finds nothing.
  Exec("DELETE FROM mail_folders WHERE folder_id=3");
  ASSERT_TRUE(Module->Doc->Open());
  // Opening must still succeed, with the cursor on some other folder; which one is left open.
  EXPECT_NE(Module->MailFolders->FieldByName("folder_id").AsInteger(), 3);
}

TEST_F(DocDMDatasetsTest, ACancelledPasswordPromptStopsTheEngine) {
  // Starts as true so that the false below can come only from the cancelled prompt.
  bool carryOn = true;
  Host.PasswordOk = false;
  Module->SessionPassword(carryOn);
  EXPECT_FALSE(carryOn);
  Host.PasswordOk = true;
  Host.TypedPassword = QStringLiteral("tajne");
  // carryOn is still false from the first call, so this call has to set it to true itself.
  Module->SessionPassword(carryOn);
  EXPECT_TRUE(carryOn);
  // One prompt for each call, and the typed password does not appear in the logged entries.
  EXPECT_EQ(Host.Entries("password"), (std::vector<std::string>{"password Test", "password Test"}));
}

}  // namespace
}  // namespace vl
