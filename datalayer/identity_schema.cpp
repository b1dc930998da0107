/*
 * Describes the tables of an identity as plain data and applies that data to the engine's table
 * component. Small column and index helpers feed Keyed and Plain, which assemble the table
 * descriptions; BuildTables collects these once, and IdentityTables hands out the same list from
 * then on. DefineSchemaTable copies one description into a closed component, and CreateSchemaTable
 * goes on to create the table and, for one of them, its starting rows. The order of columns here
 * becomes the order of the field definitions, so moving a column changes the tables created
 * afterwards.
 */
#include "datalayer/identity_schema.h"

#include <cctype>
#include <initializer_list>

#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/index_defs.h"

namespace vl {
namespace {

using orvane::TFieldType;

// The options are bits joined with |, so kU | kCI asks for an index that is both unique and blind
// to case. kP already contains the unique bit, and Keyed is the one place that uses it.
constexpr unsigned kP = orvane::ixPrimary | orvane::ixUnique;
constexpr unsigned kU = orvane::ixUnique;
constexpr unsigned kCI = orvane::ixCaseInsensitive;
constexpr unsigned kD = orvane::ixDescending;
// The level of the compressed memo columns.
constexpr std::uint8_t kMemoLevel = 6;

// Required stays false except for the key of address_book, which passes true.
TSchemaColumn AutoInc(const char* Name, bool Required = false) {
  return {Name, TFieldType::ftAutoInc, 0, Required, 0};
}
// What this and the following helpers leave out takes the member defaults of TSchemaColumn: size
// 0, not required, no compression.
TSchemaColumn Int(const char* Name) { return {Name, TFieldType::ftInteger}; }
TSchemaColumn Small(const char* Name) { return {Name, TFieldType::ftSmallint}; }
TSchemaColumn Bool(const char* Name) { return {Name, TFieldType::ftBoolean}; }
TSchemaColumn Str(const char* Name, int Size) { return {Name, TFieldType::ftString, Size}; }
TSchemaColumn Memo(const char* Name) { return {Name, TFieldType::ftMemo}; }
// The compression level is the last member, so size and the required flag have to be spelled out
// before it.
TSchemaColumn PackedMemo(const char* Name) { return {Name, TFieldType::ftMemo, 0, false, kMemoLevel}; }
TSchemaColumn Blob(const char* Name) { return {Name, TFieldType::ftBlob}; }
TSchemaColumn Date(const char* Name) { return {Name, TFieldType::ftDate}; }
TSchemaColumn Time(const char* Name) { return {Name, TFieldType::ftTime}; }
TSchemaColumn DateTime(const char* Name) { return {Name, TFieldType::ftDateTime}; }
TSchemaColumn Money(const char* Name) { return {Name, TFieldType::ftCurrency}; }

// A named index with full key compression; descending ones on all their columns.
TSchemaIndex Index(const char* Name, const char* Fields, unsigned Options = 0) {
  // With kD the whole field list is repeated as the descending list: Index("LogDateIndex",
  // "log_date", kD) gets DescFields "log_date". Without kD that list is empty and the index
  // ascends.
  return {Name, Fields, Options, (Options & kD) != 0 ? Fields : "", orvane::icFull};
}

// The index of a foreign key: the column's name with a capital first letter.
std::string CapitalFirst(std::string Name) {
  // The check for an empty name guards Name[0], and the cast is needed because toupper is
  // undefined for negative char values. Only the first letter changes: "folder_id" becomes
  // "Folder_id".
  if (!Name.empty()) Name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(Name[0])));
  return Name;
}
// No option is set, so many rows may share one value, as the messages of one folder do. The result
// is just an index; it declares no constraint between the two tables.
TSchemaIndex Foreign(const char* Column) { return {CapitalFirst(Column), Column, 0, "", orvane::icFull}; }

enum class TStamps { kYes, kNo };
enum class TKeyIndex { kCompressed, kUncompressed };

