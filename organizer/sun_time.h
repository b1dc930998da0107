// TSunTime: sunrise, sunset and solar noon of one day at one place, in local
// time, after the solar position formulas that NOAA publishes for its solar
// calculator (Julian day, mean longitude and anomaly, equation of centre,
// apparent longitude, obliquity, declination, equation of time, hour angle),
// with one refinement pass for sunrise and sunset.
//
// Place: Latitude (north positive) and Longitude (west positive: TLongitude's
// dEast is negative); ZenithDistance (default 90° 50', the horizon corrected
// for refraction).  Time zone: with UseSysTimeZone (the default) the local
// time is the system zone's at that moment, daylight saving included, and
// TimeZone follows the zone's offset on the date; otherwise TimeZone hours
// east of UTC (-12..12; a setter value outside is ignored, a valid one turns
// UseSysTimeZone off).
//
// GetTime(kind): kSunrise, kSunset or kSolarNoon as a date-time value (days
// since 1899-12-30); 0 for any other kind.  The results are computed on the
// first call after a change of the date, the place, the zenith or the zone,
// and kept until the next change.  Where the sun does not rise or does not
// set that day (polar day or night) HasTime is false for sunrise and sunset
// and GetTime gives 0 for them; a numerical failure gives 0 too.
#pragma once

#include "organizer/sun_angle.h"

namespace vl {

class TSunTime {
 public:
  static constexpr int kSunrise = 1;
  static constexpr int kSunset = 2;
  static constexpr int kSolarNoon = 3;

  TSunTime();
  TSunTime(const TSunTime&) = delete;
  TSunTime& operator=(const TSunTime&) = delete;

  bool UseSysTimeZone() const { return UseSysTimeZone_; }
  void SetUseSysTimeZone(bool value);
  double TimeZone() const { return TimeZone_; }
  void SetTimeZone(double value);
  TLatitude& Latitude() { return Latitude_; }
  void SetLatitude(const TAngle& value) { Latitude_.Assign(value); }
  TLongitude& Longitude() { return Longitude_; }
  void SetLongitude(const TAngle& value) { Longitude_.Assign(value); }
  TZenith& ZenithDistance() { return ZenithDistance_; }
  void SetZenithDistance(const TAngle& value) { ZenithDistance_.Assign(value); }

  // The day (a date-time value; the time of day plays no part).
  double Date() const { return Date_; }
  void SetDate(double date);

  double GetTime(int kind);
  bool HasTime(int kind);

 private:
  void Invalidate() { Valid_ = false; }
  void Compute();
  double SystemTimeZone() const;
  // UTC minutes of the date's day as a local date-time value.
  double ToLocal(double minutes) const;

  bool UseSysTimeZone_ = true;
  double TimeZone_ = 0;
  TLatitude Latitude_;
  TLongitude Longitude_;
  TZenith ZenithDistance_;
  double Date_ = 0;
  bool Valid_ = false;
  double Sunrise_ = 0;
  double Sunset_ = 0;
  double SolarNoon_ = 0;
  bool HasSunrise_ = false;
  bool HasSunset_ = false;
};

}  // namespace vl
