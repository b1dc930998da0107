// The LDIF reader: files written by python3-ldap's ldif module (base64,
// folded lines, UTF-8) and hand-written files of the Mozilla and The Bat!
// dialects, each entry's fields checked against what was written; line
// parsing, type detection and failures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/named_charset.h"
#include "foundation/vl_types.h"
#include "interchange/ldif_reader.h"

namespace vl {
namespace {

// Checks the address book reader from single lines up to whole files. Input is either literal text
// passed through Read, or a file written by a Python script that also saves the same data as JSON
// to compare with. Describe turns a contact into "Field=value" lines, so one comparison covers
// both the fields that must be filled and those that must stay empty. The reader stores text as
// Windows-1250 bytes, so expected values are encoded with this helper or the record is decoded
// before comparing.
QByteArray Cp1250(const QString& text) { return NamedCharset::Find("windows-1250")->Encode(text); }

// The record field names in TVlAddressObject's order.
const char* const kFieldNames[] = {
    "Nickname",   "FirstName",    "SecondName",  "LastName",     "DisplayName", "CellPhone",    "Pager",
    "EMail",      "Homepage",     "HomeStreet",  "HomePostCode", "HomeCity",    "HomeProvince", "HomeCountry",
    "HomePhone",  "HomeFax",      "FirmName",    "Department",   "WorkStreet",  "WorkPostCode", "WorkCity",
    "WorkProvince", "WorkCountry", "WorkPhone",  "WorkFax",      "Comment"};

// The record as "Field=value" lines of its non-empty fields.
QStringList Describe(TVlAddressObject contact) {
  QStringList lines;
  // Gives pointers to the record's strings, used while the by-value parameter is alive. They are
  // matched to kFieldNames by index, so a field added to the record must be added to that table at
  // the same position.
  const auto fields = contact.Fields();
  for (int i = 0; i < TVlAddressObject::kFieldCount; ++i)
    if (!fields[i]->isEmpty())
      lines << QString::fromLatin1(kFieldNames[i]) + u'=' + NamedCharset::Find("windows-1250")->Decode(*fields[i]);
  return lines;
}

// Returns the reader by move, since its items are held in unique_ptrs and cannot be copied; what
// LoadFromText throws passes through to the test.
TVlLDIF Read(const QByteArray& text) {
  TVlLDIF reader;
  reader.LoadFromText(text);
  return reader;
}

TEST(LdifReaderTest, FilesWrittenByPythonLdap) {
  QTemporaryDir dir;
  // Found beside the test binary and not through the working directory. It writes both files, the
  // LDIF to be read and the JSON that says what it contains.
  const QString script = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(
      QStringLiteral("ldif_oracle.py"));
  const QString ldifFile = dir.filePath(QStringLiteral("book.ldif"));
  const QString jsonFile = dir.filePath(QStringLiteral("book.json"));
  ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, ldifFile, jsonFile}), 0);
  QFile json(jsonFile);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  const QJsonArray entries = QJsonDocument::fromJson(json.readAll()).array();
  // The loop below indexes entries and items alike, so both counts have to stop the test when they
  // differ.
  ASSERT_EQ(entries.size(), 2);

  TVlLDIF reader;
  ASSERT_TRUE(reader.LoadFromFile(ldifFile));
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.FileType(), ldifMozilla);
  // The attributes python wrote that reach the record (Mozilla's dialect).
  const QList<QPair<QString, QString>> mapping = {
      {"Nickname", "xmozillanickname"}, {"FirstName", "givenName"},   {"LastName", "sn"},
      {"DisplayName", "cn"},            {"CellPhone", "mobile"},      {"EMail", "mail"},
      {"HomeStreet", "homePostalAddress"}, {"HomePostCode", "mozillaHomePostalCode"},
      {"HomeCity", "mozillaHomeLocalityName"}, {"HomeCountry", "mozillaHomeCountryName"},
      {"HomePhone", "homePhone"},       {"FirmName", "title"},        {"Department", "ou"},
      {"WorkPostCode", "postalCode"},   {"WorkCity", "l"},            {"WorkCountry", "c"},
      {"WorkPhone", "telephoneNumber"}, {"Comment", "comment"}};
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e);
    const QJsonObject entry = entries[e].toObject();
    const QJsonObject attributes = entry[u"attributes"].toObject();
    QStringList expected;
    // An attribute may have several values in the JSON; the last is expected because a repeated
    // line overwrites the earlier one. Attributes absent from the entry add no line, so the
    // matching field must be empty.
    for (const auto& [field, attribute] : mapping)
      if (attributes.contains(attribute)) expected << field + u'=' + attributes[attribute].toArray().last().toString();
    QStringList actual = Describe(reader.GetAddressObject(e));
    // Both sides are sorted so that the order of the mapping table need not follow the record's.
    expected.sort();
    actual.sort();
    EXPECT_EQ(actual, expected);
    const TVlLDifItem& item = *reader.Items().Items(e);
    // The dn and the description are compared on the item, as neither is in the mapping to the
    // record.
    EXPECT_EQ(item.dn, Cp1250(entry[u"dn"].toString()));
    EXPECT_EQ(item.description, Cp1250(attributes[u"description"].toArray().first().toString()));
    const QJsonArray classes = attributes[u"objectclass"].toArray();
    // Classes beyond the fifth are dropped, and the first ones are kept in file order.
    EXPECT_EQ(item.ObjectClassCount, std::min<int>(5, static_cast<int>(classes.size())));
    for (int c = 0; c < item.ObjectClassCount; ++c) EXPECT_EQ(item.objectclass[c], classes[c].toString().toLatin1());
  }
}