// A table with an autoinc key, its primary index first.
TSchemaTable Keyed(const char* Name, TSchemaColumn Key, TStamps Stamps, std::initializer_list<TSchemaColumn> Columns,
                   std::initializer_list<TSchemaIndex> Indexes = {},
                   TKeyIndex KeyIndex = TKeyIndex::kCompressed) {
  // Key is copied into the first column here, which leaves Key.Name usable for the primary index
  // further down.
  TSchemaTable table{Name, {Key}, {}};
  table.Columns.insert(table.Columns.end(), Columns);
  // The stamps go in after the caller's columns, so a column added to a table's list lands before
  // them and they remain last.
  if (Stamps == TStamps::kYes) {
    table.Columns.push_back(DateTime("created_on"));
    table.Columns.push_back(DateTime("last_modify"));
  }
  // The choice touches the primary index alone. The indexes passed in carry their own compression,
  // which Index and Foreign set to full.
  const std::uint8_t compression = KeyIndex == TKeyIndex::kCompressed ? orvane::icFull : orvane::icNone;
  // For groups this gives an unnamed index on group_id, followed by GroupNameIndex from the
  // caller's list.
  table.Indexes.push_back({"", Key.Name, kP, "", compression});
  table.Indexes.insert(table.Indexes.end(), Indexes);
  return table;
}

// A table without key and stamps.
TSchemaTable Plain(const char* Name, std::initializer_list<TSchemaColumn> Columns,
                   std::initializer_list<TSchemaIndex> Indexes) {
  // Used for black_list, spam_body, spam_subject and white_list. Each of them has a single unique
  // index that ignores case, which does the work of a key.
  return {Name, Columns, Indexes};
}

// The 14 sort indexes of the message list, in the order listed by the schema.
std::vector<TSchemaIndex> MessageSortIndexes() {
  std::vector<TSchemaIndex> indexes;
  // Seven columns give two indexes each: "SentDate" yields SentDateAscIndex and then
  // SentDateDescIndex, both over sent_date. From, Subject and Recipient sort by string columns of
  // 100 characters, while the full texts are kept in memo columns.
  for (const auto& [prefix, column] : std::initializer_list<std::pair<const char*, const char*>>{
           {"SentDate", "sent_date"}, {"ReceivedDate", "received_date"}, {"Priority", "priority"},
           {"Size", "size"}, {"From", "from_sort"}, {"Subject", "subject_sort"}, {"Recipient", "recipient_sort"}}) {
    const std::string name = prefix;
    // The joined string is a temporary that lives until the end of this statement, and Index
    // copies its characters into a std::string, so no pointer to it is left behind.
    indexes.push_back(Index((name + "AscIndex").c_str(), column, kCI));
    indexes.push_back(Index((name + "DescIndex").c_str(), column, kCI | kD));
  }
  return indexes;
}

TSchemaTable MailMessages() {
  // The index list passed to Keyed is empty because the others are appended below. The table ends
  // up with the primary index, 14 sort indexes and 4 foreign key indexes, 19 in all.
  TSchemaTable table = Keyed(
      "mail_messages", AutoInc("mail_msg_id"), TStamps::kYes,
      {Str("state", 1),          Int("account_id"),          Int("folder_id"),       Int("delete_folder"),
       Str("uid", 70),           Bool("read"),               Bool("answered"),       Bool("forwarded"),
       Bool("flagged"),          Str("priority", 1),         Bool("attachments"),    Memo("message_id"),
       Int("size"),              DateTime("sent_date"),      DateTime("received_date"), Memo("content_type"),
       Memo("char_set"),         Memo("from"),               Str("from_sort", 100),  Memo("sender"),
       Memo("reply_to"),         Memo("receipt_recipient"),  Memo("recipients"),     Memo("cc_list"),
       Memo("bcc_list"),         Memo("news_groups"),        Int("reference_id"),    Memo("references"),
       Memo("headers"),          Memo("subject"),            Str("subject_sort", 100), Bool("is_encoded"),
       Bool("recognized"),       Str("body_format", 1),      PackedMemo("body"),     Memo("description"),
       Bool("parked"),           Bool("spam"),               Bool("encrypt_pgp"),    Bool("sign_pgp"),
       Str("recipient_sort", 100), Small("sensitivity"),     Small("flag_kind"),     DateTime("reminder"),
       DateTime("completed_on"), Small("label"),             Bool("notification")},
      {}, TKeyIndex::kUncompressed);
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out
  // instead of copied.
  for (TSchemaIndex& index : MessageSortIndexes()) table.Indexes.push_back(std::move(index));
  // The names come out as Reference_id, Delete_folder, Folder_id and Account_id, in this order.
  for (const char* column : {"reference_id", "delete_folder", "folder_id", "account_id"}) {
    table.Indexes.push_back(Foreign(column));
  }
  return table;
}

