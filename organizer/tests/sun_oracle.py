"""Sunrise, sunset and solar noon by python3-astral (NOAA's formulas), for
the sun time tests.  Reads lines "latitude longitude year month day"
(latitude north positive, longitude east positive) and writes for each one
line of six fields, UTC minutes since 00:00 of that day (negative or past
1440 when the moment falls on another day), "none" where the sun does not
rise or set:
  - sunrise, sunset and noon from astral's own calls, which evaluate the sun
    once, at 00:00 UTC of the day;
  - the same from astral's solar terms evaluated where the program evaluates
    them: the equation of time at local noon for the noon, and for sunrise
    and sunset two passes, the first from the noon, the second from the
    first's result."""

import datetime
import math
import sys

import pytz
from astral import Astral, AstralError

ZENITH = 90 + 50 / 60.0  # the program's default zenith distance


def minutes(moment, day):
    start = pytz.UTC.localize(datetime.datetime(day.year, day.month, day.day))
    return "%.4f" % ((moment - start).total_seconds() / 60.0)


def astral_calls(astral, day, latitude, longitude):
    answers = []
    for event in (astral.sunrise_utc, astral.sunset_utc):
        try:
            answers.append(minutes(event(day, latitude, longitude), day))
        except AstralError:
            answers.append("none")
    answers.append(minutes(astral.solar_noon_utc(day, longitude), day))
    return answers


def refined(astral, day, latitude, longitude):
    julian_day = astral._julianday(day)
    century = astral._jday_to_jcentury
    noon = 720 - 4 * longitude - astral._eq_of_time(century(julian_day + 0.5 - longitude / 360.0))
    answers = []
    for rising in (True, False):
        time = noon
        try:
            for _ in range(2):
                t = century(julian_day + time / 1440.0)
                angle = math.degrees(astral._hour_angle(latitude, astral._sun_declination(t), ZENITH))
                if not rising:
                    angle = -angle
                time = 4 * (-longitude - angle) + 720 - astral._eq_of_time(t)
            answers.append("%.4f" % time)
        except ValueError:
            answers.append("none")
    answers.append("%.4f" % noon)
    return answers


def main():
    astral = Astral()
    for line in sys.stdin:
        fields = line.split()
        if len(fields) != 5:
            continue
        latitude, longitude = float(fields[0]), float(fields[1])
        day = datetime.date(int(fields[2]), int(fields[3]), int(fields[4]))
        answers = astral_calls(astral, day, latitude, longitude) + refined(astral, day, latitude, longitude)
        print(" ".join(answers), flush=True)


if __name__ == "__main__":
    main()
