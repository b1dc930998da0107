/*
 * Keeps an angle as degrees, minutes, seconds and a sign, and reports its changes. Setters carry
 * excess upward, seconds into minutes and minutes into degrees, then call Changed, which fires
 * OnChange or, inside an update, leaves a note for the closing EndUpdate. SetDegrees is virtual so
 * that latitude and longitude can reduce a value before StoreDegrees keeps it.
 */
#include "organizer/sun_angle.h"

#include <cmath>
#include <cstdlib>

namespace vl {
namespace {

// A number as the 16-bit field it is stored in (wrapping as such a field
// does); 0 for what is not finite.
std::uint16_t Word(double value) {
  if (!std::isfinite(value)) return 0;
  // 65537 becomes 1, and -1 becomes 65535.
  const double wrapped = std::fmod(std::trunc(value), 65536.0);
  return static_cast<std::uint16_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped);
}

}  // namespace

void TAngle::SetDegrees(std::uint16_t value) { StoreDegrees(value); }

void TAngle::StoreDegrees(std::uint16_t value) {
  value %= 360;
  if (value == Degrees_) return;
  Degrees_ = value;
  Changed();
}

void TAngle::SetMinutes(std::uint16_t value) {
  if (value == Minutes_) return;
  if (value < 60) {
    Minutes_ = value;
  } else {
    Minutes_ = value % 60;
    SetDegrees(static_cast<std::uint16_t>(Degrees_ + value / 60));
  }
  Changed();
}

// With all parts at zero, 3725 stores 5 seconds and passes 62 to SetMinutes, which stores 2 and
// adds 1 degree. Outside an update each level signals separately.
void TAngle::SetSeconds(std::uint16_t value) {
  if (value == Seconds_) return;
  if (value < 60) {
    Seconds_ = value;
  } else {
    Seconds_ = value % 60;
    SetMinutes(static_cast<std::uint16_t>(Minutes_ + value / 60));
  }
  Changed();
}

void TAngle::SetNegative(bool value) {
  if (value == Negative()) return;
  Negative_ = value ? 1 : 0;
  Changed();
}

double TAngle::AsFloat() const {
  const double value = Degrees_ + Minutes_ / 60.0 + Seconds_ / 3600.0;
  return Negative() ? -value : value;
}

void TAngle::SetAsFloat(double value) {
  BeginUpdate();
  SetNegative(value < 0);
  // NaN and infinities become zero; -12.75 gives the negative flag, 12 degrees, 45 minutes and 0
  // seconds.
  const double x = std::isfinite(value) ? std::fabs(value) : 0.0;
  const double minutes = (x - std::trunc(x)) * 60;
  SetDegrees(Word(x));
  SetMinutes(Word(minutes));
  SetSeconds(Word((minutes - std::trunc(minutes)) * 60));
  EndUpdate();
}

void TAngle::SetDMS(int degrees, std::uint16_t minutes, std::uint16_t seconds) {
  BeginUpdate();
  SetNegative(degrees < 0);
  SetDegrees(Word(std::abs(degrees)));
  SetMinutes(minutes);
  SetSeconds(seconds);
  EndUpdate();
}

void TAngle::Assign(const TAngle& source) { SetAsFloat(source.AsFloat()); }

void TAngle::EndUpdate() {
  if (UpdateCount_ > 0 && --UpdateCount_ == 0 && ChangedInUpdate_) Changed();
}

void TAngle::Changed() {
  if (UpdateCount_ > 0) {
    ChangedInUpdate_ = true;
    return;
  }
  ChangedInUpdate_ = false;
  if (OnChange) OnChange(*this);
}

// 90 itself is kept, while 91 becomes 1.
void TLatitude::SetDegrees(std::uint16_t value) {
  while (value > 90) value -= 90;
  StoreDegrees(value);
}

void TLongitude::SetDegrees(std::uint16_t value) {
  while (value > 180) value -= 180;
  StoreDegrees(value);
}

}  // namespace vl
