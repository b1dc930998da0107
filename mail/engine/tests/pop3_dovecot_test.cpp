// The receiving worker against a real Dovecot: mixed messages arrive equal
// to the source (the bytes received, and what Python's email package reads
// from the source); keep-on-server, expiry and AllMessages as one table; TLS
// refusals (unknown CA, wrong host, expired certificate, STLS stripped by a
// proxy) with no login in Dovecot's log.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include "mail/engine/tests/dovecot_fixture.h"

namespace vl {
namespace {

// Python's reading of a message file: subject, the first text/plain body and
// the SHA-256 of each attachment, by file name.
const char* kOracle = R"PY(
import email, email.policy, hashlib, json, sys
out = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    body = msg.get_body(preferencelist=('plain',))
    text = body.get_content() if body is not None else ''
    atts = {}
    for part in msg.iter_attachments():
        atts[part.get_filename() or ''] = hashlib.sha256(part.get_payload(decode=True) or b'').hexdigest()
    out.append({'subject': str(msg['subject'] or ''), 'text': text, 'attachments': atts})
print(json.dumps(out))
)PY";

// One Python run reads the files in argument order, so entry i of the array belongs to Files[i].
// If Python fails to start, times out or prints no JSON, fromJson gives a null document and the
// result is an empty array, which the caller must check for.
QJsonArray Oracle(const QStringList& Files) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(kOracle)} + Files);
  python.waitForFinished(60000);
  return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// MIME base64 in lines of at most 76 characters. 70000 bytes become 93336 characters, so 1228 full
// lines and a last one of 8. The last line ends with a line feed too, which lets the caller put a
// closing boundary directly after the result.
QByteArray Base64Lines(const QByteArray& Data) {
  const QByteArray b64 = Data.toBase64();
  QByteArray lines;
  for (qsizetype i = 0; i < b64.size(); i += 76) lines += b64.mid(i, 76) + "\n";
  return lines;
}

// The same Seed gives the same bytes, so a failing attachment comparison can be repeated. The
// array starts uninitialized because the loop writes each byte.
QByteArray RandomBytes(qsizetype Size, quint32 Seed) {
  QRandomGenerator random(Seed);
  QByteArray bytes(Size, Qt::Uninitialized);
  for (char& c : bytes) c = static_cast<char>(random.generate() & 0xff);
  return bytes;
}

