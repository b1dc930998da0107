/*
 * Reads LDIF address book entries and maps them to contact objects. LoadFromText joins folded
 * lines, has ParseLine split each into name and value, opens an item at every "dn" and hands the
 * following attributes to SetAttribute. Along the way, attribute names reveal which program wrote
 * the file; that type is kept once for the whole file. GetAddressObject uses it to choose the
 * source attributes, so it is meant to be called after the load has finished.
 */
#include "interchange/ldif_reader.h"

#include <optional>

#include <QFile>

#include "foundation/charset_routines.h"
#include "foundation/named_charset.h"
#include "foundation/vl_types.h"

namespace vl {
namespace {

QByteArray WithoutLeadingBlanks(const QByteArray& text) {
  qsizetype at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  return text.mid(at);
}

QByteArray Utf8ToWindows1250Replacing(const QByteArray& utf8) {
  static const std::optional<NamedCharset> windows1250 = NamedCharset::Find("windows-1250");
  // A character that windows-1250 cannot represent becomes "?".
  return windows1250->EncodeReplacing(LenientUtf8Decode(utf8), [](char32_t) { return QByteArray("?"); });
}

// The logical lines of the text: folded lines joined, comments dropped.
QList<QByteArray> LogicalLines(const QByteArray& text) {
  // Works on raw bytes before any decoding, so a folded Base64 value is whole again when ParseLine
  // decodes it.
  QByteArray normalised = text;
  normalised.replace("\r\n", "\n").replace('\r', '\n');
  QList<QByteArray> lines;
  // Remembered so that the continuation of a comment is not glued to the last kept line.
  bool inComment = false;
  for (const QByteArray& line : normalised.split('\n')) {
    if (line.startsWith(' ') && !lines.isEmpty()) {
      if (!inComment) lines.last() += line.mid(1);
      continue;
    }
    inComment = line.startsWith('#');
    if (!inComment) lines.append(line);
  }
  return lines;
}

// The lower-case tests rely on ParseLine having lowered the name. Names without a marker keep the
// current type, so the last marked name in the file decides.
TLDIFFileType TypeOfName(const QByteArray& name, TLDIFFileType current) {
  if (name.contains("mozilla")) return ldifMozilla;
  if (name.contains("bat")) return ldifTheBat;
  return current;
}

}  // namespace

bool TVlLDifItem::SetAttribute(const QByteArray& name, const QByteArray& value) {
  if (name == "objectclass") {
    // Values beyond kMaxObjectClasses are dropped but still reported as handled.
    if (ObjectClassCount < kMaxObjectClasses) objectclass[ObjectClassCount++] = value;
    return true;
  }
// Expands to one comparison per listed attribute, with the member's own name as the text compared.
// A repeated attribute overwrites the earlier value.
#define VL_LDIF_SET(attribute) \
  if (name == #attribute) {    \
    attribute = value;         \
    return true;               \
  }
  VL_LDIF_ATTRIBUTES(VL_LDIF_SET)
#undef VL_LDIF_SET
  return false;
}

TVlLDifItem* TVlLDifCollection::Add() {
  Items_.push_back(std::make_unique<TVlLDifItem>());
  return Items_.back().get();
}

TLdifField TVlLDIF::ParseLine(const QByteArray& line) {
  // An empty name in the result tells LoadFromText to skip the line; blank lines and values given
  // by URL (":<") both end that way.
  if (line.trimmed().isEmpty()) return {};
  const qsizetype colon = line.indexOf(':');
  if (colon < 0) return {line.toLower(), {}};
  TLdifField field{line.left(colon).toLower(), {}};
  const QByteArray rest = line.mid(colon + 1);
  if (rest.startsWith('<')) return {};
  if (!rest.startsWith(':')) {
    field.Value = WithoutLeadingBlanks(rest);
    return field;
  }
  // A double colon marks Base64: "cn:: SmFu" yields the name "cn" and the value "Jan". The decoded
  // bytes are read as UTF-8 and stored as windows-1250, while plain values above keep their bytes.
  const QByteArray encoded = WithoutLeadingBlanks(rest.mid(1));
  const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  // The length test also refuses text without its padding, such as "SmE" with three characters.
  // The exception ends the load, with the entries read so far left in Items_.
  if (encoded.size() % 4 != 0 || !decoded) throw EVelmoError(QStringLiteral("Base64: Incorrect string format"));
  field.Value = Utf8ToWindows1250Replacing(*decoded);
  return field;
}

bool TVlLDIF::LoadFromFile(const QString& fileName) {
  // Cleared before the file is opened, so a failed open leaves an empty collection and not the
  // previous contents.
  Items_.Clear();
  FileType_ = ldifUnknown;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EVelmoError(QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(fileName, file.errorString()));
  LoadFromText(file.readAll());
  return true;
}

void TVlLDIF::LoadFromText(const QByteArray& text) {
  Items_.Clear();
  FileType_ = ldifUnknown;
  TVlLDifItem* item = nullptr;
  for (const QByteArray& line : LogicalLines(text)) {
    const TLdifField field = ParseLine(line);
    if (field.Name.isEmpty()) continue;
    // Only "dn" starts an entry; a blank line does not end one.
    if (field.Name == "dn") {
      item = Items_.Add();
      item->dn = field.Value;
      continue;
    }
    // Lines before the first "dn", such as a version line, belong to no entry and do not affect
    // the file type.
    if (item == nullptr) continue;
    FileType_ = TypeOfName(field.Name, FileType_);
    item->SetAttribute(field.Name, field.Value);
  }
}

TVlAddressObject TVlLDIF::GetAddressObject(int index) const {
  const TVlLDifItem& item = *Items_.Items(index);
  const bool mozilla = FileType_ == ldifMozilla;
  const bool theBat = FileType_ == ldifTheBat;
  // For an unknown type, fields that depend on the program stay empty and only the common
  // attributes are filled.
  const bool known = mozilla || theBat;
  TVlAddressObject contact;
  contact.Nickname = mozilla ? item.xmozillanickname : theBat ? item.uid : QByteArray();
  contact.FirstName = item.givenname;
  contact.LastName = item.sn;
  contact.DisplayName = item.cn;
  contact.CellPhone = item.mobile;
  contact.Pager = item.pager;
  contact.EMail = item.mail;
  contact.Homepage = item.homeurl;
  contact.HomeStreet = item.homepostaladdress;
  contact.HomePostCode = mozilla ? item.mozillahomepostalcode : theBat ? item.homepostalcode : QByteArray();
  contact.HomeCity = mozilla ? item.mozillahomelocalityname : theBat ? item.homelocation : QByteArray();
  contact.HomeProvince = mozilla ? item.mozillahomestate : theBat ? item.homestate : QByteArray();
  contact.HomeCountry = mozilla ? item.mozillahomecountryname : QByteArray();
  contact.HomePhone = known ? item.homephone : QByteArray();
  contact.HomeFax = known ? item.facsimiletelephonenumber : QByteArray();
  contact.FirmName = mozilla ? item.title : theBat ? item.physicaldeliveryofficename : QByteArray();
  contact.Department = item.ou;
  contact.WorkStreet = mozilla ? item.postaladdress : QByteArray();
  contact.WorkPostCode = item.postalcode;
  contact.WorkCity = item.l;
  contact.WorkProvince = item.st;
  contact.WorkCountry = item.c;
  contact.WorkPhone = item.telephonenumber;
  contact.Comment = item.comment;
  return contact;
}

}  // namespace vl
