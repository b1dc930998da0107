// Test helper: an identity folder of format 2.0 written by the test itself:
// the 2.0 descriptor "velmo_db" and every table the previous format held,
// in its old layout (mixed-case field names, user version 2.0, plain memo
// texts, the message column `worm` and the tables `worm_*`), with
// passwords in the legacy codec's form, uids that carry ",S=<size>", and
// notes of one and of two lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "datalayer/engine_text.h"
#include "datalayer/identity_schema.h"
#include "datalayer/previous_schema.h"
#include "datalayer/vl_database.h"
#include "foundation/blowfish_cfb8.h"
#include "foundation/text_codec.h"

namespace vl::testing {

// Writes a whole old-format identity folder into a given directory and turns an identity folder
// into text that can be compared. A TIdentity20 chooses the passwords, the owner and the number of
// messages; TIdentity20Writer writes the descriptor, creates the tables from the current schema
// mapped back, and then fills them in a fixed order, because later rows name the ids of earlier
// ones. Tables are reached through the engine session called "Session", which has to exist before
// the writer or DumpIdentity is used. DumpIdentity reads a folder back as lines per table, so two
// states can be compared with plain equality.
struct TIdentity20 {
  // The descriptor's password ("" for none).
  QString Password = QStringLiteral("stare");
  // Only `safe` stands under the password; else every table does.
  bool SafeOnly = true;
  // The descriptor keeps the password (else only the tables have it).
  bool DescriptorPassword = true;
  // Message i gets the size 100 * i, so the default 60 gives sizes from 100 to 6000, and 15 rows
  // in message_parts, one for each fourth message.
  int Messages = 60;
  // Has to fit the 42 code page bytes between offset 37 of the descriptor and the language number
  // at 79.
  QString Owner = QStringLiteral("Anna Nowak");
};

// The legacy codec's form of a text (raw cipher bytes).
inline QByteArray LegacyCoded(const QByteArray& Plain) {
  // CFB8 enciphers byte by byte, so the coded text is as long as the plain one, which the fixed
  // offsets of the descriptor rely on. A new cipher object for each call keeps the feedback of one
  // text out of the next.
  return BlowfishCfb8(PassPhraseKey(kDefaultLegacyPassPhrase)).Encrypt(Plain);
}

// "Mail_Msg_Id" for "mail_msg_id": each word with a capital first letter.
inline std::string MixedCase(const std::string& Name) {
  std::string mixed = Name;
  bool start = true;
  for (char& c : mixed) {
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // An underscore or a semicolon starts a new word, so lists of index fields work too:
    // "account_id;uid" becomes "Account_Id;Uid". A digit does not start one: "address1_id" becomes
    // "Address1_Id".
    start = c == '_' || c == ';';
  }
  return mixed;
}

class TIdentity20Writer {
 public:
  // Tables go through the session "Session" into a database of their own.
  TIdentity20Writer(const QString& Folder, const TIdentity20& Spec) : Folder_(Folder), Spec_(Spec) {
    // The helpers below find this database by its two names, not by a pointer, so the same strings
    // must stand here, in Exec, in AppendRow and in MakeTable.
    Database_.SetSessionName("Session");
    Database_.SetDatabaseName("Old20");
    Database_.SetDirectory(ToCp1250String(Folder));
  }
  ~TIdentity20Writer() { Database_.Close(); }

  // Tables must exist before Fill inserts into them. A failed ASSERT in WriteDescriptor leaves
  // only that method, so the tables are written even then.
  void Write() {
    WriteDescriptor();
    for (const TSchemaTable& table : IdentityTables()) {
      // The 2.0 folder has none of these three; of the 32 tables in the schema 29 remain, each
      // mapped back by PreviousSchemaTable.
      if (table.Name == "spam_log" || table.Name == "signatures" || table.Name == "safe_categories") continue;
      MakeTable(PreviousSchemaTable(table));
    }
    for (const char* worm : {"worm_attach", "worm_body", "worm_subject"}) {
      // Described by hand, since IdentityTables does not list these tables. MakeTable turns the
      // column names into Word and Hits, the spelling used by the INSERT.
      TSchemaTable table{worm, {{"word", orvane::TFieldType::ftString, 25}, {"hits", orvane::TFieldType::ftInteger}}, {}};
      MakeTable(table);
      Exec(std::string("INSERT INTO ") + worm + " (Word, Hits) VALUES ('robak', 3)");
    }
    Fill();
    Database_.Close();
  }

