// TVlLDIF: an address book exported as LDIF by a mail program (the Mozilla
// programs' and The Bat!'s dialects), read into one TVlLDifItem per entry and
// handed on as TVlAddressObject records.
//
// Reading: the file is cut into lines at CR LF, CR or LF; a line that starts
// with one blank continues the one before (the blank dropped); lines that
// start with "#" are comments.  A line is "name: value" or, for a base64
// value, "name:: value" (blanks after the colons are skipped); the name is
// lower-cased.  A base64 value is decoded (standard alphabet, length a
// multiple of 4, else "Base64: Incorrect string format" is thrown), its
// bytes taken as UTF-8 and converted to Windows-1250 (characters the code
// page lacks become "?"); other values pass byte for byte.  A value that
// refers to a URL ("name:< url") is ignored: nothing outside the file is
// read.  Blank lines and lines without a colon carry nothing.
//
// Entries: a "dn" line starts one; lines before the first are skipped.  In
// an entry every line whose name contains "mozilla" makes the file's type
// ldifMozilla, else one whose name contains "bat" ldifTheBat (the last such
// line of the file decides); the value goes into the item's property of that
// name (the last value wins; "objectclass" keeps up to five values); other
// names are ignored.
//
// LoadFromFile empties the collection first; a file that cannot be opened
// or a malformed base64 value throws EVelmoError, leaving the entries read
// until then.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "interchange/address_object.h"

namespace vl {

enum TLDIFFileType : std::uint8_t { ldifUnknown, ldifMozilla, ldifTheBat };

// One parsed line: the attribute name in lower case and its value.
struct TLdifField {
  QByteArray Name;
  QByteArray Value;
};

// The attributes an entry keeps, each a property of TVlLDifItem named after
// it.
#define VL_LDIF_ATTRIBUTES(X)                                                                                    \
  X(dn) X(givenname) X(sn) X(cn) X(xmozillanickname) X(mail) X(mozillasecondemail) X(xmozillausehtmlmail)       \
  X(mozilla_aimscreenname) X(modifytimestamp) X(telephonenumber) X(homephone) X(facsimiletelephonenumber)        \
  X(pager) X(mobile) X(homepostaladdress) X(mozillahomepostaladdress2) X(mozillahomelocalityname)                \
  X(mozillahomestate) X(mozillahomepostalcode) X(mozillahomecountryname) X(postaladdress)                      \
  X(mozillapostaladdress2) X(l) X(st) X(postalcode) X(c) X(title) X(ou) X(o) X(workurl) X(homeurl) X(custom1)  \
  X(custom2) X(custom3) X(custom4) X(description) X(comment) X(uid) X(homelocation) X(homestate)                \
  X(homepostalcode) X(physicaldeliveryofficename) X(initials) X(gender) X(url) X(xbatnewtemplate)              \
  X(xbatreplytemplate) X(xbatforwardtemplate) X(xbattemplateoptions) X(xbatnameprefix) X(xbatnamesuffix)       \
  X(xbatfavourite)

class TVlLDifItem {
 public:
#define VL_LDIF_MEMBER(name) QByteArray name;
  VL_LDIF_ATTRIBUTES(VL_LDIF_MEMBER)
#undef VL_LDIF_MEMBER
  static constexpr int kMaxObjectClasses = 5;
  QByteArray objectclass[kMaxObjectClasses];
  int ObjectClassCount = 0;

  // Stores the value of a recognised attribute; false for any other name.
  bool SetAttribute(const QByteArray& name, const QByteArray& value);
};

class TVlLDifCollection {
 public:
  TVlLDifItem* Add();
  TVlLDifItem* Items(int index) const { return Items_.at(static_cast<std::size_t>(index)).get(); }
  int Count() const { return static_cast<int>(Items_.size()); }
  void Clear() { Items_.clear(); }

 private:
  std::vector<std::unique_ptr<TVlLDifItem>> Items_;
};

class TVlLDIF {
 public:
  // True; see the header comment for what throws.
  bool LoadFromFile(const QString& fileName);
  // Reads LDIF text as LoadFromFile reads a file's bytes.
  void LoadFromText(const QByteArray& text);

  TLDIFFileType FileType() const { return FileType_; }
  const TVlLDifCollection& Items() const { return Items_; }
  int Count() const { return Items_.Count(); }
  // Entry index as a contact, mapped for the file's type.
  TVlAddressObject GetAddressObject(int index) const;

  // One line as the reader parses it (an empty name for a line that carries
  // nothing).
  static TLdifField ParseLine(const QByteArray& line);

 private:
  TVlLDifCollection Items_;
  TLDIFFileType FileType_ = ldifUnknown;
};

}  // namespace vl