// Each call appends one table, and its place here is its place in every walk over IdentityTables.
// This is no dependency order: accounts comes second although it holds a signature_id, and
// signatures follows much later. That works because the descriptions contain no constraint between
// tables.
std::vector<TSchemaTable> BuildTables() {
  std::vector<TSchemaTable> tables;
  tables.push_back(Keyed("safe", AutoInc("password_id"), TStamps::kYes,
                         {Str("title", 100), Memo("location"), Memo("id"), Memo("password"), Memo("notes"),
                          Int("category_id")},
                         {Index("TitleIndex", "title"), Foreign("category_id")}));
  // The last argument makes only the primary index uncompressed; AccountNameIndex and Signature_id
  // keep full compression.
  tables.push_back(Keyed(
      "accounts", AutoInc("account_id"), TStamps::kYes,
      {Str("account_type", 1),      Bool("default_account"),   Str("account_name", 50),  Str("from_name", 100),
       Str("from_address", 100),    Str("reply_to_name", 100), Str("reply_to_address", 100), Str("host_in", 100),
       Small("port_in"),            Small("timeout_in"),       Bool("ssl_in"),           Int("authentication_in"),
       Bool("prompt_in"),           Str("username_in", 50),    Str("password_in", 50),   Str("host_out", 100),
       Small("port_out"),           Small("timeout_out"),      Bool("ssl_out"),          Int("authentication_out"),
       Bool("prompt_out"),          Str("username_out", 50),   Str("password_out", 50),  DateTime("last_update"),
       Bool("leave_on_server"),     Bool("remove_expired"),    Small("expire_days"),     Bool("remove_deleted"),
       Bool("skip"),                Str("organization", 100),  Bool("split_messages"),   Int("split_msg_size"),
       Int("signature_id")},
      {Index("AccountNameIndex", "account_name", kCI), Foreign("signature_id")}, TKeyIndex::kUncompressed));
  // Without an index list Keyed still adds the primary index, so this table has exactly one, on
  // addition_id.
  tables.push_back(Keyed("additions", AutoInc("addition_id"), TStamps::kNo,
                         {Int("address_id"), Str("addition_name", 50), Memo("addition_entry")}));
  // The true marks the key itself as a required field, which no other table here does.
  tables.push_back(Keyed(
      "address_book", AutoInc("address_id", true), TStamps::kYes,
      {Str("nickname", 15),        Str("prefix", 20),         Str("first_name", 15),    Str("second_name", 15),
       Str("last_name", 25),       Str("suffix", 10),         Str("job_title", 100),    Str("firm", 100),
       Str("department", 100),     Small("search_type"),      Str("search_name", 100),  Small("display_type"),
       Str("display_name", 100),   Int("default_phone_id"),   Int("default_e_mail_id"), Str("home_street", 50),
       Str("home_post_code", 15),  Str("home_city", 25),      Str("home_province", 25), Str("home_country", 25),
       Str("work_street", 50),     Str("work_post_code", 15), Str("work_city", 25),     Str("work_province", 25),
       Str("work_country", 25),    Str("office_location", 50), Blob("picture"),         Str("mail_msg_format", 1),
       Memo("default_char_set"),   Bool("encrypt_mail_msg"),  Blob("public_key"),       Str("nip", 25),
       Str("pesel", 25),           Str("bank_account", 50),   Str("profession", 50),    Str("language", 50),
       Memo("attachments"),        Str("gender", 1),          Bool("private")},
      {Index("DisplayNameIndex", "display_name", kCI), Index("SearchNameIndex", "search_name", kCI),
       Foreign("default_e_mail_id"), Foreign("default_phone_id")}));
  tables.push_back(Keyed("anniversaries", AutoInc("annivers_id"), TStamps::kYes,
                         {Int("address_id"), Int("annivers_type_id"), Date("annivers_date"), Bool("count_annivers"),
                          Bool("alarm"), Small("alarm_year"), Small("alarm_month"), Small("alarm_day"),
                          Str("alarm_action", 1), Memo("alarm_params"), Memo("description")},
                         {Foreign("annivers_type_id"), Foreign("address_id")}));
  // The unique index ignores case, so a type name can't be entered twice in different spelling:
  // "Work" and "work" are the same key. The names in cal_categories, connect_types, contact_types
  // and groups follow the same rule.
  tables.push_back(Keyed("annivers_types", AutoInc("annivers_type_id"), TStamps::kYes,
                         {Str("annivers_type", 25), Small("picture_id")},
                         {Index("AnniversTypeIndex", "annivers_type", kU | kCI)}));
  // cal_category_id and repeat_id are plain columns without an index, here and in tasks.
  tables.push_back(Keyed("appointments", AutoInc("appointm_id"), TStamps::kYes,
                         {DateTime("appointm_date"), Time("duration"), Str("place", 50), PackedMemo("description"),
                          Blob("sound_descr"), Int("cal_category_id"), Int("repeat_id"), Bool("alarm_on"),
                          Str("alarm", 1), DateTime("alarm_date"), Small("alarm_before"),
                          Str("alarm_before_unit", 1), Str("alarm_action", 1), Memo("alarm_params"),
                          Str("subject", 256), Memo("attachments"), Bool("daylong"), Bool("private")},
                         {Index("SubjectIndex", "subject", kCI)}));
  tables.push_back(Plain("black_list", {Str("email", 100)}, {Index("EMailIndex", "email", kU | kCI)}));
  tables.push_back(Keyed("cal_categories", AutoInc("cal_category_id"), TStamps::kYes,
                         {Str("cal_category", 25), Small("picture_id"), Int("color")},
                         {Index("CalCategoryIndex", "cal_category", kU | kCI)}));
  // A row joins two addresses, and each end has its own index, so the rows of an address can be
  // looked up from either side.
  tables.push_back(Keyed("connections", AutoInc("connect_id"), TStamps::kNo,
                         {Int("address1_id"), Int("address2_id"), Int("connect_type_id")},
                         {Foreign("connect_type_id"), Foreign("address2_id"), Foreign("address1_id")}));
  tables.push_back(Keyed("connect_types", AutoInc("connect_type_id"), TStamps::kYes,
                         {Str("connect_type", 25), Small("picture_id")},
                         {Index("ConnectTypeIndex", "connect_type", kU | kCI)}));
  tables.push_back(Keyed("contacts", AutoInc("contact_id"), TStamps::kNo,
                         {Int("address_id"), Str("kind", 1), Int("contact_type_id"), Str("number", 100),
                          Str("description", 100)},
                         {Index("NumberIndex", "number", kCI), Foreign("contact_type_id"), Foreign("address_id")},
                         TKeyIndex::kUncompressed));
  tables.push_back(Keyed("contact_types", AutoInc("contact_type_id"), TStamps::kYes,
                         {Str("contact_type", 25), Bool("stationary"), Small("picture_id"), Memo("command_line")},
                         {Index("ContactTypeIndex", "contact_type", kU | kCI)}));
  tables.push_back(Keyed("groups", AutoInc("group_id"), TStamps::kYes, {Str("group_name", 25)},
                         {Index("GroupNameIndex", "group_name", kU | kCI)}, TKeyIndex::kUncompressed));
  tables.push_back(Keyed("group_addresses", AutoInc("group_address_id"), TStamps::kNo,
                         {Int("group_id"), Int("address_id")}));
  tables.push_back(Keyed("invitations", AutoInc("invitation_id"), TStamps::kNo,
                         {Int("appointm_id"), Int("address_id"), Bool("required"), Str("status", 1)},
                         {Foreign("address_id"), Foreign("appointm_id")}));
  // The index on order is not unique, so two filters may have the same order value.
  tables.push_back(Keyed("mail_filters", AutoInc("filter_id"), TStamps::kNo,
                         {Str("name", 25), Int("kind"), Int("order"), Bool("active"), Memo("expression"),
                          Memo("action")},
                         {Index("OrderIndex", "order", kCI)}));
  // FolderNameIndex: the POP3 worker finds folders by name through it and
  // the views list them by name.
  tables.push_back(Keyed("mail_folders", AutoInc("folder_id"), TStamps::kYes,
                         {Str("folder_type", 1), Str("folder_name", 100), Int("parent_folder"),
                          Int("delete_folder"), Int("account_id"), Bool("subscribe"), DateTime("last_received"),
                          Str("synchronization", 1), Small("picture_id"), Memo("expression")},
                         {Foreign("account_id"), Index("FolderNameIndex", "folder_name", kCI)}));
  // Its sort indexes come from a loop, which an initializer list can't hold, hence the separate
  // function.
  tables.push_back(MailMessages());
  // UidIndex is not unique, so the same uid may occur under several accounts. The width of 70
  // matches uid in mail_messages and spam_log; keep the three equal so that a value fits in each
  // of them.
  tables.push_back(Keyed("mail_synchronize", AutoInc("id"), TStamps::kNo,
                         {Int("account_id"), Str("uid", 70), Bool("read"), Bool("deleted"),
                          DateTime("received_date")},
                         {Index("UidIndex", "uid", kCI), Foreign("account_id")}, TKeyIndex::kUncompressed));
  // One message has many parts, so mail_msg_id is a plain foreign key index, and the parts have
  // their own key, attachment_id.
  tables.push_back(Keyed("message_parts", AutoInc("attachment_id"), TStamps::kNo,
                         {Int("mail_msg_id"), Str("kind", 1), Memo("boundary"), Memo("content_type"),
                          Memo("content_id"), Memo("file_name"), Int("file_size"), Blob("attachment")},
                         {Foreign("mail_msg_id")}));
  tables.push_back(Keyed("notes", AutoInc("note_id"), TStamps::kYes,
                         {DateTime("note_date"), PackedMemo("note"), Int("color"), Str("subject", 100)},
                         {Index("NoteDateIndex", "note_date", kCI)}));
  tables.push_back(Keyed("repeat_entry", AutoInc("repeat_id"), TStamps::kNo,
                         {Str("frequency", 2), Small("interval"), Memo("freq_modifier"), Date("begin_repeat"),
                          Str("repeat", 1), Small("occurr_num"), Date("repeat_until"), Small("repeat_for"),
                          Str("repeat_for_unit", 1)}));
  // Unlike the names in cal_categories, these are unique with case counted: "Bank" and "bank" are
  // different keys.
  tables.push_back(Keyed("safe_categories", AutoInc("category_id"), TStamps::kYes,
                         {Str("category", 25), Small("picture_id")}, {Index("CategoryIndex", "category", kU)}));
  tables.push_back(Keyed("signatures", AutoInc("signature_id"), TStamps::kYes,
                         {Str("signature_name", 25), Bool("default_signature"), Bool("default_reply"),
                          Str("format", 1), Memo("text"), Memo("file_name")}));
  // SentDateDescIndex has kD and so runs from the latest date to the earliest. The other two
  // ascend.
  tables.push_back(Keyed("sms", AutoInc("sms_id"), TStamps::kYes,
                         {Small("sms_type"), Str("state", 1), Memo("number"), Memo("recipient"), Memo("message"),
                          Memo("signature"), DateTime("sent_date"), Bool("as_phone"), Bool("alert"),
                          Str("msg_id", 70), Small("status"), DateTime("received_date"), Money("price"),
                          Str("currency", 3)},
                         {Index("SentDateDescIndex", "sent_date", kD), Index("MsgIdIndex", "msg_id", kCI),
                          Index("StatusIndex", "status", kCI)}));
  // As the index is unique and ignores case, a word has one row with its two counts, and "Offer"
  // and "offer" share it. spam_subject has the same layout.
  tables.push_back(Plain("spam_body", {Str("word", 25), Int("spam"), Int("ham")},
                         {Index("WordIndex", "word", kU | kCI)}));
  // IdentityFileList leaves this table out by comparing its name, so a rename has to be made there
  // too.
  tables.push_back(Keyed("spam_log", AutoInc("log_id"), TStamps::kNo,
                         {Int("log_action"), DateTime("log_date"), Int("spam_score"), Memo("msg_headers"),
                          Memo("msg_from"), Memo("msg_recipients"), Memo("msg_subject"), Int("msg_size"),
                          Int("account_id"), Str("uid", 70), Str("from_address", 100)},
                         {Index("LogDateIndex", "log_date", kD), Index("FromAddressIndex", "from_address", kCI)}));
  tables.push_back(Plain("spam_subject", {Str("word", 25), Int("spam"), Int("ham")},
                         {Index("WordIndex", "word", kU | kCI)}));
  tables.push_back(Keyed("tasks", AutoInc("task_id"), TStamps::kYes,
                         {Small("state"), Small("priority"), Small("complete_level"), DateTime("completed_on"),
                          DateTime("begin_date"), DateTime("end_date"), PackedMemo("description"),
                          Blob("sound_descr"), Int("cal_category_id"), Int("repeat_id"), Bool("alarm_on"),
                          Str("alarm", 1), DateTime("alarm_date"), Small("alarm_before"),
                          Str("alarm_before_unit", 1), Str("alarm_action", 1), Memo("alarm_params"),
                          Str("subject", 256), Memo("attachments"), Bool("private")},
                         {Index("SubjectIndex", "subject", kCI)}));
  tables.push_back(Plain("white_list", {Str("email", 100)}, {Index("EMailIndex", "email", kU | kCI)}));
  tables.push_back(Keyed("workgroups", AutoInc("workgroup_id"), TStamps::kNo, {Int("task_id"), Int("address_id")},
                         {Foreign("address_id"), Foreign("task_id")}));
  return tables;
}

