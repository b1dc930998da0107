// The database-backed message through its whole road: MIME text parsed,
// PrepareContent, SaveToDB, LoadFromDB, as one table of messages (the
// unknown type, alternative and mixed bodies, repeated and missing names,
// text/calendar, a Latin-2 and a UTF-8 message), then the rewrite of a
// draft and the part that can't be loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/vl_types.h"
#include "mail/engine/id_db_message.h"
#include "mail/engine/tests/mail_identity_fixture.h"

namespace vl {
namespace {

// Works on its own copy, so a caller's literal keeps its bare \n. It must run once on a text: a
// second pass would turn \r\n into \r\r\n.
QByteArray Crlf(QByteArray Text) { return Text.replace("\n", "\r\n"); }
QString U(const char* Text) { return QString::fromUtf8(Text); }

// An absent file answers a marker instead of an empty array, so a lost part can't pass for an
// empty one in a comparison.
QByteArray ReadFile(const QString& Name) {
  QFile file(Name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A row of the parts table together with the bytes of its file: Content is read from
// AttachmentsFolder, the other fields from columns.
struct TPartRow {
  QByteArray Kind;
  QString FileName;
  QByteArray ContentId;
  QByteArray Content;
};

// Store and Load share the Messages cursor of the fixture: saving leaves it on the written row,
// and loading reads the row it stands on.
class IdDBMessageTest : public testing::MailStoreTest {
 protected:

  // Parses, prepares and saves the text; answers the row's key.
  int Store(const QByteArray& Text) {
    auto message = NewMessage();
    message->LoadFromText(Text);
    message->PrepareContent();
    message->SaveToDB();
    // Relies on SaveToDB leaving Messages on the row it has just written; moving the cursor before
    // this read would answer another message's key.
    return Messages->FieldByName("mail_msg_id").AsInteger();
  }

  std::unique_ptr<TIdDBMessage> Load(int Id) {
    // LoadFromDB takes no key, so the cursor has to be placed first. This is an EXPECT because
    // ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(Id), 0));
    auto message = NewMessage();
    message->LoadFromDB();
    return message;
  }

  // Walks the whole table and filters by message, because the cases of one test share a database
  // and earlier parts are still there. It leaves the Parts cursor at the end, so callers that read
  // Parts afterwards call First again.
  std::vector<TPartRow> PartRows(int Id) {
    std::vector<TPartRow> rows;
    for (Parts->First(); !Parts->Eof(); Parts->Next()) {
      if (Parts->FieldByName("mail_msg_id").AsInteger() != Id) continue;
      const int part = Parts->FieldByName("attachment_id").AsInteger();
      // The file on disk is named by the row's key, not by file_name: attachment_id 5 is read from
      // 5.dat. Two messages can therefore both hold an a.txt.
      rows.push_back({Column(*Parts, "kind"), QString::fromUtf8(Column(*Parts, "file_name")), Column(*Parts, "content_id"),
                      ReadFile(AttachmentsFolder + QString::number(part) + QStringLiteral(".dat"))});
    }
    return rows;
  }
};

// Ends without the blank line that closes the headers, so that each case can still add its
// Content-Type.
const QByteArray kHead = "From: Jan <jan@x.pl>\nTo: Ola <ola@y.pl>\nSubject: Test\nMIME-Version: 1.0\n";
const QByteArray kHtml = "<HTML><BODY>Hello <B>HTML</B></BODY></HTML>";

// Each part brings its own headers, blank line and body. The newline added after it belongs to the
// next delimiter by the MIME rules, not to the part. Crlf runs over the whole text, so binary
// content has to be given as base64.
QByteArray Multipart(const QByteArray& Type, const QList<QByteArray>& Parts) {
  QByteArray text = kHead + "Content-Type: " + Type + "; boundary=\"BB\"\n\npreamble\n";
  for (const QByteArray& part : Parts) text += "--BB\n" + part + "\n";
  return Crlf(text + "--BB--\n");
}

const QByteArray kPlainPart = "Content-Type: text/plain; charset=us-ascii\n\nDopisek";
const QByteArray kHtmlPart = "Content-Type: text/html; charset=us-ascii\n\n" + kHtml;

// One message and what the database should hold after it. Rows and RowContents are matched by
// index, so a case needs a content for each row, in the order of the parts table.
struct TRoadCase {
  const char* Name;
  QByteArray Text;
  bool Recognized;
  QByteArray Format;
  QStringList BodyInOrder;  // pieces of the stored body, in this order
  QStringList BodyLacks;
  std::vector<std::pair<QByteArray, QString>> Rows;  // kind, file name
  QList<QByteArray> RowContents;
};

// The body cases fix the stored format: B for an alternative, where the HTML is kept and the plain
// text dropped, H once a mixed message has an HTML part, P when there is only plain text. In the
// related case the picture whose whole Content-ID is used by the page gets kind R; the one with
// the id img1 only shares its beginning with img1@x and stays an attachment, A.
std::vector<TRoadCase> RoadCases() {
  // Names must come out unique and never empty. A second a.txt becomes a0.txt. A nameless part is
  // called by its index, with the text part counted as 0, so the next two are 1.msg and 2.att. The
  // message of unknown type is itself part 0, hence 0.att.
  return {
      // Also kept as a file, so that it can be opened.
      {"unknown type", Crlf(kHead + "Content-Type: x-unknown/thing\n\nraw \xff bytes\n"), false, "P", {}, {},
       {{"A", U("0.att")}}, {"raw \xff bytes\r\n"}},
      {"alternative", Multipart("multipart/alternative", {kPlainPart, kHtmlPart}), true, "B",
       {U("Hello <B>HTML</B>")}, {U("Dopisek")}, {}, {}},
      {"mixed, HTML first", Multipart("multipart/mixed", {kHtmlPart, kPlainPart}), true, "H",
       {U("Hello"), U("Dopisek"), U("</BODY></HTML>")}, {}, {}, {}},
      {"mixed, plain first", Multipart("multipart/mixed", {kPlainPart, kHtmlPart}), true, "H",
       {U("Dopisek"), U("Hello <B>HTML</B>")}, {}, {}, {}},
      {"a.txt twice",
       Multipart("multipart/mixed",
                 {kPlainPart, "Content-Type: text/plain; name=a.txt\nContent-Disposition: attachment; filename=a.txt\n\nfirst",
                  "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n"
                  "Content-Transfer-Encoding: base64\n\nc2Vjb25k"}),
       true, "P", {U("Dopisek")}, {}, {{"A", U("a.txt")}, {"A", U("a0.txt")}}, {"first", "second"}},
      {"nameless message and octets",
       Multipart("multipart/mixed",
                 {kPlainPart, "Content-Type: message/rfc822\n\nSubject: inner\n\ninner body",
                  "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC"}),
       true, "P", {U("Dopisek")}, {}, {{"A", U("1.msg")}, {"A", U("2.att")}}, {"Subject: inner\r\n\r\ninner body", QByteArray("\0\1\2", 3)}},
      {"text/calendar",
       Multipart("multipart/mixed", {kPlainPart, "Content-Type: text/calendar; charset=utf-8\n\nBEGIN:VCALENDAR\nEND:VCALENDAR"}),
       true, "P", {U("Dopisek")}, {U("VCALENDAR")}, {{"A", U("calendar0.ics")}}, {"BEGIN:VCALENDAR\r\nEND:VCALENDAR"}},
      {"related image",
       Multipart("multipart/related",
                 {"Content-Type: text/html; charset=us-ascii\n\n<HTML><BODY><IMG src=\"cid:img1@x\"></BODY></HTML>",
                  "Content-Type: image/png\nContent-ID: <img1@x>\nContent-Transfer-Encoding: base64\n\niVBORw==",
                  "Content-Type: image/png; name=\"other.png\"\nContent-ID: <img1>\nContent-Transfer-Encoding: base64\n\niVBORw=="}),
       true, "H", {U("cid:img1@x")}, {}, {{"R", U("img1@x")}, {"A", U("other.png")}}, {"\x89PNG", "\x89PNG"}},
  };
}

// The cases run one after another in the same database without cleaning up, so every check goes
// through the id answered by Store and none may count the rows of a whole table.
TEST_F(IdDBMessageTest, TheRoadThroughTheDatabase) {
  for (const TRoadCase& road : RoadCases()) {
    SCOPED_TRACE(road.Name);
    const int id = Store(road.Text);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(id), 0));
    EXPECT_EQ(Messages->FieldByName("recognized").AsBoolean(), road.Recognized);
    EXPECT_EQ(Column(*Messages, "body_format"), road.Format);
    const QString body = QString::fromUtf8(Column(*Messages, "body"));
    if (!road.Recognized) {
      // Compared as bytes: the text holds \xff, which is not valid UTF-8 and would not survive the
      // decoding done for body above.
      EXPECT_EQ(Column(*Messages, "body"), road.Text);
    }
    // The search for each piece starts where the last one ended, which checks the order too. For
    // "mixed, HTML first" it shows that Dopisek was put after Hello but before </BODY></HTML>. A
    // missing piece gives -1, fails the check and leaves the position alone.
    qsizetype at = 0;
    for (const QString& piece : road.BodyInOrder) {
      const qsizetype found = body.indexOf(piece, at);
      EXPECT_GE(found, at) << piece.toStdString() << " in " << body.toStdString();
      if (found >= 0) at = found + piece.size();
    }
    for (const QString& piece : road.BodyLacks) EXPECT_FALSE(body.contains(piece)) << piece.toStdString();
    const std::vector<TPartRow> rows = PartRows(id);
    // Has to be an ASSERT, as the loop below indexes road.Rows with the positions of rows.
    ASSERT_EQ(rows.size(), road.Rows.size());
    bool attachments = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Kind, road.Rows[i].first);
      EXPECT_EQ(rows[i].FileName, road.Rows[i].second);
      // Only the beginning is compared, so bytes after the expected content, such as a line end,
      // are let through.
      EXPECT_TRUE(rows[i].Content.startsWith(road.RowContents[static_cast<qsizetype>(i)])) << rows[i].Content.toStdString();
      attachments = attachments || rows[i].Kind == "A";
    }
    // The message's flag has to agree with its part rows: true if at least one is of kind A, false
    // for the bodies stored without rows.
    EXPECT_EQ(Messages->FieldByName("attachments").AsBoolean(), attachments);