  // Runs SQL (UTF-8 here) on the 2.0 tables.
  void Exec(const std::string& SQL) {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("Old20");
    query.SetSQL(ToCp1250String(QString::fromStdString(SQL)));
    query.ExecSQL();
  }

  // Appends one row of (field, bytes in the program's code page) to a 2.0
  // table.
  void AppendRow(const std::string& TableName, std::initializer_list<std::pair<const char*, QByteArray>> Values) {
    TVlTable table;
    table.SetSessionName("Session");
    table.SetDatabaseName("Old20");
    table.SetTableName(TableName);
    // No password is set on the component, so for a protected table the session has to supply it.
    table.Open();
    table.Append();
    // Each value goes in as a string, numbers too (Color is "1"), and the field turns it into its
    // own type.
    for (const auto& [field, bytes] : Values) table.FieldByName(field).SetAsString(bytes.toStdString());
    table.Post();
    table.Close();
  }

  // The legacy form of a text; the test needs one without a zero byte.
  static QByteArray Legacy(const QByteArray& Plain) {
    const QByteArray coded = LegacyCoded(Plain);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value; the coded bytes
    // are returned even when the check fails.
    EXPECT_EQ(coded.indexOf('\0'), -1) << "pick another text: its legacy form holds a zero byte";
    return coded;
  }

 private:
  // An empty result means an unprotected table, as MakeTable derives Encrypted from it. With the
  // default settings safe gets "stare" and accounts gets nothing; with SafeOnly false both get
  // "stare".
  std::string TablePassword(const std::string& Name) const {
    if (Spec_.Password.isEmpty() || (Spec_.SafeOnly && Name != "safe")) return {};
    return ToCp1250String(Spec_.Password);
  }

  void MakeTable(const TSchemaTable& Schema) {
    TVlTable table;
    table.SetSessionName("Session");
    table.SetDatabaseName("Old20");
    table.SetTableName(Schema.Name);
    table.FieldDefs().Clear();
    for (const TSchemaColumn& column : Schema.Columns) {
      orvane::TEngineFieldValues values = FieldValuesOf(column);
      values.Name = MixedCase(column.Name);
      // The old column held 50 characters; the current layout has 100.
      if (Schema.Name == "contacts" && column.Name == "description") values.Size = 50;
      table.FieldDefs().Add(values);
    }
    if (Schema.Name == "mail_messages") table.FieldDefs().Add("Worm", orvane::TFieldType::ftInteger);
    table.IndexDefs().Clear();
    for (const TSchemaIndex& index : Schema.Indexes) {
      // The field lists need the same change of case as the columns they name; the index's own
      // name stays as the schema has it.
      table.IndexDefs().Add(index.Name, MixedCase(index.Fields), index.Options, MixedCase(index.DescFields),
                            index.Compression);
    }
    orvane::TTableCreateSettings settings;
    settings.LocaleID = 1045;
    settings.UserMajorVersion = 2;
    settings.Password = TablePassword(Schema.Name);
    settings.Encrypted = !settings.Password.empty();
    table.CreateTable(settings);
  }

