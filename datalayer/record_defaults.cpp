// Record defaults, posting stamps and the default phone and e-mail of a
// person: the new-record, post and delete handlers of the module's datasets.
#include <cmath>
#include <utility>

#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "foundation/date_time_value.h"
#include "foundation/message_format.h"
#include "foundation/message_table.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TDataSetState;
using orvane::TVariant;

constexpr int kEmptyHtmlDocument = 64178;
constexpr std::int32_t kNoteColor = 14811135;  // 0xE1FFFF, light yellow (blue in the high byte)

// Adds Handler after the event's present handler.
void Chain(TDataSet::TNotifyEvent& Event, TDataSet::TNotifyEvent Handler) {
  // The present handler is moved into the new closure, so it is kept and runs first. An event
  // without a handler is covered by the test on `first`; Handler itself must not be empty.
  Event = [first = std::move(Event), second = std::move(Handler)](TDataSet& DataSet) {
    if (first) first(DataSet);
    second(DataSet);
  };
}

// Text goes into the dataset as code page 1250 bytes, the character set that EmptyHtmlDocument
// names in its message.
void SetText(TDataSet& DataSet, std::string_view Field, const QString& Text) {
  DataSet.FieldByName(Field).SetAsString(ToCp1250String(Text));
}

// The id of the dictionary row whose Name column equals Text, nothing when
// there is none (or the dictionary is closed).
std::optional<std::int32_t> DictionaryId(TDataSet& Dictionary, std::string_view NameField, std::string_view IdField,
                                         const QString& Text) {
  // An empty setting means no default, so it is not looked up, and a closed dictionary is not
  // opened for the search.
  if (!Dictionary.Active() || Text.isEmpty()) return std::nullopt;
  const TVariant id = Dictionary.Lookup(NameField, TVariant(ToCp1250String(Text)), IdField);
  if (id.IsClear()) return std::nullopt;
  return id.AsInteger();
}

}  // namespace

QString TDocDM::EmptyHtmlDocument() {
  return FormatMessage(kEmptyHtmlDocument, {QStringLiteral("windows-1250")});
}