    // Back from the database: the same parts, under their names, in TempFolder.
    auto loaded = Load(id);
    // Subject and From come from kHead, which all the cases share, so the same values are right
    // for the unrecognized message as well.
    EXPECT_EQ(loaded->Message().Subject, U("Test"));
    EXPECT_EQ(loaded->Message().From, U("Jan <jan@x.pl>"));
    QStringList names;
    for (const TMimePart& part : loaded->Message().Parts) {
      if (part.Kind != TStoredPartKind::Attachment) continue;
      names.append(part.FileName);
      // absolutePath gives no closing slash while TempFolder ends with one.
      EXPECT_EQ(QFileInfo(part.StoredFile).absolutePath() + u'/', loaded->TempFolder());
    }
    QStringList expected;
    for (const auto& row : road.Rows) expected.append(row.second);
    // Sorted on both sides because only the set of names matters here; the order of the rows was
    // checked above. The R row counts too: the related picture is expected back as an attachment
    // named img1@x.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Ties the two copies together: the file stored under the row's key must appear in
      // TempFolder under the part's name with the same bytes.
      EXPECT_EQ(ReadFile(loaded->TempFolder() + rows[i].FileName), rows[i].Content);
    }
    if (road.Format == "P" && road.Rows.empty()) {
      EXPECT_TRUE(loaded->Message().Parts.isEmpty());
      EXPECT_TRUE(loaded->Message().ContentType.endsWith(QStringLiteral("charset=\"%1\"").arg(QString::fromLatin1(loaded->CharSet()))));
    }
  }
}