TEST(LdifReaderTest, MozillaDialect) {
  // Mixes LF and CR LF endings, and puts two lines before the first dn, whose mail address must
  // not reach the entry. The second mail line replaces the first, the base64 cn replaces the plain
  // one, and the comment is split at its first colon, so "Tel: 600 po 18:00" stays whole.
  const TVlLDIF reader = Read(
      "version: 1\n"
      "mail: before@the.first.dn\n"
      "dn: cn=Jan Kowalski,mail=jan@example.com\r\n"
      "objectclass: top\r\nobjectclass: person\r\n"
      "givenName: Jan\r\nsn: Kowalski\r\ncn: Jan Kowalski\r\nxmozillanickname: Janek\r\n"
      "mail: jan@old.example.com\r\nmail: jan@example.com\r\nmozillaSecondEmail: j@example.org\r\n"
      "homePhone: 22 111\r\nfacsimiletelephonenumber: 22 112\r\npager: 500\r\nmobile: 600\r\n"
      "homePostalAddress: Polna 1\r\nmozillaHomeLocalityName: Opole\r\nmozillaHomeState: opolskie\r\n"
      "mozillaHomePostalCode: 45-001\r\nmozillaHomeCountryName: Polska\r\n"
      "postalAddress: Biurowa 2\r\nl: Wroclaw\r\nst: dolnoslaskie\r\npostalCode: 50-001\r\nc: PL\r\n"
      "title: Firma\r\nou: IT\r\ntelephoneNumber: 71 000\r\nhomeurl: http://jan.example.com\r\n"
      "uid: not-the-nickname\r\nhomelocation: not-the-city\r\n"
      "comment: Tel: 600 po 18:00\r\n"
      "cn:: WmHFvMOzxYLEhyBHxJnFm2zEhQ==\r\n");
  ASSERT_EQ(reader.Count(), 1);
  EXPECT_EQ(reader.FileType(), ldifMozilla);
  // The uid and homelocation lines have fields in the record, Nickname and HomeCity, but this
  // dialect fills those from xmozillanickname and mozillaHomeLocalityName.
  EXPECT_EQ(Describe(reader.GetAddressObject(0)),
            (QStringList{"Nickname=Janek", "FirstName=Jan", "LastName=Kowalski",
                         QString::fromUtf8("DisplayName=Zażółć Gęślą"), "CellPhone=600", "Pager=500",
                         "EMail=jan@example.com", "Homepage=http://jan.example.com", "HomeStreet=Polna 1",
                         "HomePostCode=45-001", "HomeCity=Opole", "HomeProvince=opolskie", "HomeCountry=Polska",
                         "HomePhone=22 111", "HomeFax=22 112", "FirmName=Firma", "Department=IT",
                         "WorkStreet=Biurowa 2", "WorkPostCode=50-001", "WorkCity=Wroclaw",
                         "WorkProvince=dolnoslaskie", "WorkCountry=PL", "WorkPhone=71 000",
                         "Comment=Tel: 600 po 18:00"}));
  // Kept on the item although the record above does not show it.
  EXPECT_EQ(reader.Items().Items(0)->mozillasecondemail, "j@example.org");
}

TEST(LdifReaderTest, TheBatDialect) {
  // The xmozillanickname line first makes the file Mozilla's, and the later xbatnewtemplate line
  // turns it into The Bat!'s. The byte F1 is "ń" in Windows-1250 and passes through unconverted.
  const TVlLDIF reader = Read(
      "dn: cn=Anna Nowak\n"
      "givenname: Anna\nsn: Nowak\ncn: Anna Nowak\nuid: anka\nmail: anna@example.com\n"
      "homelocation: Gda\xF1sk\nhomestate: pomorskie\nhomepostalcode: 80-001\nhomephone: 58 000\n"
      "physicaldeliveryofficename: Stocznia\nxmozillanickname: ignored\n"
      "xbatnewtemplate: %FROMNAME\n"
      "dn: cn=Second\ncn: Second\n");
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.FileType(), ldifTheBat);  // the last dialect attribute of the file decides
  // Mapping happens when the record is asked for, with the type the whole file ended up with. So
  // the nickname comes from uid and the firm from physicaldeliveryofficename, even though those
  // lines precede the one that decided the type.
  EXPECT_EQ(Describe(reader.GetAddressObject(0)),
            (QStringList{"Nickname=anka", "FirstName=Anna", "LastName=Nowak", "DisplayName=Anna Nowak",
                         "EMail=anna@example.com", QString::fromUtf8("HomePostCode=80-001"),
                         QString::fromUtf8("HomeCity=Gdańsk"), "HomeProvince=pomorskie", "HomePhone=58 000",
                         "FirmName=Stocznia"}));
  EXPECT_EQ(reader.Items().Items(0)->xbatnewtemplate, "%FROMNAME");
  // This entry has no dialect line of its own; the type belongs to the file, not to the entry.
  EXPECT_EQ(Describe(reader.GetAddressObject(1)), QStringList{"DisplayName=Second"});
}