  void WriteDescriptor() {
    // A record of fixed length: signature text at 0, coded password at 16, version at 27, owner at
    // 37, language at 79, byte sum at 91. The zero fill ends a text that is shorter than its slot.
    QByteArray bytes(95, '\0');
    auto put = [&bytes](int At, const QByteArray& Text) { bytes.replace(At, Text.size(), Text); };
    put(0, "Velmo Radevadiv");
    const QString kept = Spec_.DescriptorPassword ? Spec_.Password : QString();
    // Spaces fill the password to 10 bytes before coding, so "stare" takes bytes 16 to 25 and an
    // empty password still gives ten coded bytes. Longer text is not cut: of 12 bytes the last
    // would be overwritten by the version at 27.
    const QByteArray password = LegacyCoded(ToCp1250(kept).leftJustified(10, ' '));
    ASSERT_EQ(password.indexOf('\0'), -1);
    put(16, password);
    put(27, "2.0");
    put(37, ToCp1250(Spec_.Owner));
    const std::uint32_t language = 1045;
    bytes.replace(79, 4, reinterpret_cast<const char*>(&language), 4);
    std::uint32_t sum = 0;
    // Covers bytes 0 to 90, all that stands before the sum itself, so it must run after the last
    // field is placed. Without the cast a byte such as 0xEA could count as -22 instead of 234.
    for (int i = 0; i < 91; ++i) sum += static_cast<unsigned char>(bytes[i]);
    bytes.replace(91, 4, reinterpret_cast<const char*>(&sum), 4);
    // No separator is added, so the folder passed to the constructor must end with one.
    QFile file(Folder_ + QStringLiteral("velmo_db"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  void Fill() {
    // This row becomes account 1, which the messages and the mail_synchronize rows name. The
    // second account has no passwords at all.
    AppendRow("accounts", {{"Account_Name", "Praca"}, {"From_Address", "jan@praca.pl"},
                           {"Password_In", Legacy("tajne1")}, {"Password_Out", Legacy("wyslij")}});
    AppendRow("accounts", {{"Account_Name", "Dom"}, {"From_Address", "jan@dom.pl"}});
    // The ids follow from the order: the nameless root is 1, 'Foldery lokalne' is 2 under it, and
    // the five 'L' folders are 3 to 7 under 2. Messages go to folder 3, 'Skrzynka odbiorcza', so a
    // statement put in between would move them elsewhere.
    const char* folders[] = {
        "INSERT INTO mail_folders (Folder_Name) VALUES (NULL)",
        "INSERT INTO mail_folders (Folder_Name, Parent_Folder, Picture_Id) VALUES ('Foldery lokalne', 1, 0)",
        "INSERT INTO mail_folders (Folder_Type, Folder_Name, Parent_Folder, Picture_Id) VALUES ('L', 'Skrzynka "
        "odbiorcza', 2, 1)",
        "INSERT INTO mail_folders (Folder_Type, Folder_Name, Parent_Folder, Picture_Id) VALUES ('L', 'Wersje robocze', "
        "2, 2)",
        "INSERT INTO mail_folders (Folder_Type, Folder_Name, Parent_Folder, Picture_Id) VALUES ('L', 'Skrzynka "
        "nadawcza', 2, 3)",
        "INSERT INTO mail_folders (Folder_Type, Folder_Name, Parent_Folder, Picture_Id) VALUES ('L', 'Wysłane "
        "wiadomości', 2, 4)",
        "INSERT INTO mail_folders (Folder_Type, Folder_Name, Parent_Folder, Picture_Id) VALUES ('L', 'Kosz', 2, 5)",
    };
    for (const char* sql : folders) Exec(sql);
    for (int i = 1; i <= Spec_.Messages; ++i) {
      const std::string n = std::to_string(i);
      // Even messages carry the size suffix and odd ones do not: 2 gives "uid-2,S=1002" and 3
      // gives "uid-3". The mail_synchronize rows repeat just these two uids.
      const std::string uid = i % 2 == 0 ? "uid-" + n + ",S=" + std::to_string(1000 + i) : "uid-" + n;
      // Each third message has one plain address. The others have two, the first with a comma
      // inside its quoted name, so splitting at every comma would give three pieces.
      const std::string recipients = i % 3 == 0 ? "jan@dom.pl" : "\"Kowalska, Anna\" <anna@x.pl>, piotr@y.pl";
      Exec("INSERT INTO mail_messages (State, Folder_Id, Account_Id, Uid, Subject, Recipients, Body, Worm, \"Size\") "
           "VALUES ('R', 3, 1, '" + uid + "', 'Temat " + n + "', '" + recipients + "', 'Treść wiadomości " + n +
           " zażółć gęślą jaźń', " + n + ", " + std::to_string(100 * i) + ")");
      if (i % 4 == 0) {
        // Takes the loop number as the message id, which holds while the table starts empty and
        // this loop alone fills it.
        Exec("INSERT INTO message_parts (Mail_Msg_Id, Kind, File_Name) VALUES (" + n + ", 'A', 'plik" + n + ".txt')");
      }
    }
    Exec("INSERT INTO mail_synchronize (Account_Id, Uid, \"Read\") VALUES (1, 'uid-2,S=1002', TRUE)");
    Exec("INSERT INTO mail_synchronize (Account_Id, Uid, \"Read\") VALUES (1, 'uid-3', FALSE)");
    AppendRow("notes", {{"Note", "Zakupy"}, {"Color", "1"}});
    AppendRow("notes", {{"Note", "Pierwsza linia\r\nDruga linia"}, {"Color", "2"}});
    // One line of 120 characters, more than the 100 that the current layout gives a note's
    // subject.
    AppendRow("notes", {{"Note", QByteArray(120, 'x')}, {"Color", "3"}});
    // AppendRow takes bytes in the code page, unlike Exec, which converts its SQL; text with
    // Polish letters has to be converted here.
    AppendRow("tasks", {{"Priority", "2"}, {"Description", ToCp1250(QStringLiteral("Raport kwartalny\r\ndo piątku"))}});
    AppendRow("appointments", {{"Place", "Rynek"}, {"Description", "Obiad"}});
    AppendRow("safe", {{"Title", "Bank"}, {"Password", Legacy("pin1234")}});
    Exec("INSERT INTO address_book (First_Name, Last_Name, Display_Name, Search_Name) VALUES ('Anna', 'Kowalska', "
         "'Anna Kowalska', 'Kowalska, Anna')");
    // Address 1 is the address_book row inserted just before.
    Exec("INSERT INTO contacts (Address_Id, Kind, Number, Description) VALUES (1, 'P', '600100200', 'komórka')");
    Exec("INSERT INTO white_list (EMail) VALUES ('anna@x.pl')");
    Exec("INSERT INTO spam_body (Word, Spam, Ham) VALUES ('kredyt', 5, 0)");
  }

  QString Folder_;
  TIdentity20 Spec_;
  TVlDatabase Database_;
};

// Every table of an identity folder (the 32, the `worm_*` ones and the
// conversion's progress) with its layout, protection and rows in primary
// order, through the session "Session" (which must know the passwords).
inline std::map<std::string, std::vector<std::string>> DumpIdentity(const QString& Folder) {
  std::map<std::string, std::vector<std::string>> dump;
  TVlDatabase database;
  database.SetSessionName("Session");
  database.SetDatabaseName("Dump");
  database.SetDirectory(ToCp1250String(Folder));
  std::vector<std::string> names{"worm_attach", "worm_body", "worm_subject", "upgrade_progress"};
  for (const TSchemaTable& table : IdentityTables()) names.push_back(table.Name);
  for (const std::string& name : names) {
    TVlTable table;
    table.SetSessionName("Session");
    table.SetDatabaseName("Dump");
    table.SetTableName(name);
    // A table that is not there gets no entry, so it differs from an empty one, which still has
    // its version, field and index lines.
    if (!table.Exists()) continue;
    std::vector<std::string>& lines = dump[name];
    table.Open();
    lines.push_back("version " + std::to_string(table.GetUserMajorVersion()) + (table.GetEncrypted() ? " protected" : ""));
    table.Close();
    table.FieldDefs().Update();
    table.IndexDefs().Update();
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
      const auto& field = table.FieldDefs().GetItem(i);
      lines.push_back("field " + field.Name() + " " + std::to_string(static_cast<int>(field.DataType())) + " " +
                      std::to_string(field.Size()) + " " + std::to_string(field.Compression()));
    }
    for (int i = 0; i < table.IndexDefs().Count(); ++i) {
      const auto& index = table.IndexDefs().GetItem(i);
      lines.push_back("index " + index.Name() + " " + index.Fields() + " " + std::to_string(index.Options()) + " " +
                      std::to_string(index.Compression()));
    }
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row = "row";
      // NULL is spelled out so that it differs from an empty string, which leaves nothing after
      // the bar.
      for (orvane::TField* field : table.Fields()) row += " | " + (field->IsNull() ? std::string("<null>") : field->AsString());
      lines.push_back(row);
    }
    table.Close();
  }
  database.Close();
  return dump;
}

}  // namespace vl::testing