// Call this once per module: Chain adds to what is there, so a second call would run the stamps
// and contact checks twice. Handlers assigned to OnNewRecord replace any earlier one instead. The
// closures keep `this` or dataset pointers, so the module must outlive the events.
void TDocDM::InstallRecordDefaults() {
  // ---- posting stamps ----
  const auto stamps = [this](TDataSet& D) {
    // The clock is read once, so a new record gets the same value in created_on and last_modify.
    // Later posts find the dataset in edit state and change last_modify alone.
    const double now = Now();
    if (D.State() == TDataSetState::dsInsert) D.FieldByName("created_on").SetAsDateTime(now);
    D.FieldByName("last_modify").SetAsDateTime(now);
  };
  for (TDataSet* stamped :
       {static_cast<TDataSet*>(CalCategories), static_cast<TDataSet*>(ContactTypes),
        static_cast<TDataSet*>(AnniversTypes), static_cast<TDataSet*>(ConnectTypes),
        static_cast<TDataSet*>(AddressList), static_cast<TDataSet*>(MailFolders),
        static_cast<TDataSet*>(MailMessages), static_cast<TDataSet*>(Appointm), static_cast<TDataSet*>(Annivers),
        static_cast<TDataSet*>(AddressBook), static_cast<TDataSet*>(AddressAnnivers),
        static_cast<TDataSet*>(Groups), static_cast<TDataSet*>(Notes), static_cast<TDataSet*>(SelNotes),
        static_cast<TDataSet*>(Safe), static_cast<TDataSet*>(SMS), static_cast<TDataSet*>(Tasks)}) {
    // Chained after any present BeforePost handler, so the stamps are not set when that handler
    // throws.
    Chain(stamped->BeforePost, stamps);
  }
  for (TDataSet* notes : {static_cast<TDataSet*>(Notes), static_cast<TDataSet*>(SelNotes)}) {
    // The date is set in AfterInsert, apart from the OnNewRecord handler below that fills the text
    // and colour of the same two datasets.
    Chain(notes->AfterInsert, [this](TDataSet& D) { D.FieldByName("note_date").SetAsDateTime(Now()); });
  }

  // ---- new records ----
  // The first selected day of the calendar view (section 2) or of the tasks
  // view (section 3) when WithTasks, else today.
  const auto referenceDay = [this](bool WithTasks) {
    // Both the host and its views may be absent, in which case the day falls back to today. floor
    // drops the time of day: 45000.75 becomes 45000.0, midnight of that day.
    if (TDocDMHost* host = Host()) {
      const int section = host->CurrentSection();
      if (section == sectCalendar && host->CalendarView() != nullptr) {
        return std::floor(host->CalendarView()->MonthCalendarFirstDate());
      }
      if (WithTasks && section == sectTasks && host->TasksView() != nullptr) {
        return std::floor(host->TasksView()->MonthCalendarFirstDate());
      }
    }
    return Today();
  };
  for (TDataSet* tasks : {static_cast<TDataSet*>(Tasks), static_cast<TDataSet*>(DayTasks),
                          static_cast<TDataSet*>(SelTasks)}) {
    // referenceDay is captured by value because the local lambda is gone by the time a record is
    // created. It runs then, so the alarm date follows the view as it stands at that moment.
    tasks->OnNewRecord = [referenceDay](TDataSet& D) {
      D.FieldByName("state").SetAsInteger(1);
      D.FieldByName("priority").SetAsInteger(2);
      D.FieldByName("complete_level").SetAsInteger(0);
      SetText(D, "description", EmptyHtmlDocument());
      D.FieldByName("alarm_on").SetAsBoolean(false);
      D.FieldByName("alarm").SetAsString("D");
      D.FieldByName("alarm_date").SetAsDateTime(referenceDay(true));
      D.FieldByName("alarm_before").SetAsInteger(1);
      D.FieldByName("alarm_before_unit").SetAsString("D");
      D.FieldByName("alarm_action").SetAsString("A");
    };
  }
  for (TDataSet* appointments : {static_cast<TDataSet*>(Appointm), static_cast<TDataSet*>(DayAppointm)}) {
    appointments->OnNewRecord = [this](TDataSet& D) {
      // Without a calendar to ask, the appointment starts at midnight today and lasts one hour,
      // 1/24 of a day.
      double start = Today();
      double duration = 1.0 / 24;
      TDocDMHost* host = Host();
      TCalendarViewHook* calendar = host != nullptr ? host->CalendarView() : nullptr;
      if (host != nullptr && host->CurrentSection() == sectCalendar && calendar != nullptr) {
        double selectionStart = 0;
        double selectionEnd = 0;
        if (calendar->DaySelection(selectionStart, selectionEnd)) {
          start = selectionStart;
          // The added second makes up for a selection whose end is its last second: 09:00:00 to
          // 09:59:59 gives 59 min 59 s plus 1 s, a full hour.
          duration = selectionEnd - selectionStart + 1.0 / 86400;
        } else {
          start = std::floor(calendar->MonthCalendarFirstDate());
          const int granularity = calendar->Granularity();
          // Granularity is in minutes; whole hours and the remaining minutes are turned into parts
          // of a day separately. With 90 the integer division gives 1/24 + 30/1440 = 0.0625, one
          // and a half hours.
          duration = (granularity / 60) / 24.0 + (granularity % 60) / 1440.0;
        }
      }
      D.FieldByName("appointm_date").SetAsDateTime(start);
      D.FieldByName("duration").SetAsDateTime(duration);
      SetText(D, "description", EmptyHtmlDocument());
      D.FieldByName("alarm_on").SetAsBoolean(true);
      D.FieldByName("alarm").SetAsString("B");
      // The alarm date starts out equal to the appointment's start, so both come from the same
      // selection.
      D.FieldByName("alarm_date").SetAsDateTime(start);
      D.FieldByName("alarm_before").SetAsInteger(15);
      D.FieldByName("alarm_before_unit").SetAsString("M");
      D.FieldByName("alarm_action").SetAsString("A");
    };
  }
  for (TDataSet* annivers : {static_cast<TDataSet*>(Annivers), static_cast<TDataSet*>(AddressAnnivers)}) {
    annivers->OnNewRecord = [this, referenceDay](TDataSet& D) {
      // Passing false leaves the tasks view out, so a day chosen there does not become the date of
      // an anniversary.
      const double day = referenceDay(false);
      D.FieldByName("annivers_date").SetAsDateTime(day);
      if (Settings().UseDefaultVal) {
        // When the default type's name is not in the dictionary, or the dictionary is closed, the
        // field is left unset and the record is still created.
        if (const auto type = DictionaryId(*AnniversTypes, "annivers_type", "annivers_type_id",
                                           Settings().DefaultAnnivers)) {
          D.FieldByName("annivers_type_id").SetAsInteger(*type);
        }
      }
      D.FieldByName("count_annivers").SetAsBoolean(true);
      D.FieldByName("alarm").SetAsBoolean(true);
      const QDate date = DateOfValue(day);
      // The alarm's year is one less than that of the chosen day, while month and day are taken
      // over: 3 May 2024 is stored as 2023, 5, 3.
      D.FieldByName("alarm_year").SetAsInteger(date.year() - 1);
      D.FieldByName("alarm_month").SetAsInteger(date.month());
      D.FieldByName("alarm_day").SetAsInteger(date.day());
      D.FieldByName("alarm_action").SetAsString("A");
    };
  }
  const std::pair<TVlQuery*, const char*> contacts[] = {{PrivContacts, "P"}, {HomeContacts, "H"}, {WorkContacts, "W"}};
  for (const auto& [query, kind] : contacts) {
    // The loop's names are structured bindings, so they are copied into captures of their own;
    // kind becomes a string owned by the handler.
    query->OnNewRecord = [this, query = query, kind = std::string(kind)](TDataSet& D) {
      orvane::TDataSource* master = query->DataSource();
      // The new contact belongs to the person on the master dataset's current row. Without an open
      // master, address_id stays unset here.
      if (master != nullptr && master->DataSet() != nullptr && master->DataSet()->Active()) {
        D.FieldByName("address_id").SetAsInteger(master->DataSet()->FieldByName("address_id").AsInteger());
      }
      D.FieldByName("kind").SetAsString(kind);
      if (Settings().UseDefaultVal) {
        if (const auto type = DictionaryId(*ContactTypes, "contact_type", "contact_type_id", Settings().DefaultContact)) {
          D.FieldByName("contact_type_id").SetAsInteger(*type);
        }
      }
    };
    // The three handlers work together: ContactsBeforeDelete clears a default that points at the
    // row about to go, and CheckDefaultContact then chooses another from the rows that remain.
    // After a post it gives a person without a default their first one.
    Chain(query->AfterPost, [this](TDataSet&) { CheckDefaultContact(); });
    Chain(query->AfterDelete, [this](TDataSet&) { CheckDefaultContact(); });
    Chain(query->BeforeDelete, [this](TDataSet& D) { ContactsBeforeDelete(D); });
  }
  Additions->OnNewRecord = [this](TDataSet& D) {
    // The owner is read from the address book's current row, and only while that dataset is open.
    if (AddressBook->Active()) D.FieldByName("address_id").SetAsInteger(AddressBook->FieldByName("address_id").AsInteger());
  };
  Invitations->OnNewRecord = [](TDataSet& D) { D.FieldByName("status").SetAsString("I"); };
  for (TDataSet* notes : {static_cast<TDataSet*>(Notes), static_cast<TDataSet*>(SelNotes)}) {
    notes->OnNewRecord = [](TDataSet& D) {
      SetText(D, "note", EmptyHtmlDocument());
      D.FieldByName("color").SetAsInteger(kNoteColor);
    };
  }
  AddressBook->OnNewRecord = [this](TDataSet& D) {
    // Settings are read as the record is created, so a changed default applies from the next
    // person on, without installing the handlers again.
    const TVlSettings& settings = Settings();
    if (!settings.UseDefaultVal) return;
    for (const char* side : {"home_", "work_"}) {
      // The prefix forms the column names: the first pass fills home_city, home_province and
      // home_country, the second the same three under work_.
      const std::string prefix = side;
      SetText(D, prefix + "city", settings.DefaultCity);
      SetText(D, prefix + "province", settings.DefaultProvince);
      SetText(D, prefix + "country", settings.DefaultCountry);
    }
  };
  ContactTypes->OnNewRecord = [](TDataSet& D) { D.FieldByName("stationary").SetAsBoolean(false); };
  Accounts->OnNewRecord = [](TDataSet& D) {
    // 110 and 25 are the standard ports of POP3 and SMTP.
    D.FieldByName("port_in").SetAsInteger(110);
    D.FieldByName("timeout_in").SetAsInteger(60);
    D.FieldByName("authentication_in").SetAsInteger(1);
    D.FieldByName("prompt_in").SetAsBoolean(true);
    D.FieldByName("port_out").SetAsInteger(25);
    D.FieldByName("timeout_out").SetAsInteger(60);
    D.FieldByName("authentication_out").SetAsInteger(1);
    D.FieldByName("prompt_out").SetAsBoolean(true);
    D.FieldByName("leave_on_server").SetAsBoolean(false);
    D.FieldByName("remove_expired").SetAsBoolean(false);
    D.FieldByName("expire_days").SetAsInteger(30);
    D.FieldByName("remove_deleted").SetAsBoolean(false);
    D.FieldByName("skip").SetAsBoolean(false);
  };
  MailFilters->OnNewRecord = [](TDataSet& D) {
    D.FieldByName("active").SetAsBoolean(true);
    D.FieldByName("kind").SetAsInteger(1);
    // The expression is a single text of two lines, parted by the line feed.
    D.FieldByName("expression").SetAsString("ANY\nSENDER IN-GROUP \"0\"");
    D.FieldByName("action").SetAsString("MOVE-TO 2");
  };
}