// Equal lengths are checked first, so that one counter can index both views. Letters are folded
// byte by byte with the C library, which suits the plain ASCII names of the tables.
bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  }
  return true;
}

}  // namespace

// The list is built on the first call, just once even if several threads arrive together, and is
// constant afterwards. References and pointers into it therefore stay valid until the program's
// static objects are destroyed.
const std::vector<TSchemaTable>& IdentityTables() {
  static const std::vector<TSchemaTable> tables = BuildTables();
  return tables;
}

// The result points into the shared list, so the caller must not delete it. "Mail_Messages" finds
// mail_messages; an unknown name gives nullptr, which has to be checked before use.
const TSchemaTable* FindIdentityTable(std::string_view Name) {
  for (const TSchemaTable& table : IdentityTables()) {
    if (SameName(table.Name, Name)) return &table;
  }
  return nullptr;
}

// This table is not part of IdentityTables, so loops over that list don't reach it. It is written
// out without Keyed and thus has no primary index; FolderIdIndex has no options, so it doesn't
// enforce one row per folder.
const TSchemaTable& UnreadFoldersTable() {
  static const TSchemaTable table{"unread_folders",
                                  {Int("folder_id"), Int("parent_id"), Int("unread_count")},
                                  {{"FolderIdIndex", "folder_id", 0, "", orvane::icNone}}};
  return table;
}

