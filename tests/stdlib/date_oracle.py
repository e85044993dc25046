#!/usr/bin/env python3
"""Date built-in cases in UTC with Python's calendar.timegm and datetime as the oracle.

Usage: date_oracle.py SEED COUNT. Prints one case a line, numbers as Python's repr:
  YEAR MONTH DAY HOUR MINUTE SECOND VALUE GET_YEAR GET_MONTH GET_DAY GET_HOUR GET_MINUTE
  GET_SECOND WEEKDAY DAY_OF_YEAR FIELD AMOUNT INC_VALUE
where VALUE = (seconds + 0.5) / 86400 + 25569, WEEKDAY counts from Sunday = 0, and INC_VALUE
is VALUE with AMOUNT added to FIELD (year, month, week, day, hour, minute or second),
normalised as the system library's timegm does.
"""
import calendar
import datetime
import random
import sys

FIELDS = ["year", "month", "week", "day", "hour", "minute", "second"]


def value(seconds):
    return (seconds + 0.5) / 86400 + 25569


def timegm(year, month, day, hour, minute, second):
    # Months past 12 carry into years first; calendar.timegm adds the rest linearly.
    year += (month - 1) // 12
    month = (month - 1) % 12 + 1
    return calendar.timegm((year, month, 1, hour, minute, second)) + (day - 1) * 86400


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        year = rng.randint(1900, 2100)
        month = rng.randint(1, 12)
        day = rng.randint(1, calendar.monthrange(year, month)[1])
        hour, minute, second = rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)
        t = timegm(year, month, day, hour, minute, second)
        when = datetime.datetime(year, month, day, hour, minute, second)
        field = rng.choice(FIELDS)
        amount = rng.randint(-40, 40)
        fields = [year, month, day, hour, minute, second]
        index = {"year": 0, "month": 1, "week": 2, "day": 2, "hour": 3, "minute": 4, "second": 5}[field]
        fields[index] += amount * (7 if field == "week" else 1)
        print(year, month, day, hour, minute, second, repr(value(t)), year, month, day, hour, minute, second,
              (when.weekday() + 1) % 7, when.timetuple().tm_yday, field, amount, repr(value(timegm(*fields))))


main()
