// New messages from stored mail, through the data module with the program's
// stored message and a recording editor: reply, reply-all, forward and
// re-edit (recipients, subject, composer options, UTF-8 originals,
// signature, threading); hostile part names copied into the editor's
// folder; the read receipt stored in the outbox, its text exactly, also for
// a subject with CR LF and a sender name with a quote; the List-Unsubscribe
// address as a table; recipients added to the contacts; messages saved as
// files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "datalayer/engine_text.h"
#include "datalayer/tests/doc_dm_fixture.h"
#include "mail/engine/address_list.h"
#include "mail/engine/id_db_message.h"

namespace vl {
namespace {

using orvane::TVariant;

// Drives the data module against a test database and compares what reaches a fake editor and a
// fake viewer with what lands in tables and folders. SetUp inserts one received message and makes
// it current. A test may change that row, and then calls GoTo so that the module reads the new
// values before one of its methods runs. Results are read from the fakes, from the composer state
// in Module->MsgBody() and from the host's log, Host.Entries. This helper renders a list as one
// string, with the name left out when empty.
std::string Addresses(const QList<TMailAddress>& List) {
  std::string text;
  for (const TMailAddress& item : List) {
    text += (text.empty() ? "" : ", ") + (item.Name.isEmpty() ? std::string() : item.Name.toStdString() + " ") + "<" +
            item.Address.toStdString() + ">";
  }
  return text;
}

// Records what the module hands the editor.
class RecordingEditor : public TMsgEditorHook {
 public:
  // Each call returns the same object, so a test can later ask it for TempFolder() and look at the
  // files copied there.
  TStoredMessage& Message() override { return Message_; }
  void SetRequestReceipt(bool) override {}
  void SetSubject(const QString& Text) override { Subject = Text; }
  // Appends, so addresses handed over in several calls, or twice, all show up in the comparison.
  void AddToRecipients(const QList<TMailAddress>& List) override { To += List; }
  void AddCCRecipients(const QList<TMailAddress>& List) override { Cc += List; }
  void AddBCCRecipients(const QList<TMailAddress>& List) override { Bcc += List; }
  void AddAttachment(std::int32_t, const QByteArray&, const QString& FileName) override { Files.append(FileName); }
  void AddRelatedPart(std::int32_t, const QByteArray&, const QByteArray& ContentId, const QString& FileName) override {
    // The forward test cuts this at the first = to get the file name back.
    Related.append(QString::fromLatin1(ContentId) + "=" + FileName);
  }
  void SetReplyHeaders(const QByteArray& InReplyTo, const QByteArray& References, const QByteArray& MsgId) override {
    // Both threading hooks write the same string. The leading word tells which of them ran, and a
    // later call replaces an earlier one.
    Threading = "reply " + InReplyTo.toStdString() + " | " + References.toStdString() + " | " + MsgId.toStdString();
  }
  void SetThreadHeaders(const QByteArray& InReplyTo, const QByteArray& References) override {
    Threading = "thread " + InReplyTo.toStdString() + " | " + References.toStdString();
  }
  void SetContent(const QByteArray& FromAddress, const QList<QByteArray>& Lines, const QByteArray& CharSet,
                  bool IsHTML) override {
    // An empty sender address leaves a leading space, as the new message test expects.
    Content = FromAddress.toStdString() + " " + CharSet.toStdString() + (IsHTML ? " html" : " plain");
    Body = Lines;
  }
  void Show() override { Shown = true; }

  QString Subject;
  QList<TMailAddress> To, Cc, Bcc;
  QStringList Files, Related;
  std::string Threading, Content;
  QList<QByteArray> Body;
  // Nothing here sets it back, so a test that calls the module twice clears it in between.
  bool Shown = false;

 private:
  TIdDBMessage Message_;
};

// Records what the module does with a viewer.
class RecordingViewer : public TMsgViewerHook {
 public:
  TStoredMessage& Message() override { return Message_; }
  // Logs only that the call came and in which order; the datasets aren't looked at.
  void BindStoredMessage(orvane::TDataSet&, orvane::TDataSet&, orvane::TDataSet&) override { Calls.push_back("bind"); }
  void OpenStoredMessage() override { Calls.push_back("open"); }
  void ShowLoadedMessage() override { Calls.push_back("show"); }
  // Must not delete anything: the viewer is a plain member of the fixture, and tests read Calls
  // after the release.
  void Release() override { Calls.push_back("release"); }
  std::vector<std::string> Calls;

