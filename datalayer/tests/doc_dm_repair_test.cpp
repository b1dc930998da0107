// The repair of damaged identities.
#include <QDir>
#include <QFile>

#include <zlib.h>

#include "datalayer/index_check.h"
#include "datalayer/tests/doc_dm_fixture.h"
#include "datalayer/tests/file_helpers.h"
#include "dbengine/core/engine_error.h"

namespace vl::testing {
namespace {

// Tests the repair by damaging a seeded identity and reading it back afterwards. The damage is
// done through SQL, through table edits or directly in the files; before raw bytes of a table file
// are changed or digested, DocDB is closed so the engine isn't holding them. Counts taken before
// Repair are compared with those after it, which shows that undamaged rows survive as well as that
// bad ones go. Repair runs on Folder, the scratch folder itself, and reactivates the session so
// that Scalar, Text and NewTable can be used straight after it.
class RepairTest : public DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    Seed();
    Folder = QString::fromStdString(Scratch.Path()) + u'/';
    // The WriteFile below doesn't create folders, so Attachments has to exist before a test writes
    // into it.
    ASSERT_TRUE(QDir().mkpath(Folder + QStringLiteral("Attachments")));
  }
  void Repair(const QString& Password = {}) {
    Module->RepairDatabase(Folder, Password, true);
    Module->Session->SetActive(true);
  }
  // Hides the function of the same name in file_helpers.h inside this class. It takes a name
  // relative to Folder.
  void WriteFile(const QString& Name, const QByteArray& Bytes) const {
    QFile file(Folder + Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
  }
  static std::string Text(const std::string& SQL) {
    TVlQuery query;
    query.SetSessionName("Session");
    query.SetDatabaseName("DocDB");
    query.SetSQL(SQL);
    query.Open();
    // Only the first field of the first row is read. No row and an empty value both give "".
    std::string value = query.IsEmpty() ? std::string() : query.Fields()[0]->AsString();
    query.Close();
    return value;
  }
  QString Folder;
};

TEST_F(RepairTest, MissingTableComesFromTheTemplateAndTheRestStays) {
  const std::int64_t messages = Scalar("SELECT COUNT(*) FROM mail_messages");
  // The pattern takes every file of the table, whatever its extension, so nothing of it is left to
  // repair from.
  for (const QString& name : QDir(Folder).entryList({QStringLiteral("notes.*")}, QDir::Files)) {
    ASSERT_TRUE(QFile::remove(Folder + name));
  }
  Repair();
  EXPECT_TRUE(NewTable("notes")->Exists());
  // The template brings back the structure, not the rows.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM notes"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages"), messages);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM accounts"), 2);
}

TEST_F(RepairTest, TemplateTableInAProtectedIdentityGetsItsPassword) {
  ASSERT_TRUE(Module->RekeyDatabase(QStringLiteral("tajne"), false));
  for (const QString& name : QDir(Folder).entryList({QStringLiteral("notes.*")}, QDir::Files)) {
    ASSERT_TRUE(QFile::remove(Folder + name));
  }
  Repair(QStringLiteral("tajne"));
  // Without the password the restored table refuses to open.
  auto notes = NewTable("notes");
  // The refusal proves that the restored table is really protected; opening it with the password
  // alone would not show that.
  EXPECT_THROW(notes->Open(), orvane::EORVANEEngineError);
  Module->Session->AddPassword("tajne");
  notes->Open();
  EXPECT_EQ(notes->GetPassword(), "tajne");
  notes->Close();
}

TEST_F(RepairTest, OrphanContactsAndConnectionsGo) {
  Exec("INSERT INTO contacts (address_id, kind, contact_type_id, number) VALUES (99, 'P', 1, '1')");
  // Addresses 1 and 2 both exist, so this connection must survive. The next one has a single
  // missing end, 98, and that is enough for it to go.
  Exec("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (1, 2, 1)");
  Exec("INSERT INTO connections (address1_id, address2_id, connect_type_id) VALUES (1, 98, 1)");
  // The orphan is left out of the count, so after the repair the total must equal this number
  // exactly.
  const std::int64_t contacts = Scalar("SELECT COUNT(*) FROM contacts WHERE address_id <> 99");
  const std::int64_t connections = Scalar("SELECT COUNT(*) FROM connections WHERE address2_id = 2");
  Repair();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM contacts WHERE address_id = 99"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM contacts"), contacts);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM connections WHERE address2_id = 98"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM connections WHERE address2_id = 2"), connections);
}

TEST_F(RepairTest, MessagesOfALostFolderGoToTheTrashAndFixedFoldersReturn) {
  // Folder 8 holds message 3; its row goes, as do the fixed folders 4 and 7.
  Exec("DELETE FROM mail_folders WHERE folder_id IN (4, 7, 8)");
  Repair();
  EXPECT_EQ(Scalar("SELECT folder_id FROM mail_messages WHERE mail_msg_id = 3"), 7);
  // The lost folder's number is kept: message 3 goes from folder 8 to folder 7, with delete_folder
  // set to 8.
  EXPECT_EQ(Scalar("SELECT delete_folder FROM mail_messages WHERE mail_msg_id = 3"), 8);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages"), 4);
  EXPECT_EQ(Text("SELECT folder_name FROM mail_folders WHERE folder_id = 7"), "Kosz");
  EXPECT_EQ(Scalar("SELECT parent_folder FROM mail_folders WHERE folder_id = 4"), 2);
  EXPECT_EQ(Scalar("SELECT picture_id FROM mail_folders WHERE folder_id = 4"), 2);
}