// The mixed set: Latin-2, UTF-8 with an emoji, an attachment, 5 MB, dot
// lines and a long line, one that no parser can read.
std::vector<QByteArray> MixedMessages() {
  // The order is part of the contract: the test pairs these with the stored messages by index and
  // treats the last one apart, so a new readable message must go before the garbage one.
  std::vector<QByteArray> messages;
  // The headers are Q-encoded, but the body carries raw Latin-2 bytes under 8bit, so header and
  // body decoding are tested separately. In Q encoding "_" stands for a space.
  messages.push_back(
      "From: =?iso-8859-2?Q?Pawe=B3?= <pawel@example.pl>\nTo: u1@example.org\n"
      "Subject: =?iso-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1_ja=BC=F1?=\nMessage-ID: <l2@example.pl>\n"
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-2\nContent-Transfer-Encoding: 8bit\n\n"
      "Za\xbf\xf3\xb3\xe6 g\xea\xb6l\xb1 ja\xbc\xf1.\nDruga linia.\n");
  // Both emoji lie outside the Basic Multilingual Plane, so each takes four bytes in UTF-8 and a
  // surrogate pair in a QString.
  messages.push_back(
      "From: Emoji <e@example.org>\nTo: u1@example.org\nSubject: =?utf-8?B?" +
      QByteArray("Pączek \xf0\x9f\x8d\xa9 i kawa").toBase64() +
      "?=\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
      "Smacznego \xf0\x9f\x98\x80 \xc5\xbc\xc3\xb3\xc5\x82w\n");
  // POP3 ends a message with a line holding a single dot, so the server doubles a dot that begins
  // a line: "." travels as ".." and ".x" as "..x". The receiver must take off exactly one. The
  // line of 20000 characters is far beyond the 998 that mail lines normally keep to.
  messages.push_back(
      "From: a@example.org\nTo: u1@example.org\nSubject: Dots\nMIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=us-ascii\n\nfirst\n.\n..\n.x\n...\n" +
      QByteArray(20000, 'L') + "\nlast\n");
  // The encoded data already ends with a line feed, so the closing boundary starts on a line of
  // its own as MIME needs.
  messages.push_back(
      "From: b@example.org\nTo: u1@example.org\nSubject: With attachment\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"XYZ\"\n\n--XYZ\nContent-Type: text/plain; charset=us-ascii\n\n"
      "See the file.\n--XYZ\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\nContent-Transfer-Encoding: base64\n\n" +
      Base64Lines(RandomBytes(70000, 7)) + "--XYZ--\n");
  // 3,800,000 bytes give 5,066,668 base64 characters plus 66,667 line feeds, about 5.1 MB on the
  // wire.
  messages.push_back(
      "From: c@example.org\nTo: u1@example.org\nSubject: Big\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"BIG\"\n\n--BIG\nContent-Type: text/plain; charset=us-ascii\n\n"
      "Five megabytes follow.\n--BIG\nContent-Type: application/octet-stream\n"
      "Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n" +
      Base64Lines(RandomBytes(3'800'000, 11)) + "--BIG--\n");
  // The bytes are not valid UTF-8 and no header is declared to explain them. The lone dot near the
  // end checks that dot handling does not depend on the message being readable.
  messages.push_back("\xff\xfe garbage: \x01\x02 no header at all\n\n\x80\x81\n.\n");
  return messages;
}

// The message as the server sends it: lines ended by CR LF.
QByteArray WithCrLf(const QByteArray& Text) {
  // Text that ends in a line feed splits into a last empty piece, which gets a CR LF of its own;
  // chop(2) takes that one off. "a\nb\n" becomes "a\r\nb\r\n", and text without a final line feed
  // stays without one.
  QByteArray out;
  for (const QByteArray& line : Text.split('\n')) out += line + "\r\n";
  out.chop(2);
  return out;
}

using testing::DovecotTest;

