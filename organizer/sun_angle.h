// Angles in degrees, minutes and seconds for the sun times (sun_time.h).
//
// TAngle: Degrees, Minutes and Seconds (16-bit each) and a negative flag;
// its value is Degrees + Minutes/60 + Seconds/3600, negated when the flag is
// set.  Setters act only on a change and then signal it through OnChange:
//   Degrees := value mod 360 (TLatitude first takes 90 away while the value
//              exceeds 90, TLongitude 180 while it exceeds 180);
//   Minutes below 60 are stored, others become value mod 60 and add
//              value div 60 to Degrees; Seconds likewise into Minutes.
// Between BeginUpdate and the EndUpdate that closes the outermost update
// changes are only noted; that EndUpdate signals once when there was one.
// SetAsFloat splits a number into the parts (truncating each), SetDMS sets
// all parts in one update, Assign copies another angle through its value.
//
// The negative flag is TLatitude's direction dSouth and TLongitude's dEast:
// north latitudes and west longitudes count positive.
#pragma once

#include <cstdint>
#include <functional>

namespace vl {

class TAngle {
 public:
  using TNotifyEvent = std::function<void(TAngle& sender)>;

  TAngle() = default;
  TAngle(const TAngle&) = delete;
  TAngle& operator=(const TAngle&) = delete;
  virtual ~TAngle() = default;

  std::uint16_t Degrees() const { return Degrees_; }
  virtual void SetDegrees(std::uint16_t value);
  std::uint16_t Minutes() const { return Minutes_; }
  void SetMinutes(std::uint16_t value);
  std::uint16_t Seconds() const { return Seconds_; }
  void SetSeconds(std::uint16_t value);
  bool Negative() const { return Negative_ != 0; }
  void SetNegative(bool value);

  double AsFloat() const;
  void SetAsFloat(double value);
  void SetDMS(int degrees, std::uint16_t minutes, std::uint16_t seconds);
  virtual void Assign(const TAngle& source);

  void BeginUpdate() { ++UpdateCount_; }
  void EndUpdate();

  TNotifyEvent OnChange;

 protected:
  void StoreDegrees(std::uint16_t value);

 private:
  void Changed();

  std::uint16_t Degrees_ = 0;
  std::uint16_t Minutes_ = 0;
  std::uint16_t Seconds_ = 0;
  std::uint8_t Negative_ = 0;
  int UpdateCount_ = 0;
  bool ChangedInUpdate_ = false;
};

enum TLatitudeDir : std::uint8_t { dNorth, dSouth };
enum TLongitudeDir : std::uint8_t { dWest, dEast };

class TLatitude : public TAngle {
 public:
  TLatitudeDir Dir() const { return Negative() ? dSouth : dNorth; }
  void SetDir(TLatitudeDir value) { SetNegative(value == dSouth); }
  void SetDegrees(std::uint16_t value) override;
};

class TLongitude : public TAngle {
 public:
  TLongitudeDir Dir() const { return Negative() ? dEast : dWest; }
  void SetDir(TLongitudeDir value) { SetNegative(value == dEast); }
  void SetDegrees(std::uint16_t value) override;
};

class TZenith : public TAngle {};

}  // namespace vl