TEST_F(RepairTest, AttachmentFilesAndBlobParts) {
  WriteFile(QStringLiteral("Attachments/1.dat"), "pdf");
  // Files are named after attachment_id. No row has 77, so this one goes, while notatka.txt
  // doesn't have the form of an attachment name and is left alone.
  WriteFile(QStringLiteral("Attachments/77.dat"), "nobody's");
  WriteFile(QStringLiteral("Attachments/notatka.txt"), "kept");
  // A part that still holds its content in the row.
  Exec("INSERT INTO message_parts (mail_msg_id, kind, file_name, file_size) VALUES (1, 'A', 'a.bin', 5)");
  const std::int64_t blobPart = Scalar("SELECT MAX(attachment_id) FROM message_parts");
  {
    auto parts = NewTable("message_parts");
    parts->Open();
    // The row just inserted has the highest attachment_id, so it is the last one in primary order.
    parts->Last();
    parts->Edit();
    parts->FieldByName("attachment").SetAsString("12345");
    parts->Post();
    parts->Close();
  }
  // A part whose message is gone, with its file.
  Exec("INSERT INTO message_parts (mail_msg_id, kind, file_name) VALUES (66, 'A', 'x')");
  const std::int64_t orphanPart = Scalar("SELECT MAX(attachment_id) FROM message_parts");
  WriteFile(QStringLiteral("Attachments/%1.dat").arg(orphanPart), "gone");

  Repair();
  EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("Attachments/1.dat")));
  EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("Attachments/77.dat")));
  EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("Attachments/notatka.txt")));
  EXPECT_FALSE(QFile::exists(Folder + QStringLiteral("Attachments/%1.dat").arg(orphanPart)));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM message_parts WHERE mail_msg_id = 66"), 0);
  QFile moved(Folder + QStringLiteral("Attachments/%1.dat").arg(blobPart));
  ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
  EXPECT_EQ(moved.readAll(), QByteArray("12345"));
  // Moving the content out also clears the field, so it isn't stored twice.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM message_parts WHERE attachment IS NOT NULL"), 0);
}

TEST_F(RepairTest, AfterAPartRowFailsNoAttachmentFileIsDeleted) {
  WriteFile(QStringLiteral("Attachments/77.dat"), "nobody's");
  // Adds a part whose content is still in its row and returns its attachment_id.
  const auto blobPart = [this](const QByteArray& Content) {
    Exec("INSERT INTO message_parts (mail_msg_id, kind, file_name) VALUES (1, 'A', 'a.bin')");
    auto parts = NewTable("message_parts");
    parts->Open();
    parts->Last();
    parts->Edit();
    parts->FieldByName("attachment").SetAsString(Content.toStdString());
    parts->Post();
    parts->Close();
    return Scalar("SELECT MAX(attachment_id) FROM message_parts");
  };
  // The failing part is added first and gets the lower id. The other one still being moved shows
  // that the repair goes on after a failure.
  const std::int64_t failing = blobPart("kept in the row");
  const std::int64_t moved = blobPart("moved out");
  // The failing row's file cannot be written: a folder stands in its place.
  ASSERT_TRUE(QDir().mkpath(Folder + QStringLiteral("Attachments/%1.dat").arg(failing)));

  Repair();
  // The same unclaimed file is deleted in the test above; here the one failed row is enough to
  // keep it.
  EXPECT_TRUE(QFile::exists(Folder + QStringLiteral("Attachments/77.dat")));
  // The content that could not be written to a file stays in its row, so nothing is lost.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM message_parts WHERE attachment IS NOT NULL"), 1);
  EXPECT_EQ(Scalar("SELECT attachment_id FROM message_parts WHERE attachment IS NOT NULL"), failing);
  QFile file(Folder + QStringLiteral("Attachments/%1.dat").arg(moved));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("moved out"));
}

