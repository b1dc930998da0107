// Record defaults, posting stamps, calculated fields, display texts and the
// validation of the module's datasets, with a fixed clock and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "datalayer/engine_text.h"
#include "datalayer/tests/doc_dm_fixture.h"
#include "foundation/text_codec.h"

namespace vl {
namespace {

using orvane::TDataSet;
using orvane::TVariant;

// Builds the engine's date value, where one day is 1.0. Times stop at the minute, so a test that
// needs seconds adds or takes away 1.0 / 86400 itself.
double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0) {
  return ValueOf(QDate(Year, Month, Day), QTime(Hour, Minute));
}

// Opens the seeded document before each test. The expected values below rest on the fixture's
// fixed clock, 2024-03-15 10:30, and on the rows that Seed() puts in, so a change to either breaks
// them.
class RecordDefaultsTest : public testing::DocDMTest {
 protected:
  // The base set-up has to come first, as it provides the Module and the Host used here. A failed
  // ASSERT in SetUp also keeps the test body from running on a closed document.
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    ASSERT_TRUE(Module->Doc->Open());
  }

  // Reads the stored value. The engine holds CP1250 bytes, so they are converted to UTF-8 to match
  // the Polish literals of this source.
  static std::string Text(const TDataSet& DataSet, const char* Field) {
    return FromCp1250(DataSet.FieldByName(Field).AsString()).toStdString();
  }
  // Reads the same field through its display text, which may differ from the stored value, such as
  // a size shown as "2 KB".
  static std::string Shown(const TDataSet& DataSet, const char* Field) {
    return FromCp1250(DataSet.FieldByName(Field).DisplayText()).toStdString();
  }
  // Equality within half a second. Fractions of a day are not exact in a double, but a result one
  // whole second off, such as 1:29:59 for 1:30, still fails.
  static bool Near(double A, double B) { return std::fabs(A - B) < 1.0 / 86400 / 2; }
};

// ---- new records ----