// The messages are delivered once and received twice, by a new account for each TLS mode. This
// works because AddAccount leaves messages on the server by default, so the second mode finds the
// full set again.
TEST_F(DovecotTest, MixedMessagesArriveAsSentOverBothTlsModes) {
  StartDovecot();
  const std::vector<QByteArray> sources = MixedMessages();
  QStringList files;
  for (const QByteArray& source : sources) files << Dovecot->Deliver(QStringLiteral("u1"), source);
  // Python must read the files before the first worker runs: Dovecot moves a message it has seen
  // from new/ to cur/, and the delivered paths would no longer open.
  const QJsonArray oracle = Oracle(files);
  // Stops on an empty answer from Python, which would otherwise show up as wrong subjects and
  // texts further down.
  ASSERT_EQ(oracle.size(), static_cast<qsizetype>(sources.size()));

  for (TTlsMode mode : {TTlsMode::StartTLS, TTlsMode::Implicit}) {
    SCOPED_TRACE(mode == TTlsMode::StartTLS ? "STLS" : "implicit TLS");
    const std::int32_t account = AddAccount(QStringLiteral("acc%1").arg(static_cast<int>(mode)), QStringLiteral("127.0.0.1"), 0, true);
    auto worker = NewWorker(account, Connection(mode));
    // A folder for each mode, so the count of copies below covers this run and not the one before.
    const QString debug = QString::fromStdString(Scratch.Folder()) + QStringLiteral("debug%1/").arg(static_cast<int>(mode));
    worker->DebugFolder = debug;
    Run(*worker);
    EXPECT_FALSE(worker->Failed) << Details(worker->TaskId).join('\n').toStdString();
    EXPECT_EQ(worker->Processed, static_cast<int>(sources.size()));
    EXPECT_EQ(StatusOf(worker->TaskId, "Action"), QStringLiteral("Wykonane"));

    // The bytes received are the source's, dot lines and all.
    const QStringList copies = QDir(debug).entryList(QDir::Files, QDir::Name);
    // The copies are sorted by name and compared by index, so their names must sort in the order
    // of delivery. A wrong count has to stop the test before the loop indexes into the list.
    ASSERT_EQ(copies.size(), static_cast<qsizetype>(sources.size()));
    for (std::size_t i = 0; i < sources.size(); ++i) {
      QFile copy(QDir(debug).filePath(copies.at(static_cast<qsizetype>(i))));
      ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
      EXPECT_EQ(copy.readAll(), WithCrLf(sources[i])) << "message " << i;
      // Masking with the group and other read bits and expecting nothing left means that the copy
      // of a mail is readable by neither.
      EXPECT_EQ(copy.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    const auto stored = StoredMessages("account_id=" + std::to_string(account));
    ASSERT_EQ(stored.size(), sources.size());
    // Stops before the last message, so with six sources it compares 0 to 4; the garbage one has
    // no sensible reading to compare with.
    for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
      SCOPED_TRACE(i);
      const QJsonObject expected = oracle.at(static_cast<qsizetype>(i)).toObject();
      EXPECT_EQ(stored[i]->Message().Subject, expected.value(QStringLiteral("subject")).toString());
      // Both sides are trimmed because Python keeps the final line feed of the body, while joined
      // lines have none at the end.
      const QString text = stored[i]->BodyText.join(QLatin1Char('\n')).trimmed();
      EXPECT_EQ(text, expected.value(QStringLiteral("text")).toString().trimmed());
      const QJsonObject attachments = expected.value(QStringLiteral("attachments")).toObject();
      auto parts = NewTable("message_parts");
      parts->SetFilter("mail_msg_id=" + std::to_string(stored[i]->RecordId()));
      parts->SetFiltered(true);
      parts->Open();
      int seen = 0;
      for (parts->First(); !parts->Eof(); parts->Next()) {
        const QString name = FromCp1250(parts->FieldByName("file_name").AsString());
        // The file on disk is named by attachment_id, and the sender's file name is found in the
        // row alone, so the two are tied together here.
        QFile file(AttachmentsFolder + QString::number(parts->FieldByName("attachment_id").AsInteger()) + QStringLiteral(".dat"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // A name that Python did not report gives an empty expected hash, so a wrongly decoded
        // file name fails here as well as wrong content.
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
                  attachments.value(name).toString().toLatin1());
        ++seen;
      }
      // The loop checks the parts that were stored; this count catches one that was not. For
      // messages without attachments both sides are 0.
      EXPECT_EQ(seen, attachments.size());
    }
    // The unreadable one is kept with its text.
    EXPECT_FALSE(stored.back()->Message().RawText.isEmpty() && stored.back()->BodyText.isEmpty());
    EXPECT_EQ(SyncUids(account).size(), sources.size());
    // Still on the server after the run, which the second TLS mode relies on.
    EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), static_cast<int>(sources.size()));
  }
}

// Keep on server, expiry and AllMessages: two runs over three messages.
struct TKeepCase {
  const char* Name;
  // Leave and Expire go into the account's leave_on_server and remove_expired; AllSecond sets
  // AllMessages on the second worker.
  bool Leave, Expire, AllSecond;
  // The downloads are counted as new rows in mail_messages for each run, and the Left values as
  // messages still on the server after it.
  int FirstDownloads, LeftAfterFirst, SecondDownloads, LeftAfterSecond, SyncRowsAfterSecond;
};

