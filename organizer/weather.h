// Weather records of the summary page: one TWeather per station the user
// chose (the setting WeatherLocations), its observation fields in the manner
// of a METAR report.  Nothing fetches or decodes weather data into them, so
// the observation fields keep their initial values and Valid stays false;
// the summary page rebuilds the list at every refresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "foundation/settings_types.h"
#include "organizer/weather_locations.h"

namespace vl {

class THTTPThread;

enum TWeatherUnits : std::uint8_t { wUnitsImperial, wUnitsMetric };
enum TWeatherSky : std::uint8_t { wSkyClear, wSkyBroken, wSkyScattered, wSkyFew, wSkyOvercast };
enum TWeatherWindDir : std::uint8_t {
  wWindVariable, wWindN, wWindNNE, wWindNE, wWindENE, wWindE, wWindESE, wWindSE, wWindSSE,
  wWindS, wWindSSW, wWindSW, wWindWSW, wWindW, wWindWNW, wWindNW, wWindNNW
};
enum TWeatherConditionQualifier : std::uint8_t {
  wQualifierNone, wQualifierVicinity, wQualifierLight, wQualifierModerate, wQualifierHeavy, wQualifierShallow,
  wQualifierPatches, wQualifierPartial, wQualifierThunderstorm, wQualifierBlowing, wQualifierShowers,
  wQualifierDrifting, wQualifierFreezing
};
enum TWeatherConditionPhenomenon : std::uint8_t {
  wPhenomenonNone, wPhenomenonDrizzle, wPhenomenonRain, wPhenomenonSnow, wPhenomenonSnowGrains,
  wPhenomenonIceCrystals, wPhenomenonIcePellets, wPhenomenonHail, wPhenomenonSmallHail,
  wPhenomenonUnknownPrecipitation, wPhenomenonMist, wPhenomenonFog, wPhenomenonSmoke, wPhenomenonVolcanicAsh,
  wPhenomenonSand, wPhenomenonHaze, wPhenomenonSpray, wPhenomenonDust, wPhenomenonSquall, wPhenomenonSandstorm,
  wPhenomenonDuststorm, wPhenomenonFunnelCloud, wPhenomenonTornado, wPhenomenonDustWhirls
};

class TWeatherConditions {
 public:
  bool Significant = false;
  TWeatherConditionPhenomenon Phenomenon = wPhenomenonNone;
  TWeatherConditionQualifier Qualifier = wQualifierNone;
};

class TWeather {
 public:
  using TNotifyEvent = std::function<void(TWeather& sender)>;

  TWeather() = default;
  TWeather(const TWeather&) = delete;
  TWeather& operator=(const TWeather&) = delete;
  // Detaches and stops a running fetch (none is ever started).
  ~TWeather();

  TWeatherLocation& Location() { return Location_; }
  const TWeatherLocation& Location() const { return Location_; }
  const QString& METAR() const { return METAR_; }
  TWeatherUnits Units() const { return Units_; }
  void SetUnits(TWeatherUnits value) { Units_ = value; }
  // A date-time value.
  double Update() const { return Update_; }
  void SetUpdate(double value) { Update_ = value; }
  bool Valid() const { return Valid_; }
  TVlProxySettings Proxy;
  TWeatherSky Sky() const { return Sky_; }
  const TWeatherConditions& Conditions() const { return Conditions_; }
  double Temperature() const { return Temperature_; }
  double DewPoint() const { return DewPoint_; }
  int Humidity() const { return Humidity_; }
  TWeatherWindDir Wind() const { return Wind_; }
  int WindSpeed() const { return WindSpeed_; }
  double Pressure() const { return Pressure_; }
  double Visibility() const { return Visibility_; }

  TNotifyEvent OnRetrieve;

 private:
  TWeatherLocation Location_;
  QString METAR_;
  TWeatherUnits Units_ = wUnitsImperial;
  double Update_ = 0;
  bool Valid_ = false;
  TWeatherSky Sky_ = wSkyClear;
  TWeatherConditions Conditions_;
  double Temperature_ = 0;
  double DewPoint_ = 0;
  int Humidity_ = 0;
  TWeatherWindDir Wind_ = wWindVariable;
  int WindSpeed_ = 0;
  double Pressure_ = 0;
  double Visibility_ = 0;
  THTTPThread* Thread_ = nullptr;
};

class TWeatherList {
 public:
  using TNotifyEvent = std::function<void(TWeatherList& sender)>;

  // A new record owned by the list.
  TWeather* Add();
  TWeather* Items(int index) const { return Weathers_.at(static_cast<std::size_t>(index)).get(); }
  int Count() const { return static_cast<int>(Weathers_.size()); }
  void Clear() { Weathers_.clear(); }

  TNotifyEvent OnRetrieve;

 private:
  std::vector<std::unique_ptr<TWeather>> Weathers_;
};

}  // namespace vl