TEST_F(RecordDefaultsTest, NewRowsTakeTheirDefaults) {
  // The mail section has no chosen day of its own, so the dates below must fall back to the
  // clock's day, 2024-03-15.
  Host.Section = sectMail;
  struct TCase {
    TDataSet* DataSet;
    std::vector<std::pair<const char*, std::string>> Values;  // field, AsString
  };
  // The contact rows among the cases are expected to carry address_id 1, so the address datasets
  // must be open before a contact is appended.
  Module->AddressSection->Open();
  // Kept as CP1250 bytes because AsString returns those. The check after it makes sure that the
  // charset the document declares agrees with this encoding.
  const std::string emptyHtml = ToCp1250String(TDocDM::EmptyHtmlDocument());
  ASSERT_NE(emptyHtml.find("charset=windows-1250"), std::string::npos);
  // Values are compared as AsString text, so a null reads as "". An anniversary gets the month and
  // day of today but the year before as alarm_year: 2024 gives 2023.
  const TCase cases[] = {
      {Module->Tasks,
       {{"state", "1"}, {"priority", "2"}, {"complete_level", "0"}, {"description", emptyHtml},
        {"alarm_on", "False"}, {"alarm", "D"}, {"alarm_date", "2024-03-15"}, {"alarm_before", "1"},
        {"alarm_before_unit", "D"}, {"alarm_action", "A"}}},
      {Module->Appointm,
       {{"appointm_date", "2024-03-15"}, {"duration", "01:00:00"}, {"alarm_on", "True"}, {"alarm", "B"},
        {"alarm_date", "2024-03-15"}, {"alarm_before", "15"}, {"alarm_before_unit", "M"}, {"alarm_action", "A"}}},
      {Module->Annivers,
       {{"annivers_date", "2024-03-15"}, {"count_annivers", "True"}, {"alarm", "True"}, {"alarm_year", "2023"},
        {"alarm_month", "3"}, {"alarm_day", "15"}, {"alarm_action", "A"}, {"annivers_type_id", ""}}},
      {Module->HomeContacts, {{"kind", "H"}, {"address_id", "1"}}},
      {Module->WorkContacts, {{"kind", "W"}, {"address_id", "1"}}},
      {Module->Invitations, {{"status", "I"}}},
      {Module->Notes, {{"note", emptyHtml}, {"color", "14811135"}, {"note_date", "2024-03-15 10:30:00"}}},
      {Module->ContactTypes, {{"stationary", "False"}}},
      {Module->Accounts,
       {{"port_in", "110"}, {"timeout_in", "60"}, {"authentication_in", "1"}, {"prompt_in", "True"},
        {"port_out", "25"}, {"timeout_out", "60"}, {"authentication_out", "1"}, {"prompt_out", "True"},
        {"leave_on_server", "False"}, {"remove_expired", "False"}, {"expire_days", "30"},
        {"remove_deleted", "False"}, {"skip", "False"}}},
      {Module->MailFilters,
       {{"active", "True"}, {"kind", "1"}, {"expression", "ANY\nSENDER IN-GROUP \"0\""}, {"action", "MOVE-TO 2"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DataSet->Name());
    // Some of these datasets are already open with the document or the address section, and those
    // keep their state.
    if (!c.DataSet->Active()) c.DataSet->Open();
    c.DataSet->Append();
    // EXPECT rather than ASSERT, so that one wrong default does not hide the others and the Cancel
    // below still runs.
    for (const auto& [field, value] : c.Values) EXPECT_EQ(c.DataSet->FieldByName(field).AsString(), value) << field;
    // Nothing is posted: the new row is dropped, and the next case starts from unchanged data.
    c.DataSet->Cancel();
  }
}

TEST_F(RecordDefaultsTest, TasksTakeTheDayChosenInTheirSection) {
  // The two sections get different days, both unlike the clock's, so taking the day from the wrong
  // place shows up.
  Host.Calendar.FirstDate = At(2024, 4, 2);
  Host.TasksHook.FirstDate = At(2024, 5, 7);
  // Notes stands for a section without a day for tasks: there the alarm falls on the clock's day,
  // although both other days are set.
  const std::pair<int, double> sections[] = {
      {sectCalendar, At(2024, 4, 2)}, {sectTasks, At(2024, 5, 7)}, {sectNotes, At(2024, 3, 15)}};
  for (const auto& [section, day] : sections) {
    Host.Section = section;
    Module->Tasks->Append();
    // An exact comparison is enough here, as whole days have no fraction to round.
    EXPECT_DOUBLE_EQ(Module->Tasks->FieldByName("alarm_date").AsDateTime(), day) << section;
    Module->Tasks->Cancel();
  }
}

TEST_F(RecordDefaultsTest, AppointmentsStartAtTheSelectionOrTheChosenDay) {
  struct TCase {
    int Section;
    // Start and end of the marked time. Without a value the start comes from the calendar's day,
    // or from the clock outside the calendar.
    std::optional<std::pair<double, double>> Selection;
    // Counts only in the calendar without a selection: 45 minutes give 0.75 hours. The first case
    // has 30 but lasts 1.5 hours by its selection, and the mail case has 30 but gets the fixed
    // hour.
    int Granularity;
    double Start;
    double Duration;
  };
  // A selection 9:00-10:29:59 (the end time of its last half-hour row) is 1:30 long.
  const TCase cases[] = {
      {sectCalendar, std::make_pair(At(2024, 4, 2, 9), At(2024, 4, 2, 10, 30) - 1.0 / 86400), 30,
       At(2024, 4, 2, 9), 1.5 / 24},
      {sectCalendar, std::nullopt, 45, At(2024, 4, 1), 0.75 / 24},
      {sectCalendar, std::nullopt, 90, At(2024, 4, 1), 1.5 / 24},
      {sectMail, std::nullopt, 30, At(2024, 3, 15), 1.0 / 24},
  };
  // The 13:00 is there on purpose: the cases without a selection expect midnight of 1 April, so
  // the time of day must be cut off.
  Host.Calendar.FirstDate = At(2024, 4, 1, 13);
  for (const TCase& c : cases) {
    Host.Section = c.Section;
    // Assigned in each round, so the selection of the first case does not leak into the later
    // ones.
    Host.Calendar.Selection = c.Selection;
    Host.Calendar.GranularityMinutes = c.Granularity;
    Module->Appointm->Append();
    EXPECT_TRUE(Near(Module->Appointm->FieldByName("appointm_date").AsDateTime(), c.Start));
    // In the first case the selection is 1:29:59 long and the expected duration 1:30, so the
    // missing second has to be made up; Near would not let it pass.
    EXPECT_TRUE(Near(Module->Appointm->FieldByName("duration").AsDateTime(), c.Duration))
        << Module->Appointm->FieldByName("duration").AsString();
    // The alarm date follows the start of the appointment, not the day on which the row is made.
    EXPECT_TRUE(Near(Module->Appointm->FieldByName("alarm_date").AsDateTime(), c.Start));
    Module->Appointm->Cancel();
  }
}

TEST_F(RecordDefaultsTest, DefaultTypesAndPlacesComeFromTheSettings) {
  // A reference to the host's own settings: what is changed through it later in the test holds
  // from the next Append on.
  TVlSettings& settings = Host.Settings();
  settings.DefaultAnnivers = QStringLiteral("Imieniny");
  settings.DefaultContact = QString::fromUtf8("Komórka");
  settings.DefaultCity = QString::fromUtf8("Łódź");
  settings.DefaultProvince = QString::fromUtf8("łódzkie");
  settings.DefaultCountry = QStringLiteral("Polska");
  Module->AddressSection->Open();
  Module->Annivers->Append();
  // The setting holds a name while the row holds a key, so the name has to be looked up in the
  // dictionary: "Imieniny" is type 2 there.
  EXPECT_EQ(Module->Annivers->FieldByName("annivers_type_id").AsInteger(), 2);
  Module->Annivers->Cancel();
  Module->PrivContacts->Append();
  EXPECT_EQ(Module->PrivContacts->FieldByName("contact_type_id").AsInteger(), 1);
  EXPECT_EQ(Text(*Module->PrivContacts, "kind"), "P");
  Module->PrivContacts->Cancel();
  Module->AddressBook->Append();
  // The home and the work address share the same three settings; the test samples the city from
  // one and the province and country from the other.
  EXPECT_EQ(Text(*Module->AddressBook, "home_city"), "Łódź");
  EXPECT_EQ(Text(*Module->AddressBook, "work_province"), "łódzkie");
  EXPECT_EQ(Text(*Module->AddressBook, "work_country"), "Polska");
  Module->AddressBook->Cancel();
  // A name the dictionary lacks leaves the type empty; without the setting nothing is filled.
  settings.DefaultAnnivers = QStringLiteral("Ślub");
  Module->Annivers->Append();
  EXPECT_TRUE(Module->Annivers->FieldByName("annivers_type_id").IsNull());
  Module->Annivers->Cancel();
  // DefaultCity still holds "Łódź", so the null below shows that this switch alone turns the
  // filling off.
  settings.UseDefaultVal = false;
  Module->AddressBook->Append();
  EXPECT_TRUE(Module->AddressBook->FieldByName("home_city").IsNull());
  Module->AddressBook->Cancel();
}

// ---- stamps ----

TEST_F(RecordDefaultsTest, PostingStampsTheRow) {
  // Three datasets stand for those that carry both stamp fields. Each goes through one insert and
  // one later edit.
  for (TDataSet* stamped : std::initializer_list<TDataSet*>{Module->Groups, Module->Tasks, Module->CalCategories}) {
    SCOPED_TRACE(stamped->Name());
    // Set again for each dataset, since the round before left the clock on 16 March.
    Module->Now = [] { return At(2024, 3, 15, 10, 30); };
    stamped->Append();
    // The name of the text field to be filled differs in each of the three datasets.
    stamped->FieldByName(stamped == Module->Groups ? "group_name" : stamped == Module->Tasks ? "subject"
                                                                                              : "cal_category")
        .SetAsString("Nowy");
    stamped->Post();
    EXPECT_DOUBLE_EQ(stamped->FieldByName("created_on").AsDateTime(), At(2024, 3, 15, 10, 30));
    EXPECT_DOUBLE_EQ(stamped->FieldByName("last_modify").AsDateTime(), At(2024, 3, 15, 10, 30));
    Module->Now = [] { return At(2024, 3, 16, 8, 0); };
    // No field is changed between Edit and Post: the posting itself moves last_modify to the 16th,
    // while created_on must keep the 15th.
    stamped->Edit();
    stamped->Post();
    EXPECT_DOUBLE_EQ(stamped->FieldByName("created_on").AsDateTime(), At(2024, 3, 15, 10, 30));
    EXPECT_DOUBLE_EQ(stamped->FieldByName("last_modify").AsDateTime(), At(2024, 3, 16, 8, 0));
  }
}

// ---- validation ----

TEST_F(RecordDefaultsTest, ConnectionsNeedAnotherPerson) {
  Module->AddressSection->Open();
  Module->Connections->Append();
  try {
    // Neither person is set yet, so Post must throw. If it returns, the ADD_FAILURE below reports
    // it, as the catch block alone would pass unnoticed.
    Module->Connections->Post();
    ADD_FAILURE() << "posted without a person";
  } catch (const EVelmoError& E) {
    EXPECT_EQ(E.Message(), QString::fromUtf8("Osoba w koneksji nie została wybrana."));
  }
  // The refused Post leaves the row in insert state, so the user can go on filling it in, as the
  // test does next.
  EXPECT_EQ(Module->Connections->State(), orvane::TDataSetState::dsInsert);
  Module->Connections->FieldByName("address1_id").SetAsInteger(1);
  try {
    // This check runs when the field is set, not at Post, so the exception comes from the
    // assignment itself.
    Module->Connections->FieldByName("address2_id").SetAsInteger(1);
    ADD_FAILURE() << "a person in connection with itself";
  } catch (const EVelmoError& E) {
    EXPECT_EQ(E.Message(), QString::fromUtf8("Osoba nie może być w koneksji sama ze sobą."));
  }
  // The refused value must not stay in the field, otherwise a later Post would store the person
  // paired with himself.
  EXPECT_TRUE(Module->Connections->FieldByName("address2_id").IsNull());
  Module->Connections->FieldByName("address2_id").SetAsInteger(2);
  Module->Connections->Post();
}

// ---- default phone and e-mail ----

TEST_F(RecordDefaultsTest, APersonKeepsAPhoneAndAnEMailAsDefaults) {
  Module->AddressSection->Open();
  // Piotr (2) has no contact: his first e-mail becomes his default.
  ASSERT_TRUE(Module->AddressBook->Locate("address_id", TVariant(2), 0));
  // Both datasets are moved to the same person, so that the contacts being changed and the address
  // row being edited belong together.
  ASSERT_TRUE(Module->SelAddress->Locate("address_id", TVariant(2), 0));
  // The address row is already in edit when its contacts change. The new defaults are read from
  // this open edit before it is posted.
  Module->AddressBook->Edit();
  Module->PrivContacts->Append();
  Module->PrivContacts->FieldByName("contact_type_id").SetAsInteger(3);
  Module->PrivContacts->FieldByName("number").SetAsString("piotr@y.pl");
  Module->PrivContacts->Post();
  // The key is given by the database on posting, so the new contact is found as the one with the
  // highest contact_id.
  const std::int32_t email = static_cast<std::int32_t>(Scalar("SELECT MAX(contact_id) FROM contacts"));
  EXPECT_EQ(Module->AddressBook->FieldByName("default_e_mail_id").AsInteger(), email);
  // An e-mail must not slip into the phone default: the two kinds are kept apart by the contact
  // type.
  EXPECT_TRUE(Module->AddressBook->FieldByName("default_phone_id").IsNull());
  Module->AddressBook->Post();
  // Anna (1) loses her only phone (a private mobile, her default) and keeps
  // the stationary one of work as the first remaining phone.
  ASSERT_TRUE(Module->AddressBook->Locate("address_id", TVariant(1), 0));
  ASSERT_TRUE(Module->SelAddress->Locate("address_id", TVariant(1), 0));
  Module->AddressBook->Edit();
  ASSERT_TRUE(Module->PrivContacts->Locate("contact_id", TVariant(1), 0));
  Module->PrivContacts->Delete();
  // Contact 1 was the default, so the default moves on to contact 3 instead of pointing at a
  // deleted row.
  EXPECT_EQ(Module->AddressBook->FieldByName("default_phone_id").AsInteger(), 3);
  ASSERT_TRUE(Module->WorkContacts->Locate("contact_id", TVariant(3), 0));
  Module->WorkContacts->Delete();
  // With the last phone gone the default becomes null. The e-mail default, contact 2, is not
  // touched by either deletion.
  EXPECT_TRUE(Module->AddressBook->FieldByName("default_phone_id").IsNull());
  EXPECT_EQ(Module->AddressBook->FieldByName("default_e_mail_id").AsInteger(), 2);
  Module->AddressBook->Post();
  // Looking for a remaining contact must not leave these two lists open behind the caller's back.
  EXPECT_FALSE(Module->Phones->Active());
  EXPECT_FALSE(Module->EMails->Active());
}

// ---- calculated fields ----

TEST_F(RecordDefaultsTest, CalculatedFieldsOfTheLists) {
  Module->AddressSection->Open();
  // Lines are joined by LF and then CR, in that order, and the comparison is exact to the
  // character.
  EXPECT_EQ(Text(*Module->SelAddress, "home_address"),
            "Polna 1\n\r00-001 Warszawa (woj. mazowieckie)\n\rPolska");
  // Missing parts leave their separators in place: no province gives the space after "Kraków", and
  // no country gives an empty last line.
  EXPECT_EQ(Text(*Module->SelAddress, "work_address"), "Biurowa 2 pok. 5\n\rKraków \n\r");
  EXPECT_EQ(Shown(*Module->SelAddress, "work_street"), "Biurowa 2 pok. 5");
  ASSERT_TRUE(Module->PrivContacts->Locate("contact_id", TVariant(2), 0));
  EXPECT_EQ(Text(*Module->PrivContacts, "contact_calc"), "Anna@X.pl (prywatny)");
  // The list is bound to one person through its parameter, which has to be set before Open.
  Module->Phones->ParamByName("ADDRESS_ID").SetAsInteger(1);
  Module->Phones->Open();
  std::vector<std::string> phones;
  for (Module->Phones->First(); !Module->Phones->Eof(); Module->Phones->Next()) {
    phones.push_back(Text(*Module->Phones, "CONTACT_CALC"));
  }
  // The place is added only for some contacts: the mobile stands alone, while the office number is
  // marked "(Praca)".
  EXPECT_EQ(phones, (std::vector<std::string>{"600100200", "221234567 (Praca)"}));

  Module->SelTasks->Open();
  ASSERT_TRUE(Module->SelTasks->Locate("task_id", TVariant(1), 0));
  EXPECT_FALSE(Module->SelTasks->FieldByName("completed").AsBoolean());
  // A start without a time of day is shown as a bare date, while the end keeps its time.
  EXPECT_EQ(Text(*Module->SelTasks, "duration"), "2024-03-14 - 2024-03-15 14:30:00");
  ASSERT_TRUE(Module->SelTasks->Locate("task_id", TVariant(2), 0));
  EXPECT_TRUE(Module->SelTasks->FieldByName("completed").AsBoolean());

  // Anniversaries count the years before this one (and before the day view's year).
  Module->SelAnnivers->ParamByName("MONTH").SetAsSmallInt(0);
  Module->SelAnnivers->Open();
  ASSERT_TRUE(Module->SelAnnivers->Locate("ANNIVERS_ID", TVariant(1), 0));
  // The first anniversary dates from 1990, so the clock's year gives 2024 - 1990 = 34.
  EXPECT_EQ(Module->SelAnnivers->FieldByName("annivers").AsInteger(), 34);
  ASSERT_TRUE(Module->SelAnnivers->Locate("ANNIVERS_ID", TVariant(2), 0));
  EXPECT_TRUE(Module->SelAnnivers->FieldByName("annivers").IsNull());
  // The day view counts from its own date, not from the clock. Anniversary 2 has no count in 2024,
  // yet seen from 2030 it is 2030 - 2024 = 6.
  Module->SetDayViewDate(At(2030, 3, 15));
  Module->DayAnnivers->ParamByName("MONTH").SetAsSmallInt(3);
  Module->DayAnnivers->ParamByName("DAY").SetAsSmallInt(15);
  Module->DayAnnivers->Open();
  ASSERT_TRUE(Module->DayAnnivers->Locate("annivers_id", TVariant(2), 0));
  EXPECT_EQ(Module->DayAnnivers->FieldByName("annivers").AsInteger(), 6);

  // The "checked" field is calculated from this key list, so the groups are refreshed after the
  // list changes.
  Module->CheckedKeys(ckGroups).Add(2);
  Module->Groups->Refresh();
  std::vector<std::string> checked;
  for (Module->Groups->First(); !Module->Groups->Eof(); Module->Groups->Next()) {
    checked.push_back(Text(*Module->Groups, "group_name") + "=" + Text(*Module->Groups, "checked"));
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"Rodzina=False", "Znajomi=True"}));

  Module->SMS->Open();
  EXPECT_EQ(Text(*Module->SMS, "status_text"), "Doręczony");
  EXPECT_EQ(Text(*Module->SMS, "sms_type_text"), "Flash");
}