TEST_F(RepairTest, AnUndecompressableBodyTakesOnlyItsMessage) {
  // A body of letters that compresses, whose compressed form the test finds
  // in the BLOB file and damages.
  const QByteArray body = SeededBytes(4000, 5, true);
  auto messages = NewTable("mail_messages");
  messages->Open();
  ASSERT_TRUE(messages->FindKey({orvane::TVariant(std::int32_t{2})}));
  messages->Edit();
  messages->FieldByName("body").SetAsString(body.toStdString());
  messages->Post();
  messages->Close();
  // The body must be on disk, and the file released, before the bytes are searched and changed.
  Module->DocDB->Close();
  // compressBound gives only an upper limit. compress2 then sets size to the real length, to which
  // the buffer is cut.
  uLongf size = compressBound(static_cast<uLong>(body.size()));
  QByteArray packed(static_cast<qsizetype>(size), '\0');
  // The search works only if this gives the same bytes as the engine stored, so the level, 6, has
  // to match the engine's. If it doesn't, the assertion on the position below stops the test.
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                      static_cast<uLong>(body.size()), 6),
            Z_OK);
  packed.truncate(static_cast<qsizetype>(size));
  QFile blobs(Folder + QStringLiteral("mail_messages.blb"));
  ASSERT_TRUE(blobs.open(QIODevice::ReadWrite));
  const QByteArray bytes = blobs.readAll();
  // The first 64 bytes are enough to find the place, and the rest of the body need not follow them
  // directly.
  const qsizetype at = bytes.indexOf(packed.left(64));
  ASSERT_GE(at, 0) << "the compressed body is not in the BLOB file";
  // Offsets 8 to 55 of the stream are overwritten. The two-byte zlib header stays intact, so the
  // stream still looks valid at its start and fails only while being decompressed.
  blobs.seek(at + 8);
  blobs.write(QByteArray(48, '\x5a'));
  blobs.close();
  Module->Session->SetActive(true);
  const std::int64_t before = Scalar("SELECT COUNT(*) FROM mail_messages");

  Repair();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages"), before - 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE mail_msg_id = 2"), 0);
  EXPECT_TRUE(Module->RepairLog().isEmpty());
}

TEST_F(RepairTest, IndexCheckWithoutFixChangesNoByte) {
  DropIndex("white_list", "EMailIndex");
  // Closed before each of the two digests, so that both describe files the engine has finished
  // with.
  Module->DocDB->Close();
  const auto before = TreeDigests(Folder);
  Module->Session->SetActive(true);
  auto table = NewTable("");
  table->SetExclusive(true);
  // False reports the missing index; with fixing turned off, nothing is rebuilt.
  EXPECT_FALSE(RestoreIndexes(*table, false));
  Module->DocDB->Close();
  EXPECT_EQ(TreeDigests(Folder), before);
}

TEST_F(RepairTest, RowsSharingAUniqueKeyAreMerged) {
  // With the unique indexes in place the duplicate rows below could not be inserted.
  DropIndex("white_list", "EMailIndex");
  DropIndex("spam_body", "WordIndex");
  DropIndex("annivers_types", "AnniversTypeIndex");
  // These two differ only in letter case, which the key ignores. The piotr row has no twin and
  // must stay.
  Exec("INSERT INTO white_list (email) VALUES ('Anna@x.pl')");
  Exec("INSERT INTO white_list (email) VALUES ('anna@X.pl')");
  Exec("INSERT INTO white_list (email) VALUES ('piotr@y.pl')");
  // The two spellings become one row with their counts added: spam 3 + 4 = 7 and ham 1 + 2 = 3.
  Exec("INSERT INTO spam_body (word, spam, ham) VALUES ('promocja', 3, 1)");
  Exec("INSERT INTO spam_body (word, spam, ham) VALUES ('Promocja', 4, 2)");
  Exec("INSERT INTO spam_body (word, spam, ham) VALUES ('faktura', 0, 5)");
  // Types 1 and 2 are the seed's; 3 repeats the first by name.
  Exec("INSERT INTO annivers_types (annivers_type, picture_id) VALUES ('urodziny', 23)");
  // Refers to the duplicate type, so removing that type without care would leave this row pointing
  // at nothing.
  Exec("INSERT INTO anniversaries (address_id, annivers_type_id) VALUES (1, 3)");
  const std::int64_t anniversaries = Scalar("SELECT COUNT(*) FROM anniversaries");
  const std::int64_t addresses = Scalar("SELECT COUNT(*) FROM white_list");
  const std::int64_t words = Scalar("SELECT COUNT(*) FROM spam_body");
  const std::int64_t types = Scalar("SELECT COUNT(*) FROM annivers_types");

  Repair();
  // The seed holds a third spelling of the same address.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM white_list"), addresses - 2);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM spam_body"), words - 1);
  // Either spelling is accepted, because the test doesn't fix which of the two rows survives.
  EXPECT_EQ(Scalar("SELECT spam FROM spam_body WHERE word = 'promocja' OR word = 'Promocja'"), 7);
  EXPECT_EQ(Scalar("SELECT ham FROM spam_body WHERE word = 'promocja' OR word = 'Promocja'"), 3);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM annivers_types"), types - 1);
  // The total is unchanged while no row refers to type 3 any more, so the anniversary was moved to
  // the kept type and not deleted.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM anniversaries"), anniversaries);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM anniversaries WHERE annivers_type_id = 3"), 0);
  EXPECT_TRUE(Module->RepairLog().isEmpty());
  auto whiteList = NewTable("white_list");
  whiteList->IndexDefs().Update();
  // The unique index can be rebuilt only once the duplicates are merged, so its return confirms
  // that order.
  EXPECT_GE(whiteList->IndexDefs().IndexOf("EMailIndex"), 0);
}

}  // namespace
}  // namespace vl::testing