 private:
  TIdDBMessage Message_;
};

// Holds the fakes and the key of the message under test. The editor is attached for all tests, the
// viewer just in the test that opens a message file.
class NewMessagesTest : public testing::DocDMTest {
 protected:
  void SetUp() override {
    DocDMTest::SetUp();
    // The module again, with the program's stored message.
    Module.reset();
    TDocDMServices services;
    services.Host = &Host;
    // The factory has to be in place before the services are moved into the module's constructor.
    services.NewStoredMessage = [] { return std::make_unique<TIdDBMessage>(); };
    Module = std::make_unique<TDocDM>(std::move(services));
    // A fixed clock lets the receipt test compare the display time in the text exactly.
    Module->Now = [] { return testing::FixedNow(); };
    Module->SetIdentityFolder(QStringLiteral("Test"), QString::fromStdString(Scratch.Path()));
    Seed();
    Exec("INSERT INTO mail_messages (state, folder_id, account_id, \"read\", priority, \"from\", recipients, cc_list, "
         "reply_to, subject, sent_date, char_set, body_format, body, headers, message_id, \"references\", "
         "receipt_recipient) VALUES ('R', 3, 1, TRUE, 'H', 'Piotr <piotr@y.pl>', 'Jan <JAN@Praca.pl>, Ala <ala@x.pl>', "
         "'jan@dom.pl, Ola <ola@x.pl>', '', 'Temat', '2024-03-14 08:00:00', 'iso-8859-2', 'P', '', '', '<m5@y.pl>', '<root@y.pl>', 'Piotr <piotr@y.pl>')");
    // Relies on keys that grow, so that the row just inserted has the highest one.
    Message = static_cast<int>(Scalar("SELECT MAX(mail_msg_id) FROM mail_messages"));
    // These are windows-1250 bytes although char_set names iso-8859-2. The reply test expects the
    // same bytes in the composer.
    SetColumn("body", ToCp1250(QStringLiteral("Treść\r\nlinia")));
    // Headers are stored as Name=value lines, the form ParseListUnsubscribe is given too.
    SetColumn("headers", "Subject=Temat\r\nIn-Reply-To=<parent@y.pl>\r\n"
                         "List-Unsubscribe=<mailto:l@y.pl>, <https://y.pl/u>");
    // AddPart writes its files here and fails if the folder is missing.
    QDir().mkpath(Module->AttachmentsFolder());
    Host.Editor = &Editor;
    // A failed ASSERT returns from SetUp, so GoTo doesn't run on a section that didn't open.
    ASSERT_TRUE(Module->Doc->Open());
    ASSERT_TRUE(Module->MailSection->Open());
    GoTo(Message);
  }

  // Writes the stored bytes of a column of the message.
  void SetColumn(const char* Column, const QByteArray& Bytes) {
    // Writing through a table rather than SQL text lets CR LF, quotes and UTF-8 bytes reach the
    // column as they are. The module's own dataset needs a GoTo afterwards.
    TVlTable table;
    table.SetSessionName("Session");
    table.SetDatabaseName("DocDB");
    table.SetTableName("mail_messages");
    table.Open();
    ASSERT_TRUE(table.Locate("mail_msg_id", TVariant(Message), 0));
    table.Edit();
    table.FieldByName(Column).SetAsString(Bytes.toStdString());
    table.Post();
    table.FlushBuffers();
  }
  // Refresh comes first so that rows changed behind the dataset are read again. Methods that take
  // no key, such as ReplyToMessage, work on the row this leaves current.
  void GoTo(int Id) {
    Module->MailMessages->Refresh();
    ASSERT_TRUE(Module->MailMessages->Locate("mail_msg_id", TVariant(Id), 0));
  }
  // Adds a part's row and the file with its content, named by the new attachment_id: key 12 gives
  // 12.dat. Name and content are pasted into the SQL between single quotes, so they must hold
  // none. The content id is cid plus the content, so content r gives cidr.
  void AddPart(int Id, const char* Kind, const std::string& Name, const std::string& Content) {
    Exec("INSERT INTO message_parts (mail_msg_id, kind, content_type, content_id, file_name) VALUES (" +
         std::to_string(Id) + ", '" + Kind + "', 'text/plain', 'cid" + Content + "', '" + Name + "')");
    QFile file(Module->AttachmentsFolder() + QString::number(Scalar("SELECT MAX(attachment_id) FROM message_parts")) +
               ".dat");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Content.c_str());
  }

