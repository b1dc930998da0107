// The MIME writer read back by Python's email package (policy default), an
// implementation no one here wrote: the same Unicode for the subject, the
// addresses and the file names, equal attachment bytes, one Subject header
// for a subject holding CR LF, a 5,000-character body line and a 300-byte
// name intact, every line at most 998 octets and every octet 7-bit.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "mail/engine/id_db_message.h"

namespace vl {
namespace {

QString U(const char* Text) { return QString::fromUtf8(Text); }

// Runs under python3 -c with the message path as its argument and prints one JSON object, whose
// keys the test reads by name. The file is read as bytes so that line ends arrive untouched. Lines
// are measured between CR LF pairs, and a line feed is bare if it remains after those pairs are
// removed. Binary attachments come back as hex, text ones as plain text.
const char kOracle[] = R"PY(
import email, email.policy, json, sys
data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data, policy=email.policy.default)
def addresses(name):
    header = msg[name]
    return [[a.display_name, a.addr_spec] for a in header.addresses] if header is not None else []
body = msg.get_body(preferencelist=('plain',))
print(json.dumps({
    'subject': str(msg['subject']),
    'subjects': len(msg.get_all('subject') or []),
    'bcc': msg['bcc'] is not None,
    'from': addresses('from'),
    'to': addresses('to'),
    'cc': addresses('cc'),
    'body': body.get_content().replace('\r\n', '\n') if body is not None else None,
    'attachments': [[p.get_filename(), p.get_content().hex() if isinstance(p.get_content(), bytes) else p.get_content()]
                    for p in msg.iter_attachments()],
    'longest': max(len(line) for line in data.split(b'\r\n')),
    'eight_bit': any(b >= 0x80 for b in data),
    'bare_lf': data.replace(b'\r\n', b'').count(b'\n'),
    'defects': [type(d).__name__ for p in msg.walk() for d in p.defects],
}))
)PY";

// Problems with the file or with Python are recorded by EXPECT without stopping. Output that is
// not JSON then yields an empty object, which the caller has to check before it reads any key.
QJsonObject ReadBack(const QByteArray& Mime) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("message.eml"));
  QFile out(file);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(Mime);
  // Closing flushes the buffered bytes; without it Python could read a file that is still short.
  out.close();
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kOracle), file});
  EXPECT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The order matches the inner lists of the script: display name then address, or file name then
// content.
QJsonArray Pair(const QString& A, const QString& B) { return QJsonArray{A, B}; }

TEST(MimeWriterOracle, PythonReadsWhatWeWrite) {
  // None of these three letters exists in ISO-8859-2, and the last one takes a surrogate pair in
  // UTF-16. The first charset pass therefore has to carry text that its own charset cannot hold.
  const QString wide = U("€ и 😀");
  const QString longName = QString(140, u'ż') + QStringLiteral(".bin") + QString();  // 284 octets of UTF-8
  const QString longLine = QString(5000, u'a');
  const QByteArray binary = QByteArray("\0\1\2\r\n\xff\xfe=?", 11) + QByteArray(3000, '\x80');
  QTemporaryDir folder;
  // The QFile closes when the lambda returns, so the bytes are on disk before the path reaches
  // AddAttachment. The folder is captured by reference and lives until the test ends.
  auto file = [&](const QString& Name, const QByteArray& Bytes) {
    QFile out(folder.filePath(Name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(Bytes);
    return out.fileName();
  };

  for (const QByteArray& charset : {QByteArray("iso-8859-2"), QByteArray("utf-8")}) {
    SCOPED_TRACE(charset.toStdString());
    TIdDBMessage message;
    TMimeMessage& m = message.Message();
    m.CharSet = charset;
    // The line break followed by a header-like line must stay part of the subject. The checks
    // below expect CR and LF to come back as one blank each, with a single Subject header.
    m.Subject = U("Zażółć ") + wide + QStringLiteral("\r\nBcc: evil@x.pl");
    m.From = U("\"Łukasz \\\"Ł\\\" Żak\" <l@x.pl>");
    m.Recipients = U("\"Nowak, Anna\" <anna@y.pl>, ") + wide + QStringLiteral(" <w@y.pl>");
    m.CCList = QStringLiteral("plain@z.pl");
    m.BCCList = QStringLiteral("hidden@z.pl");
    m.ContentType = QStringLiteral("multipart/mixed");
    // The lines are passed without line ends. The last one starts with "From ", which mailbox
    // tools are known to alter, and has to return unchanged.
    message.AddTextPart(QStringLiteral("text/plain"), {U("Cześć ") + wide, longLine, QStringLiteral("From the end.")}, charset);
    message.AddAttachment(file(QStringLiteral("a.bin"), binary), longName);
    message.AddAttachment(file(QStringLiteral("b.bin"), "drugi"), wide + QStringLiteral(".txt"));
    const QByteArray mime = message.MimeText();
    const QJsonObject read = ReadBack(mime);
    // An ASSERT leaves the whole test, so a failed read in the first pass also skips the second
    // charset. It shows the start of the message instead of a row of misleading failures.
    ASSERT_FALSE(read.isEmpty()) << mime.left(2000).toStdString();
    EXPECT_EQ(read[QStringLiteral("subject")].toString(), U("Zażółć ") + wide + QStringLiteral("  Bcc: evil@x.pl"));
    EXPECT_EQ(read[QStringLiteral("subjects")].toInt(), 1);
    // This covers two things at once: the real blind copy is left out by default, and the one
    // written into the subject did not become a header.
    EXPECT_FALSE(read[QStringLiteral("bcc")].toBool());
    EXPECT_EQ(read[QStringLiteral("from")].toArray(), QJsonArray{Pair(U("Łukasz \"Ł\" Żak"), QStringLiteral("l@x.pl"))});
    EXPECT_EQ(read[QStringLiteral("to")].toArray(),
              (QJsonArray{Pair(U("Nowak, Anna"), QStringLiteral("anna@y.pl")), Pair(wide, QStringLiteral("w@y.pl"))}));
    EXPECT_EQ(read[QStringLiteral("cc")].toArray(), QJsonArray{Pair(QString(), QStringLiteral("plain@z.pl"))});
    EXPECT_EQ(read[QStringLiteral("body")].toString(),
              U("Cześć ") + wide + QStringLiteral("\n") + longLine + QStringLiteral("\nFrom the end."));
    // Both contents are expected as hex, even for the .txt name. The script gives hex only for
    // parts Python returns as bytes, so an attachment sent as a text type would fail here.
    EXPECT_EQ(read[QStringLiteral("attachments")].toArray(),
              (QJsonArray{Pair(longName, QString::fromLatin1(binary.toHex())),
                          Pair(wide + QStringLiteral(".txt"), QString::fromLatin1(QByteArray("drugi").toHex()))}));
    EXPECT_LE(read[QStringLiteral("longest")].toInt(), 998);
    EXPECT_FALSE(read[QStringLiteral("eight_bit")].toBool());
    EXPECT_EQ(read[QStringLiteral("bare_lf")].toInt(), 0);
    EXPECT_EQ(read[QStringLiteral("defects")].toArray(), QJsonArray());
    // With WithBcc the draft keeps its blind copies.
    EXPECT_TRUE(ReadBack(message.MimeText(true))[QStringLiteral("bcc")].toBool());
  }
}

}  // namespace
}  // namespace vl
