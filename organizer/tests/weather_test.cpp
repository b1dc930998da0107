// Weather stations read from a Locations.ini and the weather records.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "organizer/weather.h"

namespace vl {
namespace {

// Writes the stations file anew for each test into a temporary directory. The data holds the
// awkward cases: Warszawa stands in two countries, Czechy has no keys, and the last header repeats
// Polska in lower case. The escaped bytes are UTF-8, so the names are checked without relying on
// the encoding of this source.
class WeatherLocationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "; stations\n[Polska]\nEPWA=Warszawa\nEPKK=Krak\xC3\xB3w\nEPGD=Gda\xC5\x84sk\n"
        "[Niemcy]\nEDDB=Berlin\nEDDX=Warszawa\n[Czechy]\n[polska]\nEPPO=Pozna\xC5\x84\n");
  }
  QString FileName() const { return dir_.filePath(QStringLiteral("Locations.ini")); }
  QTemporaryDir dir_;
};

// Polska has three keys plus one from the repeated header, Niemcy two and Czechy none, which makes
// 6. The empty Czechy still counts as a country.
TEST_F(WeatherLocationsTest, AllCountriesInFileOrder) {
  TWeatherLocList list;
  ASSERT_TRUE(list.LoadFromFile(FileName()));
  EXPECT_EQ(list.CountryList(), (QStringList{"Polska", "Niemcy", "Czechy"}));
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Items(1)->Code, QStringLiteral("EPKK"));
  EXPECT_EQ(list.Items(1)->Name, QString::fromUtf8("Kraków"));
  EXPECT_EQ(list.Items(1)->Country, QStringLiteral("Polska"));
  EXPECT_EQ(list.Items(3)->Name, QString::fromUtf8("Poznań"));  // the section met again
  EXPECT_EQ(list.Items(4)->Country, QStringLiteral("Niemcy"));
  // A name in two countries resolves to the first in file order.
  EXPECT_EQ(list.GetCode(QStringLiteral("Warszawa")), QStringLiteral("EPWA"));
  EXPECT_EQ(list.GetCode(QString::fromUtf8("Poznań")), QStringLiteral("EPPO"));
  EXPECT_EQ(list.GetCode(QStringLiteral("Opole")), QString());
}

// The same list is loaded three times, so each step also shows that a load drops the stations of
// the one before.
TEST_F(WeatherLocationsTest, OneCountryOrNone) {
  TWeatherLocList list;
  list.SetCountry(QStringLiteral("Niemcy"));
  ASSERT_TRUE(list.LoadFromFile(FileName()));
  EXPECT_TRUE(list.CountryList().isEmpty());
  ASSERT_EQ(list.Count(), 2);
  // With only Niemcy read, the Polish station of that name can't win, so the answer changes from
  // EPWA to EDDX.
  EXPECT_EQ(list.GetCode(QStringLiteral("Warszawa")), QStringLiteral("EDDX"));

  list.SetCountry(QStringLiteral("Francja"));
  ASSERT_TRUE(list.LoadFromFile(FileName()));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.CountryList().isEmpty());

  list.SetCountry(QString());
  // A path with no file behind it counts as a successful load of nothing, not as a failure.
  EXPECT_TRUE(list.LoadFromFile(dir_.filePath(QStringLiteral("missing.ini"))));
  EXPECT_EQ(list.Count(), 0);
}

TEST(WeatherListTest, RecordsStartEmptyAndInvalid) {
  TWeatherList list;
  TWeather* weather = list.Add();
  weather->Location().Code = QStringLiteral("EPWA");
  weather->Location().Name = QStringLiteral("Warszawa");
  list.Add();
  EXPECT_EQ(list.Count(), 2);
  // The pointer from the first Add must survive the second, because the list stores pointers to
  // records and not the records themselves.
  EXPECT_EQ(list.Items(0), weather);
  EXPECT_FALSE(weather->Valid());
  EXPECT_TRUE(weather->METAR().isEmpty());
  EXPECT_EQ(weather->Sky(), wSkyClear);
  EXPECT_EQ(weather->Wind(), wWindVariable);
  EXPECT_EQ(weather->Conditions().Phenomenon, wPhenomenonNone);
  EXPECT_EQ(weather->Temperature(), 0);
  // These pin the last value of each enumeration: inserting or removing an enumerator before it
  // shifts the number and fails here.
  EXPECT_EQ(wWindNNW, 16);
  EXPECT_EQ(wPhenomenonDustWhirls, 23);
  EXPECT_EQ(wQualifierFreezing, 12);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace vl
