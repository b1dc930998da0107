// The central data module's message list and its bulk update by key against
// SQLite doing the same work, in one process (bench/side_by_side.h runs the
// repetitions in rotating order and prints the table).
//
// Data: an identity made from the template with 100,000 messages in 50
// folders (3 accounts; 30 % unread; every column the list reads filled, the
// sender and subject texts plain ASCII; sent dates all different).  Both
// sides are copied for each repetition from files made once, outside the
// timing.  SQLite's table has the same columns and the same indexes as the
// engine's, both made from the identity schema (the 14 sort indexes, the 4
// foreign-key indexes, the key).
//
// Steps:
//   folder_switch   for 10 folders: the list shows the folder (FilterMailMessages,
//                   view 0, newest first) and reads its first 40 rows;
//                   SQLite: SELECT ... WHERE folder_id=? ORDER BY sent_date
//                   DESC LIMIT 40, prepared once
//   view_unread     the same with view 3 (unread messages)
//   view_sender     the same with view 8 and an ASCII text (UPPER(from_sort)
//                   LIKE UPPER('%...%'))
//   set_for_keys    SetFieldForKeys(flagged := true) on 10,000 checked
//                   messages, found by key, then flushed to disk; SQLite: one
//                   prepared UPDATE ... WHERE mail_msg_id=? per key in one
//                   transaction with synchronous=FULL
//
// What each side is given: the engine the data module's own buffers (per
// table 32 KiB of data, 64 KiB of index and 32 KiB of BLOB buffers: 128
// KiB for mail_messages); SQLite cache_size 128 KiB; both read the rest
// through the system's file cache.  Durability: the engine's flush of the
// changed table (fsync) against SQLite's commit with synchronous=FULL.
// ORVANE_BENCH_REPETITIONS sets the repetitions (default 5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QDate>
#include <QString>
#include <QTime>

#include "bench/identity_tables.h"
#include "bench/side_by_side.h"
#include "bench/sqlite_side.h"
#include "datalayer/doc_dm.h"
#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/identity_template.h"
#include "datalayer/zip_archive.h"
#include "dbengine/sql/engine_component.h"
#include "dbengine/testing/scratch_folder.h"
#include "foundation/date_time_value.h"
#include "foundation/resource_folder.h"