TEST_F(DovecotTest, KeepOnServerExpiryAndAllMessages) {
  // Expiry acts on the second run: in "expired after 0 days" the first run stores 3 and leaves 3,
  // then the second stores none and deletes the 3 it already knows. In "kept, all listed again"
  // AllMessages lists known messages, yet none is stored twice.
  const TKeepCase cases[] = {
      {"kept", true, false, false, 3, 3, 0, 3, 3},
      {"kept, all listed again", true, false, true, 3, 3, 0, 3, 3},
      {"deleted at once", false, false, false, 3, 0, 0, 0, 0},
      {"expired after 0 days", true, true, false, 3, 3, 0, 0, 3},
      {"expired, all listed", true, true, true, 3, 3, 0, 0, 3},
  };
  for (const TKeepCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A server for each case, dropped at the end of the loop body, so what one case leaves does
    // not add to the counts of the next. The database stays the same, which is why rows are
    // counted by account.
    StartDovecot();
    for (int i = 0; i < 3; ++i) {
      Dovecot->Deliver(QStringLiteral("u1"), QByteArray("From: k@example.org\nSubject: keep ") + QByteArray::number(i) + "\n\nbody\n");
    }
    const std::int32_t account = AddAccount(QString::fromLatin1(c.Name), QStringLiteral("127.0.0.1"), 0, false, c.Leave,
                                            [&](orvane::TDataSet& A) {
                                              // Runs after AddAccount has set its own defaults and
                                              // before the row is posted, so these values replace
                                              // them.
                                              A.FieldByName("remove_expired").SetAsBoolean(c.Expire);
                                              A.FieldByName("expire_days").SetAsInteger(0);
                                            });
    const std::string filter = "account_id=" + std::to_string(account);
    auto first = NewWorker(account, Connection(TTlsMode::None));
    Run(*first);
    EXPECT_FALSE(first->Failed) << Details(first->TaskId).join('\n').toStdString();
    EXPECT_EQ(RowCount("mail_messages", filter), c.FirstDownloads);
    EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), c.LeftAfterFirst);
    auto second = NewWorker(account, Connection(TTlsMode::None));
    second->AllMessages = c.AllSecond;
    Run(*second);
    EXPECT_FALSE(second->Failed) << Details(second->TaskId).join('\n').toStdString();
    // Rows add up over the runs, so the expected number is the sum of both downloads.
    EXPECT_EQ(RowCount("mail_messages", filter), c.FirstDownloads + c.SecondDownloads);
    EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), c.LeftAfterSecond);
    // A third run sees what the second left on the server.
    auto third = NewWorker(account, Connection(TTlsMode::None));
    Run(*third);
    EXPECT_EQ(static_cast<int>(SyncUids(account).size()), c.SyncRowsAfterSecond == 0 ? 0 : c.LeftAfterSecond);
    // A further run over known messages stores nothing more.
    EXPECT_EQ(RowCount("mail_messages", filter), c.FirstDownloads + c.SecondDownloads);
    Dovecot.reset();
  }
}

// A worker that must not log in: it fails, says why, and Dovecot saw no
// login attempt.
void ExpectRefusedBeforeLogin(TPOP3ThreadDM& Worker, const QStringList& Details, const QString& Log) {
  // The details and the log are passed in because a free function cannot reach the fixture, and
  // both must be taken after the run has ended.
  EXPECT_TRUE(Worker.Failed);
  EXPECT_EQ(Worker.Processed, 0);
  EXPECT_TRUE(Details.contains(QStringLiteral("Nie można nawiązać połączenia SSL z hostem 127.0.0.1"))) << Details.join('\n').toStdString();
  // A login that reached Dovecot would be logged with the user name, and a refused one as failed;
  // neither may appear, as either would mean the credentials had been sent.
  EXPECT_FALSE(Log.contains(QStringLiteral("user=<u1>"))) << Log.toStdString();
  EXPECT_FALSE(Log.contains(QStringLiteral("auth failed"))) << Log.toStdString();
}