// Keeps the person's default phone and e-mail in step with the contacts: no contacts clears the
// default, and a missing default takes the first row of the query. A default that is already set
// stays while the query has rows.
void TDocDM::CheckDefaultContact() {
  if (!AddressBook->Active() || AddressBook->IsEmpty()) return;
  const std::int32_t person = AddressBook->FieldByName("address_id").AsInteger();
  const std::pair<TVlQuery*, const char*> defaults[] = {{Phones, "default_phone_id"}, {EMails, "default_e_mail_id"}};
  for (const auto& [query, column] : defaults) {
    const bool wasOpen = query->Active();
    // The query is closed before its parameter changes, so that Open fetches the rows of the
    // current person and not those of an earlier one.
    query->Close();
    query->ParamByName("ADDRESS_ID").SetAsInteger(person);
    query->Open();
    orvane::TField& defaultId = AddressBook->FieldByName(column);
    // If the person is already being edited, the change joins that edit and is left for its owner
    // to post. Otherwise a short Edit and Post of its own saves it.
    const bool editing = AddressBook->State() == TDataSetState::dsEdit ||
                         AddressBook->State() == TDataSetState::dsInsert;
    if (query->IsEmpty()) {
      if (!defaultId.IsNull()) {
        if (!editing) AddressBook->Edit();
        defaultId.Clear();
        if (!editing) AddressBook->Post();
      }
    } else if (defaultId.IsNull()) {
      if (!editing) AddressBook->Edit();
      defaultId.SetAsInteger(query->FieldByName("CONTACT_ID").AsInteger());
      if (!editing) AddressBook->Post();
    }
    // A query that was closed on entry is closed again; one that was open stays open, now on this
    // person's rows.
    if (!wasOpen) query->Close();
  }
}