namespace vl {
namespace {

using orvane::bench::TOutcome;

// Generates one set of 100,000 messages, stores it both as an engine identity and as an SQLite
// file, and runs the same four steps on copies of the two. Master() makes the files on its first
// call, and Comparison() makes that call before it describes the sides. The step number given to
// Run picks the work by position: 0 to 2 select a list query and 3 is the bulk update, which
// changes the side's own copy and not the master. Fixed random seeds give both sides the same
// rows, keys and folders, so their row counts and checksums can be compared.
constexpr int kMessages = 100000;
constexpr int kFolders = 50;
// Messages lie in folders 8 to 57. MakeEngineFolder adds folders 1 to 7 ahead of them, as the
// upper part of the folder tree.
constexpr int kFirstFolder = 8;
constexpr int kListedFolders = 10;
constexpr int kListRows = 40;
constexpr int kCheckedKeys = 10000;
constexpr int kCacheKiB = 128;
// Matches Nowak and Kowalski, two of the eight last names, and none of the first names, so about a
// quarter of the messages pass. It holds no %, _ or backslash, so it can go into a LIKE pattern
// unescaped.
const char* const kSenderText = "ow";
// The order is tied to views[] and Lists_ and to the literal 2 and 3 in the Run methods; a step
// added or moved here has to be moved there too.
const std::vector<std::string> kStepNames = {"folder_switch", "view_unread", "view_sender", "set_for_keys"};

const char* const kFirstNames[] = {"Anna", "Piotr", "Marek", "Ewa", "Jan", "Zofia", "Adam", "Ola"};
const char* const kLastNames[] = {"Nowak", "Kowalski", "Lis", "Mazur", "Wrobel", "Krol", "Dudek", "Zajac"};
const char* const kWords[] = {"oferta", "spotkanie", "raport", "faktura", "urlop", "projekt", "plan", "wyniki"};

// Filled by position from a braced list in MakeMessages, so the order of the fields matters.
// SentDate counts days, with the time of day as the fraction.
struct TMessage {
  int Folder, Account;
  bool Read;
  std::string Priority, From, FromSort, Subject, Recipient;
  double SentDate;
  int Size;
};

// The braced list evaluates its members from left to right, so the random draws happen in a fixed
// order. Adding or moving a draw changes the messages that follow it.
std::vector<TMessage> MakeMessages() {
  std::mt19937 random(2024);
  // Shuffling the numbers 0 to 99,999 gives each message its own minute. With no two dates equal,
  // the newest 40 rows of a folder are the same rows on both sides; ties could be cut differently
  // by the limit.
  std::vector<int> minutes(kMessages);
  for (int i = 0; i < kMessages; ++i) minutes[i] = i;
  std::shuffle(minutes.begin(), minutes.end(), random);
  const double base = ValueOf(QDate(2020, 1, 1));
  std::vector<TMessage> messages;
  messages.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    const std::string first = kFirstNames[random() % std::size(kFirstNames)];
    const std::string last = kLastNames[random() % std::size(kLastNames)];
    const std::string name = first + " " + last;
    // N stands three times among the five, so about 60 % of the messages get it.
    const char* const priorities[] = {"N", "N", "N", "H", "L"};
    // A minute is 1/1440 of a day: number 1439 falls at 23:59 on 1 January 2020 and number 99,999
    // at 10:39 on 10 March. Read is true for 7 of the 10 remainders. The row number in the subject
    // keeps the subjects distinct.
    messages.push_back({kFirstFolder + static_cast<int>(random() % kFolders), 1 + static_cast<int>(random() % 3),
                        random() % 10 >= 3, priorities[random() % 5], name + " <" + first + "@example.pl>", name,
                        std::string(kWords[random() % std::size(kWords)]) + " " + std::to_string(i),
                        "Jan <jan@example.pl>", base + minutes[i] / 1440.0, 500 + static_cast<int>(random() % 50000)});
  }
  return messages;
}

// The keys the bulk update walks: random, distinct.
std::vector<int> CheckedKeys() {
  // A seed of its own, so the choice of keys does not depend on how many draws MakeMessages takes.
  // Both sides call this and get the same keys in the same order.
  std::mt19937 random(77);
  std::vector<int> keys(kMessages);
  // Counts on the messages having the keys 1 to 100,000. Neither loader sets the key; both leave
  // it to the automatic numbering of an appended row.
  for (int i = 0; i < kMessages; ++i) keys[i] = i + 1;
  std::shuffle(keys.begin(), keys.end(), random);
  keys.resize(kCheckedKeys);
  return keys;
}

// Steps by 7 through the 50 folders: index 0 gives 8, 1 gives 15, 7 gives 57, and 8 wraps round to
// 14. As 7 and 50 share no factor, no folder comes twice within 50 indexes.
int ListedFolder(int Index) { return kFirstFolder + (Index * 7) % kFolders; }

// ---- the files, made once ----

class TMasterFiles {
 public:
  TMasterFiles() {
    orvane::EngineComponent();
    // One vector feeds both loaders, so the two files cannot differ in their source rows.
    const std::vector<TMessage> messages = MakeMessages();
    MakeEngineFolder(messages);
    MakeSqliteFile(messages);
  }
  const std::string& EngineFolder() const { return EngineFolder_; }
  std::string SqliteFile() const { return Folder_.File("messages.db"); }

