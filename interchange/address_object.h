// TVlAddressObject: one contact as 26 texts, as the LDIF and Windows Address
// Book readers hand it to the contacts import.  Texts are bytes in the
// program's code page (Windows-1250), as the readers give them.
#pragma once

#include <array>

#include <QByteArray>

namespace vl {

struct TVlAddressObject {
  QByteArray Nickname;
  QByteArray FirstName;
  QByteArray SecondName;
  QByteArray LastName;
  QByteArray DisplayName;
  QByteArray CellPhone;
  QByteArray Pager;
  QByteArray EMail;
  QByteArray Homepage;
  QByteArray HomeStreet;
  QByteArray HomePostCode;
  QByteArray HomeCity;
  QByteArray HomeProvince;
  QByteArray HomeCountry;
  QByteArray HomePhone;
  QByteArray HomeFax;
  QByteArray FirmName;
  QByteArray Department;
  QByteArray WorkStreet;
  QByteArray WorkPostCode;
  QByteArray WorkCity;
  QByteArray WorkProvince;
  QByteArray WorkCountry;
  QByteArray WorkPhone;
  QByteArray WorkFax;
  QByteArray Comment;

  static constexpr int kFieldCount = 26;
  // The fields in the order above.
  std::array<QByteArray*, kFieldCount> Fields() {
    return {&Nickname,   &FirstName,    &SecondName,   &LastName,     &DisplayName, &CellPhone,  &Pager,
            &EMail,      &Homepage,     &HomeStreet,   &HomePostCode, &HomeCity,    &HomeProvince, &HomeCountry,
            &HomePhone,  &HomeFax,      &FirmName,     &Department,   &WorkStreet,  &WorkPostCode, &WorkCity,
            &WorkProvince, &WorkCountry, &WorkPhone,   &WorkFax,      &Comment};
  }
};

}  // namespace vl