  RecordingEditor Editor;
  RecordingViewer Viewer;
  int Message = 0;
};

TEST_F(NewMessagesTest, ReplyAllLeavesTheOwnAddressesOut) {
  Module->ReplyToMessage(true);
  // The first number follows the operation: 0 in the new message test, 1 for a reply, 2 for a
  // forward, 3 for a re-edit.
  EXPECT_EQ(Host.Entries("editor"), std::vector<std::string>{"editor 1 " + std::to_string(Message) + " 2"});
  EXPECT_EQ(Host.Entries("ask"), std::vector<std::string>{"ask Czy chcesz włączyć oryginalną wiadomość?"});
  // Jan is dropped despite the capitals, and the sender is added after the remaining recipient.
  EXPECT_EQ(Addresses(Editor.To), "Ala <ala@x.pl>, Piotr <piotr@y.pl>");
  EXPECT_EQ(Addresses(Editor.Cc), "Ola <ola@x.pl>");
  EXPECT_EQ(Editor.Subject, QStringLiteral("Re: Temat"));
  // The parent comes from the headers column, the other two ids from columns of their own.
  EXPECT_EQ(Editor.Threading, "reply <parent@y.pl> | <root@y.pl> | <m5@y.pl>");
  // Both flags belong to including the original; the next test answers No and gets neither.
  EXPECT_EQ(Module->MsgBody().Options, mboReplyHeader | mboQuote);
  EXPECT_EQ(Module->MsgBody().Body, (QList<QByteArray>{ToCp1250(QStringLiteral("Treść")), "linia"}));
  // A reply is sent from the own address, not from that of the original's sender.
  EXPECT_EQ(Editor.Content, "jan@praca.pl iso-8859-2 plain");
  EXPECT_TRUE(Editor.Shown);
}

TEST_F(NewMessagesTest, AReplyWithoutTheOriginalIsPlainText) {
  // An HTML original with a reply address shows two things: Lista is answered instead of Piotr,
  // and the reply still turns out plain when the original is left out.
  Exec("UPDATE mail_messages SET body_format='H', reply_to='Lista <lista@y.pl>' WHERE mail_msg_id=" +
       std::to_string(Message));
  GoTo(Message);
  Host.Answer = TPromptAnswer::No;
  Host.Settings().SignAllMsg = true;
  // With this off, SignAllMsg covers replies as well, so the signature is the one option left.
  Host.Settings().NotSignReFwd = false;
  Module->ReplyToMessage(false);
  EXPECT_EQ(Addresses(Editor.To), "Lista <lista@y.pl>");
  EXPECT_TRUE(Module->MsgBody().Body.isEmpty());
  EXPECT_EQ(Module->MsgBody().Options, mboSignature);
  EXPECT_EQ(Editor.Content, "jan@praca.pl iso-8859-2 plain");

  // Cancel differs from No: the editor must not be shown at all. Shown is cleared because the
  // reply above set it.
  Host.Answer = TPromptAnswer::Cancel;
  Editor.Shown = false;
  Module->ReplyToMessage(false);
  EXPECT_FALSE(Editor.Shown);
}

TEST_F(NewMessagesTest, AUtf8OriginalIsConvertedForTheComposer) {
  // The stored bytes of a UTF-8 message are UTF-8.
  SetColumn("char_set", "utf-8");
  SetColumn("subject", QStringLiteral("Zażółć").toUtf8());
  SetColumn("from", QStringLiteral("Łukasz <l@y.pl>").toUtf8());
  SetColumn("body", QStringLiteral("<p>x</p><span style=\"a\">ą</span>").toUtf8());
  GoTo(Message);
  Module->ReplyToMessage(false);
  EXPECT_EQ(Editor.Subject, QStringLiteral("Re: Zażółć"));
  EXPECT_EQ(Addresses(Editor.To), "Łukasz <l@y.pl>");
  // Two charsets are in play: the composer works on windows-1250 bytes, while the editor is told
  // utf-8, the charset of the original.
  EXPECT_EQ(Module->MsgBody().CharSet, "windows-1250");
  EXPECT_EQ(Module->MsgBody().Subject(), ToCp1250(QStringLiteral("Zażółć")));
  EXPECT_EQ(Module->MsgBody().From(), ToCp1250(QStringLiteral("Łukasz <l@y.pl>")));
  // The stored body is a single line. The composer must hold two, cut before the span, with a CR
  // at the start of the second.
  EXPECT_EQ(Module->MsgBody().Body,
            (QList<QByteArray>{"<p>x</p>", ToCp1250(QStringLiteral("\r<span style=\"a\">ą</span>"))}));
  EXPECT_EQ(Editor.Content, "jan@praca.pl utf-8 plain");
}

TEST_F(NewMessagesTest, ForwardCopiesHostilePartNamesIntoTheEditorsFolder) {
  // The subject already has a prefix in lower case and must not get another.
  Exec("UPDATE mail_messages SET subject='fw: Raport' WHERE mail_msg_id=" + std::to_string(Message));
  GoTo(Message);
  int n = 0;
  // The contents are the digits 0 to 6, so a copy that overwrote another would show as a missing
  // digit below.
  for (const char* name : {"../x", "/abs/x", "a/b", "..", "", "a.txt", "a.txt"}) AddPart(Message, "A", name, std::to_string(n++));
  // A related part with the same name checks that names are unique across both kinds of part.
  AddPart(Message, "R", "a.txt", "r");
  GoTo(Message);
  Module->ForwardMessage();
  EXPECT_EQ(Host.Entries("editor"), std::vector<std::string>{"editor 2 " + std::to_string(Message) + " 1"});
  EXPECT_EQ(Editor.Subject, QStringLiteral("fw: Raport"));
  EXPECT_EQ(Module->MsgBody().Options, mboReplyHeader);
  const QString folder = Editor.Message().TempFolder();
  // Hidden files are listed too, so a name that starts with a dot would still be counted.
  const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(files.size(), 8);
  QStringList listed = Editor.Files;
  for (const QString& related : std::as_const(Editor.Related)) listed.append(related.section(u'=', 1));
  EXPECT_EQ(listed.size(), 8);
  // removeDuplicates returns how many entries it took out, so 0 means that all eight names differ.
  EXPECT_EQ(listed.removeDuplicates(), 0);
  std::string contents;
  for (const QString& name : std::as_const(listed)) {
    EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
    // canonicalPath resolves parent steps and links, so a copy placed elsewhere would show its
    // real folder.
    EXPECT_EQ(QFileInfo(folder + name).canonicalPath(), QDir(folder).canonicalPath()) << name.toStdString();
    QFile file(folder + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    contents += file.readAll().toStdString();
  }
  // Also fixes the order: attachments as they were inserted, then the related part.
  EXPECT_EQ(contents, "0123456r");
  // Skips the five odd names, whose replacements are left open. Names that clash get a counter
  // before the extension, and it runs on into the related part: a.txt, a0.txt, a1.txt.
  EXPECT_EQ(Editor.Files.mid(5), (QStringList{"a.txt", "a0.txt"}));
  EXPECT_EQ(Editor.Related, QStringList{"cidr=a1.txt"});
}

TEST_F(NewMessagesTest, ReEditingADraftKeepsItsRecipientsAndThreading) {
  Exec("UPDATE mail_messages SET folder_id=4, bcc_list='Tajny <t@y.pl>' WHERE mail_msg_id=" + std::to_string(Message));
  GoTo(Message);
  Module->EditStoredMessage();
  EXPECT_EQ(Host.Entries("editor"), std::vector<std::string>{"editor 3 " + std::to_string(Message) + " 1"});
  // The own addresses stay in here, unlike in a reply to all.
  EXPECT_EQ(Addresses(Editor.To), "Jan <JAN@Praca.pl>, Ala <ala@x.pl>");
  EXPECT_EQ(Addresses(Editor.Cc), "<jan@dom.pl>, Ola <ola@x.pl>");
  EXPECT_EQ(Addresses(Editor.Bcc), "Tajny <t@y.pl>");
  // The stored ids pass through unchanged and no message id is handed over, since a draft is
  // continued, not answered.
  EXPECT_EQ(Editor.Threading, "thread <parent@y.pl> | <root@y.pl>");
  EXPECT_EQ(Editor.Subject, QStringLiteral("Temat"));
  // The sender is the one stored in the message, not the address of the account.
  EXPECT_EQ(Editor.Content, "piotr@y.pl iso-8859-2 plain");
}

TEST_F(NewMessagesTest, TheReadReceiptGoesToTheOutboxWithItsTextExactly) {
  Exec("UPDATE accounts SET from_name='Jan \"Szef\" Nowak' WHERE account_id=1");
  // Copied as it is, the CR LF would end the subject and start a Bcc header. The receipt must lose
  // just the line break and keep the rest as subject text.
  SetColumn("subject", "Temat\r\nBcc: ukryty@x.pl");
  GoTo(Message);
  Module->SendReadReceipt(Message, *Module->MailMessages);
  EXPECT_EQ(Host.Entries("send all").size(), 1U);
  // A NULL recipient marks the request as dealt with, after sending and after declining alike.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE receipt_recipient IS NULL AND mail_msg_id=" +
                   std::to_string(Message)),
            1);
  TVlQuery receipt;
  receipt.SetSessionName("Session");
  receipt.SetDatabaseName("DocDB");
  receipt.SetSQL("SELECT * FROM mail_messages WHERE folder_id=5 AND state='E'");
  receipt.Open();
  ASSERT_EQ(receipt.RecordCount(), 1);
  EXPECT_EQ(FromCp1250(receipt.FieldByName("subject").AsString()), QStringLiteral("Przeczytane: TematBcc: ukryty@x.pl"));
  // Parsing the column back checks that the quotes in the name were escaped so that the name
  // survives the round trip.
  QList<TMailAddress> from = ParseAddressList(FromCp1250(receipt.FieldByName("from").AsString()));
  ASSERT_EQ(from.size(), 1);
  EXPECT_EQ(from[0].Name, QStringLiteral("Jan \"Szef\" Nowak"));
  EXPECT_EQ(from[0].Address, QStringLiteral("jan@praca.pl"));
  EXPECT_EQ(Addresses(ParseAddressList(FromCp1250(receipt.FieldByName("recipients").AsString()))),
            "Piotr <piotr@y.pl>");
  QString body = FromCp1250(receipt.FieldByName("body").AsString());
  // Line ends are made uniform and outer blank space is trimmed, so the comparison covers the
  // wording and the inner breaks. The first time in the text is the message's sent_date, the
  // second the fixed clock.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(body.trimmed(),
            QStringLiteral("To jest potwierdzenie dla wiadomości wysłanej przez Ciebie do\n"
                           "\"Jan \\\"Szef\\\" Nowak\" <jan@praca.pl> o godz. 2024-03-14 08:00:00\n"
                           "To potwierdzenie mówi, że wiadomość została wyświetlona na komputerze\n"
                           "odbiorcy o godz. 2024-03-15 10:30:00"));
  EXPECT_EQ(Module->GetUnreadCount(5), Scalar("SELECT COUNT(*) FROM mail_messages WHERE folder_id=5 AND \"read\"=FALSE"));

  receipt.Close();

  // Sending has cleared the request, so it is set again before the refusal.
  Exec("UPDATE mail_messages SET receipt_recipient='x@y.pl' WHERE mail_msg_id=" + std::to_string(Message));
  GoTo(Message);
  Module->DeclineReadReceipt(Message, *Module->MailMessages);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE receipt_recipient IS NULL AND mail_msg_id=" +
                   std::to_string(Message)),
            1);
  // Still the one receipt from above: declining stores nothing in the outbox.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM mail_messages WHERE folder_id=5"), 1);
}