orvane::TTableCreateSettings IdentityTableSettings(std::string_view Password) {
  orvane::TTableCreateSettings settings;
  settings.LocaleID = 1045;
  settings.UserMajorVersion = 3;
  settings.UserMinorVersion = 0;
  settings.Encrypted = !Password.empty();
  // The view is copied into a string of its own, so the settings don't depend on the caller's
  // buffer after the return.
  settings.Password = std::string(Password);
  settings.IndexPageSize = 4096;
  settings.BlobBlockSize = 512;
  settings.LastAutoIncValue = 0;
  return settings;
}

// Page size, block size and encryption are not set here and keep the defaults of
// TTableCreateSettings.
orvane::TTableCreateSettings UnreadFoldersSettings() {
  orvane::TTableCreateSettings settings;
  settings.LocaleID = 0;
  settings.UserMajorVersion = 1;
  settings.UserMinorVersion = 0;
  settings.LastAutoIncValue = 0;
  return settings;
}

// The order matters, since CreateSchemaTable stores each position as picture_id: a name inserted
// in the middle would shift the numbers of those after it. Changes reach newly created tables
// only.
const std::vector<std::string>& DefaultSafeCategories() {
  static const std::vector<std::string> names{"Windows", "Internet", "E-mail", "Bank"};
  return names;
}

