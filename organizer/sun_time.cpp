/*
 * Computes sunrise, sunset and solar noon for one date and place and keeps them until an input
 * changes. A new date, zone or angle clears Valid_, the angles doing so through handlers set in
 * the constructor. The next GetTime or HasTime runs Compute, which works in UTC minutes of the day
 * and finds noon first, because both RiseOrSet searches start from it. ToLocal then makes local
 * date-time values of the minutes, with 0 standing for no result.
 */
#include "organizer/sun_time.h"

#include <cmath>
#include <numbers>
#include <optional>

#include <QDateTime>

#include "foundation/date_time_value.h"

namespace vl {
namespace {

constexpr double kRadians = std::numbers::pi / 180;

double Sin(double degrees) { return std::sin(degrees * kRadians); }
double Cos(double degrees) { return std::cos(degrees * kRadians); }
double Tan(double degrees) { return std::tan(degrees * kRadians); }
double Degrees(double radians) { return radians / kRadians; }

// Julian day of a date at 0 h.
double JulianDay(int year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  // The divisions by 100 and 400 are integer ones. For 1 January 2000, counted as month 13 of
  // 1999, the sum is 2452653 + 428 + 1 + 2 - 19 + 4 - 1524.5 = 2451544.5.
  return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + 2 - year / 100 + year / 400 -
         1524.5;
}

double JulianCenturies(double julianDay) { return (julianDay - 2451545) / 36525; }

// The sun's position terms at time t (Julian centuries).
struct TSolarTerms {
  double MeanLongitude;  // L0
  double MeanAnomaly;    // M
  double Eccentricity;   // e
  double Obliquity;      // corrected ε
  double Declination;    // δ
  double EquationOfTime;  // minutes
};

TSolarTerms SolarTerms(double t) {
  TSolarTerms s{};
  s.MeanLongitude = 280.46646 + t * (36000.76983 + 0.0003032 * t);
  while (s.MeanLongitude >= 360) s.MeanLongitude -= 360;
  while (s.MeanLongitude < 0) s.MeanLongitude += 360;
  // Not reduced to a full circle like the longitude, since it is used only inside sines.
  s.MeanAnomaly = 357.52911 + t * (35999.05029 - 0.0001537 * t);
  s.Eccentricity = 0.016708634 - t * (0.000042037 + 0.0000001267 * t);
  const double m = s.MeanAnomaly;
  const double centre = Sin(m) * (1.914602 - t * (0.004817 + 0.000014 * t)) + Sin(2 * m) * (0.019993 - 0.000101 * t) +
                        Sin(3 * m) * 0.000289;
  const double omega = 125.04 - 1934.136 * t;
  const double apparentLongitude = s.MeanLongitude + centre - 0.00569 - 0.00478 * Sin(omega);
  // Nested degrees, minutes and seconds: at t = 0 this is 23 + (26 + 21.448 / 60) / 60, about
  // 23.4393 degrees.
  const double meanObliquity = 23 + (26 + (21.448 - t * (46.815 + t * (0.00059 - t * 0.001813))) / 60) / 60;
  s.Obliquity = meanObliquity + 0.00256 * Cos(omega);
  s.Declination = Degrees(std::asin(Sin(s.Obliquity) * Sin(apparentLongitude)));
  const double y = Tan(s.Obliquity / 2) * Tan(s.Obliquity / 2);
  const double l0 = s.MeanLongitude;
  const double e = s.Eccentricity;
  // The factor 4 turns degrees into minutes of time, as the earth turns one degree in four
  // minutes.
  s.EquationOfTime = 4 * Degrees(y * Sin(2 * l0) - 2 * e * Sin(m) + 4 * e * y * Sin(m) * Cos(2 * l0) -
                                 0.5 * y * y * Sin(4 * l0) - 1.25 * e * e * Sin(2 * m));
  return s;
}

// The hour angle (degrees) at which the sun stands at the zenith distance;
// none when it never does that day.
std::optional<double> HourAngle(double zenith, double declination, double latitude) {
  const double cosH = Cos(zenith) / (Cos(latitude) * Cos(declination)) - Tan(latitude) * Tan(declination);
  // Beyond -1 or 1 the sun stays on one side of the zenith distance all day. NaN would pass both
  // comparisons, hence the separate test for finite values.
  if (!std::isfinite(cosH) || cosH < -1 || cosH > 1) return std::nullopt;
  return Degrees(std::acos(cosH));
}

// Sunrise (rising) or sunset in UTC minutes of the day, two passes from the
// solar noon; none when the sun does not cross the zenith distance.
std::optional<double> RiseOrSet(bool rising, double julianDay, double noon, double westLongitude, double zenith,
                                double latitude) {
  double minutes = noon;
  // The first pass takes the sun's position at noon, the second at the time the first one found.
  for (int pass = 0; pass < 2; ++pass) {
    const double t = JulianCenturies(julianDay + minutes / 1440);
    const TSolarTerms terms = SolarTerms(t);
    const std::optional<double> angle = HourAngle(zenith, terms.Declination, latitude);
    if (!angle) return std::nullopt;
    const double hourAngle = rising ? *angle : -*angle;
    // At longitude 0 with no equation of time, an hour angle of 90 gives 720 - 360 = 360 for
    // sunrise, 06:00 UTC, and 1080 for sunset. Each degree west adds 4 minutes.
    minutes = 4 * (westLongitude - hourAngle) + 720 - terms.EquationOfTime;
  }
  return minutes;
}

}  // namespace

TSunTime::TSunTime() {
  ZenithDistance_.SetDMS(90, 50, 0);
  for (TAngle* angle : {static_cast<TAngle*>(&Latitude_), static_cast<TAngle*>(&Longitude_),
                        static_cast<TAngle*>(&ZenithDistance_)})
    angle->OnChange = [this](TAngle&) { Invalidate(); };
  SetDate(ValueOfDateTime(QDateTime::currentDateTime()));
}

double TSunTime::SystemTimeZone() const {
  // The offset is the one in force at local midnight of the date, whatever time of day Date_
  // carries.
  const QDateTime midnight = DateTimeOfValue(std::trunc(Date_), Qt::LocalTime);
  return midnight.isValid() ? midnight.offsetFromUtc() / 3600.0 : 0.0;
}

void TSunTime::SetDate(double date) {
  if (date == Date_) return;
  Date_ = date;
  if (UseSysTimeZone_) TimeZone_ = SystemTimeZone();
  Invalidate();
}

void TSunTime::SetTimeZone(double value) {
  // Written as a negated range so that NaN is refused too.
  if (value == TimeZone_ || !(value >= -12 && value <= 12)) return;
  TimeZone_ = value;
  UseSysTimeZone_ = false;
  Invalidate();
}

void TSunTime::SetUseSysTimeZone(bool value) {
  if (value == UseSysTimeZone_) return;
  UseSysTimeZone_ = value;
  TimeZone_ = value ? SystemTimeZone() : 0.0;
  Invalidate();
}

double TSunTime::GetTime(int kind) {
  if (!Valid_) Compute();
  switch (kind) {
    case kSunrise: return Sunrise_;
    case kSunset: return Sunset_;
    case kSolarNoon: return SolarNoon_;
    default: return 0;
  }
}

bool TSunTime::HasTime(int kind) {
  if (!Valid_) Compute();
  switch (kind) {
    case kSunrise: return HasSunrise_;
    case kSunset: return HasSunset_;
    case kSolarNoon: return SolarNoon_ != 0;
    default: return false;
  }
}

double TSunTime::ToLocal(double minutes) const {
  const double day = std::trunc(Date_);
  // The system zone is applied to each moment by itself, so on a day when the clocks change,
  // sunrise and sunset can get different offsets.
  if (UseSysTimeZone_) return UTCValueToLocal(day + minutes / 1440);
  return day + (minutes / 60 + TimeZone_) / 24;
}

void TSunTime::Compute() {
  Sunrise_ = Sunset_ = SolarNoon_ = 0;
  HasSunrise_ = HasSunset_ = false;
  // Set before the date is checked, so an invalid date keeps its zero results instead of being
  // computed again at each call.
  Valid_ = true;
  const QDate date = DateOfValue(Date_);
  if (!date.isValid()) return;
  const double julianDay = JulianDay(date.year(), date.month(), date.day());
  const double westLongitude = Longitude_.AsFloat();
  const double latitude = Latitude_.AsFloat();
  const double zenith = ZenithDistance_.AsFloat();
  // The equation of time is taken near local noon: at 15 degrees west that is 15 / 360 of a day,
  // one hour, after 12:00 UTC.
  const double noon =
      720 + 4 * westLongitude - SolarTerms(JulianCenturies(julianDay + 0.5 + westLongitude / 360)).EquationOfTime;
  // A value that is not finite becomes 0, which the HasSunrise_ and HasSunset_ tests below read as
  // no result.
  const auto result = [this](double minutes) {
    const double local = ToLocal(minutes);
    return std::isfinite(local) ? local : 0.0;
  };
  SolarNoon_ = result(noon);
  if (const auto sunrise = RiseOrSet(true, julianDay, noon, westLongitude, zenith, latitude)) {
    Sunrise_ = result(*sunrise);
    HasSunrise_ = Sunrise_ != 0;
  }
  if (const auto sunset = RiseOrSet(false, julianDay, noon, westLongitude, zenith, latitude)) {
    Sunset_ = result(*sunset);
    HasSunset_ = Sunset_ != 0;
  }
}

}  // namespace vl