TEST_F(NewMessagesTest, ListUnsubscribeAddresses) {
  struct TCase {
    const char* Header;
    const char* Address;
    const char* Prompt;
  };
  // Where two entries are usable the last one is taken, and "?subject: " is rewritten to
  // "?subject=". An entry with another scheme, such as file or javascript, voids the whole list,
  // even beside a usable address and in either position. The prompt names the page just for web
  // addresses.
  const TCase cases[] = {
      {"<mailto:l@y.pl>, <https://y.pl/u>", "https://y.pl/u",
       "Czy chcesz wypisać się z listy mailingowej? Zostaniesz przekierowany do strony: https://y.pl/u"},
      {"<mailto:l@y.pl?subject: unsubscribe>", "mailto:l@y.pl?subject=unsubscribe",
       "Czy chcesz wypisać się z listy mailingowej?"},
      {"<mailto:a@y.pl>, <mailto:b@y.pl>", "mailto:b@y.pl", "Czy chcesz wypisać się z listy mailingowej?"},
      {"<http://y.pl/u?a=1>", "http://y.pl/u?a=1",
       "Czy chcesz wypisać się z listy mailingowej? Zostaniesz przekierowany do strony: http://y.pl/u?a=1"},
      {"<javascript:alert(1)>", "", ""},
      {"<mailto:l@y.pl>, <file:///etc/passwd>", "", ""},
      {"<JavaScript:x>, <https://y.pl>", "", ""},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Header);
    const QString headers = QStringLiteral("Subject=x\r\nList-Unsubscribe=") + QString::fromUtf8(c.Header);
    QString address, prompt;
    TDocDM::ParseListUnsubscribe(headers, address);
    TDocDM::UnsubscribePromptFromHeaders(headers, prompt);
    EXPECT_EQ(address, QString::fromUtf8(c.Address));
    EXPECT_EQ(prompt, QString::fromUtf8(c.Prompt));
  }
  QString address;
  // The same parsing reached through the current message, with the header set in SetUp.
  Module->GetListUnsubscribe(address);
  EXPECT_EQ(address, QStringLiteral("https://y.pl/u"));
}