TEST_F(DovecotTest, BadCertificatesEndTheTaskBeforeAnyLogin) {
  for (const char* certificate : {"self", "wrong", "expired"}) {
    for (TTlsMode mode : {TTlsMode::Implicit, TTlsMode::StartTLS}) {
      SCOPED_TRACE(std::string(certificate) + (mode == TTlsMode::Implicit ? " implicit" : " STLS"));
      // The certificate is chosen when Dovecot starts, so each of the six pairs of certificate and
      // mode needs a start of its own.
      StartDovecot(QString::fromLatin1(certificate));
      Dovecot->Deliver(QStringLiteral("u1"), "Subject: x\n\nbody\n");
      const std::int32_t account = AddAccount(QStringLiteral("tls"), QStringLiteral("127.0.0.1"), 0, true);
      auto worker = NewWorker(account, Connection(mode));
      Run(*worker);
      ExpectRefusedBeforeLogin(*worker, Details(worker->TaskId), Dovecot->Log());
      EXPECT_EQ(StatusOf(worker->TaskId, "Action"), QStringLiteral("Przerwane"));
      Dovecot.reset();
    }
  }
}

// A few lines of python3 between worker and Dovecot that drop STLS from
// the CAPA answer.
const char* kStrippingProxy = R"PY(
import socket, sys, threading
upstream = int(sys.argv[1])
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(5)
print(srv.getsockname()[1], flush=True)
def pipe(a, b, strip):
    try:
        while True:
            data = a.recv(65536)
            if not data: break
            if strip: data = b''.join(l for l in data.splitlines(True) if not l.upper().startswith(b'STLS'))
            b.sendall(data)
    except OSError: pass
    finally:
        try: b.shutdown(socket.SHUT_WR)
        except OSError: pass
while True:
    c, _ = srv.accept()
    u = socket.create_connection(('127.0.0.1', upstream))
    threading.Thread(target=pipe, args=(u, c, True), daemon=True).start()
    threading.Thread(target=pipe, args=(c, u, False), daemon=True).start()
)PY";

TEST_F(DovecotTest, StrippedStlsSendsNoPassword) {
  StartDovecot();
  Dovecot->Deliver(QStringLiteral("u1"), "Subject: x\n\nbody\n");
  QProcess proxy;
  proxy.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kStrippingProxy),
                                                   QString::number(Dovecot->PlainPort())});
  // The proxy prints its port after it has begun to listen, so once the line is here the worker
  // can connect without a race.
  ASSERT_TRUE(proxy.waitForReadyRead(10000));
  const int port = proxy.readLine().trimmed().toInt();
  // toInt gives 0 for anything that is not a number, so a failed proxy script ends the test here.
  ASSERT_GT(port, 0);
  const std::int32_t account = AddAccount(QStringLiteral("strip"), QStringLiteral("127.0.0.1"), 0, true);
  TMailConnection c = Connection(TTlsMode::StartTLS);
  // The port alone is changed; the worker still asks for STLS and now finds it missing from the
  // CAPA answer.
  c.Port = port;
  auto worker = NewWorker(account, c);
  Run(*worker);
  ExpectRefusedBeforeLogin(*worker, Details(worker->TaskId), Dovecot->Log());
  // The session ended before a password was tried, so this must not count as a refused login.
  EXPECT_FALSE(worker->LoginFailed);
  // The script accepts connections in an endless loop and would not end by itself.
  proxy.kill();
  proxy.waitForFinished();
}

TEST_F(DovecotTest, RefusedLoginPromptsAndTriesAgain) {
  StartDovecot();
  Dovecot->Deliver(QStringLiteral("u1"), "Subject: x\n\nbody\n");
  const std::int32_t account = AddAccount(QStringLiteral("login"), QStringLiteral("127.0.0.1"), 0, false);
  TMailConnection c = Connection(TTlsMode::None);
  c.Password = QStringLiteral("wrong");
  auto worker = NewWorker(account, c);
  int prompts = 0;
  // The handler puts the right password into the worker's own connection, and returning true asks
  // for another attempt. One prompt therefore means that the second attempt used the new password.
  worker->OnLoginFailed = [&](TPOP3ThreadDM& W) {
    ++prompts;
    W.Connection.Password = QStringLiteral("pw-u1");
    return true;
  };
  Run(*worker);
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(worker->Failed) << Details(worker->TaskId).join('\n').toStdString();
  EXPECT_EQ(worker->Processed, 1);
  // The first refusal stays in the details although the task ended well.
  EXPECT_TRUE(Details(worker->TaskId).contains(QStringLiteral("Niepoprawny identyfikator lub hasło.")));
}