TEST(LdifReaderTest, WithoutADialectOnlyTheCommonFieldsPass) {
  // No name here contains "mozilla" or "bat". The home phone, uid, title and postal address are
  // read into the item but do not reach the record, because their meaning depends on the dialect.
  const TVlLDIF reader = Read(
      "dn: cn=X\ncn: X\ngivenName: G\nsn: S\nmail: x@example.com\nhomePhone: 1\nuid: u\ntitle: T\n"
      "postalAddress: P\nl: City\nou: D\ncomment: C\n");
  EXPECT_EQ(reader.FileType(), ldifUnknown);
  EXPECT_EQ(Describe(reader.GetAddressObject(0)),
            (QStringList{"FirstName=G", "LastName=S", "DisplayName=X", "EMail=x@example.com", "Department=D",
                         "WorkCity=City", "Comment=C"}));
}

TEST(LdifReaderTest, LinesAndValues) {
  struct TCase {
    QByteArray Line;
    QByteArray Name;
    QByteArray Value;
  };
  // The first colon decides the form, so "a:: b" inside a value does not make it base64. Blanks
  // before the value are skipped and those after it kept. A plain value keeps its UTF-8 bytes
  // while a base64 one is converted, and there each of the four letters missing from the code page
  // becomes one "?". A line without a colon comes back as a name with an empty value.
  const TCase cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"CN: Jan", "cn", "Jan"},
      {"cn:Jan", "cn", "Jan"},
      {"cn:   Jan  ", "cn", "Jan  "},
      {"comment: a: b", "comment", "a: b"},
      {"comment: a:: b", "comment", "a:: b"},
      {"cn: Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "cn", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},  // byte for byte
      {"cn:: WmHFvMOzxYLEhw==", "cn", "Za\xBF\xF3\xB3\xE6"},                                  // to Windows-1250
      {"cn:: 0JbQuNCy0L4=", "cn", "????"},                                                   // not in the code page
      {"cn:: ", "cn", ""},
      {"jpegphoto:< file:///etc/passwd", "", ""},
      {"no separator", "no separator", ""},
  };
  for (const TCase& c : cases) {
    const TLdifField field = TVlLDIF::ParseLine(c.Line);
    EXPECT_EQ(field.Name, c.Name) << c.Line.constData();
    EXPECT_EQ(field.Value, c.Value) << c.Line.constData();
  }
  // The first has 13 base64 characters, not a multiple of 4; the second has a proper length of 16
  // but contains "$", which is outside the alphabet.
  for (const char* bad : {"cn:: WmHFvMOzxYLEh", "cn:: WmH$vMOzxYLEhw=="}) {
    try {
      TVlLDIF::ParseLine(bad);
      // Reached when nothing was thrown; it records the failure and lets the loop go on to the
      // next value.
      ADD_FAILURE() << bad;
    } catch (const EVelmoError& e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
  }
}

TEST(LdifReaderTest, FailuresKeepTheEntriesReadSoFar) {
  TVlLDIF reader;
  // The three characters "abc" are not valid base64. Entry B exists since its dn line, so it is
  // kept without a cn, while C is never reached.
  EXPECT_THROW(reader.LoadFromText("dn: cn=A\ncn: A\ndn: cn=B\ncn:: abc\ndn: cn=C\n"), EVelmoError);
  ASSERT_EQ(reader.Count(), 2);
  EXPECT_EQ(reader.Items().Items(0)->cn, "A");
  EXPECT_THROW(reader.LoadFromFile(QStringLiteral("/nonexistent/book.ldif")), EVelmoError);
  // The two entries from before are gone: the collection is emptied before the file is opened, so
  // a failed open leaves nothing behind.
  EXPECT_EQ(reader.Count(), 0);
}

TEST(LdifReaderTest, FoldedLinesAndComments) {
  // Folds are joined before a line is interpreted. The "dn" line with a leading blank therefore
  // belongs to the comment above it and starts no entry, and the base64 value is put together
  // before it is decoded.
  const TVlLDIF reader = Read(
      "# a comment\n#  folded comment\n dn: cn=not an entry\n"
      "dn: cn=Long\ncomment: first part \n and the second\ncn:: WmHFvMOz\n xYLEhw==\n# x\ncn: Kept\n");
  ASSERT_EQ(reader.Count(), 1);
  // The fold drops one blank, the one that marks the continuation; the space between the words is
  // the trailing blank of the first line.
  EXPECT_EQ(reader.Items().Items(0)->comment, "first part and the second");
  EXPECT_EQ(reader.Items().Items(0)->cn, "Kept");
}

}  // namespace
}  // namespace vl
