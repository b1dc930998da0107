// Calendar facts and interval parts of the engine's date values.
//
// Dates are day numbers (calendar.h: 1 is 0001-01-01).  Week facts follow
// ISO 8601: weeks start on Monday and week 1 is the week holding 4 January.
//
// Interval parts split a signed count of milliseconds into 365-day years
// (31,536,000,000 ms), days, hours, minutes, seconds and milliseconds.  Every
// division truncates toward zero, so a negative interval has parts that are
// zero or negative.  Each routine recomputes the larger parts it removes.
#pragma once

#include <cstdint>

namespace orvane {

inline constexpr std::int64_t kMSecsPerYear = 31536000000;  // 365 days

// 1 for Monday up to 7 for Sunday.
int IsoDayOfWeek(std::int32_t Date);
// Whole days since 1 January of the date's year, plus 1.
int DayOfYear(std::int32_t Date);
// The day number of the Monday that begins ISO week 1 of Year: the first Monday
// of the year when it falls on 1 to 4 January, else the Monday before it.
// Defined for years 0 to 10000 (the neighbours of the calendar's years).
std::int32_t IsoWeekOneStart(int Year);
// The ISO 8601 week number, 1 to 53 (early January may belong to the last
// week of the previous year, late December to week 1 of the next).
int IsoWeekNumber(std::int32_t Date);

std::int64_t YearsFromMSecs(std::int64_t MSecs);
std::int64_t DaysFromMSecs(std::int64_t MSecs);
std::int64_t HoursFromMSecs(std::int64_t MSecs);
std::int64_t MinutesFromMSecs(std::int64_t MSecs);
std::int64_t SecondsFromMSecs(std::int64_t MSecs);
std::int64_t MSecsFromMSecs(std::int64_t MSecs);

// The year of today's local date.
int CurrentYear();

}  // namespace orvane