// Runs before the contact row goes, while its contact_id can still be read, and clears whichever
// default columns point at it. Contacts that are no default leave the address book untouched.
void TDocDM::ContactsBeforeDelete(TDataSet& Contacts) {
  if (!AddressBook->Active() || AddressBook->IsEmpty()) return;
  const std::int32_t contact = Contacts.FieldByName("contact_id").AsInteger();
  for (const char* column : {"default_phone_id", "default_e_mail_id"}) {
    orvane::TField& defaultId = AddressBook->FieldByName(column);
    if (defaultId.IsNull() || defaultId.AsInteger() != contact) continue;
    // SelAddress's BeforeScroll handler is taken off so that saving the person and restoring
    // bookmarks cannot trigger it. Both ways out put it back, the failing one before the exception
    // goes on.
    TDataSet::TNotifyEvent beforeScroll = std::exchange(SelAddress->BeforeScroll, nullptr);
    try {
      if (AddressBook->State() == TDataSetState::dsBrowse) AddressBook->Edit();
      defaultId.Clear();
      AddressSection->SaveBookmarks();
      AddressBook->Post();
      // The person goes back into edit state after the post. CheckDefaultContact, which runs after
      // the delete, therefore finds an edit open and adds the replacement default to it without
      // posting.
      AddressBook->Edit();
      AddressSection->RestoreBookmarks();
    } catch (...) {
      SelAddress->BeforeScroll = std::move(beforeScroll);
      throw;
    }
    SelAddress->BeforeScroll = std::move(beforeScroll);
  }
}

}  // namespace vl