// The icon is 17 for the seeded sender, 16 once the address is on the white list, and -1 when it
// is on neither list.
TEST_F(RecordDefaultsTest, SpamLogShowsWhichListTheSenderIsOn) {
  Module->MailSection->Open();
  Module->SpamLog->Open();
  EXPECT_EQ(Module->SpamLog->FieldByName("icon_index").AsInteger(), 17);
  // Written in capitals, unlike the address in the log, so the match has to ignore case.
  Exec("INSERT INTO white_list (email) VALUES ('SPAM@zly.pl')");
  // The insert went straight to the database. WhiteList is read again before the log, so that the
  // icons are worked out from the new entry.
  Module->WhiteList->Refresh();
  Module->SpamLog->Refresh();
  EXPECT_EQ(Module->SpamLog->FieldByName("icon_index").AsInteger(), 16);
  Exec("UPDATE spam_log SET msg_from='Nikt <nikt@nigdzie.pl>'");
  Module->SpamLog->Refresh();
  EXPECT_EQ(Module->SpamLog->FieldByName("icon_index").AsInteger(), -1);
  EXPECT_EQ(Shown(*Module->SpamLog, "msg_size"), "2 KB");
}

TEST_F(RecordDefaultsTest, FolderTextsFollowTheUnreadCounts) {
  // Inbox 3 holds 1 unread, its subfolder 8 one more; the view sums the subtree.
  Host.Mail.SubtreeCounts = {{3, 2}, {8, 1}};
  Module->MailFolders->Refresh();
  const auto textOf = [this](int Folder) {
    // EXPECT and not ASSERT, because ASSERT may only be used in a function that returns void.
    EXPECT_TRUE(Module->MailFolders->Locate("folder_id", TVariant(Folder), 0));
    return Text(*Module->MailFolders, "folder_text") + " " + Text(*Module->MailFolders, "unread_count") + " " +
           Text(*Module->MailFolders, "total_count");
  };
  // The bracket shows own/subtree when the two differ, one number when they agree (folder 8) or
  // when the folder itself has none unread (folder 2), and is left out when both are zero (folder
  // 6).
  EXPECT_EQ(textOf(3), "Odebrane (1/2) 1 2");
  EXPECT_EQ(textOf(8), "Projekty (1) 1 1");
  EXPECT_EQ(textOf(2), "Foldery lokalne (2) 0 2");
  EXPECT_EQ(textOf(6), "Wysłane 0 0");
  // With the counts switched off both numbers read 0 and the bracket goes, though the messages are
  // still unread.
  Host.Mail.CountsShown = false;
  Module->MailFolders->Refresh();
  EXPECT_EQ(textOf(3), "Odebrane 0 0");
  Host.WithViews = false;
  Module->MailFolders->Refresh();
  // Without the views all three fields are empty; the two spaces are the ones textOf puts between
  // them.
  EXPECT_EQ(textOf(3), "  ");
}

