#include "CivilTime.h"

namespace onvifstandin::network {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool leapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t daysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

int64_t floorDiv(int64_t value, int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

}  // namespace

CivilTime civilFromUnix(int64_t seconds) {
    const int64_t days = floorDiv(seconds, kSecondsPerDay);
    const int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const int64_t shifted = days + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t month = monthIndex + (monthIndex < 10 ? 3 : -9);
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    CivilTime time{};
    time.year = static_cast<int32_t>(year);
    time.month = static_cast<int32_t>(month);
    time.day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // 1970-01-01 was a Thursday (4): Monday-based weekday index 3.
    const int64_t weekday = (days + 3) - floorDiv(days + 3, 7) * 7;
    time.dayOfWeek = static_cast<int32_t>(weekday) + 1;
    time.hour = static_cast<int32_t>(secondOfDay / 3600);
    time.minute = static_cast<int32_t>(secondOfDay / 60 % 60);
    time.second = static_cast<int32_t>(secondOfDay % 60);
    return time;
}

std::optional<int64_t> unixFromCivil(const CivilTime &time) {
    if (time.year < 1970 || time.year > 9999 || time.month < 1 || time.month > 12)
        return std::nullopt;
    if (time.day < 1 || time.day > daysInMonth(time.year, time.month))
        return std::nullopt;
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
        time.second < 0 || time.second > 59)
        return std::nullopt;
    return daysFromCivil(time.year, time.month, time.day) * kSecondsPerDay +
           time.hour * 3600 + time.minute * 60 + time.second;
}

}  // namespace onvifstandin::network