TEST_F(DovecotTest, HeadersFirstThenTheChosenMessages) {
  StartDovecot();
  // The sender is UTF-8 in base64 and the subject Latin-2 in Q encoding, so the list must decode
  // each by its own charset.
  Dovecot->Deliver(QStringLiteral("u1"), "From: =?utf-8?B?xbvDs8WCdw==?= <z@example.org>\nSubject: =?iso-8859-2?Q?Pi=EA=E6?=\n\none\n");
  Dovecot->Deliver(QStringLiteral("u1"), "From: b@example.org\nSubject: second\n\ntwo\n");
  const std::int32_t account = AddAccount(QStringLiteral("choose"), QStringLiteral("127.0.0.1"), 0, false, false);
  auto worker = NewWorker(account, Connection(TTlsMode::None));
  worker->HeadersOnly = true;
  QStringList subjects, senders;
  Host.OnChoose = [&](TPOP3ThreadDM& W) {
    orvane::TDataSet& list = W.NewMessages();
    for (list.First(); !list.Eof(); list.Next()) {
      // The list holds UTF-8, unlike the mail tables, whose text is read with FromCp1250.
      subjects << QString::fromUtf8(list.FieldByName("Subject").AsString());
      senders << QString::fromUtf8(list.FieldByName("From").AsString());
      // Only the second is wanted, and it stays on the server.
      list.Edit();
      // The subject of this row is already appended, so size() is 1 at the first row, giving
      // false, and 2 at the second, giving true.
      list.FieldByName("Receive").SetAsBoolean(subjects.size() == 2);
      // The account does not leave messages on the server, so this field is what keeps both there.
      list.FieldByName("Delete").SetAsBoolean(false);
      list.Post();
    }
  };
  Run(*worker);
  EXPECT_EQ(Host.Choices, 1);
  EXPECT_EQ(subjects, QStringList({QStringLiteral("Pięć"), QStringLiteral("second")}));
  // value(0) gives an empty string if the choice was never offered, so the test fails here without
  // reading past the list.
  EXPECT_TRUE(senders.value(0).contains(QStringLiteral("Żółw"))) << senders.value(0).toStdString();
  EXPECT_FALSE(worker->Failed) << Details(worker->TaskId).join('\n').toStdString();
  EXPECT_EQ(RowCount("mail_messages", "account_id=" + std::to_string(account)), 1);
  EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), 2);
}

TEST_F(DovecotTest, CancelledChoiceFetchesNothingAndEndsTheSession) {
  StartDovecot();
  Dovecot->Deliver(QStringLiteral("u1"), "Subject: a\n\none\n");
  const std::int32_t account = AddAccount(QStringLiteral("cancel"), QStringLiteral("127.0.0.1"), 0, false, false);
  auto worker = NewWorker(account, Connection(TTlsMode::None));
  worker->HeadersOnly = true;
  // The host still counts the question and then answers no, which the worker takes as a cancelled
  // choice.
  Host.ChooseAnswer = false;
  Run(*worker);
  EXPECT_EQ(RowCount("mail_messages", "account_id=" + std::to_string(account)), 0);
  // The account would delete what it fetches, so a message that remains shows that nothing was
  // fetched or deleted.
  EXPECT_EQ(Dovecot->MessageCount(QStringLiteral("u1")), 1);
  EXPECT_TRUE(Details(worker->TaskId).contains(QStringLiteral("Połączenie z hostem 127.0.0.1 zostało zakończone.")));
}

}  // namespace
}  // namespace vl