TEST_F(IdDBMessageTest, PolishAndUnicodeTextsKeepEveryCharacter) {
  const QString polish = U("Zażółć gęślą jaźń");
  // No single-byte Polish code page holds all three characters, and the last one takes two UTF-16
  // units and four UTF-8 bytes, so cutting or recoding by units would show.
  const QString wide = U("€ и 😀");
  struct TCharsetCase {
    const char* Name;
    QByteArray Text;
    QString Subject;
    QString FromName;
    QString FileName;
    QByteArray CharSetColumn;
    // The bytes expected in the table, which need not be in the message's own charset. The Latin-2
    // subject is stored as Windows-1250: ś changes from B6 to 9C, ą from B1 to B9 and ź from BC to
    // 9F, while char_set still says iso-8859-2. The UTF-8 subject is stored unchanged.
    QByteArray SubjectColumn;
  };
  // Each message carries its text by three ways that are decoded separately: encoded words in the
  // headers, raw 8-bit bytes in the body and a percent-encoded filename* on the attachment.
  const TCharsetCase cases[] = {
      {"Latin-2",
       Crlf("From: =?iso-8859-2?Q?=A3ukasz_=AFak?= <l@x.pl>\nTo: b@y.pl\n"
            "Subject: =?iso-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1_ja=BC=F1?=\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=BB\n\n--BB\n"
            "Content-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: 8bit\n\n") +
           QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1") +
           Crlf("\n--BB\nContent-Type: text/plain\nContent-Disposition: attachment; filename*=iso-8859-2''%BF%F3%B3w.txt\n\nplik\n--BB--\n"),
       polish, U("Łukasz Żak"), U("żółw.txt"), "iso-8859-2", QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1")},
      {"UTF-8",
       Crlf("From: =?utf-8?B?" + wide.toUtf8().toBase64() + "?= <u@x.pl>\nTo: b@y.pl\nSubject: =?utf-8?B?" +
            wide.toUtf8().toBase64() + "?=\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=BB\n\n--BB\n"
            "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n") +
           wide.toUtf8() +
           Crlf("\n--BB\nContent-Type: text/plain\nContent-Disposition: attachment; filename*=utf-8''" +
                wide.toUtf8().toPercentEncoding() + ".txt\n\nplik\n--BB--\n"),
       wide, wide, wide + QStringLiteral(".txt"), "utf-8", wide.toUtf8()},
  };
  for (const TCharsetCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const int id = Store(test.Text);
    ASSERT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(id), 0));
    EXPECT_EQ(Column(*Messages, "char_set"), test.CharSetColumn);
    EXPECT_EQ(Column(*Messages, "subject"), test.SubjectColumn);
    const auto rows = PartRows(id);
    // Only the attachment gets a row; the text part is kept in the message's body column.
    ASSERT_EQ(rows.size(), 1u);
    auto loaded = Load(id);
    EXPECT_EQ(loaded->Message().Subject, test.Subject);
    EXPECT_TRUE(loaded->Message().From.startsWith(test.FromName)) << loaded->Message().From.toStdString();
    bool bodyFound = false;
    // The subject serves as the text to look for, since both messages repeat it as their body.
    for (const TMimePart& part : loaded->Message().Parts) bodyFound = bodyFound || part.Lines.join(QString()).contains(test.Subject);
    EXPECT_TRUE(bodyFound);
    // Guards the call of last below, which is undefined on an empty list. The body comes first and
    // the attachment last.
    ASSERT_TRUE(loaded->Message().Parts.size() >= 2);
    EXPECT_EQ(loaded->Message().Parts.last().FileName, test.FileName);
    EXPECT_EQ(ReadFile(loaded->TempFolder() + test.FileName), "plik");
    // Sent again, the texts come out whole.
    const QByteArray sent = loaded->MimeText();
    auto again = NewMessage();
    again->LoadFromText(sent);
    EXPECT_EQ(again->Message().Subject, test.Subject);
    // Only the beginning can match, because the address follows the name.
    EXPECT_TRUE(again->Message().From.startsWith(test.FromName));
  }
}