// ---- display texts ----

TEST_F(RecordDefaultsTest, EveryDisplayText) {
  Module->MailSection->Open();
  Module->SafeSection->Open();
  Module->AddressSection->Open();
  Module->SMS->Open();
  Module->SpamLog->Open();
  Module->MailFilters->First();
  Module->SelTasks->Open();
  // The day lists take their dates as parameters, which must be set before they are opened.
  Module->DayTasks->ParamByName("BEGIN_DATE").SetAsDate(At(2024, 3, 15));
  Module->DayTasks->ParamByName("END_DATE").SetAsDate(At(2024, 3, 15));
  Module->DayTasks->Open();
  Module->DayAppointm->ParamByName("CURR_DATE").SetAsDate(At(2024, 3, 15));
  Module->DayAppointm->Open();
  Module->SelAnnivers->ParamByName("MONTH").SetAsSmallInt(3);
  Module->SelAnnivers->Open();
  Module->Safe->Edit();
  // The name goes in as CP1250, like any text in the engine; Shown turns it back for the
  // comparison.
  Module->Safe->FieldByName("location").SetAsString(ToCp1250String(QString::fromUtf8("Sieć")));
  // A grid cell has one line, so the display text must turn the CR LF pair into a single space.
  // The SMS message below gets the same check.
  Module->Safe->FieldByName("notes").SetAsString("linia 1\r\nlinia 2");
  Module->Safe->Post();
  Module->SMS->Edit();
  Module->SMS->FieldByName("message").SetAsString("Hej\r\ntu Jan");
  Module->SMS->Post();
  struct TCase {
    TDataSet* DataSet;
    const char* KeyField;
    int Key;
    const char* Field;
    const char* Text;
  };
  // Dates depend on the clock: message 2, from the day before, shows its date, while message 1
  // shows only the time. Task ends drop the seconds, and without a time only the date is left. A
  // flag that is off shows a space, not an empty text.
  const TCase cases[] = {
      {Module->MailMessages, "mail_msg_id", 2, "sent_date", "2024-03-14"},
      {Module->MailMessages, "mail_msg_id", 2, "subject", "Re: Rabat 100% dla Ciebie"},
      {Module->MailMessages, "mail_msg_id", 1, "sent_date", "09:00:00"},
      {Module->MailMessages, "mail_msg_id", 1, "received_date", ""},
      {Module->MailMessages, "mail_msg_id", 1, "size", "1 KB"},
      {Module->MailMessages, "mail_msg_id", 1, "from", "Anna Kowalska"},
      {Module->MailMessages, "mail_msg_id", 1, "recipients", "Jan"},
      {Module->MailMessages, "mail_msg_id", 1, "char_set", "iso-8859-2"},
      {Module->Attachments, "attachment_id", 1, "file_name", "oferta.pdf (2 KB)"},
      {Module->MailFilters, "filter_id", 1, "name", "Reguła"},
      {Module->Safe, "password_id", 1, "location", "Sieć"},
      {Module->Safe, "password_id", 1, "notes", "linia 1 linia 2"},
      {Module->SMS, "sms_id", 1, "message", "Hej tu Jan"},
      {Module->SpamLog, "log_id", 1, "msg_from", "Spamer <spam@zly.pl>"},
      {Module->SelAddress, "address_id", 1, "work_street", "Biurowa 2 pok. 5"},
      {Module->SelTasks, "task_id", 1, "completed", " "},
      {Module->SelTasks, "task_id", 2, "completed", "ü"},
      {Module->SelTasks, "task_id", 1, "alarm_on", "%"},
      {Module->SelTasks, "task_id", 2, "alarm_on", " "},
      {Module->SelTasks, "task_id", 1, "sound_descr", " "},
      {Module->SelTasks, "task_id", 1, "end_date", "2024-03-15 14:30"},
      {Module->SelTasks, "task_id", 2, "end_date", "2024-03-10"},
      {Module->DayTasks, "task_id", 1, "end_date", "2024-03-15 14:30"},
      {Module->DayAppointm, "appointm_id", 1, "appointm_date", "2024-03-15 12:00"},
      {Module->SelAnnivers, "ANNIVERS_ID", 1, "ANNIVERS_DATE", "1990-03-15"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DataSet->Name() + "." + c.Field);
    // Stops the test when the row is missing, since the texts of another row would only mislead.
    ASSERT_TRUE(c.DataSet->Locate(c.KeyField, TVariant(c.Key), 0));
    EXPECT_EQ(Shown(*c.DataSet, c.Field), c.Text);
  }
  // When the years are not counted the year is left out: "1990-03-15" becomes "03-15". The list is
  // reopened to read the changed row, with MONTH still at 3.
  Exec("UPDATE anniversaries SET count_annivers=FALSE WHERE annivers_id=1");
  Module->SelAnnivers->Close();
  Module->SelAnnivers->Open();
  ASSERT_TRUE(Module->SelAnnivers->Locate("ANNIVERS_ID", TVariant(1), 0));
  EXPECT_EQ(Shown(*Module->SelAnnivers, "ANNIVERS_DATE"), "03-15");
  Module->Notes->First();
  // The month is written out in Polish and the hour has no leading zero.
  EXPECT_EQ(Shown(*Module->Notes, "note_date"), "2 marzec 2024 7:05");
  // The separators in this mask are en dashes, not hyphens, and the comparison is exact. The pesel
  // mask has eleven digits without separators.
  EXPECT_EQ(TDocDM::EditMaskOf(Module->AddressBook->FieldByName("nip")).toStdString(), "999–999–99–99;1;.");
  EXPECT_EQ(TDocDM::EditMaskOf(Module->AddressBook->FieldByName("pesel")).toStdString(), "99999999999;0;·");
}

