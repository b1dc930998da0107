/*
 * Builds the search definition of a section from tables written in the code. SectionFindDef picks
 * the section's case and passes the key column, the default table and a list of Criterion rows to
 * Make, which copies each row into a TFindDefItem in the order given. The rows exist only during
 * that call, while the resulting definition owns its strings. Nothing is cached, so each
 * successful call builds a new definition and replaces the caller's whole object, including its
 * Name and Filter, which come out empty.
 */
#include "foundation/find_def_catalogue.h"

#include <initializer_list>

namespace vl {
namespace {

// One row of a section's table, filled by position. The defaults let a plain text criterion be
// just a caption and a field; to set a later member, all those before it must be written out. In
// {"Przydomek", "nickname", fctText, nullptr, "", "", 15} the nullptr keeps the section's table
// and 15 lands in maxLength. Reordering the members would silently shift the values of the rows.
struct Criterion {
  const char* caption;
  const char* field;
  TFindConditionType type = fctText;
  const char* table = nullptr;  // nullptr: the section's table
  const char* filter = "";
  const char* mask = "";
  int maxLength = 0;
  bool isNumber = false;
};

// Gives date rows their type and the common mask, and leaves the table at nullptr, so a date
// column must belong to the section's own table expression.
Criterion Date(const char* caption, const char* field) {
  return {caption, field, fctDate, nullptr, "", kFindDateMask};
}

TFindDef Make(const char* resultField, const char* table, std::initializer_list<Criterion> criteria) {
  TFindDef def;
  def.ResultField = QString::fromUtf8(resultField);
  for (const Criterion& c : criteria) {
    // The reference is used only within this pass, since the next Add may move the items.
    TFindDefItem& item = def.FindDefs().Add();
    item.ConditionType = c.type;
    // The captions contain Polish letters, so the literals must be decoded as UTF-8.
    item.Criterion = QString::fromUtf8(c.caption);
    item.FieldNames = QString::fromUtf8(c.field);
    // A row with its own table expression replaces the section's table entirely; the two are not
    // combined. It must therefore name the main table again if the search needs it.
    item.TableName = QString::fromUtf8(c.table != nullptr ? c.table : table);
    item.Filter = QString::fromUtf8(c.filter);
    item.Mask = QString::fromUtf8(c.mask);
    item.MaxLength = c.maxLength;
    item.IsNumber = c.isNumber;
  }
  return def;
}

// The left join keeps address book rows that have no contact. Filters used with it must go by its
// aliases ab and c.
constexpr char kContactsJoin[] = "address_book ab LEFT OUTER JOIN contacts c ON (ab.address_id=c.address_id)";
constexpr char kAdditionsJoin[] = "address_book ab LEFT OUTER JOIN additions a ON (ab.address_id=a.address_id)";

}  // namespace

bool SectionFindDef(TVelmoSection section, TFindDef& def) {
  switch (section) {
    case sectTasks:
      // The workgroup row lists three tables separated by commas, which alone would pair every row
      // with every other. The equalities in its filter tie them together, and they depend on the
      // aliases t, w and ab given in the table text, so both strings must be changed together.
      def = Make("task_id", "tasks",
                 {{"Temat", "subject"},
                  {"Opis", "description"},
                  Date("Początek zadania", "begin_date"),
                  Date("Termin", "end_date"),
                  Date("Data utworzenia", "created_on"),
                  {"Grupa robocza", "display_name", fctText, "tasks t, workgroups w, address_book ab",
                   "t.task_id=w.task_id AND w.address_id=ab.address_id"}});
      return true;
    case sectCalendar:
      // The participants row works like the workgroup row of the tasks: invitations link an
      // appointment to address book entries through the two equalities in the filter.
      def = Make("appointm_id", "appointments",
                 {{"Temat", "subject"},
                  {"Opis", "description"},
                  Date("Data spotkania", "appointm_date"),
                  {"Miejsce", "place"},
                  Date("Data utworzenia", "created_on"),
                  {"Uczestnicy", "display_name", fctText, "appointments a, invitations i, address_book ab",
                   "a.appointm_id=i.appointm_id AND i.address_id=ab.address_id"}});
      return true;
    case sectAddress:
      // Three rows compare the same column, number, over the same join and differ in their filter:
      // types 1 and 5 for the phone, type 3 for e-mail, no restriction for the contact number. The
      // phone and contact number rows write out an empty mask and a length of 0 only to reach
      // isNumber, the last member.
      def = Make("address_id", "address_book",
                 {{"Nazwa wyszukiwana", "search_name"},
                  {"Nazwa wyswietlana", "display_name"},
                  {"Przydomek", "nickname", fctText, nullptr, "", "", 15},
                  {"Imię", "first_name", fctText, nullptr, "", "", 15},
                  {"Nazwisko", "last_name", fctText, nullptr, "", "", 25},
                  {"Stanowisko", "job_title"},
                  {"Firma", "firm"},
                  {"Departament", "department"},
                  {"Telefon", "number", fctText, kContactsJoin, "c.contact_type_id=1 or c.contact_type_id=5", "", 0,
                   true},
                  {"E-mail", "number", fctText, kContactsJoin, "c.contact_type_id=3"},
                  {"Numer kontaktu", "number", fctText, kContactsJoin, "", "", 0, true},
                  {"Opis kontaktu", "description", fctText, kContactsJoin},
                  {"NIP", "nip", fctText, nullptr, "", "999–999–99–99;1;."},
                  {"PESEL", "pesel", fctText, nullptr, "", "99999999999;0;·"},
                  {"Konto", "bank_account", fctText, nullptr, "", "", 50},
                  {"Zawód", "profession", fctText, nullptr, "", "", 50},
                  {"Język", "language", fctText, nullptr, "", "", 50},
                  {"Temat notatki", "addition_name", fctText, kAdditionsJoin},
                  {"Notatka", "addition_entry", fctText, kAdditionsJoin},
                  Date("Data utworzenia", "created_on")});
      return true;
    case sectGroups:
      def = Make("group_id", "groups", {{"Nazwa grupy", "group_name"}, Date("Data utworzenia", "created_on")});
      return true;
    case sectNotes:
      def = Make("note_id", "notes",
                 {{"Temat", "subject", fctText, nullptr, "", "", 100},
                  {"Treść notatki", "note"},
                  Date("Data utworzenia", "note_date")});
      return true;
    case sectMail:
      // The status row has an empty field name, so code that builds a condition from FieldNames
      // must go by ConditionType first. The attachment row searches message_parts instead of the
      // section's table.
      def = Make("mail_msg_id", "mail_messages",
                 {{"Temat", "subject"},
                  {"Nadawca", "from", fctText, "mail_messages m"},
                  {"Treść wiadomości", "body"},
                  Date("Data wysłania", "sent_date"),
                  Date("Data odebrania", "received_date"),
                  {"Status", "", fctStatus},
                  {"Adresat", "recipients"},
                  {"Adresat DW", "cc_list"},
                  {"Adresat UDW", "bcc_list"},
                  {"Nazwa załącznika", "file_name", fctText, "message_parts"},
                  {"Rozmiar", "size", fctSize},
                  Date("Data utworzenia", "created_on")});
      return true;
    case sectSafe:
      def = Make("password_id", "safe",
                 {{"Tytuł", "title"},
                  {"Lokacja", "location"},
                  {"ID", "id"},
                  {"Notatki", "notes"},
                  Date("Data utworzenia", "created_on")});
      return true;
    case sectSMS:
      def = Make("sms_id", "sms",
                 {{"Numer", "number"}, {"Odbiorca", "recipient"}, {"Treść", "message"},
                  Date("Data utworzenia", "created_on")});
      return true;
    case sectAnnivers:
      // Here the section's default table is itself a join, so all its rows inherit it, the date
      // rows included.
      def = Make("annivers_id",
                 "anniversaries a LEFT OUTER JOIN annivers_types t ON (a.annivers_type_id=t.annivers_type_id)",
                 {Date("Data rocznicy", "annivers_date"), {"Notatka", "description"}, Date("Data utworzenia", "created_on")});
      return true;
    case sectSummary:
      // Leaves the switch without touching def and ends in the false return.
      break;
  }
  return false;
}

}  // namespace vl
