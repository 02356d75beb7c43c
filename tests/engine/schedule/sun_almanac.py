#!/usr/bin/python3
"""Sunrise and sunset from an almanac (PyEphem, Debian's python3-ephem), written as C++
table rows for the sun's-times tests.

The almanac's definition: the sun's upper limb on the horizon through 34' of standard
refraction (PyEphem: no atmosphere, horizon -0:34, the limb, not the centre). Each day's
sunrise is the one before, its sunset the one after, the sun's transit nearest local noon.

Usage: sun_almanac.py OUTPUT.inc (C++ initialisers of kAlmanacSweep and kAlmanacLocalDays)
"""

import datetime
import os
import sys
import zoneinfo

import ephem

YEAR = 2026
EPOCH = ephem.Date("1970/1/1")

# Every day of the year: latitude, longitude, a name. Local noon is the place's mean
# solar noon, so the table does not depend on any zone's rules.
SWEEP = [
    ("65 S", -65.0, -64.0),
    ("Ushuaia", -54.8, -68.3),
    ("Sydney", -33.8667, 151.2167),
    ("equator", 0.0, 9.45),
    ("Delhi", 28.6139, 77.209),
    ("45 N", 45.0, -93.0),
    ("Oslo", 59.9167, 10.75),
    ("65 N", 65.0, -147.7),
]

# Days in a zone: the local wall-clock minutes, and the zone's offsets around the day
# (from the tz database through Python's zoneinfo).
LOCAL_DAYS = [
    ("Oslo, midsummer", "Europe/Oslo", 59.9167, 10.75, (6, 21)),
    ("Oslo, midwinter", "Europe/Oslo", 59.9167, 10.75, (12, 21)),
    ("Oslo, clocks go forward", "Europe/Oslo", 59.9167, 10.75, (3, 29)),
    ("Oslo, clocks go back", "Europe/Oslo", 59.9167, 10.75, (10, 25)),
    ("Helsinki, 60 N in June", "Europe/Helsinki", 60.1667, 24.9667, (6, 21)),
    ("Helsinki, 60 N in December", "Europe/Helsinki", 60.1667, 24.9667, (12, 21)),
    ("equator, March equinox", "Africa/Libreville", 0.0, 9.45, (3, 20)),
    ("equator, June", "Africa/Libreville", 0.0, 9.45, (6, 21)),
    ("Sydney, summer", "Australia/Sydney", -33.8667, 151.2167, (1, 15)),
    ("Sydney, clocks go back", "Australia/Sydney", -33.8667, 151.2167, (4, 5)),
    ("Sydney, clocks go forward", "Australia/Sydney", -33.8667, 151.2167, (10, 4)),
    ("Sydney, winter", "Australia/Sydney", -33.8667, 151.2167, (6, 21)),
    ("New York, clocks go forward", "America/New_York", 40.7142, -74.0064, (3, 8)),
    ("New York, clocks go back", "America/New_York", 40.7142, -74.0064, (11, 1)),
    ("Ushuaia, midsummer", "America/Argentina/Ushuaia", -54.8, -68.3, (12, 21)),
    ("Auckland, east of 180 in its zone", "Pacific/Auckland", -36.8667, 174.7667, (9, 27)),
    ("Tromso, the last night before the midnight sun", "Europe/Oslo", 69.6, 18.95, (5, 17)),
    ("Tromso, the midnight sun begins: a sunrise, no sunset", "Europe/Oslo", 69.6, 18.95, (5, 18)),
    ("Tromso, midnight sun", "Europe/Oslo", 69.6, 18.95, (6, 21)),
    ("Tromso, the midnight sun ends: a sunset, no sunrise", "Europe/Oslo", 69.6, 18.95, (7, 25)),
    ("Tromso, the last day with the sun", "Europe/Oslo", 69.6, 18.95, (11, 27)),
    ("Tromso, the polar night begins", "Europe/Oslo", 69.6, 18.95, (11, 28)),
    ("Tromso, the polar night ends", "Europe/Oslo", 69.6, 18.95, (1, 15)),
    ("Tromso, polar night", "Europe/Oslo", 69.6, 18.95, (12, 21)),
    ("65 S, southern midsummer", "Antarctica/Palmer", -65.0, -64.0, (12, 21)),
]


def seconds(date):
    return (ephem.Date(date) - EPOCH) * 86400.0