TEST_F(NewMessagesTest, UnknownRecipientsBecomePersons) {
  Module->AddRecipientToContacts({QStringLiteral("Jan Kowalski"), QStringLiteral("jk@x.pl")});
  // No name is given, so the person can only be recognised from the part before the @. The address
  // must join the person added above, not make a second one.
  Module->AddRecipientToContacts({QString(), QStringLiteral("jan.kowalski@y.pl")});
  Module->AddRecipientToContacts({QStringLiteral("Ktoś"), QStringLiteral("ANNA@x.pl")});  // known: nothing
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM address_book WHERE first_name='Jan' AND last_name='Kowalski' AND "
                   "search_name='Kowalski, Jan' AND display_name='Jan Kowalski'"),
            1);
  const std::int64_t person = Scalar("SELECT address_id FROM address_book WHERE display_name='Jan Kowalski'");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM contacts WHERE kind='P' AND contact_type_id=3 AND address_id=" +
                   std::to_string(person)),
            2);
  // The first address stays the default when the second is added.
  EXPECT_EQ(Scalar("SELECT default_e_mail_id FROM address_book WHERE address_id=" + std::to_string(person)),
            Scalar("SELECT contact_id FROM contacts WHERE number='jk@x.pl'"));
  // Counts the whole table, so a person made for the known address would show under whatever name.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM address_book"), 3);
}