// A member added to TSchemaColumn has no effect on created tables until it is copied here as well.
orvane::TEngineFieldValues FieldValuesOf(const TSchemaColumn& Column) {
  orvane::TEngineFieldValues values;
  values.Name = Column.Name;
  values.DataType = Column.DataType;
  values.Size = Column.Size;
  values.Required = Column.Required;
  values.Compression = Column.Compression;
  return values;
}

void DefineSchemaTable(orvane::TORVANETable& Table, const TSchemaTable& Schema) {
  // Both definition lists are emptied before they are filled, so a component that was used before
  // ends up with the definitions of Schema and nothing else.
  Table.FieldDefs().Clear();
  for (const TSchemaColumn& column : Schema.Columns) Table.FieldDefs().Add(FieldValuesOf(column));
  Table.IndexDefs().Clear();
  for (const TSchemaIndex& index : Schema.Indexes) {
    Table.IndexDefs().Add(index.Name, index.Fields, index.Options, index.DescFields, index.Compression);
  }
}

// Session, database and table name must already be set on Table, as CreateIdentityTables does; the
// name in Schema is not assigned to it. If CreateTable raises an error, no rows are written.
void CreateSchemaTable(orvane::TORVANETable& Table, const TSchemaTable& Schema,
                       const orvane::TTableCreateSettings& Settings) {
  DefineSchemaTable(Table, Schema);
  Table.CreateTable(Settings);
  // For any other table the work ends here, with the component still closed.
  if (!SameName(Schema.Name, "safe_categories")) return;
  // Rows can be added only while the table is open; the Close at the end returns it to the state
  // the other tables are left in.
  Table.Open();
  const std::vector<std::string>& names = DefaultSafeCategories();
  // This stores Windows with 0, Internet with 1, E-mail with 2 and Bank with 3. category_id is not
  // assigned, because it is the autoinc key.
  for (std::size_t picture = 0; picture < names.size(); ++picture) {
    Table.Append();
    Table.FieldByName("category").SetAsString(names[picture]);
    Table.FieldByName("picture_id").SetAsInteger(static_cast<std::int32_t>(picture));
    Table.Post();
  }
  Table.Close();
}

}  // namespace vl