def crossings(lat, lon, noon_utc):
    """(kind, seconds) for the sunrise and the sunset around the transit nearest noon."""
    observer = ephem.Observer()
    observer.lat = str(lat)
    observer.lon = str(lon)
    observer.elevation = 0
    observer.pressure = 0
    observer.horizon = "-0:34"
    sun = ephem.Sun()
    observer.date = EPOCH + noon_utc / 86400.0
    before = observer.previous_transit(sun)
    after = observer.next_transit(sun)
    transit = before if noon_utc - seconds(before) < seconds(after) - noon_utc else after
    # Without a crossing within half a day of the transit, the day has none: the sun
    # stays on the side of the horizon it is on at the transit. (PyEphem would look
    # further, into the next or the day before.)
    observer.date = transit
    sun.compute(observer)
    stays = "SunStaysUp" if sun.alt > ephem.degrees("-0:50") else "SunStaysDown"
    result = []
    for event in ("rise", "set"):
        observer.date = transit
        try:
            when = observer.previous_rising(sun) if event == "rise" else observer.next_setting(sun)
            if abs(seconds(when) - seconds(transit)) <= 43200:
                result.append(("At", seconds(when)))
            else:
                result.append((stays, 0.0))
        except ephem.AlwaysUpError:
            result.append(("SunStaysUp", 0.0))
        except ephem.NeverUpError:
            result.append(("SunStaysDown", 0.0))
    return result


def kind(name):
    return "SunCrossing::Kind::" + name


def sweep_rows():
    rows = []
    start = datetime.date(YEAR, 1, 1)
    for name, lat, lon in SWEEP:
        for n in range(366 if YEAR % 4 == 0 else 365):
            day = start + datetime.timedelta(days=n)
            midnight = datetime.datetime(day.year, day.month, day.day, tzinfo=datetime.timezone.utc).timestamp()
            noon = midnight + 43200 - lon * 240
            (rise_kind, rise), (set_kind, sunset) = crossings(lat, lon, noon)
            rows.append(
                f'{{"{name}", {{{day.year}, {day.month}, {day.day}}}, {lat}, {lon}, {noon:.0f}, '
                f"{kind(rise_kind)}, {rise:.1f}, {kind(set_kind)}, {sunset:.1f}}},"
            )
    return rows


def local_text(utc, zone):
    when = datetime.datetime.fromtimestamp(round(utc / 60) * 60, zone)
    return f"{when.hour:02d}:{when.minute:02d}"


def local_rows():
    rows = []
    for name, zone_name, lat, lon, (month, day) in LOCAL_DAYS:
        zone = zoneinfo.ZoneInfo(zone_name)
        noon = datetime.datetime(YEAR, month, day, 12, tzinfo=zone).timestamp()
        (rise_kind, rise), (set_kind, sunset) = crossings(lat, lon, noon)
        # The zone's offsets from a day before to a day after, hour by hour: each change.
        offsets = []
        midnight = datetime.datetime(YEAR, month, day, tzinfo=datetime.timezone.utc).timestamp()
        for hour in range(-48, 73):
            at = midnight + hour * 3600
            offset = int(datetime.datetime.fromtimestamp(at, zone).utcoffset().total_seconds())
            if not offsets or offsets[-1][1] != offset:
                # The exact instant of the change: the tz database changes on the minute.
                if offsets:
                    at = midnight + (hour - 1) * 3600
                    while int(datetime.datetime.fromtimestamp(at, zone).utcoffset().total_seconds()) != offset:
                        at += 60
                offsets.append((int(at), offset))
        offsets[0] = (-(2**62), offsets[0][1])
        offset_text = ", ".join(f"{{{at}LL, {offset}}}" for at, offset in offsets)
        rise_text = local_text(rise, zone) if rise_kind == "At" else ""
        set_text = local_text(sunset, zone) if set_kind == "At" else ""
        rows.append(
            f'{{"{name}", "{zone_name}", {{{YEAR}, {month}, {day}}}, {lat}, {lon}, '
            f'{kind(rise_kind)}, {rise:.1f}, "{rise_text}", {kind(set_kind)}, {sunset:.1f}, "{set_text}", '
            f"{{{offset_text}}}}},"
        )
    return rows


def main():
    out = sys.argv[1]
    lines = [
        "// Generated by sun_almanac.py from PyEphem " + ephem.__version__ + "; do not edit.",
        "const AlmanacDay kAlmanacSweep[] = {",
        *("    " + row for row in sweep_rows()),
        "};",
        "const AlmanacLocalDay kAlmanacLocalDays[] = {",
        *("    " + row for row in local_rows()),
        "};",
        "",
    ]
    with open(out + ".new", "w") as f:
        f.write("\n".join(lines))
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
