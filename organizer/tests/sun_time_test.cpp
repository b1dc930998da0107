// Sun times: the angle parts and their change signals, the time zone
// settings, the summary page's place on a known day, polar day and night,
// and a comparison with python3-astral over random places and dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "foundation/date_time_value.h"
#include "organizer/sun_time.h"
#include "foundation/tests/time_zone.h"

namespace vl {
namespace {

// Every test here runs in a zone with daylight saving.
const bool kInWarsaw = test::UseTimeZone("Europe/Warsaw");

double Day(int year, int month, int day) { return ValueOf(QDate(year, month, day)); }

// Minutes after midnight of the day the value falls on.
double MinutesOfDay(double value) { return (value - std::floor(value)) * 1440; }

TEST(SunAngleTest, PartsCarryAndFold) {
  TAngle angle;
  int changes = 0;
  angle.OnChange = [&](TAngle&) { ++changes; };
  angle.SetDegrees(10);
  angle.SetMinutes(75);
  EXPECT_EQ(angle.Degrees(), 11);
  EXPECT_EQ(angle.Minutes(), 15);
  EXPECT_GT(changes, 0);

  TAngle seconds;
  seconds.SetSeconds(3661);
  EXPECT_EQ(seconds.Degrees(), 1);
  EXPECT_EQ(seconds.Minutes(), 1);
  EXPECT_EQ(seconds.Seconds(), 1);
  seconds.SetDegrees(725);
  EXPECT_EQ(seconds.Degrees(), 5);

  TLatitude latitude;
  latitude.SetDegrees(100);
  EXPECT_EQ(latitude.Degrees(), 10);
  TLongitude longitude;
  longitude.SetDegrees(200);
  EXPECT_EQ(longitude.Degrees(), 20);

  changes = 0;
  angle.SetDegrees(11);  // no change, no signal
  EXPECT_EQ(changes, 0);
  angle.SetDMS(-52, 13, 30);
  EXPECT_EQ(changes, 1);
  EXPECT_DOUBLE_EQ(angle.AsFloat(), -(52 + 13 / 60.0 + 30 / 3600.0));
  angle.BeginUpdate();
  angle.SetAsFloat(21.5);
  angle.SetSeconds(7);
  EXPECT_EQ(changes, 1);
  angle.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(angle.Degrees(), 21);
  EXPECT_EQ(angle.Minutes(), 30);
  EXPECT_EQ(angle.Seconds(), 7);
  EXPECT_FALSE(angle.Negative());

  TLongitude east;
  east.SetDir(dEast);
  east.SetDMS(21, 2, 0);
  EXPECT_EQ(east.Dir(), dWest);  // SetDMS takes the sign from the degrees
  east.SetDir(dEast);
  EXPECT_LT(east.AsFloat(), 0);
  TLatitude copy;
  copy.Assign(east);
  EXPECT_EQ(copy.Dir(), dSouth);
  EXPECT_EQ(copy.Minutes(), 2);
}

TEST(SunTimeTest, TheSummaryPagesPlaceOnTheEquinox) {
  TSunTime sun;
  sun.Latitude().SetDMS(52, 13, 0);
  sun.Longitude().SetDMS(21, 2, 0);
  sun.Longitude().SetDir(dEast);
  sun.SetUseSysTimeZone(false);
  sun.SetTimeZone(1);
  sun.SetDate(Day(2026, 3, 21));
  EXPECT_FALSE(sun.UseSysTimeZone());
  EXPECT_NEAR(MinutesOfDay(sun.GetTime(TSunTime::kSunrise)), 336.47, 0.01);
  EXPECT_NEAR(MinutesOfDay(sun.GetTime(TSunTime::kSunset)), 1070.61, 0.01);
  EXPECT_EQ(TimeOfValue(sun.GetTime(TSunTime::kSunrise)).toString(u"hh:mm"), u"05:36");
  EXPECT_EQ(TimeOfValue(sun.GetTime(TSunTime::kSunset)).toString(u"hh:mm"), u"17:50");
  EXPECT_EQ(TimeOfValue(sun.GetTime(TSunTime::kSolarNoon)).toString(u"hh:mm"), u"11:43");
  EXPECT_EQ(DateOfValue(sun.GetTime(TSunTime::kSunrise)), QDate(2026, 3, 21));
  EXPECT_EQ(sun.GetTime(0), 0);
  EXPECT_EQ(sun.GetTime(4), 0);

  // A change of the place is seen at the next call.
  const double sunrise = sun.GetTime(TSunTime::kSunrise);
  sun.Longitude().SetDegrees(22);
  EXPECT_NEAR((sunrise - sun.GetTime(TSunTime::kSunrise)) * 1440, 4 * (22 - (21 + 2 / 60.0)), 0.2);
}

TEST(SunTimeTest, TimeZoneSettings) {
  TSunTime sun;
  EXPECT_TRUE(sun.UseSysTimeZone());
  sun.SetDate(Day(2026, 7, 1));
  EXPECT_EQ(sun.TimeZone(), 2);  // Warsaw in summer
  sun.SetDate(Day(2026, 1, 15));
  EXPECT_EQ(sun.TimeZone(), 1);
  sun.SetTimeZone(13);
  EXPECT_TRUE(sun.UseSysTimeZone());
  EXPECT_EQ(sun.TimeZone(), 1);
  sun.SetTimeZone(-5);
  EXPECT_FALSE(sun.UseSysTimeZone());
  EXPECT_EQ(sun.TimeZone(), -5);
  sun.SetUseSysTimeZone(true);
  EXPECT_EQ(sun.TimeZone(), 1);
  sun.SetUseSysTimeZone(false);
  EXPECT_EQ(sun.TimeZone(), 0);

  // The system zone's own offset on the day, daylight saving included.
  TSunTime summer;
  summer.Latitude().SetDMS(52, 13, 0);
  summer.Longitude().SetDMS(21, 2, 0);
  summer.Longitude().SetDir(dEast);
  summer.SetDate(Day(2026, 6, 21));
  TSunTime fixed;
  fixed.Latitude().SetDMS(52, 13, 0);
  fixed.Longitude().SetDMS(21, 2, 0);
  fixed.Longitude().SetDir(dEast);
  fixed.SetTimeZone(2);
  fixed.SetDate(Day(2026, 6, 21));
  EXPECT_NEAR(summer.GetTime(TSunTime::kSunrise), fixed.GetTime(TSunTime::kSunrise), 1.0 / 86400);
  EXPECT_EQ(TimeOfValue(summer.GetTime(TSunTime::kSunrise)).toString(u"hh:mm"), u"04:14");
}

TEST(SunTimeTest, PolarDayAndNightHaveNoSunriseOrSunset) {
  struct TCase {
    const char* Place;
    int Latitude;  // north positive
    int Longitude;  // east positive
    int Month;
  };
  const TCase cases[] = {
      {"Longyearbyen, summer", 78, 15, 6},
      {"Longyearbyen, winter", 78, 15, 12},
      {"Tromsø, summer", 69, 19, 6},
      {"Tromsø, winter", 69, 19, 12},
      {"McMurdo, summer", -77, 166, 12},
      {"McMurdo, winter", -77, 166, 6},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Place);
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    sun.Latitude().SetDMS(std::abs(c.Latitude), 0, 0);
    sun.Latitude().SetDir(c.Latitude < 0 ? dSouth : dNorth);
    sun.Longitude().SetDMS(std::abs(c.Longitude), 0, 0);
    sun.Longitude().SetDir(c.Longitude < 0 ? dWest : dEast);
    sun.SetDate(Day(2026, c.Month, 21));
    EXPECT_FALSE(sun.HasTime(TSunTime::kSunrise));
    EXPECT_FALSE(sun.HasTime(TSunTime::kSunset));
    EXPECT_EQ(sun.GetTime(TSunTime::kSunrise), 0);
    EXPECT_EQ(sun.GetTime(TSunTime::kSunset), 0);
    EXPECT_TRUE(sun.HasTime(TSunTime::kSolarNoon));
    EXPECT_EQ(DateOfValue(sun.GetTime(TSunTime::kSolarNoon)), QDate(2026, c.Month, 21));
  }
}

// The oracle beside this executable, run with /usr/bin/python3.
QStringList AstralTimes(const QByteArray& input) {
  QProcess python;
  const QString script = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).dir().filePath(
      QStringLiteral("sun_oracle.py"));
  python.start(QStringLiteral("/usr/bin/python3"), {script});
  if (!python.waitForStarted(10000)) return {};
  python.write(input);
  python.closeWriteChannel();
  if (!python.waitForFinished(120000)) return {};
  return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Astral's own calls evaluate the sun once, at 00:00 UTC of the day, while
// the program evaluates it near the moment it computes; the two differ by
// the sun's motion in between (minutes at high latitudes far from
// Greenwich).  So the program is held to astral's formulas evaluated where
// it evaluates them (within a second), and to astral's own calls within a
// minute for the noon and within the sun's daily motion for sunrise and
// sunset.
TEST(SunTimeTest, AgreesWithAstral) {
  std::mt19937 random(20260321);
  std::uniform_real_distribution<double> latitudes(-65, 65);
  std::uniform_real_distribution<double> longitudes(-180, 180);
  std::uniform_int_distribution<int> days(0, 365 * 30);
  struct TCase {
    double Latitude;
    double Longitude;  // east positive
    QDate Date;
  };
  std::vector<TCase> cases;
  QByteArray input;
  for (int i = 0; i < 1000; ++i) {
    const TCase c{latitudes(random), longitudes(random), QDate(2000, 1, 1).addDays(days(random))};
    cases.push_back(c);
    input += QByteArray::number(c.Latitude, 'f', 8) + ' ' + QByteArray::number(c.Longitude, 'f', 8) + ' ' +
             QByteArray::number(c.Date.year()) + ' ' + QByteArray::number(c.Date.month()) + ' ' +
             QByteArray::number(c.Date.day()) + '\n';
  }
  const QStringList answers = AstralTimes(input);
  ASSERT_EQ(answers.size(), 1000) << "python3-astral did not answer";
  double largestRefined = 0;
  double largestNoon = 0;
  double largestCall = 0;
  int callsWithinAMinute = 0;
  int calls = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    TSunTime sun;
    sun.SetUseSysTimeZone(false);
    sun.Latitude().SetAsFloat(c.Latitude);
    sun.Longitude().SetAsFloat(-c.Longitude);
    // The oracle gets the place as the angles hold it: whole seconds of arc.
    const double latitude = sun.Latitude().AsFloat();
    const double longitude = -sun.Longitude().AsFloat();
    sun.SetDate(ValueOf(c.Date));
    const QStringList fields = answers[static_cast<qsizetype>(i)].split(u' ');
    ASSERT_EQ(fields.size(), 6);
    SCOPED_TRACE(answers[static_cast<qsizetype>(i)].toStdString() + " at " + std::to_string(latitude) + " " +
                 std::to_string(longitude) + " " + c.Date.toString(Qt::ISODate).toStdString());
    const int kinds[] = {TSunTime::kSunrise, TSunTime::kSunset, TSunTime::kSolarNoon};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(fields[k + 3] != u"none", sun.HasTime(kinds[k]));
      if (fields[k + 3] == u"none") continue;
      const double ours = (sun.GetTime(kinds[k]) - ValueOf(c.Date)) * 1440;
      const double refined = std::fabs(ours - fields[k + 3].toDouble());
      largestRefined = std::max(largestRefined, refined);
      EXPECT_LT(refined, 1.0 / 60);
      if (fields[k] == u"none") continue;
      // Astral's calls give whole seconds.
      const double call = std::fabs(ours - fields[k].toDouble());
      if (kinds[k] == TSunTime::kSolarNoon) {
        largestNoon = std::max(largestNoon, call);
        EXPECT_LT(call, 1.0);
      } else {
        largestCall = std::max(largestCall, call);
        callsWithinAMinute += call < 1.0 ? 1 : 0;
        ++calls;
        EXPECT_LT(call, 6.0);
      }
    }
  }
  std::printf("largest difference from astral's formulas: %.4f minutes; from its noon: %.3f minutes; "
              "from its sunrise and sunset: %.3f minutes (%d of %d within a minute)\n",
              largestRefined, largestNoon, largestCall, callsWithinAMinute, calls);
}

}  // namespace
}  // namespace vl