 private:
  void MakeEngineFolder(const std::vector<TMessage>& Messages) {
    EngineFolder_ = Folder_.Subfolder("identity");
    TVlZipArchive archive;
    archive.OpenArchive(ResourceFilePath(QString::fromLatin1(kTemplateArchiveName)));
    archive.BaseDir = QString::fromStdString(EngineFolder_);
    archive.OverwriteMode = TZipOverwrite::zoAlways;
    archive.ExtractFiles(QStringLiteral("*.*"));
    archive.CloseArchive();
    bench::TIdentityTables tables(EngineFolder_);
    TVlDatabase& database = tables.Database();
    const auto table = &bench::TIdentityTables::Open;
    database.StartTransaction();
    auto folders = table("mail_folders");
    // Runs from 1 to 57 so that the numbers used by the messages are covered as well as those
    // before them.
    for (int folder = 1; folder < kFirstFolder + kFolders; ++folder) {
      folders->Append();
      folders->FieldByName("folder_name").SetAsString("Folder " + std::to_string(folder));
      // Folder 1 is the root with parent 0, folders 2 to 7 hang under it, and the message folders
      // from 8 up hang under folder 2.
      folders->FieldByName("parent_folder").SetAsInteger(folder == 1 ? 0 : folder < kFirstFolder ? 1 : 2);
      folders->Post();
    }
    bench::TIdentityTables::AddAccounts();
    auto list = table("mail_messages");
    for (std::size_t i = 0; i < Messages.size(); ++i) {
      const TMessage& m = Messages[i];
      list->Append();
      list->FieldByName("state").SetAsString("R");
      list->FieldByName("folder_id").SetAsInteger(m.Folder);
      list->FieldByName("account_id").SetAsInteger(m.Account);
      list->FieldByName("read").SetAsBoolean(m.Read);
      list->FieldByName("answered").SetAsBoolean(false);
      list->FieldByName("forwarded").SetAsBoolean(false);
      list->FieldByName("flagged").SetAsBoolean(false);
      list->FieldByName("priority").SetAsString(m.Priority);
      list->FieldByName("size").SetAsInteger(m.Size);
      list->FieldByName("sent_date").SetAsDateTime(m.SentDate);
      list->FieldByName("received_date").SetAsDateTime(m.SentDate);
      list->FieldByName("from").SetAsString(m.From);
      list->FieldByName("from_sort").SetAsString(m.FromSort);
      list->FieldByName("subject").SetAsString(m.Subject);
      list->FieldByName("subject_sort").SetAsString(m.Subject);
      list->FieldByName("recipients").SetAsString(m.Recipient);
      list->FieldByName("recipient_sort").SetAsString("Jan");
      list->Post();
      // Commits after rows 9,999, 19,999 and so on, which bounds the size of a transaction. A new
      // one starts at once, so the Commit after the loop has an open transaction to end even when
      // the last batch was full.
      if (i % 10000 == 9999) {
        database.Commit(true);
        database.StartTransaction();
      }
    }
    database.Commit(true);
  }

