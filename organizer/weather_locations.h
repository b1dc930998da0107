// The weather stations that the user may pick for the summary page, read
// from the data file "Locations.ini" beside the program: one section per
// country (its name as shown), one key per station: key = the station's
// four-letter ICAO code, value = its display name.
//
// TWeatherLocList::LoadFromFile empties the list and CountryList, then reads
// only the section Country when that is set (nothing when the file has no
// such section), else every section in file order, whose names go into
// CountryList.  Each key gives one station (Code = key, Country = section,
// Name = value).  False when the file cannot be read.
#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

namespace vl {

class TWeatherLocation {
 public:
  QString Code;
  QString Country;
  QString Name;
};

class TWeatherLocList {
 public:
  // Empty: every country.
  const QString& Country() const { return Country_; }
  void SetCountry(const QString& value) { Country_ = value; }
  const QStringList& CountryList() const { return CountryList_; }

  bool LoadFromFile(const QString& fileName);
  // A new station owned by the list.
  TWeatherLocation* Add();
  TWeatherLocation* Items(int index) const { return Locations_.at(static_cast<std::size_t>(index)).get(); }
  int Count() const { return static_cast<int>(Locations_.size()); }
  void Clear();
  // The code of the first station with exactly that name, empty when none.
  QString GetCode(const QString& name) const;

 private:
  QString Country_;
  QStringList CountryList_;
  std::vector<std::unique_ptr<TWeatherLocation>> Locations_;
};

}  // namespace vl
