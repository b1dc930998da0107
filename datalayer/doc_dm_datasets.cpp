// The module's datasets: tables with their orders, masters and filters,
// queries with their SQL texts and flags, a data source for each, and the
// dataset groups Doc and the nine sections.
#include <string>

#include "datalayer/doc_dm.h"
#include "dbengine/sql/field_type.h"

namespace vl {

namespace {

using orvane::TFieldType;

// How a table of the module shows its table.
struct TTableSpec {
  // A pointer to member lets this constant table name a dataset before a module exists.
  // CreateDataSets applies it to its own object to store the table it has made.
  TVlTable* TDocDM::*Member;
  const char* Name;
  const char* TableName;
  const char* IndexName;        // "" with IndexFields, or for the primary index
  const char* IndexFields;      // "" with IndexName
  // Resolved in a second pass over kTables, so a detail may stand before its master in the list.
  TVlTable* TDocDM::*Master;    // a detail of that dataset's data source
  const char* MasterFields;
  // A text here also switches filtering on; with "" CreateDataSets leaves the filter settings
  // alone.
  const char* Filter;
};

// Marks a table that follows no master; the second pass of CreateDataSets skips such rows.
constexpr TVlTable* TDocDM::*kNoMaster = nullptr;

// One stored table may appear in several rows, and each row becomes a separate dataset with its
// own position, order and filter. AddressList and AddressBook both read address_book, while
// Attachments and RelatedParts split message_parts by KIND. A new row also needs a matching member
// in TDocDM, because that member receives the table.
const TTableSpec kTables[] = {
    {&TDocDM::RepeatEntry, "RepeatEntry", "repeat_entry", "", "", kNoMaster, "", ""},
    {&TDocDM::CalCategories, "CalCategories", "cal_categories", "", "cal_category", kNoMaster, "", ""},
    {&TDocDM::ContactTypes, "ContactTypes", "contact_types", "", "contact_type", kNoMaster, "", ""},
    {&TDocDM::AnniversTypes, "AnniversTypes", "annivers_types", "", "annivers_type", kNoMaster, "", ""},
    {&TDocDM::ConnectTypes, "ConnectTypes", "connect_types", "", "connect_type", kNoMaster, "", ""},
    {&TDocDM::SafeCategories, "SafeCategories", "safe_categories", "", "category", kNoMaster, "", ""},
    {&TDocDM::AllContacts, "AllContacts", "contacts", "", "number", kNoMaster, "", ""},
    {&TDocDM::AddressList, "AddressList", "address_book", "SearchNameIndex", "", kNoMaster, "", ""},
    {&TDocDM::AddressBook, "AddressBook", "address_book", "SearchNameIndex", "", kNoMaster, "", ""},
    {&TDocDM::MailFilters, "MailFilters", "mail_filters", "OrderIndex", "", kNoMaster, "", ""},
    {&TDocDM::Accounts, "Accounts", "accounts", "AccountNameIndex", "", kNoMaster, "", ""},
    {&TDocDM::MailSynchronize, "MailSynchronize", "mail_synchronize", "", "uid", kNoMaster, "", ""},
    {&TDocDM::MailFolders, "MailFolders", "mail_folders", "", "folder_id", kNoMaster, "", ""},
    {&TDocDM::MailMessages, "MailMessages", "mail_messages", "SentDateDescIndex", "", kNoMaster, "", ""},
    {&TDocDM::Attachments, "Attachments", "message_parts", "Mail_msg_id", "", &TDocDM::MailMessages,
     "mail_msg_id", "KIND='A'"},
    {&TDocDM::RelatedParts, "RelatedParts", "message_parts", "Mail_msg_id", "", &TDocDM::MailMessages,
     "mail_msg_id", "KIND='R'"},
    {&TDocDM::AddressMail, "AddressMail", "mail_messages", "ReceivedDateDescIndex", "", kNoMaster, "", ""},
    {&TDocDM::Tasks, "Tasks", "tasks", "", "", kNoMaster, "", ""},
    {&TDocDM::Workgroups, "Workgroups", "workgroups", "", "task_id", &TDocDM::Tasks, "task_id", ""},
    {&TDocDM::Appointm, "Appointm", "appointments", "", "", kNoMaster, "", ""},
    {&TDocDM::Invitations, "Invitations", "invitations", "Appointm_id", "", &TDocDM::Appointm, "appointm_id",
     ""},
    {&TDocDM::Annivers, "Annivers", "anniversaries", "", "", kNoMaster, "", ""},
    {&TDocDM::AddressAnnivers, "AddressAnnivers", "anniversaries", "Address_id", "", kNoMaster, "", ""},
    {&TDocDM::Connections, "Connections", "connections", "Address1_id", "", kNoMaster, "", ""},
    {&TDocDM::Groups, "Groups", "groups", "", "group_name", kNoMaster, "", ""},
    {&TDocDM::Notes, "Notes", "notes", "NoteDateIndex", "", kNoMaster, "", ""},
    {&TDocDM::Safe, "Safe", "safe", "TitleIndex", "", kNoMaster, "", ""},
    {&TDocDM::SMS, "SMS", "sms", "SentDateDescIndex", "", kNoMaster, "", ""},
    {&TDocDM::SpamBody, "SpamBody", "spam_body", "", "word", kNoMaster, "", ""},
    {&TDocDM::SpamSubject, "SpamSubject", "spam_subject", "", "word", kNoMaster, "", ""},
    {&TDocDM::WhiteList, "WhiteList", "white_list", "", "email", kNoMaster, "", ""},
    {&TDocDM::BlackList, "BlackList", "black_list", "", "email", kNoMaster, "", ""},
    {&TDocDM::Signatures, "Signatures", "signatures", "", "signature_id", kNoMaster, "", ""},
    {&TDocDM::SpamLog, "SpamLog", "spam_log", "LogDateIndex", "", kNoMaster, "", ""},
};

// Q15: one person's contacts of some types, private first, then home, then work.
std::string PersonContactsSQL(const char* TypeCondition, const char* Order) {
  // The order of persons' contacts cannot come from KIND itself, since H would sort before P. Each
  // branch therefore carries a constant PRIORITY, 1 for P, 2 for H and 3 for W, and the closing
  // ORDER BY sorts on it.
  std::string sql;
  const std::pair<char, int> kinds[] = {{'P', 1}, {'H', 2}, {'W', 3}};
  for (const auto& [kind, priority] : kinds) {
    if (!sql.empty()) sql += " UNION ";
    // TypeCondition is pasted in as SQL text, so it must be a complete condition; the callers pass
    // literals. ADDRESS_ID appears in the three branches under one name, which lets the caller
    // type and set it once.
    sql += "SELECT CONTACT_ID,KIND,CONTACT_TYPE_ID, NUMBER,DESCRIPTION, CAST(" + std::to_string(priority) +
           " AS INTEGER) AS PRIORITY FROM CONTACTS WHERE ADDRESS_ID=:ADDRESS_ID AND KIND='" + kind + "' AND " +
           TypeCondition;
  }
  // Order comes after the last branch and so sorts the whole union, not the last SELECT alone.
  return sql + " " + Order;
}

// Kind is placed between quotes as it stands, so it has to be a plain letter such as 'P'. This is
// a select from one table, unlike the unions above, and CreateDataSets asks for live results from
// the queries built with it.
std::string ContactsOfKindSQL(char Kind) {
  return std::string("SELECT * FROM CONTACTS WHERE ADDRESS_ID=:ADDRESS_ID AND KIND='") + Kind +
         "' ORDER BY CONTACT_TYPE_ID";
}

// Gives the named parameters of a query their types.
void TypeParams(TVlQuery& Query, std::initializer_list<std::pair<const char*, TFieldType>> Params) {
  // Parameters are looked up by name, so the query must already have its SQL text, and a name
  // repeated in that text is listed once.
  for (const auto& [name, type] : Params) Query.ParamByName(name).SetDataType(type);
}

}  // namespace

// Makes a table owned by the module and bound by name to the session and to DocDB. The name has to
// be set before NewDataSource is called, because the data source takes its own name from it.
TVlTable* TDocDM::NewTable(std::string_view Name, std::string_view TableName) {
  auto* table = new TVlTable(this);
  table->SetName(Name);
  table->SetSessionName("Session");
  table->SetDatabaseName("DocDB");
  table->SetTableName(TableName);
  NewDataSource(*table);
  return table;
}

// The counterpart of NewTable for queries: the same owner, session and database, with an SQL text
// in place of a table name. Parameter types, live results and masters are left to the caller.
TVlQuery* TDocDM::NewQuery(std::string_view Name, std::string_view SQL) {
  auto* query = new TVlQuery(this);
  query->SetName(Name);
  query->SetSessionName("Session");
  query->SetDatabaseName("DocDB");
  query->SetSQL(SQL);
  NewDataSource(*query);
  return query;
}

// The name is "ds" plus the dataset's name, so MailMessages gets dsMailMessages. DataSourceOf
// rebuilds this name to find the source again, so the two methods must keep the same prefix.
orvane::TDataSource* TDocDM::NewDataSource(orvane::TDataSet& DataSet) {
  auto* source = new orvane::TDataSource(this);
  source->SetName("ds" + DataSet.Name());
  source->SetDataSet(&DataSet);
  return source;
}

// Works only for datasets that went through NewDataSource and have kept their name since. A
// component of another type under that name gives null.
orvane::TDataSource* TDocDM::DataSourceOf(const orvane::TDataSet& DataSet) const {
  return dynamic_cast<orvane::TDataSource*>(FindComponent("ds" + DataSet.Name()));
}

// Data sources and sections are components of the module too, so the type is checked: a name such
// as "dsTasks" or "MailSection" gives null here, not a wrongly typed pointer.
orvane::TDataSet* TDocDM::FindDataSet(std::string_view Name) const {
  return dynamic_cast<orvane::TDataSet*>(FindComponent(Name));
}

// Works in dependent steps: tables first, then their masters, then the queries, and last the links
// between queries and their masters. CreateGroups and InstallFieldPlans use the members set here,
// so this has to run before both.
void TDocDM::CreateDataSets() {
  for (const TTableSpec& spec : kTables) {
    TVlTable* table = NewTable(spec.Name, spec.TableName);
    // The empty strings are tested by their first character. A row with neither an index name nor
    // index fields, such as Tasks, stays on the primary index.
    if (*spec.IndexName != 0) table->SetIndexName(spec.IndexName);
    if (*spec.IndexFields != 0) table->SetIndexFieldNames(spec.IndexFields);
    if (*spec.Filter != 0) {
      table->SetFilter(spec.Filter);
      table->SetFiltered(true);
    }
    this->*spec.Member = table;
  }
  // A separate pass, because the master's member and its data source must exist before a detail
  // can be linked. For Attachments it finds dsMailMessages and links on mail_msg_id.
  for (const TTableSpec& spec : kTables) {
    if (spec.Master == nullptr) continue;
    (this->*spec.Member)->SetMasterSource(DataSourceOf(*(this->*spec.Master)));
    (this->*spec.Member)->SetMasterFields(spec.MasterFields);
  }
  // kTables gives MailMessages and AddressMail no filter text, yet filtering is switched on here,
  // so a text set later needs no extra switch.
  MailMessages->SetFilterOptions(orvane::foCaseInsensitive);
  MailMessages->SetFiltered(true);
  AddressMail->SetFiltered(true);

  // Grouping returns no row for a folder without unread messages, so a missing folder_id means
  // zero.
  MailFolderCount = NewQuery("MailFolderCount",
                             "SELECT m.folder_id, COUNT(m.mail_msg_id) AS unread_count FROM mail_messages m "
                             "WHERE m.\"read\"=FALSE GROUP BY folder_id ORDER BY folder_id");
  // SUM over no rows is NULL, so an empty folder gives a null size and not 0.
  MailFolderSize = NewQuery("MailFolderSize",
                            "SELECT SUM(M.\"SIZE\") FROM MAIL_MESSAGES M WHERE M.FOLDER_ID=:FOLDER_ID");
  TypeParams(*MailFolderSize, {{"FOLDER_ID", TFieldType::ftInteger}});
  // An open task is taken when its period overlaps the asked range, or when it has no begin date.
  // A completed task is taken only on its day of completion. With both parameters at 5 May, an
  // open task from 3 to 7 May is found; once completed on 6 May it is found for 6 May and no
  // longer for 5 May.
  DayTasks = NewQuery("DayTasks",
                      "SELECT * FROM TASKS WHERE ((BEGIN_DATE IS NULL OR (CAST(BEGIN_DATE AS DATE)<=:END_DATE AND "
                      "CAST(END_DATE AS DATE)>=:BEGIN_DATE)) AND COMPLETED_ON IS NULL) OR "
                      "(CAST(COMPLETED_ON AS DATE)=:BEGIN_DATE) ORDER BY COMPLETED_ON, PRIORITY, END_DATE, SUBJECT");
  TypeParams(*DayTasks, {{"END_DATE", TFieldType::ftDate}, {"BEGIN_DATE", TFieldType::ftDate}});
  // The cast drops the time of day, without which an appointment at 14:30 would not equal the date
  // asked for.
  DayAppointm = NewQuery("DayAppointm",
                         "SELECT * FROM APPOINTMENTS WHERE CAST(APPOINTM_DATE AS DATE)=:CURR_DATE "
                         "ORDER BY APPOINTM_DATE");
  TypeParams(*DayAppointm, {{"CURR_DATE", TFieldType::ftDate}});
  // Month and day are compared without the year, so a date from 1980 is found in later years too.
  // An entry for 29 February matches only when 29 February is asked for.
  DayAnnivers = NewQuery("DayAnnivers",
                         "SELECT * FROM ANNIVERSARIES WHERE (EXTRACT(MONTH FROM ANNIVERS_DATE)=:MONTH) AND "
                         "(EXTRACT(DAY FROM ANNIVERS_DATE)=:DAY)");
  TypeParams(*DayAnnivers, {{"MONTH", TFieldType::ftSmallint}, {"DAY", TFieldType::ftSmallint}});
  // Unlike DayTasks, this leaves out tasks without a begin date, because a comparison with NULL is
  // not true. A completed task must both overlap the range and have been completed on BEGIN_DATE.
  MonthTasks = NewQuery("MonthTasks",
                        "SELECT BEGIN_DATE, END_DATE FROM TASKS WHERE CAST(BEGIN_DATE AS DATE)<=:END_DATE AND "
                        "CAST(END_DATE AS DATE)>=:BEGIN_DATE AND (COMPLETED_ON IS NULL OR "
                        "CAST(COMPLETED_ON AS DATE)=:BEGIN_DATE)");
  TypeParams(*MonthTasks, {{"END_DATE", TFieldType::ftDate}, {"BEGIN_DATE", TFieldType::ftDate}});
  MonthAppointm = NewQuery("MonthAppointm",
                           "SELECT APPOINTM_DATE FROM APPOINTMENTS WHERE EXTRACT(MONTH FROM APPOINTM_DATE)=:MONTH");
  TypeParams(*MonthAppointm, {{"MONTH", TFieldType::ftSmallint}});
  MonthAnnivers = NewQuery("MonthAnnivers",
                           "SELECT ANNIVERS_DATE FROM ANNIVERSARIES WHERE EXTRACT(MONTH FROM ANNIVERS_DATE)=:MONTH");
  TypeParams(*MonthAnnivers, {{"MONTH", TFieldType::ftSmallint}});
  SelTasks = NewQuery("SelTasks", "SELECT * FROM TASKS");
  // MONTH = 0 makes the second condition true for every row and so lists the whole year. ORDER BY
  // 7,8 refers to the computed month and day by position, so a column added before them would
  // change the sorting.
  SelAnnivers = NewQuery("SelAnnivers",
                         "SELECT ANNIVERS_ID, ADDRESS_ID, ANNIVERS_TYPE_ID, ANNIVERS_DATE, COUNT_ANNIVERS, "
                         "DESCRIPTION, EXTRACT(MONTH FROM ANNIVERS_DATE) AS ANNIVERS_MONTH, EXTRACT(DAY FROM "
                         "ANNIVERS_DATE) AS ANNIVERS_DAY FROM ANNIVERSARIES WHERE EXTRACT(MONTH FROM "
                         "ANNIVERS_DATE)=:MONTH OR 0=:MONTH ORDER BY 7,8");
  TypeParams(*SelAnnivers, {{"MONTH", TFieldType::ftSmallint}});
  SelAddress = NewQuery("SelAddress", "SELECT * FROM ADDRESS_BOOK ORDER BY SEARCH_NAME");
  PrivContacts = NewQuery("PrivContacts", ContactsOfKindSQL('P'));
  HomeContacts = NewQuery("HomeContacts", ContactsOfKindSQL('H'));
  WorkContacts = NewQuery("WorkContacts", ContactsOfKindSQL('W'));
  Additions = NewQuery("Additions", "SELECT * FROM ADDITIONS WHERE ADDRESS_ID=:ADDRESS_ID");
  // The join gives one row for each workgroup entry of the person, with the columns of both
  // tables.
  AddressTasks = NewQuery("AddressTasks",
                          "SELECT * FROM tasks t, workgroups w WHERE t.task_id=w.task_id AND "
                          "w.address_id=:address_id ORDER BY end_date DESC");
  AddressAppointm = NewQuery("AddressAppointm",
                             "SELECT * FROM appointments a, invitations i WHERE a.appointm_id=i.appointm_id AND "
                             "i.address_id=:address_id ORDER BY appointm_date DESC");
  // Column 3 is SEARCH_NAME, so the members come out by name; keep that position when changing the
  // select list.
  GroupAddresses = NewQuery("GroupAddresses",
                            "SELECT G.GROUP_ID, A.ADDRESS_ID, A.SEARCH_NAME, A.DISPLAY_NAME, A.FIRM, "
                            "A.DEFAULT_PHONE_ID, A.DEFAULT_E_MAIL_ID FROM GROUP_ADDRESSES G, ADDRESS_BOOK A WHERE "
                            "G.GROUP_ID=:GROUP_ID AND G.ADDRESS_ID=A.ADDRESS_ID ORDER BY 3");
  TypeParams(*GroupAddresses, {{"GROUP_ID", TFieldType::ftInteger}});
  // Phones admits two contact types and sorts by type within a priority. CellPhones admits one
  // type, so the priority alone is enough there.
  Phones = NewQuery("Phones", PersonContactsSQL("CONTACT_TYPE_ID IN (1,5)", "ORDER BY PRIORITY,CONTACT_TYPE_ID"));
  CellPhones = NewQuery("CellPhones", PersonContactsSQL("CONTACT_TYPE_ID=1", "ORDER BY PRIORITY"));
  EMails = NewQuery("EMails", PersonContactsSQL("CONTACT_TYPE_ID=3", "ORDER BY PRIORITY,CONTACT_TYPE_ID"));
  // These three get no master below, so whoever opens them must set ADDRESS_ID first.
  for (TVlQuery* query : {Phones, CellPhones, EMails}) TypeParams(*query, {{"ADDRESS_ID", TFieldType::ftInteger}});
  SelNotes = NewQuery("SelNotes", "SELECT * FROM NOTES");

  // A live request asks the engine for a result that can be edited. The unions and the aggregate
  // queries are not in the list; their rows do not stand for single stored rows.
  for (TVlQuery* live : {DayTasks, DayAppointm, DayAnnivers, SelTasks, SelAnnivers, PrivContacts, HomeContacts,
                         WorkContacts, Additions, GroupAddresses, SelNotes}) {
    live->SetRequestLive(true);
  }
  // The detail queries take :ADDRESS_ID from the current row of SelAddress, so the parameter name
  // has to match that column. This is also why none of the six is typed through TypeParams.
  orvane::TDataSource* selAddress = DataSourceOf(*SelAddress);
  for (TVlQuery* detail : {PrivContacts, HomeContacts, WorkContacts, Additions, AddressTasks, AddressAppointm}) {
    detail->SetDataSource(selAddress);
  }
  // address_id is the column on the SelAddress side. The other side is the index given in kTables:
  // Address_id for AddressAnnivers and Address1_id for Connections, so connections are listed from
  // their first person.
  for (TVlTable* detail : {AddressAnnivers, Connections}) {
    detail->SetMasterSource(selAddress);
    detail->SetMasterFields("address_id");
  }
  GroupAddresses->SetDataSource(DataSourceOf(*Groups));

  // Built by hand because NewQuery would demand an SQL text and add a data source; this one gets
  // its text from whoever uses it.
  Query = new TVlQuery(this);
  Query->SetName("Query");
  Query->SetSessionName("Session");
  Query->SetDatabaseName("DocDB");
  Query->SetRequestLive(true);

  // Lives in the "Memory" database and not in DocDB, which is why NewTable is not used. It is
  // opened exclusively and has no data source.
  UnreadFolders = new TVlTable(this);
  UnreadFolders->SetName("UnreadFolders");
  UnreadFolders->SetSessionName("Session");
  UnreadFolders->SetDatabaseName("Memory");
  UnreadFolders->SetTableName("unread_folders");
  UnreadFolders->SetExclusive(true);

  Results = new orvane::TMemoryDataSet(this);
  Results->SetName("Results");
  // No stored table stands behind this dataset, so its columns must be defined here before it can
  // be used.
  Results->FieldDefs().Add("Result_id", TFieldType::ftInteger);
  Results->FieldDefs().Add("Description", TFieldType::ftString, 256);
  Results->FieldDefs().Add("Result_type", TFieldType::ftInteger);
  NewDataSource(*Results);

  // These two tables and the data source get only an owner and a name here. Database, table name
  // and links have to be set before they are used.
  FMessagesByKey = new TVlTable(this);
  FMessagesByKey->SetName("FMessagesByKey");
  FPartsByKey = new TVlTable(this);
  FPartsByKey->SetName("FPartsByKey");
  FMessagesByKeySource = new orvane::TDataSource(this);
  FMessagesByKeySource->SetName("FMessagesByKeySource");
}

// Puts the datasets made by CreateDataSets into Doc and the sections, so those members must be set
// already. A dataset may be in several groups, each with its own opening flag: Workgroups is in
// Doc, in CalendarSection and in TasksSection.
void TDocDM::CreateGroups() {
  Doc = new TDBDoc(this);
  Doc->SetName("Doc");
  Doc->SetSessionName("Session");
  Doc->SetDatabase(DocDB);
  Doc->SetExclusive(false);
  // The items in their order: m, not opened by Doc.Open; p, a query
  // prepared when Doc opens.
  const std::pair<orvane::TDataSet*, const char*> items[] = {
      {RepeatEntry, ""},      {CalCategories, ""},  {ContactTypes, ""},     {AnniversTypes, ""},
      {ConnectTypes, ""},     {AllContacts, ""},    {AddressList, ""},      {MailFilters, ""},
      {Accounts, ""},         {MailSynchronize, ""}, {MailFolders, ""},     {MailMessages, "m"},
      {Attachments, "m"},     {RelatedParts, "m"},  {DayTasks, "mp"},       {DayAppointm, "mp"},
      {DayAnnivers, "mp"},    {SelTasks, "mp"},     {Tasks, ""},            {Workgroups, ""},
      {Appointm, ""},         {Invitations, ""},    {SelAnnivers, "mp"},    {Annivers, ""},
      {AddressBook, ""},      {SelAddress, "mp"},   {PrivContacts, "mp"},   {HomeContacts, "mp"},
      {WorkContacts, "mp"},   {AddressAnnivers, ""}, {Connections, ""},     {Additions, "mp"},
      {AddressTasks, "mp"},   {AddressAppointm, "mp"}, {Groups, ""},        {GroupAddresses, "mp"},
      {Notes, ""},            {SelNotes, "m"},      {Safe, "m"},            {SMS, "m"},
      {MailFolderCount, "mp"}, {MailFolderSize, "mp"}, {MonthTasks, "mp"},  {MonthAppointm, "mp"},
      {MonthAnnivers, "mp"},  {SpamBody, "m"},      {SpamSubject, "m"},     {WhiteList, "m"},
      {BlackList, "m"},       {SafeCategories, ""}, {Signatures, "m"},
  };
  // "" gives an item that opens with Doc, "m" one that is neither opened nor prepared, and "mp"
  // one that is prepared but left closed. The m mark is inverted on its way to AutoOpen.
  for (const auto& [dataSet, marks] : items) {
    TDBDocItem& item = Doc->DataSets().Add();
    item.SetDataSet(dataSet);
    const std::string flags = marks;
    item.SetAutoOpen(flags.find('m') == std::string::npos);
    item.SetPrepare(flags.find('p') != std::string::npos);
  }

  // The flag beside each dataset tells whether the section opens it by itself. The items keep the
  // order of the list, so a master belongs before its details.
  const auto section = [this](const char* Name, std::initializer_list<std::pair<orvane::TDataSet*, bool>> DataSets) {
    auto* group = new TDBSection(this);
    group->SetName(Name);
    for (const auto& [dataSet, autoOpen] : DataSets) {
      TDBSectionItem& item = group->DataSets().Add();
      item.SetDataSet(dataSet);
      item.SetAutoOpen(autoOpen);
    }
    return group;
  };
  // Has no datasets of its own but exists as an object like the other sections.
  SummarySection = section("SummarySection", {});
  // The flags complement those in Doc: MailFolders is already opened there, while the other seven
  // carry m in Doc and are opened by this section.
  MailSection = section("MailSection", {{MailFolders, false},
                                        {MailMessages, true},
                                        {Attachments, true},
                                        {RelatedParts, true},
                                        {SpamBody, true},
                                        {SpamSubject, true},
                                        {WhiteList, true},
                                        {BlackList, true}});
  // Workgroups and Invitations open with Doc. The three day queries are opened automatically by
  // neither group, since their date parameters must be set first.
  CalendarSection = section("CalendarSection", {{DayTasks, false},
                                                {Workgroups, false},
                                                {DayAppointm, false},
                                                {Invitations, false},
                                                {DayAnnivers, false}});
  TasksSection = section("TasksSection", {{SelTasks, false}, {Workgroups, false}});
  AnniversSection = section("AnniversSection", {{SelAnnivers, false}});
  // SelAddress comes first because the other eight follow its current row. The three contact lists
  // open with it; AddressAnnivers and Connections open with Doc, and the last three wait for an
  // explicit open.
  AddressSection = section("AddressSection", {{SelAddress, true},
                                              {PrivContacts, true},
                                              {HomeContacts, true},
                                              {WorkContacts, true},
                                              {AddressAnnivers, false},
                                              {Connections, false},
                                              {Additions, false},
                                              {AddressTasks, false},
                                              {AddressAppointm, false}});
  GroupsSection = section("GroupsSection", {{Groups, false}, {GroupAddresses, false}});
  NotesSection = section("NotesSection", {{Notes, false}});
  // Safe carries m in Doc, so its rows are opened only with this section, while its categories are
  // already open from Doc.
  SafeSection = section("SafeSection", {{Safe, true}, {SafeCategories, false}});
}

}  // namespace vl