TEST_F(NewMessagesTest, FilesToMailGetSafeNames) {
  const QString folder = QString::fromStdString(Scratch.Path()) + "/files/";
  QDir().mkpath(folder + "one");
  QDir().mkpath(folder + "two");
  for (const char* name : {"one/a.txt", "two/a.txt"}) {
    QFile file(folder + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each file holds its own relative path, which tells the copies apart after renaming.
    file.write(name);
  }
  Module->MailFiles({folder + "one/a.txt", folder + "two/a.txt"});
  // The subject keeps the original names, while the attachments get distinct ones.
  EXPECT_EQ(Editor.Subject, QStringLiteral("a.txt; a.txt"));
  EXPECT_EQ(Editor.Files, (QStringList{"a.txt", "a0.txt"}));
  QFile second(Editor.Message().TempFolder() + "a0.txt");
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  EXPECT_EQ(second.readAll(), "two/a.txt");
}

TEST_F(NewMessagesTest, MessagesOfOneSubjectAreSavedToOneFile) {
  Module->CheckedKeys(ckMessages).Add(Message);
  Module->CheckedKeys(ckMessages).Add(1);
  Exec("UPDATE mail_messages SET subject='Temat', body='drugi' WHERE mail_msg_id=1");
  const QString folder = QString::fromStdString(Scratch.Path()) + "/eml";
  QDir().mkpath(folder);
  QStringList names;
  Module->SaveSelectedMessagesAsFiles(folder, names);
  // Equal subjects give equal paths, so the later write replaces the earlier and the body of
  // message 1 remains.
  EXPECT_EQ(names, (QStringList{folder + "/Temat.eml", folder + "/Temat.eml"}));
  QFile file(folder + "/Temat.eml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "drugi");
}

TEST_F(NewMessagesTest, AMessageFileOpensWithItsPartsInsideTheViewersFolder) {
  Host.Viewer = &Viewer;
  const QString name = QString::fromStdString(Scratch.Path()) + "/list.eml";
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray text;
  text += "From: Piotr <piotr@y.pl>\r\nTo: jan@praca.pl\r\nSubject: Pliki\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntekst\r\n";
  for (const char* part : {"../../evil.txt", "a.txt", "a.txt"}) {
    text += QByteArray("--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"") + part +
            "\"\r\n\r\n" + part + "\r\n";
  }
  text += "--b--\r\n";
  file.write(text);
  // Closing writes out the buffered text before the module opens the file.
  file.close();
  Module->OpenMessageFile(name);
  // No bind or open: a message read from a file is shown without going through the stored
  // datasets.
  EXPECT_EQ(Viewer.Calls, std::vector<std::string>{"show"});
  const QString folder = Viewer.Message().TempFolder();
  const QStringList saved = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  // The three attachments each keep a file of their own, and the text part adds none.
  EXPECT_EQ(saved.size(), 3) << saved.join(u' ').toStdString();
  EXPECT_FALSE(QFileInfo::exists(QDir(folder).absoluteFilePath("../../evil.txt")));

  Viewer.Calls.clear();
  // A file that can't be opened releases the viewer instead of showing it, and the host logs one
  // message.
  Module->OpenMessageFile(name + ".missing");
  EXPECT_EQ(Viewer.Calls, std::vector<std::string>{"release"});
  EXPECT_EQ(Host.Entries("message W trakcie").size(), 1U);
}

TEST_F(NewMessagesTest, ANewMessageStartsFromAnEmptyComposer) {
  Host.Settings().SignAllMsg = true;
  Exec("UPDATE signatures SET default_signature=TRUE, text='Pozdrawiam'");
  Module->ReplyToMessage(false);  // leaves the composer full
  Module->NewMessage();
  // The reply logged an entry too, so the last one is compared.
  EXPECT_EQ(Host.Entries("editor").back(), "editor 0 0 2");
  EXPECT_EQ(Module->MsgBody().CharSet, "windows-1250");
  EXPECT_TRUE(Module->MsgBody().Body.isEmpty());
  // Equality, not a bit test, so a quote flag left over from the reply would fail.
  EXPECT_EQ(Module->MsgBody().Options, mboSignature);
  EXPECT_EQ(Module->MsgBody().Signature, QList<QByteArray>{"Pozdrawiam"});
  EXPECT_EQ(Editor.Content, " iso-8859-2 html");
  Host.Editor = nullptr;
  Module->NewMessage();  // no editor: nothing happens
}

}  // namespace
}  // namespace vl
