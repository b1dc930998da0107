// The fields of the module's datasets: lookups, calculated fields and their
// handlers, column titles, display and edit texts, validation of fields.
#include <memory>
#include <optional>
#include <string>

#include "datalayer/dataset_fields.h"
#include "datalayer/dataset_search.h"
#include "datalayer/display_texts.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "foundation/date_time_value.h"
#include "foundation/file_routines.h"
#include "foundation/message_table.h"
#include "foundation/text_codec.h"
#include "mail/engine/mail_text_routines.h"

namespace vl {

namespace {

using orvane::TDataSet;
using orvane::TField;
using orvane::TFieldType;

// Thrown by the validator of address2_id when both ends of a connection are the same person.
constexpr int kSelfConnection = 63968;
// Thrown before posting a connection that names no second person.
constexpr int kNoConnectionPerson = 63969;

// Field texts are held in code page 1250. They are converted here on reading and by ToCp1250String
// on writing; leaving out either step would spoil the Polish letters.
QString TextOf(const TField& Field) { return FromCp1250(Field.AsString()); }
QString TextOf(const TDataSet& DataSet, std::string_view Name) { return TextOf(DataSet.FieldByName(Name)); }

// Keeps an empty date apart from the value 0, which is itself a date, 30 December 1899.
std::optional<double> DateOf(const TField& Field) {
  if (Field.IsNull()) return std::nullopt;
  return Field.AsDateTime();
}

// Keeps a null apart from a stored 0, which AsInteger alone might not show to the caller.
std::optional<int> IntOf(const TField& Field) {
  if (Field.IsNull()) return std::nullopt;
  return Field.AsInteger();
}

// The field shows Text (display and edit alike).
TFieldPlan::TFieldSetting Shows(std::function<QString(TField&)> Text) {
  // One setting can be applied to several fields, as in "from;recipients", so the text function is
  // copied into each field's handler. The unnamed flag is ignored, and an editor therefore
  // receives the same text as a grid.
  return [Text = std::move(Text)](TField& Field) {
    Field.OnGetText = [Text](TField& Sender, std::string& Out, bool) { Out = ToCp1250String(Text(Sender)); };
  };
}

// The field shows Text; editing sees its plain text.
TFieldPlan::TFieldSetting Displays(std::function<QString(TField&)> Text) {
  // The flag tells display from editing. For editing the stored string is passed on unconverted,
  // because it is already in code page 1250.
  return [Text = std::move(Text)](TField& Field) {
    Field.OnGetText = [Text](TField& Sender, std::string& Out, bool DisplayText) {
      Out = DisplayText ? ToCp1250String(Text(Sender)) : Sender.AsString();
    };
  };
}

// The stored text as it is.
const TFieldPlan::TFieldSetting kStoredText = Shows([](TField& Field) { return TextOf(Field); });
// The stored lines joined by single blanks.
const TFieldPlan::TFieldSetting kMemoText = Shows([](TField& Field) { return MemoLinesText(TextOf(Field)); });
// Nothing when empty, else the stored text.
const TFieldPlan::TFieldSetting kDescriptionText = kStoredText;

// The column titles of a field list, as "name=Title" pairs.
void Titles(TFieldPlan& Plan, std::initializer_list<std::pair<const char*, const char*>> Pairs) {
  // A name may hold several columns joined by semicolons, so "from;from_sort" gives both columns
  // the title "Od".
  for (const auto& [names, title] : Pairs) Plan.Title(names, title);
}

}  // namespace

// Collects a plan for each dataset and installs the plans at the very end, while dataset events
// such as OnCalcFields are attached at once. It needs the members from CreateDataSets and the
// items of Doc from CreateGroups. Many handlers capture the module, so they must not run after it
// is gone.
void TDocDM::InstallFieldPlans() {
  // One plan per dataset, installed once every setting is in.
  std::vector<std::pair<TDataSet*, TFieldPlan*>> plans;
  // Returns the plan already begun for a dataset, or starts one. Several blocks can thus add to
  // the same plan, as happens with SelAddress, and a dataset is never installed twice.
  const auto planOf = [&](TDataSet& DataSet) -> TFieldPlan& {
    for (const auto& [dataSet, made] : plans) {
      if (dataSet == &DataSet) return *made;
    }
    // The plans are held by pointer, so a reference returned earlier stays valid when the vector
    // grows. FieldPlans_ owns them beyond this method; the local list only pairs each with its
    // dataset.
    FieldPlans_.push_back(std::make_unique<TFieldPlan>());
    plans.emplace_back(&DataSet, FieldPlans_.back().get());
    return *FieldPlans_.back();
  };

  // ---- addresses ----
  const auto addressTexts = [](TDataSet& D) {
    // Runs for each row and fills the two calculated columns, which are not stored. The office
    // location is appended to the work street before the address is put together.
    D.FieldByName("home_address")
        .SetAsString(ToCp1250String(PostalAddressText(TextOf(D, "home_street"), TextOf(D, "home_post_code"),
                                                      TextOf(D, "home_city"), TextOf(D, "home_province"),
                                                      TextOf(D, "home_country"))));
    D.FieldByName("work_address")
        .SetAsString(ToCp1250String(PostalAddressText(
            TextOf(D, "work_street") + u' ' + TextOf(D, "office_location"), TextOf(D, "work_post_code"),
            TextOf(D, "work_city"), TextOf(D, "work_province"), TextOf(D, "work_country"))));
  };
  // The list mixes tables and a query, and a braced list needs one element type, hence the casts
  // to the common base.
  for (TDataSet* addresses : {static_cast<TDataSet*>(AddressList), static_cast<TDataSet*>(AddressBook),
                              static_cast<TDataSet*>(SelAddress)}) {
    TFieldPlan& p = planOf(*addresses);
    p.AddCalculated("home_address", TFieldType::ftString, 200);
    p.AddCalculated("work_address", TFieldType::ftString, 200);
    addresses->OnCalcFields = addressTexts;
  }
  {
    // planOf finds the plan begun in the loop above, so the title and the street text are added to
    // the calculated address columns.
    TFieldPlan& p = planOf(*SelAddress);
    p.Title("search_name", "Nazwa");
    p.Set("work_street", Shows([](TField& F) {
            return TextOf(F) + u' ' + TextOf(*F.DataSet(), "office_location");
          }));
  }

  // ---- mail ----
  {
    TFieldPlan& p = planOf(*MailFolders);
    p.AddCalculated("folder_text", TFieldType::ftString, 100);
    p.AddCalculated("unread_count", TFieldType::ftInteger);
    p.AddCalculated("total_count", TFieldType::ftInteger);
    // Folder texts and counts come from the mail view and the module's own counters, not from the
    // table, so they change only when the row is calculated again.
    MailFolders->OnCalcFields = [this](TDataSet& D) {
      TMailViewHook* view = Host() != nullptr ? Host()->MailView() : nullptr;
      // With no host or no mail view the three calculated columns are left unset.
      if (view == nullptr) return;
      // Nothing is recalculated while a folder is being edited or inserted; a new row may not have
      // its folder_id yet.
      if (MailFolders->State() == orvane::TDataSetState::dsEdit ||
          MailFolders->State() == orvane::TDataSetState::dsInsert) {
        return;
      }
      const std::int32_t folder = D.FieldByName("folder_id").AsInteger();
      const bool localFolders = folder == 2;
      const bool shown = view->UnreadCountShown();
      // Stays empty when counts are hidden, which FolderTexts can tell apart from a count of 0.
      // When they are shown, folder 2 gets its total from the module and another folder, say 5,
      // gets it from the view.
      std::optional<int> subtree;
      if (shown) subtree = localFolders ? std::optional<int>(GetFolderUnreadTotal(folder)) : view->TakeSubtreeUnreadCount(folder);
      const TFolderTexts texts =
          FolderTexts(TextOf(D, "folder_name"), localFolders, shown, shown ? GetUnreadCount(folder) : 0, subtree);
      D.FieldByName("folder_text").SetAsString(ToCp1250String(texts.Text));
      D.FieldByName("unread_count").SetAsInteger(texts.UnreadCount);
      D.FieldByName("total_count").SetAsInteger(texts.TotalCount);
    };
  }
  // Shared by MailMessages and AddressMail; both must therefore have the calculated icon_index and
  // the four columns read here.
  const auto messageIcon = [](TDataSet& D) {
    D.FieldByName("icon_index")
        .SetAsInteger(MessageIconIndex(D.FieldByName("answered").AsBoolean(), D.FieldByName("forwarded").AsBoolean(),
                                       D.FieldByName("read").AsBoolean(), TextOf(D, "priority")));
  };
  const auto recipients = Shows([](TField& F) { return AddressNamesText(TextOf(F)); });
  // Today() is called each time a text is made, so the result follows the calendar while the
  // program runs. Editing still sees the stored date.
  const auto mailDate = Displays([this](TField& F) { return MailDateText(DateOf(F), Today()); });
  // A null size shows nothing, which keeps it apart from a stored size of zero.
  const auto size = Displays([](TField& F) { return F.IsNull() ? QString() : FormatFileSize(F.AsLargeInt()); });
  {
    TFieldPlan& p = planOf(*MailMessages);
    p.AddCalculated("icon_index", TFieldType::ftInteger);
    // The arguments are the new column, the dataset searched, the key in this dataset, the key in
    // the searched one and the column returned. The account name thus follows account_id without a
    // join.
    p.AddLookup("account_name", *Accounts, "account_id", "account_id", "account_name");
    MailMessages->OnCalcFields = messageIcon;
    Titles(p, {{"flagged", "F"}, {"priority", "P"}, {"attachments", "Z"}, {"message_id", "Id"},
               {"size", "Rozmiar"}, {"sent_date", "Wysłano"}, {"received_date", "Odebrano"},
               {"content_type", "Format"}, {"char_set", "Kodowanie"}, {"from;from_sort", "Od"},
               {"recipients", "Do"}, {"cc_list", "DW"}, {"bcc_list", "UDW"}, {"subject;subject_sort", "Temat"},
               {"parked", "Parkuj"}, {"account_name", "Konto"}});
    p.Set("sent_date;received_date", mailDate);
    p.Set("size", size);
    p.Set("from;recipients;cc_list;bcc_list", recipients);
    p.Set("message_id;content_type;char_set;subject", kStoredText);
  }
  {
    TFieldPlan& p = planOf(*AddressMail);
    p.AddCalculated("icon_index", TFieldType::ftInteger);
    AddressMail->OnCalcFields = messageIcon;
    Titles(p, {{"received_date", "Data"}, {"from;sender", "Od"}, {"recipients", "Do"}, {"subject", "Temat"}});
    p.Set("from;recipients", recipients);
    p.Set("subject", kStoredText);
  }
  {
    TFieldPlan& p = planOf(*Attachments);
    // Field handlers can be asked for a text when there is no row; the check avoids a label made
    // of an empty name and a size.
    p.Set("file_name", Displays([](TField& F) {
            TDataSet& parts = *F.DataSet();
            if (parts.IsEmpty()) return QString();
            return AttachmentText(TextOf(F), parts.FieldByName("file_size").AsLargeInt());
          }));
  }
  // The plan has no settings; asking for it is enough to have the data columns installed.
  planOf(*RelatedParts);
  {
    TFieldPlan& p = planOf(*MailFilters);
    Titles(p, {{"name", "Nazwa reguły"}, {"active", "Aktywna"}});
    p.Set("expression;action", kStoredText);
  }
  {
    TFieldPlan& p = planOf(*Accounts);
    Titles(p, {{"account_name", "Konto"}, {"skip", "Pomiń"}});
    // The two passwords are stored only encoded.
    p.Set("password_in;password_out", [](TField& Field) {
      // Decodes for display and for editing alike, so whatever shows this field receives the plain
      // password. The bytes are passed on without a code page conversion.
      Field.OnGetText = [](TField& Sender, std::string& Out, bool) {
        Out = DecryptString(QByteArray::fromStdString(Sender.AsString())).toStdString();
      };
      // The reverse of the handler above: text typed in is encoded before it reaches the field.
      // Both must use the same pair of routines, or stored passwords could no longer be read. A
      // string_view need not end in a zero, so its length is passed along.
      Field.OnSetText = [](TField& Sender, std::string_view Text) {
        Sender.SetAsString(EncryptString(QByteArray(Text.data(), static_cast<qsizetype>(Text.size()))).toStdString());
      };
    });
  }
  {
    TFieldPlan& p = planOf(*SpamLog);
    p.AddCalculated("icon_index", TFieldType::ftInteger);
    // The white list is searched first, so a sender found in both lists gets 16 and not 17. A
    // sender in neither gets -1. Both lists are searched for a calculated row, and Doc does not
    // open them by itself.
    SpamLog->OnCalcFields = [this](TDataSet& D) {
      const QString sender = ExtractEmailAddress(TextOf(D, "msg_from"));
      int icon = -1;
      if (ContainsText(*WhiteList, "email", sender)) {
        icon = 16;
      } else if (ContainsText(*BlackList, "email", sender)) {
        icon = 17;
      }
      D.FieldByName("icon_index").SetAsInteger(icon);
    };
    Titles(p, {{"log_date", "Data"}, {"spam_score", "Punkty"}, {"msg_headers", "Nagłówki"}, {"msg_from", "Nadawca"},
               {"msg_recipients", "Odbiorca"}, {"msg_subject", "Temat"}, {"msg_size", "Rozmiar"}});
    p.Set("msg_size", size);
    // These columns may hold several lines; joining them keeps a log entry on one row.
    p.Set("msg_from;msg_recipients;msg_subject", kMemoText);
  }
  for (TDataSet* list : {static_cast<TDataSet*>(Signatures), static_cast<TDataSet*>(WhiteList),
                         static_cast<TDataSet*>(BlackList)}) {
    TFieldPlan& p = planOf(*list);
    Titles(p, {{"signature_name", "Nazwa"}, {"email", "e-mail"}});
  }

  // ---- tasks and appointments ----
  const auto completedText = Displays([](TField& F) { return QString::fromUtf8(F.AsBoolean() ? "ü" : " "); });
  const auto alarmOnText = Displays([](TField& F) { return QString::fromUtf8(F.AsBoolean() ? "%" : " "); });
  // The null test comes first, so the blob is read only when there is one. A stored blob of zero
  // length counts as no sound.
  const auto soundText = Displays([](TField& F) {
    orvane::TBytes data;
    const bool stored = !F.IsNull() && F.DataSet()->GetBlobFieldData(F.FieldNo(), data) > 0;
    return QString::fromUtf8(stored ? ">" : " ");
  });
  const auto dueText = Displays([](TField& F) { return DueDateText(DateOf(F)); });
  // Whether a task is completed is derived from completed_on, so the two cannot disagree.
  // WithDuration must be false for a dataset without the calculated duration column, as with
  // AddressTasks.
  const auto taskTexts = [](TDataSet& D, bool WithDuration) {
    D.FieldByName("completed").SetAsBoolean(!D.FieldByName("completed_on").IsNull());
    if (!WithDuration) return;
    const TField& end = D.FieldByName("end_date");
    D.FieldByName("duration")
        .SetAsString(ToCp1250String(TaskPeriodText(TextOf(D, "begin_date"), TextOf(end), !end.IsNull())));
  };
  for (TVlQuery* tasks : {DayTasks, SelTasks}) {
    TFieldPlan& p = planOf(*tasks);
    p.AddCalculated("completed", TFieldType::ftBoolean);
    p.AddCalculated("duration", TFieldType::ftString, 41);
    p.AddLookup("icon_index", *CalCategories, "cal_category_id", "cal_category_id", "picture_id");
    // The helper is captured by value because the handler outlives this method.
    tasks->OnCalcFields = [taskTexts](TDataSet& D) { taskTexts(D, true); };
    Titles(p, {{"priority", "P"}, {"completed_on;completed", "W"}, {"end_date", "Termin"}, {"description", "Opis"},
               {"subject", "Temat"}, {"icon_index", "K"}});
    if (tasks == DayTasks) p.Title("begin_date", "Początek");
    p.Set("completed", completedText);
    p.Set("alarm_on", alarmOnText);
    p.Set("sound_descr", soundText);
    p.Set("end_date", dueText);
    p.Set("description", kDescriptionText);
  }
  {
    TFieldPlan& p = planOf(*AddressTasks);
    p.AddCalculated("completed", TFieldType::ftBoolean);
    p.AddLookup("icon_index", *CalCategories, "cal_category_id", "cal_category_id", "picture_id");
    AddressTasks->OnCalcFields = [taskTexts](TDataSet& D) { taskTexts(D, false); };
    Titles(p, {{"priority", "P"}, {"end_date", "Termin"}, {"description", "Opis"}, {"completed", "W"},
               {"subject", "Temat"}});
    p.Set("completed", completedText);
    p.Set("description", kDescriptionText);
  }
  for (TVlQuery* appointments : {DayAppointm, AddressAppointm}) {
    TFieldPlan& p = planOf(*appointments);
    p.AddLookup("icon_index", *CalCategories, "cal_category_id", "cal_category_id", "picture_id");
    Titles(p, {{"appointm_date", "Godzina"}, {"duration", "Czas trwania"}, {"description", "Opis"}});
    p.Set("description", kDescriptionText);
    // The day's list shows the date through AppointmentDateText and has alarm and sound marks. The
    // person's list keeps the plain date and shows the subject instead.
    if (appointments == DayAppointm) {
      p.Title("place", "Miejsce");
      p.Set("alarm_on", alarmOnText);
      p.Set("sound_descr", soundText);
      p.Set("appointm_date", Displays([](TField& F) { return AppointmentDateText(DateOf(F)); }));
    } else {
      p.Title("subject", "Temat");
    }
  }
  // These tables look up the category's name, while the task and appointment queries look up its
  // picture.
  for (TVlTable* entries : {Tasks, Appointm}) {
    planOf(*entries).AddLookup("cal_category", *CalCategories, "cal_category_id", "cal_category_id", "cal_category");
  }
  // A member row refers to a person by address_id, so name and default contacts are looked up in
  // AddressList under the same column names. AddressList opens with Doc, which makes the values
  // available.
  for (TVlTable* members : {Workgroups, Invitations}) {
    TFieldPlan& p = planOf(*members);
    for (const char* column : {"search_name", "display_name", "default_phone_id", "default_e_mail_id"}) {
      p.AddLookup(column, *AddressList, "address_id", "address_id", column);
    }
    p.Title("display_name", "Grupa robocza");
  }

  // ---- anniversaries ----
  const auto anniversaryText = [](TDataSet& D, int ReferenceYear) {
    const std::optional<int> count =
        AnniversaryCount(D.FieldByName("count_annivers").AsBoolean(), DateOf(D.FieldByName("annivers_date")), ReferenceYear);
    TField& annivers = D.FieldByName("annivers");
    if (count) {
      annivers.SetAsInteger(*count);
    } else {
      // Without a count the field is cleared, so the column stays blank and does not show 0.
      annivers.Clear();
    }
  };
  const auto anniversDate = Displays([](TField& F) {
    if (F.DataSet()->IsEmpty()) return QString();
    return AnniversaryDateText(DateOf(F), F.DataSet()->FieldByName("count_annivers").AsBoolean());
  });
  // The four datasets differ in a few columns. Annivers gets neither the count nor the icon.
  // AddressAnnivers needs no person's name, because its rows already belong to the person selected
  // in SelAddress.
  for (TDataSet* annivers : {static_cast<TDataSet*>(DayAnnivers), static_cast<TDataSet*>(SelAnnivers),
                             static_cast<TDataSet*>(Annivers), static_cast<TDataSet*>(AddressAnnivers)}) {
    TFieldPlan& p = planOf(*annivers);
    if (annivers != Annivers) p.AddCalculated("annivers", TFieldType::ftInteger);
    if (annivers != AddressAnnivers) p.AddLookup("display_name", *AddressList, "address_id", "address_id", "display_name");
    p.AddLookup("annivers_type", *AnniversTypes, "annivers_type_id", "annivers_type_id", "annivers_type");
    if (annivers != Annivers) {
      p.AddLookup("icon_index", *AnniversTypes, "annivers_type_id", "annivers_type_id", "picture_id");
      Titles(p, {{"annivers_date", "Data"}, {"display_name", "Osoba"}, {"annivers_type", "Rocznica"},
                 {"annivers", "Która"}, {"icon_index", "K"}});
      p.Set("annivers_date", anniversDate);
    }
    if (annivers == AddressAnnivers) p.Title("count_annivers", "Zliczaj");
  }
  // Counts up to the year of the day on view, not the current one: with a day in 2030 on view,
  // 2030 is the reference year.
  DayAnnivers->OnCalcFields = [this, anniversaryText](TDataSet& D) {
    anniversaryText(D, DateOfValue(FDayViewDate).year());
  };
  // The year is worked out on each call, so the count stays right when the program runs past New
  // Year.
  const auto currentYear = [this, anniversaryText](TDataSet& D) { anniversaryText(D, DateOfValue(Today()).year()); };
  SelAnnivers->OnCalcFields = currentYear;
  AddressAnnivers->OnCalcFields = currentYear;

  // ---- persons and contacts ----
  const std::pair<TVlQuery*, const char*> contactLists[] = {
      {PrivContacts, "Kontakty prywatne"}, {HomeContacts, "Kontakty domowe"}, {WorkContacts, "Kontakty do pracy"}};
  // The three lists share one calculation, and the title of the calculated column tells them
  // apart.
  for (const auto& [contacts, title] : contactLists) {
    TFieldPlan& p = planOf(*contacts);
    p.AddCalculated("contact_calc", TFieldType::ftString, 150);
    contacts->OnCalcFields = [](TDataSet& D) {
      D.FieldByName("contact_calc")
          .SetAsString(ToCp1250String(ContactText(TextOf(D, "number"), TextOf(D, "description"))));
    };
    p.Title("contact_calc", title);
  }
  // These queries mix private, home and work entries, so KIND is passed on to the text as well;
  // the lists above hold one kind each and do not need it.
  for (TVlQuery* contacts : {Phones, CellPhones, EMails}) {
    planOf(*contacts).AddCalculated("CONTACT_CALC", TFieldType::ftString, 100);
    contacts->OnCalcFields = [](TDataSet& D) {
      D.FieldByName("CONTACT_CALC")
          .SetAsString(ToCp1250String(PersonContactText(TextOf(D, "NUMBER"), TextOf(D, "KIND"))));
    };
  }
  planOf(*Additions).Title("addition_name", "Temat");
  {
    TFieldPlan& p = planOf(*Connections);
    // The keys have different names here: address2_id of the connection is searched as address_id
    // in AddressList. The name shown is thus the second person's, while the master link runs over
    // the first.
    p.AddLookup("search_name", *AddressList, "address2_id", "address_id", "search_name");
    p.AddLookup("display_name", *AddressList, "address2_id", "address_id", "display_name");
    p.AddLookup("connect_type", *ConnectTypes, "connect_type_id", "connect_type_id", "connect_type");
    Titles(p, {{"display_name", "Osoba"}, {"connect_type", "Powiązanie"}});
    p.Set("address2_id", [](TField& Field) {
      // Refuses a connection of a person with themselves as soon as the value is set. A null
      // passes here, since it is checked on posting.
      Field.OnValidate = [](TField& Sender) {
        if (!Sender.IsNull() && Sender.AsInteger() == Sender.DataSet()->FieldByName("address1_id").AsInteger()) {
          throw EVelmoError(MessageText(kSelfConnection));
        }
      };
    });
  }
  // A field's validator runs when a value is assigned, so a row in which address2_id was never
  // filled in has to be stopped here.
  Connections->BeforePost = [](TDataSet& D) {
    if (D.FieldByName("address2_id").IsNull()) throw EVelmoError(MessageText(kNoConnectionPerson));
  };
  {
    TFieldPlan& p = planOf(*Groups);
    p.AddCalculated("checked", TFieldType::ftBoolean);
    // The mark comes from a set of keys kept in memory and is not stored with the group. After a
    // change to the set, the row must be calculated again to show it.
    Groups->OnCalcFields = [this](TDataSet& D) {
      D.FieldByName("checked").SetAsBoolean(FCheckedKeys[ckGroups].Contains(D.FieldByName("group_id").AsInteger()));
    };
    Titles(p, {{"group_name", "Grupa"}, {"checked", " *"}});
  }
  {
    TFieldPlan& p = planOf(*GroupAddresses);
    // Two lookups into one table under different keys: the row holds the ids of the default phone
    // and e-mail, and both are found by contact_id in AllContacts.
    p.AddLookup("DEFAULT_PHONE", *AllContacts, "DEFAULT_PHONE_ID", "contact_id", "number");
    p.AddLookup("DEFAULT_EMAIL", *AllContacts, "DEFAULT_E_MAIL_ID", "contact_id", "number");
    Titles(p, {{"SEARCH_NAME;DISPLAY_NAME", "Osoba"}, {"FIRM", "Firma"}, {"DEFAULT_PHONE", "Telefon"},
               {"DEFAULT_EMAIL", "E-mail"}});
  }

  // ---- notes, safe, SMS ----
  {
    TFieldPlan& p = planOf(*Notes);
    p.Set("note_date", Displays([](TField& F) { return NoteDateText(DateOf(F)); }));
  }
  Titles(planOf(*SelNotes), {{"last_modify", "Data modyfikacji"}, {"note_date", "Data utworzenia"}, {"subject", "Temat"}});
  {
    TFieldPlan& p = planOf(*Safe);
    p.AddLookup("category", *SafeCategories, "category_id", "category_id", "category");
    p.AddLookup("icon_index", *SafeCategories, "category_id", "category_id", "picture_id");
    Titles(p, {{"title", "Tytuł"}, {"location", "Lokacja"}, {"id", "ID"}, {"password", "Hasło"}, {"notes", "Notatki"},
               {"category", "Kategoria"}, {"icon_index", "K"}});
    p.Set("title;location;id;password", kStoredText);
    p.Set("notes", kMemoText);
  }
  {
    TFieldPlan& p = planOf(*SMS);
    p.AddCalculated("status_text", TFieldType::ftString, 25);
    p.AddCalculated("sms_type_text", TFieldType::ftString, 10);
    // Status is read once as an optional, so a missing status stays apart from 0. The type text
    // depends on it too, not on sms_type alone.
    SMS->OnCalcFields = [](TDataSet& D) {
      const std::optional<int> status = IntOf(D.FieldByName("status"));
      D.FieldByName("status_text").SetAsString(ToCp1250String(SmsStatusText(status)));
      D.FieldByName("sms_type_text")
          .SetAsString(ToCp1250String(SmsTypeText(IntOf(D.FieldByName("sms_type")), status)));
    };
    Titles(p, {{"number", "Numer"}, {"recipient", "Odbiorca"}, {"message", "Wiadomość"},
               {"sent_date", "Data wysłania"}, {"received_date", "Data"}, {"price", "Koszt"},
               {"currency", "Waluta"}, {"status_text", "Status"}, {"sms_type_text", "Typ"}});
    p.Set("number;recipient;message", kMemoText);
  }
  // The five dictionaries share the picture column, and its title matches that of the icon columns
  // that look it up.
  for (TDataSet* dictionary : {static_cast<TDataSet*>(CalCategories), static_cast<TDataSet*>(ContactTypes),
                               static_cast<TDataSet*>(AnniversTypes), static_cast<TDataSet*>(ConnectTypes),
                               static_cast<TDataSet*>(SafeCategories)}) {
    planOf(*dictionary).Title("picture_id", "K");
  }

  // Every other dataset of the module shows its data columns alone.
  for (int i = 0; i < Doc->DataSets().Count(); ++i) {
    // planOf leaves a plan made above as it is and gives an empty one to a dataset not yet met,
    // such as MonthTasks. An item without a dataset is skipped.
    if (TDataSet* dataSet = Doc->DataSets().Items(i).DataSet()) planOf(*dataSet);
  }
  // These five are not items of Doc, so the loop above does not reach them.
  for (TDataSet* other : {static_cast<TDataSet*>(AddressMail), static_cast<TDataSet*>(SpamLog),
                          static_cast<TDataSet*>(Phones), static_cast<TDataSet*>(CellPhones),
                          static_cast<TDataSet*>(EMails)}) {
    planOf(*other);
  }
  // Installed last because a plan may gain settings from several blocks. The order is that in
  // which planOf first met the datasets.
  for (const auto& [dataSet, made] : plans) made->Install(*dataSet, *this);
}

// The check is on the dataset's name, so AddressList and SelAddress get no mask although they show
// the same stored table. Column names are compared in lower case, and a field without a dataset
// gets an empty mask.
QString TDocDM::EditMaskOf(const TField& Field) {
  if (Field.DataSet() == nullptr || Field.DataSet()->Name() != "AddressBook") return {};
  // The pattern has ten digit places in groups of 3, 3, 2 and 2. Its dashes are not ASCII, so the
  // literal must be read as UTF-8.
  if (Field.FieldName() == "nip") return QString::fromUtf8("999–999–99–99;1;.");
  // Eleven digit places without separators; the fill character at the end is not ASCII either.
  if (Field.FieldName() == "pesel") return QString::fromUtf8("99999999999;0;·");
  return {};
}

}  // namespace vl