  void MakeSqliteFile(const std::vector<TMessage>& Messages) {
    sqlite3* db = nullptr;
    if (sqlite3_open(SqliteFile().c_str(), &db) != SQLITE_OK) std::abort();
    // Syncing is off because this file is built once and outside the timing; the setting belongs
    // to the connection, and TSqliteSide sets its own on the copy.
    orvane::bench::SqliteExec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;");
    const TSchemaTable& schema = *FindIdentityTable("mail_messages");
    std::string create = "CREATE TABLE mail_messages (";
    for (const TSchemaColumn& column : schema.Columns) {
      // The comma is left out before the first column only, recognised by its name. Names are
      // quoted because some, such as from, are SQL keywords.
      if (column.Name != schema.Columns.front().Name) create += ", ";
      create += "\"" + column.Name + "\" ";
      switch (column.DataType) {
        // INTEGER PRIMARY KEY makes the column SQLite's rowid, so an update by key searches the
        // table's own tree and needs no further index. That is why the primary index is skipped
        // below.
        case orvane::TFieldType::ftAutoInc: create += "INTEGER PRIMARY KEY"; break;
        case orvane::TFieldType::ftString:
        case orvane::TFieldType::ftMemo:
        case orvane::TFieldType::ftFmtMemo: create += "TEXT"; break;
        case orvane::TFieldType::ftDateTime:
        case orvane::TFieldType::ftFloat: create += "REAL"; break;
        case orvane::TFieldType::ftBlob: create += "BLOB"; break;
        default: create += "INTEGER"; break;
      }
    }
    orvane::bench::SqliteExec(db, (create + ")").c_str());
    for (const TSchemaIndex& index : schema.Indexes) {
      if ((index.Options & orvane::ixPrimary) != 0) continue;
      // The index's field list is looked up as one column name, so an index over several columns
      // would abort in FindColumn.
      const bool text = FindColumn(schema, index.Fields).DataType == orvane::TFieldType::ftString;
      std::string sql = "CREATE INDEX \"" + index.Name + "\" ON mail_messages (\"" + index.Fields + "\"";
      // NOCASE folds the ASCII letters alone, which is enough for the generated sender and subject
      // texts.
      if (text && (index.Options & orvane::ixCaseInsensitive) != 0) sql += " COLLATE NOCASE";
      if ((index.Options & orvane::ixDescending) != 0) sql += " DESC";
      orvane::bench::SqliteExec(db, (sql + ")").c_str());
    }
    orvane::bench::SqliteExec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO mail_messages (state, folder_id, account_id, \"read\", answered, forwarded, "
                       "flagged, priority, \"size\", sent_date, received_date, \"from\", from_sort, subject, "
                       "subject_sort, recipients, recipient_sort) VALUES ('R', ?1, ?2, ?3, 0, 0, 0, ?4, ?5, ?6, ?6, "
                       "?7, ?8, ?9, ?9, ?10, 'Jan')",
                       -1, &insert, nullptr);
    for (const TMessage& m : Messages) {
      sqlite3_bind_int(insert, 1, m.Folder);
      sqlite3_bind_int(insert, 2, m.Account);
      sqlite3_bind_int(insert, 3, m.Read ? 1 : 0);
      sqlite3_bind_text(insert, 4, m.Priority.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 5, m.Size);
      sqlite3_bind_double(insert, 6, m.SentDate);
      sqlite3_bind_text(insert, 7, m.From.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 8, m.FromSort.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 9, m.Subject.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 10, m.Recipient.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    // An unfinalized statement would make sqlite3_close refuse to close the connection.
    sqlite3_finalize(insert);
    orvane::bench::SqliteExec(db, "COMMIT");
    sqlite3_close(db);
  }

  // Returns a reference into Schema, valid as long as the schema is. An unknown name ends the
  // program, since an index without its column would make the comparison meaningless.
  static const TSchemaColumn& FindColumn(const TSchemaTable& Schema, const std::string& Name) {
    for (const TSchemaColumn& column : Schema.Columns) {
      if (column.Name == Name) return column;
    }
    std::abort();
  }

  orvane::testing::TTempFolder Folder_;
  std::string EngineFolder_;
};

const TMasterFiles& Master() {
  // Built on the first call and kept until the program ends, so later repetitions copy finished
  // files.
  static const TMasterFiles master;
  return master;
}

// ---- the sides ----

// The data module on a copy of the identity, its mail section open.
class TEngineSide : public orvane::bench::TSide {
 public:
  TEngineSide() {
    std::filesystem::copy(Master().EngineFolder(), Folder_.Path(), std::filesystem::copy_options::recursive);
    Module_ = std::make_unique<TDocDM>(TDocDMServices{});
    Module_->SetIdentityFolder(QStringLiteral("Bench"), QString::fromStdString(Folder_.Path()));
    // The document is opened before its mail section, and the destructor closes them in the
    // opposite order.
    if (!Module_->Doc->Open() || !Module_->MailSection->Open()) std::abort();
    for (const int key : CheckedKeys()) Keys_.Add(key);
  }
  ~TEngineSide() override {
    // The bulk update must have reached every checked message (checked
    // here, outside the timing).
    if (Updated_) {
      TKeyList flagged;
      // The loader stored flagged as false in every message, so the rows found here can come only
      // from the update. The keys are distinct, so an equal count means that none was missed.
      Module_->SelectAllKeys(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"), flagged,
                             QStringLiteral("FLAGGED=TRUE"));
      if (flagged.Count() != Keys_.Count()) std::abort();
    }
    Module_->MailSection->Close();
    Module_->Doc->Close();
    Module_.reset();
  }

  TOutcome Run(std::size_t Step) override {
    TOutcome outcome;
    // The checksum is the sum of the keys, formed as on the SQLite side. Rows is the number of
    // keys asked for; the destructor counts the rows really changed.
    if (Step == 3) {
      Module_->SetFieldForKeys(QStringLiteral("mail_messages"), QStringLiteral("mail_msg_id"),
                               QStringLiteral("flagged"), orvane::TVariant(true), Keys_);
      Updated_ = true;
      for (int i = 0; i < Keys_.Count(); ++i) outcome.Checksum += Keys_.Items(i);
      outcome.Rows = Keys_.Count();
      return outcome;
    }
    // Indexed by Step, in the same order as the statements in TSqliteSide's Lists_.
    const int views[] = {mvAll, mvUnread, mvSenderText};
    TVlTable& list = *Module_->MailMessages;
    for (int i = 0; i < kListedFolders; ++i) {
      Module_->FilterMailMessages(0, ListedFolder(i), views[Step], 1, true, QString::fromLatin1(kSenderText));
      // The filter leaves the list on its first message: the rows from
      // there on, as a list shows them.
      orvane::TField& key = list.FieldByName("mail_msg_id");
      orvane::TField& size = list.FieldByName("size");
      // Stops at 40 rows or at the end of a shorter list. A folder holds about 2,000 messages,
      // some 600 of them unread and some 500 with a matching sender, so a step normally reads 10 *
      // 40 = 400 rows.
      for (int row = 0; row < kListRows && !list.Eof(); ++row, list.Next()) {
        ++outcome.Rows;
        outcome.Checksum += key.AsInteger() * 7 + size.AsInteger();
      }
    }
    return outcome;
  }

 private:
  // Declared first and so destroyed last, after the module that has its files open.
  orvane::testing::TTempFolder Folder_;
  std::unique_ptr<TDocDM> Module_;
  TKeyList Keys_;
  bool Updated_ = false;
};

class TSqliteSide : public orvane::bench::TSide {
 public:
  TSqliteSide() {
    std::filesystem::copy_file(Master().SqliteFile(), Folder_.File("t.db"));
    if (sqlite3_open(Folder_.File("t.db").c_str(), &Db_) != SQLITE_OK) std::abort();
    // A negative cache_size is a size in KiB; a positive one would count pages.
    const std::string pragmas = "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                                "PRAGMA cache_size=-" + std::to_string(kCacheKiB) + ";";
    orvane::bench::SqliteExec(Db_, pragmas.c_str());
    // The LIMIT is written out and must follow kListRows, or the sides would read different
    // numbers of rows.
    const char* const lists[] = {
        "SELECT mail_msg_id, \"size\" FROM mail_messages WHERE folder_id=?1 ORDER BY sent_date DESC LIMIT 40",
        "SELECT mail_msg_id, \"size\" FROM mail_messages WHERE folder_id=?1 AND \"read\"=0 ORDER BY sent_date DESC LIMIT 40",
        "SELECT mail_msg_id, \"size\" FROM mail_messages WHERE folder_id=?1 AND UPPER(from_sort) LIKE UPPER(?2) ESCAPE '\\' "
        "ORDER BY sent_date DESC LIMIT 40",
    };
    for (const char* sql : lists) {
      Lists_.push_back(nullptr);
      // The address of the new element is used at once, before another push_back could move the
      // vector's storage.
      if (sqlite3_prepare_v2(Db_, sql, -1, &Lists_.back(), nullptr) != SQLITE_OK) std::abort();
    }
    if (sqlite3_prepare_v2(Db_, "UPDATE mail_messages SET flagged=1 WHERE mail_msg_id=?1", -1, &Update_, nullptr) !=
        SQLITE_OK) {
      std::abort();
    }
    Keys_ = CheckedKeys();
  }
  ~TSqliteSide() override {
    // The statements go before the connection, which cannot be closed while they exist.
    for (sqlite3_stmt* statement : Lists_) sqlite3_finalize(statement);
    sqlite3_finalize(Update_);
    sqlite3_close(Db_);
  }

  TOutcome Run(std::size_t Step) override {
    TOutcome outcome;
    if (Step == 3) {
      // One transaction around the loop means one synced commit for 10,000 updates instead of one
      // for each. The COMMIT lies inside the step, so its disk writes are timed.
      orvane::bench::SqliteExec(Db_, "BEGIN");
      for (const int key : Keys_) {
        sqlite3_bind_int(Update_, 1, key);
        if (sqlite3_step(Update_) != SQLITE_DONE) std::abort();
        sqlite3_reset(Update_);
        // sqlite3_changes reports the last update alone: 1 for a key that was found, 0 for one
        // that was not.
        outcome.Rows += sqlite3_changes(Db_);
        outcome.Checksum += key;
      }
      orvane::bench::SqliteExec(Db_, "COMMIT");
      return outcome;
    }
    sqlite3_stmt* list = Lists_[Step];
    const std::string pattern = std::string("%") + kSenderText + "%";
    for (int i = 0; i < kListedFolders; ++i) {
      sqlite3_bind_int(list, 1, ListedFolder(i));
      // Only the sender query has a second parameter.
      if (Step == 2) sqlite3_bind_text(list, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(list) == SQLITE_ROW) {
        ++outcome.Rows;
        outcome.Checksum += sqlite3_column_int64(list, 0) * 7 + sqlite3_column_int64(list, 1);
      }
      // Makes the statement ready to take the next folder.
      sqlite3_reset(list);
    }
    return outcome;
  }

 private:
  orvane::testing::TTempFolder Folder_;
  sqlite3* Db_ = nullptr;
  std::vector<sqlite3_stmt*> Lists_;
  sqlite3_stmt* Update_ = nullptr;
  std::vector<int> Keys_;
};

orvane::bench::TComparison Comparison() {
  Master();
  orvane::bench::TComparison spec;
  spec.Title = "The message list of 100,000 messages in 50 folders and a bulk update by key, data module against "
               "SQLite";
  // Fixed texts for the printed table. They do not follow kCacheKiB, kListRows or kListedFolders
  // and need editing along with them.
  spec.Given = {
      "both: the same columns and the same 18 secondary indexes and key (made from the identity schema), files "
      "copied afresh for each repetition",
      "engine: the data module's buffers, per table 32 KiB data + 64 KiB index + 32 KiB BLOB (128 KiB for "
      "mail_messages); the update flushed to disk (fsync) at its end",
      "SQLite: cache_size 128 KiB, locking_mode EXCLUSIVE, journal_mode DELETE, synchronous=FULL, the update in "
      "one transaction of prepared statements",
      "lists: 10 folders, the first 40 rows of each, newest first",
  };
  spec.SideNames = {"engine", "SQLite"};
  spec.StepNames = kStepNames;
  spec.Repetitions = orvane::bench::RepetitionsFromEnvironment(5);
  // The template arguments stand in the order of SideNames.
  spec.MakeSide = orvane::bench::EngineAndPeer<TEngineSide, TSqliteSide>();
  return spec;
}

// Initialised at program start, after kStepNames, because that is defined earlier in the same
// source. Comparison() sits in a lambda, so the master files are made when that is called and not
// by defining it.
const bool kRegistered = [] {
  orvane::bench::RegisterSteps("DocDM/MessageList", kStepNames, [] { return Comparison(); });
  return true;
}();

}  // namespace
}  // namespace vl
