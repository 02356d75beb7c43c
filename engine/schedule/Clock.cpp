#include "Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace duskvane {

std::string FormatClockText(const LocalTime& time, const std::string& separator) {
    char hh[8], mm[8];
    std::snprintf(hh, sizeof hh, "%02d", time.hour);
    std::snprintf(mm, sizeof mm, "%02d", time.minute);
    return std::string(hh) + separator + mm;
}

std::string TimeSeparatorFromFormat(const std::string& format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%') {
            if (i + 1 >= format.size()) break;
            char conv = format[++i];
            while ((conv == 'E' || conv == 'O' || conv == '-' || conv == '_' || conv == '0' || conv == '^' ||
                    conv == '#') &&
                   i + 1 < format.size())
                conv = format[++i];
            // %T and %R are "%H:%M:%S" and "%H:%M".
            if (conv == 'T' || conv == 'R') return ":";
            continue;
        }
        if (c == ' ' || c == '\t') continue;
        // One character, which may take several bytes in UTF-8.
        std::size_t len = 1;
        const auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        return format.substr(i, len);
    }
    return ":";
}

SystemClock::SystemClock() {
#ifdef _WIN32
    wchar_t buf[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, buf, 8) > 0 && buf[0] != 0) {
        char out[8] = {};
        const int n = WideCharToMultiByte(CP_UTF8, 0, buf, 1, out, sizeof out - 1, nullptr, nullptr);
        separator_ = n > 0 ? std::string(out, static_cast<std::size_t>(n)) : ":";
    } else {
        separator_ = ":";
    }
#else
    const char* format = nl_langinfo(T_FMT);
    separator_ = TimeSeparatorFromFormat(format ? format : "");
#endif
}

LocalTime SystemClock::now() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return LocalTime{tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t SystemClock::msOfDay() const {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(sinceEpoch / 1000);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    // Called about once a minute: picks up a changed system time zone, which
    // localtime_r alone never rereads.
    tzset();
    localtime_r(&t, &tm);
#endif
    return ((std::int64_t(tm.tm_hour) * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000 + sinceEpoch % 1000;
}

std::int64_t DaysFromCivil(CivilDate date) {
    std::int64_t year = date.year;
    const unsigned month = static_cast<unsigned>(date.month);
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(date.day) - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

std::int64_t SystemClock::localMinute() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    const std::int64_t days = DaysFromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
    return days * 24 * 60 + tm.tm_hour * 60 + tm.tm_min;
}

std::int64_t SystemClock::utcSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int32_t SystemClock::utcOffsetAt(std::int64_t utcSeconds) const {
    // Qt's local time rereads the system's zone (tzset on Linux), so a changed zone counts.
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

std::string SystemClock::zoneId() const {
    // TZ first, then /etc/localtime's link or /etc/timezone on Linux; the IANA name of the
    // system's zone on Windows.
    return QTimeZone::systemTimeZoneId().toStdString();
}

}  // namespace duskvane
