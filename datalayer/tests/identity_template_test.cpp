// A new identity made from the template the build packed: every table read
// back equals the table written out below from the schema's description
// (columns in file order, indexes with options and compression, header
// values); the file lists; the schema's edge cases.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "datalayer/tests/template_extraction.h"
#include "datalayer/identity_schema.h"
#include "datalayer/identity_template.h"
#include "datalayer/tests/identity_fixture.h"
#include "datalayer/zip_archive.h"
#include "dbengine/core/index_file_format.h"
#include "dbengine/sql/index_defs.h"
#include "foundation/resource_folder.h"

namespace vl {
namespace {

using orvane::TFieldType;

// The expected tables, in visiting order.  Columns: name:type, where type is
// A autoinc (A! required), I integer, H smallint, B boolean, S<n> string,
// M memo (M6 compressed at level 6), L blob, D date, T time, DT datetime, C
// currency; "stamps" stands for created_on:DT and last_modify:DT.  Indexes:
// Name(fields) and flags P primary, U unique, CI case-insensitive, D
// descending, - uncompressed (full compression otherwise).  The engine keeps
// no name for a primary index, and gives a table without one its own
// primary index on RecordID.
const std::vector<std::pair<std::string, std::string>> kExpected = {
    {"safe",
     "password_id:A title:S100 location:M id:M password:M notes:M category_id:I stamps"
     " | (password_id)P TitleIndex(title) Category_id(category_id)"},
    {"accounts",
     "account_id:A account_type:S1 default_account:B account_name:S50 from_name:S100 from_address:S100"
     " reply_to_name:S100 reply_to_address:S100 host_in:S100 port_in:H timeout_in:H ssl_in:B authentication_in:I"
     " prompt_in:B username_in:S50 password_in:S50 host_out:S100 port_out:H timeout_out:H ssl_out:B"
     " authentication_out:I prompt_out:B username_out:S50 password_out:S50 last_update:DT leave_on_server:B"
     " remove_expired:B expire_days:H remove_deleted:B skip:B organization:S100 split_messages:B"
     " split_msg_size:I signature_id:I stamps"
     " | (account_id)P- AccountNameIndex(account_name)CI Signature_id(signature_id)"},
    {"additions", "addition_id:A address_id:I addition_name:S50 addition_entry:M | (addition_id)P"},
    {"address_book",
     "address_id:A! nickname:S15 prefix:S20 first_name:S15 second_name:S15 last_name:S25 suffix:S10"
     " job_title:S100 firm:S100 department:S100 search_type:H search_name:S100 display_type:H display_name:S100"
     " default_phone_id:I default_e_mail_id:I home_street:S50 home_post_code:S15 home_city:S25"
     " home_province:S25 home_country:S25 work_street:S50 work_post_code:S15 work_city:S25 work_province:S25"
     " work_country:S25 office_location:S50 picture:L mail_msg_format:S1 default_char_set:M encrypt_mail_msg:B"
     " public_key:L nip:S25 pesel:S25 bank_account:S50 profession:S50 language:S50 attachments:M gender:S1"
     " private:B stamps"
     " | (address_id)P DisplayNameIndex(display_name)CI SearchNameIndex(search_name)CI"
     " Default_e_mail_id(default_e_mail_id) Default_phone_id(default_phone_id)"},
    {"anniversaries",
     "annivers_id:A address_id:I annivers_type_id:I annivers_date:D count_annivers:B alarm:B alarm_year:H"
     " alarm_month:H alarm_day:H alarm_action:S1 alarm_params:M description:M stamps"
     " | (annivers_id)P Annivers_type_id(annivers_type_id) Address_id(address_id)"},
    {"annivers_types",
     "annivers_type_id:A annivers_type:S25 picture_id:H stamps"
     " | (annivers_type_id)P AnniversTypeIndex(annivers_type)UCI"},
    {"appointments",
     "appointm_id:A appointm_date:DT duration:T place:S50 description:M6 sound_descr:L cal_category_id:I"
     " repeat_id:I alarm_on:B alarm:S1 alarm_date:DT alarm_before:H alarm_before_unit:S1 alarm_action:S1"
     " alarm_params:M subject:S256 attachments:M daylong:B private:B stamps"
     " | (appointm_id)P SubjectIndex(subject)CI"},
    {"black_list", "email:S100 | (RecordID)P- EMailIndex(email)UCI"},
    {"cal_categories",
     "cal_category_id:A cal_category:S25 picture_id:H color:I stamps"
     " | (cal_category_id)P CalCategoryIndex(cal_category)UCI"},
    {"connections",
     "connect_id:A address1_id:I address2_id:I connect_type_id:I"
     " | (connect_id)P Connect_type_id(connect_type_id) Address2_id(address2_id)"
     " Address1_id(address1_id)"},
    {"connect_types",
     "connect_type_id:A connect_type:S25 picture_id:H stamps"
     " | (connect_type_id)P ConnectTypeIndex(connect_type)UCI"},
    {"contacts",
     "contact_id:A address_id:I kind:S1 contact_type_id:I number:S100 description:S100"
     " | (contact_id)P- NumberIndex(number)CI Contact_type_id(contact_type_id) Address_id(address_id)"},
    {"contact_types",
     "contact_type_id:A contact_type:S25 stationary:B picture_id:H command_line:M stamps"
     " | (contact_type_id)P ContactTypeIndex(contact_type)UCI"},
    {"groups", "group_id:A group_name:S25 stamps | (group_id)P- GroupNameIndex(group_name)UCI"},
    {"group_addresses", "group_address_id:A group_id:I address_id:I | (group_address_id)P"},
    {"invitations",
     "invitation_id:A appointm_id:I address_id:I required:B status:S1"
     " | (invitation_id)P Address_id(address_id) Appointm_id(appointm_id)"},
    {"mail_filters",
     "filter_id:A name:S25 kind:I order:I active:B expression:M action:M"
     " | (filter_id)P OrderIndex(order)CI"},
    {"mail_folders",
     "folder_id:A folder_type:S1 folder_name:S100 parent_folder:I delete_folder:I account_id:I subscribe:B"
     " last_received:DT synchronization:S1 picture_id:H expression:M stamps"
     " | (folder_id)P Account_id(account_id) FolderNameIndex(folder_name)CI"},
    {"mail_messages",
     "mail_msg_id:A state:S1 account_id:I folder_id:I delete_folder:I uid:S70 read:B answered:B forwarded:B"
     " flagged:B priority:S1 attachments:B message_id:M size:I sent_date:DT received_date:DT content_type:M"
     " char_set:M from:M from_sort:S100 sender:M reply_to:M receipt_recipient:M recipients:M cc_list:M"
     " bcc_list:M news_groups:M reference_id:I references:M headers:M subject:M subject_sort:S100"
     " is_encoded:B recognized:B body_format:S1 body:M6 description:M parked:B spam:B encrypt_pgp:B"
     " sign_pgp:B recipient_sort:S100 sensitivity:H flag_kind:H reminder:DT completed_on:DT label:H"
     " notification:B stamps"
     " | (mail_msg_id)P- SentDateAscIndex(sent_date)CI SentDateDescIndex(sent_date)CID"
     " ReceivedDateAscIndex(received_date)CI ReceivedDateDescIndex(received_date)CID"
     " PriorityAscIndex(priority)CI PriorityDescIndex(priority)CID SizeAscIndex(size)CI SizeDescIndex(size)CID"
     " FromAscIndex(from_sort)CI FromDescIndex(from_sort)CID SubjectAscIndex(subject_sort)CI"
     " SubjectDescIndex(subject_sort)CID RecipientAscIndex(recipient_sort)CI"
     " RecipientDescIndex(recipient_sort)CID Reference_id(reference_id) Delete_folder(delete_folder)"
     " Folder_id(folder_id) Account_id(account_id)"},
    {"mail_synchronize",
     "id:A account_id:I uid:S70 read:B deleted:B received_date:DT"
     " | (id)P- UidIndex(uid)CI Account_id(account_id)"},
    {"message_parts",
     "attachment_id:A mail_msg_id:I kind:S1 boundary:M content_type:M content_id:M file_name:M file_size:I"
     " attachment:L | (attachment_id)P Mail_msg_id(mail_msg_id)"},
    {"notes",
     "note_id:A note_date:DT note:M6 color:I subject:S100 stamps | (note_id)P NoteDateIndex(note_date)CI"},
    {"repeat_entry",
     "repeat_id:A frequency:S2 interval:H freq_modifier:M begin_repeat:D repeat:S1 occurr_num:H repeat_until:D"
     " repeat_for:H repeat_for_unit:S1 | (repeat_id)P"},
    {"safe_categories",
     "category_id:A category:S25 picture_id:H stamps | (category_id)P CategoryIndex(category)U"},
    {"signatures",
     "signature_id:A signature_name:S25 default_signature:B default_reply:B format:S1 text:M file_name:M stamps"
     " | (signature_id)P"},
    {"sms",
     "sms_id:A sms_type:H state:S1 number:M recipient:M message:M signature:M sent_date:DT as_phone:B alert:B"
     " msg_id:S70 status:H received_date:DT price:C currency:S3 stamps"
     " | (sms_id)P SentDateDescIndex(sent_date)D MsgIdIndex(msg_id)CI StatusIndex(status)CI"},
    {"spam_body", "word:S25 spam:I ham:I | (RecordID)P- WordIndex(word)UCI"},
    {"spam_log",
     "log_id:A log_action:I log_date:DT spam_score:I msg_headers:M msg_from:M msg_recipients:M msg_subject:M"
     " msg_size:I account_id:I uid:S70 from_address:S100"
     " | (log_id)P LogDateIndex(log_date)D FromAddressIndex(from_address)CI"},
    {"spam_subject", "word:S25 spam:I ham:I | (RecordID)P- WordIndex(word)UCI"},
    {"tasks",
     "task_id:A state:H priority:H complete_level:H completed_on:DT begin_date:DT end_date:DT description:M6"
     " sound_descr:L cal_category_id:I repeat_id:I alarm_on:B alarm:S1 alarm_date:DT alarm_before:H"
     " alarm_before_unit:S1 alarm_action:S1 alarm_params:M subject:S256 attachments:M private:B stamps"
     " | (task_id)P SubjectIndex(subject)CI"},
    {"white_list", "email:S100 | (RecordID)P- EMailIndex(email)UCI"},
    {"workgroups",
     "workgroup_id:A task_id:I address_id:I | (workgroup_id)P Address_id(address_id) Task_id(task_id)"},
};

// Splits at spaces and drops empty pieces, so "a  b" gives "a" and "b", and a text of spaces or no
// text gives an empty list.
std::vector<std::string> Words(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word; without it a text that does not end in a space would lose
  // that word, since words are stored only when a space follows.
  for (const char c : Text + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Gives a column's type in the letters of kExpected. The required flag shows for autoinc only, the
// size for strings only and the compression for memos only: a string of 50 gives "S50", a memo at
// level 6 gives "M6", an uncompressed memo plain "M".
std::string TypeCode(TFieldType Type, int Size, bool Required, int Compression) {
  switch (Type) {
    case TFieldType::ftAutoInc: return Required ? "A!" : "A";
    case TFieldType::ftInteger: return "I";
    case TFieldType::ftSmallint: return "H";
    case TFieldType::ftBoolean: return "B";
    case TFieldType::ftString: return "S" + std::to_string(Size);
    case TFieldType::ftMemo: return Compression == 0 ? "M" : "M" + std::to_string(Compression);
    case TFieldType::ftBlob: return "L";
    case TFieldType::ftDate: return "D";
    case TFieldType::ftTime: return "T";
    case TFieldType::ftDateTime: return "DT";
    case TFieldType::ftCurrency: return "C";
    // A type without a letter gives a question mark and its number. No entry of kExpected has that
    // form, so an unexpected type fails the comparison and the message shows which one it was.
    default: return "?" + std::to_string(static_cast<int>(Type));
  }
}

// Gives an index in the form of kExpected. A nameless, uncompressed primary index on account_id
// becomes "(account_id)P-"; a fully compressed, case-insensitive, descending index on sent_date
// becomes "SentDateDescIndex(sent_date)CID". The order of the flags is fixed here, so the entries
// of kExpected must keep it.
std::string IndexCode(const orvane::TORVANEIndexDef& Def) {
  std::string code = Def.Name() + "(" + Def.Fields() + ")";
  const unsigned options = Def.Options();
  if ((options & orvane::ixPrimary) != 0) code += "P";
  // A primary index is unique anyway, so U is written for other indexes only: with both bits set
  // the result is "P", not "PU".
  if ((options & orvane::ixUnique) != 0 && (options & orvane::ixPrimary) == 0) code += "U";
  if ((options & orvane::ixCaseInsensitive) != 0) code += "CI";
  if ((options & orvane::ixDescending) != 0) {
    code += "D";
    // Normally each field of a descending index descends, and D alone says so. If the two lists
    // differ, the descending fields are added, and as kExpected has no such mark the comparison
    // fails.
    if (Def.DescFields() != Def.Fields()) code += "[desc " + Def.DescFields() + "]";
  }
  // Full compression is the unmarked case and none gives "-". Any other level gives "~" and its
  // number, which no entry of kExpected contains.
  if (Def.Compression() == orvane::icNone) {
    code += "-";
  } else if (Def.Compression() != orvane::icFull) {
    code += "~" + std::to_string(Def.Compression());
  }
  return code;
}

// The table as read back, in the form of kExpected.
std::string Describe(TVlTable& Table) {
  // Reads the definitions from the table itself; a component fresh from NewTable has been given
  // only names. The table may be closed, as it is when EveryTableEqualsTheSchema calls this.
  Table.FieldDefs().Update();
  Table.IndexDefs().Update();
  std::vector<std::string> columns;
  for (int i = 0; i < Table.FieldDefs().Count(); ++i) {
    const orvane::TORVANEFieldDef& def = Table.FieldDefs().GetItem(i);
    columns.push_back(def.Name() + ":" + TypeCode(def.DataType(), def.Size(), def.GetRequired(), def.Compression()));
  }
  std::string text;
  const std::size_t n = columns.size();
  // The two time columns fold into the word "stamps" only as the last two, in this order and with
  // this type; anywhere else they appear by name and fail the comparison. The test n >= 2 comes
  // first because n is unsigned and n - 2 would wrap for a table of one column.
  const bool stamps = n >= 2 && columns[n - 2] == "created_on:DT" && columns[n - 1] == "last_modify:DT";
  for (std::size_t i = 0; i < (stamps ? n - 2 : n); ++i) text += (text.empty() ? "" : " ") + columns[i];
  if (stamps) text += " stamps";
  text += " |";
  // Indexes are listed in the order the table gives them, so kExpected has to follow that order as
  // well as the content.
  for (int i = 0; i < Table.IndexDefs().Count(); ++i) text += " " + IndexCode(Table.IndexDefs().GetItem(i));
  return text;
}

// Joins the words with single spaces, which is the spacing Describe produces. The literals in
// kExpected can therefore be broken between words and start with a space without affecting the
// comparison.
std::string Normalised(const std::string& Text) {
  std::string text;
  for (const std::string& word : Words(Text)) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Unpacks the template into the scratch folder before each test. Every test so has its own copy
// and may add rows without disturbing the others.
class IdentityTemplateTest : public testing::IdentityTest {
 protected:
  void SetUp() override {
    // Has to come first: it makes the scratch folder that the template is unpacked into and the
    // Database opened at the end.
    IdentityTest::SetUp();
    const QString archiveName = testing::TemplateArchivePath();
    // Checked before unpacking, so that a missing archive is reported with its path.
    ASSERT_TRUE(QFileInfo::exists(archiveName)) << archiveName.toStdString();
    Extracted = testing::ExtractIdentityTemplate(QString::fromStdString(Scratch.Path()));
    Database->Open();
  }
  // The number of files that the extraction reports; VisitingOrderAndFileLists compares it with
  // the files found in the folder.
  int Extracted = 0;
};

TEST_F(IdentityTemplateTest, EveryTableEqualsTheSchema) {
  // Guards the loop: an entry lost from kExpected would otherwise only mean that one table is no
  // longer checked.
  ASSERT_EQ(kExpected.size(), 32u);
  for (const auto& [name, expected] : kExpected) {
    // Adds the table's name to each failure in this round, as the values alone would not tell
    // which table is meant.
    SCOPED_TRACE(name);
    const auto table = NewTable(name);
    // An ASSERT, since nothing below works without the table. The checks after it are EXPECTs, so
    // one run reports every difference of the tables it reaches.
    ASSERT_TRUE(table->Exists());
    EXPECT_EQ(Describe(*table), Normalised(expected));
    EXPECT_EQ(table->GetLocaleID(), 1045u);
    EXPECT_EQ(table->GetUserMajorVersion(), 3);
    EXPECT_EQ(table->GetUserMinorVersion(), 0);
    EXPECT_EQ(table->GetIndexPageSize(), 4096u);
    EXPECT_EQ(table->GetBlobBlockSize(), 512u);
    EXPECT_FALSE(table->GetEncrypted());
    EXPECT_EQ(table->GetPassword(), "");
    EXPECT_EQ(table->GetDescription(), "");
    EXPECT_EQ(table->GetTextIndexFields(), "");
    // Only safe_categories comes with rows, and they have used the ids 1 to 4. In the other tables
    // the counter still stands at 0, so a packed table that had once held rows would be noticed
    // here even if they were deleted.
    EXPECT_EQ(table->GetLastAutoIncValue(), name == "safe_categories" ? 4 : 0);
    table->Open();
    // The header values above are read from the closed table; the rows are counted on the open
    // one.
    EXPECT_EQ(table->RecordCount(), name == "safe_categories" ? 4 : 0);
    table->Close();
  }
}

TEST_F(IdentityTemplateTest, VisitingOrderAndFileLists) {
  std::vector<std::string> order;
  for (const TSchemaTable& table : IdentityTables()) order.push_back(table.Name);
  std::vector<std::string> expected;
  for (const auto& entry : kExpected) expected.push_back(entry.first);
  // Compares order as well as names: a table moved within the schema fails here although
  // EveryTableEqualsTheSchema, which looks tables up by name, would still pass.
  EXPECT_EQ(order, expected);

  // The archive holds exactly the tables' files; the 3.0 list names all of
  // them but spam_log's, and the descriptor.
  QStringList files = QDir(QString::fromStdString(Scratch.Path())).entryList(QDir::Files, QDir::Name);
  // The engine's lock file can lie in the folder because the database is open; it does not belong
  // to the template. Nothing happens if it is absent.
  files.removeAll(QStringLiteral("orvane.lck"));
  EXPECT_EQ(Extracted, files.size());
  auto readList = [](const char* Name) {
    QFile file(ResourceFilePath(QString::fromLatin1(Name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Name;
    // One file name per line; the empty piece behind a final line break is dropped, so it does not
    // count as a name.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines;
  };
  QStringList list3 = readList(kFileList3Name);
  EXPECT_EQ(list3.first(), QStringLiteral("velmo_db.dat"));
  QStringList expected3 = files;
  for (const char* spamLog : {"spam_log.dat", "spam_log.idx", "spam_log.blb"}) {
    // removeOne returns false for a name that is not in the list, so the loop also proves that the
    // archive holds all three spam_log files before they are taken out.
    EXPECT_TRUE(expected3.removeOne(QString::fromLatin1(spamLog))) << spamLog;
  }
  QStringList listed3 = list3.mid(1);
  // Only the content of the list matters here, not its order, so it is sorted like the directory
  // listing. As both are lists and not sets, a name written twice would still fail.
  listed3.sort();
  EXPECT_EQ(listed3, expected3);

  QStringList list2 = readList(kFileList2Name);
  EXPECT_EQ(list2.first(), QStringLiteral("velmo_db"));
  for (const QString& name : list2.mid(1)) {
    // Each table file of the 2.0 list must also be in the 3.0 list, so the older list can only be
    // shorter.
    EXPECT_TRUE(expected3.contains(name)) << name.toStdString();
    // The dot in the prefix limits the check to the files of these two tables.
    EXPECT_FALSE(name.startsWith(QStringLiteral("signatures.")) || name.startsWith(QStringLiteral("safe_categories.")));
  }
  // signatures (3 files) and safe_categories (2) are made anew; contact_types
  // and mail_folders got their only memo column with 3.0.
  EXPECT_EQ(list2.size() - 1, expected3.size() - 7);
  // These two memo files complete the difference of 7 checked above: 3 files of signatures, 2 of
  // safe_categories and 1 each for contact_types and mail_folders.
  EXPECT_FALSE(list2.contains(QStringLiteral("contact_types.blb")));
  EXPECT_FALSE(list2.contains(QStringLiteral("mail_folders.blb")));
}

TEST_F(IdentityTemplateTest, SafeCategoriesAndCaseRules) {
  const auto categories = NewTable("safe_categories");
  categories->SetIndexName("CategoryIndex");
  categories->Open();
  // The map sorts by category itself, so the comparison below checks which rows exist and not the
  // order they were read in.
  std::map<std::string, int> rows;
  for (categories->First(); !categories->Eof(); categories->Next()) {
    rows[categories->FieldByName("category").AsString()] = categories->FieldByName("picture_id").AsInteger();
  }
  EXPECT_EQ(rows, (std::map<std::string, int>{{"Windows", 0}, {"Internet", 1}, {"E-mail", 2}, {"Bank", 3}}));
  // The values follow the column order: a null for category_id, which the engine numbers itself,
  // then category and picture_id. CategoryIndex is unique but not case-insensitive, so "bank" is
  // accepted beside "Bank" and makes the fifth row, while a second "Bank" is refused below.
  categories->AppendRecord({orvane::TVariant(), orvane::TVariant("bank"), orvane::TVariant(9)});
  EXPECT_EQ(categories->RecordCount(), 5) << "the category index tells letter cases apart";
  EXPECT_ANY_THROW(categories->AppendRecord({orvane::TVariant(), orvane::TVariant("Bank"), orvane::TVariant(9)}));
  // Drops the refused record before the table is closed.
  categories->Cancel();
  categories->Close();

  const auto whiteList = NewTable("white_list");
  whiteList->Open();
  whiteList->AppendRecord({orvane::TVariant("Jan@Example.pl")});
  // EMailIndex is unique and case-insensitive, so here two spellings of one address are the same
  // key, the opposite of the category index.
  EXPECT_ANY_THROW(whiteList->AppendRecord({orvane::TVariant("jan@example.PL")}));
  whiteList->Cancel();
  // Counted after Cancel: the refused address must not have been stored.
  EXPECT_EQ(whiteList->RecordCount(), 1);
  whiteList->Close();
}

TEST_F(IdentityTemplateTest, SentDateDescendingGivesTheNewestFirst) {
  const auto messages = NewTable("mail_messages");
  messages->Open();
  // The dates go in unsorted, so neither the order of insertion nor its reverse can pass for the
  // right result. Their fractions are quarters and halves, which a double holds exactly, so the
  // values read back can be compared with plain equality.
  for (const double sent : {45000.5, 45300.25, 44000.0, 45299.75}) {
    messages->Append();
    messages->FieldByName("sent_date").SetAsDateTime(sent);
    messages->FieldByName("body").SetAsString("text of " + std::to_string(sent));
    messages->Post();
  }
  // Switches the index on a table that is already open and filled; First then starts at the newest
  // date, 45300.25, and Next goes down to 44000.0.
  messages->SetIndexName("SentDateDescIndex");
  std::vector<double> order;
  for (messages->First(); !messages->Eof(); messages->Next()) order.push_back(messages->FieldByName("sent_date").AsDateTime());
  EXPECT_EQ(order, (std::vector<double>{45300.25, 45299.75, 45000.5, 44000.0}));

  const auto folders = NewTable("mail_folders");
  // Here the index is chosen before the table is opened, unlike for the messages above, and the
  // rows are added while it is active.
  folders->SetIndexName("FolderNameIndex");
  folders->Open();
  // 'kosz' is inserted first but must be read second, after 'Archiwum', so the order has to come
  // from the index.
  for (const char* name : {"kosz", "Archiwum", "spam"}) {
    folders->Append();
    folders->FieldByName("folder_name").SetAsString(name);
    folders->Post();
  }
  std::vector<std::string> names;
  for (folders->First(); !folders->Eof(); folders->Next()) names.push_back(folders->FieldByName("folder_name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Archiwum", "kosz", "spam"}));
}

TEST_F(IdentityTemplateTest, UnreadFoldersLivesInMemory) {
  TVlTable counters;
  counters.SetSessionName("Session");
  // Another database than DocDB, which stands on the scratch folder; this is why no
  // unread_folders.dat is expected there at the end.
  counters.SetDatabaseName("Memory");
  counters.SetTableName("unread_folders");
  counters.SetExclusive(true);
  // The table is not among the 32 of the template, so it is created here from its own description
  // and settings.
  CreateSchemaTable(counters, UnreadFoldersTable(), UnreadFoldersSettings());
  // The description names no primary index, so the engine's own on RecordID appears first. Locale
  // 0 and version 1.0 below also set this table apart from the identity's tables, which have 1045
  // and 3.0.
  EXPECT_EQ(Describe(counters), "folder_id:I parent_id:I unread_count:I | (RecordID)P- FolderIdIndex(folder_id)-");
  EXPECT_EQ(counters.GetLocaleID(), 0u);
  EXPECT_EQ(counters.GetUserMajorVersion(), 1);
  EXPECT_EQ(counters.GetUserMinorVersion(), 0);
  counters.Open();
  // In column order: folder 3, its parent 2, and 7 unread messages.
  counters.AppendRecord({orvane::TVariant(3), orvane::TVariant(2), orvane::TVariant(7)});
  EXPECT_EQ(counters.RecordCount(), 1);
  counters.Close();
  // Deleted only after it is closed, and before the component goes out of scope.
  counters.DeleteTable();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Scratch.File("unread_folders.dat"))));
}

}  // namespace
}  // namespace vl