// Saves a draft, loads it, swaps its attachment and saves it under the same key. The row must be
// reused, while the old part's row and file must go.
TEST_F(IdDBMessageTest, RewritingADraftReplacesItsParts) {
  auto draft = NewMessage();
  const QString first = QString::fromStdString(Scratch.File("first.txt"));
  {
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old part");
  }
  draft->Message().Subject = QStringLiteral("Szkic");
  draft->Message().CharSet = "iso-8859-2";
  draft->Message().Body = {QStringLiteral("tekst")};
  draft->AddAttachment(first, QStringLiteral("first.txt"));
  draft->PrepareContent();
  draft->SaveToDB();
  const int id = Messages->FieldByName("mail_msg_id").AsInteger();
  const auto oldRows = PartRows(id);
  ASSERT_EQ(oldRows.size(), 1u);
  // PartRows has left the cursor past the end. The table holds a single part here, so the first
  // row is the draft's.
  Parts->First();
  const QString oldFile = AttachmentsFolder + QString::number(Parts->FieldByName("attachment_id").AsInteger()) + ".dat";
  ASSERT_TRUE(QFileInfo::exists(oldFile));
  // Both flags are set by hand so that the checks after the second save can tell that rewriting
  // clears them.
  Messages->Edit();
  Messages->FieldByName("read").SetAsBoolean(true);
  Messages->FieldByName("flagged").SetAsBoolean(true);
  Messages->Post();

  auto edited = Load(id);
  QFile second(edited->TempFolder() + QStringLiteral("second.txt"));
  ASSERT_TRUE(second.open(QIODevice::WriteOnly));
  second.write("new part");
  // Closed before it is attached, so that the bytes are on disk when the file is read by name.
  second.close();
  // Drops what was loaded, first.txt included, so that second.txt is the only attachment left to
  // save.
  edited->Message().Parts.clear();
  edited->AddAttachment(second.fileName(), QStringLiteral("second.txt"));
  // The edit type and the record id go together and must be set before SaveToDB: they direct it to
  // the existing row. The single row counted below shows that no second message was added.
  edited->SetMsgType(mmtEdit);
  edited->SetRecordId(id);
  edited->PrepareContent();
  edited->SaveToDB();

  EXPECT_EQ(Messages->RecordCount(), 1);
  ASSERT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(id), 0));
  EXPECT_FALSE(Messages->FieldByName("read").AsBoolean());
  EXPECT_FALSE(Messages->FieldByName("flagged").AsBoolean());
  const auto rows = PartRows(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].FileName, QStringLiteral("second.txt"));
  EXPECT_EQ(rows[0].Content, "new part");
  EXPECT_FALSE(QFileInfo::exists(oldFile));
  // The part's working copy in TempFolder stays for the editor.
  EXPECT_TRUE(QFileInfo::exists(second.fileName()));
}