TEST_F(RecordDefaultsTest, AccountPasswordsAreStoredOnlyEncoded) {
  Module->Accounts->First();
  Module->Accounts->Edit();
  // The byte b3 is "ł" in CP1250; the escape ends there because "o" is no hex digit. A letter
  // outside ASCII shows that the bytes survive the round trip.
  Module->Accounts->FieldByName("password_in").SetText("tajne has\xb3o");
  Module->Accounts->FieldByName("password_out").SetText("drugie");
  Module->Accounts->Post();
  const std::int32_t account = Module->Accounts->FieldByName("account_id").AsInteger();
  // A query of its own, without the module's field handlers, shows what the table really holds and
  // not the decoded text.
  TVlQuery stored;
  stored.SetSessionName("Session");
  stored.SetDatabaseName("DocDB");
  stored.SetSQL("SELECT password_in, password_out FROM accounts WHERE account_id=" + std::to_string(account));
  stored.Open();
  const QByteArray in = QByteArray::fromStdString(stored.Fields()[0]->AsString());
  // Two checks are needed: the plain text must not appear in the column, and decoding must give
  // back the exact bytes.
  EXPECT_FALSE(in.contains("tajne"));
  EXPECT_EQ(DecryptString(in), QByteArray("tajne has\xb3o"));
  EXPECT_EQ(DecryptString(QByteArray::fromStdString(stored.Fields()[1]->AsString())), QByteArray("drugie"));
  // Through the module's own fields the password reads as plain text, both for editing and for
  // display.
  EXPECT_EQ(Module->Accounts->FieldByName("password_in").Text(), "tajne has\xb3o");
  EXPECT_EQ(Module->Accounts->FieldByName("password_out").DisplayText(), "drugie");
}

}  // namespace
}  // namespace vl