TEST_F(IdDBMessageTest, APartThatCanNotBeLoadedIsReported) {
  const int id = Store(Multipart("multipart/mixed", {kPlainPart, "Content-Type: text/plain\nContent-Disposition: attachment; "
                                                                 "filename=a.txt\n\nfirst",
                                                     "Content-Type: text/plain\nContent-Disposition: attachment; "
                                                     "filename=b.txt\n\nsecond"}));
  // The first part row is that of a.txt. Only its file is removed; the row stays and still names
  // the part.
  Parts->First();
  ASSERT_TRUE(QFile::remove(AttachmentsFolder + QString::number(Parts->FieldByName("attachment_id").AsInteger()) + ".dat"));
  ASSERT_TRUE(Messages->Locate("mail_msg_id", orvane::TVariant(id), 0));
  // Load isn't used here: the exception would leave it before the message was returned, and the
  // state after the failure is what this test looks at.
  auto message = NewMessage();
  // The error comes only after the other parts have been loaded, so a caller who catches it still
  // has a usable message and the names of the lost parts.
  EXPECT_THROW(message->LoadFromDB(), EVelmoError);
  EXPECT_EQ(message->UnloadedParts, QStringList{QStringLiteral("a.txt")});
  // The rest of the message is there.
  ASSERT_FALSE(message->Message().Parts.isEmpty());
  EXPECT_EQ(message->Message().Parts.last().FileName, QStringLiteral("b.txt"));
  EXPECT_EQ(ReadFile(message->TempFolder() + "b.txt"), "second");
}

}  // namespace
}  // namespace vl
